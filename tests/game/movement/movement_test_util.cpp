/*
 * Builds headless worlds holding test units with land controllers, steps them until nothing is
 * left to do, and turns their state into bytes and back. A unit's Update steps its controller, and
 * the traffic callbacks at the top reach the same controller when a unit must give way. Units
 * walks the world's block lists, and the idle check and the save both rely on that walk. The
 * fixture clears the process-wide numbering and movement state, then installs the callbacks and
 * the controller maker. Its teardown takes them out again.
 */
#include "tests/game/movement/movement_test_util.h"

#include <algorithm>
#include <cmath>

#include "engine/Misc/int_math.h"
#include "game/movement/movement_wiring.h"
#include "game/movement/unit_land_manager.h"
#include "game/players/player_services.h"
#include "game/objects/command.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_numbering.h"
#include "tests/game/world/world_test_util.h"
#include "tests/game/objects/objects_test_util.h"

namespace movetest {

namespace movement_test_util {

// Units of another class answer 0, since the cast gives null; the same holds for Ignored.
int32_t CanMakeWay(CStoreable* unit) {
  CLandTestUnit* u = dynamic_cast<CLandTestUnit*>(unit);
  return u && u->CanMakeWay();
}
int32_t Ignored(CStoreable* unit) {
  CLandTestUnit* u = dynamic_cast<CLandTestUnit*>(unit);
  return u && u->m_bIgnored;
}
// Sends the unit to a point clamped to 16 cells inside the map edges. In a 64-cell world w is (64
// - 16) * 256 = 12288, so an x of 15000 becomes 12288 and an x of 100 becomes 4096.
void MoveAside(CStoreable* unit, int32_t x, int32_t y) {
  CLandTestUnit* u = dynamic_cast<CLandTestUnit*>(unit);
  if (!u || !u->Move()) return;
  ++u->m_nAsideCount;
  const int32_t w = (unit->m_pWorld->GetWidthInCells() - 16) * 256, h = (unit->m_pWorld->GetHeightInCells() - 16) * 256;
  x = x < 4096 ? 4096 : (x > w ? w : x);
  y = y < 4096 ? 4096 : (y > h ? h : y);
  // Goes straight to the controller rather than through Order, so the recorded order point stays
  // as it was.
  u->Move()->Stop();
  u->Move()->MoveTo(x, y, -1, -1, 0);
}

void Register() {
  // A function-local static is built on the first call and lasts until the process ends, so the
  // SetUp of later cases does not register the class again.
  static CObjectFactoryRegistration<CLandTestUnit> unit(CLandTestUnit::kClassID);
}

}  // namespace movement_test_util

// Needs a controller, as Move() is used unchecked. The order is recorded as well as sent on,
// because CanMakeWay depends on m_bOrdered and the save keeps all three fields.
void CLandTestUnit::Order(int32_t x, int32_t y, int32_t groupId, int32_t formation) {
  m_bOrdered = 1;
  m_nOrderX = x;
  m_nOrderY = y;
  Move()->MoveToPoint(x, y, -1, groupId, formation, 0);
}

// A unit without an order may give way at once. An ordered one must have a controller that is no
// longer busy and stand within 8 map units of its target.
bool CLandTestUnit::CanMakeWay() const {
  if (!m_bOrdered) return true;
  const CLandPoint& t = Move()->m_ptTarget;
  return !Move()->IsBusy() && GameDistance(m_Pos.x - t.x, m_Pos.y - t.y) <= 8;
}

// Returns 1 whatever the controller answered; that answer is kept in m_nLastResult for the tests
// to read.
int32_t CLandTestUnit::Update() {
  CStoreable::Update();
  if (m_pMovement) m_nLastResult = m_pMovement->Update();
  return 1;
}

// Other command types are accepted without effect. The first two command values are the x and y to
// move to, and no map-edge clamp is applied here, unlike in MoveAside.
int32_t CLandTestUnit::StartCommand(CCommand* order, int32_t, int32_t) {
  // The move order of the unit base's push aside.
  if (order->m_nType == eCommandMove && m_pMovement) {
    ++m_nAsideCount;
    m_pMovement->MoveTo(order->m_nValues[0], order->m_nValues[1], -1, -1, 0);
  }
  return 1;
}

void CLandTestUnit::ReleaseLinks() {
  if (m_pMovement) m_pMovement->ReleaseLinks();
  CUnit::ReleaseLinks();
}

// Starts from CRefObject::Save, bypassing the bases between, so the fields written here are the
// unit's whole form. Load must read them in the same order and widths. m_bIgnored, m_nLastResult
// and m_nAsideCount are left out.
void CLandTestUnit::Save(CStream* stream) {
  CRefObject::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nId));
  stream->WriteU16(m_Pos.x);
  stream->WriteU16(m_Pos.y);
  stream->WriteU16(m_Pos.z);
  stream->Write(&m_Dir, 3);
  for (int32_t v : {m_bOrdered, m_nOrderX, m_nOrderY}) stream->WriteU32(static_cast<uint32_t>(v));
  WriteObjectReference(stream, m_pMovement);
}

