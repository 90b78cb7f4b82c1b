// The world's per-tick update: the order of its steps, the object pass
// (each object once, in block order, while objects destroy others and
// themselves), and the object grid's walks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/objects/game_services.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"
#include "game/world/world_services.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

using namespace worldtest;

namespace {

// Whether a bucket's entry order holds exactly its list, head to tail.
bool OrderMatchesList(const CObjectBucket& bucket) {
  uint32_t i = 0;
  for (CStoreable* o = bucket.m_pHead; o; o = o->m_pNext, ++i)
    if (i >= bucket.Order().Size() || bucket.Order().At(i) != o) return false;
  // The loop catches an order that is too short or differs; this catches one that is too long. A
  // list of 3 against an order of 4 leaves i at 3 and fails.
  return i == bucket.Order().Size() && bucket.Count() == static_cast<int32_t>(i);
}

}  // namespace

// The callback runs after the dead have been replaced, so the object count is back at 1000 each
// time it looks.
TEST(WorldTickTest, EveryObjectUpdatesOncePerTickInBlockOrder) {
  ScenarioCheck check;
  int32_t lastCount = 0, unmatchedOrders = 0;
  RunScenario(
      1000, 0,
      [&](CWorld* world, int32_t) {
        lastCount = CountObjects(world);
        // Adds one for each bucket that disagrees, summed over all ticks, so a mismatch that later
        // disappears still fails the test.
        for (int32_t i = 0; i < world->m_nBucketCount; ++i) unmatchedOrders += !OrderMatchesList(world->m_pBuckets[i]);
      },
      &check);
  EXPECT_EQ(unmatchedOrders, 0);
  EXPECT_EQ(lastCount, 1000);
  EXPECT_EQ(check.doubleUpdates, 0);
  EXPECT_EQ(check.missedUpdates, 0);
  EXPECT_EQ(check.outOfOrder, 0);
  // The scenario did what it is meant to exercise.
  EXPECT_GT(check.updates, 990000);
  // The bounds leave room for chance. About 1000 / 97, or 10, objects are picked as victims per
  // tick, and roughly half of those have not had their turn. That costs about 5 updates of 1000
  // per tick, or 5000 in the run, leaving near 995000.
  EXPECT_GT(check.destroyedMidPass, 100);
  EXPECT_GT(check.wideUpdates, 90000);
}

TEST(WorldTickTest, StepsRunInTheDesignedOrder) {
  // Static, so the lambdas can use it without a capture. It outlives a single run of the test and
  // is therefore cleared first.
  static std::vector<std::string> log;
  log.clear();
  auto world = MakeWorld(32, 32);
  CTestObject* o = Place(world.get(), &PointModel(), 1000, 1000);
  o->onUpdate = [](CTestObject*) {
    log.push_back("object");
    return 1;
  };
  CWorldHooks hooks;
  hooks.refillRouteAllowance = [] { log.push_back("allowance"); };
  hooks.stepMovementControllers = [](CWorld*) { log.push_back("movement"); };
  hooks.playerStep = [](CWorld*, CPlayer*) { log.push_back("player"); };
  hooks.playerVisibilityStep = [](CWorld*, CPlayer*) { log.push_back("visibility"); };
  // Answers 0, not finished, each time, and the mark is still asked on the last update.
  hooks.isTrackMarkFinished = [](CRefObject*) {
    log.push_back("tracks");
    return 0;
  };
  hooks.updateMapMarkers = [](CWorld*) { log.push_back("markers"); };
  hooks.playerPostStep = [](CWorld*, CPlayer*) { log.push_back("post"); };
  SetWorldHooks(hooks);
  world->AddTrackMark(new CTestTrackMark());
  // The pointer is no real player. It only fills the slot, and the hooks set above ignore their
  // arguments.
  world->SetPlayer(3, reinterpret_cast<CPlayer*>(world.get()));  // any non-null slot
  for (int i = 0; i < 11; ++i) world->Update();
  // The hooks are shared by all worlds in the process, so the defaults are put back for the tests
  // that follow.
  SetWorldHooks(CWorldHooks());
  world->SetPlayer(3, nullptr);
  // Takes the last eight entries, one for each expected step. A step that logged twice would push
  // "allowance" out of the window and fail the comparison.
  std::vector<std::string> tick11(log.end() - 8, log.end());
  EXPECT_EQ(tick11, (std::vector<std::string>{"allowance", "movement", "player", "visibility", "object", "tracks",
                                              "markers", "post"}));
  EXPECT_EQ(world->m_nTick, 11);
}

