// Saved games: the input is a save's body (everything behind the file
// header; the world layer's tables stand as a marker, see save_fuzz.h) under
// the save-format version the first byte picks (2.0 to the current one), written as a file
// of the scratch folder and loaded into the session.
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/save_fuzz.h"
#include "game/control/game_control.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!savefuzz::Ready() || size < 1) return 0;
  if (!savefuzz::WriteInput("f.sav", data, size)) return 0;
  CGameSaves::LoadGame("f.sav", -1, 0, (data[0] & 8) ? 1 : 0, 0);
  CGame::EndGame(0);
  GameControl::OnGameEnd();
  return 0;
}
