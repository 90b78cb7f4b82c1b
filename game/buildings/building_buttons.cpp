// A building's command buttons: its switches and orders, transformation
// targets and weapon-choice rows, and the current text of its two-state
// buttons.
#include <algorithm>
#include <cstdlib>

#include "engine/Misc/language.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/unit.h"

namespace building_buttons {

// Text key and icon for the current state of a two-state button. FillCommandButtons and
// GetToggleButtonText take it from the same helpers below, so a new button and a later refresh of
// its text agree.
struct Mode {
  const char* key;
  int32_t icon;
};
// The stored harvest mode is the index here, so the order of the first three rows must match the
// values 0, 1 and 2; the last row is the fallback that HarvestMode picks for the rest.
constexpr Mode kHarvestModes[4] = {{"translateCommandHarvestModeCrystal", 133},
                                   {"translateCommandHarvestModeMetal", 134},
                                   {"translateCommandHarvestModeWater", 135},
                                   {"translateCommandHarvestModeAll", 136}};
constexpr Mode kGateModes[2] = {{"translateCommandWallGateModeAuto", 137}, {"translateCommandWallGateModeOpen", 138}};

// A stored harvest mode above 2 (255: all, or any other) counts as all.
Mode HarvestMode(uint8_t mode) { return kHarvestModes[mode <= 2 ? mode : 3]; }
// Any non-zero stored mode counts as open, so the index stays within the two rows.
Mode GateMode(uint8_t mode) { return kGateModes[mode ? 1 : 0]; }
Mode OnOff(int32_t on) { return on ? Mode{"translateCommandTurnModeOn", 131} : Mode{"translateCommandTurnModeOff", 132}; }
Mode Disperse(int32_t on) {
  return on ? Mode{"translateEnergyDisperseModeOn", 140} : Mode{"translateEnergyDisperseModeOff", 141};
}

// Builds a button with no extra text: position goes to nExtra[1], and twoState to nAvailable,
// which is 1 for buttons whose text GetToggleButtonText can supply again.
CCommandButton Button(int32_t type, const char* key, int32_t icon, int32_t position, int32_t twoState) {
  CCommandButton b;
  b.nType = type;
  b.nAvailable = twoState;
  Translate(b.texts[0], key);
  b.nIcon = icon;
  b.nExtra[0] = -1;
  b.nExtra[1] = position;
  return b;
}

// A production hall counts as an exit only with its exit-point flag set. CanLeavePlace spells out
// the same test for itself, so a change here has to be made there too.
bool IsExitKind(CBuilding* b) {
  const int32_t kind = b->GetBuildingKind();
  return kind == BUILDING_KIND_UNITS_EXIT ||
         (kind == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT));
}

// A mounted weapon other than the special weapon.
bool HasOrdinaryWeapon(CBuilding* b) {
  for (int32_t i = 0; i < b->m_Parts.GetSize(); ++i) {
    CGameObject* part = b->m_Parts[i];
    if (part && IsClassOf(part->GetClassID(), CLASS_CANNON) && part->m_nParamID != b->m_idSpecialWeapon) return true;
  }
  return false;
}

// The weapon-choice texts of an option: title key K1 (none: the plain name)
// and description key K2.
void WeaponTexts(CCommandButton& b, ParamID option, const char* titleKey, const char* descriptionKey, bool missing) {
  // Every hook may be unset, so each is tested before its call; a button then simply lacks those
  // lines. The missing flag chooses between the research the option still requires and the
  // research for its next upgrade.
  const CommandButtonHooks& hooks = GetCommandButtonHooks();
  const CWString name = GetTemplateTranslatedName(option);
  CWString lines;
  if (hooks.partParameters) hooks.partParameters(option, lines);
  if (missing ? hooks.requiredResearch : hooks.nextUpgradeResearch)
    (missing ? hooks.requiredResearch : hooks.nextUpgradeResearch)(option, lines);
  b.texts[0] = titleKey ? FormatTranslated(titleKey, name.c_str()) : name;
  CWString description;
  if (GetTemplateDescription(option, &description)) {
    b.texts[2] = FormatTranslated(descriptionKey, name.c_str(), description.c_str());
    // Always the rich-text form here.
    if (!lines.IsEmpty()) {
      b.texts[2].Append(u"<br>");
      std::u16string tagged;
      // Line feeds become tags one character at a time, so "a\nb" is appended as "a<br>b".
      for (const char16_t* c = lines.c_str(); *c; ++c) tagged += *c == u'\n' ? std::u16string(u"<br>") : std::u16string(1, *c);
      b.texts[2].Append(tagged.c_str());
    }
  } else {
    // Without a description the title serves as the description as well, so texts[0] has to be set
    // before this point.
    b.texts[2] = b.texts[0];
    AppendDescriptionLines(b.texts[2], lines);
  }
}

