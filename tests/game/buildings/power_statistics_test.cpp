// A player's power networks over real buildings, and the statistics counters
// buildings and their losses feed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/class_id.h"
#include "game/saves/saves.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/objects/objects_test_util.h"

namespace buildtest {

namespace {

// Builds small sets of real buildings for a player and checks the power networks that form, which
// consumers they feed and which statistics counters change. The first test runs a table of
// layouts: each row's pieces are placed in order, linked to their hosts, and compared with the
// expected networks after one explicit power update. The later tests rely on placement and removal
// to refresh the networks by themselves, then check the counters a killed building feeds, and last
// that networks and counters come through a save and load.
struct Piece {
  const char* record;
  int32_t cx, cy;
  int32_t host;  // index of the piece it is attached to, -1 none
};

// The expected lists also set how much is checked. The length of networkPower is the required
// number of networks, while an empty powered list checks no consumer. firstSupplied and
// firstDemand apply to network 0 alone.
struct PowerCase {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<int32_t> networkPower;  // total power of each network in order
  std::vector<int32_t> powered;       // powered state of each consumer in order
  int32_t firstSupplied, firstDemand;
};

// Takes a reference on the host for the pointer stored in the piece, so the host's count covers
// the link.
void Attach(CBuilding* b, CBuilding* host) {
  host->AddRef();
  b->m_pHost = host;
}

}  // namespace

TEST_F(BuildingsTest, PowerNetworksFormAndPowerConsumersInListOrder) {
  // The sums behind the totals: a 50 booster turns 100 into 150, and 195 is (100 + 30) * 1.5,
  // whereas adding 30 after the boost would give 180. Consumers need 40 each, so three ask for
  // 120, two are supplied with 80, and the third would pass 100. A consumer out of reach adds
  // nothing to the demand of network 0.
  const PowerCase cases[] = {
      {"two plants 8 cells apart stay apart", {{"Plant", 10, 10, -1}, {"Plant", 18, 10, -1}}, {100, 100}, {}, 0, 0},
      {"a relay between them joins them",
       {{"Plant", 10, 10, -1}, {"Plant", 18, 10, -1}, {"Relay", 14, 10, -1}},
       {200},
       {},
       0,
       0},
      {"the strongest booster counts",
       {{"Plant", 10, 10, -1}, {"Booster20", 11, 10, 0}, {"Booster50", 12, 10, 0}},
       {150},
       {},
       0,
       0},
      {"a plant add-on adds before the boost",
       {{"Plant", 10, 10, -1}, {"PlantAddon", 11, 10, 0}, {"Booster50", 12, 10, 0}},
       {195},
       {},
       0,
       0},
      {"zero-range sources on one host share a network",
       {{"Host", 10, 10, -1}, {"Plant0", 20, 20, 0}, {"Plant0", 22, 20, 0}},
       {100},
       {},
       0,
       0},
      {"zero-range sources on two hosts do not",
       {{"Host", 10, 10, -1}, {"Host", 30, 30, -1}, {"Plant0", 20, 20, 0}, {"Plant0", 22, 20, 1}},
       {50, 50},
       {},
       0,
       0},
      {"consumers past the power stay unpowered",
       {{"Plant", 10, 10, -1}, {"Consumer", 12, 10, -1}, {"Consumer", 13, 10, -1}, {"Consumer", 14, 10, -1}},
       {100},
       {1, 1, 0},
       80,
       120},
      {"a consumer out of reach stays unpowered",
       {{"Plant", 10, 10, -1}, {"Consumer", 30, 30, -1}},
       {100},
       {0},
       0,
       0},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt by hand for each row, so buildings of the row before cannot join its
    // networks. The calls stay paired with the SetUp before and the TearDown after the test body.
    TearDown();
    SetUp();
    CPlayer* p = AddPlayer(1);
    std::vector<CBuilding*> made, consumers;
    for (const Piece& piece : c.pieces) {
      CBuilding* b = Place(piece.record, p, piece.cx, piece.cy);
      ASSERT_NE(b, nullptr);
      // The host index points into the pieces already made, so a host must stand earlier in its
      // row than whatever is attached to it.
      if (piece.host >= 0) Attach(b, made[static_cast<size_t>(piece.host)]);
      made.push_back(b);
      if (std::string(piece.record) == "Consumer") consumers.push_back(b);
    }
    // Hosts are linked only after Place has returned, so the networks have to be worked out again
    // before boosters, add-ons and zero-range sources are judged by their host.
    p->UpdatePower(nullptr);
    // Stops the test on a wrong count, because the checks below index the networks directly.
    ASSERT_EQ(p->m_arrPowerNetworks.size(), c.networkPower.size());
    for (size_t i = 0; i < c.networkPower.size(); ++i)
      EXPECT_EQ(p->m_arrPowerNetworks[i].nTotalPower, c.networkPower[i]) << i;
    for (size_t i = 0; i < c.powered.size(); ++i) EXPECT_EQ(consumers[i]->m_bPowerOn, c.powered[i]) << i;
    EXPECT_EQ(p->m_arrPowerNetworks[0].nSupplied, c.firstSupplied);
    EXPECT_EQ(p->m_arrPowerNetworks[0].nDemand, c.firstDemand);
  }
}

TEST_F(BuildingsTest, PowerFollowsPlacementRemovalAndTransmitters) {
  CPlayer* p = AddPlayer(1);
  CBuilding* relay = Place("Relay", p, 10, 10);
  CBuilding* consumer = Place("Consumer", p, 11, 10);
  // A relay without power does not transmit and powers nothing.
  ASSERT_EQ(p->m_arrPowerNetworks.size(), 1u);
  EXPECT_FALSE(relay->m_nFlags & 0x40000);
  EXPECT_EQ(consumer->m_bPowerOn, 0);
  int32_t demand = 0, power = 0;
  // An unpowered consumer still belongs to the relay's network: the lookup succeeds and reports
  // its demand of 40 against a power of 0.
  EXPECT_TRUE(p->GetPowerNetworkValues(consumer, &demand, &power));
  EXPECT_EQ(demand, 40);
  EXPECT_EQ(power, 0);
  // A plant placed in reach joins the network: the relay transmits and the
  // consumer is powered at once.
  CBuilding* plant = Place("Plant", p, 14, 10);
  ASSERT_EQ(p->m_arrPowerNetworks.size(), 1u);
  EXPECT_TRUE(relay->m_nFlags & 0x40000);
  EXPECT_EQ(consumer->m_bPowerOn, 1);
  EXPECT_TRUE(p->GetPowerNetworkValues(consumer, &demand, &power));
  EXPECT_EQ(demand, 40);
  EXPECT_EQ(power, 100);
  // A second consumer of 40 fits beside the first; a fourth would not.
  int32_t nearest = 0;
  EXPECT_EQ(p->FindPowerNetworkFor(consumer, &nearest), 0);
  // Sets the supply by hand to two consumers' worth: 80 + 40 is 120, more than the plant's 100, so
  // the next search finds no network with room.
  p->m_arrPowerNetworks[0].nSupplied = 80;
  EXPECT_EQ(p->FindPowerNetworkFor(consumer, &nearest), -1);
  EXPECT_EQ(nearest, 0);
  // Removing the plant takes the power away again.
  plant->Remove(1);
  EXPECT_FALSE(relay->m_nFlags & 0x40000);
  EXPECT_EQ(consumer->m_bPowerOn, 0);
}

TEST_F(BuildingsTest, LossesCountBuildingsAndTheUnitsInside) {
  struct Case {
    const char* record;
    int32_t lostBuildings;
  } cases[] = {{"Depot", 1}, {"Bunker", 0}};  // a building without a carrier type counts only its units
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    TearDown();
    SetUp();
    CPlayer* owner = AddPlayer(1);
    CPlayer* enemy = AddPlayer(2);
    CBuilding* b = Place(c.record, owner, 20, 20);
    for (int32_t i = 0; i < 3; ++i) b->PutInside(Trooper(owner), 0);
    ASSERT_EQ(b->InsideCount(), 3);
    // The killer is an enemy trooper, so the same losses must show up twice: as lost for the owner
    // and as destroyed for the enemy.
    b->Kill(nullptr, Trooper(enemy), 0, 0);
    EXPECT_EQ(owner->m_arrStatistics[PLAYER_STAT_LOST_BUILDINGS], c.lostBuildings);
    EXPECT_EQ(owner->m_arrStatistics[PLAYER_STAT_LOST_INFANTRY], 3);
    // The offset of 1 into the destroyed counters equals the number the owner was added with.
    EXPECT_EQ(enemy->m_arrStatistics[PLAYER_STAT_DESTROYED_BUILDINGS + 1], c.lostBuildings);
    EXPECT_EQ(enemy->m_arrStatistics[PLAYER_STAT_DESTROYED_INFANTRY + 1], 3);
    EXPECT_EQ(enemy->m_arrStatistics[PLAYER_STAT_LOST_INFANTRY], 0);
  }
  // A finished player counts nothing more.
  CPlayer* owner = AddPlayer(3);
  owner->m_dwFlags |= PLAYER_FINISHED;
  CBuilding* b = Place("Depot", owner, 30, 30);
  // Both ways into the counters are tried on the finished player, a kill and a direct call, and
  // every counter must still be zero.
  b->Kill(nullptr, nullptr, 0, 0);
  owner->AddStatisticsObject(b, 2);
  for (int32_t v : owner->m_arrStatistics) EXPECT_EQ(v, 0);
}

}  // namespace buildtest

