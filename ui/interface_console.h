// Console items of the interface toolkit: the animated buttons' face cache
// switch and capacity.
#pragma once

void RegisterInterfaceConsoleItems();
