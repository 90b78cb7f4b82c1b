// The world natives and the player natives that reach a world, called
// through their gates as compiled scripts call them: timers and map queries,
// goals, fog and area searches, cut scenes, briefings and message lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "game/players/player_services.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script_api/script_presentation.h"
#include "game/session/game.h"
#include "game/world/world_services.h"
#include "tests/game/players/players_test_util.h"
#include "tests/game/world/world_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace world_natives_test {

uint32_t Invoke(int32_t index, std::vector<uint32_t> words) {
  x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
  EXPECT_TRUE(r.ok && r.stackBalanced) << index;
  return r.eax;
}
uint32_t U(int32_t v) { return uint32_t(v); }

enum : int32_t {
  P_SHOW_OBJECTS = 60, P_REVEAL = 61, P_FOG = 62, P_MESSAGE1 = 158, P_GOALS_ENABLED = 159, P_GOAL_STATE = 160,
  P_SET_GOAL_STATE = 162, P_IS_GOAL = 163, P_ENABLE_GOAL = 165, P_SET_GOAL = 166, P_STOP_TRACK = 179,
  P_TRACK_DELAY = 180, P_PLAY_TRACK = 181, P_GET_CAMERA = 182,
  W_IS_OBJECT = 225, W_IS_UNIT = 226, W_OBJECT_AT2 = 228, W_REVEAL = 224, W_MESSAGE2 = 246, W_ADD_BRIEFING_TO_LIST = 258,
  W_PLAY_DIALOG = 259, W_ADD_DIALOG = 260, W_STOP_TRACK = 264, W_PLAY_TRACK = 266, W_FOG = 270, W_HEIGHT = 271,
  W_HAS_POINT = 272, W_LEVEL_POINT = 274, W_SET_START = 275, W_GET_START = 277, W_GET_PLAYER = 278,
  W_DAY_TIME = 279, W_SET_TIMER_DELAY = 281, W_SET_TIMER = 282, W_SET_RAIN = 218, W_SET_SNOW = 217,
};

// What the view hooks were asked.
struct Seen {
  std::vector<std::string> lines;  // "line:text"
  std::vector<ScriptBriefingPage> pages;
  int32_t fadedOut = 0;
};
Seen g_seen;

class WorldNatives : public playertest::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    scriptapitest::Lib();
    a = AddPlayer(2, 1, 1);
    b = AddPlayer(5, 1, 0);
    a->GetGamePlayer()->m_bLocal = 1;
    ha = ScriptPlayerHandle(a);
    hb = ScriptPlayerHandle(b);
    hw = ScriptHandles().HandleOf(m_World.get());
    CPlayerServices s = GetPlayerServices();
    s.activeWorld = [] { return s_world; };
    s.localPlayer = [] { return 2; };
    s.postGameEvent = [](CPlayer* p, int32_t type, int32_t a, int32_t) { s_events.push_back({p, type, a}); };
    SetPlayerServices(s);
    s_world = m_World.get();
    s_events.clear();
    g_seen = Seen();
    ScriptViewHooks v;
    v.cameraTrackLength = [](const char* name) { return std::string(name) == "Intro" ? 300 : 0; };
    v.isScreenFadedOut = [] { return g_seen.fadedOut; };
    v.setMessageLine = [](int32_t line, const CWString& text, int32_t, int32_t) {
      g_seen.lines.push_back(std::to_string(line) + ":" + text.ToNarrow().c_str());
    };
    v.openBriefingDialog = [](int32_t, const std::vector<ScriptBriefingPage>& pages, int32_t) { g_seen.pages = pages; };
    SetScriptViewHooks(v);
  }
  void TearDown() override {
    SetScriptViewHooks(ScriptViewHooks());
    s_world = nullptr;
    PlayersTest::TearDown();
  }
  // A guest int variable.
  static uint32_t IntVar(int32_t value) {
    uint32_t at = x86::GuestMemory::Get().Alloc(4);
    x86::GuestMemory::Get().Write32(at, uint32_t(value));
    return at;
  }
  std::vector<int32_t> GoalOrder() const {
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < a->GetGoalCount(); ++i) keys.push_back(a->GetGoal(i).nKey);
    return keys;
  }
  int32_t GoalEvents(const CPlayer* p) const {
    int32_t n = 0;
    for (const Event& e : s_events) n += e.player == p && e.type == PLAYER_EVENT_GOAL;
    return n;
  }

  struct Event {
    CPlayer* player;
    int32_t type, a;
  };
  static inline CWorld* s_world = nullptr;
  static inline std::vector<Event> s_events;
  CPlayer *a = nullptr, *b = nullptr;
  uint32_t ha = 0, hb = 0, hw = 0;
};

}  // namespace world_natives_test

using namespace world_natives_test;

