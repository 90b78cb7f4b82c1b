// The hit pipeline: percentage rounding, the shield, chemical damage, hits
// through armour and shield, the damage effect threshold, predictions, and
// the protection pools of owned objects with their regeneration.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "game/objects/owned.h"
#include "tests/game/objects/owned_test_util.h"
#include "tests/game/world/world_test_util.h"

using namespace ownedtest;

namespace damage_test {

// A missile whose record values the test sets.
class CTestMissile : public CStoreable {
 public:
  // Takes pairs of column and value and leaves the other columns at 0. Columns must be below 40,
  // the size of the array.
  explicit CTestMissile(std::vector<std::pair<int, int>> values, CStoreable* shooter = nullptr) : m_pShooter(shooter) {
    int32_t all[40] = {};
    for (auto [i, v] : values) all[i] = v;
    for (int32_t v : all) m_Record.AddInt(v);
    m_pRecord = &m_Record;
  }
  // m_Record is destroyed before the base class destructor runs, so the pointer to it is cleared
  // here first.
  ~CTestMissile() override { m_pRecord = nullptr; }
  CStoreable* GetShooter() override { return m_pShooter; }
  CParamRecord m_Record;
  CStoreable* m_pShooter;
};

// An owned object counting its hooks.
class CCountingActive : public CActive {
 public:
  void OnElectronicsDamaged() override { ++electronicsDamaged; }
  void OnKill(CStoreable*) override { ++kills; }
  // Notes the killer and counts the call, then runs the real Kill so that the object still goes
  // through its normal destruction.
  void Kill(CStoreable* missile, CStoreable* killer, int32_t a, int32_t chemical) override {
    lastKiller = killer;
    ++killed;
    CActive::Kill(missile, killer, a, chemical);
  }
  int electronicsDamaged = 0, kills = 0, killed = 0;
  CStoreable* lastKiller = nullptr;
};

// Needs LoadTankParameters to have run, since the record is looked up by name. The tank has no
// owning player, and the caller must release it.
CCountingActive* Tank() {
  auto* a = new CCountingActive();
  a->SetTemplate(FindParamID("Tank"));
  a->InitForPlayer(nullptr, nullptr);
  return a;
}

}  // namespace damage_test

using damage_test::CCountingActive;
using damage_test::CTestMissile;

TEST(DamageTest, ScaleAndShieldTables) {
  // A positive value at a positive percentage never drops to 0: 10 percent of 1 gives 1. Otherwise
  // one half goes down, so 49.5 gives 49, while 82.83 gives 83.
  struct Scale {
    int32_t value, percent, expect;
  } scales[] = {{3, 50, 1}, {3, 51, 2}, {1, 10, 1}, {0, 50, 0}, {7, 0, 0}, {7, 100, 7}, {150, 33, 49}, {251, 33, 83}};
  for (const Scale& c : scales) EXPECT_EQ(ScaleDamage(c.value, c.percent), c.expect) << c.value << " " << c.percent;
  EXPECT_EQ(RoundPercent(1, 10), 0);  // no lower bound

  // The cost is the shield used per 100 points of damage, and D3 to D5 are served in order. At
  // cost 100 a shield of 10 stops 4, 4 and 2 of the 12 points. At cost 50 all 12 points take just
  // 6, which leaves 4.
  struct Shield {
    int32_t cost, shield;
    int32_t expect[3];
    int32_t shieldAfter;
  } shields[] = {
      {100, 10, {0, 0, 2}, 0},
      {50, 10, {0, 0, 0}, 4},
      {0, 10, {0, 0, 0}, 10},   // cost 0: the shield stops everything for free
      {100, 0, {4, 4, 4}, 0},   // no shield: nothing happens
      {50, 1, {2, 4, 4}, 0},    // cost 2 > 1: 4 - 1 x 100 / 50
  };
  for (const Shield& c : shields) {
    int32_t d[6] = {0, 0, 0, 4, 4, 4};
    int32_t shield = c.shield;
    ShieldAbsorb(d, c.cost, &shield);
    EXPECT_EQ(d[3], c.expect[0]) << c.cost;
    EXPECT_EQ(d[4], c.expect[1]) << c.cost;
    EXPECT_EQ(d[5], c.expect[2]) << c.cost;
    EXPECT_EQ(shield, c.shieldAfter) << c.cost;
  }
}

