/*
 * Builds the fixtures of the world tests and runs a repeatable crowd scenario that checks the
 * world's object pass from outside. Place creates an object, leaves it held by the world's grid
 * and returns a borrowed pointer. PassOrder walks the block lists and reduces them to top owners.
 * In the scenario, Tick records the expected order, runs the world's update and then looks for
 * missed objects, while each object's callback compares its own turn with that record. Dead
 * objects stay referenced until these checks are done, and only then are they released and
 * replaced.
 */
#include "tests/game/world/world_test_util.h"

#include <algorithm>
#include <unordered_set>

#include "engine/Misc/int_math.h"
#include "game/objects/game_services.h"

namespace worldtest {

namespace {

// An empty cell list gives a model without a footprint, and the border step is then skipped.
CModelDesc MakeModel(std::vector<CFootprintCell> cells, int32_t height) {
  CModelDesc m;
  m.bNoFootprint = cells.empty();
  m.nHeight = height;
  m.footprints[0].cells = std::move(cells);
  // Border: the cells left and right of the footprint's row ends.
  if (!m.bNoFootprint) {
    // Both limits start at 0, so the range takes in the anchor cell. Cells -4..4 give border cells
    // -5 and 5, both in row 0.
    int8_t lo = 0, hi = 0;
    for (const CFootprintCell& c : m.footprints[0].cells) {
      lo = std::min(lo, c.dx);
      hi = std::max(hi, c.dx);
    }
    m.footprints[0].border[0] = {{static_cast<int8_t>(lo - 1), 0}, {static_cast<int8_t>(hi + 1), 0}};
    m.footprints[0].border[1] = m.footprints[0].border[0];
  }
  // Only footprint 0 is filled above, so its cells and border must be complete before the other
  // quadrants and the patterns are made from it.
  RotateFootprintQuadrants(&m);
  BuildModelPatterns(&m);
  return m;
}

}  // namespace

const CModelDesc& PointModel() {
  // Built once and kept for the whole run: objects store the address, and the scenario tells wide
  // objects by comparing it.
  static const CModelDesc m = MakeModel({}, 200);
  return m;
}

const CModelDesc& SmallModel() {
  static const CModelDesc m = MakeModel({{0, 0, 300}, {1, 0, 300}, {0, 1, 300}, {1, 1, 200}}, 300);
  return m;
}

const CModelDesc& WideModel() {
  static const CModelDesc m = [] {
    std::vector<CFootprintCell> cells;
    for (int8_t dx = -4; dx <= 4; ++dx) cells.push_back({dx, 0, 100});
    return MakeModel(cells, 100);
  }();
  return m;
}

std::unique_ptr<CWorld> MakeWorld(int32_t width, int32_t height) {
  auto world = std::make_unique<CWorld>();
  world->Create("test", width, height, 0);
  return world;
}

CTestObject* Place(CWorld* world, const CModelDesc* model, int32_t x, int32_t y, uint8_t heading, int32_t id,
                   int32_t presence) {
  CTestObject* o = new CTestObject(model, id, presence);
  o->m_nFlags |= OBJ_LIVE;
  CPosition pos;
  // Coordinates are cut to 16 bits. A 64-cell map ends at 64 * 256 = 16384, which fits.
  pos.x = static_cast<uint16_t>(x);
  pos.y = static_cast<uint16_t>(y);
  pos.z = static_cast<uint16_t>(world->GetHeight(x, y));
  CDirection dir;
  dir.heading = heading;
  o->CreatePosition(world, pos, dir, 1, 0, 0);
  // From here the grid's reference keeps the object alive. A caller that needs it after its
  // removal must take its own reference first.
  o->Release();
  return o;
}

std::vector<CStoreable*> PassOrder(CWorld* world) {
  std::vector<CStoreable*> order;
  std::unordered_set<CStoreable*> seen;
  seen.reserve(4096);
  for (int32_t by = 0; by < world->m_nBlocksY; ++by)
    for (int32_t bx = 0; bx < world->m_nBlocksX; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        // A wide object appears in several blocks through its parts. Climbing to the top owner
        // folds them into one entry, placed where the first of them is met.
        CStoreable* top = o;
        while (top->m_pOwner) top = top->m_pOwner;
        if (seen.insert(top).second) order.push_back(top);
      }
  return order;
}

int32_t CountObjects(CWorld* world) { return static_cast<int32_t>(PassOrder(world).size()); }

namespace {

struct Scenario {
  std::unique_ptr<CWorld> world;
  std::vector<CTestObject*> objects;  // each holds one reference of the scenario
  // Raw pointers, valid through a tick because the objects list keeps its references until Tick
  // has checked for misses.
  std::vector<CStoreable*> expected;
  size_t cursor = 0;
  int32_t tick = 0;
  int32_t nextId = 0;
  // Placement has its own seed, so spawning draws nothing from the random stream that drives the
  // wandering.
  uint32_t placeSeed = 77;
  // Ids are handed out consecutively and Spawn appends one entry for each, so the id is the index
  // even after objects die.
  std::vector<int32_t> lastTick;  // by object id
  ScenarioCheck* check;
  bool verify = false;  // keep the expected order and count misses

