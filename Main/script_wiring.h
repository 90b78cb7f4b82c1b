// The script library's view hooks: camera, message lines, selection, sound
// and music of the natives that present something to the player.
#pragma once

void InstallScriptWiring();
