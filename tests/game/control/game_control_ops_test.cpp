// The game control on the demo skirmish: clicks, boxes, groups and the
// same-design key become orders of the local player's pending list, a replay
// of them plays back with equal hashes, moves split by formation, the
// gate's refusals, forged network orders, group key timing, the selection's
// per-tick check, interface events, packages and build groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/language.h"
#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/objects/object_numbering.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/replay.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "tests/game/saves/saves_test_util.h"

namespace game_control_ops_test {

struct Sent {
  uint16_t type;
  int32_t param;
  uint16_t groupMove;
  std::vector<CActive*> objects;
};
std::vector<Sent> g_sent;
int32_t g_modifiers = 0;
int32_t g_host = 0;
int32_t g_cameraMoves = 0;
std::vector<std::pair<int32_t, int32_t>> g_events;  // type, first
std::vector<CWString> g_messages;

uint64_t Hash() { return ComputeWorldHash(CGame::m_arrWorlds[0]); }

GameControlViewHooks TestHooks() {
  GameControlViewHooks h;
  h.modifiers = [] { return g_modifiers; };
  h.isHost = [] { return g_host; };
  h.sendToSession = [](CCommand* order, const std::vector<CActive*>& objects) {
    g_sent.push_back(Sent{order->m_nType, order->m_nParam, order->m_nValues[2], objects});
  };
  // The camera shows the whole map.
  h.viewCellRect = [](int32_t r[4]) {
    r[0] = r[1] = 0;
    r[2] = CGame::m_pActiveWorld->m_nWidth - 1;
    r[3] = CGame::m_pActiveWorld->m_nHeight - 1;
    return 1;
  };
  h.isCellInView = [](int32_t, int32_t) { return 1; };
  h.cameraMoveTo = [](float, float, float, float, float, int32_t, int32_t) { ++g_cameraMoves; };
  h.gameEvent = [](const GameControlEvent& e, int32_t first) { g_events.push_back({e.nType, first}); };
  h.consoleMessage = [](const CWString& text) { g_messages.push_back(text); };
  return h;
}

class GameControlOpsTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    g_sent.clear();
    g_events.clear();
    g_messages.clear();
    g_modifiers = g_host = g_cameraMoves = 0;
    GameControl::RightClickModeClicks = 0;
    SetGameControlViewHooks(TestHooks());
  }
  void TearDown() override {
    GameControl::OnGameEnd();
    SetGameControlViewHooks(GameControlViewHooks());
    GameControl::RightClickModeClicks = 0;
    DemoSavesTest::TearDown();
  }
  void Start() {
    StartDemo();
    for (int i = 0; i < 10; ++i) CGame::Step();
    CPlayer* local = CGame::GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    for (CActive* u : local->m_arrUnits) {
      if (IsClassOf(u->GetClassID(), CLASS_BUILD_ROBOT)) m_robot = u;
      else if (IsClassOf(u->GetClassID(), CLASS_UNIT) && !IsClassOf(u->GetClassID(), CLASS_HARVESTER) &&
               !IsClassOf(u->GetClassID(), CLASS_PLANE))
        m_tanks.push_back(u);
    }
    ASSERT_EQ(m_tanks.size(), 2u);
    ASSERT_NE(m_robot, nullptr);
    for (int n = 0; n < 16; ++n) {
      CPlayer* p = n == CGame::m_nLocalPlayer || !CGame::m_arrGamePlayers[n] ? nullptr
                                                                              : CGame::m_arrGamePlayers[n]->GetPlayerInWorld(0);
      if (p && !p->m_arrUnits.empty()) m_enemy = p->m_arrUnits[0];
    }
    ASSERT_NE(m_enemy, nullptr);
  }
  // The local player's waiting orders: type and objects.
  std::vector<Sent> Pending() {
    std::vector<Sent> out;
    CPlayer* local = CGame::GetLocalPlayer();
    for (int32_t i = 0; i < local->GetPendingCount(); ++i) {
      const PendingCommand& e = local->GetPending(i);
      if (e.nKind == 1 && e.pCommand)
        out.push_back(Sent{e.pCommand->m_nType, e.pCommand->m_nParam, e.pCommand->m_nValues[2], e.arrObjects});
    }
    return out;
  }
  std::vector<CRefObject*> Selection() { return GameControl::State().Selection; }
  CPosition Beside(const CActive* unit, int32_t cells) {
    CPosition p = unit->m_Pos;
    p.x = static_cast<uint16_t>(p.x + cells * 256);
    return p;
  }

  std::vector<CActive*> m_tanks;
  CActive* m_robot = nullptr;
  CActive* m_enemy = nullptr;
};

