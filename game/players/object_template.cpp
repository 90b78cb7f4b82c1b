/*
 * Builds, compares, prices, stores and hashes unit designs. A design is filled from a chassis
 * record's default columns, from a live object's mounted parts, from a text line or from a stream;
 * the first three start with Reset, so nothing of an earlier design is left. When a player is
 * given, the text and default paths swap record IDs for that player's current versions.
 * SetFromObject relies on the shared query table, so SetDesignObjectQueries has to run before it
 * can place parts. Write and Read must keep the same field order.
 */
#include "game/players/object_template.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/Misc/stream.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"

namespace object_template {

// All entries are null until SetDesignObjectQueries replaces the table; SetFromObject then leaves
// the ID at -1 and the slots empty.
CDesignObjectQueries g_Queries;

uint32_t ClassOf(ParamID id) { return static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)); }

// The player's current version of a building or unit chassis.
ParamID UpgradedChassis(ParamID chassis, const CGamePlayer* player) {
  if (!player) return chassis;
  uint32_t cls = ClassOf(chassis);
  if (IsClassOf(cls, CLASS_BUILDING)) return player->GetUpgradedBuildingId(chassis);
  if (IsClassOf(cls, CLASS_UNIT)) return player->GetUpgradedUnitId(chassis);
  return chassis;
}

// A slot entry's name: 0 for "NULL" (exactly), else the record of that name.
ParamID PartOfName(std::string_view name, const CGamePlayer* player) {
  // The match is case-sensitive, so "null" is looked up as a record name.
  if (name == "NULL") return 0;
  // A string_view into the middle of the text has no terminator of its own, so the name is copied
  // before the lookup.
  ParamID id = FindParamID(std::string(name).c_str());
  return id && player ? player->GetUpgradedId(id) : id;
}

}  // namespace object_template

void SetDesignObjectQueries(const CDesignObjectQueries& queries) { object_template::g_Queries = queries; }
const CDesignObjectQueries& GetDesignObjectQueries() { return object_template::g_Queries; }

bool CObjectTemplate::Identical(const CObjectTemplate& other) const {
  // Lengths are compared before memcmp, so it never reads past the shorter name. The factor 2
  // turns 16-bit characters into bytes.
  return m_nId == other.m_nId && Equals(other) && m_strName.GetLength() == other.m_strName.GetLength() &&
         std::memcmp(m_strName.c_str(), other.m_strName.c_str(), static_cast<size_t>(m_strName.GetLength()) * 2) == 0 &&
         m_arrCommands == other.m_arrCommands;
}

void CObjectTemplate::Reset() { *this = CObjectTemplate(); }

void CObjectTemplate::GetCostAndTime(int32_t* time, int32_t cost[3]) const {
  *time = 0;
  // The outputs are zeroed before the chassis test, so the caller gets defined values for an empty
  // design too.
  cost[0] = cost[1] = cost[2] = 0;
  if (!m_Chassis) return;
  auto add = [&](ParamID id, int32_t timeValue, int32_t firstCost) {
    *time += GetParamInt(id, timeValue);
    // The three costs lie in consecutive columns, starting at firstCost.
    for (int32_t k = 0; k < 3; ++k) cost[k] += GetParamInt(id, firstCost + k);
  };
  // The chassis and the parts keep time and costs in different columns, which is why the lambda
  // takes both column numbers.
  add(m_Chassis, RV_ACTIVE_BUILD_TIME, RV_ACTIVE_COST0);
  for (int32_t i = 0; i < kSlots; ++i)
    for (ParamID id : m_Slots[i])
      if (id) add(id, RV_PART_BUILD_TIME, RV_PART_COST0);
}

