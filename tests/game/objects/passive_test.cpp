// Passive map objects: deposits and their searches, artefacts, mines, the
// contact test and the saved forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/dynamic.h"
#include "game/objects/game_services.h"
#include "game/objects/object_factory.h"
#include "game/objects/passive.h"
#include "game/objects/state_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/objects/owned_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace passive_test {

struct Rec {
  const char* name;
  std::vector<int32_t> values;  // value 1 (the model) is "<name>.msh"
};

void AddTable(CParamFileData& data, const std::vector<Rec>& records) {
  CParamTable t;
  t.m_nCategory = PARAM_CATEGORY_OBJECTS;
  t.SetRecordCount(static_cast<int32_t>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    CParamRecord& r = t.GetRecord(static_cast<int32_t>(i));
    r.SetName(records[i].name);
    for (size_t v = 0; v < records[i].values.size(); ++v) {
      if (v == 1)
        r.AddString((std::string(records[i].name) + ".msh").c_str());
      else
        r.AddInt(records[i].values[v]);
    }
  }
  data.m_Tables.Add(t);
}

// Values 0..27 of a passive record: class, flags (16), and the class's own
// values 22..27.
std::vector<int32_t> Passive(uint32_t classId, uint32_t flags, std::vector<int32_t> tail = {}) {
  std::vector<int32_t> v(28, 0);
  v[0] = static_cast<int32_t>(classId);
  v[7] = 100;
  v[16] = static_cast<int32_t>(flags);
  for (size_t i = 0; i < tail.size(); ++i) v[22 + i] = tail[i];
  return v;
}

// A deposit standing on its own cell.
const CModelDesc& OneCellModel() {
  static const CModelDesc m = [] {
    CModelDesc d;
    d.bNoFootprint = false;
    d.nHeight = 100;
    d.footprints[0].cells = {{0, 0, 100}};
    d.footprints[0].border[0] = {{-1, 0}, {1, 0}};
    d.footprints[0].border[1] = d.footprints[0].border[0];
    RotateFootprintQuadrants(&d);
    BuildModelPatterns(&d);
    return d;
  }();
  return m;
}

void Load() {
  CParamFileData data;
  objtest::FillData(data, {}, {});
  // Table 1: the stage effects (records 0..2 of one table).
  const std::vector<int32_t> effect = [] {
    std::vector<int32_t> v(18, 0);
    v[0] = 0x45;
    return v;
  }();
  AddTable(data, {{"Stage0", effect}, {"Stage1", effect}, {"Stage2", effect}});
  std::vector<int32_t> tank = {0x25, 0, 0, 0, 0, 0, 0, 400, 3, 5, 10, 20, 30, 0, 0, 0, 0, 12, 50, 2, 4, 100, 0, 0};
  tank.resize(67, 0);
  const int32_t stages = 1 << 16;
  AddTable(data, {
                     {"Ore", Passive(CLASS_PASSIVE_RESOURCE, 0, {1, 0, 10, 75})},
                     {"Ore76", Passive(CLASS_PASSIVE_RESOURCE, 0, {1, 0, 10, 76})},
                     {"Gold", Passive(CLASS_PASSIVE_RESOURCE, 0, {0, 0, 10, 100})},
                     {"Empty0", Passive(CLASS_PASSIVE_RESOURCE, 0, {1, 0, 0, 100})},
                     {"Vanish", Passive(CLASS_PASSIVE_RESOURCE, 0, {1, 1, 3, 100})},
                     {"Staged", Passive(CLASS_PASSIVE_RESOURCE, 0, {1, 0, 100, 100, 0, stages})},
                     {"Tank", tank},
                     {"ShieldKit", Passive(CLASS_ARTEFACT, PFLAG_CONTACT, {ARTEFACT_SHIELD})},
                     {"Mine", Passive(CLASS_MINE, PFLAG_CONTACT, {0, 0, 0, 0})},
                     {"TimedMine", Passive(CLASS_MINE, PFLAG_CONTACT, {0, 0, 0, 10})},
                     {"RemoteMine", Passive(CLASS_MINE, PFLAG_CONTACT, {0, 1, 0, 0})},
                     {"Rock", Passive(CLASS_PASSIVE, 0)},
                 });
  ASSERT_EQ(objtest::LoadFileBytes("passive.par", objtest::WriteData(data)), 1);
  RegisterObjectModelClasses();
  RegisterDynamicClass();
  // Deposits stand on one cell, tanks on 2 x 2; artefacts and mines are points.
  HeadlessServices::AddModel("Ore.msh", &OneCellModel());
  HeadlessServices::AddModel("Gold.msh", &OneCellModel());
  HeadlessServices::AddModel("Tank.msh", &worldtest::SmallModel());
}

