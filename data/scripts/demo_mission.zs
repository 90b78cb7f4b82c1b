// The mission of the demo skirmish: two goals and a briefing line for the
// local player, then after five game seconds the player with the most units
// wins and every other player still in the game loses.
owner world;

const GOAL_HOLD = 1;
const GOAL_FIGHT = 2;
const END_SECOND = 5;
const PLAYERS = 8;  // the skirmish slots
int ticks;
int seconds;
int ended;

entry 0 Create() { ticks = 0; }

state Start {
  owner.SetGoal(GOAL_HOLD, "translateDemoGoalHold");
  owner.SetGoal(GOAL_FIGHT, "translateDemoGoalFight");
  owner.EnableGoal(GOAL_FIGHT, 1, 0);
  owner.EnableGoal(GOAL_HOLD, 1);
  owner.SetMessageLine1("translateDemoBriefing", 150);
  owner.SetTimer(0, 30);
  setstate Run;
  return 1;
}

state Run {
  ticks += 1;
  return 1;
}

// The slot of the player with the most units; -1 when no player is left.
function Leader() {
  int best = -1;
  int most = -1;
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.IsAlive()) {
      int units = p.GetNumberOfUnits();
      if (units > most) {
        most = units;
        best = slot;
      }
    }
  }
  return best;
}

function EndGame(int winner) {
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.IsAlive()) {
      if (slot == winner) p.GameVictory(0, 0);
      else p.GameDefeat(0);
    }
  }
  owner.SetGoalState(GOAL_HOLD, 1);
  owner.SetGoalState(GOAL_FIGHT, 1);
  ended = 1;
  return 0;
}

// World timer 0 (event 21): every game second.
event 21 Second() {
  seconds += 1;
  if (!ended && seconds >= END_SECOND) {
    int winner = Leader();
    if (winner >= 0) EndGame(winner);
  }
  return 0;
}
