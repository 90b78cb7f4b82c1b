// The saved form of units: round trips, older versions and damaged records.
#include <gtest/gtest.h>

#include <cstring>

#include "game/objects/object_factory.h"
#include "game/units/ammo_carrier.h"
#include "game/units/bomb_unit.h"
#include "game/units/track_marks.h"
#include "game/units/unit.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_save_test {

// Saves the object alone: a unit's world (and its crew's) is not written
// (a save of the world writes it first).
std::vector<uint8_t> SaveObject(CSerializable* object) {
  CUnit* unit = dynamic_cast<CUnit*>(object);
  CUnit* crew = unit ? unit->GetCrew() : nullptr;
  CObjectWorld* world = unit ? unit->m_pWorld : nullptr;
  CObjectWorld* crewWorld = crew ? crew->m_pWorld : nullptr;
  if (unit) unit->m_pWorld = nullptr;
  if (crew) crew->m_pWorld = nullptr;
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    WriteObjectReference(out.get(), object);
  }
  if (unit) unit->m_pWorld = world;
  if (crew) crew->m_pWorld = crewWorld;
  return block.Bytes();
}

// Reads one object; null and a failed stream for refused data.
CSerializable* LoadObject(const std::vector<uint8_t>& bytes, uint32_t version, bool* ok) {
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block, version);
  CSerializable* o = ReadObjectReference(in.get());
  *ok = in->IsOk();
  // A counted object is kept past the stream: the caller's reference.
  if (auto* counted = dynamic_cast<CRefObject*>(o)) counted->AddRef();
  return o;
}

uint64_t Hash(const CStoreable* object) {
  CStateHash h;
  object->HashState(h);
  return h.Value();
}

// Breaks the unit's cycles (crew and carrier) and drops it.
void Free(CSerializable* object) {
  if (CUnit* unit = dynamic_cast<CUnit*>(object)) {
    CUnit* crew = unit->GetCrew();
    unit->ReleaseLinks();
    (void)crew;
    unit->Release();
  } else if (CRefObject* counted = dynamic_cast<CRefObject*>(object)) {
    counted->Release();
  } else {
    delete object;
  }
}

// A unit whose active part is saved alone: the length of that part.
class CActivePartOnly : public CUnit {
 public:
  void Save(CStream* stream) override { CActive::Save(stream); }
};

class UnitSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadUnitParameters();
    InstallTestHooks();
    world = MakeWorld();
  }
  void TearDown() override {
    world.reset();
    RemoveTestHooks();
    ClearParameters();
  }
  std::unique_ptr<CWorld> world;
};

}  // namespace unit_save_test

using namespace unit_save_test;

TEST_F(UnitSaveTest, RoundTripKeepsEverySavedFieldInTheHash) {
  CUnit* jeep = Place(world.get(), "Jeep", 30 * 256, 30 * 256);
  CUnit* tank = Place(world.get(), "Tank", 34 * 256, 30 * 256);
  tank->PostRequest(REQUEST_MOVE, 40 * 256, 30 * 256, 12);
  Tick(world.get(), 3);
  // Links to an object off the map (a map object's world is written by the
  // world's own save).
  CUnit* contact = new CUnit();
  contact->SetTemplate(Id("Pilot"));
  tank->PostRequest(REQUEST_TURN, 0, 0, 77, 1, 2, Id("Gun"), contact, 1);
  tank->m_nCarriedResources = 17;
  tank->m_ResourcePoint = CPosition{1, 2, 3};
  tank->m_nTransformTarget = Id("Jeep");
  tank->SetLastContact(contact);
  tank->SetStunCountdown(9);
  ASSERT_NE(tank->m_pTrackMarks, nullptr);
  ASSERT_TRUE(jeep->HasCrew());
  for (CUnit* unit : {tank, jeep}) {
    const uint64_t before = Hash(unit);
    bool ok = false;
    CSerializable* copy = LoadObject(SaveObject(unit), objtest::kVersionCurrent, &ok);
    ASSERT_TRUE(ok);
    CUnit* back = dynamic_cast<CUnit*>(copy);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Hash(back), before);
    ASSERT_NE(back->GetMovement(), nullptr);
    EXPECT_EQ(back->GetMovement()->GetOwner(), back);
    if (back->m_pTrackMarks) {
      EXPECT_EQ(back->m_pTrackMarks->m_pUnit, back);
    }
    if (unit == jeep) {
      ASSERT_TRUE(back->HasCrew());
      EXPECT_EQ(back->GetCrew()->GetTransporter(), back);
    }
    // A changed field changes the hash.
    back->m_nOwnerRace ^= 1;
    EXPECT_NE(Hash(back), before);
    CStoreable* contactBack = back->GetLastContact();
    if (contactBack) contactBack->AddRef();
    Free(back);
    if (contactBack) {
      EXPECT_EQ(contactBack->GetRefCount(), 1);  // ours alone: the stream's went when it closed
      contactBack->Release();
    }
  }
  contact->Release();
}