TEST(WorldTickTest, TimersAndMissionEnd) {
  auto world = MakeWorld(16, 16);
  CTestObject* o = Place(world.get(), &PointModel(), 100, 100);
  int updates = 0;
  o->onUpdate = [&](CTestObject*) {
    ++updates;
    return 1;
  };
  // Counts down once per update: 5 - 4 = 1 after four updates, and the fifth reaches the end and
  // reloads 5.
  world->SetTimer(2, 5);
  for (int i = 0; i < 4; ++i) world->Update();
  EXPECT_EQ(world->m_arrTimerCountdowns[2], 1);
  world->Update();
  EXPECT_EQ(world->m_arrTimerCountdowns[2], 5);  // fired and reloaded on the 5th update
  // The countdown stands at 5 here. A plain step would leave 4, so reading 5 again after one
  // update shows that the timer fired and reloaded.
  world->SetTimerDelay(2, -1);
  world->Update();
  EXPECT_EQ(world->m_arrTimerCountdowns[2], 5);  // fired on the next update
  // Timer index 8 is refused with a 0.
  EXPECT_EQ(world->SetTimer(8, 5), 0);
  // A timer of length 0 stays at 0 through an update and does not run below it.
  world->SetTimer(0, 0);
  world->Update();
  EXPECT_EQ(world->m_arrTimerCountdowns[0], 0);
  // One object update for each world update so far: 4 + 1 + 1 + 1.
  EXPECT_EQ(updates, 7);
  // After the mission's end the tick still advances, from 7 to 8, but the object is no longer
  // updated.
  world->m_bMissionEnd = 1;
  world->Update();
  EXPECT_EQ(updates, 7);
  EXPECT_EQ(world->m_nTick, 8);
}

TEST(WorldTickTest, SubSecondWrapsAtTheCurrentTickRate) {
  auto world = MakeWorld(8, 8);
  // At 10 ticks per second, nine updates stay within second 0 and the tenth starts second 1 with
  // the sub-second back at 0.
  HeadlessServices::SetTicksPerSecond(10);
  for (int i = 0; i < 9; ++i) world->Update();
  EXPECT_EQ(world->m_nSeconds, 0);
  world->Update();
  EXPECT_EQ(world->m_nSeconds, 1);
  EXPECT_EQ(world->m_nSubSecond, 0);
  // The rate is shared state outside the world, so it is set back for later tests.
  HeadlessServices::SetTicksPerSecond(30);
}

TEST(ObjectGridTest, RemovalRepairsARegisteredWalk) {
  auto world = MakeWorld(8, 8);
  CTestObject* a = Place(world.get(), &PointModel(), 100, 100, 0, 1);
  CTestObject* b = Place(world.get(), &PointModel(), 200, 100, 0, 2);
  CTestObject* c = Place(world.get(), &PointModel(), 300, 100, 0, 3);
  CObjectBucket* bucket = world->GetBucket(0, 0);
  // Placement appends, so the list reads 1, 2, 3. The expected ids in the table rely on that.
  ASSERT_EQ(bucket->m_pHead, a);
  struct Case {
    const char* name;
    int standOn;  // 1-based position the walk stands on when it is removed
    int expectNext;
  } cases[] = {{"head", 1, 2}, {"middle", 2, 3}};
  for (const Case& k : cases) {
    CObjectBucketIterator walk;
    // Registers the walk with the bucket, which lets a removal move it on while it stands on the
    // removed object.
    walk.Start(bucket, true);
    CStoreable* current = nullptr;
    for (int i = 0; i < k.standOn; ++i) current = walk.Next();
    // The grid holds the only other reference, so without this one the removal would free the
    // object that is put back below.
    current->AddRef();
    current->RemoveFromGrid();
    CStoreable* next = walk.Next();
    ASSERT_NE(next, nullptr) << k.name;
    EXPECT_EQ(static_cast<CTestObject*>(next)->m_nId, k.expectNext) << k.name;
    // The walk is ended before the list changes again, so the insertion does not meet a registered
    // walk.
    walk.Leave();
    // Put it back at its place for the next row.
    current->m_pWorld->InsertIntoBlock(current, 0, 0, k.standOn == 1);
    // The grid holds the object again, so the temporary reference can go.
    current->Release();
  }
  (void)b;
  (void)c;
}

