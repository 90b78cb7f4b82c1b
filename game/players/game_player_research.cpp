// Research and object-type sets of a game player.
#include <algorithm>

#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_events.h"
#include "game/players/player_services.h"
#include "game/world/world.h"

namespace game_player_research {

// Class ids handed to RecordIsClass to sort a race's tables into the unit, part, building and
// missile sets; a table that matches none of them enters no set.
constexpr uint32_t kUnit = 0x2025, kPart = 0x9, kBuilding = 0x1025, kMissile = 0x85;

// Object tables of a race, each with its record 0.
template <class F>
void ForEachRaceTable(int32_t race, F fn) {
  // An object id holds the table index in its upper 16 bits and the record index in the lower 16,
  // so table 5 is passed on as 0x50000. Starting at 1 keeps id 0 free to mean no object.
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    CParamTable* table = GetParamTable(t);
    if (!table || table->m_nRace != race || table->m_nCategory != PARAM_CATEGORY_OBJECTS ||
        table->GetRecordCount() < 1)
      continue;
    fn(static_cast<uint32_t>(t) << 16, table->GetRecord(0));
  }
}

// Visits ids in ascending order, which RebuildResearchStates needs for its sorted list. Id 0 is
// left out because RefreshResearchable and AddResearchedTypes read it as "no particular research".
template <class F>
void ForEachRaceResearch(int32_t race, F fn) {
  for (ResearchID r = 1; r < GetResearchCount(); ++r) {
    CResearchRecord* record = GetResearchRecord(r);
    if (record && record->m_nRace == race) fn(r, *record);
  }
}

// A research whose sole prerequisite is itself can't be finished through MarkResearchDone, which
// wants every prerequisite done first. Callers use this test to leave such researches and the
// types behind them out of bulk work.
bool ListsItselfOnly(ResearchID r) {
  const CResearchRecord* record = GetResearchRecord(r);
  return record && record->GetPrerequisiteCount() == 1 && record->GetPrerequisite(0) == r;
}

bool ListsResearch(const CResearchRecord& record, ResearchID r) {
  for (int32_t i = 0; i < record.GetPrerequisiteCount(); ++i)
    if (record.GetPrerequisite(i) == r) return true;
  return false;
}

// The next version of id: the first record after the run of records that
// share id's research list; 0 when the table ends first.
ParamID NextVersion(ParamID id) {
  if (!GetParamRecord(id)) return 0;
  // If records 0 and 1 of table 3 share a list and record 2 differs, 0x30000 and 0x30001 both give
  // 0x30002. The test on the low 16 bits stops the count from running over into table 4.
  ParamID next = id + 1;
  while ((next & 0xFFFF) != 0 && GetParamRecord(next) && HaveSameResearchList(next, id)) ++next;
  return (next & 0xFFFF) != 0 && GetParamRecord(next) ? next : 0;
}

}  // namespace game_player_research

using namespace game_player_research;

// Compares position by position, so the lists {3, 5} and {5, 3} count as different, while two
// empty lists are the same. A missing record equals nothing, not even itself.
bool HaveSameResearchList(ParamID a, ParamID b) {
  const CParamRecord* ra = GetParamRecord(a);
  const CParamRecord* rb = GetParamRecord(b);
  if (!ra || !rb || ra->GetRequirementCount() != rb->GetRequirementCount()) return false;
  for (int32_t i = 0; i < ra->GetRequirementCount(); ++i)
    if (ra->GetRequirement(i) != rb->GetRequirement(i)) return false;
  return true;
}

bool RecordRequiresResearch(ParamID id, ResearchID r) {
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return false;
  for (int32_t i = 0; i < record->GetRequirementCount(); ++i)
    if (record->GetRequirement(i) == r) return true;
  return false;
}

// --- queries ----------------------------------------------------------------------------

int32_t CGamePlayer::GetMappedValue(ResearchID r) const {
  // The binary search relies on the pairs being sorted by research id. An id without an entry,
  // such as a research of another race, reads as 0.
  auto it = std::lower_bound(m_arrResearchStates.begin(), m_arrResearchStates.end(), r,
                             [](const auto& pair, ResearchID key) { return pair.first < key; });
  return it != m_arrResearchStates.end() && it->first == r ? it->second : 0;
}

int32_t CGamePlayer::IsResearchBlocked(ResearchID r) const {
  // The prerequisite walk runs only while at least one research is disabled.
  if (m_DisabledResearches.Empty()) return 0;
  return IsResearchBlockedAt(r, 0);
}

