// The controller on the demo skirmish: the windows it creates, the game
// control's events reaching its listeners, and scripted mouse and key
// messages on the game view (a drag box, clicks, shortcuts) that give the
// same world when their replay plays back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Core/Sound/talk_events.h"
#include "game/soldiers/laser_unit.h"
#include "game/control/game_control_ops.h"
#include "ingame/windows/alliance_dialogs.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_events.h"
#include "game/players/player_services.h"
#include "game/session/session_control.h"
#include "game/units/unit.h"
#include "game/saves/replay.h"
#include "game/saves/saves.h"
#include "game/world/world_hash.h"
#include "ingame/controller/camera_modes.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/message_window.h"
#include "view/camera.h"
#include "game/saves/save_blocks.h"
#include "game/world/world.h"
#include "platform/input/dik.h"
#include "view/placement.h"
#include "view/order_markers.h"
#include "game/control/control_agents.h"
#include "game/control/game_control.h"
#include "ingame/controller/targeting.h"
#include "game/movement/unit_land_manager.h"
#include "tests/ingame/windows/ingame_windows_support.h"
// The demo game tree and the saves fixture live with the game tests.
#include "tests/game/saves/saves_test_util.cpp"
#include "tests/game/session/demo_game_tree.cpp"

namespace controller_demo_test {

uint8_t g_keys[256];
const uint8_t* Keys() { return g_keys; }
CPosition g_centre;  // the map point at the screen's centre

// The test's camera looks straight down: 16 map units a pixel.
CPosition ToMap(int32_t x, int32_t y) {
  CPosition p;
  p.x = uint16_t(g_centre.x + (x - 512) * 16);
  p.y = uint16_t(g_centre.y + (y - 384) * 16);
  return p;
}
void ToScreen(const CPosition& p, int32_t* x, int32_t* y) {
  *x = 512 + (int32_t(p.x) - g_centre.x) / 16;
  *y = 384 + (int32_t(p.y) - g_centre.y) / 16;
}

std::vector<CActive*> LocalUnits() {
  std::vector<CActive*> out;
  for (CActive* u : CGame::GetLocalPlayer()->m_arrUnits)
    if (IsClassOf(u->GetClassID(), CLASS_UNIT) && !IsClassOf(u->GetClassID(), CLASS_BUILD_ROBOT) &&
        !IsClassOf(u->GetClassID(), CLASS_HARVESTER) && !IsClassOf(u->GetClassID(), CLASS_PLANE))
      out.push_back(u);
  return out;
}

GameViewPicking Picking() {
  GameViewPicking p;
  p.mapPointAt = [](int32_t x, int32_t y, CPosition* at) {
    *at = ToMap(x, y);
    return 1;
  };
  p.objectAt = [](int32_t x, int32_t y) -> CStoreable* {
    const CPosition at = ToMap(x, y);
    for (CActive* u : LocalUnits())
      if (std::abs(int32_t(u->m_Pos.x) - at.x) <= 64 && std::abs(int32_t(u->m_Pos.y) - at.y) <= 64) return u;
    return nullptr;
  };
  p.objectsInBox = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<CStoreable*>* out) {
    for (CActive* u : LocalUnits()) {
      int32_t x, y;
      ToScreen(u->m_Pos, &x, &y);
      if (x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) && y <= std::max(y0, y1))
        out->push_back(u);
    }
  };
  return p;
}

std::vector<std::pair<int32_t, int32_t>> g_heard;
struct Listener : CGameEventListener {
  void OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) override { g_heard.push_back({type, first}); }
};

class ControllerDemoTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ingametest::IngameWindowsTest::Prepare(1024, 768);
    WindowManagerHooks hooks{};
    hooks.gameInput = OnGameViewMessage;
    SetWindowManagerHooks(hooks);
    std::memset(g_keys, 0, sizeof g_keys);
    SetShortcutKeyState(Keys);
    FillDefaultKeyBindings(ActiveKeyBindings());
    SetGameViewPicking(Picking());
    GameControlViewHooks h;
    h.gameEvent = [](const GameControlEvent& e, int32_t first) {
      DispatchGameEvent(e.nType, e.pObject, e.nValue, e.nValue2, first);
    };
    SetGameControlViewHooks(h);
    GameControl::RightClickModeClicks = 0;
    g_heard.clear();
    StartDemo();
    for (int i = 0; i < 10; ++i) CGame::Step();
    CreateIngameInterface(0, 0);
  }
  void TearDown() override {
    CloseIngameInterface(0);
    ResetIngameControlState(0);
    SetGameViewPicking(GameViewPicking{});
    SetShortcutKeyState(nullptr);
    SetGameControlViewHooks(GameControlViewHooks());
    GameControl::RightClickModeClicks = 0;
    GameControl::OnGameEnd();
    ingametest::IngameWindowsTest::Finish();
    DemoSavesTest::TearDown();
  }
  static int32_t Mouse(uint32_t message, int32_t x, int32_t y, uint32_t flags = 0) {
    InterfaceEvent e{x, y, 0, 0, 0};
    return InterfaceHookMessage(message, e, flags);
  }
  static void Key(uint32_t dik, int32_t down) {
    InterfaceEvent e{0, 0, 0, dik, 0};
    InterfaceHookMessage(down ? 256 : 257, e, 0);
  }
  static void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Mouse(513, x0, y0, 1);
    Mouse(512, x1, y1, 1);
    Mouse(514, x1, y1, 0);
  }
  static std::vector<CRefObject*> Selection() { return GameControl::State().Selection; }
  static std::vector<int32_t> PendingTypes() {
    std::vector<int32_t> out;
    CPlayer* local = CGame::GetLocalPlayer();
    for (int32_t i = 0; i < local->GetPendingCount(); ++i)
      if (local->GetPending(i).nKind == PENDING_ORDER && local->GetPending(i).pCommand)
        out.push_back(local->GetPending(i).pCommand->m_nType);
    return out;
  }
};

TEST_F(ControllerDemoTest, ItsWindowsAndTheGameControlsEvents) {
  std::vector<int32_t> kinds = HeldWindowKinds();
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<int32_t>{103, 104, 109, 110, 115, 200, 400, 401}));
  Listener listener;
  CPlayer* local = CGame::GetLocalPlayer();
  CActive* unit = LocalUnits().at(0);
  GameControl::PostGameEvent(local, 6, unit, 0, 0);
  GameControl::PostGameEvent(local, 6, unit, 0, 0);
  GameControl::DispatchGameEvents();
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, int32_t>>{{6, 1}, {6, 0}}));
  // R (record orders) gives order 117 for the selected tank; its key-up is
  // swallowed once.
  GameControl::SelectObject(unit, 1, 0, 0);
  InterfaceEvent r{0, 0, 0, DIK_R, 0};
  InterfaceHookMessage(256, r, 0);
  EXPECT_TRUE(IsKeyConsumed(DIK_R));
  EXPECT_EQ(PendingTypes(), std::vector<int32_t>{117});
  InterfaceHookMessage(257, r, 0);
  EXPECT_FALSE(IsKeyConsumed(DIK_R));
}