// A charged teleporter's answer to a clicked place: 438 when the unit it
// would send (the one nearest its "USLOT1" place) may stand at the place
// shifted by its offset from there, 115 when a unit exists but may not, 0
// when the teleporter cannot send anything now.
int32_t TeleportProposal(CBuilding* b, int32_t x, int32_t y) {
  if (!b->m_bPowerOn || !b->HasRequiredHost() || b->IsElectronicsDamaged() || b->m_nState != BSTATE_TELEPORTER_CHARGED || !b->m_pWorld)
    return 0;
  std::vector<CActive*> units;
  b->CollectUnitsToTeleport(&units);
  int32_t rx = 0, ry = 0, rz = 0;
  // The mount offset is asked for with the building's heading and is relative to the building; the
  // next line adds the building's position to turn it into a map place.
  if (units.empty() || !b->GetMountPointOffset(MP_USLOT1, b->m_Dir.heading, &rx, &ry, &rz)) return 0;
  rx += b->m_Pos.x, ry += b->m_Pos.y;
  CUnit* best = nullptr;
  int32_t bestDistance = 0;
  for (CActive* a : units) {
    auto* u = dynamic_cast<CUnit*>(a);
    if (!u) continue;
    const int32_t d = GameDistance(std::abs(u->m_Pos.x - rx), std::abs(u->m_Pos.y - ry));
    // The strict comparison keeps the first of several equally near units, so the choice depends
    // on the order in which CollectUnitsToTeleport lists them.
    if (!best || d < bestDistance) best = u, bestDistance = d;
  }
  if (!best) return 0;
  // The unit keeps its offset from the slot. With the slot at (1000, 1000), the unit at (1040,
  // 980) and a click at (5000, 5000), the place tested is (5040, 4980).
  const int32_t tx = x + best->m_Pos.x - rx, ty = y + best->m_Pos.y - ry;
  return best->IsPlaceFree(b->m_pWorld, tx, ty, nullptr, 0) ? eCommandSetTeleportTarget : eCommandBlockedPlace;
}

}  // namespace building_buttons

