/*
 * Turns the stored price, build time and limit points of types and designs into text for the local
 * player. A record's class decides which columns are read and which percentages of the current
 * describe view apply; the products of these percentages are factors that scale the stored
 * integers before they are appended. Class tests run from narrow to wide, because a class number
 * also contains the bits of the classes it derives from. Limit points are summed unscaled. Without
 * a local player the factors are 1, and the time and limit texts add nothing.
 */
#include "ingame/describe/type_costs.h"

#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/object_template.h"
#include "ingame/describe/describe_view.h"
#include "ingame/describe/value_format.h"

namespace type_costs {

// Every bit of the mask must be present, which makes this an is-a-kind-of test; one shared bit is
// not enough.
bool Has(int32_t cls, int32_t mask) { return (cls & mask) == mask; }

// 100 is neutral and gives 1.0; 150 gives 1.5.
float Pct(int32_t percent) { return static_cast<float>(percent) / 100.0f; }

// The races value has one bit per race: race 2 is covered when bit 2 is set, as in binary 0100.
// The range test comes before the shift because shifting a 32-bit value by a negative count or by
// 32 and more is undefined.
float RaceSkill(const DescribeView& view, int32_t percent, uint32_t races) {
  const bool applies = view.race >= 0 && view.race < 32 && (races >> view.race) & 1u;
  return applies ? Pct(percent) : 1.0f;
}

// Where a class keeps its price (three values) and build time.
bool PriceIndexes(int32_t cls, int32_t& price, int32_t& time) {
  // The price index names the first of three neighbouring columns. For other classes the result is
  // false and both outputs keep their values.
  if (Has(cls, CLASS_ACTIVE)) price = RV_ACTIVE_COST0, time = RV_ACTIVE_BUILD_TIME;
  else if (Has(cls, CLASS_MOUNTED_PART)) price = RV_PART_COST0, time = RV_PART_BUILD_TIME;
  else if (Has(cls, CLASS_MISSILE)) price = RV_MISSILE_COST0, time = RV_MISSILE_BUILD_TIME;
  else return false;
  return true;
}

}  // namespace type_costs

float GetPriceMultiplier(ParamID id, int32_t dialogKind) {
  using namespace type_costs;
  const DescribeView view = CurrentDescribeView();
  // 1.0 leaves the stored price as it is, so callers can multiply without asking whether a player
  // exists.
  if (!view.hasLocalPlayer || id == 0) return 1.0f;
  const int32_t cls = GetParamInt(id, RV_CLASS_ID);
  // Percentages multiply rather than add: 150 from the script and 80 from an agent give 1.5 * 0.8
  // = 1.2.
  if (Has(cls, CLASS_BUILDING))
    return Pct(view.buildingPricePercent) *
           RaceSkill(view, view.agentBuildingPricePercent, view.agentBuildingPriceRaces);
  if (Has(cls, CLASS_LASER_UNIT) || Has(cls, CLASS_BOMB_UNIT)) return Pct(view.agentSpecialWeaponPricePercent);
  // Must stay ahead of the unit test, which would otherwise price soldiers by the land or air
  // percentage.
  if (Has(cls, CLASS_INFANTRY)) return Pct(view.agentInfantryPricePercent) * Pct(view.unitPricePercent);
  if (Has(cls, CLASS_UNIT)) {
    // Bit 0 of the ability value selects the land percentage; without it the air percentage is
    // used.
    const bool land = (GetParamInt(id, RV_UNIT_ABILITY) & 0x1) != 0;
    return Pct(land ? view.agentLandUnitPricePercent : view.agentAirUnitPricePercent) * Pct(view.unitPricePercent);
  }
  // Catches the remaining active types. Placed higher, it would take buildings and units before
  // their own percentages were reached.
  if (Has(cls, CLASS_ACTIVE)) return 1.0f;
  if (Has(cls, CLASS_MOUNTED_PART)) {
    // In the upgrade window the cannon upgrade percentage stands alone; the script's unit
    // percentage is not applied.
    if (dialogKind == DESCRIBE_DIALOG_UPGRADE) return Pct(view.agentCannonUpgradePercent);
    return Pct(view.agentLandUnitPricePercent) * Pct(view.unitPricePercent);
  }
  if (Has(cls, CLASS_MISSILE)) return Pct(view.agentSpecialWeaponPricePercent);
  return 1.0f;
}

