// The object group's queries called through their gates on real units of a
// small world: predicates give the tested bit, carried units answer with
// their carrier's place, bad and stale handles give the failure values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "game/objects/targets.h"
#include "game/script/script_handles.h"
#include "game/script_api/script_natives.h"
#include "game/units/unit.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"
#include "tests/game/weapons/weapons_test_util.h"


namespace object_natives_test {

// Calls the object group's natives by index through their gates and checks what each returns
// against real units. Each test gets a fresh world with a tank of player 1 carrying a gun and an
// unarmed turret of player 2, twenty cells apart along x. Object natives take the receiver's
// handle as their first word; results come back in eax or through guest addresses passed as
// arguments. The handle table and the shared target list live outside the world, so a test that
// changes them by hand tidies them up itself.
class ObjectNativesTest : public ::testing::Test {
 protected:
  // Returns eax as signed, so a failure value such as -1 compares directly. A call that does not
  // finish, or leaves the stack unbalanced, fails the test with the native's index.
  static int32_t Call(int32_t index, std::vector<uint32_t> words) {
    x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(r.ok) << index;
    EXPECT_TRUE(r.stackBalanced) << index;
    return int32_t(r.eax);
  }
  static uint32_t H(CRefObject* o) { return UnitScriptHandle(o); }
  // Four bytes of guest memory for an out parameter: the native receives this address as an
  // argument and Read fetches what it wrote there.
  static uint32_t Var() { return x86::GuestMemory::Get().Alloc(4); }
  static int32_t Read(uint32_t at) {
    uint32_t v = 0;
    x86::GuestMemory::Get().Read32(at, &v);
    return int32_t(v);
  }
  void SetUp() override {
    scriptapitest::Lib();
    // The tank may camouflage; the gun hits land and air.
    weapontest::LoadWeaponParameters({{"Tank", {{68, 0x101}}}, {"Gun", {{17, 0x3}}}});
    world = weapontest::MakeWorld();
    // Cell * 256 + 128 is the middle of a cell, so the tank stands at (2688, 5248) in map units,
    // which is cell (10, 20).
    tank = weapontest::Place(world.get(), "Tank", 10 * 256 + 128, 20 * 256 + 128, &red);
    gun = weapontest::Mount(tank, "Gun");
    // The last argument is the heading, with 256 steps to a full circle: 64 is a quarter turn,
    // along +x.
    turret = weapontest::Place(world.get(), "Turret", 30 * 256 + 128, 20 * 256 + 128, &blue, 64);
  }
  void TearDown() override {
    // The world goes first, so its units are destroyed while the parameter records they were made
    // from are still loaded.
    world.reset();
    ClearParameters();
  }
  // Declared before the world, so that the players outlive the units that point to them.
  weapontest::CTestPlayer red{1}, blue{2};
  std::unique_ptr<CWorld> world;
  // Plain pointers without a reference of their own: the units are kept by the world. A test that
  // removes or kills one must AddRef it first if it wants to look at it afterwards.
  CUnit* tank = nullptr;
  CUnit* turret = nullptr;
  CCannon* gun = nullptr;
};

}  // namespace object_natives_test

using object_natives_test::ObjectNativesTest;
using scriptlib::ReportCapture;

