// The group panel: ten buttons along the bottom of the game screen, one per
// unit group of the local player, with the member count. A click selects,
// adds, removes, centres on, creates or disbands a group by the modifier
// keys; over a group with land units a small button cycles its formation.
#pragma once

#include <cstdint>

#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_dialog.h"

class CTextLabel;
class CFrameStyle;

enum : int32_t {
  GROUP_PANEL_TEMPLATE = 15594,
  GROUP_BUTTON_FIRST_ID = 2250,
  GROUP_LABEL_FIRST_ID = 2350,
  GROUP_COUNT_MODEL_ID = 1061,
  GROUP_FORMATION_MODEL_ID = 2460,
  GROUP_FORMATION_BUTTON = 2626,
  GROUP_SLOTS = 10,
};

// Formation steps: forward 0->1->2->3->4->0, backward the other way.
int32_t NextFormation(int32_t formation, int32_t forward);

// The member count of group n (0 for a group the game does not have), and
// whether it counts as selected / holds a land unit.
int32_t GroupMemberCount(int32_t n);
int32_t IsGroupSelected(int32_t n);
int32_t GroupHasLandUnit(int32_t n);

class CGroupPanel : public CIngameDialog, public CGameEventListener {
 public:
  ~CGroupPanel() override;
  int32_t GetWindowKind() override { return PANEL_KIND_GROUP; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;
  CInterfaceElement* ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) override;

  void OnSelectionChanged(int32_t flag) override { Refresh(0); }
  void OnGroupsChanged() override { Refresh(0); }

  using CIngameDialog::Refresh;  // the element's layer refresh
  void Refresh(int32_t force);
  void OnGroupSlot(int32_t slot, int32_t doubleClick);
  void UpdateFormationButton(int32_t keepOnly);
  void CycleFormation(int32_t forward);
  void ShowSlot(int32_t slot, int32_t on);
  void EnableSlot(int32_t slot, int32_t on);

  int32_t IsSlotShown(int32_t slot) const { return m_slotShown[slot]; }
  int32_t GetShownCount(int32_t slot) const { return m_memberCounts[slot]; }
  int32_t GetFormationSlot() const { return m_formationSlot; }
  int32_t IsCtrlHeld() const { return m_ctrlHeld; }

 private:
  void SetUp();
  void ShowFormationButton(int32_t slot, int32_t formation);
  void RemoveFormationButton();
  int32_t SlotUnder(int32_t x, int32_t y) const;

  uint32_t m_lastLandUnitPassTick = 0xFFFFFFFF;
  int32_t m_ctrlHeld = 0;
  int32_t m_slotShown[GROUP_SLOTS] = {};
  int32_t m_memberCounts[GROUP_SLOTS] = {};
  int32_t m_selectedFlags[GROUP_SLOTS] = {};
  int32_t m_hasLandUnits[GROUP_SLOTS] = {};
  int32_t m_formationSlot = -1;
  int32_t m_formationShown = -1;
  int32_t m_nextFormationRequested = 0, m_previousFormationRequested = 0;
  const CFrameStyle* m_formationPictures[5] = {};
  POINT m_formationButtonOffset{0, 0};
  UiRef<CTextLabel> m_formationTooltip;
};

CGroupPanel* CreateGroupPanel();
int32_t GetGroupPanelHeight();