void CObjectTemplate::SetFromPlayer(ParamID chassis, const CGamePlayer* player) {
  // The chassis arrives by value, so ReadText can pass its own m_Chassis although Reset clears
  // that field here.
  Reset();
  if (!chassis) return;
  // Only the stored chassis is upgraded; the default parts below are read from the chassis that
  // was passed in.
  m_Chassis = object_template::UpgradedChassis(chassis, player);
  // Four (part, sub-part) pairs, then one part in each later slot.
  for (int32_t i = 0; i < 4; ++i) {
    m_Slots[i][0] = static_cast<ParamID>(GetParamInt(chassis, RV_ACTIVE_DEFAULT_PART0 + 2 * i));
    m_Slots[i][1] = static_cast<ParamID>(GetParamInt(chassis, RV_ACTIVE_DEFAULT_SUB_PART0 + 2 * i));
  }
  // The pairs use up eight columns, so slot 4 reads offset 4 + 4 = 8 and slot 9 reads offset 13.
  for (int32_t i = 4; i < kSlots; ++i)
    m_Slots[i][0] = static_cast<ParamID>(GetParamInt(chassis, RV_ACTIVE_DEFAULT_PART0 + 4 + i));
  if (!player) return;
  for (int32_t i = 0; i < 4; ++i)
    for (ParamID& id : m_Slots[i])
      if (id) id = player->GetUpgradedId(id);
  // Unlike the first four slots, these use the OrZero lookup, and a result of 0 empties the slot.
  for (int32_t i = 4; i < kSlots; ++i)
    if (m_Slots[i][0]) m_Slots[i][0] = player->GetUpgradedIdOrZero(m_Slots[i][0]);
}

void CObjectTemplate::SetFromObject(const CActive* object) {
  Reset();
  if (!object) return;
  const CDesignObjectQueries& q = object_template::g_Queries;
  if (IsClassOf(object->GetClassID(), CLASS_UNIT) && q.unitDesignId) m_nId = q.unitDesignId(object);
  m_Chassis = object->m_nParamID;
  for (int32_t i = 0; i < object->m_Parts.GetSize(); ++i) {
    const CGameObject* part = object->m_Parts[i];
    if (!part || !IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART)) continue;
    int32_t slot = q.partSlot ? q.partSlot(part) : -1;
    // This also drops every part when no partSlot query is set, and it keeps the index within
    // m_Slots.
    if (slot < 0 || slot >= kSlots) continue;
    m_Slots[slot][0] = part->m_nParamID;
    const CGameObject* carried = q.firstCarriedPart ? q.firstCarriedPart(part) : nullptr;
    if (carried && IsClassOf(carried->GetClassID(), CLASS_MOUNTED_PART)) m_Slots[slot][1] = carried->m_nParamID;
  }
}

void CObjectTemplate::ReadText(const char* text, const CGamePlayer* player) {
  Reset();
  if (!text) return;
  const std::string_view all(text);
  // The first '#' ends the chassis name; later ones separate a part from its sub-part within an
  // entry.
  const size_t hash = all.find('#');
  if (hash == std::string_view::npos) {
    m_Chassis = FindParamID(text);
    // SetFromPlayer upgrades the chassis itself, so the plain record is handed over. A record of
    // another class stays as the chassis with empty slots.
    if (m_Chassis && IsClassOf(object_template::ClassOf(m_Chassis), CLASS_ACTIVE)) SetFromPlayer(m_Chassis, player);
    return;
  }
  m_Chassis = FindParamID(std::string(all.substr(0, hash)).c_str());
  if (!m_Chassis || !IsClassOf(object_template::ClassOf(m_Chassis), CLASS_ACTIVE)) return;
  // The upgrade comes before the slot masks are read, so the entries are matched to the slots of
  // the upgraded chassis.
  m_Chassis = object_template::UpgradedChassis(m_Chassis, player);
  std::string_view rest = all.substr(hash + 1);
  bool more = true;
  for (int32_t i = 0; i < kSlots && more; ++i) {
    // A slot with mask 0 takes no entry. If only slots 0 and 4 have masks, "C#P#S,Q" puts P and S
    // in slot 0 and Q in slot 4.
    if (GetParamInt(m_Chassis, RV_ACTIVE_SLOT_MASK0 + i) == 0) continue;
    const size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    // After the last entry the loop ends, and the remaining slots keep the 0 from Reset.
    more = comma != std::string_view::npos;
    rest = more ? rest.substr(comma + 1) : std::string_view();
    const size_t sub = entry.find('#');
    if (sub == std::string_view::npos) {
      m_Slots[i][0] = object_template::PartOfName(entry, player);
    } else {
      m_Slots[i][0] = object_template::PartOfName(entry.substr(0, sub), player);
      m_Slots[i][1] = object_template::PartOfName(entry.substr(sub + 1), player);
    }
  }
}

