// Replays: the input is a replay's body (its save part, then records; the
// world layer's tables stand as a marker, see save_fuzz.h) under the
// save-format version the first byte picks (2.0 to the current one), written as a file of
// the scratch folder, loaded and played for 64 ticks without the game logic
// running.
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/save_fuzz.h"
#include "game/control/game_control.h"
#include "game/saves/replay.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!savefuzz::Ready() || size < 1) return 0;
  if (!savefuzz::WriteInput("f.rpl", data, size)) return 0;
  if (CGameSaves::LoadGame("f.rpl", -1, 0, 0, 0)) {
    for (int32_t i = 0; i < 64 && CGameReplay::GetNextRecord().nType != 0; ++i) {
      CGameReplay::PlayReplayTick();
      ++CGame::m_nTick;
    }
  }
  CGame::EndGame(0);
  GameControl::OnGameEnd();
  return 0;
}
