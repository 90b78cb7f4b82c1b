/*
 * Plays particle effects at world objects to show their condition, their side or a highlight.
 * DrawMarkerEffects is the frame's entry: it reloads the effects when the local player's race
 * differs from the loaded one, plays the highlights queued by ShowObjectHighlightEffect, then asks
 * CollectMarkerKinds what a drawn object shows and passes the answers to ShowMarkerEffect. That
 * one picks one of four shared copies, moves it to the object and hands it to the draw function.
 * StepMarkerEffects advances the copies apart from drawing, for as long as ShowMarkerEffect keeps
 * renewing their countdowns. The table g_kinds, indexed by kind, is the state they share.
 */
#include "view/marker_effects.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "game/buildings/building.h"
#include "game/objects/mount_points.h"
#include "game/soldiers/infantry.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/objects/record_flags.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/units/transporter.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"

namespace marker_effects_cpp {

// One loaded kind. The entry owns the effect reference and the copies, and ReleaseMarkerEffects
// gives both back. A copy is null when its instance could not be allocated or started; objects of
// that slot then show nothing for the kind.
struct MarkerKind {
  c_PARTICLE_EFFECT* effect = nullptr;  // one reference
  std::array<c_PARTICLE_INSTANCE*, 4> copies{};
  // Ticks for which a copy still advances: ShowMarkerEffect sets 20, StepMarkerEffects counts down
  // to 0.
  std::array<int32_t, 4> countdown{};
  int32_t atCentre = 0;
};
std::array<MarkerKind, kMarkerKinds> g_kinds;
// Compared with the local player's race at each draw; a difference reloads the table.
int32_t g_race = -1;
int32_t g_sideMarkers = 1;
// Highlights asked for by the objects' draw callbacks (objects drawn
// inside others). The callbacks run before the level's render pass, whose
// passes take and discard particles queued then: they are played with the
// other markers after it. Not counted: read only within the frame.
struct QueuedHighlight {
  CStoreable* object;
  int32_t kind, mode;
};
std::vector<QueuedHighlight> g_queued;
int32_t (*g_specialTarget)(CStoreable* object) = nullptr;

enum : int32_t {
  MARKER_CHEMICAL = 3,
  MARKER_FLAG_A_UNIT = 4,  // + 1 infantry
  MARKER_FLAG_B_UNIT = 6,
  MARKER_HP_REGENERATING = 8,
  MARKER_SHIELD_REGENERATING = 10,
  MARKER_OWN_ARMED_UNIT = 15,  // 16 infantry, 17 building
  MARKER_ELECTRONICS_DAMAGED = 27,
  MARKER_ELECTRONICS_DISABLED = 28,
  MARKER_SPECIAL_TARGET = 29,
  // Foreign infantry of side 1 gets 27 + 4 + 2 + 1 = 34, that of side 8 gets 27 + 32 + 2 + 1 = 62,
  // the table's last kind. CollectMarkerKinds drops results beyond it.
  MARKER_SIDE_FIRST = 27,  // + 4 x side + 2 (foreign) + 1 (infantry)
  MARKER_HIGHLIGHT_UNIT = 18,  // + 1 flying; 20, 21 infantry
  MARKER_HIGHLIGHT_BUILDING = 23,
  MARKER_HIGHLIGHT_BUILDING_FLAGGED = 22,
  // The marker flags an object's record sets (bytes 2 and 3 of value 2).
  MARKER_FLAG_A = 0x01,
  MARKER_FLAG_B = 0x02,
  // The two OFF bits win over their flags: with both 0x01 and 0x04 set, the first marker is not
  // shown.
  MARKER_FLAG_A_OFF = 0x04,
  MARKER_FLAG_B_OFF = 0x08,
  MARKER_FLAG_HP = 0x10,
  MARKER_FLAG_SHIELD = 0x20,
  MARKER_FLAG_OWN_ARMED = 0x80,
};

// Drawn without an entity: the four entity values are 0 and the colour is
// the tint (white, -1, is none: the light colour applies).
void DrawWithParticles(int32_t, int32_t, c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* instance, int32_t mode,
                       uint32_t colour) {
  ParticleDrawInstance(effect, instance, nullptr, nullptr, nullptr, 0, mode ? 2 : 0, 0, 0, 0, colour);
}
// Not null at any time, since SetMarkerEffectDraw puts the default in place of null;
// ShowMarkerEffect therefore calls it unchecked. DrawMarkerEffects also compares it with the
// default to decide whether particle batches need flushing.
MarkerEffectDraw g_draw = DrawWithParticles;

// The effect's length in steps: its longest emitter.
int32_t EffectSteps(const c_PARTICLE_EFFECT* effect) {
  // Stays 0 for an effect without emitters; its copies then all start at the first step.
  int32_t steps = 0;
  for (const auto& e : effect->Emitters)
    if (e) steps = std::max(steps, effect->Frames(e->Duration));
  return steps;
}

bool IsInfantry(const CStoreable* o) { return IsClassOf(o->GetClassID(), CLASS_INFANTRY); }

// A soldier in a building's slot stands at the slot's own place (on the
// roof or wall the slot's mount point names), not inside the building.
bool UsesOwnPosition(CStoreable* object) {
  // The class test comes first, so the cast is tried on infantry alone.
  auto* soldier = IsInfantry(object) ? dynamic_cast<CInfantry*>(object) : nullptr;
  return soldier && soldier->IsInSlot();
}

// The seat of a unit carried by a vehicle: the vehicle's crew sits at
// "CSLOT1", a transporter's passengers at the slots after it in boarding
// order; -1 past "CSLOT8".
int32_t CarrierSeat(CStoreable* unit, CStoreable* carrier) {
  auto* vehicle = dynamic_cast<CUnit*>(carrier);
  if (!vehicle) return -1;
  if (vehicle->GetCrew() == unit) return MP_CSLOT1;
  if (auto* transporter = dynamic_cast<CTransporter*>(vehicle)) {
    const auto& list = transporter->m_arrPassengers;
    const auto at = std::find(list.begin(), list.end(), unit);
    // The first passenger (index 0) gets MP_CSLOT1 + 1 and the seventh MP_CSLOT1 + 7; the eighth
    // is refused. For a unit not in the list the number is meaningless, which the test against
    // end() below catches.
    const int32_t seat = MP_CSLOT1 + 1 + static_cast<int32_t>(at - list.begin());
    if (at != list.end() && seat < MP_CSLOT1 + 8) return seat;
  }
  return -1;
}

// The point a marker plays at: the object's own position on the map or in
// its building's slot, else its seat in its carrier (the carrier's mount
// point turned by its heading; nothing when its model lacks the point);
// raised to the model's middle for centred kinds.
bool MarkerPosition(CStoreable* object, int32_t atCentre, int32_t* position) {
  int32_t at[3] = {object->m_Pos.x, object->m_Pos.y, object->m_Pos.z};
  if (!(object->m_nFlags & OBJ_ON_GRID) && !UsesOwnPosition(object)) {
    CStoreable* carrier = MarkerPlaceHolder(object);
    // A place holder equal to the object means that nothing carries it. The carrier must itself be
    // on the grid: only one level of carrying is followed. The output is untouched on failure.
    if (carrier == object || !(carrier->m_nFlags & OBJ_ON_GRID) || !carrier->m_Visual.pModel) return false;
    int32_t offset[3];
    if (!carrier->m_Visual.pModel->GetMountOffset(CarrierSeat(object, carrier), carrier->m_Dir.heading, offset))
      return false;
    at[0] = carrier->m_Pos.x + offset[0];
    at[1] = carrier->m_Pos.y + offset[1];
    at[2] = carrier->m_Pos.z + offset[2];
  }
  position[0] = at[0];
  position[1] = at[1];
  position[2] = at[2];
  if (atCentre) {
    int32_t centre[3];
    const CModelDesc* model = object->m_Visual.pModel;
    // The centre comes from the object's own model and heading, even when it sits in a carrier.
    if (model && model->GetMountOffset(MP_CENTER, object->m_Dir.heading, centre)) {
      for (int i = 0; i < 3; ++i) position[i] += centre[i];
    } else {
      position[2] += object->ModelHeight();
    }
  }
  return true;
}

// The two marker-flag bytes of the object's record, together.
int32_t MarkerFlags(const CStoreable* object) {
  // Unsigned, so that the shifts bring in zeros. A value of 0x10010000 has 0x01 in byte 2 and 0x10
  // in byte 3 and gives 0x11.
  const uint32_t v = static_cast<uint32_t>(object->RecordInt(RV_OBJECT_FLAGS));
  return static_cast<int32_t>(((v >> 16) | (v >> 24)) & 0xFF);
}

}  // namespace marker_effects_cpp

