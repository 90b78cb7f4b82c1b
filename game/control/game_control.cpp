/*
 * Keeps the player's control state (selection, control groups, production packages, command
 * buttons, agent requests, queued events) in one shared g_state and resets, saves, loads and
 * hashes it. WriteState and LoadRows are mirror images: a field added to one has to be added to
 * the other at the same place. LoadState wraps LoadRows with a Reset before it and another after a
 * failure, then lets the button hook rebuild the buttons. Object pointers held in the state are
 * counted references, so an entry that is taken out has to be released. The hooks are optional and
 * are tested before each call.
 */
#include "game/control/game_control.h"

#include "engine/Misc/console.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/game_object.h"
#include "game/objects/local_references.h"
#include "game/objects/param_database.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/session/game.h"

// These three are bound by address to console variables in RegisterConsoleItems, so the values
// here are the defaults until the console changes them.
int32_t GameControl::ExclusiveGroupMembership = 1;
int32_t GameControl::MoveAttackWhenArmed = 0;
int32_t GameControl::DoubleClickMoveVariant = 1;

namespace game_control {

// State() hands out a reference to this object, so code elsewhere can change it directly and must
// keep the reference counts right when it does.
CGameControlState g_state;
GameControlHooks g_hooks;

// No list of the game control comes near this; a larger count is damage.
const uint32_t kMaxElements = 1u << 20;
// From this stream version on, a save holds GroupRallyEnabled and the list of event objects.
const uint32_t kVersion21 = 0x01020000;
// From this version on, a save also holds the direction byte of each control group and, at its
// very end, GroupMoveCounter.
const uint32_t kVersion24 = 0x04020000;

// The list is emptied by the swap before anything is released, so code run by a Release finds an
// empty list and not one with dying objects. Null entries are legal, since ReadRefList stores
// them.
void ReleaseAll(std::vector<CRefObject*>& list) {
  std::vector<CRefObject*> old;
  old.swap(list);
  for (CRefObject* o : old)
    if (o) o->Release();
}

// Only a stream that is still good is marked, so the state set by an earlier failure is kept.
void Fail(CObjectStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}

// Count and grow-by of the generic array form; false for a damaged count.
bool ReadArrayHead(CObjectStream* s, uint32_t* count, int32_t* growBy) {
  int32_t grow = 0;
  if (!s->ReadU32(count) || !s->ReadI32(&grow)) return false;
  // The count is checked before the caller loops on it, so a damaged value cannot cause a huge run
  // of reads and allocations.
  if (*count > kMaxElements) {
    Fail(s);
    return false;
  }
  // A stored -1 leaves the holder's grow-by as it was; other values replace it.
  if (grow != -1) *growBy = grow;
  return true;
}

void WriteArrayHead(CObjectStream* s, size_t count, int32_t growBy) {
  s->WriteU32(static_cast<uint32_t>(count));
  s->WriteU32(static_cast<uint32_t>(growBy));
}

// A reference the holder keeps (counted); a non-counted object is damage.
bool ReadCounted(CObjectStream* s, CRefObject** out) {
  *out = nullptr;
  // A null result has two meanings, told apart by the stream state: with a good stream it is a
  // saved null reference, which counts as success with *out left null.
  CSerializable* object = s->ReadRef();
  if (!s->IsOk()) return false;
  if (!object) return true;
  CRefObject* counted = dynamic_cast<CRefObject*>(object);
  if (!counted) {
    s->RefuseRead(object);
    Fail(s);
    return false;
  }
  // This reference belongs to the caller, who has to store the object or release it, as LoadRows
  // does with the objects it only reads past.
  counted->AddRef();
  *out = counted;
  return true;
}

// On failure the entries read so far stay in the list with their references, so the list must
// already sit where a later Reset will release it. Saved nulls are kept as entries, which keeps
// positions and count as written.
bool ReadRefList(CObjectStream* s, std::vector<CRefObject*>& list, int32_t* growBy) {
  ReleaseAll(list);
  uint32_t n = 0;
  if (!ReadArrayHead(s, &n, growBy)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    CRefObject* o = nullptr;
    if (!ReadCounted(s, &o)) return false;
    list.push_back(o);
  }
  return true;
}

void WriteRefList(CObjectStream* s, const std::vector<CRefObject*>& list, int32_t growBy) {
  WriteArrayHead(s, list.size(), growBy);
  for (CRefObject* o : list) s->WriteRef(o);
}

void WriteName(CObjectStream* s, const CWString& text) { StreamWriteWString(s, text); }

// Tells how many references to the object come from the event queue: an object posted in two
// events gives 2. The cast makes both sides of the comparison pointers to the same base class.
int32_t QueuedReferences(const CGameObject* object) {
  int32_t n = 0;
  for (const GameControlEvent& e : g_state.GameControlEventQueue)
    if (e.pObject && e.pObject == static_cast<const CRefObject*>(object)) ++n;
  return n;
}

// Same order as ReleaseAll: the queue is empty before the first Release runs.
void ClearEvents() {
  std::vector<GameControlEvent> old;
  old.swap(g_state.GameControlEventQueue);
  for (GameControlEvent& e : old)
    if (e.pObject) e.pObject->Release();
}

void ClearGroups() {
  std::vector<ControlGroup> old;
  old.swap(g_state.ControlGroupArray);
  for (ControlGroup& g : old) ReleaseAll(g.arrMembers);
}

// The pointer is cleared before the release, so nothing called from Release can reach the old
// target through the state.
void ReleaseTarget() {
  CRefObject* t = g_state.pTargetingObject;
  g_state.pTargetingObject = nullptr;
  if (t) t->Release();
}

bool ReadPackage(CObjectStream* s, ProductionPackage& p) {
  uint32_t n = 0;
  if (!ReadArrayHead(s, &n, &p.nItemsGrowBy)) return false;
  // The single reads are not checked; the loop condition stops at the first failed item. That item
  // is still appended, but the final IsOk makes the caller give up the load.
  for (uint32_t i = 0; i < n && s->IsOk(); ++i) {
    ProductionPackageItem item;
    s->ReadI32(&item.nKind);
    s->ReadI32(&item.nKey);
    item.nProduced = ReadParamID(s);
    p.arrItems.push_back(item);
  }
  s->ReadU16(&p.nNumber);
  StreamReadWString(s, p.strName);
  s->ReadU32(&p.nFlags);
  return s->IsOk();
}

void WritePackage(CObjectStream* s, const ProductionPackage& p) {
  WriteArrayHead(s, p.arrItems.size(), p.nItemsGrowBy);
  for (const ProductionPackageItem& item : p.arrItems) {
    s->WriteU32(static_cast<uint32_t>(item.nKind));
    s->WriteU32(static_cast<uint32_t>(item.nKey));
    WriteParamID(s, item.nProduced);
  }
  s->WriteU16(p.nNumber);
  WriteName(s, p.strName);
  s->WriteU32(p.nFlags);
}

bool ReadButton(CObjectStream* s, CCommandButton& b) {
  // The order of this table is the stored order and must match the table in WriteButton.
  int32_t* head[6] = {&b.nType, &b.nAvailable, &b.nMixed, &b.nState, &b.nFlag, &b.nValue};
  for (int32_t* v : head) s->ReadI32(v);
  for (CWString& t : b.texts) StreamReadWString(s, t);
  s->ReadI32(&b.nIcon);
  s->ReadI32(&b.nExtra[0]);
  s->ReadI32(&b.nExtra[1]);
  b.nKey2 = b.nKey3 = 0;  // not saved
  return s->IsOk();
}

void WriteButton(CObjectStream* s, const CCommandButton& b) {
  const int32_t head[6] = {b.nType, b.nAvailable, b.nMixed, b.nState, b.nFlag, b.nValue};
  for (int32_t v : head) s->WriteU32(static_cast<uint32_t>(v));
  for (const CWString& t : b.texts) WriteName(s, t);
  s->WriteU32(static_cast<uint32_t>(b.nIcon));
  s->WriteU32(static_cast<uint32_t>(b.nExtra[0]));
  s->WriteU32(static_cast<uint32_t>(b.nExtra[1]));
}

// Returns 0 at the first failure and leaves what was read so far in the state, so the caller has
// to clean up. Groups are appended without clearing the array, so it relies on the Reset that
// LoadState does first.
int LoadRows(CObjectStream* s) {
  CGameControlState& g = g_state;
  if (!ReadRefList(s, g.Selection, &g.nSelectionGrowBy)) return 0;
  s->ReadI32(&g.GameControlTickStamp);
  uint32_t n = 0;
  if (!ReadArrayHead(s, &n, &g.nPackagesGrowBy)) return 0;
  g.ProductionPackageArray.clear();
  for (uint32_t i = 0; i < n; ++i) {
    // The package is read in place in the array, so its item vector and name are never copied from
    // a temporary.
    g.ProductionPackageArray.emplace_back();
    if (!ReadPackage(s, g.ProductionPackageArray.back())) return 0;
  }
  s->ReadU16(&g.NextPackageNumber);
  s->ReadI32(&g.DefaultPackageNameCounter);
  if (!ReadArrayHead(s, &n, &g.nGroupsGrowBy)) return 0;
  const bool v24 = s->IsVersionAtLeast(kVersion24);
  for (uint32_t i = 0; i < n; ++i) {
    // The group enters the array before its members are read. If the list breaks off halfway,
    // ClearGroups then still finds the references already taken.
    g.ControlGroupArray.emplace_back();
    ControlGroup& group = g.ControlGroupArray.back();
    if (!ReadRefList(s, group.arrMembers, &group.nMembersGrowBy)) return 0;
    s->ReadI32(&group.nFormation);
    group.nDirection = 0;
    // Older saves have no such byte. Reading it from them would shift everything after it by one
    // byte, so the direction stays 0.
    if (v24) s->ReadU8(&group.nDirection);
  }
  s->ReadI32(&g.LastSelectedGroup);
  if (!ReadArrayHead(s, &n, &g.nAssignmentsGrowBy)) return 0;
  g.BuildGroupAssignmentTable.clear();
  for (uint32_t i = 0; i < n && s->IsOk(); ++i) {
    BuildGroupAssignment a;
    s->ReadI32(&a.nType);
    s->ReadI32(&a.nKey);
    a.nTableKey = ReadParamID(s);
    s->ReadU16(&a.nPackage);
    s->ReadI32(&a.nGroup);
    s->ReadI32(&a.nSend);
    g.BuildGroupAssignmentTable.push_back(a);
  }
  // Grow-by for the buttons lives only during the load, as WriteState stores 0 for it.
  int32_t buttonsGrowBy = 0;
  if (!ReadArrayHead(s, &n, &buttonsGrowBy)) return 0;
  g.CommandButtons.SetSize(0);
  for (uint32_t i = 0; i < n; ++i) {
    CCommandButton b;
    if (!ReadButton(s, b)) return 0;
    // The array grows by one for each button actually read, so a false count does not reserve
    // space up front.
    g.CommandButtons.SetSize(g.CommandButtons.GetSize() + 1, buttonsGrowBy);
    g.CommandButtons[g.CommandButtons.GetSize() - 1] = b;
  }
  s->ReadI32(&g.OrderRecordingState);
  // A loaded game never has a pending targeting order.
  CRefObject* target = nullptr;
  // The target is read only to move the stream on to the next field; the reference it brings is
  // given back at once.
  if (!ReadCounted(s, &target)) return 0;
  if (target) target->Release();
  if (!ReadArrayHead(s, &n, &g.nRequestsGrowBy)) return 0;
  g.AgentRequests.clear();
  for (uint32_t i = 0; i < n && s->IsOk(); ++i) {
    PlacementRequestRecord r;
    r.nAgent = ReadParamID(s);
    s->ReadI32(&r.nKind);
    r.nValue = ReadParamID(s);
    s->ReadI32(&r.nShown);
    // AnswerRequest refuses a request with nShown at 0, so a loaded request cannot be answered
    // until it has been displayed again. The stored value is read first just to step past it.
    r.nShown = 0;  // shown again
    g.AgentRequests.push_back(r);
  }
  if (!g.CommandFilter.Read(s) || !g.ControlFilter.Read(s)) return 0;
  s->ReadI32(&g.MinimapRefreshCountdown);
  // A save from before this version leaves GroupRallyEnabled at the value it had before the load.
  if (s->IsVersionAtLeast(kVersion21)) {
    s->ReadI32(&g.GroupRallyEnabled);
    uint32_t events = 0;
    // This list is stored as a bare count without a grow-by, so ReadArrayHead does not fit and the
    // limit is checked here.
    if (!s->ReadU32(&events) || events > kMaxElements) {
      Fail(s);
      return 0;
    }
    // The objects of the pending events are read past; the queue is not restored.
    for (uint32_t i = 0; i < events; ++i) {
      CRefObject* o = nullptr;
      // The references must be consumed even though they are dropped, because GroupMoveCounter
      // follows them in the stream.
      if (!ReadCounted(s, &o)) return 0;
      if (o) o->Release();
    }
  }
  g.GroupMoveCounter = 0;
  if (s->IsVersionAtLeast(kVersion24)) s->ReadU16(&g.GroupMoveCounter);
  return s->IsOk() ? 1 : 0;
}

// The multiplication after each xor makes the order of the values count, so reordering calls
// changes the hash. A negative int32_t passed without a cast is sign-extended: -1 goes in as 64
// one bits, but as 0xFFFFFFFF when cast to uint32_t first. Adding or removing a cast therefore
// changes the result too.
uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }
uint64_t MixText(uint64_t h, const CWString& t) {
  // The length goes in first, so an empty text still changes the hash and the border between a
  // text and what follows it counts.
  h = Mix(h, static_cast<uint64_t>(t.GetLength()));
  for (int32_t i = 0; i < t.GetLength(); ++i) h = Mix(h, static_cast<uint16_t>(t.c_str()[i]));
  return h;
}

}  // namespace game_control

