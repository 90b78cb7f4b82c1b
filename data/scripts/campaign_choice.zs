// The demo's mission choice: a campaign on the four-corner map that lets the
// player pick its first mission (the first base with the flight over it, or
// the plain skirmish) and loads the one chosen. Started with
// -benchmarkscript Scripts\Campaigns\Benchmark\Choice.zco.
const LEVEL = "Levels\\campaign256.lnd";
const FIRST_BASE = "Scripts\\Missions\\DemoCampaign.zco";
const SKIRMISH = "Scripts\\Missions\\DemoSkirmish.zco";
int chosen;
int asked;

entry 5 Start(int value) { return 0; }

state Begin {
  CreateGamePlayer(0, 0, 1, 1);
  CreateGamePlayer(1, 1, 2, 0);
  chosen = -1;
  asked = 0;
  // The question comes with the first timer event (one game second).
  SetTimer(0, 30);
  setstate Waiting;
  return 0;
}

state Waiting { return 30; }

// Timer 0 (event 4): asks once for the mission.
event 4 Ask() {
  if (asked) return 0;
  asked = 1;
  SetTimer(0, 0);
  CloseMissionDialog();
  ShowMissionDialogText("translateChoiceFirstBase", "translateChoiceFirstBaseText", "", 0);
  ShowMissionDialogText("translateChoiceSkirmish", "translateChoiceSkirmishText", "", 0);
  return 0;
}

state Running { return 30; }

// Event 2: the player chose a mission.
event 2 Chosen(int index) {
  if (chosen >= 0) return 0;
  chosen = index;
  SetLoadProgressSteps(1);
  if (index == 0) LoadMission(LEVEL, FIRST_BASE, 0);
  else LoadMission(LEVEL, SKIRMISH, 0);
  EnableWorld(0, 1);
  SetActiveWorld(0);
  setstate Running;
  return 0;
}