// What the game does reaches the listeners through the session's wiring:
// buildings and units joining and leaving the local player (with the
// object), the types it may build, its agents. Another player's losses are
// not heard, and held events leave the world-state hash alone.
TEST_F(ControllerDemoTest, GameActionsReachTheListeners) {
  const CPlayerServices services = GetPlayerServices();
  const SessionControlHooks session = GetSessionControlHooks();
  GameControl::InstallGameControl();
  struct Heard {
    int32_t type;
    CRefObject* object;
    int32_t value, value2, first;
  };
  static std::vector<Heard> heard;
  heard.clear();
  struct Recorder : CGameEventListener {
    void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override {
      heard.push_back({type, object, value, 0, first});
    }
  } recorder;
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* g = local->GetGamePlayer();
  CActive* hall = local->m_arrBuildings.at(0);
  CActive* tank = LocalUnits().at(0);
  CActive* enemy = nullptr;
  for (int n = 0; n < 16 && !enemy; ++n) {
    CPlayer* p = n == CGame::m_nLocalPlayer || !CGame::m_arrGamePlayers[n] ? nullptr
                                                                            : CGame::m_arrGamePlayers[n]->GetPlayerInWorld(0);
    if (p && !p->m_arrUnits.empty()) enemy = p->m_arrUnits[0];
  }
  ASSERT_NE(enemy, nullptr);
  const ParamID hallType = hall->m_nParamID & 0xFFFF0000u, tankType = tank->m_nParamID & 0xFFFF0000u;
  const ParamID agent = 0x00070002u;
  auto place = [&](ParamID type, int32_t cells) -> CActive* {
    CStoreable* made = CreateObjectForPlayer(type, local, -1, 0);
    if (!made) return nullptr;
    const uint16_t x = uint16_t(hall->m_Pos.x + cells * 256), y = hall->m_Pos.y;
    made->m_nHP = made->GetMaxHP();
    const CPosition at{x, y, uint16_t(std::max(CGame::m_pActiveWorld->GetHeight(x, y), 0))};
    // A unit joins its owner as a new one does; a building when it stands.
    if (CUnit* u = dynamic_cast<CUnit*>(made))
      u->PlaceNew(CGame::m_pActiveWorld, at, CDirection{}, 0, 0, 0);
    else
      made->CreatePosition(CGame::m_pActiveWorld, at, CDirection{}, 0, 0, 0);
    made->Release();
    return dynamic_cast<CActive*>(made);
  };
  // Kills and steps until the object has left its owner's lists.
  auto kill = [](CActive* object) {
    CPlayer* owner = dynamic_cast<CPlayer*>(object->m_pPlayer);
    auto listed = [&] {
      return std::count(owner->m_arrUnits.begin(), owner->m_arrUnits.end(), object) +
             std::count(owner->m_arrBuildings.begin(), owner->m_arrBuildings.end(), object);
    };
    object->AddRef();
    object->Kill(nullptr, nullptr, 0, 0);
    for (int i = 0; i < 400 && listed(); ++i) CGame::Step();
    EXPECT_EQ(listed(), 0);
    object->Release();
  };
  CActive* building = nullptr;
  CActive* building2 = nullptr;
  CActive* unit = nullptr;
  // Heard: the events 3..5, and 6..9 of the case's own objects (the game
  // goes on while an object dies).
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<int32_t, int32_t>> heard;   // type, first
    std::function<std::vector<CRefObject*>()> objects;  // the first heard object is the first of them
    int32_t value;
  };
  const Case cases[] = {
      {"two buildings placed in one tick",
       [&] {
         building = place(hall->m_nParamID, 6);
         building2 = place(hall->m_nParamID, -6);
       },
       {{6, 1}, {6, 0}}, [&] { return std::vector<CRefObject*>{building, building2}; }, 0},
      {"a unit placed", [&] { unit = place(tank->m_nParamID, 9); }, {{8, 1}},
       [&] { return std::vector<CRefObject*>{unit}; }, 0},
      {"a building destroyed", [&] { kill(building); }, {{7, 1}}, [&] { return std::vector<CRefObject*>{building}; },
       0},
      {"a unit destroyed", [&] { kill(unit); }, {{9, 1}}, [&] { return std::vector<CRefObject*>{unit}; }, 0},
      {"a building type switched off", [&] { g->EnableBuilding(hallType, 0); }, {{3, 1}},
       [] { return std::vector<CRefObject*>{nullptr}; }, int32_t(hallType)},
      {"a unit type switched on", [&] { g->EnableUnit(tankType, 1); }, {{4, 1}},
       [] { return std::vector<CRefObject*>{nullptr}; }, int32_t(tankType)},
      {"an agent's contract ended", [&] { local->OnAgentContractEnded(agent); }, {{5, 1}},
       [] { return std::vector<CRefObject*>{nullptr}; }, int32_t(agent)},
      {"an enemy unit destroyed", [&] { kill(enemy); }, {}, [&] { return std::vector<CRefObject*>{enemy}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameControl::DispatchGameEvents();
    heard.clear();
    c.act();
    const std::vector<CRefObject*> objects = c.objects();
    ASSERT_FALSE(objects.empty());
    // Held events leave the world-state hash alone.
    const uint64_t held = ComputeWorldHash(CGame::m_arrWorlds[0]);
    GameControl::DispatchGameEvents();
    EXPECT_EQ(ComputeWorldHash(CGame::m_arrWorlds[0]), held);
    std::vector<std::pair<int32_t, int32_t>> types;
    const Heard* first = nullptr;
    for (const Heard& h : heard) {
      const bool ours = h.type >= 6 && h.type <= 9 &&
                        std::find(objects.begin(), objects.end(), h.object) != objects.end();
      if ((h.type >= 3 && h.type <= 5) || ours) {
        types.push_back({h.type, h.first});
        if (!first) first = &h;
      }
    }
    EXPECT_EQ(types, c.heard);
    if (first) {
      EXPECT_EQ(first->object, objects[0]);
      EXPECT_EQ(first->value, c.value);
    }
  }
  g->EnableBuilding(hallType, 1);
  GameControl::DispatchGameEvents();
  SetPlayerServices(services);
  SetPlayerObjectEventSink(nullptr);
  SetSessionControlHooks(session);
}

TEST_F(ControllerDemoTest, ScriptedMouseAndKeysGiveOrdersThatReplayAlike) {
  const std::vector<CActive*> tanks = LocalUnits();
  ASSERT_EQ(tanks.size(), 2u);
  g_centre = tanks[0]->m_Pos;
  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000002.rpl";
  CGameReplay::BeginReplayFile(name, u"Controller replay", 0);
  const uint64_t atStart = ComputeWorldHash(CGame::m_arrWorlds[0]);
  std::vector<uint64_t> recorded;
  auto run = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      CGame::Step();
      GameControl::GameControlTick();
      IngameControlTick();
      recorded.push_back(ComputeWorldHash(CGame::m_arrWorlds[0]));
    }
  };

  // 12 pixels right and 5 down is no box: the release is a click on the
  // ground, which selects nothing.
  Drag(506, 378, 518, 383);
  EXPECT_TRUE(Selection().empty());
  // 11 pixels on both axes boxes the tank at the centre.
  Drag(506, 378, 517, 389);
  EXPECT_EQ(Selection(), std::vector<CRefObject*>{tanks[0]});
  EXPECT_FALSE(IsSelectionBoxActive());
  Key(DIK_R, 1);
  Key(DIK_R, 0);
  EXPECT_EQ(PendingTypes(), std::vector<int32_t>{117});
  run(2);
  // With the right button giving orders, a right click on open ground is
  // a move (6) of the selection to that point.
  GameControl::RightClickModeClicks = 1;
  Mouse(516, 600, 384, 2);
  Mouse(517, 600, 384, 0);
  EXPECT_EQ(PendingTypes(), std::vector<int32_t>{6});
  {
    const CCommand* move = CGame::GetLocalPlayer()->GetPending(0).pCommand;
    ASSERT_NE(move, nullptr);
    const CPosition at = ToMap(600, 384);
    EXPECT_EQ(move->m_nValues[0], at.x);
    EXPECT_EQ(move->m_nValues[1], at.y);
  }
  run(10);

  // Ctrl+1 makes the selection group 1; after a click on the ground left
  // the selection empty, the key 1 selects it again and S stops it.
  g_keys[DIK_LCONTROL] = 0x80;
  Key(DIK_1, 1);
  g_keys[DIK_LCONTROL] = 0;
  Key(DIK_1, 0);
  GameControl::ClearSelection();
  Key(DIK_1, 1);
  Key(DIK_1, 0);
  EXPECT_EQ(Selection(), std::vector<CRefObject*>{tanks[0]});
  // The tanks have no command buttons here: the stop key (S) finds no
  // offered order, so it is not consumed and gives nothing.
  Key(DIK_S, 1);
  EXPECT_FALSE(IsKeyConsumed(DIK_S));
  Key(DIK_S, 0);
  EXPECT_EQ(PendingTypes(), std::vector<int32_t>{118});
  Mouse(516, 420, 300, 2);
  Mouse(517, 420, 300, 0);
  EXPECT_EQ(PendingTypes(), (std::vector<int32_t>{118, 6}));
  run(20);
  CGameReplay::StopReplayRecording();

  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  EXPECT_EQ(ComputeWorldHash(CGame::m_arrWorlds[0]), atStart);
  for (size_t i = 0; i < recorded.size(); ++i) {
    CGame::Step();
    ASSERT_EQ(ComputeWorldHash(CGame::m_arrWorlds[0]), recorded[i]) << "first difference at tick " << i + 1;
  }
}

