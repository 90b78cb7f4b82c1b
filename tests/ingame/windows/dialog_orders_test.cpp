// The in-game dialogs' player orders on the demo skirmish: the money
// shares, an agent bid and a harvester sent for a resource kind reach the
// world through the game control's order entry, so a replay of them plays
// back to the same hashes; in a network game they go to the lock step
// instead of the local player; the corruption offers list the other players'
// agents.
#include <gtest/gtest.h>

#include <vector>

#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/control/game_control_ops.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/replay.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/objects/passive.h"
#include "game/units/harvester.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "ingame/research/agents_panel.h"
#include "ingame/research/money_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "tests/support/test_support.h"
#include "ui/scroll_bar.h"

namespace dialog_orders_test {

std::vector<std::pair<uint16_t, int32_t>> g_sent;  // type, parameter

uint64_t Hash() { return ComputeWorldHash(CGame::m_arrWorlds[0]); }

class DialogOrdersDemoTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ingametest::IngameWindowsTest::Prepare(1024, 768);
    StartDemo();
    for (int i = 0; i < 5; ++i) CGame::Step();
    g_sent.clear();
  }
  void TearDown() override {
    GameControl::OnGameEnd();
    ingametest::IngameWindowsTest::Finish();
    DemoSavesTest::TearDown();
  }
  static std::vector<uint16_t> Pending() {
    std::vector<uint16_t> out;
    CPlayer* local = CGame::GetLocalPlayer();
    for (int32_t i = 0; i < local->GetPendingCount(); ++i)
      if (local->GetPending(i).nKind == PENDING_ORDER && local->GetPending(i).pCommand)
        out.push_back(local->GetPending(i).pCommand->m_nType);
    return out;
  }
  static void SetShares(CMoneyConfigDialog* d, int32_t b, int32_t u, int32_t r) {
    const int32_t v[3] = {b, u, r};
    for (int32_t k = 0; k < 3; ++k) {
      auto* slider = dynamic_cast<CSliderControl*>(d->GetControl(MONEY_SLIDER_FIRST + k));
      ASSERT_NE(slider, nullptr);
      slider->SetPos(v[k]);
    }
  }
};

TEST_F(DialogOrdersDemoTest, MoneySharesAndAnAgentBidReplayToTheSameHashes) {
  CPlayer* local = CGame::GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  CAgentLists* lists = AgentLists(CGame::m_pActiveWorld);
  ASSERT_NE(lists, nullptr);
  const ParamID spy = FindParamID("DemoSpy");
  ASSERT_NE(spy, 0u);
  lists->AddAgentToHire(spy, nullptr);
  local->StoreResourceWithReserve(local->GetAgentResourceKind(), 1000);
  local->m_nAgentLimitOverride = 2;

  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";
  CGameReplay::BeginReplayFile(name, u"Dialog orders", 0);
  ASSERT_EQ(CGame::m_bReplayRecording, 1);
  const uint64_t atStart = Hash();

  UiRef<CMoneyConfigDialog> money(OpenMoneyConfigDialog());
  ASSERT_NE(money.get(), nullptr);
  ASSERT_NO_FATAL_FAILURE(SetShares(money.get(), 30, 100, 70));
  money->Apply();
  EXPECT_EQ(Pending(), std::vector<uint16_t>{145});  // waits for the tick
  EXPECT_EQ(local->m_arrShareWeights[0], 100);

  auto window = UiRef<CInterfaceWindow>::Adopt(CreateAgentsPanel());  // the creation reference
  auto* panel = dynamic_cast<CAgentsPanel*>(window.get());
  ASSERT_NE(panel, nullptr);
  panel->RefreshAuctions();
  ASSERT_EQ(panel->GetAuctions().size(), 1u);
  panel->Bid(0);
  EXPECT_EQ(Pending(), (std::vector<uint16_t>{145, 146}));

  std::vector<uint64_t> recorded;
  for (int i = 0; i < 30; ++i) {
    CGame::Step();
    GameControl::GameControlTick();
    recorded.push_back(Hash());
  }
  EXPECT_EQ(local->m_arrShareWeights[0], 30);
  EXPECT_EQ(local->m_arrShareWeights[2], 70);
  EXPECT_EQ(lists->GetAgentHirePending(spy), 1);
  window->Close();
  CGameReplay::StopReplayRecording();

  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atStart);
  local = CGame::GetLocalPlayer();
  EXPECT_EQ(local->m_arrShareWeights[0], 100);
  // Playback takes no orders from the dialogs.
  UiRef<CMoneyConfigDialog> again(OpenMoneyConfigDialog());
  ASSERT_NE(again.get(), nullptr);
  again->Apply();
  EXPECT_TRUE(Pending().empty());
  for (size_t i = 0; i < recorded.size(); ++i) {
    CGame::Step();
    ASSERT_EQ(Hash(), recorded[i]) << "first difference at tick " << i + 1;
  }
  EXPECT_EQ(local->m_arrShareWeights[0], 30);
  EXPECT_EQ(AgentLists(CGame::m_pActiveWorld)->GetAgentHirePending(spy), 1);
}

