/*
 * Decides whether a game event may be announced, and remembers where announced events happened so
 * that the player can jump back to them. An event passes the suppression checks and then Gate,
 * which combines the fast-forward rule with a minimum interval per event; only then are position,
 * marker, text and voice handed to the callbacks in g_services. Timers, tables, the position ring
 * and the current talk set live in g_Talk, whose ring slots own a reference to their object.
 * SetTalkServices and SelectTalkSets must have supplied callbacks and tables before events can be
 * heard.
 */
#include "Core/Sound/talk_events.h"

#include <cstring>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"

TalkState g_Talk;

namespace talk_events {

TalkServices g_services;

const char* const kDescriptionKeys[kPlayerTalkEvents] = {
    "translateTalkDescriptionBuildingUnderAttack",       "translateTalkDescriptionWall0UnderAttack",
    "translateTalkDescriptionWall1UnderAttack",          "translateTalkDescriptionWall2UnderAttack",
    "translateTalkDescriptionBuildingComplete",          "translateTalkDescriptionWall0Complete",
    "translateTalkDescriptionWall1Complete",             "translateTalkDescriptionWall2Complete",
    "translateTalkDescriptionUnitReady",                 "translateTalkDescriptionBuildingDestroyed",
    "translateTalkDescriptionWall0Destroyed",            "translateTalkDescriptionWall1Destroyed",
    "translateTalkDescriptionWall2Destroyed",            "translateTalkDescriptionUnitLost",
    "translateTalkDescriptionResearchComplete",          "translateTalkDescriptionBombTeleportationDetected",
    "translateTalkDescriptionUnitsTeleportationDetected", "translateTalkDescriptionUnitLimitExceeded"};
// Rule 1 ends a running fast-forward before the interval test, rule 2 only once the event has
// passed it, and rule 0 leaves it running. Entries are in the order of kDescriptionKeys: index 4,
// a completed building, has rule 1, and index 0, a building under attack, has rule 2.
const int kPlayerRules[kPlayerTalkEvents] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 2};
const int kObjectRules[kObjectTalkEvents] = {0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1};

// An unset callback counts as the answer 0, so without a gameTick service the tick stays at 0.
template <class F, class... A>
int Ask(F f, A... a) {
  return f ? f(a...) : 0;
}
int Tick() { return Ask(g_services.gameTick); }
bool FastForward() { return Ask(g_services.fastForwardRunning) != 0; }
void EndFastForward() {
  if (g_services.endFastForward) g_services.endFastForward();
}
bool IsBuilding(CRefObject* o) { return o && Ask(g_services.isBuilding, o); }
bool IsAlive(CRefObject* o) { return o && Ask(g_services.isAlive, o); }

// Passes when the interval since last has run out; then stamps the tick
// (events 5 and 6 of the object tables share their stamp).
int PassInterval(int32_t* last, const TalkInterval* table, int event, bool shared) {
  const int now = Tick();
  // The 64-bit subtraction cannot overflow, and the division drops part seconds, so the full
  // number of seconds must have passed. A refused event leaves the stamp alone and does not
  // prolong the wait.
  if ((static_cast<int64_t>(now) - last[event]) / kTalkTicksPerSecond < table[event].seconds) return 0;
  last[event] = now;
  if (shared && (event == 5 || event == 6)) last[event == 5 ? 6 : 5] = now;
  return 1;
}

// The fast-forward gate around an interval test.
template <class Test>
bool Gate(int rule, Test test) {
  if (FastForward() && rule == 1) EndFastForward();
  if (!test()) return false;
  if (FastForward() && rule == 2) EndFastForward();
  return !FastForward();
}

void ClearSlot(TalkSlot& s) {
  s.x = s.y = 0;
  // A z of -1 marks the slot as empty for ShowLastTalkEvent. The countdown is left as it is.
  s.z = -1;
  if (s.object) s.object->Release();
  s.object = nullptr;
}

void AddMarker(const TalkInterval& entry, const int16_t position[3]) {
  if (entry.marker < 0 || !Ask(g_services.hasActiveWorld) || !g_services.addSoundEventMarker) return;
  // Positive lifetimes are in seconds and become ticks; zero and negative values are passed on
  // unchanged.
  int lifetime = entry.lifetime > 0 ? entry.lifetime * kTalkTicksPerSecond : entry.lifetime;
  // The marker takes cell coordinates: a position of 1300 becomes 1300 >> 8 = 5.
  g_services.addSoundEventMarker(position[0] >> 8, position[1] >> 8, entry.marker, lifetime);
}

bool ValidEvent(int event, int count) { return event >= 0 && event < count; }

