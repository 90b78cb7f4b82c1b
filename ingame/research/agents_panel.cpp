/*
 * Shows the agents for hire with time, winner and price in the upper slots, and the local player's
 * special units, agents and idle mines as group icons below. Opening reads the slot positions and
 * styles from the template's controls, destroys those and builds its own. After that each new game
 * tick collects both lists afresh and compares them with the stored ones: small changes update in
 * place, others rebuild the controls. Clicks bid for an agent, or select and show group members
 * through indexes kept in each group's record.
 */
#include "ingame/research/agents_panel.h"

#include <algorithm>

#include "engine/Misc/language.h"
#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/units/build_robot.h"
#include "game/units/harvester.h"
#include "game/units/supplier.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/describe/type_description.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "ui/anim_button.h"
#include "ui/frame_style.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace agents_panel_cpp {

// Indexed like the record values from RV_AGENT_EFFECT0 up; a null key means that the effect gets
// no line. The order carries meaning: DescribeAgent treats indexes 0 to 14 as percentages and ties
// 1 and 3 to the player's race.
const char* const kSkillKeys[19] = {
    "translateAgentSkillHarvestSpeedMultiplyPercent",
    "translateAgentSkillBuildBuildingTimeMultiplyPercent",
    nullptr,
    "translateAgentSkillBuildBuildingPriceMultiplyPercent",
    nullptr,
    "translateAgentSkillBuildUnitTimeMultiplyPercent",
    "translateAgentSkillBuildLandUnitPriceMultiplyPercent",
    "translateAgentSkillBuildAirUnitPriceMultiplyPercent",
    "translateAgentSkillBuildInfantryPriceMultiplyPercent",
    "translateAgentSkillResearchTimeMultiplyPercent",
    "translateAgentSkillResearchPriceMultiplyPercent",
    "translateAgentSkillUpgradeCannonsPriceMultiplyPercent",
    "translateAgentSkillBuildSpecialWeaponsTimeMultiplyPercent",
    "translateAgentSkillBuildSpecialWeaponsPriceMultiplyPercent",
    "translateAgentSkillLoadSpecialWeaponsTimeMultiplyPercent",
    "translateAgentSkillInfantryInitExperienceLevel",
    "translateAgentSkillLandUnitCrewInitExperienceLevel",
    "translateAgentSkillAirUnitCrewInitExperienceLevel",
    "translateAgentSkillAddShootAccuracy",
};
// Indexed by the price kind that GetAgentPrice returns.
const char* const kPriceKeys[3] = {"translateAgentHirePriceCrystal", "translateAgentHirePriceMetal",
                                   "translateAgentHirePriceWater"};

// Gives -1 without a player or game player, so callers that shift or index by the race must check
// the range.
int32_t PlayerRace(const CPlayer* player) {
  const CGamePlayer* g = player ? player->GetGamePlayer() : nullptr;
  return g ? g->m_nRace : -1;
}

bool NoAuctions(const CPlayer* player) {
  return (uint32_t(GetRaceValue(PlayerRace(player), RACE_VALUE_FLAGS)) & RACE_FLAG_NO_AUCTIONS) != 0;
}

// At least 1, since the callers divide by it.
int32_t TicksPerSecond() { return std::max(CGame::m_nTicksPerSecond, 1); }

// The right and bottom edges are outside, so that two icons that touch do not both claim the
// shared edge.
bool Contains(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A unit of the own race (its design in the race table of its owner) whose
// type has a load capacity and whose load has reached it.
bool IsFullCarrier(CActive* object) {
  auto* unit = dynamic_cast<CUnit*>(object);
  if (!unit || unit->GetRaceOfTemplate() != PlayerRace(dynamic_cast<const CPlayer*>(unit->m_pPlayer))) return false;
  const int32_t capacity = unit->GetLoadCapacity();
  return capacity > 0 && unit->GetLoad() >= capacity;
}

// The agent is the one its world registered for its type.
bool IsRegisteredAgent(CActive* agent) {
  const CWorldAgents* agents = WorldAgents(dynamic_cast<const CWorld*>(agent->m_pWorld));
  return agents && agents->IsRegisteredAgent(agent);
}

// A build robot's design of its owner's race.
bool IsOwnRaceRobot(CActive* unit) {
  auto* r = dynamic_cast<CBuildRobot*>(unit);
  return r && r->IsSameRaceAsOwner();
}

// The group kind of a unit; 0 when it belongs to none. A harvester,
// supplier, build robot or agent is tested for its own kind only, a hero
// that is no agent is kind 6, and a unit without a kind so far may be a
// full carrier.
int32_t UnitKind(CActive* unit) {
  const uint32_t cls = unit->GetClassID();
  int32_t kind = 0;
  if (IsClassOf(cls, CLASS_AGENT)) {
    // Under REGISTERED_AGENTS_ONLY an agent its world did not register gets no kind here, yet can
    // still be listed as a full carrier further down.
    if (!(CGame::m_nInterfaceLockMask & REGISTERED_AGENTS_ONLY) || IsRegisteredAgent(unit)) kind = GROUP_AGENT;
  } else if (IsClassOf(cls, CLASS_HERO)) {
    kind = GROUP_HERO;
  } else if (cls == CLASS_HARVESTER) {
    auto* h = dynamic_cast<CHarvester*>(unit);
    if (h && h->IsAvailable() && h->IsSameRaceAsOwner()) kind = GROUP_HARVESTERS;
  } else if (cls == CLASS_SUPPLIER) {
    auto* s = dynamic_cast<CSupplier*>(unit);
    if (s && s->IsSameRaceAsOwner()) kind = GROUP_SUPPLIERS;
  } else if (cls == CLASS_BUILD_ROBOT) {
    // Bit 2 of the record's robot flags admits a robot whatever its race; otherwise its design
    // must be of the owner's race.
    if ((GetParamInt(unit->m_nParamID, RV_ROBOT_FLAGS) & 2) || IsOwnRaceRobot(unit)) kind = GROUP_BUILD_ROBOTS;
  }
  if (!kind && IsFullCarrier(unit)) kind = GROUP_FULL_CARRIERS;
  return kind;
}

bool IdleSpecialBuilding(CActive* object) {
  auto* b = dynamic_cast<CBuilding*>(object);
  return b && b->GetBuildingKind() == BUILDING_KIND_MINE && !b->IsWorking();
}

// Kinds kept together count members in one record; kind 2 by type.
bool SameRecord(const AgentsGroup& g, int32_t kind, ParamID type) {
  if (g.kind != kind) return false;
  if (kind == GROUP_FULL_CARRIERS) return g.type == type;
  // Heroes and agents do not merge, so two of the same type still take a record each, with a count
  // of 1.
  return kind != GROUP_HERO && kind != GROUP_AGENT;
}

// ownRace: the object's design belongs to its owner's race (build robots:
// the one record takes the type of the first own-race robot after robots of
// other races).
void Insert(std::vector<AgentsGroup>& groups, int32_t kind, ParamID type, bool ownRace = false) {
  for (AgentsGroup& g : groups)
    if (SameRecord(g, kind, type)) {
      ++g.count;
      if (kind == GROUP_BUILD_ROBOTS && ownRace && !g.ownRace) g.type = type, g.ownRace = true;
      return;
    }
  const bool byType = kind == GROUP_FULL_CARRIERS || kind == GROUP_HERO || kind == GROUP_AGENT;
  auto it = std::find_if(groups.begin(), groups.end(), [&](const AgentsGroup& g) {
    // Keeps the list sorted by kind and, for the kinds listed by type, by type as an unsigned
    // number. With full carriers of types 5 and 9 present, type 7 goes between them. RefreshGroups
    // compares by index and relies on this steady order.
    return g.kind > kind || (g.kind == kind && byType && uint32_t(g.type) >= uint32_t(type));
  });
  AgentsGroup group{kind, type, 1, 0, 0, 0, 0};
  group.ownRace = ownRace;
  groups.insert(it, group);
}

}  // namespace agents_panel_cpp

