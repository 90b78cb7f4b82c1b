// The mission of the demo skirmish: two goals for every player and a
// briefing line at world tick 60 (two game seconds). From then on, every
// second, a player that had units or buildings and has none left is
// defeated; when the players left are all allies (or one is left) they win.
// The scout reports at world tick 255 (a briefing over the game view, kept
// in the briefings list); rain sets in at world tick 260. Victory and defeat
// messages lead to the statistics.
// With END_TICK above 0 (the benchmark's copy of this mission) the game is
// also decided at that world tick: the player of the first eight slots with
// the most units wins and every other player still in the game loses. The
// build writes the skirmish's copy with END_TICK 0: there the fight goal is
// decided five game seconds after the goals were set (done for the player
// with the most units, failed for the others) and the game goes on.
// With INTRO 1 (the campaign's copy) the mission opens with the flight over
// the first base (the camera track "intro.trc", faded in and out, the
// player's input and interface held while it plays) and gives every player
// with units or buildings START_STOCK of each resource kind when the goals
// are set (a skirmish's stock comes from its game type).
// With BENCHMARK 1 (the benchmark's copy) the mission also sets up the
// benchmark's game at world tick 1: every player with units or buildings
// gets SETUP_STOCK of each resource kind, the computer players are switched
// on (at war with each other too) and build, harvest and fight on their
// own, and the first player gets a mine beside the ore north of its hall
// and a refinery west of its start. At world tick 45 the first player's
// first armed land vehicle is selected and sent PICK_EAST cells east. The
// build writes the skirmish's and the campaign's copies with BENCHMARK 0.
// With CROWD above 0 (the crowd benchmark's copy) every player but the first
// also gets CROWD tanks of its side at SETUP_TICK, before the computer players
// are switched on: a block CROWD_COLUMNS cells wide for each, four blocks to a
// row between the plateaus.
// The script acts on world ticks only, never at the world's start, so a
// replay that starts from the world's start record plays it the same way.
owner world;

const GOAL_HOLD = 1;
const GOAL_FIGHT = 2;
const BEGIN_TICK = 60;
const END_TICK = 240;  // eight game seconds
const FIGHT_TICKS = 150;  // five game seconds from BEGIN_TICK
const CHECK_EVERY = 30;
const SHOW_STATISTICS = 1;  // the victory or defeat message leads to the statistics
const SCOUT_TICK = 255;
const RAIN_TICK = 260;
const RAIN = 60;  // percent; the world eases into it
const PLAYERS = 8;  // the skirmish slots
const INTRO = 0;  // the opening flight
const START_STOCK = 0;  // of each resource kind, given at BEGIN_TICK
const RESOURCE_KINDS = 3;
// Map signs: a standing one in the middle of the map from the start, and a
// short one (two game seconds) a little later.
const SIGN_X = 128;
const SIGN_Y = 128;
const FLASH_TICK = 90;
const FLASH_X = 96;
const FLASH_Y = 160;
// Every player keeps its first unit in saved-unit buffer 1 at world tick
// 200, as a campaign carries units to its next mission.
const SAVE_TICK = 200;
const SAVE_BUFFER = 1;
const BENCHMARK = 1;  // the benchmark's set-up
const SETUP_TICK = 1;
const SETUP_STOCK = 1000;
const PEACE_WITH_COMPUTERS = 4;
const MINE_X = 45;  // cells
const MINE_Y = 43;
const REFINERY_X = 36;
const REFINERY_Y = 42;
const CROWD = 0;
const CROWD_COLUMNS = 50;
const CROWD_LEFT = 10;  // cells
const CROWD_TOP = 75;
const CROWD_STEP_X = 62;
const CROWD_STEP_Y = 90;
const PICK_TICK = 45;
const PICK_EAST = 8;  // cells
int setUp;
int picked;
int introduced;
int begun;
int flashed;
int ended;
int fought;
int raining;
int scouted;
int present;  // bit per slot: the player had units or buildings
int kept;

// Every player gets the goals through its own natives, so each machine's
// players hold the same lists (the world's goal natives change only the
// player at this machine); without the goal-list message, which only the
// player at this machine would queue.
function Begin() {
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0) {
      p.SetGoal(GOAL_HOLD, "translateDemoGoalHold");
      p.SetGoal(GOAL_FIGHT, "translateDemoGoalFight");
      p.EnableGoal(GOAL_FIGHT, 1, 0);
      p.EnableGoal(GOAL_HOLD, 1, 0);
      if (START_STOCK > 0 && p.GetNumberOfUnits() + p.GetNumberOfBuildings() > 0) {
        for (int kind = 0; kind < RESOURCE_KINDS; kind += 1) p.AddResource(kind, START_STOCK);
      }
    }
  }
  owner.SetMessageLine1("translateDemoBriefing", 150);
  owner.AddMapMarker(SIGN_X, SIGN_Y, 0, -1);
  begun = 1;
  return 0;
}

function KeepUnits() {
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.GetNumberOfUnits() > 0) {
      unit first = p.GetUnit(0);
      if (!p.IsUnitSavedInAnyBuffer(first)) p.SaveUnit(SAVE_BUFFER, first);
    }
  }
  kept = 1;
  return 0;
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
    if (p != 0) {
      if (p.IsAlive()) {
        if (slot == winner) p.GameVictory(0, SHOW_STATISTICS);
        else p.GameDefeat(SHOW_STATISTICS);
      }
      p.SetGoalState(GOAL_HOLD, 1, 0);
      p.SetGoalState(GOAL_FIGHT, 1, 0);
    }
  }
  ended = 1;
  return 0;
}