std::vector<CRefObject*> Refs(std::initializer_list<CActive*> list) { return {list.begin(), list.end()}; }

// The race's first record of a class (and building kind, -1 any).
ParamID FirstRecordOf(int32_t race, uint32_t cls, int32_t kind) {
  for (int32_t t = 0; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nRace != race) continue;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const ParamID id = static_cast<ParamID>(t) << 16 | static_cast<ParamID>(r);
      if (GetParamInt(id, 0) == static_cast<int32_t>(cls) && (kind < 0 || GetParamInt(id, BV_KIND) == kind))
        return id;
    }
  }
  return 0;
}

// A standing building of the kind for the player, `cells` east of `near`
// (no placement rules: the test world has no model footprints).
CBuilding* StandingBuilding(CPlayer* player, int32_t kind, const CActive* near, int32_t cells) {
  const ParamID type = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_BUILDING, kind);
  CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectForPlayer(type, player, -1, 0));
  if (!b) return nullptr;
  CPosition p{static_cast<uint16_t>((near->CellX() + cells) * 256 + 128), static_cast<uint16_t>(near->CellY() * 256 + 128), 0};
  b->CreatePosition(CGame::m_pActiveWorld, p, CDirection{0, 0, 0}, 0, 0, 0);
  b->Release();
  return b;
}

}  // namespace game_control_ops_test

using namespace game_control_ops_test;

// A click selects a tank and a click on the ground orders it to move; a box, a group,
// its recall and the same-design key; the other button deselects; with the
// buttons swapped the right button orders. A replay of it all plays back
// tick for tick, the tanks driving through their unit scripts.
TEST_F(GameControlOpsTest, ClicksBoxesGroupsAndTheDesignKeyGiveOrdersThatReplayAlike) {
  ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
  Start();
  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";
  CGameReplay::BeginReplayFile(name, u"Control replay", 0);
  ASSERT_EQ(CGame::m_bReplayRecording, 1);
  const uint64_t atStart = Hash();
  const CPosition start0 = m_tanks[0]->m_Pos;
  std::vector<uint64_t> recorded;
  auto run = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      CGame::Step();
      GameControl::GameControlTick();
      recorded.push_back(Hash());
    }
  };

  GameControl::LeftClickAtPoint(m_tanks[0]->m_Pos, m_tanks[0]);
  EXPECT_EQ(Selection(), Refs({m_tanks[0]}));
  EXPECT_TRUE(Pending().empty());  // selecting gives no order
  GameControl::LeftClickAtPoint(Beside(m_tanks[0], 6), nullptr);
  std::vector<Sent> orders = Pending();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].type, 6);
  EXPECT_EQ(orders[0].objects, std::vector<CActive*>{m_tanks[0]});
  EXPECT_EQ(m_tanks[0]->m_Pos, start0);  // nothing moves before the tick
  run(20);

  // A box over both tanks and an enemy unit selects the two tanks.
  GameControl::ApplyBoxSelection({m_enemy, m_tanks[1], m_tanks[0]});
  EXPECT_EQ(Selection(), Refs({m_tanks[1], m_tanks[0]}));
  GameControl::CreateGroup(0);
  GameControl::ClearSelection();
  EXPECT_TRUE(Selection().empty());
  GameControl::SelectGroup(0, 0, 1000);
  EXPECT_EQ(Selection().size(), 2u);
  // The design key adds the other tank again after it was dropped.
  GameControl::SelectObject(m_tanks[0], 0, 0, 0);
  ASSERT_EQ(Selection(), Refs({m_tanks[1]}));
  EXPECT_EQ(GameControl::SelectSameDesignInView(), 1);
  EXPECT_EQ(Selection(), Refs({m_tanks[1], m_tanks[0]}));
  EXPECT_EQ(GameControl::SelectSameDesignInView(), 0);  // nothing left to add

  // The select button on open ground deselects everything.
  GameControl::RightClickAtPoint(Beside(m_tanks[0], 3), nullptr);
  EXPECT_TRUE(Selection().empty());
  GameControl::RightClickModeClicks = 1;
  GameControl::LeftClickAtPoint(m_tanks[1]->m_Pos, m_tanks[1]);
  EXPECT_EQ(Selection(), Refs({m_tanks[1]}));
  GameControl::RightClickAtPoint(Beside(m_tanks[1], -5), nullptr);
  orders = Pending();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].type, 6);
  run(60);
  EXPECT_TRUE(Pending().empty());  // taken by the player's step
  CGameReplay::StopReplayRecording();

  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atStart);
  // Playback takes no input: a click gives no order.
  ASSERT_FALSE(CGame::GetLocalPlayer()->m_arrUnits.empty());
  CActive* unit = CGame::GetLocalPlayer()->m_arrUnits[0];
  GameControl::SelectObject(unit, 1, 0, 0);
  GameControl::RightClickAtPoint(Beside(unit, 4), nullptr);
  EXPECT_TRUE(Pending().empty());
  for (size_t i = 0; i < recorded.size(); ++i) {
    CGame::Step();
    ASSERT_EQ(Hash(), recorded[i]) << "first difference at tick " << i + 1;
  }
}

