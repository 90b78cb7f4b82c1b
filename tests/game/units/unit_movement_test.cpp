// The movement controller base: slot defaults, the owner reference in the
// saved form, and the pose operations every controller uses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/Misc/object_stream.h"
#include "game/objects/object_factory.h"
#include "game/units/unit.h"
#include "game/units/flying_movement.h"
#include "game/units/unit_movement.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace unit_movement_test {

// A controller that records the calls the base makes.
class CRecordingMovement : public CUnitMovement {
 public:
  // The empty overrides leave the owner where it is, so a pose changes in these tests through the
  // base's operations or a direct call, not through the controller's own driving.
  void SetSpeed(int32_t, int32_t) override {}
  void ClearAvoidance() override {}
  int32_t Update() override { return 0; }
  // Keeps the five arguments in call order, which lets a test see what the base passes on when it
  // turns one call into another.
  void MoveTo(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t force) override {
    moves.push_back({x, y, dir, groupId, force});
  }
  void TurnTo(int32_t) override {}
  void DriveStraightTo(int32_t, int32_t) override {}
  void SlideTo(int32_t, int32_t) override {}
  void Stop() override {}
  // One field answers both this and IsMoving, so setting busy makes the unit look occupied
  // whichever of the two is asked.
  int32_t IsBusy() override { return busy; }
  int32_t IsMoving() override { return busy; }
  int32_t IsTurning() override { return 0; }
  void GetPosition(int32_t* x, int32_t* y, int32_t* dir) override {
    *x = GetUnitPosition().x, *y = GetUnitPosition().y, *dir = GetUnitDirection().heading;
  }
  // The destination is the present position, as for a controller with nowhere to go.
  void GetDestination(int32_t* x, int32_t* y, int32_t* dir) override { GetPosition(x, y, dir); }
  int32_t GetCourse() override { return 0; }
  int32_t GetTurnSide() override { return 1; }
  void Replan() override {}

  std::vector<std::vector<int32_t>> moves;
  int32_t busy = 0;
};

// A unit whose started orders are recorded.
class CRecordingUnit : public CUnit {
 public:
  // Records the order and answers 1 without calling the base class. The order is therefore not
  // carried out and the unit stays where it was placed.
  int32_t StartCommand(CCommand* order, int32_t, int32_t) override {
    started.push_back({order->m_nType, order->m_nValues[0], order->m_nValues[1]});
    return 1;
  }
  std::vector<std::vector<int32_t>> started;
};

// Builds a unit by hand, without a parameter record. The model, radius and controller are set
// before the unit goes onto the map. The caller gets a reference and has to call Remove and then
// Release while the world still exists.
CRecordingUnit* PlaceUnit(CWorld* world, int32_t x, int32_t y, uint8_t heading, int32_t radius, int32_t busy = 0) {
  CRecordingUnit* unit = new CRecordingUnit();
  unit->m_Visual.pModel = &worldtest::PointModel();
  unit->m_nRadius = radius;
  auto* controller = new CRecordingMovement();
  controller->busy = busy;
  unit->SetMovement(controller);
  CPosition pos;
  pos.x = static_cast<uint16_t>(x), pos.y = static_cast<uint16_t>(y);
  CDirection dir;
  dir.heading = heading;
  // The qualified name calls the CStoreable version directly and skips overrides further down the
  // hierarchy.
  unit->CStoreable::CreatePosition(world, pos, dir, 0, 0, 0);
  return unit;
}

}  // namespace unit_movement_test

using namespace unit_movement_test;

TEST(UnitMovementTest, MoveToPointDropsTheFormationValue) {
  CRecordingMovement m;
  // The two calls differ just in the fifth argument, 99 against 0, and must leave identical
  // records.
  m.MoveToPoint(100, 200, 64, 7, 99, 1);
  m.MoveToPoint(100, 200, 64, 7, 0, 1);
  ASSERT_EQ(m.moves.size(), 2u);
  EXPECT_EQ(m.moves[0], (std::vector<int32_t>{100, 200, 64, 7, 1}));
  EXPECT_EQ(m.moves[0], m.moves[1]);
  EXPECT_EQ(m.GetClassID(), 0u);
}