// The fight goal: done for the player with the most units, failed for the
// others (the hold goal stays open while the game goes on).
function DecideFight() {
  int winner = Leader();
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.IsAlive()) {
      if (slot == winner) p.SetGoalState(GOAL_FIGHT, 1, 1);
      else p.SetGoalState(GOAL_FIGHT, 2, 1);
    }
  }
  fought = 1;
  return 0;
}

// Players with nothing left are defeated; the rest win when they are all
// allies of each other, once two or more players took part.
function CheckElimination() {
  int left = 0;
  int seen = 0;
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.IsAlive()) {
      int has = p.GetNumberOfUnits() + p.GetNumberOfBuildings();
      if (has > 0) present |= 1 << slot;
      if ((present >> slot) & 1) {
        if (has == 0) p.GameDefeat(SHOW_STATISTICS);
        else left |= 1 << slot;
      }
    }
    if ((present >> slot) & 1) seen += 1;
  }
  if (seen < 2) return 0;
  for (int a = 0; a < PLAYERS; a += 1) {
    if ((left >> a) & 1) {
      player pa = owner.GetPlayer(a);
      for (int b = a + 1; b < PLAYERS; b += 1) {
        if ((left >> b) & 1) {
          if (!pa.IsAlly(owner.GetPlayer(b))) return 0;
        }
      }
    }
  }
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    if ((left >> slot) & 1) owner.GetPlayer(slot).GameVictory(0, SHOW_STATISTICS);
  }
  ended = 1;
  return 0;
}

// The crowd of the player in `slot` (1 and up), the n-th block.
function MakeCrowd(int slot, int n) {
  player p = owner.GetPlayer(slot);
  int left = CROWD_LEFT + (n % 4) * CROWD_STEP_X;
  int top = CROWD_TOP + ((n / 4) % 2) * CROWD_STEP_Y;
  for (int i = 0; i < CROWD; i += 1) {
    if (slot % 2 == 1) p.CreateObject("TankS", left + i % CROWD_COLUMNS, top + i / CROWD_COLUMNS, 0, 0);
    else p.CreateObject("TankN", left + i % CROWD_COLUMNS, top + i / CROWD_COLUMNS, 0, 0);
  }
  return 0;
}

function SetUpBenchmark() {
  if (CROWD > 0) {
    int n = 0;
    for (int slot = 1; slot < PLAYERS; slot += 1) {
      if (owner.GetPlayer(slot) != 0) {
        MakeCrowd(slot, n);
        n += 1;
      }
    }
  }
  for (int slot = 0; slot < PLAYERS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.GetNumberOfUnits() + p.GetNumberOfBuildings() > 0) {
      for (int kind = 0; kind < RESOURCE_KINDS; kind += 1) p.AddResource(kind, SETUP_STOCK);
      if (p.IsAIPlayer()) {
        p.EnableAI(1);
        p.SetAIControlOptions(PEACE_WITH_COMPUTERS, 0);
      }
    }
  }
  player first = owner.GetPlayer(0);
  if (first != 0) {
    first.CreateObject("MineN", MINE_X, MINE_Y, 0, 0);
    first.CreateObject("RefineryN", REFINERY_X, REFINERY_Y, 0, 0);
  }
  setUp = 1;
  return 0;
}

function PickVehicle() {
  player first = owner.GetPlayer(0);
  picked = 1;
  if (first == 0) return 0;
  for (int i = 0; i < first.GetNumberOfUnits(); i += 1) {
    unit u = first.GetUnit(i);
    if (u.IsVehicle() && u.IsLandUnit() && u.HasWeapon()) {
      u.SetSelected(1);
      u.CommandMove(u.GetLocationX() + PICK_EAST * 256, u.GetLocationY());
      return 0;
    }
  }
  return 0;
}

state Run {
  int tick = owner.GetWorldTick();
  if (BENCHMARK && !setUp && tick >= SETUP_TICK) SetUpBenchmark();
  if (BENCHMARK && !picked && tick >= PICK_TICK) PickVehicle();
  if (INTRO && !introduced && tick >= 1) {
    owner.PlayCameraTrack("intro.trc", 1, 1, 1);
    introduced = 1;
  }
  if (!begun && tick >= BEGIN_TICK) Begin();
  if (!flashed && tick >= FLASH_TICK) {
    owner.AddMapMarker(FLASH_X, FLASH_Y, 0, 60);
    flashed = 1;
  }
  if (!scouted && tick >= SCOUT_TICK) {
    owner.AddBriefingDialog("DemoHeadScout", "translateDemoScout", "translateDemoScoutReport", "");
    owner.AddBriefingDialog("DemoHeadScout", "translateDemoScout", "translateDemoScoutAdvice", "");
    owner.PlayBriefingDialog(1, 0, 0);
    scouted = 1;
  }
  if (!kept && tick >= SAVE_TICK) KeepUnits();
  if (!raining && tick >= RAIN_TICK) {
    owner.SetRain(RAIN);
    raining = 1;
  }
  if (begun && !ended && END_TICK > 0 && tick >= END_TICK) {
    int winner = Leader();
    if (winner >= 0) EndGame(winner);
  }
  if (begun && !ended && !fought && END_TICK == 0 && tick >= BEGIN_TICK + FIGHT_TICKS) DecideFight();
  if (begun && !ended && tick % CHECK_EVERY == 0) CheckElimination();
  return 1;
}