// Land units of groups with different formation kinds get one order per
// kind, in kind order, all with one group-move id; Shift gives id 0; a
// group of kind 1 forgets its direction when read.
TEST_F(GameControlOpsTest, MovesSplitByFormationKind) {
  Start();
  GameControl::PutObjectInGroup(m_tanks[0], 0);
  GameControl::PutObjectInGroup(m_tanks[1], 1);
  GameControl::SetGroupFormation(0, 2);
  GameControl::SetGroupDirection(0, 7);
  GameControl::SetGroupFormation(1, 1);
  GameControl::SetGroupDirection(1, 9);
  const int32_t local = CGame::m_nLocalPlayer;
  struct Case {
    std::vector<CActive*> selection;
    int32_t modifiers;
    std::vector<std::pair<int32_t, CActive*>> expected;  // parameter, the one object
    uint16_t groupMove;
  } cases[] = {
      {{m_tanks[0], m_robot, m_tanks[1]}, 0, {{0, m_robot}, {1 | 9 << 16, m_tanks[1]}, {2 | 7 << 16, m_tanks[0]}},
       static_cast<uint16_t>(local + 9)},
      // Group 1's direction was reset by the first move.
      {{m_tanks[1], m_robot}, GC_MOD_SHIFT, {{0, m_robot}, {1, m_tanks[1]}}, 0},
      {{m_tanks[0]}, 0, {{2 | 7 << 16, m_tanks[0]}}, static_cast<uint16_t>(local + 27)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.size());
    GameControl::SetSelection(c.selection);
    g_modifiers = c.modifiers;
    CCommand* order = new CCommand(6);
    order->m_nValues[0] = Beside(m_tanks[0], 4).x;
    order->m_nValues[1] = m_tanks[0]->m_Pos.y;
    GameControl::IssueCommandToObjects(order, nullptr);
    order->Release();
    std::vector<Sent> got = Pending();
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].param, c.expected[i].first);
      EXPECT_EQ(got[i].objects, std::vector<CActive*>{c.expected[i].second});
      EXPECT_EQ(got[i].groupMove, c.groupMove);
    }
    CGame::Step();
  }
}

// A tank clicked and sent eight cells east drives there through its unit
// script, which then ends the order. A save taken on the way loads to the
// same hash and runs on alike.
TEST_F(GameControlOpsTest, AnOrderedTankDrivesToTheCellThroughItsScript) {
  ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
  Start();
  CActive* tank = m_tanks[0];
  ASSERT_NE(static_cast<CUnit*>(tank)->GetScript(), nullptr);
  const char* save = "Profiles\\Tester\\Skirmish\\000001.sav";
  // The benchmark's mission sends this tank east at tick 45; the click
  // comes after that order.
  while (CGame::m_nTick <= 45) CGame::Step();
  const CPosition goal = Beside(tank, 8);
  GameControl::LeftClickAtPoint(tank->m_Pos, tank);
  GameControl::LeftClickAtPoint(goal, nullptr);
  auto run = [&](int ticks) {
    std::vector<uint64_t> hashes;
    for (int i = 0; i < ticks; ++i) {
      CGame::Step();
      GameControl::GameControlTick();
      hashes.push_back(Hash());
    }
    return hashes;
  };
  run(40);
  EXPECT_NE(tank->m_Pos, goal);
  EXPECT_NE(tank->m_pCommand, nullptr);  // the order goes on while it drives
  const uint64_t atSave = Hash();
  ASSERT_EQ(CGameSaves::SaveGame(save, u"Drive", 0, 0, nullptr, 0, 1), 1);
  const std::vector<uint64_t> afterSave = run(360);
  EXPECT_LE(std::abs(tank->m_Pos.x - goal.x), 256) << tank->m_Pos.x << " " << goal.x;
  EXPECT_LE(std::abs(tank->m_Pos.y - goal.y), 256) << tank->m_Pos.y << " " << goal.y;
  EXPECT_EQ(tank->m_pCommand, nullptr);  // the script ended the order on arrival

  ASSERT_EQ(CGameSaves::LoadGame(save, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atSave);
  const std::vector<uint64_t> again = run(360);
  ASSERT_EQ(again.size(), afterSave.size());
  for (size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], afterSave[i]) << "first difference at tick " << i + 1;
}

