// Design templates of a game player: active, retired, parked and the
// records of parts still to come.
#include <algorithm>

#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/world/world.h"

namespace game_player_templates {

// Returns the first match, or -1 if no design has the id.
int32_t IndexOfId(const std::vector<CObjectTemplate>& list, int32_t id) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].m_nId == id) return static_cast<int32_t>(i);
  return -1;
}

int32_t IndexOfEqual(const std::vector<CObjectTemplate>& list, const CObjectTemplate& design) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Equals(design)) return static_cast<int32_t>(i);
  return -1;
}

// The translated "translate" + record name; empty when the key has no
// translation (the text is the key itself).
CWString TranslatedName(const CParamRecord* record, bool* found) {
  CWString out;
  *found = false;
  if (!record || !record->GetName()) return out;
  CString key("translate");
  key += record->GetName();
  Translate(out, key.c_str());
  *found = !(out == key.ToWide());
  // Without a translation the text returned is the key itself, so callers must look at found
  // rather than test for an empty name.
  return out;
}

// A type of the set at least as new as id.
bool HasNewerOrEqual(const CParamSet& set, ParamID id) { return CGamePlayer::FindIdByType(set, id) != 0; }

// Whether an upgrade fits the part mounted on the chassis.
bool UpgradeFits(ParamID chassis, ParamID part, ParamID upgrade) {
  // A missing record for any of the three means the upgrade doesn't fit, so an upgrade is refused
  // while its slot has no part.
  const CParamRecord* c = GetParamRecord(chassis);
  const CParamRecord* p = GetParamRecord(part);
  const CParamRecord* u = GetParamRecord(upgrade);
  return c && p && u && SubPartFits(c, p, u);
}

}  // namespace game_player_templates

using namespace game_player_templates;

int32_t CGamePlayer::FindTemplateIndex(int32_t id) const { return IndexOfId(m_arrTemplates, id); }
int32_t CGamePlayer::FindTemplateIndexInList2(int32_t id) const { return IndexOfId(m_arrRetiredTemplates, id); }
int32_t CGamePlayer::FindParkedTemplateIndex(int32_t id) const { return IndexOfId(m_arrParkedTemplates, id); }
int32_t CGamePlayer::FindEqualTemplate(const CObjectTemplate& d) const { return IndexOfEqual(m_arrTemplates, d); }
int32_t CGamePlayer::FindEqualRetiredTemplate(const CObjectTemplate& d) const {
  return IndexOfEqual(m_arrRetiredTemplates, d);
}
int32_t CGamePlayer::FindEqualParkedTemplate(const CObjectTemplate& d) const {
  return IndexOfEqual(m_arrParkedTemplates, d);
}

// Active designs are searched first, then retired and parked ones, so an equal active design wins.
int32_t CGamePlayer::FindEqualTemplateId(const CObjectTemplate& design) const {
  for (const auto* list : {&m_arrTemplates, &m_arrRetiredTemplates, &m_arrParkedTemplates}) {
    int32_t i = IndexOfEqual(*list, design);
    if (i >= 0) return (*list)[static_cast<size_t>(i)].m_nId;
  }
  return -1;
}

// Covers retired and active designs but not parked ones, which give null. The pointer leads into a
// vector and is valid only until that list changes.
const CObjectTemplate* CGamePlayer::FindUnitTemplate(int32_t id) const {
  int32_t i = FindTemplateIndexInList2(id);
  if (i >= 0) return &m_arrRetiredTemplates[static_cast<size_t>(i)];
  i = FindTemplateIndex(id);
  return i >= 0 ? &m_arrTemplates[static_cast<size_t>(i)] : nullptr;
}

// Names only designs that have a chassis and no name yet. The number counts active designs on any
// version of the chassis type: with designs on 0x30000 and 0x30001, a new one on 0x30002 gets 3.
void CGamePlayer::SetDefaultTemplateName(CObjectTemplate& design) const {
  if (design.m_Chassis == 0 || !design.m_strName.IsEmpty()) return;
  int32_t n = 0;
  for (const CObjectTemplate& d : m_arrTemplates)
    if ((d.m_Chassis & 0xFFFF0000u) == (design.m_Chassis & 0xFFFF0000u)) ++n;
  bool found = false;
  CWString name = TranslatedName(GetParamRecord(design.m_Chassis), &found);
  if (!GetParamRecord(design.m_Chassis)) name = CWString();
  // An upgraded chassis without a translated name of its own borrows that of record 0.
  if (!found && (design.m_Chassis & 0xFFFF) != 0) {
    bool baseFound = false;
    CWString base = TranslatedName(GetParamRecord(design.m_Chassis & 0xFFFF0000u), &baseFound);
    if (baseFound) name = base;
  }
  design.m_strName = m_bHuman ? FormatTranslated("translateDefaultNameFormat", name.c_str(), n + 1) : name;
}

