// The world natives of a mission script: its script state and timers, the
// clock, player slots, starting and level points, map size and heights,
// weather; area searches, fog, objects at a point and resource scaling;
// briefings, message lines, the camera, cut scenes, the interface and sound.
// Natives that only present something act for the session's active world;
// what they show goes through the view hooks (script_presentation.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"
#include "game/script_api/script_presentation.h"
#include "game/script_api/world_natives.h"
#include "game/buildings/building.h"
#include "game/units/unit.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace world_natives {

// Replaced as a whole by SetScriptViewHooks. An entry may be empty, so the natives test it before
// the call, mostly through Has, which also reports the gap.
ScriptViewHooks g_view;
// One list for all worlds, not one per world: AddBriefingDialog appends, PlayBriefingDialog and
// AddBriefingToList use it up, and ClearPendingBriefingPages drops it.
std::vector<ScriptBriefingPage> g_pages;

// A hook that is not filled: the native says so once and does nothing.
bool Has(bool hook, const char* name) {
  // The list below keeps the pointers themselves and compares addresses, not text, so name must be
  // a literal or live equally long.
  if (hook) return true;
  static std::vector<const char*> told;
  if (std::find(told.begin(), told.end(), name) == told.end()) {
    told.push_back(name);
    ZCReportErrorS("no view for", name);
  }
  return false;
}

void StopFastForward() {
  // An unfilled hook is passed over silently here, unlike the ones tested through Has.
  const CPlayerServices& s = GetPlayerServices();
  if (s.stopFastForward) s.stopFastForward();
}
bool NetworkPlay() { return PlayerGameKind() == GAME_KIND_NETWORK || PlayerNetworkRules(); }
// Null is never active, so a native that returns on !IsActive(w) may use w afterwards without a
// null test of its own.
bool IsActive(const CWorld* w) { return w && w == PlayerActiveWorld(); }

CWString TranslatedKey(const ScriptText& key) {
  // An invalid or empty key gives an empty string without asking Translate; callers still pass
  // that empty string on.
  CWString out;
  if (key.IsValid() && *key.c_str()) Translate(out, key.c_str());
  return out;
}

// Null gives handle 0, so a search or selection that found nothing can be returned directly.
uint32_t UnitHandle(CRefObject* object) { return object ? ScriptArrays::GetUnitBinding().handleOf(object) : 0; }

// In 64 bits: script values reach the area natives unchecked.
int64_t CellGameDistance(int64_t dx, int64_t dy) {
  dx = std::llabs(dx), dy = std::llabs(dy);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

// A point value below 256 is a cell (its centre); larger values are map units.
// A negative cell stays off the map (-1's centre) rather than wrap.
int32_t CellBelow256(int32_t v) { return v < 256 ? std::max(v, -1) * 256 + 128 : v; }

// The ally and extra-ally masks of the world's players whose own bit is in m.
uint16_t AlliesOf(CWorld* w, int32_t m) {
  // The result holds only what the players' two ally masks hold; a player's own bit is in it only
  // if one of those masks contains it.
  uint32_t bits = 0;
  for (CPlayer* p : w->m_arrPlayers)
    if (p && p->GetGamePlayer() && (int32_t(p->GetGamePlayer()->m_dwIFF) & m))
      bits |= p->GetGamePlayer()->m_dwAllyMask | p->GetGamePlayer()->m_dwExtraAllies;
  return uint16_t(bits);
}

// Looks in the given world, active or not. The result is null for a null world, a local number
// outside 0..15 or an empty slot, and the goal natives rely on that null to do nothing.
CPlayer* LocalPlayerOf(CWorld* w) {
  const int32_t n = PlayerLocalNumber();
  return w && n >= 0 && n < 16 ? w->m_arrPlayers[n] : nullptr;
}

// Whether a found object passes the kind mask of IsObjectInArea.
bool PassesKinds(CStoreable* o, int32_t kinds) {
  // The low four bits of kinds choose the type and the next two the place: 0x10 on the ground,
  // 0x20 in the air. Both groups must match, so 0x22 finds planes only, and a mask with neither
  // 0x10 nor 0x20 finds nothing.
  const uint32_t id = o->GetClassID();
  const bool unit = IsClassOf(id, CLASS_UNIT), building = IsClassOf(id, CLASS_BUILDING);
  // The type bits sort only units and buildings; any other object skips this test and is judged by
  // the ground bit alone.
  if ((kinds & 0xF) != 0xF && (unit || building)) {
    // The first match wins: buildings 0x8, planes 0x2, infantry 0x4, and every remaining unit 0x1.
    int32_t bit = building ? 0x8 : IsClassOf(id, CLASS_PLANE) ? 0x2 : IsClassOf(id, CLASS_INFANTRY) ? 0x4 : 0x1;
    if (!(kinds & bit)) return false;
  }
  // A plane counts as in the air even when it has landed; other units count only while flying. The
  // cast is reached for units alone.
  bool inAir = unit && (IsClassOf(id, CLASS_PLANE) || static_cast<CActive*>(o)->IsFlying());
  return (kinds & (inAir ? 0x20 : 0x10)) != 0;
}

}  // namespace world_natives

using namespace world_natives;

void SetScriptViewHooks(const ScriptViewHooks& hooks) { g_view = hooks; }
const ScriptViewHooks& GetScriptViewHooks() { return g_view; }
// This is the live list, not a copy: the briefing natives change or empty it under a caller that
// keeps the reference.
const std::vector<ScriptBriefingPage>& PendingBriefingPages() { return g_pages; }
void ClearPendingBriefingPages() { g_pages.clear(); }

// Each native starts by turning its receiver handle into a world here; handle 0 gives null without
// a lookup.
CWorld* ScriptWorld(uint32_t handle) { return handle ? ScriptHandles().Get<CWorld>(handle) : nullptr; }

// Visits objects around a cell, all distances in cells. Bit n of mask admits active objects of
// player n, and 0x8000 admits passive ones. The order is that of the grid walk, not nearest first,
// and visit returns false to end the search.
void ForEachObjectInRadius(CWorld* w, int32_t cx, int32_t cy, int32_t radius, int32_t mask,
                           const std::function<bool(CStoreable*)>& visit) {
  if (!w || w->m_nBlocksX <= 0 || w->m_nBlocksY <= 0) return;
  // The radius is rounded up to whole blocks of 4 cells, plus one block of margin: 5 cells give 8
  // / 4 + 1 = 3 blocks. A negative radius still scans the near blocks, but the distance test below
  // then rejects every object.
  const int64_t reach = (std::max<int64_t>(radius, 0) + 3) / 4 + 1;
  // The shift rounds down, so cell -1 falls in block -1; a division by 4 would put it in block 0.
  const int64_t bx = cx >> 2, by = cy >> 2;
  // The sums are done in 64 bits and cut to the map before they are narrowed, so a huge radius
  // from a script scans the whole map instead of overflowing.
  const int64_t x0 = std::max<int64_t>(bx - reach, 0), y0 = std::max<int64_t>(by - reach, 0);
  const int64_t x1 = std::min<int64_t>(bx + reach, w->m_nBlocksX - 1), y1 = std::min<int64_t>(by + reach, w->m_nBlocksY - 1);
  if (x0 > x1 || y0 > y1) return;
  CObjectAreaIterator walk(w, int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1), false, true);
  while (CStoreable* o = walk.NextObject()) {
    // The block walk covers a square that is too large; this test on the object's own cell makes
    // the exact cut.
    if (CellGameDistance(int64_t(o->CellX()) - cx, int64_t(o->CellY()) - cy) > radius) continue;
    const uint32_t id = o->GetClassID();
    bool counts = false;
    if (IsClassOf(id, CLASS_ACTIVE)) {
      const COwnerPlayer* owner = static_cast<CActive*>(o)->m_pPlayer;
      // An active object without an owner never counts, whatever the mask.
      counts = owner && ((1 << (owner->GetPlayerNumber() & 15)) & mask);
    } else if (IsClassOf(id, CLASS_PASSIVE)) {
      // 0x8000 is also the bit of player 15, so a mask with it admits that player's objects and
      // the passive ones together.
      counts = (mask & 0x8000) != 0;
    }
    if (counts && !visit(o)) return;
  }
}