using namespace marker_effects_cpp;

void SetMarkerEffectDraw(MarkerEffectDraw draw) { g_draw = draw ? draw : DrawWithParticles; }
void SetSideMarkers(int32_t on) { g_sideMarkers = on ? 1 : 0; }
int32_t GetSideMarkers() { return g_sideMarkers; }
int32_t MarkerEffectsRace() { return g_race; }
// The range test must stay first: it guards the index for callers that pass computed kinds or -1.
bool HasMarkerEffect(int32_t kind) { return kind >= 0 && kind < kMarkerKinds && g_kinds[size_t(kind)].effect; }

void ReleaseMarkerEffects() {
  for (MarkerKind& k : g_kinds) {
    // The copies were started on the effect, so they go before its reference is released.
    for (c_PARTICLE_INSTANCE*& c : k.copies) {
      delete c;
      c = nullptr;
    }
    if (k.effect) ParticleEffectRelease(k.effect);
    // Also clears the countdowns and the centre flag, so nothing carries over to the next race's
    // kinds.
    k = MarkerKind{};
  }
  g_race = -1;
}

void LoadMarkerEffects() {
  // Loading starts from an empty table, so a repeated load leaks nothing, and without a local
  // player the table stays empty with race -1.
  ReleaseMarkerEffects();
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* gp = local ? local->GetGamePlayer() : nullptr;
  if (!gp) return;
  // Set before the records are looked up: a race without a name record then counts as loaded, and
  // DrawMarkerEffects does not try again every frame.
  g_race = gp->m_nRace;
  // The race values are themselves the ids of the parameter records to read.
  const CParamRecord* names = GetParamRecord(static_cast<ParamID>(GetRaceValue(g_race, RACE_VALUE_MARKER_EFFECTS)));
  const CParamRecord* centres = GetParamRecord(static_cast<ParamID>(GetRaceValue(g_race, RACE_VALUE_MARKER_CENTRES)));
  if (!names) return;
  int32_t loaded = 0;
  for (int32_t kind = 0; kind < kMarkerKinds && kind < names->GetValueCount(); ++kind) {
    const char* name = names->GetString(kind);
    if (!name || !*name) continue;
    CString path = CString("Particles\\") + name;
    // Looked up first, so a kind whose file is missing is passed over without a load attempt.
    if (!CFileManager::FindEntry(path.c_str(), nullptr)) continue;
    c_PARTICLE_EFFECT* effect = ParticleEffectLoad(path.c_str());
    if (!effect) continue;
    MarkerKind& k = g_kinds[size_t(kind)];
    k.effect = effect;
    // Sets the phase offsets below: with 40 steps the copies are advanced 0, 10, 20 and 30 steps;
    // with 10 steps, 0, 2, 5 and 7, as the division rounds down.
    const int32_t steps = EffectSteps(effect);
    for (int32_t i = 0; i < 4; ++i) {
      c_PARTICLE_INSTANCE* c = ParticleInstanceAlloc();
      if (!c || !c->Start(effect)) {
        // The slot stays null, while the kind's other copies are still made.
        delete c;
        continue;
      }
      // The four copies run a quarter of the effect apart.
      for (int32_t s = 0; s < i * steps / 4; ++s) c->Update(nullptr, nullptr);
      k.copies[size_t(i)] = c;
    }
    // The centre record is optional: without it, or past its end, the kind plays at the object's
    // position.
    k.atCentre = centres && kind < centres->GetValueCount() ? centres->GetInt(kind) : 0;
    ++loaded;
  }
  LogWarning("markers: %d marker effects of race %d", loaded, g_race);
}

