// The demo skirmish game type: the races come from the level's start
// points, every level and every computer player of type 1 may take part.
// Two game seconds in, every player of the set-up's slots (1..8; slots 0
// and 14 are the world's own sides) without buildings gets a start kit of
// its race beside its starting point (a build robot, a harvester and a
// refinery, which stands at once, and a land mine armed for it that its
// heroes may pick up, and twenty cells out a time mine armed for it whose
// fuse outlasts any game until a hero picks it up: laid again it burns
// its own; beside the time mine a med kit, a repair kit and a shield cell,
// the regeneration items a hero carries and uses by key), then
// every player with units its start stock, the world offers its agents for
// hire (the spy and the broker), and the level's deposits grow
// (ore and crystal RICHER per cent, vents never run dry) so that every
// player's base finds enough to plan research and walls. Every second a
// player that had units or buildings and has none left but walls and gates
// is defeated; when the
// players left are all allies (or one is left) they win. Both lead to the
// statistics. A network player who joins the running game in a slot nobody
// played gets the kit and the stock at the next check.
owner world;

const START_TICK = 60;
const START_STOCK = 1000;
const RICHER = 400;
const ENDLESS = -1;
const FIRST_SLOT = 1;  // the set-up's players
const LAST_SLOT = 8;
const SLOTS = 16;
const CHECK_EVERY = 30;
const SHOW_STATISTICS = 1;
const KIT_FUSE = 2000000000;  // ticks: the kit's time mine waits for a hero
const WALL_KIND = 11;  // walls and gates keep nobody in the game
const GATE_KIND = 13;
int stocked;
int present;  // bit per slot: the player had units or buildings
int decided;
int nextCheck;

entry 3 Prepare() { return 0; }

function Kit(player p, int slot) {
  int x;
  int y;
  unit mine;
  unit timed;
  int side = 1;  // the North's kit lies east, the South's west
  if (!owner.GetStartingPointPosition(slot, x, y)) return 0;
  if (p.GetRace() == 1) {
    p.CreateObject("BuildRobotN", x + 3, y, 0, 0);
    p.CreateObject("HarvesterN", x, y + 3, 0, 0);
    p.CreateObject("RefineryN", x + 4, y + 5, 0, 0);
    mine = p.CreateObject("DemoLandMine", x + 5, y - 3, 0, 0);
    timed = p.CreateObject("DemoTimeMine", x + 20, y - 3, 0, 0);
  } else {
    p.CreateObject("BuildRobotS", x - 3, y, 0, 128);
    p.CreateObject("HarvesterS", x, y - 3, 0, 128);
    p.CreateObject("RefineryS", x - 4, y - 5, 0, 128);
    mine = p.CreateObject("DemoLandMine", x - 5, y + 3, 0, 0);
    timed = p.CreateObject("DemoTimeMine", x - 20, y + 3, 0, 0);
    side = -1;
  }
  p.CreateObject("DemoMedKit", x + side * 20, y - side, 0, 0);
  p.CreateObject("DemoRepairKit", x + side * 22, y - side, 0, 0);
  p.CreateObject("DemoShieldCell", x + side * 24, y - side, 0, 0);
  if (mine != 0) mine.ArmMine(slot);
  if (timed != 0) timed.ArmMineWithTimer(slot, KIT_FUSE);
  return 1;
}

function Stock() {
  for (int slot = FIRST_SLOT; slot <= LAST_SLOT; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.IsAlive() && p.GetNumberOfBuildings() == 0) Kit(p, slot);
  }
  for (int slot = 0; slot < SLOTS; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.GetNumberOfUnits() > 0) {
      for (int kind = 0; kind < 3; kind += 1) p.AddResource(kind, START_STOCK);
    }
  }
  owner.AddAgentToHire("DemoSpy", "");
  owner.AddAgentToHire("DemoBroker", "");
  owner.ScalePassiveResources(0, RICHER);
  owner.ScalePassiveResources(1, RICHER);
  owner.ScalePassiveResources(2, ENDLESS);
  stocked = 1;
  return 0;
}

// A network player who joins the running game takes a slot nobody played
// (never present): he gets the kit and the stock at the next check.
function KitJoined() {
  for (int slot = FIRST_SLOT; slot <= LAST_SLOT; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.IsAlive() && ((present >> slot) & 1) == 0 && p.GetNumberOfUnits() == 0 &&
        p.GetNumberOfBuildings() == 0) {
      if (Kit(p, slot)) {
        for (int kind = 0; kind < 3; kind += 1) p.AddResource(kind, START_STOCK);
      }
    }
  }
  return 0;
}

// Slots 1..8 are the described players (0 and 14 are neutral).
function CheckElimination() {
  int left = 0;
  int seen = 0;
  for (int slot = 1; slot <= 8; slot += 1) {
    player p = owner.GetPlayer(slot);
    if (p != 0 && p.IsAlive()) {
      int has = p.GetNumberOfUnits() + p.GetNumberOfBuildings() - p.GetNumberOfBuildings2(WALL_KIND) -
                p.GetNumberOfBuildings2(GATE_KIND);
      if (has > 0) present |= 1 << slot;
      if ((present >> slot) & 1) {
        if (has == 0) p.GameDefeat(SHOW_STATISTICS);
        else left |= 1 << slot;
      }
    }
    if ((present >> slot) & 1) seen += 1;
  }
  if (seen < 2) return 0;
  for (int a = 1; a <= 8; a += 1) {
    if ((left >> a) & 1) {
      player pa = owner.GetPlayer(a);
      for (int b = a + 1; b <= 8; b += 1) {
        if ((left >> b) & 1) {
          if (!pa.IsAlly(owner.GetPlayer(b))) return 0;
        }
      }
    }
  }
  for (int slot = 1; slot <= 8; slot += 1) {
    if ((left >> slot) & 1) owner.GetPlayer(slot).GameVictory(0, SHOW_STATISTICS);
  }
  decided = 1;
  return 0;
}

state Run {
  int tick = owner.GetWorldTick();
  if (!decided && tick >= nextCheck) {
    nextCheck = tick + CHECK_EVERY;
    CheckElimination();
    if (stocked && !decided) KitJoined();
  }
  if (!stocked && owner.GetWorldTick() >= START_TICK) Stock();
  return 1;
}

// 0: the races are the level's.
event 0 Races() { return 0; }
// Extra slots beyond the described players: none.
event 2 ExtraSlots() { return 0; }
// Levels of every game-type bit.
event 3 LevelMask() { return -1; }
// Computer players of type 1.
event 4 PlayerMask() { return 1; }