  int32_t Draw() { return RandomNext(placeSeed); }

  // PassOrder without a set: every object here is a CTestObject with an id.
  std::vector<int32_t> seenAt;
  void ExpectedOrder() {
    expected.clear();
    // New ids start at 0, which differs from the running tick because Tick counts up to 1 before
    // the first call.
    seenAt.resize(static_cast<size_t>(nextId), 0);
    for (int32_t by = 0; by < world->m_nBlocksY; ++by)
      for (int32_t bx = 0; bx < world->m_nBlocksX; ++bx)
        for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
          CStoreable* top = o;
          while (top->m_pOwner) top = top->m_pOwner;
          int32_t& seen = seenAt[static_cast<size_t>(static_cast<CTestObject*>(top)->m_nId)];
          if (seen != tick) {
            seen = tick;
            expected.push_back(top);
          }
        }
  }

  void Spawn() {
    // Ids 0, 10, 20 and so on are wide, with presence players 0, 2, 4, 6, 0 and so on.
    // Replacements continue the numbering, which keeps the share near a tenth.
    const bool wide = nextId % 10 == 0;
    int32_t x = 1024 + Draw() % (62 * 256 - 2048), y = 256 + Draw() % (62 * 256);
    int32_t id = nextId++;
    CTestObject* o = Place(world.get(), wide ? &WideModel() : &PointModel(), x, y, 0, id, wide ? id % 8 : -1);
    // Keeps a killed object readable until the end of its tick, when Tick tests its flag and
    // releases it.
    o->AddRef();
    // The callback holds the scenario's address, so the scenario must stay in place until the
    // callbacks are cleared.
    o->onUpdate = [this](CTestObject* self) { return OnUpdate(self); };
    lastTick.push_back(0);
    objects.push_back(o);
  }