TEST_F(WorldNatives, TimersSlotsPointsAndHeights) {
  CWorld* w = m_World.get();
  Invoke(W_SET_TIMER, {hw, 3, 90});
  Invoke(W_SET_TIMER_DELAY, {hw, 3, 200});
  EXPECT_EQ(w->m_arrTimerCountdowns[3], 90);
  Invoke(W_SET_TIMER_DELAY, {hw, 3, U(-1)});
  EXPECT_EQ(w->m_arrTimerCountdowns[3], 0);
  EXPECT_EQ(Invoke(W_GET_PLAYER, {hw, 5}), hb);
  EXPECT_EQ(Invoke(W_GET_PLAYER, {hw, 7}), 0u);

  w->m_levelHeader.starts[2].present = 1;
  Invoke(W_SET_START, {hw, 2, 40, 5000});
  EXPECT_EQ(w->m_levelHeader.starts[2].x, 40);
  EXPECT_EQ(w->m_levelHeader.starts[2].y, 19);
  const uint32_t x = IntVar(7), y = IntVar(7);
  w->m_levelHeader.starts[4] = {1, 1, -1, 9};
  EXPECT_EQ(Invoke(W_GET_START, {hw, 4, x, y}), 0u);
  EXPECT_EQ(int32_t(scriptlib::GuestWord(x)), -1);
  EXPECT_EQ(Invoke(W_GET_START, {hw, 16, x, y}), 0u);

  w->SetHeaderEntry(7, 10, 20);
  EXPECT_EQ(Invoke(W_LEVEL_POINT, {hw, 7, x, y}), 1u);
  EXPECT_EQ(scriptlib::GuestWord(x), 10u);
  EXPECT_EQ(scriptlib::GuestWord(y), 20u);
  EXPECT_EQ(Invoke(W_HAS_POINT, {hw, 8}), 0u);

  // Cells of 256 or less become centres; the point is clamped into the map,
  // the far edge to the last sample.
  EXPECT_EQ(Invoke(W_HEIGHT, {hw, U(-5), 300}), uint32_t(uint16_t(w->GetSurfaceHeight(0, 300))));
  EXPECT_EQ(Invoke(W_HEIGHT, {hw, 64 * 256, 64 * 256}), uint32_t(uint16_t(w->GetSurfaceHeight(64 * 256 - 1, 64 * 256 - 1))));

  w->m_Config.nDayLength = 10;
  w->m_nLevelClock = 9000;
  EXPECT_EQ(Invoke(W_DAY_TIME, {hw}), 128u);

  Invoke(W_SET_SNOW, {hw, 80});
  Invoke(W_SET_RAIN, {hw, 50});
  EXPECT_EQ(w->m_nWeatherBTarget, 0);
  EXPECT_EQ(w->m_nWeatherATarget, 50);

  // Reports: timer 8, slot 16, a slot without a starting point; a null
  // world changes nothing.
  scriptlib::ReportCapture reports;
  Invoke(W_SET_TIMER, {hw, 8, 10});
  EXPECT_EQ(Invoke(W_GET_PLAYER, {hw, 16}), 0u);
  Invoke(W_SET_START, {hw, 9, 1, 1});
  Invoke(W_SET_TIMER, {0, 1, 10});
  EXPECT_EQ(reports.Lines(), (std::vector<std::string>{"ZC error -> SetTimer(8,10)\n", "ZC error -> GetPlayer(16)\n",
                                                       "ZC error -> SetStartingPointPosition - no starting point()\n",
                                                       "ZC error -> SetTimer(1,10)\n"}));
  EXPECT_EQ(w->m_arrTimerPeriods[1], 0);
}

TEST_F(WorldNatives, GoalsKeepTheOrderInWhichTheyWereFirstShown) {
  const uint32_t key = scriptlib::GuestText("translateGoal");
  for (int32_t g : {1, 2, 3}) Invoke(P_SET_GOAL, {ha, U(g), key});
  for (int32_t g : {3, 1, 2}) Invoke(P_ENABLE_GOAL, {ha, U(g), 1});
  EXPECT_EQ(GoalOrder(), (std::vector<int32_t>{3, 1, 2}));
  Invoke(P_ENABLE_GOAL, {ha, 1, 0});
  EXPECT_EQ(Invoke(P_GOALS_ENABLED, {ha}), 2u);
  Invoke(P_ENABLE_GOAL, {ha, 1, 1});
  EXPECT_EQ(GoalOrder(), (std::vector<int32_t>{3, 1, 2}));

  // Unknown goals answer 0 and add nothing; a state outside 0..2 adds none.
  EXPECT_EQ(Invoke(P_IS_GOAL, {ha, 9}), 0u);
  EXPECT_EQ(Invoke(P_GOAL_STATE, {ha, 9}), 0u);
  Invoke(P_SET_GOAL_STATE, {ha, 9, 3});
  EXPECT_EQ(a->GetGoalCount(), 3);

  // Events: each first showing and every state change of a shown goal, for
  // the local player only.
  s_events.clear();
  Invoke(P_ENABLE_GOAL, {ha, 2, 1});  // shown already
  EXPECT_EQ(GoalEvents(a), 0);
  Invoke(P_SET_GOAL_STATE, {ha, 2, 2});
  Invoke(P_SET_GOAL_STATE, {ha, 2, 2});
  EXPECT_EQ(GoalEvents(a), 2);
  EXPECT_EQ(Invoke(P_GOAL_STATE, {ha, 2}), 2u);
  Invoke(P_ENABLE_GOAL, {hb, 4, 1});
  EXPECT_EQ(b->GetGoalCount(), 1);
  EXPECT_EQ(GoalEvents(b), 0);
}

