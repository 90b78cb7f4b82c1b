// The command panel: the grid of order buttons at the bottom left of the
// game screen. It shows what the selection offers (the game control's
// merged command-button list, filtered to one record per slot) and turns a
// click into the order through the game control's order entry. See
// docs/ingame-controller.md, "Command and group panels".
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/command_buttons.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_dialog.h"

class CTextLabel;

enum : int32_t {
  COMMAND_TEMPLATE_10 = 15600,
  COMMAND_TEMPLATE_15 = 15601,
  COMMAND_TEMPLATE_20 = 15617,
  COMMAND_SLOT_FIRST_ID = 2250,
  COMMAND_LABEL_FIRST_ID = 2300,
  COMMAND_HIDE_BUTTON = 1417,
};

// What the button rules need to know of the local player and the selection.
struct CommandSelectionFacts {
  int32_t hasLocalPlayer = 0;
  // The local player's race has race flag 8 (the larger panel always).
  int32_t largeRace = 0;
  // The selected objects do not all share one parameter record.
  int32_t mixed = 0;
  // Exactly one object is selected and it is a unit.
  int32_t singleUnit = 0;
  // Selected units of the local race with ability 0x100, and with 0x200
  // but not 0x100 (they decide between orders 22 and 23 in one slot).
  int32_t has0x100 = 0;
  int32_t has0x200 = 0;
};
CommandSelectionFacts CurrentCommandSelectionFacts();
// Where the panel takes the facts from (null: the running game; tests).
void SetCommandSelectionFactsSource(CommandSelectionFacts (*source)());

// 15600, 15601 or 15617 for a button list.
int32_t ChooseCommandPanelTemplate(const CCommandButtonList& global, const CommandSelectionFacts& facts);
int32_t ChooseCommandPanelTemplate();
int32_t CommandSlotCountOfTemplate(int32_t templateId);

// Fills list and slotMap (one entry per slot: index into list or -1) from a
// button list. Without a local player nothing changes.
void BuildCommandButtons(int32_t slotCount, const CCommandButtonList& global, const CommandSelectionFacts& facts,
                         CCommandButtonList* list, std::vector<int32_t>* slotMap);
// The same from the game control's list and the current selection.
void BuildCommandButtons(int32_t slotCount, CCommandButtonList* list, std::vector<int32_t>* slotMap);

// The click on a slot: nothing for an empty slot or a disabled record;
// otherwise the order type and parameters go to the order builder. 1 when
// an order went there.
int32_t PressCommandSlot(int32_t slot, const CCommandButtonList& list, const std::vector<int32_t>& slotMap);

// Whether the panel (or, without one, a 20-slot list) shows the order type.
int32_t IsOrderOnCommandPanel(int32_t orderType);
// Presses the n-th transform button (order 41) in slot order.
int32_t PressTransformButton(int32_t n);

class CCommandPanel : public CIngameDialog, public CGameEventListener {
 public:
  explicit CCommandPanel(int32_t templateId) : m_templateId(templateId) {}
  ~CCommandPanel() override;
  int32_t GetWindowKind() override { return PANEL_KIND_COMMAND; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t MoveBy(int32_t dx, int32_t dy) override;

  // Listener part: the selection or its orders changed.
  void OnSelectionChanged(int32_t flag) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  // With checkTemplate a different template makes the controller open a new
  // panel; otherwise the list and the buttons are built again.
  using CIngameDialog::Refresh;  // the element's layer refresh
  void Refresh(int32_t checkTemplate);
  void CreateButtons();
  void PressSlot(int32_t slot);
  void SlideOut();
  // The pop-up: the panel stands centred on (x, y) for a clicked selected
  // object until the object leaves the selection or the pointer leaves the
  // panel (10 scaled pixels of margin); then it goes back to its place, or
  // closes when it was opened for the pop-up (createdNow).
  void PopUpAt(CStoreable* object, int32_t createdNow, int32_t x, int32_t y);
  int32_t IsPopUp() const { return m_popUpObject ? 1 : 0; }
  CStoreable* GetPopUpObject() const { return m_popUpObject; }
  int32_t IsPopUpOnly() const { return m_popUpObject && m_openedForPopUp ? 1 : 0; }
  void EndPopUp();
  // Timer step; 1 when it ended the pop-up.
  int32_t TrackPopUp();
  void SetOrderButtonPressed(int32_t orderType, int32_t on);
  int32_t IsButtonShown(int32_t orderType, int32_t param);
  // The smaller of the panel's top and the hide button's top.
  int32_t GetTopEdge();
  void GetTooltipTexts(int32_t index, CWString* title, CWString* body);

  int32_t GetTemplateId() const { return m_templateId; }
  int32_t GetSlotCount() const { return m_slotCount; }
  const CCommandButtonList& GetButtons() const { return m_buttons; }
  const std::vector<int32_t>& GetSlotMap() const { return m_slotMap; }
  const RECT& GetSlotRect(int32_t slot) const { return m_slotRects[size_t(slot)]; }
  CTextLabel* GetTooltip(int32_t slot) const;

 private:
  void SetUp();
  void DestroyTooltips();
  void CreateButton(int32_t index, int32_t slot);
  void UpdateGroupLabel(int32_t slot);
  // Upgrade buttons follow the local player's resources (once a game tick).
  void UpdateAffordability();
  // After a research state change (flag: the first such event of the batch):
  // with one building selected and an upgrade button shown, upgrade records
  // whose name or description changed take the new texts and tooltips.
  void RefreshUpgradeTexts(int32_t flag);
  void SetTooltip(int32_t index, int32_t slot);

  int32_t m_templateId;
  int32_t m_slotCount = 10;
  int32_t m_tooltipWidth = 0;
  CCommandButtonList m_buttons;
  std::vector<int32_t> m_slotMap;
  std::vector<RECT> m_slotRects;
  std::vector<UiRef<CTextLabel>> m_tooltips;
  RECT m_homeRect{0, 0, 0, 0};
  UiRef<CTextLabel> m_hideTooltip;
  CStoreable* m_popUpObject = nullptr;  // counted
  int32_t m_affordabilityTick = -1;
  int32_t m_openedForPopUp = 0;
  void ReleasePopUpObject();
};

CCommandPanel* CreateCommandPanel(int32_t slideIn);
// The width of the panel; without one, of a temporary 15-slot panel.
int32_t GetCommandPanelWidth();