  int32_t OnUpdate(CTestObject* self) {
    ++check->updates;
    if (self->m_Visual.pModel == &WideModel()) ++check->wideUpdates;
    int32_t& last = lastTick[static_cast<size_t>(self->m_nId)];
    if (last == tick) ++check->doubleUpdates;
    last = tick;
    // Objects killed before their turn drop out of the expected order.
    while (verify && cursor < expected.size() && expected[cursor] != self && !(expected[cursor]->m_nFlags & OBJ_LIVE)) {
      ++check->destroyedMidPass;
      ++cursor;
    }
    // Only a match moves the cursor. If a live object is skipped, the updates after it count as
    // out of order too, until that object gets its turn or dies.
    if (verify) {
      if (cursor < expected.size() && expected[cursor] == self)
        ++cursor;
      else
        ++check->outOfOrder;
    }

    // One draw feeds both steps, the turn and the kill tests. For r = 1000, x moves by 97 - 64 =
    // 33, y by 7 - 64 = -57, and the heading stays.
    int32_t r = RandomStream(1);
    CPosition pos = self->m_Pos;
    pos.x = static_cast<uint16_t>(std::clamp<int32_t>(pos.x + r % 129 - 64, 1024, 62 * 256));
    // Clamped as a signed number before the cast: 10 - 57 = -47 becomes 0 instead of wrapping to a
    // large coordinate.
    pos.y = static_cast<uint16_t>(std::clamp<int32_t>(pos.y + (r >> 7) % 129 - 64, 0, 64 * 256 - 1));
    pos.z = static_cast<uint16_t>(world->GetHeight(pos.x, pos.y));
    CDirection dir = self->m_Dir;
    dir.heading = static_cast<uint8_t>(dir.heading + (r & 3));
    self->SetPosition(pos, dir);
    if (r % 97 == 0) {
      // The list still holds objects killed earlier in this pass, hence the test of the live flag.
      // The extra draw happens only here, so the stream depends on the order of updates.
      CStoreable* victim = objects[static_cast<size_t>(RandomStream(1)) % objects.size()];
      if (victim != self && (victim->m_nFlags & OBJ_LIVE)) victim->Kill(nullptr, self, 0, 0);
    }
    if (r % 251 == 0) {
      self->Kill(nullptr, nullptr, 0, 0);
      return 0;
    }
    return 1;
  }

  void Tick() {
    ++tick;
    HeadlessServices::SetGameTick(static_cast<uint32_t>(tick));
    // Must precede the update, since objects change blocks as they move during the pass.
    if (verify) ExpectedOrder();
    cursor = 0;
    world->Update();
    // Objects that died in the pass are excused. Without verification the list is empty and
    // nothing is counted.
    for (CStoreable* o : expected) {
      auto* t = static_cast<CTestObject*>(o);
      if ((o->m_nFlags & OBJ_LIVE) && lastTick[static_cast<size_t>(t->m_nId)] != tick) ++check->missedUpdates;
    }
    // Drop the dead and replace them.
    size_t before = objects.size();
    // The predicate runs once for each element, so each dead object loses exactly one reference.
    // Survivors keep their order.
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [](CTestObject* o) {
                                   if (o->m_nFlags & OBJ_LIVE) return false;
                                   o->Release();
                                   return true;
                                 }),
                  objects.end());
    for (size_t i = objects.size(); i < before; ++i) Spawn();
  }
};

}  // namespace

// With a null check the counters go to a local and the order checks are off, but the objects
// behave the same.
void RunScenario(int32_t ticks, int32_t moveAt, const std::function<void(CWorld*, int32_t)>& onTick,
                 ScenarioCheck* check) {
  ScenarioCheck local;
  Scenario s;
  s.check = check ? check : &local;
  s.verify = check != nullptr;
  // Seeded before anything draws, so equal arguments replay the same run.
  SeedRandomStreams(4410);
  HeadlessServices::SetGameTick(0);
  s.world = MakeWorld(64, 64);
  // Gentle hills so heights vary with position.
  for (int32_t j = 0; j < 256; ++j)
    for (int32_t i = 0; i < 256; ++i) s.world->m_arrAltitudesEx.At(i, j) = static_cast<uint16_t>(4096 + (i * j) % 200);
  s.world->SetWind(40, 64);
  // Comes after the hills are laid, because Place takes each object's height from the terrain.
  for (int32_t i = 0; i < 1000; ++i) s.Spawn();
  for (int32_t t = 1; t <= ticks; ++t) {
    s.Tick();
    // Ticks count from 1, so a moveAt of 0 never matches.
    if (t == moveAt && !s.objects.empty()) {
      CStoreable* o = s.objects.front();
      CPosition pos = o->m_Pos;
      pos.x = static_cast<uint16_t>(pos.x + 1);
      o->SetPosition(pos, o->m_Dir);
    }
    if (onTick) onTick(s.world.get(), t);
  }
  for (CTestObject* o : s.objects) {
    // The grid may keep the object alive beyond this release, so the callback into the local
    // scenario has to go first.
    o->onUpdate = nullptr;
    o->Release();
  }
  s.objects.clear();
  s.world.reset();
}

}  // namespace worldtest
