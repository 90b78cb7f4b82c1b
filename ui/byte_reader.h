// Bounds-checked little-endian reads over a byte block: a read past the end
// fails, sets the error flag and leaves its output untouched.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// The reader keeps a pointer, so the block must outlive it. The error flag is sticky: after one
// failure later reads fail too, and a caller can check Error() once at the end.
class UiByteReader {
 public:
  UiByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool Bytes(void* out, size_t n) {
    // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas m_pos + n could for a
    // huge n.
    if (m_error || n > m_size - m_pos) {
      m_error = true;
      return false;
    }
    // An empty read may come with a null block, which memcpy must not be given.
    if (n) memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  bool Skip(size_t n) {
    if (m_error || n > m_size - m_pos) return m_error = true, false;
    m_pos += n;
    return true;
  }
  bool U8(uint8_t* v) { return Bytes(v, 1); }
  bool I8(int8_t* v) { return Bytes(v, 1); }
  bool U16(uint16_t* v) {
    uint8_t b[2];
    // Built from single bytes, so the host's byte order does not matter: 34 12 reads as 0x1234.
    if (!Bytes(b, 2)) return false;
    *v = uint16_t(b[0] | b[1] << 8);
    return true;
  }
  bool I16(int16_t* v) {
    uint16_t u;
    if (!U16(&u)) return false;
    *v = int16_t(u);
    return true;
  }
  bool U32(uint32_t* v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = int32_t(u);
    return true;
  }
  bool F32(float* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    memcpy(v, &u, 4);
    return true;
  }
  bool Error() const { return m_error; }
  size_t Position() const { return m_pos; }
  // After an error this still counts from the last successful read.
  size_t Remaining() const { return m_size - m_pos; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_error = false;
};

// Little-endian writes into a growing block.
class UiByteWriter {
 public:
  std::vector<uint8_t> bytes;
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    // Low half first: 0x12345678 is written as 78 56 34 12.
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void F32(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    U32(u);
  }
};
