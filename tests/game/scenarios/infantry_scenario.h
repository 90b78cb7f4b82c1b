// A soldiers' scenario on a small world of its own: a squad enters a guard
// post, fires from its slots at an enemy post and leaves again; a hero
// hurt in the field takes a med kit into its inventory and uses it. Run by
// the tests; nothing of it touches the game's worlds.
#pragma once

#include <cstdint>

struct CInfantryScenarioRecords {
  const char* soldier = "DemoSoldier";
  const char* hero = "DemoHero";
  const char* post = "DemoGuardPost";
  const char* rifle = "DemoRifle";
  const char* kit = "DemoMedKit";
};

struct CInfantryScenario {
  bool bRan = false;          // every record was found
  int32_t nSquad = 0;         // soldiers sent in
  int32_t nEntered = 0;       // soldiers the post took in
  int32_t nInSlots = 0;       // of them in firing slots
  int32_t nShooters = 0;      // slot soldiers that fired
  int64_t nShots = 0;         // shots fired from the slots
  int32_t nEnemyHPBefore = 0, nEnemyHPAfter = 0;
  int32_t nLeft = 0;          // soldiers back on the map
  int32_t nHeroTook = 0;      // the kit went into the inventory
  int32_t nHeroPlaces = 0, nHeroSize = 0;
  int32_t nHeroHPBefore = 0, nHeroHPAfter = 0, nHeroMaxHP = 0;
  int32_t nHeroKitsLeft = 0;
};

// Runs the scenario for `ticks` ticks of firing.
CInfantryScenario RunInfantryScenario(const CInfantryScenarioRecords& records = CInfantryScenarioRecords(), int32_t ticks = 240);