// --- ScriptCommandFilter ---------------------------------------------------------

namespace game_control {
int32_t BucketOf(int32_t key) {
  // Keys that differ only in their low four bits share a bucket: 32 to 47 all become 2 before the
  // modulo. The cast to unsigned keeps a negative key from giving a negative index.
  return static_cast<int32_t>((static_cast<uint32_t>(key) >> 4) % ScriptCommandFilter::kBuckets);
}
}  // namespace game_control

// Replaces the value in place when the key is present, so a chain holds a key at most once and an
// update does not change the order.
void ScriptCommandFilter::Set(int32_t key, int32_t value) {
  auto& chain = m_Buckets[game_control::BucketOf(key)];
  for (auto& node : chain)
    if (node.first == key) {
      node.second = value;
      return;
    }
  // New keys go to the head of the chain; Read depends on this to restore the saved order.
  chain.insert(chain.begin(), std::make_pair(key, value));
}

// The value pointer may be null when only the presence of the key matters, as in Read.
bool ScriptCommandFilter::Lookup(int32_t key, int32_t* value) const {
  for (const auto& node : m_Buckets[game_control::BucketOf(key)])
    if (node.first == key) {
      if (value) *value = node.second;
      return true;
    }
  return false;
}

void ScriptCommandFilter::Remove(int32_t key) {
  auto& chain = m_Buckets[game_control::BucketOf(key)];
  for (auto it = chain.begin(); it != chain.end(); ++it)
    if (it->first == key) {
      chain.erase(it);
      // Removing the last pair also gives back the memory of all chains. An absent key changes
      // nothing.
      if (GetCount() == 0) Clear();
      return;
    }
}

