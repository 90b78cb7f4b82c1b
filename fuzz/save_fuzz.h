// Shared by the save and replay fuzz targets and their seeds: the world
// layer's shared state is megabytes of fixed tables, so inputs carry the
// marker below in its place and the target puts the current tables there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/control/game_control.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"

namespace savefuzz {

const uint8_t kMarker[8] = {'@', 'W', 'S', 'T', 'A', 'T', 'S', '@'};

inline const std::vector<uint8_t>& SharedStatics() {
  static const std::vector<uint8_t> bytes = [] {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    {
      CObjectStream s(new CMemoryStream(&block, &size, STREAM_WRITE, -1, 1 << 20));
      s.SetFileValue(0x07025653u);
      CWorld::SaveSharedStatics(&s);
      s.Close();
    }
    std::vector<uint8_t> out(block, block + size);
    MemFree(block);
    return out;
  }();
  return bytes;
}

// Saves go below the output folder: the file index runs with the scratch
// folder as its output folder (the working folder stays, libFuzzer reads its
// corpus relative to it).
inline int ReadScratchSetting(const char* name, CString* value) {
  if (std::strcmp(name, "OutputDir") != 0) return 0;
  *value = fuzzsupport::ScratchDir().c_str();
  return 1;
}
inline void UseScratchOutput() {
  CFileManager::SetSettingsReader(ReadScratchSetting);
  CFileManager::Init("Zendar4410.exe", "Zendar4410", "0badcafe-1234-5678-9abc-def012345678", nullptr, nullptr,
                     "sav;rpl");
}

// The body with the marker replaced by the tables (first marker only).
inline std::vector<uint8_t> Expand(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const uint8_t* at = std::search(data, end, kMarker, kMarker + sizeof kMarker);
  std::vector<uint8_t> out(data, at);
  if (at != end) {
    out.insert(out.end(), SharedStatics().begin(), SharedStatics().end());
    out.insert(out.end(), at + sizeof kMarker, end);
  }
  return out;
}

// The other way, for the seeds.
inline std::vector<uint8_t> Shrink(const std::vector<uint8_t>& body) {
  const std::vector<uint8_t>& tables = SharedStatics();
  auto at = std::search(body.begin(), body.end(), tables.begin(), tables.end());
  if (at == body.end()) return body;
  std::vector<uint8_t> out(body.begin(), at);
  out.insert(out.end(), kMarker, kMarker + sizeof kMarker);
  out.insert(out.end(), at + static_cast<long>(tables.size()), body.end());
  return out;
}

// Sets the session and the save hooks up once, saving to the scratch folder.
inline bool Ready() {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    UseScratchOutput();
    CGame::Init();
    InstallSaveHooks();
    SessionHooks session = GetSessionHooks();
    session.gameEnding = SavesGameEnding;
    SetSessionHooks(session);
    CGameSaves::SetDiskSpaceCheck(0);
    return true;
  }();
  return ready;
}

// Writes the input as the named file: the first byte picks the format
// version (2.0 to the current one; from 2.16 the file ends in its trailer),
// the rest is the body behind the file header.
inline bool WriteInput(const char* name, const uint8_t* data, size_t size) {
  const uint32_t version = fuzzsupport::SaveVersionOf(data[0]);
  save_io::CSaveWriter writer;
  if (!writer.Open(name, 4096)) return false;
  const GUID guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  writer.Stream()->WriteFileHeader(&guid, nullptr, version, true);
  const std::vector<uint8_t> body = Expand(data + 1, size - 1);
  writer.Stream()->Write(body.data(), uint32_t(body.size()));
  return writer.Commit() != 0;
}

}  // namespace savefuzz
