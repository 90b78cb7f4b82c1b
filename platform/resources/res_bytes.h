// Little-endian writing and bounds-checked reading for the resource formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resbytes {

inline void PutU8(std::vector<uint8_t>* o, uint8_t v) { o->push_back(v); }
// Stores the low byte first: 0x1234 becomes 34 12. PutU32 keeps the same order by writing its low
// half before its high half.
inline void PutU16(std::vector<uint8_t>* o, uint16_t v) {
  o->push_back(uint8_t(v));
  o->push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>* o, uint32_t v) {
  PutU16(o, uint16_t(v));
  PutU16(o, uint16_t(v >> 16));
}
// Overwrites four bytes already in the vector; at + 4 must not exceed its size, because nothing
// here grows it or checks the index.
inline void SetU32(std::vector<uint8_t>* o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*o)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Keeps a pointer to the caller's bytes without copying them, so they must outlive the reader. A
// fixed-size read that fails leaves the position where it was.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool U8(uint8_t* v) {
    if (!Need(1)) return false;
    *v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t* v) {
    if (!Need(2)) return false;
    *v = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
    m_pos += 2;
    return true;
  }
  bool I16(int16_t* v) {
    uint16_t u;
    if (!U16(&u)) return false;
    *v = int16_t(u);
    return true;
  }
  bool U32(uint32_t* v) {
    uint16_t lo, hi;
    // Need(4) comes first so that two or three remaining bytes fail at once, before the low half
    // is consumed.
    if (!Need(4) || !U16(&lo) || !U16(&hi)) return false;
    *v = uint32_t(lo) | uint32_t(hi) << 16;
    return true;
  }
  bool Skip(size_t n) {
    if (!Need(n)) return false;
    m_pos += n;
    return true;
  }
  bool Bytes(size_t n, std::vector<uint8_t>* out) {
    if (!Need(n)) return false;
    out->assign(m_data + m_pos, m_data + m_pos + n);
    m_pos += n;
    return true;
  }
  // A zero-terminated UTF-16 string; fails when the terminator is missing.
  bool String(std::u16string* out) {
    out->clear();
    for (;;) {
      uint16_t c;
      if (!U16(&c)) return false;
      if (!c) return true;
      out->push_back(char16_t(c));
    }
  }
  // Moves to the next multiple of 4 from the start; running past the end is an error.
  bool Align4() { return Skip((4 - m_pos % 4) % 4); }
  size_t Position() const { return m_pos; }
  size_t Left() const { return m_size - m_pos; }
  bool AtEnd() const { return m_pos == m_size; }

 private:
  // m_pos never exceeds m_size, so this subtraction cannot wrap, whereas m_pos + n could for a
  // huge n.
  bool Need(size_t n) const { return n <= m_size - m_pos; }
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

}  // namespace resbytes
