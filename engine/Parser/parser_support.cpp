#include "engine/Parser/parser_support.h"

#include "platform/system/file_system.h"

int ParserFileExists(const char* name) {
  sys::FileInfo info;
  return sys::GetFileInfo(name, &info) && !info.isFolder;
}

int ParserLoadFile(const char* name, std::vector<uint8_t>* bytes) {
  const sys::FileHandle file = sys::FileOpenRead(name);
  if (file == sys::kNoFile) return 0;
  const int64_t size = sys::FileSize(file);
  bool ok = size >= 0 && size <= 0x7FFFFFFF;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    uint32_t done = 0;
    ok = size == 0 ||
         (sys::FileRead(file, bytes->data(), static_cast<uint32_t>(size), &done) && done == static_cast<uint32_t>(size));
  }
  sys::FileClose(file);
  return ok ? 1 : 0;
}