// Cut-scenes block the game view's messages except Pause while paused; the
// release that completes a double click and repeated key-downs act once.
TEST_F(ControllerDemoTest, BlockedInputRepeatsAndDoubleClickReleases) {
  const std::vector<CActive*> tanks = LocalUnits();
  g_centre = tanks[0]->m_Pos;
  GameControl::RightClickModeClicks = 1;
  GameControl::SelectObject(tanks[0], 1, 0, 0);
  EnableInterfaceInput(0);
  EXPECT_EQ(Mouse(517, 600, 384, 0), 0);
  EXPECT_TRUE(PendingTypes().empty());
  CGame::SetPause(1);
  Key(DIK_PAUSE, 1);
  EXPECT_FALSE(CGame::IsPaused());
  Key(DIK_PAUSE, 0);
  EnableInterfaceInput(1);
  Mouse(517, 600, 384, 0x80);  // completes a double click: no order
  EXPECT_TRUE(PendingTypes().empty());
  // A repeated key-down of R does not toggle the recording again.
  Key(DIK_R, 1);
  InterfaceEvent repeat{0, 0, 0, DIK_R, 0};
  InterfaceHookMessage(256, repeat, 0x80);
  Key(DIK_R, 0);
  EXPECT_EQ(PendingTypes(), std::vector<int32_t>{117});
}


// Shortcut 471 centres the camera on the local player's units in turn: the
// counter moves on with every unit looked at, so passing a dead unit also
// passes the one after it. 496 fast-forwards 1800 ticks outside network
// games.
TEST_F(ControllerDemoTest, NextUnitAndFastForwardShortcuts) {
  static std::vector<std::pair<float, float>> centred;
  static std::vector<int32_t> forwarded;
  centred.clear();
  forwarded.clear();
  GameControlViewHooks h;
  h.cameraMoveTo = [](float x, float y, float, float, float, int32_t, int32_t) { centred.push_back({x, y}); };
  SetGameControlViewHooks(h);
  SetInterfaceFastForward([](int32_t ticks) { forwarded.push_back(ticks); });
  const std::vector<CActive*>& units = CGame::GetLocalPlayer()->m_arrUnits;
  ASSERT_GE(units.size(), 4u);
  units[1]->m_nFlags &= ~OBJ_LIVE;
  for (int i = 0; i < 2; ++i) DispatchShortcut(471, 1);
  units[1]->m_nFlags |= OBJ_LIVE;
  ASSERT_EQ(centred.size(), 2u);
  EXPECT_EQ(centred[0], (std::pair<float, float>{units[0]->m_Pos.x / 256.0f, units[0]->m_Pos.y / 256.0f}));
  EXPECT_EQ(centred[1], (std::pair<float, float>{units[3]->m_Pos.x / 256.0f, units[3]->m_Pos.y / 256.0f}));
  DispatchShortcut(496, 1);
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  DispatchShortcut(496, 1);
  CGame::m_nGameState = GAME_STATE_SKIRMISH;
  EXPECT_EQ(forwarded, std::vector<int32_t>{1800});
  SetInterfaceFastForward(nullptr);
}

