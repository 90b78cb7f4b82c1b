// The selection, its per-tick check, control groups and the same-design
// shortcut.
#include <algorithm>
#include <climits>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/control/control_agents.h"
#include "game/control/control_shared.h"
#include "game/objects/command.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace control_selection {

using namespace control_shared;

// The hook is optional, so nothing happens until one is installed. ValidateSelection sends 0 after
// plain removals and 2 when just the buttons were rebuilt; NotifyWithCancel sends 1 after
// additions.
void Notify(int32_t how) {
  const GameControlHooks& h = GameControl::Hooks();
  if (h.selectionChanged) h.selectionChanged(how);
}
void NotifyGroups() {
  const GameControlHooks& h = GameControl::Hooks();
  if (h.notifyGroupsChanged) h.notifyGroupsChanged();
}

// The list is swapped out first, so State().Selection is already empty while SetSelected and
// Release run on the old members. Release gives back the reference the selection held. Neither the
// buttons nor the interface are updated here; that is left to the callers.
void DropSelection() {
  std::vector<CRefObject*> old;
  old.swap(GameControl::State().Selection);
  for (CRefObject* o : old) {
    if (CActive* a = AsActive(o)) a->SetSelected(0, 1);
    o->Release();
  }
}

// The steps every addition ends with: group forgotten, targeting cancelled,
// buttons rebuilt, interface told.
void NotifyWithCancel() {
  CGameControlState& g = GameControl::State();
  // SelectGroup writes its own number after this call, since one written earlier would be lost
  // here.
  g.LastSelectedGroup = -1;
  GameControl::ClearTargetingOrder();
  GameControl::RebuildCommandButtons(g.CommandButtons, g.Selection, 1);
  Notify(1);
}

CUnit* AsUnit(CStoreable* o) { return IsUnit(o) ? dynamic_cast<CUnit*>(o) : nullptr; }

// The vehicle (or building) an infantry member sits in.
CActive* HolderOf(CActive* m) {
  // Any unit passes, not just infantry, but the transporter counts only while OBJ_INSIDE_OBJECT is
  // set.
  CUnit* u = AsUnit(m);
  if (!u || !(m->m_nFlags & OBJ_INSIDE_OBJECT)) return nullptr;
  return AsActive(u->GetTransporter());
}

// A building as holder gives false, so a member inside a building is never crew here. `m` must not
// be null, because a vehicle without crew would then compare equal.
bool IsCrewOf(CActive* holder, CActive* m) {
  CUnit* h = AsUnit(holder);
  return h && h->GetCrew() == m;
}

// A unit left `from` (its last contact) within the last 90 ticks.
bool RecentlyLeft(const CUnit* u, const CStoreable* from) {
  // Both ticks are widened to 64 bits so that the subtraction cannot overflow. The limit is
  // inclusive: a contact at tick 1000 still counts at tick 1090 and no longer at 1091.
  return u && from && u->GetLastContact() == from &&
         static_cast<int64_t>(CGame::m_nTick) - static_cast<int64_t>(u->GetLastContactTick()) <= 90;
}

// What holds an object that is being changed: the transformation building
// of a unit in its states 10..17, the building standing on a transforming
// building's cell.
CStoreable* HolderWhileChanging(CActive* o) {
  if (IsBuilding(o)) {
    if (!(o->m_nFlags & BUILDING_TRANSFORMING)) return nullptr;
    CWorld* world = dynamic_cast<CWorld*>(o->m_pWorld);
    // Positions are in 1/256 of a cell, so x = 1408 lies in cell 1408 >> 8 = 5. The lookup may
    // find the building itself, which the next line turns into null.
    CStoreable* at = world ? FindObjectAtCell(world, o->m_Pos.x >> 8, o->m_Pos.y >> 8) : nullptr;
    return at != o ? at : nullptr;
  }
  CUnit* u = AsUnit(o);
  // The test relies on the order of the state values: a further state that should count as
  // changing has to be numbered between these two.
  if (!u || u->GetState() < STATE_ENTERING_CLONING || u->GetState() > STATE_LEAVING_TRANSFORMATION) return nullptr;
  return u->m_pTransformBuilding;
}

// A negative or too large number gives null, which callers take as "no such group". The pointer
// goes into the array, so it is stale once GrowGroups has added entries.
ControlGroup* Group(int32_t n) {
  std::vector<ControlGroup>& groups = GameControl::State().ControlGroupArray;
  return n >= 0 && n < static_cast<int32_t>(groups.size()) ? &groups[static_cast<size_t>(n)] : nullptr;
}

