/*
 * Adds up the price of a design: the chassis, each part with its upgrade and, on request, the
 * crew. A bare type is first turned into a design, by the installed fill function or from the
 * record's default pairs, and then priced the same way. A live unit builds its design from the
 * parts it carries.
 */
#include "game/units/unit_price.h"

#include <algorithm>

#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/units/unit.h"

namespace unit_price {
DesignFromPlayer g_Fill = nullptr;

bool IsUnitRecord(ParamID id) {
  return id && IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_UNIT);
}
}  // namespace unit_price

void SetDesignFromPlayer(DesignFromPlayer fill) { unit_price::g_Fill = fill; }

int32_t GetObjectTypePrice(const CUnitDesign& design, COwnerPlayer* owner, int32_t withCrew) {
  if (!unit_price::IsUnitRecord(design.nChassis)) return 0;
  // The sum is kept in 64 bits and clamped at the end, so a large design cannot wrap around.
  int64_t p = GetParamInt(design.nChassis, RV_ACTIVE_PRICE);
  for (const auto& pair : design.nParts) {
    if (!pair[0]) continue;
    p += GetParamInt(pair[0], RV_PART_PRICE);
    if (pair[1]) p += GetParamInt(pair[1], RV_PART_PRICE);
  }
  const ParamID crew = static_cast<ParamID>(GetParamInt(design.nChassis, RV_UNIT_CREW));
  // Passes 0 for the crew's own crew, which ends the mutual recursion after one level.
  if (withCrew && crew) p += GetObjectTypePriceById(crew, owner, 0);
  return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

int32_t GetObjectTypePriceById(ParamID type, COwnerPlayer* owner, int32_t withCrew) {
  if (!unit_price::IsUnitRecord(type)) return 0;
  CUnitDesign design;
  design.nChassis = type;
  if (unit_price::g_Fill) {
    unit_price::g_Fill(type, owner, &design);
    // Set again because fill got the whole design to write to.
    design.nChassis = type;
  } else {
    int32_t pairs[7][2];
    if (const CParamRecord* record = GetParamRecord(type)) {
      ReadDefaultPartPairs(record, pairs);
    } else {
      for (auto& pair : pairs) pair[0] = pair[1] = 0;
    }
    // Seven pairs against ten slots; the last three stay 0.
    for (int i = 0; i < 7; ++i) {
      design.nParts[i][0] = static_cast<ParamID>(pairs[i][0]);
      design.nParts[i][1] = static_cast<ParamID>(pairs[i][1]);
    }
  }
  return GetObjectTypePrice(design, owner, withCrew);
}

int32_t CUnit::GetPrice(int32_t withCrew) {
  CUnitDesign design;
  design.nChassis = m_nParamID;
  int32_t slot = 0;
  for (int32_t i = 0; i < m_Parts.GetSize() && slot < 10; ++i) {
    if (!m_Parts[i]) continue;
    design.nParts[slot][0] = m_Parts[i]->m_nParamID;
    ++slot;
  }
  int32_t p = GetObjectTypePrice(design, m_pPlayer, 0);
  if (withCrew && m_pCrew) p += m_pCrew->GetPrice(0);
  return p;
}