// Shortcut 465 takes the camera to where the last talk event came from, and
// pressed again to the one before; 497 turns the building being placed by a
// quarter; 545.. press the transform buttons.
TEST_F(ControllerDemoTest, LastTalkPlacementAngleAndTransformShortcuts) {
  static std::vector<std::pair<float, float>> centred;
  centred.clear();
  GameControlViewHooks h;
  h.cameraMoveTo = [](float x, float y, float, float, float, int32_t, int32_t) { centred.push_back({x, y}); };
  SetGameControlViewHooks(h);
  ResetTalk();
  DispatchShortcut(465, 1);
  EXPECT_TRUE(centred.empty()) << "no talk event yet";
  const int16_t first[3] = {20 * 256, 30 * 256, 0}, second[3] = {40 * 256, 50 * 256, 0};
  RecordTalkPosition(first, nullptr);
  RecordTalkPosition(second, nullptr);
  DispatchShortcut(465, 1);
  DispatchShortcut(465, 1);
  EXPECT_EQ(centred, (std::vector<std::pair<float, float>>{{40.0f, 50.0f}, {20.0f, 30.0f}}));
  ResetTalk();

  const ParamID hall = FindParamID("HallN");
  ASSERT_NE(hall, 0u);
  StartBuildingPlacement(hall, nullptr, 0);
  ASSERT_FALSE(IsPlacementModeOff());
  const uint8_t before = GetPlacementDirection();
  DispatchShortcut(497, 1);
  EXPECT_EQ(GetPlacementDirection(), uint8_t(before + 64));
  CancelBuildingPlacement();
  EXPECT_TRUE(IsPlacementModeOff());
  DispatchShortcut(497, 1);  // without a placement: nothing
  SetGameControlViewHooks(GameControlViewHooks());

  // 545..547 press the panel's transform buttons 0..2.
  static std::vector<int32_t> pressed;
  pressed.clear();
  const IngamePanelCreators kept = GetIngamePanelCreators();
  IngamePanelCreators creators = kept;
  creators.pressTransformButton = [](int32_t n) {
    pressed.push_back(n);
    return 1;
  };
  SetIngamePanelCreators(creators);
  for (int32_t id : {545, 546, 547}) DispatchShortcut(id, 1);
  SetIngamePanelCreators(kept);
  EXPECT_EQ(pressed, (std::vector<int32_t>{0, 1, 2}));
}

// The last rows of the message list.
std::string LastMessage() {
  CMessageWindow* m = GetMessageWindow();
  if (!m || m->GetRows().empty()) return "";
  return CWString(m->GetRows().back()->GetText()).ToNarrow().c_str();
}

uint64_t g_freeBytes = uint64_t(1) << 40;

// The autosave comes AutoSaveMin minutes of game time after the clock
// started and is written one tick after its message; a fast-forward moves
// the clock, never past the world's time. A save that fails says so.
TEST_F(ControllerDemoTest, TheAutosaveKeepsItsClockAndFailedSavesAreReported) {
  IngameSaveHooks hooks;
  hooks.autoSaveOn = [] { return int32_t(1); };
  hooks.autoSaveMinutes = [] { return int32_t(5); };
  SetIngameSaveHooks(hooks);
  SaveHooks saves = GetSaveHooks();
  saves.freeBytes = [](uint64_t* bytes) {
    *bytes = g_freeBytes;
    return int32_t(1);
  };
  SetSaveHooks(saves);
  CGameSaves::SetDiskSpaceCheck(1);
  // A clock at 0 counts as not started: the game time has run a while.
  CWorld* w = CGame::m_pActiveWorld;
  const int32_t start = w->m_nSeconds = 100;
  IngameControlTick();
  EXPECT_EQ(GetAutosaveClock(), start);
  w->m_nSeconds = start + 299;
  IngameControlTick();
  EXPECT_EQ(IsAutosavePending(), 0);
  CString folder;
  CGameSaves::GetCurrentSaveFolder(folder, 0);
  std::string autosave = folder.c_str();
  if (!autosave.empty() && autosave.back() != '\\') autosave += '\\';
  autosave += "090000.sav";
  w->m_nSeconds = start + 300;
  IngameControlTick();
  EXPECT_EQ(IsAutosavePending(), 1);
  EXPECT_EQ(LastMessage(), "Autosave...");
  EXPECT_FALSE(CGameSaves::FileExists(autosave.c_str())) << "the message tick writes nothing";
  // The save is written at the next tick.
  IngameControlTick();
  EXPECT_EQ(IsAutosavePending(), 0);
  EXPECT_TRUE(CGameSaves::FileExists(autosave.c_str())) << autosave;
  EXPECT_EQ(GetAutosaveClock(), start + 300);
  // The next one after five more minutes: without room on the disk it says so.
  w->m_nSeconds = start + 600;
  IngameControlTick();
  EXPECT_EQ(IsAutosavePending(), 1);
  g_freeBytes = 1024;
  IngameControlTick();
  EXPECT_EQ(IsAutosavePending(), 0);
  EXPECT_EQ(LastMessage(), "Not enough free disk space to save the game.");
  EXPECT_EQ(GetAutosaveClock(), start + 600) << "the clock is not moved back";

  // 1800 ticks at 30 a second are 60 seconds, but not past the world's time.
  w->m_nSeconds = start + 1000;
  CGame::m_nTicksPerSecond = 30;
  EXPECT_EQ(AddFastForwardTimeToAutosave(1800), 1800);
  EXPECT_EQ(GetAutosaveClock(), start + 660);
  AddFastForwardTimeToAutosave(30 * 10000);
  EXPECT_EQ(GetAutosaveClock(), start + 1000);

  // A quick save whose write fails is reported as failed.
  g_freeBytes = uint64_t(1) << 40;
  saves.nFailWriteAfter = 64;
  SetSaveHooks(saves);
  QuickSaveFromInterface();
  EXPECT_EQ(LastMessage(), "The game could not be saved.");
  saves.nFailWriteAfter = 0;
  SetSaveHooks(saves);
  QuickSaveFromInterface();
  EXPECT_EQ(LastMessage(), "Quick save written.");
  // Nothing while a replay plays.
  CGame::m_bReplayPlaying = 1;
  RequestSaveFromInterface("Profiles\\Tester\\Saves\\x.sav", u"x", 0);
  CGame::m_bReplayPlaying = 0;
  IngameControlTick();
  IngameControlTick();
  EXPECT_EQ(LastMessage(), "Quick save written.");
  SetSaveHooks(SaveHooks{});
  SetIngameSaveHooks(IngameSaveHooks{});
}

