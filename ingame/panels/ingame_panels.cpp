#include "ingame/panels/ingame_panels.h"

#include "game/saves/game_control.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/panels/command_panel.h"
#include "ingame/panels/group_panel.h"

namespace ingame_panels_cpp {

GameControlHooks g_previous;

void SelectionChanged(int32_t how) {
  if (g_previous.selectionChanged) g_previous.selectionChanged(how);
  NotifySelectionChanged(how);
}

void GroupsChanged() {
  if (g_previous.notifyGroupsChanged) g_previous.notifyGroupsChanged();
  NotifyGroupsChanged();
}

}  // namespace ingame_panels_cpp

void InstallIngamePanels() {
  using namespace ingame_panels_cpp;
  IngamePanelCreators creators = GetIngamePanelCreators();
  creators.commandPanel = [](int32_t slideIn) -> CInterfaceWindow* { return CreateCommandPanel(slideIn); };
  creators.groupPanel = []() -> CInterfaceWindow* { return CreateGroupPanel(); };
  creators.pressTransformButton = PressTransformButton;
  creators.slideOutCommandPanel = [](CInterfaceWindow* panel) {
    if (auto* p = dynamic_cast<CCommandPanel*>(panel)) p->SlideOut();
  };
  creators.popUpCommandPanel = [](CInterfaceWindow* panel, CStoreable* object, int32_t createdNow, int32_t x,
                                  int32_t y) {
    if (auto* p = dynamic_cast<CCommandPanel*>(panel)) p->PopUpAt(object, createdNow, x, y);
  };
  SetIngamePanelCreators(creators);
  GameControlHooks hooks = GameControl::Hooks();
  if (hooks.selectionChanged == SelectionChanged) return;
  g_previous = hooks;
  hooks.selectionChanged = SelectionChanged;
  hooks.notifyGroupsChanged = GroupsChanged;
  GameControl::SetHooks(hooks);
}