template <class T>
T* Make(const char* name) {
  T* o = new T();
  o->SetTemplate(FindParamID(name));
  return o;
}

// Placed at (x, y); the world's grid holds it.
template <class T>
T* Place(CWorld* w, const char* name, int32_t x, int32_t y) {
  T* o = Make<T>(name);
  o->CreatePosition(w, {static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0}, {}, 1, 0, 0);
  o->Release();
  return o;
}

struct Fixture : ::testing::Test {
  void SetUp() override { Load(); }
  void TearDown() override {
    HeadlessServices::ClearModels();
    ClearParameters();
  }
};

}  // namespace passive_test

using passive_test::Place;
using PassiveTest = passive_test::Fixture;

TEST_F(PassiveTest, TakeRoundsHalfDownAndEmpties) {
  struct Case {
    const char* record;
    int32_t request, taken, left;
  } cases[] = {
      {"Ore", 2, 1, 9},     // 150 / 100: a remainder of exactly 50 rounds down
      {"Ore76", 2, 2, 8},   // 152 / 100
      {"Gold", 13, 10, 0},  // more than is left: what is left
      {"Empty0", 5, 1, 0},  // a record amount of 0 makes a capacity of 1
  };
  for (const Case& c : cases) {
    CPassiveResource* d = passive_test::Make<CPassiveResource>(c.record);
    EXPECT_GE(d->GetResourceCapacity(), 1);
    EXPECT_EQ(d->TakeResource(c.request), c.taken) << c.record;
    EXPECT_EQ(d->GetResourceAmount(), c.left) << c.record;
    EXPECT_EQ(d->HasResources(), c.left > 0) << c.record;
    d->Release();
  }
  // An unlimited deposit gives the full rounded request and keeps its amount.
  CPassiveResource* d = passive_test::Make<CPassiveResource>("Gold");
  d->ScaleAmount(-1);
  EXPECT_EQ(d->TakeResource(25), 25);
  EXPECT_EQ(d->GetResourceAmount(), 10);
  d->Release();
}

TEST_F(PassiveTest, ScaleAmountNeverLeavesAZeroCapacity) {
  CPassiveResource* d = passive_test::Make<CPassiveResource>("Gold");
  d->TakeResource(3);
  d->ScaleAmount(50);  // 7 of 10 -> 3 of 5
  EXPECT_EQ(d->GetResourceAmount(), 3);
  EXPECT_EQ(d->GetResourceCapacity(), 5);
  for (int32_t percent : {5, 0}) {
    d->ScaleAmount(percent);
    EXPECT_EQ(d->GetResourceCapacity(), 1) << percent;
    EXPECT_EQ(d->TakeResource(1), 0) << percent;  // and the take divides by it safely
  }
  d->Release();
}

TEST_F(PassiveTest, StageEffectSwitchesAtHalfAndAtZero) {
  auto w = worldtest::MakeWorld(32, 32);
  auto* d = Place<CPassiveResource>(w.get(), "Staged", 4000, 4000);
  ASSERT_NE(d->m_pStageEffect, nullptr);
  d->TakeResource(49);  // 51 left: stage 0
  EXPECT_EQ(d->m_pStageEffect->m_nParamID & 0xFFFF, 0u);
  d->TakeResource(1);  // exactly 50 per cent: stage 1
  EXPECT_EQ(d->m_pStageEffect->m_nParamID & 0xFFFF, 1u);
  d->TakeResource(50);
  EXPECT_EQ(d->m_pStageEffect->m_nParamID & 0xFFFF, 2u);
  EXPECT_FALSE(d->HasResources());
  EXPECT_TRUE(d->m_nFlags & OBJ_ON_GRID);  // deposit flag bit 0 clear: it stays
  auto* v = Place<CPassiveResource>(w.get(), "Vanish", 6000, 6000);
  v->AddRef();
  EXPECT_EQ(v->TakeResource(10), 3);
  EXPECT_FALSE(v->m_nFlags & OBJ_ON_GRID);  // bit 0: it disappears when empty
  v->Release();
}

