/*
 * Draws the local player's research tree as scrollable buttons and turns clicks on them into
 * orders. OnOpen takes sizes and styles from prototype controls, builds the nodes with
 * BuildResearchTree, places them with Layout and creates the buttons depth first. Node rectangles
 * stay in content coordinates, and ScrollTo turns them into screen positions and decides what is
 * visible. On timer messages UpdateItems compares each node's status with the game and rebuilds
 * the changed ones through ApplyItem. Nodes, items and controls are tied by index, so m_nodes and
 * m_items must not be reordered while the dialog is open.
 */
#include "ingame/research/research_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/language.h"
#include "game/control/game_control_ops.h"
#include "game/control/interface_commands.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "ingame/describe/icon_builders.h"
#include "ingame/research/dialog_keys.h"
#include "ingame/windows/ingame_services.h"
#include "platform/input/vkey.h"
#include "ui/anim_button.h"
#include "ui/game_controls.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/text_element.h"

namespace research_dialog_cpp {

// Remembered between openings: the scroll position (unscaled) and the switch.
int32_t g_savedX = 0, g_savedY = 0, g_savedHide = 0;

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Right and bottom are exclusive, so a point on the border of two touching rectangles belongs to
// one of them.
bool Contains(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Only the left and top of the reference rectangle count: a bar at (110, 140) in a button at (100,
// 100) gets the offset (10, 40).
RECT Relative(const RECT& r, const RECT& to) {
  return RECT{r.left - to.left, r.top - to.top, r.right - to.left, r.bottom - to.top};
}

// A control's rectangle and picture, then the control is removed.
void TakePrototype(CInterfaceWindow* w, int32_t id, RECT* rect, const CFrameStyle** style) {
  // Without the control, the caller's rectangle and style keep the values they had.
  CInterfaceControl* c = w->GetControl(id);
  if (!c) return;
  *rect = c->GetRect();
  *style = c->GetFrameStyle();
  c->Destroy();
}

void Issue(int32_t type, ResearchID research) {
  auto* order = new CCommand(uint16_t(type));
  if (!order) return;
  order->m_ResearchID = research;
  // Through the game control's order entry: replays record it and peers get it.
  const std::vector<CActive*> none;
  GameControl::IssueCommand(order, nullptr, &none, 0);
  order->Release();
}

}  // namespace research_dialog_cpp

using namespace research_dialog_cpp;

void ResetResearchDialogMemory() { g_savedX = g_savedY = g_savedHide = 0; }

// Works in passes: mark the candidates, drop those without a usable first prerequisite, number the
// rest and link them. Research ids run from 1, and 0 stands for no parent. Only the first
// prerequisite makes a parent; the others do not affect the tree.
std::vector<ResearchTreeNode> BuildResearchTree(const CGamePlayer* player, std::vector<int32_t>* roots) {
  std::vector<ResearchTreeNode> nodes;
  roots->clear();
  const int32_t count = GetResearchCount();
  if (!player || count <= 1) return nodes;
  // Maps a research id to its node index, with -1 for a research outside the tree.
  std::vector<int32_t> byId(size_t(count), -1);
  std::vector<char> made(size_t(count), 0);
  for (ResearchID j = 1; j < count; ++j) {
    const CResearchRecord* r = GetResearchRecord(j);
    if (!r || r->m_nRace != player->m_nRace) continue;
    // A research whose only prerequisite is itself is not offered at all.
    if (r->GetPrerequisiteCount() == 1 && r->GetPrerequisite(0) == j) continue;
    if (player->IsResearchBlocked(j)) continue;
    made[size_t(j)] = 1;
  }
  // A research whose first prerequisite is not in the tree (at that point
  // in research order) leaves it.
  auto first = [](ResearchID j) {
    const CResearchRecord* r = GetResearchRecord(j);
    return r && r->GetPrerequisiteCount() > 0 ? r->GetPrerequisite(0) : ResearchID(0);
  };
  auto inRange = [count](ResearchID p) { return p >= 1 && p < count; };
  for (ResearchID j = 1; j < count; ++j) {
    if (!made[size_t(j)]) continue;
    const CResearchRecord* r = GetResearchRecord(j);
    // Runs in ascending id order, so it notices a dropped parent only if that parent has the lower
    // id. The repeated pass further down catches the others.
    if (r->GetPrerequisiteCount() > 0 && !(inRange(first(j)) && made[size_t(first(j))])) made[size_t(j)] = 0;
  }
  // Cycles of first prerequisites: a research whose parent chain does not
  // reach a root within count steps is left out.
  for (ResearchID j = 1; j < count; ++j) {
    if (!made[size_t(j)]) continue;
    ResearchID at = j;
    int32_t steps = 0;
    // At most count - 1 ids exist, so a chain longer than count must have repeated one. If 5
    // requires 7 and 7 requires 5, the walk from 5 goes round until steps exceeds count, and 5 is
    // dropped.
    while (at != 0 && steps <= count) {
      const CResearchRecord* r = GetResearchRecord(at);
      if (!r || r->GetPrerequisiteCount() == 0) break;
      at = first(at);
      // A walk that meets a dropped parent stops with few steps and keeps its mark here. The rest
      // of a cycle is therefore removed by the next loop, not by this one.
      if (!inRange(at) || !made[size_t(at)]) break;
      ++steps;
    }
    if (steps > count) made[size_t(j)] = 0;
  }
  // A research left out above takes its descendants along.
  bool changed = true;
  // Repeats until nothing changes, because a child can have a lower id than its parent and be
  // visited before the parent is dropped.
  while (changed) {
    changed = false;
    for (ResearchID j = 1; j < count; ++j) {
      if (!made[size_t(j)] || GetResearchRecord(j)->GetPrerequisiteCount() == 0) continue;
      if (!made[size_t(first(j))]) made[size_t(j)] = 0, changed = true;
    }
  }
  // Node indexes are given in ascending id order. A research beyond the kMaxResearchItems limit
  // gets none.
  for (ResearchID j = 1; j < count && int32_t(nodes.size()) < kMaxResearchItems; ++j) {
    if (!made[size_t(j)]) continue;
    byId[size_t(j)] = int32_t(nodes.size());
    ResearchTreeNode n;
    n.research = j;
    nodes.push_back(n);
  }
  // Links are made only after all nodes exist, since a parent may come later in the list. A
  // research whose parent got no node index becomes a root.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ResearchID j = nodes[i].research;
    const ResearchID p = GetResearchRecord(j)->GetPrerequisiteCount() > 0 ? first(j) : 0;
    const int32_t parent = p ? byId[size_t(p)] : -1;
    if (parent >= 0) {
      nodes[i].parent = parent;
      nodes[size_t(parent)].children.push_back(int32_t(i));
    } else {
      roots->push_back(int32_t(i));
    }
  }
  return nodes;
}

CResearchDialog* OpenResearchDialog() {
  return static_cast<CResearchDialog*>(OpenDialog(new CResearchDialog, kResearchTemplate, 0, 1, 0, nullptr));
}

// OnClosed empties both lists, so this closes labels only when they are still held at destruction.
CResearchDialog::~CResearchDialog() {
  for (auto& t : m_tooltips)
    if (t && t->IsOpen()) t->CloseElement();
  for (auto& t : m_buttonTips)
    if (t && t->IsOpen()) t->CloseElement();
}

// Gives -1 for an item number out of range, which the order methods take as nothing to do.
int32_t CResearchDialog::NodeOfItem(int32_t item) const {
  return item >= 0 && item < int32_t(m_items.size()) ? m_items[size_t(item)] : -1;
}

int32_t CResearchDialog::ItemOfResearch(ResearchID research) const {
  for (const ResearchTreeNode& n : m_nodes)
    if (n.research == research) return n.item;
  return -1;
}

int32_t CResearchDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Several branches close the window, and this reference keeps it valid until the method returns.
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED: OnClosed(); break;
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == RES_CLOSE) {
        Close();
        return 1;
      }
      if (id == RES_HIDE_ON || id == RES_HIDE_OFF) {
        // Both switch buttons arrive here, and the id alone tells which state was chosen.
        SetHideUnavailable(id == RES_HIDE_ON);
        return 1;
      }
      // An id that matches nothing leaves the switch and goes on to the base handler; the matched
      // ones are consumed.
      if (id == RES_SCROLL_LEFT) ScrollLeft();
      else if (id == RES_SCROLL_RIGHT) ScrollRight();
      else if (id == RES_SCROLL_UP) ScrollUp();
      else if (id == RES_SCROLL_DOWN) ScrollDown();
      else if (id >= RES_ITEM_FIRST && id < RES_ITEM_FIRST + int32_t(m_items.size())) OrderResearch(id - RES_ITEM_FIRST);
      else break;
      return 1;
    }
    case WMSG_KEYDOWN:
      switch (HandleResearchDialogKey(uint32_t(lParam))) {
        case eShortcutPause:
        case eShortcutStepGameAhead: return 1;
        case eShortcutConstructor:
          // This break leaves only the inner switch, so the key still reaches the base handler
          // when the unit constructor cannot be opened.
          if (!CanOpenUnitConstructor()) break;
          Close();
          s.openUnitDesigner();
          return 1;
        case eShortcutResearchTree: Close(); return 1;
        default: break;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      break;
    case WMSG_TIMER: UpdateItems(); break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CResearchDialog::OnOpen() {
  m_pause.Opened();
  // The area control only supplies the rectangle in which the tree is shown and is then removed.
  if (CInterfaceControl* area = GetControl(RES_TREE_AREA)) {
    m_area = area->GetRect();
    area->Destroy();
  }
  RECT barL = m_barLarge, barS = m_barSmall, labL = m_labelLarge, labS = m_labelSmall;
  // The two item prototypes must be read before the bar and label offsets are worked out, because
  // those are relative to them. Layout also takes its button size from the large one.
  TakePrototype(this, RES_ITEM_LARGE, &m_large, &m_itemStyle);
  const CFrameStyle* unused = nullptr;
  TakePrototype(this, RES_ITEM_SMALL, &m_small, &unused);
  TakePrototype(this, RES_BAR_LARGE, &barL, &m_barStyleLarge);
  TakePrototype(this, RES_BAR_SMALL, &barS, &m_barStyleSmall);
  TakePrototype(this, RES_LABEL_LARGE, &labL, &m_labelStyleLarge);
  TakePrototype(this, RES_LABEL_SMALL, &labS, &m_labelStyleSmall);
  m_barLarge = Relative(barL, m_large);
  m_barSmall = Relative(barS, m_small);
  m_labelLarge = Relative(labL, m_large);
  m_labelSmall = Relative(labS, m_small);
  // Relies on the four scroll ids being consecutive from left to down. UpdateScrollButtons shows
  // them again when the content needs them.
  for (int32_t id = RES_SCROLL_LEFT; id <= RES_SCROLL_DOWN; ++id)
    if (CInterfaceControl* c = GetControl(id)) c->Show(0);
  m_pausedShown = CGame::IsPaused();
  if (CInterfaceControl* c = GetControl(RES_PAUSED_LABEL)) c->Show(m_pausedShown);
  // The switch buttons become game buttons (a checked one sends nothing).
  for (int32_t id : {RES_HIDE_ON, RES_HIDE_OFF}) {
    // Rectangle, style and caption are copied before the old button goes, since the new one is
    // created from them under the same id.
    CInterfaceControl* old = GetControl(id);
    if (!old) continue;
    const RECT r = old->GetRect();
    const CFrameStyle* style = old->GetFrameStyle();
    const CWString caption = old->GetCaption();
    old->Destroy();
    CGameButton* b = MakeControl<CGameButton>(
        [&](CGameButton* c) { return c->CreateSimple(caption, 0x90000000, r, this, id, style); });
    const char* key = id == RES_HIDE_ON ? "translateResearchDialogButtonHideNotAvailable"
                                        : "translateConstructorButtonShowNotAvailable";
    if (b && !GetIngameServices().toolTipsDisabled() && HasTranslation(key)) {
      auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (label->Create(TranslatedOrEmpty(key), b, nullptr, 0x800000)) m_buttonTips.push_back(label);
    }
  }
  CPlayer* local = CGame::GetLocalPlayer();
  m_nodes = BuildResearchTree(local ? local->GetGamePlayer() : nullptr, &m_roots);
  Layout();
  m_items.clear();
  // One slot per node must exist before CreateItem runs, because SetTooltip ignores nodes beyond
  // the end of this list.
  m_tooltips.assign(m_nodes.size(), UiRef<CTextLabel>());
  // Depth first from each root; an explicit stack keeps deep trees safe.
  for (int32_t root : m_roots) {
    std::vector<int32_t> stack{root};
    while (!stack.empty()) {
      const int32_t n = stack.back();
      stack.pop_back();
      CreateItem(n);
      const std::vector<int32_t>& ch = m_nodes[size_t(n)].children;
      // Children are pushed in reverse so that the first one is popped first: for {4, 7} the stack
      // receives 7, then 4, and 4 is created next.
      for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
    }
  }
  m_lastTick = CGame::m_nTick;
  // The saved position is unscaled: 200 at a scale of 1.5 becomes 300. Clamping covers content
  // that is smaller than at the last opening.
  const int32_t x = std::clamp(int32_t(float(g_savedX) * GetInterfaceScaleX()), 0, m_contentW);
  const int32_t y = std::clamp(int32_t(float(g_savedY) * GetInterfaceScaleY()), 0, m_contentH);
  ScrollTo(x, y);
  // Has to come after the buttons exist, as it scrolls once more to apply the filter to them.
  SetHideUnavailable(g_savedHide);
}

void CResearchDialog::OnClosed() {
  m_pause.Closed();
  const float sx = GetInterfaceScaleX(), sy = GetInterfaceScaleY();
  // Dividing by the scale lets a later opening at another interface size resume at the same place.
  // A scale of zero stores 0 and avoids the division.
  g_savedX = sx > 0 ? int32_t(float(m_scrollX) / sx) : 0;
  g_savedY = sy > 0 ? int32_t(float(m_scrollY) / sy) : 0;
  g_savedHide = m_hide;
  for (auto& t : m_buttonTips)
    if (t && t->IsOpen()) t->CloseElement();
  m_buttonTips.clear();
  for (auto& t : m_tooltips)
    if (t && t->IsOpen()) t->CloseElement();
  m_tooltips.clear();
}

// Also finds the content size, measured from the origin to the furthest right and bottom edges,
// and the scroll step. It needs m_large to be set.
void CResearchDialog::Layout() {
  // Positions are 1/1024 of the interface width and 1/768 of its height.
  const double w = GetInterfaceWidth(), h = GetInterfaceHeight();
  const int32_t pw = m_large.right - m_large.left, ph = m_large.bottom - m_large.top;
  m_contentW = m_contentH = 0;
  int32_t widest = 0;
  for (ResearchTreeNode& n : m_nodes) {
    const CResearchRecord* r = GetResearchRecord(n.research);
    // The record holds six numbers: left and top of the button, then start and end point of the
    // line to the parent. A left of 512 on an interface 1280 wide gives 640.
    const int32_t* v = r->m_nLayout;
    n.rect.left = RoundHalfAway(v[0] * w / 1024.0);
    n.rect.top = RoundHalfAway(v[1] * h / 768.0);
    n.rect.right = n.rect.left + pw;
    n.rect.bottom = n.rect.top + ph;
    n.lineStart = POINT{RoundHalfAway(v[2] * w / 1024.0), RoundHalfAway(v[3] * h / 768.0)};
    n.lineEnd = POINT{RoundHalfAway(v[4] * w / 1024.0), RoundHalfAway(v[5] * h / 768.0)};
    m_contentW = std::max(m_contentW, int32_t(n.rect.right));
    m_contentH = std::max(m_contentH, int32_t(n.rect.bottom));
    widest = std::max(widest, int32_t(n.rect.right - n.rect.left));
  }
  // One step is one and a half button widths, so width 80 scrolls by 120. The lower bound of 1
  // covers an empty tree.
  m_step = std::max(1, widest * 3 / 2);
}

// Converts content to screen coordinates: left 200 with the area at 50 and a scroll of 120 gives
// 130.
RECT CResearchDialog::ItemRect(int32_t node) const {
  const RECT& r = m_nodes[size_t(node)].rect;
  const int32_t dx = m_area.left - m_scrollX, dy = m_area.top - m_scrollY;
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Picks the prototype whose width is nearer, and a tie goes to the small one. Layout gives the
// nodes the large width, so the large one wins unless both prototypes are equally wide.
bool CResearchDialog::UsesLargePrototype(int32_t node) const {
  const RECT& r = m_nodes[size_t(node)].rect;
  const int32_t w = r.right - r.left;
  return std::abs(w - (m_large.right - m_large.left)) < std::abs(w - (m_small.right - m_small.left));
}

void CResearchDialog::CreateItem(int32_t node) {
  ResearchTreeNode& n = m_nodes[size_t(node)];
  // The item number is the position in m_items and the offset of the button, bar and label ids. It
  // must be set before ApplyItem, which finds the button by it.
  n.item = int32_t(m_items.size());
  m_items.push_back(node);
  GetResearchStatus(n.research, &n.status);
  const RECT r = ItemRect(node);
  MakeControl<CAnimButtonControl>([&](CAnimButtonControl* c) {
    return c->CreateAnim(0x80000000, r, this, RES_ITEM_FIRST + n.item, m_itemStyle);
  });
  ApplyItem(node, true);
}

// Icon, caption, enabled state, progress bar, queue label and tooltip of a
// node's button from its status.
void CResearchDialog::ApplyItem(int32_t node, bool created) {
  ResearchTreeNode& n = m_nodes[size_t(node)];
  auto* b = dynamic_cast<CAnimButtonControl*>(GetControl(RES_ITEM_FIRST + n.item));
  if (!b) return;
  const int32_t state = n.status.state;
  CIconItemArray icon;
  D3DTexture* picture = nullptr;
  RECT source{0, 0, 0, 0};
  BuildResearchIcon(n.research, state == RES_RESEARCHED ? 1 : 0, icon, &picture, &source, true);
  // The icon frames come first, then the plain picture, and with neither the old face is cleared.
  if (icon.GetSize() > 0) b->SetFrames(std::vector<CIconItem>(icon.begin(), icon.begin() + icon.GetSize()), 0, 0, 0, 0,
                                       0.0f, 1.0f, 0, 0);
  else if (picture) b->SetPicture(picture, source);
  else b->ClearFrames();
  // The button names its research (faces stay blank without the model
  // preview); not-available researches are marked, researched ones checked.
  if (created) {
    // The caption is set only at creation because it does not depend on the status. Each space
    // becomes a line break, which puts every word on its own line.
    CWString name;
    const CResearchRecord* rec = GetResearchRecord(n.research);
    TranslateKey(name, (std::string("translate") + (rec && rec->GetName() ? rec->GetName() : "")).c_str());
    b->SetText(name.Replace(u" ", u"\n"));
  }
  b->SetState(CSTATE_HIGHLIGHTED, state == RES_NOT_AVAILABLE || state == RES_ORDERED_NOT_AVAILABLE_WAITING);
  b->SetState(CSTATE_CHECKED, state == RES_RESEARCHED || state == RES_RESEARCHING);
  // Only a finished research is disabled; one that is not available stays clickable, and
  // OrderResearch accepts it.
  b->Enable(state != RES_RESEARCHED);
  SetBar(node);
  SetQueueLabel(node);
  SetTooltip(node);
}

// The bar exists only while the research runs or is paused. It is created on demand and destroyed
// as soon as the state changes to another one.
void CResearchDialog::SetBar(int32_t node) {
  ResearchTreeNode& n = m_nodes[size_t(node)];
  const int32_t id = RES_BAR_FIRST + n.item;
  auto* bar = dynamic_cast<CProgressControl*>(GetControl(id));
  const bool running = n.status.state == RES_RESEARCHING || n.status.state == RES_RESEARCHING_PAUSED;
  if (!running) {
    if (bar) bar->Destroy();
    return;
  }
  if (!bar) {
    const bool large = UsesLargePrototype(node);
    const RECT& o = large ? m_barLarge : m_barSmall;
    const RECT r = ItemRect(node);
    const RECT br{r.left + o.left, r.top + o.top, r.left + o.right, r.top + o.bottom};
    bar = MakeControl<CIngameProgressBar>([&](CIngameProgressBar* c) {
      return c->CreateProgress(0x80800000, br, this, id, large ? m_barStyleLarge : m_barStyleSmall);
    });
    if (!bar) return;
    // A bar created between two scrolls has to take over the visibility of its button, as ScrollTo
    // will not run for it now.
    bar->Show(n.inView ? 1 : 0);
  }
  // A total of 0 would make the range empty, so it is at least 1.
  bar->SetRange(0, std::max(n.status.total, 1));
  bar->SetPos(n.status.progress);
}

// The position counts from 0 and is shown from 1, so position 0 appears as 1. A negative position
// means not queued and removes the label.
void CResearchDialog::SetQueueLabel(int32_t node) {
  ResearchTreeNode& n = m_nodes[size_t(node)];
  const int32_t id = RES_LABEL_FIRST + n.item;
  CInterfaceControl* label = GetControl(id);
  if (n.status.queuePosition < 0) {
    if (label) label->Destroy();
    return;
  }
  const CWString text = FormatTranslated("translateResearchOrderPositionFormat", n.status.queuePosition + 1);
  if (!label) {
    const bool large = UsesLargePrototype(node);
    const RECT& o = large ? m_labelLarge : m_labelSmall;
    const RECT r = ItemRect(node);
    const RECT lr{r.left + o.left, r.top + o.top, r.left + o.right, r.top + o.bottom};
    label = MakeControl<CStaticControl>([&](CStaticControl* c) {
      return c->Create(StaticStateFromStyle(0x80000000 | 0x1) | CSTATE_STATIC_NOWRAP, lr,
                       large ? m_labelStyleLarge : m_labelStyleSmall, this, id, PLACE_POPUP);
    });
    if (!label) return;
    label->Show(n.inView ? 1 : 0);
  }
  label->SetText(text);
}

void CResearchDialog::SetTooltip(int32_t node) {
  ResearchTreeNode& n = m_nodes[size_t(node)];
  if (GetIngameServices().toolTipsDisabled() || size_t(node) >= m_tooltips.size()) return;
  CWString title, body;
  FormatResearchTexts(n.research, n.status.state, n.status.progress, n.status.total, n.status.remaining, &title,
                      &body, 0, 0);
  UiRef<CTextLabel>& slot = m_tooltips[size_t(node)];
  auto* ext = dynamic_cast<CExtendedTooltip*>(slot.get());
  // An open tooltip gets its new texts in place, so it does not vanish under the pointer while the
  // progress changes.
  if (ext && ext->IsOpen()) {
    ext->SetTexts(title, body);
    return;
  }
  CInterfaceControl* b = GetControl(RES_ITEM_FIRST + n.item);
  if (!b) return;
  auto label = UiRef<CTextLabel>::Adopt(new CExtendedTooltip);
  // The slot is replaced only when creation succeeds.
  if (static_cast<CExtendedTooltip*>(label.get())->CreateForControl(title, body, 0x800000, 1, b, nullptr))
    slot = label;
}

// Takes the position as given, so callers must limit it first. Calling it with the current
// position refreshes the visibility, which several methods use.
void CResearchDialog::ScrollTo(int32_t x, int32_t y) {
  m_scrollX = x;
  m_scrollY = y;
  for (size_t i = 0; i < m_nodes.size(); ++i) {
    ResearchTreeNode& n = m_nodes[i];
    if (n.item < 0) continue;
    const RECT r = ItemRect(int32_t(i));
    // A button must lie wholly inside the area to be shown; one that is cut by the edge is hidden.
    n.inView = r.left >= m_area.left && r.top >= m_area.top && r.right <= m_area.right && r.bottom <= m_area.bottom;
    // The filter hides only RES_NOT_AVAILABLE, so a research ordered in advance stays visible. The
    // flag is kept apart from inView because Draw must tell filtered nodes from those scrolled
    // away.
    n.hiddenByFilter = m_hide && n.status.state == RES_NOT_AVAILABLE;
    if (n.hiddenByFilter) n.inView = false;
    const bool large = UsesLargePrototype(int32_t(i));
    struct Part {
      int32_t id;
      RECT offset;
    } parts[3] = {{RES_ITEM_FIRST + n.item, RECT{0, 0, 0, 0}},
                  {RES_BAR_FIRST + n.item, large ? m_barLarge : m_barSmall},
                  {RES_LABEL_FIRST + n.item, large ? m_labelLarge : m_labelSmall}};
    for (const Part& p : parts) {
      CInterfaceControl* c = GetControl(p.id);
      if (!c) continue;
      // The bar and label move with the button by their prototype offsets; their sizes do not
      // change.
      c->MoveElementTo(r.left + p.offset.left, r.top + p.offset.top);
      c->Show(n.inView ? 1 : 0);
    }
  }
  UpdateScrollButtons();
}

void CResearchDialog::UpdateScrollButtons() {
  const int32_t aw = m_area.right - m_area.left, ah = m_area.bottom - m_area.top;
  auto set = [this](int32_t id, bool show, bool enable) {
    if (CInterfaceControl* c = GetControl(id)) {
      c->Show(show);
      c->Enable(enable);
    }
  };
  // Buttons appear only when the content exceeds the area, and each is enabled while there is room
  // on its side. Content 1000 in an area of 800 lets the right button work up to a scroll of 200.
  const bool wide = aw < m_contentW, tall = ah < m_contentH;
  set(RES_SCROLL_LEFT, wide, m_scrollX > 0);
  set(RES_SCROLL_RIGHT, wide, m_scrollX < m_contentW - aw);
  set(RES_SCROLL_UP, tall, m_scrollY > 0);
  set(RES_SCROLL_DOWN, tall, m_scrollY < m_contentH - ah);
}

void CResearchDialog::ScrollLeft() {
  if (m_scrollX > 0) ScrollTo(std::max(m_scrollX - m_step, 0), m_scrollY);
}
void CResearchDialog::ScrollRight() {
  // The furthest scroll puts the content's right edge on the area's right edge. If the content is
  // narrower, the value is negative and nothing moves.
  const int32_t end = m_contentW - (m_area.right - m_area.left);
  if (m_scrollX < end) ScrollTo(std::min(m_scrollX + m_step, end), m_scrollY);
}
void CResearchDialog::ScrollUp() {
  if (m_scrollY > 0) ScrollTo(m_scrollX, std::max(m_scrollY - m_step, 0));
}
void CResearchDialog::ScrollDown() {
  const int32_t end = m_contentH - (m_area.bottom - m_area.top);
  if (m_scrollY < end) ScrollTo(m_scrollX, std::min(m_scrollY + m_step, end));
}

void CResearchDialog::SetHideUnavailable(int32_t on) {
  m_hide = on ? 1 : 0;
  if (CInterfaceControl* c = GetControl(RES_HIDE_ON)) c->SetState(CSTATE_CHECKED, m_hide);
  if (CInterfaceControl* c = GetControl(RES_HIDE_OFF)) c->SetState(CSTATE_CHECKED, !m_hide);
  // Scrolling to the same place recalculates which nodes are visible under the new setting.
  ScrollTo(m_scrollX, m_scrollY);
}

void CResearchDialog::UpdateItems() {
  // Checked before the tick test, so the label follows the pause even while the tick stands still.
  const int32_t paused = CGame::IsPaused();
  if (paused != m_pausedShown) {
    m_pausedShown = paused;
    if (CInterfaceControl* c = GetControl(RES_PAUSED_LABEL)) c->Show(paused);
  }
  if (CGame::m_nTick == m_lastTick) return;
  m_lastTick = CGame::m_nTick;
  bool leftZero = false;
  for (size_t i = 0; i < m_nodes.size(); ++i) {
    ResearchTreeNode& n = m_nodes[i];
    if (n.item < 0) continue;
    ResearchStatus now;
    GetResearchStatus(n.research, &now);
    // Only changed nodes are rebuilt, which spares the icon, bar and tooltip work for the rest.
    if (now.Equals(n.status)) continue;
    if (n.status.state == RES_NOT_AVAILABLE && now.state != RES_NOT_AVAILABLE) leftZero = true;
    n.status = now;
    ApplyItem(int32_t(i), false);
  }
  // A node leaving RES_NOT_AVAILABLE must reappear under the filter, and visibility is decided
  // only in ScrollTo. One pass after the loop serves all such nodes.
  if (leftZero && m_hide) ScrollTo(m_scrollX, m_scrollY);
}

// The namespace has to be named here, since the plain name would find this method again.
void CResearchDialog::Issue(int32_t type, int32_t node) { research_dialog_cpp::Issue(type, m_nodes[size_t(node)].research); }

void CResearchDialog::OrderResearch(int32_t item) {
  const int32_t node = NodeOfItem(item);
  if (node < 0) return;
  // A click starts, pauses or resumes according to the status last read. Finished researches and
  // those already waiting in the queue ignore it.
  switch (m_nodes[size_t(node)].status.state) {
    case RES_NOT_AVAILABLE:
    case RES_AVAILABLE: Issue(eCommandPlayerStartResearch, node); break;
    case RES_RESEARCHING: Issue(eCommandPlayerPauseResearch, node); break;
    case RES_RESEARCHING_PAUSED: Issue(eCommandPlayerResumeResearch, node); break;
    default: break;
  }
}

void CResearchDialog::CancelResearch(int32_t item) {
  const int32_t node = NodeOfItem(item);
  if (node < 0) return;
  const int32_t state = m_nodes[size_t(node)].status.state;
  // Depends on the order of the state values: everything from RES_ORDERED_WAITING to
  // RES_RESEARCHING_PAUSED can be cancelled.
  if (state >= RES_ORDERED_WAITING && state <= RES_RESEARCHING_PAUSED) Issue(eCommandPlayerCancelResearch, node);
}

int32_t CResearchDialog::OnRButtonUp(int32_t x, int32_t y, uint32_t mods) {
  // Read before the flags are cleared, so the release that ends a drag does not also cancel the
  // research under the pointer.
  const bool dragged = m_dragging;
  m_armed = m_dragging = 0;
  if (!dragged)
    for (size_t k = 0; k < m_items.size(); ++k) {
      const ResearchTreeNode& n = m_nodes[size_t(m_items[k])];
      if (!n.inView) continue;
      CInterfaceControl* b = GetControl(RES_ITEM_FIRST + int32_t(k));
      if (b && Contains(b->GetRect(), x, y)) {
        CancelResearch(int32_t(k));
        return 1;
      }
    }
  return CInterfaceWindow::OnRButtonUp(x, y, mods);
}

int32_t CResearchDialog::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  // With neither of the two button bits set, the drag state is reset, so a release missed by the
  // window cannot leave a drag running.
  if (!(mods & (0x2 | 0x10))) {
    m_armed = m_dragging = m_accX = m_accY = 0;
    return CInterfaceWindow::OnMouseMove(x, y, mods);
  }
  if (!m_armed) {
    m_armed = 1;
    m_anchorX = x;
    m_anchorY = y;
    m_accX = m_accY = 0;
  }
  if (!m_dragging) {
    const int32_t dx = std::abs(x - m_anchorX), dy = std::abs(y - m_anchorY);
    // The distance is estimated as the longer side plus half the shorter: 4 and 3 give 4 + 1 = 5.
    // Below the threshold the movement still counts as a click.
    if (std::max(dx, dy) + std::min(dx, dy) / 2 < ScaleInterfaceX(5)) return 1;
    m_dragging = 1;
    m_anchorX = x;
    m_anchorY = y;
    return 1;
  }
  // Movement adds up until it reaches the scaled threshold, then causes one scroll step and starts
  // again from 0. At a threshold of 40, three moves of 15 scroll once.
  m_accY += y - m_anchorY;
  m_accX += x - m_anchorX;
  if (std::abs(m_accY) >= ScaleInterfaceY(40)) {
    if (m_accY <= 0) ScrollUp();
    else ScrollDown();
    m_accY = 0;
  }
  if (std::abs(m_accX) >= ScaleInterfaceX(40)) {
    if (m_accX <= 0) ScrollLeft();
    else ScrollRight();
    m_accX = 0;
  }
  // The pointer is put back on the anchor, so each move is measured from there and the screen edge
  // does not stop a long drag.
  SetMousePosition(m_anchorX, m_anchorY, GetWheelValue());
  return 1;
}

// The wheel scrolls sideways, not up and down.
int32_t CResearchDialog::OnMouseWheel(int32_t, int32_t, int32_t delta, uint32_t) {
  if (delta <= 0) ScrollRight();
  else ScrollLeft();
  return 1;
}

void CResearchDialog::OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) {
  if (type == PLAYER_EVENT_AGENTS && first) ScrollTo(m_scrollX, m_scrollY);
}

