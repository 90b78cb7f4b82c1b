// CCellBuffer: a world's two-dimensional grid {size x, size y, elements},
// saved as the two sizes and the elements row by row (x fastest). Element
// types are plain integers or small records with their own field-by-field
// reader and writer (CCellBufferIO).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/objects/state_hash.h"

template <class T>
struct CCellBufferIO {
  static void Write(CStream* s, const T& v) {
    if constexpr (sizeof(T) == 1)
      s->WriteByte(static_cast<uint8_t>(v));
    else if constexpr (sizeof(T) == 2)
      s->WriteU16(static_cast<uint16_t>(v));
    else
      s->WriteU32(static_cast<uint32_t>(v));
  }
  static bool Read(CStream* s, T& v) {
    if constexpr (sizeof(T) == 1) {
      uint8_t b = 0;
      bool ok = s->ReadU8(&b);
      v = static_cast<T>(b);
      return ok;
    } else if constexpr (sizeof(T) == 2) {
      uint16_t w = 0;
      bool ok = s->ReadU16(&w);
      v = static_cast<T>(w);
      return ok;
    } else {
      uint32_t d = 0;
      bool ok = s->ReadU32(&d);
      v = static_cast<T>(d);
      return ok;
    }
  }
  static constexpr uint32_t kStoredSize = sizeof(T);
  // The stored element is its memory form on a little-endian host (an
  // integer, little-endian): a grid of them is read as one block.
  static constexpr bool kMemoryForm = std::is_integral_v<T>;
};

template <class T>
class CCellBuffer {
 public:
  // The largest grid a stream may ask for (the height samples of a map of
  // 1024 x 1024 cells).
  static constexpr uint64_t kMaxElements = 4096ull * 4096ull;

  void Create(int32_t sizeX, int32_t sizeY, const T& fill) {
    if (sizeX < 0 || sizeY < 0) sizeX = sizeY = 0;
    m_nSizeX = sizeX;
    m_nSizeY = sizeY;
    m_Data.assign(static_cast<size_t>(sizeX) * static_cast<size_t>(sizeY), fill);
  }
  void Clear() {
    m_nSizeX = m_nSizeY = 0;
    m_Data.clear();
  }
  int32_t SizeX() const { return m_nSizeX; }
  int32_t SizeY() const { return m_nSizeY; }
  bool Contains(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_nSizeX && y < m_nSizeY; }
  T& At(int32_t x, int32_t y) { return m_Data[static_cast<size_t>(y) * m_nSizeX + x]; }
  const T& At(int32_t x, int32_t y) const { return m_Data[static_cast<size_t>(y) * m_nSizeX + x]; }
  T* Data() { return m_Data.data(); }
  const T* Data() const { return m_Data.data(); }
  size_t Count() const { return m_Data.size(); }
  void Fill(const T& value) { m_Data.assign(m_Data.size(), value); }

  void Save(CStream* s) const {
    s->WriteU32(static_cast<uint32_t>(m_nSizeX));
    s->WriteU32(static_cast<uint32_t>(m_nSizeY));
    for (const T& v : m_Data) CCellBufferIO<T>::Write(s, v);
  }
  // Reads the sizes and the elements; 0 (stream error set, grid emptied)
  // for sizes that are negative, differ from the expected ones (when given,
  // -1 for any), or exceed what the stream can still hold.
  int Load(CStream* s, int32_t expectX = -1, int32_t expectY = -1) {
    uint32_t sx = 0, sy = 0;
    if (!s->ReadU32(&sx) || !s->ReadU32(&sy)) return Fail(s);
    if ((expectX >= 0 && int32_t(sx) != expectX) || (expectY >= 0 && int32_t(sy) != expectY)) return Fail(s);
    uint64_t count = uint64_t(sx) * sy;
    if (count > kMaxElements) return Fail(s);
    int32_t remaining = s->GetRemaining();
    if (remaining >= 0 && count * CCellBufferIO<T>::kStoredSize > uint64_t(remaining)) return Fail(s);
    const bool empty = int32_t(sx) < 0 || int32_t(sy) < 0;  // as Create takes them
    m_nSizeX = empty ? 0 : int32_t(sx);
    m_nSizeY = empty ? 0 : int32_t(sy);
    if (empty) count = 0;
    m_Data.clear();
    m_Data.resize(static_cast<size_t>(count));  // integers stay unset: the read fills them
    if constexpr (CCellBufferIO<T>::kMemoryForm && std::endian::native == std::endian::little) {
      static_assert(sizeof(T) == CCellBufferIO<T>::kStoredSize && std::is_trivially_copyable_v<T>);
      const uint32_t bytes = static_cast<uint32_t>(count * sizeof(T));
      uint32_t got = 0;
      s->ReadCount(m_Data.data(), bytes, &got);
      if (got != bytes) return Fail(s);
    } else {
      for (T& v : m_Data)
        if (!CCellBufferIO<T>::Read(s, v)) return Fail(s);
    }
    return 1;
  }
  void Hash(CStateHash& hash) const {
    hash.AddI32(m_nSizeX);
    hash.AddI32(m_nSizeY);
    hash.AddBytes(m_Data.data(), m_Data.size() * sizeof(T));
  }

 private:
  int Fail(CStream* s) {
    Clear();
    if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
    return 0;
  }
  int32_t m_nSizeX = 0, m_nSizeY = 0;
  std::vector<T, CUnclearedAllocator<T>> m_Data;  // a loaded grid is not cleared before its read
};