void ScriptCommandFilter::Clear() {
  // Swapping with an empty temporary frees the chain's storage, which vector::clear would keep.
  for (auto& chain : m_Buckets) std::vector<std::pair<int32_t, int32_t>>().swap(chain);
}

// Adds up the chains on each call; no running count is kept that could drift from them.
int32_t ScriptCommandFilter::GetCount() const {
  size_t n = 0;
  for (const auto& chain : m_Buckets) n += chain.size();
  return static_cast<int32_t>(n);
}

void ScriptCommandFilter::Write(CObjectStream* s) const {
  s->WriteU32(static_cast<uint32_t>(GetCount()));
  for (const auto& chain : m_Buckets)
    for (const auto& node : chain) {
      s->WriteU32(static_cast<uint32_t>(node.first));
      s->WriteU32(static_cast<uint32_t>(node.second));
    }
}

int ScriptCommandFilter::Read(CObjectStream* s) {
  // Old content goes first and new pairs are inserted only after all of them were read, so a
  // failed read leaves the filter empty.
  Clear();
  uint32_t n = 0;
  if (!s->ReadU32(&n)) return 0;
  if (n > game_control::kMaxElements) {
    game_control::Fail(s);
    return 0;
  }
  // Written head first; inserting at the head rebuilds each chain reversed,
  // so pairs are collected and inserted from the back.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t key = 0, value = 0;
    if (!s->ReadI32(&key) || !s->ReadI32(&value)) return 0;
    pairs.emplace_back(key, value);
  }
  // Example: 33 then 32 in one chain are written head first as 33, 32. Inserting 32 and then 33
  // puts 33 at the head again, so saving a loaded filter writes the same sequence.
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (Lookup(it->first, nullptr)) continue;  // a later pair of this key wins
    Set(it->first, it->second);
  }
  return 1;
}