void CLandTestUnit::Load(CStream* stream) {
  CRefObject::Load(stream);
  stream->ReadI32(&m_nId);
  stream->ReadU16(&m_Pos.x);
  stream->ReadU16(&m_Pos.y);
  stream->ReadU16(&m_Pos.z);
  stream->Read(&m_Dir, 3);
  for (int32_t* v : {&m_bOrdered, &m_nOrderX, &m_nOrderY}) stream->ReadI32(v);
  // The unit owns its controller, so an earlier one is freed before the pointer is replaced. An
  // object of another class leaves null here, which LoadGame refuses.
  delete m_pMovement;
  m_pMovement = dynamic_cast<CUnitLand*>(ReadObjectReference(stream));
}

void CLandTestUnit::HashState(CStateHash& hash) const {
  hash.AddI32(m_nId);
  // Packs the pose into one word, 16 bits per coordinate with the heading from bit 48. The casts
  // come before the shifts because shifting a 32-bit value by 32 or more is undefined. For x = 1,
  // y = 2 and the rest 0 the word is 1 + 2 * 65536 = 131073.
  hash.AddU64(uint64_t(m_Pos.x) | uint64_t(m_Pos.y) << 16 | uint64_t(m_Pos.z) << 32 | uint64_t(m_Dir.heading) << 48);
  for (int32_t v : {m_bOrdered, m_nOrderX, m_nOrderY}) hash.AddI32(v);
  if (m_pMovement) m_pMovement->HashState(hash);
}

std::unique_ptr<CWorld> MakeWorld(int32_t width, int32_t height, const std::vector<std::string>& rows) {
  auto world = std::make_unique<CWorld>();
  world->Create("movement", width, height, 0);
  // Rows may be fewer or shorter than the world, and cells they don't cover stay open.
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == '#') world->m_arrTerrainBits.At(static_cast<int32_t>(x), static_cast<int32_t>(y)) |= 0x10;
  // Must follow the loop, so that the route data is built with the walls in place.
  world->BuildRouteData();
  return world;
}

void SetWall(CWorld* world, int32_t cx, int32_t cy) {
  world->m_arrTerrainBits.At(cx, cy) |= 0x10;
  // The routes already exist at this point, so they are refreshed around the changed cell instead
  // of being rebuilt.
  world->RefreshRoutesAround(cx, cy);
}

CLandTestUnit* AddUnit(CWorld* world, int32_t x, int32_t y, int32_t radius, int32_t speed, int32_t turnRate,
                       uint8_t heading, int32_t id) {
  CLandTestUnit* u = new CLandTestUnit;
  u->m_nId = id;
  u->m_nFlags |= OBJ_LIVE;
  u->m_Visual.pModel = &worldtest::PointModel();
  u->m_nRadius = radius;
  u->SetMovement(new CUnitLand(radius, speed, turnRate));
  // Coordinates are cut to 16 bits, so they must lie in 0 to 65535; 65536 would place the unit at
  // 0.
  u->CreatePosition(world, CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0},
                    CDirection{heading, 0, 0}, 1, 0, 0);
  // Gives up the creator's reference once the world holds its own. The returned pointer is
  // borrowed and lasts while the world keeps the unit.
  u->Release();
  return u;
}

