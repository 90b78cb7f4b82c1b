// How many values each kind of parameter record carries: object kinds by
// class ID (a class's own values follow its parent's), data kinds by name.
#pragma once

#include <cstdint>

class CParamFileData;

enum ParamDataKind : int32_t {
  PARAM_KIND_SOUND_PACK,              // category 1
  PARAM_KIND_TALK_PACK,               // category 1
  PARAM_KIND_PLAYER_TALK_PACK,        // category 1
  PARAM_KIND_TALK_PACK_DELAYS,        // category 1
  PARAM_KIND_PLAYER_TALK_PACK_DELAYS, // category 1
  PARAM_KIND_MUSIC_PACK,              // category 1
  PARAM_KIND_SPECIAL_UPDATE_LINK,     // category 2
  PARAM_KIND_RACE_INFO,               // category 3
  PARAM_KIND_COUNT
};

// The declared value count of exactly this class; -1 when it has none.
int32_t GetObjectKindValueCount(uint32_t classId);
// The most values any listed class it belongs to declares; 0 for an ID that
// is not a game object's.
int32_t GetRequiredObjectValueCount(uint32_t classId);
// A listed class needs exactly its count; every listed ancestor at least its.
bool ObjectRecordMatchesKind(uint32_t classId, int32_t valueCount);

int32_t GetDataKindValueCount(ParamDataKind kind);
int32_t GetDataKindCategory(ParamDataKind kind);
bool DataRecordMatchesKind(ParamDataKind kind, int32_t valueCount);

// Pads every record with integer 0 values up to what its kind reads by fixed
// index (object records by their class ID, category-1 packs to the smallest
// pack, links to 1, race information to its count), logging each short
// record. Returns the number of records padded.
int32_t PadParamRecordsToKinds(CParamFileData& data);
