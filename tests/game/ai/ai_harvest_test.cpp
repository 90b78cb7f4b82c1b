// The harvest manager: kind balancing, affordability of a stalled economy,
// payments and the tick counters, wanted harvesters, free resources, the
// sources it chooses and the saved form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/objects/cost_progress.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/units/harvester.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/ai/ai_test_util.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace ai_harvest_test {

constexpr uint32_t kVersion211 = 0x0B025653;

class AIHarvestTest : public aitest::AITest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    InstallAIPlayers();
    GetAIHarvestActivity() = CAIHarvestActivity();
    SetRaceKinds(7);
  }
  // Race 1 ("Alpha") with the given resource-kind mask.
  static void SetRaceKinds(int32_t mask) {
    SetRecord("Alpha", {{4, mask}, {5, 0x10}, {6, 2}, {7, 1}, {8, 100}, {9, 200}, {10, 300}, {11, 20}});
  }
  static void SetRecord(const char* name, const std::map<int32_t, int32_t>& values) {
    CParamRecord r;
    r.SetName(name);
    const int32_t last = values.empty() ? 0 : values.rbegin()->first;
    for (int32_t i = 0; i <= last; ++i) {
      auto it = values.find(i);
      r.AddInt(it == values.end() ? 0 : it->second);
    }
    *GetParamRecord(Id(name)) = r;
  }
  static void Stock(CAIHarvestManager* h, int32_t a, int32_t b, int32_t c) {
    h->m_arrStoredResources[0] = a, h->m_arrStoredResources[1] = b, h->m_arrStoredResources[2] = c;
  }
  static CResourceSourceLink Place(int32_t kind, int32_t x, int32_t y) {
    CResourceSourceLink s;
    s.m_nValues[0] = 1, s.m_nValues[1] = kind;
    s.m_Position.x = static_cast<uint16_t>(x * 256), s.m_Position.y = static_cast<uint16_t>(y * 256);
    return s;
  }
  static uint64_t HashOf(const CAIHarvestManager& h) {
    CStateHash hash;
    h.HashState(hash);
    return hash.Value();
  }
};

}  // namespace ai_harvest_test

using ai_harvest_test::AIHarvestTest;
using ai_harvest_test::kVersion211;

TEST_F(AIHarvestTest, ResourceKindBalancesCountsAndStockWithTolerance) {
  CAIHarvestManager* h = AddComputer(0)->m_pHarvest;
  struct Case {
    const char* what;
    int32_t mask, stored[3], counts[3], current, tolerance, kind;
  } cases[] = {
      {"fewest harvesters and stock", 7, {500, 500, 500}, {2, 1, 2}, -1, 0, 1},
      {"ties go to the lower kind", 7, {0, 0, 0}, {1, 1, 1}, -1, 0, 0},
      {"stock weighs in", 7, {3000, 100, 100}, {0, 1, 1}, -1, 0, 1},
      {"unused kinds are skipped", 6, {0, 900, 100}, {0, 1, 1}, -1, 0, 2},
      {"no used kind gives 0", 0, {5, 5, 5}, {1, 1, 1}, -1, 0, 0},
      // A harvester keeps its kind while that kind holds 1000 or less.
      {"keeps a poor kind", 7, {1000, 0, 5000}, {3, 0, 0}, 0, 0, 0},
      {"leaves a rich kind for a poor one", 7, {1001, 999, 5000}, {3, 0, 0}, 0, 0, 1},
      {"not for a poor candidate at 1000", 7, {2000, 1000, 5000}, {3, 0, 0}, 0, 0, 0},
      {"not within the tolerance", 3, {1100, 900, 0}, {0, 0, 0}, 0, 1000, 0},
      {"beyond the tolerance", 3, {1100, 900, 0}, {0, 0, 0}, 0, 100, 1},
  };
  for (const Case& c : cases) {
    SetRaceKinds(c.mask);
    Stock(h, c.stored[0], c.stored[1], c.stored[2]);
    EXPECT_EQ(h->ChooseResourceKind(c.counts, c.current, c.tolerance), c.kind) << c.what;
  }
}

