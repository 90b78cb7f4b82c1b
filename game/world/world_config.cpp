/*
 * Reads, writes and hashes the world configuration. The stored form is a counted list of names, a
 * counted list of forty-value records and three day values. Reader and writer share kStoredOrder,
 * so a change to that table changes the format on both sides. Reading fills a local copy and hands
 * it over only once everything has been read.
 */
#include "game/world/world_config.h"

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/Misc/stream.h"
#include "game/objects/state_hash.h"

namespace world_config {

// Stored order of a record's values: 0..6, 13..38, 39, 7..12.
constexpr int kStoredOrder[40] = {0,  1,  2,  3,  4,  5,  6,  13, 14, 15, 16, 17, 18, 19,
                                  20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                  34, 35, 36, 37, 38, 39, 7,  8,  9,  10, 11, 12};

constexpr uint32_t kMaxNames = 4096;
constexpr uint32_t kMaxRecords = 65536;

// Checks a count against its limit and against the bytes left, at unit bytes per item, before
// anything is allocated for it. A record takes 160 bytes (40 values of 4), so 100 records need
// 16000 bytes left in the stream.
bool ReadCount(CStream* s, uint32_t unit, uint32_t limit, uint32_t* count, int32_t* growBy) {
  if (!s->ReadU32(count) || !s->ReadI32(growBy)) return false;
  if (*count > limit || uint64_t(*count) * unit > uint64_t(s->GetRemaining())) {
    s->m_State = STREAM_ERROR;
    return false;
  }
  return true;
}

}  // namespace world_config

int ReadWorldConfig(CStream* s, CWorldConfig* out) {
  CWorldConfig c;
  // A stored grow-by of -1 means none was given, and the caller's value stays.
  c.nNamesGrowBy = out->nNamesGrowBy;
  c.nRecordsGrowBy = out->nRecordsGrowBy;
  uint32_t count = 0;
  int32_t growBy = 0;
  if (!world_config::ReadCount(s, 4, world_config::kMaxNames, &count, &growBy)) return 0;
  if (growBy != -1) c.nNamesGrowBy = growBy;
  for (uint32_t i = 0; i < count; ++i) {
    CString name;
    if (!StreamReadString(s, name)) return 0;
    c.names.Add(name);
  }
  bool converted = false;
  // The list now has 9 names and is written back as such, so a saved file is not converted a
  // second time.
  if (count == 7) {
    c.names.Add(CString(WORLD_CONFIG_CHECKER));
    c.names.Add(CString(WORLD_CONFIG_CHECKER));
    converted = true;
  }
  if (!world_config::ReadCount(s, 160, world_config::kMaxRecords, &count, &growBy)) return 0;
  if (growBy != -1) c.nRecordsGrowBy = growBy;
  c.records.resize(count);
  for (CWorldConfigRecord& r : c.records)
    for (int k : world_config::kStoredOrder) s->ReadI32(&r.v[k]);
  s->ReadI32(&c.nDayLength);
  s->ReadI32(&c.nDayStart);
  s->ReadI32(&c.nDayEnd);
  // The value reads above are not tested one by one; this test catches a failure in them before
  // out is touched. The copy also empties out's drawnNames, so DrawnNames falls back to names
  // until they are filled again.
  if (!s->IsOk()) return 0;
  if (converted) g_Console.PrintText("Old WorldConfig file converted !");
  *out = c;
  return 1;
}

void WriteWorldConfig(CStream* s, const CWorldConfig& c) {
  s->WriteU32(static_cast<uint32_t>(c.names.GetSize()));
  s->WriteU32(static_cast<uint32_t>(c.nNamesGrowBy));
  for (const CString& name : c.names) StreamWriteString(s, name);
  s->WriteU32(static_cast<uint32_t>(c.records.size()));
  s->WriteU32(static_cast<uint32_t>(c.nRecordsGrowBy));
  for (const CWorldConfigRecord& r : c.records)
    for (int k : world_config::kStoredOrder) s->WriteU32(static_cast<uint32_t>(r.v[k]));
  s->WriteU32(static_cast<uint32_t>(c.nDayLength));
  s->WriteU32(static_cast<uint32_t>(c.nDayStart));
  s->WriteU32(static_cast<uint32_t>(c.nDayEnd));
}

// The drawn names depend on the installed textures, so they enter the local hash only. The grow-by
// values are left out.
void CWorldConfig::Hash(CStateHash& hash) const {
  hash.AddI32(names.GetSize());
  for (const CString& name : names) hash.AddText(name.c_str());
  if (hash.IsLocal())
    for (const CString& name : drawnNames) hash.AddText(name.c_str());
  hash.AddU64(records.size());
  for (const CWorldConfigRecord& r : records) hash.AddBytes(r.v, sizeof(r.v));
  hash.AddI32(nDayLength);
  hash.AddI32(nDayStart);
  hash.AddI32(nDayEnd);
}