void CResearchDialog::Draw() {
  // The base draws first, so the lines lie over the window's own drawing.
  CInterfaceWindow::Draw();
  // The lines from each shown research to its parent, clipped to the area.
  const int32_t width = std::max(1, RoundHalfAway(3.0 * GetInterfaceWidth() / 1024.0));
  for (const ResearchTreeNode& n : m_nodes) {
    if (n.parent < 0 || n.item < 0) continue;
    const ResearchTreeNode& p = m_nodes[size_t(n.parent)];
    // A line needs one visible end, and neither end may be filtered out; a node that is merely
    // scrolled away still gets its line.
    if (n.hiddenByFilter || p.hiddenByFilter || !(n.inView || p.inView)) continue;
    const int32_t dx = m_area.left - m_scrollX, dy = m_area.top - m_scrollY;
    float a[2] = {float(n.lineStart.x + dx), float(n.lineStart.y + dy)};
    float b[2] = {float(n.lineEnd.x + dx), float(n.lineEnd.y + dy)};
    if (!ClipResearchLine(m_area, a, b)) continue;
    const float lx = b[0] - a[0], ly = b[1] - a[1];
    const float len = std::sqrt(lx * lx + ly * ly);
    // Avoids dividing by zero when both ends fall on the same point.
    if (len <= 0.0f) continue;
    // Half the width at right angles to the line. A horizontal line of width 3 gets corners 1.5
    // above and below its ends.
    const float ox = -ly / len * float(width) / 2.0f, oy = lx / len * float(width) / 2.0f;
    const float pos[8] = {a[0] - ox, a[1] - oy, a[0] + ox, a[1] + oy, b[0] - ox, b[1] - oy, b[0] + ox, b[1] + oy};
    // Two triangles that share the edge between corners 1 and 2 make up the quad.
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    // The colour follows the child's state and not the parent's.
    const uint32_t colour = n.status.state == RES_RESEARCHED ? 0xFF60C060u
                            : n.status.state == RES_NOT_AVAILABLE ? 0xFF808080u
                                                                  : 0xFFFFFFFFu;
    D3DInterface::DrawScreenPolygon(nullptr, pos, nullptr, 4, 2, kIndices, colour, 1, 0, 0, 1);
  }
}