void StepMarkerEffects() {
  for (MarkerKind& k : g_kinds)
    for (size_t i = 0; i < 4; ++i)
      if (k.countdown[i] > 0 && k.copies[i]) {
        // One step a tick, however many objects share the copy. A copy not shown for 20 ticks
        // stops where it is and goes on from there when shown again.
        --k.countdown[i];
        k.copies[i]->Update(nullptr, nullptr);
      }
}

int32_t MarkerEffectSlot(const CStoreable* object) {
  // Number 0x104 gives (1 + 0x41) & 3 = 2. The lowest two bits are shifted out, so numbers 4 to 7
  // share slot 1. This relies on the number alone, so an object keeps its copy from frame to
  // frame.
  const uint32_t n = static_cast<uint32_t>(object->m_nNetNumber);
  return static_cast<int32_t>(((n >> 8) + (n >> 2)) & 3);
}

void ShowMarkerEffect(CStoreable* object, int32_t kind, int32_t mode, uint32_t colour) {
  if (!object || !HasMarkerEffect(kind)) return;
  MarkerKind& k = g_kinds[size_t(kind)];
  const int32_t slot = MarkerEffectSlot(object);
  c_PARTICLE_INSTANCE* copy = k.copies[size_t(slot)];
  if (!copy) return;
  // Renewed before the position is known: the copy keeps running even while this object has no
  // place to show it.
  k.countdown[size_t(slot)] = 20;
  int32_t position[3];
  if (!MarkerPosition(object, k.atCentre, position)) return;
  // Objects of one slot share the copy, so position and rotation are written anew just before each
  // draw call.
  for (int i = 0; i < 3; ++i) copy->Position[i] = position[i];
  copy->Rotation[0] = object->m_Dir.heading;
  copy->Rotation[1] = object->m_Dir.pitch;
  copy->Rotation[2] = object->m_Dir.roll;
  g_draw(kind, slot, k.effect, copy, mode, colour);
}