// A loaded game's agents-panel entries back into the panel: an entry
// without an agent object stands for the offer at its place (when that has
// none either); one naming an object no offer holds any more is skipped.
TEST_F(DialogOrdersDemoTest, LoadedAgentEntriesShowTheOffersStillThere) {
  CAgentLists* lists = AgentLists(CGame::m_pActiveWorld);
  ASSERT_NE(lists, nullptr);
  const ParamID spy = FindParamID("DemoSpy");
  ASSERT_NE(spy, 0u);
  lists->AddAgentToHire(spy, nullptr);
  ASSERT_EQ(lists->m_arrAgentsForHire.records.size(), 1u);
  auto window = UiRef<CInterfaceWindow>::Adopt(CreateAgentsPanel());
  auto* panel = dynamic_cast<CAgentsPanel*>(window.get());
  ASSERT_NE(panel, nullptr);
  CStoreable* g = new CStoreable;
  const struct {
    std::vector<CStoreable*> entries;
    size_t shown;
  } cases[] = {{{}, 0}, {{nullptr}, 1}, {{g}, 0}, {{g, nullptr}, 0}, {{nullptr, nullptr}, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(RestoreAgentsPanelEntries(c.entries, std::vector<CStoreable*>(c.entries.size(), nullptr)),
              int32_t(c.shown))
        << c.entries.size();
    ASSERT_EQ(panel->GetAuctions().size(), c.shown) << c.entries.size();
    if (c.shown) EXPECT_EQ(panel->GetAuctions()[0].type, spy);
  }
  window->Close();
  g->Release();
}

// The demo with its unit scripts and the harvesters' own.
class HarvesterOrderDemoTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
    ASSERT_EQ(ztest::RunCommand(ztest::ToolPath("zsc") + " '" + Z_SOURCE_DIR + "/data/scripts/harvester.zs' -o '" +
                                Game() + "/Scripts/Units/Harvester.zco' --value 3"),
              0);
    CFileManager::Shutdown();
    zfix::InitIndex(GameRoot() + "/>");
    ingametest::IngameWindowsTest::Prepare(1024, 768);
    StartDemo();
    for (int i = 0; i < 60; ++i) CGame::Step();  // the level's harvesters choose their deposits
  }
  void TearDown() override {
    GameControl::OnGameEnd();
    ingametest::IngameWindowsTest::Finish();
    DemoSavesTest::TearDown();
  }
  // A new harvester of the local player, dy position units north of its
  // first one (null when the player has none).
  static CHarvester* AddHarvester(int32_t dy) {
    CPlayer* local = CGame::GetLocalPlayer();
    CHarvester* first = nullptr;
    if (local)
      for (CActive* a : local->m_arrUnits)
        if (!first) first = dynamic_cast<CHarvester*>(a);
    if (!first) return nullptr;
    auto* fresh = dynamic_cast<CHarvester*>(CreateObjectForPlayer(first->m_nParamID, local, -1, 0));
    if (!fresh) return nullptr;
    CPosition at = first->m_Pos;
    at.y = static_cast<uint16_t>(at.y + dy);
    fresh->CreatePosition(CGame::m_arrWorlds[0], at, first->m_Dir, 0, 0, 0);
    local->AddObject(fresh);
    fresh->Release();
    return fresh;
  }
};