// A prerequisite chain longer than the research table has come back to a
// research on its own path: such a cycle can never be researched, like a
// research that lists itself, and counts as blocked.
int32_t CGamePlayer::IsResearchBlockedAt(ResearchID r, int32_t depth) const {
  if (m_DisabledResearches.Contains(r)) return 1;
  if (depth > GetResearchCount()) return 1;
  const CResearchRecord* record = GetResearchRecord(r);
  // An id without a record blocks nothing; IsObjectTypeBlocked treats unknown objects the same
  // way.
  if (!record) return 0;
  for (int32_t i = 0; i < record->GetPrerequisiteCount(); ++i) {
    ResearchID p = record->GetPrerequisite(i);
    if (p == r || IsResearchBlockedAt(p, depth + 1)) return 1;
  }
  return 0;
}

// A type is blocked as soon as one research of this very record is blocked, directly or through
// its prerequisites. Id 0 counts as blocked, but an unknown non-zero id does not.
int32_t CGamePlayer::IsObjectTypeBlocked(ParamID id) const {
  if (id == 0) return 1;
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return 0;
  for (int32_t i = 0; i < record->GetRequirementCount(); ++i)
    if (IsResearchBlocked(record->GetRequirement(i))) return 1;
  return 0;
}

// An empty requirement list and a missing record both give true, so a caller that needs the record
// to exist has to check that itself, as NextVersion does for UpgradeTypes.
bool CGamePlayer::AreRecordResearchesDone(ParamID id) const {
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return true;
  for (int32_t i = 0; i < record->GetRequirementCount(); ++i)
    if (!IsResearchResearched(record->GetRequirement(i))) return false;
  return true;
}

// Searches for the type's record 0, the smallest id the type can have, so the first hit at or
// after it is the owned version if there is one. With 0x50002 in the set, 0x50000 and 0x50007 both
// find it. The items must stay sorted.
int32_t CGamePlayer::FindIndexByType(const CParamSet& set, ParamID id) {
  const std::vector<uint32_t>& items = set.Items();
  uint32_t type = id & 0xFFFF0000u;
  auto it = std::lower_bound(items.begin(), items.end(), type);
  return it != items.end() && (*it & 0xFFFF0000u) == type ? static_cast<int32_t>(it - items.begin()) : -1;
}

// Gives the owned version only if it is at least as new as id. With 0x50003 in the set, 0x50001
// returns 0x50003, but 0x50004 returns 0.
ParamID CGamePlayer::FindIdByType(const CParamSet& set, ParamID id) {
  int32_t i = FindIndexByType(set, id);
  if (i < 0) return 0;
  ParamID entry = set[i];
  return entry != 0 && (entry & 0xFFFF) >= (id & 0xFFFF) ? entry : 0;
}

// Falls back to id itself when the type isn't owned or only an older version is, so the result is
// not proof that the player has the type. The three lookups below work alike on their own sets.
ParamID CGamePlayer::GetUpgradedUnitId(ParamID id) const {
  ParamID found = FindIdByType(m_UnitTypes, id);
  return found ? found : id;
}
ParamID CGamePlayer::GetUpgradedBuildingId(ParamID id) const {
  ParamID found = FindIdByType(m_BuildingTypes, id);
  return found ? found : id;
}
ParamID CGamePlayer::GetUpgradedId(ParamID id) const {
  ParamID found = FindIdByType(m_PartTypes, id);
  return found ? found : id;
}
ParamID CGamePlayer::GetUpgradedId3(ParamID id) const {
  ParamID found = FindIdByType(m_MissileTypes, id);
  return found ? found : id;
}

// Lists the race's building types the player owns in no version, leaving out those switched off or
// blocked by a disabled research. The sorted insert keeps out in ascending id order.
void CGamePlayer::ListMissingBuildings(std::vector<ParamID>& out) const {
  out.clear();
  for (uint32_t id : m_RaceBuildings.Items())
    if (FindIndexByType(m_BuildingTypes, id) < 0 && IsBuildingEnabled(id) && !IsObjectTypeBlocked(id))
      out.insert(std::lower_bound(out.begin(), out.end(), id), id);
}

void CGamePlayer::ListMissingUnits(std::vector<ParamID>& out) const {
  out.clear();
  for (uint32_t id : m_RaceUnits.Items())
    if (FindIndexByType(m_UnitTypes, id) < 0 && IsUnitEnabled(id) && !IsObjectTypeBlocked(id))
      out.insert(std::lower_bound(out.begin(), out.end(), id), id);
}

