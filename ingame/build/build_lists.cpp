// The lists above the build panel: buildings to place, what a production
// hall makes and its queue, the package editor, the special weapon lists
// and the build group pop-up.
#include <algorithm>

#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/objects/weapon_kinds.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "ingame/build/build_panels.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/describe/research_text.h"
#include "ingame/describe/type_costs.h"
#include "ingame/describe/type_description.h"
#include "ingame/describe/value_format.h"
#include "ingame/windows/ingame_services.h"
#include "ui/control.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"
#include "view/placement.h"

namespace build_lists_cpp {

CPlayer* Local() { return CGame::GetLocalPlayer(); }
// Null when either the player or its game player is missing; callers test it before use.
CGamePlayer* LocalGame() { return Local() ? Local()->m_pGamePlayer : nullptr; }
bool Ctrl() { return (BuildPanelModifiers() & GC_MOD_CTRL) != 0; }

// The next variant of a type still needs research of the local player.
bool NextVariantMissing(ParamID type) {
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* g = local ? local->GetGamePlayer() : nullptr;
  if (!g || !type) return false;
  // ListNextVariant fills the list with the researches still to be done, so an empty list means
  // that nothing is missing. No player and type 0 answer false as well.
  std::vector<ResearchID> list;
  ParamID next = 0;
  g->ListNextVariant(type, list, &next);
  return !list.empty();
}
bool Alt() { return (BuildPanelModifiers() & GC_MOD_ALT) != 0; }

// A building of the local player of the type `hostType` names (any version)
// with a socket ("BSLOT1".."BSLOT8") that no attached building holds yet.
bool HasFreeHostSlot(ParamID hostType) {
  CPlayer* local = Local();
  if (!local || !hostType) return false;
  for (CActive* a : local->m_arrBuildings) {
    auto* host = dynamic_cast<CBuilding*>(a);
    // The upper 16 bits name the type and the lower 16 its version, so 0x00120003 and 0x00120005
    // match as 0x0012. Dead buildings are passed over by the OBJ_LIVE test.
    if (!host || !(host->m_nFlags & OBJ_LIVE) || (host->m_nParamID >> 16) != (hostType >> 16)) continue;
    if (host->SocketCount() > host->m_arrAttached.GetSize()) return true;
  }
  return false;
}

// The class-wide objects of the lists (counted).
CActive* g_buildingsSource = nullptr;
// Like the other objects here, it is set by the list's Create function before the window opens and
// dropped when the list gets WMSG_CLOSED. It belongs to the class, not to one window.
CBuilding* g_unitsBuilding = nullptr;
CBuilding* g_queueBuilding = nullptr;
// Shared by the weapon list and the weapon queue. The close of the weapon list drops it, and from
// then on CollectLauncherItems finds nothing for the queue.
CBuilding* g_launcher = nullptr;
LauncherHooks g_launcherHooks{ReadLauncherState};

template <class T>
void HoldRef(T*& slot, T* value) {
  // The new object is counted before the old one is released. If both are the same object, the
  // other order could bring its count to zero and free it while it is being stored. A null value
  // just clears the slot.
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// No player pays nothing; a player without a game player is judged by the value of race 0.
bool PaysResources(CPlayer* p) { return p && GetRaceValue(p->m_pGamePlayer ? p->m_pGamePlayer->m_nRace : 0, 4) != 0; }

void Amounts(int32_t out[3]) {
  // Zeroed first, so that callers compare against defined amounts when there is no local player.
  out[0] = out[1] = out[2] = 0;
  if (Local()) Local()->GetResourceAmounts(out, 1, 1, nullptr);
}

void TypeCosts(ParamID type, int32_t out[3]) {
  // The three costs stand in consecutive columns, in the same order as the amounts, so index k
  // means the same resource in both arrays.
  for (int32_t k = 0; k < 3; ++k) out[k] = GetParamInt(type, RV_ACTIVE_COST0 + k);
}

// Opens a new list with the template, above the window `after()` answers
// when that one is open (asked once the list is made); the window opened,
// or null.
template <class List, class After>
List* OpenNewList(List* list, int32_t templateId, After after) {
  // OpenListWindow releases one reference before it returns, so this extra one keeps the list
  // alive until the end of the call. The Release below frees a list that failed to open. The cast
  // is sound because the answer is either `list` itself or null.
  list->AddRef();
  CBuildListPanel* open = OpenListWindow(list, templateId, after());
  list->Release();
  return static_cast<List*>(open);
}

// Inserts an item into a list sorted by type, after the items of its type.
template <class Item>
void InsertByType(std::vector<Item>& items, const Item& item) {
  // The list must already be sorted by type. Into 3, 5, 5, 8 a new 5 goes just before the 8, so
  // items of one type keep the order in which they were added.
  auto at = std::upper_bound(items.begin(), items.end(), item,
                             [](const Item& a, const Item& b) { return a.typeId < b.typeId; });
  items.insert(at, item);
}

// Whether the amounts cover a type's costs; always when the player pays none.
int32_t TypeAffordable(ParamID type, bool pays, const int32_t amounts[3]) {
  int32_t costs[3];
  TypeCosts(type, costs);
  return pays ? ResourcesCoverCost(amounts, costs) : 1;
}

// Ctrl on an item: the research its type lacks, else its next variant's
// when that one is missing; whether an order went out.
bool OrderMissingResearch(ParamID type, bool researchMissing) {
  if (researchMissing) {
    OrderResearchForTemplate(type);
    return true;
  }
  if (!NextVariantMissing(type)) return false;
  OrderResearchForNextVariant(type);
  return true;
}

// A design is priced by its own parts, through the id. When the id is negative or the design no
// longer exists, the costs of the given type are used instead.
void DesignCosts(int32_t designId, ParamID type, int32_t out[3]) {
  const CGamePlayer* g = LocalGame();
  const CObjectTemplate* d = g && designId >= 0 ? g->FindUnitTemplate(designId) : nullptr;
  if (d) {
    // GetCostAndTime wants a place for the time as well; it is not used here.
    int32_t time = 0;
    d->GetCostAndTime(&time, out);
  } else {
    TypeCosts(type, out);
  }
}

// Once per game tick, while the local player pays resources: each item's
// affordability from its costs (`costsOf` false: the item is skipped); an
// item whose affordability changed has `changed` called for its index.
template <class Item, class CostsOf, class FlagOf, class Changed>
void RefreshAffordable(std::vector<Item>& items, CostsOf costsOf, FlagOf flagOf, Changed changed) {
  // For a player who pays nothing the flags stay as BuildItems set them. For others `changed` runs
  // just for the items whose answer flipped, so an unchanged list costs no work on its controls.
  if (!PaysResources(Local())) return;
  int32_t amounts[3];
  Amounts(amounts);
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t costs[3];
    if (!costsOf(items[i], costs)) continue;
    const int32_t a = ResourcesCoverCost(amounts, costs);
    // A reference into the item, so the assignment below updates the item before `changed` reads
    // it through IsItemEnabled.
    int32_t& flag = flagOf(items[i]);
    if (a == flag) continue;
    flag = a;
    changed(i);
  }
}

// The pointer leads into the player's vector and is good only while that vector is unchanged. The
// lists therefore store the index and ask again each time; an index out of range gives null, which
// callers must test.
const CObjectTemplate* DesignAt(int32_t index) {
  const CGamePlayer* g = LocalGame();
  if (!g || index < 0 || index >= int32_t(g->m_arrTemplates.size())) return nullptr;
  return &g->m_arrTemplates[size_t(index)];
}

bool IsInfantry(ParamID type) { return IsClassOf(uint32_t(GetParamInt(type, RV_CLASS_ID)), CLASS_INFANTRY); }

// Takes over the order's reference whether or not there is a target, so the caller must not touch
// the order afterwards.
void IssueTo(CActive* target, CCommand* order) {
  if (order && target) GameControl::IssueCommand(order, target, nullptr, 0);
  if (order) order->Release();
}

CCommand* NewOrder(uint16_t type) { return new CCommand(type); }

// The tooltip and description of a list item: the type's name and its
// description, each followed by the list's stat lines.
void AppendStats(const CWString& stats, CWString* tooltip, CWString* description) {
  // The tooltip is plain text and takes the lines as they are. An empty description stays empty on
  // purpose: RefreshCells picks the extended tooltip by whether a description exists.
  if (stats.IsEmpty()) return;
  tooltip->Append(u"\n");
  tooltip->Append(stats);
  if (description->IsEmpty()) return;
  // A description with "<p" is marked-up text, where a plain newline would not start a line, so
  // the breaks become "<br>".
  if (std::u16string_view(description->c_str()).find(u"<p") != std::u16string_view::npos) {
    description->Append(u"<br>");
    description->Append(stats.Replace(u"\n", u"<br>"));
  } else {
    description->Append(u"\n");
    description->Append(stats);
  }
}

void ComposeObjectTexts(ParamID type, const CWString& stats, CWString* tooltip, CWString* description) {
  *tooltip = GetTypeName(type);
  *description = GetTypeDescriptionText(type);
  AppendStats(stats, tooltip, description);
}

// A design: its name, its chassis type's description under that name, its
// own costs and build time scaled by the player's factors, its unit-limit
// line.
void ComposeDesignTexts(const CObjectTemplate& d, CWString* tooltip, CWString* description) {
  *tooltip = d.m_strName;
  // Without a chassis description the design's description stays empty and the stat lines go to
  // the tooltip alone.
  const CWString chassis = GetTypeDescription(d.m_Chassis);
  *description = chassis.IsEmpty() ? CWString()
                                   : FormatTranslated("translateObjectNameDescriptionFormat", d.m_strName.c_str(),
                                                      chassis.c_str());
  CWString stats;
  AppendDesignInfoText(d, stats, BUILD_KIND_UNITS, u"\n");
  AppendStats(stats, tooltip, description);
}

// The researches a type still needs when it misses research, else those of
// its next upgrade; the answer says whether the next upgrade misses any.
int32_t AppendResearchLines(ParamID type, int32_t researchMissing, CWString* stats) {
  // A type that lacks its own research shows that first and answers 0; its next upgrade is not
  // looked at until the type itself is available.
  if (researchMissing) {
    AppendRequiredResearchText(type, *stats, true, 1);
    return 0;
  }
  return AppendNextUpgradeResearchText(type, *stats, true, 1) ? 1 : 0;
}

// A type's tooltip and description in a build list of the kind: its limit,
// price and time (and unit limit), then its research lines; the answer says
// whether its next upgrade misses research.
int32_t ComposeTypeTexts(ParamID type, int32_t kind, int32_t researchMissing, bool unitLimit, CWString* tooltip,
                         CWString* description) {
  // Each helper adds its lines to `stats`, so the order of these calls is the order of the lines
  // in the tooltip. The finished block is then joined to both texts by ComposeObjectTexts.
  CWString stats;
  AppendBuildingLimitText(type, stats, kind, u"\n");
  AppendTypePriceText(type, stats, kind, u"\n", -1.0f);
  AppendBuildTimeText(type, stats, kind, u"\n");
  if (unitLimit) AppendTypeUnitLimitText(type, stats, kind, u"\n");
  const int32_t nextUpgradeMissing = AppendResearchLines(type, researchMissing, &stats);
  ComposeObjectTexts(type, stats, tooltip, description);
  return nextUpgradeMissing;
}

// A weapon part with a missile that is not of kinds 8 or 9 adds its
// targets (value 17: 0x1 ground, 0x2 air); false for a part that is no
// weapon or has no missile.
bool AddWeaponTargets(ParamID part, int32_t* ground, int32_t* air) {
  // The answer tells whether the part is a weapon with a missile, not whether it added a target:
  // decoy and intercept kinds answer true and add none. The two outputs are only ever set to 1, so
  // the caller must clear them first.
  if (!part || !IsClassOf(uint32_t(GetParamInt(part, RV_CLASS_ID)), CLASS_CANNON)) return false;
  const ParamID missile = ParamID(GetParamInt(part, RV_CANNON_MISSILE));
  if (!missile) return false;
  const int32_t kind = GetParamInt(missile, RV_MISSILE_KIND);
  if (kind == WEAPON_DECOY || kind == WEAPON_INTERCEPT) return true;
  const int32_t targets = GetParamInt(part, RV_CANNON_TARGETS);
  if (targets & WEAPON_HITS_GROUND) *ground = 1;
  if (targets & WEAPON_HITS_AIR) *air = 1;
  return true;
}

void DesignAttackTypes(const CObjectTemplate& design, int32_t* ground, int32_t* air) {
  *ground = *air = 0;
  // The second part of a slot is looked at only when the first is a weapon with a missile. The
  // loop ends early once both ground and air are found, as nothing more can change.
  for (int32_t i = 0; i < CObjectTemplate::kSlots && !(*ground && *air); ++i)
    if (AddWeaponTargets(design.m_Slots[i][0], ground, air)) AddWeaponTargets(design.m_Slots[i][1], ground, air);
}

void CannonAttackTypes(ParamID type, int32_t* ground, int32_t* air) {
  *ground = *air = 0;
  const CGamePlayer* g = LocalGame();
  if (!g || !type || !IsClassOf(uint32_t(GetParamInt(type, RV_CLASS_ID)), CLASS_ACTIVE)) return;
  // A plain type has no design of its own, so one is filled in from the type and the local player,
  // and its slots are then read as for a real design.
  CObjectTemplate design;
  design.SetFromPlayer(type, g);
  DesignAttackTypes(design, ground, air);
}

// The cells' short forms (a cell's width holds a few letters); the unit
// designer shows the long ones.
CWString AttackTypeText(int32_t ground, int32_t air) {
  // Stays empty when neither target is set, which leaves the label of an unarmed item blank.
  CWString text;
  if (ground && air) Translate(text, "translateCannonAttackTypeGroundAirShort");
  else if (ground) Translate(text, "translateCannonAttackTypeGroundShort");
  else if (air) Translate(text, "translateCannonAttackTypeAirShort");
  return text;
}

}  // namespace build_lists_cpp