// --- the state -----------------------------------------------------------------------

CGameControlState& GameControl::State() { return game_control::g_state; }
void GameControl::SetHooks(const GameControlHooks& hooks) { game_control::g_hooks = hooks; }
const GameControlHooks& GameControl::Hooks() { return game_control::g_hooks; }

// ProductionPackageArray, BuildGroupAssignmentTable, LastSelectedGroup and GroupRallyEnabled are
// not touched here; callers that want them changed do it themselves.
void GameControl::Reset() {
  using namespace game_control;
  CGameControlState& g = g_state;
  g.NextPackageNumber = 1;
  g.DefaultPackageNameCounter = 1;
  ClearGroups();
  ReleaseAll(g.Selection);
  g.CommandButtons.SetSize(0);
  g.OrderRecordingState = 0;
  ReleaseTarget();
  g.AgentRequests.clear();
  g.CommandFilter.Clear();
  g.ControlFilter.Clear();
  g.MinimapRefreshCountdown = 0;
  g.nTargetingOrderType = 0;
  ClearEvents();
  for (int32_t& v : g.arrViewArea) v = 0;
  g.LastGroupKeyTime = 0;
  g.GroupMoveCounter = 0;
  // The hooks run last, so the code they call sees the state already emptied.
  if (g_hooks.notifyGroupsChanged) g_hooks.notifyGroupsChanged();
  if (g_hooks.selectionChanged) g_hooks.selectionChanged(0);
}

