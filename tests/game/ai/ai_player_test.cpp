// The computer player: its schedule, the AI order queue and pool, the own
// step's choice of state, the classification of records, the research items
// and the saved form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/agents/agent.h"
#include "game/units/harvester.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/script/script_errors.h"
#include "game/world/world_agents.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/ai/ai_test_util.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace ai_player_test {

class AIPlayerTest : public aitest::AITest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    InstallAIPlayers();
    GetAIActivity() = CAIActivity();
  }
  // A computer player of race 1 in slot n of the test world.
  static void GiveStock(CPlayer* p, int32_t amount) { p->m_Reserve.m_nAmounts[0][0] = amount; }
  // An order that waits (production for a platoon with no factory).
  static CAIOrder* Waiting(int32_t priority) {
    CAIOrder* o = CAIOrder::Create(eCommandBuildSpecialWeapon, priority);
    o->m_nValues[3] = static_cast<uint16_t>(priority);
    return o;
  }
  static void Queue(CAIPlayer* ai, CAIOrder* o) {
    ai->AddAIOrder(o);
    o->Release();
  }
  // A record of the given integer values (index -> value).
  static CParamRecord Record(const std::map<int32_t, int32_t>& values) {
    CParamRecord r;
    r.SetName("Made");
    const int32_t last = values.empty() ? 0 : values.rbegin()->first;
    for (int32_t i = 0; i <= last; ++i) {
      auto it = values.find(i);
      r.AddInt(it == values.end() ? 0 : it->second);
    }
    return r;
  }
};

}  // namespace ai_player_test

using ai_player_test::AIPlayerTest;

TEST_F(AIPlayerTest, ScheduleFollowsTheHighestActiveSlot) {
  struct Case {
    int32_t highest;
    int32_t slot, cycle, phase;
  } cases[] = {{0, 21, 150, 21}, {3, 5, 150, 21}, {7, 3, 168, 24}, {15, 3, 336, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highest);
    CAIPlayer* ai = AddComputer(0);
    if (c.highest > 0) AddPlayer(c.highest, 1, 1);  // a human counts like any slot
    ai->ComputeSchedule();
    EXPECT_EQ(ai->m_nSlotLength, c.slot);
    EXPECT_EQ(ai->m_nCycleLength, c.cycle);
    EXPECT_EQ(ai->m_nPhaseLength, c.phase);
    if (c.highest > 0) {
      m_World->m_arrPlayers[c.highest]->m_dwFlags &= ~static_cast<uint32_t>(PLAYER_IN_GAME);
      TearDown();
      SetUp();
    }
  }
}

TEST_F(AIPlayerTest, PhasesGoToTheSlotOwnerOnly) {
  CAIPlayer* ai = AddComputer(0);
  std::vector<int32_t> phases;
  for (uint32_t t = 0; t < 150; ++t)
    if (int32_t p = ai->GetSchedulePhase(t); p >= 0) phases.push_back(static_cast<int32_t>(t) * 10 + p);
  // Ticks 0, 21, ..., 147: phases 0..7, the last one doing nothing.
  EXPECT_EQ(phases, (std::vector<int32_t>{0, 211, 422, 633, 844, 1055, 1266, 1477}));
  CAIPlayer* second = AddComputer(3);
  second->ComputeSchedule();
  ai->ComputeSchedule();
  // n = 3: P 5, L 21; slot 3 of phase 0 starts at tick 15.
  EXPECT_EQ(second->GetSchedulePhase(15), 0);
  EXPECT_EQ(ai->GetSchedulePhase(15), -1);
  EXPECT_EQ(second->GetSchedulePhase(16), -1);
  EXPECT_EQ(ai->GetSchedulePhase(21), -1);  // not a slot start
  EXPECT_EQ(ai->GetSchedulePhase(25), 1);
  EXPECT_EQ(ai->GetSchedulePhase(20), -1);  // slot 4: nobody's
  EXPECT_EQ(second->GetSchedulePhase(20), -1);
}