// Single-player objects are numbered (from 1, unique, kept in the save), so a
// replay finds the tank a click ordered: its scripted drive plays back with
// equal hashes every tick. A save and load keeps the numbering, and a
// replay recorded after the load plays back alike as well.
TEST_F(GameControlOpsTest, AClickOrderToAScriptedTankReplaysAlike) {
  ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
  Start();
  CActive* tank = m_tanks[0];
  ASSERT_NE(static_cast<CUnit*>(tank)->GetScript(), nullptr);
  std::vector<int32_t> numbers;
  for (CActive* a : {m_tanks[0], m_tanks[1], m_robot, m_enemy}) numbers.push_back(a->m_nNetNumber);
  for (int32_t n : numbers) EXPECT_GT(n, 0);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  EXPECT_GT(ObjectNumbering().Counter(), numbers.back());

  const char* save = "Profiles\\Tester\\Skirmish\\000002.sav";
  ASSERT_EQ(CGameSaves::SaveGame(save, u"Numbers", 0, 0, nullptr, 0, 1), 1);
  const int32_t counter = ObjectNumbering().Counter();
  const int32_t tankNumber = tank->m_nNetNumber;
  ASSERT_EQ(CGameSaves::LoadGame(save, -1, 0, 0, 0), 1);
  EXPECT_EQ(ObjectNumbering().Counter(), counter);
  CStoreable* found = ObjectNumbering().Find(tankNumber);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(IsClassOf(found->GetClassID(), CLASS_UNIT));
  tank = dynamic_cast<CActive*>(found);
  ASSERT_NE(tank, nullptr);
  EXPECT_EQ(tank->m_pPlayer, CGame::GetLocalPlayer());
  found->Release();

  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000002.rpl";
  CGameReplay::BeginReplayFile(name, u"Drive replay", 0);
  ASSERT_EQ(CGame::m_bReplayRecording, 1);
  const uint64_t atStart = Hash();
  const CPosition start = tank->m_Pos;
  GameControl::LeftClickAtPoint(tank->m_Pos, tank);
  GameControl::LeftClickAtPoint(Beside(tank, 8), nullptr);
  std::vector<uint64_t> recorded;
  for (int i = 0; i < 120; ++i) {
    CGame::Step();
    GameControl::GameControlTick();
    recorded.push_back(Hash());
  }
  EXPECT_NE(tank->m_Pos, start);  // the script drove it
  CGameReplay::StopReplayRecording();

  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atStart);
  for (size_t i = 0; i < recorded.size(); ++i) {
    CGame::Step();
    ASSERT_EQ(Hash(), recorded[i]) << "first difference at tick " << i + 1;
  }
}

// The gate: an observer in a network game sends 131, 139, 151 and, as host,
// 493..495; replay playback sends nothing but the recording keys still
// change their state.
TEST_F(GameControlOpsTest, ObserversAndReplaysAreFilteredAtTheGate) {
  Start();
  GameControl::SetSelection({m_tanks[0]});
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  CGamePlayer* local = dynamic_cast<CGamePlayer*>(CGame::m_arrGamePlayers[CGame::m_nLocalPlayer]->GetSavedRecord());
  ASSERT_NE(local, nullptr);
  local->m_bObserver = 1;
  const struct {
    uint16_t type;
    int32_t host;
    bool sent;
  } cases[] = {{131, 0, true}, {139, 0, true}, {151, 0, true}, {493, 0, false}, {493, 1, true},
               {495, 1, true}, {6, 1, false},  {543, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    g_sent.clear();
    g_host = c.host;
    CCommand* order = new CCommand(c.type);
    GameControl::IssueCommandToSelection(order, 0);
    order->Release();
    EXPECT_EQ(g_sent.size(), c.sent ? 1u : 0u);
  }
  local->m_bObserver = 0;
  g_sent.clear();
  CGame::m_bReplayPlaying = 1;
  GameControl::ToggleOrderRecording();
  EXPECT_EQ(GameControl::State().OrderRecordingState, 1);
  GameControl::RunRecordedOrders();
  EXPECT_EQ(GameControl::State().OrderRecordingState, 0);
  EXPECT_TRUE(g_sent.empty());
  CGame::m_bReplayPlaying = 0;
  GameControl::ToggleOrderRecording();
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].type, 117);
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
}