// A save and its load bring back the switches, the message lines and the
// unit of the first-person view; loaded as a mission start they begin anew.
TEST_F(ControllerDemoTest, TheInterfaceStateGoesThroughASave) {
  InstallInterfaceStateBlock();
  CActive* tank = LocalUnits().at(0);
  const CPosition at = tank->m_Pos;
  SetFirstPersonUnit(tank, 2);
  ShowLevel4Text(u"Level four");
  SetMessageLine2Text(u"Second line", 77, 0);
  EnableInterfaceInput(0);
  const char* name = "Profiles\\Tester\\Saves\\interface.sav";
  ASSERT_EQ(CGameSaves::SaveGame(name, u"Interface", 0, 0, nullptr, 0, 1), 1);
  ResetIngameControlState(0);
  EXPECT_EQ(GetFirstPersonUnit(), nullptr);
  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  ASSERT_NE(GetFirstPersonUnit(), nullptr);
  EXPECT_EQ(GetFirstPersonUnit()->m_Pos.x, at.x);
  EXPECT_EQ(GetFirstPersonUnit()->m_Pos.y, at.y);
  EXPECT_EQ(GetFirstPersonMode(), 2);
  EXPECT_EQ(IsInterfaceInputEnabled(), 0);
  EXPECT_EQ(GetMessageLine1Level(), 4);
  EXPECT_EQ(GetMessageLine1Text().ToNarrow(), CString("Level four"));
  EXPECT_EQ(GetMessageLine2Text().ToNarrow(), CString("Second line"));
  EXPECT_EQ(GetIngameLineState().line2Timer, 77);
  ReleaseInterfaceStateObjects();
  EnableInterfaceInput(1);
  SetSaveBlockHandler(SAVE_BLOCK_INGAME_CONTROL, SaveBlockHandler{});
}

// Direction steps of the arrow keys in first person; edge scrolling.
TEST(CameraControlRules, ArrowSteeringAndEdgeScrolling) {
  struct Steer {
    int32_t d, up, down, left, right, wanted;
  } steer[] = {{100, 1, 0, 1, 0, 68},  {100, 1, 0, 0, 1, 132}, {100, 1, 0, 0, 0, 100}, {100, 0, 1, 0, 0, 228},
               {100, 0, 1, 1, 0, 4},   {100, 0, 1, 0, 1, 196}, {100, 0, 0, 1, 0, 36},  {100, 0, 0, 0, 1, 164},
               {10, 1, 0, 1, 0, 234},  {100, 0, 0, 0, 0, -1}};
  for (const Steer& c : steer)
    EXPECT_EQ(FirstPersonSteerDirection(c.d, c.up, c.down, c.left, c.right), c.wanted)
        << c.d << " " << c.up << c.down << c.left << c.right;
  struct Edge {
    int32_t p;
    float v;
  } edge[] = {{0, -1}, {7, -8.0f / 15}, {14, -1.0f / 15}, {15, 0}, {20, 0}, {1009, 0}, {1010, 1.0f / 15}, {1016, 7.0f / 15}, {1023, 1}};
  for (const Edge& c : edge) EXPECT_FLOAT_EQ(EdgeScrollAxis(c.p, 1024), c.v) << c.p;
  // The pitch stays within 45 degrees up and 22.5 down; the yaw wraps.
  SetFirstPersonLook(-0.5f, 2.0f);
  EXPECT_FLOAT_EQ(GetFirstPersonPitch(), 3.14159265f / 4);
  EXPECT_NEAR(GetFirstPersonYaw(), 2 * 3.14159265f - 0.5f, 1e-5);
  SetFirstPersonLook(0, -2.0f);
  EXPECT_FLOAT_EQ(GetFirstPersonPitch(), -3.14159265f / 8);
}

// The eye's turn in first person: a laser unit keeps its own direction,
// pitch and roll, but looks down at a fixed pitch of 4.9823694 without roll
// while it makes its run (state 44) or has the run asked for (request 31);
// other units keep the free look.
TEST(CameraControlRules, ALaserUnitOnItsRunLooksDownAtAFixedPitch) {
  constexpr float kStep = 3.14159265f / 128;
  auto* laser = new CLaserUnit;
  laser->m_Dir = CDirection{64, 10, 250};
  auto* tank = new CUnit;
  tank->m_Dir = CDirection{32, 20, 30};
  struct Case {
    const char* what;
    CUnit* unit;
    int32_t state;
    float yaw, pitch, roll;
  } cases[] = {
      {"laser unit at rest", laser, 0, 64 * kStep, 10 * kStep, -6 * kStep},
      {"laser unit on its run", laser, STATE_LASER_RUN, 64 * kStep, 4.9823694f, 0},
      {"tank", tank, 0, 1.0f, 0.25f, 0},
  };
  for (const Case& c : cases) {
    c.unit->SetState(c.state);
    float yaw = 1.0f, pitch = 0.25f, roll = 0;
    FirstPersonEyeAngles(c.unit, &yaw, &pitch, &roll);
    EXPECT_FLOAT_EQ(yaw, c.yaw) << c.what;
    EXPECT_FLOAT_EQ(pitch, c.pitch) << c.what;
    EXPECT_FLOAT_EQ(roll, c.roll) << c.what;
  }
  laser->SetState(0);
  laser->Release();
  tank->Release();
}

namespace {
ControllerMouseState g_mouseAt{512, 384, 0, 0, 0};
std::vector<std::pair<int32_t, int32_t>> g_moves;
// The local player's orders given since the mark.
std::vector<const CCommand*> PendingSince(int32_t mark) {
  std::vector<const CCommand*> out;
  CPlayer* local = CGame::GetLocalPlayer();
  for (int32_t i = mark; i < local->GetPendingCount(); ++i)
    if (local->GetPending(i).nKind == PENDING_ORDER && local->GetPending(i).pCommand)
      out.push_back(local->GetPending(i).pCommand);
  return out;
}
}  // namespace

