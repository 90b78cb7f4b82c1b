// The crowd benchmark campaign: the demo benchmark's level with starts for
// nine slots, the local player in slot 0 and eight computer players in slots
// 1 to 8, each given a crowd of tanks by its mission copy (10,000 in all),
// run until the program is closed. Started with -benchmarkscript
// Scripts\Campaigns\Benchmark\ManyUnits.zco.
const LEVEL = "Levels\\crowd256.lnd";
const MISSION = "Scripts\\Missions\\DemoSkirmishCrowd.zco";
const COMPUTERS = 8;
int started;

entry 5 Start(int value) { return 0; }

state Begin {
  CreateGamePlayer(0, 0, 1, 1);
  // Odd slots are the South (race 2), even ones the North; every one its own team.
  for (int slot = 1; slot <= COMPUTERS; slot += 1) CreateGamePlayer(slot, slot, 2 - slot % 2, 0);
  SetLoadProgressSteps(1);
  LoadMission(LEVEL, MISSION, 0);
  EnableWorld(0, 1);
  SetActiveWorld(0);
  SetTimer(0, 30);
  started = 1;
  setstate Running;
  return 0;
}

state Running { return 30; }

// Timer 0 (event 4) every game second.
event 4 Second() {
  started += 1;
  return 0;
}
