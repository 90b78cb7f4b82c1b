// A soldiers' drill on a small world of its own: a squad enters a guard
// post, fires from its slots at an enemy post and leaves again; a hero
// hurt in the field takes a med kit into its inventory and uses it. The
// demo runs it after its game and prints what happened; nothing of it
// touches the game's worlds.
#pragma once

#include <cstdint>

struct CInfantryDrillRecords {
  const char* soldier = "DemoSoldier";
  const char* hero = "DemoHero";
  const char* post = "DemoGuardPost";
  const char* rifle = "DemoRifle";
  const char* kit = "DemoMedKit";
};

struct CInfantryDrill {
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

// Runs the drill for `ticks` ticks of firing.
CInfantryDrill RunInfantryDrill(const CInfantryDrillRecords& records = CInfantryDrillRecords(), int32_t ticks = 240);
