// The demo campaign of the South: open once the North's demo campaign is
// finished (entry 6 names it); one difficulty level.
const LEVEL = "Levels\\campaign256.lnd";
const MISSION = "Scripts\\Missions\\DemoSkirmish.zco";
int required;
int difficulty;

entry 5 Start(int value) [current difficulty, choice 0 "translateDifficultyNormal"] { return 0; }

entry 6 Requires() [current required, choice 0 "translateCampaignDemo"] { return 0; }

state Begin {
  CreateGamePlayer(0, 0, 2, 1);
  CreateGamePlayer(1, 1, 1, 0);
  SetLoadProgressSteps(1);
  LoadMission(LEVEL, MISSION, 0);
  EnableWorld(0, 1);
  SetActiveWorld(0);
  setstate Running;
  return 0;
}

state Running { return 30; }