// Groups are created on demand and empty: n = 9 on an empty array makes ten of them. An array that
// is already long enough stays as it is.
void GrowGroups(int32_t n) {
  std::vector<ControlGroup>& groups = GameControl::State().ControlGroupArray;
  while (static_cast<int32_t>(groups.size()) <= n) groups.emplace_back();
}

// Takes out the first matching entry and releases the group's reference. That may be the last one,
// so a caller that still needs the object must hold its own. The object's m_nGroup is left for the
// caller to clear.
bool RemoveMember(ControlGroup& group, CActive* object) {
  auto it = std::find(group.arrMembers.begin(), group.arrMembers.end(), static_cast<CRefObject*>(object));
  if (it == group.arrMembers.end()) return false;
  group.arrMembers.erase(it);
  object->Release();
  return true;
}

// Takes the reference that RemoveMember later gives back and records the number in the object.
// There is no search for an existing entry, which is why PutObjectInGroup removes the object from
// its groups first.
void Append(ControlGroup& group, CActive* object, int32_t n) {
  object->AddRef();
  group.arrMembers.push_back(object);
  object->m_nGroup = static_cast<int8_t>(n);
}

// A crewed vehicle is stored through its crew.
CActive* Stored(CActive* a) {
  CUnit* u = AsUnit(a);
  // The group follows the crew member if it leaves the vehicle. SelectGroup and GetGroupLead find
  // the way back to the vehicle through HolderOf.
  return u && u->GetCrew() ? u->GetCrew() : a;
}

// Group n must exist, as the index is not checked: CreateGroup grows the array first, and
// AddSelectionToGroup comes here with a group that has members.
void AppendSelection(int32_t n) {
  ControlGroup& group = GameControl::State().ControlGroupArray[static_cast<size_t>(n)];
  for (CActive* a : SelectionActives()) Append(group, Stored(a), n);
}

void RemoveListFromGroups(const std::vector<CActive*>& list, int32_t n) {
  for (CActive* a : list) GameControl::RemoveFromGroups(a, n);
}

}  // namespace control_selection

using namespace control_selection;

// --- selection -------------------------------------------------------------------------

void GameControl::AddToSelection(CActive* object, int32_t addMode, int32_t playResponse) {
  // With addMode 0 the object replaces the selection, otherwise it joins it. Just the list and the
  // selected marks change; the caller must follow with OnSelectionChanged or NotifyWithCancel.
  if (!object) return;
  CGameControlState& g = State();
  // Read before DropSelection clears the mark. Choosing an already selected object again thus
  // reduces the selection to it without playing the response a second time.
  const bool was = object->IsSelected();
  // Keeps an object from being listed, and referenced, twice.
  if (was && addMode) return;
  if (!addMode) {
    DropSelection();
  } else if (!g.Selection.empty()) {
    // An exclusive object does not join others, and one that is already selected gives way to a
    // newcomer that is not exclusive. Looking at the first entry is enough because an exclusive
    // object enters through here into an empty list.
    if (IsExclusive(object)) return;
    if (IsExclusive(AsActive(g.Selection[0]))) DropSelection();
  }
  object->AddRef();
  g.Selection.push_back(object);
  object->SetSelected(1, !was && playResponse ? 1 : 0);
}

// Null clears the whole selection, and an object that is not in the list is ignored. As in
// AddToSelection, telling the interface is the caller's part.
void GameControl::DeselectObject(CActive* object) {
  if (!object) {
    DropSelection();
    return;
  }
  std::vector<CRefObject*>& s = State().Selection;
  auto it = std::find(s.begin(), s.end(), static_cast<CRefObject*>(object));
  if (it == s.end()) return;
  s.erase(it);
  // SetSelected has to come before Release, which may give up the last reference.
  object->SetSelected(0, 1);
  object->Release();
}

// A nonzero flag cancels a pending targeting order. With 0 the order survives as long as something
// stays selected: taking one of three units out keeps it, taking out the last one cancels it.
void GameControl::OnSelectionChanged(int32_t flag) {
  CGameControlState& g = State();
  g.LastSelectedGroup = -1;
  if (g.nTargetingOrderType > 0 && (flag || g.Selection.empty())) ClearTargetingOrder();
  RebuildCommandButtons(g.CommandButtons, g.Selection, 1);
  Notify(flag);
}

