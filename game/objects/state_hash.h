// The running hash of the game state: a 64-bit hash over the values a save
// would hold, fed in a fixed order. Input is gathered into a buffer (a long
// run of bytes is read where it lies) and mixed 64 bytes at a time in eight
// independent lanes (so the multiplies overlap); the value depends only on
// the input sequence, the same on every little-endian host.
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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Z_HASH_ASAN 1
#endif
#endif
#if !defined(Z_HASH_ASAN) && defined(__SANITIZE_ADDRESS__)
#define Z_HASH_ASAN 1
#endif
#if defined(Z_HASH_ASAN)
#include <sanitizer/asan_interface.h>
#endif
// The hash's block loop without the sanitizers' checks or the fuzzer's
// coverage hooks (kept out of line, since an inlined copy would take its
// caller's instrumentation).
#if defined(Z_HASH_ASAN) && defined(__clang__)
#define Z_HASH_UNCHECKED __attribute__((noinline, no_sanitize("address", "undefined", "coverage")))
#elif defined(Z_HASH_ASAN)
#define Z_HASH_UNCHECKED __attribute__((noinline, no_sanitize("address", "undefined")))
#else
#define Z_HASH_UNCHECKED
#endif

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
  // The bytes, then their count. Whole blocks of a long run are mixed where
  // they lie, without a copy into the buffer.
  void AddBytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = size;
    size_t gap = (64 - m_Len % 64) % 64;
    if (n >= gap + 64 && SourceReadable(p, n)) {
      std::memcpy(m_Buf + m_Len, p, gap);
      m_Len += gap;
      p += gap;
      n -= gap;
      Mix();
      size_t whole = n - n % 64;
      MixBlocks(m_Lane, p, whole);
      m_Mixed += whole;
      p += whole;
      n -= whole;
    }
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
    uint64_t lane[8];
    std::memcpy(lane, m_Lane, sizeof(lane));
    size_t whole = m_Len - m_Len % 64;
    MixBlocks(lane, m_Buf, whole);
    if (m_Len > whole) {
      uint8_t last[64] = {};  // the part block, zero-filled
      std::memcpy(last, m_Buf + whole, m_Len - whole);
      MixBlocks(lane, last, 64);
    }
    uint64_t v = m_Mixed + m_Len;
    for (uint64_t l : lane) {
      v = (v ^ l) * 0x9E3779B97F4A7C15ull;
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
    MixBlocks(m_Lane, m_Buf, whole);
    std::memmove(m_Buf, m_Buf + whole, m_Len - whole);
    m_Mixed += whole;
    m_Len -= whole;
  }

  // Mixes `bytes` (a multiple of 64) from `p` into the lanes. A tick's hash
  // reads megabytes here, so the sanitizers' checks and the fuzzer's coverage
  // hooks are left off: every caller passes the buffer's own whole blocks or
  // a range the address sanitizer has just found readable as a whole
  // (SourceReadable); the loop reads nothing else, writes only the eight
  // lanes and branches on the length alone, so coverage here would tell a
  // fuzzer nothing.
  Z_HASH_UNCHECKED static void MixBlocks(uint64_t* lanes, const uint8_t* p, size_t bytes) {
    uint64_t lane[8];
    std::memcpy(lane, lanes, sizeof(lane));
    for (size_t at = 0; at < bytes; at += 64)
      for (int i = 0; i < 8; ++i) {
        uint64_t w;
        std::memcpy(&w, p + at + 8 * i, 8);
        uint64_t x = (lane[i] ^ w) * 0x9E3779B97F4A7C15ull;
        lane[i] = x ^ (x >> 29);
      }
    std::memcpy(lanes, lane, sizeof(lane));
  }

  // Whether all of [p, p + n) may be read; under the address sanitizer a
  // range that may not takes the copying path, whose checked copy reports it.
  static bool SourceReadable(const uint8_t* p, size_t n) {
#if defined(Z_HASH_ASAN)
    return __asan_region_is_poisoned(const_cast<uint8_t*>(p), n) == nullptr;
#else
    (void)p;
    (void)n;
    return true;
#endif
  }

  uint64_t m_Lane[8];
  uint64_t m_Mixed = 0;
  size_t m_Len = 0;
  bool m_bLocal;
  uint8_t m_Buf[kBuffer];
};