bool SamePosition(const int16_t a[3], const int16_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace talk_events

void SetTalkServices(const TalkServices& services) { talk_events::g_services = services; }
const TalkServices& GetTalkServices() { return talk_events::g_services; }

const char* GetTalkDescriptionKey(int event) {
  return talk_events::ValidEvent(event, kPlayerTalkEvents) ? talk_events::kDescriptionKeys[event] : nullptr;
}
int GetObjectTalkRule(int event) {
  return talk_events::ValidEvent(event, kObjectTalkEvents) ? talk_events::kObjectRules[event] : 0;
}
int GetPlayerTalkRule(int event) {
  return talk_events::ValidEvent(event, kPlayerTalkEvents) ? talk_events::kPlayerRules[event] : 0;
}

int CheckObjectTalkInterval(CRefObject* object, int event) {
  TalkTables& t = g_Talk.tables;
  // hasUnit is required for buildings as well, which then need hasBuilding on top.
  if (!t.hasUnit || !talk_events::ValidEvent(event, kObjectTalkEvents)) return 0;
  if (talk_events::IsBuilding(object)) {
    if (!t.hasBuilding) return 0;
    return talk_events::PassInterval(g_Talk.buildingLast, t.building, event, true);
  }
  return talk_events::PassInterval(g_Talk.unitLast, t.unit, event, true);
}

int CheckDeferredTalkInterval(CRefObject*, int event) {
  if (talk_events::Ask(talk_events::g_services.backgroundScene) || !g_Talk.tables.hasUnit ||
      !talk_events::ValidEvent(event, kObjectTalkEvents))
    return 0;
  // Uses the unit table and timers whatever the object is; the object is not looked at.
  return talk_events::PassInterval(g_Talk.unitLast, g_Talk.tables.unit, event, true);
}

int CheckPlayerTalkInterval(int event) {
  if (!g_Talk.tables.hasPlayer || !talk_events::ValidEvent(event, kPlayerTalkEvents)) return 0;
  return talk_events::PassInterval(g_Talk.playerLast, g_Talk.tables.player, event, false);
}

void PlayUnitTalk(CRefObject* object, CSoundSet* pack, int event, int group, int firstPersonCheck) {
  using namespace talk_events;
  // These refusals come before Gate, because Gate may stamp the timer and end a fast-forward for
  // an event that would then stay silent.
  if (Ask(g_services.backgroundScene) || !pack || g_Talk.suppressed) return;
  if (firstPersonCheck && Ask(g_services.firstPersonCamera)) return;
  if (!Gate(GetObjectTalkRule(event), [&] { return CheckObjectTalkInterval(object, event) != 0; })) return;
  if (g_services.playUnitResponse) g_services.playUnitResponse(pack, event, group);
}

void PlayUnitTalkAt(CRefObject* object, CSoundSet* pack, int event, int group, const int16_t position[3]) {
  using namespace talk_events;
  if (Ask(g_services.backgroundScene) || !pack || g_Talk.suppressed) return;
  if (!Gate(GetObjectTalkRule(event), [&] { return CheckObjectTalkInterval(object, event) != 0; })) return;
  // Recorded only after the gate, so refused events do not enter the ring. No object is passed, so
  // a later jump goes to this fixed position.
  RecordTalkPosition(position, nullptr);
  const TalkTables& t = g_Talk.tables;
  // The event is a valid index here: the interval check inside Gate refuses those out of range.
  AddMarker(IsBuilding(object) ? t.building[event] : t.unit[event], position);
  if (g_services.playUnitResponse) g_services.playUnitResponse(pack, event, group);
}

namespace talk_events {

void PlayerEvent(int event, const int16_t* position, CRefObject* object) {
  if (Ask(g_services.backgroundScene) || g_Talk.suppressed) return;
  if (!Gate(GetPlayerTalkRule(event), [&] { return CheckPlayerTalkInterval(event) != 0; })) return;
  // Events without a position, as from PlayTalkEvent, leave no marker and no ring entry but are
  // still shown and spoken.
  if (position) {
    RecordTalkPosition(position, object);
    AddMarker(g_Talk.tables.player[event], position);
  }
  if (g_services.showTalkDescription) g_services.showTalkDescription(GetTalkDescriptionKey(event));
  if (g_Talk.playerTalkSet && g_services.playPlayerTalkEntry) g_services.playPlayerTalkEntry(g_Talk.playerTalkSet, event);
}

}  // namespace talk_events

void PlayTalkEvent(int event) { talk_events::PlayerEvent(event, nullptr, nullptr); }

void PlayTalkEventAt(int event, const int16_t position[3], CRefObject* object) {
  talk_events::PlayerEvent(event, position, object);
}

void ResetTalk() {
  // Far enough in the past that the first event passes at tick 0, provided its interval is no
  // longer than 10000 ticks.
  for (int32_t& t : g_Talk.unitLast) t = -10000;
  for (int32_t& t : g_Talk.buildingLast) t = -10000;
  for (int32_t& t : g_Talk.playerLast) t = -10000;
  for (TalkSlot& s : g_Talk.ring) talk_events::ClearSlot(s);
  g_Talk.ringIndex = 0;
  g_Talk.suppressed = 0;
  // Matches no filled slot, so the next ShowLastTalkEvent starts with the newest entry.
  g_Talk.lastShown[2] = -1;
  g_Talk.lastShownIndex = -1;
}

void ResetTalkTimers(int timersOnly) {
  if (!timersOnly) {
    ResetTalk();
    return;
  }
  for (int32_t& t : g_Talk.unitLast) t = -10000;
  for (int32_t& t : g_Talk.buildingLast) t = -10000;
  for (int32_t& t : g_Talk.playerLast) t = -10000;
}

void SelectTalkSets(int race, int keepTimers) {
  using namespace talk_events;
  if (!keepTimers) ResetTalk();
  TalkTables tables;
  // If the callback fails, anything it has written into the tables is replaced by default ones.
  if (!g_services.raceTalkTables || !g_services.raceTalkTables(race, &tables)) tables = TalkTables();
  g_Talk.tables = tables;
  CSoundSet* set = g_services.racePlayerTalkSet ? g_services.racePlayerTalkSet(race) : nullptr;
  // Without a new set the old one stays in use. Otherwise the old set is released first, as g_Talk
  // holds it until replaced or cleared.
  if (set) {
    if (g_Talk.playerTalkSet && g_services.releaseSoundSet) g_services.releaseSoundSet(g_Talk.playerTalkSet);
    g_Talk.playerTalkSet = set;
  }
}

void ClearTalk() {
  ResetTalk();
  g_Talk.tables = TalkTables();
  if (g_Talk.playerTalkSet && talk_events::g_services.releaseSoundSet)
    talk_events::g_services.releaseSoundSet(g_Talk.playerTalkSet);
  g_Talk.playerTalkSet = nullptr;
}

void SetTalkSuppressed(int suppressed) { g_Talk.suppressed = suppressed; }

void RecordTalkPosition(const int16_t position[3], CRefObject* object) {
  // The slot written last; adding kTalkRingSlots - 1 before the modulo avoids a negative index
  // when ringIndex is 0.
  TalkSlot& before = g_Talk.ring[(g_Talk.ringIndex + kTalkRingSlots - 1) % kTalkRingSlots];
  const int16_t prev[3] = {before.x, before.y, before.z};
  // A repeat of the newest position is ignored altogether: its countdown is not renewed and its
  // object is not replaced.
  if (talk_events::SamePosition(prev, position)) return;
  TalkSlot& s = g_Talk.ring[g_Talk.ringIndex];
  // Adding before releasing keeps the object alive when the slot already holds the same one.
  if (object) object->AddRef();
  if (s.object) s.object->Release();
  s.object = object;
  s.x = position[0];
  s.y = position[1];
  s.z = position[2];
  // An entry expires after 30 seconds, counted down by UpdateTalkPositions once per call.
  s.countdown = kTalkTicksPerSecond * 30;
  g_Talk.ringIndex = (g_Talk.ringIndex + 1) % kTalkRingSlots;
}

void UpdateTalkPositions() {
  for (TalkSlot& s : g_Talk.ring) {
    if (s.countdown > 0) {
      if (--s.countdown == 0) talk_events::ClearSlot(s);
    } else if (s.object && !talk_events::IsAlive(s.object)) {
      s.object->Release();
      s.object = nullptr;
    }
  }
}

int ShowLastTalkEvent(int16_t out[3]) {
  using namespace talk_events;
  int index = (g_Talk.ringIndex + kTalkRingSlots - 1) % kTalkRingSlots;
  TalkSlot* s = &g_Talk.ring[index];
  if (s->z == -1) return 0;
  const int16_t pos[3] = {s->x, s->y, s->z};
  // A newest entry that differs from lastShown is shown first. Otherwise each call steps one entry
  // back: with three filled slots and the newest in slot 2, calls show 2, 1, 0 and then 2 again.
  // lastShown keeps the newest position throughout, so a fresh event restarts the sequence.
  if (!SamePosition(pos, g_Talk.lastShown)) {
    g_Talk.lastShownIndex = index;
    memcpy(g_Talk.lastShown, pos, sizeof pos);
  } else {
    int i = g_Talk.lastShownIndex < 0 ? index : (g_Talk.lastShownIndex + kTalkRingSlots - 1) % kTalkRingSlots;
    // Passes over empty slots, and the bound on tries ends the search if none is filled.
    for (int tries = 0; tries < 3 && g_Talk.ring[i].z == -1; ++tries) i = (i + kTalkRingSlots - 1) % kTalkRingSlots;
    g_Talk.lastShownIndex = i;
    s = &g_Talk.ring[i];
    if (s->z == -1) return 0;
  }
  // A living object is shown where it is now, not where the event happened.
  if (s->object && IsAlive(s->object) && g_services.objectPosition) {
    g_services.objectPosition(s->object, out);
  } else {
    out[0] = s->x;
    out[1] = s->y;
    out[2] = s->z;
  }
  return 1;
}

// The order and widths written here must match LoadTalkState. Tables and the talk set are not
// written; SelectTalkSets supplies them.
int SaveTalkState(CObjectStream* st) {
  for (int32_t t : g_Talk.unitLast) st->WriteU32(static_cast<uint32_t>(t));
  for (int32_t t : g_Talk.buildingLast) st->WriteU32(static_cast<uint32_t>(t));
  for (int32_t t : g_Talk.playerLast) st->WriteU32(static_cast<uint32_t>(t));
  for (const TalkSlot& s : g_Talk.ring) {
    st->WriteU16(static_cast<uint16_t>(s.x));
    st->WriteU16(static_cast<uint16_t>(s.y));
    st->WriteU16(static_cast<uint16_t>(s.z));
    st->WriteObjectRef(s.object);
    st->WriteU32(static_cast<uint32_t>(s.countdown));
  }
  st->WriteU32(static_cast<uint32_t>(g_Talk.ringIndex));
  for (int16_t v : g_Talk.lastShown) st->WriteU16(static_cast<uint16_t>(v));
  st->WriteU32(static_cast<uint32_t>(g_Talk.lastShownIndex));
  st->WriteU32(static_cast<uint32_t>(g_Talk.suppressed));
  return st->IsOk() ? 1 : 0;
}

int LoadTalkState(CObjectStream* st) {
  // Everything is read into a copy, so a failed load returns with g_Talk and its references
  // untouched.
  TalkState next = g_Talk;
  // The copy holds these pointers without references of its own; they are cleared so that none is
  // taken for a loaded object.
  for (TalkSlot& s : next.ring) s.object = nullptr;
  CRefObject* objects[kTalkRingSlots] = {nullptr, nullptr, nullptr};
  auto read16 = [st](int16_t* v) {
    uint16_t u = 0;
    if (!st->ReadU16(&u)) return false;
    *v = static_cast<int16_t>(u);
    return true;
  };
  for (int32_t& t : next.unitLast)
    if (!st->ReadI32(&t)) return 0;
  for (int32_t& t : next.buildingLast)
    if (!st->ReadI32(&t)) return 0;
  for (int32_t& t : next.playerLast)
    if (!st->ReadI32(&t)) return 0;
  for (int i = 0; i < kTalkRingSlots; ++i) {
    TalkSlot& s = next.ring[i];
    if (!read16(&s.x) || !read16(&s.y) || !read16(&s.z)) return 0;
    CSerializable* ref = st->ReadObjectRef();
    if (!st->IsOk()) return 0;
    objects[i] = dynamic_cast<CRefObject*>(ref);
    // A reference to an object of another type makes the whole load fail.
    if (ref && !objects[i]) {
      st->RefuseRead(ref);
      return 0;
    }
    if (!st->ReadI32(&s.countdown)) return 0;
  }
  if (!st->ReadI32(&next.ringIndex)) return 0;
  for (int16_t& v : next.lastShown)
    if (!read16(&v)) return 0;
  if (!st->ReadI32(&next.lastShownIndex)) return 0;
  // Streams below the version tested next do not contain this value, so it defaults to 0.
  next.suppressed = 0;
  constexpr uint32_t kVersion21 = (2u << 16) | (1u << 24);
  if (st->IsVersionAtLeast(kVersion21) && !st->ReadI32(&next.suppressed)) return 0;
  // Indices select ring slots.
  if (next.ringIndex < 0 || next.ringIndex >= kTalkRingSlots || next.lastShownIndex < -1 ||
      next.lastShownIndex >= kTalkRingSlots)
    return 0;
  // The old references are given up only now that nothing can fail any more.
  for (TalkSlot& s : g_Talk.ring)
    if (s.object) s.object->Release();
  for (int i = 0; i < kTalkRingSlots; ++i) {
    next.ring[i].object = objects[i];
    // ReadObjectRef adds no reference for the reader, so the ring takes its own, which ClearSlot
    // later releases.
    if (objects[i]) objects[i]->AddRef();
  }
  // Tables and the talk set survive, because the copy started from the current state.
  g_Talk = next;
  return 1;
}

AttackAlarm g_AttackAlarm;

// Raising the alarm again just renews its tick.
void RaiseAttackAlarm() {
  g_AttackAlarm.tick = talk_events::Ask(talk_events::g_services.gameTick);
  g_AttackAlarm.raised = 1;
}
