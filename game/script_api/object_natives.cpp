// The object group's queries: what an object is, who owns it, where it
// stands and how it lies towards points and other objects; what a unit can
// do and is doing, its crew and carrier; its weapons and the shared target
// list. Predicates give the tested bit itself where the bit is the answer.
// Bad receivers give 0 (or the native's failure value) without a report
// unless a native says otherwise; a stale handle resolves to nothing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/ghost.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script_api/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"
#include "game/weapons/cannon.h"
#include "game/world/world.h"

namespace object_natives {

using namespace script_handles;

// 0x20000 is 131072 map units, or 512 cells of 256. A missing object therefore looks very distant,
// and a script test such as "nearer than 2000" fails instead of passing on a 0.
constexpr int32_t kFarAway = 0x20000;  // distance natives of a missing object

// The location and geometry natives resolve handles through this and not through Object, so an
// object inside a carrier is measured at the position of what Outermost returns. The result is
// null for a stale handle, and callers have to test it.
CStoreable* Located(uint32_t h) { return Outermost(Object(h)); }

// Points of the object natives are map units; small values are only warned of.
void WarnSmall(const char* name, int32_t x, int32_t y) {
  // Map units are shifted right by 8 elsewhere to get a cell, so a value under 256 lies in the
  // first cell or is negative. That is typical of a cell number passed by mistake. Callers go on
  // with the values unchanged after the report.
  if (x < 256 || y < 256) ZCReportErrorSII(name, "x or y < 256", x, y);
}

// --- identity and owner ---------------------------------------------------------------------

COwnerPlayer* ReportedOwner(const char* name, uint32_t h) {
  // A handle that is not an owned object and an object without an owner both end in the same
  // report and a null. Natives built on this need no report of their own, only a failure value.
  CActive* a = Owned(h);
  COwnerPlayer* p = a ? a->m_pPlayer : nullptr;
  if (!p) ZCReportError(name);
  return p;
}
int32_t GetIFF(uint32_t h) {
  COwnerPlayer* p = ReportedOwner("GetIFF", h);
  // The player's bit in a 16-bit mask: player 3 gives 1 << 3 = 8. The & 15 keeps the shift within
  // the 16 bits that the visibility masks use.
  return p ? int32_t(1u << (p->GetPlayerNumber() & 15)) : 0;
}
int32_t GetIFFNum(uint32_t h) {
  COwnerPlayer* p = ReportedOwner("GetIFFNum", h);
  // The failure value is -1 because 0 could not be told from a player numbered 0.
  return p ? p->GetPlayerNumber() : -1;
}
int32_t GetAllianceIFF(uint32_t h) {
  COwnerPlayer* p = ReportedOwner("GetAllianceIFF", h);
  return p ? p->GetVisionAllyMask() : 0;
}
// The neutral and enemy masks of a game player, without its extra allies.
int32_t GetNeutralIFF(uint32_t h) {
  COwnerPlayer* p = ReportedOwner("GetNeutralIFF", h);
  auto* player = dynamic_cast<CPlayer*>(p);
  CGamePlayer* g = player ? player->GetGamePlayer() : nullptr;
  // Extra allies are cleared from the stored mask: neutral 0x0E with extra allies 0x04 gives 0x0A.
  // An owner that is not a CPlayer, or has no game player, gives 0 without a second report.
  return g ? int32_t(g->m_dwNeutral & ~g->m_dwExtraAllies) : 0;
}
int32_t GetEnemyIFF(uint32_t h) {
  COwnerPlayer* p = ReportedOwner("GetEnemyIFF", h);
  auto* player = dynamic_cast<CPlayer*>(p);
  CGamePlayer* g = player ? player->GetGamePlayer() : nullptr;
  // The game player's mask comes first, less the extra allies. Other owners fall through to their
  // own GetEnemyMask, a fallback that GetNeutralIFF does not have.
  if (g) return int32_t(g->m_dwEnemies & ~g->m_dwExtraAllies);
  return p ? p->GetEnemyMask() : 0;
}
int32_t IsOwnedByAIPlayer(uint32_t h) {
  CActive* a = Owned(h);
  // An object without an owner counts as not AI-owned, and nothing is reported, unlike in the mask
  // natives above.
  return a && a->m_pPlayer && !a->m_pPlayer->IsUserPlayer() ? 1 : 0;
}

// --- object state ---------------------------------------------------------------------------

CStoreable* Reported(const char* name, uint32_t h) {
  // Resolves the object itself and not its carrier, so the state natives below describe a carried
  // object and not what carries it. Only a handle that resolves to nothing is reported.
  CStoreable* o = Object(h);
  if (!o) ZCReportError(name);
  return o;
}
int32_t IsLive(uint32_t h) {
  CStoreable* o = Reported("IsLive", h);
  return o ? int32_t(o->m_nFlags & OBJ_LIVE) : 0;
}
int32_t IsStored(uint32_t h) {
  CStoreable* o = Reported("IsStored", h);
  return o ? int32_t(o->m_nFlags & OBJ_ON_GRID) : 0;
}
int32_t GetHP(uint32_t h) {
  CStoreable* o = Reported("GetHP", h);
  return o ? o->m_nHP : 0;
}
int32_t GetMaxHP(uint32_t h) {
  CStoreable* o = Reported("GetMaxHP", h);
  return o ? o->GetMaxHP() : 0;
}
// One 256-byte block of guest memory serves every name query. It is allocated on first use and
// kept. If the allocation gives 0, the next call tries again.
uint32_t NameText() {
  static uint32_t at = 0;
  if (!at) at = x86::GuestMemory::Get().Alloc(256);
  return at;
}
// The returned address is the shared buffer of NameText, so the next call overwrites the text. A
// script that needs two names has to copy the first before asking for the second. A missing object
// or a record without a name gives an empty text; 0 comes back only when there is no buffer.
uint32_t GetObjectIDName(uint32_t h) {
  CStoreable* o = Reported("GetObjectIDName", h);
  const uint32_t at = NameText();
  if (!at) return 0;
  std::string text = o && o->m_pRecord && o->m_pRecord->GetName() ? o->m_pRecord->GetName() : "";
  // 255 characters and the terminating zero fill the 256-byte buffer exactly. Raise this limit
  // only together with the allocation in NameText.
  if (text.size() > 255) text.resize(255);
  x86::GuestMemory::Get().Write(at, text.c_str(), uint32_t(text.size() + 1));
  return at;
}
uint32_t GetObjectOfGhost(uint32_t h) {
  auto* ghost = dynamic_cast<CFogGhost*>(Object(h));
  // The cast gives null for a stale handle or another type, and that null goes straight into Has,
  // which has to answer false for it. The return below dereferences the ghost without a further
  // test.
  if (!Has(ghost, CLASS_FOG_GHOST)) return 0;
  return HandleOf(ghost->FindSource());
}
// Hands the same handle back if it still resolves, so a script can use it to turn a stale handle
// into 0.
uint32_t GetThis(uint32_t h) { return Object(h) ? h : 0; }
uint32_t GetCarrier(uint32_t h) {
  CUnit* u = Unit(h);
  // The carrier pointer is read only while UNIT_CARRIED is set; without the flag the answer is 0,
  // whatever the pointer holds. This gives the next carrier only, while GetOutermostCarrier goes
  // through Outermost and also accepts objects that are not units.
  return u && (u->m_nFlags & UNIT_CARRIED) ? HandleOf(u->m_pCarrier) : 0;
}
uint32_t GetOutermostCarrier(uint32_t h) { return HandleOf(Located(h)); }

// --- class predicates -----------------------------------------------------------------------

template <uint32_t Cls>
int32_t IsClass(uint32_t h) {
  // Written as a template so that each class bit becomes a separate function that can be bound to
  // its own number in BindObjectNatives.
  return Has(Object(h), Cls) ? 1 : 0;
}
int32_t IsCopulaBuilding(uint32_t h) {
  CBuilding* b = Building(h);
  return b && b->GetBuildingKind() == BUILDING_KIND_FRAME ? 1 : 0;
}
int32_t IsVehicle(uint32_t h) {
  CStoreable* o = Object(h);
  // Any unit that is not infantry counts. The movement kind is not looked at, so a flying unit is
  // a vehicle here too.
  return Has(o, CLASS_UNIT) && !Has(o, CLASS_INFANTRY) ? 1 : 0;
}
// A bad handle gives -1, which the predicates below compare with the movement constants. They
// answer 0 for it as long as no constant has that value.
int32_t MovementKind(uint32_t h) {
  CUnit* u = Unit(h);
  return u ? u->m_nMovementKind : -1;
}
int32_t IsLandUnit(uint32_t h) { return MovementKind(h) == MOVEMENT_GROUND ? 1 : 0; }
int32_t IsHelicopter(uint32_t h) { return MovementKind(h) == MOVEMENT_HOVER ? 1 : 0; }
int32_t IsPlane(uint32_t h) { return MovementKind(h) == MOVEMENT_WINGED ? 1 : 0; }
// The kind is the current one, not what the unit is able to do. IsLandedAirUnit looks for
// hover-capable units whose kind is MOVEMENT_GROUND, and while in that state they answer as land
// units and not as air units.
int32_t IsAirUnit(uint32_t h) {
  const int32_t k = MovementKind(h);
  return k == MOVEMENT_HOVER || k == MOVEMENT_WINGED ? 1 : 0;
}

// --- location -------------------------------------------------------------------------------

CStoreable* ReportedAt(const char* name, uint32_t h) {
  // Same reporting as Reported, but for the outermost carrier, since the callers want a place on
  // the map.
  CStoreable* o = Located(h);
  if (!o) ZCReportError(name);
  return o;
}
int32_t GetLocationX(uint32_t h) {
  CStoreable* o = ReportedAt("GetLocationX", h);
  return o ? o->m_Pos.x : 0;
}
int32_t GetLocationY(uint32_t h) {
  CStoreable* o = ReportedAt("GetLocationY", h);
  return o ? o->m_Pos.y : 0;
}
int32_t GetLocationZ(uint32_t h) {
  CStoreable* o = ReportedAt("GetLocationZ", h);
  return o ? o->m_Pos.z : 0;
}
int32_t GetLocationGx(uint32_t h) {
  CStoreable* o = ReportedAt("GetLocationGx", h);
  return o ? o->CellX() : 0;
}
int32_t GetLocationGy(uint32_t h) {
  CStoreable* o = ReportedAt("GetLocationGy", h);
  return o ? o->CellY() : 0;
}
void Put(ScriptIntRef r, int32_t v) {
  // Invalid references are skipped one by one, so a script may leave out a coordinate and still
  // get the others.
  if (r.IsValid()) r.Set(v);
}
void GetLocation3(uint32_t h, ScriptIntRef x, ScriptIntRef y, ScriptIntRef z) {
  CStoreable* o = ReportedAt("GetLocation", h);
  // On failure the script's variables keep their old values and are not zeroed. A script that
  // reuses them cannot tell from them alone that the call failed.
  if (!o) return;
  Put(x, o->m_Pos.x), Put(y, o->m_Pos.y), Put(z, o->m_Pos.z);
}
void GetLocation2(uint32_t h, ScriptIntRef x, ScriptIntRef y) {
  CStoreable* o = ReportedAt("GetLocation", h);
  if (!o) return;
  Put(x, o->m_Pos.x), Put(y, o->m_Pos.y);
}
void GetLocationG(uint32_t h, ScriptIntRef x, ScriptIntRef y) {
  CStoreable* o = ReportedAt("GetLocationG", h);
  if (!o) return;
  // These are cell numbers, not map units. Passing them on to natives that take points sets off
  // the small-value warning.
  Put(x, o->CellX()), Put(y, o->CellY());
}
int32_t GetDirectionAlpha(uint32_t h) {
  CStoreable* o = ReportedAt("GetDirectionAlpha", h);
  return o ? o->m_Dir.heading : 0;
}

// --- geometry -------------------------------------------------------------------------------

int32_t GetDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t Between(const CStoreable* a, int32_t x, int32_t y) {
  // Only x and y enter the distance; height is ignored.
  return GetDistance(a->m_Pos.x, a->m_Pos.y, x, y);
}
int32_t DistanceTo(uint32_t h, int32_t x, int32_t y) {
  WarnSmall("DistanceTo", x, y);
  CStoreable* o = Located(h);
  // The point has already been checked by WarnSmall, but a small value is still measured as given.
  // A missing object gives kFarAway without a report.
  return o ? Between(o, x, y) : kFarAway;
}
int32_t DistanceTo2(uint32_t h, uint32_t other) {
  CStoreable *a = Located(h), *b = Located(other);
  // Two objects with the same outermost carrier are measured from the same position, so both
  // differences are 0.
  return a && b ? Between(a, b->m_Pos.x, b->m_Pos.y) : kFarAway;
}
int32_t DistanceToClosestGrid(uint32_t h, uint32_t other) {
  CStoreable *a = Located(h), *b = Located(other);
  if (!a || !b) return kFarAway;
  const uint32_t d = a->DistanceTo(b);
  // The distance comes back unsigned. Without the cap a value such as 0xFFFFFFFF would turn into
  // -1 and look nearer than everything else; it becomes 2147483647 instead.
  return d > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(d);
}
void GetClosestGridLocation(uint32_t h, uint32_t other, ScriptIntRef x, ScriptIntRef y) {
  CStoreable *a = Located(h), *b = Located(other);
  // Unlike in the location natives, both references must be valid here, or neither is written.
  if (!a || !b || !x.IsValid() || !y.IsValid()) return;
  CPosition p = b->m_Pos;
  // A point object has no extent, so its own position is the answer. For anything else the first
  // object works out the nearest point of the second and overwrites p, which already holds the
  // position as a starting value.
  if (!b->IsPointObject()) a->NearestPointOf(b, &p);
  x.Set(p.x), y.Set(p.y);
}
int32_t AngleToPoint(uint32_t h, int32_t x, int32_t y) {
  WarnSmall("AngleTo", x, y);
  CStoreable* o = Located(h);
  // Angles run in 256 steps to the turn, so 64 is a quarter and 128 a half. The 0 for a missing
  // object is also a valid angle, so check the handle first where the difference matters.
  return o ? CalcAngle256(o->m_Pos.x, o->m_Pos.y, x, y) : 0;
}
int32_t AngleToObject(uint32_t h, uint32_t other) {
  CStoreable *a = Located(h), *b = Located(other);
  return a && b ? CalcAngle256(a->m_Pos.x, a->m_Pos.y, b->m_Pos.x, b->m_Pos.y) : 0;
}
// Size of the turn between two angles, without its side, from 0 to 128. The difference wraps in 8
// bits and is then read as signed: heading 250 and direction 10 give 240, which is -16, so 16 and
// not 240. The absolute value is taken in 32 bits, so -128 becomes 128 and does not overflow.
int32_t Relative(uint8_t heading, uint8_t direction) { return std::abs(int32_t(int8_t(uint8_t(heading - direction)))); }
int32_t GetRelativeAngleTo(uint32_t h, int32_t x, int32_t y) {
  WarnSmall("GetRelativeAngleTo", x, y);
  CStoreable* o = Located(h);
  // 0 means the object faces the point, 128 that it faces directly away from it.
  return o ? Relative(o->m_Dir.heading, CalcAngle256(o->m_Pos.x, o->m_Pos.y, x, y)) : 0;
}
int32_t GetRelativeAngleTo2(uint32_t h, uint32_t other) {
  CStoreable *a = Located(h), *b = Located(other);
  return a && b ? Relative(a->m_Dir.heading, CalcAngle256(a->m_Pos.x, a->m_Pos.y, b->m_Pos.x, b->m_Pos.y)) : 0;
}
int32_t GetAngleDiff(uint32_t h, int32_t angle) {
  CStoreable* o = Located(h);
  // Keeps the sign, unlike Relative, so the result runs from -128 to 127. Heading 10 against angle
  // 250 gives 16, heading 250 against angle 10 gives -16. Only the low 8 bits of the script's
  // angle count.
  return o ? int32_t(int8_t(uint8_t(o->m_Dir.heading - uint8_t(angle)))) : 0;
}
int32_t GetRelativeAngleFrom(uint32_t h, uint32_t other) {
  CStoreable *a = Located(h), *b = Located(other);
  // Seen from the other object: its heading is compared with the direction from the first object
  // towards it. 0 means it faces directly away from the first object, 128 that it faces it.
  return a && b ? Relative(CalcAngle256(a->m_Pos.x, a->m_Pos.y, b->m_Pos.x, b->m_Pos.y), b->m_Dir.heading) : 0;
}
int32_t IsPointInGameRect(uint32_t h, int32_t x, int32_t y) {
  WarnSmall("IsPointInGameRect", x, y);
  CStoreable* o = Located(h);
  auto* w = o ? dynamic_cast<CWorld*>(o->m_pWorld) : nullptr;
  if (!w) return 0;
  const CRect32 r = w->GetMapRectValue(1, 1);
  // The shift rounds down, so x = -1 becomes cell -1; a division by 256 would give cell 0 and
  // could let the point in.
  const int32_t cx = x >> 8, cy = y >> 8;
  // The right and bottom edges are exclusive. With left 2 and right 10, x = 2559 is in cell 9 and
  // inside, while x = 2560 is in cell 10 and outside.
  return cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom ? 1 : 0;
}

// --- world values through an object ---------------------------------------------------------

CWorld* WorldOf(uint32_t h) {
  CStoreable* o = Object(h);
  // The object serves only as the way to its world. A handle that does not resolve, or a world
  // that is not a CWorld, gives null, and the natives below answer 0.
  return o ? dynamic_cast<CWorld*>(o->m_pWorld) : nullptr;
}
int32_t GetWorldTickCount(uint32_t h) {
  CWorld* w = WorldOf(h);
  return w ? w->m_nTick : 0;
}
int32_t GetWorldWidth(uint32_t h) {
  CWorld* w = WorldOf(h);
  return w ? w->GetWidthInCells() : 0;
}
int32_t GetWorldHeight(uint32_t h) {
  CWorld* w = WorldOf(h);
  return w ? w->GetHeightInCells() : 0;
}
int32_t GetSurfaceHeightAt(uint32_t h, int32_t x, int32_t y) {
  CWorld* w = WorldOf(h);
  if (!w) return 0;
  // Points off the map take the height at the nearest edge. In a world 100 cells wide, x = 30000
  // becomes 25600. The far edge itself is allowed, so GetSurfaceHeight has to accept it. Both
  // limits need the width and height in cells turned into map units.
  x = std::clamp(x, 0, w->GetWidthInCells() * 256);
  y = std::clamp(y, 0, w->GetHeightInCells() * 256);
  return w->GetSurfaceHeight(x, y);
}

// --- general geometry -----------------------------------------------------------------------

int32_t GetDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The subtraction is done in 64 bits because two distant 32-bit values can overflow: from
  // -2147483648 to 2147483647 the difference is 4294967295. It is then capped at INT32_MAX, so
  // GameDistance gets two lengths that are never negative.
  return GameDistance(int32_t(std::llabs(int64_t(x2) - x1) > INT32_MAX ? INT32_MAX : std::llabs(int64_t(x2) - x1)),
                      int32_t(std::llabs(int64_t(y2) - y1) > INT32_MAX ? INT32_MAX : std::llabs(int64_t(y2) - y1)));
}
// Sine and cosine of 256 steps a turn, each of single precision.
struct Trig {
  double sine[256], cosine[256];
  Trig() {
    for (int i = 0; i < 256; ++i) {
      // The step through float rounds each entry to single precision, while the double type lets
      // AngleToVector multiply without further loss. Dropping the inner cast would change some
      // truncated results by one.
      sine[i] = double(float(std::sin(2.0 * 3.14159265358979323846 * i / 256.0)));
      cosine[i] = double(float(std::cos(2.0 * 3.14159265358979323846 * i / 256.0)));
    }
  }
};
const Trig& Tables() {
  // Built on the first call and reused afterwards; C++ guarantees that the initialisation runs
  // once.
  static const Trig t;
  return t;
}
// Converting a double outside the int32_t range is undefined in C++, so the limits are handled
// first. The tests are written negated so that a NaN, which fails every comparison, leaves at the
// first line with INT32_MIN.
int32_t Truncated(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return int32_t(v);
}
// Angle 0 points along positive y and 64 along positive x, since x takes the sine and y the
// cosine: length 1000 at angle 64 gives x = 1000, y = 0. The & 255 wraps any angle, so -64 reads
// entry 192 and gives x = -1000. Both references must be valid, or nothing is written.
void AngleToVector(int32_t length, int32_t angle, ScriptIntRef x, ScriptIntRef y) {
  if (!x.IsValid() || !y.IsValid()) return;
  x.Set(Truncated(double(length) * Tables().sine[angle & 255]));
  y.Set(Truncated(double(length) * Tables().cosine[angle & 255]));
}

