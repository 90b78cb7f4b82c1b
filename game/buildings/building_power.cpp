// The buildings' side of their owner's power networks and statistics: what a
// building tells the networks, its powered state, and the units a loss takes
// with it.

#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/units/unit.h"

namespace building_power {


bool PowerInfo(CActive* object, CPowerMemberInfo* out) {
  CBuilding* b = dynamic_cast<CBuilding*>(object);
  if (!b) return false;
  out->kind = b->GetBuildingKind();
  out->placement = b->RecordInt(BV_ABILITY);
  out->output = b->RecordInt(BV_POWER_OUTPUT);
  out->range = b->RecordInt(BV_RANGE);
  out->boost = b->RecordInt(BV_BOOST);
  out->need = b->RecordInt(BV_POWER_USE);
  out->host = b->m_pHost;
  out->root = b->Root();
  out->enabled = b->m_bEnabled != 0;
  out->counted = (b->m_nFlags & OBJ_ON_GRID) && b->m_bEnabled;
  out->hasHostIfNeeded = b->RecordInt(BV_HOST_TABLE) == 0 || b->m_pHost;
  out->linkable = !(out->placement & ABILITY_NO_PLUGS) && (b->HasMountPoint(MP_SOCKET1) || b->HasMountPoint(MP_PLUG));
  return true;
}

void SetPowered(CActive* object, int32_t on) {
  CBuilding* b = dynamic_cast<CBuilding*>(object);
  if (!b) return;
  // Weapons stop and laser-wall beams drop or rise with the power.
  b->SetPowerOn(on ? 1 : 0);
  b->SetPoweredEffect(b->m_bPowerOn);
}

// A transmitter shows its working effect and sound while it sends power.
void SetTransmitting(CActive* object, int32_t on) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(object)) b->SetPoweredEffect(on);
}

void ObjectsInside(CActive* object, std::vector<CActive*>* out) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(object)) {
    for (int32_t i = 0; i < b->m_arrInside.GetSize(); ++i)
      if (CActive* unit = dynamic_cast<CActive*>(b->m_arrInside[i].m_Object.Get())) out->push_back(unit);
  } else if (CUnit* u = dynamic_cast<CUnit*>(object)) {
    if (u->GetCrew()) out->push_back(u->GetCrew());
  }
}

void PowerBalance(CPlayer* owner, CBuilding* building) { owner->UpdatePower(building); }

}  // namespace building_power

void InstallBuildingPower(CPlayerServices* services) {
  services->powerInfo = building_power::PowerInfo;
  services->setPowered = building_power::SetPowered;
  services->setTransmitting = building_power::SetTransmitting;
  services->objectsInside = building_power::ObjectsInside;
  CBuilding::s_PowerBalance = building_power::PowerBalance;
}