// Classifies the units first and the buildings second; the place in the result comes from Insert
// and not from the order of the loops. A null player gives an empty list, and null entries in the
// player's lists are skipped.
std::vector<AgentsGroup> CollectAgentGroups(const CPlayer* player) {
  using namespace agents_panel_cpp;
  std::vector<AgentsGroup> groups;
  if (!player) return groups;
  for (CActive* unit : player->m_arrUnits)
    if (unit)
      if (const int32_t kind = UnitKind(unit))
        Insert(groups, kind, unit->m_nParamID, kind == GROUP_BUILD_ROBOTS && IsOwnRaceRobot(unit));
  for (CActive* building : player->m_arrBuildings)
    if (building && IdleSpecialBuilding(building)) Insert(groups, GROUP_IDLE_BUILDINGS, building->m_nParamID);
  return groups;
}

// Must sort objects the same way as CollectAgentGroups does. If the two part, an icon's count no
// longer fits the members that its clicks walk through.
bool IsGroupMember(const AgentsGroup& group, CActive* object) {
  using namespace agents_panel_cpp;
  if (!object) return false;
  // Idle mines share one record whatever their type, so group.type is not compared.
  if (group.kind == GROUP_IDLE_BUILDINGS) return IdleSpecialBuilding(object);
  const int32_t kind = UnitKind(object);
  if (kind != group.kind) return false;
  return kind == GROUP_FULL_CARRIERS || kind == GROUP_HERO || kind == GROUP_AGENT ? object->m_nParamID == group.type
                                                                                   : true;
}

// One entry per record for hire, in record order; RestoreAgentsPanelEntries pairs the two by
// index. The player matters only for the race test. The price stored is the one before the
// player's own terms, which UpdateAuctionTexts applies.
std::vector<AgentAuction> CollectAgentAuctions(const CPlayer* player) {
  std::vector<AgentAuction> list;
  CWorld* world = CGame::m_pActiveWorld;
  CAgentLists* agents = world ? AgentLists(world) : nullptr;
  if (!agents || agents_panel_cpp::NoAuctions(player)) return list;
  for (const CAgentRecord& r : agents->m_arrAgentsForHire.records) {
    AgentAuction a;
    a.type = r.m_nAgentId;
    a.running = r.m_bHirePending ? 1 : 0;
    // Until a hire is pending there is no bidder, marked by -1, and the remaining time is 0.
    a.bidder = r.m_bHirePending ? r.m_nHirePlayer : -1;
    int32_t price = 0, hirer = -1, paid = 0;
    agents->GetAgentHirePrice(r.m_nAgentId, &price, &hirer, &paid);
    a.price = price;
    a.remaining = r.m_bHirePending ? r.m_nArrivalTicks : 0;
    list.push_back(a);
  }
  return list;
}

