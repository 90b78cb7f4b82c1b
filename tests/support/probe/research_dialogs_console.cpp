// Console lines that work the in-game dialogs for program runs: open the
// research tree, the unit constructor, the money dialog or the building
// upgrades ("dlg_open"), operate a control of an open dialog
// ("dlg_command") and log what the unit designer shows ("dlg_designer").
#include <cstdio>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/objects/param_database.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/research/unit_constructor.h"
#include "ingame/research/upgrade_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "ui/anim_button.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace {

// "KIND ID [right]": the control ID of the open window of that kind is
// operated as by a click (message 0), or right-clicked at its middle.
int32_t DialogCommand(const char* text) {
  int32_t kind = 0, id = 0;
  char right[8] = {};
  const int n = text ? std::sscanf(text, "%d %d %7s", &kind, &id, right) : 0;
  if (n < 2) return 0;
  for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i) {
    CInterfaceWindow* w = GetInterfaceWindow(i);
    if (!w || w->GetWindowKind() != kind) continue;
    UiRef<CInterfaceWindow> keep(w);
    CInterfaceControl* c = w->GetControl(id);
    if (!c) {
      LogWarning("dlg_command: no control %d in window %d", id, kind);
      return 0;
    }
    if (n == 3) {
      const RECT r = c->GetRect();
      w->OnRButtonUp((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
    } else {
      w->HandleMessage(WMSG_COMMAND, uintptr_t(id), 0);
    }
    // A click is followed by a frame before the next can come; a script's
    // lines may run in ticks without one (a loop behind its time draws none),
    // so the window gets the timer step that frame would give it (the
    // designer steps a clicked option there).
    if (w->IsOpen()) w->OnTimer(GetInterfaceClock());
    LogWarning("dlg_command: control %d of window %d%s", id, kind, n == 3 ? " (right)" : "");
    return 1;
  }
  LogWarning("dlg_command: no window of kind %d", kind);
  return 0;
}

// "research|constructor|money|upgrades [nopause]": nopause lifts the pause the dialog
// made on opening, so that a scripted run's later lines still come.
int32_t OpenCommand(const char* text) {
  char which[16] = {}, option[16] = {};
  if (!text || std::sscanf(text, "%15s %15s", which, option) < 1) return 0;
  const int32_t wasPaused = CGame::IsPaused();
  const CString name(which);
  const IngameServices& services = GetIngameServices();
  if (name == "research") services.openResearchTree();
  else if (name == "constructor") services.openUnitDesigner();
  else if (name == "money") services.openMoneyConfig();
  else if (name == "upgrades") {
    // No command of the game opens it; scripted runs do.
    if (CanOpenBuildingUpgrades()) OpenUpgradeDialog();
  }
  else return 0;
  if (CString(option) == "nopause" && !wasPaused && CGame::IsPaused()) CGame::SetPause(0);
  LogWarning("dlg_open: %s", which);
  return 1;
}

std::string RecordName(ParamID id) {
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  return r ? r->GetName() : "none";
}

std::string RectText(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// Logs the open unit designer's chassis buttons and its first part list's
// (record names and places), the design's chassis and parts, the stored
// designs, the Add button's place, the script option buttons, the preview's
// place and root frame and, last, the second part list's buttons, for
// scripted runs to wait on and point at.
int32_t DesignerText() {
  for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i) {
    auto* d = dynamic_cast<CUnitConstructorDialog*>(GetInterfaceWindow(i));
    if (!d || !d->IsOpen()) continue;
    std::string line = "dlg_designer:";
    // Each button names the item it shows: the list's item at its scroll
    // position plus the button's place.
    auto buttons = [&](const DesignerItemList& items, int32_t top, int32_t firstId, int32_t visible) {
      for (int32_t k = 0; k < visible && top + k < int32_t(items.size()); ++k)
        if (CInterfaceControl* c = d->GetControl(firstId + k))
          line += " " + RecordName(items[size_t(top + k)].id) + "@" + RectText(c->GetRect());
    };
    line += " chassis";
    buttons(d->ChassisList(), d->ListTop(0), UC_CHASSIS_FIRST, kChassisButtons);
    // The first part list's buttons (the weapons of the chassis's first
    // weapon slot) and the design's chassis and slot parts.
    line += ", list";
    buttons(d->Lists().partLists[0], d->ListTop(1), UC_LIST_FIRST, kListButtons[0]);
    line += ", design " + RecordName(d->Design().m_Chassis);
    for (int32_t slot = 0; slot < CObjectTemplate::kSlots; ++slot)
      if (const ParamID part = d->Design().m_Slots[slot][0])
        line += " slot " + std::to_string(slot) + " " + RecordName(part);
    // The stored designs: chassis, name, costs and build time.
    line += ", stored " + std::to_string(d->Designs().size());
    for (const CObjectTemplate& t : d->Designs()) {
      int32_t time = 0, cost[3] = {};
      t.GetCostAndTime(&time, cost);
      line += " " + RecordName(t.m_Chassis) + " \"" + t.m_strName.ToNarrow().c_str() + "\" cost " +
              std::to_string(cost[0]) + "/" + std::to_string(cost[1]) + "/" + std::to_string(cost[2]) + " time " +
              std::to_string(time);
    }
    if (CInterfaceControl* c = d->GetControl(UC_ADD)) line += ", add " + RectText(c->GetRect());
    // The script option buttons: command=choice and place.
    line += ", options " + std::to_string(d->ScriptOptionCount());
    for (int32_t k = 0; k < d->ScriptOptionCount(); ++k)
      if (CInterfaceControl* c = d->GetControl(UC_OPTION_FIRST + k)) {
        const ScriptOption& o = d->ScriptOptionValues()[size_t(k)];
        line += " " + std::to_string(o.command) + "=" + std::to_string(o.value) + "@" + RectText(c->GetRect());
      }
    auto* preview = dynamic_cast<CAnimButtonControl*>(d->GetControl(UC_PREVIEW));
    if (preview && !preview->GetItems().empty())
      line += ", preview " + RectText(preview->GetRect()) + " frame " + std::to_string(preview->GetItems()[0].nFrame);
    else
      line += ", no preview";
    // The second part list's buttons (the next slot's parts).
    line += ", second list";
    buttons(d->Lists().partLists[1], d->ListTop(2), UC_LIST_FIRST + 20, kListButtons[1]);
    // The design tiles' tooltips, their lines joined by " / ".
    line += ", tiles";
    for (int32_t k = 0; k < kDesignTiles; ++k) {
      const CWString tip = d->ButtonTooltipText(UC_TILE_FIRST + k);
      if (tip.IsEmpty()) continue;
      std::string text = tip.ToNarrow().c_str();
      for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, " / ");
      line += " [" + std::to_string(k) + ": " + text + "]";
    }
    LogWarning("%s", line.c_str());
    return 1;
  }
  LogWarning("dlg_designer: closed");
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc()
        .BuildCmdIntString("dlg_command", DialogCommand)
        .SetHelp("dlg_command KIND ID [right]: operates a control of an open dialog.")
        .Register();
    CConsoleItemDesc()
        .BuildCmdIntVoid("dlg_designer", DesignerText)
        .SetHelp("Logs the unit designer's chassis buttons, design and preview.")
        .Register();
    CConsoleItemDesc()
        .BuildCmdIntString("dlg_open", OpenCommand)
        .SetHelp("dlg_open research|constructor|money|upgrades [nopause]: opens the research tree, the unit "
                 "constructor, the money dialog or the building upgrades.")
        .Register();
  }
} g_items;

}  // namespace