TEST_F(UnitSaveTest, OlderVersionsLoadIntoTheSameUnit) {
  // Off the map (the map-object part then holds no world reference).
  CUnit* tank = new CUnit();
  tank->SetTemplate(Id("Tank"));
  tank->InitForPlayer(nullptr, nullptr);
  tank->m_nAnimationSpeed = 40;  // what a placed tank computes
  tank->m_nAnimationProgress = 5;
  tank->m_nCarriedResources = 0x5A5A1234;
  std::vector<uint8_t> bytes = SaveObject(tank);
  CActivePartOnly twin;
  twin.SetTemplate(Id("Tank"));
  twin.InitForPlayer(nullptr, nullptr);
  const size_t activeEnd = SaveObject(&twin).size();
  size_t resourcesAt = 0;
  for (size_t i = activeEnd; i + 4 <= bytes.size(); ++i)
    if (bytes[i] == 0x34 && bytes[i + 1] == 0x12 && bytes[i + 2] == 0x5A && bytes[i + 3] == 0x5A) resourcesAt = i;
  ASSERT_GT(resourcesAt, 0u);
  auto cut = [&](size_t activeCut, bool dropLast8) {
    std::vector<uint8_t> v(bytes.begin(), bytes.begin() + static_cast<long>(activeEnd - activeCut));
    v.insert(v.end(), bytes.begin() + static_cast<long>(activeEnd), bytes.end() - (dropLast8 ? 8 : 0));
    return v;
  };
  // 2.5: the active part lacks its last 2 bytes; the unit part is whole.
  {
    bool ok = false;
    CUnit* back = dynamic_cast<CUnit*>(LoadObject(cut(2, false), objtest::kVersion26 - 0x01000000, &ok));
    ASSERT_TRUE(ok && back);
    EXPECT_EQ(Hash(back), Hash(tank));
    Free(back);
  }
  // 2.3: no animation speed and progress; the speed is value 79 plus the
  // equipment's value 32, the progress 0.
  {
    bool ok = false;
    CUnit* back = dynamic_cast<CUnit*>(LoadObject(cut(12, true), objtest::kVersion23, &ok));
    ASSERT_TRUE(ok && back);
    EXPECT_EQ(back->m_nAnimationSpeed, 40);
    EXPECT_EQ(back->m_nAnimationProgress, 0);
    EXPECT_EQ(back->m_nCarriedResources, 0x5A5A1234);
    back->m_nAnimationProgress = 5;
    EXPECT_EQ(Hash(back), Hash(tank));
    Free(back);
  }
  // 2.2: carried resources are a float (rounded: above .5 up).
  struct Float {
    float value;
    int32_t expect;
  } floats[] = {{10.6f, 11}, {10.5f, 10}, {0.0f, 0}};
  // The map-object part before 2.3 holds hit points as a float and lacks
  // the 8 bytes of chemical totals; the tank's pools are empty, so their
  // floats read the same.
  CStoreable plain;
  plain.SetTemplate(Id("Tank"));
  const size_t storeableEnd = SaveObject(&plain).size();
  for (const Float& f : floats) {
    std::vector<uint8_t> v(bytes.begin(), bytes.begin() + static_cast<long>(storeableEnd) - 8);
    const float hp = 500.0f;
    std::memcpy(&v[storeableEnd - 40], &hp, 4);
    const size_t unitAt = v.size() + (activeEnd - 12 - storeableEnd);
    v.insert(v.end(), bytes.begin() + static_cast<long>(storeableEnd), bytes.begin() + static_cast<long>(activeEnd) - 12);
    v.insert(v.end(), bytes.begin() + static_cast<long>(activeEnd), bytes.end() - 8);
    std::memcpy(&v[unitAt + (resourcesAt - activeEnd)], &f.value, 4);
    bool ok = false;
    CUnit* back = dynamic_cast<CUnit*>(LoadObject(v, objtest::kVersion22, &ok));
    ASSERT_TRUE(ok && back) << f.value;
    EXPECT_EQ(back->m_nHP, 500);
    EXPECT_EQ(back->m_nCarriedResources, f.expect) << f.value;
    EXPECT_EQ(back->m_nAnimationSpeed, 40);
    back->m_nCarriedResources = tank->m_nCarriedResources;
    back->m_nAnimationProgress = 5;
    EXPECT_EQ(Hash(back), Hash(tank)) << f.value;
    Free(back);
  }
  tank->Release();
}