bool GameControl::RebuildCommandButtons(CCommandButtonList& list, const std::vector<CRefObject*>& objects,
                                        int32_t clearFlags) {
  // The caller's list is emptied first, then each object adds its buttons to it, and the result is
  // put in order below.
  list.SetSize(0);
  bool changed = false;
  for (CRefObject* o : objects) {
    CActive* a = AsActive(o);
    if (!a) continue;
    a->FillCommandButtons(list);
    if (clearFlags) {
      // These are the two bits ValidateSelection looks at. Clearing them here keeps the next tick
      // from rebuilding again for the same change. With clearFlags 0 the bits stay and the result
      // is false.
      changed = changed || (a->m_nFlags & 0x300) != 0;
      a->m_nFlags &= ~0x300u;
    }
  }
  std::vector<CCommandButton> sorted;
  for (int32_t i = 0; i < list.GetSize(); ++i) sorted.push_back(list[i]);
  // Order is by nType, then nKey2, then nKey3: (1,5,0) comes before (1,5,2), and both before
  // (2,0,0). The sort is stable, so buttons equal in all three keep the order in which the objects
  // added them.
  std::stable_sort(sorted.begin(), sorted.end(), [](const CCommandButton& a, const CCommandButton& b) {
    if (a.nType != b.nType) return a.nType < b.nType;
    if (a.nKey2 != b.nKey2) return a.nKey2 < b.nKey2;
    return a.nKey3 < b.nKey3;
  });
  // The list still holds the unsorted buttons; without emptying it the sorted ones would be added
  // behind them.
  list.SetSize(0);
  for (const CCommandButton& b : sorted) list.Add(b);
  return changed;
}

void GameControl::SelectObject(CActive* object, int32_t select, int32_t addMode, int32_t playResponse) {
  CPlayer* local = CGame::GetLocalPlayer();
  // Refused calls return before the next line, so choosing a foreign or unselectable object
  // neither ends an order recording nor changes the selection.
  if (!object || !object->IsSelectable() || !local || object->m_pPlayer != local) return;
  EndOrderRecordingIfActive();
  if (select) {
    AddToSelection(object, addMode, playResponse);
    OnSelectionChanged(select);
  } else {
    DeselectObject(object);
    OnSelectionChanged(0);
  }
}

void GameControl::ClearSelection() {
  EndOrderRecordingIfActive();
  DropSelection();
  // Flag 0 still cancels targeting here, since the selection is now empty.
  OnSelectionChanged(0);
}

void GameControl::SetSelection(const std::vector<CActive*>& list) {
  CGameControlState& g = State();
  // `keep` becomes 0 when the new list is a smaller part of the current selection, and a targeting
  // order then survives. Going from five units to three of them gives 0; one unselected object or
  // a null in the list gives 1.
  int32_t keep = 1;
  if (list.size() < g.Selection.size() &&
      std::all_of(list.begin(), list.end(), [](CActive* a) { return a && a->IsSelected(); }))
    keep = 0;
  EndOrderRecordingIfActive();
  // References are taken before DropSelection gives up the old ones, so an object in both lists
  // cannot be freed in between. They become the selection's own, which is why the push below adds
  // none.
  for (CActive* a : list)
    if (a) a->AddRef();
  DropSelection();
  for (CActive* a : list)
    if (a) {
      g.Selection.push_back(a);
      a->SetSelected(1, 0);
    }
  OnSelectionChanged(keep);
}

// Ctrl or Shift adds the box to the selection, Alt removes it, and no modifier replaces the
// selection. If both kinds are held, Alt decides.
void GameControl::ApplyBoxSelection(const std::vector<CActive*>& box) {
  if (box.empty()) return;
  const int32_t local = CGame::m_nLocalPlayer;
  auto eligible = [local](CActive* a) { return a && a->IsSelectable() && a->GetOwnerIFF() == local; };
  // A box without a selectable object of the local player changes nothing, even when it would have
  // replaced the selection.
  if (std::none_of(box.begin(), box.end(), eligible) || FirstPerson()) return;
  const int32_t mods = Modifiers();
  const bool add = (mods & (GC_MOD_CTRL | GC_MOD_SHIFT)) != 0, remove = (mods & GC_MOD_ALT) != 0;
  bool stopPending = true, changed = false, added = false, first = true;
  CGameControlState& g = State();
  // Ends an order recording once, right before the first real change, so a box that turns out to
  // change nothing leaves the recording running.
  auto stop = [&] {
    if (stopPending) EndOrderRecordingIfActive();
    stopPending = false;
  };
  if (!add && !remove) {
    EndOrderRecordingIfActive();
    DropSelection();
    stopPending = false;
    changed = true;
  }
  for (CActive* a : box) {
    // One comparison serves both directions: when removing it skips what is not selected, when
    // adding what already is.
    if (!eligible(a) || remove != a->IsSelected()) continue;
    if (remove) {
      stop();
      DeselectObject(a);
      changed = true;
      continue;
    }
    // An exclusive object enters just an empty selection. One selected before the box keeps its
    // place, since `first` is still true; one that came from this box gives way. For a plain box
    // with exclusive E and then units A and B, E is taken, A pushes it out, B joins A.
    CActive* head = g.Selection.empty() ? nullptr : AsActive(g.Selection[0]);
    if (!head) {
      stop();
    } else if (!IsExclusive(a) && !(IsExclusive(head) && first)) {
      stop();
      if (IsExclusive(head)) {
        DeselectObject(head);
        changed = true;
      }
    } else {
      continue;
    }
    // The mode is 1 because a replaced selection was already dropped above. Just the first object
    // plays a response.
    AddToSelection(a, 1, first ? 1 : 0);
    first = false;
    added = true;
  }
  // Additions cancel a targeting order, while pure removals keep it unless nothing is left
  // selected.
  if (added) NotifyWithCancel();
  else if (changed) OnSelectionChanged(0);
}