TEST_F(AIPlayerTest, MasterBitStopsTheStep) {
  CAIPlayer* ai = AddComputer(0);
  ai->SetEnabled(false);
  EXPECT_FALSE(ai->IsEnabled());
  for (int32_t t = 0; t < 300; ++t, ++m_World->m_nTick) ai->Step();
  EXPECT_FALSE(ai->IsStarted());
  EXPECT_EQ(GetAIActivity().nPhases[0], 0);
  ai->SetEnabled(true);
  EXPECT_EQ(ai->m_dwOptions, kAIDefaultOptions);
}

TEST_F(AIPlayerTest, QueueKeepsPriorityThenArrival) {
  CAIPlayer* ai = AddComputer(0);
  for (int32_t p : {5, 13, 5, 0, 13}) Queue(ai, Waiting(p));
  std::vector<int32_t> order;
  for (int32_t i = 0; i < ai->GetQueue().Size(); ++i) order.push_back(ai->GetQueue().At(i)->m_nPriority);
  EXPECT_EQ(order, (std::vector<int32_t>{13, 13, 5, 5, 0}));
  // Equal priorities keep arrival order: the platoon IDs tell them apart.
  EXPECT_EQ(ai->CountOrders(eCommandBuildSpecialWeapon, 0, 0, 5), 4);
  EXPECT_EQ(ai->FindOrder(0, 0, 13), ai->GetQueue().At(1));
  ai->RemovePlatoonProductionOrders(5);
  EXPECT_EQ(ai->GetQueue().Size(), 3);
}

TEST_F(AIPlayerTest, StepLooksAtElevenPositionsAndDropsAfter150Attempts) {
  CAIPlayer* ai = AddComputer(0);
  GiveStock(ai->GetOwner(), 1000);
  for (int32_t i = 0; i < 20; ++i) Queue(ai, Waiting(1));
  ai->StepAIOrders();
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(ai->GetQueue().At(i)->m_nAttempts, i < 11 ? 1 : 0) << i;
  for (int32_t k = 1; k < 149; ++k) ai->StepAIOrders();
  EXPECT_EQ(ai->GetQueue().At(10)->m_nAttempts, 149);
  EXPECT_EQ(ai->GetQueue().At(11)->m_nAttempts, 0);
  // The 150th attempt drops an order; the step moves on past the order that
  // took its place, so every other one of the first eleven goes.
  ai->StepAIOrders();
  EXPECT_EQ(GetAIActivity().nOrdersDropped, 6);
  ASSERT_EQ(ai->GetQueue().Size(), 14);
  EXPECT_EQ(ai->GetQueue().At(0)->m_nAttempts, 149);
  EXPECT_EQ(ai->GetQueue().At(5)->m_nAttempts, 0);
  EXPECT_EQ(ai->GetQueue().At(6)->m_nAttempts, 1);
}

TEST_F(AIPlayerTest, UnaffordableHeadBlocksAndUnknownTypesAreDropped) {
  CAIPlayer* ai = AddComputer(0);
  CAIOrder* costly = Waiting(9);
  costly->m_ParamIDs[0] = Id("Tank");
  costly->m_ParamIDs[1] = Id("Tank");  // what a special weapon order pays for
  // Tank carries no cost values here: make it cost 500.
  CParamRecord* tank = GetParamRecord(Id("Tank"));
  *tank = Record({{0, 0x2025}, {61, 500}});
  Queue(ai, costly);
  Queue(ai, Waiting(1));
  // A working economy (two harvesters) whose stock of 5 is below even the
  // relaxed 10 the harvest manager asks of a kind the order spends.
  for (int32_t i = 0; i < 2; ++i) {
    CHarvester* h = new CHarvester();
    ai->m_pHarvest->NotifyAddUnit(h);
    h->Release();
  }
  for (int32_t& v : ai->m_pHarvest->m_arrStoredResources) v = 5;
  ai->StepAIOrders();
  EXPECT_EQ(ai->GetQueue().At(0)->m_nAttempts, 0);
  EXPECT_EQ(ai->GetQueue().At(1)->m_nAttempts, 0);
  ai->RemoveOrders(eCommandBuildSpecialWeapon, -1);
  ASSERT_EQ(ai->GetQueue().Size(), 0);
  // An order type the queue cannot carry out is reported and dropped.
  static std::vector<std::string> lines;
  lines.clear();
  SetScriptScreenPrint([](const char* text) { lines.push_back(text); });
  g_ZCConsoleEcho = 1;
  Queue(ai, CAIOrder::Create(77, 1));
  ai->StepAIOrders();
  g_ZCConsoleEcho = 0;
  SetScriptScreenPrint(nullptr);
  EXPECT_EQ(ai->GetQueue().Size(), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("AddAIOrder - invalid command ID"), std::string::npos);
}