using namespace build_lists_cpp;

// ===================================================================== buildings

CBuildingsList* CreateBuildingsList(ParamID typeId, CActive* source, int32_t listType) {
  // Stored before the window opens, because BuildItems runs during the opening and reads it for
  // the robot list.
  HoldRef(g_buildingsSource, source);
  return OpenNewList(new CBuildingsList(listType, typeId), BUILD_TEMPLATE_LIST, GetListsBuildPanel);
}

CActive* CBuildingsList::GetSource() const { return g_buildingsSource; }

// The player's queued orbital constructions of the item's type: the first
// one's place in the queue and its progress, and how many there are.
void CBuildingsList::PendingOrbital(const CPlayer* player, ParamID type, CBuildingsListItem* item) {
  // For a queue of A, B, B and type B, pendingIndex becomes 1 and queued 2, with the progress of
  // the first B. If none is found the progress fields keep what they held, so callers check
  // pendingIndex before they use them.
  item->pendingIndex = -1;
  item->queued = 0;
  const std::vector<PlannedPlace>& pending = player->m_arrReservedSlots;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].nType != type) continue;
    if (!item->queued++) {
      item->pendingIndex = int32_t(i);
      item->progressPos = pending[i].cost.m_nProgress;
      item->progressMax = pending[i].cost.m_nDuration;
    }
  }
}

// Fills the list from two sources: the types the player can build, then those that still lack
// research. `take` filters both alike, and InsertByType mixes them into one order by type.
void CBuildingsList::BuildItems() {
  m_items.clear();
  CPlayer* local = Local();
  CGamePlayer* g = LocalGame();
  if (!local || !g) return;
  const bool pays = PaysResources(local);
  int32_t amounts[3];
  Amounts(amounts);
  const bool belowRace = m_listType == BUILD_LIST_ORBITAL ? local->IsBelowRaceLimit() : true;
  auto take = [&](ParamID type, int32_t research) {
    const int32_t flags = GetParamInt(type, BV_ABILITY);
    if (flags & ABILITY_TRANSFORMED) return;
    // One ability flag decides for each kind of list: the orbital list takes what is paid at its
    // site, the upgrade list what plugs into a typed slot, the robot list what does not, and any
    // other list what plugs into any slot.
    const bool fits = m_listType == BUILD_LIST_ORBITAL    ? (flags & ABILITY_SITE_PAID) != 0
                      : m_listType == BUILD_LIST_UPGRADES ? (flags & ABILITY_PLUG_TYPED_SLOT) != 0
                      : m_listType == BUILD_LIST_ROBOT    ? !(flags & ABILITY_PLUG_TYPED_SLOT)
                                                          : (flags & ABILITY_PLUG_ANY_SLOT) != 0;
    if (!fits) return;
    CBuildingsListItem item;
    item.typeId = type;
    if (research) {
      // Such an item is shown but cannot be clicked, as OnItemClick asks for buildable. A right
      // click with Ctrl still works on it and orders the research.
      item.researchMissing = 1;
      item.buildable = 0;
    } else if (m_listType == BUILD_LIST_ORBITAL) {
      item.buildable = belowRace;
      PendingOrbital(local, type, &item);
    } else if (m_listType == BUILD_LIST_UPGRADES) {
      // An upgrade can be built only where its host stands with a socket to spare, so its host
      // type is looked up among the player's buildings.
      item.buildable = HasFreeHostSlot(static_cast<ParamID>(GetParamInt(type, BV_HOST_TABLE)));
    } else if (m_listType == BUILD_LIST_ROBOT) {
      item.buildable = g_buildingsSource != nullptr;
    }
    item.affordable = TypeAffordable(type, pays, amounts);
    InsertByType(m_items, item);
  };
  for (uint32_t type : g->m_AvailableBuildings.Items()) take(type, 0);
  std::vector<ParamID> missing;
  g->ListMissingBuildings(missing);
  for (ParamID type : missing) take(type, 1);
}

int32_t CBuildingsList::IsItemEnabled(int32_t item) {
  const CBuildingsListItem& i = m_items[size_t(item)];
  return i.buildable && (i.affordable || i.researchMissing);
}

int32_t CBuildingsList::GetItemIcon(int32_t item, CIconItemArray& icon) {
  m_iconView = BuildObjectIcon(m_items[size_t(item)].typeId, icon, true, true);
  return icon.IsEmpty() ? 0 : 1;
}

void CBuildingsList::GetItemTexts(int32_t item, CWString* tooltip, CWString* description) {
  // Not const: composing the texts also finds out whether the next upgrade misses research, and
  // the item remembers it.
  CBuildingsListItem& i = m_items[size_t(item)];
  i.nextUpgradeMissing = ComposeTypeTexts(i.typeId, BUILD_KIND_BUILDINGS, i.researchMissing, false, tooltip, description);
}

CWString CBuildingsList::GetItemLabel3(int32_t item) {
  int32_t ground = 0, air = 0;
  CannonAttackTypes(m_items[size_t(item)].typeId, &ground, &air);
  return AttackTypeText(ground, air);
}

CWString CBuildingsList::GetItemLabel1(int32_t item) {
  const int32_t n = m_items[size_t(item)].queued;
  // The number appears from two on; for a single construction the progress bar is enough.
  return n >= 2 ? FormatTranslated("translateBuildCountFormat", n) : CWString();
}

void CBuildingsList::GetItemProgress(int32_t item, int32_t* position, int32_t* maximum) {
  // A maximum below 1 means that nothing is under construction; the pair of -1 makes
  // SetItemProgress hide the bar.
  const CBuildingsListItem& i = m_items[size_t(item)];
  *position = i.progressMax >= 1 ? i.progressPos : -1;
  *maximum = i.progressMax >= 1 ? i.progressMax : -1;
}

void CBuildingsList::OnOpen() {
  // The placing comes before BuildControls, which records the current rectangle as the one the
  // list later moves from. RefreshCells comes last, as it needs both the cells and the items.
  if (CInterfaceWindow* panel = GetListsBuildPanel()) PlaceAbovePanel(panel);
  BuildControls();
  BuildItems();
  RefreshCells(0);
}

void CBuildingsList::OnItemClick(int32_t item) {
  // Tests buildable but not the affordable flag; a cell for an item the player cannot afford is
  // disabled through IsItemEnabled.
  if (item < 0 || item >= int32_t(m_items.size()) || !m_items[size_t(item)].buildable) return;
  const ParamID type = m_items[size_t(item)].typeId;
  CPlayer* local = Local();
  // Types paid at their site skip the limit on building kinds. For the rest, placement starts
  // while the player is below that limit; past it a message is shown instead.
  if ((GetParamInt(type, BV_ABILITY) & ABILITY_SITE_PAID) || !local || local->IsBelowBuildingKindLimit()) {
    StartBuildingPlacement(type, g_buildingsSource, 1);
    return;
  }
  const uint32_t now = GetInterfaceClock();
  // At most one message per 90 units of the interface clock, however often the player clicks. The
  // flag lets the first one through whatever the clock says, and the unsigned difference stays
  // right when the clock wraps.
  if (!m_messageShown || now - m_lastMessageTime >= 90) {
    m_messageShown = 1;
    m_lastMessageTime = now;
    CWString text;
    Translate(text, "translateMessageTooManyBuildLandBuildingsToStartNext");
    const GameControlViewHooks& h = GetGameControlViewHooks();
    if (h.consoleMessage) h.consoleMessage(text);
  }
}

