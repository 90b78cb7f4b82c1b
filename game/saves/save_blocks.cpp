#include "game/saves/save_blocks.h"

#include <algorithm>

#include "engine/Misc/cstring.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_numbering.h"

namespace save_blocks {

SaveBlockHandler g_handlers[SAVE_BLOCK_COUNT];

// Most entries any list of these blocks may hold.
const uint32_t kMaxEntries = 1u << 16;
const int32_t kTalkTicks = 17 + 17 + 18;
const int32_t kTalkRing = 3;

void Fail(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}

bool ReadCount(CStream* s, uint32_t* n) {
  if (!s->ReadU32(n)) return false;
  if (*n > kMaxEntries) {
    Fail(s);
    return false;
  }
  return true;
}

// count, grow-by
bool ReadListHead(CStream* s, uint32_t* n) {
  uint32_t grow = 0;
  return ReadCount(s, n) && s->ReadU32(&grow);
}

bool Words(CStream* s, int32_t n) {
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!s->ReadU32(&v)) return false;
  return true;
}

bool Refs(CObjectStream* s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    s->ReadRef();
    if (!s->IsOk()) return false;
  }
  return true;
}

bool Text(CStream* s) {
  CString text;
  return StreamReadString(s, text) != 0;
}

bool WideText(CStream* s) {
  CWString text;
  return StreamReadWString(s, text) != 0;
}

// A count of a list whose entries take at least four bytes each.
bool ReadStateCount(CStream* s, uint32_t* n) {
  if (!s->ReadU32(n)) return false;
  if (*n > kInterfaceStateMaxEntries || uint64_t(*n) * 4 > uint64_t(std::max(s->GetRemaining(), 0))) {
    Fail(s);
    return false;
  }
  return true;
}

bool StateRefList(CObjectStream* s) {
  uint32_t n = 0;
  return ReadStateCount(s, &n) && Refs(s, n);
}

bool StateText(CStream* s) {
  CWString text;
  if (!StreamReadWString(s, text)) return false;
  if (text.GetLength() > kInterfaceStateMaxText) {
    Fail(s);
    return false;
  }
  return true;
}

bool VersionAtLeast21(CObjectStream* s) {
  // No file value (a stream without the file header): the current version.
  const uint32_t v = s->GetFileValue();
  const uint32_t major = (v >> 16) & 0xFF, minor = v >> 24;
  return v == 0 || major > 2 || (major == 2 && minor >= 1);
}

// --- empty forms and their readers ---