// Returns the command a click would give, or 0 for none. The tests run in order and the first
// match wins, so an enemy that can be attacked comes before any wall link. A click on an object
// ends inside the target branch and does not fall through to the ground tests.
int32_t CBuilding::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  using namespace building_buttons;
  const int32_t kind = GetBuildingKind();
  if (target) {
    auto* owner = dynamic_cast<CPlayer*>(m_pPlayer);
    auto* active = dynamic_cast<CActive*>(target);
    if (active && owner && owner->IsEnemyObject(active) && (HasOrdinaryWeapon(this) || HasFiringCrew())) return 14;
    auto* post = dynamic_cast<CBuilding*>(target);
    if (post && kind == BUILDING_KIND_LASER_WALL_POST && post->GetBuildingKind() == BUILDING_KIND_LASER_WALL_POST) {
      // The existing link must be asked about first: CanLinkLaserPost does not look for one, so
      // two posts already joined but with a link to spare would be offered a second connection.
      if (IsLinkedLaserPost(post)) return eCommandDisconnectLaserWall;
      if (CanLinkLaserPost(post)) return eCommandConnectLaserWall;
    }
    if (post && kind == BUILDING_KIND_WALL_CANNON && post->GetBuildingKind() == BUILDING_KIND_WALL) {
      std::vector<CPosition> route;
      // The route serves here only as proof that the cannon can get there; its cells are dropped.
      if (FindRouteAlongWalls(post, &route)) return eCommandMoveCannonToWall;
    }
    if (target == this && InsideCount() > 0) return 61;
    return 0;
  }
  if (kind == BUILDING_KIND_TELEPORTER) return TeleportProposal(this, place.x, place.y);
  // A hero inside decides whether the building's units may walk there.
  if (!m_pWorld) return 0;
  // The first hero found gives the answer, as each path after the class check returns; further
  // heroes are not looked at. With no hero inside the result is 0.
  for (int32_t i = 0; i < InsideCount(); ++i) {
    auto* hero = dynamic_cast<CUnit*>(InsideAt(i));
    if (!hero || !IsClassOf(hero->GetClassID(), CLASS_HERO)) continue;
    // A cell is 256 position units wide, so x = 1300 falls in cell 5. The low four bits of the
    // byte are the cell's class and bit 0x10 is tested apart from it.
    const uint8_t cell = m_pWorld->GetCellByte(place.x >> 8, place.y >> 8);
    const int32_t cls = cell & 0xF;
    if (cls <= 3) return (cell & 0x10) ? 0 : eCommandMove;
    // Both bits of 0x21 are needed: a hero with just 0x20 or just 0x01 is refused on class 4.
    // Classes above 4 are refused for every hero.
    if (cls == 4) return (hero->GetAbilityFlags() & 0x21) == 0x21 ? eCommandMove : 0;
    return 0;
  }
  return 0;
}

// Searches this post's own links; a link entered only at the other post would not be found.
bool CBuilding::IsLinkedLaserPost(CBuilding* other) {
  for (int32_t i = 0; i < m_arrWallLinks.GetSize(); ++i)
    if (m_arrWallLinks[i] == other) return true;
  return false;
}

bool CBuilding::CanLinkLaserPost(CBuilding* other) {
  // A post holds at most two links, and both ends must have one to spare.
  if (!other || other == this || m_arrWallLinks.GetSize() >= 2 || other->m_arrWallLinks.GetSize() >= 2) return false;
  if (other->m_pPlayer != m_pPlayer || other->GetRaceOfTemplate() != GetRaceOfTemplate()) return false;
  const int32_t dx = std::abs(other->CellX() - CellX()), dy = std::abs(other->CellY() - CellY());
  // Distance in cells without a square root: the longer side plus half the shorter, rounded down.
  // For dx = 4 and dy = 3 that is 4 + 1 = 5, which passes with a reach of 5 or more.
  return std::max(dx, dy) + std::min(dx, dy) / 2 <= RecordInt(BV_WALL_REACH);
}

// Adds the buttons that fit the building's kind, flags and present state. AddWeaponButtons has to
// come last, because it places its rows after the highest slot already in the list.
void CBuilding::FillCommandButtons(CCommandButtonList& list) {
  using namespace building_buttons;
  const int32_t kind = GetBuildingKind();
  const bool foreign = kind == BUILDING_KIND_FOREIGN;
  const int32_t flags = RecordInt(BV_FLAGS);
  if (HasOrdinaryWeapon(this) || HasFiringCrew()) list.Add(Button(eCommandAttack, "translateCommandAttack", 130, 3, 0));
  if ((flags & BFLAG_ON_OFF) && !foreign) {
    const Mode m = OnOff(m_bEnabled);
    list.Add(Button(eCommandSetTurnMode, m.key, m.icon, 0, 1));
  }
  if (kind == BUILDING_KIND_MINE) {
    const Mode m = HarvestMode(m_nHarvestMode);
    list.Add(Button(eCommandSetHarvestResourceMode, m.key, m.icon, 0x105, 1));
  }
  if (kind == BUILDING_KIND_WALL_GATE) {
    const Mode m = GateMode(m_nGateMode);
    list.Add(Button(eCommandSetGateMode, m.key, m.icon, 0x102, 1));
  }
  if (!foreign && CanFlyToNewLocation() && CanLeavePlace())
    list.Add(Button(eCommandFlyBuildingToNewLocation, "translateFlyToNewLocation", 139, 2, 0));
  // Three ways to have an exit: the building is one itself, it sits on a units-exit host, or it is
  // a hall without planes whose host carries an exit module beside it.
  const bool exitPoint =
      IsExitKind(this) || (m_pHost && m_pHost->GetBuildingKind() == BUILDING_KIND_UNITS_EXIT) ||
      (kind == BUILDING_KIND_PRODUCTION_HALL && !(flags & BFLAG_PLANES) && m_pHost && m_pHost->FindExitModule());
  if (exitPoint)
    list.Add(Button(eCommandSetUnitsExitDestinationPoint, "translateCommandSetUnitsExitDestinationPoint", 143, 5, 0));
  if (!foreign && FindActiveEquipment() >= 0) {
    const Mode m = Disperse(m_bEnergyDisperseMode);
    list.Add(Button(eCommandSetEffectEnergyDisperseMode, m.key, m.icon, 4, 1));
  }
  if (!foreign && (RecordInt(BV_ABILITY) & ABILITY_TRANSFORMS)) AddTransformButtons(list);
  if (CanSellNow()) list.Add(Button(eCommandSellBuilding, "translateCommandSellBuilding", 145, 1, 0));
  if (!foreign) AddWeaponButtons(list);
}