TEST(UnitMovementTest, OwnerAndWorldAreReachedThroughThePoseOperations) {
  auto world = worldtest::MakeWorld(32, 32);
  CRecordingUnit* unit = PlaceUnit(world.get(), 5 * 256 + 10, 7 * 256 + 20, 0, 64);
  CUnitMovement* m = unit->GetMovement();
  EXPECT_EQ(m->GetOwner(), unit);
  EXPECT_EQ(m->GetUnit(), unit);
  EXPECT_EQ(m->GetWorld(), world.get());
  // 5 * 256 + 10 = 1290 lies in cell 5 and 7 * 256 + 20 = 1812 in cell 7, since a cell is 256
  // wide.
  EXPECT_EQ(m->GetUnitCellX(), 5);
  EXPECT_EQ(m->GetUnitCellY(), 7);

  // On the grid a new pose moves the unit between blocks.
  CPosition far = unit->m_Pos;
  far.x = 20 * 256;
  m->SetUnitPose(far, CDirection{32, 0, 0});
  EXPECT_EQ(unit->m_Pos.x, 20 * 256);
  // Moving from cell 5 to cell 20 changes the block from 1 to 5, which agrees with blocks four
  // cells wide; y stays in block 1. The old block must be empty, or the unit would be listed
  // twice.
  EXPECT_EQ(world->GetBlockHead(5, 1), unit);
  EXPECT_EQ(world->GetBlockHead(1, 1), nullptr);
  m->SetUnitYaw(96);
  EXPECT_EQ(unit->m_Dir.heading, 96);
  EXPECT_EQ(unit->m_Visual.particleDir[0], 96);

  // A non-unit owner is no unit; an owner off the map is turned in place.
  CActive building;
  CRecordingMovement air;
  air.AttachToUnit(&building);
  EXPECT_EQ(air.GetUnit(), nullptr);
  EXPECT_EQ(air.GetWorld(), nullptr);
  // Cleared so that the turned flag seen below can come from SetUnitDirection alone.
  building.m_nFlags = 0;
  air.SetUnitDirection(10, 20, 30);
  EXPECT_EQ(building.m_Dir, (CDirection{10, 20, 30}));
  EXPECT_TRUE(building.m_nFlags & OBJ_TURNED);
  EXPECT_EQ(building.m_Visual.particleDir[2], 30);
  EXPECT_FALSE(building.m_nFlags & OBJ_ON_GRID);

  unit->Remove(1);
  unit->Release();
}

TEST(UnitMovementTest, PushUnitsAheadOrdersIdleGroundUnitsInFrontAside) {
  auto world = worldtest::MakeWorld(32, 32);
  // The pusher faces +y (heading 0); units ahead, behind, far away, busy.
  CRecordingUnit* pusher = PlaceUnit(world.get(), 4096, 4096, 0, 64);
  // Stands 20 to the side and 150 in front, so it is in the way of the pusher.
  CRecordingUnit* ahead = PlaceUnit(world.get(), 4096 + 20, 4096 + 150, 0, 64);
  CRecordingUnit* behind = PlaceUnit(world.get(), 4096, 4096 - 150, 0, 64);
  CRecordingUnit* far = PlaceUnit(world.get(), 4096, 4096 + 900, 0, 64);
  // Also in front, but its controller reports busy, which is the one reason it gets no order.
  CRecordingUnit* busy = PlaceUnit(world.get(), 4096 - 30, 4096 + 120, 0, 64, 1);
  EXPECT_EQ(pusher->GetMovement()->PushUnitsAhead(64), 0);
  // In numbers, 150 * 768 / 160 = 720 and 20 * 768 / 160 = 96, so the order leads to (4836, 4342).
  // The offsets are swapped between the axes, which sends a unit straight ahead mainly sideways.
  ASSERT_EQ(ahead->started.size(), 1u);
  // d = 150 + 20 / 2 = 160: (x + dy * 768 / d, y + dx * 768 / d).
  EXPECT_EQ(ahead->started[0],
            (std::vector<int32_t>{eCommandMove, 4096 + 20 + 150 * 768 / 160, 4096 + 150 + 20 * 768 / 160}));
  EXPECT_TRUE(behind->started.empty());
  EXPECT_TRUE(far->started.empty());
  EXPECT_TRUE(busy->started.empty());
  // Facing away from everyone the way is clear.
  pusher->GetMovement()->SetUnitYaw(128 + 64);
  // The answer is 1 for a clear way and 0 for a blocked one. No unit has moved since the first
  // call, because orders are merely recorded, so the new heading alone changes the result.
  EXPECT_EQ(pusher->GetMovement()->PushUnitsAhead(64), 1);

  for (CRecordingUnit* u : {pusher, ahead, behind, far, busy}) {
    u->Remove(1);
    u->Release();
  }
}