void GameControl::ValidateSelection() {
  CGameControlState& g = State();
  CActive* replacement = nullptr;
  std::vector<CActive*> successors;
  bool removed = false, buttonsChanged = false, buttonStates = false;
  // Counted before anything is removed; below, a building may stand in for infantry when no member
  // was on the map.
  int32_t onMap = 0;
  for (CRefObject* o : g.Selection)
    if (CActive* a = AsActive(o); a && OnMap(a)) ++onMap;
  const int32_t local = CGame::m_nLocalPlayer;
  CPlayer* player = PlayerInActiveWorld(local);
  // Own units on the map that left `from` within the last 90 ticks.
  auto cameFrom = [&](CStoreable* from, std::vector<CActive*>& out) {
    if (!player) return false;
    bool any = false;
    for (CActive* a : player->m_arrUnits)
      if (CUnit* u = AsUnit(a); u && OnMap(u) && Alive(u) && RecentlyLeft(u, from)) {
        out.push_back(u);
        any = true;
      }
    return any;
  };
  for (size_t i = 0; i < g.Selection.size();) {
    CActive* o = AsActive(g.Selection[i]);
    const bool own = o && o->GetOwnerIFF() == local;
    if (o && OnMap(o) && Alive(o) && own) {
      if (replacement && !IsUnit(replacement)) replacement = nullptr;
      if (o->m_nFlags & 0x100) buttonStates = true;
      if (o->m_nFlags & 0x200) buttonsChanged = true;
      o->m_nFlags &= ~0x300u;
      ++i;
      continue;
    }
    if (o && Alive(o) && own && IsInfantry(o)) {
      CActive* holder = HolderOf(o);
      // Infantry that went inside is replaced by its holder, and the first holder found wins. If
      // three soldiers board one vehicle, the first names it and the other two are just dropped.
      // For a building, `i` must still be 0, meaning nothing before this member was kept.
      if (holder && IsLocalOwned(holder) && (IsUnit(holder) || onMap == 0) && !replacement &&
          (i == 0 || IsUnit(holder)))
        replacement = holder;
    } else if (o && OnMap(o) && Alive(o)) {
      // Changed owner: what came out of it takes its place.
      cameFrom(o, successors);
    } else if (o && own && !OnMap(o) && !Alive(o) &&
               IsClassOf(o->GetClassID(), CLASS_TRANSFORMATION_COPULA)) {
      CActive* standing = nullptr;
      if (CWorld* world = dynamic_cast<CWorld*>(o->m_pWorld))
        standing = AsActive(FindObjectAtCell(world, o->m_Pos.x >> 8, o->m_Pos.y >> 8));
      if (standing && IsLocalOwned(standing)) {
        // The building now on the cell is the last choice, used if nothing else was found. Units
        // that came out instead clear `replacement`, because it would otherwise win over them
        // after the loop.
        if (!replacement && successors.empty()) replacement = standing;
      } else if (cameFrom(o, successors)) {
        replacement = nullptr;
      }
    } else if (o && own && Alive(o) && !OnMap(o)) {
      if (IsBuilding(o) && (o->m_nFlags & BUILDING_PLACED_AGAIN) && player) {
        for (CActive* b : player->m_arrBuildings) {
          CBuilding* building = dynamic_cast<CBuilding*>(b);
          if (building && building->IsFlyingPhase() && building->m_pLinked == o) {
            replacement = building;
            break;
          }
        }
      } else if (CStoreable* holder = HolderWhileChanging(o)) {
        if (CActive* h = AsActive(holder); h && IsLocalOwned(h)) successors.push_back(h);
      }
    }
    // `i` is not advanced, as the next member moves into this place. The entry leaves the list
    // before SetSelected and Release run.
    g.Selection.erase(g.Selection.begin() + static_cast<long>(i));
    if (o) o->SetSelected(0, 1);
    if (o) o->Release();
    removed = true;
  }
  if (replacement && !replacement->IsSelected()) {
    AddToSelection(replacement, 1, 0);
    NotifyWithCancel();
  } else if (!successors.empty()) {
    // The same holder may be listed several times, once for each member it took in; the selected
    // check lets it in once.
    for (CActive* s : successors)
      if (!s->IsSelected()) AddToSelection(s, 1, 0);
    NotifyWithCancel();
  } else if (removed) {
    // A selection that merely shrank keeps its targeting order.
    g.LastSelectedGroup = -1;
    if (g.Selection.empty()) ClearTargetingOrder();
    RebuildCommandButtons(g.CommandButtons, g.Selection, 1);
    Notify(0);
  } else if (buttonsChanged || buttonStates) {
    // The members are unchanged here, so the remembered group and the targeting order stay.
    RebuildCommandButtons(g.CommandButtons, g.Selection, 1);
    Notify(2);
  }
  // Heroes and agents that just left the one selected building replace it.
  if (g.Selection.size() == 1 && player) {
    CActive* building = AsActive(g.Selection[0]);
    if (building && IsBuilding(building)) {
      // The heroes are collected before the selection is touched, since adding the first one may
      // already push the building out.
      std::vector<CActive*> heroes;
      for (CActive* a : player->m_arrUnits)
        if (IsClassOf(a->GetClassID(), CLASS_HERO) && OnMap(a) && Alive(a) && RecentlyLeft(AsUnit(a), building))
          heroes.push_back(a);
      bool first = true;
      for (CActive* h : heroes) {
        AddToSelection(h, 1, 0);
        if (first) {
          // If AddToSelection has dropped the building already, this does nothing, as
          // DeselectObject ignores objects not in the list.
          DeselectObject(building);
          first = false;
        }
      }
      if (!heroes.empty()) NotifyWithCancel();
    }
  }
}

