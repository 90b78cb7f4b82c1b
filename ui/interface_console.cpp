/*
 * Registers the console items of the interface toolkit, each bound to a global variable by its
 * address, plus one command that opens a template dialog. The command loads the template into a
 * new window, opens it with the standard callback and logs how many real controls it has.
 * Registration happens once per run, however often it is requested.
 */
#include "ui/interface_console.h"

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "ui/anim_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_template.h"
#include "ui/layout_tool.h"
#include "ui/window_manager.h"

namespace interface_console_cpp {

// Children that are not frame, shade or background pieces.
int32_t CountControls(CInterfaceWindow* w) {
  // Counts direct children only; controls nested deeper are not included.
  int32_t n = 0;
  for (int32_t i = 0; i < w->GetChildCount(); ++i) {
    auto* c = dynamic_cast<CInterfaceControl*>(w->GetChild(i));
    // Both ends of the id range are left out as well, and so are children that are not controls,
    // for which the cast gives null.
    if (!c || (c->GetId() >= kBackgroundId && c->GetId() <= kScreenShadeId)) continue;
    ++n;
  }
  return n;
}

// "ui_dialog N": the template dialog N, framed and shaded, closed by its buttons.
void OpenTemplateDialog(int32_t id) {
  auto* w = new CInterfaceWindow;
  // Open is tried only after the template has loaded, and a failure of either ends in the same
  // warning.
  if (!w->LoadTemplate(id, nullptr, 1, 1, nullptr) || !w->Open(StandardDialogCallback, 1, 1, 0)) {
    LogWarning("ui_dialog: no dialog template %d", id);
    w->Release();
    return;
  }
  LogWarning("ui_dialog: dialog %d opened with %d controls", id, CountControls(w));
  // Gives up the reference that came with new. The count above has to be taken first, because the
  // window may not outlive this call.
  w->Release();
}

}  // namespace interface_console_cpp

void RegisterInterfaceConsoleItems() {
  static bool done = false;
  if (done) return;
  // Set before anything is registered: if the first item fails, the function returns and a later
  // call does not try again.
  done = true;
  using namespace interface_console_cpp;
  // Camera panel (global and element mode) and the global view values.
  if (!CConsoleItemDesc().BuildVarInt("ui_camera_global", &g_CameraPanelGlobal).Register()) return;
  // From here on results are not checked, so an item that fails to register is missing alone and
  // the following ones are still tried.
  CConsoleItemDesc().BuildVarInt("ui_camera_element", &g_CameraPanelElement).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_x", &g_InterfaceView.x).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_y", &g_InterfaceView.y).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_z", &g_InterfaceView.z).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_camz", &g_InterfaceView.c).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_a", &g_InterfaceView.a).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_b", &g_InterfaceView.b).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_speed", &g_InterfaceView.s).Register();
  // Lighting override of animated buttons.
  CConsoleItemDesc().BuildVarInt("ui_light_override", &g_InterfaceLightingOverride).Register();
  CConsoleItemDesc().BuildVarInt("ui_light_1", &g_InterfaceLight1).Register();
  CConsoleItemDesc().BuildVarInt("ui_light_2", &g_InterfaceLight2).Register();
  CConsoleItemDesc().BuildVarInt("ui_light_6", &g_InterfaceLight6).Register();
  CConsoleItemDesc().BuildVarInt("ui_light_7", &g_InterfaceLight7).Register();
  CConsoleItemDesc().BuildVarDword("ui_light_3", &g_InterfaceLight3).Register();
  CConsoleItemDesc().BuildVarInt("ui_light_4", &g_InterfaceLight4).Register();
  CConsoleItemDesc().BuildVarDword("ui_light_5", &g_InterfaceLight5).Register();
  // Steps of the camera panel.
  CConsoleItemDesc().BuildVarFloat("ui_view_step_x", &g_InterfaceViewStep.x).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_step_y", &g_InterfaceViewStep.y).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_step_z", &g_InterfaceViewStep.z).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_step_camz", &g_InterfaceViewStep.c).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_step_a", &g_InterfaceViewStep.a).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_step_b", &g_InterfaceViewStep.b).Register();
  CConsoleItemDesc().BuildVarFloat("ui_view_step_speed", &g_InterfaceViewStep.s).Register();
  CConsoleItemDesc().BuildVarInt("ui_layout_tool", &g_LayoutToolOn).Register();
  CConsoleItemDesc().BuildVarFloat("ui_light_weight_2", &g_InterfaceLightWeight2).Register();
  CConsoleItemDesc().BuildVarFloat("ui_light_weight_1", &g_InterfaceLightWeight1).Register();
  CConsoleItemDesc().BuildVarInt("ui_anim_cache", &g_AnimButtonCacheOn).Register();
  CConsoleItemDesc().BuildVarInt("ui_anim_cache_limit", &g_AnimButtonCacheLimit).Register();
  // The number typed after the command arrives as the id of OpenTemplateDialog; an id without a
  // template just logs a warning.
  CConsoleItemDesc()
      .BuildCmdVoidInt("ui_dialog", OpenTemplateDialog)
      .SetHelp("Opens a dialog template of the resource pack.")
      .Register();
}
