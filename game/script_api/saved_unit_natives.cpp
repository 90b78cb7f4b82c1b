// The player natives of saved-unit buffers (53..59): units a mission script
// keeps in numbered buffers of the game player, to be made again in a later
// mission around a point. Each saved unit holds its design, experience,
// inventory and crew, and a link to the object it was made from while that
// object's world exists.
#include <algorithm>
#include <string>
#include <vector>

#include "game/soldiers/infantry.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"
#include "game/script_api/world_natives.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace saved_unit_natives {

using namespace script_handles;

// Gives the script player behind a handle, or null when the handle resolves to nothing, to another
// class, or to a player without a game player. The natives below test only this result and then
// use GetGamePlayer() without a test of their own.
CPlayer* Player(uint32_t h) {
  auto* p = dynamic_cast<CPlayer*>(ResolveScriptPlayer(h));
  return p && p->GetGamePlayer() ? p : nullptr;
}

// Linear search by buffer number, null when the number was never saved to. The pointer leads into
// the player's own list, so it must not be kept across a call that adds or erases buffers.
CSavedUnitBuffer* FindBuffer(CGamePlayer* g, int32_t id) {
  for (CSavedUnitBuffer& b : g->m_arrSavedUnitBuffers)
    if (b.nId == id) return &b;
  return nullptr;
}

// Looks through all buffers of the player, not just one, and compares object identity against both
// the unit and the crew of each record. SaveUnitTo uses it to keep one object from being stored
// twice, and the script query 55 reports it directly.
bool IsSaved(const CGamePlayer* g, const CRefObject* unit) {
  // Null has to be turned away first: a record whose link reads as null would otherwise compare
  // equal to it and count as a match.
  if (!unit) return false;
  for (const CSavedUnitBuffer& b : g->m_arrSavedUnitBuffers)
    for (const CSavedUnit& s : b.arrUnits)
      if (s.unit.link.Get() == unit || s.crew.link.Get() == unit) return true;
  return false;
}

// Fills one record from a live unit. Experience and inventory are reset before the class tests, so
// a unit that is neither infantry nor hero leaves 0 and an empty list rather than old values. The
// two class tests are independent, and a unit passing both gets both values.
void StoreRecord(CSavedUnitRecord& r, CUnit* unit) {
  // The link serves IsSaved alone; Restore works from the design, experience and inventory and
  // doesn't need the old object.
  r.link.Set(unit);
  r.design.SetFromObject(unit);
  r.nExperience = 0;
  r.arrInventory.clear();
  // Has wants every bit of the class mask set, and the cast must succeed as well, before the
  // experience is read.
  if (Has(unit, CLASS_INFANTRY))
    if (auto* soldier = dynamic_cast<CInfantry*>(unit)) r.nExperience = soldier->GetExperiencePoints();
  if (Has(unit, CLASS_HERO))
    if (auto* hero = dynamic_cast<CHero*>(unit))
      for (ParamID item : hero->m_arrInventory) r.arrInventory.push_back(item);
}

// Adds one unit, and its crew if asked, to buffer id, making the buffer on first use. All checks
// come before the first change, so a refused save leaves the buffers as they were. Errors carry
// the unit handle the script passed, even when the save has moved on to the unit's vehicle.
void SaveUnitTo(CGamePlayer* g, int32_t id, CUnit* unit, int32_t withCrew, int32_t followVehicle, int32_t returnCrew,
                uint32_t unitHandle) {
  // Unit() gives null for a stale handle or one of another class, so those end here together with
  // units that are no longer live.
  if (!unit || !(unit->m_nFlags & OBJ_LIVE)) {
    ZCReportErrorXI("SaveUnit - no unit", unitHandle, id);
    return;
  }
  // Covers every buffer of the player: a unit saved in buffer 1 can't be saved in buffer 2 while
  // its record there still links to it.
  if (IsSaved(g, unit)) {
    ZCReportErrorXI("SaveUnit - unit already saved", unitHandle, id);
    return;
  }
  // A soldier driving a vehicle saves the vehicle with itself as the crew.
  if (followVehicle && Has(unit, CLASS_INFANTRY) && (unit->m_nFlags & UNIT_CARRIED)) {
    // A missing carrier, or one that isn't a unit, gives null here, which Has turns into false, so
    // the soldier is then saved alone.
    auto* vehicle = dynamic_cast<CUnit*>(unit->m_pCarrier);
    // Being carried isn't enough. A passenger that is not the crew fails this test and is saved by
    // itself below.
    if (Has(vehicle, CLASS_UNIT) && vehicle->GetCrew() == unit) {
      // The vehicle goes through the same checks as a unit of its own. Crew saving is forced on
      // whatever withCrew said, since the soldier the script named must be in the record, and the
      // last 1 makes Restore hand back the soldier instead of the vehicle.
      SaveUnitTo(g, id, vehicle, 1, 1, 1, unitHandle);
      return;
    }
  }
  // Looked up only after the vehicle branch, because the nested call may itself add a buffer and
  // so move the list's elements.
  CSavedUnitBuffer* buffer = FindBuffer(g, id);
  if (!buffer) {
    g->m_arrSavedUnitBuffers.emplace_back();
    buffer = &g->m_arrSavedUnitBuffers.back();
    buffer->nId = id;
  }
  buffer->arrUnits.emplace_back();
  CSavedUnit& saved = buffer->arrUnits.back();
  // The value is the reverse of the argument: 1 means Restore returns the unit itself, 0 means it
  // returns the unit's crew. A plain save has returnCrew 0 and so stores 1.
  saved.bReturn = returnCrew ? 0 : 1;
  StoreRecord(saved.unit, unit);
  CUnit* crew = unit->GetCrew();
  // A crew member that already has a record elsewhere is left out, and the vehicle is then stored
  // without crew. This keeps the soldier from being made twice when both records are restored.
  if (withCrew && crew && !IsSaved(g, crew)) StoreRecord(saved.crew, crew);
}

