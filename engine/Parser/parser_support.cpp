#include "engine/Parser/parser_support.h"

#include <cstdarg>
#include <cstdio>

void ParserReport(const char* unit, int line, const char* format, ...) {
  (void)unit;
  (void)line;
  (void)format;
}

void ParserWarning(const char* unit, int line, const char* format, ...) {
  (void)unit;
  (void)line;
  (void)format;
}

int ParserFileExists(const char* name) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

int ParserLoadFile(const char* name, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return 0;
  bytes->clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(f);
  return 1;
}
