// How the interface describes one research to the local player: its state
// of seven, queue position, progress and what is left to pay, and the title
// and body texts of its hints.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

class CPlayer;

enum : int32_t {
  RES_NOT_AVAILABLE = 0,
  RES_AVAILABLE = 1,
  RES_ORDERED_WAITING = 2,
  RES_ORDERED_NOT_AVAILABLE_WAITING = 3,
  RES_RESEARCHING = 4,
  RES_RESEARCHING_PAUSED = 5,
  RES_RESEARCHED = 6,
};

struct ResearchStatus {
  int32_t research = 0;
  int32_t state = 0;
  int32_t queuePosition = -1;  // index in the player's waiting queue, -1 none
  int32_t progress = 0;        // ticks done while researched
  int32_t total = 0;           // ticks the research takes
  int32_t remaining[3] = {};   // crystal, metal, water still to pay while researched

  bool Equals(const ResearchStatus& o) const {
    return research == o.research && state == o.state && queuePosition == o.queuePosition &&
           progress == o.progress && total == o.total && remaining[0] == o.remaining[0] &&
           remaining[1] == o.remaining[1] && remaining[2] == o.remaining[2];
  }
};

// The status for a player (the local player when null; without one the
// research reads as not available).
void GetResearchStatus(ResearchID research, ResearchStatus* status, CPlayer* player = nullptr);

// Title and body of a research's hint. noDescription leaves the description
// out; shortState uses the short state texts of states 4 and 5.
void FormatResearchTexts(ResearchID research, int32_t state, int32_t progress, int32_t total,
                         const int32_t remaining[3], CWString* title, CWString* body, int32_t noDescription,
                         int32_t shortState, CPlayer* player = nullptr);

// The scaled research time and price of a player (percentages of the record).
int32_t ScaledResearchTime(ResearchID research, const CPlayer* player);
int32_t ScaledResearchCost(ResearchID research, int32_t resource, const CPlayer* player);