// Takes the fog off for the allies of the players in m. The point and radius come in cells, but
// the work is done per block of 4 by 4 cells, so the edge is only as fine as a block.
void RevealWorldArea(CWorld* w, int32_t x, int32_t y, int32_t r, int32_t m) {
  if (!w) return;
  const uint16_t bits = AlliesOf(w, m);
  // The radius in blocks rounds up only from a remainder of 3: 7 cells give 2 blocks, 6 give 1,
  // and 2 give 0, which leaves just the point's own block.
  const int64_t bx = x / 4, by = y / 4, c = r % 4 ? (int64_t(r) + 1) / 4 : r / 4;
  const int32_t local = PlayerLocalNumber();
  // The minimap is redrawn only when the local player's own bit is in m, not when he gains sight
  // merely as an ally of someone in it.
  const bool redraw = local >= 0 && local < 16 && (m & (1 << local));
  for (int32_t j = int32_t(std::max<int64_t>(by - c, 0)); j <= std::min<int64_t>(by + c, w->m_nBlocksY - 1); ++j)
    for (int32_t i = int32_t(std::max<int64_t>(bx - c, 0)); i <= std::min<int64_t>(bx + c, w->m_nBlocksX - 1); ++i) {
      // The distance is measured in blocks here, which trims the corners of the square: with c = 2
      // the offset (2, 1) gives 2 and stays, while (2, 2) gives 3 and is skipped.
      if (CellGameDistance(i - bx, j - by) > c || !w->m_arrBlockVisibility.Contains(i, j)) continue;
      uint16_t& fog = w->m_arrBlockVisibility.At(i, j);
      // A set bit means fog for that player. Blocks already clear for everyone in bits are left
      // alone, so they cause no redraw.
      if (!(fog & bits)) continue;
      fog = uint16_t(fog & ~bits);
      // From the block back to its cells: block 5 covers cells 20 to 23.
      if (redraw) GetWorldServices().camera->InvalidateMinimap(i * 4, j * 4, i * 4 + 3, j * 4 + 3);
    }
}

// Three separate choices: m names the players whose allies get to see the objects, scan says whose
// objects are searched (as mask in ForEachObjectInRadius), and filter picks classes: 1 buildings,
// 2 units, 4 passive objects, with 255 skipping the class test.
void ShowWorldObjectsInArea(CWorld* w, int32_t x, int32_t y, int32_t r, int32_t m, int32_t scan, int32_t filter) {
  if (!w) return;
  const uint16_t bits = AlliesOf(w, m);
  std::vector<CStoreable*> found;
  ForEachObjectInRadius(w, x, y, r, scan, [&](CStoreable* o) {
    const uint32_t id = o->GetClassID();
    const bool pass = filter == 255 || ((filter & 1) && IsClassOf(id, CLASS_BUILDING)) ||
                      ((filter & 2) && IsClassOf(id, CLASS_UNIT)) || ((filter & 4) && IsClassOf(id, CLASS_PASSIVE));
    // Objects that all the wanted players have already seen are left out; one missing bit is
    // enough to be collected.
    if (pass && o->IsSeenBy(bits) != bits) found.push_back(o);
    return true;
  });
  // Marking waits until the grid walk has ended, so whatever MarkSeenBy changes cannot disturb the
  // iterator.
  for (CStoreable* o : found) o->MarkSeenBy(bits);
}

// Returns the bits of m that still have fog at the point, not a plain 0 or 1: with m = 6 and fog
// left only for player 2 the result is 4. The mask is used as given, without adding allies.
int32_t WorldFogAt(CWorld* w, int32_t x, int32_t y, int32_t m) {
  if (!w || w->m_nBlocksX <= 0 || w->m_nBlocksY <= 0) return 0;
  // A point outside the map is pulled to the nearest edge and reads the fog there, rather than
  // giving 0.
  x = std::clamp(ScriptOrderCoordinate(x), 0, w->m_nWidth * 256);
  y = std::clamp(ScriptOrderCoordinate(y), 0, w->m_nHeight * 256);
  // The far edge line belongs to the last block.
  const int32_t bx = std::min(x >> 10, w->m_nBlocksX - 1), by = std::min(y >> 10, w->m_nBlocksY - 1);
  return w->m_arrBlockVisibility.Contains(bx, by) ? (w->m_arrBlockVisibility.At(bx, by) & m) : 0;
}

// --- goals of the local player and the player's own goal natives ---------------------------

void ScriptGoalSet(CPlayer* p, int32_t goal, ScriptText key) {
  // Only the text is set, translated at this moment; the goal is neither switched on nor
  // announced. An empty key is valid and sets an empty text.
  if (p && key.IsValid()) p->SetGoalText(goal, TranslatedKey(key));
}
void ScriptGoalEnable(CPlayer* p, int32_t goal, int32_t show, int32_t notify) {
  if (!p) return;
  StopFastForward();
  // The notice is dropped unless p is the local player, so a goal switched on for someone else
  // changes without being announced here.
  p->SetGoalActive(goal, show, notify && p->IsLocal());
}
void ScriptGoalState(CPlayer* p, int32_t goal, int32_t state, int32_t notify) {
  if (!p) return;
  StopFastForward();
  // As in ScriptGoalEnable, only the local player can be notified.
  p->SetGoalStatus(goal, state, notify && p->IsLocal());
}

