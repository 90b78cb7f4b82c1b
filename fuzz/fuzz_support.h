// Shared pieces of the fuzz targets: quiet reports, a per-process scratch
// folder for readers that take a file name, and the input as a memory stream.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/object_stream_claims.h"
#include "engine/Misc/stream.h"
#include "game/saves/saves.h"

namespace fuzzsupport {

inline int IgnoreError(const char*, ...) { return 1; }

// Reports of damaged input are expected by the thousand: nothing is logged,
// shown or printed.
inline void Quiet() {
  ErrorHandler = IgnoreError;
  ErrorLogEnabled = 0;
  ErrorBoxEnabled = 0;
  DebugOutputSink = nullptr;
  WarningSink = nullptr;
}

// A scratch folder of this process (removed by nobody: it lives in /tmp).
inline const std::string& ScratchDir() {
  static std::string dir = [] {
    char name[] = "/tmp/zfuzz-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

// Writes the input to a file of the scratch folder; returns its full path.
inline std::string WriteInput(const uint8_t* data, size_t size, const char* name) {
  std::string path = ScratchDir() + "/" + name;
  if (FILE* f = fopen(path.c_str(), "wb")) {
    if (size) fwrite(data, 1, size, f);
    fclose(f);
  }
  return path;
}

// The input as a read-only memory stream over a copy of the bytes.
class InputStream {
 public:
  InputStream(const uint8_t* data, size_t size) {
    m_size = uint32_t(size);
    m_block = static_cast<uint8_t*>(MemAlloc(size + 1));
    for (size_t i = 0; i < size; ++i) m_block[i] = data[i];
    m_stream.Open(&m_block, &m_size, STREAM_READ | STREAM_RANDOM, -1, 0);
  }
  ~InputStream() {
    m_stream.Close();
    MemFree(m_block);
  }
  CStream* operator->() { return &m_stream; }
  CStream* get() { return &m_stream; }

 private:
  uint8_t* m_block = nullptr;
  uint32_t m_size = 0;
  CMemoryStream m_stream;
};

// The save-format version (2.0 to the current one) an input's first byte picks.
inline uint32_t SaveVersionOf(uint8_t first) {
  return 0x00025653u | (uint32_t(first % ((SAVE_VERSION_TAG >> 24) + 1)) << 24);
}

// The input as an object stream under a save-format version, over a copy of
// the bytes; the stream closes before the copy is freed.
class ObjectInput {
 public:
  ObjectInput(const uint8_t* data, size_t size, uint32_t version) {
    m_size = uint32_t(size);
    m_block = static_cast<uint8_t*>(MemAlloc(size + 1));
    for (size_t i = 0; i < size; ++i) m_block[i] = data[i];
    CMemoryStream* inner = new CMemoryStream(&m_block, &m_size, STREAM_READ, -1, 0);
    inner->SetFileValue(version);
    m_stream.Attach(inner);
    // Nothing read is kept: what a read hands on to a later owner goes too.
    ExpectClaims(&m_stream);
  }
  ~ObjectInput() {
    m_stream.Close();
    MemFree(m_block);
  }
  ObjectInput(const ObjectInput&) = delete;
  ObjectInput& operator=(const ObjectInput&) = delete;
  CObjectStream& Stream() { return m_stream; }

 private:
  uint8_t* m_block = nullptr;
  uint32_t m_size = 0;
  CObjectStream m_stream;
};

}  // namespace fuzzsupport