// Parts and missiles have no enable switch of their own here, so ownership and blocked researches
// alone decide.
void CGamePlayer::ListMissingUpgrades(std::vector<ParamID>& out) const {
  out.clear();
  for (uint32_t id : m_RaceParts.Items())
    if (FindIndexByType(m_PartTypes, id) < 0 && !IsObjectTypeBlocked(id))
      out.insert(std::lower_bound(out.begin(), out.end(), id), id);
}

void CGamePlayer::ListMissingMissiles(std::vector<ParamID>& out) const {
  out.clear();
  for (uint32_t id : m_RaceMissiles.Items())
    if (FindIndexByType(m_MissileTypes, id) < 0 && !IsObjectTypeBlocked(id))
      out.insert(std::lower_bound(out.begin(), out.end(), id), id);
}

// Gathers the unfinished researches on the way to r. It returns false if any of them can't be
// reached, and the list is then only partly filled, so the caller must discard it.
bool CGamePlayer::CollectRequiredResearches(ResearchID r, std::vector<ResearchID>& list, int32_t depth) const {
  if (IsResearchResearched(r)) return true;
  // A research already in the list ends the collection with false, whether it was met again
  // through a cycle or through a second branch.
  if (std::find(list.begin(), list.end(), r) != list.end() || !IsResearchEnabled(r)) return false;
  const CResearchRecord* record = GetResearchRecord(r);
  if (!record || depth > GetResearchCount()) return false;
  // Inserting at the front before descending puts prerequisites ahead of what needs them: if 7
  // needs 4 and 4 needs 2, the list grows from 7 to 4, 7 and then 2, 4, 7.
  list.insert(list.begin(), r);
  for (int32_t i = 0; i < record->GetPrerequisiteCount(); ++i)
    if (!CollectRequiredResearches(record->GetPrerequisite(i), list, depth + 1)) return false;
  return true;
}

// An empty result has several meanings: no such record, nothing left to research, or a requirement
// that can't be reached. One unreachable requirement discards what the others had collected.
void CGamePlayer::ListRequiredResearches(ParamID id, std::vector<ResearchID>& out) const {
  out.clear();
  const CParamRecord* record = id ? GetParamRecord(id) : nullptr;
  if (!record) return;
  for (int32_t i = 0; i < record->GetRequirementCount(); ++i)
    if (!CollectRequiredResearches(record->GetRequirement(i), out, 0)) {
      out.clear();
      return;
    }
}

void CGamePlayer::ListNextVariant(ParamID id, std::vector<ResearchID>& out, ParamID* nextId) const {
  // Both outputs are reset first, so a type without a later version leaves an empty list and id 0.
  // A non-zero nextId with an empty list is possible too, for instance when its researches are
  // already done.
  out.clear();
  *nextId = 0;
  if (id == 0) return;
  *nextId = NextVersion(id);
  if (*nextId) ListRequiredResearches(*nextId, out);
}

// --- changes ----------------------------------------------------------------------------

void CGamePlayer::MarkResearchDone(ResearchID r) {
  // Unknown and already finished researches are ignored, so repeating the call neither upgrades
  // types again nor notifies the players twice.
  const CResearchRecord* record = GetResearchRecord(r);
  if (!record || IsResearchResearched(r)) return;
  for (int32_t i = 0; i < record->GetPrerequisiteCount(); ++i)
    if (!IsResearchResearched(record->GetPrerequisite(i))) return;
  // The research must count as done before the steps below, because they test whether all
  // researches of a record or of a dependent research are finished.
  m_Researched.Insert(r);
  m_Researchable.Remove(r);
  m_AvailableResearches.Remove(r);
  UpdateResearchState(r, true);
  // New types join their sets before the upgrade passes, so a type added here can move on at once
  // if its next version also needs r.
  AddResearchedTypes(r);
  UpgradeTypes(m_UnitTypes, r);
  UpgradeTypes(m_PartTypes, r);
  UpgradeTypes(m_BuildingTypes, r);
  UpgradeTypes(m_MissileTypes, r);
  // Parked designs are tested against the available units and owned parts, so this has to wait
  // until both have been extended and upgraded.
  RestoreAvailableTemplates();
  RefreshResearchable(r);
  for (CPlayer* player : m_arrPlayers)
    if (player) player->OnResearchDone(r);
}