void GameControl::OnGameEnd() {
  Reset();
  // These two tables survive Reset, and with it a change of world, so the end of the game empties
  // them separately. Their entries hold no counted references, so a plain clear is enough.
  game_control::g_state.ProductionPackageArray.clear();
  game_control::g_state.BuildGroupAssignmentTable.clear();
}

// With keepView set nothing is dropped, not even the selection. The two worlds play no part in the
// decision.
void GameControl::OnActiveWorldChange(CWorld*, CWorld*, int32_t keepView) {
  if (!keepView) Reset();
}

void GameControl::OnWorldSlotSet(CWorld*, int32_t) {
  Reset();
  // Reset does not touch the rally flag, so it is worked out anew for the current local player and
  // race.
  UpdateRallyFlag();
}

void GameControl::UpdateRallyFlag() {
  int32_t& flag = game_control::g_state.GroupRallyEnabled;
  // Cleared before the checks, so a missing local player or a search without a match leaves it at
  // 0.
  flag = 0;
  const int32_t local = CGame::m_nLocalPlayer;
  if (local < 0 || local >= 16 || !CGame::m_arrGamePlayers[local]) return;
  for (int32_t i = 1; i < GetParamTableCount(); ++i) {
    const CParamTable* table = GetParamTable(i);
    // Tables without records are skipped here, which makes the access to record 0 below valid.
    if (!table || table->m_nCategory != 0 || table->m_nRace != CGame::m_nLocalRace || table->GetRecordCount() < 1)
      continue;
    const CParamRecord& first = table->GetRecord(0);
    // The class is tested before the BV_ columns are read. Only the first record speaks for the
    // whole table.
    if (!IsClassOf(static_cast<uint32_t>(first.GetInt(RV_CLASS_ID)), CLASS_BUILDING)) continue;
    const int32_t kind = first.GetInt(BV_KIND), flags = first.GetInt(BV_FLAGS);
    // A building of the UNITS_EXIT kind needs just BFLAG_UNITS_OUTSIDE, while a PRODUCTION_HALL
    // needs BFLAG_EXIT_POINT as well. One match settles it and ends the search.
    if ((kind == BUILDING_KIND_UNITS_EXIT || (kind == BUILDING_KIND_PRODUCTION_HALL && (flags & BFLAG_EXIT_POINT))) &&
        (flags & BFLAG_UNITS_OUTSIDE)) {
      flag = 1;
      return;
    }
  }
}

