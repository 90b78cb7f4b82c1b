/*
 * Registers the soldier classes and fills the buildings' hook table with small adapters, each of
 * which casts the generic object to the class it needs and does nothing, or answers false, when
 * the type is wrong.
 */
#include "game/soldiers/soldiers.h"

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/hacker.h"
#include "game/soldiers/infantry.h"
#include "game/soldiers/laser_unit.h"

namespace soldiers {
bool InFiringSlot(CActive* unit) {
  auto* u = dynamic_cast<CInfantry*>(unit);
  return u && u->IsInSlot();
}

void SlotFire(CActive* unit, CStoreable* target) {
  auto* u = dynamic_cast<CInfantry*>(unit);
  if (!u) return;
  // A null target is the signal to stop firing, not an error.
  if (target)
    u->AttackFromSlot(target);
  else
    u->StopAttackFromSlot();
}

bool IsPlatformUnit(CStoreable* object) { return dynamic_cast<CLaserUnit*>(object) != nullptr; }

void SetPlatformBase(CActive* unit, CBuilding* platform) {
  if (auto* laser = dynamic_cast<CLaserUnit*>(unit)) laser->SetBase(platform);
}
}  // namespace soldiers

void InstallSoldiers() {
  InstallInfantry();
  RegisterHackerClass();
  RegisterLaserUnitClass();
  CBuildingUnitHooks& h = GetBuildingUnitHooks();
  h.inFiringSlot = soldiers::InFiringSlot;
  h.slotFire = soldiers::SlotFire;
  h.isPlatformUnit = soldiers::IsPlatformUnit;
  h.setPlatformBase = soldiers::SetPlatformBase;
}