TEST_F(PassiveTest, FindResourceObjectRule) {
  auto w = worldtest::MakeWorld(64, 64);
  const CPosition at{8192, 8192, 0};
  // Radius 0 accepts only a deposit at distance 0.
  auto* near = Place<CPassiveResource>(w.get(), "Ore", 8192 + 300, 8192);
  EXPECT_EQ(FindResourceObject(w.get(), at, 0, 0xFFFF, 0x7, -1, nullptr, 0), nullptr);
  auto* exact = Place<CPassiveResource>(w.get(), "Ore", 8192, 8192);
  EXPECT_EQ(FindResourceObject(w.get(), at, 0, 0xFFFF, 0x7, -1, nullptr, 0), exact);
  exact->Remove(1);
  // Equal distances: the one visited first (lower row) wins.
  auto* above = Place<CPassiveResource>(w.get(), "Ore", 8192, 8192 - 300);
  EXPECT_EQ(FindResourceObject(w.get(), at, 4, 0xFFFF, 0x7, -1, nullptr, 0), above);
  // The preferred kind beats distance; a kind outside the mask is ignored.
  auto* gold = Place<CPassiveResource>(w.get(), "Gold", 8192 + 900, 8192);
  EXPECT_EQ(FindResourceObject(w.get(), at, 4, 0xFFFF, 0x7, 0, nullptr, 0), gold);
  EXPECT_EQ(FindResourceObject(w.get(), at, 4, 0xFFFF, 0x2, 0, nullptr, 0), above);
  // A deposit another harvester takes wins only when nothing else qualifies.
  static CPassiveResource* taken;
  taken = above;
  SetResourceTakenTests({[](CStoreable*, CPassiveResource* d) { return d == taken; }, nullptr});
  CStoreable* harvester = near;  // any object stands for the harvester
  EXPECT_EQ(FindResourceObject(w.get(), at, 4, 0xFFFF, 0x2, -1, harvester, 0), near);
  near->Remove(1);
  EXPECT_EQ(FindResourceObject(w.get(), at, 4, 0xFFFF, 0x2, -1, harvester, 0), above);
  SetResourceTakenTests({});
  // Unseen deposits and empty ones never qualify.
  above->m_nSeenBy = 0x2;
  for (int32_t by = 0; by < w->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < w->GetBlocksX(); ++bx) w->ClearBlockVisibility(bx, by, 0x2);  // player 1 explored all
  EXPECT_EQ(FindResourceObject(w.get(), at, 4, 0x1, 0x2, -1, nullptr, 0), nullptr);
  EXPECT_EQ(FindResourceObjectAnywhere(w.get(), at, 0x2, 0x2, -1, nullptr, 0), above);
  above->TakeResource(100);
  EXPECT_EQ(FindResourceObjectAnywhere(w.get(), at, 0x2, 0x2, -1, nullptr, 0), nullptr);
}

TEST_F(PassiveTest, ResourceCellsAndFieldSum) {
  auto w = worldtest::MakeWorld(64, 64);
  // A lake of kind 2 around cell (40, 32), with shore (class 2) at x = 36.
  CWaterSurface s;
  s.nTail0 = 2;
  w->m_arrWaterSurfaces.push_back(s);
  for (int32_t y = 30; y <= 34; ++y) {
    for (int32_t x = 37; x <= 43; ++x) {
      w->m_arrWater.At(x, y) = 0;
      w->m_arrTerrainBits.At(x, y) = static_cast<uint8_t>((w->m_arrTerrainBits.At(x, y) & 0xF0) | 4);
    }
    w->m_arrTerrainBits.At(36, y) = static_cast<uint8_t>((w->m_arrTerrainBits.At(36, y) & 0xF0) | 2);
  }
  int32_t x = 0, y = 0;
  const CPosition at{32 * 256 + 128, 32 * 256 + 128, 0};
  EXPECT_TRUE(FindNearestResourceCell(w.get(), at, 8, 0x4, -1, 0, &x, &y, nullptr, 0));
  EXPECT_EQ(x, 37);
  EXPECT_EQ(y, 32);
  EXPECT_FALSE(FindNearestResourceCell(w.get(), at, 4, 0x4, -1, 0, &x, &y, nullptr, 0));  // too far
  EXPECT_FALSE(FindNearestResourceCell(w.get(), at, 8, 0x3, -1, 0, &x, &y, nullptr, 0));  // other kinds
  EXPECT_TRUE(FindNearestResourceCell(w.get(), {40 * 256 + 128, 32 * 256 + 128, 0}, 8, 0x4, -1, 1, &x, &y, nullptr, 0));
  EXPECT_EQ(x, 37);  // the shore flag wants a class-2 neighbour

  // A field: two touching ore deposits, a gold one diagonally beside the
  // second, one ore deposit apart.
  auto* a = Place<CPassiveResource>(w.get(), "Ore", 10 * 256 + 128, 10 * 256 + 128);
  Place<CPassiveResource>(w.get(), "Ore", 11 * 256 + 128, 10 * 256 + 128);
  Place<CPassiveResource>(w.get(), "Gold", 12 * 256 + 128, 11 * 256 + 128);
  Place<CPassiveResource>(w.get(), "Ore", 20 * 256 + 128, 20 * 256 + 128);
  a->TakeResource(4);  // 7 left
  ASSERT_EQ(GetResourceObjectAtCell(w.get(), 10, 10), a);
  int32_t sums[3] = {-1, -1, -1};
  SumResourceField(w.get(), 10, 10, sums, -1);
  EXPECT_EQ(sums[0], 10);
  EXPECT_EQ(sums[1], 17);
  EXPECT_EQ(sums[2], 0);
  SumResourceField(w.get(), 10, 10, sums, 1);
  EXPECT_EQ(sums[0], 0);
  EXPECT_EQ(sums[1], 17);
  SumResourceField(w.get(), 10, 10, sums, 0);  // the start deposit is not gold
  EXPECT_EQ(sums[0] + sums[1] + sums[2], 0);
  SumResourceField(w.get(), 30, 30, sums, -1);  // no deposit there
  EXPECT_EQ(sums[0] + sums[1] + sums[2], 0);
}