namespace world_natives {

// --- state, timers, clock, slots, points, map, weather ---------------------------------

void SetScriptStateDelay(uint32_t h, int32_t ticks) {
  CWorld* w = ScriptWorld(h);
  // A negative delay is ignored and the running countdown stays as it is.
  if (w && w->m_pScript && ticks >= 0) w->m_pScript->SetCountdown(ticks);
}
int32_t GetScriptStateDelay(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  return w && w->m_pScript ? w->m_pScript->Countdown() : 0;
}
void SetScriptState1(uint32_t h, int32_t state) {
  CWorld* w = ScriptWorld(h);
  // With no delay from the script SetState gets -1, so SetScriptState2 called with -1 does exactly
  // the same.
  if (w && w->m_pScript) w->m_pScript->SetState(state, -1);
}
void SetScriptState2(uint32_t h, int32_t state, int32_t delay) {
  CWorld* w = ScriptWorld(h);
  if (w && w->m_pScript) w->m_pScript->SetState(state, delay);
}
void EndWorldMission(uint32_t h, int32_t result) {
  if (CWorld* w = ScriptWorld(h)) {
    // Only leaves the end mark and the result on the world; nothing is stopped here, and the
    // script runs on after the call. A second call overwrites the result.
    w->m_bMissionEnd = 1;
    w->m_nMissionResult = result;
  }
}
void SetTimer(uint32_t h, int32_t i, int32_t period) {
  CWorld* w = ScriptWorld(h);
  // A missing world and a refused timer give the same report, which carries the index and period
  // but not the handle.
  if (!w || !w->SetTimer(i, period)) ZCReportErrorII("SetTimer", i, period);
}
void SetTimerDelay(uint32_t h, int32_t i, int32_t delay) {
  CWorld* w = ScriptWorld(h);
  if (!w || !w->SetTimerDelay(i, delay)) ZCReportErrorII("SetTimerDelay", i, delay);
}
int32_t GetWorldTick(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  // A bad world is reported here and in GetDayTime, while the size natives below quietly give 0.
  if (!w) ZCReportError("GetWorldTick");
  return w ? w->m_nTick : 0;
}
int32_t GetDayTime(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  if (!w) ZCReportError("GetDayTime");
  return w ? w->GetTimeOfDay() : 0;
}
uint32_t GetPlayer(uint32_t h, int32_t slot) {
  CWorld* w = ScriptWorld(h);
  // A slot outside 0..15 or a bad world is a script error and is reported; an empty slot is a
  // normal answer and gives 0 without a report.
  if (!w || slot < 0 || slot > 15) {
    ZCReportErrorI("GetPlayer", slot);
    return 0;
  }
  CPlayer* p = w->m_arrPlayers[slot];
  return p ? ScriptPlayerHandle(p) : 0;
}
int32_t HasStartingPoint(uint32_t h, int32_t slot) {
  CWorld* w = ScriptWorld(h);
  return w && slot >= 0 && slot <= 15 ? w->m_levelHeader.starts[slot].present : 0;
}
int32_t GetStartingPointPosition(uint32_t h, int32_t slot, ScriptIntRef x, ScriptIntRef y) {
  CWorld* w = ScriptWorld(h);
  if (!w || slot < 0 || slot > 15 || !x.IsValid() || !y.IsValid()) return 0;
  const CLevelHeader::Start& s = w->m_levelHeader.starts[slot];
  // The position is written before it is judged, so the script's variables change even when a
  // negative coordinate makes the result 0. Whether the point is present is not asked; that is
  // HasStartingPoint's answer.
  x.Set(s.x);
  y.Set(s.y);
  return s.x >= 0 && s.y >= 0 ? 1 : 0;
}
void SetStartingPointPosition(uint32_t h, int32_t slot, int32_t x, int32_t y) {
  CWorld* w = ScriptWorld(h);
  if (!w || slot < 0 || slot > 15) return;
  CLevelHeader::Start& s = w->m_levelHeader.starts[slot];
  // Only an existing point can be moved; this native never creates one.
  if (!s.present) return ZCReportError("SetStartingPointPosition - no starting point");
  // Starting points are stored in cells. Values up to 256 are taken as cells and larger ones as
  // map units: 40 stays 40, and 10368 >> 8 also gives 40.
  s.x = x <= 256 ? x : x >> 8;
  s.y = y <= 256 ? y : y >> 8;
}
int32_t GetLevelPoint(uint32_t h, int32_t number, ScriptIntRef x, ScriptIntRef y) {
  CWorld* w = ScriptWorld(h);
  uint16_t px = 0, py = 0;
  // The number is cut to 16 bits, so 65537 asks for point 1. On failure x and y keep their old
  // values.
  if (!w || !x.IsValid() || !y.IsValid() || !w->GetHeaderEntry(uint16_t(number), &px, &py)) return 0;
  x.Set(px);
  y.Set(py);
  return 1;
}
int32_t HasLevelPoint(uint32_t h, int32_t number) {
  CWorld* w = ScriptWorld(h);
  uint16_t px = 0, py = 0;
  return w && w->GetHeaderEntry(uint16_t(number), &px, &py) ? 1 : 0;
}
int32_t GetWorldWidth(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  return w ? w->m_nWidth : 0;
}
int32_t GetWorldHeight(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  return w ? w->m_nHeight : 0;
}
int32_t GetHeightAtPoint(uint32_t h, int32_t x, int32_t y) {
  CWorld* w = ScriptWorld(h);
  // An empty map must leave here, since the clamps below would get an upper limit of -1, under
  // their lower limit of 0.
  if (!w || w->m_nWidth <= 0 || w->m_nHeight <= 0) return 0;
  // The far edge line reads the last sample, never one beyond the grids.
  x = std::clamp(ScriptOrderCoordinate(x), 0, w->m_nWidth * 256 - 1);
  y = std::clamp(ScriptOrderCoordinate(y), 0, w->m_nHeight * 256 - 1);
  // Read as an unsigned 16-bit value, so a height above 32767 does not come back negative.
  return int32_t(uint16_t(w->GetSurfaceHeight(x, y)));
}
void SetMapRect(uint32_t h, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (CWorld* w = ScriptWorld(h)) w->SetGameRect(CRect32{x1, y1, x2, y2});
}
void SetWind(uint32_t h, int32_t strength, int32_t direction) {
  if (CWorld* w = ScriptWorld(h)) w->SetWind(strength, direction);
}
void SetRain(uint32_t h, int32_t level) {
  if (CWorld* w = ScriptWorld(h)) w->SetWeather1(level);
}
void SetSnow(uint32_t h, int32_t level) {
  if (CWorld* w = ScriptWorld(h)) w->SetWeather2(level);
}

// --- areas, fog, objects at a point, resources -------------------------------------

int32_t IsUnitInArea(uint32_t h, int32_t x, int32_t y, int32_t r, int32_t m) {
  int32_t found = 0;
  ForEachObjectInRadius(ScriptWorld(h), x, y, r, m, [&](CStoreable* o) {
    // The walk goes on past objects that are not units and ends at the first unit; found then
    // holds the verdict on the last object visited, which is why it can be overwritten each time.
    found = IsClassOf(o->GetClassID(), CLASS_UNIT) ? 1 : 0;
    return !found;
  });
  return found;
}
int32_t IsObjectInArea(uint32_t h, int32_t x, int32_t y, int32_t r, int32_t m, int32_t kinds) {
  int32_t found = 0;
  ForEachObjectInRadius(ScriptWorld(h), x, y, r, m, [&](CStoreable* o) {
    // The same scheme as in IsUnitInArea, with PassesKinds as the test: the first match ends the
    // walk.
    found = PassesKinds(o, kinds) ? 1 : 0;
    return !found;
  });
  return found;
}
void RevealArea(uint32_t h, int32_t x, int32_t y, int32_t r, int32_t m) { RevealWorldArea(ScriptWorld(h), x, y, r, m); }
void ShowObjectsInArea(uint32_t h, int32_t x, int32_t y, int32_t r, int32_t m, int32_t scan, int32_t filter) {
  ShowWorldObjectsInArea(ScriptWorld(h), x, y, r, m, scan, filter);
}
int32_t IsFogInPoint(uint32_t h, int32_t x, int32_t y, int32_t m) { return WorldFogAt(ScriptWorld(h), x, y, m); }

uint32_t GetObjectAt4(uint32_t h, int32_t x, int32_t y, int32_t onGround, int32_t inAir) {
  CWorld* w = ScriptWorld(h);
  if (!w) return 0;
  // Two forms of the same point: the cell for buildings and other ground objects, and map units
  // for the round shape of units. For x = 10 these are 10 and 2688, for x = 2600 they are 10 and
  // 2600.
  const int32_t cx = x <= 256 ? x : x / 256, cy = y <= 256 ? y : y / 256;
  const int32_t px = CellBelow256(x), py = CellBelow256(y);
  if (cx < 0 || cy < 0 || cx >= w->m_nWidth || cy >= w->m_nHeight) return 0;
  // Only the block that holds the cell is searched, so a unit whose radius reaches over from a
  // neighbouring block is not found.
  CObjectAreaIterator walk(w, cx >> 2, cy >> 2, cx >> 2, cy >> 2, false, true);
  while (CStoreable* o = walk.NextObject()) {
    const uint32_t id = o->GetClassID();
    const bool unit = IsClassOf(id, CLASS_UNIT);
    // Passive objects with either bit of 0x300 in their record flags are passed over, as is any
    // class not named here.
    const bool candidate = unit || IsClassOf(id, CLASS_BUILDING) || IsClassOf(id, CLASS_TRANSFORMATION_COPULA) ||
                           (IsClassOf(id, CLASS_PASSIVE) && !(o->RecordInt(RV_PASSIVE_FLAGS) & 0x300));
    if (!candidate) continue;
    const bool air = unit && (IsClassOf(id, CLASS_PLANE) || static_cast<CActive*>(o)->IsFlying());
    // The two switches are independent: with both 0 nothing can be found, and with both set, as
    // GetObjectAt2 does, either place will do.
    if (!(air ? inAir : onGround)) continue;
    CUnit* asUnit = unit ? dynamic_cast<CUnit*>(o) : nullptr;
    // A unit is hit within its radius in map units, anything else when it covers the cell. The
    // first hit in grid order wins, even if another object is nearer.
    const bool hit = asUnit ? CellGameDistance(px - o->m_Pos.x, py - o->m_Pos.y) <= asUnit->GetRadius()
                            : o->OccupiesCell(cx, cy);
    if (hit) return UnitHandle(o);
  }
  return 0;
}
uint32_t GetObjectAt2(uint32_t h, int32_t x, int32_t y) { return GetObjectAt4(h, x, y, 1, 1); }

// A map object of no player (resources, artefacts, scenery); units and
// buildings come from the player's own CreateObject.
uint32_t CreateObject(uint32_t h, ScriptText name, int32_t x, int32_t y, int32_t z, int32_t direction) {
  CWorld* w = ScriptWorld(h);
  if (!w || !name.IsValid()) return 0;
  // Without a player CreateScriptObject refuses units and buildings and reports it.
  return CreateScriptObject(w, nullptr, name.c_str(), x, y, z, direction);
}

void ScalePassive(uint32_t h, int32_t kind, int32_t p) {
  CWorld* w = ScriptWorld(h);
  if (!w) return;
  // The deposits are gathered first because Remove takes objects out of the world, which must not
  // happen while the iterator walks it.
  std::vector<CPassiveResource*> deposits;
  CObjectAreaIterator walk(w, false, true);
  while (CStoreable* o = walk.NextObject())
    if (IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE)) {
      auto* r = static_cast<CPassiveResource*>(o);
      // Kind -1 stands for every kind; ScalePassiveResources1 relies on it.
      if (kind == -1 || r->GetResourceKind() == kind) deposits.push_back(r);
    }
  for (CPassiveResource* r : deposits) {
    if (p == 0) {
      // The extra reference keeps the deposit alive until Remove has returned, even if the world
      // held the last one.
      r->AddRef();
      r->Remove(1);
      r->Release();
    } else {
      r->ScaleAmount(p);
    }
  }
}
void ScalePassiveResources2(uint32_t h, int32_t kind, int32_t p) { ScalePassive(h, kind, p); }
void ScalePassiveResources1(uint32_t h, int32_t p) { ScalePassive(h, -1, p); }
void ScaleLiquid(uint32_t h, int32_t kind, int32_t p) {
  CWorld* w = ScriptWorld(h);
  // Negative percentages are refused; 0 is allowed and empties the surfaces.
  if (!w || p < 0) return;
  for (CWaterSurface& s : w->m_arrWaterSurfaces) {
    // nTail0 is the resource kind, and a negative value means the surface has none.
    if (s.nTail0 < 0 || (kind != -1 && s.nTail0 != kind)) continue;
    // Zero wipes the kind, so later calls skip this surface and cannot bring it back. Otherwise
    // the amount is scaled in percent, multiplied in 64 bits and kept at 1 or more: 30 percent of
    // 2 would round to 0 and becomes 1.
    if (p == 0) s.nTail0 = -1;
    else if (s.nTail1 > 0) s.nTail1 = std::max<int32_t>(1, int32_t(int64_t(p) * s.nTail1 / 100));
  }
}
void ScaleLiquidResources2(uint32_t h, int32_t kind, int32_t p) { ScaleLiquid(h, kind, p); }
void ScaleLiquidResources1(uint32_t h, int32_t p) { ScaleLiquid(h, -1, p); }

