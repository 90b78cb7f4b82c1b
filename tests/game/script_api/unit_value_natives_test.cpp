// The unit's script values (tag, pair, link, user values), the weapons'
// fire switch, the energy-disperse mode and the equipment slots, called
// through their gates on units of a small world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "game/script/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/units/unit.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"
#include "tests/game/weapons/weapons_test_util.h"

namespace unit_value_natives_test {

enum : int32_t {
  GET_TAG = 291, SET_TAG = 292, GET_LINK = 299, SET_LINK = 300, SET_PAIR = 380, GET_USER = 848, SET_USER = 849,
  FIRE_SWITCH = 335, DISPERSE = 331, SET_SLOT = 863, GET_SLOT = 864,
};

class UnitValueNatives : public ::testing::Test {
 protected:
  static int32_t Call(int32_t index, std::vector<uint32_t> words) {
    x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(r.ok && r.stackBalanced) << index;
    return int32_t(r.eax);
  }
  static uint32_t H(CRefObject* o) { return UnitScriptHandle(o); }
  static uint32_t Text(const std::string& s) {
    const uint32_t at = x86::GuestMemory::Get().Alloc(uint32_t(s.size() + 1));
    x86::GuestMemory::Get().Write(at, s.c_str(), uint32_t(s.size() + 1));
    return at;
  }
  void SetUp() override {
    scriptapitest::Lib();
    // The tank has a second slot; "Medic3" also spreads energy disperse.
    weapontest::LoadWeaponParameters({{"Tank", {{26, 1}}}, {"Medic3", {{17, 0x280}}}});
    world = weapontest::MakeWorld();
    tank = weapontest::Place(world.get(), "Tank", 10 * 256 + 128, 20 * 256 + 128, &red);
    other = weapontest::Place(world.get(), "Tank", 14 * 256 + 128, 20 * 256 + 128, &red);
    gun = weapontest::Mount(tank, "Gun");
  }
  void TearDown() override {
    world.reset();
    ClearParameters();
  }
  weapontest::CTestPlayer red{1};
  std::unique_ptr<CWorld> world;
  CUnit* tank = nullptr;
  CUnit* other = nullptr;
  CCannon* gun = nullptr;
};

}  // namespace unit_value_natives_test

using namespace unit_value_natives_test;
using scriptlib::ReportCapture;