TEST(DamageTest, ChemicalDamage) {
  LoadTankParameters();
  auto w = worldtest::MakeWorld(16, 16);
  CCountingActive* a = damage_test::Tank();
  // Regeneration is turned off so that the hit points change through chemical damage alone.
  a->m_HPRegen.nAmount = 0;
  a->CreatePosition(w.get(), {1000, 1000, 0}, {}, 1, 0, 0);
  a->HitChemDamage(10, 3, nullptr);
  // 10 points over 3 steps are rounded up to 4 a step.
  EXPECT_EQ(a->m_nChemDamage, 4);
  a->HitChemDamage(8, 2, nullptr);  // 12 still due: ignored
  EXPECT_EQ(a->m_nChemTotal, 10);
  for (int i = 0; i < 3; ++i) a->Update();
  // Three steps of 4 take 12 hit points, 2 more than the total asked for, while m_nChemDone stops
  // at 10.
  EXPECT_EQ(a->m_nHP, 400 - 12);
  EXPECT_EQ(a->m_nChemDone, 10);
  EXPECT_FALSE(a->IsChemDamageRunning());
  a->Release();

  // A step that destroys credits the source only when it is live and owned.
  struct Case {
    bool owned, live, credited;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    CCountingActive* victim = damage_test::Tank();
    victim->CreatePosition(w.get(), {2000, 2000, 0}, {}, 1, 0, 0);
    // With 3 hit points left, the single step of 5 below is sure to destroy the victim.
    victim->SetHP(3);
    CStoreable* source = c.owned ? static_cast<CStoreable*>(damage_test::Tank()) : new CStoreable();
    if (c.live)
      source->m_nFlags |= OBJ_LIVE;
    else
      source->m_nFlags &= ~OBJ_LIVE;
    victim->HitChemDamage(5, 1, source);
    // The step returns 0 when it destroys the object.
    EXPECT_EQ(victim->StepChemDamage(), 0);
    EXPECT_EQ(victim->killed, 1);
    EXPECT_EQ(victim->lastKiller, c.credited ? source : nullptr);
    // The unowned source is a plain CStoreable, so the cast to the counting class is valid only
    // for an owned one.
    if (c.owned) {
      EXPECT_EQ(static_cast<CCountingActive*>(source)->kills, c.credited ? 1 : 0);
    }
    victim->Release();
    source->Release();
  }
  ClearParameters();
}

TEST(DamageTest, HitsThroughArmourAndShield) {
  LoadTankParameters();
  CCountingActive* a = damage_test::Tank();  // armour 10/20/30, shield 50
  {
    // D0 5, D1 10 (armour 0: 9), D2 0, D3 20 at cost 100 against shield 50
    // (absorbed), D4 10 (absorbed), D5 0.
    CTestMissile m({{30, 100}, {31, 100}, {32, 100}});
    int32_t d[6] = {5, 10, 0, 20, 10, 0};
    // Starts at -1, a value Hit would not report, so the 30 below must have been written by the
    // call.
    int32_t taken = -1;
    CDamageRecord r;
    r.pMissile = &m;
    r.pValues = d;
    r.pShieldTaken = &taken;
    // Hit returns 0 when the object survives and 1 when it is destroyed. The 14 hit points lost
    // are 5 from D0 and 9 from D1.
    EXPECT_EQ(a->Hit(r), 0);
    EXPECT_EQ(taken, 30);
    EXPECT_EQ(a->m_Shield.nValue, 20);
    EXPECT_EQ(a->m_nHP, 400 - 14);
    EXPECT_TRUE(a->m_nState & ACTIVE_REGEN_SHIELD);
  }
  {
    // Flag 0x100: the shield drains, hit points stay.
    CTestMissile m({{17, 0x100}, {30, 100}, {31, 100}, {32, 100}});
    // D0 of 50 would cost hit points without the flag. D3 of 10 takes the shield from the 20 left
    // by the block above down to 10, so these blocks depend on their order.
    int32_t d[6] = {50, 0, 0, 10, 0, 0};
    CDamageRecord r;
    r.pMissile = &m;
    r.pValues = d;
    int32_t hp = a->m_nHP;
    a->Hit(r);
    EXPECT_EQ(a->m_Shield.nValue, 10);
    EXPECT_EQ(a->m_nHP, hp);
  }
  {
    // No damage values: destroyed.
    CDamageRecord r;
    EXPECT_EQ(a->Hit(r), 1);
    EXPECT_EQ(a->killed, 1);
  }
  a->Release();
  ClearParameters();
}