TEST_F(WorldNatives, RevealAreaUncoversBlocksByRadius) {
  CWorld* w = m_World.get();
  struct Case {
    int32_t radius;
    int32_t uncoveredAtDistance1;
  } cases[] = {{5, 1}, {4, 1}, {3, 1}, {1, 0}};
  const int32_t bit = 1 << 2;
  for (const Case& c : cases) {
    for (int32_t by = 0; by < w->m_nBlocksY; ++by)
      for (int32_t bx = 0; bx < w->m_nBlocksX; ++bx) w->m_arrBlockVisibility.At(bx, by) = 0xFFFF;
    Invoke(W_REVEAL, {hw, 32, 32, U(c.radius), U(bit)});
    EXPECT_EQ(w->m_arrBlockVisibility.At(8, 8) & bit, 0) << c.radius;
    EXPECT_EQ((w->m_arrBlockVisibility.At(9, 8) & bit) == 0, c.uncoveredAtDistance1 != 0) << c.radius;
    EXPECT_EQ((w->m_arrBlockVisibility.At(9, 9) & bit) == 0, c.uncoveredAtDistance1 != 0) << c.radius;  // distance 1.5 -> 1
    EXPECT_NE(w->m_arrBlockVisibility.At(10, 8) & bit, 0) << c.radius;
    EXPECT_EQ(Invoke(W_FOG, {hw, 32, 32, U(bit)}), 0u);
    EXPECT_EQ(Invoke(W_FOG, {hw, 60, 60, U(bit)}), uint32_t(bit));
  }
  // Extreme radii and centres: the widest radius from the corner uncovers the
  // far corner, the lowest centre is too far for anything.
  for (int32_t by = 0; by < w->m_nBlocksY; ++by)
    for (int32_t bx = 0; bx < w->m_nBlocksX; ++bx) w->m_arrBlockVisibility.At(bx, by) = 0xFFFF;
  Invoke(W_REVEAL, {hw, U(INT32_MIN), U(INT32_MIN), U(INT32_MAX), U(bit)});
  Invoke(W_REVEAL, {hw, 10, 10, U(INT32_MIN), U(bit)});
  EXPECT_NE(w->m_arrBlockVisibility.At(0, 0) & bit, 0);
  EXPECT_NE(w->m_arrBlockVisibility.At(2, 2) & bit, 0);
  Invoke(W_REVEAL, {hw, 0, 0, U(INT32_MAX), U(bit)});
  EXPECT_EQ(w->m_arrBlockVisibility.At(w->m_nBlocksX - 1, w->m_nBlocksY - 1) & bit, 0);
  // The player's form uncovers for any player, local or not; the far edge
  // of the map reads the last block.
  Invoke(P_REVEAL, {hb, 60, 60, 0});
  EXPECT_EQ(Invoke(P_FOG, {hb, 64 * 256, 64 * 256}), 0u);
  scriptlib::ReportCapture reports;
  Invoke(P_REVEAL, {0, 1, 1, 1});
  EXPECT_EQ(reports.Lines(), std::vector<std::string>{"ZC error -> RevealArea(00000000)\n"});
}