// Events go out on each call, the rest runs once per game tick. While m_nTick stands still,
// repeated calls therefore still deliver events but skip the checks.
void GameControl::UpdateGameControl() {
  CGameControlState& g = State();
  DispatchGameEvents();
  if (g.GameControlTickStamp == CGame::m_nTick) return;
  g.GameControlTickStamp = CGame::m_nTick;
  ValidateSelection();
  PurgeGroups();
  ProcessPlacementRequests();
}

CActive* GameControl::GetSingleSelectedObject() {
  const std::vector<CRefObject*>& s = State().Selection;
  return s.size() == 1 ? AsActive(s[0]) : nullptr;
}

CActive* GameControl::GetSingleSelectedBuilding() {
  CActive* a = GetSingleSelectedObject();
  return IsBuilding(a) ? a : nullptr;
}

int32_t GameControl::SelectionHasUnit() {
  for (CActive* a : SelectionActives())
    if (IsUnit(a)) return 1;
  return 0;
}

// --- control groups --------------------------------------------------------------------

void GameControl::RemoveFromGroups(CActive* object, int32_t n) {
  // A negative n means all groups. The walk goes from the object to its crew and on until there is
  // none, because a crewed vehicle is stored through its crew.
  std::vector<ControlGroup>& groups = State().ControlGroupArray;
  for (CActive* o = object; o;) {
    const int32_t g = o->m_nGroup;
    if (g >= 0 && (n < 0 || n == g) && g < static_cast<int32_t>(groups.size())) {
      // RemoveMember may release the last reference, so one is held until m_nGroup has been
      // written.
      CActive* keep = o;
      keep->AddRef();
      if (RemoveMember(groups[static_cast<size_t>(g)], o)) o->m_nGroup = -1;
      keep->Release();
    }
    // m_nGroup can name one group only. When an object may be in several, the lists themselves
    // have to be searched.
    if (!ExclusiveGroupMembership)
      for (size_t i = 0; i < groups.size(); ++i)
        if (n < 0 || static_cast<int32_t>(i) == n) RemoveMember(groups[i], o);
    CUnit* u = AsUnit(o);
    o = u ? u->GetCrew() : nullptr;
  }
}

// Writes the number into the members without changing the list, so it must run before the list is
// emptied. For -1 the crew of a member is cleared too.
void GameControl::ClearGroupMarks(int32_t n, int32_t value) {
  ControlGroup* group = Group(n);
  if (!group) return;
  for (CRefObject* m : group->arrMembers) {
    CActive* a = AsActive(m);
    if (!a) continue;
    a->m_nGroup = static_cast<int8_t>(value);
    CUnit* u = AsUnit(a);
    if (value == -1 && u && u->GetCrew()) u->GetCrew()->m_nGroup = -1;
  }
}

