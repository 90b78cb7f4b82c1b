/*
 * Runs the main in-game window: the button row, three resource displays and up to six research
 * icons with bars and labels. Opening it turns the template's controls into the final ones, in an
 * order where later steps rely on earlier ones. After that the window timer compares the game tick
 * and rewrites just the displays and icons whose values changed. Button presses arrive as commands
 * and go out through the in-game services. One button table ties together control ids, tooltips,
 * shortcuts and mark indices for all these steps.
 */
#include "ingame/windows/main_interface.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/language.h"
#include "game/buildings/building.h"
#include "game/control/interface_commands.h"
#include "game/objects/order_types.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/saves/replay.h"
#include "game/session/game.h"
#include "ingame/windows/ingame_services.h"
#include "ui/anim_button.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/game_controls.h"
#include "ui/text_element.h"

namespace main_interface_cpp {

// Indexed by resource kind minus one, in the same order as the amounts from
// ReadLocalResourceAmounts.
const char* const kDisplayKeys[3] = {"translateDisplayResourcesCrystal", "translateDisplayResourcesMetal",
                                     "translateDisplayResourcesWater"};
constexpr int32_t kIcons = 6;
constexpr uint32_t kButtonStyle = 0x90000000;

// Nonzero for an observer and during a replay. A missing local player does not count as an
// observer.
int32_t Blocked() {
  CPlayer* p = CGame::GetLocalPlayer();
  const int32_t observer = p && p->GetGamePlayer() && p->GetGamePlayer()->m_bObserver;
  return observer || CGame::m_bReplayPlaying;
}

int32_t RaceFlags() { return GetRaceValue(CGame::m_nLocalRace, RACE_VALUE_FLAGS); }

// The gaps a missing button leaves are closed by moving the later ones onto
// the earlier places, in the order the row is laid out.
struct RowMove {
  int32_t control;                 // the button checked
  std::vector<int32_t> moves;      // pairs {moved, onto}
};

// Each list starts at the far end of the row, so a place is taken over before its owner moves on.
// Without the goals button, picture-in-picture goes to the replay camera's place, that one to
// alliances, alliances to money and money to goals. The rows themselves run from the menu button
// outward, so the controls a row uses as targets have not yet been removed by an earlier row.
const std::vector<RowMove>& RowMoves() {
  static const std::vector<RowMove> rows = {
      {MAIN_MENU_BUTTON,
       {MAIN_PIP_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_ALLIANCES_BUTTON,
        MAIN_ALLIANCES_BUTTON, MAIN_MONEY_BUTTON, MAIN_MONEY_BUTTON, MAIN_GOALS_BUTTON,
        MAIN_GOALS_BUTTON, MAIN_MENU_BUTTON}},
      {MAIN_GOALS_BUTTON,
       {MAIN_PIP_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_ALLIANCES_BUTTON,
        MAIN_ALLIANCES_BUTTON, MAIN_MONEY_BUTTON, MAIN_MONEY_BUTTON, MAIN_GOALS_BUTTON}},
      {MAIN_MONEY_BUTTON,
       {MAIN_PIP_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_ALLIANCES_BUTTON,
        MAIN_ALLIANCES_BUTTON, MAIN_MONEY_BUTTON}},
      {MAIN_ALLIANCES_BUTTON,
       {MAIN_PIP_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_REPLAY_CAMERA_BUTTON, MAIN_ALLIANCES_BUTTON}},
      {MAIN_REPLAY_CAMERA_BUTTON, {MAIN_PIP_BUTTON, MAIN_REPLAY_CAMERA_BUTTON}},
      {MAIN_PIP_BUTTON, {}},
      {MAIN_UPGRADES_BUTTON,
       {MAIN_DESIGNER_BUTTON, MAIN_RESEARCH_TREE_BUTTON, MAIN_RESEARCH_TREE_BUTTON, MAIN_UPGRADES_BUTTON}},
      {MAIN_RESEARCH_TREE_BUTTON, {MAIN_DESIGNER_BUTTON, MAIN_RESEARCH_TREE_BUTTON}},
      {MAIN_DESIGNER_BUTTON, {}},
      {MAIN_BUILDINGS_BUTTON, {}},
      {MAIN_COMMANDS_BUTTON, {}},
      {MAIN_MAP_BUTTON, {}},
  };
  return rows;
}

}  // namespace main_interface_cpp