// Builds the tooltip from the name, a description for agents on offer, the reputation line, the
// contract time and the skills. With hired set, description and reputation are left out and the
// time is what remains of the running contract.
CWString DescribeAgent(ParamID type, int32_t hired, const CPlayer* player) {
  using namespace agents_panel_cpp;
  const CWString name = GetTypeName(type);
  CWString text = name;
  const CParamRecord* record = GetParamRecord(type);
  if (!hired && record && record->GetName()) {
    CString key("translateDescription");
    key += record->GetName();
    if (HasTranslation(key.c_str())) {
      CWString description;
      Translate(description, key.c_str());
      text = FormatTranslated("translateObjectNameDescriptionFormat", name.c_str(), NewlinesToBreaks(description).c_str());
    }
  }
  CWString extra;
  // Ends each line with a newline; the last one is taken off again before the lines are joined to
  // the text.
  const auto line = [&extra](const CWString& s) {
    extra += s;
    extra += u"\n";
  };
  if (!hired && player) {
    int32_t reputation = 0, change = 0;
    player->GetAgentPriceModifier(type, &reputation, &change);
    // The price change is named only when both reputation and change are nonzero; a zero
    // reputation has a text of its own.
    if (reputation && change) line(FormatTranslated("translateAgentPlayerReputationPrice", reputation, change));
    else if (reputation) line(FormatTranslated("translateAgentPlayerReputation", reputation));
    else line(FormatTranslated("translateAgentPlayerReputationZero", 0));
  }
  const int32_t tps = TicksPerSecond();
  // The full contract length from the record, in whole seconds. At 20 ticks a second, 3000 ticks
  // are 150 seconds, shown as 2 and 30.
  int32_t seconds = GetParamInt(type, RV_AGENT_CONTRACT_TICKS) / tps;
  // A hired agent found in the world replaces the full length by its remaining ticks; if it is not
  // found, the full length stays.
  if (hired && CGame::m_pActiveWorld)
    if (CAgentLists* agents = AgentLists(CGame::m_pActiveWorld))
      if (const CAgentRecord* r = agents->m_arrAgentsInWorld.Find(type)) seconds = r->m_nContractTicks / tps;
  line(FormatTranslated("translateAgentHireTimeMinSec", seconds / 60, seconds % 60));
  // The range check keeps the shift defined. An unknown race gives 0, which matches no mask, so
  // the two skills tied to a race are dropped.
  const int32_t raceBit = PlayerRace(player) >= 0 && PlayerRace(player) < 32 ? int32_t(1u << PlayerRace(player)) : 0;
  for (int32_t i = 0; i < 19; ++i) {
    const char* key = kSkillKeys[i];
    int32_t v = GetParamInt(type, RV_AGENT_EFFECT0 + i);
    if (!key || !v) continue;
    if (i == 1 && !(GetParamInt(type, RV_AGENT_RACE_MASK_A) & raceBit)) continue;
    if (i == 3 && !(GetParamInt(type, RV_AGENT_RACE_MASK_B) & raceBit)) continue;
    const bool percent = i < 15;
    // Percentages are stored as the share of the normal value and shown as the difference: 80
    // becomes -20 and 120 becomes 20. As 0 already means no effect and was skipped above, 1 stands
    // for a share of zero and is shown as -100.
    if (percent && v == 1) v = 0;
    line(FormatTranslated(key, percent ? v - 100 : v));
  }
  if (!extra.IsEmpty()) {
    std::u16string s(extra.c_str());
    s.pop_back();
    extra = CWString(s.c_str());
  }
  if (extra.IsEmpty()) return text;
  // Text with a paragraph tag is rich text, where a plain newline would not break the line, so the
  // joint and the added lines use break tags. Other text keeps newlines.
  if (std::u16string_view(text.c_str()).find(u"<p") != std::u16string_view::npos) {
    text += u"<br>";
    text += NewlinesToBreaks(extra);
  } else {
    text += u"\n";
    text += extra;
  }
  return text;
}

// Takes two columns of five slots and lengthens each by half of the auction slots saved out of
// six. With 2 auction slots each column gains 2, which makes 14 in all. A list that does not hold
// ten, or six or more auction slots, comes back unchanged.
std::vector<RECT> GrowGroupSlots(const std::vector<RECT>& ten, int32_t auctionSlots) {
  if (ten.size() != 10 || auctionSlots >= 6) return ten;
  const int32_t m = (6 - auctionSlots) / 2;
  std::vector<RECT> out;
  for (int32_t column = 0; column < 2; ++column) {
    const size_t base = size_t(column * 5);
    for (size_t k = 0; k < 5; ++k) out.push_back(ten[base + k]);
    for (int32_t k = 0; k < m; ++k) {
      const RECT& a = out[out.size() - 2];
      const RECT& b = out[out.size() - 1];
      // The last two slots set the spacing: tops at 100 and 130 give 160, and the next round gives
      // 190. The references point into the vector and end with push_back, so the new rectangle is
      // computed in full before it is added.
      const int32_t dy = b.top - a.top;
      out.push_back(RECT{b.left, b.top + dy, b.right, b.bottom + dy});
    }
  }
  return out;
}

CInterfaceWindow* CreateAgentsPanel() {
  auto* panel = new CAgentsPanel;
  // When either step fails, the creation reference is dropped here, as no one else has taken it.
  if (!panel->LoadTemplate(kAgentsPanelTemplate, nullptr, 0, 0, nullptr) || !panel->Open(nullptr, 0, 0, 0)) {
    panel->Release();
    return nullptr;
  }
  return panel;  // the creation reference goes to the controller's slot
}

CAgentsPanel::~CAgentsPanel() { m_tooltips.Clear(); }

// Height of one text line in the icons: the label style's fixed height or a scaled default, and at
// least 1 so that a label has some height.
int32_t CAgentsPanel::LineHeight() const {
  const CFrameStyle* style = m_labelStyle;
  const int32_t h = style && style->fixedHeight > 0 ? style->fixedHeight : ScaleInterfaceY(10);
  return std::max(h, 1);
}