TEST(DamageTest, DamageEffectBelowHalf) {
  LoadTankParameters();
  // Static, because the maker is a lambda without captures and could not reach a local counter.
  static int made = 0;
  made = 0;
  CStoreable::SetDamageEffectMaker([](CStoreable*, ParamID) -> CStoreable* {
    ++made;
    return new CStoreable();
  });
  CActive* a = MakeTank(nullptr);
  CParamRecord record;
  // Copies the first 24 record values and changes only column 13, so that this tank has a damage
  // effect to make.
  for (int i = 0; i < 24; ++i) record.AddInt(i == 13 ? 7 : a->RecordInt(i));
  a->m_pRecord = &record;
  a->HitHP(200, 1);  // 50 per cent: none
  EXPECT_EQ(made, 0);
  a->HitHP(4, 1);  // 49 per cent
  // The second hit also leaves the tank below half, but it already has its effect, so the maker is
  // not called again.
  a->HitHP(4, 1);
  EXPECT_EQ(made, 1);
  EXPECT_NE(a->GetDamageEffect(), nullptr);
  a->ReleaseDamageEffect();
  // The pointer refers to a local record and is cleared before the tank is released.
  a->m_pRecord = nullptr;
  a->Release();
  CStoreable::SetDamageEffectMaker(nullptr);
  a = MakeTank(nullptr);
  a->SetHPPercent(100);
  EXPECT_EQ(a->m_nHP, 400);
  a->SetHPPercent(25);
  EXPECT_EQ(a->m_nHP, 100);
  a->Release();
  ClearParameters();
}

TEST(DamageTest, PredictionsAndHitsToDestroy) {
  LoadTankParameters();
  CActive* a = MakeTank(nullptr);  // armour 10/20/30, shield 50, electronics 100
  CWeaponValues w;
  w.nShieldCost = 100;
  w.d[0] = 10;
  w.d[1] = 1;   // armour 0 (10 %): 0.9 -> 1
  w.d[2] = 1;   // armour 2 (30 %): 0.7 -> 1
  w.d[3] = 60;  // 50 through the shield, 10 left, armour 1: 8
  CHitPrediction p;
  a->PredictHit(w, 0, &p);
  // The parts are D0 with no armour, D1 after armour 0, and the 10 points of D3 that pass the
  // shield after 20 percent armour. D2 goes to nChem instead.
  EXPECT_EQ(p.nHP, 10 + 1 + 8);
  EXPECT_EQ(p.nShield, 50);
  EXPECT_EQ(p.nChem, 1);
  EXPECT_EQ(p.nMind, 0);
  // A damage reduction of 100 % takes D3 to 0; keeping one needs r < 100.
  a->SetDamageReduction(100);
  a->m_Shield.nValue = 0;
  a->PredictHit(w, 1, &p);
  EXPECT_EQ(p.nHP, 11);
  // After two rotations the damage reduction no longer applies, as the last case shows by counting
  // 16 of D3's 20 points.
  a->RotateEffects();
  a->RotateEffects();
  w.d[1] = w.d[2] = 0;
  w.d[3] = 0;
  w.nFlags = 0;
  // 400 hit points, 10 a hit: 41 hits; electronics (100) never reached.
  EXPECT_EQ(a->HitsToDestroy(&w, 100, 1), 41);
  // Electronics of 100 now run out after 4 hits, long before the 41 needed for the hit points, and
  // the smaller count is the answer.
  w.d[4] = 30;
  EXPECT_EQ(a->HitsToDestroy(&w, 100, 0), 100 / 30 + 1);  // no shield: electronics first
  // Without electronics, D4 has nothing to wear down and the hit points decide again.
  a->m_Electronics.nMax = 0;
  EXPECT_EQ(a->HitsToDestroy(&w, 100, 0), 41);
  // Without weapon values the object can never be destroyed, which is given as the largest count.
  EXPECT_EQ(a->HitsToDestroy(nullptr, 100, 0), INT32_MAX);
  // With a shield: cost (20 + 0 + 0) x 100 % = 20 per hit; 50 / 20 + 1 = 3
  // shield hits, e = 0 -> 400 / 16 + 3 + 1.
  w.d[0] = 0;
  w.d[3] = 20;
  w.d[4] = 0;
  // This gives 25 + 3 + 1 = 29, with 16 being D3 after 20 percent armour. The shield counts as 50
  // although its current value was set to 0 above.
  EXPECT_EQ(a->HitsToDestroy(&w, 100, 1), 400 / 16 + 3 + 1);
  a->Release();
  ClearParameters();
}