using namespace main_interface_cpp;

// The last column is the mark index used by isButtonMarked, SetButtonValue and the script order in
// Pressed. It is not the position in this table: the picture-in-picture button is sixth here but
// has index 11. A shortcut of -1 means the button has no key.
const std::vector<InterfaceButton>& GetInterfaceButtonTable() {
  static const std::vector<InterfaceButton> table = {
      {MAIN_MENU_BUTTON, "translateTooltipDialogMenu", eShortcutMenu, 0},
      {MAIN_GOALS_BUTTON, "translateTooltipDialogGoals", eShortcutGoals, 1},
      {MAIN_MONEY_BUTTON, "translateTooltipDialogMoneyConfig", eShortcutMoneyConfig, 2},
      {MAIN_ALLIANCES_BUTTON, "translateTooltipDialogAllianceConfig", eShortcutAllianceConfig, 3},
      {MAIN_REPLAY_CAMERA_BUTTON, "translateTooltipReplayCameraPos", -1, 4},
      {MAIN_PIP_BUTTON, "translateTooltipShowPIPCamera", eShortcutCameraSetPIPMode, 11},
      {MAIN_DESIGNER_BUTTON, "translateTooltipDialogConstructor", eShortcutConstructor, 5},
      {MAIN_RESEARCH_TREE_BUTTON, "translateTooltipDialogResearchTree", eShortcutResearchTree, 6},
      {MAIN_UPGRADES_BUTTON, "translateTooltipDialogUpdateBuildings", eShortcutBuildingUpgrades, 7},
      {MAIN_MAP_BUTTON, "translateTooltipDialogMap", eShortcutShowMap, 8},
      {MAIN_BUILDINGS_BUTTON, "translateTooltipDialogBuildings", eShortcutBuildingsPanel, 9},
      {MAIN_COMMANDS_BUTTON, "translateTooltipDialogCommands", eShortcutShowCommands, 10},
  };
  return table;
}

int32_t IsInterfaceButtonAvailable(int32_t control) {
  const int32_t lock = CGame::m_nInterfaceLockMask;
  const int32_t race = RaceFlags();
  switch (control) {
    case MAIN_MENU_BUTTON: return !(lock & LOCK_MENU);
    case MAIN_GOALS_BUTTON: return !(lock & LOCK_GOALS) && !Blocked();
    case MAIN_MONEY_BUTTON: return !(lock & LOCK_MONEY) && !(race & RACE_FLAG_NO_MONEY_DIALOG) && !Blocked();
    case MAIN_ALLIANCES_BUTTON:
      // Outside a network game this button needs the unlock bit, and the lock bit wins over both.
      return !(lock & LOCK_ALLIANCES) && (CGame::m_nGameState == GAME_STATE_NETWORK_GAME || (lock & UNLOCK_ALLIANCES));
    case MAIN_REPLAY_CAMERA_BUTTON: return CGame::m_bReplayPlaying;
    case MAIN_PIP_BUTTON: return !(lock & LOCK_PIP);
    case MAIN_DESIGNER_BUTTON: return !(lock & LOCK_DESIGNER) && !(race & RACE_FLAG_NO_DESIGNER) && !Blocked();
    case MAIN_RESEARCH_TREE_BUTTON:
      return !(lock & LOCK_RESEARCH_TREE) && !(race & RACE_FLAG_NO_RESEARCH_TREE) && !Blocked();
    case MAIN_UPGRADES_BUTTON: return !(lock & LOCK_UPGRADES) && !(race & RACE_FLAG_NO_UPGRADES) && !Blocked();
    case MAIN_BUILDINGS_BUTTON: return !(lock & LOCK_BUILD_PANEL) && !(race & RACE_FLAG_NO_BUILD_PANEL) && !Blocked();
    case MAIN_COMMANDS_BUTTON: return !(lock & LOCK_COMMAND_PANEL) && !Blocked();
    case MAIN_MAP_BUTTON: return !(lock & LOCK_MINIMAP);
    // Stands for all three resource displays. Unlike the buttons that ask Blocked, they stay
    // during a replay unless the local player is an observer.
    case MAIN_DISPLAY_FIRST: {
      CPlayer* p = CGame::GetLocalPlayer();
      const int32_t observer = p && p->GetGamePlayer() && p->GetGamePlayer()->m_bObserver;
      return !(lock & LOCK_RESOURCES) && !(race & RACE_FLAG_NO_RESOURCES) && !observer;
    }
    default: return 1;
  }
}