// Delivered orders that name another player, a slot or bit beyond 15 or a
// type beyond the table change nothing; speed orders show their message only
// when the speed changes; a map signal shows for allies only.
TEST_F(GameControlOpsTest, ForgedNetworkOrdersChangeNothing) {
  Start();
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  const int32_t me = CGame::m_nLocalPlayer;
  const int32_t other = m_enemy->GetOwnerIFF();
  const uint64_t before = Hash();
  const size_t markers = CGame::m_pActiveWorld->m_arrMapMarkers.size();
  const struct {
    uint16_t type;
    uint16_t x;
    int32_t param;
    int32_t sender;
  } forged[] = {
      {551, 0, 0, me},     {60000, 0, 0, me},  {543, uint16_t(other), 0, me}, {543, 40, 0, 40},
      {544, 0x1000, other, me}, {544, 0x1000, 40, me}, {131, 16, 0, me},    {151, 300, 0, me},
      {6, 0, 0, 16},       {6, 0, 0, -1},
  };
  for (const auto& f : forged) {
    SCOPED_TRACE(f.type);
    CCommand order(f.type);
    order.m_nValues[0] = f.x;
    order.m_nParam = f.param;
    EXPECT_EQ(GameControl::HandleNetCommand(order, f.sender), 0);
    EXPECT_EQ(Hash(), before);
    EXPECT_EQ(CGame::m_pActiveWorld->m_arrMapMarkers.size(), markers);
  }
  // An ordinary order goes on to the sender's player.
  CCommand move(6);
  EXPECT_EQ(GameControl::HandleNetCommand(move, other), 1);
  // Own signal: a marker.
  CCommand signal(544);
  signal.m_nValues[0] = 0x1000;
  signal.m_nParam = me;
  EXPECT_EQ(GameControl::HandleNetCommand(signal, me), 0);
  EXPECT_EQ(CGame::m_pActiveWorld->m_arrMapMarkers.size(), markers + 1);
  // Speed up at 45: one message at 50, none after.
  CGame::m_nTicksPerSecond = 45;
  CCommand up(493);
  GameControl::HandleNetCommand(up, me);
  GameControl::HandleNetCommand(up, me);
  EXPECT_EQ(CGame::m_nTicksPerSecond, 50);
  EXPECT_EQ(g_messages.size(), 1u);
  CGame::m_nTicksPerSecond = 30;
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
  // Outside a network game nothing is taken.
  EXPECT_EQ(GameControl::HandleNetCommand(move, me), 0);
}

// A player becoming an observer (131): only the local player's own order
// clears its voice targets, and the mute mask is left as it was.
TEST_F(GameControlOpsTest, AnObserverOrderClearsTheLocalPlayersVoiceTargets) {
  Start();
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  static int cleared, muteChanges;
  cleared = muteChanges = 0;
  GameControlViewHooks hooks = TestHooks();
  hooks.clearVoiceTargets = [] { ++cleared; };
  hooks.voiceMuteChanged = [](uint32_t) { ++muteChanges; };
  SetGameControlViewHooks(hooks);
  const int32_t me = CGame::m_nLocalPlayer, other = m_enemy->GetOwnerIFF();
  CCommand observer(131);
  observer.m_nValues[0] = other;
  EXPECT_EQ(GameControl::HandleNetCommand(observer, other), 1);
  EXPECT_EQ(cleared, 0);
  observer.m_nValues[0] = me;
  EXPECT_EQ(GameControl::HandleNetCommand(observer, me), 1);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(muteChanges, 0);
  EXPECT_EQ(g_messages.size(), 2u);
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
}

// A peer's name is text, never markup: colour, line-break and picture tags
// in it show literally in the left, pause and alliance messages.
TEST_F(GameControlOpsTest, APeersNameInMessagesIsEscaped) {
  Start();
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  const int32_t other = m_enemy->GetOwnerIFF();
  CGamePlayer* named = CGame::m_arrGamePlayers[other]->GetPlayerInWorld(0)->GetGamePlayer();
  ASSERT_NE(named, nullptr);
  named->m_strName = CWString(u"<0xFFFF0000>Red<br><p=x.tga>");
  // The messages' texts as the language file has them: the name alone.
  SetTranslateCallback([](CWString& out, const char*) { out = CWString(u"%s"); });
  CCommand left(151);
  left.m_nValues[0] = uint16_t(other);
  EXPECT_EQ(GameControl::HandleNetCommand(left, other), 1);
  GameControl::ShowNetPauseMessage(other, 0);
  ASSERT_EQ(g_messages.size(), 2u);
  for (const CWString& m : g_messages) {
    const std::u16string text = m.c_str();
    EXPECT_NE(text.find(u"<<>0xFFFF0000>Red<<>br><<>p=x.tga>"), std::u16string::npos) << m.ToNarrow().c_str();
    EXPECT_EQ(text.find(u"<0xFF"), std::u16string::npos) << m.ToNarrow().c_str();
  }
  SetTranslateCallback(nullptr);
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
}