void WriteNetwork(CObjectStream* s) {
  s->WriteU32(1);  // net-number counter after a reset
  s->WriteU32(0);  // no (number, object) entries
}
bool SkipNetwork(CObjectStream* s) {
  uint32_t counter = 0, n = 0;
  if (!s->ReadU32(&counter) || !ReadCount(s, &n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t key = 0;
    if (!s->ReadU32(&key) || !Refs(s, 1)) return false;
  }
  return true;
}

// Five camera values (x, y, zoom, direction, view angle), then the empty
// camera-track content.
void WriteCamera(CObjectStream* s) {
  for (int32_t i = 0; i < 5; ++i) s->WriteU32(0);
  s->WriteU32(0), s->WriteU32(0);  // shown objects
  s->WriteU32(0), s->WriteU32(0);  // sounds
  s->WriteU32(0);                  // sounds switch
  s->WriteU32(0), s->WriteU32(0);  // texts
  s->WriteU32(0);                  // texts switch
  s->WriteU32(0), s->WriteU32(0);  // day-time events
  s->WriteU32(1);                  // day-time switch
  s->WriteU32(0xFFFFFFFFu);        // current tick: no content
  for (int32_t i = 0; i < 4; ++i) s->WriteU32(0);  // message-line texts
}
bool SkipCamera(CObjectStream* s) {
  uint32_t n = 0;
  if (!Words(s, 5) || !ReadListHead(s, &n)) return false;
  // Shown objects have their own saved form, which only the camera reads.
  if (n != 0) {
    Fail(s);
    return false;
  }
  if (!ReadListHead(s, &n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!Text(s) || !Words(s, 1)) return false;
  if (!Words(s, 1) || !ReadListHead(s, &n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!WideText(s) || !Words(s, 3)) return false;
  if (!Words(s, 1) || !ReadListHead(s, &n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!Words(s, 2)) return false;
  if (!Words(s, 2)) return false;
  for (int32_t i = 0; i < 4; ++i)
    if (!WideText(s)) return false;
  return true;
}

// Effect sounds, then loop sounds: a count and two references each.
void WriteSound(CObjectStream* s) {
  s->WriteU32(0);
  s->WriteU32(0);
}
bool SkipSound(CObjectStream* s) {
  for (int32_t list = 0; list < 2; ++list) {
    uint32_t n = 0;
    if (!ReadCount(s, &n) || !Refs(s, 2 * n)) return false;
  }
  return true;
}

// Placement previews (a count and one reference each), the objects in the
// drag box (a list of references), the picked object, reveal-all.
void WriteView(CObjectStream* s) {
  s->WriteU32(0);
  s->WriteU32(0), s->WriteU32(0);
  s->WriteRef(nullptr);
  s->WriteU32(0);
}
bool SkipView(CObjectStream* s) {
  uint32_t n = 0;
  if (!ReadCount(s, &n) || !Refs(s, n) || !ReadListHead(s, &n) || !Refs(s, n) || !Refs(s, 1)) return false;
  return !VersionAtLeast21(s) || Words(s, 1);
}

// Last ticks of the talk events, the three-slot ring of announcement places,
// the last shown place and the suppressed flag, as after a reset.
void WriteTalk(CObjectStream* s) {
  for (int32_t i = 0; i < kTalkTicks; ++i) s->WriteU32(static_cast<uint32_t>(-10000));
  for (int32_t i = 0; i < kTalkRing; ++i) {
    s->WriteU16(0), s->WriteU16(0), s->WriteU16(0xFFFF);
    s->WriteRef(nullptr);
    s->WriteU32(0);
  }
  s->WriteU32(0);
  s->WriteU16(0), s->WriteU16(0), s->WriteU16(0xFFFF);
  s->WriteU32(0xFFFFFFFFu);
  s->WriteU32(0);
}
bool SkipTalk(CObjectStream* s) {
  uint16_t v = 0;
  if (!Words(s, kTalkTicks)) return false;
  for (int32_t i = 0; i < kTalkRing; ++i)
    if (!s->ReadU16(&v) || !s->ReadU16(&v) || !s->ReadU16(&v) || !Refs(s, 1) || !Words(s, 1)) return false;
  if (!Words(s, 1) || !s->ReadU16(&v) || !s->ReadU16(&v) || !s->ReadU16(&v) || !Words(s, 1)) return false;
  return !VersionAtLeast21(s) || Words(s, 1);
}

// Ten values, the script music's name, wait-for-camera, the current music's
// name, held.
void WriteMusic(CObjectStream* s) {
  for (int32_t i = 0; i < 10; ++i) s->WriteU32(0);
  s->WriteU32(0);
  s->WriteU32(0);
  s->WriteU32(0);
  s->WriteU32(0);
}
bool SkipMusic(CObjectStream* s) { return Words(s, 10) && Text(s) && Words(s, 1) && Text(s) && Words(s, 1); }

// The queue of timed script sounds: count, grow-by (-1: the list's own), then
// tick, name and volume class of each.
void WriteScriptSound(CObjectStream* s) {
  s->WriteU32(0);
  s->WriteU32(0xFFFFFFFFu);
}
bool SkipScriptSound(CObjectStream* s) {
  uint32_t n = 0;
  if (!ReadListHead(s, &n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!Words(s, 1) || !Text(s) || !Words(s, 1)) return false;
  return true;
}

}  // namespace save_blocks

void SetSaveBlockHandler(SaveBlock block, const SaveBlockHandler& handler) {
  if (block >= 0 && block < SAVE_BLOCK_COUNT) save_blocks::g_handlers[block] = handler;
}

void ClearSaveBlockHandlers() {
  for (SaveBlockHandler& h : save_blocks::g_handlers) h = SaveBlockHandler();
}

void WriteEmptySaveBlock(SaveBlock block, CObjectStream* s) {
  using namespace save_blocks;
  switch (block) {
    case SAVE_BLOCK_NETWORK: WriteNetwork(s); break;
    case SAVE_BLOCK_INGAME_CONTROL: WriteEmptyInterfaceState(s); break;
    case SAVE_BLOCK_CAMERA: WriteCamera(s); break;
    case SAVE_BLOCK_SOUND: WriteSound(s); break;
    case SAVE_BLOCK_VIEW: WriteView(s); break;
    case SAVE_BLOCK_TALK: WriteTalk(s); break;
    case SAVE_BLOCK_MUSIC: WriteMusic(s); break;
    case SAVE_BLOCK_SCRIPT_SOUND: WriteScriptSound(s); break;
    default: break;
  }
}

int32_t SkipSaveBlock(SaveBlock block, CObjectStream* s) {
  using namespace save_blocks;
  bool ok = true;
  switch (block) {
    case SAVE_BLOCK_NETWORK: ok = SkipNetwork(s); break;
    case SAVE_BLOCK_INGAME_CONTROL: ok = SkipInterfaceState(s) != 0; break;
    case SAVE_BLOCK_CAMERA: ok = SkipCamera(s); break;
    case SAVE_BLOCK_SOUND: ok = SkipSound(s); break;
    case SAVE_BLOCK_VIEW: ok = SkipView(s); break;
    case SAVE_BLOCK_TALK: ok = SkipTalk(s); break;
    case SAVE_BLOCK_MUSIC: ok = SkipMusic(s); break;
    case SAVE_BLOCK_SCRIPT_SOUND: ok = SkipScriptSound(s); break;
    default: ok = false; break;
  }
  return ok && s->IsOk() ? 1 : 0;
}

void WriteSaveBlocks(CObjectStream* s) {
  for (int32_t i = 0; i < SAVE_BLOCK_COUNT; ++i) {
    const SaveBlockHandler& h = save_blocks::g_handlers[i];
    // The network block holds the objects' numbering unless a handler
    // takes it.
    if (h.write) h.write(s);
    else if (i == SAVE_BLOCK_NETWORK) ObjectNumbering().Save(s);
    else WriteEmptySaveBlock(static_cast<SaveBlock>(i), s);
  }
}

int32_t ReadSaveBlocks(CObjectStream* s) {
  for (int32_t i = 0; i < SAVE_BLOCK_COUNT; ++i) {
    const SaveBlockHandler& h = save_blocks::g_handlers[i];
    const int32_t ok = h.read                    ? h.read(s)
                       : i == SAVE_BLOCK_NETWORK ? ObjectNumbering().Load(s)
                                                 : SkipSaveBlock(static_cast<SaveBlock>(i), s);
    if (!ok || !s->IsOk()) return 0;
  }
  return 1;
}

bool SaveVersionAtLeast(CObjectStream* s, uint32_t major, uint32_t minor) {
  const uint32_t v = s->GetFileValue();
  const uint32_t ma = (v >> 16) & 0xFF, mi = v >> 24;
  return v == 0 || ma > major || (ma == major && mi >= minor);
}

void WriteEmptyPlacementState(CObjectStream* s) {
  s->WriteU32(0);        // plug slots
  s->WriteRef(nullptr);  // requester
  s->WriteU32(0);        // towers
  s->WriteU32(0);        // shared order markers
  s->WriteU32(0);        // selection records
  s->WriteU32(0);        // their marker sets (as many)
  for (int32_t i = 0; i < 3; ++i) s->WriteRef(nullptr);  // laser unit, exit building, mine layer
  s->WriteU32(0);        // group-move markers
}

int32_t SkipPlacementState(CObjectStream* s) {
  using namespace save_blocks;
  if (!StateRefList(s) || !Refs(s, 1) || !StateRefList(s) || !StateRefList(s) || !StateRefList(s)) return 0;
  uint32_t records = 0;
  if (!ReadStateCount(s, &records)) return 0;
  for (uint32_t i = 0; i < records; ++i)
    if (!StateRefList(s)) return 0;
  if (!Refs(s, 3)) return 0;
  // The group-move markers came with save version 2.4.
  if (SaveVersionAtLeast(s, 2, 4) && !StateRefList(s)) return 0;
  return s->IsOk() ? 1 : 0;
}

void WriteEmptyPanelLists(CObjectStream* s) {
  s->WriteRef(nullptr);  // agents panel and inventory object
  s->WriteU32(0);        // agents entries (two passes of that count)
  s->WriteU32(0);        // upgrade dialog entries
  WriteEmptyBuildPanelState(s);
  s->WriteRef(nullptr);  // command panel pop-up object
}

void WriteEmptyBuildPanelState(CObjectStream* s) {
  s->WriteRef(nullptr);  // one reference, then the items
  s->WriteU32(0);
  for (int32_t i = 0; i < 3; ++i) s->WriteRef(nullptr);
  s->WriteU32(0);
  for (int32_t i = 0; i < 2; ++i) s->WriteRef(nullptr);
  s->WriteU32(0);
}

void WriteEmptyPanelState(CObjectStream* s) {
  WriteEmptyPlacementState(s);
  WriteEmptyPanelLists(s);
}

int32_t SkipBuildPanelState(CObjectStream* s) {
  using namespace save_blocks;
  uint32_t n = 0;
  if (!Refs(s, 1) || !ReadStateCount(s, &n)) return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!StateRefList(s)) return 0;
  if (!Refs(s, 3) || !StateRefList(s) || !Refs(s, 2) || !StateRefList(s)) return 0;
  return s->IsOk() ? 1 : 0;
}

int32_t SkipPanelLists(CObjectStream* s) {
  using namespace save_blocks;
  uint32_t n = 0;
  if (!Refs(s, 1) || !ReadStateCount(s, &n) || !Refs(s, n) || !Refs(s, n)) return 0;
  if (!StateRefList(s) || !SkipBuildPanelState(s) || !Refs(s, 1)) return 0;
  return s->IsOk() ? 1 : 0;
}

int32_t SkipPanelState(CObjectStream* s) { return SkipPlacementState(s) && SkipPanelLists(s) ? 1 : 0; }

void WriteEmptyInterfaceState(CObjectStream* s) {
  for (uint32_t v : {1u, 1u, 1u, 0u, 0u, 0u, 0u}) s->WriteU32(v);  // switches on, alliance and goals state
  for (int32_t i = 0; i < 5; ++i) s->WriteU32(0);  // line-1 level texts
  for (int32_t i = 0; i < 5; ++i) s->WriteU32(0);  // their timers
  s->WriteU32(0xFFFFFFFFu);                        // no current level
  for (int32_t i = 0; i < 4; ++i) s->WriteU32(0);  // line 3, line 2: text and timer
  for (int32_t i = 0; i < 6; ++i) s->WriteRef(nullptr);
  s->WriteU32(0);  // first-person control mode
  WriteEmptyPanelState(s);
  s->WriteU32(0);  // main interface: no panel closed
}

int32_t SkipInterfaceState(CObjectStream* s) {
  using namespace save_blocks;
  if (!Words(s, 7)) return 0;
  for (int32_t i = 0; i < 5; ++i)
    if (!StateText(s)) return 0;
  if (!Words(s, 6) || !StateText(s) || !Words(s, 1) || !StateText(s) || !Words(s, 1) || !Refs(s, 6)) return 0;
  if (SaveVersionAtLeast(s, 2, 4) && !Words(s, 1)) return 0;
  return SkipPanelState(s) && Words(s, 1) ? 1 : 0;
}