// Adds the three shares of each resource in 64 bits and clamps the sum to the int32_t range.
// Shares of 2000000000, 2000000000 and 0 give 2147483647 instead of wrapping to a negative number.
// Without a local player all amounts are 0.
void ReadLocalResourceAmounts(int32_t amounts[3]) {
  CPlayer* p = CGame::GetLocalPlayer();
  for (int32_t k = 0; k < 3; ++k) {
    int64_t sum = 0;
    if (p)
      for (int32_t share = 0; share < 3; ++share) sum += p->m_Reserve.m_nAmounts[k][share];
    amounts[k] = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  }
}

// Lists the research of the local player's research centres in building order, then in each
// building's own order. ApplyResearchEntries compares lists by position, so this order decides
// whether the icons are rebuilt. The list may be longer than the number of icons.
void CollectLocalResearch(std::vector<ResearchIconEntry>* entries) {
  entries->clear();
  CPlayer* p = CGame::GetLocalPlayer();
  if (!p) return;
  for (CActive* a : p->m_arrBuildings) {
    auto* b = dynamic_cast<CBuilding*>(a);
    if (!b) continue;
    const int32_t kind = b->GetBuildingKind();
    // A frame whose linked building is a research centre counts as well, so its research stays in
    // the list.
    if (kind != BUILDING_KIND_RESEARCH_CENTRE && !(kind == BUILDING_KIND_FRAME && b->m_pLinked &&
                                                   b->m_pLinked->GetBuildingKind() == BUILDING_KIND_RESEARCH_CENTRE))
      continue;
    for (int32_t i = 0; i < b->m_arrResearch.GetSize(); ++i) {
      const CResearchEntry& r = b->m_arrResearch[i];
      ResearchIconEntry e;
      e.research = int32_t(r.m_Research);
      e.progress = r.m_Cost.m_nProgress;
      e.total = r.m_Cost.m_nDuration;
      e.hold = r.m_nValue != 0;
      for (int32_t k = 0; k < 3; ++k) e.remaining[k] = r.m_Cost.m_nRequired[k] - r.m_Cost.m_nPaid[k];
      entries->push_back(e);
    }
  }
}

CIngameInterface* CreateMainInterface() {
  auto* w = new CIngameInterface;
  if (!w->LoadTemplate(kMainInterfaceTemplate, nullptr, 1, 0, nullptr) || !w->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    w->Release();
    return nullptr;
  }
  // The creation reference is given up on success too, so the caller receives a pointer it does
  // not own.
  w->Release();
  return w;
}

CIngameInterface::~CIngameInterface() {
  DestroyResearchLabels();
  DestroyTooltips();
}

// Just visible children count as hits, so a point on the window's empty area reports 0. The search
// runs from the last child to the first and stops at the first hit.
int32_t CIngameInterface::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  for (int32_t i = GetChildCount() - 1; i >= 0; --i) {
    CInterfaceElement* c = GetChild(i);
    if (c && c->IsVisible() && c->ChildFromPoint(x, y, onlyEnabled)) return 1;
  }
  return 0;
}

int32_t CIngameInterface::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_OPEN: Opened(); break;
    case WMSG_CLOSED:
      DestroyResearchLabels();
      DestroyTooltips();
      break;
    case WMSG_TIMER:
      // The timer also fires while the game tick stands still; comparing ticks skips the work
      // then.
      if (m_lastTick != CGame::m_nTick) UpdateForTick();
      break;
    case WMSG_COMMAND: Pressed(int32_t(wParam)); break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// The order matters here. Buttons are removed and moved before MakeValueButtons copies their