// A unit of the record's design for the player, with the record's
// experience and inventory; owned by the caller.
CUnit* MakeFromRecord(const CSavedUnitRecord& r, CPlayer* player) {
  // The object is made from chassis and parts but has no place in a world yet; Restore does that
  // later with CreatePosition.
  CStoreable* o = CreateObjectFromDesign(r.design.m_Chassis, r.design.Parts(), player, -1);
  auto* u = dynamic_cast<CUnit*>(o);
  if (!u) {
    // A design that yields an object of some other kind is released here, since the caller only
    // gets null and couldn't do it.
    if (o) o->Release();
    return nullptr;
  }
  if (Has(u, CLASS_INFANTRY))
    if (auto* soldier = dynamic_cast<CInfantry*>(u)) soldier->SetExperiencePoints(r.nExperience);
  if (Has(u, CLASS_HERO))
    if (auto* hero = dynamic_cast<CHero*>(u)) {
      // SetInventory takes the game's own array type, so the saved list is copied over item by
      // item in its saved order.
      CArray<ParamID> items;
      for (ParamID item : r.arrInventory) items.Add(item);
      hero->SetInventory(items);
    }
  return u;
}

// Makes every unit of a buffer again and places each near the point x, y, given in map points of
// 256 to a cell. The buffer is not emptied, so a second call makes another set; a script that
// wants it gone calls ClearSaveUnitBuffer. Returns a handle for the first record only, or 0.
uint32_t Restore(CPlayer* player, int32_t id, int32_t x, int32_t y, int32_t z, int32_t direction,
                 uint32_t playerHandle) {
  CGamePlayer* g = player->GetGamePlayer();
  auto* w = dynamic_cast<CWorld*>(player->m_pWorld);
  // The sign is tested apart from the division because C++ rounds toward zero: -128 / 256 is 0 and
  // would pass as cell 0. With a width of 128, x = 32767 lies in cell 127 and is accepted, while
  // 32768 gives 128 and is refused.
  if (!w || x < 0 || y < 0 || x / 256 >= w->m_nWidth || y / 256 >= w->m_nHeight) {
    ZCReportErrorXI("RestoreSavedUnits - point outside world", playerHandle, id);
    return 0;
  }
  CSavedUnitBuffer* buffer = FindBuffer(g, id);
  if (!buffer) {
    ZCReportErrorXI("RestoreSavedUnits - buffer not found", playerHandle, id);
    return 0;
  }
  uint32_t result = 0;
  // A unit that can't be made or placed is skipped and the loop goes on, so part of a buffer may
  // be restored.
  for (size_t k = 0; k < buffer->arrUnits.size(); ++k) {
    CSavedUnit& saved = buffer->arrUnits[k];
    // When the player has a template equal to the saved design, its id replaces the one in the
    // saved record. A negative answer leaves the id alone. This writes to the buffer itself, not
    // to a copy.
    const int32_t equal = g->FindEqualTemplateId(saved.unit.design);
    if (equal >= 0) saved.unit.design.m_nId = equal;
    CUnit* u = MakeFromRecord(saved.unit, player);
    if (!u) continue;
    // Done before the saved crew goes in, so that a unit recorded without crew ends up empty
    // whatever it was made with.
    u->RemoveCrew();
    CUnit* crew = nullptr;
    // A zero chassis marks a record with no crew. If the crew can't be made, the unit is still
    // placed, only without it.
    if (saved.crew.design.m_Chassis && (crew = MakeFromRecord(saved.crew, player)) != nullptr) {
      u->PutCrewInside(crew);
      crew->Release();  // the vehicle holds it now
    }
    // The crew is already inside at this point, which matters further down where HasRequiredCrew
    // decides between flight height and ground.
    CPosition at;
    // Only the search position is clamped here: z = -5 searches at 0 and z = 70000 at 65535. The
    // height used for placing starts again from the raw z.
    at.x = uint16_t(x), at.y = uint16_t(y), at.z = uint16_t(std::clamp(z, 0, 0xFFFF));
    CPosition place;
    // The place found may differ from the point asked for, which the height rules below take into
    // account.
    if (!FindScriptObjectPlace(w, u, at, uint8_t(direction), 16, &place)) {
      ZCReportErrorXI("RestoreSavedUnits - can't find free place", playerHandle, id);
      // The unit never reached the world, so this gives up the only reference held here, and with
      // it the unit.
      u->Release();
      continue;
    }
    int32_t height = z;
    // A height meant for the asked point may lie under the surface once the unit is moved aside.
    // With z = 300 and a surface of 500 at the new place, it becomes 0 and is worked out afresh
    // below. At the asked point itself 300 is kept as given.
    if ((place.x != at.x || place.y != at.y) && height > 0 && height < w->GetSurfaceHeight(place.x, place.y))
      height = 0;
    // Zero asks for a fitting height, either from the script or from the test above. Other values
    // go straight to the clamp.
    if (height == 0) {
      const uint32_t moves = u->GetAbilityFlags();
      // Bit 2 counts as flying only without bit 1, and bit 4 counts in any case. So flags of 2, 4
      // or 7 give true, and 1 or 3 give false.
      const bool flies = ((moves & 2) && !(moves & 1)) || (moves & 4);
      // A flier lacking its required crew is set on the ground. The flight base is asked by cell,
      // hence the shift by 8, while GetHeight and GetSurfaceHeight take map points.
      if (flies && u->HasRequiredCrew())
        height = w->GetFlightBase(place.x >> 8, place.y >> 8) + GetAirPlacementHeight(u);
      else
        height = w->GetHeight(place.x, place.y);
    }
    place.z = uint16_t(std::clamp(height, 0, 0xFFFF));
    const CGamePlayer* owner = player->GetGamePlayer();
    // The mask joins the owner's allies with the extra allies and is set before the unit enters
    // the world.
    u->SetSeenMask(owner->m_dwAllyMask | owner->m_dwExtraAllies);
    CDirection dir;
    // Only the low 8 bits of the direction count: 256 becomes 0 and 300 becomes 44.
    dir.heading = uint8_t(direction);
    u->CreatePosition(w, place, dir, 1, 0, 0);
    // Tied to record 0, not to the first success: if that one fails, the result stays 0 even
    // though later units were placed. The handle is taken while this function still holds its
    // reference.
    if (k == 0) result = UnitScriptHandle(saved.bReturn ? static_cast<CRefObject*>(u) : u->GetCrew());
    u->Release();
  }
  return result;
}