// Group keys: the first press selects, a second within 20 clock units
// centres the camera, a slower one does not, a selection change in between
// makes it select again; a dead member leaves group and selection on the
// next tick.
TEST_F(GameControlOpsTest, GroupKeyTimingAndTheTickCheck) {
  Start();
  GameControl::SetSelection({m_tanks[0], m_tanks[1]});
  GameControl::CreateGroup(2);
  GameControl::ClearSelection();
  GameControl::SelectGroup(2, 0, 100);
  EXPECT_EQ(Selection().size(), 2u);
  EXPECT_EQ(g_cameraMoves, 0);
  GameControl::SelectGroup(2, 0, 110);
  EXPECT_EQ(g_cameraMoves, 1);
  GameControl::SelectGroup(2, 0, 140);
  EXPECT_EQ(g_cameraMoves, 1);
  GameControl::SelectObject(m_tanks[0], 0, 0, 0);  // a selection change
  GameControl::SelectGroup(2, 0, 145);
  EXPECT_EQ(g_cameraMoves, 1);
  EXPECT_EQ(Selection().size(), 2u);
  // Ctrl+3 with the same units leaves group 2 empty (one group per object).
  GameControl::CreateGroup(3);
  EXPECT_TRUE(GameControl::State().ControlGroupArray[2].arrMembers.empty());
  EXPECT_EQ(m_tanks[0]->m_nGroup, 3);

  m_tanks[1]->m_nFlags &= ~OBJ_LIVE;
  GameControl::State().GameControlTickStamp = -1;
  GameControl::UpdateGameControl();
  m_tanks[1]->m_nFlags |= OBJ_LIVE;
  EXPECT_EQ(Selection(), Refs({m_tanks[0]}));
  EXPECT_EQ(GameControl::State().ControlGroupArray[3].arrMembers, Refs({m_tanks[0]}));
  EXPECT_EQ(m_tanks[1]->m_nGroup, -1);
}

// Events of the local player are drained in order with a first flag per
// type; another player's events are not kept, defeats are; nothing is kept
// in the menu scene.
TEST_F(GameControlOpsTest, InterfaceEventsCarryAFirstFlagPerType) {
  Start();
  CPlayer* local = CGame::GetLocalPlayer();
  CPlayer* other = m_enemy->m_pPlayer ? dynamic_cast<CPlayer*>(m_enemy->m_pPlayer) : nullptr;
  ASSERT_NE(other, nullptr);
  for (int i = 0; i < 3; ++i) GameControl::PostGameEvent(local, 7, m_tanks[0], 0, 0);
  GameControl::PostGameEvent(other, 2, nullptr, 5, 0);
  GameControl::PostGameEvent(other, 19, nullptr, 1, 0);
  GameControl::PostGameEvent(local, 17, nullptr, 4, 0);
  GameControl::DispatchGameEvents();
  const std::vector<std::pair<int32_t, int32_t>> expected = {{7, 1}, {7, 0}, {7, 0}, {19, 1}, {17, 0}};
  EXPECT_EQ(g_events, expected);
  EXPECT_TRUE(GameControl::State().GameControlEventQueue.empty());
  CGame::m_bMenuScene = 1;
  GameControl::PostGameEvent(local, 19, nullptr, 0, 0);
  CGame::m_bMenuScene = 0;
  EXPECT_TRUE(GameControl::State().GameControlEventQueue.empty());
}

