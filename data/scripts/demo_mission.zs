// The mission of the demo skirmish: counts its ticks and its world timer.
int ticks;
int seconds;

entry 0 Create() { ticks = 0; }

state Run {
  ticks += 1;
  return 1;
}

// World timer 0 (event 21).
event 21 Second() {
  seconds += 1;
  return 0;
}
