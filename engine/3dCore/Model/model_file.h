// Checked reading helpers shared by the model readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Math/matrix.h"

class TexParser;

// Size in bytes of an engine file, 0 when it cannot be opened.
uint64_t ModelFileSize(const char* path);

// Reads DATA key `name` as count elements of elementSize bytes. A count below
// 0 or a table larger than `limit` bytes (the file's size) is refused before
// anything is allocated; so is data shorter than the table. 1 when read.
int32_t ModelReadTable(TexParser* parser, const char* name, int64_t count, int32_t elementSize, uint64_t limit,
                       std::vector<uint8_t>& out);

inline int32_t ModelLoadInt(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline float ModelLoadFloat(const uint8_t* p) {
  const int32_t bits = ModelLoadInt(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void ModelStoreInt(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
inline void ModelStoreFloat(uint8_t* p, float f) {
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  ModelStoreInt(p, bits);
}
// Tables of c_VECTOR4 and c_MATRIX from read bytes, and back.
std::vector<c_VECTOR4> ModelVectorsOf(const std::vector<uint8_t>& bytes);
c_MATRIX ModelMatrixAt(const uint8_t* p);
std::vector<uint8_t> ModelBytesOf(const std::vector<c_VECTOR4>& vectors);
void ModelStoreMatrix(uint8_t* p, const c_MATRIX& m);