TEST_F(ObjectNativesTest, PredicatesGiveTheTestedBit) {
  ASSERT_NE(gun, nullptr);
  const uint32_t t = H(tank), u = H(turret);
  struct Row {
    const char* name;
    int32_t index;
    uint32_t receiver;
    int32_t expected;
  };
  // Flag predicates return the masked bit itself, not 1: the tank's 0x101 gives 0x100 for
  // CanCamouflage, and the gun's 0x3 gives 2 for air and 1 for land. The kind tests such as IsUnit
  // do return 1. GetIFF is a mask (player 1 gives 1 << 1 = 2), while GetIFFNum is the plain number
  // (2 for the turret's player).
  const Row rows[] = {
      {"IsLive", 430, t, 0x40},
      {"IsStored", 429, t, 0x08},
      {"CanCamouflage", 314, t, 0x100},
      {"CanCamouflage without the ability", 314, u, 0},
      {"CanEntrench", 315, t, 0},
      {"CanAttackAirUnits", 360, t, 2},
      {"CanAttackLandUnits", 361, t, 1},
      {"CanAttackAirUnits without weapon", 360, u, 0},
      {"IsUnit", 424, t, 1},
      {"IsVehicle", 417, t, 1},
      {"IsInfantry", 420, t, 0},
      {"IsLandUnit", 415, t, 1},
      {"IsAirUnit", 412, t, 0},
      {"HasWeapon", 363, t, 1},
      {"HasWeapon without weapon", 363, u, 0},
      {"GetWeaponKind", 362, t, 1},
      {"GetWeaponKind without weapon", 362, u, -1},
      {"GetWeaponRange", 355, t, 10 * 256},
      {"IsDirectFireWeapon", 356, t, 1},
      {"HasAlternateFireMode", 313, t, 1},
      {"CanUseWeapons", 359, t, 1},
      {"CanFireWeapon", 358, t, 1},
      {"CanFireWeapon without weapon", 358, u, 0},
      {"IsOwnedByAIPlayer", 442, t, 1},
      {"GetIFF", 447, t, 2},
      {"GetIFFNum", 446, u, 2},
      {"GetHP", 426, t, 1000},
      {"GetMaxHP", 425, t, 1000},
      {"GetDirectionAlpha", 449, u, 64},
      {"GetLocationGx", 452, u, 30},
      {"GetWorldWidth", 840, t, 64},
  };
  ReportCapture capture;
  for (const Row& row : rows) EXPECT_EQ(Call(row.index, {row.receiver}), row.expected) << row.name;
  // Asking an unarmed unit about its weapon is a normal question: it gives 0 or -1 and no report.
  EXPECT_TRUE(ReportCapture::Lines().empty());
}

TEST_F(ObjectNativesTest, BadAndStaleHandlesGiveTheFailureValues) {
  CUnit* gone = weapontest::Place(world.get(), "Tank", 40 * 256, 40 * 256, &red);
  // The handle has to be taken while the object still exists; after the removal below it is stale.
  const uint32_t stale = H(gone);
  gone->Remove(1);  // the grid's reference was the last one
  CStoreable* rock = new CStoreable();  // a map object nobody owns
  const uint32_t passive = H(rock);
  struct Row {
    const char* name;
    int32_t index;
    std::vector<uint32_t> words;
    int32_t expected;
    std::vector<std::string> reports;
  };
  // Some natives report a bad receiver and others just return their failure value, so each row
  // states both. A failed distance is 0x20000, far more than the 64 * 256 = 16384 units of the
  // map's side. DistanceTo checks its coordinates even with no receiver, and its sum stops at
  // INT32_MAX instead of wrapping to a negative number.
  const Row rows[] = {
      {"GetHP of a stale handle", 426, {stale}, 0, {"ZC error -> GetHP()\n"}},
      {"IsLive of nothing", 430, {0}, 0, {"ZC error -> IsLive()\n"}},
      {"GetIFFNum of a passive object", 446, {passive}, -1, {"ZC error -> GetIFFNum()\n"}},
      {"GetWeaponKind of a passive object", 362, {passive}, 0, {}},
      {"IsUnit of a stale handle", 424, {stale}, 0, {}},
      {"DistanceTo of nothing", 441, {0, 100, 5000}, 0x20000, {"ZC error -> DistanceTo('x or y < 256',100, 5000)\n"}},
      {"DistanceTo2 to a stale handle", 440, {H(tank), stale}, 0x20000, {}},
      {"DistanceTo the lowest point holds at the largest", 441, {H(tank), uint32_t(INT32_MIN), uint32_t(INT32_MIN)},
       INT32_MAX, {"ZC error -> DistanceTo('x or y < 256',-2147483648, -2147483648)\n"}},
      {"GetTargetListEntry of a stale handle", 346, {stale, 0}, 0, {}},
  };
  for (const Row& row : rows) {
    // A new capture for each row, so that the lines compared are that row's alone.
    ReportCapture capture;
    EXPECT_EQ(Call(row.index, row.words), row.expected) << row.name;
    EXPECT_EQ(ReportCapture::Lines(), row.reports) << row.name;
  }
  // The rock was never put on the map, so the test holds its reference. Its handle leaves the
  // table before the release, so the table keeps no entry for a freed object.
  ScriptHandles().Remove(static_cast<CRefObject*>(rock));
  rock->Release();
}