int32_t CAgentsPanel::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Holds the panel until the return, as a handler may give up the last other reference while the
  // base class still has to see the message.
  UiRef<CInterfaceWindow> keep(this);
  // The mouse position is packed, x in the low and y in the high 16 bits: 0x00640032 is x 50, y
  // 100.
  const int32_t x = int32_t(lParam & 0xFFFF), y = int32_t((uint32_t(lParam) >> 16) & 0xFFFF);
  switch (message) {
    case WMSG_COMMAND: {
      // The control id less the first portrait id is the index in m_auctions; commands from other
      // controls fall outside the range.
      const int32_t i = int32_t(wParam) - AGENTS_PORTRAIT_FIRST;
      if (i >= 0 && i < int32_t(m_auctions.size())) Bid(i);
      break;
    }
    case WMSG_OPEN:
      // The auction area comes first: it sets m_auctionSlots and m_labelStyle, which the group
      // area reads.
      BuildAuctionArea();
      BuildGroupArea();
      break;
    case WMSG_CLOSED:
      m_tooltips.Clear();
      DestroyControlArray(&m_countLabels);
      m_auctions.clear();
      m_groups.clear();
      m_portraitAnims.clear();
      m_groupAnims.clear();
      break;
    case WMSG_TIMER:
      // Several timer messages can fall in one game tick. Comparing ticks saves collecting the
      // lists again, and also makes the portrait animations run by game ticks and stand still when
      // the tick does.
      if (CGame::m_nTick != m_lastTick) {
        m_lastTick = CGame::m_nTick;
        if (CGame::m_pActiveWorld) {
          RefreshAuctions();
          RefreshGroups();
        }
      }
      break;
    case WMSG_LCLICK:
    case WMSG_LBUTTONDBLCLK:
    case WMSG_RCLICK: {
      // Group icons are found by position, since one icon has a different action for each of the
      // three click messages.
      const int32_t g = GroupAt(x, y);
      if (g < 0) break;
      if (message == WMSG_LCLICK) SelectNextInGroup(g);
      else if (message == WMSG_LBUTTONDBLCLK) SelectGroup(g);
      else ShowNextInGroup(g);
      break;
    }
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// The test behind HitTest, ChildFromPoint and OnMouseMove: the panel takes the mouse only on a
// visible portrait or group icon, so the gaps between them do not count as the panel.
bool CAgentsPanel::OverIcon(int32_t x, int32_t y) {
  for (size_t i = 0; i < m_auctions.size(); ++i)
    if (CInterfaceControl* c = GetControl(AGENTS_PORTRAIT_FIRST + int32_t(i)))
      if (c->IsVisible() && agents_panel_cpp::Contains(c->GetRect(), x, y)) return true;
  return GroupAt(x, y) >= 0;
}

int32_t CAgentsPanel::GroupAt(int32_t x, int32_t y) {
  for (size_t g = 0; g < m_groups.size(); ++g)
    if (CInterfaceControl* c = GetControl(AGENTS_GROUP_FIRST + int32_t(g)))
      if (c->IsVisible() && agents_panel_cpp::Contains(c->GetRect(), x, y)) return int32_t(g);
  return -1;
}

// Reports the space in use as three boxes. The upper one grows right and down from the panel's top
// left corner, the lower ones grow right and up from its bottom edge, and the second lower box
// starts where the first ends. A box without visible icons keeps zero width and height.
void CAgentsPanel::GetOccupiedRects(RECT* upper, RECT* lower1, RECT* lower2) {
  const RECT panel = GetRect();
  auto grow = [](RECT* box, const RECT& r) {
    box->right = std::max(box->right, r.right);
    box->bottom = std::max(box->bottom, r.bottom);
    box->top = std::min(box->top, r.top);
  };
  *upper = RECT{panel.left, panel.top, panel.left, panel.top};
  for (size_t i = 0; i < m_auctions.size(); ++i)
    if (CInterfaceControl* c = GetControl(AGENTS_PORTRAIT_FIRST + int32_t(i)); c && c->IsVisible()) {
      const RECT r = c->GetRect();
      upper->right = std::max(upper->right, r.right);
      upper->bottom = std::max(upper->bottom, r.bottom);
    }
  // The first half of the group slots is the first column. With 14 slots and 9 groups, groups 0 to
  // 6 fall in the first box and 7 and 8 in the second.
  const size_t half = std::min(m_groupRects.size() / 2, m_groups.size());
  *lower1 = RECT{panel.left, panel.bottom, panel.left, panel.bottom};
  for (size_t g = 0; g < half; ++g)
    if (CInterfaceControl* c = GetControl(AGENTS_GROUP_FIRST + int32_t(g)); c && c->IsVisible()) grow(lower1, c->GetRect());
  *lower2 = RECT{lower1->right, panel.bottom, lower1->right, panel.bottom};
  for (size_t g = half; g < m_groups.size(); ++g)
    if (CInterfaceControl* c = GetControl(AGENTS_GROUP_FIRST + int32_t(g)); c && c->IsVisible()) grow(lower2, c->GetRect());
}

int32_t CAgentsPanel::HitTest(int32_t x, int32_t y, int32_t flags) {
  return CInterfaceWindow::HitTest(x, y, flags) && OverIcon(x, y) ? 1 : 0;
}

CInterfaceElement* CAgentsPanel::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  return OverIcon(x, y) ? CInterfaceWindow::ChildFromPoint(x, y, onlyEnabled) : nullptr;
}

int32_t CAgentsPanel::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  return OverIcon(x, y) ? CInterfaceWindow::OnMouseMove(x, y, mods) : 0;
}

CStaticControl* CAgentsPanel::MakeLabel(int32_t id, const RECT& r, uint32_t style) {
  return MakeControl<CStaticControl>([&](CStaticControl* c) {
    return c->Create(StaticStateFromStyle(style) | CSTATE_STATIC_NOWRAP, r, m_labelStyle, this, id, PLACE_POPUP);
  });
}

// Makes the controls again from the stored lists without collecting them; a zero flag does
// nothing.
void CAgentsPanel::Rebuild(int32_t flag) {
  if (!flag) return;
  BuildGroupIcons();
  BuildAuctionSlots();
}

