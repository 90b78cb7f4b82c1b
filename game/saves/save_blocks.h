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

// The in-game interface's block (its layout: docs/ingame-controller.md).
// Caps of its lists and texts; a larger count is damage.
const uint32_t kInterfaceStateMaxEntries = 4096;
const int32_t kInterfaceStateMaxText = 4096;
// The stream's save version is at least major.minor (a stream without the
// file header counts as the current version).
bool SaveVersionAtLeast(CObjectStream* stream, uint32_t major, uint32_t minor);
// Its empty form (what a writer without the interface writes) and its
// checked reader that drops what it reads; the panel part alone too.
void WriteEmptyInterfaceState(CObjectStream* stream);
int32_t SkipInterfaceState(CObjectStream* stream);
void WriteEmptyPanelState(CObjectStream* stream);
int32_t SkipPanelState(CObjectStream* stream);
// The panel part's pieces: the building placement's references first (a
// reader keeps none of them), then the panels' lists; the build panel's
// share of those lists alone.
void WriteEmptyPlacementState(CObjectStream* stream);
int32_t SkipPlacementState(CObjectStream* stream);
void WriteEmptyPanelLists(CObjectStream* stream);
int32_t SkipPanelLists(CObjectStream* stream);
void WriteEmptyBuildPanelState(CObjectStream* stream);
int32_t SkipBuildPanelState(CObjectStream* stream);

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
