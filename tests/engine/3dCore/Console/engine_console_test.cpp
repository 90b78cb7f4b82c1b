// The 3D engine's console items: registration with start values, a taken
// name ending its group, and the commands' clamping and refusals.
#include <gtest/gtest.h>

#include <tuple>

#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Terrain/terrain_bake.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "engine/Misc/console.h"

namespace engine_console_test {

float g_taken = 0;
int32_t g_drops = 0, g_dropCalls = 0;
int32_t GetDrops() { return g_drops; }
void SetDrops(int32_t n) {
  g_drops = n;
  ++g_dropCalls;
}

EngineConsoleBindings Bindings() {
  return {&g_TerrainBakeOff,  &g_ParticlesDrawEnabled, &ParticlesEnabled,         ParticlesSetAutoThrottle,
          ParticlesSetBudget, ParticlesSetBudgetLow,   ParticlesSetBudgetMedium, ParticlesSetBudgetHigh};
}

// The items register once per process; "sky_cube2" is taken beforehand so
// that the sky group stops there.
int32_t Registered() {
  static int32_t whole = [] {
    CConsoleItemDesc().BuildVarFloat("sky_cube2", &g_taken).Register();
    return RegisterEngineConsoleItems(Bindings());
  }();
  return whole;
}

CConsoleItem* Item(const char* name) {
  int index = g_Console.FindItem(name);
  return index >= 0 ? g_Console.GetItem(index) : nullptr;
}

TEST(EngineConsole, GroupsRegisterWithTheirStartValues) {
  EXPECT_EQ(Registered(), 6);  // all but the sky group
  EXPECT_EQ(RegisterEngineConsoleItems(Bindings()), 6);  // a second call registers nothing again
  EXPECT_NE(Item("sky_cube1"), nullptr);
  EXPECT_EQ(Item("sky_frame1"), nullptr);
  EXPECT_EQ(Item("sky_force_blend"), nullptr);
  struct Case {
    const char* name;
    uint32_t type;
    double start;
  } cases[] = {
      {"r_trails", CONSOLE_TYPE_INT, 1},         {"terrain_detail_near", CONSOLE_TYPE_FLOAT, 150},
      {"ripple_drop_modulus", CONSOLE_TYPE_INT, 1000}, {"r_detail_far", CONSOLE_TYPE_FLOAT, 700},
      {"fx_forcefield_scale", CONSOLE_TYPE_FLOAT, 0.19}, {"fx_wind_strength", CONSOLE_TYPE_FLOAT, 1.5},
      {"fx_begin_flags", CONSOLE_TYPE_DWORD, 0},  {"d3d_no_preshader", CONSOLE_TYPE_INT, 1},
      {"d3d_multisample", CONSOLE_TYPE_INT, 1},   {"part_wind_weight2", CONSOLE_TYPE_FLOAT, 0.5},
      {"part_build6", CONSOLE_TYPE_INT, 1},       {"rain_height", CONSOLE_TYPE_FLOAT, 100},
      {"snow_draw2", CONSOLE_TYPE_FLOAT, 666},    {"snow_colour", CONSOLE_TYPE_FLOAT, 10},
      {"sky_vector2_z", CONSOLE_TYPE_FLOAT, 0},   {"r_model_detail", CONSOLE_TYPE_INT, 1},
  };
  for (const Case& c : cases) {
    CConsoleItem* item = Item(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_FALSE(item->IsCommand()) << c.name;
    EXPECT_EQ(item->GetArgType(), c.type) << c.name;
    EXPECT_EQ(item->m_Kind & (CONSOLE_READ_ONLY | CONSOLE_DEFAULT_ARGUMENT | CONSOLE_BIT_MASK), 0u) << c.name;
    double value = c.type == CONSOLE_TYPE_FLOAT ? *static_cast<float*>(item->m_pVariable)
                   : c.type == CONSOLE_TYPE_DWORD ? *static_cast<uint32_t*>(item->m_pVariable)
                                                  : *static_cast<int32_t*>(item->m_pVariable);
    EXPECT_NEAR(value, c.start, 1e-6) << c.name;
  }
  // The bound items store into the values of the units that read them.
  for (auto [line, value, want] : {std::tuple{"terrain_bake_skip 1", &g_TerrainBakeOff, 1},
                                   {"part_enable 0", &ParticlesEnabled, 0}, {"part_draw 0", &g_ParticlesDrawEnabled, 0}}) {
    const int32_t was = *value;
    ASSERT_EQ(g_Console.Execute(line, false, false), 1) << line;
    EXPECT_EQ(*value, want) << line;
    *value = was;
  }
  // The whole type range is accepted: nothing is clamped by the console.
  ASSERT_EQ(g_Console.Execute("ripple_steps -2147483648", false, false), 1);
  EXPECT_EQ(g_RippleStepsPerSecond, INT32_MIN);
  g_RippleStepsPerSecond = 16;
}

TEST(EngineConsole, CommandsClampAndRefuse) {
  ASSERT_GT(Registered(), 0);
  // Budgets below 10 store 10.
  ASSERT_EQ(g_Console.Execute("part_budget 5", false, false), 1);
  EXPECT_EQ(ParticlesGetBudget(), 10);
  g_Console.Execute("part_budget 1500", false, false);
  EXPECT_EQ(ParticlesGetBudget(), 1500);
  // The atmosphere switch reads a number, else answers 0.
  CConsoleItem* atm = Item("atm_enable");
  ASSERT_NE(atm, nullptr);
  CConsoleCell arg;
  arg.s = "abc";
  EXPECT_EQ(atm->m_pInvoke(atm->m_pHandler, atm->m_UserData, arg).i, 0);
  arg.s = "1";
  EXPECT_EQ(atm->m_pInvoke(atm->m_pHandler, atm->m_UserData, arg).i, 1);
  // The drop count: below 1 or the current count change nothing.
  g_EngineConsoleHooks.getPrecipitationCount = GetDrops;
  g_EngineConsoleHooks.setPrecipitationCount = SetDrops;
  g_drops = 200;
  for (const char* line : {"atm_drops 0", "atm_drops -3", "atm_drops 200"}) g_Console.Execute(line, false, false);
  EXPECT_EQ(g_dropCalls, 0);
  g_Console.Execute("atm_drops 300", false, false);
  EXPECT_EQ(g_dropCalls, 1);
  EXPECT_EQ(g_drops, 300);
  // Commands without their owner do nothing.
  g_EngineConsoleHooks = EngineConsoleHooks{};
  for (const char* line : {"atm_drops 50", "atm_rain 1", "sky_set_vectors", "mat_reload_shaders", "terrain_rebuild_blend"})
    EXPECT_EQ(g_Console.Execute(line, false, false), 1) << line;
}

}  // namespace engine_console_test