TEST(PoolsTest, ShieldElectronicsReflect) {
  LoadTankParameters();
  CCountingActive* a = damage_test::Tank();
  // A hit of 70 on a shield of 50 stops at 0. The result is 1 if the shield took something, and 0
  // for the hit on the empty shield below.
  EXPECT_EQ(a->HitShield(nullptr, 70), 1);
  EXPECT_EQ(a->m_Shield.nValue, 0);
  EXPECT_TRUE(a->m_nState & ACTIVE_REGEN_SHIELD);
  EXPECT_EQ(a->HitShield(nullptr, 5), 0);
  // Refilling returns 1 when it changed the value and 0 when the shield was already full.
  EXPECT_EQ(a->RefillShield(), 1);
  EXPECT_EQ(a->RefillShield(), 0);

  a->HitElectronics(74);
  EXPECT_EQ(a->m_Electronics.nValue, 26);
  EXPECT_FALSE(a->IsElectronicsDamaged());
  // At 26 of 100 the electronics still count as sound, and at 25 they are damaged. The hook fires
  // once for that change and not again for the next hit.
  a->HitElectronics(1);
  EXPECT_TRUE(a->IsElectronicsDamaged());
  a->HitElectronics(1);
  EXPECT_EQ(a->electronicsDamaged, 1);
  // At 0 with regeneration set: no regeneration, no restoring; repair does.
  a->m_Electronics.nPeriod = 1;
  a->m_Electronics.nAmount = 5;
  a->HitElectronics(100);
  a->StepElectronicsRegeneration();
  a->RestoreElectronics(10, 0);
  EXPECT_EQ(a->m_Electronics.nValue, 0);
  EXPECT_TRUE(a->IsElectronicsDisabled());
  EXPECT_EQ(a->RepairElectronics(), 1);
  EXPECT_EQ(a->m_Electronics.nValue, 100);
  // The loss countdown expected after this is 6, twice the second argument, and the drained pool
  // is marked for regeneration.
  a->DrainElectronics(10, 3);
  EXPECT_EQ(a->GetElectronicsLossCountdown(), 6);
  EXPECT_TRUE(a->m_nState & ACTIVE_REGEN_ELECTRONICS);

  a->m_Reflect.nMax = 10;
  a->m_Reflect.nValue = 10;
  EXPECT_EQ(a->HitEnergyReflect(10), 1);
  EXPECT_EQ(a->m_Reflect.nValue, 0);
  EXPECT_EQ(a->RefillEnergyReflect(), 1);
  a->Release();
  ClearParameters();
}

TEST(PoolsTest, RegenerationAndTimedEffect) {
  LoadTankParameters();
  CActive* a = MakeTank(nullptr);  // HP +5 every 3 ticks
  a->SetHP(100);
  ASSERT_TRUE(a->m_nState & ACTIVE_REGEN_HP);
  // The multiplier doubles the 5 points of a regeneration step to 10.
  a->SetHPRegenMultiplier(2);
  std::vector<int32_t> hp;
  for (int t = 0; t < 7; ++t) {
    a->Update();
    hp.push_back(a->m_nHP);
  }
  // The first update already heals, and the next steps follow 3 ticks apart, at the fourth and
  // seventh updates.
  EXPECT_EQ(hp, (std::vector<int32_t>{110, 110, 110, 120, 120, 120, 130}));
  a->Release();

  // The effect fades in by a quarter per tick and is at full strength from tick 3. With 16 ticks
  // it has dropped to 0.11 by tick 11, while the 6-tick effect is still full one tick before its
  // end.
  struct Intensity {
    int32_t elapsed, duration;
    float expect;
  } cases[] = {{0, 6, 0.25f}, {1, 6, 0.5f}, {2, 6, 0.75f}, {3, 6, 1.0f}, {5, 6, 1.0f},
               {6, 16, 1.0f}, {11, 16, 0.11f}, {16, 16, 0.0f}};
  for (const Intensity& c : cases)
    EXPECT_NEAR(CActive::TimedEffectIntensity(c.elapsed, c.duration), c.expect, 1e-6) << c.elapsed;
  // A running effect of duration 6 ends after six upkeep ticks.
  a = MakeTank(nullptr);
  a->m_nTimedEffect = 1;
  a->m_nTimedDuration = 6;
  // The effect's fields were set directly, so the state flags have to be brought in line with them
  // by hand.
  a->UpdateRegenerationFlags();
  for (int t = 0; t < 5; ++t) a->StepTimedEffect();
  EXPECT_EQ(a->m_nTimedEffect, 1);
  a->StepTimedEffect();
  // An effect number of -1 means that none is running, and the state flag goes with it.
  EXPECT_EQ(a->m_nTimedEffect, -1);
  EXPECT_FALSE(a->m_nState & ACTIVE_TIMED_EFFECT);
  a->Release();
  ClearParameters();
}