// places, and tooltips come after it because they attach to the new controls. The kinds and
// amounts must be filled before WriteDisplay reads them.
void CIngameInterface::Opened() {
  for (const InterfaceButton& b : GetInterfaceButtonTable()) AnchorControlToScreenEdge(this, GetControl(b.control));
  for (int32_t i = 0; i < kIcons; ++i) {
    AnchorControlToScreenEdge(this, GetControl(MAIN_RESEARCH_ICON_FIRST + i));
    AnchorControlToScreenEdge(this, GetControl(MAIN_RESEARCH_BAR_FIRST + i));
  }
  for (int32_t i = 0; i < 3; ++i)
    if (CInterfaceControl* d = GetControl(MAIN_DISPLAY_FIRST + i)) {
      d->MoveBy(0, -m_rect.top);
      // The template place is remembered as the model for LayoutDisplays, which would otherwise
      // widen an already widened display again.
      m_displayRects[i] = d->GetRect();
    }
  RemoveUnavailableButtons();
  MakeValueButtons();
  MakeResearchIcons();
  if (!GetIngameServices().toolTipsDisabled()) CreateTooltips();
  UpdateReplayCameraButton();
  int32_t next = 0;
  const int32_t mask = GetRaceValue(CGame::m_nLocalRace, RACE_VALUE_RESOURCE_MASK);
  for (int32_t i = 0; i < 3; ++i) m_kinds[i] = 0;
  if (CGame::GetLocalPlayer())
    for (int32_t i = 0; i < 3; ++i)
      if (mask & (1 << i)) m_kinds[next++] = i + 1;
  ReadLocalResourceAmounts(m_amounts);
  for (int32_t i = 0; i < 3; ++i) WriteDisplay(i);
  UpdatePanelButtons();
}

void CIngameInterface::RemoveUnavailableButtons() {
  for (const RowMove& row : RowMoves()) {
    // Without this control in the template its place cannot be passed on, so the whole row is
    // skipped.
    if (row.control == MAIN_UPGRADES_BUTTON && !GetControl(MAIN_UPGRADES_BUTTON)) continue;
    if (IsInterfaceButtonAvailable(row.control)) continue;
    for (size_t i = 0; i + 1 < row.moves.size(); i += 2) MoveControlOnto(this, row.moves[i], row.moves[i + 1]);
    RemoveControl(this, row.control);
  }
  if (!IsInterfaceButtonAvailable(MAIN_DISPLAY_FIRST))
    for (int32_t i = 0; i < 3; ++i) RemoveControl(this, MAIN_DISPLAY_FIRST + i);
}

void CIngameInterface::MakeValueButtons() {
  const IngameServices& s = GetIngameServices();
  for (const InterfaceButton& b : GetInterfaceButtonTable()) {
    CInterfaceControl* old = GetControl(b.control);
    if (!old) continue;
    // Place and caption are copied because Destroy comes before the new button is created. The
    // style is kept as a pointer and used after Destroy, so it has to outlive the old control.
    const RECT r = old->GetRect();
    const CFrameStyle* style = old->GetFrameStyle();
    // Without picture faces in the scheme the template's caption names it.
    const CWString caption = old->GetCaption();
    old->Destroy();
    auto* button = MakeControl<CValueButton>(
        [&](CValueButton* c) { return c->CreateButton(caption, kButtonStyle, 0, r, this, b.control, style); });
    if (button) button->SetValue(s.isButtonMarked(b.index) ? 1 : 0);
  }
}

