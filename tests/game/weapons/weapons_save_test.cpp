// Saved weapons and missiles: round trips keep the state hash, saves of
// 2.2 convert their floats, damaged records are refused, and a world saved
// within an alert's window searches on after a load as it would have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/game_services.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_numbering.h"
#include "game/session/game.h"
#include "game/world/world_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/weapons/weapons_test_util.h"
#include "tests/game/world/world_test_util.h"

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

// An object stream that writes the test players as fixed identities and
// reads them back as the same players (the real players' layer is not here).
class PlayersStream : public CObjectStream {
 public:
  static constexpr uint32_t kPlayerIdentity = 0x7FFFFF00;
  PlayersStream(CStream* inner, std::vector<CTestPlayer*> players) : CObjectStream(inner), m_Players(std::move(players)) {}
  void WriteObjectRef(CSerializable* object) override {
    for (size_t i = 0; i < m_Players.size(); ++i)
      if (object == m_Players[i]) {
        WriteU32(kPlayerIdentity + static_cast<uint32_t>(i));
        return;
      }
    CObjectStream::WriteObjectRef(object);
  }
  CSerializable* CreateObject(uint32_t identity) override {
    if (identity >= kPlayerIdentity && identity - kPlayerIdentity < m_Players.size())
      return m_Players[identity - kPlayerIdentity];
    return CObjectStream::CreateObject(identity);
  }

 private:
  std::vector<CTestPlayer*> m_Players;
};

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

// An interceptable and lurable missile gets its target, the world is saved
// five ticks later and loaded in a fresh world (the running game ended, as
// a load does): the anti-missile weapon's search there still meets the
// missile in the alert's window (behind cover here, which halves the wait
// for its next search), and the loaded world plays on as the saving one,
// hash for hash.
TEST(WeaponsSave, ALoadedWorldKeepsTheMissileAlerts) {
  const std::map<std::string, Values> records = {
      {"Homer", {{17, 0x600}}}, {"Ray", {{16, 9}}}, {"Triple", {{39, 20}}}};
  LoadWeaponParameters(records);
  CTestPlayer a{1}, b{2};
  auto world = MakeWorld(true);
  CUnit* guard = Place(world.get(), "Tank", 24 * 256, 32 * 256, &a);
  CCannon* guardCannon = Mount(guard, "Triple");
  ASSERT_NE(guardCannon, nullptr);
  CUnit* shooter = Place(world.get(), "Tank", 10 * 256, 32 * 256, &b);
  world->m_nTick = 1000;
  HeadlessServices::SetGameTick(1000);
  // Below the ridge's top, on the far side of it from the guard.
  CMissile* m = Shoot(world.get(), "Homer", CPosition{16 * 256, 32 * 256, 1300}, shooter, 64, 0);
  m->SetSeenMaskForShot(world.get(), shooter, guard, guard->m_Pos);
  m->SetTarget(guard, 1);
  ASSERT_EQ(world->m_MissileAlerts.nBeamTick, 1000u);
  Tick(world.get(), 5);
  auto interceptor = [](CWorld* w) -> CCannon* {
    for (CStoreable* o : worldtest::PassOrder(w))
      if (auto* unit = dynamic_cast<CUnit*>(o))
        for (int32_t i = 0; i < unit->m_Parts.GetSize(); ++i)
          if (auto* c = dynamic_cast<CCannon*>(unit->m_Parts[i])) return c;
    return nullptr;
  };
  // What the search meets: the missile in reach (1) or behind cover (2);
  // 0 when it does not run.
  auto search = [](CCannon* c) {
    int32_t blocked = 0;
    return c->AntiMissileSearch(&blocked) ? 1 : blocked ? 2 : 0;
  };
  ASSERT_EQ(interceptor(world.get()), guardCannon);
  const int32_t met = search(guardCannon);
  ASSERT_NE(met, 0);

  objtest::Block block;
  {
    PlayersStream out(new CMemoryStream(&block.data, &block.size, STREAM_WRITE, 0, 0), {&a, &b});
    out.WriteObjectRef(world.get());
    ObjectNumbering().Save(&out);  // the session saves both
    ASSERT_TRUE(out.IsOk());
  }
  const uint64_t atSave = ComputeWorldHash(world.get());
  uint32_t streams[kRandomStreamCount];
  std::memcpy(streams, g_RandomStreams, sizeof(streams));
  std::vector<uint64_t> saving, loading;
  for (int32_t i = 0; i < 300; ++i) {
    Tick(world.get());
    saving.push_back(ComputeWorldHash(world.get()));
  }
  world.reset();

  CGame::EndGame(0);
  LoadWeaponParameters(records);  // the ended game took the test's records
  std::memcpy(g_RandomStreams, streams, sizeof(streams));
  CMemoryStream* inner = new CMemoryStream(&block.data, &block.size, STREAM_READ, -1, 0);
  inner->SetFileValue(objtest::kVersionCurrent);
  PlayersStream in(inner, {&a, &b});
  std::unique_ptr<CWorld> loaded(dynamic_cast<CWorld*>(in.ReadRef()));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(ObjectNumbering().Load(&in), 0);
  ASSERT_TRUE(in.IsOk());
  EXPECT_EQ(ComputeWorldHash(loaded.get()), atSave);
  EXPECT_EQ(loaded->m_MissileAlerts.nBeamTick, 1000u);
  EXPECT_EQ(loaded->m_MissileAlerts.nDecoyTick, 1000u);
  HeadlessServices::SetGameTick(static_cast<uint32_t>(loaded->m_nTick));
  ASSERT_NE(interceptor(loaded.get()), nullptr);
  EXPECT_EQ(search(interceptor(loaded.get())), met);
  for (int32_t i = 0; i < 300; ++i) {
    Tick(loaded.get());
    loading.push_back(ComputeWorldHash(loaded.get()));
  }
  for (size_t t = 0; t < saving.size(); ++t) ASSERT_EQ(loading[t], saving[t]) << "first difference " << t + 1 << " ticks after the save";
  loaded.reset();
  HeadlessServices::SetGameTick(0);
}

}  // namespace weapontest