// --- abilities, modes, crew -----------------------------------------------------------------

uint32_t Abilities(uint32_t h) {
  // Anything that is not a unit has no ability bits, so every test built on this fails for it
  // without a check of its own.
  CUnit* u = Unit(h);
  return u ? u->GetAbilityFlags() : 0;
}
template <uint32_t Bit>
int32_t AbilityBit(uint32_t h) {
  return int32_t(Abilities(h) & Bit);
}
int32_t CanSwitchLandAirMode(uint32_t h) {
  // Compared with the full pair, because a plain test for nonzero would also accept a unit that
  // has only one of the two bits.
  return (Abilities(h) & (ABILITY_HOVER | ABILITY_MAY_LAND)) == (ABILITY_HOVER | ABILITY_MAY_LAND) ? 1 : 0;
}
int32_t IsLandedAirUnit(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u) return 0;
  const uint32_t a = u->GetAbilityFlags();
  // Three things together: the unit can hover, has no ground ability, and its current movement
  // kind is ground. The middle test keeps out units that drive as well as fly, for which moving on
  // the ground does not mean having landed.
  return (a & ABILITY_HOVER) && !(a & ABILITY_GROUND) && u->m_nMovementKind == MOVEMENT_GROUND ? 1 : 0;
}
int32_t IsLandAndAirUnit(uint32_t h) {
  return (Abilities(h) & (ABILITY_GROUND | ABILITY_HOVER)) == (ABILITY_GROUND | ABILITY_HOVER) ? 1 : 0;
}
int32_t HasUnitFlag1000OrLanded80(uint32_t h) {
  const uint32_t a = Abilities(h);
  // An immobile unit answers 1 in any state. The ABILITY_LANDED_STILL bit counts only while
  // IsLandedAirUnit holds, so the same unit answers 0 once it is airborne.
  return (a & ABILITY_IMMOBILE) || (IsLandedAirUnit(h) && (a & ABILITY_LANDED_STILL)) ? 1 : 0;
}
int32_t CanHaveCrew(uint32_t h) {
  CUnit* u = Unit(h);
  return u && u->NeedsCrew() ? 1 : 0;
}
int32_t IsUnitOperational(uint32_t h) {
  CUnit* u = Unit(h);
  return u && u->IsOperational() ? 1 : 0;
}
int32_t IsBuildingOperational(uint32_t h) {
  CBuilding* b = Building(h);
  return b && b->IsOperational() ? 1 : 0;
}
// An object that is not owned counts as on the ground as long as it exists. This is not the plain
// opposite of IsInAir: a stale handle gives 0 from both.
int32_t IsOnGround(uint32_t h) {
  CActive* a = Owned(h);
  if (a) return a->IsOnGround() ? 1 : 0;
  return Object(h) ? 1 : 0;
}
int32_t IsInAir(uint32_t h) {
  CActive* a = Owned(h);
  return a && !a->IsOnGround() ? 1 : 0;
}
int32_t IsMoving2(uint32_t h) {
  CUnit* u = Unit(h);
  return u && u->GetMovement() && u->GetMovement()->IsBusy() ? 1 : 0;
}
void GetMoveTarget(uint32_t h, ScriptIntRef x, ScriptIntRef y) {
  CUnit* u = Unit(h);
  if (!u) return;
  // A unit that is not moving reports its own position as its target, so a script can compare
  // target and position without asking IsMoving2 first. The direction is taken only because
  // GetDestination delivers it, and is dropped.
  int32_t tx = u->m_Pos.x, ty = u->m_Pos.y, dir = 0;
  if (u->GetMovement() && u->GetMovement()->IsBusy()) u->GetMovement()->GetDestination(&tx, &ty, &dir);
  Put(x, tx), Put(y, ty);
}
void SetCamouflage(uint32_t h, int32_t on) {
  if (CUnit* u = Unit(h)) u->SetCamouflaged(on ? 1 : 0);
}
template <uint32_t Bit>
void SetStateBit(uint32_t h, int32_t on) {
  if (CActive* a = Owned(h)) a->m_nState = on ? (a->m_nState | Bit) : (a->m_nState & ~Bit);
}
template <uint32_t Bit>
int32_t StateBit(uint32_t h) {
  CActive* a = Owned(h);
  return a ? int32_t(a->m_nState & Bit) : 0;
}
void SetStateFlag10(uint32_t h, int32_t on) {
  if (CActive* a = Owned(h)) a->SetStateFlag10(on);
}
uint32_t GetCrew(uint32_t h) {
  CUnit* u = Unit(h);
  return u ? HandleOf(u->GetCrew()) : 0;
}
int32_t HasCrew(uint32_t h) {
  CUnit* u = Unit(h);
  return u && u->HasCrew() ? 1 : 0;
}
int32_t CanAttack(uint32_t h, uint32_t target) {
  CUnit* u = Unit(h);
  CStoreable* t = Object(target);
  return u && t ? u->CanAttack(t) : 0;
}
int32_t IsEnemyObject(uint32_t h, uint32_t other) {
  CActive* a = Owned(h);
  auto* owner = a ? dynamic_cast<CPlayer*>(a->m_pPlayer) : nullptr;
  CActive* o = Owned(other);
  // The question goes to the first object's owner, so the answer is that player's view and need
  // not hold the other way round. Both objects must be owned, and the owner must be a CPlayer.
  return owner && o && owner->IsEnemyObject(o) ? 1 : 0;
}
int32_t CanSeeObject(uint32_t h, uint32_t other) {
  CActive* a = Owned(h);
  CStoreable* o = Object(other);
  if (!a || !o) return 0;
  // The first object only supplies its owner's vision mask; its own position and sight range play
  // no part here.
  return o->IsSeenBy(a->GetOwnerVisionMask());
}
void NotifyAttackedBy(uint32_t h, uint32_t attacker) {
  CActive* a = Owned(h);
  CStoreable* by = Object(attacker);
  if (a && by) a->OnAttackedBy(by);
}
int32_t ExecutingType(uint32_t h, uint16_t type) {
  CUnit* u = Unit(h);
  // Looks at the current command only. A unit without a command answers 0.
  return u && u->m_pCommand && u->m_pCommand->m_nType == type ? 1 : 0;
}
int32_t IsExecutingMoveCrewInside(uint32_t h) { return ExecutingType(h, 43); }
int32_t IsExecutingMoveToEnterTransporter(uint32_t h) { return ExecutingType(h, 63); }
// Takes a handle and ignores it, so that the bound number still has a function with a fitting
// parameter list. The next one does the same for two handles.
int32_t AlwaysZero(uint32_t) { return 0; }
int32_t AlwaysZeroWithObject(uint32_t, uint32_t) { return 0; }
void SetObjectFlag100(uint32_t h) {
  // The flag is only set here, never cleared, and other unit flags stay as they are.
  if (CUnit* u = Unit(h)) u->m_nFlags |= UNIT_REFRESH_BUTTONS;
}