// Shortens the line in place and returns false when there is nothing to draw. With both ends
// outside it is dropped, even if its middle would cross the area.
bool ClipResearchLine(const RECT& clip, float a[2], float b[2]) {
  auto inside = [&](const float p[2]) {
    return p[0] >= float(clip.left) && p[0] < float(clip.right) && p[1] >= float(clip.top) && p[1] < float(clip.bottom);
  };
  const bool ia = inside(a), ib = inside(b);
  if (!ia && !ib) return false;
  if (ia && ib) return true;
  float* out = ia ? b : a;
  const float* in = ia ? a : b;
  // Edges in the order top, right, bottom, left; the first crossing wins.
  const float edges[4] = {float(clip.top), float(clip.right - 1), float(clip.bottom - 1), float(clip.left)};
  for (int32_t e = 0; e < 4; ++e) {
    const bool horizontal = e == 0 || e == 2;
    const float from = horizontal ? in[1] : in[0], to = horizontal ? out[1] : out[0];
    // A line parallel to this edge cannot cross it, and the division below would be by zero.
    if (to == from) continue;
    // The share of the way from the inner to the outer end. With a clip of 0..100, a line from
    // (50, 50) to (150, 50) meets the right edge at 99, so t is 0.49 and the end moves to (99,
    // 50).
    const float t = (edges[e] - from) / (to - from);
    if (t < 0.0f || t > 1.0f) continue;
    const float x = in[0] + (out[0] - in[0]) * t, y = in[1] + (out[1] - in[1]) * t;
    // The crossing may lie on the edge's extension beyond the corner; then another edge has to
    // supply the point.
    if (horizontal ? (x < float(clip.left) || x > float(clip.right - 1))
                   : (y < float(clip.top) || y > float(clip.bottom - 1)))
      continue;
    out[0] = x;
    out[1] = y;
    return true;
  }
  return true;
}