void GameControl::OnWorldCachesCleared(CWorld*, int32_t) { Reset(); }

namespace game_control {

// Issues the answer order for the first queued request when it is of that
// kind and was shown, and drops the request.
int32_t AnswerRequest(int32_t kind, uint16_t type, uint16_t first, uint16_t second) {
  CGameControlState& g = g_state;
  // Requests are answered strictly in queue order: a matching request behind one of another kind
  // has to wait, and the call returns 0.
  if (g.AgentRequests.empty()) return 0;
  // Taken as a copy, so the values stay valid whatever the hook or SetCommand does to the queue.
  const PlacementRequestRecord request = g.AgentRequests.front();
  if (request.nKind != kind || !request.nShown) return 0;
  CCommand* order = new CCommand(type);
  if (!order) return 0;  // the order pool is full: the request waits
  order->m_nValues[0] = first;
  order->m_nValues[1] = second;
  order->m_ParamIDs[0] = request.nAgent;
  // An installed hook takes over the delivery completely; the local player gets the order directly
  // only without one.
  if (g_hooks.issueAnswer) g_hooks.issueAnswer(order);
  else if (CPlayer* player = CGame::GetLocalPlayer()) player->SetCommand(order, {});
  // Ends this function's own hold on the order; a receiver that keeps it needs its own reference.
  order->Release();
  g.AgentRequests.erase(g.AgentRequests.begin());
  return 1;
}

}  // namespace game_control

int32_t GameControl::AnswerPlacementRequest(int32_t x, int32_t y) {
  // Coordinates are cut to 16 bits, so -1 would be sent as 65535 and 65536 as 0; callers should
  // pass values from 0 to 65535. The prompt is cleared only if a request was really answered.
  if (!game_control::AnswerRequest(2, 147, static_cast<uint16_t>(x), static_cast<uint16_t>(y))) return 0;
  if (game_control::g_hooks.clearPrompt) game_control::g_hooks.clearPrompt();
  return 1;
}

int32_t GameControl::AnswerQuestionRequest(int32_t yes) {
  // Any nonzero answer is sent as 1, and the second value is unused and stays 0.
  return game_control::AnswerRequest(4, 148, yes ? 1 : 0, 0);
}

void GameControl::Select(CRefObject* object) {
  if (!object) return;
  // The reference is taken for the list entry. There is no test for duplicates: selecting an
  // object twice makes two entries with two references, and ReleaseAll gives back both.
  object->AddRef();
  game_control::g_state.Selection.push_back(object);
}

