// Saved buildings: round trips keep bytes and hashes, older saves load
// their own forms, damaged records are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/objects/object_factory.h"
#include "game/world/world_hash.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/objects/objects_test_util.h"

namespace buildtest {

namespace building_save_test {

// Fields a game in progress has set, in every group of the saved form.
void Fill(CBuilding* b, int32_t seed) {
  b->m_nAnimTarget = 3 + seed;
  b->m_nAnimTarget2 = 9;
  b->m_nPendingFlag = 1;
  b->m_nState = 20 + seed;
  b->m_idStateTarget = Id("Plain");
  b->m_nCounter = -4;
  b->m_nCounter2 = 77;
  b->m_costTask.m_nProgress = 12;
  b->m_costTask.m_nDuration = 40;
  CResearchEntry research;
  research.m_nValue = 2;
  b->m_arrResearch.Add(research);
  CProductionEntry order;
  order.m_nQueueNumber = 5;
  order.m_Product = Id("Plain");
  b->m_arrProductionQueue.Add(order);
  b->m_arrInProduction.Add(CSecondaryProductionEntry());
  CObjectEntry carried;
  carried.m_nValues[0] = -1;
  b->m_arrCarried.Add(carried);
  CPaidPartEntry job;
  job.m_nKey = 1;
  b->m_arrUpgradeJobs.Add(job);
  b->m_bEnabled = 0;
  b->m_nAnimSegment = 2;
  b->m_resStored.m_nAmounts[1][2] = 450;
  CResourceSourceLink source;
  source.m_nValues[1] = 2;
  b->m_arrHarvestSources.Add(source);
  b->m_nTicks = 8;
  b->m_anAmounts[2] = -6;
  b->m_nHarvestMode = 1;
  b->m_ptMoveTarget = CPosition{1, 2, 3};
  b->m_nMoveTargetDir = 200;
  b->m_nMoveTicks = 17;
  b->m_nFallSpeed = 340;
  b->m_ptMoveStart = CPosition{4, 5, 6};
  b->m_idSpecialWeapon = Id("Module");
  b->m_costSpecialWeapon.m_nKind = 0;
  b->m_ptUnitsExit = CPosition{7, 8, 9};
  b->m_nGateState = 2;
  b->m_nGateMode = 3;
  b->m_arrWallRoute.Add(CPosition{10, 11, 12});
  b->m_bWallReserved = 1;
  b->m_ptWallCell = CPosition{13, 14, 64};
  b->m_ptPrevWallCell = CPosition{15, 16, 0};
  b->m_ptWeaponTarget = CPosition{17, 18, 19};
  b->m_bEnergyDisperseMode = 0;
  b->m_idTransformTarget = Id("Host");
  b->m_nSpecialWeaponParam = 513;
  b->m_nWorkTicks = 150;
}

void WriteFloat(CStream* s, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  s->WriteU32(bits);
}

// A cost record of format 2.2: paid amounts, steps and percentages as
// floats, no step counter.
void WriteOldCost(CStream* s) {
  for (int32_t v : {-1, -1, 0, 0, 0, 0, 0, 0, 0}) s->WriteU32(static_cast<uint32_t>(v));
  for (int i = 0; i < 6; ++i) WriteFloat(s, 0.0f);
  WriteFloat(s, 1.0f);
  WriteFloat(s, 1.0f);
}

void WriteEmptyArray(CStream* s) {
  s->WriteU32(0);
  s->WriteU32(0);
}

void WritePos(CStream* s) {
  for (int i = 0; i < 3; ++i) s->WriteU16(0);
}

// The own part of an empty building as format 2.2 saved it, with the first
// amount given and the other two 1.0.
void WriteOldForm(CStream* s, float amount) {
  for (int i = 0; i < 3; ++i) s->WriteU32(0);
  WriteObjectReference(s, nullptr);
  for (int i = 0; i < 4; ++i) WriteEmptyArray(s);
  WriteObjectReference(s, nullptr);
  s->WriteU32(0), s->WriteU32(0);
  WriteParamID(s, 0);
  s->WriteU32(0), s->WriteU32(0);
  WriteOldCost(s);
  for (int i = 0; i < 5; ++i) WriteEmptyArray(s);
  s->WriteU32(1), s->WriteU32(1);
  s->WriteByte(0);
  for (int i = 0; i < 9; ++i) WriteFloat(s, 0.0f);
  WriteEmptyArray(s);
  s->WriteU32(0);
  WriteFloat(s, amount), WriteFloat(s, 1.0f), WriteFloat(s, 1.0f);
  s->WriteByte(255);
  WriteEmptyArray(s);
  WriteObjectReference(s, nullptr);
  WritePos(s);
  s->WriteByte(0), s->WriteByte(0);
  s->WriteU16(0);
  WritePos(s);
  WriteParamID(s, 0);
  WriteOldCost(s);
  WriteObjectReference(s, nullptr), WriteObjectReference(s, nullptr);
  WritePos(s);
  s->WriteByte(0), s->WriteByte(0);
  WriteObjectReference(s, nullptr);
  WriteEmptyArray(s);
  s->WriteByte(0);
  WritePos(s), WritePos(s);
  WriteEmptyArray(s), WriteEmptyArray(s);
  s->WriteU32(0), s->WriteU32(0);
  WritePos(s);
  WriteObjectReference(s, nullptr);
  s->WriteU32(1);
  WriteParamID(s, 0);
  WriteObjectReference(s, nullptr);
}

}  // namespace building_save_test

using namespace building_save_test;

// Every kind, in a group with links to its members, a stacked building and
// laser-wall partners: a load gives the same hash and saves the same form. Without owner: an owner's save holds its whole world.
TEST_F(BuildingsTest, RoundTripsOfEveryKindKeepBytesAndHash) {
  CPlayer* p = nullptr;
  for (int32_t kind = 0; kind <= 17; ++kind) {
    LoadBuildingParameters({{"Plain", {{67, kind}}}});
    CBuilding* b = Make("Plain", p);
    Fill(b, kind);
    CBuilding* member = Make("Plain", p);
    CBuilding::JoinGroups(b, member);
    CBuilding* top = Make("Module", p);
    top->AddRef();
    b->m_pStacked = top;
    b->m_arrWallLinks.Add(Make("Post", p));
    // Not placed: no world to save with them.
    for (CBuilding* o : {b, member, top, b->m_arrWallLinks[0]}) o->m_pWorld = nullptr;
    const std::vector<uint8_t> bytes = SaveObject(b);
    CBuilding* loaded = dynamic_cast<CBuilding*>(LoadObject(bytes, objtest::kVersion27));
    ASSERT_NE(loaded, nullptr) << kind;
    EXPECT_EQ(HashOf(loaded), HashOf(b)) << kind;
    // Saved objects carry their reference counts, which the test's own
    // references change: the saved form of the loaded object is a fixed
    // point.
    const std::vector<uint8_t> again = SaveObject(loaded);
    CBuilding* twice = dynamic_cast<CBuilding*>(LoadObject(again, objtest::kVersion27));
    ASSERT_NE(twice, nullptr) << kind;
    EXPECT_EQ(SaveObject(twice), again) << kind;
    EXPECT_EQ(again.size(), bytes.size()) << kind;
    twice->ReleaseLinks();
    twice->Release();
    EXPECT_EQ(loaded->m_nWorkTicks, 150);
    ASSERT_EQ(loaded->m_arrAttached.GetSize(), 1);
    EXPECT_EQ(loaded->m_arrAttached[0]->m_pHost, loaded);
    ASSERT_NE(loaded->m_pStacked, nullptr);
    loaded->ReleaseLinks();
    loaded->Release();
    b->ReleaseLinks();
  }
}

// A world with placed buildings of several kinds and a group: its save,
// load and save give the same bytes and the same world-state hash.
// (Without owners: the world's players belong to the session's save.)
TEST_F(BuildingsTest, WorldRoundTripKeepsTheWorldHash) {
  CPlayer* p = nullptr;
  Place("Socketed", p, 10, 10);
  Place("Plugged", p, 12, 10);
  Place("Host", p, 20, 20);
  Place("Module", p, 20, 20);
  Place("Wall0", p, 30, 30);
  Place("Post", p, 40, 40);
  Place("Post", p, 44, 40);
  Tick(3);
  auto saveWorld = [](CWorld* w) {
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      out->WriteObjectRef(w);
    }
    return block.Bytes();
  };
  const std::vector<uint8_t> bytes = saveWorld(m_World.get());
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block, objtest::kVersion27);
  std::unique_ptr<CWorld> loaded(dynamic_cast<CWorld*>(in->ReadRef()));
  ASSERT_TRUE(in->IsOk());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(ComputeWorldHash(loaded.get()), ComputeWorldHash(m_World.get()));
  EXPECT_EQ(saveWorld(loaded.get()), bytes);
}