void CBuildingsList::OnItemRightClick(int32_t item) {
  const CBuildingsListItem& i = m_items[size_t(item)];
  // Ctrl orders the research the type lacks, or its next variant's.
  if (i.researchMissing) {
    if (Ctrl()) OrderMissingResearch(i.typeId, true);
    return;
  }
  // With Ctrl the next variant's research is ordered, and the click then goes on to the cancelling
  // below, which does not ask for a key.
  if (Ctrl()) OrderMissingResearch(i.typeId, false);
  if (i.queued >= 1) {
    // The order names the type, not one place in the queue, and is carried out for the player
    // rather than for a chosen object.
    CCommand* order = NewOrder(eCommandPlayerCancelBuilding);
    order->m_ParamIDs[0] = i.typeId;
    GameControl::ExecuteCommand(order, {}, -1);
    order->Release();
  }
}

void CBuildingsList::CatchUpWithTick() {
  if (!TickMoved()) return;
  if (m_listType == BUILD_LIST_ORBITAL)
    if (const CPlayer* local = Local())
      for (size_t i = 0; i < m_items.size(); ++i) {
        CBuildingsListItem& item = m_items[i];
        // Items with nothing pending are passed over here; a newly added slot reaches the list
        // through OnGameEvent, which rebuilds it.
        if (item.pendingIndex < 0) continue;
        // PendingOrbital works on a copy, so that the new values can be compared with those on
        // screen and just the bar or label that differs is written.
        CBuildingsListItem now = item;
        PendingOrbital(local, item.typeId, &now);
        if (now.pendingIndex >= 0 && (now.progressPos != item.progressPos || now.progressMax != item.progressMax)) {
          item.progressPos = now.progressPos, item.progressMax = now.progressMax;
          int32_t position = -1, maximum = -1;
          GetItemProgress(int32_t(i), &position, &maximum);
          SetItemProgress(int32_t(i), position, maximum);
        }
        if (now.queued != item.queued) {
          item.queued = now.queued;
          SetItemLabel(BUILD_LABEL1, int32_t(i), GetItemLabel1(int32_t(i)));
        }
      }
  RefreshAffordable(
      m_items,
      [](const CBuildingsListItem& item, int32_t costs[3]) {
        TypeCosts(item.typeId, costs);
        return true;
      },
      [](CBuildingsListItem& item) -> int32_t& { return item.affordable; },
      [this](size_t i) { EnableItem(int32_t(i), IsItemEnabled(int32_t(i))); });
}

int32_t CBuildingsList::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The source is given up before the base class handles the close, so a closed list keeps no
  // building or unit alive.
  if (message == WMSG_CLOSED) HoldRef(g_buildingsSource, static_cast<CActive*>(nullptr));
  return CBuildListPanel::HandleMessage(message, wParam, lParam);
}

void CBuildingsList::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (!first || !IsOpen()) return;
  // Each event rebuilds only the lists it can change: buildings coming or going alter the free
  // sockets that upgrades need, and slot events alter the orbital queue. A change of research
  // state leaves the items as they are and renews the texts.
  if (type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_BUILDING_TYPES || type == PLAYER_EVENT_AGENTS ||
      ((type == PLAYER_EVENT_BUILDING_ADDED || type == PLAYER_EVENT_BUILDING_REMOVED) && m_listType == BUILD_LIST_UPGRADES) ||
      ((type == PLAYER_EVENT_SLOT_ADDED || type == PLAYER_EVENT_SLOTS_CHANGED) && m_listType == BUILD_LIST_ORBITAL))
    RefreshKeepingScroll();
  else if (type == PLAYER_EVENT_RESEARCH_STATE)
    UpdateTooltipTexts();
}

// ===================================================================== units

CUnitsList* CreateUnitsList(ParamID producer, CBuilding* building) {
  // Clicks in the list send their production orders to this building, so it is set before the
  // window can be used.
  HoldRef(g_unitsBuilding, building);
  return OpenNewList(new CUnitsList(producer), BUILD_TEMPLATE_LIST, GetListsBuildPanel);
}

CBuilding* CUnitsList::GetBuilding() const { return g_unitsBuilding; }

namespace {

// A player's factory assignments (scripts fill them) override the
// producers' own flags: a producer then makes only the unit types its
// table is assigned, and the designs built on them.
bool HasProducerOverrides(const CPlayer* p) { return p && p->GetFactoryAssignmentCount() > 0; }

// The player must not be null; callers ask HasProducerOverrides first, which checks it.
bool MayProduceType(const CPlayer* p, ParamID producer, ParamID type) {
  return p->IsUnitAssignedToFactory(producer, type);
}

// A design counts as its chassis type. An id that is no longer among the player's designs gives
// index -1 and the answer false.
bool MayProduceDesign(const CPlayer* p, ParamID producer, int32_t design) {
  const CGamePlayer* g = p->m_pGamePlayer;
  const int32_t i = g ? g->FindTemplateIndex(design) : -1;
  return i >= 0 && MayProduceType(p, producer, g->m_arrTemplates[size_t(i)].m_Chassis);
}

}  // namespace

// Collects what the producer can make in one of two ways. With factory assignments, they alone
// decide and the producer's flags are not read; otherwise each flag adds its group of items. Both
// ways use the same `insert`, which keeps the list in order as it grows.
void CUnitsList::BuildItems() {
  m_items.clear();
  m_listFlags = 0;
  CGamePlayer* g = LocalGame();
  if (!g) return;
  const bool pays = PaysResources(Local());
  int32_t amounts[3];
  Amounts(amounts);
  // Packages are left out of the price check because each entry in them is paid for by its own
  // order.
  auto insert = [&](CUnitsListItem item) {
    if (item.itemType != UNITS_ITEM_PACKAGE) {
      int32_t costs[3];
      DesignCosts(item.designId, item.typeId, costs);
      item.enabled = pays ? ResourcesCoverCost(amounts, costs) : 1;
    }
    // Items are grouped by item type first; designs and packages then follow the order of their
    // own arrays, and the rest go by type id. lower_bound relies on this same order for the items
    // already in the list.
    auto before = [](const CUnitsListItem& a, const CUnitsListItem& b) {
      if (a.itemType != b.itemType) return a.itemType < b.itemType;
      if (a.itemType == UNITS_ITEM_DESIGN) return a.designIndex < b.designIndex;
      if (a.itemType == UNITS_ITEM_PACKAGE) return a.packageIndex < b.packageIndex;
      return a.typeId < b.typeId;
    };
    m_items.insert(std::lower_bound(m_items.begin(), m_items.end(), item, before), item);
  };
  const auto& packages = GameControl::State().ProductionPackageArray;
  auto addPackage = [&](size_t i) {
    CUnitsListItem item;
    item.itemType = UNITS_ITEM_PACKAGE;
    item.packageNumber = packages[i].nNumber;
    item.packageIndex = int32_t(i);
    item.group = GameControl::GetBuildGroup(GROUP_KEY_PACKAGE, packages[i].nNumber);
    insert(item);
  };
  auto addDesign = [&](size_t i) {
    const CObjectTemplate& d = g->m_arrTemplates[i];
    CUnitsListItem item;
    item.itemType = UNITS_ITEM_DESIGN;
    item.designId = d.m_nId;
    item.designIndex = int32_t(i);
    item.typeId = d.m_Chassis;
    item.group = GameControl::GetBuildGroup(GROUP_KEY_DESIGN, d.m_nId);
    insert(item);
  };
  // An object type: a vehicle or plane (item 4, build group 2) or an
  // infantry type (item 5, build group 3).
  auto addType = [&](uint32_t type, bool infantry) {
    CUnitsListItem item;
    item.itemType = infantry ? UNITS_ITEM_INFANTRY : UNITS_ITEM_UNIT;
    item.typeId = type;
    item.group = GameControl::GetBuildGroup(infantry ? GROUP_KEY_INFANTRY : GROUP_KEY_UNIT, int32_t(type));
    insert(item);
  };
  const CPlayer* local = Local();
  if (HasProducerOverrides(local)) {
    // The overrides may bring any kind of unit, so all three flags are set. OnGameEvent reads them
    // to decide whether design and research events matter to this list.
    m_listFlags |= BFLAG_VEHICLES | BFLAG_INFANTRY | BFLAG_PLANES;
    for (size_t i = 0; i < g->m_arrTemplates.size(); ++i)
      if (MayProduceType(local, m_producer, g->m_arrTemplates[i].m_Chassis)) addDesign(i);
    for (const bool infantry : {false, true})
      for (uint32_t type : g->m_AvailableUnits.Items()) {
        if (IsInfantry(type) != infantry || !(GetParamInt(type, RV_UNIT_FLAGS) & UNIT_FLAG_BUILDABLE) ||
            !MayProduceType(local, m_producer, type))
          continue;
        addType(type, infantry);
      }
    for (size_t i = 0; i < packages.size(); ++i) {
      const auto& entries = packages[i].arrItems;
      // One entry the producer may make is enough to show the package. Design entries are checked
      // by their design id, the others by their type.
      if (std::any_of(entries.begin(), entries.end(), [&](const ProductionPackageItem& e) {
            return e.nKind == PACKAGE_ENTRY_DESIGN ? MayProduceDesign(local, m_producer, e.nKey)
                                : MayProduceType(local, m_producer, e.nProduced);
          }))
        addPackage(i);
    }
    return;
  }
  const int32_t flags = GetParamInt(m_producer, BV_FLAGS);
  // One bit for each kind of package entry that this producer can make, placed at 1 << kind, the
  // same way SavePackage fills a package's nFlags.
  int32_t packageMask = 0;
  if (flags & (BFLAG_VEHICLES | BFLAG_PLANES)) {
    m_listFlags |= flags & (BFLAG_VEHICLES | BFLAG_PLANES);
    for (size_t i = 0; i < g->m_arrTemplates.size(); ++i) {
      // The chassis decides whether a design is a plane, so a hall for vehicles alone does not
      // list winged designs, nor the other way round.
      const bool planes = (GetParamInt(g->m_arrTemplates[i].m_Chassis, RV_UNIT_ABILITY) & ABILITY_WINGED) != 0;
      if (planes ? (flags & BFLAG_PLANES) : (flags & BFLAG_VEHICLES)) addDesign(i);
    }
    packageMask = (1 << PACKAGE_ENTRY_DESIGN) | (1 << PACKAGE_ENTRY_UNIT);
    for (uint32_t type : g->m_AvailableUnits.Items()) {
      if (IsInfantry(type) || !(GetParamInt(type, RV_UNIT_FLAGS) & UNIT_FLAG_BUILDABLE)) continue;
      // Planes only where planes are made, vehicles only where vehicles are.
      const bool planes = (GetParamInt(type, RV_UNIT_ABILITY) & ABILITY_WINGED) != 0;
      if (planes ? (flags & BFLAG_PLANES) : (flags & BFLAG_VEHICLES)) addType(type, false);
    }
  }
  if (flags & BFLAG_INFANTRY) {
    m_listFlags |= BFLAG_INFANTRY;
    packageMask |= 1 << PACKAGE_ENTRY_INFANTRY;
    for (uint32_t type : g->m_AvailableUnits.Items())
      if (IsInfantry(type) && (GetParamInt(type, RV_UNIT_FLAGS) & UNIT_FLAG_BUILDABLE)) addType(type, true);
  }
  if (flags & BFLAG_NON_UNITS) {
    m_listFlags |= BFLAG_NON_UNITS;
    packageMask |= 1 << PACKAGE_ENTRY_BUILDING;
    for (uint32_t type : g->m_AvailableBuildings.Items()) {
      if (GetParamInt(type, BV_ABILITY) & ABILITY_TRANSFORMED) continue;
      CUnitsListItem item;
      item.itemType = UNITS_ITEM_BUILDING;
      item.typeId = type;
      insert(item);
    }
  }
  // Runs after all flags have added their bits. A package is shown when at least one of its kinds
  // fits: one with infantry and a design appears both in an infantry hall and in a vehicle hall.
  for (size_t i = 0; i < packages.size(); ++i)
    if (packages[i].nFlags & uint32_t(packageMask)) addPackage(i);
}

