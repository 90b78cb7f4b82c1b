#include "ingame/panels/ingame_panels.h"

#include "game/control/control_agents.h"
#include "game/control/game_control.h"
#include "game/objects/owned.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/panels/command_panel.h"
#include "ingame/panels/group_panel.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/main_interface.h"

void InstallIngamePanels() {
  IngamePanelCreators creators = GetIngamePanelCreators();
  creators.commandPanel = [](int32_t slideIn) -> CInterfaceWindow* { return CreateCommandPanel(slideIn); };
  creators.groupPanel = []() -> CInterfaceWindow* { return CreateGroupPanel(); };
  creators.pressTransformButton = PressTransformButton;
  creators.commandPopUpObject = []() -> CStoreable* {
    auto* p = dynamic_cast<CCommandPanel*>(GetCommandPanel());
    return p ? p->GetPopUpObject() : nullptr;
  };
  // The pop-up of the save comes back at the pointer for its object while
  // that lives on the map and is selected.
  creators.restoreCommandPopUpObject = [](CStoreable* object) -> int32_t {
    auto* active = dynamic_cast<CActive*>(object);
    if (!active || !(active->m_nFlags & OBJ_LIVE) || !(active->m_nFlags & OBJ_ON_GRID) || !active->IsSelected())
      return 0;
    auto* panel = dynamic_cast<CCommandPanel*>(GetCommandPanel());
    if (!panel || panel->GetPopUpObject() != object) PopUpCommandPanel(object);
    panel = dynamic_cast<CCommandPanel*>(GetCommandPanel());
    return panel && panel->GetPopUpObject() == object ? 1 : 0;
  };
  creators.slideOutCommandPanel = [](CInterfaceWindow* panel) {
    if (auto* p = dynamic_cast<CCommandPanel*>(panel)) p->SlideOut();
  };
  creators.popUpCommandPanel = [](CInterfaceWindow* panel, CStoreable* object, int32_t createdNow, int32_t x,
                                  int32_t y) {
    if (auto* p = dynamic_cast<CCommandPanel*>(panel)) p->PopUpAt(object, createdNow, x, y);
  };
  SetIngamePanelCreators(creators);
  // Buttons that mission scripts mark: the command panel's and the main
  // interface's show the mark at once.
  AgentRequestHooks marks = GetAgentRequestHooks();
  marks.refreshCommand = [](int32_t commandType, int32_t on) {
    if (auto* p = dynamic_cast<CCommandPanel*>(GetCommandPanel())) p->SetOrderButtonPressed(commandType, on);
  };
  marks.refreshControl = [](int32_t controlId, int32_t on) {
    if (CIngameInterface* main = GetMainInterface()) main->SetButtonValue(controlId, on);
  };
  SetAgentRequestHooks(marks);
  IngameServices services = GetIngameServices();
  services.isButtonMarked = GameControl::IsControlMarked;
  // The message window keeps the group panel's height free at the bottom.
  services.groupPanelHeight = GetGroupPanelHeight;
  SetIngameServices(services);
  // The game control's selection and group changes reach the listeners.
  GameControlHooks hooks = GameControl::Hooks();
  hooks.selectionChanged = NotifySelectionChanged;
  hooks.notifyGroupsChanged = NotifyGroupsChanged;
  GameControl::SetHooks(hooks);
}
