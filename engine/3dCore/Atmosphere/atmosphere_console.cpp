/*
 * Binds integer console variables directly to the sky settings and the water wave switch, so a
 * console change reaches the code that reads those globals without a callback.
 */
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Atmosphere/skybox.h"
#include "engine/3dCore/Water/water_waves.h"
#include "engine/Misc/console.h"

int32_t RegisterAtmosphereConsoleItems() {
  static int32_t s_registered = -1;
  // The static keeps the first call's count, so later calls register nothing again and return the
  // same number.
  if (s_registered >= 0) return s_registered;
  using Desc = CConsoleItemDesc;
  const Desc items[] = {
      Desc().BuildVarInt("sky_enabled", &g_SkySettings.enabled),
      Desc().BuildVarInt("sky_simple_main", &g_SkySettings.simpleMain),
      Desc().BuildVarInt("sky_shader11", &g_SkySettings.shader11),
      Desc().BuildVarInt("sky_reflect_projection", &g_SkySettings.reflectionProjection),
      Desc().BuildVarInt("sky_cube_force", &g_SkySettings.cubeForce),
      Desc().BuildVarInt("sky_cube_spread", &g_SkySettings.cubeSpread),
      Desc().BuildVarInt("water_waves", &g_WaterWavesEnabled),
  };
  int32_t count = 0;
  // Failed registrations are left out of the count.
  for (const Desc& d : items) count += Desc(d).Register() ? 1 : 0;
  s_registered = count;
  return count;
}