// Replaces group n, 0 to 9, by the selection. The order matters: old marks are cleared while the
// old list still exists, and before AppendSelection writes the new ones.
void GameControl::CreateGroup(int32_t n) {
  if (State().Selection.empty() || n < 0 || n > 9) return;
  GrowGroups(n);
  if (ExclusiveGroupMembership) RemoveListFromGroups(SelectionActives(), -1);
  ClearGroupMarks(n, -1);
  std::vector<CRefObject*> old;
  old.swap(State().ControlGroupArray[static_cast<size_t>(n)].arrMembers);
  for (CRefObject* o : old) o->Release();
  AppendSelection(n);
  // The next press of this group's key counts as a repeat, which SelectGroup answers without
  // selecting anew.
  State().LastSelectedGroup = n;
  NotifyGroups();
}

void GameControl::AddSelectionToGroup(int32_t n) {
  if (State().Selection.empty() || n < 0 || n > 9) return;
  ControlGroup* group = Group(n);
  if (!group || group->arrMembers.empty()) {
    CreateGroup(n);
    return;
  }
  // Checked before anything is removed, so a refused addition leaves the other groups as they
  // were.
  if (IsExclusive(AsActive(group->arrMembers[0])) || IsExclusive(AsActive(State().Selection[0]))) return;
  // -1 also takes the objects out of group n itself, so those already in it do not end up listed
  // twice.
  if (ExclusiveGroupMembership) RemoveListFromGroups(SelectionActives(), -1);
  AppendSelection(n);
  NotifyGroups();
}

void GameControl::RemoveSelectionFromGroup(int32_t n) {
  if (State().Selection.empty()) return;
  RemoveListFromGroups(SelectionActives(), n);
  ControlGroup* group = Group(n);
  // A group that has become empty goes back to the same formation value that DissolveGroup sets.
  if (group && group->arrMembers.empty()) group->nFormation = 4;
  NotifyGroups();
}

void GameControl::DissolveGroup(int32_t n) {
  ControlGroup* group = Group(n);
  if (!group || group->arrMembers.empty()) return;
  ClearGroupMarks(n, -1);
  std::vector<CRefObject*> old;
  old.swap(group->arrMembers);
  for (CRefObject* o : old) o->Release();
  if (State().LastSelectedGroup == n) State().LastSelectedGroup = -1;
  group->nFormation = 4;
  NotifyGroups();
}

void GameControl::SelectGroup(int32_t n, int32_t addMode, uint32_t clock) {
  ControlGroup* group = Group(n);
  if (FirstPerson() || !group || group->arrMembers.empty()) return;
  CGameControlState& g = State();
  bool taken = false;
  // A repeated key press skips the selecting and goes straight to the centring below.
  if (n != g.LastSelectedGroup) {
    int32_t onMap = 0, crewed = 0;
    for (CRefObject* o : group->arrMembers) {
      CActive* m = AsActive(o);
      if (!m) continue;
      if (OnMap(m)) ++onMap;
      else if (IsInfantry(m) && IsCrewOf(HolderOf(m), m)) ++crewed;
    }
    // The walk uses a copy, so it does not depend on the group's list staying unchanged during the
    // selection calls.
    const std::vector<CRefObject*> members = group->arrMembers;
    for (CRefObject* o : members) {
      CActive* m = AsActive(o);
      if (!m) continue;
      CActive* pick = nullptr;
      if (OnMap(m)) {
        pick = m;
      } else if (IsInfantry(m)) {
        CActive* holder = HolderOf(m);
        // A passenger selects its holder just when no member is on the map and none is crew. With
        // two soldiers on foot and two riding along, those on foot are taken; with all four riding
        // along, their vehicle is.
        if (holder && IsLocalOwned(holder) && OnMap(holder) && Alive(holder) &&
            ((onMap == 0 && crewed == 0) || IsCrewOf(holder, m)))
          pick = holder;
      }
      if (!pick) continue;
      // The old selection is dropped at the first usable member, so a group with nothing to select
      // leaves it alone.
      if (!taken) {
        EndOrderRecordingIfActive();
        if (!addMode) DropSelection();
      }
      AddToSelection(pick, 1, 1);
      taken = true;
    }
    if (taken) NotifyWithCancel();
  }
  if (n == g.LastSelectedGroup || !taken) {
    if (!addMode) {
      // A second press within 20 clock units centres the view. Selected at 100 and pressed at 115,
      // the group is centred; pressed at 125 instead, just the time is stored.
      if (n == g.LastSelectedGroup && clock - g.LastGroupKeyTime <= 20) CenterViewOnGroup(n);
      g.LastGroupKeyTime = clock;
    }
  } else if (!addMode) {
    g.LastGroupKeyTime = clock;
  }
  // Must follow NotifyWithCancel, which resets the number. An added group leaves a mixed
  // selection, so no group is remembered.
  if (taken) g.LastSelectedGroup = addMode ? -1 : n;
}