// The pair takes the value's low 16 bits in both halves; the link is
// counted, refuses the unit itself and clears on a stale handle.
TEST_F(UnitValueNatives, TagPairAndLink) {
  const uint32_t t = H(tank), o = H(other);
  ReportCapture capture;
  EXPECT_EQ(Call(GET_TAG, {t}), 0);
  Call(SET_TAG, {t, uint32_t(-7)});
  EXPECT_EQ(Call(GET_TAG, {t}), -7);
  Call(SET_PAIR, {t, 0x12345});
  EXPECT_EQ(tank->GetScriptPair(0), 0x2345);
  EXPECT_EQ(tank->GetScriptPair(1), 0x2345);

  const int32_t refs = other->GetRefCount();
  Call(SET_LINK, {t, o});
  EXPECT_EQ(uint32_t(Call(GET_LINK, {t})), o);
  EXPECT_EQ(other->GetRefCount(), refs + 1);
  Call(SET_LINK, {t, t});  // itself: kept as it was
  EXPECT_EQ(uint32_t(Call(GET_LINK, {t})), o);
  Call(SET_LINK, {t, 0});
  EXPECT_EQ(Call(GET_LINK, {t}), 0);
  EXPECT_EQ(other->GetRefCount(), refs);

  // A removed unit's handle goes stale: as a link it clears, as a receiver
  // it does nothing.
  CUnit* gone = weapontest::Place(world.get(), "Tank", 30 * 256, 30 * 256, &red);
  const uint32_t stale = H(gone);
  Call(SET_LINK, {t, o});
  gone->Remove(1);
  Call(SET_LINK, {t, stale});
  EXPECT_EQ(Call(GET_LINK, {t}), 0);
  Call(SET_TAG, {stale, 5});
  EXPECT_EQ(Call(GET_TAG, {stale}), 0);
  EXPECT_EQ(Call(GET_LINK, {stale}), 0);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(UnitValueNatives, UserValuesHoldIndicesUpTo1023) {
  const uint32_t t = H(tank);
  struct Case {
    int32_t index, value, readBack;
  } cases[] = {{0, 11, 11}, {1023, 22, 22}, {1024, 33, 0}, {-1, 44, 0}};
  for (const Case& c : cases) {
    Call(SET_USER, {t, uint32_t(c.index), uint32_t(c.value)});
    EXPECT_EQ(Call(GET_USER, {t, uint32_t(c.index)}), c.readBack) << c.index;
  }
  EXPECT_EQ(Call(GET_USER, {t, 500}), 0);  // never set
  EXPECT_EQ(Call(GET_USER, {0, 0}), 0);
}

// The fire switch reaches every weapon unless the unit's weapons switch
// together (ability 0x20000); the mode goes to the disperse equipment.
TEST_F(UnitValueNatives, FireSwitchAndEnergyDisperseMode) {
  ASSERT_NE(gun, nullptr);
  const uint32_t t = H(tank);
  Call(FIRE_SWITCH, {t, 1});
  EXPECT_TRUE(gun->IsFireSwitchOn());
  Call(FIRE_SWITCH, {t, 0});
  EXPECT_FALSE(gun->IsFireSwitchOn());
  tank->m_nEquipmentAbilities |= ABILITY_LANDING_ANIMATIONS;
  Call(FIRE_SWITCH, {t, 1});
  EXPECT_FALSE(gun->IsFireSwitchOn());

  EXPECT_EQ(tank->FindActiveEquipment(), -1);
  EXPECT_EQ(tank->IsCommandAvailable(26, nullptr), 0);
  Call(DISPERSE, {t, 0});  // nothing to switch
  auto* medic = dynamic_cast<CAreaEquipment*>(tank->CreateMountedPart(weapontest::Id("Medic3"), 1));
  ASSERT_NE(medic, nullptr);
  EXPECT_EQ(tank->m_Parts[tank->FindActiveEquipment()], medic);
  EXPECT_EQ(tank->IsCommandAvailable(26, nullptr), 1);
  Call(DISPERSE, {t, 0});
  EXPECT_EQ(medic->m_nActive, 0);
  Call(DISPERSE, {t, 1});
  EXPECT_EQ(medic->m_nActive, 1);
}

// Slots by mount index: the record name or the empty text; a name that is
// no mounted part is reported; a part that does not fit changes nothing.
TEST_F(UnitValueNatives, EquipmentSlots) {
  const uint32_t t = H(tank);
  auto slot = [&](int32_t s) { return scriptlib::GuestString(uint32_t(Call(GET_SLOT, {t, uint32_t(s)}))); };
  EXPECT_EQ(slot(0), "Gun");
  EXPECT_EQ(slot(1), "");
  EXPECT_EQ(scriptlib::GuestString(uint32_t(Call(GET_SLOT, {0, 0}))), "");

  ReportCapture capture;
  Call(SET_SLOT, {t, 0, Text("Mortar")});
  EXPECT_EQ(slot(0), "Mortar");
  EXPECT_EQ(tank->m_Parts.GetSize(), 1);
  Call(SET_SLOT, {t, 1, Text("Medic5")});
  EXPECT_EQ(slot(1), "Medic5");
  EXPECT_TRUE(capture.Lines().empty());

  Call(SET_SLOT, {t, 0, Text("Tank")});
  Call(SET_SLOT, {t, 0, Text("NoSuchRecord")});
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "ZC error -> SetEquipmentSubObject - invalid subObjectID('Tank')\n",
                                 "ZC error -> SetEquipmentSubObject - invalid subObjectID('NoSuchRecord')\n"}));
  capture.Lines().clear();
  Call(SET_SLOT, {t, 2, Text("Gun")});   // the tank has no slot 2
  Call(SET_SLOT, {t, 10, Text("Gun")});  // past the slots: no report
  Call(SET_SLOT, {t, 0, 0});
  EXPECT_EQ(slot(0), "Mortar");
  EXPECT_EQ(tank->m_Parts.GetSize(), 2);
  EXPECT_TRUE(capture.Lines().empty());
}