TEST_F(AIHarvestTest, PaymentsCountForOneTickAndBuildingsAt80PerCent) {
  CAIPlayer* ai = AddComputer(0);
  CAIHarvestManager* h = ai->m_pHarvest;
  CCostProgress building;
  building.m_nKind = 0, building.m_nDuration = 300;
  building.m_nRequired[0] = 600, building.m_nPaid[0] = 100;
  CCostProgress unit;
  unit.m_nKind = 1, unit.m_nDuration = 0;  // no duration: one tick
  unit.m_nRequired[1] = 7;
  h->NotifyPaymentRegistered(building);
  h->NotifyPaymentRegistered(unit);
  EXPECT_EQ(h->m_arrResourcesCommittedThisTick[0], 500);
  EXPECT_EQ(h->m_arrResourcesToSpendIn1000Ticks[0], 1600);  // 600 x 1000 / 300 x 80 / 100
  EXPECT_EQ(h->m_arrResourcesCommittedThisTick[1], 7);
  EXPECT_EQ(h->m_arrResourcesToSpendIn1000Ticks[1], 7000);
  // Registered through the player and cleared by the brain's step whether
  // or not a phase runs (and even while the brain is off).
  ai->GetOwner()->RequestPayment(nullptr, &building);
  EXPECT_EQ(h->m_arrResourcesCommittedThisTick[0], 1000);
  ai->SetEnabled(false);
  ai->Step();
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(h->m_arrResourcesCommittedThisTick[k], 0);
    EXPECT_EQ(h->m_arrResourcesToSpendIn1000Ticks[k], 0);
  }
}

TEST_F(AIHarvestTest, StalledEconomyCountsQueuedResourceOrdersAndThisTicksPayments) {
  CAIPlayer* ai = AddComputer(0);
  CAIHarvestManager* h = ai->m_pHarvest;
  Stock(h, 400, 400, 400);
  const int32_t cost[3] = {300, 0, 0};
  // No harvesting capacity: the stock is enough while nothing is committed.
  EXPECT_TRUE(h->CanAfford(cost, false));
  h->m_arrResourcesCommittedThisTick[0] = 101;
  EXPECT_FALSE(h->CanAfford(cost, false));
  h->m_arrResourcesCommittedThisTick[0] = 100;
  EXPECT_TRUE(h->CanAfford(cost, false));
  // A queued production order for harvesters takes its costs first.
  SetRecord("Tank", {{0, 0x402025}, {61, 50}});
  CAIOrder* o = CAIOrder::Create(eCommandAddObjectToProduction, 15);
  o->m_ParamIDs[0] = Id("Tank");
  o->m_nKindKey = static_cast<int32_t>(eHarvester);
  ai->AddAIOrder(o);
  o->Release();
  EXPECT_FALSE(h->CanAfford(cost, false));
  // Harvesters and refineries are always affordable while sources last.
  EXPECT_TRUE(h->CanAffordObjectType(Id("Tank"), false));
  h->m_bSourcesRunningOut = 1;
  EXPECT_TRUE(h->CanAffordObjectType(Id("Tank"), false));
  h->m_arrResourcesCommittedThisTick[0] = 360;
  EXPECT_FALSE(h->CanAffordObjectType(Id("Tank"), false));
  EXPECT_FALSE(h->CanAffordAIOrder(nullptr, true));
}