void GameControl::DeselectGroup(int32_t n) {
  ControlGroup* group = Group(n);
  if (!group || group->arrMembers.empty() || FirstPerson()) return;
  bool any = false;
  const std::vector<CRefObject*> members = group->arrMembers;
  for (CRefObject* o : members) {
    CActive* m = AsActive(o);
    if (!m) continue;
    // A member inside something is deselected through its holder. Once that is done, further
    // members in the same holder find it unselected and are passed over.
    CActive* target = m->IsSelected() ? m : nullptr;
    if (!target && IsInfantry(m) && !OnMap(m)) {
      CActive* holder = HolderOf(m);
      if (holder && holder->IsSelected()) target = holder;
    }
    if (!target) continue;
    if (!any) EndOrderRecordingIfActive();
    DeselectObject(target);
    any = true;
  }
  if (any) OnSelectionChanged(0);
  // OnSelectionChanged already resets the number if something was deselected; this covers the case
  // where nothing was.
  if (State().LastSelectedGroup == n) State().LastSelectedGroup = -1;
}

void GameControl::CenterViewOnGroup(int32_t n) {
  ControlGroup* group = Group(n);
  if (!group || group->arrMembers.empty()) return;
  CActive* chosen = nullptr;
  for (CRefObject* o : group->arrMembers) {
    CActive* m = AsActive(o);
    if (!m) continue;
    CActive* holder = HolderOf(m);
    if (OnMap(m) || (IsInfantry(m) && holder && OnMap(holder) && IsCrewOf(holder, m))) {
      chosen = m;
      break;
    }
  }
  // With no member on the map or driving, the first one is used, and CenterCameraOnObject looks
  // for its carrier.
  if (!chosen) chosen = AsActive(group->arrMembers[0]);
  CenterCameraOnObject(chosen);
}

int32_t GameControl::PutObjectInGroup(CActive* object, int32_t n) {
  if (!object || n < 0 || n > 9 || object->GetOwnerIFF() != CGame::m_nLocalPlayer) return 0;
  GrowGroups(n);
  // Removal from all groups happens here whatever ExclusiveGroupMembership says, and covers the
  // crew that Stored may put in the object's place.
  RemoveFromGroups(object, -1);
  Append(State().ControlGroupArray[static_cast<size_t>(n)], Stored(object), n);
  NotifyGroups();
  return 1;
}

void GameControl::RemoveObjectFromGroup(CActive* object, int32_t n) {
  if (object) RemoveFromGroups(object, n);
  NotifyGroups();
}

void GameControl::SetGroupFormation(int32_t n, int32_t kind) {
  if (ControlGroup* group = Group(n)) group->nFormation = kind;
}

void GameControl::SetGroupDirection(int32_t n, uint8_t direction) {
  if (ControlGroup* group = Group(n)) group->nDirection = direction;
}

CActive* GameControl::GetGroupLead(int32_t n, int32_t includeNewest) {
  ControlGroup* group = Group(n);
  if (!group) return nullptr;
  // JoinBuildGroup has just appended the new unit when it asks, and passes 0 so that the unit is
  // not told to follow itself. A group of one then has no lead.
  size_t count = group->arrMembers.size();
  if (!includeNewest && count) --count;
  CActive* chosen = nullptr;
  CActive* firstUnit = nullptr;
  for (size_t i = 0; i < count; ++i) {
    CActive* m = AsActive(group->arrMembers[i]);
    if (!IsUnit(m)) continue;
    if (!firstUnit) firstUnit = m;
    CActive* holder = HolderOf(m);
    if (OnMap(m) || (holder && OnMap(holder) && IsUnit(holder) && IsCrewOf(holder, m))) {
      chosen = m;
      break;
    }
  }
  // The first unit serves if none is on the map or driving a vehicle there. The result is on the
  // map in any case: the unit itself, its vehicle, or null.
  if (!chosen) chosen = firstUnit;
  if (!chosen) return nullptr;
  if (OnMap(chosen)) return chosen;
  CActive* holder = HolderOf(chosen);
  return holder && OnMap(holder) && IsUnit(holder) ? holder : nullptr;
}

void GameControl::PurgeGroups() {
  bool any = false;
  const int32_t local = CGame::m_nLocalPlayer;
  for (ControlGroup& group : State().ControlGroupArray)
    for (size_t i = 0; i < group.arrMembers.size();) {
      CActive* m = AsActive(group.arrMembers[i]);
      if (m && Alive(m) && m->GetOwnerIFF() == local) {
        ++i;
        continue;
      }
      // The mark is cleared while the group still holds its reference; the Release below may free
      // the object.
      if (m) m->m_nGroup = -1;
      CRefObject* o = group.arrMembers[i];
      group.arrMembers.erase(group.arrMembers.begin() + static_cast<long>(i));
      o->Release();
      any = true;
    }
  if (any) NotifyGroups();
}

