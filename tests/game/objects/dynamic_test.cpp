// Effect objects: lifetime, following a carrier, chains of successors,
// record fallback and the saved form.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace dynamic_test {

// "Puff" (effect, 30 ticks, no successor), "Chain0".."Chain10" (each links
// to the next; the last links to 0), "Loop0".."Loop10" (the last links to
// the first again: longer than 10 links), "Shot" (a missile) and "ToShot".
void LoadEffectParameters() {
  CParamFileData data;
  objtest::FillData(data, {{0, PARAM_CATEGORY_OBJECTS, {"Puff"}, {0x45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0}}},
                    {});
  auto chainTable = [&](const char* prefix, int32_t lastLink) {
    CParamTable t;
    t.m_nCategory = PARAM_CATEGORY_OBJECTS;
    t.SetRecordCount(11);
    int32_t table = data.m_Tables.GetSize();
    for (int32_t i = 0; i < 11; ++i) {
      std::vector<int32_t> v(18, 0);
      v[0] = 0x45;
      v[17] = i < 10 ? static_cast<int32_t>((uint32_t(table) << 16) | uint32_t(i + 1)) : lastLink;
      CParamRecord& r = t.GetRecord(i);
      r.SetName((std::string(prefix) + std::to_string(i)).c_str());
      for (size_t k = 0; k < v.size(); ++k) {
        if (k == 1)
          r.AddString("fx.msh");
        else
          r.AddInt(v[k]);
      }
    }
    data.m_Tables.Add(t);
  };
  chainTable("Chain", 0);
  chainTable("Loop", static_cast<int32_t>(uint32_t(data.m_Tables.GetSize()) << 16));
  CParamTable shots;
  shots.m_nCategory = PARAM_CATEGORY_OBJECTS;
  shots.SetRecordCount(2);
  objtest::AddRecord(shots, 0, "Shot", {0x85}, "shot.msh");
  int32_t shotTable = data.m_Tables.GetSize();
  std::vector<int32_t> v(18, 0);
  v[0] = 0x45;
  v[17] = shotTable << 16;
  CParamRecord& r = shots.GetRecord(1);
  r.SetName("ToShot");
  for (size_t k = 0; k < v.size(); ++k) {
    if (k == 1)
      r.AddString("fx.msh");
    else
      r.AddInt(v[k]);
  }
  data.m_Tables.Add(shots);
  ASSERT_EQ(objtest::LoadFileBytes("fx.par", objtest::WriteData(data)), 1);
}

CDynamic* Place(CWorld* w, const char* name, int32_t x, int32_t y) {
  CDynamic* d = new CDynamic();
  d->SetTemplate(FindParamID(name));
  d->CreatePosition(w, {static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0}, {}, 1, 0, 0);
  return d;
}

}  // namespace dynamic_test

TEST(DynamicTest, LifetimeAndChains) {
  dynamic_test::LoadEffectParameters();
  auto w = worldtest::MakeWorld(16, 16);
  CDynamic* d = dynamic_test::Place(w.get(), "Puff", 1000, 1000);
  int32_t updates = 0;
  while (d->Update()) ++updates;
  EXPECT_EQ(updates, 30);  // the 31st update removes it
  EXPECT_FALSE(d->m_nFlags & OBJ_ON_GRID);
  d->Release();

  EXPECT_EQ(HasMissileChain(FindParamID("Chain5")), 0);  // six records, then a 0 link
  EXPECT_EQ(HasMissileChain(FindParamID("Chain0")), 1);  // eleven records: past 10 links
  EXPECT_EQ(HasMissileChain(FindParamID("Loop0")), 1);
  EXPECT_EQ(HasMissileChain(FindParamID("ToShot")), 1);
  EXPECT_EQ(HasMissileChain(0), 0);
  // A record index past its table falls back to the first record.
  CDynamic* odd = new CDynamic();
  odd->SetTemplate(FindParamID("Puff") | 0x77);
  EXPECT_EQ(odd->m_nParamID, FindParamID("Puff"));
  EXPECT_EQ(odd->m_nLifetime, 30);
  odd->Release();
  ClearParameters();
}

TEST(DynamicTest, FollowsItsCarrier) {
  dynamic_test::LoadEffectParameters();
  auto w = worldtest::MakeWorld(32, 32);
  worldtest::CTestObject* carrier = worldtest::Place(w.get(), &worldtest::PointModel(), 4000, 4000);
  CDynamic* d = dynamic_test::Place(w.get(), "Puff", 4000, 4300);  // 300 along +y
  d->FollowObject(carrier, 1);
  EXPECT_EQ(d->m_nFollowDistance, 300);
  carrier->SetPosition({4100, 4000, 0}, carrier->m_Dir);
  d->Update();
  EXPECT_EQ(d->m_Pos.x, 4100);
  EXPECT_EQ(d->m_Pos.y, 4300);
  CDirection quarter;
  quarter.heading = 64;  // facing +x: the effect swings round to +x
  carrier->SetPosition(carrier->m_Pos, quarter);
  d->Update();
  EXPECT_EQ(d->m_Pos.x, 4400);
  EXPECT_EQ(d->m_Pos.y, 4000);
  // The carrier dies: the effect goes at its next update.
  carrier->m_nFlags &= ~OBJ_LIVE;
  EXPECT_EQ(d->Update(), 0);
  EXPECT_FALSE(d->m_nFlags & OBJ_ON_GRID);
  d->Release();
  ClearParameters();
}

TEST(DynamicTest, SavedForm) {
  dynamic_test::LoadEffectParameters();
  RegisterDynamicClass();
  CDynamic* d = new CDynamic();
  d->SetTemplate(FindParamID("Puff"));
  d->m_nLifetime = 12;
  d->m_nFollowDistance = 300;
  d->m_nMountIndex = MP_SMOKE;
  CStateHash before;
  d->HashState(before);
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    WriteObjectReference(out.get(), d);
  }
  d->Release();
  std::vector<uint8_t> bytes = block.Bytes();
  auto in = objtest::Reader(block);
  auto* copy = dynamic_cast<CDynamic*>(ReadObjectReference(in.get()));
  ASSERT_NE(copy, nullptr);
  CStateHash after;
  copy->HashState(after);
  EXPECT_EQ(after.Value(), before.Value());
  in.reset();  // read references are borrowed: the reader frees the copy
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    objtest::Block part;
    part.Assign(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    auto reader = objtest::Reader(part);
    ReadObjectReference(reader.get());
    EXPECT_FALSE(reader->IsOk()) << cut;
  }
  ClearParameters();
}
