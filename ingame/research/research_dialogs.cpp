/*
 * Puts the openers of two dialogs into the in-game services, then runs two further installers.
 * Each opener tests its permission at every call, not once at installation.
 */
#include "ingame/research/research_dialogs.h"

#include "ingame/controller/ingame_control.h"
#include "ingame/research/agents_panel.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/research/research_dialog.h"
#include "ingame/research/unit_constructor.h"
#include "ingame/windows/ingame_services.h"

namespace research_dialogs_cpp {

void OpenResearchTree() {
  if (CanOpenResearchTree()) OpenResearchDialog();
}

void OpenUnitConstructor() {
  if (CanOpenUnitConstructor()) CreateUnitConstructorDialog();
}

}  // namespace research_dialogs_cpp

void InstallResearchDialogs() {
  using namespace research_dialogs_cpp;
  // Works on a copy of the current services, so the entries not set here keep their values.
  IngameServices s = GetIngameServices();
  s.openResearchTree = OpenResearchTree;
  s.openUnitDesigner = OpenUnitConstructor;
  SetIngameServices(s);
  InstallGameDialogs();
  InstallAgentsPanelRects();
}