TEST_F(ObjectNativesTest, GeometryFollowsHeadingsAndCarriers) {
  const uint32_t t = H(tank), u = H(turret);  // the tank heads +y (0), the turret +x (64)
  struct Row {
    const char* name;
    int32_t index;
    std::vector<uint32_t> words;
    int32_t expected;
  };
  // Distances are the longer side plus half the shorter, not the true length: 300 and 400 give 400
  // + 150 = 550, where the exact value is 500. Native 431 compares the turret's heading, 64, with
  // the direction from the tank to it, also 64, hence 0. The game rectangle starts at cell 16, so
  // x at cell 10 is outside and at cell 20 inside.
  const Row rows[] = {
      {"point straight behind", 434, {t, 10 * 256 + 128, 5 * 256}, 128},
      {"point straight ahead", 434, {t, 10 * 256 + 128, 40 * 256}, 0},
      {"angle difference wraps", 432, {u, 48}, 16},
      {"angle to the turret", 435, {t, u}, 64},
      {"turret looks away from the tank", 431, {t, u}, 0},
      {"distance to the turret", 440, {t, u}, 20 * 256},
      {"distance to a point", 441, {t, 10 * 256 + 128 + 300, 20 * 256 + 128 + 400}, 400 + 150},
      {"surface height left of the map reads column 0", 458, {t, uint32_t(-500), 256}, 1000},
      {"game rectangle keeps 16 cells from the edge", 437, {t, 10 * 256, 20 * 256}, 0},
      {"inside the game rectangle", 437, {t, 20 * 256, 20 * 256}, 1},
      {"GetDistance", 19, {0, 0, 300, 400}, 550},
  };
  ReportCapture capture;
  for (const Row& row : rows) EXPECT_EQ(Call(row.index, row.words), row.expected) << row.name;

  // Heading 10 against angle 250.
  tank->m_Dir.heading = 10;
  // 10 - 250 = -240, which wraps round the 256-step circle to 16.
  EXPECT_EQ(Call(432, {t, 250}), 16);

  // A carried unit answers with its carrier's place.
  turret->AddRef();
  // The carrier pointer stands for a counted reference, so the AddRef above pairs with the Release
  // below. The pointer and the carried flag are set and cleared together.
  tank->m_pCarrier = turret;
  tank->m_nFlags |= UNIT_CARRIED;
  EXPECT_EQ(Call(457, {t}), 30 * 256 + 128);
  EXPECT_EQ(uint32_t(Call(301, {t})), u);
  EXPECT_EQ(uint32_t(Call(302, {t})), u);
  const uint32_t x = Var(), y = Var();
  // This native answers through its two address arguments, and in cells rather than map units.
  Call(450, {t, x, y});
  EXPECT_EQ(Read(x), 30);
  EXPECT_EQ(Read(y), 20);
  // The tank must stop being carried before the turret's reference is given back, or it would
  // point to a carrier it no longer holds.
  tank->m_nFlags &= ~UNIT_CARRIED;
  tank->m_pCarrier = nullptr;
  turret->Release();

  // Vectors: angle 0 along +y, 64 along +x, truncated toward zero.
  Call(20, {1000, 64, x, y});
  EXPECT_EQ(Read(x), 1000);
  EXPECT_EQ(Read(y), 0);
  Call(20, {1000, 160, x, y});  // 225 degrees
  // 1000 * sin 225 is -707.1: truncation gives -707, where rounding down would give -708.
  EXPECT_EQ(Read(x), -707);
  EXPECT_EQ(Read(y), -707);
  EXPECT_TRUE(ReportCapture::Lines().empty());
}

TEST_F(ObjectNativesTest, TargetSearchFillsTheSharedList) {
  const uint32_t t = H(tank);
  // The third word holds the low 16 bits without 2, the tank's own IFF bit. The number found is
  // not fixed here; the other natives only have to agree with it.
  const int32_t found = Call(348, {t, 0x3, 0xFFFF & ~2u, 0x11111, 0, 0});
  EXPECT_EQ(Call(347, {t}), found);
  EXPECT_EQ(Call(344, {t}), found);
  EXPECT_EQ(uint32_t(Call(346, {t, uint32_t(found)})), 0u);  // one past the end
  Call(345, {t});
  EXPECT_EQ(Call(347, {t}), 0);
  // The list is shared by all callers and is not part of the world, so it is reset here for the
  // next test.
  ResetTargetList();
}