// --- the unit script's state ----------------------------------------------------------------

CScriptInstance* ScriptOf(uint32_t h) {
  CUnit* u = Unit(h);
  return u ? u->GetScript() : nullptr;
}
void SetUnitScriptStateDelay(uint32_t h, int32_t state, int32_t delay) {
  if (CScriptInstance* s = ScriptOf(h)) s->SetState(state, delay);
}
// Shares the path of the delayed form and passes -1 as the delay.
void SetUnitScriptState(uint32_t h, int32_t state) { SetUnitScriptStateDelay(h, state, -1); }
int32_t GetUnitScriptState(uint32_t h) {
  CScriptInstance* s = ScriptOf(h);
  // A unit without a script gives 0, which cannot be told from a script that is in state 0.
  return s ? s->State() : 0;
}
void SetUnitScriptValue(uint32_t h, int32_t value) {
  if (CScriptInstance* s = ScriptOf(h)) s->SetCreationValue(value);
}

// --- weapons --------------------------------------------------------------------------------

CCannon* FirstWeapon(CUnit* u) { return u ? dynamic_cast<CCannon*>(u->GetFirstCannon()) : nullptr; }
CCannon* FirstWeapon(uint32_t h) { return FirstWeapon(Unit(h)); }
// Every mounted weapon that is not a special one, and its sub-weapon.
template <typename F>
void ForEachWeapon(CActive* a, F&& f) {
  for (int32_t i = 0; i < a->m_Parts.GetSize(); ++i) {
    auto* c = dynamic_cast<CCannon*>(a->m_Parts[i]);
    if (!c || (c->GetClassID() & CLASS_CANNON) != CLASS_CANNON || c->IsSpecialWeapon()) continue;
    f(c);
    CCannon* sub = c->GetSubWeapon();
    if (sub && !sub->IsSpecialWeapon()) f(sub);
  }
}
int32_t HasWeapon(uint32_t h) { return FirstWeapon(h) ? 1 : 0; }
int32_t GetWeaponKind(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u) return 0;
  CCannon* c = FirstWeapon(u);
  // Two different failures: 0 when the handle is not a unit, -1 when the unit has no weapon.
  return c ? c->GetWeaponKind() : -1;
}
int32_t GetWeaponRange(uint32_t h) {
  CCannon* c = FirstWeapon(h);
  return c ? c->GetRange() : 0;
}
int32_t GetWeaponPriorities(uint32_t h) {
  CCannon* c = FirstWeapon(h);
  return c ? c->RecordInt(RV_CANNON_PRIORITIES) : 0;
}
int32_t IsDirectFireWeapon(uint32_t h) {
  CCannon* c = FirstWeapon(h);
  if (!c) return 0;
  switch (c->GetWeaponKind()) {
    case WEAPON_INSTANT: case WEAPON_STRAIGHT: case WEAPON_BEAM: case WEAPON_BLAST: case WEAPON_DECOY: case WEAPON_INTERCEPT: return 1;
    default: return 0;
  }
}
int32_t HasAlternateFireMode(uint32_t h) {
  CCannon* c = FirstWeapon(h);
  // The alternate mode is derived from two record values: a weapon whose normal and alternate
  // percentages are equal has none.
  return c && c->RecordInt(RV_CANNON_PERCENT) != c->RecordInt(RV_CANNON_ALTERNATE_PERCENT) ? 1 : 0;
}
int32_t IsOutOfAmmo(uint32_t h) {
  CCannon* c = FirstWeapon(h);
  return c && c->IsOutOfAmmo() ? 1 : 0;
}
int32_t IsAnyWeaponBusy(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u) return 0;
  int32_t busy = 0;
  // ForEachWeapon cannot be stopped early, so the result is gathered over all weapons. Special
  // weapons are not visited and never make a unit busy here.
  ForEachWeapon(u, [&](CCannon* c) { busy |= c->m_nState != CANNON_IDLE ? 1 : 0; });
  return busy;
}
// Heroes answer through their hero weapons; other units by the first
// weapon's target bit (1 land, 2 air).
int32_t TargetBit(uint32_t h, uint32_t bit) {
  CUnit* u = Unit(h);
  if (!u) return 0;
  // The hero test comes before the weapon lookup, so a hero can answer yes even where FirstWeapon
  // finds nothing. The result is the bit itself: a weapon with target bits 3 gives 1 for land and
  // 2 for air, one with bits 1 gives 1 and 0.
  if (Has(u, CLASS_HERO)) return (bit == 1 ? u->CanAttackGround() : u->CanAttackAir()) ? int32_t(bit) : 0;
  CCannon* c = FirstWeapon(u);
  return c ? int32_t(uint32_t(c->RecordInt(RV_CANNON_TARGETS)) & bit) : 0;
}
int32_t CanAttackLandUnits(uint32_t h) { return TargetBit(h, 1); }
int32_t CanAttackAirUnits(uint32_t h) { return TargetBit(h, 2); }
int32_t CanUseWeapons(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u) return 0;
  const uint32_t a = u->GetAbilityFlags();
  // Each movement state has its own forbidding bit: 0x8000 counts while the unit is not in ground
  // movement, 0x10000 while it is. A set bit gives 0. Whether the unit has a weapon at all is not
  // asked here; CanFireWeapon adds that.
  if (u->m_nMovementKind != MOVEMENT_GROUND) return (a & 0x8000) ? 0 : 1;
  return (a & 0x10000) ? 0 : 1;
}
int32_t CanFireWeapon(uint32_t h) { return FirstWeapon(h) && CanUseWeapons(h) ? 1 : 0; }
int32_t CanHitTarget(uint32_t h, uint32_t target, int32_t mode) {
  CCannon* c = FirstWeapon(h);
  CStoreable* t = Object(target);
  return c && t ? c->CanHitTarget(t, mode) : 0;
}
// The world pointer is tested first, which also covers the later use of m_pWorld by the callers.
// In a world 128 cells wide, x = 32767 is in cell 127 and inside, x = 32768 is outside.
bool InWorld(CStoreable* o, int32_t x, int32_t y) {
  return o->m_pWorld && x >= 0 && y >= 0 && (x >> 8) < o->m_pWorld->GetWidthInCells() &&
         (y >> 8) < o->m_pWorld->GetHeightInCells();
}
int32_t AimWeaponAtPoint(uint32_t h, int32_t x, int32_t y) {
  CUnit* u = Unit(h);
  if (!u || !InWorld(u, x, y)) return 0;
  CCannon* c = FirstWeapon(u);
  if (!c) return 0;
  // InWorld has already turned away negative values, which the 16-bit casts would wrap to the far
  // side, -1 to 65535. The height is the surface at that point, as the script gives none.
  const CPosition p{uint16_t(x), uint16_t(y), uint16_t(u->m_pWorld->GetSurfaceHeight(x, y))};
  // Only asks the first weapon whether it can hit the point. No target is set here;
  // SetWeaponsTargetPoint does that.
  return c->CanHitPoint(p);
}
int32_t GetWeaponAngleToPoint(uint32_t h, int32_t x, int32_t y) {
  CUnit* u = Unit(h);
  // Measured from the unit's own position, not from a carrier's as in AngleToPoint, and not from
  // where the weapon points. A unit without a weapon gives 0.
  return u && FirstWeapon(u) ? CalcAngle256(u->m_Pos.x, u->m_Pos.y, x, y) : 0;
}
int32_t GetWeaponAngleTo(uint32_t h, uint32_t target) {
  CUnit* u = Unit(h);
  CStoreable* t = Object(target);
  return u && t && FirstWeapon(u) ? CalcAngle256(u->m_Pos.x, u->m_Pos.y, t->m_Pos.x, t->m_Pos.y) : 0;
}
void SetWeaponsTargetPoint(uint32_t h, int32_t x, int32_t y, int32_t salvos) {
  CUnit* u = Unit(h);
  if (!u || !InWorld(u, x, y)) return;
  const CPosition p{uint16_t(x), uint16_t(y), uint16_t(u->m_pWorld->GetSurfaceHeight(x, y))};
  // Goes to all ordinary weapons and their sub-weapons, whereas AimWeaponAtPoint asks the first
  // weapon only. A point outside the world leaves every weapon's target unchanged.
  ForEachWeapon(u, [&](CCannon* c) { c->SetTargetPoint(p, salvos); });
}
void ResetWeapons(uint32_t h) {
  if (CUnit* u = Unit(h)) u->ResetWeapons();
}