// Default package names and the counter; withdrawn designs; assignments
// switched off by the same group; a design without its record joins nothing.
TEST_F(GameControlOpsTest, PackagesAndBuildGroups) {
  const std::vector<uint8_t> language =
      BuildLanguageFile(LANGUAGE_KIND_PLAIN, {{"translateDefaultPackageName", u"Package %d"}}, {});
  ASSERT_EQ(ReadLanguageFile(language.data(), language.size()), 1);
  CGameControlState& g = GameControl::State();
  auto named = [](int32_t n, std::initializer_list<ProductionPackageItem> items = {{2, 9, 0}}) {
    ProductionPackage p;
    p.strName = FormatTranslated("translateDefaultPackageName", n);
    p.arrItems = items;
    return p;
  };
  EXPECT_EQ(GameControl::StorePackage(named(1)), 1);
  EXPECT_EQ(GameControl::StorePackage(named(2, {{1, 0, 0}})), 2);
  EXPECT_EQ(GameControl::StorePackage(named(3)), 3);
  EXPECT_EQ(g.DefaultPackageNameCounter, 4);
  ProductionPackage renamed = named(3);
  renamed.nNumber = 3;
  renamed.strName = u"Tanks";
  GameControl::StorePackage(renamed);
  EXPECT_EQ(g.DefaultPackageNameCounter, 3);
  GameControl::StorePackage(named(3));  // number 4 takes default name 3 again
  EXPECT_EQ(g.DefaultPackageNameCounter, 4);
  EXPECT_EQ(GameControl::DeletePackage(2), 1);  // default name 2, counter 4: kept
  EXPECT_EQ(g.DefaultPackageNameCounter, 4);
  EXPECT_EQ(GameControl::DeletePackage(2), 0);

  GameControl::SetBuildGroupAssignment(GROUP_KEY_PACKAGE, 1, 2);
  GameControl::SetBuildGroupAssignment(GROUP_KEY_PACKAGE, 3, 5);
  EXPECT_EQ(GameControl::GetBuildGroup(GROUP_KEY_PACKAGE, 1), 2);
  GameControl::SetBuildGroupAssignment(GROUP_KEY_PACKAGE, 3, 5);  // the same group again: off
  EXPECT_EQ(GameControl::GetBuildGroup(GROUP_KEY_PACKAGE, 3), -1);
  GameControl::SetBuildGroupAssignment(GROUP_KEY_UNIT, 0x00070003, 4);
  EXPECT_EQ(GameControl::GetBuildGroup(GROUP_KEY_UNIT, 0x00070009), 4);  // the table counts, not the version
  GameControl::SetBuildGroupAssignment(9, 1, 1);
  EXPECT_EQ(g.BuildGroupAssignmentTable.size(), 2u);

  // Withdrawing design 9 empties packages 1 and 4 (gone with their
  // assignment); package 3 ("Tanks") held it too.
  GameControl::RemovePackageItemsByKey(9);
  EXPECT_TRUE(g.ProductionPackageArray.empty());
  EXPECT_EQ(GameControl::GetBuildGroup(GROUP_KEY_PACKAGE, 1), -1);
}

// The visible-unit walks by filter (only own units), the Alt box that
// removes, a double click that selects a design, and a waiting attack order
// that turns a click on open ground into a move-attack.
TEST_F(GameControlOpsTest, VisibleWalksBoxesAndTargeting) {
  Start();
  const struct {
    int32_t filter;
    size_t selected;
  } filters[] = {{0, 5}, {1, 5}, {2, 0}, {5, 5}, {6, 0}};  // two tanks, the robot and two harvesters
  for (const auto& f : filters) {
    SCOPED_TRACE(f.filter);
    GameControl::ClearSelection();
    EXPECT_EQ(GameControl::SelectVisibleByFilter(f.filter, 0, 0, nullptr), f.selected ? 1 : 0);
    EXPECT_EQ(Selection().size(), f.selected);
  }
  GameControl::ClearSelection();
  EXPECT_EQ(GameControl::SelectVisibleByFilter(7, 0, 0, m_tanks[0]), 1);
  EXPECT_EQ(Selection().size(), 2u);  // the two tanks, not the robot
  EXPECT_EQ(GameControl::SelectVisibleByFilter(7, 0, 1, m_tanks[0]), 1);
  EXPECT_TRUE(Selection().empty());

  GameControl::RightClickModeClicks = 1;
  GameControl::LeftDoubleClickAtPoint(m_tanks[1]->m_Pos, m_tanks[1]);
  EXPECT_EQ(Selection().size(), 2u);
  g_modifiers = GC_MOD_ALT;
  GameControl::ApplyBoxSelection({m_tanks[0], m_robot});
  g_modifiers = 0;
  EXPECT_EQ(Selection(), Refs({m_tanks[1]}));

  GameControl::SetTargetingOrder(14, nullptr);
  EXPECT_EQ(GameControl::GetDefaultCommandAt(Beside(m_tanks[1], 3), nullptr, 0), 16);
  GameControl::RightClickAtPoint(Beside(m_tanks[1], 3), nullptr);
  const std::vector<Sent> orders = Pending();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].type, 16);
  EXPECT_EQ(GameControl::State().nTargetingOrderType, 0);  // used up by the click
}