// With r = 0 it seeds the sets with researches that have no prerequisites. Otherwise it looks only
// at those listing r and admits them once all their prerequisites are done.
void CGamePlayer::RefreshResearchable(ResearchID r) {
  ForEachRaceResearch(m_nRace, [&](ResearchID q, const CResearchRecord& record) {
    if (IsResearchResearched(q)) return;
    if (r == 0) {
      if (record.GetPrerequisiteCount() != 0) return;
    } else {
      if (!ListsResearch(record, r)) return;
      for (int32_t i = 0; i < record.GetPrerequisiteCount(); ++i)
        if (!IsResearchResearched(record.GetPrerequisite(i))) return;
    }
    // m_Researchable ignores the enable switch, so EnableResearch can later tell whether a
    // research it turns on belongs in the available set.
    m_Researchable.Insert(q);
    if (IsResearchEnabled(q)) m_AvailableResearches.Insert(q);
    // The seeding run skips this because RefreshAll rebuilds all the states afterwards.
    if (r != 0) UpdateResearchState(q, true);
  });
}

// Works on record 0 of each table, the first version of a type. With r = 0 it adds whatever the
// finished researches allow and tells no player; with a real research it looks only at types that
// require it and announces each.
void CGamePlayer::AddResearchedTypes(ResearchID r) {
  ForEachRaceTable(m_nRace, [&](ParamID base, const CParamRecord& record0) {
    if (r != 0 && !RecordRequiresResearch(base, r)) return;
    if (!AreRecordResearchesDone(base)) return;
    const CParamSet* set = nullptr;
    if (RecordIsClass(&record0, kUnit)) {
      m_UnitTypes.Insert(base);
      if (IsUnitEnabled(base)) m_AvailableUnits.Insert(base);
      set = &m_UnitTypes;
    } else if (RecordIsClass(&record0, kPart)) {
      m_PartTypes.Insert(base);
      // The announcement comes before designs waiting for exactly this part get it mounted. Parts
      // have no available set, so there is no enable test.
      if (r != 0) {
        NotifyNewType(m_PartTypes, base);
        FillPendingParts(base);
      }
      return;
    } else if (RecordIsClass(&record0, kBuilding)) {
      m_BuildingTypes.Insert(base);
      if (IsBuildingEnabled(base)) m_AvailableBuildings.Insert(base);
      set = &m_BuildingTypes;
    } else if (RecordIsClass(&record0, kMissile)) {
      m_MissileTypes.Insert(base);
      set = &m_MissileTypes;
    } else {
      return;
    }
    if (r != 0) NotifyNewType(*set, base);
  });
}

// The set must be one of the player's own members, not a copy, since its address decides which
// designs and which available set follow. Each entry moves at most one version per call.
void CGamePlayer::UpgradeTypes(CParamSet& set, ResearchID r) {
  for (int32_t i = 0; i < set.Count(); ++i) {
    ParamID e = set[i];
    ParamID candidate = NextVersion(e);
    // Testing for r limits the pass to versions this research can unlock; the version may still be
    // waiting for other researches.
    if (!candidate || !RecordRequiresResearch(candidate, r) || !AreRecordResearchesDone(candidate)) continue;
    // Active and parked designs both follow, but only where they name exactly the replaced
    // version. Retired designs keep their old ids.
    for (auto* list : {&m_arrTemplates, &m_arrParkedTemplates})
      for (CObjectTemplate& design : *list) {
        if (&set == &m_UnitTypes && design.m_Chassis == e) design.m_Chassis = candidate;
        if (&set == &m_PartTypes)
          for (auto& slot : design.m_Slots)
            for (ParamID& id : slot)
              if (id == e) id = candidate;
      }
    set.Set(i, candidate);  // same type: the order stays
    CParamSet* available = &set == &m_BuildingTypes ? &m_AvailableBuildings
                           : &set == &m_UnitTypes   ? &m_AvailableUnits
                                                    : nullptr;
    // The new version becomes available only if the old one was, so upgrading a disabled type
    // doesn't switch it back on.
    if (available && available->Remove(e)) available->Insert(candidate);
    NotifyNewType(set, candidate);
    if (&set == &m_PartTypes) FillPendingParts(candidate);
  }
}