// The first bar of the template is the model for all the others: its offset from the first icon is
// applied to each icon. With the icon at 100, 50 and the bar at 102, 90 the offset is 2, 40, so an
// icon at 150, 50 gets its bar at 152, 90.
void CIngameInterface::MakeResearchIcons() {
  m_hasBar = 0;
  if (CInterfaceControl* model = GetControl(MAIN_RESEARCH_BAR_FIRST)) {
    const RECT icon = GetControl(MAIN_RESEARCH_ICON_FIRST) ? GetControl(MAIN_RESEARCH_ICON_FIRST)->GetRect() : m_rect;
    const RECT& r = model->GetRect();
    m_barOffset = RECT{r.left - icon.left, r.top - icon.top, r.right - icon.left, r.bottom - icon.top};
    m_barStyle = model->GetFrameStyle();
    m_hasBar = 1;
    model->Destroy();
  }
  for (int32_t i = 0; i < kIcons; ++i) {
    CInterfaceControl* old = GetControl(MAIN_RESEARCH_ICON_FIRST + i);
    if (!old) continue;
    const RECT r = old->GetRect();
    const CFrameStyle* style = old->GetFrameStyle();
    old->Destroy();
    // Hidden until a research runs.
    MakeControl<CAnimButtonControl>(
        [&](CAnimButtonControl* c) { return c->CreateAnim(0x80000000, r, this, MAIN_RESEARCH_ICON_FIRST + i, style); });
    if (!m_hasBar) continue;
    // The style's fixed height is used by its absolute value, so -8 gives 8. A height of 0 falls
    // back to the template bar's height below.
    const int32_t height = m_barStyle ? std::abs(m_barStyle->fixedHeight) : m_barOffset.bottom - m_barOffset.top;
    const RECT bar{r.left + m_barOffset.left, r.top + m_barOffset.top,
                   r.left + m_barOffset.left + (m_barOffset.right - m_barOffset.left),
                   r.top + m_barOffset.top + (height ? height : m_barOffset.bottom - m_barOffset.top)};
    MakeControl<CIngameProgressBar>([&](CIngameProgressBar* c) {
      return c->CreateProgress(0x80800000, bar, this, MAIN_RESEARCH_BAR_FIRST + i, m_barStyle);
    });
  }
}

// Clears the old labels first, so it can be called again after a change of language or of the
// controls.
void CIngameInterface::CreateTooltips() {
  DestroyTooltips();
  const IngameServices& s = GetIngameServices();
  for (const InterfaceButton& b : GetInterfaceButtonTable()) {
    CInterfaceControl* c = GetControl(b.control);
    if (!c) continue;
    CWString text = TranslatedOrEmpty(b.tooltipKey);
    // The key goes on a line of its own below the text (alone without one).
    if (b.shortcut > 0) s.appendShortcutKeyText(b.shortcut, &text);
    // A button with neither text nor key gets no label.
    if (text.IsEmpty()) continue;
    auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
    if (label->Create(text, c, nullptr, 0x800000)) m_tooltips.push_back(label);
  }
}

void CIngameInterface::DestroyTooltips() {
  for (auto& l : m_tooltips)
    if (l && l->IsOpen()) l->CloseElement();
  m_tooltips.clear();
}

void CIngameInterface::DestroyResearchLabels() {
  for (auto& l : m_researchLabels)
    if (l && l->IsOpen()) l->CloseElement();
  m_researchLabels.clear();
}

// Takes the display's position, not the resource kind; m_kinds translates between them. Kind 0
// marks a display without a resource and blanks it. A written text is followed by a new layout,
// since its width may have changed.
void CIngameInterface::WriteDisplay(int32_t i) {
  CInterfaceControl* d = GetControl(MAIN_DISPLAY_FIRST + i);
  if (!d) return;
  if (m_kinds[i] < 1 || m_kinds[i] > 3) {
    d->SetText(CWString());
    return;
  }
  d->SetText(FormatTranslated(kDisplayKeys[m_kinds[i] - 1], m_amounts[m_kinds[i] - 1]));
  LayoutDisplays();
}

