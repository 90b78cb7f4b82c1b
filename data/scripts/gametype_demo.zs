// The demo skirmish game type: the races come from the level's start
// points, every level and every computer player of type 1 may take part.
int seconds;

entry 3 Prepare() { return 0; }

state Run { return 30; }

// 0: the races are the level's.
event 0 Races() { return 0; }
// Extra slots beyond the described players: none.
event 2 ExtraSlots() { return 0; }
// Levels of every game-type bit.
event 3 LevelMask() { return -1; }
// Computer players of type 1.
event 4 PlayerMask() { return 1; }
