// Whole texture files read for the loaders, each into a heap block of its
// size that is freed with the record. A missing file is reported and the engine's
// default picture from the textures folder is read instead.
#pragma once

#include <cstdint>

struct TextureFileData {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool heap = false;
  bool fallback = false;  // the default file was read instead

  TextureFileData() = default;
  TextureFileData(const TextureFileData&) = delete;
  TextureFileData& operator=(const TextureFileData&) = delete;
  ~TextureFileData();
};

// Reads `name`; when it cannot be opened, reports `missingFormat` (one %s,
// the name) and reads `defaultName` from the textures folder. An empty or
// unreadable file, or a missing default, is an engine assertion; the result
// is then false.
bool ReadTextureFile(const char* name, const char* missingFormat, const char* defaultName, TextureFileData* out);
// Reads a file without a fallback (false when missing or empty).
bool ReadWholeTextureFile(const char* path, TextureFileData* out);

// Path of a default picture in the textures folder.
void DefaultTexturePath(const char* defaultName, char* target512);