// --- targets --------------------------------------------------------------------------------

int32_t GetTargetCount(uint32_t h) { return Owned(h) ? GetTargetListCount() : 0; }
int32_t GetTargetPriorityOf(uint32_t h, uint32_t target, int32_t word) {
  CActive* t = Owned(target);
  // The priority comes from the target and the word alone; the first handle must merely be a valid
  // owned object.
  return Owned(h) && t ? GetTargetPriority(t, uint32_t(word)) : 0;
}
int32_t GetMaxTargetPriorityOf(uint32_t h, int32_t word) {
  return Owned(h) ? GetMaxTargetPriority(uint32_t(word)) : 0;
}
int32_t FindTargetsOf(uint32_t h, int32_t kinds, int32_t players, int32_t priorities, int32_t sortBy,
                      int32_t reverse) {
  CUnit* u = Unit(h);
  // The player mask is cut to its low 16 bits, one for each player number as in GetIFF.
  return u ? u->FindTargets(uint32_t(kinds), uint16_t(players), uint32_t(priorities), sortBy, reverse) : 0;
}
int32_t TargetListCount(uint32_t h) { return Unit(h) ? GetTargetListCount() : 0; }
uint32_t TargetListEntry(uint32_t h, int32_t i) {
  if (!Unit(h)) return 0;
  const CTargetEntry* e = GetTargetListEntry(i);
  // The index goes on unchecked, and a null entry gives 0. Read entries before another call
  // changes the list, since all units use the same one.
  return e ? HandleOf(e->object) : 0;
}
void ClearTargets(uint32_t h) {
  if (Unit(h)) ClearTargetList();
}