void GameControl::PostEvent(int32_t type, CRefObject* object, int32_t value, int32_t value2) {
  // The queue is this machine's: its references stay out of the state hash.
  SetLocalReferenceCounter(game_control::QueuedReferences);
  // The queue entry owns this reference until the event is removed. Events without an object are
  // allowed, which is why ClearEvents and QueuedReferences test for null.
  if (object) object->AddRef();
  game_control::g_state.GameControlEventQueue.push_back(GameControlEvent{type, object, value, value2});
}

// Writes the newest layout without asking for the stream version, so the data reads back correctly
// only from a stream marked kVersion24 or later.
void GameControl::WriteState(CObjectStream* s) {
  using namespace game_control;
  const CGameControlState& g = g_state;
  WriteRefList(s, g.Selection, g.nSelectionGrowBy);
  s->WriteU32(static_cast<uint32_t>(g.GameControlTickStamp));
  WriteArrayHead(s, g.ProductionPackageArray.size(), g.nPackagesGrowBy);
  for (const ProductionPackage& p : g.ProductionPackageArray) WritePackage(s, p);
  s->WriteU16(g.NextPackageNumber);
  s->WriteU32(static_cast<uint32_t>(g.DefaultPackageNameCounter));
  WriteArrayHead(s, g.ControlGroupArray.size(), g.nGroupsGrowBy);
  for (const ControlGroup& group : g.ControlGroupArray) {
    WriteRefList(s, group.arrMembers, group.nMembersGrowBy);
    s->WriteU32(static_cast<uint32_t>(group.nFormation));
    s->WriteByte(group.nDirection);
  }
  s->WriteU32(static_cast<uint32_t>(g.LastSelectedGroup));
  WriteArrayHead(s, g.BuildGroupAssignmentTable.size(), g.nAssignmentsGrowBy);
  for (const BuildGroupAssignment& a : g.BuildGroupAssignmentTable) {
    s->WriteU32(static_cast<uint32_t>(a.nType));
    s->WriteU32(static_cast<uint32_t>(a.nKey));
    WriteParamID(s, a.nTableKey);
    s->WriteU16(a.nPackage);
    s->WriteU32(static_cast<uint32_t>(a.nGroup));
    s->WriteU32(static_cast<uint32_t>(a.nSend));
  }
  WriteArrayHead(s, static_cast<size_t>(g.CommandButtons.GetSize()), 0);
  for (int32_t i = 0; i < g.CommandButtons.GetSize(); ++i) WriteButton(s, g.CommandButtons[i]);
  s->WriteU32(static_cast<uint32_t>(g.OrderRecordingState));
  // LoadRows drops the target, but its place in the layout must be filled all the same.
  s->WriteRef(g.pTargetingObject);
  WriteArrayHead(s, g.AgentRequests.size(), g.nRequestsGrowBy);
  for (const PlacementRequestRecord& r : g.AgentRequests) {
    WriteParamID(s, r.nAgent);
    s->WriteU32(static_cast<uint32_t>(r.nKind));
    WriteParamID(s, r.nValue);
    s->WriteU32(static_cast<uint32_t>(r.nShown));
  }
  g.CommandFilter.Write(s);
  g.ControlFilter.Write(s);
  s->WriteU32(static_cast<uint32_t>(g.MinimapRefreshCountdown));
  s->WriteU32(static_cast<uint32_t>(g.GroupRallyEnabled));
  // Only the objects of the events are stored, not their types or values, so the queue could not
  // be rebuilt from this.
  s->WriteU32(static_cast<uint32_t>(g.GameControlEventQueue.size()));
  for (const GameControlEvent& e : g.GameControlEventQueue) s->WriteRef(e.pObject);
  s->WriteU16(g.GroupMoveCounter);
}

