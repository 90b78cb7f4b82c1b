// The 3D engine's console items: tuning values of the level, particles,
// renderer, terrain, water, sky, effects and device, and a few commands.
// Each value is a global of the unit that reads it; the console only stores
// into it. Values of units that have not landed yet live here until they do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math/matrix.h"

// Commands whose owners come later; a missing entry does nothing.
struct EngineConsoleHooks {
  void (*setRain)(float amount);  // the current atmosphere's rain (snow := 0)
  void (*setSnow)(float amount);  // snow (rain := 0)
  void (*setSkyVectors)(const c_VECTOR4& first, const c_VECTOR4& second);
  int32_t (*getPrecipitationCount)();  // -1 without an atmosphere
  void (*setPrecipitationCount)(int32_t count);
  void (*reloadShaders)();  // materials, particle shaders and the terrain effect
};
extern EngineConsoleHooks g_EngineConsoleHooks;

// Group A: the two vectors handed to the atmosphere's sky.
extern float g_SkyVectorA[3], g_SkyVectorB[3];
// Group B: particle emission.
extern int32_t g_ParticleBuildSwitches[6];
extern float g_ParticleWindWeight1, g_ParticleWindWeight2;
// Group C, in registration order.
extern int32_t g_TrailsEnabled;
extern float g_TerrainDetailNear, g_TerrainDetailFar;
extern int32_t g_TerrainDraw, g_TerrainTextureSelect, g_NoisePass;
extern float g_ModelFadeDistance;
extern int32_t g_ModelFade;
extern int32_t g_RippleDampingShift, g_RippleDropBase, g_RippleDropModulus, g_RippleDropInterval, g_RippleStepsPerSecond;
extern float g_RippleParameter, g_RippleNormalStrength;
extern int32_t g_BlendMapFrozen, g_RendererDefaultStates;
extern float g_ModelDetailNear, g_ModelDetailFar;
extern int32_t g_SkyCreateSwitch, g_SkySecondAlways, g_SingleBoneWeights, g_SkyDraw, g_WaterAndSky;
extern int32_t g_RendererKind4, g_EffectSecondObject, g_RendererPathA, g_ObjectLights;
extern int32_t g_RendererPathB;
extern float g_ForceField[5];
extern float g_MainPassConstants[2];
extern int32_t g_SkySecondSwitch;
extern float g_EffectWind[3];
extern float g_UnusedTunable;
extern int32_t g_SkyFirstSwitch;
extern uint32_t g_EffectBeginFlags;
// Group E: precipitation, rain then snow: start height, start spread, two
// update parameters, two drawing parameters, random spread, base value,
// colour spread.
extern float g_RainParameters[9], g_SnowParameters[9];
// Group F: sky cubemap creation values, per-frame values and the blend override.
extern float g_SkyCubemapValues[3], g_SkyFrameValues[4];
extern int32_t g_SkyForceBlend;

// Values and commands of the units above the console (terrain, particles):
// the caller hands them over, so the console includes none of the units that
// read its values. A missing variable registers against a spare value of the
// console's own; a missing command does nothing.
struct EngineConsoleBindings {
  int32_t* terrainBakeOff;
  int32_t* particlesDraw;
  int32_t* particlesEnabled;
  void (*particlesSetAutoThrottle)(int32_t flag);
  void (*particlesSetBudget)(int32_t value);
  void (*particlesSetBudgetLow)(int32_t value);
  void (*particlesSetBudgetMedium)(int32_t value);
  void (*particlesSetBudgetHigh)(int32_t value);
};

// Registers every group, once. Each group stops at its first name already
// taken; the result is the number of groups registered whole. Later calls
// register nothing and return the first call's result.
int32_t RegisterEngineConsoleItems(const EngineConsoleBindings& bindings);
// The names of those items, in registration order (registers nothing).
std::vector<std::string> EngineConsoleItemNames();
