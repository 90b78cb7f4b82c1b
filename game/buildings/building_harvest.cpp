// What harvesters ask of buildings: refinery kinds, unload points and the
// acceptance of unloaded resources.
#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/harvester.h"

namespace building_harvest {

// Ticks a refinery shows its unloading activity after taking something.
constexpr int32_t kUnloadShowTicks = 150;

// Gives null for a null object and for one that is not a building. The hooks below start with it,
// so they can be handed any object.
CBuilding* AsBuilding(CStoreable* o) { return o ? dynamic_cast<CBuilding*>(o) : nullptr; }

int32_t IsRefinery(CStoreable* o) {
  CBuilding* b = AsBuilding(o);
  if (!b) return 0;
  const int32_t kind = b->GetBuildingKind();
  // A production hall counts as a refinery only when its record carries BFLAG_DELIVERY; without
  // the flag it answers 0.
  return kind == BUILDING_KIND_REFINERY ||
                 (kind == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & BFLAG_DELIVERY))
             ? 1
             : 0;
}

// Unload points are the mount points from "BULLET1" on; without them the
// product point (or the building itself) is the one point.
int32_t UnloadPointCount(CStoreable* o) {
  CBuilding* b = AsBuilding(o);
  if (!b) return 1;
  int32_t n = 0;
  while (n < 8 && b->HasMountPoint(MP_BULLET1 + n)) ++n;
  // At least 1 comes back even when the model has no such mount, which lets index 0 reach the
  // fallbacks in UnloadPoint.
  return std::max(n, 1);
}

bool UnloadPoint(CStoreable* o, int32_t index, int32_t* x, int32_t* y, int32_t* z, uint8_t* direction) {
  CBuilding* b = AsBuilding(o);
  if (!b || index < 0 || index >= UnloadPointCount(o)) return false;
  // On a model without "BULLET1" only index 0 passes the check above, and it is turned to the
  // product point here.
  const int32_t mount = b->HasMountPoint(MP_BULLET1 + index) ? MP_BULLET1 + index : MP_PRODUCT;
  CPosition p;
  uint8_t d = 0;
  if (!b->HasMountPoint(mount) || !b->PlaceAtMount(mount, &p, &d)) {
    // No point in the model: the cell south of the footprint's middle.
    CFootprintRect r;
    b->GetFootprintRectHere(&r);
    p = b->m_Pos;
    // Cell numbers become the map position of a cell's centre: left 10 and right 12 give cell 11,
    // so x is 11 * 256 + 128 = 2944.
    p.x = static_cast<uint16_t>(std::clamp(((r.left + r.right) / 2) * 256 + 128, 0, 65535));
    p.y = static_cast<uint16_t>(std::clamp((r.bottom + 1) * 256 + 128, 0, 65535));
    d = 128;
  }
  *x = p.x, *y = p.y, *z = b->m_Pos.z, *direction = d;
  return true;
}

bool Works(CBuilding* b) { return b->GetBuildingKind() != BUILDING_KIND_FRAME && b->IsOperational(); }

int32_t AcceptResource(CStoreable* o, CActive* harvester, int32_t kind, int32_t amount) {
  (void)harvester;
  CBuilding* b = AsBuilding(o);
  CPlayer* owner = b ? b->Owner() : nullptr;
  if (!owner || !Works(b)) return 0;
  const int32_t stored = owner->StoreResourceCounted(b, kind, amount);
  // Which counter drives the show depends on the building. When nothing was stored, neither is
  // touched.
  if (stored > 0) (b->ShowsWorkAfterDeliveries() ? b->m_nWorkTicks : b->m_nCounter) = kUnloadShowTicks;
  return stored;
}

// True as soon as one resource kind with an amount to deliver is at its capacity. Kinds with
// amount 0 are passed over, and an ownerless or idle building answers false.
bool LacksStorageFor(CStoreable* o, const int32_t amounts[3]) {
  CBuilding* b = AsBuilding(o);
  CPlayer* owner = b ? b->Owner() : nullptr;
  if (!owner || !Works(b)) return false;
  int32_t stock[3], capacity[3];
  owner->GetResourceAmounts(stock, 0, 1, nullptr);
  owner->GetResourceCapacities(capacity, 0, 1, nullptr);
  for (int32_t k = 0; k < 3; ++k)
    if (amounts[k] > 0 && stock[k] >= capacity[k]) return true;
  return false;
}

void GroupMembers(CStoreable* o, std::vector<CStoreable*>* out) {
  CBuilding* b = AsBuilding(o);
  if (!b) return;
  // Starting from the host gives the same list whichever member is asked. Entries are appended to
  // out, which is not cleared first, and are plain pointers without a counted reference.
  CBuilding* main = b->m_pHost ? b->m_pHost : b;
  out->push_back(main);
  for (int32_t i = 0; i < main->m_arrAttached.GetSize(); ++i)
    if (main->m_arrAttached[i]) out->push_back(main->m_arrAttached[i]);
}

}  // namespace building_harvest

void InstallBuildingHarvestHooks() {
  using namespace building_harvest;
  CHarvesterBuildingHooks& h = GetHarvesterBuildingHooks();
  h.isRefinery = IsRefinery;
  h.unloadPointCount = UnloadPointCount;
  h.unloadPoint = UnloadPoint;
  h.acceptResource = AcceptResource;
  h.lacksStorageFor = LacksStorageFor;
  h.groupMembers = GroupMembers;
}