// --- briefings and message lines ---------------------------------------------------

void PlayBriefing(uint32_t h, ScriptText mesh, ScriptText key, ScriptText text, int32_t first, int32_t second) {
  if (!IsActive(ScriptWorld(h)) || !mesh.IsValid()) return;
  const ParamID id = FindParamID(mesh.c_str());
  // An unknown mesh is reported but does not stop the briefing; it plays with id 0 and the text
  // still appears.
  if (!id) ZCReportErrorS("PlayBriefing - invalid animMeshID", mesh.c_str());
  StopFastForward();
  const CString string(text.IsValid() ? text.c_str() : "");
  // The view takes the two numbers the other way round: second goes first and first goes last, as
  // in PlayBriefingDialog.
  if (Has(g_view.playBriefing != nullptr, "PlayBriefing"))
    g_view.playBriefing(second, id, TranslatedKey(key), string, first);
}
void AddBriefingDialog(uint32_t h, ScriptText mesh, ScriptText first, ScriptText second, ScriptText text) {
  if (!IsActive(ScriptWorld(h)) || !mesh.IsValid()) return;
  ScriptBriefingPage page;
  page.mesh = FindParamID(mesh.c_str());
  // The page is added even when its mesh is unknown, so one wrong name does not lose a text from
  // the dialog.
  if (!page.mesh) ZCReportErrorS("AddBriefingDialog - invalid animMeshID", mesh.c_str());
  page.first = TranslatedKey(first);
  page.second = TranslatedKey(second);
  page.text = text.IsValid() ? text.c_str() : "";
  g_pages.push_back(page);
}
// The pages into the world's briefing list.
void KeepBriefing(CWorld* w) {
  // AddBriefing takes two lists in step, where the same index means the same page. Mesh and text
  // are not kept. The pages stay in g_pages; clearing them is the caller's job.
  std::vector<CWString> first, second;
  for (const ScriptBriefingPage& p : g_pages) {
    first.push_back(p.first);
    second.push_back(p.second);
  }
  w->AddBriefing(first, second);
}
void PlayBriefingDialog(uint32_t h, int32_t addToList, int32_t first, int32_t second) {
  CWorld* w = ScriptWorld(h);
  if (!IsActive(w)) return;
  if (g_pages.empty()) return ZCReportError("PlayBriefingDialog - AddBriefingDialog not called");
  StopFastForward();
  // The list gets the pages before the dialog opens and before they are cleared below; after the
  // clear it would receive nothing.
  if (addToList) KeepBriefing(w);
  if (Has(g_view.openBriefingDialog != nullptr, "PlayBriefingDialog"))
    g_view.openBriefingDialog(second, g_pages, first);
  // Cleared even when no view took the pages, so the next dialog does not begin with old ones.
  g_pages.clear();
}
void AddBriefingToList(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  if (!IsActive(w)) return;
  if (g_pages.empty()) return ZCReportError("AddBriefingToList - AddBriefingDialog not called");
  // Nothing is shown here, so fast forward keeps running, unlike in PlayBriefingDialog.
  KeepBriefing(w);
  g_pages.clear();
}
template <int32_t Line>
void MessageLine3(uint32_t h, ScriptText key, int32_t time, int32_t stop) {
  if (!IsActive(ScriptWorld(h))) return;
  // Fast forward ends only on request here; the two shorter forms always request it.
  if (stop) StopFastForward();
  if (Has(g_view.setMessageLine != nullptr, "SetMessageLine"))
    g_view.setMessageLine(Line, TranslatedKey(key), time, 1);
}
template <int32_t Line>
void MessageLine2(uint32_t h, ScriptText key, int32_t time) {
  MessageLine3<Line>(h, key, time, 1);
}
// Time is -1 when the script names none; the view gets that value unchanged.
template <int32_t Line>
void MessageLine1(uint32_t h, ScriptText key) {
  MessageLine3<Line>(h, key, -1, 1);
}

// --- camera, cut scenes, interface, sound ------------------------------------------

