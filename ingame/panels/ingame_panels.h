// The command and group panels plug into the in-game controller's panel
// creators; the game control's selection and group changes reach them
// through the controller's listeners.
#pragma once

// Sets the command-panel and group-panel creators (other creators stay as
// they are) and the game control's notifications. Idempotent.
void InstallIngamePanels();