// Follows the order of GetPriceMultiplier, so a class added to one belongs in the other too. Here
// infantry takes the script percentage alone, and vehicles are not split into land and air.
float GetBuildTimeMultiplier(ParamID id, int32_t dialogKind) {
  using namespace type_costs;
  const DescribeView view = CurrentDescribeView();
  if (!view.hasLocalPlayer || id == 0) return 1.0f;
  const int32_t cls = GetParamInt(id, RV_CLASS_ID);
  if (Has(cls, CLASS_BUILDING))
    return Pct(view.buildingTimePercent) *
           RaceSkill(view, view.agentBuildingTimePercent, view.agentBuildingTimeRaces);
  if (Has(cls, CLASS_LASER_UNIT) || Has(cls, CLASS_BOMB_UNIT)) return Pct(view.agentSpecialWeaponTimePercent);
  if (Has(cls, CLASS_INFANTRY)) return Pct(view.unitTimePercent);
  if (Has(cls, CLASS_UNIT)) return Pct(view.agentUnitTimePercent) * Pct(view.unitTimePercent);
  if (Has(cls, CLASS_ACTIVE)) return 1.0f;
  if (Has(cls, CLASS_MOUNTED_PART)) {
    if (dialogKind == DESCRIBE_DIALOG_UPGRADE) return Pct(view.agentCannonUpgradePercent);
    return Pct(view.agentUnitTimePercent) * Pct(view.unitTimePercent);
  }
  if (Has(cls, CLASS_MISSILE)) return Pct(view.agentSpecialWeaponTimePercent);
  return 1.0f;
}

void AppendTypePriceText(ParamID id, CWString& text, int32_t dialogKind, const char16_t* separator, float factor) {
  using namespace type_costs;
  const CParamRecord* record = id ? GetParamRecord(id) : nullptr;
  int32_t priceAt = 0, timeAt = 0;
  if (!record || !PriceIndexes(record->GetInt(RV_CLASS_ID), priceAt, timeAt)) return;
  // Only a negative factor asks for the player's own; 0 is a real factor and makes the price zero.
  if (factor < 0.0f) factor = GetPriceMultiplier(id, dialogKind);
  int32_t price[3];
  // Each of the three values is scaled and rounded on its own: 250 at 0.8 becomes 200.
  for (int i = 0; i < 3; ++i) price[i] = ScaleRounded(record->GetInt(priceAt + i), factor);
  AppendPriceText(price, text, separator);
}

void AppendBuildTimeText(ParamID id, CWString& text, int32_t dialogKind, const char16_t* separator) {
  using namespace type_costs;
  const CParamRecord* record = id ? GetParamRecord(id) : nullptr;
  int32_t priceAt = 0, timeAt = 0;
  // Unlike the price text, the time needs a local player; without one nothing is added.
  if (!record || !CurrentDescribeView().hasLocalPlayer || !PriceIndexes(record->GetInt(RV_CLASS_ID), priceAt, timeAt)) return;
  AppendTimeText(ScaleRounded(record->GetInt(timeAt), GetBuildTimeMultiplier(id, dialogKind)), text, separator);
}