TEST(ObjectGridTest, BucketOrderFollowsItsList) {
  std::vector<CTestObject*> objects;
  // The vector keeps the creation references, so an object taken out of the bucket stays valid for
  // later steps.
  for (int32_t id = 0; id < 12; ++id) objects.push_back(new CTestObject(&PointModel(), id));
  auto obj = [&](int32_t id) { return objects[static_cast<size_t>(id)]; };
  CObjectBucket bucket;
  // The rows build on each other: each step works on the list left by the row before, so they
  // cannot be reordered alone.
  struct Step {
    const char* name;
    char op;  // 'h' insert at head, 't' at tail, 'H' remove searched from the head, 'T' from the tail
    int32_t id;
    std::vector<int32_t> list;  // the list after the step
  } steps[] = {
      {"first at the tail", 't', 0, {0}},
      {"tail", 't', 1, {0, 1}},
      {"head makes room in front", 'h', 2, {2, 0, 1}},
      {"head again", 'h', 3, {3, 2, 0, 1}},
      {"remove the head", 'H', 3, {2, 0, 1}},
      {"head into the room left", 'h', 4, {4, 2, 0, 1}},
      {"remove the middle from the tail", 'T', 0, {4, 2, 1}},
      {"remove the tail from the head", 'H', 1, {4, 2}},
      {"not listed: nothing changes", 'H', 5, {4, 2}},
      {"remove the head", 'H', 4, {2}},
      {"remove the last", 'T', 2, {}},
      {"head of an empty list", 'h', 6, {6}},
      {"tail", 't', 7, {6, 7}},
  };
  for (const Step& s : steps) {
    if (s.op == 'h' || s.op == 't')
      bucket.Insert(obj(s.id), s.op == 'h');
    else
      bucket.Remove(obj(s.id), s.op == 'H');
    std::vector<int32_t> list;
    for (CStoreable* o = bucket.m_pHead; o; o = o->m_pNext) list.push_back(static_cast<CTestObject*>(o)->m_nId);
    EXPECT_EQ(list, s.list) << s.name;
    EXPECT_TRUE(OrderMatchesList(bucket)) << s.name;
  }
  // Many at the head, then every other one taken out.
  for (int32_t id = 8; id < 12; ++id) bucket.Insert(obj(id), true);
  // The table leaves 6, 7, and the four insertions make it 11, 10, 9, 8, 6, 7. Object 8 is
  // searched from the head and 10 from the tail, leaving 11, 9, 6, 7.
  for (int32_t id = 8; id < 12; id += 2) bucket.Remove(obj(id), id == 8);
  EXPECT_TRUE(OrderMatchesList(bucket));
  EXPECT_EQ(bucket.Count(), 4);
  bucket.Clear();
  EXPECT_EQ(bucket.Order().Size(), 0u);
  for (CTestObject* o : objects) {
    // Only the creation reference may remain. A higher count would mean that an insertion's
    // reference was not given back by Remove or Clear.
    EXPECT_EQ(o->GetRefCount(), 1) << o->m_nId;
    o->Release();
  }
}

TEST(ObjectGridTest, MultiBlockObjectsAndNestedWalks) {
  auto world = MakeWorld(16, 16);
  // Cell 6 is in block 1; the footprint reaches cells 2..10, blocks 0..2.
  CTestObject* wide = Place(world.get(), &WideModel(), 6 * 256 + 128, 1 * 256, 0, 7);
  // The object itself stands in one block and has one part for each of the other two.
  EXPECT_EQ(wide->m_CellParts.GetSize(), 2);
  int byBucket = 0;
  for (int bx = 0; bx < 3; ++bx) {
    CObjectBucketIterator walk;
    // A walk of a single bucket hands out the owner in place of a part, so the same pointer turns
    // up in all three blocks.
    walk.Start(world->GetBucket(bx, 0), false);
    while (CStoreable* o = walk.Next()) byBucket += o == wide;
  }
  EXPECT_EQ(byBucket, 3);
  Place(world.get(), &PointModel(), 3000, 3000, 0, 8);
  int outer = 0, inner = 0;
  {
    // The inner scope ends the walk before the count of running walks is tested below.
    CObjectAreaIterator walk(world.get(), true, true);
    EXPECT_EQ(walk.m_nDepth, 0);
    while (CStoreable* o = walk.NextObject()) {
      ++outer;
      if (o == wide) {
        // Started while the outer walk stands on the wide object. It must report both objects by
        // itself and leave the outer walk's place and its record of reported objects alone.
        CObjectAreaIterator nested(world.get(), false, true);
        EXPECT_EQ(nested.m_nDepth, 1);
        while (nested.NextObject()) ++inner;
      }
    }
  }
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(GetAreaWalkCount(), 0);
}