// Uses the template's label and portrait controls as models: their styles and rectangles are kept
// and the controls destroyed, which frees the ids for BuildAuctionSlots. It therefore has to run
// once per opening, before any slot is built.
void CAgentsPanel::BuildAuctionArea() {
  m_auctionSlots = 6;
  if (CInterfaceControl* c = GetControl(AGENTS_LABEL_MODEL)) m_labelStyle = c->GetFrameStyle();
  RemoveControl(this, AGENTS_LABEL_MODEL);
  if (CInterfaceControl* c = GetControl(AGENTS_PORTRAIT_FIRST)) m_slotStyle = c->GetFrameStyle();
  m_slotRects.clear();
  for (int32_t i = 0; i < 6; ++i)
    if (CInterfaceControl* c = GetControl(AGENTS_PORTRAIT_FIRST + i)) {
      m_slotRects.push_back(c->GetRect());
      c->Destroy();
    }
  const CPlayer* player = CGame::GetLocalPlayer();
  if (agents_panel_cpp::NoAuctions(player) && m_slotRects.size() > 3) {
    // A race without auctions keeps the template's slots 0 and 3 only. The lower m_auctionSlots
    // then tells BuildGroupArea that the group columns may grow.
    m_slotRects[1] = m_slotRects[3];
    m_slotRects.resize(2);
    m_auctionSlots = 2;
  }
  m_auctions = CGame::m_pActiveWorld ? CollectAgentAuctions(player) : std::vector<AgentAuction>{};
  m_reputations.clear();
  // Kept parallel to m_auctions, because the tooltip text depends on the reputation and a change
  // of it must lead to a rebuild.
  for (const AgentAuction& a : m_auctions) m_reputations.push_back(player ? player->GetAgentReputation(a.type) : 0);
  BuildAuctionSlots();
}

// Drops the old controls and makes a portrait, three labels and a tooltip per offer, for ten
// offers at most. Portrait, labels and animation of an offer share its index, which is how
// UpdateAuctionTexts and StepAnimations find them.
void CAgentsPanel::BuildAuctionSlots() {
  // Clears more portrait ids than are made below, but only ten of each label id.
  for (int32_t i = 0; i < 50; ++i)
    for (int32_t id : {AGENTS_PORTRAIT_FIRST + i, AGENTS_TIME_FIRST + i, AGENTS_WINNER_FIRST + i, AGENTS_PRICE_FIRST + i})
      if (i < 10 || id == AGENTS_PORTRAIT_FIRST + i) {
        // The tooltip goes before the control it belongs to.
        m_tooltips.Remove(id);
        RemoveControl(this, id);
      }
  const CPlayer* player = CGame::GetLocalPlayer();
  const int32_t h = LineHeight();
  m_portraitAnims.clear();
  for (size_t k = 0; k < m_auctions.size() && k < 10; ++k) {
    const int32_t i = int32_t(k);
    if (m_slotRects.empty()) break;
    // Offers beyond the known slots are placed on slot 0.
    const RECT r = k < m_slotRects.size() ? m_slotRects[k] : m_slotRects[0];
    PortraitAnimation anim;
    anim.record = AuctionPortraitAnimation(m_auctions[k].type);
    // A face that animates is drawn live, so that it takes frame changes.
    const uint32_t live = CountPortraitRanges(anim.record) ? 0x10000 : 0;
    auto* portrait = MakeControl<CAnimButtonControl>([&](CAnimButtonControl* c) {
      return c->CreateAnim(0x90000000 | live, r, this, AGENTS_PORTRAIT_FIRST + i, m_slotStyle);
    });
    ShowPortrait(portrait, m_auctions[k].type, LocalTeamNumber());
    StartPortraitAnimation(anim, portrait);
    m_portraitAnims.push_back(anim);
    // Time and winner share the top line of the portrait and differ in style; the price takes the
    // bottom line.
    MakeLabel(AGENTS_TIME_FIRST + i, RECT{r.left, r.top, r.right, r.top + h}, 0x90800002);
    MakeLabel(AGENTS_WINNER_FIRST + i, RECT{r.left, r.top, r.right, r.top + h}, 0x9080000C);
    MakeLabel(AGENTS_PRICE_FIRST + i, RECT{r.left, r.bottom - h, r.right, r.bottom}, 0x90800002);
    m_tooltips.Set(AGENTS_PORTRAIT_FIRST + i, portrait, DescribeAgent(m_auctions[k].type, 0, player));
    UpdateAuctionTexts(i);
  }
}

// Writes only the three labels, so a changed bid or time needs no new controls. An offer nobody
// has bid for gets empty time and winner texts, which clears what an earlier bid left there.
void CAgentsPanel::UpdateAuctionTexts(int32_t i) {
  if (i < 0 || i >= int32_t(m_auctions.size())) return;
  const AgentAuction& a = m_auctions[size_t(i)];
  const CPlayer* player = CGame::GetLocalPlayer();
  const auto set = [this](int32_t id, const CWString& text) {
    if (CInterfaceControl* c = GetControl(id)) c->SetText(text);
  };
  if (a.running) {
    set(AGENTS_TIME_FIRST + i,
        FormatTranslated("translateAgentAuctionTimeLeft", a.remaining / agents_panel_cpp::TicksPerSecond()));
    CWString winner;
    Translate(winner, player && a.bidder == player->GetPlayerNumber() ? "translateAgentAuctionCurrentWinnerOur"
                                                                      : "translateAgentAuctionCurrentWinnerOther");
    set(AGENTS_WINNER_FIRST + i, winner);
  } else {
    set(AGENTS_TIME_FIRST + i, CWString());
    set(AGENTS_WINNER_FIRST + i, CWString());
  }
  if (!player) {
    set(AGENTS_PRICE_FIRST + i, CWString());
    return;
  }
  int32_t price = 0, kind = 0;
  // Turns the stored price into what this player would pay and in which resource. The clamp keeps
  // the kind inside the three keys.
  player->GetAgentPrice(a.type, a.price, &price, &kind);
  set(AGENTS_PRICE_FIRST + i, FormatTranslated(agents_panel_cpp::kPriceKeys[std::clamp(kind, 0, 2)], price));
}