TEST_F(WorldNatives, AreaSearchesByKindAndHeight) {
  AddUnit(a, 10, 10);                     // a tank
  AddUnit(a, 20, 20, 0x1002025);          // a plane
  AddUnit(b, 30, 30, 0x202025);           // infantry
  struct Case {
    const char* name;
    int32_t x, y, radius, mask, kinds;  // kinds -1: IsUnitInArea
    uint32_t want;
  } cases[] = {
      {"tank at the centre, radius 0", 10, 10, 0, 1 << 2, -1, 1},
      {"tank one cell away, radius 0", 11, 10, 0, 1 << 2, -1, 0},
      {"tank of another player", 10, 10, 2, 1 << 5, -1, 0},
      {"tank on the ground", 10, 10, 1, 1 << 2, 0x1F, 1},
      {"no tank in the air", 10, 10, 1, 1 << 2, 0x2F, 0},
      {"plane in the air", 20, 20, 1, 1 << 2, 0x2F, 1},
      {"no plane on the ground", 20, 20, 1, 1 << 2, 0x1F, 0},
      {"infantry only", 30, 30, 2, 1 << 5, 0x34, 1},
      {"infantry only, no tank", 10, 10, 2, 1 << 2, 0x34, 0},
      {"passive mask finds no owned object", 10, 10, 3, 0x8000, 0x3F, 0},
      // Extreme script values neither wrap nor stop the sanitizer build.
      {"widest radius from the corner", 0, 0, INT32_MAX, 1 << 2, -1, 1},
      {"widest radius finds infantry of player 5", 0, 0, INT32_MAX, 1 << 5, 0x34, 1},
      {"lowest centre is farther than the widest radius", INT32_MIN, INT32_MIN, INT32_MAX, 1 << 2, -1, 0},
      {"highest centre is farther than the widest radius", INT32_MAX, INT32_MAX, INT32_MAX, 1 << 2, 0x3F, 0},
      {"lowest radius finds nothing", 10, 10, INT32_MIN, 1 << 2, -1, 0},
  };
  for (const Case& c : cases) {
    const uint32_t got = c.kinds < 0 ? Invoke(W_IS_UNIT, {hw, U(c.x), U(c.y), U(c.radius), U(c.mask)})
                                     : Invoke(W_IS_OBJECT, {hw, U(c.x), U(c.y), U(c.radius), U(c.mask), U(c.kinds)});
    EXPECT_EQ(got, c.want) << c.name;
  }
  EXPECT_NE(Invoke(W_OBJECT_AT2, {hw, 10, 10}), 0u);
  EXPECT_EQ(Invoke(W_OBJECT_AT2, {hw, U(INT32_MIN), U(INT32_MIN)}), 0u);
}

TEST_F(WorldNatives, CameraTrackLengthsAndFades) {
  CWorld* w = m_World.get();
  const uint32_t intro = scriptlib::GuestText("Intro"), none = scriptlib::GuestText("None");
  struct Case {
    const char* name;
    uint32_t handle;  // 0: the world
    int32_t tick, fade, fadedOut;
    uint32_t track, want;
  } cases[] = {
      {"first tick, faded", 0, 1, 1, 0, intro, 361},
      {"later, faded", 0, 10, 1, 0, intro, 420},
      {"already black", 0, 10, 1, 1, intro, 360},
      {"no fade", 0, 10, 0, 0, intro, 300},
      {"no such track", 0, 10, 1, 0, none, 0},
      {"player not local, faded", hb, 10, 1, 0, intro, 420},
      {"player not local, no fade", hb, 10, 0, 0, intro, 300},
      {"player not local, no track", hb, 10, 1, 0, none, 0},
  };
  for (const Case& c : cases) {
    w->m_nTick = c.tick;
    g_seen.fadedOut = c.fadedOut;
    const uint32_t got = c.handle ? Invoke(P_PLAY_TRACK, {c.handle, c.track, U(c.fade), 0, 0})
                                  : Invoke(W_PLAY_TRACK, {hw, c.track, U(c.fade), 1, 1});
    EXPECT_EQ(got, c.want) << c.name;
  }
  // The first-tick start waits one tick; the local player's form is the
  // world's.
  w->m_nTick = 1;
  EXPECT_EQ(Invoke(P_PLAY_TRACK, {ha, intro, 1, 0, 0}), 361u);
  EXPECT_EQ(w->m_bCameraTrackPending, 1);
  EXPECT_EQ(w->m_nCutSceneCountdown, 1);
  EXPECT_EQ(Invoke(W_STOP_TRACK, {hw}), 60u);
  EXPECT_EQ(w->m_bCameraTrackPending, 0);

  // A player that is not local: 60 after a faded track, 0 after an unfaded
  // one; start delay 60; GetCamera writes nothing.
  Invoke(P_PLAY_TRACK, {hb, intro, 1, 0, 0});
  EXPECT_EQ(Invoke(P_STOP_TRACK, {hb}), 60u);
  Invoke(P_PLAY_TRACK, {hb, intro, 0, 0, 0});
  EXPECT_EQ(Invoke(P_STOP_TRACK, {hb}), 0u);
  EXPECT_EQ(Invoke(P_STOP_TRACK, {0}), 0u);
  EXPECT_EQ(Invoke(P_TRACK_DELAY, {hb}), 60u);
  EXPECT_EQ(Invoke(P_TRACK_DELAY, {0}), 0u);
  const uint32_t v = IntVar(5);
  Invoke(P_GET_CAMERA, {hb, v, v, 0, v, v, v});
  EXPECT_EQ(scriptlib::GuestWord(v), 5u);
}

