// The skirmish set-up's rules that need no page: race rows, the slot moves
// of the player combos, the saved set-up record, the preview's geometry and
// the start-point signs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "platform/window/win_types.h"

// Race combo rows for the playable races (in race-table order): N = 1 one
// row; N = 2 the random row and the races; N > 2 also one "not this race"
// row per race.
int32_t RaceRowCount(int32_t playable);
// The race value handed to the game for row r: the race, 0 (random) or
// minus a race (random but that one).
int32_t RaceValueOfRow(const std::vector<int32_t>& raceRows, int32_t row);

// The player combos after combo k changed. sel holds the selections of the
// shown combos (count of them, -1: none; row 0 empty, 1 the local player,
// 2+ computer players); remembered the selections before the change.
void ApplyPlayerChange(int32_t* sel, int32_t shown, int32_t k, const int32_t* remembered, bool computersOffered);

// The saved set-up ("SkirmishConfig", 612 bytes).
constexpr uint32_t kSkirmishConfigSize = 612;
struct SkirmishConfig {
  CString level;
  CString gameType;
  int32_t options[6] = {};
  int32_t players[8] = {};
  int32_t races[8] = {};
  int32_t randomPositions = 0;
};
// A name that does not fit its 260-byte field (terminator included) is
// stored as nothing.
void PackSkirmishConfig(const SkirmishConfig& config, uint8_t out[kSkirmishConfigSize]);
void UnpackSkirmishConfig(const uint8_t in[kSkirmishConfigSize], SkirmishConfig* config);
// Into the user key of "Interface"; 1 when written.
int32_t WriteSkirmishConfig(const uint8_t record[kSkirmishConfigSize]);
// 1 with a binary value of exactly 612 bytes (user key, else machine key);
// else 0 and the record zero-filled.
int32_t ReadSkirmishConfig(uint8_t record[kSkirmishConfigSize]);

// The preview's rectangle: the placeholder rebuilt around its centre.
RECT PreviewRect(const RECT& placeholder);
// Where the map's picture goes in it, keeping the map's shape.
RECT PreviewTarget(const RECT& preview, int32_t width, int32_t height);
// A start marker's rectangle for a map point (y already turned over:
// height - y), cells of cw x ch.
RECT StartMarkerRect(const RECT& preview, int32_t width, int32_t height, int32_t x, int32_t yTurned, int32_t cw,
                     int32_t ch);
// Signs of the sign sheet: 0-8 a start point, 9 undetermined, 10 the local player.
enum : int32_t { SIGN_UNDETERMINED = 9, SIGN_LOCAL_PLAYER = 10 };
// The sign of start point i shown by slot combo selection sel (-1: none).
int32_t SkirmishMarkerSign(int32_t randomPositions, int32_t sel, int32_t startPoint);