// Each display is at least as wide as its text with a margin. They keep
// the template's right end and gaps and grow to the left, but not over the
// buttons left of them in the top row (then they move right).
void CIngameInterface::LayoutDisplays() {
  std::vector<int32_t> shown;
  for (int32_t i = 0; i < 3; ++i)
    if (GetControl(MAIN_DISPLAY_FIRST + i)) shown.push_back(i);
  if (shown.empty()) return;
  const int32_t margin = std::max(1, ScaleInterfaceX(4));
  std::vector<RECT> placed(shown.size());
  int32_t right = m_displayRects[shown.back()].right;
  // Places the displays from right to left. With templates at 100-160, 170-230 and 240-300, and a
  // last text that needs 80, the last one becomes 220-300. The template gap of 10 puts the next
  // right end at 210, so the others become 150-210 and 80-140.
  for (size_t k = shown.size(); k-- > 0;) {
    const int32_t i = shown[k];
    CInterfaceControl* d = GetControl(MAIN_DISPLAY_FIRST + i);
    const RECT& model = m_displayRects[i];
    int32_t width = model.right - model.left;
    if (auto* font = const_cast<CInterfaceFont*>(GetTextStyle(d->GetFrameStyle(), 0)); font && !d->GetText().IsEmpty()) {
      int32_t h = 0;
      width = std::max(width, MeasureRichText(d->GetText(), 0x40, font, 0, &h, nullptr) + 2 * margin);
    }
    placed[k] = RECT{right - width, model.top, right, model.bottom};
    if (k > 0) right = placed[k].left - (model.left - m_displayRects[shown[k - 1]].right);
  }
  const RECT& first = m_displayRects[shown.front()];
  int32_t bound = INT32_MIN;
  for (const InterfaceButton& b : GetInterfaceButtonTable()) {
    CInterfaceControl* c = GetControl(b.control);
    if (!c || !c->IsVisible()) continue;
    const RECT& r = c->GetRect();
    // Counts visible buttons that lie left of the first display's template place and overlap it in
    // height; those in other rows do not limit the growth.
    if (r.right <= first.left && r.top < first.bottom && r.bottom > first.top) bound = std::max(bound, r.right + margin);
  }
  // The whole group moves by one amount, so widths and gaps stay. A bound of 94 against a first
  // left edge of 80 shifts each display by 14.
  const int32_t shift = bound > placed.front().left ? bound - placed.front().left : 0;
  for (size_t k = 0; k < shown.size(); ++k) {
    CInterfaceControl* d = GetControl(MAIN_DISPLAY_FIRST + shown[k]);
    const RECT r{placed[k].left + shift, placed[k].top, placed[k].right + shift, placed[k].bottom};
    const RECT& now = d->GetRect();
    if (r.left == now.left && r.right == now.right && r.top == now.top && r.bottom == now.bottom) continue;
    // A new place drops the drawn layers: build them again.
    if (d->SetRect(r, d->GetFrameStyle())) d->Refresh();
  }
}

// Each of these buttons shows while the panel it opens is closed, so this must run again whenever
// one of the panels opens or closes.
void CIngameInterface::UpdatePanelButtons() {
  const IngameServices& s = GetIngameServices();
  if (CInterfaceControl* c = GetControl(MAIN_MAP_BUTTON)) c->Show(!s.isMinimapOpen());
  if (CInterfaceControl* c = GetControl(MAIN_COMMANDS_BUTTON)) c->Show(!s.isCommandPanelShown());
  if (CInterfaceControl* c = GetControl(MAIN_BUILDINGS_BUTTON)) c->Show(!s.isBuildPanelOpen());
  if (CInterfaceControl* c = GetControl(MAIN_PIP_BUTTON)) c->Show(!s.isPipOn());
}

void CIngameInterface::UpdateReplayCameraButton() {
  if (CInterfaceControl* c = GetControl(MAIN_REPLAY_CAMERA_BUTTON)) c->SetCheck(CGameReplay::IsReplayCameraFollow());
}

void CIngameInterface::SetButtonValue(int32_t index, int32_t value) {
  for (const InterfaceButton& b : GetInterfaceButtonTable())
    if (b.index == index)
      if (auto* c = dynamic_cast<CValueButton*>(GetControl(b.control))) c->SetValue(value);
}

void CIngameInterface::SetGoalsButtonValue(int32_t value) {
  // A marked goals button keeps its value; index 1 is its entry in the button table.
  if (GetIngameServices().isButtonMarked(1)) return;
  if (auto* c = dynamic_cast<CValueButton*>(GetControl(MAIN_GOALS_BUTTON))) c->SetValue(value);
}

int32_t CIngameInterface::ButtonIndexFromControl(int32_t control) {
  for (const InterfaceButton& b : GetInterfaceButtonTable())
    if (b.control == control) return b.index;
  return -1;
}

// Hides without remembering what was visible. A later UpdatePanelButtons shows its own buttons
// again for panels that are closed.
void CIngameInterface::HideAllExceptMenu() {
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    auto* c = dynamic_cast<CInterfaceControl*>(GetChild(i));
    if (c && c->GetId() != MAIN_MENU_BUTTON && c->IsVisible()) c->Show(0);
  }
}