namespace buildtest {

TEST_F(BuildingsTest, PowerNetworksAndCountersSurviveSaveAndLoad) {
  CPlayer* p = AddPlayer(1);
  Place("Plant", p, 10, 10);
  Place("Relay", p, 13, 10);
  // Four consumers of 40 overload the single plant on purpose, so that supply and demand differ in
  // the saved network.
  for (int32_t x = 11; x < 15; ++x) Place("Consumer", p, x, 11);
  // Puts a count into the statistics before saving, so the check after loading does not compare
  // zeros.
  p->AddStatisticsObject(p->m_arrBuildings[0], 2);
  ASSERT_EQ(p->m_arrPowerNetworks.size(), 1u);
  ASSERT_EQ(p->m_arrPowerNetworks[0].arrConsumers.size(), 4u);
  const std::vector<uint8_t> bytes = SaveObject(p);
  CPlayer* back = dynamic_cast<CPlayer*>(LoadObject(bytes, SAVE_VERSION_TAG));
  ASSERT_NE(back, nullptr);
  m_Held.push_back(back);
  EXPECT_EQ(back->m_arrPowerNetworks[0].arrConsumers.size(), 4u);
  // The two members are the plant and the relay; consumers are kept in their own list.
  EXPECT_EQ(back->m_arrPowerNetworks[0].arrMembers.size(), 2u);
  ASSERT_EQ(back->m_arrPowerNetworks.size(), 1u);
  // Two consumers fit into 100, giving 80 supplied, while the demand counts all four, 4 * 40 =
  // 160.
  EXPECT_EQ(back->m_arrPowerNetworks[0].nSupplied, 80);
  EXPECT_EQ(back->m_arrPowerNetworks[0].nDemand, 160);
  EXPECT_EQ(back->m_arrStatistics[PLAYER_STAT_CREATED_INFANTRY], 2);
}

}  // namespace buildtest