// Gives the present text and icon of one two-state button. When the building does not have the
// switch asked for, it returns 0 with the icon at -1 and the text untouched.
int32_t CBuilding::GetToggleButtonText(int32_t type, CWString& text, int32_t* icon, int32_t* second) {
  using namespace building_buttons;
  *icon = -1;
  *second = 0;
  Mode m{};
  if (type == eCommandSetTurnMode && (RecordInt(BV_FLAGS) & BFLAG_ON_OFF)) m = OnOff(m_bEnabled);
  else if (type == eCommandSetHarvestResourceMode && GetBuildingKind() == BUILDING_KIND_MINE) m = HarvestMode(m_nHarvestMode);
  else if (type == eCommandSetGateMode && GetBuildingKind() == BUILDING_KIND_WALL_GATE) m = GateMode(m_nGateMode);
  else if (type == eCommandSetEffectEnergyDisperseMode && FindActiveEquipment() >= 0)
    m = Disperse(m_bEnergyDisperseMode);
  else return 0;
  Translate(text, m.key);
  *icon = m.icon;
  return 1;
}

// A hovering frame may fly whatever its flags. Other buildings need the flying flag, a frame
// record and a matching race; a building without an owner or with template race 0 passes the race
// test.
bool CBuilding::CanFlyToNewLocation() {
  if (RecordKind() == BUILDING_KIND_FRAME && m_nState == BSTATE_FRAME_HOVERING) return true;
  return (RecordInt(BV_FLAGS) & BFLAG_FLIES) && RecordInt(BV_FRAME) != 0 &&
         (!Owner() || GetRaceOfTemplate() == 0 || OwnerRace() == GetRaceOfTemplate());
}

// Shared by the fly and sell buttons, so a new refusal here blocks both. Frames being sold are the
// exception: CanSellNow answers for them before it gets this far.
bool CBuilding::CanLeavePlace() {
  const int32_t ability = RecordInt(BV_ABILITY);
  const int32_t raw = RecordKind();
  const int32_t flags = RecordInt(BV_FLAGS);
  const int32_t kind = GetBuildingKind();
  if ((ability & ABILITY_STACK_HOST) && m_arrAttached.GetSize() > 0) return false;  // a host carrying modules
  if (ability & ABILITY_STACK_MODULE) {  // a module: only the topmost leaves
    // A module without a host is refused as well. On a host carrying A and then B, B may leave and
    // A must wait until B is gone.
    if (!m_pHost || m_pHost->m_arrAttached.GetSize() == 0) return false;
    if (m_pHost->m_arrAttached[m_pHost->m_arrAttached.GetSize() - 1] != this) return false;
  }
  if (raw == BUILDING_KIND_WALL && m_pStacked) return false;
  if (raw == BUILDING_KIND_SPECIAL_WEAPON && (flags & BFLAG_PLATFORM) && m_nState == BSTATE_WEAPON_BUILDING) return false;
  // The range test relies on the exit states being numbered in sequence from driving out to
  // entering; a state inserted between them would also block leaving.
  if ((kind == BUILDING_KIND_UNITS_EXIT || (kind == BUILDING_KIND_PRODUCTION_HALL && (flags & BFLAG_EXIT_POINT))) && m_nState >= BSTATE_EXIT_DRIVING_OUT && m_nState <= BSTATE_EXIT_ENTERING) return false;
  // In both of these states a new plane is still waiting on its slot for LaunchNewPlane to put it
  // on the map.
  if (raw == BUILDING_KIND_PRODUCTION_HALL && (flags & BFLAG_PLANES) && (m_nState == BSTATE_AIRFIELD_PARKED || m_nState == BSTATE_AIRFIELD_LAUNCHING)) return false;
  return true;
}