// Without the button the window's bottom edge is returned, so callers get a usable coordinate
// either way.
int32_t CIngameInterface::GetCommandsButtonTop() {
  CInterfaceControl* c = GetControl(MAIN_COMMANDS_BUTTON);
  return c ? c->GetRect().top : m_rect.bottom;
}

void CIngameInterface::Refresh(int32_t retranslate, int32_t rebuild) {
  const IngameServices& s = GetIngameServices();
  // With rebuild set the tooltips are made in the last branch, so they are not built twice here.
  if (retranslate && !rebuild && !s.toolTipsDisabled()) CreateTooltips();
  if (s.showResearchIcons()) {
    UpdateResearchIcons();
  } else {
    DestroyResearchLabels();
    for (int32_t i = 0; i < kIcons; ++i) {
      if (CInterfaceControl* c = GetControl(MAIN_RESEARCH_ICON_FIRST + i)) c->Show(0);
      if (CInterfaceControl* c = GetControl(MAIN_RESEARCH_BAR_FIRST + i)) c->Show(0);
    }
    // Emptying the list makes the next non-empty collection differ in length, which forces a full
    // rebuild when the icons are turned on again.
    m_research.clear();
  }
  if (rebuild) {
    if (s.toolTipsDisabled()) DestroyTooltips();
    else CreateTooltips();
    RebuildResearchIcons();
  }
}

void CIngameInterface::UpdateForTick() {
  m_lastTick = CGame::m_nTick;
  int32_t amounts[3];
  ReadLocalResourceAmounts(amounts);
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t k = m_kinds[i];
    if (k < 1 || k > 3 || amounts[k - 1] == m_amounts[k - 1]) continue;
    // Stored before WriteDisplay, which reads m_amounts and not the local array.
    m_amounts[k - 1] = amounts[k - 1];
    WriteDisplay(i);
  }
  // Also takes over the amounts of resources that no display shows.
  for (int32_t k = 0; k < 3; ++k) m_amounts[k] = amounts[k];
  if (GetIngameServices().showResearchIcons() && CGame::GetLocalPlayer()) UpdateResearchIcons();
}

void CIngameInterface::UpdateResearchIcons() {
  std::vector<ResearchIconEntry> now;
  CollectLocalResearch(&now);
  ApplyResearchEntries(std::move(now));
}

// Compares length and research ids by position. If they match, changed entries are updated in
// place and the labels survive; otherwise all icons are rebuilt. A list of 4, 7 that becomes 7 is
// rebuilt, while new progress on 4 alone updates one icon.
void CIngameInterface::ApplyResearchEntries(std::vector<ResearchIconEntry> now) {
  bool sameShape = now.size() == m_research.size();
  for (size_t i = 0; sameShape && i < now.size(); ++i) sameShape = now[i].research == m_research[i].research;
  if (!sameShape) {
    m_research = std::move(now);
    RebuildResearchIcons();
    return;
  }
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == m_research[i]) continue;
    m_research[i] = now[i];
    // Entries past the last icon are stored but not drawn, so they are current when a rebuild
    // moves them forward.
    if (i < size_t(kIcons) && GetControl(MAIN_RESEARCH_ICON_FIRST + int32_t(i))) SetResearchIcon(int32_t(i), now[i], 0);
  }
}

namespace main_interface_cpp {
CWString ResearchText(const ResearchIconEntry& e) {
  // The research description of the in-game controller replaces this line.
  CWString text;
  // The lower limit of 1 prevents a division by zero. Progress is clamped to 0..total and
  // multiplied in 64 bits: 45 of 60 gives 75%, while 5 of 0 becomes 1 of 1 and gives 100%.
  const int32_t total = std::max(e.total, 1);
  text.Format(u"%d%%", int32_t(int64_t(std::clamp(e.progress, 0, total)) * 100 / total));
  return text;
}
}  // namespace main_interface_cpp