// Caps Lock enters the first-person view of the selected tank: order 150
// hands it to direct control, the panels hide, the mouse turns the look, and
// the arrows steer it by orders 10 (Up+Left: 45 degrees left of the view)
// and 12 once released; the key again leaves with order 150 off. A view kept
// by its control mode ignores the key while the unit stays selected;
// deselecting ends it. The follow camera stops when its unit is deselected.
TEST_F(ControllerDemoTest, FirstPersonAndFollowCameraByKeys) {
  SetControllerMouseSource([] { return g_mouseAt; });
  SetControllerMouseMover([](int32_t x, int32_t y) { g_moves.push_back({x, y}); });
  SetFirstPersonTimedLook(0);
  g_moves.clear();
  g_mouseAt = ControllerMouseState{512, 384, 0, 0, 0};
  CActive* tank = LocalUnits().at(0);
  GameControl::SelectObject(tank, 1, 0, 0);
  int32_t mark = CGame::GetLocalPlayer()->GetPendingCount();
  Key(DIK_CAPITAL, 1);
  Key(DIK_CAPITAL, 0);
  ASSERT_EQ(GetFirstPersonUnit(), tank);
  EXPECT_EQ(IsFirstPersonActive(), 1);
  std::vector<const CCommand*> orders = PendingSince(mark);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 150);
  EXPECT_EQ(orders[0]->m_pTarget, tank);
  EXPECT_EQ(orders[0]->m_nParam, 1);
  EXPECT_FALSE(GetCommandPanel()->IsVisible());
  const int32_t heading = tank->m_Dir.heading;
  EXPECT_FLOAT_EQ(GetFirstPersonYaw(), float(heading) * 3.14159265f / 128);

  // The pointer 40 pixels right of the centre turns the look right and goes
  // back to the centre.
  mark = CGame::GetLocalPlayer()->GetPendingCount();
  g_mouseAt.x = 552;
  SetFirstPersonLook(GetFirstPersonYaw(), 0);
  const float before = GetFirstPersonYaw();
  UpdateFirstPersonCamera();
  EXPECT_GT(GetFirstPersonYaw(), before);
  EXPECT_EQ(g_moves.back(), (std::pair<int32_t, int32_t>{512, 384}));
  g_mouseAt.x = 512;
  LookStraightAhead();

  // Up+Left: order 10 at the tank's place towards d - 32.
  g_keys[DIK_UP] = g_keys[DIK_LEFT] = 0x80;
  mark = CGame::GetLocalPlayer()->GetPendingCount();
  ++CGame::m_nTick;
  IngameControlTick();
  orders = PendingSince(mark);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 10);
  EXPECT_EQ(orders[0]->m_nValues[0], tank->m_Pos.x);
  EXPECT_EQ(orders[0]->m_nValues[2], (heading - 32) & 255);
  // Once a tick: a second call in the same tick gives nothing.
  IngameControlTick();
  EXPECT_EQ(PendingSince(mark).size(), 1u);
  g_keys[DIK_UP] = g_keys[DIK_LEFT] = 0;
  mark = CGame::GetLocalPlayer()->GetPendingCount();
  ++CGame::m_nTick;
  IngameControlTick();
  ++CGame::m_nTick;
  IngameControlTick();
  orders = PendingSince(mark);
  ASSERT_EQ(orders.size(), 1u) << "order 12 once";
  EXPECT_EQ(orders[0]->m_nType, 12);

  // The key again leaves: order 150 off, the panels come back.
  mark = CGame::GetLocalPlayer()->GetPendingCount();
  Key(DIK_CAPITAL, 1);
  Key(DIK_CAPITAL, 0);
  EXPECT_EQ(GetFirstPersonUnit(), nullptr);
  orders = PendingSince(mark);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 150);
  EXPECT_EQ(orders[0]->m_nParam, 0);
  EXPECT_TRUE(GetCommandPanel()->IsVisible());

  // Control mode 1: the key does nothing while the tank stays selected;
  // deselecting it ends the view at the next update.
  SetFirstPersonCamera(1, 1, 1);
  Key(DIK_CAPITAL, 1);
  Key(DIK_CAPITAL, 0);
  EXPECT_EQ(GetFirstPersonUnit(), tank);
  GameControl::ClearSelection();
  UpdateFirstPersonCamera();
  EXPECT_EQ(GetFirstPersonUnit(), nullptr);

  // Alt+F follows the selected tank; deselected, following stops.
  GameControl::SelectObject(tank, 1, 0, 0);
  g_keys[DIK_LMENU] = 0x80;
  Key(DIK_F, 1);
  Key(DIK_F, 0);
  g_keys[DIK_LMENU] = 0;
  EXPECT_EQ(IsFollowCameraUnit(), 1);
  GameControl::ClearSelection();
  IngameControlTick();
  EXPECT_EQ(IsFollowCameraUnit(), 0);
  mark = CGame::GetLocalPlayer()->GetPendingCount();
  SetControllerMouseSource(nullptr);
  SetControllerMouseMover(nullptr);
  SetFirstPersonTimedLook(1);
}

// Alt+Q puts the selection into the second camera's list and shows it over
// the first tank; Ctrl+Q looks from the tank's eyes (the main camera stays
// free); a briefing hides the view and gives it back; a dead first object
// leaves the list; Q switches the view off and the list goes.
TEST_F(ControllerDemoTest, PictureInPictureFollowsItsListAndLooksFromTheFirstObject) {
  if (!GetMainCamera()) CreateGameCamera(1024, 768, 0);
  std::vector<CActive*> units = LocalUnits();
  ASSERT_GE(units.size(), 2u);
  CActive* tank = units[0];
  CActive* second = units[1];
  GameControl::SelectObject(tank, 1, 0, 0);
  GameControl::SelectObject(second, 1, 1, 0);
  ASSERT_EQ(Selection().size(), 2u);
  const float mainX = GetMainCamera()->m_fX;
  g_keys[DIK_LMENU] = 0x80;
  Key(DIK_Q, 1);
  Key(DIK_Q, 0);
  g_keys[DIK_LMENU] = 0;
  ASSERT_EQ(IsPipOn(), 1);
  ASSERT_EQ(IsPipShown(), 1);
  ASSERT_NE(GetPIPCamera(), nullptr);
  ASSERT_EQ(GetPipObjects().size(), 2u);
  EXPECT_EQ(GetPipObjects()[0], tank);
  UpdatePipCamera();
  EXPECT_NEAR(GetPIPCamera()->m_fX, float(tank->m_Pos.x) / 256.0f, 1.0f);
  EXPECT_NEAR(GetPIPCamera()->m_fY, float(tank->m_Pos.y) / 256.0f, 1.0f);
  EXPECT_EQ(GetMainCamera()->m_fX, mainX);
  EXPECT_EQ(GetCurrentCamera(), GetMainCamera());

  g_keys[DIK_LCONTROL] = 0x80;
  Key(DIK_Q, 1);
  Key(DIK_Q, 0);
  g_keys[DIK_LCONTROL] = 0;
  EXPECT_EQ(IsPipFirstPerson(), 1);
  EXPECT_EQ(GetPipFirstPersonObject(), tank);
  EXPECT_EQ(GetPIPCamera()->m_bAttached, 1);
  EXPECT_EQ(GetMainCamera()->m_bAttached, 0);
  EXPECT_NEAR(GetPIPCamera()->m_vEye[0], float(tank->m_Pos.x) / 256.0f, 0.5f);
  EXPECT_EQ(GetFirstPersonUnit(), nullptr);

  SetBriefingOverlayOpen(1);
  EXPECT_EQ(IsPipShown(), 0);
  EXPECT_EQ(IsPipOn(), 1);
  EXPECT_EQ(IsPipFirstPerson(), 0);
  EXPECT_EQ(GetPIPCamera()->m_bAttached, 0);
  SetBriefingOverlayOpen(0);
  EXPECT_EQ(IsPipShown(), 1);
  EXPECT_EQ(IsPipFirstPerson(), 1);

  tank->KillNow(nullptr);
  UpdatePipCamera();
  ASSERT_EQ(GetPipObjects().size(), 1u);
  EXPECT_EQ(GetPipObjects()[0], second);
  EXPECT_EQ(GetPipFirstPersonObject(), second);

  Key(DIK_Q, 1);
  Key(DIK_Q, 0);
  EXPECT_EQ(IsPipOn(), 0);
  UpdatePipCamera();
  EXPECT_TRUE(GetPipObjects().empty());
  EXPECT_EQ(GetPIPCamera()->m_bAttached, 0);
}

