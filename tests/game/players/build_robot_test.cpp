// The building order of a player: which build robot is chosen, what it is
// told, and the orders that go to the buildings layer instead.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/objects/command.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace build_robot_test {

std::vector<uint16_t> g_robotDeferred;
std::vector<int32_t> g_robotEvents;
CActive* g_inoperative = nullptr;

void RecordDeferred(CPlayer*, CCommand* command) { g_robotDeferred.push_back(command->m_nType); }
void RecordEvent(CPlayer*, int32_t type, int32_t, int32_t) { g_robotEvents.push_back(type); }
int32_t Operational(CActive* unit) { return unit != g_inoperative; }

int32_t Centre(int32_t cell) { return cell * 256 + 128; }

class BuildRobotTest : public PlayersTest {
 public:
  void SetUp() override {
    PlayersTest::SetUp();
    CPlayerServices s;
    s.executeDeferredOrder = RecordDeferred;
    s.postGameEvent = RecordEvent;
    s.unitOperational = Operational;
    SetPlayerServices(s);
    g_robotDeferred.clear();
    g_robotEvents.clear();
    g_inoperative = nullptr;
    p1 = AddPlayer(1);
    p2 = AddPlayer(2);
  }
  CTestUnit* Robot(CPlayer* owner, int32_t cx, int32_t cy, const char* type = "Robot") {
    CTestUnit* robot = AddUnit(owner, cx, cy, 0x102025);
    robot->SetTemplate(Id(type));
    return robot;
  }
  CTestUnit* Unit(CPlayer* owner, int32_t cx, int32_t cy) { return AddUnit(owner, cx, cy); }
  // A building order (type 44) the robot carries out or has queued.
  static CCommand* BuildOrder(int32_t cx, int32_t cy) { return Order(44, Centre(cx), Centre(cy)); }
  static void SetCurrent(CActive* robot, CCommand* order) {
    CRefObject::Release(&robot->m_pCommand);
    robot->m_pCommand = order;
  }
  static void Queue(CActive* robot, CCommand* order) {
    robot->m_Commands.Add(order);
    order->Release();
  }
  // Order 137 for a building type at a cell, run through the player's list.
  void OrderBuilding(CPlayer* p, const char* type, int32_t cx, int32_t cy, CActive* target = nullptr,
                     uint8_t direction = 64) {
    CCommand* c = Order(137, static_cast<uint16_t>(Centre(cx)), static_cast<uint16_t>(Centre(cy)));
    c->m_nValues[2] = direction;
    c->m_ParamIDs[0] = Id(type);
    if (target) c->SetTarget(target);
    p->SetCommand(c, {});
    c->Release();
    p->Step();
  }
  CPlayer* p1 = nullptr;
  CPlayer* p2 = nullptr;
};

}  // namespace build_robot_test

using namespace build_robot_test;

TEST_F(BuildRobotTest, ChoiceOfTheRobot) {
  struct Case {
    const char* what;
    std::function<void(BuildRobotTest&, std::vector<CTestUnit*>&)> setup;
    int32_t want;  // index of the robot chosen, -1 none
  };
  // Robots are made in the order their case lists; the target is cell (32, 32).
  const Case cases[] = {
      {"the nearer of two idle robots",
       [](BuildRobotTest& t, std::vector<CTestUnit*>& r) {
         r.push_back(t.Robot(t.p1, 10, 32));
         r.push_back(t.Robot(t.p1, 40, 32));
       },
       1},
      {"equal travel keeps the earlier robot",
       [](BuildRobotTest& t, std::vector<CTestUnit*>& r) {
         r.push_back(t.Robot(t.p1, 28, 32));
         r.push_back(t.Robot(t.p1, 36, 32));
       },
       0},
      // Near but with two building orders: 2 x 1280 and the legs through both
      // sites (8 + 8 + 2 cells) lose against 12 cells of plain travel.
      {"building orders ahead are charged",
       [](BuildRobotTest& t, std::vector<CTestUnit*>& r) {
         r.push_back(t.Robot(t.p1, 30, 32));
         SetCurrent(r[0], BuildOrder(30, 40));
         Queue(r[0], BuildOrder(30, 32));
         Queue(r[0], Order(6, Centre(60), Centre(60)));  // not a building order: free
         r.push_back(t.Robot(t.p1, 44, 32));
       },
       1},
      {"one building order ahead is cheaper than a long way",
       [](BuildRobotTest& t, std::vector<CTestUnit*>& r) {
         r.push_back(t.Robot(t.p1, 30, 32));
         SetCurrent(r[0], BuildOrder(31, 32));
         r.push_back(t.Robot(t.p1, 60, 32));
       },
       0},
      {"an inoperative robot is passed over for a far one",
       [](BuildRobotTest& t, std::vector<CTestUnit*>& r) {
         r.push_back(t.Robot(t.p1, 33, 32));
         g_inoperative = r[0];
         r.push_back(t.Robot(t.p1, 2, 2));
       },
       1},
      {"an inoperative robot is still taken when it is the only one",
       [](BuildRobotTest& t, std::vector<CTestUnit*>& r) {
         r.push_back(t.Robot(t.p1, 33, 32));
         g_inoperative = r[0];
       },
       0},
      {"robots of another race, robots that do not build and plain units never",
       [](BuildRobotTest& t, std::vector<CTestUnit*>& r) {
         r.push_back(t.Robot(t.p1, 32, 32, "Robot2"));
         r.push_back(t.Robot(t.p1, 32, 33, "Idler"));
         r.push_back(t.Unit(t.p1, 32, 31));
         r.push_back(t.Robot(t.p2, 32, 30));
       },
       -1},
  };
  for (const Case& c : cases) {
    std::vector<CTestUnit*> robots;
    c.setup(*this, robots);
    CActive* chosen = p1->PickBuildRobot(Centre(32), Centre(32));
    EXPECT_EQ(chosen, c.want < 0 ? nullptr : robots[static_cast<size_t>(c.want)]) << c.what;
    for (CTestUnit* r : robots) {
      r->Remove(1);
      p1->RemoveObject(r, nullptr, 0);
      p2->RemoveObject(r, nullptr, 0);
    }
    g_inoperative = nullptr;
  }
}

