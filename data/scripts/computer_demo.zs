// The demo computer player: a player type for the skirmish screen (event 0).
// At its third thought (about two game seconds in) it switches its brain on, at war with the other
// computer players too, and lets its harvest manager keep up to MAX_HARVESTING objects.
owner player;

const START_THOUGHT = 3;  // thoughts come every 30 ticks
const PEACE_WITH_COMPUTERS = 4;
const MAX_HARVESTING = 6;
int started;
int thoughts;

event 0 PlayerType() { return 1; }

state Think {
  thoughts += 1;
  if (!started && thoughts >= START_THOUGHT) {
    owner.EnableAI(1);
    owner.SetAIControlOptions(PEACE_WITH_COMPUTERS, 0);
    owner.SetMaxHarvestingObjectsCount(MAX_HARVESTING);
    started = 1;
  }
  return 30;
}
