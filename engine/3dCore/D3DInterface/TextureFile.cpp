/*
 * Opens a texture file, or the default picture in its place, and reads it whole into a
 * TextureFileData record. Both public readers end in ReadOpened, which takes over the open file
 * and closes it on every path.
 */
#include "engine/3dCore/D3DInterface/TextureFile.h"

#include <cstring>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Misc/memory.h"

TextureFileData::~TextureFileData() {
  if (heap) SafeFree(data);
}

// Not inlined: with a constant name the compiler would warn about the path's
// intended cut at 511 characters.
__attribute__((noinline)) void DefaultTexturePath(const char* defaultName, char* target) {
  target[0] = 0;
  EngineSettings::MakePath(defaultName, nullptr, EngineSettings::PATH_TEXTURES, target);
}

namespace texture_file_cpp {

bool ReadOpened(c_ENGINE_FILE* file, TextureFileData* out) {
  uint32_t size = file->GetSize();
  // The upper limit keeps the size positive when it is cast to int for the allocation.
  if (size == 0 || size > 0x7FFFFFFEu) {
    file->Close();
    ReportError(nullptr);
    return false;
  }
  out->data = (uint8_t*)AllocZeroed((int)size, __LINE__, __FILE__);
  // Set before the read, so that a block whose read fails is still freed by the destructor; size
  // then stays 0.
  out->heap = out->data != nullptr;
  bool ok = out->data && file->Read(out->data, size) == size;
  file->Close();
  if (!ok) {
    ReportError(nullptr);
    return false;
  }
  out->size = size;
  return true;
}

}  // namespace texture_file_cpp

bool ReadWholeTextureFile(const char* path, TextureFileData* out) {
  c_ENGINE_FILE* file = OpenEngineFile(path);
  return file && texture_file_cpp::ReadOpened(file, out);
}

bool ReadTextureFile(const char* name, const char* missingFormat, const char* defaultName, TextureFileData* out) {
  // A null or empty name goes straight to the default picture, after the same report.
  c_ENGINE_FILE* file = name && name[0] ? OpenEngineFile(name) : nullptr;
  if (!file) {
    ReportError(missingFormat, name ? name : "");
    char path[512];
    DefaultTexturePath(defaultName, path);
    file = OpenEngineFile(path);
    if (!file) {
      ReportError(nullptr);
      return false;
    }
    out->fallback = true;
  }
  return texture_file_cpp::ReadOpened(file, out);
}
