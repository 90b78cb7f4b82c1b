// The demo benchmark campaign: the four-corner skirmish map with the local
// player in slot 0, a second player in slot 1 and a third in slot 2, run until the program is
// closed. Started with -benchmarkscript Scripts\Campaigns\Benchmark\Demo.zco.
const LEVEL = "Levels\\demo256.lnd";
const MISSION = "Scripts\\Missions\\DemoSkirmishTimed.zco";
int started;

entry 5 Start(int value) { return 0; }

state Begin {
  CreateGamePlayer(0, 0, 1, 1);
  CreateGamePlayer(1, 1, 2, 0);
  // A third player whose tank meets player 1's tanks: the demo's fight.
  CreateGamePlayer(2, 2, 1, 0);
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
