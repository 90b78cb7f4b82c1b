// The unit constructor: the player designs unit types from a chassis and
// parts in up to ten mount slots and a name, stores them (Add), picks and
// changes stored ones and deletes them. Stored designs are the local game
// player's; the dialog edits a copy and hands it to the game.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game/players/object_template.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/research/designer_lists.h"
#include "ingame/research/script_options.h"
#include "ingame/windows/ingame_dialog.h"

class CPlayer;
class CTextLabel;

constexpr int32_t kUnitConstructorTemplate = 15572;
constexpr int32_t DIALOG_KIND_UNIT_CONSTRUCTOR = 300;

enum : int32_t {
  UC_NEW = 1016,
  UC_ADD = 1017,
  UC_DELETE = 1018,
  UC_PREVIEW = 1020,
  UC_PAUSED_LABEL = 1034,
  UC_NAME = 1234,
  UC_CLOSE = 1417,
  UC_TILES_NEXT = 2220,
  UC_TILES_PREV = 2221,
  UC_TILE_FIRST = 2250,
  UC_TILE_LABEL_FIRST = 2400,
  UC_CHASSIS_FIRST = 2300,
  UC_LIST_FIRST = 2500,  // lists at 2500, 2520, 2540, 2560
  UC_SLOT4_FIRST = 2440,
  UC_SLOT5_FIRST = 2360,
  UC_EQUIPMENT_FIRST = 2380,
  UC_EQUIPMENT_SLOT_FIRST = 2420,
  UC_OPTION_FIRST = 2460,
  // Scroll buttons {previous, next} of the lists.
  UC_CHASSIS_SCROLL_PREV = 2223,
  UC_CHASSIS_SCROLL_NEXT = 2222,
  UC_LIST1_SCROLL_PREV = 2225,
  UC_LIST1_SCROLL_NEXT = 2224,
  UC_LIST2_SCROLL_PREV = 2601,
  UC_LIST2_SCROLL_NEXT = 2600,
  UC_LIST3_SCROLL_PREV = 2603,
  UC_LIST3_SCROLL_NEXT = 2602,
  UC_LIST4_SCROLL_PREV = 2605,
  UC_LIST4_SCROLL_NEXT = 2604,
  UC_SLOT4_SCROLL_PREV = 2227,
  UC_SLOT4_SCROLL_NEXT = 2226,
  UC_SLOT5_SCROLL_PREV = 2229,
  UC_SLOT5_SCROLL_NEXT = 2228,
  UC_EQUIPMENT_SCROLL_PREV = 2231,
  UC_EQUIPMENT_SCROLL_NEXT = 2230,
};
constexpr int32_t kDesignTiles = 12;
constexpr int32_t kChassisButtons = 14;
constexpr int32_t kListButtons[4] = {5, 5, 4, 4};

// The scroll button pairs {previous, next} of the chassis list, the four
// part lists, the slot-4, slot-5 and equipment lists. Lists 2520, 2540 and
// 2560 get ids of their own so that every pair can be told apart.
struct DesignerScrollIds {
  int32_t previous, next;
};
extern const DesignerScrollIds kDesignerScrollIds[8];

class CUnitConstructorDialog : public CIngameDialog, public CGameEventListener {
 public:
  ~CUnitConstructorDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_UNIT_CONSTRUCTOR; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) override;

  void NewDesign();
  void AddDesign();
  void DeleteDesign();
  void PickDesign(int32_t index);
  void PickChassis(int32_t index);
  void ShowDesigns(int32_t top);
  void Synchronise();
  void RefreshAll();

  const CObjectTemplate& Design() const { return m_design; }
  const DesignerLists& Lists() const { return m_lists; }
  const DesignerItemList& ChassisList() const { return m_chassis; }
  int32_t ChassisListEnabled() const { return m_chassisEnabled; }
  int32_t DesignTop() const { return m_designTop; }
  // Index of the item on the first button of a list: 0 the chassis list,
  // 1..4 the part lists, 5 slot 4, 6 slot 5, 7 equipment.
  int32_t ListTop(int32_t which) const { return which >= 0 && which < 8 ? m_tops[which] : 0; }
  const std::vector<CObjectTemplate>& Designs() const { return m_designs; }
  // The text of the tooltip over button `id` ("" without one).
  CWString ButtonTooltipText(int32_t id) const;
  // The script options shown for the design (button 2460 + i steps option
  // i on the next timer message).
  const std::vector<ScriptOption>& ScriptOptionValues() const { return m_optionValues; }
  int32_t ScriptOptionCount() const { return m_optionCount; }

 private:
  // One list of buttons: its items, first id, visible count, top and scroll pair.
  struct ListView {
    const DesignerItemList* items;
    int32_t firstId, visible, *top, previousId, nextId;
    bool enabled;
    ParamID current;
  };
  void OnOpen();
  void OnClosed();
  ListView View(int32_t which);
  void DrawList(int32_t which);
  void DrawAllLists(bool fromTop);
  void MarkChoice(int32_t which);
  void RebuildPartLists();
  void UpdatePreview();
  void DrawEquipmentSlotButtons();
  void Scroll(int32_t which, int32_t step);
  void ChooseItem(int32_t which, int32_t index);
  void RightClickItem(const DesignerItem& item);
  CPlayer* Local() const;
  void SetButtonTooltip(int32_t id, const UiRef<CTextLabel>& label);
  void CloseTooltips();
  RECT TileArea();
  void UpdateScriptOptions();
  void RemoveScriptOptionButtons();
  void MakeScriptOptionButton(int32_t i);

  CDialogPause m_pause;
  CObjectTemplate m_design;
  DesignerItemList m_chassis, m_candidates;
  DesignerLists m_lists;
  int32_t m_chassisEnabled = 1;
  int32_t m_designTop = 0;
  // Tops of the chassis list, the four lists, slot 4, slot 5 and equipment.
  int32_t m_tops[8] = {};
  std::vector<CObjectTemplate> m_designs;
  int32_t m_lastSyncTick = -1;
  int32_t m_pausedShown = -1;
  // Drag over the tiles with the right or middle button: armed, scrolling,
  // start point and the summed vertical movement.
  int32_t m_dragArmed = 0, m_dragScrolling = 0, m_dragX = 0, m_dragY = 0, m_dragSum = 0;
  std::vector<UiRef<CTextLabel>> m_tooltips;
  std::map<int32_t, UiRef<CTextLabel>> m_buttonTooltips;
  CDesignerScript m_script;
  std::vector<ScriptOption> m_optionDefaults, m_optionValues;
  RECT m_optionRects[kMaxScriptOptionButtons] = {};
  int32_t m_optionCount = 0, m_pendingOption = -1;
  UiRef<CTextLabel> m_optionTooltips[kMaxScriptOptionButtons];
};

CUnitConstructorDialog* CreateUnitConstructorDialog();
// Hands a design to the game: queued on the local player outside network
// games (stored at the next tick, which runs even while paused). False when
// the design cannot be sent.
bool AddDesignToGame(const CObjectTemplate& design);
