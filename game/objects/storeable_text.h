// One object line of a level's object list, as read and as written.
#pragma once

#include <cstdint>

const int32_t kStoreableDesignMax = 128;

struct CStoreableLine {
  char design[kStoreableDesignMax + 1] = {};
  int32_t nSlot = -1, nHPPercent = 100;
  int32_t x = 0, y = 0, z = 0;
  int32_t nHeading = 0, nPitch = 0, nRoll = 0;
  float fScale = 1.0f;
  int32_t nVariant = -1, nEmpty = 0;
  int32_t extra[4] = {-1, -1, -1, -1};
};

// 1 when at least the first 12 fields read; absent optional values are -1.
// A design word longer than kStoreableDesignMax fails the line.
int ParseStoreableLine(const char* line, CStoreableLine* out);
// The line's text; its length, or 0 when it does not fit.
int FormatStoreableLine(const CStoreableLine& line, char* buffer, int32_t size);