TEST_F(AIPlayerTest, SecondBuildingOrderEndsTheStep) {
  // A hall order waits for a build robot; the untyped building order behind
  // it ends the step.
  *GetParamRecord(Id("Hall")) = Record({{0, 0x1025}, {67, 7}, {72, 0x1}});
  CAIPlayer* ai = AddComputer(0);
  ai->m_pBase->SetBuildingTemplate(Id("Hall"), 1);
  GiveStock(ai->GetOwner(), 100);
  CAIOrder* hall = CAIOrder::Create(eCommandPlayerBuildBuilding, 6);
  hall->m_nKindKey = AI_UNITS_FACTORY;
  Queue(ai, hall);
  Queue(ai, CAIOrder::Create(eCommandPlayerBuildBuilding, 5));
  Queue(ai, Waiting(1));
  ai->StepAIOrders();
  EXPECT_EQ(ai->GetQueue().At(0)->m_nAttempts, 1);
  EXPECT_EQ(ai->GetQueue().At(1)->m_nAttempts, 0);
  EXPECT_EQ(ai->GetQueue().At(2)->m_nAttempts, 0);
}

TEST_F(AIPlayerTest, PoolExhaustionGivesNoOrder) {
  std::vector<CAIOrder*> orders;
  const int32_t before = GetAIOrderPool().GetLiveCount();
  for (int32_t i = before; i < CObjectPool::kMaxBlocks * CObjectPool::kRecordsPerBlock; ++i) {
    CAIOrder* o = CAIOrder::Create(1, 0);
    ASSERT_NE(o, nullptr) << i;
    orders.push_back(o);
  }
  EXPECT_EQ(CAIOrder::Create(1, 0), nullptr);
  orders.back()->Release();
  orders.pop_back();
  CAIOrder* again = CAIOrder::Create(1, 0);
  EXPECT_NE(again, nullptr);
  orders.push_back(again);
  for (CAIOrder* o : orders) o->Release();
  GetAIOrderPool().TrimPool();
}

TEST_F(AIPlayerTest, OwnStepChoosesStatesByWeight) {
  CAIPlayer* ai = AddComputer(0);
  GiveStock(ai->GetOwner(), 100);
  ai->m_nVariant = 0;
  // No research centre and no order for one: nothing to choose.
  EXPECT_EQ(ai->ChooseOwnState(), 0);
  CAIOrder* centre = CAIOrder::Create(eCommandPlayerBuildBuilding, 13);
  centre->m_nKindKey = AI_RESEARCH_CENTER;
  Queue(ai, centre);
  std::vector<int32_t> states;
  for (int32_t i = 0; i < 6; ++i) {
    ai->StepOwn();
    states.push_back(ai->m_nOwnState);
  }
  // 4 first (15 against 12, 5, 3); the empty variant list retires it. Then
  // 5 (12), 6 (5 against 12 - 8), 5 (4 against 3), 7 (3 against -4), which
  // finds no engine research and retires, and 5 again.
  EXPECT_EQ(states, (std::vector<int32_t>{4, 5, 6, 5, 7, 5}));
  EXPECT_EQ(ai->m_arrStateCounters[7], kAIStateRetired);
  EXPECT_EQ(ai->m_arrStateCounters[4], kAIStateRetired);
  // Every weight 0: state 0.
  for (int32_t s = 0; s < 8; ++s) ai->SetAIVariantStatePercent(0, s, 0);
  ai->SetAIVariantStatePercent(3, 4, 50);  // ignored
  EXPECT_EQ(ai->ChooseOwnState(), 0);
  // Too little stock of a kind the race uses: state 0 whatever the weights.
  ai->SetAIVariantStatePercent(0, 5, 10);
  CParamRecord* race = GetParamRecord(Id("Alpha"));
  CParamRecord alpha;
  alpha.SetName("Alpha");
  for (int32_t i = 0; i < 12; ++i) alpha.AddInt(i == 4 ? 7 : race->GetInt(i));
  *race = alpha;
  ai->m_pHarvest->m_arrStoredResources[2] = 5;
  EXPECT_EQ(ai->ChooseOwnState(), 0);
}