int32_t CUnitsList::IsItemEnabled(int32_t item) {
  const CUnitsListItem& i = m_items[size_t(item)];
  return !i.researchMissing && i.enabled;
}

// A package leaves the icon empty and so answers 0, upon which RefreshCells writes its name into
// the cell.
int32_t CUnitsList::GetItemIcon(int32_t item, CIconItemArray& icon) {
  const CUnitsListItem& i = m_items[size_t(item)];
  icon.RemoveAll();
  if (i.itemType == UNITS_ITEM_DESIGN) {
    if (const CObjectTemplate* d = DesignAt(i.designIndex)) m_iconView = BuildDesignIcon(*d, icon, true);
  } else if (i.itemType != UNITS_ITEM_PACKAGE) {
    m_iconView = BuildObjectIcon(i.typeId, icon, true, true);
  }
  return icon.IsEmpty() ? 0 : 1;
}

void CUnitsList::GetItemTexts(int32_t item, CWString* tooltip, CWString* description) {
  CUnitsListItem& i = m_items[size_t(item)];
  *description = CWString();
  if (i.itemType == UNITS_ITEM_PACKAGE) {
    const auto& packages = GameControl::State().ProductionPackageArray;
    *tooltip = CWString();
    // The index was taken when the list was built and the package array may have changed since, so
    // it is checked again before use.
    if (i.packageIndex < 0 || i.packageIndex >= int32_t(packages.size())) return;
    CWString info;
    Translate(info, "translatePackageInfo");
    *tooltip = packages[size_t(i.packageIndex)].strName;
    *tooltip += CWString(u"\n");
    *tooltip += info;
    return;
  }
  if (i.itemType == UNITS_ITEM_DESIGN) {
    const CObjectTemplate* d = DesignAt(i.designIndex);
    *tooltip = d ? d->m_strName : CWString();
    if (!d) return;
    ComposeDesignTexts(*d, tooltip, description);
    return;
  }
  i.nextUpgradeMissing = ComposeTypeTexts(i.typeId, BUILD_KIND_UNITS, i.researchMissing, true, tooltip, description);
}

CWString CUnitsList::GetItemLabel3(int32_t item) {
  const CUnitsListItem& i = m_items[size_t(item)];
  int32_t ground = 0, air = 0;
  if (i.itemType == UNITS_ITEM_DESIGN) {
    if (const CObjectTemplate* d = DesignAt(i.designIndex)) DesignAttackTypes(*d, &ground, &air);
  } else if (i.itemType != UNITS_ITEM_PACKAGE) {
    CannonAttackTypes(i.typeId, &ground, &air);
  }
  return AttackTypeText(ground, air);
}

CWString CUnitsList::GetItemLabel2(int32_t item) {
  const int32_t group = m_items[size_t(item)].group;
  // Groups are counted from 0 and shown from 1: group 0 reads as 1. A group of -1 means none and
  // leaves the label blank.
  return group >= 0 ? FormatTranslated("translateBuildUnitGroupNumFormat", group + 1) : CWString();
}

// Makes one order for a plain item and one per entry for a package, each marked with the package's
// number. The caller owns the returned orders and must release them; IssueTo does so for each one.
std::vector<CCommand*> MakeProductionOrders(const CUnitsListItem& item, int32_t highPriority) {
  std::vector<CCommand*> orders;
  auto make = [&](int32_t design, ParamID type, uint16_t package) {
    CCommand* order = NewOrder(eCommandAddObjectToProduction);
    if (!order) return;
    // A design id of -1 says that the type alone describes the object. The package number in the
    // last value is 0 for an item ordered by itself.
    order->m_nParam = design;
    order->m_ParamIDs[0] = type;
    order->m_nValues[0] = highPriority ? 1 : 0;
    order->m_nValues[1] = 0;
    order->m_nValues[2] = package;
    orders.push_back(order);
  };
  if (item.itemType == UNITS_ITEM_PACKAGE) {
    const auto& packages = GameControl::State().ProductionPackageArray;
    if (item.packageIndex < 0 || item.packageIndex >= int32_t(packages.size())) return orders;
    for (const ProductionPackageItem& e : packages[size_t(item.packageIndex)].arrItems)
      make(e.nKind == PACKAGE_ENTRY_DESIGN ? e.nKey : -1, e.nProduced, item.packageNumber);
  } else {
    make(item.designId, item.typeId, 0);
  }
  return orders;
}

void CUnitsList::OnItemClick(int32_t item) {
  if (item < 0 || item >= int32_t(m_items.size()) || !Local()) return;
  const CUnitsListItem& i = m_items[size_t(item)];
  if (i.researchMissing) return;
  // While the package editor is open a click adds the item to the package instead of producing it.
  // A package cannot be put inside another, but its click is still swallowed.
  if (auto* editor = dynamic_cast<CBuildPackagesList*>(GetPackagesList())) {
    if (i.itemType != UNITS_ITEM_PACKAGE) editor->AddEntry(i);
    return;
  }
  // All orders are made before the first is sent, so the loop does not depend on the item `i`
  // should sending one rebuild the list.
  for (CCommand* order : MakeProductionOrders(i, Ctrl())) IssueTo(g_unitsBuilding, order);
}

void CUnitsList::OnItemRightClick(int32_t item) {
  const CUnitsListItem& i = m_items[size_t(item)];
  // A package has no type of its own; the 0 keeps it out of the two research branches below.
  const ParamID type = i.itemType == UNITS_ITEM_PACKAGE ? 0 : i.typeId;
  if (i.researchMissing) {
    if (Ctrl() && type) OrderMissingResearch(type, true);
    return;
  }
  // When nothing is missing the answer is false and the click goes on. Ctrl on a package then
  // opens the editor for it, while Ctrl on a fully researched unit ends at the group pop-up like a
  // plain right click.
  if (Ctrl() && type && OrderMissingResearch(type, false)) return;
  if (i.itemType == UNITS_ITEM_PACKAGE && Alt()) {
    GameControl::DeletePackage(i.packageNumber);
    return;
  }
  if (i.itemType == UNITS_ITEM_PACKAGE && Ctrl()) {
    OpenBuildPackageWindow(i.packageNumber);
    return;
  }
  // The mouse position is divided by 8 to get the interface coordinates the dialog is centred on.
  // A design passes type 0, so that the pop-up is keyed by the design and not by its chassis.
  OpenBuildGroupDialog(1, GetMouseX8() / 8, GetMouseY8() / 8, i.itemType == UNITS_ITEM_DESIGN ? i.designId : -1,
                       i.itemType == UNITS_ITEM_DESIGN ? 0 : i.typeId, i.packageNumber, 0);
}

// On 0 `out` is left untouched, so the caller must test the answer before reading it.
int32_t CUnitsList::GetItemUnderCursor(int32_t x, int32_t y, CUnitsListItem* out) {
  const int32_t item = ItemAtPoint(x, y);
  if (item < 0) return 0;
  *out = m_items[size_t(item)];
  return 1;
}

void CUnitsList::OnOpen() {
  if (CInterfaceWindow* panel = GetListsBuildPanel()) PlaceAbovePanel(panel);
  BuildControls();
  BuildItems();
  RefreshCells(0);
}

void CUnitsList::CatchUpWithTick() {
  if (!TickMoved()) return;
  RefreshAffordable(
      m_items,
      [](const CUnitsListItem& item, int32_t costs[3]) {
        if (item.itemType == UNITS_ITEM_PACKAGE) return false;  // packages have no price of their own
        DesignCosts(item.designId, item.typeId, costs);
        return true;
      },
      [](CUnitsListItem& item) -> int32_t& { return item.enabled; },
      [this](size_t i) { EnableItem(int32_t(i), IsItemEnabled(int32_t(i))); });
}

int32_t CUnitsList::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_CLOSED) HoldRef(g_unitsBuilding, static_cast<CBuilding*>(nullptr));
  return CBuildListPanel::HandleMessage(message, wParam, lParam);
}