TEST_F(WorldNatives, BriefingDialogsAndMessageLines) {
  CWorld* w = m_World.get();
  scriptlib::ReportCapture reports;
  Invoke(W_PLAY_DIALOG, {hw, 1, 0, 0});
  const uint32_t face = scriptlib::GuestText("Tank"), nobody = scriptlib::GuestText("Nobody");
  const uint32_t key = scriptlib::GuestText("translateA"), text = scriptlib::GuestText("plain");
  Invoke(W_ADD_DIALOG, {hw, face, key, key, text});
  Invoke(W_ADD_DIALOG, {hw, nobody, key, 0, 0});
  Invoke(W_ADD_DIALOG, {hw, face, 0, key, text});
  Invoke(W_PLAY_DIALOG, {hw, 1, 0, 0});
  ASSERT_EQ(g_seen.pages.size(), 3u);
  EXPECT_NE(g_seen.pages[0].mesh, 0u);
  EXPECT_EQ(g_seen.pages[1].mesh, 0u);  // still added after its report
  EXPECT_EQ(g_seen.pages[2].text, CString("plain"));
  EXPECT_EQ(w->m_arrBriefings.size(), 1u);
  EXPECT_EQ(w->m_arrBriefings[0].first.size(), 3u);
  Invoke(W_PLAY_DIALOG, {hw, 1, 0, 0});
  Invoke(W_ADD_BRIEFING_TO_LIST, {hw});
  // Pages a game added but never played go with it: the next game's first
  // dialog does not show them.
  Invoke(W_ADD_DIALOG, {hw, face, key, key, text});
  CGame::EndGame(0);
  Invoke(W_PLAY_DIALOG, {hw, 1, 0, 0});
  EXPECT_EQ(w->m_arrBriefings.size(), 1u);
  EXPECT_EQ(reports.Lines(),
            (std::vector<std::string>{"ZC error -> PlayBriefingDialog - AddBriefingDialog not called()\n",
                                      "ZC error -> AddBriefingDialog - invalid animMeshID('Nobody')\n",
                                      "ZC error -> PlayBriefingDialog - AddBriefingDialog not called()\n",
                                      "ZC error -> AddBriefingToList - AddBriefingDialog not called()\n",
                                      "ZC error -> PlayBriefingDialog - AddBriefingDialog not called()\n"}));

  // A null key clears the line; the player form shows only for the local
  // player; a world that is not the active one shows nothing.
  Invoke(W_MESSAGE2, {hw, 0});
  Invoke(P_MESSAGE1, {hb, key});
  Invoke(P_MESSAGE1, {ha, key});
  s_world = nullptr;
  Invoke(W_MESSAGE2, {hw, key});
  EXPECT_EQ(g_seen.lines, (std::vector<std::string>{"2:", "1:translateA"}));
}

#include <fstream>
#include <iterator>

#include "game/script/script_image.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script_compiler/script_compiler.h"

