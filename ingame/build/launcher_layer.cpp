// The launcher layer: what the weapon strip reads of a special-weapon
// building (kind 10): the weapon it builds or holds ready and, for a
// platform, the weapon units it keeps.
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "ingame/build/build_panels.h"

namespace launcher_layer_cpp {

bool IsLiveObject(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }

}  // namespace launcher_layer_cpp

using namespace launcher_layer_cpp;

int32_t ReadLauncherState(CBuilding* launcher, LauncherState* out) {
  *out = LauncherState();
  if (!launcher || launcher->GetBuildingKind() != BUILDING_KIND_SPECIAL_WEAPON) return 0;
  if (launcher->RecordInt(BV_FLAGS) & BFLAG_PLATFORM) {
    for (int32_t i = 0; i < launcher->m_arrCarried.GetCount(); ++i) {
      auto* unit = dynamic_cast<CActive*>(launcher->m_arrCarried[i].m_Object.Get());
      if (!IsLiveObject(unit)) continue;
      out->stored.push_back(unit->m_nParamID);
      out->storedObjects.push_back(unit);
    }
  }
  const int32_t state = launcher->m_nState;
  if ((state == BSTATE_WEAPON_BUILDING || state == BSTATE_WEAPON_READY) && launcher->m_idSpecialWeapon) {
    out->inProduction = launcher->m_idSpecialWeapon;
    out->finished = state == BSTATE_WEAPON_READY ? 1 : 0;
    out->progressPos = launcher->m_costSpecialWeapon.m_nProgress;
    out->progressMax = launcher->m_costSpecialWeapon.m_nDuration;
  }
  out->idle = launcher->IsIdle() ? 1 : 0;
  return 1;
}