void CUnitsList::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (!first || !IsOpen()) return;
  // Design events matter only to lists that make vehicles or planes, which m_listFlags tells;
  // BuildItems must have filled it before an event arrives.
  if (type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_BUILDING_TYPES || type == PLAYER_EVENT_OTHER_TYPES ||
      type == PLAYER_EVENT_AGENTS ||
      ((type >= PLAYER_EVENT_DESIGN_ADDED && type <= PLAYER_EVENT_DESIGN_DELETED) && (m_listFlags & (BFLAG_VEHICLES | BFLAG_PLANES))))
    RefreshKeepingScroll();
  else if (type == PLAYER_EVENT_RESEARCH_STATE && (m_listFlags & BFLAG_INFANTRY))
    UpdateTooltipTexts();
}

// ===================================================================== queue

void InsertQueueItem(std::vector<CProductionQueueItem>& items, const CProductionQueueItem& item) {
  // Keeps jobs in production ahead of waiting entries, each group by rising index. Jobs 0 and 1
  // with entries 0, 1 and 2 stand as job 0, job 1, entry 0, entry 1, entry 2. Where two halls both
  // have a job 0, the one inserted later comes first.
  auto at = std::find_if(items.begin(), items.end(), [&](const CProductionQueueItem& e) {
    if ((e.producer != nullptr) != (item.producer != nullptr)) return item.producer != nullptr;
    return e.index >= item.index;
  });
  items.insert(at, item);
}

int32_t GetItemBuildGroup(int32_t designId, ParamID typeId, int32_t packageNumber) {
  // The package number goes before the design and the design before the type, so a unit made for a
  // package shows the package's group. A type that is no unit has no group and gives -1.
  if (packageNumber > 0) return GameControl::GetBuildGroup(GROUP_KEY_PACKAGE, packageNumber);
  if (designId >= 0) return GameControl::GetBuildGroup(GROUP_KEY_DESIGN, designId);
  if (typeId && IsInfantry(typeId)) return GameControl::GetBuildGroup(GROUP_KEY_INFANTRY, int32_t(typeId));
  if (typeId && IsClassOf(uint32_t(GetParamInt(typeId, RV_CLASS_ID)), CLASS_UNIT))
    return GameControl::GetBuildGroup(GROUP_KEY_UNIT, int32_t(typeId));
  return -1;
}

CProductionQueueList* CreateProductionQueueList(ParamID producer, CBuilding* building) {
  HoldRef(g_queueBuilding, building);
  return OpenNewList(new CProductionQueueList(producer), BUILD_TEMPLATE_QUEUE, GetFirstList);
}

// Builds the shown queue afresh from the game state: the waiting entries of the building, then the
// jobs of the building and of those attached to it. It changes nothing but `out`, so UpdateForTick
// can run it into a scratch list and compare.
void CProductionQueueList::Collect(std::vector<CProductionQueueItem>& out) {
  out.clear();
  CGamePlayer* g = LocalGame();
  CBuilding* b = g_queueBuilding;
  if (!g || !b) return;
  const CPlayer* local = Local();
  const bool overrides = HasProducerOverrides(local);
  auto shown = [&](int32_t kind, int32_t design, ParamID type) {
    // With factory assignments the product kinds are ignored and the assignment decides; without
    // them the kind must be among those of m_kinds. The last test hides entries whose design the
    // player no longer has.
    if (overrides ? !(design >= 0 ? MayProduceDesign(local, m_producer, design) : MayProduceType(local, m_producer, type))
                  : !(kind & m_kinds))
      return false;
    return design < 0 || g->FindTemplateIndex(design) >= 0;
  };
  // A queued entry and a job in production make one item each; a job adds
  // its progress and the building that works on it.
  auto add = [&](const auto& e, int32_t index, bool looped, bool highPriority, const CCostProgress* progress,
                 CBuilding* producer) {
    if (!shown(e.m_nProductKind, e.m_nDesign, e.m_Product)) return;
    CProductionQueueItem item;
    item.kind = e.m_nProductKind;
    item.designId = e.m_nDesign;
    item.designIndex = e.m_nDesign >= 0 ? g->FindTemplateIndex(e.m_nDesign) : -1;
    item.typeId = e.m_Product;
    item.serial = e.m_nQueueNumber;
    item.index = index;
    if (progress) {
      item.progressPos = progress->m_nProgress;
      item.progressMax = progress->m_nDuration;
    }
    item.looped = looped;
    item.highPriority = highPriority;
    item.producer = producer;
    item.group = GetItemBuildGroup(e.m_nDesign, e.m_Product, e.m_nWord1);
    InsertQueueItem(out, item);
  };
  for (int32_t i = 0; i < b->m_arrProductionQueue.GetCount(); ++i) {
    const CProductionEntry& e = b->m_arrProductionQueue[i];
    // The index is the place in the waiting queue. Having no producer is what marks the item as
    // waiting, both for the sorting and for the click handlers.
    add(e, i, e.m_nValue1 != 0, e.m_nValue2 != 0, nullptr, nullptr);
  }
  auto jobs = [&](CBuilding* hall) {
    for (int32_t j = 0; j < hall->m_arrInProduction.GetCount(); ++j) {
      const CSecondaryProductionEntry& e = hall->m_arrInProduction[j];
      // The index starts again at 0 in each hall, so it takes the producer as well to tell two
      // jobs apart. A job has no priority to show.
      add(e, j, e.m_nValue != 0, false, &e.m_Cost, hall);
    }
  };
  jobs(b);
  for (CBuilding* member : b->m_arrAttached)
    if (member) jobs(member);
}

void CProductionQueueList::OnOpen() {
  AnchorBottomRight();
  BuildControls();
  const int32_t flags = GetParamInt(m_producer, BV_FLAGS);
  // Must be set before BuildItems, as Collect filters by these kinds.
  m_kinds = flags & (PRODUCT_VEHICLE | PRODUCT_PLANE | PRODUCT_INFANTRY | PRODUCT_NON_UNIT);
  BuildItems();
  RefreshCells(0);
}

// Compares a fresh collection with the shown one. A different length, or a different entry at any
// place, swaps the lists and refreshes all cells; otherwise just the bars and labels whose values
// changed are written, which leaves open tooltips alone.
void CProductionQueueList::UpdateForTick() {
  std::vector<CProductionQueueItem> scratch;
  Collect(scratch);
  if (scratch.size() != m_items.size()) {
    m_items.swap(scratch);
    RefreshKeepingScroll(0);
    return;
  }
  for (size_t i = 0; i < m_items.size(); ++i) {
    CProductionQueueItem& a = m_items[i];
    const CProductionQueueItem& b = scratch[i];
    // These four fields say whether a place still holds the same entry. After the swap the
    // function must return, as `a` and `b` no longer mean the old and the new item.
    if (a.serial != b.serial || a.index != b.index || a.producer != b.producer || a.designIndex != b.designIndex) {
      m_items.swap(scratch);
      RefreshKeepingScroll(0);
      return;
    }
    if (a.progressPos != b.progressPos || a.progressMax != b.progressMax) {
      a.progressPos = b.progressPos, a.progressMax = b.progressMax;
      SetItemProgress(int32_t(i), a.progressPos, a.progressMax);
    }
    if (a.looped != b.looped || a.highPriority != b.highPriority) {
      a.looped = b.looped, a.highPriority = b.highPriority;
      SetItemLabel(BUILD_LABEL1, int32_t(i), GetItemLabel1(int32_t(i)));
    }
    if (a.group != b.group) {
      a.group = b.group;
      SetItemLabel(BUILD_LABEL2, int32_t(i), GetItemLabel2(int32_t(i)));
    }
  }
}

int32_t CProductionQueueList::GetItemIcon(int32_t item, CIconItemArray& icon) {
  const CProductionQueueItem& i = m_items[size_t(item)];
  icon.RemoveAll();
  // Vehicles and planes may come from a design; one without a design has index -1, for which
  // DesignAt gives null, and falls back to the picture of its type.
  if (const CObjectTemplate* d = (i.kind == PRODUCT_VEHICLE || i.kind == PRODUCT_PLANE) ? DesignAt(i.designIndex) : nullptr)
    m_iconView = BuildDesignIcon(*d, icon, true);
  else if (i.typeId)
    m_iconView = BuildObjectIcon(i.typeId, icon, true, true);
  return icon.IsEmpty() ? 0 : 1;
}

void CProductionQueueList::GetItemTexts(int32_t item, CWString* tooltip, CWString* description) {
  const CProductionQueueItem& i = m_items[size_t(item)];
  *description = CWString();
  const CObjectTemplate* d = (i.kind == PRODUCT_VEHICLE || i.kind == PRODUCT_PLANE) ? DesignAt(i.designIndex) : nullptr;
  *tooltip = d ? d->m_strName : i.typeId ? GetTypeName(i.typeId) : CWString();
}

CWString CProductionQueueList::GetItemLabel1(int32_t item) {
  const CProductionQueueItem& i = m_items[size_t(item)];
  // The combined text must be tested first, otherwise an entry that is both looped and of high
  // priority would show only one of the two.
  const char* key = i.looped && i.highPriority ? "translateLoopedHighPriorityProduction"
                    : i.looped                 ? "translateLoopedProduction"
                    : i.highPriority           ? "translateHighPriorityProduction"
                                               : nullptr;
  CWString text;
  if (key) Translate(text, key);
  return text;
}

CWString CProductionQueueList::GetItemLabel2(int32_t item) {
  const int32_t group = m_items[size_t(item)].group;
  return group >= 0 ? FormatTranslated("translateBuildUnitGroupNumFormat", group + 1) : CWString();
}

void CProductionQueueList::GetItemProgress(int32_t item, int32_t* position, int32_t* maximum) {
  *position = m_items[size_t(item)].progressPos;
  *maximum = m_items[size_t(item)].progressMax;
}

void CProductionQueueList::OnItemClick(int32_t item) {
  const CProductionQueueItem& i = m_items[size_t(item)];
  CCommand* order = NewOrder(eCommandSetRepeatFlag);
  if (!order) return;
  // The serial number names the entry, so the order still finds it when the queue has moved since
  // the last refresh.
  order->m_nParam = i.serial;
  // Sends the opposite of the shown state. The item itself is not changed here; the new state
  // appears once UpdateForTick reads it from the building.
  order->m_nValues[0] = i.looped ? 0 : 1;
  IssueTo(i.producer ? i.producer : g_queueBuilding, order);
}