// A frame can be sold while it is being paid for or built, provided it has a target. Other
// buildings need the sellable flag, a frame record and permission to leave their place.
bool CBuilding::CanSellNow() {
  if (RecordKind() == BUILDING_KIND_FRAME) return m_idStateTarget != 0 && (m_nState == BSTATE_FRAME_PAYING || m_nState == BSTATE_FRAME_PROGRESS);
  return (RecordInt(BV_FLAGS) & BFLAG_SELLABLE) && RecordInt(BV_FRAME) != 0 && CanLeavePlace();
}

// Returns the first exit in attachment order, or null when the building carries none.
CBuilding* CBuilding::FindExitModule() {
  for (int32_t i = 0; i < m_arrAttached.GetSize(); ++i)
    if (m_arrAttached[i] && building_buttons::IsExitKind(m_arrAttached[i])) return m_arrAttached[i];
  return nullptr;
}

// Offers each buildable type whose own record names this building as the one it is made from. With
// no ownerTypeLists hook the candidate list stays empty and no button is added.
void CBuilding::AddTransformButtons(CCommandButtonList& list) {
  const CommandButtonHooks& hooks = GetCommandButtonHooks();
  std::vector<ParamID> buildable;
  if (hooks.ownerTypeLists) hooks.ownerTypeLists(this, nullptr, &buildable, nullptr, nullptr);
  int32_t position = 10;
  for (ParamID id : buildable) {
    const CParamRecord* r = GetParamRecord(id);
    // A missing record yields 0 and is skipped by the next line, which is why r can be used
    // without a further check below it.
    const ParamID from = r ? static_cast<ParamID>(r->GetInt(BV_TRANSFORM_TABLE)) : 0;
    // Table indexes are compared rather than whole ids, here and for the weapon options in
    // AddWeaponButtons.
    if (!from || ParamTableIndex(from) != ParamTableIndex(m_nParamID)) continue;
    CCommandButton b;
    b.nType = eCommandTransformUnit;
    b.nKey2 = static_cast<int32_t>(id);
    b.nIcon = r->GetInt(BV_TRANSFORM_ICON) >= 1 ? r->GetInt(BV_TRANSFORM_ICON) : 144;
    b.nExtra[0] = -1;
    b.nExtra[1] = position++;
    const CWString name = GetTemplateTranslatedName(id);
    b.texts[0] = FormatTranslated("translateTransformUnitToFormat", name.c_str());
    CWString description;
    if (GetTemplateDescription(id, &description))
      b.texts[2] = FormatTranslated("translateTransformUnitNameDescriptionFormat", name.c_str(), description.c_str());
    CWString lines;
    if (hooks.designParameters) hooks.designParameters(id, lines);
    AppendDescriptionLines(b.texts[2], lines);
    list.Add(b);
  }
}

// Appends to ids without clearing it, so the caller passes an empty list. ListMissingWeapons
// applies the same filter to another of the owner's lists, and the two should stay alike.
void CBuilding::ListMountableWeapons(int32_t slot, std::vector<ParamID>* ids) {
  const CommandButtonHooks& hooks = GetCommandButtonHooks();
  std::vector<ParamID> parts;
  if (hooks.ownerTypeLists) hooks.ownerTypeLists(this, nullptr, nullptr, &parts, nullptr);
  for (ParamID id : parts) {
    const CParamRecord* r = GetParamRecord(id);
    if (r && r->GetInt(RV_PART_NOT_OFFERED) == 0 && PartFitsSlot(m_pRecord, r, slot)) ids->push_back(id);
  }
}

