// Owned objects: ownership, the effect block, talk, script values, the
// per-tick upkeep, the saved form (round trip, older formats, damaged
// records) and the level's object lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/object_stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/storeable_text.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/objects/owned_test_util.h"
#include "tests/game/world/world_test_util.h"

using namespace ownedtest;

TEST(OwnedTest, OwnerIffAndSideColour) {
  LoadTankParameters();
  struct Case {
    int32_t number;
    int8_t sideBefore;
    int8_t expectIff;
    int8_t expectSide;
  } cases[] = {
      {0, 5, -1, 5},   // player 0 keeps IFF unset and a colour set before
      {0, -1, -1, 9},  // ... but gives one when none was set
      {3, 5, 3, 9},
  };
  for (const Case& c : cases) {
    CTestPlayer player(c.number, 9);
    CActive* a = MakeTank(nullptr);
    a->m_nSideColor = c.sideBefore;
    a->InitForPlayer(nullptr, &player);
    EXPECT_EQ(a->m_nIFF, c.expectIff) << c.number;
    EXPECT_EQ(a->m_nSideColor, c.expectSide) << c.number;
    EXPECT_EQ(a->GetOwnerIFF(), c.number);
    EXPECT_EQ(a->m_nSeenBy, player.GetVisionAllyMask());
    EXPECT_EQ(a->m_nHP, 400);
    EXPECT_EQ(a->m_nSight, 12);
    EXPECT_EQ(a->m_Shield.nValue, 50);
    EXPECT_EQ(a->m_Electronics.nMax, 100);
    a->Release();
  }
  ClearParameters();
}

TEST(OwnedTest, SetOwnerKeepsListState) {
  LoadTankParameters();
  CTestPlayer one(1, 1), two(2, 2);
  CActive* a = MakeTank(&one);
  a->m_nListFlags = 0x4;  // executing
  a->m_nListIndex = 1;
  a->m_Commands.Add(new CCommand(3));
  a->m_Commands[0]->Release();  // the list holds it
  a->StartCommand(a->m_Commands[0], 0, 0);
  a->SetOwner(&two);
  EXPECT_EQ(a->m_nListFlags, 0x4u);
  EXPECT_EQ(a->m_nListIndex, 1);
  EXPECT_EQ(a->m_Commands.GetSize(), 0);
  EXPECT_EQ(a->m_pCommand, nullptr);
  EXPECT_EQ(a->GetOwnerIFF(), 2);
  EXPECT_EQ(a->m_nIFF, 1);  // the IFF stays the first owner's
  a->Release();
  ClearParameters();
}

TEST(OwnedTest, EffectBlock) {
  CActive a;
  a.SetHPRegenMultiplier(3);
  a.SetHPRegenMultiplier(2);
  a.SetDamageReduction(40);
  a.SetWeaponModifier(-5);  // negative only while the byte is 0
  a.SetWeaponModifier(-9);
  EXPECT_EQ(a.GetWeaponModifier(), -5);
  EXPECT_EQ(a.GetHPRegenMultiplier(), 3);
  EXPECT_EQ(a.GetDamageReduction(), 40);
  a.RotateEffects();
  // Still present through the previous bytes.
  EXPECT_TRUE(a.HasEffect(EFFECT_HP_MULTIPLIER));
  EXPECT_EQ(a.GetHPRegenMultiplier(), 3);
  EXPECT_EQ(a.GetDamageReduction(), 40);
  a.SetWeaponModifier(7);
  EXPECT_EQ(a.GetWeaponModifier(), 7);  // the larger of -5 and 7
  a.SetDamageReduction(60);
  EXPECT_EQ(a.GetDamageReduction(), 60);
  a.RotateEffects();
  a.RotateEffects();
  EXPECT_FALSE(a.HasEffect(EFFECT_HP_MULTIPLIER));
  EXPECT_EQ(a.GetDamageReduction(), 0);
  EXPECT_EQ(a.GetWeaponModifier(), 0);
}