TEST_F(AIHarvestTest, WantedHarvestersNeedAWayToHarvestAndStopAtTheMaximum) {
  CAIPlayer* ai = AddComputer(0);
  CAIHarvestManager* h = ai->m_pHarvest;
  // Neither a mine template nor harvesters the race can obtain.
  EXPECT_EQ(h->GetWantedHarvesters(), 0);
  ai->m_pCommander->m_dwKinds |= eHarvester;
  EXPECT_EQ(h->GetWantedHarvesters(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    CHarvester* unit = new CHarvester();
    h->NotifyAddUnit(unit);
    h->NotifyAddUnit(unit);  // listed once
    unit->Release();
  }
  EXPECT_EQ(h->GetHarvestingObjectCount(), 2);
  // The maximum after construction caps two harvesting objects at 0.
  EXPECT_EQ(h->GetWantedHarvesters(), 0);
  h->m_nMaxHarvestingObjects = 5;
  EXPECT_EQ(h->GetWantedHarvesters(), 2);
  // One more while the harvest rates fall short of the spending.
  h->m_arrResourcesToSpendIn1000Ticks[2] = 1;
  EXPECT_EQ(h->GetWantedHarvesters(), 3);
  // Not while the player holds 3000 of every kind, nor with the sources
  // running out.
  Stock(h, 3000, 3000, 3000);
  EXPECT_EQ(h->GetWantedHarvesters(), 2);
  h->m_bSourcesRunningOut = 1;
  EXPECT_EQ(h->GetWantedHarvesters(), 0);
  h->NotifyRemoveUnit(h->m_arrHarvesters[0]);
  EXPECT_EQ(h->GetHarvestingObjectCount(), 1);
}

TEST_F(AIHarvestTest, StuckComputerPlayerGetsFreeResourcesAtMostFourTimes) {
  CAIPlayer* ai = AddComputer(0);
  CAIHarvestManager* h = ai->m_pHarvest;
  int32_t have[3] = {};
  for (int32_t i = 0; i < 6; ++i) {
    Stock(h, 0, 0, 0);
    h->GiveFreeResources();
  }
  ai->GetOwner()->GetResourceAmounts(have, 0, 1, nullptr);
  EXPECT_EQ(h->m_nMaxCheatResources, 0);
  EXPECT_EQ(GetAIHarvestActivity().nFreeGrants, 4);
  // The reserve holds what its capacity takes of the 4 x 1500.
  EXPECT_GT(have[0], 0);
  // A player with stock, or one whose sources run out, gets nothing.
  h->m_nMaxCheatResources = 4;
  Stock(h, 1, 1, 1);
  h->GiveFreeResources();
  Stock(h, 0, 0, 0);
  h->m_bSourcesRunningOut = 1;
  h->GiveFreeResources();
  EXPECT_EQ(h->m_nMaxCheatResources, 4);
  // Nor does a user's player.
  CAIPlayer* user = AddComputer(1, 1);
  user->m_pHarvest->GiveFreeResources();
  EXPECT_EQ(user->m_pHarvest->m_nMaxCheatResources, 4);
}

TEST_F(AIHarvestTest, SourcesOutsideTheBaseArePreferredOnlyWhenAsked) {
  CAIPlayer* ai = AddComputer(0);
  CAIHarvestManager* h = ai->m_pHarvest;
  const int32_t sx = 12, sy = 20;
  m_World->m_levelHeader.starts[0].x = sx, m_World->m_levelHeader.starts[0].y = sy;
  // One place 10 cells from the start (inside the base), one 40 away.
  h->m_arrSources.push_back(Place(1, sx + 10, sy));
  h->m_arrSources.push_back(Place(1, sx + 40, sy));
  h->m_arrSources.push_back(Place(2, sx, sy + 3));
  const CResourceSourceLink* near = h->FindSource(1, sx, sy, false);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(AISourceCellX(*near), sx + 10);
  const CResourceSourceLink* far = h->FindSource(1, sx, sy, true);
  ASSERT_NE(far, nullptr);
  EXPECT_NE(AISourceCellX(*far), sx + 10);
  EXPECT_EQ(h->FindSource(-1, sx, sy, false)->m_nValues[1], 2);
  EXPECT_EQ(h->FindSource(0, sx, sy, false), nullptr);
  // Counted per kind; a place reaches 5 cells further.
  int32_t counts[3];
  h->CountSourcesAround(sx, sy, 6, counts);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[2], 1);
  EXPECT_EQ(h->GetDistanceToNearestSource(sx, sy), 3);
  // Places make their kind unlimited.
  int32_t safe[3];
  h->GetSafeSourceAmounts(safe);
  EXPECT_EQ(safe[0], 0);
  EXPECT_EQ(safe[1], kAIUnlimitedSource);
}