TEST_F(AIPlayerTest, VariantChoiceAvoidsUsedVariants) {
  CAIPlayer* a = AddComputer(0);
  CAIPlayer* b = AddComputer(1);
  CAIPlayer* c = AddComputer(2);
  a->ChooseVariant();
  b->ChooseVariant();
  c->ChooseVariant();
  EXPECT_NE(a->m_nVariant, b->m_nVariant);
  EXPECT_NE(a->m_nVariant, c->m_nVariant);
  EXPECT_NE(b->m_nVariant, c->m_nVariant);
  // Without the option a variant outside 1..2 becomes 0.
  c->m_dwOptions &= ~static_cast<uint32_t>(eAIControlVariant);
  c->m_nVariant = 5;
  c->ChooseVariant();
  EXPECT_EQ(c->m_nVariant, 0);
}

// A brain starts in peace with the other computer players; a script that
// clears the option a few ticks later ends that peace on both sides, and an
// ally stays an ally.
TEST_F(AIPlayerTest, ClearingThePeaceAfterTheStartMakesTheComputersEnemies) {
  AddPlayer(1, 1, 1);  // a human the computers may choose
  CAIPlayer* a = AddComputer(2);
  CAIPlayer* b = AddComputer(3);
  CAIPlayer* c = AddComputer(4);
  for (CAIPlayer* ai : {a, b, c}) ai->Start();
  for (int32_t n : {2, 3, 4}) m_World->m_arrPlayers[n]->ExecutePendingCommands();
  CPlayer* pa = a->m_pOwner;
  CPlayer* pb = b->m_pOwner;
  CPlayer* pc = c->m_pOwner;
  ASSERT_TRUE(pa->IsNeutralPlayer(pb));
  ASSERT_TRUE(pb->IsNeutralPlayer(pa));
  CGamePlayer::DeclareAlliance(2, 4);
  ASSERT_TRUE(pa->IsAllyPlayer(pc));
  // Setting other bits, or clearing the bit while the brain is off, changes nothing.
  a->SetControlOptions(eAIControlWalls, true);
  b->SetEnabled(false);
  b->SetControlOptions(eAIControlPeaceWithAI, false);
  for (int32_t n : {2, 3}) m_World->m_arrPlayers[n]->ExecutePendingCommands();
  EXPECT_TRUE(pa->IsNeutralPlayer(pb));
  EXPECT_TRUE(pb->IsNeutralPlayer(pa));
  b->SetEnabled(true);
  b->SetControlOptions(eAIControlPeaceWithAI, true);
  for (CAIPlayer* ai : {a, b}) ai->SetControlOptions(eAIControlPeaceWithAI, false);
  for (int32_t n : {2, 3}) m_World->m_arrPlayers[n]->ExecutePendingCommands();
  EXPECT_TRUE(pa->IsEnemyPlayer(pb));
  EXPECT_TRUE(pb->IsEnemyPlayer(pa));
  EXPECT_TRUE(pa->IsAllyPlayer(pc));
  EXPECT_TRUE(pb->IsEnemyPlayer(pc));
}