void SetMarkerSpecialTargetTest(int32_t (*test)(CStoreable* object)) { g_specialTarget = test; }

CStoreable* MarkerPlaceHolder(CStoreable* object) {
  // The class test guards the cast to CActive below. Null comes back as null.
  if (!object || (object->m_nFlags & OBJ_ON_GRID) || UsesOwnPosition(object) ||
      !IsClassOf(object->GetClassID(), CLASS_ACTIVE))
    return object;
  CStoreable* carrier = static_cast<CActive*>(object)->GetCarrier();
  return carrier ? carrier : object;
}

bool MarkerEffectPosition(CStoreable* object, int32_t atCentre, int32_t position[3]) {
  return object && MarkerPosition(object, atCentre, position);
}

int32_t CollectMarkerKinds(CStoreable* object, int32_t* kinds, uint32_t* colours, int32_t max) {
  return CollectMarkerKinds(object, CGame::GetLocalPlayer(), kinds, colours, max);
}

int32_t CollectMarkerKinds(CStoreable* object, const CPlayer* local, int32_t* kinds, uint32_t* colours, int32_t max) {
  int32_t n = 0;
  auto add = [&](int32_t kind, uint32_t colour) {
    // Full arrays and kinds outside the table are dropped silently, so callers may add computed
    // kinds. The two arrays stay parallel.
    if (n < max && kind >= 0 && kind < kMarkerKinds) kinds[n] = kind, colours[n++] = colour;
  };
  if (!object || !(object->m_nFlags & OBJ_LIVE)) return 0;
  if (object->IsChemDamageRunning()) add(MARKER_CHEMICAL, 0xFFFFFFFFu);
  // Chemical damage is the one marker that objects other than CActive can show.
  if (!IsClassOf(object->GetClassID(), CLASS_ACTIVE)) return n;
  auto* active = static_cast<CActive*>(object);
  // Ownership is decided by player number. Without a local player nothing is own, and the markers
  // reserved for own objects are left out.
  const bool own = local && active->m_pPlayer && active->m_pPlayer->GetPlayerNumber() == local->GetPlayerNumber();
  const bool unit = IsClassOf(object->GetClassID(), CLASS_UNIT);
  const bool building = IsClassOf(object->GetClassID(), CLASS_BUILDING);
  const int32_t infantry = IsInfantry(object) ? 1 : 0;
  // Building, infantry or other unit: + 2, + 1, + 0.
  const int32_t byKind = building ? 2 : infantry;
  const int32_t flags = MarkerFlags(object);
  if (active->IsElectronicsDamaged())
    add(active->IsElectronicsWorking() ? MARKER_ELECTRONICS_DAMAGED : MARKER_ELECTRONICS_DISABLED, 0xFFFFFFFFu);
  // The record flag is not enough: the object must really carry a cannon.
  if (own && (flags & MARKER_FLAG_OWN_ARMED) && (building || unit) && active->GetFirstCannon())
    add(MARKER_OWN_ARMED_UNIT + byKind, 0xFFFFFFFFu);
  if (unit) {
    if ((flags & MARKER_FLAG_A) && !(flags & MARKER_FLAG_A_OFF)) add(MARKER_FLAG_A_UNIT + infantry, 0xFFFFFFFFu);
    if ((flags & MARKER_FLAG_B) && !(flags & MARKER_FLAG_B_OFF)) add(MARKER_FLAG_B_UNIT + infantry, 0xFFFFFFFFu);
    if (g_specialTarget && g_specialTarget(object)) add(MARKER_SPECIAL_TARGET, 0xFFFFFFFFu);
    // Shown while there is something to restore: both the amount and the period must be positive
    // and the hit points below their maximum. The shield test below follows the same pattern.
    if (own && (flags & MARKER_FLAG_HP) && active->m_HPRegen.nAmount > 0 && active->m_HPRegen.nPeriod > 0 &&
        object->m_nHP < object->GetMaxHP())
      add(MARKER_HP_REGENERATING, 0xFFFFFFFFu);
    if (own && (flags & MARKER_FLAG_SHIELD) && active->m_Shield.nAmount > 0 && active->m_Shield.nPeriod > 0 &&
        active->GetShield() < active->GetMaxShield())
      add(MARKER_SHIELD_REGENERATING, 0xFFFFFFFFu);
  }
  if (g_sideMarkers && unit && active->m_pPlayer) {
    const int32_t side = active->m_pPlayer->GetPlayerNumber();
    // Without a local player every side counts as foreign.
    const int32_t foreign = !local || local->GetPlayerNumber() != side;
    // A negative side colour means none of its own: the player number picks the colour. A result
    // outside 0..15 gives white, which is no tint.
    const int32_t colour = active->m_nSideColor >= 0 ? active->m_nSideColor : side;
    add(MARKER_SIDE_FIRST + 4 * side + 2 * foreign + infantry,
        colour >= 0 && colour < 16 ? CGameObject::GetSideColor(colour) : 0xFFFFFFFFu);
  }
  return n;
}