TEST(ObjectGridTest, BucketSavedFormAndDamagedLists) {
  RegisterStoreableClasses();
  auto w = MakeWorld(8, 8);
  CTestObject* a = Place(w.get(), &PointModel(), 100, 100);
  CTestObject* b = Place(w.get(), &PointModel(), 200, 100);
  objtest::Block block;
  {
    // A world saves its own grid: the bucket is written without its world
    // so that its objects are listed only here.
    a->m_pWorld = b->m_pWorld = nullptr;
    auto out = objtest::Writer(block);
    w->GetBucket(0, 0)->Save(out.get());
    // The objects are still on the world's grid, so their world has to be back before the world
    // goes on using them.
    a->m_pWorld = b->m_pWorld = w.get();
  }
  // Worlds are not counted: the test deletes any the stream made.
  auto dropLoadedWorlds = [&] {
    // Goes from the last index down, so a deletion that shortens the list does not make the loop
    // skip a world.
    for (int32_t i = GetWorldCount() - 1; i >= 0; --i)
      if (GetWorldAt(i) != w.get()) delete GetWorldAt(i);
  };
  {
    auto in = objtest::Reader(block);
    CObjectBucket copy;
    copy.Load(in.get());
    EXPECT_TRUE(in->IsOk());
    EXPECT_EQ(copy.Count(), 2);
  }
  // The loaded bucket has already gone out of scope, so its objects are let go before the worlds
  // they came with are deleted.
  dropLoadedWorlds();
  std::vector<uint8_t> bytes = block.Bytes();
  auto withCount = [&](uint32_t count) {
    std::vector<uint8_t> b = bytes;
    // The saved form starts with a four-byte object count. Only that is overwritten, so the count
    // disagrees with the data that follows.
    std::memcpy(b.data(), &count, 4);
    return b;
  };
  // The first object written again by identity: listed twice.
  std::vector<uint8_t> twice = withCount(3);
  uint32_t firstIdentity = 0;
  // The first object's identity follows the count. Appending it again with a count of 3 gives two
  // full objects and a repeat of the first.
  std::memcpy(&firstIdentity, &bytes[4], 4);
  twice.insert(twice.end(), reinterpret_cast<uint8_t*>(&firstIdentity), reinterpret_cast<uint8_t*>(&firstIdentity) + 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"count past the end", withCount(1000)}, {"listed twice", twice}, {"cut", {bytes.begin(), bytes.end() - 3}}};
  for (const Case& c : cases) {
    objtest::Block damaged;
    damaged.Assign(c.bytes);
    auto in = objtest::Reader(damaged);
    CObjectBucket copy;
    copy.Load(in.get());
    EXPECT_FALSE(in->IsOk()) << c.name;
    // Objects read before the error may already be listed. They are dropped before their worlds
    // are deleted.
    copy.Clear();
    dropLoadedWorlds();
  }
}

TEST(WorldTickTest, FirstTickAndActivation) {
  static std::vector<std::string> log;
  log.clear();
  auto world = MakeWorld(8, 8);
  CTestObject* o = Place(world.get(), &PointModel(), 100, 100);
  CWorldHooks hooks;
  hooks.playerFirstStart = [](CWorld*, CPlayer*) { log.push_back("first"); };
  hooks.playerVisibilityStep = [](CWorld*, CPlayer*) { log.push_back("visibility"); };
  hooks.playerSecondStart = [](CWorld*, CPlayer*) { log.push_back("second"); };
  hooks.playerSetActive = [](CWorld*, CPlayer*, int32_t active) { log.push_back("active " + std::to_string(active)); };
  SetWorldHooks(hooks);
  world->SetPlayer(0, reinterpret_cast<CPlayer*>(world.get()));
  // Runs the two start hooks with a visibility step between them, and marks the world started
  // without counting a tick.
  world->StartFirstTick();
  EXPECT_EQ(world->m_bStarted, 1);
  EXPECT_EQ(world->m_nTick, 0);
  world->SetActive(0);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "visibility", "second", "active 0"}));
  // The hooks go back to the defaults before the slot is emptied, so clearing it cannot add to the
  // log.
  SetWorldHooks(CWorldHooks());
  world->SetPlayer(0, nullptr);
  (void)o;
}