// The demo's mission script, compiled against the game's library: goals and
// its briefing line at world tick 60; at world tick 240 the player with the
// most units wins and the others lose; the scout's briefing at 255, rain at
// 260.
TEST_F(WorldNatives, DemoMissionSetsGoalsAndEndsTheGame) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/data/scripts/demo_mission.zs", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without the benchmark's set-up (this world has no computer players), as
  // the build writes the skirmish's copy.
  const size_t setUp = source.find("const BENCHMARK = 1;");
  ASSERT_NE(setUp, std::string::npos);
  source.replace(setUp, 20, "const BENCHMARK = 0;");
  CScriptImage image;
  std::string error;
  ASSERT_TRUE(ZscCompile({{"demo_mission.zs", source}}, ZscDefaultLibrary(), &image, &error)) << error;
  std::vector<uint8_t> bytes(20, 0);
  bytes[0] = 1;
  bytes[4] = 0x4D;
  CScriptVectorWriter out(&bytes);
  image.Write(&out);
  auto* module = new CScriptModule();
  CScriptSpanReader reader(bytes.data(), bytes.size());
  ASSERT_TRUE(module->LoadFromArchive(&reader));
  AddUnit(b, 10, 10);
  CScriptInstance* mission = CScriptInstance::Create(module, hw, SCRIPT_LOOP_BUDGET_SESSION);
  ASSERT_NE(mission, nullptr);
  m_World->m_pScript = mission;

  scriptlib::ReportCapture reports;
  // Ticks run while the world's tick counts: nothing at the world's start,
  // goals and the briefing line at world tick 60, the decision at tick 240.
  auto tickAt = [&](int32_t worldTick) {
    m_World->m_nTick = worldTick;
    mission->Tick();
  };
  tickAt(0);
  tickAt(59);
  EXPECT_EQ(a->GetGoalCount(), 0);
  tickAt(60);
  EXPECT_EQ(GoalOrder(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(b->GetGoalCount(), 2);  // every player's own list
  EXPECT_EQ(GoalEvents(a), 0);  // shown without the goal-list message
  EXPECT_EQ(g_seen.lines.size(), 1u);
  tickAt(239);
  EXPECT_FALSE(b->m_dwFlags & PLAYER_VICTORY);
  tickAt(240);
  EXPECT_TRUE(b->m_dwFlags & PLAYER_VICTORY);  // one unit against none
  // The victory event names the winner's number (the interface tests it
  // against the local player).
  const auto victory = std::find_if(s_events.begin(), s_events.end(), [](const Event& e) { return e.type == 18; });
  ASSERT_NE(victory, s_events.end());
  EXPECT_EQ(victory->a, 5);
  EXPECT_TRUE(a->m_dwFlags & PLAYER_DEFEAT);
  EXPECT_EQ(a->GetGoalStatus(1), 1);
  tickAt(241);  // decided once
  tickAt(259);
  EXPECT_EQ(m_World->m_nWeatherATarget, 0);
  tickAt(260);  // the state waits a tick after each run
  tickAt(261);
  EXPECT_EQ(m_World->m_nWeatherATarget, 60);  // the world eases into it
  // The scout's two pages are kept in the briefing list; this world has no
  // parameter record for the talking head.
  ASSERT_EQ(m_World->m_arrBriefings.size(), 1u);
  EXPECT_EQ(m_World->m_arrBriefings[0].second.size(), 2u);
  // At world tick 200 the mission keeps the players' first units; this
  // fixture's units are stand-ins, not units of the game's unit class.
  for (const auto& line : reports.Lines())
    EXPECT_TRUE(line.find("invalid animMeshID('DemoHeadScout')") != std::string::npos ||
                line.find("SaveUnit - no unit") != std::string::npos)
        << line;
  m_World->m_pScript = nullptr;
  CScriptInstance::Destroy(mission);
  CScriptModule::Release(module);
}

// Resources, limits, percentages and the player's object counts and lists.
TEST_F(WorldNatives, PlayerResourcesLimitsAndCounts) {
  enum : int32_t {
    SET_BUILDING_PRICE = 65, SET_RESEARCH_TIME = 68, GET_NAME = 91, SET_NAME = 92, GET_MAX_LIMIT = 101,
    SET_MAX_LIMIT = 102, GET_RESOURCE = 104, ADD_RESOURCE = 105, GET_STORAGE = 107, SET_STORAGE = 108, GET_UNIT = 111,
    INFANTRY = 124, VEHICLES = 125, UNITS = 126,
  };
  AddUnit(a, 10, 10);
  CActive* soldier = AddUnit(a, 12, 10, 0x202025);
  Invoke(SET_STORAGE, {ha, 1, 500});
  EXPECT_EQ(Invoke(GET_STORAGE, {ha, 1}), 500u);
  EXPECT_EQ(Invoke(ADD_RESOURCE, {ha, 1, 120}), 120u);
  EXPECT_EQ(Invoke(GET_RESOURCE, {ha, 1, 1, 1}), 120u);
  EXPECT_EQ(Invoke(ADD_RESOURCE, {ha, 1, U(-50)}), 50u);
  EXPECT_EQ(Invoke(GET_RESOURCE, {ha, 1, 1, 1}), 70u);
  Invoke(SET_MAX_LIMIT, {ha, 33});
  EXPECT_EQ(Invoke(GET_MAX_LIMIT, {ha}), 33u);
  Invoke(SET_BUILDING_PRICE, {ha, U(-20)});
  Invoke(SET_RESEARCH_TIME, {ha, 150});
  EXPECT_EQ(a->m_nBuildingCostPercent, 0);
  EXPECT_EQ(a->m_nResearchTimePercent, 150);
  EXPECT_EQ(Invoke(UNITS, {ha}), 2u);
  EXPECT_EQ(Invoke(VEHICLES, {ha}), 1u);
  EXPECT_EQ(Invoke(INFANTRY, {ha}), 1u);
  EXPECT_EQ(Invoke(GET_UNIT, {ha, 1}), ScriptArrays::GetUnitBinding().handleOf(soldier));

  // One text buffer for every GetName call: the second overwrites the first.
  Invoke(SET_NAME, {ha, scriptlib::GuestText("Anna")});
  Invoke(SET_NAME, {hb, scriptlib::GuestText("Bo")});
  const uint32_t first = Invoke(GET_NAME, {ha});
  EXPECT_EQ(scriptlib::GuestString(first), "Anna");
  EXPECT_EQ(Invoke(GET_NAME, {hb}), first);
  EXPECT_EQ(scriptlib::GuestString(first), "Bo");

  scriptlib::ReportCapture reports;
  const uint64_t before = Hash();
  EXPECT_EQ(Invoke(GET_RESOURCE, {ha, 3, 1, 1}), 0u);
  EXPECT_EQ(Invoke(ADD_RESOURCE, {ha, U(-1), 5}), 0u);
  EXPECT_EQ(Invoke(GET_UNIT, {ha, 2}), 0u);
  EXPECT_EQ(Invoke(UNITS, {0}), 0u);
  EXPECT_EQ(scriptlib::GuestString(Invoke(GET_NAME, {0})), "");
  EXPECT_EQ(Hash(), before);
  EXPECT_EQ(reports.Lines().size(), 5u);
}

// The world's CreateObject makes objects of no player only; y 70000 keeps
// its low 16 bits (4464, cell 17).
TEST_F(WorldNatives, WorldCreateObjectRefusesOwnedRecordsAndPointsOffTheMap) {
  const uint32_t tank = scriptlib::GuestText("Tank"), nothing = scriptlib::GuestText("Nothing");
  const uint32_t rocket = scriptlib::GuestText("Rocket");
  scriptlib::ReportCapture reports;
  const int32_t before = worldtest::CountObjects(m_World.get());
  EXPECT_EQ(Invoke(229, {hw, tank, 300, 70000, 0, 0}), 0u);
  EXPECT_EQ(Invoke(229, {hw, nothing, 3, 3, 0, 0}), 0u);
  EXPECT_EQ(Invoke(229, {hw, rocket, 3, 65 * 256, 0, 0}), 0u);
  EXPECT_EQ(Invoke(229, {0, rocket, 3, 3, 0, 0}), 0u);
  EXPECT_EQ(reports.Lines(), (std::vector<std::string>{"ZC error -> CreateObject - unit or building from player('Tank')\n",
                                                       "ZC error -> CreateObject - invalid objectID('Nothing')\n",
                                                       "ZC error -> CreateObject - point outside world('Rocket')\n"}));
  EXPECT_EQ(worldtest::CountObjects(m_World.get()), before);
}

// The player's CreateObject puts a unit of the player on the centre of the
// first cell of the rings around the requested cell where it may stand;
// unknown records and points off the map are reported and make nothing.
TEST_F(WorldNatives, PlayerCreateObjectFindsAFreeCellAroundThePoint) {
  const uint32_t tank = scriptlib::GuestText("Tank"), nothing = scriptlib::GuestText("Nothing");
  auto made = [](uint32_t handle) { return dynamic_cast<CActive*>(ScriptArrays::GetUnitBinding().resolve(handle)); };
  const CActive* one = made(Invoke(144, {ha, tank, 1000, 10 * 256 + 200, 0, 64}));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->m_pPlayer, a);
  EXPECT_EQ(one->m_Pos.x & 0xFF, 128);
  EXPECT_EQ(one->m_Pos.y & 0xFF, 128);
  EXPECT_EQ(one->m_Dir.heading, 64);

  scriptlib::ReportCapture reports;
  const int32_t before = worldtest::CountObjects(m_World.get());
  EXPECT_EQ(Invoke(144, {ha, nothing, 3, 3, 0, 0}), 0u);
  EXPECT_EQ(Invoke(144, {ha, tank, 3, 65 * 256, 0, 0}), 0u);
  EXPECT_EQ(Invoke(144, {0, tank, 3, 3, 0, 0}), 0u);
  EXPECT_EQ(reports.Lines(), (std::vector<std::string>{"ZC error -> CreateObject - invalid objectID('Nothing')\n",
                                                       "ZC error -> CreateObject - point outside world('Tank')\n"}));
  EXPECT_EQ(worldtest::CountObjects(m_World.get()), before);
}