void CBuilding::ListMissingWeapons(int32_t slot, std::vector<ParamID>* ids) {
  const CommandButtonHooks& hooks = GetCommandButtonHooks();
  std::vector<ParamID> missing;
  if (hooks.ownerTypeLists) hooks.ownerTypeLists(this, nullptr, nullptr, nullptr, &missing);
  for (ParamID id : missing) {
    const CParamRecord* r = GetParamRecord(id);
    if (r && r->GetInt(RV_PART_NOT_OFFERED) == 0 && PartFitsSlot(m_pRecord, r, slot)) ids->push_back(id);
  }
}

void CBuilding::AddWeaponButtons(CCommandButtonList& list) {
  using namespace building_buttons;
  // Mounted weapons by slot, ascending (a later one after equal slots); a
  // slot whose weapon is being replaced shows the job's upgrade instead.
  std::vector<std::pair<int32_t, ParamID>> slots;
  auto insert = [&slots](int32_t slot, ParamID id) {
    const std::pair<int32_t, ParamID> entry{slot, id};
    slots.insert(std::upper_bound(slots.begin(), slots.end(), entry,
                                  [](const auto& a, const auto& b) { return a.first < b.first; }),
                 entry);
  };
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i) {
    CGameObject* part = m_Parts[i];
    // A cannon with a negative mount index sits on no slot and gets no row.
    if (!part || !IsClassOf(part->GetClassID(), CLASS_CANNON) || part->GetMountIndex() < 0) continue;
    insert(part->GetMountIndex(), part->m_nParamID);
  }
  auto jobAt = [this](int32_t slot) -> const CPaidPartEntry* {
    for (const CPaidPartEntry& job : m_arrUpgradeJobs)
      if (job.m_nKey == slot) return &job;
    return nullptr;
  };
  // A slot that is still empty but has such a job gets a row too, entered under the part being
  // fitted. A slot with a mounted weapon is already in the list and is not entered twice.
  for (const CPaidPartEntry& job : m_arrUpgradeJobs) {
    if (job.m_nValue != 1 || !job.m_Part) continue;
    bool mounted = false;
    for (const auto& e : slots) mounted = mounted || e.first == job.m_nKey;
    if (!mounted) insert(job.m_nKey, job.m_Part);
  }
  int32_t highest = 0;
  for (int32_t i = 0; i < list.GetSize(); ++i) highest = std::max(highest, ButtonSlot(list[i]));
  // Rows are five positions wide and start after the last row in use. A highest slot of 12 gives
  // 12 / 5 + 1 = 3, so the first weapon option gets 0x100 + 15.
  int32_t row = highest / 5 + 1;
  for (const auto& entry : slots) {
    const auto slot = entry.first;
    const auto mounted = entry.second;
    std::vector<ParamID> mountable, missing;
    ListMountableWeapons(slot, &mountable);
    ListMissingWeapons(slot, &missing);
    // A single option is no choice, so the slot is left out. Skipping here also passes over the
    // row increment, which leaves no gap between the rows shown.
    if (mountable.size() + missing.size() < 2) continue;
    int32_t i = 0;
    auto add = [&](ParamID option, int32_t type, int32_t icon, int32_t disabled, const char* k1, const char* k2,
                   bool isMissing) {
      CCommandButton b;
      b.nType = type;
      b.nFlag = disabled;
      b.nKey2 = static_cast<int32_t>(option);
      b.nKey3 = slot;
      b.nIcon = icon;
      b.nExtra[0] = -1;
      // The counter is shared by the mountable and missing options of a slot, so they follow one
      // another in the same row.
      b.nExtra[1] = 0x100 + row * 5 + i++;
      WeaponTexts(b, option, k1, k2, isMissing);
      list.Add(b);
    };
    const CPaidPartEntry* job = jobAt(slot);
    for (ParamID option : mountable) {
      // The order of these tests matters. A job's own part becomes the cancel button; while the
      // job exists every other option, even the mounted weapon, is shown as an upgrade with the
      // flag set. Without a job the mounted weapon is marked as current and the others can be
      // chosen.
      if (job && job->m_Part && ParamTableIndex(job->m_Part) == ParamTableIndex(option))
        add(option, eCommandCancelWeaponUpgrade, 231, 1, "translateUpgradingCannonFormat",
            "translateUpgradingCannonNameDescriptionFormat", false);
      else if (job || ParamTableIndex(option) != ParamTableIndex(mounted))
        add(option, eCommandUpgradeCannon, 232, job ? 1 : 0, "translateUpgradeCannonToFormat",
            "translateUpgradeCannonToNameDescriptionFormat", false);
      else
        add(option, eCommandCurrentCannon, 230, 1, "translateCurrentCannonFormat",
            "translateCurrentCannonNameDescriptionFormat", false);
    }
    // Without a title key WeaponTexts uses the plain name, and the last argument makes it list the
    // required research.
    for (ParamID option : missing)
      add(option, eCommandUpgradeOption, 232, 1, nullptr, "translateObjectNameDescriptionFormat", true);
    ++row;
  }
}