TEST_F(BuildRobotTest, TheRobotIsSentToTheSite) {
  CTestUnit* idle = Robot(p1, 20, 20);
  CTestUnit* busy = Robot(p1, 50, 50);
  OrderBuilding(p1, "Hall", 22, 20);
  EXPECT_EQ(idle->taken, (std::vector<uint16_t>{44}));
  ASSERT_EQ(p1->m_arrRobotOrders.size(), 1u);
  const PlannedPlace& place = p1->m_arrRobotOrders[0];
  EXPECT_EQ(place.nType, Id("Hall"));
  EXPECT_EQ(place.x, 22);
  EXPECT_EQ(place.y, 20);
  EXPECT_EQ(place.nDirection, 64);
  EXPECT_EQ(g_robotEvents, (std::vector<int32_t>{PLAYER_EVENT_ROBOT_ORDER_ADDED}));
  EXPECT_TRUE(g_robotDeferred.empty());
  // A robot at work on a building gets the site queued behind it: 120, 44, 121.
  SetCurrent(busy, BuildOrder(50, 51));
  idle->Remove(1);
  p1->RemoveObject(idle, nullptr, 0);
  p1->m_arrRobotOrders.clear();
  OrderBuilding(p1, "Hall", 52, 50);
  EXPECT_EQ(busy->taken, (std::vector<uint16_t>{120, 44, 121}));
}

TEST_F(BuildRobotTest, TargetsAndLimits) {
  CTestUnit* near = Robot(p1, 20, 20);
  CTestUnit* far = Robot(p1, 60, 60);
  CTestUnit* tank = AddUnit(p1, 21, 21);
  // A robot named as the target goes even when another is nearer.
  OrderBuilding(p1, "Hall", 22, 20, far);
  EXPECT_EQ(far->taken, (std::vector<uint16_t>{44}));
  // The race's delivery limit (1) lets an order through while at most one
  // robot order is open: the third is refused.
  OrderBuilding(p1, "Hall", 23, 20, tank);  // not a robot: the best robot goes
  EXPECT_EQ(near->taken, (std::vector<uint16_t>{44}));
  EXPECT_EQ(p1->m_arrRobotOrders.size(), 2u);
  OrderBuilding(p1, "Hall", 24, 20);
  EXPECT_EQ(p1->m_arrRobotOrders.size(), 2u);
  EXPECT_EQ(near->taken.size() + far->taken.size(), 2u);
  // A robot of another player as the target: refused, nothing changes.
  p1->m_arrRobotOrders.clear();
  CTestUnit* theirs = Robot(p2, 22, 22);
  OrderBuilding(p1, "Hall", 22, 20, theirs);
  EXPECT_TRUE(theirs->taken.empty());
  EXPECT_TRUE(p1->m_arrRobotOrders.empty());
  // Not a building type: refused.
  OrderBuilding(p1, "Tank", 22, 20);
  EXPECT_TRUE(p1->m_arrRobotOrders.empty());
  EXPECT_TRUE(g_robotDeferred.empty());
}

TEST_F(BuildRobotTest, OrdersForTheBuildingsLayer) {
  Robot(p1, 20, 20);
  // A paid site is reserved by the player while the race's slots last.
  OrderBuilding(p1, "Depot", 22, 20);
  EXPECT_TRUE(g_robotDeferred.empty());
  ASSERT_EQ(p1->m_arrReservedSlots.size(), 1u);
  EXPECT_EQ(p1->m_arrReservedSlots[0].x, 22);
  p1->m_arrReservedSlots.resize(2);
  OrderBuilding(p1, "Depot", 22, 20);
  EXPECT_EQ(p1->m_arrReservedSlots.size(), 2u);
  // A building that needs a target is never a robot's: with none it fails,
  // with one it is created at once.
  OrderBuilding(p1, "Gate", 22, 20);
  EXPECT_TRUE(g_robotDeferred.empty());
  OrderBuilding(p1, "Gate", 22, 20, AddUnit(p1, 3, 3));
  EXPECT_EQ(g_robotDeferred.size(), 1u);
  // A race that does not build through robots creates buildings at once.
  CPlayer* p3 = AddPlayer(3, 3);
  OrderBuilding(p3, "Hall", 22, 20);
  EXPECT_EQ(g_robotDeferred.size(), 2u);
  EXPECT_TRUE(p1->m_arrRobotOrders.empty());
}