constexpr float kTurn = 3.14159265358979323846f / 128.0f;  // 1/256 turn in radians

void SetCamera(uint32_t h, int32_t x, int32_t y, int32_t z, int32_t heading, int32_t pitch) {
  CWorld* w = ScriptWorld(h);
  if (!IsActive(w)) return;
  StopFastForward();
  // The cast leaves 0..65535, so a negative coordinate turns into a far one: -1 becomes 65535,
  // cell 255, which the map test below then judges.
  x = int32_t(uint16_t(ScriptOrderCoordinate(x)));
  y = int32_t(uint16_t(ScriptOrderCoordinate(y)));
  // By now fast forward has already ended, so even a point off the map stops it. MoveCamera tests
  // the map first and leaves fast forward running in that case.
  if ((x >> 8) >= w->m_nWidth || (y >> 8) >= w->m_nHeight) return;
  if (!Has(g_view.cameraSetView != nullptr, "SetCamera")) return;
  // The view jumps: following and the first-person view end, even a
  // first-person view held by its control mode.
  if (g_view.cameraEndFollow) g_view.cameraEndFollow();
  // Both modes must end before cameraSetView.
  if (g_view.setFirstPerson) g_view.setFirstPerson(0, 1, 1);
  // The view wants cells and radians: x = 2688 becomes 10.5, and a heading of 64, a quarter turn,
  // becomes 64 * kTurn, about 1.57.
  g_view.cameraSetView(float(x) / 256.0f, float(y) / 256.0f, float(z), float(heading) * kTurn, float(pitch) * kTurn);
}
void MoveCamera(uint32_t h, int32_t x, int32_t y, int32_t z, int32_t heading, int32_t pitch, int32_t ticks,
                int32_t flag) {
  CWorld* w = ScriptWorld(h);
  if (!IsActive(w)) return;
  // Below 256 the value is a cell and gets its centre, above that it is map units: 10 and 2688
  // both give 10.5. Negative values become -1, which passes the map test and goes on to the view
  // as it is.
  const float fx = x < 0 ? -1.0f : x < 256 ? float(x) + 0.5f : float(x) / 256.0f;
  const float fy = y < 0 ? -1.0f : y < 256 ? float(y) + 0.5f : float(y) / 256.0f;
  if (int32_t(fx) >= w->m_nWidth || int32_t(fy) >= w->m_nHeight) return;
  StopFastForward();
  // A locked camera ignores the move without a report, but fast forward has already been stopped.
  if (g_view.cameraLocked && g_view.cameraLocked()) return;
  if (!Has(g_view.cameraGlide != nullptr, "MoveCamera")) return;
  // Negative z, heading and pitch also travel as -1. The heading is wrapped to one turn, so 300
  // becomes 44, while the pitch is passed without wrapping.
  g_view.cameraGlide(ticks, fx, fy, z < 0 ? -1.0f : float(z), heading < 0 ? -1.0f : float(heading & 255) * kTurn,
                     pitch < 0 ? -1.0f : float(pitch) * kTurn, flag);
}
// The unnamed parameter is not used; it has to stay because the parameters must match what the
// script passes.
void GetCamera(uint32_t h, ScriptIntRef x, ScriptIntRef y, int32_t, ScriptIntRef z, ScriptIntRef heading,
               ScriptIntRef pitch) {
  if (!IsActive(ScriptWorld(h)) || NetworkPlay()) return;
  // All five targets are checked before the view is asked, so the script gets either every value
  // or none.
  if (!x.IsValid() || !y.IsValid() || !z.IsValid() || !heading.IsValid() || !pitch.IsValid()) return;
  float fx, fy, fz, fh, fp;
  // If the view has no answer the five floats hold nothing, so they must not be read.
  if (!Has(g_view.cameraGetView != nullptr, "GetCamera") ||
      !g_view.cameraGetView(&fx, &fy, &fz, &fh, &fp))
    return;
  // The reverse of SetCamera: 10.5 becomes 2688 again. The conversions cut off fractions, so a
  // value may come back slightly lower than it was set.
  x.Set(int32_t(fx * 256.0f));
  y.Set(int32_t(fy * 256.0f));
  z.Set(int32_t(fz));
  heading.Set(int32_t(fh / kTurn));
  pitch.Set(int32_t(fp / kTurn));
}
int32_t TrackLength(const char* name) {
  // Without a view the length is 0, which PlayCameraTrack treats like a track that does not exist.
  return Has(g_view.cameraTrackLength != nullptr, "PlayCameraTrack") ? g_view.cameraTrackLength(name)
                                                                                         : 0;
}
bool FadedOut() { return g_view.isScreenFadedOut && g_view.isScreenFadedOut(); }

