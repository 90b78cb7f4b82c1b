// 16-byte GUID in its in-memory layout (32-bit, 16-bit, 16-bit, 8 bytes);
// files store the fields in that order, little-endian.
#pragma once

#include <cstdint>
#include <cstring>

#ifndef Z_GUID_DEFINED
#define Z_GUID_DEFINED
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
#endif

inline bool operator==(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsNullGuid(const GUID& g) {
  static const GUID zero = {};
  return g == zero;
}

// Text form "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", lower case,
// no braces.  GuidToText writes 37 bytes with the terminator.
void GuidToText(const GUID& guid, char text[37]);
// All-zero GUID unless all 11 fields are read.
GUID TextToGuid(const char* text);