// --- visibility, record flags, direction, removal -----------------------------------------

// Seen by the player now or in the previous tick: the player's own bit.
int32_t IsVisibleForPlayer(uint32_t h, uint32_t player) {
  CStoreable* o = Located(h);
  CSerializable* p = ResolveScriptPlayer(player);
  auto* owner = dynamic_cast<COwnerPlayer*>(p);
  if (!o || !owner) {
    // Either failure leads here. The report carries the object's handle, so a 0 in it points to
    // the object and anything else to the player.
    ZCReportErrorX("IsVisibleForPlayer", HandleOf(o));
    return 0;
  }
  // Player 4 asks with the mask 1 << 4 = 16. The result is whatever IsSeenBy gives for that mask.
  return o->IsSeenBy(uint16_t(1u << (owner->GetPlayerNumber() & 15)));
}
int32_t IsVisibleForMask(uint32_t h, int32_t mask) {
  CStoreable* o = Located(h);
  if (!o) {
    ZCReportErrorX("IsVisibleForPlayer", 0);
    return 0;
  }
  return o->IsSeenBy(uint16_t(mask));
}
void SetSeenByMask(uint32_t h, int32_t mask) {
  // Marks the object itself, while the two visibility queries above look at the outermost carrier.
  // Setting the mask of a carried object therefore does not change what they answer for it.
  if (CStoreable* o = Object(h)) o->SetSeenMask(uint16_t(mask));
}
// Record values of the unit-kind bits: 69, 70 of a unit, 74, 75, 76 of a
// building.
int32_t TypeFlags(uint32_t h, int32_t unitValue, int32_t buildingValue) {
  CStoreable* o = Object(h);
  // A unitValue of 0 means that units have no such value, which is how GetTypeFlags3 gives 0 for
  // every unit. Objects that are neither unit nor building give 0 as well.
  if (Has(o, CLASS_UNIT)) return unitValue ? o->RecordInt(unitValue) : 0;
  if (Has(o, CLASS_BUILDING)) return o->RecordInt(buildingValue);
  return 0;
}
int32_t GetTypeFlags(uint32_t h) { return TypeFlags(h, RV_UNIT_AI_KINDS, BV_KIND_BITS0); }
int32_t GetTypeFlags2(uint32_t h) { return TypeFlags(h, RV_UNIT_KIND_BITS2, BV_KIND_BITS0 + 1); }
int32_t GetTypeFlags3(uint32_t h) { return TypeFlags(h, 0, BV_KIND_BITS0 + 2); }
void SetDirection(uint32_t h, int32_t direction) {
  CStoreable* o = Object(h);
  if (!o) return;
  // Works on a copy so that the other parts of the direction are kept. The heading takes the low 8
  // bits, so 300 becomes 44.
  CDirection dir = o->m_Dir;
  dir.heading = uint8_t(direction);
  // An object on the grid has to go through SetPosition, with its position unchanged, so that the
  // turn is not made behind the grid's back. Off the grid the direction is written directly and
  // OBJ_TURNED records the change.
  if (o->m_nFlags & OBJ_ON_GRID) {
    o->SetPosition(o->m_Pos, dir);
  } else {
    o->m_Dir = dir;
    o->m_nFlags |= OBJ_TURNED;
  }
}
void KillObject(uint32_t h) {
  CStoreable* o = Object(h);
  // Both flags are needed, so a call for an object that is already dead or off the grid does
  // nothing.
  if (o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID)) o->KillNow(nullptr);
}
void RemoveObject(uint32_t h) {
  CStoreable* o = Object(h);
  // Does not ask for OBJ_LIVE, so an object that is no longer live can still be taken off the
  // grid, which KillObject would refuse.
  if (o && (o->m_nFlags & OBJ_ON_GRID)) o->Remove(1);
}

}  // namespace object_natives

