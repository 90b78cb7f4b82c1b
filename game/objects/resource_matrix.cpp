/*
 * Reads and writes the nine resource amounts as 32-bit words, turning the floats of older data
 * into integers on the way in.
 */
#include "game/objects/resource_matrix.h"

#include <cmath>
#include <cstring>

#include "engine/Misc/stream.h"

namespace {
const uint32_t kIntegerAmountsVersion = 0x03025653;  // 2.3
}

int32_t RoundOldAmount(float value) {
  if (!std::isfinite(value)) return 0;
  double v = value;
  // Clamped before the cast, which is undefined for values outside the int32_t range.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  int32_t whole = static_cast<int32_t>(v);
  // 2.75 becomes 3 and 2.5 stays 2; -2.75 becomes -2, as its fraction is negative.
  if (v - whole > 0.5 && whole < INT32_MAX) ++whole;
  return whole;
}

bool ReadAmount(CStream* stream, int32_t* out) {
  uint32_t bits = 0;
  if (!stream->ReadU32(&bits)) return false;
  if (stream->IsVersionAtLeast(kIntegerAmountsVersion)) {
    *out = static_cast<int32_t>(bits);
  } else {
    float f;
    std::memcpy(&f, &bits, 4);
    *out = RoundOldAmount(f);
  }
  return true;
}

CStream* WriteResourceMatrix(CStream* stream, const CResourceMatrix& matrix) {
  for (const auto& row : matrix.m_nAmounts)
    for (int32_t v : row) stream->WriteU32(static_cast<uint32_t>(v));
  return stream;
}

CStream* ReadResourceMatrix(CStream* stream, CResourceMatrix& matrix) {
  // A failed read stops here and leaves the remaining amounts as they were.
  for (auto& row : matrix.m_nAmounts)
    for (int32_t& v : row)
      if (!ReadAmount(stream, &v)) return stream;
  return stream;
}
