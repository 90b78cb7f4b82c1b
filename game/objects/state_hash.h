// The running hash of the game state: a 64-bit word-wise mix over the values
// a save would hold, fed in a fixed order. Identical input sequences give
// identical hashes on every little-endian host; the value is never saved.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the state hash reads words little-endian");

class CStateHash {
 public:
  void AddU64(uint64_t v) {
    m_Hash = (m_Hash ^ v) * 0x9E3779B97F4A7C15ull;
    m_Hash ^= m_Hash >> 29;
  }
  void AddU32(uint32_t v) { AddU64(v); }
  void AddI32(int32_t v) { AddU64(static_cast<uint32_t>(v)); }
  void AddFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    AddU64(bits);
  }
  // Bytes as little-endian words, then the length. Long runs go through four
  // independent lanes so the multiplies overlap.
  void AddBytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = size;
    if (n >= 32) {
      uint64_t lane[4] = {m_Hash, m_Hash ^ 0x243F6A8885A308D3ull, m_Hash ^ 0x13198A2E03707344ull,
                          m_Hash ^ 0xA4093822299F31D0ull};
      while (n >= 32) {
        for (int i = 0; i < 4; ++i) {
          uint64_t w;
          std::memcpy(&w, p + 8 * i, 8);
          lane[i] = (lane[i] ^ w) * 0x9E3779B97F4A7C15ull;
          lane[i] ^= lane[i] >> 29;
        }
        p += 32;
        n -= 32;
      }
      for (uint64_t l : lane) AddU64(l);
    }
    while (n >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      AddU64(w);
      p += 8;
      n -= 8;
    }
    if (n) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      AddU64(w);
    }
    AddU64(size);
  }
  void AddText(const char* text) { AddBytes(text ? text : "", text ? std::strlen(text) : 0); }
  uint64_t Value() const { return m_Hash ^ (m_Hash >> 31); }

 private:
  uint64_t m_Hash = 0xCBF29CE484222325ull;
};