// Ties each function to the number by which scripts reach it. A number must keep its function and
// parameter list, or existing scripts would call something else. The numbers follow no order
// within the groups, so look for a free one across the whole table.
void BindObjectNatives(ScriptNativeBinder& b) {
  using namespace object_natives;
  b.Bind(19, ScriptNative<GetDistance>());
  b.Bind(20, ScriptNative<AngleToVector>());
  // identity and owner
  b.Bind(442, ScriptNative<IsOwnedByAIPlayer>());
  b.Bind(443, ScriptNative<GetEnemyIFF>());
  b.Bind(444, ScriptNative<GetNeutralIFF>());
  b.Bind(445, ScriptNative<GetAllianceIFF>());
  b.Bind(446, ScriptNative<GetIFFNum>());
  b.Bind(447, ScriptNative<GetIFF>());
  b.Bind(448, ScriptNative<GetThis>());
  // state
  b.Bind(430, ScriptNative<IsLive>());
  b.Bind(429, ScriptNative<IsStored>());
  b.Bind(428, ScriptNative<GetObjectOfGhost>());
  b.Bind(427, ScriptNative<GetObjectIDName>());
  b.Bind(426, ScriptNative<GetHP>());
  b.Bind(425, ScriptNative<GetMaxHP>());
  b.Bind(302, ScriptNative<GetCarrier>());
  b.Bind(301, ScriptNative<GetOutermostCarrier>());
  // class predicates
  b.Bind(424, ScriptNative<IsClass<CLASS_UNIT>>());
  b.Bind(423, ScriptNative<IsClass<CLASS_BUILDING>>());
  b.Bind(422, ScriptNative<IsCopulaBuilding>());
  b.Bind(421, ScriptNative<IsClass<CLASS_FOG_GHOST>>());
  b.Bind(420, ScriptNative<IsClass<CLASS_INFANTRY>>());
  b.Bind(419, ScriptNative<IsClass<CLASS_HERO>>());
  b.Bind(417, ScriptNative<IsVehicle>());
  b.Bind(416, ScriptNative<IsClass<CLASS_TRANSPORTER>>());
  b.Bind(415, ScriptNative<IsLandUnit>());
  b.Bind(414, ScriptNative<IsHelicopter>());
  b.Bind(413, ScriptNative<IsPlane>());
  b.Bind(412, ScriptNative<IsAirUnit>());
  // location
  b.Bind(457, ScriptNative<GetLocationX>());
  b.Bind(456, ScriptNative<GetLocationY>());
  b.Bind(455, ScriptNative<GetLocationZ>());
  // The two forms of GetLocation have separate numbers: 454 writes x and y, 453 also writes z.
  b.Bind(454, ScriptNative<GetLocation2>());
  b.Bind(453, ScriptNative<GetLocation3>());
  b.Bind(452, ScriptNative<GetLocationGx>());
  b.Bind(451, ScriptNative<GetLocationGy>());
  b.Bind(450, ScriptNative<GetLocationG>());
  b.Bind(449, ScriptNative<GetDirectionAlpha>());
  // geometry
  b.Bind(441, ScriptNative<DistanceTo>());
  b.Bind(440, ScriptNative<DistanceTo2>());
  b.Bind(439, ScriptNative<DistanceToClosestGrid>());
  b.Bind(438, ScriptNative<GetClosestGridLocation>());
  b.Bind(437, ScriptNative<IsPointInGameRect>());
  b.Bind(436, ScriptNative<AngleToPoint>());
  b.Bind(435, ScriptNative<AngleToObject>());
  b.Bind(434, ScriptNative<GetRelativeAngleTo>());
  b.Bind(433, ScriptNative<GetRelativeAngleTo2>());
  b.Bind(432, ScriptNative<GetAngleDiff>());
  b.Bind(431, ScriptNative<GetRelativeAngleFrom>());
  // world values
  b.Bind(830, ScriptNative<GetWorldTickCount>());
  b.Bind(839, ScriptNative<GetWorldHeight>());
  b.Bind(840, ScriptNative<GetWorldWidth>());
  b.Bind(458, ScriptNative<GetSurfaceHeightAt>());
  // abilities and modes
  b.Bind(411, ScriptNative<AbilityBit<ABILITY_IMMOBILE>>());
  b.Bind(410, ScriptNative<IsInAir>());
  b.Bind(409, ScriptNative<IsOnGround>());
  b.Bind(408, ScriptNative<CanSwitchLandAirMode>());
  b.Bind(407, ScriptNative<IsLandedAirUnit>());
  b.Bind(406, ScriptNative<HasUnitFlag1000OrLanded80>());
  b.Bind(405, ScriptNative<IsUnitOperational>());
  b.Bind(404, ScriptNative<IsBuildingOperational>());
  b.Bind(311, ScriptNative<IsLandAndAirUnit>());
  b.Bind(312, ScriptNative<AbilityBit<0x400>>());
  b.Bind(314, ScriptNative<AbilityBit<ABILITY_CAMOUFLAGE>>());
  b.Bind(315, ScriptNative<AbilityBit<ABILITY_ENTRENCH>>());
  b.Bind(304, ScriptNative<CanHaveCrew>());
  b.Bind(376, ScriptNative<IsMoving2>());
  b.Bind(330, ScriptNative<GetMoveTarget>());
  b.Bind(333, ScriptNative<SetCamouflage>());
  b.Bind(340, ScriptNative<StateBit<ACTIVE_ALLY_DAMAGED>>());
  b.Bind(341, ScriptNative<SetStateBit<ACTIVE_WATCH_ALLIES>>());
  b.Bind(342, ScriptNative<StateBit<ACTIVE_ENEMY_IN_SIGHT>>());
  b.Bind(343, ScriptNative<SetStateBit<ACTIVE_WATCH_ENEMIES>>());
  b.Bind(309, ScriptNative<SetStateFlag10>());
  b.Bind(385, ScriptNative<SetObjectFlag100>());
  // crew and relations
  b.Bind(303, ScriptNative<GetCrew>());
  b.Bind(305, ScriptNative<HasCrew>());
  b.Bind(306, ScriptNative<CanAttack>());
  b.Bind(310, ScriptNative<NotifyAttackedBy>());
  b.Bind(378, ScriptNative<CanSeeObject>());
  b.Bind(379, ScriptNative<IsEnemyObject>());
  b.Bind(367, ScriptNative<IsExecutingMoveToEnterTransporter>());
  b.Bind(368, ScriptNative<IsExecutingMoveCrewInside>());
  b.Bind(374, ScriptNative<AlwaysZero>());
  b.Bind(298, ScriptNative<AlwaysZeroWithObject>());
  // the unit script
  b.Bind(381, ScriptNative<SetUnitScriptStateDelay>());
  b.Bind(382, ScriptNative<SetUnitScriptState>());
  b.Bind(383, ScriptNative<GetUnitScriptState>());
  b.Bind(384, ScriptNative<SetUnitScriptValue>());
  // weapons
  b.Bind(363, ScriptNative<HasWeapon>());
  b.Bind(362, ScriptNative<GetWeaponKind>());
  b.Bind(361, ScriptNative<CanAttackLandUnits>());
  b.Bind(360, ScriptNative<CanAttackAirUnits>());
  b.Bind(359, ScriptNative<CanUseWeapons>());
  b.Bind(358, ScriptNative<CanFireWeapon>());
  b.Bind(357, ScriptNative<GetWeaponPriorities>());
  b.Bind(356, ScriptNative<IsDirectFireWeapon>());
  b.Bind(355, ScriptNative<GetWeaponRange>());
  b.Bind(354, ScriptNative<CanHitTarget>());
  b.Bind(353, ScriptNative<AimWeaponAtPoint>());
  b.Bind(351, ScriptNative<SetWeaponsTargetPoint>());
  b.Bind(350, ScriptNative<ResetWeapons>());
  // Shares its function with number 350, so a change to ResetWeapons affects both.
  b.Bind(349, ScriptNative<ResetWeapons>());
  b.Bind(337, ScriptNative<GetWeaponAngleToPoint>());
  b.Bind(336, ScriptNative<GetWeaponAngleTo>());
  b.Bind(313, ScriptNative<HasAlternateFireMode>());
  b.Bind(308, ScriptNative<IsOutOfAmmo>());
  b.Bind(307, ScriptNative<IsAnyWeaponBusy>());
  // targets
  b.Bind(344, ScriptNative<GetTargetCount>());
  b.Bind(339, ScriptNative<GetTargetPriorityOf>());
  b.Bind(338, ScriptNative<GetMaxTargetPriorityOf>());
  b.Bind(348, ScriptNative<FindTargetsOf>());
  b.Bind(347, ScriptNative<TargetListCount>());
  b.Bind(346, ScriptNative<TargetListEntry>());
  b.Bind(345, ScriptNative<ClearTargets>());
  // visibility, record flags, direction, removal
  b.Bind(463, ScriptNative<IsVisibleForPlayer>());
  b.Bind(462, ScriptNative<IsVisibleForMask>());
  b.Bind(847, ScriptNative<SetSeenByMask>());
  b.Bind(856, ScriptNative<GetTypeFlags>());
  b.Bind(855, ScriptNative<GetTypeFlags2>());
  b.Bind(854, ScriptNative<GetTypeFlags3>());
  b.Bind(488, ScriptNative<SetDirection>());
  b.Bind(487, ScriptNative<KillObject>());
  b.Bind(486, ScriptNative<RemoveObject>());
}