int32_t PlayCameraTrack(uint32_t h, ScriptText name, int32_t fade, int32_t takeInput, int32_t hideInterface) {
  CWorld* w = ScriptWorld(h);
  if (!IsActive(w) || !name.IsValid()) return 0;
  ICameraService* camera = GetWorldServices().camera;
  // The length is asked before anything is changed, so an unknown track leaves input, interface
  // and pending state as they were.
  const int32_t length = TrackLength(name.c_str());
  if (length <= 0) {
    // The script may have faded out ahead of the track; with no track to play, the screen must
    // come back at once or it would stay dark.
    if (FadedOut()) camera->FadeIn(0, 0, 0, 0);
    return 0;
  }
  if (!NetworkPlay() && g_view.resetSpeed) g_view.resetSpeed();
  StopFastForward();
  int32_t result = length;
  // Drops what an earlier call left waiting, so an old delayed start cannot fire into this track.
  w->m_bCameraTrackPending = 0;
  w->m_bFadePending = 0;
  w->m_nCutSceneCountdown = 0;
  // Without a fade the track starts at once and the result is its bare length. With one, the
  // result adds the fade time, so a script that waits for it does not cut the end off.
  if (fade) {
    w->m_bFadePending = 1;
    // At the very start of the mission the screen goes dark in 0 ticks and the track follows after
    // 1: a length of 300 gives 361.
    if (w->m_nTick <= 1) {
      camera->FadeOut(0, 0, 0, 0);
      w->m_bCameraTrackPending = 1;
      w->m_nCutSceneCountdown = 1;
      result = length + 61;
    } else if (FadedOut()) {
      // The screen is already dark, so nothing is pending and the track starts now: a length of
      // 300 gives 360, or 420 in network play.
      result = length + (NetworkPlay() ? 120 : 60);
    } else {
      camera->FadeOut(60, 0, 0, 0);
      // The countdown equals the 60 ticks of the fade-out, so the track begins when the screen is
      // dark; a length of 300 gives 420. Change both numbers together, and the 60 in
      // GetCameraTrackStartDelay with them.
      w->m_bCameraTrackPending = 1;
      w->m_nCutSceneCountdown = 60;
      result = length + 120;
    }
  }
  // Records what this call took away. The marks are written in both cases, so one left by an
  // earlier track does not survive.
  w->m_bRestoreInput = takeInput ? 1 : 0;
  if (takeInput) camera->EnableInput(0);
  w->m_bRestoreInterface = hideInterface ? 1 : 0;
  if (hideInterface) {
    camera->ShowInterface(0, 1);
    camera->SetDrawObjectMarkers(0);
  }
  // A delayed start leaves the name on the world until the countdown is over. Otherwise the stored
  // name is emptied, so only one of the two ways can start the track.
  if (w->m_bCameraTrackPending) {
    w->m_strCameraTrack = name.c_str();
  } else {
    w->m_strCameraTrack = "";
    camera->PlayTrack(name.c_str());
  }
  return result;
}
int32_t GetCameraTrackStartDelay(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  if (!IsActive(w)) return 0;
  // These answers repeat the countdowns PlayCameraTrack sets when it fades: 1 at mission start, 0
  // on a dark screen, otherwise 60. Ask before starting the track, because the fade changes the
  // state they depend on.
  if (w->m_nTick <= 1) return 1;
  return FadedOut() ? 0 : 60;
}
int32_t StopCameraTrack(uint32_t h) {
  CWorld* w = ScriptWorld(h);
  if (!IsActive(w)) return 0;
  StopFastForward();
  ICameraService* camera = GetWorldServices().camera;
  int32_t ticksLeft = 0;
  // Only a playing track is stopped; one still waiting for its fade is cancelled by the resets
  // below. ticksLeft is there just because the call needs it.
  if (camera->IsTrackPlaying(&ticksLeft)) camera->StopTrack();
  if (g_view.resetScriptMusic) g_view.resetScriptMusic();
  if (g_view.clearPendingSounds) g_view.clearPendingSounds();
  w->m_bCameraTrackPending = 0;
  w->m_strCameraTrack = "";
  w->m_nCutSceneCountdown = 0;
  // Tells the script how long the closing fade takes, if the track was started with one. The mark
  // is read but not cleared, and input and interface are not given back here.
  return w->m_bFadePending ? 60 : 0;
}
void FadeOut(uint32_t h, int32_t ticks, int32_t r, int32_t g, int32_t b) {
  if (!IsActive(ScriptWorld(h))) return;
  StopFastForward();
  // Fades go to the camera service of the world services rather than to a view hook, so there is
  // no report about a missing view.
  GetWorldServices().camera->FadeOut(ticks, r, g, b);
}
void FadeIn(uint32_t h, int32_t ticks, int32_t r, int32_t g, int32_t b) {
  if (!IsActive(ScriptWorld(h))) return;
  StopFastForward();
  GetWorldServices().camera->FadeIn(ticks, r, g, b);
}
void SetFPPMode2(uint32_t h, int32_t on, int32_t value) {
  if (!IsActive(ScriptWorld(h))) return;
  StopFastForward();
  if (Has(g_view.setFirstPerson != nullptr, "SetFPPMode")) g_view.setFirstPerson(on, 1, value);
}
void SetFPPMode1(uint32_t h, int32_t on) { SetFPPMode2(h, on, 0); }
int32_t IsFPPMode(uint32_t h) {
  // In network play the camera and selection queries give a fixed answer, so a script cannot
  // branch on what one player's machine shows.
  if (!IsActive(ScriptWorld(h)) || NetworkPlay()) return 0;
  return Has(g_view.isFirstPerson != nullptr, "IsFPPMode") ? g_view.isFirstPerson() : 0;
}
void EnableInput(uint32_t h, int32_t on) {
  if (!IsActive(ScriptWorld(h))) return;
  StopFastForward();
  GetWorldServices().camera->EnableInput(on);
}
void SetInterfaceVisible2(uint32_t h, int32_t on, int32_t markers) {
  if (!IsActive(ScriptWorld(h))) return;
  StopFastForward();
  GetWorldServices().camera->ShowInterface(on, 1);
  GetWorldServices().camera->SetDrawObjectMarkers(markers);
}
void SetInterfaceVisible1(uint32_t h, int32_t on) { SetInterfaceVisible2(h, on, on); }
void AddMapMarker(uint32_t h, int32_t x, int32_t y, int32_t z, int32_t lifetime) {
  // Markers belong to the world, so they also work for a world that is not the active one and
  // leave fast forward alone.
  if (CWorld* w = ScriptWorld(h)) w->AddScriptMapMarker(x, y, z, lifetime);
}
void RemoveMapMarker(uint32_t h, int32_t x, int32_t y) {
  if (CWorld* w = ScriptWorld(h)) w->RemoveScriptMapMarkerAt(x, y);
}
void ClearSelection(uint32_t h) {
  if (IsActive(ScriptWorld(h)) && !NetworkPlay() && Has(g_view.clearSelection != nullptr, "ClearSelection"))
    g_view.clearSelection();
}
int32_t GetSelectionCount(uint32_t h) {
  if (!IsActive(ScriptWorld(h)) || NetworkPlay()) return 0;
  return Has(g_view.selectionCount != nullptr, "GetSelectionCount") ? g_view.selectionCount() : 0;
}
uint32_t GetSelectedObject(uint32_t h, int32_t i) {
  if (!IsActive(ScriptWorld(h)) || NetworkPlay()) return 0;
  // Both hooks are needed, since the index is checked against the count before the view is asked.
  // Only the first is reported when missing; without a count the result is simply 0.
  if (!Has(g_view.selectedObject != nullptr, "GetSelectedObject") || !g_view.selectionCount) return 0;
  if (i < 0 || i >= g_view.selectionCount()) return 0;
  return UnitHandle(g_view.selectedObject(i));
}
// Which is fixed by the binding, as the script passes only the world; the numbers 200 to 202 ask
// for panels 2, 1 and 0 in that order.
template <int32_t Which>
int32_t PanelShown(uint32_t h) {
  if (!IsActive(ScriptWorld(h)) || NetworkPlay()) return 0;
  return Has(g_view.panelShown != nullptr, "IsPanelShown") && g_view.panelShown(Which) ? 1 : 0;
}
template <int32_t Panel>
void MarkButton(uint32_t h, int32_t key, int32_t on) {
  if (IsActive(ScriptWorld(h)) && Has(g_view.markButton != nullptr, "MarkCommandButton"))
    g_view.markButton(Panel, key, on);
}
void ShowLoadGameDialog(uint32_t h) {
  // Any valid world will do here, while the statistics dialog needs the active one.
  if (ScriptWorld(h) && Has(g_view.showLoadGameDialog != nullptr, "ShowLoadGameDialog"))
    g_view.showLoadGameDialog();
}
void ShowStatisticsDialog(uint32_t h, int32_t value) {
  if (!IsActive(ScriptWorld(h))) return;
  StopFastForward();
  if (Has(g_view.showStatisticsDialog != nullptr, "ShowStatisticsDialog"))
    g_view.showStatisticsDialog(value);
}
void SetRevealAll(uint32_t h, int32_t value) {
  if (IsActive(ScriptWorld(h)) && Has(g_view.setRevealAll != nullptr, "SetRevealAll"))
    g_view.setRevealAll(value);
}
void PlaySound3(uint32_t h, ScriptText name, int32_t volumeClass, int32_t delay) {
  if (!IsActive(ScriptWorld(h)) || !name.IsValid()) return;
  StopFastForward();
  if (Has(g_view.playSound != nullptr, "PlaySound"))
    g_view.playSound(name.c_str(), volumeClass, delay < 1 ? 0 : delay);
}
void PlaySound1(uint32_t h, ScriptText name) { PlaySound3(h, name, -1, 0); }
void PreloadSound(uint32_t h, ScriptText name) {
  if (IsActive(ScriptWorld(h)) && name.IsValid() && Has(g_view.preloadSound != nullptr, "PreloadSound"))
    g_view.preloadSound(name.c_str());
}
void ClearPendingSounds(uint32_t h) {
  if (IsActive(ScriptWorld(h)) && Has(g_view.clearPendingSounds != nullptr, "ClearPendingSounds"))
    g_view.clearPendingSounds();
}
void PlayMusic(uint32_t h, ScriptText name, int32_t force) {
  // The last argument is the only fixed difference from SetMusic, which passes 1 there and always
  // forces the change.
  if (IsActive(ScriptWorld(h)) && name.IsValid() && Has(g_view.playMusic != nullptr, "PlayMusic"))
    g_view.playMusic(name.c_str(), force, 0);
}
void SetMusic(uint32_t h, ScriptText name) {
  if (!IsActive(ScriptWorld(h))) return;
  // An empty or invalid name is a request of its own: it withdraws the script's choice instead of
  // playing something.
  if (name.IsValid() && *name.c_str()) {
    if (Has(g_view.playMusic != nullptr, "SetMusic")) g_view.playMusic(name.c_str(), 1, 1);
  } else if (Has(g_view.resetMusicChoice != nullptr, "SetMusic")) {
    g_view.resetMusicChoice();
  }
}
void EnableAnnouncer(uint32_t h, int32_t on) {
  // The view's switch has the opposite sense, so on becomes silent 0.
  if (IsActive(ScriptWorld(h)) && Has(g_view.setAnnouncerSilent != nullptr, "EnableAnnouncer"))
    g_view.setAnnouncerSilent(on ? 0 : 1);
}