TEST_F(ObjectNativesTest, VisibilityDirectionAndRemoval) {
  const uint32_t t = H(tank), u = H(turret);
  // Both the present and the previous mask are cleared, so the bit read below can only come from
  // the native.
  tank->SetSeenMask(0);
  tank->m_nPrevSeen = 0;
  Call(847, {t, 1u << 2});  // SetSeenByMask: blue's bit
  // The result is the seen mask cut down by the argument: 4 & 0xFFFF is 4, while red's bit, 2,
  // gives 0.
  EXPECT_EQ(Call(462, {t, 0xFFFF}), 1 << 2);
  EXPECT_EQ(Call(462, {t, 1 << 1}), 0);
  {
    ReportCapture capture;
    EXPECT_EQ(Call(462, {0, 0xFFFF}), 0);
    // Here the receiver is good and the argument 0 is what gets refused; the report still prints
    // the receiver's handle, not the argument.
    EXPECT_EQ(Call(463, {t, 0}), 0);
    char line[64];
    std::snprintf(line, sizeof line, "ZC error -> IsVisibleForPlayer(%08X)\n", t);
    EXPECT_EQ(ReportCapture::Lines(), (std::vector<std::string>{"ZC error -> IsVisibleForPlayer(00000000)\n", line}));
  }
  // A new heading on the grid keeps the place.
  const CPosition before = turret->m_Pos;
  Call(488, {u, 200});
  EXPECT_EQ(turret->m_Dir.heading, 200);
  EXPECT_EQ(turret->m_Pos, before);
  EXPECT_EQ(Call(856, {t}), 0);  // no kind bits in the record
  // Removal takes the object off the map; its handle then names nothing.
  turret->AddRef();
  // The extra reference taken above keeps the turret's memory valid, so its flags can be read
  // after it has left the map. The handle is tested only after that reference is dropped.
  Call(486, {u});
  EXPECT_EQ(turret->m_nFlags & OBJ_ON_GRID, 0u);
  turret->Release();
  EXPECT_EQ(Call(424, {u}), 0);
  // A kill of a live object on the map.
  tank->AddRef();
  Call(487, {t});
  EXPECT_EQ(tank->m_nFlags & OBJ_LIVE, 0u);
  tank->Release();
}

// Alternate fire switches the unit's flag and its weapon; the give-way flag
// is set by 0 and cleared by any other value; lights are mode 2.
TEST_F(ObjectNativesTest, ModeSwitches) {
  ASSERT_NE(gun, nullptr);
  const uint32_t t = H(tank);
  Call(332, {t, 1});  // SetAlternateFireMode
  EXPECT_NE(tank->m_nFlags & UNIT_ALTERNATE_FIRE, 0u);
  // The unit and its cannon each have their own flag, and the native must keep the two in step
  // both ways.
  EXPECT_NE(gun->m_nCannonFlags & CANNON_ALTERNATE, 0);
  Call(332, {t, 0});
  EXPECT_EQ(tank->m_nFlags & UNIT_ALTERNATE_FIRE, 0u);
  EXPECT_EQ(gun->m_nCannonFlags & CANNON_ALTERNATE, 0);
  Call(290, {t, 0});  // SetObjectFlag80000
  EXPECT_NE(tank->m_nFlags & UNIT_NUDGE_BLOCKED, 0u);
  Call(290, {t, 7});
  EXPECT_EQ(tank->m_nFlags & UNIT_NUDGE_BLOCKED, 0u);
  Call(334, {t, 1});  // SetLightsMode
  EXPECT_EQ(tank->GetAnimationMode(), 2);
  Call(334, {t, 0});
  EXPECT_EQ(tank->GetAnimationMode(), 1);

  // No effect can be looked at without a receiver; the check is the one inside Call, that the
  // native returns normally with its stack balanced.
  for (int32_t index : {332, 290, 334}) Call(index, {0, 1});  // no receiver: nothing
}