// Older saves: before 2.5 there is no special-weapon parameter, before 2.7 no
// working countdown (both 0).
TEST_F(BuildingsTest, OlderSavesLoadTheirOwnForms) {
  CPlayer* p = AddPlayer(1);
  CBuilding* b = Make("Plain", p);
  Fill(b, 0);
  b->m_arrResearch.RemoveAll();
  b->m_arrProductionQueue.RemoveAll();
  b->m_arrInProduction.RemoveAll();
  b->m_arrUpgradeJobs.RemoveAll();
  b->m_arrHarvestSources.RemoveAll();
  b->m_arrCarried.RemoveAll();
  objtest::Block own;
  {
    auto out = objtest::Writer(own);
    b->SaveOwnFields(out.get());
  }
  const std::vector<uint8_t> current = own.Bytes();
  struct Case {
    uint32_t version;
    size_t tail;  // bytes of the newer fields left off
    int32_t special, work;
  };
  const Case cases[] = {{objtest::kVersion27, 0, 513, 150},
                        {objtest::kVersion26, 4, 513, 0},
                        {0x04025653, 6, 0, 0},
                        {0x05025653, 4, 513, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(current.begin(), current.end() - static_cast<std::ptrdiff_t>(c.tail));
    CBuilding* loaded = Make("Plain", p);
    objtest::Block block;
    block.Assign(bytes);
    auto in = objtest::Reader(block, c.version);
    loaded->LoadOwnFields(in.get());
    ASSERT_TRUE(in->IsOk()) << std::hex << c.version;
    EXPECT_EQ(loaded->m_nSpecialWeaponParam, c.special) << std::hex << c.version;
    EXPECT_EQ(loaded->m_nWorkTicks, c.work) << std::hex << c.version;
    EXPECT_EQ(loaded->m_anAmounts[2], -6);
  }
  // 2.2: an empty building whose amounts, cost records and resources are
  // floats.
  for (const auto& [amount, expect] : std::vector<std::pair<float, int32_t>>{{2.5f, 2}, {2.6f, 3}, {-4.0f, -4}}) {
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      WriteOldForm(out.get(), amount);
    }
    CBuilding* loaded = Make("Plain", p);
    auto in = objtest::Reader(block, objtest::kVersion22);
    loaded->LoadOwnFields(in.get());
    ASSERT_TRUE(in->IsOk()) << amount;
    EXPECT_EQ(loaded->m_anAmounts[0], expect) << amount;
    EXPECT_EQ(loaded->m_anAmounts[1], 1);
    EXPECT_EQ(loaded->m_costTask.m_nTimePercent, 100);
    EXPECT_EQ(loaded->m_nWorkTicks, 0);
    EXPECT_EQ(loaded->m_nSpecialWeaponParam, 0);
  }
}