void CProductionQueueList::OnItemRightClick(int32_t item) {
  const CProductionQueueItem& i = m_items[size_t(item)];
  CCommand* order = NewOrder(eCommandCancelProduction);
  if (!order) return;
  order->m_nParam = i.serial;
  // A job is cancelled at the hall that works on it, a waiting entry at the building that owns the
  // queue.
  IssueTo(i.producer ? i.producer : g_queueBuilding, order);
}

int32_t CProductionQueueList::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The items name halls as producers, so they are cleared together with the building the list was
  // made for.
  if (message == WMSG_CLOSED) {
    HoldRef(g_queueBuilding, static_cast<CBuilding*>(nullptr));
    m_items.clear();
  }
  // Uses up the tick, so a CatchUpWithTick that asks TickMoved in the base call finds it already
  // spent.
  if (message == WMSG_TIMER && TickMoved()) {
    UpdateForTick();
  }
  return CBuildListPanel::HandleMessage(message, wParam, lParam);
}

void CProductionQueueList::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (!first || !IsOpen()) return;
  if (type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_BUILDING_TYPES || type == PLAYER_EVENT_OTHER_TYPES ||
      type == PLAYER_EVENT_AGENTS ||
      ((type >= PLAYER_EVENT_DESIGN_ADDED && type <= PLAYER_EVENT_DESIGN_DELETED) && (m_kinds & (PRODUCT_VEHICLE | PRODUCT_PLANE))))
    RefreshKeepingScroll();
}

// ===================================================================== packages

namespace build_lists_cpp {
// This and ItemTypeOfKind are each other's inverse and must be changed together: SavePackage
// stores through this one, and OnOpen of the editor loads through the other. Anything without a
// counterpart gives 0.
int32_t EntryKind(int32_t itemType) {
  switch (itemType) {
    case UNITS_ITEM_BUILDING: return PACKAGE_ENTRY_BUILDING;
    case UNITS_ITEM_DESIGN: return PACKAGE_ENTRY_DESIGN;
    case UNITS_ITEM_UNIT: return PACKAGE_ENTRY_UNIT;
    case UNITS_ITEM_INFANTRY: return PACKAGE_ENTRY_INFANTRY;
    default: return 0;
  }
}
int32_t ItemTypeOfKind(int32_t kind) {
  switch (kind) {
    case PACKAGE_ENTRY_BUILDING: return UNITS_ITEM_BUILDING;
    case PACKAGE_ENTRY_DESIGN: return UNITS_ITEM_DESIGN;
    case PACKAGE_ENTRY_UNIT: return UNITS_ITEM_UNIT;
    case PACKAGE_ENTRY_INFANTRY: return UNITS_ITEM_INFANTRY;
    default: return 0;
  }
}
}  // namespace build_lists_cpp

CBuildPackagesList* CreateBuildPackagesList(uint16_t number) {
  return OpenNewList(new CBuildPackagesList(number), BUILD_TEMPLATE_PACKAGES, GetFirstList);
}

void CBuildPackagesList::SetDefaultName() {
  SetControlText(BUILD_PACKAGE_NAME,
                 FormatTranslated("translateDefaultPackageName", GameControl::State().DefaultPackageNameCounter));
}

void CBuildPackagesList::OnOpen() {
  AnchorBottomRight();
  BuildControls();
  // Set first so that a new package has a name; a stored package overwrites it with its own below.
  SetDefaultName();
  CGamePlayer* g = LocalGame();
  for (const ProductionPackage& p : GameControl::State().ProductionPackageArray) {
    // Number 0 stands for a new package, which matches no stored one and leaves the entries empty.
    if (m_number == 0 || p.nNumber != m_number) continue;
    for (const ProductionPackageItem& e : p.arrItems) {
      CUnitsListItem item;
      item.itemType = ItemTypeOfKind(e.nKind);
      item.designId = e.nKind == PACKAGE_ENTRY_DESIGN ? e.nKey : -1;
      // A package stores the id of a design, not its place, so the index is looked up on loading;
      // -1 means the design is gone and the cell gets no picture.
      item.designIndex = item.designId >= 0 && g ? g->FindTemplateIndex(item.designId) : -1;
      item.typeId = e.nProduced;
      m_entries.push_back(item);
    }
    SetControlText(BUILD_PACKAGE_NAME, p.strName);
  }
  // With 0, because the entries were just filled here and are not to be rebuilt.
  RefreshKeepingScroll(0);
}

void CBuildPackagesList::UpdatePosition() {
  CBuildListPanel* first = GetFirstList();
  CBuildListPanel* second = GetSecondList();
  // Without both lists there is nothing to line up with, and the window stays where it is.
  if (!first || !second) return;
  CBuildListPanel::UpdatePosition();
  CInterfaceControl* cell = second->GetControl(BUILD_CELL_FIRST);
  // With a usable first cell in the second list, the editor keeps its own place. Otherwise it
  // shifts sideways by the distance between the two lists' creation places, into the free column.
  if (cell && !(cell->GetState() & CSTATE_DISABLED)) return;
  // The shift comes after the base call, which puts the window back to its unshifted place, so
  // calling this on each timer message does not add up.
  MoveBy(first->GetCreationRect().left - second->GetCreationRect().left, 0);
}

int32_t CBuildPackagesList::GetItemIcon(int32_t item, CIconItemArray& icon) {
  const CUnitsListItem& e = m_entries[size_t(item)];
  icon.RemoveAll();
  if (e.itemType == UNITS_ITEM_DESIGN) {
    if (const CObjectTemplate* d = DesignAt(e.designIndex)) m_iconView = BuildDesignIcon(*d, icon, true);
  } else if (e.itemType == UNITS_ITEM_BUILDING || e.itemType == UNITS_ITEM_UNIT || e.itemType == UNITS_ITEM_INFANTRY) {
    m_iconView = BuildObjectIcon(e.typeId, icon, true, true);
  }
  return icon.IsEmpty() ? 0 : 1;
}

void CBuildPackagesList::GetItemTexts(int32_t item, CWString* tooltip, CWString* description) {
  const CUnitsListItem& e = m_entries[size_t(item)];
  *description = CWString();
  if (e.itemType == UNITS_ITEM_DESIGN) {
    const CObjectTemplate* d = DesignAt(e.designIndex);
    *tooltip = d ? d->m_strName : CWString();
  } else {
    *tooltip = GetTypeName(e.typeId);
  }
}

// The item is copied and loses any link to a package. The same unit may be added again and again;
// each copy becomes an entry of its own and later an order of its own.
void CBuildPackagesList::AddEntry(const CUnitsListItem& item) {
  m_entries.push_back(item);
  m_entries.back().packageNumber = 0;
  m_entries.back().packageIndex = -1;
  RefreshKeepingScroll(0);
}

void CBuildPackagesList::OnItemRightClick(int32_t item) {
  if (item < 0 || item >= int32_t(m_entries.size())) return;
  m_entries.erase(m_entries.begin() + item);
  // The scroll position is kept but pulled back when the last row in view has become empty.
  RefreshKeepingScroll(0);
}

// Answers 1 once the package is stored; callers close the window on that answer. On 0 the window
// stays open for the player to go on editing.
int32_t CBuildPackagesList::SavePackage() {
  if (m_entries.empty()) return 0;
  CWString name;
  GetControlText(BUILD_PACKAGE_NAME, &name);
  // An emptied name is replaced by the default one and the saving stops there, so the player sees
  // the name before confirming again.
  if (name.IsEmpty()) {
    SetDefaultName();
    return 0;
  }
  // A name is kept to its first 255 characters.
  if (name.GetLength() > kMaxPackageNameLength) name = CWString(std::u16string(name.c_str(), kMaxPackageNameLength).c_str());
  ProductionPackage p;
  p.nNumber = m_number;
  p.strName = name;
  for (const CUnitsListItem& e : m_entries) {
    ProductionPackageItem item;
    item.nKind = EntryKind(e.itemType);
    item.nKey = e.designId;
    item.nProduced = e.typeId;
    p.arrItems.push_back(item);
    // Sets one bit per kind of entry, which CUnitsList compares with its package mask. A package
    // of infantry alone has just the infantry bit and is not shown by a hall that makes only
    // vehicles.
    p.nFlags |= 1u << item.nKind;
  }
  GameControl::StorePackage(p);
  return 1;
}

int32_t CBuildPackagesList::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // CloseBuildPackageWindow may drop the last other reference to this window while its own method
  // is still running.
  UiRef<CInterfaceWindow> keep(this);
  if (message == WMSG_COMMAND && int32_t(wParam) == BUILD_PACKAGE_OK) {
    if (SavePackage()) CloseBuildPackageWindow();
    return 1;
  }
  if (message == WMSG_COMMAND && int32_t(wParam) == BUILD_PACKAGE_CANCEL) {
    CloseBuildPackageWindow();
    return 1;
  }
  // 13 is Enter and 27 is Escape. Escape is tested first in the next line, so it closes the window
  // without saving; Enter closes it only if the saving worked.
  if (message == WMSG_KEYUP && (int32_t(lParam) == 13 || int32_t(lParam) == 27)) {
    if (int32_t(lParam) == 27 || SavePackage()) CloseBuildPackageWindow();
    return 1;
  }
  // Checked on each timer message because the second list may gain or lose its first usable cell,
  // or the build panel may move, at any time.
  if (message == WMSG_TIMER) UpdatePosition();
  return CBuildListPanel::HandleMessage(message, wParam, lParam);
}

void CBuildPackagesList::OnGameEvent(int32_t type, CRefObject*, int32_t value, int32_t first) {
  if (!first || !IsOpen()) return;
  CGamePlayer* g = LocalGame();
  if (type == PLAYER_EVENT_AGENTS) {
    RefreshKeepingScroll(0);
  } else if (type == PLAYER_EVENT_DESIGN_CHANGED) {
    for (const CUnitsListItem& e : m_entries)
      if (e.designId == value) {
        RefreshKeepingScroll(0);
        break;
      }
  } else if (type == PLAYER_EVENT_DESIGN_DELETED && g) {
    bool changed = false;
    // Removes entries of deleted designs and corrects the index of the others. If designs 10, 11
    // and 12 stand at 0, 1 and 2 and 11 is deleted, entries for 12 change from index 2 to 1.
    for (size_t i = 0; i < m_entries.size();) {
      CUnitsListItem& e = m_entries[i];
      if (e.itemType == UNITS_ITEM_DESIGN) {
        const int32_t index = g->FindTemplateIndex(e.designId);
        if (index < 0) {
          m_entries.erase(m_entries.begin() + int32_t(i));
          changed = true;
          // After an erase the next entry has moved to place i, so i must not be raised.
          continue;
        }
        if (index != e.designIndex) e.designIndex = index, changed = true;
      }
      ++i;
    }
    if (changed) RefreshKeepingScroll(0);
  }
}

