// The world configuration: the sky and atmosphere texture names, records of
// forty values and the day values (length in minutes, sunrise and sunset in
// 1/256 of the day). Read from level files, saves and the editor's default
// file; a list of exactly 7 names is the older layout and gains two checker
// textures for the sun and the moon.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/containers.h"
#include "engine/Misc/cstring.h"

class CStream;
class CStateHash;

const char* const WORLD_CONFIG_DEFAULT_FILE = "Editor\\WorldConf\\default.cfg";
const char* const WORLD_CONFIG_CHECKER = "sun_moon/checker.dds";

struct CWorldConfigRecord {
  int32_t v[40] = {};
};

struct CWorldConfig {
  CStringList names;  // as the level holds them: saved and hashed
  // The names the view draws with: a level read fills them with the names
  // checked against the installed textures; empty until then.
  CStringList drawnNames;
  int32_t nNamesGrowBy = 0;
  std::vector<CWorldConfigRecord> records;
  int32_t nRecordsGrowBy = 0;
  int32_t nDayLength = 0, nDayStart = 0, nDayEnd = 0;

  const CStringList& DrawnNames() const { return drawnNames.GetSize() ? drawnNames : names; }
  void Hash(CStateHash& hash) const;
};

// Reads one configuration into out; 0 (stream error set, out unchanged) for
// counts or lengths past what the stream holds. With 7 names the two checker
// names are appended and "Old WorldConfig file converted !" is printed.
int ReadWorldConfig(CStream* stream, CWorldConfig* out);
void WriteWorldConfig(CStream* stream, const CWorldConfig& config);
