// The running hash of the game state: a 64-bit hash over the values a save
// would hold, fed in a fixed order. Input is gathered into a buffer and mixed
// 64 bytes at a time in eight independent lanes (so the multiplies overlap);
// the same input sequence gives the same hash on every little-endian host.
// The value is never saved.
//
// Two forms: the peer hash (the default) holds the simulation only, the same
// on every machine running the same game; the local hash (IsLocal) adds what
// differs per machine (the view's marks and markers, sound and talk state,
// the local player, installed file names) for debugging one machine's runs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the state hash reads words little-endian");

class CStateHash {
 public:
  explicit CStateHash(bool local = false) : m_bLocal(local) {
    for (int i = 0; i < 8; ++i) m_Lane[i] = 0xCBF29CE484222325ull ^ (0x243F6A8885A308D3ull * uint64_t(i + 1));
  }

  void AddU64(uint64_t v) {
    if (m_Len + 8 > kBuffer) Mix();
    std::memcpy(m_Buf + m_Len, &v, 8);
    m_Len += 8;
  }
  void AddU32(uint32_t v) { AddU64(v); }
  void AddI32(int32_t v) { AddU64(static_cast<uint32_t>(v)); }
  void AddFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    AddU64(bits);
  }
  // The bytes, then their count.
  void AddBytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = size;
    while (n) {
      if (m_Len == kBuffer) Mix();
      size_t take = kBuffer - m_Len < n ? kBuffer - m_Len : n;
      std::memcpy(m_Buf + m_Len, p, take);
      m_Len += take;
      p += take;
      n -= take;
    }
    AddU64(size);
  }
  void AddText(const char* text) { AddBytes(text ? text : "", text ? std::strlen(text) : 0); }

  // Whether per-machine state is to be added too (the local hash).
  bool IsLocal() const { return m_bLocal; }

  uint64_t Value() const {
    CStateHash h = *this;
    uint64_t total = h.m_Mixed + h.m_Len;
    std::memset(h.m_Buf + h.m_Len, 0, (64 - h.m_Len % 64) % 64);
    h.m_Len += (64 - h.m_Len % 64) % 64;
    h.Mix();
    uint64_t v = total;
    for (uint64_t lane : h.m_Lane) {
      v = (v ^ lane) * 0x9E3779B97F4A7C15ull;
      v ^= v >> 29;
    }
    return v ^ (v >> 31);
  }

 private:
  static constexpr size_t kBuffer = 2048;  // a multiple of 64

  // Mixes the whole 64-byte blocks of the buffer into the lanes and keeps
  // the rest at its start.
  void Mix() {
    size_t whole = m_Len - m_Len % 64;
    for (size_t at = 0; at < whole; at += 64)
      for (int i = 0; i < 8; ++i) {
        uint64_t w;
        std::memcpy(&w, m_Buf + at + 8 * i, 8);
        uint64_t x = (m_Lane[i] ^ w) * 0x9E3779B97F4A7C15ull;
        m_Lane[i] = x ^ (x >> 29);
      }
    std::memmove(m_Buf, m_Buf + whole, m_Len - whole);
    m_Mixed += whole;
    m_Len -= whole;
  }

  uint64_t m_Lane[8];
  uint64_t m_Mixed = 0;
  size_t m_Len = 0;
  bool m_bLocal;
  uint8_t m_Buf[kBuffer];
};