// A negative id asks for a new design; any other id replaces the active design that has it. An
// unknown id changes nothing, yet is returned with existed set to 1.
int32_t CGamePlayer::AddTemplate(const CObjectTemplate& design, int32_t* existed) {
  CObjectTemplate copy = design;
  SetDefaultTemplateName(copy);
  if (copy.m_nId < 0) {
    int32_t i = FindEqualTemplate(copy);
    if (i < 0) {
      copy.m_nId = m_nNextTemplateId++;
      m_arrTemplates.push_back(copy);
      if (existed) *existed = 0;
      return copy.m_nId;
    }
    if (existed) *existed = 1;
    CObjectTemplate& old = m_arrTemplates[static_cast<size_t>(i)];
    // The design equal to the new one keeps its id and name, so references by id still hold; the
    // rest is taken from the new copy.
    copy.m_nId = old.m_nId;
    copy.m_strName = old.m_strName;
    old = copy;
    return copy.m_nId;
  }
  if (existed) *existed = 1;
  int32_t i = FindTemplateIndex(copy.m_nId);
  if (i >= 0) {
    m_arrTemplates[static_cast<size_t>(i)] = copy;
    for (CPlayer* player : m_arrPlayers)
      if (player) player->OnDesignChanged(copy.m_nId);
  }
  return copy.m_nId;
}

// The design is copied before it is erased, and players are told only after the move, when
// FindUnitTemplate can already find it among the retired ones.
void CGamePlayer::RetireTemplate(int32_t id) {
  int32_t i = FindTemplateIndex(id);
  if (i < 0) return;
  m_arrRetiredTemplates.push_back(m_arrTemplates[static_cast<size_t>(i)]);
  m_arrTemplates.erase(m_arrTemplates.begin() + i);
  for (CPlayer* player : m_arrPlayers)
    if (player) player->OnDesignRetired(id);
}