// Factory jobs whose product is assigned to a sending group get order 443 on
// every 5th tick once 40 or fewer ticks remain; the unit leaves the hall
// (its last contact) for the group. A selected hall that changes owner is
// replaced by what just came out of it.
TEST_F(GameControlOpsTest, ProductionRalliesToItsGroupAndSuccessorsTakeOver) {
  Start();
  CPlayer* local = CGame::GetLocalPlayer();
  ASSERT_NE(StandingBuilding(local, 1, m_robot, -8), nullptr);  // power
  CBuilding* hall = StandingBuilding(local, 7, m_robot, 8);
  ASSERT_NE(hall, nullptr);
  for (int32_t k = 0; k < 3; ++k) local->StoreResourceWithReserve(k, 1000);
  const ParamID product = FirstRecordOf(local->m_pGamePlayer->m_nRace, CLASS_UNIT, -1);
  ASSERT_NE(product, 0u);
  hall->AddToProduction(product, -1, 0, 1, 0, 0);
  for (int i = 0; i < 50 && !hall->m_arrInProduction.GetCount(); ++i) CGame::Step();
  ASSERT_GT(hall->m_arrInProduction.GetCount(), 0);
  GameControl::SetSelection({m_tanks[0]});
  GameControl::CreateGroup(1);
  GameControl::ClearSelection();
  GameControl::State().GroupRallyEnabled = 1;
  GameControl::SetBuildGroupAssignment(GROUP_KEY_UNIT, static_cast<int32_t>(product), 1);

  // Without the send flag nothing is ordered.
  for (int i = 0; i < 5; ++i) GameControl::RallyProductionToGroups(), CGame::Step();
  for (const Sent& s : Pending()) EXPECT_NE(s.type, 443);
  GameControl::SetBuildGroupSendFlag(GROUP_KEY_UNIT, static_cast<int32_t>(product), 1);

  const size_t unitsBefore = local->m_arrUnits.size();
  std::vector<int32_t> remainingAtOrder;
  for (int i = 0; i < 2000 && local->m_arrUnits.size() == unitsBefore; ++i) {
    const int32_t serial = hall->m_arrInProduction.GetCount() ? hall->m_arrInProduction[0].m_nQueueNumber : -1;
    const int32_t remaining = hall->m_arrInProduction.GetCount()
                                  ? hall->m_arrInProduction[0].m_Cost.m_nDuration - hall->m_arrInProduction[0].m_Cost.m_nProgress
                                  : 0;
    GameControl::RallyProductionToGroups();
    for (const Sent& s : Pending()) {
      if (s.type != 443) continue;
      EXPECT_EQ(CGame::m_nTick % 5, 0);
      EXPECT_EQ(s.param, serial);
      EXPECT_EQ(s.objects, std::vector<CActive*>{hall});
      remainingAtOrder.push_back(remaining);
    }
    CGame::Step();
  }
  ASSERT_GT(local->m_arrUnits.size(), unitsBefore);
  ASSERT_FALSE(remainingAtOrder.empty());
  EXPECT_LE(remainingAtOrder.front(), 40);
  EXPECT_GT(remainingAtOrder.front(), 35);  // the first multiple of 5 inside the window
  // The unit drives to the group: its order replaced the hall as last contact.
  EXPECT_EQ(dynamic_cast<CUnit*>(local->m_arrUnits.back())->GetLastContact(), nullptr);

  // An empty group gets nothing; the next unit just leaves the hall.
  GameControl::DissolveGroup(1);
  const size_t unitsNow = local->m_arrUnits.size();
  for (int i = 0; i < 2000 && local->m_arrUnits.size() == unitsNow; ++i) {
    GameControl::RallyProductionToGroups();
    for (const Sent& s : Pending()) EXPECT_NE(s.type, 443);
    CGame::Step();
  }
  CUnit* made = dynamic_cast<CUnit*>(local->m_arrUnits.back());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetLastContact(), hall);

  // The hall changes owner while selected: the unit that just left it is
  // selected in its place.
  GameControl::SetSelection({hall});
  ASSERT_EQ(Selection(), Refs({hall}));
  hall->ChangeOwner(m_enemy->m_pPlayer, 0);
  GameControl::State().GameControlTickStamp = -1;
  GameControl::UpdateGameControl();
  EXPECT_EQ(Selection(), Refs({made}));
}