TEST(OwnedTest, TalkAndScriptValues) {
  LoadTankParameters();
  CTestPlayer user(1, 1, true);
  CActive* a = MakeTank(&user);
  static std::vector<int32_t> played;
  played.clear();
  CActive::SetTalkPlayer([](CActive*, int32_t event, int32_t, int32_t) { played.push_back(event); });
  a->PlayTalk(7, nullptr, 0);  // no talk pack: silent
  int pack = 0;
  a->SetTalkPack(&pack);
  a->PlayTalk(0, nullptr, 0);  // selection talk needs a selected object
  a->SetSelected(1, 1);        // plays event 0
  a->PlayTalk(7, nullptr, 0);
  EXPECT_EQ(played, (std::vector<int32_t>{0, 7}));
  SetTick(100);
  a->PlayTalk(8, nullptr, 0);  // deferred
  SetTick(130);
  EXPECT_EQ(a->TakePendingTalkEvent(), 8);
  EXPECT_EQ(a->TakePendingTalkEvent(), -1);
  a->PlayTalk(4, nullptr, 0);
  SetTick(161);
  EXPECT_EQ(a->TakePendingTalkEvent(), -1);  // older than 30 ticks
  CActive::SetTalkPlayer(nullptr);
  SetTick(0);

  a->SetScriptValue(3, 77);
  a->SetScriptValue(1024, 5);
  a->SetScriptValue(-1, 5);
  EXPECT_EQ(a->m_ScriptValues.GetSize(), 4);
  EXPECT_EQ(a->GetScriptValue(0), 0);
  EXPECT_EQ(a->GetScriptValue(3), 77);
  EXPECT_EQ(a->GetScriptValue(1024), 0);
  a->SetScriptValue(1023, 1);
  EXPECT_EQ(a->m_ScriptValues.GetSize(), 1024);
  a->Release();
  ClearParameters();
}

TEST(OwnedTest, UpdateRevealsAndStartsNextOrder) {
  LoadTankParameters();
  auto w = worldtest::MakeWorld(16, 16);
  CActive* a = MakeTank(nullptr);
  a->CreatePosition(w.get(), {1000, 1000, 0}, {}, 1, 0, 0);
  a->m_nRevealCountdown = 3;
  a->m_pNextCommand = new CCommand(9);
  for (int tick = 0; tick < 4; ++tick) {
    w->m_bTickFlag = 0;
    EXPECT_EQ(a->Update(), 1);
    EXPECT_EQ(w->m_bTickFlag, tick < 3 ? 1 : 0) << tick;
  }
  ASSERT_NE(a->m_pCommand, nullptr);
  EXPECT_EQ(a->m_pCommand->m_nType, 9);
  EXPECT_EQ(a->m_pNextCommand, nullptr);
  EXPECT_EQ(a->m_pCommand->GetRefCount(), 1);
  a->Release();
  ClearParameters();
}

TEST(OwnedTest, LevelLineMakesOwnedObject) {
  LoadTankParameters();
  auto w = worldtest::MakeWorld(16, 16);
  CStoreable* made = CreateStoreableFromText("Storeable Tank -1 50 1000 1000 0 0 0 0 1.0 -1 0", w.get(), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetClassID(), uint32_t(CLASS_ACTIVE));
  EXPECT_EQ(made->m_nHP, 200);
  ClearParameters();
}

namespace owned_test {

// A tank with every kind of saved state filled in.
CActive* BusyTank() {
  CActive* a = MakeTank(nullptr);
  a->m_nIFF = 4;
  a->m_nListFlags = 0x3;
  a->m_Commands.Add(new CCommand(5));
  a->m_Commands[0]->Release();
  a->m_Commands.Add(new CCommand(6));
  a->m_Commands[1]->Release();
  a->m_Commands[1]->m_nValues[2] = 77;
  a->m_nListIndex = 1;
  a->StartCommand(a->m_Commands[0], 0, 0);
  a->m_pNextCommand = new CCommand(8);
  a->m_HPRegen.nCountdown = 2;
  a->m_Shield.nValue = 31;
  a->m_Reflect.nMax = 20;
  a->m_Reflect.nValue = 12;
  a->m_nSideColor = 3;
  a->m_nGroup = 2;
  a->m_nPlatoonValue = 0xABCDEF;
  a->m_nPrevSeen = 0x11;
  a->m_nCloak = 0x22;
  a->m_nDetector = 0x44;
  a->SetDamageReduction(30);
  a->SetWeaponModifier(-3);
  a->m_nPendingTalk = 4;
  a->m_nPendingTalkTick = 99;
  a->m_nLastDamageTick = 1000;
  a->m_nRevealCountdown = 7;
  a->m_nTimedEffect = 2;
  a->m_nTimedElapsed = 3;
  a->m_nTimedDuration = 20;
  a->m_nElectronicsLoss = 11;
  a->m_nElectronicsGain = 12;
  a->SetScriptValue(5, -8);
  a->UpdateRegenerationFlags();
  return a;
}

std::vector<uint8_t> SaveObject(CSerializable* object) {
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    WriteObjectReference(out.get(), object);
  }
  return block.Bytes();
}

