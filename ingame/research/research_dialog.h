// The research tree: the local player's researches of his race as picture
// buttons at the positions their records give, joined to their parent
// research by lines; a click orders, holds or resumes a research, a right
// click cancels it. The tree scrolls with four buttons, a drag with the
// right or middle button and the wheel.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/controller/ingame_control.h"
#include "ingame/research/research_status.h"
#include "ingame/windows/ingame_dialog.h"

class CExtendedTooltip;
class CGamePlayer;
class CTextLabel;

constexpr int32_t kResearchTemplate = 15573;
constexpr int32_t DIALOG_KIND_RESEARCH_TREE = 301;
// The control id ranges leave room for this many items.
constexpr int32_t kMaxResearchItems = 1000;

enum : int32_t {
  RES_TREE_AREA = 1028,
  RES_ITEM_LARGE = 10000,
  RES_ITEM_SMALL = 10001,
  RES_BAR_LARGE = 1102,
  RES_BAR_SMALL = 1103,
  RES_LABEL_LARGE = 13000,
  RES_LABEL_SMALL = 13001,
  RES_CLOSE = 1417,
  RES_HIDE_ON = 1418,
  RES_HIDE_OFF = 1419,
  RES_PAUSED_LABEL = 1034,
  RES_SCROLL_LEFT = 9252,
  RES_SCROLL_RIGHT = 9253,
  RES_SCROLL_UP = 9254,
  RES_SCROLL_DOWN = 9255,
  RES_ITEM_FIRST = 10000,
  RES_BAR_FIRST = 11000,
  RES_LABEL_FIRST = 13000,
};

struct ResearchTreeNode {
  ResearchID research = 0;
  ResearchStatus status;
  int32_t parent = -1;  // node index, -1 for a root
  std::vector<int32_t> children;
  RECT rect{0, 0, 0, 0};  // relative to the tree area's origin
  POINT lineStart{0, 0}, lineEnd{0, 0};
  int32_t item = -1;  // creation index k
  bool inView = false;
  bool hiddenByFilter = false;
};

// The tree of a player's race: nodes in research order, each with the node
// of its first prerequisite as parent. A research listing only itself, one
// of another race, one blocked for the player, one whose first prerequisite
// left the tree and one on a cycle of first prerequisites are left out; at
// most kMaxResearchItems nodes are made. Exposed for tests.
std::vector<ResearchTreeNode> BuildResearchTree(const CGamePlayer* player, std::vector<int32_t>* roots);

class CResearchDialog : public CIngameDialog, public CGameEventListener {
 public:
  ~CResearchDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_RESEARCH_TREE; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  void Draw() override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  void ScrollTo(int32_t x, int32_t y);
  void ScrollLeft();
  void ScrollRight();
  void ScrollUp();
  void ScrollDown();
  void SetHideUnavailable(int32_t on);
  void UpdateItems();
  // The order of a click (132, 134, 135) or right click (133) on item k.
  void OrderResearch(int32_t item);
  void CancelResearch(int32_t item);

  const std::vector<ResearchTreeNode>& Nodes() const { return m_nodes; }
  // Node index of item k.
  int32_t NodeOfItem(int32_t item) const;
  int32_t ItemOfResearch(ResearchID research) const;
  int32_t ScrollX() const { return m_scrollX; }
  int32_t ScrollY() const { return m_scrollY; }
  int32_t ContentWidth() const { return m_contentW; }
  int32_t ContentHeight() const { return m_contentH; }
  int32_t ScrollStep() const { return m_step; }
  const RECT& TreeArea() const { return m_area; }

 private:
  void OnOpen();
  void OnClosed();
  void Layout();
  void CreateItem(int32_t node);
  void ApplyItem(int32_t node, bool created);
  void UpdateScrollButtons();
  void SetBar(int32_t node);
  void SetQueueLabel(int32_t node);
  void SetTooltip(int32_t node);
  RECT ItemRect(int32_t node) const;
  bool UsesLargePrototype(int32_t node) const;
  void Issue(int32_t type, int32_t node);

  CDialogPause m_pause;
  std::vector<ResearchTreeNode> m_nodes;
  std::vector<int32_t> m_roots, m_items;  // items: node index by creation order
  RECT m_area{0, 0, 0, 0};
  int32_t m_contentW = 0, m_contentH = 0, m_step = 1, m_scrollX = 0, m_scrollY = 0;
  RECT m_large{0, 0, 45, 45}, m_small{0, 0, 20, 20};
  RECT m_barLarge{0, 0, 41, 15}, m_barSmall{0, 0, 20, 9}, m_labelLarge{0, 0, 39, 13}, m_labelSmall{0, 0, 21, 13};
  const CFrameStyle* m_itemStyle = nullptr;
  const CFrameStyle *m_barStyleLarge = nullptr, *m_barStyleSmall = nullptr;
  const CFrameStyle *m_labelStyleLarge = nullptr, *m_labelStyleSmall = nullptr;
  int32_t m_hide = 0;
  int32_t m_lastTick = -1;
  int32_t m_pausedShown = -1;
  int32_t m_armed = 0, m_dragging = 0, m_accX = 0, m_accY = 0, m_anchorX = 0, m_anchorY = 0;
  std::vector<UiRef<CTextLabel>> m_tooltips;  // per item
  std::vector<UiRef<CTextLabel>> m_buttonTips;
};

CResearchDialog* OpenResearchDialog();
// Clips a line to the rectangle (right and bottom edges at right - 1 and
// bottom - 1): false when both ends lie outside; one end outside moves to
// the first edge crossing in the order top, right, bottom, left.
bool ClipResearchLine(const RECT& clip, float a[2], float b[2]);
// The scroll position and switch remembered between openings (unscaled).
void ResetResearchDialogMemory();