// With newLabel set it creates a label, which RebuildResearchIcons does after destroying the old
// ones. Otherwise it edits the existing label, and just when the text differs.
void CIngameInterface::SetResearchIcon(int32_t i, const ResearchIconEntry& e, int32_t newLabel) {
  CInterfaceControl* icon = GetControl(MAIN_RESEARCH_ICON_FIRST + i);
  const CWString text = ResearchText(e);
  if (newLabel) {
    auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
    if (icon && label->Create(text, icon, nullptr, 0x800000)) {
      // The list is indexed by icon, so a missing earlier icon leaves an empty reference. That is
      // why the branch below tests the entry before using it.
      if (m_researchLabels.size() <= size_t(i)) m_researchLabels.resize(size_t(i) + 1);
      m_researchLabels[size_t(i)] = label;
    }
  } else if (size_t(i) < m_researchLabels.size() && m_researchLabels[size_t(i)] &&
             !(m_researchLabels[size_t(i)]->GetText() == text)) {
    m_researchLabels[size_t(i)]->SetText(text);
  }
  if (auto* bar = dynamic_cast<CProgressControl*>(GetControl(MAIN_RESEARCH_BAR_FIRST + i))) {
    bar->SetRange(0, std::max(e.total, 1));
    bar->SetPos(e.progress);
  }
}

// Expects m_research to be current. With eight entries the first six get icons; with two, the
// remaining four icons and bars are hidden. Each shown icon gets a new label.
void CIngameInterface::RebuildResearchIcons() {
  DestroyResearchLabels();
  const int32_t shown = std::min<int32_t>(int32_t(m_research.size()), kIcons);
  for (int32_t i = 0; i < kIcons; ++i) {
    auto* icon = dynamic_cast<CAnimButtonControl*>(GetControl(MAIN_RESEARCH_ICON_FIRST + i));
    CInterfaceControl* bar = GetControl(MAIN_RESEARCH_BAR_FIRST + i);
    if (i >= shown) {
      if (icon) icon->Show(0);
      if (bar) bar->Show(0);
      continue;
    }
    if (icon) {
      icon->Show(1);
      icon->ClearFrames();
    }
    if (bar) bar->Show(1);
    SetResearchIcon(i, m_research[size_t(i)], 1);
  }
}

void CIngameInterface::Pressed(int32_t control) {
  const IngameServices& s = GetIngameServices();
  const int32_t index = ButtonIndexFromControl(control);
  // A marked button outside a network game also sends its index as a script order. This comes in
  // addition to the button's normal action below.
  if (index >= 0 && s.isButtonMarked(index) && CGame::m_nGameState != GAME_STATE_NETWORK_GAME && CGame::m_pActiveWorld)
    IssuePlayerOrder(eCommandPlayerScriptE, index, 0, 0);
  switch (control) {
    case MAIN_MENU_BUTTON: s.openGameMenu(); break;
    case MAIN_GOALS_BUTTON: s.openBriefingsOrGoals(-1); break;
    case MAIN_MONEY_BUTTON: s.openMoneyConfig(); break;
    case MAIN_ALLIANCES_BUTTON: s.openAllianceDialog(); break;
    // The panel buttons go through the shortcut dispatcher with the same codes the button table
    // lists as their keys.
    case MAIN_COMMANDS_BUTTON: s.dispatchShortcut(eShortcutShowCommands, 0); break;
    case MAIN_MAP_BUTTON: s.dispatchShortcut(eShortcutShowMap, 0); break;
    case MAIN_BUILDINGS_BUTTON: s.dispatchShortcut(eShortcutBuildingsPanel, 0); break;
    case MAIN_PIP_BUTTON: s.dispatchShortcut(eShortcutCameraSetPIPMode, 0); break;
    case MAIN_REPLAY_CAMERA_BUTTON:
      // Following a unit stops when the recorded camera takes over (the
      // game camera's follow state belongs to the controller).
      CGameReplay::SetReplayCameraFollow(!CGameReplay::IsReplayCameraFollow());
      // The check mark is read back from the replay, so the button shows the state that is in
      // force.
      UpdateReplayCameraButton();
      break;
    case MAIN_RESEARCH_TREE_BUTTON: s.openResearchTree(); break;
    case MAIN_DESIGNER_BUTTON: s.openUnitDesigner(); break;
    default: break;
  }
}