// Compares the offers with the stored ones by place. Equal types and reputations mean that the
// portraits and tooltips still fit, and only the texts of changed entries are written; anything
// else rebuilds the slots.
void CAgentsPanel::RefreshAuctions() {
  const CPlayer* player = CGame::GetLocalPlayer();
  std::vector<AgentAuction> now = CollectAgentAuctions(player);
  // Checking the reputation count as well keeps the index into m_reputations valid in the loop.
  bool same = now.size() == m_auctions.size() && now.size() == m_reputations.size();
  for (size_t i = 0; same && i < now.size(); ++i)
    same = now[i].type == m_auctions[i].type &&
           (player ? player->GetAgentReputation(now[i].type) : 0) == m_reputations[i];
  if (same) {
    for (size_t i = 0; i < now.size(); ++i)
      if (!(now[i] == m_auctions[i])) {
        m_auctions[i] = now[i];
        UpdateAuctionTexts(int32_t(i));
      }
    // Animations step only when the slots stay; a rebuild has just started them anew.
    StepAnimations(m_portraitAnims, AGENTS_PORTRAIT_FIRST);
    return;
  }
  m_auctions = std::move(now);
  m_reputations.clear();
  for (const AgentAuction& a : m_auctions) m_reputations.push_back(player ? player->GetAgentReputation(a.type) : 0);
  BuildAuctionSlots();
}

// Issues the bid as a command instead of changing the player here. The result shows up when a
// later refresh finds the changed record.
void CAgentsPanel::Bid(int32_t i) {
  CPlayer* player = CGame::GetLocalPlayer();
  if (!player || i < 0 || i >= int32_t(m_auctions.size())) return;
  const ParamID type = m_auctions[size_t(i)].type;
  int32_t limit = 0, poor = 0;
  // On refusal the two outputs tell why: limit for too many agents, poor for too few resources.
  if (player->CanBidForAgent(type, &limit, &poor)) {
    auto* order = new CCommand(eCommandPlayerBidAgentAuction);
    order->m_ParamIDs[0] = type;
    GetIngameServices().issueCommand(order);
    // Gives up the reference from new once the command has been handed over.
    order->Release();
    return;
  }
  // A replay's viewer or a network game's observer gets no message about a refused bid. If neither
  // limit nor poor is set, the refusal also stays silent.
  if (CGame::m_bReplayPlaying) return;
  const CGamePlayer* g = player->GetGamePlayer();
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME && g && g->m_bObserver) return;
  if (limit) {
    AddConsoleMessage(FormatTranslated("translateAgentAuctionMessageMaxAgentsCount", player->GetMaxAgents()));
  } else if (poor) {
    CWString text;
    Translate(text, "translateAgentAuctionMessageNotEnoughResources");
    AddConsoleMessage(text);
  }
}

// Reads the template's ten group slots and destroys their controls, so that BuildGroupIcons can
// use the ids. Needs m_auctionSlots from BuildAuctionArea.
void CAgentsPanel::BuildGroupArea() {
  if (CInterfaceControl* c = GetControl(AGENTS_GROUP_FIRST)) m_groupStyle = c->GetFrameStyle();
  std::vector<RECT> ten;
  for (int32_t i = 0; i < 10; ++i)
    if (CInterfaceControl* c = GetControl(AGENTS_GROUP_FIRST + i)) {
      ten.push_back(c->GetRect());
      c->Destroy();
    }
  // The columns grow only if the auction area was really cut down; with too few portrait slots in
  // the template m_auctionSlots stays 6 and the ten slots are used as they are.
  m_groupRects = agents_panel_cpp::NoAuctions(CGame::GetLocalPlayer()) && m_auctionSlots < 6
                     ? GrowGroupSlots(ten, m_auctionSlots)
                     : ten;
  m_groups = CollectAgentGroups(CGame::GetLocalPlayer());
  BuildGroupIcons();
}

// Makes all icons, tooltips and count labels again from m_groups. The groups themselves are not
// touched, so their cycle positions outlast a rebuild.
void CAgentsPanel::BuildGroupIcons() {
  // The bound of 64 matches the limit of the building loop below, so no icon of an earlier build
  // is left behind.
  for (int32_t g = 0; g < 64; ++g) {
    m_tooltips.Remove(AGENTS_GROUP_FIRST + g);
    RemoveControl(this, AGENTS_GROUP_FIRST + g);
  }
  // The count labels have no id of their own: the auction time labels take
  // 2300 up.
  DestroyControlArray(&m_countLabels);
  m_groupAnims.clear();
  const int32_t h = LineHeight();
  const CPlayer* player = CGame::GetLocalPlayer();
  const IngameServices& s = GetIngameServices();
  // Switching tooltips off silences the plain type names; agents keep their description.
  const bool tooltips = !(s.toolTipsDisabled && s.toolTipsDisabled());
  for (size_t k = 0; k < m_groups.size() && !m_groupRects.empty() && k < 64; ++k) {
    const int32_t g = int32_t(k);
    const RECT r = k < m_groupRects.size() ? m_groupRects[k] : m_groupRects[0];
    PortraitAnimation anim;
    anim.record = GroupPortraitAnimation(m_groups[k].type);
    const uint32_t live = CountPortraitRanges(anim.record) ? 0x10000 : 0;
    auto* icon = MakeControl<CAnimButtonControl>([&](CAnimButtonControl* c) {
      return c->CreateAnim(0x90000000 | live, r, this, AGENTS_GROUP_FIRST + g, m_groupStyle);
    });
    ShowGroupIcon(icon, m_groups[k].type, LocalTeamNumber());
    StartPortraitAnimation(anim, icon);
    m_groupAnims.push_back(anim);
    const bool agent = m_groups[k].kind == GROUP_AGENT;
    if (agent) m_tooltips.Set(AGENTS_GROUP_FIRST + g, icon, DescribeAgent(m_groups[k].type, 1, player));
    else if (tooltips) m_tooltips.Set(AGENTS_GROUP_FIRST + g, icon, GetTypeName(m_groups[k].type));
    // A single member needs no number on its icon.
    if (m_groups[k].count >= 2 && icon) {
      const RECT lr{r.left, r.bottom - h, r.right, r.bottom};
      auto* label = MakeControl<CStaticControl>([&](CStaticControl* c) {
        if (!c->Create(StaticStateFromStyle(0x90800002) | CSTATE_STATIC_NOWRAP, lr, m_labelStyle, this, 0, PLACE_POPUP))
          return 0;
        c->SetText(FormatTranslated("translateUnitsListCountFormat", m_groups[k].count));
        return 1;
      });
      if (label) {
        // The list holds a reference of its own, since it is the only way to reach these labels
        // again for their removal.
        label->AddRef();
        m_countLabels.push_back(label);
      }
    }
  }
}

