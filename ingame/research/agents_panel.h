// The agents panel at the left edge of the game screen: the auction area
// (agents offered for hire: time left, whether the local player bids
// highest, the next bid's price; a click bids with order 146) and the
// group area (one icon per group of the local player's harvesters,
// suppliers, build robots, heroes, agents, full carriers and idle special
// buildings; clicks select and cycle, a right click centres the camera).
// Clicks on its transparent parts reach the game view.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/windows/ingame_dialog.h"

class CActive;
class CStoreable;
class CAnimButtonControl;
class CPlayer;

constexpr int32_t kAgentsPanelTemplate = 15599;
enum : int32_t {
  AGENTS_PORTRAIT_FIRST = 2250,
  AGENTS_LABEL_MODEL = 2300,
  AGENTS_TIME_FIRST = 2300,
  AGENTS_WINNER_FIRST = 2350,
  AGENTS_PRICE_FIRST = 2360,
  AGENTS_GROUP_FIRST = 2400,
  AGENTS_COUNT_FIRST = 2300,
};

// One auction entry as the panel shows it.
struct AgentAuction {
  ParamID type = 0;
  int32_t running = 0, bidder = -1, price = 0, remaining = 0;
  bool operator==(const AgentAuction&) const = default;
};

// A group of the local player's special objects.
struct AgentsGroup {
  int32_t kind = 0;
  ParamID type = 0;
  int32_t count = 0;
  int32_t leftCycle = 0, rightCycle = 0, lastLeft = 0, lastRight = 0;
  // The record's type is of the owner's race (build robots).
  bool ownRace = false;
};
enum : int32_t {
  GROUP_IDLE_BUILDINGS = 1,
  GROUP_FULL_CARRIERS = 2,
  GROUP_HARVESTERS = 3,
  GROUP_SUPPLIERS = 4,
  GROUP_BUILD_ROBOTS = 5,
  GROUP_HERO = 6,
  GROUP_AGENT = 7,
};

// The player's groups, sorted by kind and, for kinds 2, 6 and 7, by type.
std::vector<AgentsGroup> CollectAgentGroups(const CPlayer* player);
// Whether the object belongs to the group (heroes and agents: the object
// that made the group, by position among the kind's members).
bool IsGroupMember(const AgentsGroup& group, CActive* object);
// The agents offered for hire in the active world (none for a race with
// the no-auction flag).
std::vector<AgentAuction> CollectAgentAuctions(const CPlayer* player);
// The tooltip text of an agent type (not hired: with its description and
// the player's reputation).
CWString DescribeAgent(ParamID type, int32_t hired, const CPlayer* player);
// Slot rectangles of the group area grown into the auction area's free
// space: m = (6 - auction slots) / 2 more per column.
std::vector<RECT> GrowGroupSlots(const std::vector<RECT>& tenSlots, int32_t auctionSlots);

class CAgentsPanel : public CIngameDialog {
 public:
  ~CAgentsPanel() override;
  int32_t GetWindowKind() override { return PANEL_KIND_AGENTS; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t HitTest(int32_t x, int32_t y, int32_t flags) override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;

  void Rebuild(int32_t flag);
  void Bid(int32_t index);
  void SelectNextInGroup(int32_t g);
  void SelectGroup(int32_t g);
  void ShowNextInGroup(int32_t g);
  void RefreshAuctions();
  void RefreshGroups();
  // The auction area shows these entries (the world's current values).
  void RestoreAuctions(const std::vector<AgentAuction>& auctions);

  const std::vector<AgentAuction>& GetAuctions() const { return m_auctions; }
  const std::vector<AgentsGroup>& GetGroups() const { return m_groups; }
  int32_t GetAuctionSlotCount() const { return m_auctionSlots; }
  int32_t GetGroupSlotCount() const { return int32_t(m_groupRects.size()); }
  // The boxes of the visible portraits (upper) and of the first and second
  // half of the visible group icons (lower 1 and 2), for windows that keep
  // clear of the panel.
  void GetOccupiedRects(RECT* upper, RECT* lower1, RECT* lower2);

 private:
  void BuildAuctionArea();
  void BuildAuctionSlots();
  void UpdateAuctionTexts(int32_t i);
  void BuildGroupArea();
  void BuildGroupIcons();
  int32_t GroupAt(int32_t x, int32_t y);
  bool OverIcon(int32_t x, int32_t y);
  CActive* MemberAt(const AgentsGroup& group, int32_t index);
  CStaticControl* MakeLabel(int32_t id, const RECT& r, uint32_t style);
  int32_t LineHeight() const;
  void StepAnimations(std::vector<PortraitAnimation>& anims, int32_t firstId);

  int32_t m_lastTick = -1;
  int32_t m_auctionSlots = 6;
  std::vector<int32_t> m_reputations;
  std::vector<AgentAuction> m_auctions;
  std::vector<RECT> m_slotRects, m_groupRects;
  const CFrameStyle* m_slotStyle = nullptr;
  const CFrameStyle* m_labelStyle = nullptr;
  const CFrameStyle* m_groupStyle = nullptr;
  std::vector<AgentsGroup> m_groups;
  // The face animations of the portraits and of the group icons, by slot.
  std::vector<PortraitAnimation> m_portraitAnims, m_groupAnims;
  std::vector<CInterfaceControl*> m_countLabels;  // counted
  CControlTooltips m_tooltips;
};

// The controller's creator of the panel.
CInterfaceWindow* CreateAgentsPanel();

// The shown entries' agent and unit references (the world's records for
// hire; null where a record has none), for the saved panel block. Nothing
// without a panel.
void ListAgentsPanelEntries(std::vector<CStoreable*>* agents, std::vector<CStoreable*>* units);
// A loaded game's entries back into the panel, in the loaded order: an entry
// naming an agent object shows the offer that still holds it, one without
// the offer at its place that holds none; the others are skipped. Answers
// the number of entries shown.
int32_t RestoreAgentsPanelEntries(const std::vector<CStoreable*>& agents, const std::vector<CStoreable*>& units);

// Fills the in-game service that reports the shown panel's occupied boxes.
void InstallAgentsPanelRects();