// Goes block by block, row after row, and along each block's chain, so the order follows the
// units' places and not their ids.
std::vector<CLandTestUnit*> Units(CWorld* world) {
  std::vector<CLandTestUnit*> out;
  for (int32_t by = 0; by < world->m_nBlocksY; ++by)
    for (int32_t bx = 0; bx < world->m_nBlocksX; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (CLandTestUnit* u = dynamic_cast<CLandTestUnit*>(o)) out.push_back(u);
  return out;
}

int32_t SmallestClearance(CWorld* world) {
  std::vector<std::pair<CStoreable*, int32_t>> units;
  for (int32_t by = 0; by < world->m_nBlocksY; ++by)
    for (int32_t bx = 0; bx < world->m_nBlocksX; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (CUnitLand* c = CUnitLand::Of(o)) units.push_back({o, c->m_nRadius});
  // Stays the result when there are fewer than two units, as no pair lowers it.
  int32_t best = 1 << 30;
  for (size_t i = 0; i < units.size(); ++i)
    for (size_t j = i + 1; j < units.size(); ++j) {
      const CPosition &a = units[i].first->m_Pos, &b = units[j].first->m_Pos;
      // 64-bit, since two squared differences of up to 65535 add up to about 8.6 billion. Height
      // is not counted.
      const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
      // floor of the true distance, so a pair just touching reads 0 or -1
      int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
      while (d * d > dx * dx + dy * dy) --d;
      while ((d + 1) * (d + 1) <= dx * dx + dy * dy) ++d;
      // With dx = 90 and dy = 120 the distance is 150, and two radii of 60 leave a gap of 30.
      best = std::min<int64_t>(best, d - units[i].second - units[j].second);
    }
  return best;
}

// A unit whose request still waits to be dispatched counts as active even if its controller is not
// busy. An empty world is idle.
bool IsIdle(CWorld* world) {
  for (CLandTestUnit* u : Units(world))
    if (u->Move()->IsBusy() || !GetUnitLandManager().IsRequestDispatched(u->Move())) return false;
  return true;
}

// Updates before it checks, so an idle world still takes one tick. A result equal to limit does
// not tell whether the units became idle; call IsIdle for that.
int32_t RunUntilIdle(CWorld* world, int32_t limit) {
  int32_t ticks = 0;
  while (ticks < limit) {
    world->Update();
    ++ticks;
    if (IsIdle(world)) break;
  }
  return ticks;
}

std::vector<uint8_t> SaveGame(CWorld* world) {
  objtest::Block block;
  {
    // The inner scope closes the writer before the block's bytes are taken.
    auto out = objtest::Writer(block);
    for (int32_t v : {world->m_nTick, world->m_nSeconds, world->m_nSubSecond, world->m_nLevelClock, world->m_nGustX,
                      world->m_nGustY, world->m_nGustCountdown, world->m_bNight, world->m_bDay, world->m_bDawn,
                      world->m_bDusk, world->m_nDayTransition})
      out->WriteU32(static_cast<uint32_t>(v));
    SaveRandomStreams(out.get());
    std::vector<CLandTestUnit*> units = Units(world);
    out->WriteU32(static_cast<uint32_t>(units.size()));
    for (CLandTestUnit* u : units) out->WriteRef(u);
    // Comes after the units, and LoadGame reads in this same order.
    SaveLandMovement(out.get());
  }
  return block.Bytes();
}

bool LoadGame(CWorld* world, const std::vector<uint8_t>& bytes, uint32_t version) {
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block, version);
  for (int32_t* v : {&world->m_nTick, &world->m_nSeconds, &world->m_nSubSecond, &world->m_nLevelClock,
                     &world->m_nGustX, &world->m_nGustY, &world->m_nGustCountdown, &world->m_bNight, &world->m_bDay,
                     &world->m_bDawn, &world->m_bDusk, &world->m_nDayTransition})
    in->ReadI32(v);
  LoadRandomStreams(in.get());
  uint32_t count = 0;
  in->ReadU32(&count);
  // Bounds the count before the loop, so a damaged save cannot ask for a huge number of units.
  if (!in->IsOk() || count > 100000) return false;
  std::vector<CLandTestUnit*> units;
  for (uint32_t i = 0; i < count && in->IsOk(); ++i) {
    CLandTestUnit* u = in->ReadRefAs<CLandTestUnit>();
    if (!u || !u->Move()) return false;
    units.push_back(u);
  }
  if (!LoadLandMovement(in.get())) return false;
  // Units enter the world only after all parts were read, so an earlier refusal places none,
  // though the world's counters may already have changed.
  for (CLandTestUnit* u : units) {
    const CPosition pos = u->m_Pos;
    u->m_nFlags |= OBJ_LIVE;
    u->m_Visual.pModel = &worldtest::PointModel();
    // The unit's radius is not in its saved form, so it is taken from the controller's.
    u->m_nRadius = u->Move()->m_nRadius;
    u->CreatePosition(world, pos, u->m_Dir, 1, 0, 0);  // the world's reference; the stream's goes on close
  }
  return in->IsOk();
}

namespace {
CUnitMovement* (*g_testControllers)(int32_t, int32_t, int32_t, int32_t) = nullptr;
uint32_t g_programKinds = 0;

CUnitMovement* ProgramOrTestController(int32_t kind, int32_t radius, int32_t speed, int32_t turning) {
  // The range check comes first because a shift by a negative amount or by 32 or more is
  // undefined. With g_programKinds = 8, kind 3 gives (8 >> 3) & 1 = 1 and goes to the program's
  // maker.
  if (kind >= 0 && kind < 32 && ((g_programKinds >> kind) & 1u)) return CreateMovementController(kind, radius, speed, turning);
  return g_testControllers ? g_testControllers(kind, radius, speed, turning) : nullptr;
}
}  // namespace

void UseMovementControllers(uint32_t kinds) {
  CUnitHooks& hooks = GetUnitHooks();
  // Remembers the earlier entry only when this one is not yet installed. Otherwise a second call
  // would store ProgramOrTestController as its own fallback, and it would call itself without end.
  if (hooks.createController != ProgramOrTestController) {
    g_testControllers = hooks.createController;
    g_programKinds = 0;
  }
  g_programKinds |= kinds;
  hooks.createController = ProgramOrTestController;
}

void DropMovementControllers() {
  CUnitHooks& hooks = GetUnitHooks();
  // Puts the earlier entry back only if nobody has replaced this one in the meantime.
  if (hooks.createController == ProgramOrTestController) hooks.createController = g_testControllers;
  g_testControllers = nullptr;
  g_programKinds = 0;
}

void LandMovementTest::SetUp() {
  // Each case plays a game of its own, as a game's end leaves the process:
  // objects numbered from 1, the land movement's shared state new.
  ObjectNumbering().Clear();
  ResetLandMovement();
  // The players' share of the world hash stays once any test installed it:
  // install it here too, so a child process hashes as its parent does.
  InstallPlayerLayer();
  movement_test_util::Register();
  InstallLandMovement();
  UseMovementControllers(kGroundKind);
  CLandUnitServices services;
  services.isIgnoredByTraffic = movement_test_util::Ignored;
  services.canMakeWay = movement_test_util::CanMakeWay;
  services.moveAside = movement_test_util::MoveAside;
  SetLandUnitServices(services);
}

void LandMovementTest::TearDown() {
  DropMovementControllers();
  UninstallLandMovement();
  SetLandUnitServices(CLandUnitServices{});
}

}  // namespace movetest