// --- interface queries ---------------------------------------------------------------------

bool CBuilding::GetResearchProgress(ResearchID research, int32_t* progress, int32_t* steps, int32_t left[3]) const {
  *progress = *steps = 0;
  // Cleared before the search, so a research not under way here returns false with zeros in every
  // output.
  left[0] = left[1] = left[2] = 0;
  for (const CResearchEntry& e : m_arrResearch) {
    if (e.m_Research != research) continue;
    *progress = e.m_Cost.m_nProgress;
    *steps = e.m_Cost.m_nDuration;
    // What is still to be paid, for each of the three resources: 300 required and 120 paid leave
    // 180.
    for (int32_t k = 0; k < 3; ++k) left[k] = e.m_Cost.m_nRequired[k] - e.m_Cost.m_nPaid[k];
    return true;
  }
  return false;
}

// Finds a member of this building's stack to stand for it in the owner's power network: first the
// building itself, then its hosts upwards, then the modules attached to the topmost one. Returns
// false with both figures 0 when there is no owner or no member qualifies.
bool CBuilding::GetPowerFigures(int32_t* demand, int32_t* power) {
  *demand = *power = 0;
  auto* owner = dynamic_cast<CPlayer*>(m_pPlayer);
  if (!owner) return false;
  auto qualifies = [](CBuilding* b) {
    const int32_t kind = b->GetBuildingKind();
    // A member counts if it is one of the power kinds or uses power, and in either case only while
    // switched on.
    return (kind == BUILDING_KIND_POWER_PLANT || kind == BUILDING_KIND_POWER_BOOSTER || kind == BUILDING_KIND_POWER_SOURCE || b->RecordInt(BV_POWER_USE) > 0) && b->m_bEnabled;
  };
  CBuilding* root = this;
  // The host chain is short; the bound keeps a damaged chain from looping.
  for (int32_t step = 0; root && step < 16; ++step) {
    if (qualifies(root)) return owner->GetPowerNetworkValues(root, demand, power);
    if (!root->m_pHost) break;
    root = root->m_pHost;
  }
  // The loop above leaves root at the top of the chain, so this reaches sibling modules on the
  // same host. Modules attached to those modules are not searched.
  for (int32_t i = 0; root && i < root->m_arrAttached.GetSize(); ++i) {
    CBuilding* member = root->m_arrAttached[i];
    if (member && qualifies(member)) return owner->GetPowerNetworkValues(member, demand, power);
  }
  return false;
}

// One reason is enough. The search for a source that fits the harvest mode stands last, so it runs
// only when the other checks have found nothing.
bool CBuilding::IsMineIdle() {
  return !m_bPowerOn || !HasRequiredHost() || IsElectronicsDamaged() || m_nState == BSTATE_MINE_NO_SOURCES || !HasHarvestSourceForMode();
}

// Collects the units afresh on each call, from the same list TeleportProposal chooses from, so the
// answer follows units as they come and go. A null unit gives false.
bool CBuilding::IsUnitToTeleport(CActive* unit) {
  std::vector<CActive*> units;
  CollectUnitsToTeleport(&units);
  return unit && std::find(units.begin(), units.end(), unit) != units.end();
}