// 2.14 adds the script tag, pair and link after the unit's fields; older
// records end before them and load with tag 0, pair 0 and no link. A link
// to the unit itself is refused.
TEST_F(UnitSaveTest, ScriptTagPairAndLinkFrom214) {
  const uint32_t v214 = UNIT_SCRIPT_VALUES_SAVE_VERSION | 0x5653, v213 = v214 - 0x01000000;
  CUnit* tank = new CUnit();
  tank->SetTemplate(Id("Tank"));
  tank->InitForPlayer(nullptr, nullptr);
  const uint64_t plain = Hash(tank);
  const std::vector<uint8_t> plainBytes = SaveObject(tank);
  CUnit* contact = new CUnit();
  contact->SetTemplate(Id("Pilot"));
  tank->SetScriptTag(-9);
  tank->SetScriptPair(0x18001);
  tank->SetScriptLink(contact);
  tank->SetScriptLink(tank);  // refused: the link stays
  EXPECT_EQ(tank->GetScriptLink(), contact);
  const uint64_t before = Hash(tank);
  EXPECT_NE(before, plain);
  {
    bool ok = false;
    CUnit* back = dynamic_cast<CUnit*>(LoadObject(SaveObject(tank), v214, &ok));
    ASSERT_TRUE(ok && back);
    EXPECT_EQ(back->GetScriptTag(), -9);
    EXPECT_EQ(back->GetScriptPair(0), -0x7FFF);
    EXPECT_EQ(back->GetScriptPair(1), -0x7FFF);
    ASSERT_NE(back->GetScriptLink(), nullptr);
    EXPECT_EQ(back->GetScriptLink()->m_nParamID, Id("Pilot"));
    EXPECT_EQ(Hash(back), before);
    CStoreable* linked = back->GetScriptLink();
    linked->AddRef();
    Free(back);
    EXPECT_EQ(linked->GetRefCount(), 1);  // the link went with the unit
    linked->Release();
  }
  // A 2.13 record: the bytes of a unit without script values, less the
  // values' 12 bytes (tag, pair, a null reference).
  {
    bool ok = false;
    CUnit* back = dynamic_cast<CUnit*>(
        LoadObject(std::vector<uint8_t>(plainBytes.begin(), plainBytes.end() - 12), v213, &ok));
    ASSERT_TRUE(ok && back);
    EXPECT_EQ(back->GetScriptTag(), 0);
    EXPECT_EQ(back->GetScriptLink(), nullptr);
    EXPECT_EQ(Hash(back), plain);
    Free(back);
  }
  // A damaged record linking the unit to itself.
  {
    tank->SetScriptLink(nullptr);
    tank->AddRef();
    tank->m_pScriptLink = tank;
    std::vector<uint8_t> bytes = SaveObject(tank);
    tank->m_pScriptLink = nullptr;
    tank->Release();
    bool ok = true;
    CSerializable* back = LoadObject(bytes, v214, &ok);
    EXPECT_FALSE(ok);
    if (back) Free(back);
  }
  tank->Release();
  contact->Release();
}