uint64_t Hash(const CStoreable* object) {
  CStateHash h;
  object->HashState(h);
  return h.Value();
}

}  // namespace owned_test

TEST(OwnedTest, SavedFormRoundTrip) {
  LoadTankParameters();
  RegisterActiveClass();
  RegisterCommandClass();
  CActive* a = owned_test::BusyTank();
  uint64_t before = owned_test::Hash(a);
  std::vector<uint8_t> first = owned_test::SaveObject(a);
  a->Release();
  objtest::Block block;
  block.Assign(first);
  auto in = objtest::Reader(block);
  auto* copy = dynamic_cast<CActive*>(ReadObjectReference(in.get()));
  ASSERT_TRUE(in->IsOk());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(owned_test::Hash(copy), before);
  copy->AddRef();
  in.reset();  // the reader's references go: the orders keep their holders' counts
  EXPECT_EQ(owned_test::SaveObject(copy), first);
  EXPECT_EQ(copy->m_Commands[1]->m_nValues[2], 77);
  EXPECT_EQ(copy->m_pCommand, copy->m_Commands[0]);
  EXPECT_EQ(copy->GetScriptValue(5), -8);
  EXPECT_EQ(copy->m_nElectronicsGain, 12);
  // A changed field changes the hash.
  copy->m_Effects[9] ^= 1;
  EXPECT_NE(owned_test::Hash(copy), before);
  copy->Release();
  ClearParameters();
}

TEST(OwnedTest, OlderSavedForms) {
  LoadTankParameters();
  RegisterActiveClass();
  RegisterCommandClass();
  // Written with the current form, then cut back to the older ones: 2.6
  // lacks the gain countdown (2 bytes at the end), 2.3 also the loss
  // countdown and the script values (2 + 8 + 4 bytes for one value).
  CActive* a = MakeTank(nullptr);
  a->m_Shield.nValue = 10;
  a->m_Reflect.nMax = 100;
  a->m_nElectronicsLoss = 5;
  a->m_nElectronicsGain = 6;
  a->SetScriptValue(0, 1);
  a->m_nState = 1;  // regeneration bits not derived
  std::vector<uint8_t> bytes = owned_test::SaveObject(a);
  a->Release();
  {
    std::vector<uint8_t> v26(bytes.begin(), bytes.end() - 2);
    objtest::Block block;
    block.Assign(v26);
    auto in = objtest::Reader(block, objtest::kVersion26 - 0x01000000);  // 2.5
    auto* c = dynamic_cast<CActive*>(ReadObjectReference(in.get()));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(in->IsOk());
    EXPECT_EQ(c->m_nElectronicsLoss, 5);
    EXPECT_EQ(c->m_nElectronicsGain, 0);
    EXPECT_EQ(c->m_nState, 1u);  // not re-derived
  }
  // The 2.2 form: the map-object part holds hit points as a float and lacks
  // the chemical totals; the pools (not their maxima) are floats.
  CStoreable plain;
  plain.SetTemplate(FindParamID("Tank"));
  size_t storeableEnd = owned_test::SaveObject(&plain).size();
  struct Float {
    float value;
    int32_t expect;
  } floats[] = {{10.5f, 10}, {10.51f, 11}, {0.0f, 0}};
  for (const Float& f : floats) {
    std::vector<uint8_t> v22(bytes.begin(), bytes.begin() + static_cast<long>(storeableEnd) - 8);
    float hp = 123.0f;
    std::memcpy(&v22[storeableEnd - 40], &hp, 4);
    v22.insert(v22.end(), bytes.begin() + static_cast<long>(storeableEnd), bytes.end() - 16);
    // After the shield word: maximum and regeneration (8), electronics (12),
    // reflect (12), parts (8), colour to platoon (6), masks (10), effects
    // (10), talk to duration (19).
    size_t shieldAt = v22.size() - 85 - 4;
    std::memcpy(&v22[shieldAt], &f.value, 4);
    std::memcpy(&v22[shieldAt + 12], &f.value, 4);
    std::memcpy(&v22[shieldAt + 24], &f.value, 4);
    objtest::Block block;
    block.Assign(v22);
    auto in = objtest::Reader(block, objtest::kVersion22);
    auto* c = dynamic_cast<CActive*>(ReadObjectReference(in.get()));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(in->IsOk()) << f.value;
    EXPECT_EQ(c->m_nHP, 123);
    EXPECT_EQ(c->m_Shield.nValue, f.expect) << f.value;
    EXPECT_EQ(c->m_Electronics.nValue, f.expect) << f.value;
    EXPECT_EQ(c->m_Reflect.nValue, f.expect) << f.value;
    EXPECT_EQ(c->m_nElectronicsLoss, 0);
    EXPECT_EQ(c->m_ScriptValues.GetSize(), 0);
    // Regeneration bits derived again: the shield (max 50) and reflect
    // regenerate, hit points (123 of 400) too.
    EXPECT_EQ(c->m_nState & ACTIVE_UPKEEP, uint32_t(ACTIVE_REGEN_HP | ACTIVE_REGEN_SHIELD)) << f.value;
  }
  ClearParameters();
}