void CGamePlayer::NotifyNewType(const CParamSet& set, ParamID id) {
  // The set is recognised by its address, so callers pass the member itself.
  const int32_t event = &set == &m_BuildingTypes ? PLAYER_EVENT_BUILDING_TYPES : PLAYER_EVENT_OTHER_TYPES;
  for (CPlayer* player : m_arrPlayers)
    if (player) {
      // Objects already built follow the new version: units and buildings
      // switch record, parts and missiles are upgraded where mounted.
      if (&set == &m_UnitTypes || &set == &m_BuildingTypes)
        player->BroadcastTemplateUpgrade(id);
      else if (&set == &m_PartTypes)
        player->BroadcastUpgrade(id);
      else if (&set == &m_MissileTypes)
        player->BroadcastUpgradeCannons(id);
      player->OnNewType(id);
      PostPlayerEvent(player, event, static_cast<int32_t>(id), 1);
    }
}

// The switch applies to the whole type: for 0x70002 the disabled set stores 0x70000.
void CGamePlayer::EnableBuilding(ParamID id, int32_t on) {
  ParamID t = id & 0xFFFF0000u;
  if (on) {
    m_DisabledBuildings.Remove(t);
    int32_t i = FindIndexByType(m_BuildingTypes, t);
    // What becomes available is the owned version, such as 0x70002, rather than record 0. A type
    // not yet researched is only cleared from the disabled set and becomes available later through
    // AddResearchedTypes.
    if (i >= 0 && FindIndexByType(m_AvailableBuildings, t) < 0) m_AvailableBuildings.Insert(m_BuildingTypes[i]);
  } else {
    m_DisabledBuildings.Insert(t);
    int32_t i = FindIndexByType(m_AvailableBuildings, t);
    if (i >= 0) m_AvailableBuildings.RemoveAt(i);
  }
  for (CPlayer* player : m_arrPlayers)
    if (player) {
      player->OnTypeEnabled(t, on);
      PostPlayerEvent(player, PLAYER_EVENT_BUILDING_TYPES, static_cast<int32_t>(t), on);
    }
}

void CGamePlayer::EnableUnit(ParamID id, int32_t on) {
  ParamID t = id & 0xFFFF0000u;
  if (on) {
    m_DisabledUnits.Remove(t);
    int32_t i = FindIndexByType(m_UnitTypes, t);
    if (i >= 0 && FindIndexByType(m_AvailableUnits, t) < 0) m_AvailableUnits.Insert(m_UnitTypes[i]);
    // Must follow the change to m_AvailableUnits, which decides which parked designs may return.
    RestoreAvailableTemplates();
  } else {
    m_DisabledUnits.Insert(t);
    int32_t i = FindIndexByType(m_AvailableUnits, t);
    if (i >= 0) m_AvailableUnits.RemoveAt(i);
    // Designs on this chassis type leave the active list now that the type is gone from
    // m_AvailableUnits; EnableUnit can bring them back.
    ParkUnavailableTemplates();
  }
  for (CPlayer* player : m_arrPlayers)
    if (player) {
      player->OnTypeEnabled(t, on);
      if (!on) player->DropTypeProduction(t, 0);
      PostPlayerEvent(player, PLAYER_EVENT_OTHER_TYPES, static_cast<int32_t>(t), on);
    }
}

// Turning a research on makes it available only if its prerequisites have already put it in
// m_Researchable. The state is recomputed after the sets change because it is derived from them.
void CGamePlayer::EnableResearch(ResearchID r, int32_t on) {
  if (on) {
    m_DisabledResearches.Remove(r);
    if (m_Researchable.Contains(r) && !m_AvailableResearches.Contains(r)) m_AvailableResearches.Insert(r);
    UpdateResearchState(r, true);
  } else {
    // A finished research can't be disabled; the call ends before any set changes or any player is
    // told.
    if (IsResearchResearched(r)) return;
    m_DisabledResearches.Insert(r);
    CWorld* active = PlayerActiveWorld();
    CPlayer* local = active ? active->m_arrPlayers[m_nNumber] : nullptr;
    // Queued entries for r are dropped only from the player in the active world, and only if that
    // player belongs to this game player.
    if (local && local->m_pGamePlayer == this)
      for (auto it = local->m_arrResearchQueue.begin(); it != local->m_arrResearchQueue.end();)
        it = it->nResearch == r ? local->m_arrResearchQueue.erase(it) : it + 1;
    m_AvailableResearches.Remove(r);
    UpdateResearchState(r, true);
  }
  for (CPlayer* player : m_arrPlayers)
    if (player) player->OnResearchEnabled(r, on);
}