TEST(UnitMovementTest, SavedFormIsTheOwnerReference) {
  // Has to come before the read, where the stream creates the owner again.
  RegisterActiveClass();
  CActive* owner = new CActive();
  CCommand* order = new CCommand(eCommandMove);
  CRecordingMovement m, none, wrong;
  m.AttachToUnit(owner);
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteRef(owner);
    m.Save(out.get());  // the owner again: its identity only
    none.Save(out.get());
    // The order is written in full first, so the reference after it can be resolved and fails on
    // its type, not on an unknown object.
    out->WriteRef(order);
    out->WriteObjectRef(order);  // a controller whose owner is an order
    EXPECT_TRUE(out->IsOk());
  }
  auto in = objtest::Reader(block);
  CActive* ownerBack = in->ReadRefAs<CActive>();
  ASSERT_NE(ownerBack, nullptr);
  CRecordingMovement back, backNone, backWrong;
  back.Load(in.get());
  // Attached beforehand, so a null owner afterwards proves that Load clears the old one.
  backNone.AttachToUnit(ownerBack);
  backNone.Load(in.get());
  // Checked before the mistyped owner is loaded, since that load puts the stream into its failed
  // state.
  EXPECT_TRUE(in->IsOk());
  EXPECT_EQ(back.GetOwner(), ownerBack);
  EXPECT_EQ(backNone.GetOwner(), nullptr);
  CCommand* orderBack = in->ReadRefAs<CCommand>();
  backWrong.Load(in.get());
  EXPECT_EQ(backWrong.GetOwner(), nullptr);
  EXPECT_FALSE(in->IsOk());
  (void)orderBack;
  in.reset();  // frees what the stream created: the owner and order read are borrowed
  owner->Release();
  order->Release();
}

namespace unit_movement_test {

// A flying controller with nothing but the shared flight state.
class CPlainFlier : public CUnitFlyingMovement {
 public:
  // Declaring the constructor with a radius suppresses the implicit default one, which the loading
  // tests need.
  CPlainFlier() = default;
  explicit CPlainFlier(int32_t radius) : CUnitFlyingMovement(radius) {}
  void SetSpeed(int32_t, int32_t) override {}
  int32_t Update() override { return 0; }
  // Stores the point in the shared flight state, so two fliers sent to different points differ in
  // their hash.
  void MoveTo(int32_t x, int32_t y, int32_t, int32_t, int32_t) override { m_ptTarget.x = x, m_ptTarget.y = y; }
  void TurnTo(int32_t) override {}
  void DriveStraightTo(int32_t, int32_t) override {}
  void SlideTo(int32_t, int32_t) override {}
  void Stop() override {}
  int32_t IsBusy() override { return 0; }
  int32_t IsMoving() override { return 0; }
  int32_t IsTurning() override { return 0; }
  void GetPosition(int32_t* x, int32_t* y, int32_t* dir) override { *x = *y = *dir = 0; }
  void GetDestination(int32_t* x, int32_t* y, int32_t* dir) override { *x = *y = *dir = 0; }
  int32_t GetCourse() override { return 0; }
  int32_t GetTurnSide() override { return 1; }
  void Replan() override {}
};

// Two controllers are compared through this one value instead of field by field.
uint64_t HashOf(const CUnitMovement& m) {
  CStateHash h;
  m.HashState(h);
  return h.Value();
}

}  // namespace unit_movement_test