void DrawMarkerEffects(const CStoreable* const* drawn, int32_t count) {
  // The queue holds plain object pointers, so it is emptied even when nothing can be drawn.
  if (!CGame::GetLocalPlayer()) return ClearQueuedMarkerEffects();
  CPlayer* local = CGame::GetLocalPlayer();
  // Done before the queued highlights play, since they need the new race's effects.
  if (local->GetGamePlayer() && local->GetGamePlayer()->m_nRace != g_race) LoadMarkerEffects();
  bool any = false;
  for (const QueuedHighlight& q : g_queued) {
    any = any || HasMarkerEffect(q.kind);
    ShowMarkerEffect(q.object, q.kind, q.mode, 0xFFFFFFFFu);
  }
  g_queued.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto* o = const_cast<CStoreable*>(drawn[i]);
    // Sixteen is enough: the rules in CollectMarkerKinds add at most nine kinds to one object.
    int32_t kinds[16];
    uint32_t colours[16];
    const int32_t n = CollectMarkerKinds(o, kinds, colours, 16);
    for (int32_t j = 0; j < n; ++j) {
      any = any || HasMarkerEffect(kinds[j]);
      ShowMarkerEffect(o, kinds[j], 0, colours[j]);
    }
  }
  // A replaced draw function has put nothing into the particle batches, so there is nothing to
  // flush.
  if (any && g_draw == DrawWithParticles) ParticleBatchFlushAll();
}

void ClearQueuedMarkerEffects() { g_queued.clear(); }

void ShowObjectHighlightEffect(CStoreable* object, int32_t mode) {
  if (!object) return;
  int32_t kind = -1;
  if (IsClassOf(object->GetClassID(), CLASS_BUILDING)) {
    kind = (object->RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_HIGHLIGHT_BUILDING) ? MARKER_HIGHLIGHT_BUILDING_FLAGGED
                                                                    : MARKER_HIGHLIGHT_BUILDING;
  } else if (auto* unit = dynamic_cast<CUnit*>(object)) {
    // Every movement kind other than ground counts as flying.
    const int32_t flies = unit->m_nMovementKind != MOVEMENT_GROUND ? 1 : 0;
    // A flying infantry unit gets 18 + 2 + 1 = 21.
    kind = (IsInfantry(object) ? MARKER_HIGHLIGHT_UNIT + 2 : MARKER_HIGHLIGHT_UNIT) + flies;
  }
  // Objects that are neither buildings nor units keep -1 and are not queued. Drawing waits for
  // DrawMarkerEffects.
  if (kind >= 0) g_queued.push_back(QueuedHighlight{object, kind, mode});
}
