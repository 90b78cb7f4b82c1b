// The blocks that close the game-control part of a save: network, in-game
// control, camera, sound, view, talk, music and script sounds, in that
// order. Each belongs to a layer outside the game logic, which fills its
// handler at start-up; a block without a handler is written in its empty
// form and read over (checked, contents dropped) so that files stay
// readable whichever layers the writer and the reader have.
#pragma once

#include <cstdint>

class CObjectStream;

enum SaveBlock : int32_t {
  SAVE_BLOCK_NETWORK = 0,
  SAVE_BLOCK_INGAME_CONTROL,
  SAVE_BLOCK_CAMERA,
  SAVE_BLOCK_SOUND,
  SAVE_BLOCK_VIEW,
  SAVE_BLOCK_TALK,
  SAVE_BLOCK_MUSIC,
  SAVE_BLOCK_SCRIPT_SOUND,
  SAVE_BLOCK_COUNT
};

struct SaveBlockHandler {
  void (*write)(CObjectStream* stream) = nullptr;
  // 0 when the block is damaged.
  int32_t (*read)(CObjectStream* stream) = nullptr;
};

// A handler with a null entry falls back to the empty form for that side.
void SetSaveBlockHandler(SaveBlock block, const SaveBlockHandler& handler);
void ClearSaveBlockHandlers();

// Writes the eight blocks in file order.
void WriteSaveBlocks(CObjectStream* stream);
// Reads them; 0 when one is damaged.
int32_t ReadSaveBlocks(CObjectStream* stream);
// The empty form of one block, and its checked reader that drops what it reads.
void WriteEmptySaveBlock(SaveBlock block, CObjectStream* stream);
int32_t SkipSaveBlock(SaveBlock block, CObjectStream* stream);