// While kinds and types agree place by place, only the counts are copied into the stored records.
// Replacing them would set the cycle positions back to 0, so that clicks would start at the first
// member again.
void CAgentsPanel::RefreshGroups() {
  std::vector<AgentsGroup> now = CollectAgentGroups(CGame::GetLocalPlayer());
  bool same = now.size() == m_groups.size();
  for (size_t g = 0; same && g < now.size(); ++g)
    same = now[g].kind == m_groups[g].kind && now[g].type == m_groups[g].type;
  if (same) {
    bool counts = false;
    for (size_t g = 0; g < now.size(); ++g)
      if (now[g].count != m_groups[g].count) {
        // A changed count rebuilds the icons, because the label exists only from two members up.
        m_groups[g].count = now[g].count;
        counts = true;
      }
    if (!counts) {
      StepAnimations(m_groupAnims, AGENTS_GROUP_FIRST);
      return;
    }
  } else {
    m_groups = std::move(now);
  }
  BuildGroupIcons();
}

// Each face steps its animation and starts another random one at its end.
void CAgentsPanel::StepAnimations(std::vector<PortraitAnimation>& anims, int32_t firstId) {
  for (size_t i = 0; i < anims.size(); ++i) {
    auto* button = dynamic_cast<CAnimButtonControl*>(GetControl(firstId + int32_t(i)));
    if (!StepPortraitAnimation(anims[i], button)) StartPortraitAnimation(anims[i], button);
  }
}

// Lists the members anew in the order of the player's list at each call, as units may have come or
// gone since the last refresh. An index past the end gives the first member: index 3 of three
// members gives member 0.
CActive* CAgentsPanel::MemberAt(const AgentsGroup& group, int32_t index) {
  const CPlayer* player = CGame::GetLocalPlayer();
  if (!player) return nullptr;
  std::vector<CActive*> members;
  const auto& list = group.kind == GROUP_IDLE_BUILDINGS ? player->m_arrBuildings : player->m_arrUnits;
  for (CActive* a : list)
    if (IsGroupMember(group, a)) members.push_back(a);
  if (members.empty()) return nullptr;
  return index >= 0 && index < int32_t(members.size()) ? members[size_t(index)] : members[0];
}

namespace agents_panel_cpp {
// A unit inside a carrier stands for its carrier; objects off the map or
// not alive are skipped.
CActive* Representative(CActive* object) {
  if (!object) return nullptr;
  // Follows one carrier only, and that carrier must itself pass the test below. Without a carrier
  // the object is judged as it is.
  if ((object->m_nFlags & 0x1000u) && !(object->m_nFlags & OBJ_ON_GRID))
    if (auto* carrier = dynamic_cast<CActive*>(object->GetCarrier())) object = carrier;
  if (!(object->m_nFlags & OBJ_ON_GRID) || !(object->m_nFlags & OBJ_LIVE)) return nullptr;
  return object;
}

void SelectMember(CActive* object, int32_t add, int32_t alt) {
  CActive* o = Representative(object);
  if (!o) return;
  // Adding outweighs Alt: the second call is reached only with Alt held and nothing to add to.
  if (add || !alt) GameControl::SelectObject(o, 1, add, 0);
  else GameControl::SelectObject(o, 0, 0, 0);
}
}  // namespace agents_panel_cpp

void CAgentsPanel::SelectNextInGroup(int32_t g) {
  if (g < 0 || g >= int32_t(m_groups.size())) return;
  AgentsGroup& group = m_groups[size_t(g)];
  // Also keeps the modulo below from dividing by zero.
  if (group.count < 1) return;
  CActive* member = MemberAt(group, group.leftCycle);
  if (!member) return;
  group.lastLeft = group.leftCycle;
  group.leftCycle = (group.leftCycle + 1) % group.count;
  // If the right cycle stood at the member just selected it stays, so a right click shows that
  // one; otherwise it follows the left cycle. In a fresh group of three the first left click takes
  // member 0 and leaves right at 0; the second takes member 1 and moves right to 2.
  if (group.lastLeft != group.rightCycle) group.rightCycle = group.leftCycle;
  agents_panel_cpp::SelectMember(member, IsCtrlOrShiftDown(), IsAltDown());
}