// During replay playback the player's own camera choice (first person or
// follow) ends the replay camera's following; the session's does not.
TEST_F(ControllerDemoTest, APlayersCameraChoiceEndsTheReplayCameraFollow) {
  CActive* tank = LocalUnits().at(0);
  GameControl::SelectObject(tank, 1, 0, 0);
  CGame::m_bReplayPlaying = 1;
  CGameReplay::SetReplayCameraFollow(1);
  SwitchFirstPersonCamera(1);
  EXPECT_EQ(GetFirstPersonUnit(), tank);
  EXPECT_EQ(CGameReplay::IsReplayCameraFollow(), 1) << "the session's switch";
  SwitchFirstPersonCamera(0);
  EXPECT_EQ(CGameReplay::IsReplayCameraFollow(), 1);
  SetFirstPersonCamera(1, 1, 0);
  EXPECT_EQ(CGameReplay::IsReplayCameraFollow(), 0);
  SetFirstPersonCamera(0, 0, 1);
  CGameReplay::SetReplayCameraFollow(1);
  SetFollowCameraUnit(1, 1);
  EXPECT_EQ(IsFollowCameraUnit(), 1);
  EXPECT_EQ(CGameReplay::IsReplayCameraFollow(), 0);
  SetFollowCameraUnit(0, 1);
  CGame::m_bReplayPlaying = 0;
  CGameReplay::SetReplayCameraFollow(0);
}


ControllerMouseState g_mouseState;
ControllerMouseState MouseState() { return g_mouseState; }

// Ctrl and the left button on a move target start the formation drag: the
// group's formation is previewed at the point, turns toward the pointer
// each tick (the group keeps the facing), and the release orders the move
// at the first point with that facing; the preview goes.
TEST_F(ControllerDemoTest, AFormationDragTurnsTheGroupAndMovesToTheFirstPoint) {
  const std::vector<CActive*> tanks = LocalUnits();
  ASSERT_EQ(tanks.size(), 2u);
  g_centre = tanks[0]->m_Pos;
  SetControllerMouseSource(MouseState);
  GameControl::SelectObject(tanks[0], 1, 0, 0);
  GameControl::SelectObject(tanks[1], 1, 1, 0);
  const CPosition first = ToMap(600, 300);
  // Refused: without Ctrl, and with Ctrl for units in no group.
  g_mouseState = ControllerMouseState{600, 300, 1, 0, 0};
  EXPECT_EQ(BeginFormationDrag(first, nullptr), 0);
  g_keys[DIK_LCONTROL] = 0x80;
  EXPECT_EQ(BeginFormationDrag(first, nullptr), 0);
  GameControl::CreateGroup(0);  // formation 4, facing 0
  ASSERT_EQ(GameControl::State().ControlGroupArray.at(0).nFormation, 4);
  const int32_t mark = CGame::GetLocalPlayer()->GetPendingCount();

  Mouse(513, 600, 300, 1 | 8);
  ASSERT_EQ(IsFormationDragActive(), 1);
  EXPECT_FALSE(IsSelectionBoxActive());
  const OrderMarkerSet& markers = GetGroupMoveMarkers();
  ASSERT_EQ(markers.size(), 2u);
  std::vector<std::pair<int32_t, int32_t>> before;
  for (const OrderMarker& m : markers) before.push_back({m.x, m.y});
  int32_t hasTarget = 0;
  CPosition target{};
  EXPECT_EQ(GetCursorKind(600, 300, 1, nullptr, &hasTarget, &target), 7);

  // The pointer goes east of the point: the facing becomes 64.
  g_mouseState = ControllerMouseState{700, 300, 1, 0, 0};
  Mouse(512, 700, 300, 1 | 8);
  IngameControlTick();
  EXPECT_EQ(GameControl::State().ControlGroupArray.at(0).nDirection, 64);
  ASSERT_EQ(markers.size(), 2u);
  std::vector<std::pair<int32_t, int32_t>> turned;
  for (const OrderMarker& m : markers) turned.push_back({m.x, m.y});
  EXPECT_NE(turned, before);
  std::vector<CStoreable*> lists[5];
  lists[4] = {tanks[0], tanks[1]};
  std::vector<CPosition> expected[5];
  GetUnitLandManager().PreviewFormation(first.x, first.y, 64, lists, expected);
  for (const CPosition& p : expected[4])
    EXPECT_NE(std::find(turned.begin(), turned.end(), std::make_pair(int32_t(p.x), int32_t(p.y))), turned.end());

  g_mouseState.left = 0;
  Mouse(514, 700, 300, 8);
  EXPECT_EQ(IsFormationDragActive(), 0);
  EXPECT_TRUE(markers.empty());
  const std::vector<const CCommand*> orders = PendingSince(mark);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 6);
  EXPECT_EQ(orders[0]->m_nParam, 4 | 64 << 16);
  EXPECT_EQ(orders[0]->m_nValues[0], first.x);
  EXPECT_EQ(orders[0]->m_nValues[1], first.y);

  // A drag whose left button is let go between ticks just ends.
  g_mouseState = ControllerMouseState{600, 300, 1, 0, 0};
  Mouse(513, 600, 300, 1 | 8);
  ASSERT_EQ(IsFormationDragActive(), 1);
  g_mouseState.left = 0;
  IngameControlTick();
  EXPECT_EQ(IsFormationDragActive(), 0);
  EXPECT_TRUE(markers.empty());
  g_keys[DIK_LCONTROL] = 0;
  SetControllerMouseSource(nullptr);
}