TEST_F(AIHarvestTest, SavedFormKeepsSourcesAndCountersAndRefusesDamage) {
  // Without an owner: the stream holds the manager alone.
  CAIHarvestManager manager;
  CAIHarvestManager* h = &manager;
  h->m_arrSources.push_back(Place(2, 7, 9));
  Stock(h, 10, 20, 30);
  h->m_arrResourcesToSpendIn1000Ticks[1] = 77;
  h->m_nMaxCheatResources = 2;
  h->m_nMaxHarvestingObjects = 6;
  h->m_bSourcesRunningOut = 1;
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteObjectRef(h);
    out->Close();
  }
  const std::vector<uint8_t> bytes = block.Bytes();
  {
    objtest::Block in;
    in.Assign(bytes);
    auto reader = objtest::Reader(in, kVersion211);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    ASSERT_EQ(reader->m_State, STREAM_OK);
    auto* loaded = dynamic_cast<CAIHarvestManager*>(back.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(HashOf(*loaded), HashOf(*h));
    ASSERT_EQ(loaded->m_arrSources.size(), 1u);
    EXPECT_EQ(AISourceCellX(loaded->m_arrSources[0]), 7);
    EXPECT_EQ(AISourceCellY(loaded->m_arrSources[0]), 9);
    EXPECT_EQ(loaded->m_nMaxHarvestingObjects, 6);
    reader->Close();
  }
  for (size_t length = 0; length + 1 < bytes.size(); length += 3) {
    objtest::Block in;
    in.Assign(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    auto reader = objtest::Reader(in, kVersion211);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    EXPECT_TRUE(!back || reader->m_State != STREAM_OK) << length;
    reader->Close();
  }
  // A count beyond the stream, a source kind and a resource kind out of
  // range.
  const uint8_t pattern[16] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  auto it = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(it, bytes.end());
  const size_t count = static_cast<size_t>(it - bytes.begin());
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  } damages[] = {{"count", count, 0x10000}, {"source kind", count + 8, 5}, {"resource kind", count + 12, 3}};
  for (const Damage& d : damages) {
    std::vector<uint8_t> bad = bytes;
    std::memcpy(bad.data() + d.at, &d.value, 4);
    objtest::Block in;
    in.Assign(bad);
    auto reader = objtest::Reader(in, kVersion211);
    std::unique_ptr<CSerializable> back(reader->ReadObjectRef());
    EXPECT_TRUE(!back || reader->m_State != STREAM_OK) << d.what;
    reader->Close();
  }
}

// Harvest rates per 1000 ticks: the larger load over the cycle; a harvester
// delivering to refineries (flag 0x1 of value 99) counts half; one without a
// kind yet counts for every kind.
TEST_F(AIHarvestTest, HarvestRatesTakeTheLargerLoadPerCycleAndHalfForRefineryDeliveries) {
  CAIPlayer* ai = AddComputer(0);
  CAIHarvestManager* h = ai->m_pHarvest;
  SetRecord("Tank", {{99, 0}, {102, 30}, {103, 50}, {104, 100}});
  SetRecord("Robot", {{99, 1}, {102, 40}, {103, 0}, {104, 200}});
  for (const char* name : {"Tank", "Robot"}) {
    CHarvester* unit = new CHarvester();
    unit->m_nParamID = Id(name);
    unit->m_pRecord = GetParamRecord(unit->m_nParamID);
    h->NotifyAddUnit(unit);
    unit->Release();
  }
  int32_t rates[3] = {-1, -1, -1};
  h->GetHarvestRates(rates);
  // 50 x 1000 / 100 = 500, and 40 x 1000 / 200 / 2 = 100.
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(rates[k], 600) << k;
}