TEST_F(WorldNatives, PlayerCreateObjectSearchesSixteenRingsAndNoMore) {
  const uint32_t tank = scriptlib::GuestText("Tank");
  CWorld* w = m_World.get();
  // The fixture's tank (no extent) is placed in the air: a class-6 cell
  // refuses it.
  const uint8_t open = 0;
  auto blockAllBut = [&](int32_t fx, int32_t fy) {
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) w->m_arrTerrainBits.At(x, y) = x == fx && y == fy ? open : 6;
  };
  struct Case {
    const char* name;
    int32_t freeX, freeY;
    bool found;
  } cases[] = {
      {"ring 15 to the right", 45, 30, true},
      {"ring 15 above, left corner", 15, 15, true},
      {"ring 16", 46, 30, false},
  };
  for (const Case& c : cases) {
    blockAllBut(c.freeX, c.freeY);
    scriptlib::ReportCapture reports;
    const uint32_t made = Invoke(144, {ha, tank, 30, 30, 0, 0});
    const auto* o = dynamic_cast<CStoreable*>(ScriptArrays::GetUnitBinding().resolve(made));
    EXPECT_EQ(o != nullptr, c.found) << c.name;
    if (o) {
      EXPECT_EQ(o->CellX(), c.freeX) << c.name;
      EXPECT_EQ(o->CellY(), c.freeY) << c.name;
      EXPECT_TRUE(reports.Lines().empty()) << c.name;
    } else {
      char line[80];
      std::snprintf(line, sizeof line, "ZC error -> CreateObject - can't find free place(%08X)\n", ha);
      EXPECT_EQ(reports.Lines(), std::vector<std::string>{line}) << c.name;
    }
  }
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) w->m_arrTerrainBits.At(x, y) = open;
}