// Moves the camera through the members and leaves the selection alone. Its index is separate from
// that of the left clicks, but each pulls the other along.
void CAgentsPanel::ShowNextInGroup(int32_t g) {
  if (g < 0 || g >= int32_t(m_groups.size())) return;
  AgentsGroup& group = m_groups[size_t(g)];
  if (group.count < 1) return;
  CActive* member = MemberAt(group, group.rightCycle);
  if (!member) return;
  const int32_t used = group.rightCycle;
  group.lastRight = used;
  group.rightCycle = (group.rightCycle + 1) % group.count;
  // Showing a member that is neither the next nor the last one selected makes it the next for a
  // left click. With left at 1 and last left 0, showing member 2 sets left to 2, while showing 0
  // or 1 changes nothing.
  if (used != group.leftCycle && used != group.lastLeft) group.leftCycle = used;
  if (CActive* shown = agents_panel_cpp::Representative(member)) GameControl::CenterCameraOnObject(shown);
}

void CAgentsPanel::SelectGroup(int32_t g) {
  if (g < 0 || g >= int32_t(m_groups.size())) return;
  const AgentsGroup& group = m_groups[size_t(g)];
  // Buildings are not selected as a group; a single click still reaches them one at a time.
  if (group.count < 1 || group.kind == GROUP_IDLE_BUILDINGS) return;
  const CPlayer* player = CGame::GetLocalPlayer();
  if (!player) return;
  const int32_t ctrl = IsCtrlOrShiftDown();
  // Ctrl or Shift switches Alt off, as adding to the selection takes precedence.
  const int32_t alt = ctrl ? 0 : IsAltDown();
  bool first = true;
  // Walks a copy, so that a change to the player's unit list while selecting cannot upset the
  // loop.
  const std::vector<CActive*> units = player->m_arrUnits;
  for (CActive* a : units) {
    if (!IsGroupMember(group, a)) continue;
    // The keys apply to the first member; the later ones are added, or each would replace the one
    // before.
    agents_panel_cpp::SelectMember(a, first ? ctrl : 1, first ? alt : 0);
    first = false;
  }
}

// Appends one agent and one unit per shown offer, in the panel's order. An offer without a record
// or object yields null and still takes its place, since RestoreAgentsPanelEntries matches such
// entries by index.
void ListAgentsPanelEntries(std::vector<CStoreable*>* agents, std::vector<CStoreable*>* units) {
  CAgentsPanel* panel = nullptr;
  for (int32_t i = 0; i < GetInterfaceWindowCount() && !panel; ++i)
    panel = dynamic_cast<CAgentsPanel*>(GetInterfaceWindow(i));
  if (!panel) return;
  CWorld* world = CGame::m_pActiveWorld;
  CAgentLists* lists = world ? AgentLists(world) : nullptr;
  for (const AgentAuction& a : panel->GetAuctions()) {
    const CAgentRecord* r = lists ? lists->m_arrAgentsForHire.Find(a.type) : nullptr;
    agents->push_back(r ? static_cast<CStoreable*>(r->m_pAgent) : nullptr);
    units->push_back(r ? static_cast<CStoreable*>(r->m_pUnit) : nullptr);
  }
}

// Rebuilds the panel's offers from saved agent objects, using the current prices and times. The
// unit list is not used. Gives the number of offers the panel then holds, or 0 without a panel.
int32_t RestoreAgentsPanelEntries(const std::vector<CStoreable*>& agents, const std::vector<CStoreable*>&) {
  CAgentsPanel* panel = nullptr;
  for (int32_t i = 0; i < GetInterfaceWindowCount() && !panel; ++i)
    panel = dynamic_cast<CAgentsPanel*>(GetInterfaceWindow(i));
  if (!panel) return 0;
  CWorld* world = CGame::m_pActiveWorld;
  CAgentLists* lists = world ? AgentLists(world) : nullptr;
  const std::vector<AgentAuction> offered = CollectAgentAuctions(CGame::GetLocalPlayer());
  // An entry with an agent object is the offer that still holds that object;
  // one without (an offer no agent was made for yet) is the offer at its
  // place, when that holds none either.
  std::vector<AgentAuction> shown;
  // Offers and records run in the same order, so one index serves both. The smaller size bounds
  // it, and for a race without auctions the offers are empty, which makes n 0.
  const size_t n = lists ? std::min(offered.size(), lists->m_arrAgentsForHire.records.size()) : 0;
  for (size_t i = 0; i < agents.size(); ++i) {
    CStoreable* agent = agents[i];
    // n means not found; such an entry is left out of the result.
    size_t at = n;
    if (agent) {
      for (at = 0; at < n && lists->m_arrAgentsForHire.records[at].m_pAgent != agent; ++at) {
      }
    } else if (i < n && !lists->m_arrAgentsForHire.records[i].m_pAgent) {
      at = i;
    }
    if (at < n) shown.push_back(offered[at]);
  }
  panel->RestoreAuctions(shown);
  return int32_t(panel->GetAuctions().size());
}

// Takes the list as given and draws it. The next refresh compares it with the current offers and
// rebuilds if types or order differ.
void CAgentsPanel::RestoreAuctions(const std::vector<AgentAuction>& auctions) {
  const CPlayer* player = CGame::GetLocalPlayer();
  m_auctions = auctions;
  m_reputations.clear();
  for (const AgentAuction& a : m_auctions) m_reputations.push_back(player ? player->GetAgentReputation(a.type) : 0);
  BuildAuctionSlots();
}

void InstallAgentsPanelRects() {
  IngameServices s = GetIngameServices();
  // Answers for the first visible agents panel. With none it returns 0 and leaves the three
  // rectangles unwritten, so the caller has to check the result before using them.
  s.agentsPanelRects = [](RECT* upper, RECT* lower1, RECT* lower2) -> int32_t {
    for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
      if (auto* panel = dynamic_cast<CAgentsPanel*>(GetInterfaceWindow(i)); panel && panel->IsVisible()) {
        panel->GetOccupiedRects(upper, lower1, lower2);
        return 1;
      }
    return 0;
  };
  SetIngameServices(s);
}