// ===================================================================== special weapons

void SetLauncherHooks(const LauncherHooks& hooks) { g_launcherHooks = hooks; }
const LauncherHooks& GetLauncherHooks() { return g_launcherHooks; }

CBuilding* GetListLauncher() { return g_launcher; }

CSecondaryBuildList* CreateSecondaryBuildList(ParamID producer, CBuilding* launcher) {
  // Held before the opening, during which HasIdleLauncher already reads it.
  HoldRef(g_launcher, launcher);
  return OpenNewList(new CSecondaryBuildList(producer), BUILD_TEMPLATE_LIST, GetListsBuildPanel);
}

CSecondaryQueueList* CreateSecondaryQueueList(ParamID producer, CBuilding* launcher) {
  HoldRef(g_launcher, launcher);
  return OpenNewList(new CSecondaryQueueList(producer), BUILD_TEMPLATE_QUEUE, GetFirstList);
}

void AppendLauncherItems(std::vector<CProductionQueueItem>& items, CBuilding* launcher, int32_t attachedIndex,
                         const LauncherState& state, int32_t storesWeapons) {
  // Within one launcher a new item goes before the earlier ones: the weapon
  // in production first, then the stored ones from the last to the first.
  auto add = [&](const CProductionQueueItem& item) {
    // Launchers stand by rising index, and the `>=` puts a new item before the earlier ones of its
    // own launcher. Two stored weapons and one in production are added as 0, 1, P and end up as P,
    // 1, 0.
    auto at = std::find_if(items.begin(), items.end(),
                           [&](const CProductionQueueItem& e) { return e.index >= item.index; });
    items.insert(at, item);
  };
  if (storesWeapons)
    for (size_t j = 0; j < state.stored.size(); ++j) {
      CProductionQueueItem item;
      item.kind = WEAPON_ITEM_STORED;
      item.designId = 0;
      // The place in the launcher's store; OnItemClick uses it to find the matching object in
      // storedObjects.
      item.designIndex = int32_t(j);
      item.typeId = state.stored[j];
      item.index = attachedIndex;
      // In the weapon queue `looped` means that the weapon is ready: it enables the launch or
      // selection click, hides the bar and blocks cancelling.
      item.looped = 1;
      item.producer = launcher;
      add(item);
    }
  if (state.inProduction) {
    CProductionQueueItem item;
    item.kind = WEAPON_ITEM_BUILDING;
    item.designId = 0;
    item.designIndex = 0;
    item.typeId = state.inProduction;
    item.index = attachedIndex;
    item.producer = launcher;
    item.looped = state.finished ? 1 : 0;
    // A finished weapon gets no progress, so its bar stays hidden.
    if (!state.finished) item.progressPos = state.progressPos, item.progressMax = state.progressMax;
    add(item);
  }
}

// Empty without a launcher or a reading hook.
std::vector<CProductionQueueItem> CollectLauncherItems(CBuilding* launcher) {
  std::vector<CProductionQueueItem> items;
  if (!launcher || !g_launcherHooks.read) return items;
  auto one = [&](CBuilding* b, int32_t index) {
    // Attached buildings of other kinds are skipped but still use up their index, so an item's
    // index remains the place in m_arrAttached.
    if (!b || b->GetBuildingKind() != BUILDING_KIND_SPECIAL_WEAPON) return;
    LauncherState state;
    if (g_launcherHooks.read(b, &state)) AppendLauncherItems(items, b, index, state, (b->RecordInt(BV_FLAGS) & BFLAG_PLATFORM) != 0);
  };
  // The launcher itself gets -1, which sorts its weapons ahead of those of the attached buildings,
  // counted from 0.
  one(launcher, -1);
  for (int32_t i = 0; i < int32_t(launcher->m_arrAttached.GetSize()); ++i) one(launcher->m_arrAttached[i], i);
  return items;
}

// One idle launcher among the building and its attached ones is enough, since the whole list is
// enabled or disabled together by this answer.
int32_t CSecondaryBuildList::HasIdleLauncher() {
  CBuilding* b = g_launcher;
  if (!b || !g_launcherHooks.read) return 0;
  auto idle = [](CBuilding* x) {
    LauncherState s;
    return x && x->GetBuildingKind() == BUILDING_KIND_SPECIAL_WEAPON && g_launcherHooks.read(x, &s) && s.idle;
  };
  if (idle(b)) return 1;
  for (CBuilding* m : b->m_arrAttached)
    if (idle(m)) return 1;
  return 0;
}

void CSecondaryBuildList::BuildItems() {
  m_items.clear();
  CGamePlayer* g = LocalGame();
  // The producer must be a building type before its building columns are read; for others the list
  // stays empty.
  if (!g || !m_producer || !IsClassOf(uint32_t(GetParamInt(m_producer, RV_CLASS_ID)), CLASS_BUILDING)) return;
  const bool pays = PaysResources(Local());
  int32_t amounts[3];
  Amounts(amounts);
  const int32_t flags = GetParamInt(m_producer, BV_FLAGS);
  // Up to four weapons stand in consecutive columns of the producer; a 0 is an unused place.
  for (int32_t v = BV_SPECIAL_WEAPON0; v <= BV_SPECIAL_WEAPON0 + 3; ++v) {
    const ParamID slot = ParamID(GetParamInt(m_producer, v));
    if (!slot) continue;
    // The producer's flags choose which version lookup applies. If it answers 0 the player has no
    // version yet, and the weapon is listed under its basic type as missing research.
    const ParamID mapped = (flags & BFLAG_MISSILE_SILO)                  ? g->GetVersionB(slot)
                           : (flags & (BFLAG_BOMB_UNIT | BFLAG_PLATFORM)) ? g->GetVersionA(slot)
                                                                          : slot;
    CSecondaryBuildItem item;
    item.typeId = mapped ? mapped : slot;
    item.researchMissing = mapped ? 0 : 1;
    item.affordable = TypeAffordable(item.typeId, pays, amounts);
    InsertByType(m_items, item);
  }
}

int32_t CSecondaryBuildList::IsItemEnabled(int32_t item) {
  const CSecondaryBuildItem& i = m_items[size_t(item)];
  // Without an idle launcher all items are disabled, whatever the player can afford.
  return m_idle && !i.researchMissing && i.affordable;
}

int32_t CSecondaryBuildList::GetItemIcon(int32_t item, CIconItemArray& icon) {
  m_iconView = BuildObjectIcon(m_items[size_t(item)].typeId, icon, false, true);
  return icon.IsEmpty() ? 0 : 1;
}

void CSecondaryBuildList::GetItemTexts(int32_t item, CWString* tooltip, CWString* description) {
  CSecondaryBuildItem& i = m_items[size_t(item)];
  i.nextUpgradeMissing = ComposeTypeTexts(i.typeId, BUILD_KIND_WEAPONS, i.researchMissing, false, tooltip, description);
}

void CSecondaryBuildList::OnOpen() {
  if (CInterfaceWindow* panel = GetListsBuildPanel()) PlaceAbovePanel(panel);
  BuildControls();
  BuildItems();
  // Needed before RefreshCells, which asks IsItemEnabled for each cell.
  m_idle = HasIdleLauncher();
  RefreshCells(0);
}

void CSecondaryBuildList::OnItemClick(int32_t item) {
  const CSecondaryBuildItem& i = m_items[size_t(item)];
  // A weapon that lacks research cannot be ordered by a left click; Ctrl with the right button
  // orders its research.
  if (i.researchMissing) return;
  CCommand* order = NewOrder(eCommandBuildSpecialWeapon);
  if (!order) return;
  order->m_ParamIDs[0] = m_producer;
  order->m_ParamIDs[1] = i.typeId;
  IssueTo(g_launcher, order);
}

void CSecondaryBuildList::OnItemRightClick(int32_t item) {
  if (!Ctrl()) return;
  const CSecondaryBuildItem& i = m_items[size_t(item)];
  OrderMissingResearch(i.typeId, i.researchMissing != 0);
}

void CSecondaryBuildList::CatchUpWithTick() {
  if (!TickMoved()) return;
  const int32_t idle = HasIdleLauncher();
  // The answer is compared with the last one, so the cells are touched only when a launcher became
  // idle or the last idle one got busy.
  if (idle == m_idle) return;
  m_idle = idle;
  for (int32_t i = 0; i < CellCount() && m_first + i < GetItemCount(); ++i)
    EnableItem(m_first + i, IsItemEnabled(m_first + i));
}

int32_t CSecondaryBuildList::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_CLOSED) HoldRef(g_launcher, static_cast<CBuilding*>(nullptr));
  return CBuildListPanel::HandleMessage(message, wParam, lParam);
}

void CSecondaryBuildList::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (!first || !IsOpen()) return;
  if (type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_AGENTS) RefreshKeepingScroll();
  else if (type == PLAYER_EVENT_RESEARCH_STATE) UpdateTooltipTexts();
}

std::vector<CProductionQueueItem> CSecondaryQueueList::Collect() { return CollectLauncherItems(g_launcher); }

void CSecondaryQueueList::OnOpen() {
  AnchorBottomRight();
  BuildControls();
  BuildItems();
  RefreshCells(0);
}

int32_t CSecondaryQueueList::GetItemIcon(int32_t item, CIconItemArray& icon) {
  m_iconView = BuildObjectIcon(m_items[size_t(item)].typeId, icon, false, true);
  return icon.IsEmpty() ? 0 : 1;
}

void CSecondaryQueueList::GetItemTexts(int32_t item, CWString* tooltip, CWString* description) {
  *tooltip = GetTypeName(m_items[size_t(item)].typeId);
  *description = CWString();
}

void CSecondaryQueueList::GetItemProgress(int32_t item, int32_t* position, int32_t* maximum) {
  // A ready weapon reports -1 for both values, which hides the bar.
  const CProductionQueueItem& i = m_items[size_t(item)];
  *position = i.looped ? -1 : i.progressPos;
  *maximum = i.looped ? -1 : i.progressMax;
}