void AppendBuildingLimitText(ParamID id, CWString& text, int32_t, const char16_t* separator) {
  using namespace type_costs;
  const DescribeView view = CurrentDescribeView();
  const CParamRecord* record = id ? GetParamRecord(id) : nullptr;
  // Both view flags must be set: unit limits are in use, and buildings are what raises them.
  if (!record || !view.hasLocalPlayer || !view.useUnitLimit || !view.limitFromBuildings) return;
  if (!Has(record->GetInt(RV_CLASS_ID), CLASS_BUILDING) || record->GetInt(BV_UNIT_LIMIT) == 0) return;
  AppendSeparatorIfAny(text, separator);
  text.Append(FormatTranslated("translateBuildBuildingLimitSizeFormat", record->GetInt(BV_UNIT_LIMIT)));
}

int32_t GetTypeLimitPoints(ParamID id) {
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return 0;
  int32_t points = record->GetInt(RV_ACTIVE_PRICE);
  // These fourteen record values hold the IDs of the default parts, 0 marking an empty one. A
  // chassis of 300 points with parts of 120 and 80 gives 500; a part in two places counts twice.
  for (int32_t slot = 47; slot <= 60; ++slot)
    if (const ParamID part = static_cast<ParamID>(record->GetInt(slot))) points += GetParamInt(part, RV_PART_PRICE);
  return points;
}

void AppendTypeUnitLimitText(ParamID id, CWString& text, int32_t dialogKind, const char16_t* separator) {
  using namespace type_costs;
  const DescribeView view = CurrentDescribeView();
  // Nothing is shown in the upgrade window, nor when the game runs without a unit limit.
  if (!view.hasLocalPlayer || !view.useUnitLimit || dialogKind == DESCRIBE_DIALOG_UPGRADE || id == 0) return;
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return;
  const int32_t cls = record->GetInt(RV_CLASS_ID);
  if (Has(cls, CLASS_MOUNTED_PART)) {
    AppendUnitLimitValue(record->GetInt(RV_PART_PRICE), text, "translateEquipmentUnitLimitFormat", separator);
  } else if (Has(cls, CLASS_UNIT)) {
    // Infantry is asked first since it also passes the unit test; the window kind matters for
    // vehicles only. Types that are neither parts nor units, such as buildings, get no line.
    const char* key = Has(cls, CLASS_INFANTRY)                   ? "translateInfantryUnitLimitFormat"
                      : dialogKind == DESCRIBE_DIALOG_UNIT_DESIGN ? "translateChasisUnitLimitFormat"
                                                                  : "translateReadyVehicleUnitLimitFormat";
    AppendUnitLimitValue(GetTypeLimitPoints(id), text, key, separator);
  }
}

void AppendDesignInfoText(const CObjectTemplate& design, CWString& text, int32_t dialogKind,
                          const char16_t* separator) {
  int32_t time = 0, costs[3] = {};
  design.GetCostAndTime(&time, costs);
  // One factor, chosen by the chassis, applies to the whole design including its parts.
  const float costFactor = GetPriceMultiplier(design.m_Chassis, dialogKind);
  if (costFactor != 1.0f)
    for (int32_t& c : costs) c = ScaleRounded(c, costFactor);
  AppendPriceText(costs, text, separator);
  AppendTimeText(ScaleRounded(time, GetBuildTimeMultiplier(design.m_Chassis, dialogKind)), text, separator);
  AppendDesignUnitLimitText(design, text, dialogKind, separator);
}

void AppendDesignUnitLimitText(const CObjectTemplate& design, CWString& text, int32_t dialogKind,
                               const char16_t* separator) {
  const DescribeView view = CurrentDescribeView();
  if (!view.hasLocalPlayer || !view.useUnitLimit || dialogKind == DESCRIBE_DIALOG_UPGRADE) return;
  int32_t points = GetParamInt(design.m_Chassis, RV_ACTIVE_PRICE);
  // Counts the parts chosen in the design, both IDs of each slot, whereas GetTypeLimitPoints
  // counts the chassis record's default parts.
  for (const auto& slot : design.m_Slots)
    points += GetParamInt(slot[0], RV_PART_PRICE) + GetParamInt(slot[1], RV_PART_PRICE);
  AppendUnitLimitValue(points, text, "translateReadyVehicleUnitLimitFormat", separator);
}
