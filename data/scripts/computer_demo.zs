// The demo computer player: a player type for the skirmish screen (event 0).
// At its third thought (about two game seconds in) it switches its brain on, at war with the other
// computer players too, lets its harvest manager keep up to MAX_HARVESTING objects, attacks
// every ATTACK_DELAY seconds at most and gives each of the three variants its race's research
// order. A computer player keeps one special-weapon building type: the North's is the laser pad
// (its laser units run through the enemy), the South's the bomb pit (not its missile silo); the
// South's vehicles come from its garage, its soldiers from its hall.
owner player;

const START_THOUGHT = 3;  // thoughts come every 30 ticks
const PEACE_WITH_COMPUTERS = 4;
const MAX_HARVESTING = 6;
const ATTACK_DELAY = 15;  // least seconds between two attacks
int started;
int thoughts;

// The race's researches in the order each variant takes them: the whole tree, so
// the research centres keep working (and the base builder's research capacity with them).
function Researches() {
  for (int variant = 0; variant < 3; variant += 1) {
    if (owner.GetRace() == 1) {
      owner.AddNewVariantResearch(variant, "ResArmourN");
      owner.AddNewVariantResearch(variant, "ResEnginesN");
      owner.AddNewVariantResearch(variant, "ResCannonN");
      owner.AddNewVariantResearch(variant, "ResTracksN");
      owner.AddNewVariantResearch(variant, "ResRangeN");
      owner.AddNewVariantResearch(variant, "ResHeavyArmourN");
      owner.AddNewVariantResearch(variant, "ResShieldN");
      owner.AddNewVariantResearch(variant, "ResFieldKitN");
    } else {
      owner.AddNewVariantResearch(variant, "ResArmourS");
      owner.AddNewVariantResearch(variant, "ResEnginesS");
      owner.AddNewVariantResearch(variant, "ResCannonS");
      owner.AddNewVariantResearch(variant, "ResTracksS");
      owner.AddNewVariantResearch(variant, "ResRangeS");
      owner.AddNewVariantResearch(variant, "ResHeavyArmourS");
      owner.AddNewVariantResearch(variant, "ResShieldS");
      owner.AddNewVariantResearch(variant, "ResFieldKitS");
    }
  }
  return 0;
}

event 0 PlayerType() { return 1; }

state Think {
  thoughts += 1;
  if (!started && thoughts >= START_THOUGHT) {
    owner.EnableAI(1);
    owner.SetAIControlOptions(PEACE_WITH_COMPUTERS, 0);
    owner.SetMaxHarvestingObjectsCount(MAX_HARVESTING);
    owner.SetDefaultAttackTimeDelay(ATTACK_DELAY);
    if (owner.GetRace() == 1) owner.EnableBuilding("SiloN", 0);
    Researches();
    started = 1;
  }
  return 30;
}