TEST_F(AIPlayerTest, ClassificationOfRecords) {
  struct Case {
    const char* what;
    std::map<int32_t, int32_t> values;
    uint32_t kinds, abilities;
  } cases[] = {
      {"special-weapon building", {{0, 0x1025}, {67, 10}}, eBuilding | eUnitLand | eSpecialWeapon, 0},
      {"queen kind without the queen bit", {{0, 0x2025}, {68, 1}, {69, static_cast<int32_t>(eQueen | eTank)}},
       eTank | eUnitLand, 0},
      {"queen", {{0, 0x2025}, {67, 0x10}, {69, static_cast<int32_t>(eQueen)}}, eQueen, 0},
      {"weapon of even priorities", {{0, 0x19}, {17, 3}, {18, 0x000111}}, eCannon,
       eAntiAirUnits | eAntiLandUnits | eAntiVehicles | eStrongVsInfantry | eStrongVsBuildings},
      {"armour", {{0, 0x49}, {9, 2}, {21, 4}}, eArmour, eAntiLaser},
  };
  CParamRecord* slot = GetParamRecord(Id("Hall"));
  for (const Case& c : cases) {
    *slot = Record(c.values);
    CAIObjectType t;
    EXPECT_TRUE(t.Classify(Id("Hall"))) << c.what;
    EXPECT_EQ(t.m_dwKinds, c.kinds) << c.what;
    EXPECT_EQ(t.m_dwAbilities, c.abilities) << c.what;
    EXPECT_FALSE(t.Classify(Id("Hall"))) << c.what;
  }
  CAIObjectType none;
  EXPECT_FALSE(none.Classify(0));
  EXPECT_STREQ(GetUnitKindNames(eTank | eJeep | eBombUnit), "eJeep eTank eBombUnit ");
  EXPECT_STREQ(GetAbilityNames(0), "");
  EXPECT_EQ(GetBuildingTypeName(0), nullptr);
  EXPECT_EQ(GetBuildingTypeName(36), nullptr);
  EXPECT_STREQ(GetBuildingTypeName(22), "eResearchCenter");
  // Every name at once fits the buffer.
  EXPECT_EQ(std::string(GetUnitKindNames(0xFFFFFFFF)).size() < 2048, true);
}

TEST_F(AIPlayerTest, ResearchItemsFollowTheRaceResearches) {
  CAIPlayer* ai = AddComputer(0);
  CAIResearchManager* r = ai->m_pResearch;
  r->RefreshResearchList();
  auto has = [r](const char* name) {
    for (const CAIResearchItem& i : r->m_arrItems)
      if (i.nObject == Id(name)) return true;
    return false;
  };
  EXPECT_TRUE(has("Tank3"));  // level 2
  EXPECT_TRUE(has("Gun2"));   // level 1
  EXPECT_TRUE(has("Scout"));
  int32_t scoutDepth = -1;
  for (const CAIResearchItem& i : r->m_arrItems)
    if (i.nObject == Id("Scout")) scoutDepth = i.nDepth;
  EXPECT_EQ(scoutDepth, 1);
  // Armour done: its items go, and what needs it is one step nearer.
  ai->GetOwner()->m_pGamePlayer->MarkResearchDone(1);
  ai->OnResearchChanged(1, 1);
  EXPECT_FALSE(has("Gun2"));
  for (const CAIResearchItem& i : r->m_arrItems)
    if (i.nObject == Id("Scout")) {
      EXPECT_EQ(i.nDepth, 0);
    }
  // Without the second tier, the second record of a table never becomes an item.
  r->Reset();
  ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlQueenType2);
  ai->GetOwner()->m_pGamePlayer->m_Researched = CResearchSet();
  r->RefreshResearchList();
  EXPECT_FALSE(has("Gun2"));
  EXPECT_TRUE(has("Tank3"));
}

