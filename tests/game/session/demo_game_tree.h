// The demo's game data built by the project's tools into a test's data tree.
#pragma once

#include <string>

namespace demo_game_tree {

// Writes into the game folder `game`: the demo parameters, the demo skirmish
// level, the benchmark campaign script and the demo mission script, copied
// from the build's demo data. Fails the running test when one is missing
// (check with ASSERT_NO_FATAL_FAILURE).
void Write(const std::string& game);
// Adds the demo unit scripts (one module per unit kind) to that folder.
void WriteUnitScripts(const std::string& game);

}  // namespace demo_game_tree
