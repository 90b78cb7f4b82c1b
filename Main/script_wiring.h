// The script library's view hooks: camera, message lines, selection, sound
// and music of the natives that present something to the player, and the
// map position a script's object trace prints.
#pragma once

void InstallScriptWiring();