std::vector<uint64_t> RunTicks(int32_t ticks) {
  std::vector<uint64_t> hashes;
  for (int32_t i = 0; i < ticks; ++i) {
    CGame::Step();
    GameControl::GameControlTick();
    hashes.push_back(Hash());
  }
  return hashes;
}

// A fresh harvester of the local player (the others have their deposits)
// is sent by the money dialog's first resource icon (order 152): it takes
// the nearest deposit of the kind as its target, drives there and loads. A
// save in the middle and a replay of the whole play back to the same hashes.
TEST_F(HarvesterOrderDemoTest, AHarvesterSentByTheMoneyDialogHarvestsAndReplays) {
  CHarvester* fresh = AddHarvester(768);
  ASSERT_NE(fresh, nullptr);

  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";
  CGameReplay::BeginReplayFile(name, u"Harvester order", 0);
  const uint64_t atStart = Hash();
  {
    // The dialog pauses the game: closed before the order's tick.
    UiRef<CMoneyConfigDialog> money(OpenMoneyConfigDialog());
    ASSERT_NE(money.get(), nullptr);
    money->SendHarvester(0);
    money->Close();
  }
  std::vector<uint64_t> recorded = RunTicks(2);
  // The only harvester without a deposit took the order and keeps it
  // while it drives.
  ASSERT_NE(fresh->m_pCommand, nullptr);
  EXPECT_EQ(fresh->m_pCommand->m_nType, 46);
  const CStoreable* deposit = fresh->GetTargetResource();
  ASSERT_NE(deposit, nullptr);
  EXPECT_EQ(fresh->GetResourceKindAtTarget(), 0);
  EXPECT_EQ(fresh->GetTotalCarried(), 0);

  const char* save = "Profiles\\Tester\\Skirmish\\000001.sav";
  ASSERT_EQ(CGameSaves::SaveGame(save, u"Harvester order", 0, 0, nullptr, 0, 1), 1);
  const uint64_t atSave = Hash();
  const std::vector<uint64_t> uninterrupted = RunTicks(200);
  // It reached the deposit and loaded from it; the order ended there.
  EXPECT_GT(fresh->GetTotalCarried(), 0);
  EXPECT_EQ(fresh->GetTargetResource(), deposit);
  EXPECT_TRUE(fresh->m_pCommand == nullptr || fresh->m_pCommand->m_nType != 46);
  recorded.insert(recorded.end(), uninterrupted.begin(), uninterrupted.end());
  CGameReplay::StopReplayRecording();

  ASSERT_EQ(CGameSaves::LoadGame(save, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atSave);
  const std::vector<uint64_t> reloaded = RunTicks(200);
  for (size_t i = 0; i < reloaded.size(); ++i) ASSERT_EQ(reloaded[i], uninterrupted[i]) << "after loading, tick " << i + 1;

  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atStart);
  for (size_t i = 0; i < recorded.size(); ++i) {
    CGame::Step();
    ASSERT_EQ(Hash(), recorded[i]) << "replay, tick " << i + 1;
  }
}

