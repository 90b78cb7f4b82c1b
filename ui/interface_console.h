// Console items of the interface toolkit: the camera panel and lighting
// override values, the layout tool switch, the animated buttons' face cache,
// and the commands that open a template dialog or a message box.
#pragma once

void RegisterInterfaceConsoleItems();
