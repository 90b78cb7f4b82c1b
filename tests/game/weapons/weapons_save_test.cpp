// Saved weapons and missiles: round trips keep the state hash, saves of
// 2.2 convert their floats, damaged records are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "game/objects/object_factory.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/weapons/weapons_test_util.h"

namespace weapontest {

namespace weapons_save_test {

std::vector<uint8_t> Save(CSerializable* object) {
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    WriteObjectReference(out.get(), object);
  }
  return block.Bytes();
}

// Reads one object; null when the stream refused it.
CSerializable* Load(const std::vector<uint8_t>& bytes, uint32_t version = objtest::kVersion27) {
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block, version);
  CSerializable* o = ReadObjectReference(in.get());
  if (!in->IsOk()) return nullptr;
  if (auto* counted = dynamic_cast<CRefObject*>(o)) counted->AddRef();
  return o;
}

uint64_t Hash(const CGameObject* o) {
  CStateHash h;
  o->HashState(h);
  return h.Value();
}

// A cannon that is not mounted, with some state of an attack.
CCannon* MakeCannon() {
  CCannon* c = dynamic_cast<CCannon*>(CreateObjectByClassID(CLASS_CANNON));
  c->SetTemplate(Id("Twin"));
  c->m_nMissileId = Id("Ray");
  c->m_nState = CANNON_HOLDING;
  c->m_nAmmo = 17;
  c->m_nBarrelCounter = 2;
  c->m_nYaw = -12;
  c->m_TargetPoint = CPosition{100, 200, 300};
  return c;
}

// A missile that is in no world.
CMissile* MakeMissile() {
  CMissile* m = AllocMissile(Id("Homer"));
  m->m_fHeadingX = 1234.5;
  m->m_fHeadingY = -2345.25;
  m->m_nRange = 4096;
  for (int32_t i = 0; i < 6; ++i) m->m_Damage[i] = 0x01010101 * (i + 1);
  m->m_ImpactPoint = CPosition{1, 2, 3};
  return m;
}

}  // namespace weapons_save_test

using namespace weapons_save_test;

TEST(WeaponsSave, RoundTripsKeepTheHash) {
  LoadWeaponParameters();
  CCannon* c = MakeCannon();
  CCannon* c2 = dynamic_cast<CCannon*>(Load(Save(c)));
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(Hash(c2), Hash(c));
  EXPECT_EQ(c2->m_nAmmo, 17);
  EXPECT_EQ(c2->m_nYaw, -12);
  CMissile* m = MakeMissile();
  CMissile* m2 = dynamic_cast<CMissile*>(Load(Save(m)));
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(Hash(m2), Hash(m));
  EXPECT_EQ(m2->GetFlightKind(), 3);
  for (CRefObject* o : std::initializer_list<CRefObject*>{c, c2, m, m2}) o->Release();
}

// Before 2.3 the headings and the damage values are floats: a damage value
// 12.6 becomes 13, 12.5 stays 12, -3.7 becomes -3; before 2.4 the impact
// and reflect points are missing (zero).
TEST(WeaponsSave, Version22ConvertsFloats) {
  LoadWeaponParameters();
  CMissile* m = MakeMissile();
  std::vector<uint8_t> bytes = Save(m);
  m->Release();
  // The missile's own part is the last 161 bytes (null references 4 bytes);
  // before 2.3 the map-object part lacks its last two words.
  const size_t own = 161;
  ASSERT_GT(bytes.size(), own + 8);
  const size_t start = bytes.size() - own;
  const size_t headings = start + 58, damage = start + 58 + 16 + 8 + 1 + 4 + 12 + 6;
  double hx;
  std::memcpy(&hx, &bytes[headings], 8);
  ASSERT_EQ(hx, 1234.5);
  auto floatBytes = [](float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    return std::vector<uint8_t>(b, b + 4);
  };
  std::vector<uint8_t> old(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start - 8));
  old.insert(old.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
             bytes.begin() + static_cast<std::ptrdiff_t>(headings));
  for (float f : {1234.5f, -2345.25f}) {
    auto b = floatBytes(f);
    old.insert(old.end(), b.begin(), b.end());
  }
  old.insert(old.end(), bytes.begin() + static_cast<std::ptrdiff_t>(headings + 16),
             bytes.begin() + static_cast<std::ptrdiff_t>(damage));
  for (float f : {12.6f, 12.5f, -3.7f, 0.0f, 100.75f, -0.5f}) {
    auto b = floatBytes(f);
    old.insert(old.end(), b.begin(), b.end());
  }
  old.insert(old.end(), bytes.begin() + static_cast<std::ptrdiff_t>(damage + 24), bytes.end() - 12);
  CMissile* loaded = dynamic_cast<CMissile*>(Load(old, objtest::kVersion22));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->m_fHeadingX, 1234.5);
  EXPECT_EQ(loaded->m_fHeadingY, -2345.25);
  EXPECT_EQ(std::vector<int32_t>(loaded->m_Damage, loaded->m_Damage + 6),
            (std::vector<int32_t>{13, 12, -3, 0, 101, 0}));
  EXPECT_EQ(loaded->m_ImpactPoint, CPosition());
  loaded->Release();
}

// Damaged records are refused: counts, states and values a game never saves.
TEST(WeaponsSave, DamagedRecordsAreRefused) {
  LoadWeaponParameters();
  struct Row {
    const char* name;
    std::function<void(CCannon*)> cannon;
    std::function<void(CMissile*)> missile;
  };
  const std::vector<Row> rows = {
      {"cannon state", [](CCannon* c) { c->m_nState = 99; }, nullptr},
      {"barrel counter", [](CCannon* c) { c->m_nBarrelCounter = 9; }, nullptr},
      {"tracked barrel without a shot", [](CCannon* c) { c->m_TrackedBarrels.Add(0); }, nullptr},
      {"aim result", [](CCannon* c) { c->m_nAimResult = 6; }, nullptr},
      {"negative ammunition", [](CCannon* c) { c->m_nAmmo = -1; }, nullptr},
      {"turn limits crossed", [](CCannon* c) { c->m_nMinYaw = 30, c->m_nMaxYaw = 10; }, nullptr},
      {"mount index", [](CCannon* c) { c->m_nMountIndex = 58; }, nullptr},
      {"missile power", nullptr, [](CMissile* m) { m->m_nPower = 150; }},
      {"missile heading", nullptr, [](CMissile* m) { m->m_fHeadingX = std::nan(""); }},
      {"chain count", nullptr, [](CMissile* m) { m->m_nChainCount = -1; }},
  };
  for (const Row& row : rows) {
    CGameObject* o = nullptr;
    if (row.cannon) {
      CCannon* c = MakeCannon();
      row.cannon(c);
      o = c;
    } else {
      CMissile* m = MakeMissile();
      row.missile(m);
      o = m;
    }
    const std::vector<uint8_t> bytes = Save(o);
    EXPECT_EQ(Load(bytes), nullptr) << row.name;
    // Every cut of a good record is refused without reading past its end.
    o->Release();
  }
  CCannon* c = MakeCannon();
  const std::vector<uint8_t> good = Save(c);
  c->Release();
  for (size_t cut = 0; cut < good.size(); cut += 7)
    EXPECT_EQ(Load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))), nullptr) << cut;
}

}  // namespace weapontest