TEST_F(AIPlayerTest, VariantListStartsResearchesAndRetires) {
  CAIPlayer* ai = AddComputer(0);
  ai->m_nVariant = 1;
  ai->m_pResearch->AddVariantResearch(1, "Engines");
  ai->m_pResearch->AddVariantResearch(1, "NoSuchResearch");
  ai->m_pResearch->AddVariantResearch(7, "Armour");
  EXPECT_EQ(ai->m_pResearch->m_arrVariantResearch[1].size(), 1u);
  EXPECT_EQ(ai->m_pResearch->StepVariantResearch(), 2);
  EXPECT_TRUE(ai->HasResearchOrder(2));
  EXPECT_EQ(ai->m_pResearch->StepVariantResearch(), -1);
  // A research order without research buildings (nor an order for one) is dropped.
  GiveStock(ai->GetOwner(), 100);
  ai->StepAIOrders();
  EXPECT_EQ(ai->GetQueue().Size(), 0);
}

TEST_F(AIPlayerTest, AgentBidsGoToUsefulOffersInThePlayersAgentKindOnce) {
  InstallAgents();
  CAIPlayer* ai = AddComputer(0);
  AddPlayer(1);
  CWorldAgents* agents = WorldAgents(m_World.get());
  ASSERT_NE(agents, nullptr);
  ai->GetOwner()->m_nAgentLimitOverride = 3;
  GiveStock(ai->GetOwner(), 5000);
  // Robot helps with nothing the options ask; Idler helps the harvest.
  SetValues("Robot", {{111, 100}});
  SetValues("Idler", {{111, 100}, {125, 1}});
  agents->AddAgentToHire(Id("Robot"), nullptr);
  agents->AddAgentToHire(Id("Idler"), nullptr);
  // A third of the draws pass an offer over, so each check runs many
  // steps; the player carries its orders out between them.
  auto bids = [&] {
    GetAIActivity() = CAIActivity();
    for (int32_t i = 0; i < 30; ++i) {
      ai->StepAgentBids();
      ai->GetOwner()->ExecutePendingCommands();
    }
    return GetAIActivity().nAgentBids;
  };
  struct Case {
    const char* what;
    uint32_t cleared;
    int32_t kind;
  } refused[] = {
      {"bidding switched off", eAIControlAgents, 0},
      {"harvest help not wanted", eAIControlHarvest, 0},
      {"a price kind the player cannot pay in", 0, 3},
  };
  for (const Case& c : refused) {
    const uint32_t options = ai->m_dwOptions;
    ai->m_dwOptions &= ~c.cleared;
    SetValues("Alpha", {{12, c.kind}});
    EXPECT_EQ(bids(), 0) << c.what;
    ai->m_dwOptions = options;
  }
  SetValues("Alpha", {{12, 0}});
  // One bid for Idler: then its hire is this player's and is not bid again.
  EXPECT_EQ(bids(), 1);
  int32_t price = 0, hirer = -1, paid = 0;
  ASSERT_EQ(agents->GetAgentHirePrice(Id("Idler"), &price, &hirer, &paid), 1);
  EXPECT_EQ(hirer, 0);
  ASSERT_EQ(agents->GetAgentHirePrice(Id("Robot"), &price, &hirer, &paid), 1);
  EXPECT_EQ(hirer, -1);
}