// --- same-design shortcut --------------------------------------------------------------

std::vector<CStoreable*> control_shared::VisibleMapObjects() {
  std::vector<CStoreable*> out;
  CWorld* world = CGame::m_pActiveWorld;
  const GameControlViewHooks& h = GetGameControlViewHooks();
  int32_t r[4] = {};
  // r holds the first and last cell in x, y order, both inclusive. Without a world, a hook or a
  // valid rectangle the list is empty.
  if (!world || !h.viewCellRect || !h.viewCellRect(r) || r[0] > r[2] || r[1] > r[3]) return out;
  const uint16_t seenBit = static_cast<uint16_t>(1u << (CGame::m_nLocalPlayer & 15));
  // A block is 4 by 4 cells, so cells 5 to 14 give blocks 1 to 3. The clamping keeps the loops
  // inside the world when the view reaches past its edge.
  const int32_t bx0 = std::max(r[0] >> 2, 0), by0 = std::max(r[1] >> 2, 0);
  const int32_t bx1 = std::min(r[2] >> 2, world->m_nBlocksX - 1), by1 = std::min(r[3] >> 2, world->m_nBlocksY - 1);
  std::vector<CStoreable*> seen;
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      // The rectangle merely encloses the view, so blocks in it that are not really visible are
      // dropped here.
      if (!GameControl::IsBlockInView(bx, by)) continue;
      CObjectBucket* bucket = world->GetBucket(bx, by);
      if (!bucket) continue;
      CObjectBucketIterator walk;
      walk.Start(bucket, true);
      while (CStoreable* o = walk.Next()) {
        // A part stands for the object that owns it. `seen` keeps an owner met through several
        // parts or blocks from being listed twice.
        CStoreable* owner = o->m_pOwner ? o->m_pOwner : o;
        if (std::find(seen.begin(), seen.end(), owner) != seen.end()) continue;
        seen.push_back(owner);
        if (owner->IsSeenBy(seenBit)) out.push_back(owner);
      }
      walk.Leave();
    }
  return out;
}

// Adds, for each different design in the selection, the nearest visible unselected unit of the
// local player with that design. Each call adds at most one per design, so repeated calls widen
// the selection step by step.
int32_t GameControl::SelectSameDesignInView() {
  const std::vector<CActive*> selection = SelectionActives();
  if (selection.empty() || (selection.size() == 1 && IsBuilding(selection[0])) || FirstPerson()) return 0;
  struct Design {
    CObjectTemplate design;
    CPosition reference;
    CActive* candidate = nullptr;
    int32_t best = INT32_MAX;
  };
  std::vector<Design> designs;
  for (CActive* a : selection) {
    Design d;
    d.design.SetFromObject(a);
    if (std::any_of(designs.begin(), designs.end(), [&](const Design& e) { return e.design.Equals(d.design); }))
      continue;
    // Distances are measured from the first selected object of the design.
    d.reference = a->m_Pos;
    designs.push_back(d);
  }
  for (CStoreable* o : VisibleMapObjects()) {
    if (!IsUnit(o) || !Alive(o)) continue;
    CActive* a = static_cast<CActive*>(o);
    if (!IsLocalOwned(a) || !a->IsSelectable() || a->IsSelected()) continue;
    CObjectTemplate t;
    t.SetFromObject(a);
    for (Design& d : designs) {
      if (!d.design.Equals(t)) continue;
      const int32_t dx = std::abs(int32_t(a->m_Pos.x) - int32_t(d.reference.x));
      const int32_t dy = std::abs(int32_t(a->m_Pos.y) - int32_t(d.reference.y));
      // An estimate without a square root: the longer side plus half the shorter. For 300 and 400
      // it gives 400 + 150 = 550, where the exact value is 500.
      const int32_t distance = std::max(dx, dy) + std::min(dx, dy) / 2;
      // On equal distance the unit found first stays.
      if (distance < d.best) {
        d.best = distance;
        d.candidate = a;
      }
      // The designs differ from each other, so no later one can match.
      break;
    }
  }
  bool first = true, added = false;
  for (Design& d : designs) {
    if (!d.candidate || IsExclusive(d.candidate)) continue;
    if (first) EndOrderRecordingIfActive();
    AddToSelection(d.candidate, 1, first ? 1 : 0);
    first = false;
    added = true;
  }
  if (added) NotifyWithCancel();
  return added ? 1 : 0;
}