void CGamePlayer::EnableAllResearches(int32_t on) {
  // Each call removes the last entry from the disabled set, which shrinks it until the loop ends.
  // Going through EnableResearch also updates the states and tells the players.
  if (on) {
    while (!m_DisabledResearches.Empty()) EnableResearch(m_DisabledResearches[m_DisabledResearches.Count() - 1], 1);
    return;
  }
  ForEachRaceResearch(m_nRace, [&](ResearchID r, const CResearchRecord&) {
    if (ListsItselfOnly(r)) return;
    if (!m_DisabledResearches.Contains(r) && !IsResearchResearched(r)) EnableResearch(r, 0);
  });
}

void CGamePlayer::BuildRaceTypeLists() {
  m_RaceUnits.Clear();
  m_RaceParts.Clear();
  m_RaceBuildings.Clear();
  m_RaceMissiles.Clear();
  ForEachRaceTable(m_nRace, [&](ParamID base, const CParamRecord& record0) {
    // A type whose sole requirement lists only itself could never be owned, so it is kept out of
    // the race lists and is not reported as missing.
    if (record0.GetRequirementCount() == 1 && ListsItselfOnly(record0.GetRequirement(0))) return;
    if (RecordIsClass(&record0, kBuilding))
      m_RaceBuildings.Insert(base);
    else if (RecordIsClass(&record0, kUnit))
      m_RaceUnits.Insert(base);
    else if (RecordIsClass(&record0, kPart))
      m_RaceParts.Insert(base);
    else if (RecordIsClass(&record0, kMissile))
      m_RaceMissiles.Insert(base);
  });
}

void CGamePlayer::RebuildResearchStates() {
  m_arrResearchStates.clear();
  ForEachRaceResearch(m_nRace, [&](ResearchID r, const CResearchRecord&) { m_arrResearchStates.emplace_back(r, 0); });
  // Walks a copy while UpdateResearchState writes the results into the member. No events go out,
  // as this sets the starting values.
  for (const auto& pair : std::vector<std::pair<ResearchID, int32_t>>(m_arrResearchStates))
    UpdateResearchState(pair.first, false);
}

// The states come last because they are derived from the researchable and available sets filled
// before them.
void CGamePlayer::RefreshAll() {
  AddResearchedTypes(0);
  RefreshResearchable(0);
  BuildRaceTypeLists();
  RebuildResearchStates();
}

void CGamePlayer::UpdateResearchState(ResearchID r, bool notify) {
  auto it = std::lower_bound(m_arrResearchStates.begin(), m_arrResearchStates.end(), r,
                             [](const auto& pair, ResearchID key) { return pair.first < key; });
  // A research without an entry, such as one of another race, has no state to update.
  if (it == m_arrResearchStates.end() || it->first != r) return;
  int32_t state = RESEARCH_UNAVAILABLE;
  if (IsResearchResearched(r)) {
    state = RESEARCH_DONE;
  } else if (IsResearchAvailable(r)) {
    state = RESEARCH_AVAILABLE;
    // Players are asked in order, and the first one that is researching r or has a building for it
    // settles the state. If there is none, it stays plainly available.
    for (CPlayer* player : m_arrPlayers) {
      if (!player) continue;
      if (player->HasResearchUnderWay(r)) {
        state = RESEARCH_UNDER_WAY;
        break;
      }
      if (CActive* building = player->FindResearchBuilding(r)) {
        const CPlayerServices& s = GetPlayerServices();
        // Without the queue service, a research with a building counts as startable.
        state = s.researchQueueValue && s.researchQueueValue(building, r) ? RESEARCH_QUEUED : RESEARCH_STARTABLE;
        break;
      }
    }
  } else {
    // Work already started can go on after a research stops being available, so it gets a state of
    // its own.
    for (CPlayer* player : m_arrPlayers)
      if (player && player->HasResearchUnderWay(r)) state = RESEARCH_UNAVAILABLE_UNDER_WAY;
  }
  // An unchanged state posts no event, so callers may refresh freely.
  if (state == it->second) return;
  it->second = state;
  if (!notify) return;
  CWorld* active = PlayerActiveWorld();
  if (active && active->m_arrPlayers[m_nNumber]) PostPlayerEvent(active->m_arrPlayers[m_nNumber], PLAYER_EVENT_RESEARCH_STATE, r, 0);
}
