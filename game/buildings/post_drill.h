// The armed post's drill on a small world of its own: a hostile jet hovers
// within the post's reach and the post launches its missiles at it until
// it falls. The demo runs it after its game and prints what happened;
// nothing of it touches the game's worlds or players.
#pragma once

#include <cstdint>

struct CPostDrillRecords {
  const char* post = "ArmedPostN";
  const char* flyer = "JetN";
  // The drill's own models for the records' model files (off where the
  // caller registered models of its own).
  bool ownModels = true;
};

struct CPostDrill {
  bool bRan = false;  // both records were found and placed
  int32_t nMissiles = 0;
  int32_t nFlyerHPBefore = 0, nFlyerHPAfter = 0;
  int32_t nFirstLaunchTick = -1, nDownTick = -1;  // -1: never
};

CPostDrill RunPostDrill(const CPostDrillRecords& records = CPostDrillRecords(), int32_t ticks = 400);
