// The keys the unit constructor, the research tree and the building upgrade
// dialog share: pause, step ahead, and the shortcuts that switch between them.
#pragma once

#include <cstdint>

// For a key-down word: outside network games the pause and step-ahead
// shortcuts act at once. Returns the interface command the key triggered
// (eShortcutPause, eShortcutStepGameAhead, or a switch the dialog acts on:
// eShortcutConstructor, eShortcutResearchTree, eShortcutBuildingUpgrades);
// 0 for any other key and while an input capture runs.
int32_t HandleResearchDialogKey(uint32_t key);
