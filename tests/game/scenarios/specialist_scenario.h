// The specialists' scenario on a small world of its own: a supplier refills a
// vehicle beside it and one that comes to it from its queue, a transporter
// takes soldiers on board and unloads them, a hacker drains an enemy robot
// vehicle and takes it over, and a laser unit charges at its base. Run by the
// tests; nothing of it touches the game's worlds or players.
#pragma once

#include <cstdint>

struct CSpecialistScenarioRecords {
  const char* supplier = "DemoSupplier";
  const char* transporter = "DemoTransporter";
  const char* passenger = "DemoPassenger";
  const char* hacker = "DemoHacker";
  const char* drone = "DemoDrone";
  const char* laser = "DemoLaser";
  const char* pad = "DemoLaserPad";
};

struct CSpecialistScenario {
  bool bRan = false;  // every record was found
  int32_t nSupplies = 0;
  int32_t nCarried = 0, nUnloaded = 0;
  int32_t nHackSteps = 0, nTakenOver = 0;
  int32_t nChargeBefore = 0, nChargeAfter = 0, nMaxCharge = 0, nChargeTicks = 0;
};

CSpecialistScenario RunSpecialistScenario(const CSpecialistScenarioRecords& records = CSpecialistScenarioRecords());
