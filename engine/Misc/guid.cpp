/*
 * Converts GUIDs to fixed-width text and back, using the same field layout both ways.
 */
#include "engine/Misc/guid.h"

#include <cstdio>

void GuidToText(const GUID& g, char text[37]) {
  snprintf(text, 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3, g.Data4[0],
           g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

GUID TextToGuid(const char* text) {
  GUID g = {};
  if (!text) return g;
  // %x stores a full unsigned int, so fields land in wide temporaries and are narrowed only once
  // all 11 have matched.
  unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int n = sscanf(text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                 &b[4], &b[5], &b[6], &b[7]);
  if (n != 11) return g;
  g.Data1 = d1;
  g.Data2 = static_cast<uint16_t>(d2);
  g.Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b[i]);
  return g;
}