// Far from every deposit (beyond its sight) a harvester is still sent: to
// the nearest deposit of the kind that its owner has uncovered.
TEST_F(HarvesterOrderDemoTest, AHarvesterOutOfSightOfDepositsIsSentToAnUncoveredOne) {
  CHarvester* fresh = AddHarvester(20 * 256);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(FindResourceObject(CGame::m_arrWorlds[0], fresh->m_Pos, fresh->m_nSight, fresh->GetOwnerVisionMask(), 1,
                               0, fresh, 0),
            nullptr);
  {
    UiRef<CMoneyConfigDialog> money(OpenMoneyConfigDialog());
    ASSERT_NE(money.get(), nullptr);
    money->SendHarvester(0);
    money->Close();
  }
  RunTicks(2);
  ASSERT_NE(fresh->m_pCommand, nullptr);
  EXPECT_EQ(fresh->m_pCommand->m_nType, 46);
  EXPECT_EQ(fresh->GetResourceKindAtTarget(), 0);
}

TEST_F(DialogOrdersDemoTest, InANetworkGameTheDialogsSendToTheLockStep) {
  GameControlViewHooks hooks = GetGameControlViewHooks();
  const GameControlViewHooks saved = hooks;
  hooks.sendToSession = [](CCommand* order, const std::vector<CActive*>& objects) {
    EXPECT_TRUE(objects.empty());
    g_sent.push_back({order->m_nType, order->m_nParam});
  };
  SetGameControlViewHooks(hooks);
  const int32_t state = CGame::m_nGameState;
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  UiRef<CMoneyConfigDialog> money(OpenMoneyConfigDialog());
  ASSERT_NE(money.get(), nullptr);
  ASSERT_NO_FATAL_FAILURE(SetShares(money.get(), 10, 20, 30));
  money->Apply();
  IssuePlayerOrder(152, 1, 0, 0);
  CGame::m_nGameState = state;
  SetGameControlViewHooks(saved);
  EXPECT_TRUE(Pending().empty());
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0], (std::pair<uint16_t, int32_t>{145, 0x1E140A}));
  EXPECT_EQ(g_sent[1].first, 152);
}

// The corruption offers: the other player's placed agent with the local
// player's price and chance; it becomes "being bribed" after order 149, and
// the local player's own agents never show.
TEST_F(DialogOrdersDemoTest, CorruptionOffersListOtherPlayersAgentsAndFollowTheBribe) {
  CPlayer* local = CGame::GetLocalPlayer();
  CAgentLists* lists = AgentLists(CGame::m_pActiveWorld);
  ASSERT_NE(lists, nullptr);
  const ParamID spy = FindParamID("DemoSpy");
  CPlayer* other = nullptr;
  for (int32_t n = 0; n < 16 && !other; ++n) {
    CPlayer* p = n == CGame::m_nLocalPlayer || !CGame::m_arrGamePlayers[n] ? nullptr
                                                                            : CGame::m_arrGamePlayers[n]->GetPlayerInWorld(0);
    if (p && !p->m_arrUnits.empty() && !local->IsAllyObject(p->m_arrUnits[0])) other = p;
  }
  ASSERT_NE(other, nullptr);
  lists->AddAgentToWorld(spy, CObjectTemplate(), other->GetPlayerNumber(), 100, 0);
  lists->PlaceAgent(spy, other->m_arrUnits[0]->m_Pos.x, other->m_arrUnits[0]->m_Pos.y);
  auto* agent = dynamic_cast<CActive*>(lists->GetAgentInWorld(spy));
  ASSERT_NE(agent, nullptr);

  std::vector<CorruptionOffer> offers;
  GetIngameServices().collectCorruptionOffers(&offers);
  ASSERT_EQ(offers.size(), 1u);
  CorruptionOffer expected;
  expected.agentType = int32_t(spy);
  expected.owner = other->GetPlayerNumber();
  local->GetAgentOffer(agent, &expected.price, &expected.priceKind, &expected.probability);
  EXPECT_EQ(offers[0], expected);

  local->StoreResourceWithReserve(expected.priceKind, 5000);
  CCommand* bribe = new CCommand(149);
  bribe->m_ParamIDs[0] = spy;
  GetIngameServices().issueCommand(bribe);
  bribe->Release();
  CGame::Step();
  GetIngameServices().collectCorruptionOffers(&offers);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].status, 3);
}

}  // namespace dialog_orders_test