// --- the natives ---------------------------------------------------------------------------------

void ClearSaveUnitBuffers(uint32_t h) {
  // Each native starts this way: turn the handle into a player, report under the native's own name
  // on failure, and change nothing.
  CPlayer* p = Player(h);
  if (!p) return ZCReportErrorX("ClearSaveUnitBuffers", h);
  p->GetGamePlayer()->m_arrSavedUnitBuffers.clear();
}
void ClearSaveUnitBuffer(uint32_t h, int32_t id) {
  CPlayer* p = Player(h);
  if (!p) return ZCReportErrorXI("ClearSaveUnitBuffer", h, id);
  auto& buffers = p->GetGamePlayer()->m_arrSavedUnitBuffers;
  // At most one buffer can match, because SaveUnitTo makes a new one only when the number isn't
  // found. A number without a buffer is passed over with no error.
  auto it = std::find_if(buffers.begin(), buffers.end(), [id](const CSavedUnitBuffer& b) { return b.nId == id; });
  if (it != buffers.end()) buffers.erase(it);
}
void SaveUnit(uint32_t h, int32_t id, uint32_t unit, int32_t withCrew, int32_t followVehicle) {
  CPlayer* p = Player(h);
  if (!p) return ZCReportErrorX("SaveUnit", h);
  // The raw handle goes along beside the resolved unit, so that errors can name it when the unit
  // is null. The 0 asks for the unit itself on restore; SaveUnitTo switches that to the crew when
  // it goes over to a vehicle.
  SaveUnitTo(p->GetGamePlayer(), id, Unit(unit), withCrew, followVehicle, 0, unit);
}
// The short form saves with crew and follows a driver to the vehicle.
void SaveUnitShort(uint32_t h, int32_t id, uint32_t unit) { SaveUnit(h, id, unit, 1, 1); }
int32_t IsUnitSavedInAnyBuffer(uint32_t h, uint32_t unit) {
  CPlayer* p = Player(h);
  // The comma reports the error first and then yields 0 as the result of the native.
  if (!p) return ZCReportErrorX("IsUnitSavedInAnyBuffer", h), 0;
  // A stale handle resolves to null, for which IsSaved answers false, so the script gets 0 without
  // an error.
  return IsSaved(p->GetGamePlayer(), Unit(unit)) ? 1 : 0;
}
int32_t GetNumberOfSavedUnitsInBuffer(uint32_t h, int32_t id) {
  CPlayer* p = Player(h);
  if (!p) return ZCReportErrorX("GetNumberOfSavedUnitsInBuffer", h), 0;
  const CSavedUnitBuffer* b = FindBuffer(p->GetGamePlayer(), id);
  // Counts records, so a vehicle saved with its crew is one. A buffer that doesn't exist counts as
  // 0 and is no error.
  return b ? int32_t(b->arrUnits.size()) : 0;
}
uint32_t RestoreSavedUnits(uint32_t h, int32_t id, int32_t x, int32_t y, int32_t z, int32_t direction) {
  CPlayer* p = Player(h);
  if (!p) return ZCReportErrorX("RestoreSavedUnits", h), 0u;
  // Values below 256 are cells; a negative one stays off the map rather than wrap.
  return Restore(p, id, x < 256 ? std::max(x, -1) * 256 + 128 : x, y < 256 ? std::max(y, -1) * 256 + 128 : y, z,
                 direction, h);
}

}  // namespace saved_unit_natives