// A hired agent waiting for its place: the request shows the prompt and
// starts the agent drop; a click on free ground answers it with order 147
// for that agent at the point, the queue empties and the prompt goes.
TEST_F(ControllerDemoTest, AnAgentsPlaceRequestIsAnsweredByTheAgentDrop) {
  const PlacementEnvironment environment = GetPlacementEnvironment();
  const GameControlHooks hooks = GameControl::Hooks();
  InstallAgentDropRequests();
  const ParamID agent = FindParamID("DemoHeadAgent");
  ASSERT_NE(agent, 0u);
  g_centre = LocalUnits().at(0)->m_Pos;
  GameControl::AddPlacementRequest(agent, 2, 0);
  GameControl::ProcessPlacementRequests();
  ASSERT_TRUE(IsAgentDropActive());
  ASSERT_EQ(GameControl::State().AgentRequests.size(), 1u);
  EXPECT_EQ(GameControl::State().AgentRequests[0].nShown, 1);
  CWString prompt;
  Translate(prompt, "translateSelectPlaceForAgent");
  EXPECT_EQ(GetMessageLine1Text(), prompt);
  GameControl::ProcessPlacementRequests();  // waits for its answer
  EXPECT_EQ(GameControl::State().AgentRequests.size(), 1u);

  const CPosition at = ToMap(600, 300);
  ASSERT_TRUE(IsAgentDropValid(at));
  const int32_t mark = CGame::GetLocalPlayer()->GetPendingCount();
  EXPECT_EQ(ConfirmPlacementClick(at, nullptr), 1);
  EXPECT_FALSE(IsAgentDropActive());
  EXPECT_TRUE(GameControl::State().AgentRequests.empty());
  EXPECT_TRUE(GetMessageLine1Text().IsEmpty());
  const std::vector<const CCommand*> orders = PendingSince(mark);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 147);
  EXPECT_EQ(orders[0]->m_ParamIDs[0], agent);
  EXPECT_EQ(orders[0]->m_nValues[0], at.x);
  EXPECT_EQ(orders[0]->m_nValues[1], at.y);
  SetAgentRequestHooks(AgentRequestHooks());
  GameControl::SetHooks(hooks);
  SetPlacementEnvironment(environment);
}

// The release order of an agent asks first; Yes gives order 27 to the agent
// (a tank holds no agent and is not asked about).
TEST_F(ControllerDemoTest, ReleasingAnAgentAsksFirstAndYesGivesTheOrder) {
  CActive* tank = LocalUnits().at(0);
  const ParamID spyType = FindParamID("DemoSpy");
  ASSERT_NE(spyType, 0u);
  CStoreable* made = CreateObjectForPlayer(spyType, CGame::GetLocalPlayer(), -1, 0);
  auto* spy = dynamic_cast<CUnit*>(made);
  ASSERT_NE(spy, nullptr);
  spy->m_nHP = spy->GetMaxHP();
  const uint16_t x = uint16_t(tank->m_Pos.x + 512), y = tank->m_Pos.y;
  spy->PlaceNew(CGame::m_pActiveWorld, CPosition{x, y, uint16_t(std::max(CGame::m_pActiveWorld->GetHeight(x, y), 0))},
                CDirection{}, 0, 0, 0);
  made->Release();

  EXPECT_EQ(FindHeldAgent(tank, 0), nullptr);
  EXPECT_EQ(AskReleaseAgent(tank), 0);
  EXPECT_EQ(FindHeldAgent(spy, spyType), spy);
  const int32_t windows = GetInterfaceWindowCount();
  ASSERT_EQ(AskReleaseAgent(spy), 1);
  ASSERT_EQ(GetInterfaceWindowCount(), windows + 1) << "the question's box";
  EXPECT_EQ(GetReleaseAgentObject(), spy);
  const int32_t mark = CGame::GetLocalPlayer()->GetPendingCount();
  GetInterfaceWindow(GetInterfaceWindowCount() - 1)->HandleMessage(WMSG_COMMAND, 6, 0);  // Yes
  EXPECT_EQ(GetReleaseAgentObject(), nullptr);
  const std::vector<const CCommand*> orders = PendingSince(mark);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->m_nType, 27);
}

// The alliance dialog's give-units buttons: a selection counts when it
// holds one of the local player's live units on the map that is neither a
// hero nor an agent; a spy alone does not, nor a building, nor a tank taken
// off the map.
TEST_F(ControllerDemoTest, OnlyOwnUnitsThatAreNoAgentsMayBeGivenToAnAlly) {
  CActive* tank = LocalUnits().at(0);
  CStoreable* made = CreateObjectForPlayer(FindParamID("DemoSpy"), CGame::GetLocalPlayer(), -1, 0);
  auto* spy = dynamic_cast<CUnit*>(made);
  ASSERT_NE(spy, nullptr);
  spy->m_nHP = spy->GetMaxHP();
  const uint16_t x = uint16_t(tank->m_Pos.x + 512), y = tank->m_Pos.y;
  spy->PlaceNew(CGame::m_pActiveWorld, CPosition{x, y, uint16_t(std::max(CGame::m_pActiveWorld->GetHeight(x, y), 0))},
                CDirection{}, 0, 0, 0);
  made->Release();
  CActive* building = nullptr;
  for (CActive* b : CGame::GetLocalPlayer()->m_arrBuildings)
    if (b && !building) building = b;
  ASSERT_NE(building, nullptr);

  const struct {
    const char* name;
    std::vector<CActive*> selection;
    int32_t giveable;
  } cases[] = {{"nothing", {}, 0},          {"the tank", {tank}, 1},        {"the spy", {spy}, 0},
               {"spy and tank", {spy, tank}, 1}, {"a building", {building}, 0}};
  for (const auto& c : cases) {
    GameControl::SetSelection(c.selection);
    EXPECT_EQ(HasGiveableSelection(), c.giveable) << c.name;
  }
  GameControl::SetSelection({tank});
  tank->m_nFlags &= ~OBJ_ON_GRID;
  EXPECT_EQ(HasGiveableSelection(), 0) << "off the map";
  tank->m_nFlags |= OBJ_ON_GRID;
  GameControl::ClearSelection();
  // Outside a network session no player has a slot: the ping column stays empty.
  EXPECT_EQ(AlliancePlayerPing(0), -1);
}

}  // namespace controller_demo_test