bool CObjectTemplate::Equals(const CObjectTemplate& other) const {
  if (m_Chassis != other.m_Chassis) return false;
  for (int32_t i = 0; i < kSlots; ++i)
    if (m_Slots[i][0] != other.m_Slots[i][0] || m_Slots[i][1] != other.m_Slots[i][1]) return false;
  return true;
}

// The chassis does not count, while a sub-part without a part does.
bool CObjectTemplate::HasPendingParts() const {
  for (int32_t i = 0; i < kSlots; ++i)
    if (m_Slots[i][0] || m_Slots[i][1]) return true;
  return false;
}

void CObjectTemplate::Write(CStream* stream) const {
  stream->WriteU32(static_cast<uint32_t>(m_nId));
  WriteParamID(stream, m_Chassis);
  for (int32_t i = 0; i < kSlots; ++i) {
    WriteParamID(stream, m_Slots[i][0]);
    WriteParamID(stream, m_Slots[i][1]);
  }
  StreamWriteWString(stream, m_strName);
  stream->WriteU32(static_cast<uint32_t>(m_arrCommands.size()));
  // This fills the grow-by field, which Read consumes and then ignores.
  stream->WriteU32(static_cast<uint32_t>(-1));
  for (const auto& pair : m_arrCommands) {
    stream->WriteU32(static_cast<uint32_t>(pair.first));
    stream->WriteU32(static_cast<uint32_t>(pair.second));
  }
}

int CObjectTemplate::Read(CStream* stream) {
  uint32_t id = 0, count = 0, growBy = 0;
  // A return of 0 can leave the design partly overwritten, as the fields are stored while they are
  // read.
  if (!stream->ReadU32(&id)) return 0;
  m_nId = static_cast<int32_t>(id);
  m_Chassis = ReadParamID(stream);
  for (int32_t i = 0; i < kSlots; ++i) {
    m_Slots[i][0] = ReadParamID(stream);
    m_Slots[i][1] = ReadParamID(stream);
  }
  if (!StreamReadWString(stream, m_strName)) return 0;
  if (!stream->ReadU32(&count) || !stream->ReadU32(&growBy)) return 0;
  m_arrCommands.clear();
  // Nothing is reserved from count, so a damaged, huge value ends at the first failed read instead
  // of asking for memory up front.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t a = 0, b = 0;
    if (!stream->ReadU32(&a) || !stream->ReadU32(&b)) return 0;
    m_arrCommands.emplace_back(static_cast<int32_t>(a), static_cast<int32_t>(b));
  }
  return 1;
}

void CObjectTemplate::HashState(CStateHash& hash) const {
  // Two leading words, then two per slot: slot 0 fills words 2 and 3, slot 9 fills words 20 and
  // 21.
  uint32_t words[2 + 2 * kSlots];
  words[0] = static_cast<uint32_t>(m_nId);
  words[1] = m_Chassis;
  for (int32_t i = 0; i < kSlots; ++i) {
    words[2 + 2 * i] = m_Slots[i][0];
    words[3 + 2 * i] = m_Slots[i][1];
  }
  hash.AddBytes(words, sizeof(words));
  hash.AddBytes(m_strName.c_str(), static_cast<size_t>(m_strName.GetLength()) * 2);
  hash.AddU32(static_cast<uint32_t>(m_arrCommands.size()));
  for (const auto& pair : m_arrCommands) {
    hash.AddI32(pair.first);
    hash.AddI32(pair.second);
  }
}

CDesignParts CObjectTemplate::Parts() const {
  CDesignParts parts;
  parts.id = m_nId;
  for (int32_t i = 0; i < kSlots; ++i) {
    parts.slots[i][0] = m_Slots[i][0];
    parts.slots[i][1] = m_Slots[i][1];
  }
  return parts;
}