// Goals of the local player's CPlayer in this world (any world, active or not).
void SetGoal(uint32_t h, int32_t goal, ScriptText key) { ScriptGoalSet(LocalPlayerOf(ScriptWorld(h)), goal, key); }
void EnableGoal3(uint32_t h, int32_t goal, int32_t show, int32_t notify) {
  ScriptGoalEnable(LocalPlayerOf(ScriptWorld(h)), goal, show, notify);
}
void EnableGoal2(uint32_t h, int32_t goal, int32_t show) { EnableGoal3(h, goal, show, 1); }
int32_t IsGoalEnabled(uint32_t h, int32_t goal) {
  CPlayer* p = LocalPlayerOf(ScriptWorld(h));
  return p ? p->IsGoalActive(goal) : 0;
}
void SetGoalState3(uint32_t h, int32_t goal, int32_t state, int32_t notify) {
  ScriptGoalState(LocalPlayerOf(ScriptWorld(h)), goal, state, notify);
}
void SetGoalState2(uint32_t h, int32_t goal, int32_t state) { SetGoalState3(h, goal, state, 1); }
int32_t GetGoalState(uint32_t h, int32_t goal) {
  CPlayer* p = LocalPlayerOf(ScriptWorld(h));
  return p ? p->GetGoalStatus(goal) : 0;
}
int32_t GetNumberOfEnabledGoals(uint32_t h) {
  CPlayer* p = LocalPlayerOf(ScriptWorld(h));
  return p ? p->CountActiveGoals() : 0;
}

}  // namespace world_natives

// Natives that differ only in their parameters carry a digit in their name, since an overloaded
// name could not be passed as a template argument. The numbers are fixed and out of order in
// places, so check for duplicates before adding one.
void BindWorldNatives(ScriptNativeBinder& b) {
  using namespace world_natives;
  b.Bind(197, ScriptNative<IsFPPMode>());
  b.Bind(198, ScriptNative<SetFPPMode1>());
  b.Bind(842, ScriptNative<SetFPPMode2>());
  b.Bind(199, ScriptNative<ShowStatisticsDialog>());
  b.Bind(200, ScriptNative<PanelShown<2>>());
  b.Bind(201, ScriptNative<PanelShown<1>>());
  b.Bind(202, ScriptNative<PanelShown<0>>());
  b.Bind(203, ScriptNative<MarkButton<1>>());
  b.Bind(204, ScriptNative<MarkButton<0>>());
  b.Bind(205, ScriptNative<GetSelectedObject>());
  b.Bind(206, ScriptNative<GetSelectionCount>());
  b.Bind(207, ScriptNative<ClearSelection>());
  b.Bind(217, ScriptNative<SetSnow>());
  b.Bind(218, ScriptNative<SetRain>());
  b.Bind(219, ScriptNative<SetWind>());
  b.Bind(220, ScriptNative<ScalePassiveResources2>());
  b.Bind(221, ScriptNative<ScalePassiveResources1>());
  b.Bind(822, ScriptNative<ScaleLiquidResources2>());
  b.Bind(823, ScriptNative<ScaleLiquidResources1>());
  b.Bind(222, ScriptNative<SetMapRect>());
  b.Bind(223, ScriptNative<ShowObjectsInArea>());
  b.Bind(224, ScriptNative<RevealArea>());
  b.Bind(225, ScriptNative<IsObjectInArea>());
  b.Bind(226, ScriptNative<IsUnitInArea>());
  b.Bind(227, ScriptNative<GetObjectAt4>());
  b.Bind(228, ScriptNative<GetObjectAt2>());
  b.Bind(229, ScriptNative<CreateObject>());
  b.Bind(230, ScriptNative<SetMusic>());
  b.Bind(231, ScriptNative<PlayMusic>());
  b.Bind(232, ScriptNative<ClearPendingSounds>());
  b.Bind(233, ScriptNative<PreloadSound>());
  b.Bind(234, ScriptNative<PlaySound3>());
  b.Bind(235, ScriptNative<PlaySound1>());
  b.Bind(236, ScriptNative<RemoveMapMarker>());
  b.Bind(237, ScriptNative<AddMapMarker>());
  b.Bind(238, ScriptNative<SetInterfaceVisible2>());
  b.Bind(239, ScriptNative<SetInterfaceVisible1>());
  b.Bind(240, ScriptNative<EnableInput>());
  b.Bind(241, ScriptNative<MessageLine3<3>>());
  b.Bind(242, ScriptNative<MessageLine2<3>>());
  b.Bind(243, ScriptNative<MessageLine1<3>>());
  b.Bind(244, ScriptNative<MessageLine3<2>>());
  b.Bind(245, ScriptNative<MessageLine2<2>>());
  b.Bind(246, ScriptNative<MessageLine1<2>>());
  b.Bind(247, ScriptNative<MessageLine3<1>>());
  b.Bind(248, ScriptNative<MessageLine2<1>>());
  b.Bind(249, ScriptNative<MessageLine1<1>>());
  b.Bind(250, ScriptNative<GetNumberOfEnabledGoals>());
  b.Bind(251, ScriptNative<GetGoalState>());
  b.Bind(252, ScriptNative<SetGoalState3>());
  b.Bind(253, ScriptNative<SetGoalState2>());
  b.Bind(254, ScriptNative<IsGoalEnabled>());
  b.Bind(255, ScriptNative<EnableGoal3>());
  b.Bind(256, ScriptNative<EnableGoal2>());
  b.Bind(257, ScriptNative<SetGoal>());
  b.Bind(258, ScriptNative<AddBriefingToList>());
  b.Bind(259, ScriptNative<PlayBriefingDialog>());
  b.Bind(260, ScriptNative<AddBriefingDialog>());
  b.Bind(261, ScriptNative<PlayBriefing>());
  b.Bind(262, ScriptNative<FadeIn>());
  b.Bind(263, ScriptNative<FadeOut>());
  b.Bind(264, ScriptNative<StopCameraTrack>());
  b.Bind(265, ScriptNative<GetCameraTrackStartDelay>());
  b.Bind(266, ScriptNative<PlayCameraTrack>());
  b.Bind(267, ScriptNative<GetCamera>());
  b.Bind(268, ScriptNative<MoveCamera>());
  b.Bind(269, ScriptNative<SetCamera>());
  b.Bind(270, ScriptNative<IsFogInPoint>());
  b.Bind(271, ScriptNative<GetHeightAtPoint>());
  // 272 and 273 share one function on purpose of the table: both answer whether a level point
  // exists.
  b.Bind(272, ScriptNative<HasLevelPoint>());
  b.Bind(273, ScriptNative<HasLevelPoint>());
  b.Bind(274, ScriptNative<GetLevelPoint>());
  b.Bind(275, ScriptNative<SetStartingPointPosition>());
  b.Bind(276, ScriptNative<HasStartingPoint>());
  b.Bind(277, ScriptNative<GetStartingPointPosition>());
  b.Bind(278, ScriptNative<GetPlayer>());
  b.Bind(279, ScriptNative<GetDayTime>());
  b.Bind(280, ScriptNative<GetWorldTick>());
  b.Bind(281, ScriptNative<SetTimerDelay>());
  b.Bind(282, ScriptNative<SetTimer>());
  b.Bind(283, ScriptNative<ShowLoadGameDialog>());
  b.Bind(284, ScriptNative<EndWorldMission>());
  b.Bind(285, ScriptNative<SetScriptState2>());
  b.Bind(286, ScriptNative<SetScriptState1>());
  b.Bind(287, ScriptNative<GetScriptStateDelay>());
  b.Bind(288, ScriptNative<SetScriptStateDelay>());
  b.Bind(824, ScriptNative<SetRevealAll>());
  b.Bind(825, ScriptNative<EnableAnnouncer>());
  b.Bind(837, ScriptNative<GetWorldHeight>());
  b.Bind(838, ScriptNative<GetWorldWidth>());
}