TEST_F(AIPlayerTest, SavedFormKeepsTheHashAndConvertsOldOptions) {
  RegisterObjectModelClasses();
  CAIPlayer ai;
  ai.CreateManagers(nullptr);
  ai.m_nVariant = 2;
  ai.m_dwOptions = 0x00000FFF;
  ai.SetAIVariantStatePercent(2, 6, 40);
  ai.m_pResearch->SetAntiUnitsRelations(25, 150, 600, 100);
  ai.m_pResearch->m_arrVariantResearch[0] = {1, 2};
  CAIOrder* o = Waiting(4);
  o->m_nKindKey = 0x400;
  o->m_ResearchID = 2;
  ai.AddAIOrder(o);
  o->Release();
  auto hashOf = [](const CAIPlayer& p) {
    CStateHash h;
    p.HashState(h);
    return h.Value();
  };
  auto bytesOf = [](CAIPlayer& p) {
    objtest::Block block;
    auto out = objtest::Writer(block);
    out->WriteObjectRef(&p);
    out->Close();
    return block.Bytes();
  };
  auto read = [](const std::vector<uint8_t>& bytes, uint32_t version, std::unique_ptr<CSerializable>* back) {
    objtest::Block in;
    in.Assign(bytes);
    auto reader = objtest::Reader(in, version);
    back->reset(reader->ReadObjectRef());
    const int32_t state = reader->m_State;
    if (state != STREAM_OK) back->reset();
    reader->Close();
    return state;
  };
  // Before 2.17 the research manager held neither its anti-unit table nor
  // its designs: those bytes (two empty lists around "changed") come out of
  // a save of the player without them.
  std::vector<uint8_t> old = bytesOf(ai);
  const uint8_t values[8] = {0x58, 0x02, 0, 0, 0x64, 0, 0, 0};  // the kill-tick values 600, 100
  const auto at = std::search(old.begin(), old.end(), std::begin(values), std::end(values));
  ASSERT_NE(at, old.end());
  const size_t table = static_cast<size_t>(at - old.begin()) + 8;
  old.erase(old.begin() + static_cast<long>(table + 12), old.begin() + static_cast<long>(table + 20));
  old.erase(old.begin() + static_cast<long>(table), old.begin() + static_cast<long>(table + 8));
  // The kept answers (one whose enemy is gone) and a cached design.
  CAIAntiUnitEntry entry;
  entry.nKillTicks = 25, entry.nKilledInTicks = 200, entry.nChassis = Id("Tank"), entry.nWeapon = Id("Gun");
  entry.bSelected = 1, entry.nDesign = 3, entry.nWeaponTable = Id("Gun") & 0xFFFF0000u, entry.nOnGround = 0;
  ai.m_pResearch->m_arrAntiUnits.push_back(entry);
  ai.m_pResearch->m_bChanged = 0;
  CObjectTemplate design;
  design.m_Chassis = Id("Tank");
  design.m_Slots[1][0] = Id("Gun");
  ai.m_pResearch->m_arrDesigns.push_back(design);
  const std::vector<uint8_t> bytes = bytesOf(ai);

  std::unique_ptr<CSerializable> back;
  ASSERT_EQ(read(bytes, objtest::kVersionCurrent, &back), STREAM_OK);
  CAIPlayer* loaded = dynamic_cast<CAIPlayer*>(back.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(hashOf(*loaded), hashOf(ai));
  EXPECT_DOUBLE_EQ(loaded->m_pResearch->m_fAntiUnitMinRelation, 0.25);
  EXPECT_DOUBLE_EQ(loaded->m_pResearch->m_fAntiUnitMaxRelation, 1.5);
  EXPECT_EQ(loaded->m_pResearch->m_nAntiUnitMaxKillTicks, 600);
  EXPECT_EQ(loaded->m_pResearch->m_nAntiUnitMinKillTicks, 100);
  EXPECT_EQ(loaded->GetQueue().At(0)->m_ResearchID, 2);
  ASSERT_EQ(loaded->m_pResearch->m_arrAntiUnits.size(), 1u);
  const CAIAntiUnitEntry& kept = loaded->m_pResearch->m_arrAntiUnits[0];
  EXPECT_EQ(kept.nWeapon, Id("Gun"));
  EXPECT_EQ(kept.nDesign, 3);
  EXPECT_EQ(kept.nOnGround, 0);
  EXPECT_EQ(loaded->m_pResearch->m_bChanged, 0);
  ASSERT_EQ(loaded->m_pResearch->m_arrDesigns.size(), 1u);
  EXPECT_TRUE(loaded->m_pResearch->m_arrDesigns[0].Identical(design));
  // Older saves: no table (made again at the next planning), no designs;
  // options before 2.3 lack the top bits.
  for (uint32_t version : {0x10025653u, 0x0B025653u, objtest::kVersion22}) {
    ASSERT_EQ(read(old, version, &back), STREAM_OK) << std::hex << version;
    loaded = dynamic_cast<CAIPlayer*>(back.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->m_pResearch->m_arrAntiUnits.empty());
    EXPECT_TRUE(loaded->m_pResearch->m_arrDesigns.empty());
    EXPECT_EQ(loaded->m_pResearch->m_bChanged, 1);
    EXPECT_EQ(loaded->m_dwOptions, version == objtest::kVersion22 ? 0xF0000FFFu : 0x00000FFFu);
  }
  // Every cut is refused, and so are lists longer than a save holds.
  for (size_t length = 0; length + 1 < bytes.size(); length += 7)
    EXPECT_NE(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)),
                   objtest::kVersionCurrent, &back),
              STREAM_OK)
        << length;
  std::vector<uint8_t> entries = bytes;
  entries[table + 2] = 0x10;  // 0x100001 entries
  EXPECT_NE(read(entries, objtest::kVersionCurrent, &back), STREAM_OK);
  std::vector<uint8_t> designs = old;
  designs.insert(designs.begin() + static_cast<long>(table), {0, 0, 0, 0, 0, 0, 0, 0});
  designs.insert(designs.begin() + static_cast<long>(table + 12), {0, 0, 0x10, 0, 0, 0, 0, 0});
  EXPECT_NE(read(designs, objtest::kVersionCurrent, &back), STREAM_OK);
}