void CSecondaryQueueList::OnItemClick(int32_t item) {
  const CProductionQueueItem& i = m_items[size_t(item)];
  // Weapons still in production take no left click; right click cancels them.
  if (!i.looped || !i.producer) return;
  // A finished weapon in the launcher is fired through the launch command, whereas one in the
  // store is an object that can be selected.
  if (i.kind != WEAPON_ITEM_STORED) {
    GameControl::IssueButtonCommand(eCommandLaunchSpecialWeapon, 0, 0, i.producer);
    return;
  }
  // A stored weapon unit of a platform: selected (added with Ctrl or
  // Shift), deselected with Alt.
  CBuilding* launcher = i.producer;
  // The state is read again because the store may have changed since the list was filled; the
  // index is then checked against the present objects.
  LauncherState state;
  if (launcher->GetBuildingKind() != BUILDING_KIND_SPECIAL_WEAPON || !(launcher->RecordInt(BV_FLAGS) & BFLAG_PLATFORM) ||
      !g_launcherHooks.read || !g_launcherHooks.read(launcher, &state) || i.designIndex < 0 ||
      size_t(i.designIndex) >= state.storedObjects.size())
    return;
  CActive* weapon = state.storedObjects[size_t(i.designIndex)];
  // Only a weapon that stands on the grid and belongs to the local player can be selected.
  if (!weapon || !(weapon->m_nFlags & OBJ_ON_GRID) || weapon->m_pPlayer != Local()) return;
  if (Alt())
    GameControl::SelectObject(weapon, 0, 0, 0);
  else
    GameControl::SelectObject(weapon, 1, (BuildPanelModifiers() & (GC_MOD_CTRL | GC_MOD_SHIFT)) ? 1 : 0, 1);
}

void CSecondaryQueueList::OnItemRightClick(int32_t item) {
  const CProductionQueueItem& i = m_items[size_t(item)];
  // The reverse of the left click: ready weapons cannot be cancelled here.
  if (i.looped || !i.producer) return;
  CCommand* order = NewOrder(eCommandCancelSpecialWeapon);
  if (!order) return;
  order->m_ParamIDs[0] = i.typeId;
  IssueTo(i.producer, order);
}

int32_t CSecondaryQueueList::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_CLOSED) m_items.clear();
  if (message == WMSG_TIMER && TickMoved()) {
    std::vector<CProductionQueueItem> scratch = Collect();
    bool same = scratch.size() == m_items.size();
    // Compares what identifies an item, not its progress. The loop stops at the first difference;
    // with equal lists the branch below updates the changed items in place and the scrolling and
    // tooltips stay untouched.
    for (size_t i = 0; same && i < scratch.size(); ++i)
      same = scratch[i].typeId == m_items[i].typeId && scratch[i].index == m_items[i].index &&
             scratch[i].producer == m_items[i].producer && scratch[i].kind == m_items[i].kind &&
             scratch[i].designIndex == m_items[i].designIndex;
    if (!same) {
      m_items.swap(scratch);
      RefreshKeepingScroll(0);
    } else {
      for (size_t i = 0; i < scratch.size(); ++i) {
        CProductionQueueItem& a = m_items[i];
        // The maximum is copied along with either change.
        if (a.progressPos != scratch[i].progressPos || a.looped != scratch[i].looped) {
          a.progressPos = scratch[i].progressPos, a.progressMax = scratch[i].progressMax, a.looped = scratch[i].looped;
          int32_t p, m;
          GetItemProgress(int32_t(i), &p, &m);
          SetItemProgress(int32_t(i), p, m);
          // When production ends, looped turns to 1 and the cell becomes clickable at that moment,
          // without a full refresh.
          EnableItem(int32_t(i), a.looped);
        }
      }
    }
  }
  return CBuildListPanel::HandleMessage(message, wParam, lParam);
}

void CSecondaryQueueList::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (first && IsOpen() && (type == PLAYER_EVENT_RESEARCH_DONE || type == PLAYER_EVENT_AGENTS)) RefreshKeepingScroll();
}

// ===================================================================== build group dialog

int32_t CentreClamped(int32_t centre, int32_t size, int32_t limit) {
  // With a size of 100 and a limit of 1024, a centre of 10 gives -40 and is set to 0, while a
  // centre of 1000 gives 950, reaches past the edge and becomes 924.
  int32_t left = centre - size / 2;
  if (left < 0) left = 0;
  else if (left + size >= limit) left = limit - size;
  return left;
}

CBuildGroupDialog::~CBuildGroupDialog() {
  // WMSG_CLOSED also releases the list but sets m_list to null, so it is not released twice.
  if (m_list) m_list->Release();
}

void CBuildGroupDialog::GetGroupKey(int32_t* type, int32_t* key) const {
  // A design goes before a type and a type before a package. The caller may thus leave fields set
  // that do not apply, as long as the stronger one is right. With none set the key is -1.
  if (m_designId >= 0) *type = GROUP_KEY_DESIGN, *key = m_designId;
  else if (m_typeId) *type = IsInfantry(m_typeId) ? GROUP_KEY_INFANTRY : GROUP_KEY_UNIT, *key = int32_t(m_typeId);
  else if (m_package) *type = GROUP_KEY_PACKAGE, *key = m_package;
  else *type = GROUP_KEY_DESIGN, *key = -1;
}

void CBuildGroupDialog::RefreshGroupButtons() {
  int32_t type, key;
  GetGroupKey(&type, &key);
  const int32_t group = GameControl::GetBuildGroup(type, key);
  // The send flag is asked only for an assigned group. Without a group neither of the two send
  // buttons is checked.
  const int32_t flag = group >= 0 ? GameControl::GetBuildGroupSendFlag(type, key) : 0;
  for (int32_t i = 0; i < 10; ++i)
    if (CInterfaceControl* c = GetControl(BUILD_CELL_FIRST + i)) c->SetState(CSTATE_CHECKED, i == group);
  if (CInterfaceControl* c = GetControl(BUILD_GROUP_SEND_ON)) c->SetState(CSTATE_CHECKED, group >= 0 && flag);
  if (CInterfaceControl* c = GetControl(BUILD_GROUP_SEND_OFF)) c->SetState(CSTATE_CHECKED, group >= 0 && !flag);
}

int32_t CBuildGroupDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Close below may release the last other reference to the dialog while this method still runs.
  UiRef<CInterfaceWindow> keep(this);
  int32_t type, key;
  GetGroupKey(&type, &key);
  switch (message) {
    case WMSG_OPEN:
      if (m_fromList) {
        CInterfaceWindow* first = GetFirstList();
        // The dialog remembers which list it was opened from and counts it, so the comparison on
        // the timer cannot meet a new list at the address of a freed one.
        if (first) first->AddRef();
        if (m_list) m_list->Release();
        m_list = first;
      }
      // The first button stands for all ten: if the template gives it a caption, all get the
      // numbers 1 to 10; if it is blank, the buttons are left without text.
      if (CInterfaceControl* c = GetControl(BUILD_CELL_FIRST); c && !c->GetCaption().IsEmpty())
        for (int32_t i = 0; i < 10; ++i)
          if (CInterfaceControl* b = GetControl(BUILD_CELL_FIRST + i))
            b->SetText(FormatTranslated("translateFormatSelectGroupForBuildUnit", i + 1));
      RefreshGroupButtons();
      break;
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id >= BUILD_CELL_FIRST && id < BUILD_CELL_FIRST + 10) {
        // Buttons have consecutive ids, so the difference is the group, 0 to 9. The buttons are
        // then read back from the game state rather than set by hand.
        GameControl::SetBuildGroupAssignment(type, key, id - BUILD_CELL_FIRST);
        RefreshGroupButtons();
        return 1;
      }
      if (id == BUILD_GROUP_SEND_ON || id == BUILD_GROUP_SEND_OFF) {
        GameControl::SetBuildGroupSendFlag(type, key, id == BUILD_GROUP_SEND_ON ? 1 : 0);
        RefreshGroupButtons();
        return 1;
      }
      break;
    }
    case WMSG_TIMER: {
      const int32_t x = GetMouseX8() / 8, y = GetMouseY8() / 8;
      const RECT& r = m_rect;
      // Leaves a margin of ten scaled units around the dialog, so that a pointer slipping slightly
      // over the edge does not close it.
      const bool near = x >= r.left - ScaleInterfaceX(10) && x < r.right + ScaleInterfaceX(10) &&
                        y >= r.top - ScaleInterfaceY(10) && y < r.bottom + ScaleInterfaceY(10);
      bool stay = near || HitTest(x, y, 0);
      // Opened from a list, the dialog stays while that same list is still the first one;
      // otherwise it stays while there is a command panel. Failing this, or with the pointer too
      // far away, it closes by itself.
      if (stay && m_fromList) stay = m_list && m_list == GetFirstList();
      if (stay && !m_fromList) stay = GetCommandPanel() != nullptr;
      if (!stay) {
        Close();
        return 1;
      }
      break;
    }
    case WMSG_CLOSED:
      if (m_list) m_list->Release();
      m_list = nullptr;
      break;
    default: break;
  }
  return CIngameDialog::HandleMessage(message, wParam, lParam);
}

CBuildGroupDialog* OpenBuildGroupDialog(int32_t fromList, int32_t x, int32_t y, int32_t designId, ParamID typeId,
                                        uint16_t package, int32_t commandType) {
  // Only one such dialog is wanted at a time. The loop ends right after the close, since closing
  // may change the list of windows it walks through.
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i) {
    CInterfaceWindow* w = GetInterfaceWindow(i);
    if (w && w->IsOpen() && w->GetWindowKind() == BUILD_KIND_GROUP_DIALOG) {
      w->Close();
      break;
    }
  }
  auto* d = new CBuildGroupDialog;
  // The fields are filled before Open, because the dialog handles WMSG_OPEN by reading m_fromList
  // and the group key.
  d->m_fromList = fromList;
  d->m_designId = designId;
  d->m_typeId = typeId;
  d->m_package = package;
  d->m_commandType = commandType;
  if (!d->LoadTemplate(BUILD_TEMPLATE_GROUP, nullptr, 1, 0, nullptr) || !d->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    d->Release();
    return nullptr;
  }
  // The size is known once the template is loaded, so the dialog opens first and is then centred
  // on the given point, moved inward where it would leave the screen.
  const RECT r = d->GetRect();
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  d->MoveTo(CentreClamped(x, w, GetInterfaceWidth()), CentreClamped(y, h, GetInterfaceHeight()));
  // Gives up the creation reference. The returned pointer is not counted for the caller, who must
  // not release it.
  d->Release();
  return d;
}