namespace world_natives {

// The first cell from the point's cell outwards, in square rings of radius
// 0..15 (row above, row below, left column, right column), where the object
// may stand: a building where its placement rules let it, a ground unit on a
// free place, any other unit in the air above the cell (over the ground's
// height).
bool FindPlaceAround(CWorld* w, CStoreable* o, const CPosition& at, uint8_t direction, CPosition* out,
                     int32_t rings = 16) {
  const int32_t cx = at.x >> 8, cy = at.y >> 8;
  // Tests one cell and writes out only when it fits, so a failed search leaves the caller's place
  // untouched.
  auto fits = [&](int32_t x, int32_t y) {
    // Rings near the border run over the edge of the map; those cells are skipped and the search
    // goes on.
    if (x < 0 || y < 0 || x >= w->m_nWidth || y >= w->m_nHeight) return false;
    int32_t height = at.z;
    if (auto* b = dynamic_cast<CBuilding*>(o)) {
      // The placement rules ask the building's world; it has none before it
      // stands.
      b->m_pWorld = w;
      // The rules may change height through the pointer, and that height is what ends up in out->z
      // for a building.
      const bool fits = b->CanBePlacedAt(x, y, direction, &height, nullptr, 1, 1, 1, 0);
      // Taken back before the result is looked at, so a refused building does not keep a world it
      // does not stand in.
      b->m_pWorld = nullptr;
      if (!fits) return false;
    } else if (auto* u = dynamic_cast<CUnit*>(o)) {
      const int32_t px = x * 256 + 128, py = y * 256 + 128;
      // Ability bit 0x1 in the unit's record selects the ground test. Units without it are tested
      // in the air, at the ground height of this cell plus their own placement height.
      if ((GetParamInt(u->m_nParamID, RV_UNIT_ABILITY) & 0x1)
              ? !u->IsPlaceFree(w, px, py, nullptr, 0)
              : !u->IsAirPlaceFree(w, px, py, w->GetHeight(px, py) + GetAirPlacementHeight(u)))
        return false;
    } else {
      // Anything that is neither a building nor a unit fits nowhere, so the whole search fails for
      // it.
      return false;
    }
    // The place is always a cell centre, even when the wanted point was not: 2600 lies in cell 10
    // and becomes 2688.
    out->x = static_cast<uint16_t>(x * 256 + 128), out->y = static_cast<uint16_t>(y * 256 + 128);
    out->z = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
    return true;
  };
  for (int32_t k = 0; k < rings; ++k) {
    for (int32_t x = cx - k; x <= cx + k; ++x)
      if (fits(x, cy - k)) return true;
    // Ring 0 is a single cell that the first row has already tested.
    if (k == 0) continue;
    for (int32_t x = cx - k; x <= cx + k; ++x)
      if (fits(x, cy + k)) return true;
    // The columns leave out the corners, which belong to the rows: ring 1 tests 3 + 3 + 1 + 1 = 8
    // cells, each once.
    for (int32_t y = cy - k + 1; y <= cy + k - 1; ++y)
      if (fits(cx - k, y)) return true;
    for (int32_t y = cy - k + 1; y <= cy + k - 1; ++y)
      if (fits(cx + k, y)) return true;
  }
  return false;
}

}  // namespace world_natives

// Opens the ring search to other code. rings is a count, not a radius: 1 tries only the cell
// itself, and 0 or less finds nothing.
bool FindScriptObjectPlace(CWorld* world, CStoreable* object, const CPosition& at, uint8_t direction, int32_t rings,
                           CPosition* out) {
  return world_natives::FindPlaceAround(world, object, at, direction, out, rings);
}

uint32_t CreateScriptObject(CWorld* w, CPlayer* player, const char* name, int32_t x, int32_t y, int32_t z,
                            int32_t direction) {
  using namespace world_natives;
  // The world must not be null here; the CreateObject native tests it before calling. Every
  // failure gives handle 0.
  const ParamID id = FindParamID(name);
  if (!id) return ZCReportErrorS("CreateObject - invalid objectID", name), 0u;
  CPosition pos;
  pos.x = uint16_t(ScriptOrderCoordinate(x));
  pos.y = uint16_t(ScriptOrderCoordinate(y));
  // Active objects need an owner and a free place. All others are created without a player, even
  // if one is given, and stand exactly where asked.
  const bool owned = IsClassOf(uint32_t(GetParamInt(id, RV_CLASS_ID)), CLASS_ACTIVE);
  if (owned && !player) return ZCReportErrorS("CreateObject - unit or building from player", name), 0u;
  if ((pos.x >> 8) >= w->m_nWidth || (pos.y >> 8) >= w->m_nHeight)
    return ZCReportErrorS("CreateObject - point outside world", name), 0u;
  // From here on this function holds a reference to o and must release it on every way out.
  CStoreable* o = CreateObjectForPlayer(id, owned ? player : nullptr, -1, 0);
  if (!o) return 0;
  CDirection dir;
  dir.heading = uint8_t(direction);
  if (!owned) {
    if (!IsClassOf(o->GetClassID(), CLASS_PASSIVE)) o->SetSeenMask(0xFFFF);
    // A height of 0 means on the ground; any other value is taken as given.
    pos.z = uint16_t(z != 0 ? z : w->GetHeight(pos.x, pos.y));
  } else {
    pos.z = uint16_t(std::clamp(z, 0, 0xFFFF));
    CPosition place;
    if (!FindPlaceAround(w, o, pos, dir.heading, &place)) {
      ZCReportErrorX("CreateObject - can't find free place", ScriptPlayerHandle(player));
      // The object never entered the world, so this drops the reference held since its creation.
      o->Release();
      return 0;
    }
    if (place.x != pos.x || place.y != pos.y) {
      // The height was meant for the wanted point and may lie under the ground of the new one.
      // Then 0 makes the code below use the ground: z = 300 over ground of 500 ends up at 500. A
      // height above the ground is kept.
      if (pos.z > 0 && pos.z < w->GetHeight(place.x, place.y)) pos.z = 0;
    }
    const bool building = dynamic_cast<CBuilding*>(o) != nullptr;
    // Buildings take the height their placement rules settled on; units keep the script's height,
    // or the ground when it is 0.
    if (building) pos.z = place.z;
    pos.x = place.x, pos.y = place.y;
    if (!building && pos.z == 0) pos.z = uint16_t(w->GetHeight(pos.x, pos.y));
    const CGamePlayer* g = player->GetGamePlayer();
    // The new object counts as seen by the owner's allies from the start, or by everyone when the
    // owner has no game player.
    o->SetSeenMask(g ? (g->m_dwAllyMask | g->m_dwExtraAllies) : 0xFFFF);
  }
  o->CreatePosition(w, pos, dir, 1, 0, 0);
  // The handle is taken while the reference still guarantees that the object exists.
  const uint32_t handle = UnitHandle(o);
  // If this was the last reference, the world did not keep the object; the handle would point at
  // nothing, so the script gets 0.
  return o->Release() == 0 ? 0 : handle;
}