// Damaged saves whose references point back at a computer player or a part
// of it while its read still runs (as a part written first gives): the read
// is refused and nothing is freed twice or used after it went (the
// sanitizer build checks). Damaged relations are refused as well.
TEST_F(AIPlayerTest, BackReferencesAndDamagedRelationsAreRefused) {
  RegisterObjectModelClasses();
  CAIPlayer* ai = AddComputer(2);
  CPlayer* owner = ai->GetOwner();
  ASSERT_NE(owner, nullptr);
  // The owner is written with the brain only: its world and game player stay out.
  auto bytesOf = [&](CSerializable* first) {
    CGamePlayer* gamePlayer = owner->m_pGamePlayer;
    CWorld* world = owner->m_pWorld;
    owner->m_pGamePlayer = nullptr;
    owner->m_pWorld = nullptr;
    objtest::Block block;
    auto out = objtest::Writer(block);
    out->WriteObjectRef(first);
    out->Close();
    owner->m_pGamePlayer = gamePlayer;
    owner->m_pWorld = world;
    return block.Bytes();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"the owner read inside names the computer player as its brain", bytesOf(ai)},
      {"research whose owner is read inside it", bytesOf(ai->m_pResearch)},
      {"commander whose owner is read inside it", bytesOf(ai->m_pCommander)},
      {"base builder whose owner is read inside it", bytesOf(ai->m_pBase)},
      {"harvest manager whose owner is read inside it", bytesOf(ai->m_pHarvest)},
  };
  // A relation that is not a number, or one no percentage gives.
  CAIPlayer lone;
  lone.CreateManagers(nullptr);
  for (double relation : {std::nan(""), HUGE_VAL, -1e300}) {
    lone.m_pResearch->m_fAntiUnitMaxRelation = relation;
    objtest::Block block;
    auto out = objtest::Writer(block);
    out->WriteObjectRef(&lone);
    out->Close();
    CStateHash hash;
    lone.HashState(hash);  // held to the 32-bit range, not converted unchecked
    objtest::Block in;
    in.Assign(block.Bytes());
    auto reader = objtest::Reader(in, objtest::kVersionCurrent);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    EXPECT_EQ(back, nullptr) << relation;
    EXPECT_NE(reader->m_State, STREAM_OK) << relation;
    reader->Close();
  }
  for (const Case& c : cases) {
    objtest::Block in;
    in.Assign(c.bytes);
    auto reader = objtest::Reader(in, objtest::kVersionCurrent);
    CSerializable* back = reader->ReadObjectRef();
    EXPECT_EQ(back, nullptr) << c.name;
    EXPECT_NE(reader->m_State, STREAM_OK) << c.name;
    reader->Close();
  }
}