TEST_F(WorldNatives, PlayerResearchFactoriesPlacesAndOrdersCheckTheirRecords) {
  auto text = [](const char* s) { return scriptlib::GuestText(s); };
  char handle[16];
  std::snprintf(handle, sizeof handle, "%08X", ha);
  struct Row {
    const char* name;
    int32_t index;
    std::vector<uint32_t> words;
    uint32_t result;
    std::vector<std::string> reports;
  };
  const Row rows[] = {
      {"research of no name", 75, {ha, text("Nothing")}, 0, {"ZC error -> AddResearch - bad researchID('Nothing')\n"}},
      {"research without handle", 75, {0, text("Armour")}, 0, {"ZC error -> AddResearch(00000000)\n"}},
      {"factory unit not a unit", 858, {ha, text("Gun"), text("Hall")}, 0,
       {"ZC error -> AddUnitToFactory - invalid unitID('Gun')\n"}},
      {"factory not of kind 7", 858, {ha, text("Tank"), text("Hall")}, 0,
       {"ZC error -> AddUnitToFactory - invalid factoryID('Hall')\n"}},
      {"factory without name", 858, {ha, text("Tank"), 0}, 0,
       {std::string("ZC error -> AddUnitToFactory(") + handle + ")\n"}},
      {"fake slot of a unit", 860, {ha, text("Tank"), 1, 2, 3, 4, 5}, 0,
       {"ZC error -> AddBuildingFakeSlot - invalid buildingID('Tank')\n"}},
      {"build order of a unit", 64, {ha, text("Tank"), 10, 10, 0, 0}, 0,
       {"ZC error -> SetCommandBuildBuilding - invalid buildingID('Tank')\n"}},
      {"build order beyond the map", 64, {ha, text("Hall"), 70 * 256, 10, 0, 0}, 0, {}},
      {"agent of a tank record", 143, {ha, text("Tank"), 0, 10, 10, 0, 0, U(-1)}, 0,
       {"ZC error -> CreateAgent - invalid agentID('Tank')\n"}},
      {"agent without handle", 143, {0, text("Tank"), 0, 10, 10, 0, 0, U(-1)}, 0, {}},
      {"ignored attacks of no record", 87, {ha, text("Nothing"), 1}, 0,
       {"ZC error -> AddIgnoreNotifyAttackUnit('Nothing')\n"}},
  };
  for (const Row& row : rows) {
    scriptlib::ReportCapture reports;
    EXPECT_EQ(Invoke(row.index, row.words), row.result) << row.name;
    EXPECT_EQ(reports.Lines(), row.reports) << row.name;
  }
  EXPECT_EQ(a->GetFactoryAssignmentCount(), 0);

  // Research given at once brings its missing prerequisites; a research that
  // needs itself is never given.
  CGamePlayer* g = a->GetGamePlayer();
  Invoke(75, {ha, text("Engines")});
  EXPECT_TRUE(g->IsResearchResearched(FindResearchID("Armour")));
  EXPECT_TRUE(g->IsResearchResearched(FindResearchID("Engines")));
  Invoke(75, {ha, text("Loop")});
  EXPECT_FALSE(g->IsResearchResearched(FindResearchID("Loop")));

  // Reserved places: the short form fills the last two values.
  Invoke(860, {ha, text("Hall"), 1, 20, 30, 40, 5});
  BuildingFakeSlot slot;
  ASSERT_TRUE(a->GetBuildingFakeSlot(FindParamID("Hall"), 1, &slot));
  EXPECT_EQ(slot.x, 20);
  EXPECT_EQ(slot.y, 30);
  EXPECT_EQ(slot.z, 40);
  EXPECT_EQ(std::vector<int32_t>(slot.values, slot.values + 3), (std::vector<int32_t>{5, -128, 128}));

  // Ignored attack notices: adding twice keeps one, removing an absent type
  // changes nothing.
  Invoke(87, {ha, text("Tank"), 1});
  Invoke(87, {ha, text("Tank"), 1});
  Invoke(87, {ha, text("Scout"), 0});
  EXPECT_TRUE(a->IsAttackWarningIgnored(FindParamID("Tank")));
  EXPECT_FALSE(a->IsAttackWarningIgnored(FindParamID("Scout")));
  Invoke(87, {ha, text("Tank"), 0});
  EXPECT_FALSE(a->IsAttackWarningIgnored(FindParamID("Tank")));
}