void CGamePlayer::ParkUnavailableTemplates() {
  for (size_t i = 0; i < m_arrTemplates.size();) {
    // Masking the chassis to record 0 lets any available version of the type keep the design
    // active. The index stays put after an erase because the next design has moved into its place.
    if (FindIdByType(m_AvailableUnits, m_arrTemplates[i].m_Chassis & 0xFFFF0000u) == 0) {
      m_arrParkedTemplates.push_back(m_arrTemplates[i]);
      m_arrTemplates.erase(m_arrTemplates.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// A parked design returns once its chassis type is available and each of its parts is owned, in
// the same or a newer version.
void CGamePlayer::RestoreAvailableTemplates() {
  for (size_t i = 0; i < m_arrParkedTemplates.size();) {
    CObjectTemplate design = m_arrParkedTemplates[i];
    bool ready = HasNewerOrEqual(m_AvailableUnits, design.m_Chassis);
    for (int32_t s = 0; ready && s < CObjectTemplate::kSlots; ++s)
      for (ParamID id : design.m_Slots[s])
        if (id && !HasNewerOrEqual(m_PartTypes, id)) ready = false;
    if (!ready) {
      ++i;
      continue;
    }
    // Parts still to come are tied to the design by its old id, so their record is looked up
    // before that id is given up.
    int32_t pending = IndexOfId(m_arrPendingParts, design.m_nId);
    m_arrParkedTemplates.erase(m_arrParkedTemplates.begin() + static_cast<ptrdiff_t>(i));
    // If an equal design is already active, the parked one is dropped together with its pending
    // parts.
    if (FindEqualTemplate(design) >= 0) {
      if (pending >= 0) m_arrPendingParts.erase(m_arrPendingParts.begin() + pending);
    } else {
      // The -1 makes AddTemplate issue a fresh id, which the pending record then takes over. If
      // parked design 12 returns as 20, its parts wait under 20, where FillPendingParts will look
      // for them.
      design.m_nId = -1;
      int32_t id = AddTemplate(design, nullptr);
      if (pending >= 0) m_arrPendingParts[static_cast<size_t>(pending)].m_nId = id;
    }
  }
}

// Mounts a newly owned part in the designs that were waiting for exactly this id, whether they are
// active or parked.
void CGamePlayer::FillPendingParts(ParamID partId) {
  for (size_t p = 0; p < m_arrPendingParts.size();) {
    CObjectTemplate& record = m_arrPendingParts[p];
    int32_t id = record.m_nId;
    for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
      for (int32_t which = 0; which < 2; ++which) {
        if (record.m_Slots[s][which] != partId) continue;
        // The wait ends here whatever follows: if the slot has been filled meanwhile or the part
        // doesn't fit, it is given up and not tried again.
        record.m_Slots[s][which] = 0;
        auto fits = [&](const CObjectTemplate& d) {
          if (d.m_Slots[s][which] != 0) return false;
          if (which == 0) {
            const CParamRecord* chassis = GetParamRecord(d.m_Chassis);
            return chassis && CanMountPart(chassis, partId, s) != 0;
          }
          return UpgradeFits(d.m_Chassis, d.m_Slots[s][0], partId);
        };
        int32_t a = FindTemplateIndex(id);
        if (a >= 0) {
          // Works on a copy and hands it back through AddTemplate under the same id, so the
          // players hear of the changed design.
          CObjectTemplate copy = m_arrTemplates[static_cast<size_t>(a)];
          if (!fits(copy)) continue;
          copy.m_Slots[s][which] = partId;
          AddTemplate(copy, nullptr);
          CWorld* active = PlayerActiveWorld();
          if (active && active->m_arrPlayers[m_nNumber] && active->m_arrPlayers[m_nNumber]->m_pGamePlayer == this)
            PostPlayerEvent(active->m_arrPlayers[m_nNumber], PLAYER_EVENT_DESIGN_CHANGED, id, 0);
        } else {
          // A parked design is changed in place without an event.
          int32_t k = FindParkedTemplateIndex(id);
          if (k >= 0 && fits(m_arrParkedTemplates[static_cast<size_t>(k)]))
            m_arrParkedTemplates[static_cast<size_t>(k)].m_Slots[s][which] = partId;
        }
      }
    // The record goes once nothing in it is pending; the index then stays on the entry that moved
    // up.
    if (!m_arrPendingParts[p].HasPendingParts())
      m_arrPendingParts.erase(m_arrPendingParts.begin() + static_cast<ptrdiff_t>(p));
    else
      ++p;
  }
}

// Returns 1 if the design was accepted, even when it was parked or equal to an existing one, and 0
// if it was refused. At least one player must be present to read the text.
int32_t CGamePlayer::AddTemplateFromText(const char* text) {
  if (!text) return 0;
  CPlayer* reader = nullptr;
  for (CPlayer* player : m_arrPlayers)
    if (player && !reader) reader = player;
  if (!reader) return 0;
  CObjectTemplate design;
  design.ReadText(text, reader->m_pGamePlayer ? reader->m_pGamePlayer : this);
  auto ownRace = [&](ParamID id) {
    const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
    return table && table->m_nRace == m_nRace;
  };
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(design.m_Chassis, RV_CLASS_ID));
  // The chassis must belong to this race and be a unit other than infantry.
  if (!design.m_Chassis || !ownRace(design.m_Chassis) || !IsClassOf(cls, CLASS_UNIT) || IsClassOf(cls, CLASS_INFANTRY))
    return 0;
  // available decides between the active and the parked list, while waiting notes that some parts
  // were moved to a pending record. A design can be active and still wait for parts.
  bool available = true, waiting = false;
  if (ParamID newer = FindIdByType(m_AvailableUnits, design.m_Chassis))
    design.m_Chassis = newer;
  else
    available = false;
  const CParamRecord* chassis = GetParamRecord(design.m_Chassis);
  CObjectTemplate pending;
  for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s) {
    // Kept from before the loop changes the slot, because the upgrade is checked against the part
    // named in the text, even if that part has since been replaced by a newer version or moved to
    // pending.
    const ParamID slotPart = design.m_Slots[s][0];
    for (int32_t which = 0; which < 2; ++which) {
      ParamID& id = design.m_Slots[s][which];
      if (!id) continue;
      const bool fits = which == 0 ? CanMountPart(chassis, id, s) != 0 : UpgradeFits(design.m_Chassis, slotPart, id);
      // One part that doesn't fit or belongs to another race refuses the whole design; nothing has
      // been stored up to this point.
      if (!fits || !ownRace(id)) return 0;
      const CParamRecord* part = GetParamRecord(id);
      if (ParamID newer = FindIdByType(m_PartTypes, id)) {
        // An equipment part of this kind that isn't owned yet is taken out of the design and waits
        // separately, so it doesn't hold the design back. Any other part not owned causes the
        // design to be parked.
        id = newer;
      } else if (part && IsClassOf(static_cast<uint32_t>(part->GetInt(RV_CLASS_ID)), CLASS_EQUIPMENT49) && part->GetInt(RV_EQUIPMENT_KIND) == 3) {
        pending.m_Slots[s][which] = id;
        id = 0;
        waiting = true;
      } else {
        available = false;
      }
    }
  }
  int32_t id = -1;
  if (available) {
    int32_t existed = 0;
    id = AddTemplate(design, &existed);
    // An equal active design already exists, so no second pending record is added for it.
    if (existed) return 1;
  } else {
    // The parked design draws its id from the same counter as active ones, so the two can't clash.
    design.m_nId = id = m_nNextTemplateId++;
    m_arrParkedTemplates.push_back(design);
  }
  if (waiting) {
    // The shared id is the only link between the pending parts and their design.
    pending.m_nId = id;
    m_arrPendingParts.push_back(pending);
  }
  return 1;
}