int GameControl::LoadState(CObjectStream* s, int32_t replayPlayback) {
  using namespace game_control;
  // Needed before reading, because LoadRows appends to the control groups and the old references
  // have to be released.
  Reset();
  if (!LoadRows(s)) {
    Fail(s);
    Reset();
    return 0;
  }
  CGameControlState& g = g_state;
  // Runs after the whole state is in place, as the hook gets the loaded selection along with the
  // saved buttons.
  if (g_hooks.rebuildCommandButtons) g_hooks.rebuildCommandButtons(g.CommandButtons, g.Selection);
  if (replayPlayback) {
    // Playback starts without the saved selection and groups. The objects are told they are
    // deselected while the list still holds its references, so the release has to come after this
    // loop.
    for (CRefObject* o : g.Selection)
      if (CActive* active = dynamic_cast<CActive*>(o)) active->SetSelected(0, 1);
    ReleaseAll(g.Selection);
    while (!g.ControlGroupArray.empty()) {
      ReleaseAll(g.ControlGroupArray.back().arrMembers);
      g.ControlGroupArray.pop_back();
    }
    // No groups are left, so the saved group index would point at nothing.
    g.LastSelectedGroup = -1;
    g.BuildGroupAssignmentTable.clear();
    if (g_hooks.notifyGroupsChanged) g_hooks.notifyGroupsChanged();
  }
  return 1;
}

// Objects enter only through counts, since pointer values differ between machines. The event queue
// is left out, being local to this machine.
uint64_t GameControl::HashState() {
  using namespace game_control;
  const CGameControlState& g = g_state;
  uint64_t h = 0xCBF29CE484222325ull;
  h = Mix(h, g.Selection.size());
  h = Mix(h, static_cast<uint32_t>(g.GameControlTickStamp));
  for (const ProductionPackage& p : g.ProductionPackageArray) {
    for (const ProductionPackageItem& i : p.arrItems) h = Mix(Mix(Mix(h, i.nKind), i.nKey), i.nProduced);
    h = MixText(Mix(Mix(h, p.nNumber), p.nFlags), p.strName);
  }
  h = Mix(Mix(h, g.NextPackageNumber), static_cast<uint32_t>(g.DefaultPackageNameCounter));
  for (const ControlGroup& group : g.ControlGroupArray)
    h = Mix(Mix(Mix(h, group.arrMembers.size()), static_cast<uint32_t>(group.nFormation)), group.nDirection);
  h = Mix(h, static_cast<uint32_t>(g.LastSelectedGroup));
  for (const BuildGroupAssignment& a : g.BuildGroupAssignmentTable)
    h = Mix(Mix(Mix(Mix(Mix(Mix(h, a.nType), static_cast<uint32_t>(a.nKey)), a.nTableKey), a.nPackage), a.nGroup),
            a.nSend);
  // Only the type of a button counts, so differing texts or icons do not change the hash.
  for (int32_t i = 0; i < g.CommandButtons.GetSize(); ++i) h = Mix(h, static_cast<uint32_t>(g.CommandButtons[i].nType));
  h = Mix(h, static_cast<uint32_t>(g.OrderRecordingState));
  // nShown is left out: LoadRows sets it to 0, so with it the hash could change merely by saving
  // and loading.
  for (const PlacementRequestRecord& r : g.AgentRequests) h = Mix(Mix(Mix(h, r.nAgent), r.nKind), r.nValue);
  // Filters are compared by size alone; two filters with the same number of different keys give
  // the same hash.
  for (const ScriptCommandFilter* f : {&g.CommandFilter, &g.ControlFilter}) h = Mix(h, f->GetCount());
  h = Mix(Mix(Mix(h, static_cast<uint32_t>(g.MinimapRefreshCountdown)), g.GroupRallyEnabled), g.GroupMoveCounter);
  return h;
}

void GameControl::RegisterConsoleItems() {
  // A name already taken stops the later registrations.
  if (!CConsoleItemDesc().BuildVarInt("ExclusiveGroupMembership", &ExclusiveGroupMembership).Register()) return;
  if (!CConsoleItemDesc().BuildVarInt("MoveAttackWhenArmed", &MoveAttackWhenArmed).Register()) return;
  CConsoleItemDesc().BuildVarInt("DoubleClickMoveVariant", &DoubleClickMoveVariant).Register();
}