// Damaged records are refused under the sanitizer build as elsewhere.
TEST_F(BuildingsTest, DamagedRecordsAreRefused) {
  CPlayer* p = nullptr;
  struct Row {
    const char* name;
    std::function<void(BuildingsTest*, CBuilding*)> damage;
  };
  const std::vector<Row> rows = {
      {"its own host", [](BuildingsTest*, CBuilding* b) { b->AddRef(), b->m_pHost = b; }},
      {"stacked on itself", [](BuildingsTest*, CBuilding* b) { b->AddRef(), b->m_pStacked = b; }},
      {"three wall links",
       [](BuildingsTest* t, CBuilding* b) {
         for (int i = 0; i < 3; ++i) b->m_arrWallLinks.Add(t->Make("Post", nullptr, false));
       }},
      {"beam index past the links",
       [](BuildingsTest* t, CBuilding* b) {
         b->m_arrWallBeams.Add(t->Make("Plain", nullptr, false));
         b->m_arrWallBeamLink.Add(1);
       }},
      {"beams without indexes", [](BuildingsTest* t, CBuilding* b) { b->m_arrWallBeams.Add(t->Make("Plain", nullptr, false)); }},
      {"crew slot bits past eight", [](BuildingsTest*, CBuilding* b) { b->m_nSlotsUsed = 0x100; }},
      {"animation segment 3", [](BuildingsTest*, CBuilding* b) { b->m_nAnimSegment = 3; }},
      {"a member that is itself", [](BuildingsTest*, CBuilding* b) { b->m_arrAttached.Add(b); }},
      {"inside slot past the mount points",
       [](BuildingsTest* t, CBuilding* b) {
         CTaskOwnerEntry e;
         e.m_Object.Set(t->Make("Plain", nullptr, false));
         e.m_nTask = 58;
         b->m_arrInside.Add(e);
       }},
      {"inside entry without a unit",
       [](BuildingsTest*, CBuilding* b) {
         CTaskOwnerEntry e;
         b->m_arrInside.Add(e);
       }},
  };
  for (const Row& row : rows) {
    CBuilding* b = Make("Plain", p);
    row.damage(this, b);
    b->m_pWorld = nullptr;
    const std::vector<uint8_t> bytes = SaveObject(b);
    CSerializable* loaded = LoadObject(bytes, objtest::kVersion27);
    EXPECT_EQ(loaded, nullptr) << row.name;
    b->ReleaseLinks();
  }
  // Every cut of a good record is refused without reading past its end.
  CBuilding* good = Make("Plain", p);
  good->m_pWorld = nullptr;
  Fill(good, 1);
  const std::vector<uint8_t> bytes = SaveObject(good);
  for (size_t cut = 0; cut < bytes.size(); cut += 11)
    EXPECT_EQ(LoadObject(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)),
                         objtest::kVersion27),
              nullptr)
        << cut;
}

}  // namespace buildtest
