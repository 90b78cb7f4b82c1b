// The demo campaign of the North: the four-corner skirmish map against two
// players, at one of three difficulty levels (entry 5's choices; the
// campaign choice starts it with the chosen one).
const LEVEL = "Levels\\campaign256.lnd";
const MISSION = "Scripts\\Missions\\DemoCampaign.zco";  // opens with the flight over the first base
int difficulty;

entry 3 Prepare() {
  difficulty = 1;
  return 0;
}

entry 5 Start(int value)
    [current difficulty, choice 0 "translateDifficultyEasy", choice 1 "translateDifficultyNormal",
     choice 2 "translateDifficultyHard", title 0 "translateSelectCampaignSelectDifficulty"] {
  if (value >= 0 && value <= 2) difficulty = value;
  return 0;
}

state Begin {
  CreateGamePlayer(0, 0, 1, 1);
  CreateGamePlayer(1, 1, 2, 0);
  CreateGamePlayer(2, 2, 1, 0);
  SetLoadProgressSteps(1);
  LoadMission(LEVEL, MISSION, 0);
  EnableWorld(0, 1);
  SetActiveWorld(0);
  setstate Running;
  return 0;
}

state Running { return 30; }