// Ties each function to its fixed number, which is the row in the script library's index. The
// function's first parameter is the player handle and the rest follow the row's declared arguments
// in order, so a signature and its row have to change together.
void BindSavedUnitNatives(ScriptNativeBinder& b) {
  using namespace saved_unit_natives;
  // Row 53 declares five integers on a player instance; with the receiver this makes the six
  // parameters of RestoreSavedUnits.
  b.Bind(53, ScriptNative<RestoreSavedUnits>());
  b.Bind(54, ScriptNative<GetNumberOfSavedUnitsInBuffer>());
  b.Bind(55, ScriptNative<IsUnitSavedInAnyBuffer>());
  b.Bind(56, ScriptNative<SaveUnit>());
  // Rows 56 and 57 share the script name SaveUnit and differ in their arguments, four against two,
  // so the two functions must not be swapped here.
  b.Bind(57, ScriptNative<SaveUnitShort>());
  b.Bind(58, ScriptNative<ClearSaveUnitBuffer>());
  b.Bind(59, ScriptNative<ClearSaveUnitBuffers>());
}

// Builds one line of text on the buffers of players 0 to count - 1, such as "saved units: player 0
// buffer 3 keeps 2 (A, B); player 1 buffer 1 keeps 1 (C)". It only reads, and a count of 0 or less
// gives "saved units: none".
std::string DescribeSavedUnits(int32_t count) {
  std::string line = "saved units:";
  bool any = false;
  for (int32_t n = 0; n < count; ++n) {
    const CGamePlayer* g = GetGamePlayer(n);
    // A number without a game player is skipped, so gaps among the players do no harm.
    if (!g) continue;
    for (const CSavedUnitBuffer& b : g->m_arrSavedUnitBuffers) {
      // The flag spans all players, not one, so the semicolon stands before every buffer but the
      // very first in the line.
      line += (any ? "; player " : " player ") + std::to_string(n) + " buffer " + std::to_string(b.nId) + " keeps " +
              std::to_string(b.arrUnits.size());
      // Starts as the opening bracket and turns into a comma after the first name, so the bracket
      // appears only if there is a unit to list.
      const char* sep = " (";
      for (const CSavedUnit& s : b.arrUnits) {
        // Names come from the chassis of the unit's design; crew are not listed. A chassis without
        // a record or a name shows as "?", which keeps the number of entries equal to the count
        // printed before them.
        const CParamRecord* r = GetParamRecord(s.unit.design.m_Chassis);
        line += sep;
        line += r && r->GetName() ? r->GetName() : "?";
        sep = ", ";
      }
      if (!b.arrUnits.empty()) line += ")";
      any = true;
    }
  }
  // The flag and not the text decides, as the line already holds its heading by now.
  return any ? line : line + " none";
}