TEST_F(UnitSaveTest, DamagedRecordsAreRefused) {
  CUnit* other = nullptr;
  struct Case {
    const char* what;
    void (*damage)(CUnit* unit, CUnit* other);
  } cases[] = {
      {"movement kind", [](CUnit* u, CUnit*) { u->m_nMovementKind = 7; }},
      {"negative radius", [](CUnit* u, CUnit*) { u->m_nRadius = -1; }},
      {"animation past the table", [](CUnit* u, CUnit*) { u->m_nAnimation = 4000; }},
      {"request kind", [](CUnit* u, CUnit*) { u->m_Request[1].nKind = -5; }},
      {"negative carried resources", [](CUnit* u, CUnit*) { u->m_nCarriedResources = -3; }},
      {"the unit its own crew",
       [](CUnit* u, CUnit*) {
         u->AddRef();
         u->m_pCrew = u;
       }},
      {"a controller naming no unit", [](CUnit* u, CUnit*) { u->GetMovement()->AttachToUnit(nullptr); }},
      {"track marks naming no unit", [](CUnit* u, CUnit*) { u->m_pTrackMarks->Attach(nullptr); }},
  };
  for (const Case& c : cases) {
    CUnit* unit = Place(world.get(), "Tank", 30 * 256, 30 * 256);
    unit->AddRef();
    c.damage(unit, other);
    std::vector<uint8_t> bytes = SaveObject(unit);
    // Undo what would break the original's own release.
    if (unit->m_pCrew == unit) {
      unit->m_pCrew = nullptr;
      unit->Release();
    }
    if (unit->GetMovement()) unit->GetMovement()->AttachToUnit(unit);
    if (unit->m_pTrackMarks) unit->m_pTrackMarks->Attach(unit);
    bool ok = true;
    CSerializable* back = LoadObject(bytes, objtest::kVersionCurrent, &ok);
    EXPECT_FALSE(ok) << c.what;
    if (back) Free(back);
    unit->Remove(1);
    unit->Release();
  }
  // Every truncation of a good record fails without reading past its end.
  CUnit* jeep = Place(world.get(), "Jeep", 40 * 256, 30 * 256);
  std::vector<uint8_t> bytes = SaveObject(jeep);
  for (size_t n = 0; n < bytes.size(); n += 3) {
    bool ok = true;
    CSerializable* back = LoadObject(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)),
                                     objtest::kVersionCurrent, &ok);
    EXPECT_FALSE(ok) << n;
    if (back) Free(back);
  }
}

TEST_F(UnitSaveTest, BombAndCarrierRoundTrip) {
  RegisterAmmoCarrierClass();
  CUnit* bomb = Place(world.get(), "Bomb", 30 * 256, 30 * 256);
  ASSERT_NE(dynamic_cast<CBombUnit*>(bomb), nullptr);
  EXPECT_EQ(static_cast<CBombUnit*>(bomb)->m_nLifetime, 3);
  bool ok = false;
  CSerializable* back = LoadObject(SaveObject(bomb), objtest::kVersionCurrent, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Hash(static_cast<CStoreable*>(back)), Hash(bomb));
  Free(back);

  CAmmoCarrier* carrier = new CAmmoCarrier();
  ASSERT_TRUE(GetAmmoCarrierPool().Owns(carrier));
  carrier->Launch(bomb);
  ASSERT_NE(carrier->GetMovement(), nullptr);
  CObjectWorld* bombWorld = bomb->m_pWorld;
  bomb->m_pWorld = nullptr;
  std::vector<uint8_t> carrierBytes = SaveObject(carrier);
  bomb->m_pWorld = bombWorld;
  back = LoadObject(carrierBytes, objtest::kVersionCurrent, &ok);
  ASSERT_TRUE(ok);
  auto* carrierBack = dynamic_cast<CAmmoCarrier*>(back);
  ASSERT_NE(carrierBack, nullptr);
  EXPECT_EQ(Hash(carrierBack), Hash(carrier));
  EXPECT_EQ(carrierBack->GetMovement()->GetOwner(), carrierBack);
  // The carrier's reference is the target's only one once the stream closed.
  auto* targetBack = static_cast<CUnit*>(carrierBack->m_pTarget);
  carrierBack->m_pTarget = nullptr;
  EXPECT_EQ(targetBack->GetRefCount(), 1);
  targetBack->ReleaseLinks();
  targetBack->Release();
  carrierBack->Release();
  carrier->ReleaseLinks();
  carrier->Release();
}