TEST_F(PassiveTest, ArtefactBonusesAndPickupSearch) {
  auto w = worldtest::MakeWorld(32, 32);
  ownedtest::CTestPlayer player(1, 0);
  CActive* tank = ownedtest::MakeTank(&player);
  tank->CreatePosition(w.get(), {5 * 1024 + 512, 5 * 1024 + 512, 0}, {}, 1, 0, 0);
  auto* kit = Place<CArtefact>(w.get(), "ShieldKit", 5 * 1024 + 512, 5 * 1024 + 512);
  // A full shield: the only bonus changes nothing, so the artefact stays.
  for (int32_t i = 0; i < 7; ++i) ASSERT_TRUE(kit->Update());
  EXPECT_TRUE(kit->m_nFlags & OBJ_ON_GRID);
  tank->m_Shield.nValue = 10;
  kit->AddRef();
  int32_t updates = 0;
  while (kit->Update() && updates < 12) ++updates;
  EXPECT_LT(updates, 12);  // touched at the next contact test
  EXPECT_FALSE(kit->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(tank->m_Shield.nValue, tank->m_Shield.nMax);
  kit->Release();
  EXPECT_EQ(ApplyArtefact(FindParamID("Ore"), tank), 0);  // not an artefact record

  // The pickup search: the neighbour block is searched within 64 units of an edge.
  auto* edge = Place<CArtefact>(w.get(), "ShieldKit", 2 * 1024 - 5, 2048 + 512);
  EXPECT_EQ(FindArtefactAt(w.get(), {2048 + 64, 2048 + 512, 0}, 0xFFFF), edge);
  EXPECT_EQ(FindArtefactAt(w.get(), {2048 + 65, 2048 + 512, 0}, 0xFFFF), nullptr);
  EXPECT_EQ(FindArtefactAt(w.get(), {2048 - 30, 2048 + 512, 0}, 0x0), nullptr);  // unseen
  tank->Remove(1);
  tank->Release();
}

TEST_F(PassiveTest, MineCountdownsAndTriggers) {
  auto w = worldtest::MakeWorld(64, 64);
  struct Case {
    const char* record;
    int32_t ticks, countdown;
  } cases[] = {{"TimedMine", 0, 10}, {"TimedMine", 25, 25}, {"Mine", 25, -1}};
  for (const Case& c : cases) {
    CMine* m = passive_test::Make<CMine>(c.record);
    EXPECT_FALSE(m->IsArmed());
    m->ArmForPlayer(2, c.ticks);
    EXPECT_TRUE(m->IsArmed());
    EXPECT_EQ(m->m_nCountdown, c.countdown) << c.record << " " << c.ticks;
    m->Release();
  }
  // A countdown of 1 explodes on the next update.
  auto* timed = Place<CMine>(w.get(), "TimedMine", 3000, 3000);
  timed->ArmForPlayer(-1, 1);
  timed->AddRef();
  EXPECT_EQ(timed->Update(), 0);
  EXPECT_FALSE(timed->m_nFlags & OBJ_ON_GRID);
  timed->Release();

  // Contact: an unowned armed contact mine goes off under any owned object;
  // an unarmed one, a remote one and a timed one do not.
  ownedtest::CTestPlayer player(1, 0);
  CActive* tank = ownedtest::MakeTank(&player);
  const int32_t x = 9 * 1024 + 512, y = 9 * 1024 + 512;
  tank->CreatePosition(w.get(), {static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0}, {}, 1, 0, 0);
  auto* unarmed = Place<CMine>(w.get(), "Mine", x, y);
  auto* remote = Place<CMine>(w.get(), "RemoteMine", x + 20, y);
  remote->ArmForPlayer(-1, 0);
  auto* contact = Place<CMine>(w.get(), "Mine", x + 10, y);
  contact->ArmForPlayer(-1, 0);
  contact->AddRef();
  EXPECT_EQ(unarmed->Update(), 1);
  EXPECT_EQ(remote->Update(), 1);
  EXPECT_EQ(contact->Update(), 0);
  EXPECT_FALSE(contact->m_nFlags & OBJ_ON_GRID);
  contact->Release();
  // An owned mine ignores objects its owner's player does not count as enemies.
  auto* owned = Place<CMine>(w.get(), "Mine", x + 30, y);
  owned->ArmForPlayer(1, 0);
  SetPassiveHooks({nullptr, nullptr, [](CObjectWorld*, int32_t, CStoreable*) { return 0; }});
  EXPECT_EQ(owned->Update(), 1);
  SetPassiveHooks({nullptr, nullptr, [](CObjectWorld*, int32_t, CStoreable*) { return 1; }});
  EXPECT_EQ(owned->Update(), 1);  // the contact test runs every 6th tick
  int32_t more = 0;
  owned->AddRef();
  while (owned->Update() && more < 10) ++more;
  EXPECT_LT(more, 10);
  owned->Release();
  SetPassiveHooks({});
  // A remote mine goes only on request.
  remote->AddRef();
  remote->Detonate();
  EXPECT_FALSE(remote->m_nFlags & OBJ_ON_GRID);
  remote->Release();
  EXPECT_EQ(FindVisibleMineAt(w.get(), {static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0}, 0xFFFF), unarmed);
  tank->Remove(1);
  tank->Release();
}

TEST_F(PassiveTest, SavedFormsKeepTheHashAndRefuseDamage) {
  auto w = worldtest::MakeWorld(16, 16);
  std::vector<CPassive*> objects;
  auto* d = passive_test::Make<CPassiveResource>("Ore");
  d->TakeResource(3);
  d->ScaleAmount(-1);
  objects.push_back(d);
  auto* m = passive_test::Make<CMine>("TimedMine");
  m->ArmForPlayer(3, 7);
  m->m_nPrevSeen = 0x12;
  objects.push_back(m);
  auto* a = passive_test::Make<CArtefact>("ShieldKit");
  a->SetScriptValue(42);
  objects.push_back(a);
  objects.push_back(passive_test::Make<CPassive>("Rock"));
  for (CPassive* o : objects) {
    CStateHash before;
    o->HashState(before);
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      WriteObjectReference(out.get(), o);
    }
    const std::vector<uint8_t> bytes = block.Bytes();
    {
      auto in = objtest::Reader(block);
      CSerializable* copy = ReadObjectReference(in.get());
      ASSERT_NE(copy, nullptr);
      CStateHash after;
      static_cast<CPassive*>(copy)->HashState(after);
      EXPECT_EQ(after.Value(), before.Value()) << o->GetClassID();
    }
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
      objtest::Block part;
      part.Assign(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
      auto reader = objtest::Reader(part);
      ReadObjectReference(reader.get());
      EXPECT_FALSE(reader->IsOk()) << cut;
    }
    o->Release();
  }
  // Values no game writes are refused: a zero capacity, a negative amount,
  // a mine's owner slot past 15.
  struct Damage {
    const char* record;
    size_t fromEnd;
    uint32_t value;
  } damages[] = {{"Ore", 12, 0}, {"Ore", 16, 0xFFFFFFFFu}, {"Mine", 10, 16}};
  for (const Damage& dmg : damages) {
    CPassive* o = IsClassOf(static_cast<uint32_t>(GetParamInt(FindParamID(dmg.record), 0)), CLASS_MINE)
                      ? static_cast<CPassive*>(passive_test::Make<CMine>(dmg.record))
                      : passive_test::Make<CPassiveResource>(dmg.record);
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      WriteObjectReference(out.get(), o);
    }
    o->Release();
    std::vector<uint8_t> bytes = block.Bytes();
    for (int k = 0; k < 4; ++k) bytes[bytes.size() - dmg.fromEnd + k] = static_cast<uint8_t>(dmg.value >> (8 * k));
    objtest::Block bad;
    bad.Assign(bytes);
    auto reader = objtest::Reader(bad);
    ReadObjectReference(reader.get());
    EXPECT_FALSE(reader->IsOk()) << dmg.record << " " << dmg.fromEnd;
  }
}
