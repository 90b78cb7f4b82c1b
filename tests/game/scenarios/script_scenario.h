// A unit script at work on a small world of its own: a tank of one side
// runs the demo's fighter script ("Scripts\Units\Fighter.zco"), finds an
// enemy tank, attacks it, and drives home once it has lost half its hit
// points, where it turns to face the place it last saw the enemy. Run by the
// tests; none of it touches the game's worlds or figures.
#pragma once

#include <cstdint>
#include <string>

struct CScriptScenarioRecords {
  const char* own = "TankN";
  const char* enemy = "TankS";
  const char* script = "Scripts\\Units\\Fighter.zco";
};

struct CScriptScenario {
  bool bRan = false;       // the records and the script were found
  int32_t nHunts = 0;      // the script's searches that found a target
  int32_t nAttacks = 0;    // targets it gave the weapons
  int32_t nRetreats = 0;   // times it turned home
  int32_t nFirstAimTick = -1;  // tick the weapons first held the enemy
  int32_t nEnemyHPBefore = 0, nEnemyHPAfter = 0;
  int32_t nHomeDistance = 0;   // map units from home after the retreat
  int32_t nState = 0;          // the script's state at the end (2: resting)
  int32_t nTurns = 0;          // turns made at home to face the enemy's place
  int32_t nHeading = 0;        // the fighter's heading at the end
  int32_t nBearing = 0;        // the direction from the fighter to the enemy
  int32_t nTag = 0;            // the fighter's tag (its attacks)
  bool bLinkedToEnemy = false; // its link names the enemy
  int32_t nUserValue1 = 0;     // the enemy's hit points when found
  int32_t nPair = 0;           // its pair (its retreats)
  uint64_t nHash = 0;          // the scenario world's state hash at the end
  std::string hashParts;       // and its parts (worldtest::FormatHashParts)
};

CScriptScenario RunScriptScenario(const CScriptScenarioRecords& records = CScriptScenarioRecords());