TEST(UnitMovementTest, FlyingBaseStartsWithItsInitialValues) {
  // A radius below 64 is raised to 64, so 20 becomes 64, while 300 is kept.
  CPlainFlier small(20), large(300);
  EXPECT_EQ(small.m_nRadius, 64);
  EXPECT_EQ(large.m_nRadius, 300);
  EXPECT_EQ(small.m_nState, 8);
  EXPECT_EQ(small.m_nFlags, 2);
  EXPECT_EQ(small.m_nAgility, 64);
  EXPECT_EQ(small.m_nMaxSpeed, 64);
  EXPECT_EQ(small.m_nFinalDir, -1);
  EXPECT_EQ(small.m_nLandX, -1);
  EXPECT_EQ(small.m_nLandY, -1);
}

TEST(UnitMovementTest, FlyingStateRoundTripsAndOldFloatsConvert) {
  CPlainFlier m(100);
  m.m_nState = 3, m.m_nYaw = 10, m.m_nTargetRoll = 7, m.m_nFinalDir = 99, m.m_ptPos = {1, 2, 3};
  m.m_vSteer = {-4, 5, -6}, m.m_nCloseCount = 11, m.m_nMaxSpeed = 40;
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    m.Save(out.get());
  }
  // 4 (owner) + 7 bytes + 39 words.
  ASSERT_EQ(block.size, 4u + 7u + 39u * 4u);
  {
    auto in = objtest::Reader(block);
    // Starts from default values, so an equal hash has to come from what Load read.
    CPlainFlier back;
    back.Load(in.get());
    EXPECT_TRUE(in->IsOk());
    EXPECT_EQ(HashOf(back), HashOf(m));
  }
  // Format 2.2: agility and maximum speed rounded, the predicted and
  // steering words truncated.
  std::vector<uint8_t> bytes = block.Bytes();
  // Words start after the 4 owner bytes and 7 single bytes, so word 17 is at 11 + 68 = 79. That
  // offset is not aligned for a float, hence the memcpy.
  auto putFloat = [&](int32_t word, float value) { std::memcpy(&bytes[11 + 4 * word], &value, 4); };
  // The second case fixes the rounding of a half: 40.5 gives 40, where plain half-up rounding
  // would give 41.
  struct Case {
    float maxSpeed;
    int32_t expect;
  } cases[] = {{40.6f, 41}, {40.5f, 40}};
  for (const Case& c : cases) {
    putFloat(17, 64.0f);
    putFloat(18, c.maxSpeed);
    // Fills nine words. Word 19 is the predicted x, where 99.9 becomes 99; in the others -2.7
    // becomes -2, which tells truncation towards zero from rounding down to -3.
    for (int32_t w = 19; w <= 27; ++w) putFloat(w, w == 19 ? 99.9f : -2.7f);
    objtest::Block old;
    old.Assign(bytes);
    auto in = objtest::Reader(old, objtest::kVersion22);
    CPlainFlier back;
    back.Load(in.get());
    EXPECT_TRUE(in->IsOk());
    EXPECT_EQ(back.m_nMaxSpeed, c.expect) << c.maxSpeed;
    EXPECT_EQ(back.m_nAgility, 64);
    EXPECT_EQ(back.m_ptPredicted.x, 99);
    EXPECT_EQ(back.m_vSteer.z, -2);
    EXPECT_EQ(back.m_nCloseCount, 11);  // read as written
  }
}

TEST(UnitMovementTest, FlyingMoveToPointIgnoresTheFormation) {
  CPlainFlier a, b;
  // The fifth argument, 77, has no counterpart in the MoveTo call below, so equal hashes show that
  // it leaves no trace in the state.
  a.MoveToPoint(300, 400, 5, 2, 77, 0);
  b.MoveTo(300, 400, 5, 2, 0);
  EXPECT_EQ(HashOf(a), HashOf(b));
}