TEST(OwnedTest, DamagedRecordsRefused) {
  LoadTankParameters();
  RegisterActiveClass();
  RegisterCommandClass();
  CActive* a = owned_test::BusyTank();
  std::vector<uint8_t> bytes = owned_test::SaveObject(a);
  auto readFails = [](const std::vector<uint8_t>& data) {
    objtest::Block block;
    block.Assign(data);
    auto in = objtest::Reader(block);
    ReadObjectReference(in.get());
    return !in->IsOk();
  };
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_TRUE(readFails(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)))) << cut;
  // Values out of their ranges, written as they are and refused on reading.
  struct Case {
    const char* name;
    void (*spoil)(CActive*);
  } cases[] = {
      {"sight", [](CActive* o) { o->m_nSight = -1; }},
      {"side colour", [](CActive* o) { o->m_nSideColor = 16; }},
      {"IFF", [](CActive* o) { o->m_nIFF = 40; }},
      {"armour", [](CActive* o) { o->m_nArmour[1] = 101; }},
      {"list index", [](CActive* o) { o->m_nListIndex = 3; }},
      {"talk event", [](CActive* o) { o->m_nPendingTalk = 17; }},
  };
  for (const Case& c : cases) {
    CActive* spoiled = owned_test::BusyTank();
    c.spoil(spoiled);
    EXPECT_TRUE(readFails(owned_test::SaveObject(spoiled))) << c.name;
    spoiled->Release();
  }
  // A script-value count past what the data holds.
  std::vector<uint8_t> big = bytes;
  size_t countAt = big.size() - 2 - 24 - 8;  // gain, six values, count and grow-by
  big[countAt + 3] = 0x7F;
  EXPECT_TRUE(readFails(big));
  a->Release();
  ClearParameters();
}

TEST(OwnedTest, DamageEffectsThatComeBackAreRefused) {
  LoadTankParameters();
  // Two objects each other's damage effect: the saved form would make the
  // hash and the updates walk round for ever.
  auto* a = new CStoreable;
  auto* b = new CStoreable;
  a->SetTemplate(FindParamID("Tank"));
  b->SetTemplate(FindParamID("Tank"));
  a->m_pDamageEffect = b;
  b->m_pDamageEffect = a;
  a->AddRef();
  const std::vector<uint8_t> bytes = owned_test::SaveObject(a);
  a->ReleaseLinks();
  a->Release();
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block);
  ReadObjectReference(in.get());
  EXPECT_FALSE(in->IsOk());
  in.reset();
  ClearParameters();
}
