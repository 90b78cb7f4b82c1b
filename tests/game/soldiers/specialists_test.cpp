// Suppliers, transporters, hackers and laser units against real players,
// buildings and soldiers: their work, their refusals, their saved forms and
// their natives as compiled scripts call them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/objects/object_creation.h"
#include "game/saves/saves.h"
#include "game/script/script_native.h"
#include "game/soldiers/hacker.h"
#include "game/soldiers/laser_unit.h"
#include "game/units/specialists.h"
#include "game/units/supplier.h"
#include "game/units/transporter.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace specialists_test {

using namespace buildtest;

class SpecialistsTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    owner = AddPlayer(1);
    enemy = AddPlayer(2);
  }

  template <class T = CUnit>
  T* Unit(const char* record, int32_t cx, int32_t cy, CPlayer* player = nullptr) {
    CPlayer* p = player ? player : owner;
    auto* u = dynamic_cast<T*>(CreateObjectForPlayer(buildtest::Id(record), p, -1, 0));
    EXPECT_NE(u, nullptr) << record;
    if (!u) return nullptr;
    u->m_nHP = 100;
    CPosition pos{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
    u->CreatePosition(m_World.get(), pos, CDirection{}, 0, 0, 0);
    u->SetSeenMask(0xFFFF);
    p->AddObject(u);
    m_Held.push_back(u);
    return u;
  }

  // A soldier made for the player, not on the map.
  CUnit* Soldier(const char* record = "Rider", CPlayer* player = nullptr) {
    auto* s = dynamic_cast<CUnit*>(CreateObjectForPlayer(buildtest::Id(record), player ? player : owner, -1, 0));
    EXPECT_NE(s, nullptr);
    if (s) s->m_nHP = 100, m_Held.push_back(s);
    return s;
  }

  static uint32_t Call(int32_t index, std::vector<uint32_t> words) {
    x86::CallResult res = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(res.ok && res.stackBalanced) << index;
    return res.eax;
  }

  CPlayer* owner = nullptr;
  CPlayer* enemy = nullptr;
};

// --- suppliers ----------------------------------------------------------------------

TEST_F(SpecialistsTest, SupplierRefillsInRangeAndServesTheQueue) {
  CSupplier* s = Unit<CSupplier>("Supplier", 10, 10);
  CUnit* near = Unit("Tank", 11, 10);
  CUnit* far = Unit("Tank", 30, 10);
  const int32_t before = GetSpecialistStatistics().supplies;
  // Within the refill range (2 cells): at once, nothing queued.
  EXPECT_EQ(CheckSupplierInRange(near), 1);
  EXPECT_EQ(GetSpecialistStatistics().supplies, before + 1);
  EXPECT_TRUE(owner->m_arrSupplyWaiting.empty());
  // Farther: queued once, and beyond the supply range (10 cells) not
  // assigned.
  EXPECT_EQ(CheckSupplierInRange(far), 0);
  EXPECT_EQ(CheckSupplierInRange(far), 0);
  ASSERT_EQ(owner->m_arrSupplyWaiting.size(), 1u);
  EXPECT_EQ(s->FindSupplyTarget(), nullptr);
  // Within the supply range it is assigned; a supplier without a script
  // takes it at its search tick and refills once it stands in range.
  far->SetPosition(CPosition{static_cast<uint16_t>(18 * 256 + 128), static_cast<uint16_t>(10 * 256 + 128), 1000},
                   far->m_Dir);
  EXPECT_EQ(s->FindSupplyTarget(), far);
  Tick(16);
  EXPECT_EQ(s->GetSupplyTarget(), far);
  s->SetPosition(CPosition{static_cast<uint16_t>(17 * 256 + 128), static_cast<uint16_t>(10 * 256 + 128), 1000},
                 s->m_Dir);
  Tick();
  EXPECT_EQ(s->GetSupplyTarget(), nullptr);
  EXPECT_EQ(GetSpecialistStatistics().supplies, before + 2);
  EXPECT_TRUE(owner->m_arrSupplyWaiting.empty());
}

TEST_F(SpecialistsTest, SupplierOfAnotherRaceAndDeadTargets) {
  CPlayer* other = AddPlayer(3, 2);
  CSupplier* captured = Unit<CSupplier>("Supplier", 10, 10, other);
  CUnit* tank = Unit("Tank", 11, 10, other);
  EXPECT_FALSE(captured->IsSameRaceAsOwner());
  EXPECT_EQ(CheckSupplierInRange(tank), 0);  // never refills
  EXPECT_EQ(captured->FindSupplyTarget(), nullptr);  // never assigned
  // A dead object leaves the previous target in place.
  CSupplier* s = Unit<CSupplier>("Supplier", 20, 20);
  CUnit* a = Unit("Tank", 22, 20);
  CUnit* dead = Unit("Tank", 24, 20);
  s->SetSupplyTarget(a);
  dead->m_nFlags &= ~OBJ_LIVE;
  s->SetSupplyTarget(dead);
  EXPECT_EQ(s->GetSupplyTarget(), a);
  s->SetSupplyTarget(nullptr);
  EXPECT_EQ(s->GetSupplyTarget(), nullptr);
  dead->m_nFlags |= OBJ_LIVE;
}

// --- transporters -------------------------------------------------------------------

TEST_F(SpecialistsTest, TransporterBoardsUpToItsCapacityAndUnloads) {
  CTransporter* t = Unit<CTransporter>("Transporter", 20, 20);
  CUnit* first = Soldier();
  CUnit* second = Soldier();
  EXPECT_EQ(t->CanTakeCrew(Soldier("Trooper")), 0);  // not transportable
  EXPECT_EQ(t->CanTakeCrew(Soldier("Rider", enemy)), 0);  // another player's
  ASSERT_EQ(t->CanTakeCrew(first), 1);
  t->PutCrewInside(first);
  t->PutCrewInside(second);
  EXPECT_EQ(t->m_arrPassengers.size(), 2u);
  EXPECT_TRUE(first->m_nFlags & UNIT_CARRIED);
  EXPECT_EQ(t->CanTakeCrew(Soldier()), 0);  // full
  EXPECT_EQ(CreateTransportedCrew(t, buildtest::Id("Rider"), "Rider"), nullptr);
  // Passengers stay through the ticks; unloading one puts out the last.
  Tick(3);
  EXPECT_EQ(t->m_arrPassengers.size(), 2u);
  t->PostRequest(REQUEST_UNLOAD_ONE);
  Tick();
  ASSERT_EQ(t->m_arrPassengers.size(), 1u);
  EXPECT_EQ(t->m_arrPassengers[0], first);
  EXPECT_TRUE(second->m_nFlags & OBJ_ON_GRID);
  EXPECT_FALSE(second->m_nFlags & UNIT_CARRIED);
  // A soldier leaving on its own is let go; an empty transporter refuses
  // the unload request.
  EXPECT_EQ(t->ReleaseCrew(first), 1);
  EXPECT_EQ(t->HasPassengers(), 0);
  t->PostRequest(REQUEST_UNLOAD_ALL);
  EXPECT_EQ(t->GetState(), 0);
  EXPECT_EQ(CreateTransportedCrew(t, buildtest::Id("Trooper"), "Trooper"), nullptr);
  CUnit* made = CreateTransportedCrew(t, buildtest::Id("Rider"), "Rider");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(t->m_arrPassengers.size(), 1u);
}

TEST_F(SpecialistsTest, UnloadingStopsWhereThereIsNoRoom) {
  CTransporter* t = Unit<CTransporter>("Transporter", 20, 20);
  CUnit* a = Soldier();
  CUnit* b = Soldier();
  t->PutCrewInside(a);
  t->PutCrewInside(b);
  // Walled in by rock: nobody gets out and the transporter keeps both.
  auto rock = [&](uint8_t cls) {
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx)
        m_World->m_arrTerrainBits.At(20 + dx, 20 + dy) = cls;
  };
  rock(6);
  t->Unload(1);
  EXPECT_EQ(t->m_arrPassengers.size(), 2u);
  EXPECT_FALSE(b->m_nFlags & OBJ_ON_GRID);
  rock(0);
  t->Unload(1);
  EXPECT_EQ(t->m_arrPassengers.size(), 0u);
  EXPECT_TRUE((a->m_nFlags & OBJ_ON_GRID) && (b->m_nFlags & OBJ_ON_GRID));
}

TEST_F(SpecialistsTest, PassengersDieWithTheTransporterAndTakeTheWheel) {
  CTransporter* t = Unit<CTransporter>("Transporter", 20, 20);
  CUnit* a = Soldier();
  CUnit* b = Soldier();
  t->PutCrewInside(a);
  t->PutCrewInside(b);
  // The driver is gone: the first passenger drives.
  t->ClearCrew();
  EXPECT_EQ(t->GetCrew(), a);
  ASSERT_EQ(t->m_arrPassengers.size(), 1u);
  t->KillNow(nullptr);
  EXPECT_FALSE(b->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(t->m_arrPassengers.empty());
}

// A damaged save can make a passenger's crew its own transporter: releasing
// the links ends instead of recursing for ever.
TEST_F(SpecialistsTest, ACycleOfCrewAndPassengersReleasesOnce) {
  CTransporter* t = Unit<CTransporter>("Transporter", 20, 20);
  CUnit* a = Soldier();
  t->PutCrewInside(a);
  t->PutCrewInside(Soldier());
  ASSERT_FALSE(t->m_arrPassengers.empty());
  CUnit* p = t->m_arrPassengers.back();
  p->SetCrewLink(t);
  t->ReleaseLinks();
  EXPECT_TRUE(t->m_arrPassengers.empty());
  EXPECT_EQ(p->GetCrew(), nullptr);
  EXPECT_FALSE(t->IsReleasingLinks() || p->IsReleasingLinks());
}

// --- hackers ------------------------------------------------------------------------

TEST_F(SpecialistsTest, HackerDrainsThenTakesOverAtTheThreshold) {
  CHacker* h = Unit<CHacker>("Hacker", 10, 10);
  CUnit* drone = Unit("Drone", 12, 10, enemy);
  EXPECT_FALSE(h->IsWorkable(Unit("Crewed", 12, 12, enemy)));  // needs a crew
  EXPECT_FALSE(h->IsWorkable(Unit("Tank", 12, 8, enemy)));     // no electronics
  EXPECT_FALSE(h->IsWorkable(Unit("Rider", 8, 10, enemy)));    // a soldier
  drone->m_Electronics.nValue = 60;
  ASSERT_TRUE(h->IsWorkable(drone));
  EXPECT_EQ(h->FindHackTarget(1), drone);
  const CSpecialistStatistics before = GetSpecialistStatistics();
  h->PostRequest(REQUEST_HACK, 0, 0, 0, 0, 0, 0, drone);
  EXPECT_EQ(h->GetState(), STATE_HACK_START);
  EXPECT_TRUE(h->IsWorking());
  // 60 is above the drain of 50: drained once to 10, taken over at the
  // next step; the work then runs out.
  int32_t ticks = 0;
  for (; ticks < 50 && drone->m_pPlayer != owner; ++ticks) Tick();
  EXPECT_EQ(drone->m_pPlayer, owner);
  EXPECT_EQ(drone->GetElectronics(), 100);
  EXPECT_EQ(GetSpecialistStatistics().hackSteps, before.hackSteps + 1);
  EXPECT_EQ(GetSpecialistStatistics().takeOvers, before.takeOvers + 1);
  for (ticks = 0; ticks < 50 && h->GetState() != 0; ++ticks) Tick();
  EXPECT_EQ(h->GetState(), 0);
  EXPECT_EQ(h->m_pTarget, nullptr);
  // Out of reach (4 cells): refused at once.
  CUnit* distant = Unit("Drone", 20, 10, enemy);
  h->PostRequest(REQUEST_HACK, 0, 0, 0, 0, 0, 0, distant);
  EXPECT_EQ(h->GetState(), 0);
}

TEST_F(SpecialistsTest, HackerRepairsOwnUnitsOnlyWhileTheyAreDrained) {
  CHacker* h = Unit<CHacker>("Hacker", 10, 10);
  CUnit* own = Unit("Drone", 11, 10);
  CUnit* foe = Unit("Drone", 12, 10, enemy);
  own->m_Electronics.nValue = 40;
  EXPECT_FALSE(h->IsWorkable(own));  // no loss countdown runs
  own->DrainElectronics(0, 30);
  bool isOwn = false;
  EXPECT_TRUE(h->IsWorkable(own, &isOwn));
  EXPECT_TRUE(isOwn);
  // An own unit to repair is preferred to a nearer enemy.
  foe->SetPosition(CPosition{static_cast<uint16_t>(10 * 256 + 200), static_cast<uint16_t>(10 * 256 + 128), 1000},
                   foe->m_Dir);
  EXPECT_EQ(h->FindHackTarget(1), own);
  // A hovering hacker cannot work.
  h->m_nMovementKind = MOVEMENT_HOVER;
  EXPECT_FALSE(h->IsWorkable(own));
  EXPECT_EQ(h->FindHackTarget(0), nullptr);
  h->m_nMovementKind = MOVEMENT_GROUND;
}

// --- laser units --------------------------------------------------------------------

TEST_F(SpecialistsTest, LaserChargesAtItsDockAndRunsWithinItsLength) {
  CBuilding* pad = Place("LaserPad", owner, 20, 20);
  CLaserUnit* l = Unit<CLaserUnit>("Laser", 20, 20);
  EXPECT_EQ(l->GetMaxCharge(), 5);
  EXPECT_TRUE(l->IsCharged());  // made full for its player
  EXPECT_FALSE(l->CanBeBase(Place("Plain", owner, 30, 30)));
  ASSERT_TRUE(l->CanBeLaserBase(pad));
  l->SetBase(pad);
  CPosition dock;
  uint8_t dir;
  ASSERT_EQ(l->GetDockPoint(&dock, &dir), 1);
  l->SetPosition(dock, l->m_Dir);
  EXPECT_TRUE(l->IsAtDock());
  // 4 of 5: one tick at the dock fills it and marks the display once.
  l->m_nCharge = 4;
  l->m_nFlags &= ~UNIT_DISPLAY_CHANGED;
  Tick();
  EXPECT_EQ(l->m_nCharge, 5);
  EXPECT_TRUE(l->m_nFlags & UNIT_DISPLAY_CHANGED);
  // Away from the dock it does not charge.
  l->m_nCharge = 4;
  l->SetPosition(CPosition{static_cast<uint16_t>(dock.x + 256), dock.y, dock.z}, l->m_Dir);
  Tick();
  EXPECT_EQ(l->m_nCharge, 4);
  EXPECT_FALSE(l->CanRun(0, 0, 2560, 0));  // not charged
  l->m_nCharge = 5;
  EXPECT_TRUE(l->CanRun(128, 128, 128 + 2560, 128));
  EXPECT_FALSE(l->CanRun(128, 128, 128 + 2561, 128));
  EXPECT_FALSE(l->CanRun(128, 128, 64 * 256, 128));  // off the map
  // Move orders are refused; a run empties the charge.
  EXPECT_EQ(l->GetCommandForTarget(CPosition{}, pad), 0);  // it is the base already
  l->LaserAttack(30 * 256, 20 * 256);
  EXPECT_EQ(l->m_nCharge, 0);
  EXPECT_TRUE(l->IsAttacking());
  Tick();
  EXPECT_FALSE(l->IsAttacking());  // no controller: the run ends at its first step
}

TEST_F(SpecialistsTest, PlatformMakesItsLaserUnitAtItsDock) {
  CBuilding* pad = Place("LaserPad", owner, 20, 20);
  pad->CreatePlatformUnit(buildtest::Id("Tank"), 0);  // not a laser unit: nothing
  EXPECT_TRUE(pad->m_arrCarried.IsEmpty());
  pad->CreatePlatformUnit(buildtest::Id("Laser"), 7);
  ASSERT_EQ(pad->m_arrCarried.GetSize(), 1);
  auto* l = dynamic_cast<CLaserUnit*>(pad->m_arrCarried[0].m_Object.Get());
  ASSERT_NE(l, nullptr);
  l->AddRef(), m_Held.push_back(l);
  EXPECT_TRUE(l->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(l->m_pPlayer, owner);
  EXPECT_EQ(l->GetValidBase(), pad);
  EXPECT_TRUE(l->IsAtDock());
  EXPECT_FALSE(pad->IsIdle());  // a platform carrying its unit takes no new order
}

// While the laser unit is paid for, the platform shows the part the
// unit's record names (value 104) on its "USLOT1", its animation following
// the progress; the finished unit replaces it. A cancelled order takes it
// away. An idle platform carrying nothing takes a laser unit, nothing else.
TEST_F(SpecialistsTest, PlatformShowsItsProductWhilePaidForAndTakesAUnitWhenIdle) {
  buildtest::LoadBuildingParameters({{"Laser", {{65, 4}, {104, static_cast<int32_t>(buildtest::Id("Defence"))}}}});
  const ParamID laser = buildtest::Id("Laser"), look = buildtest::Id("Defence");
  m_Slots[1]->m_AvailableUnits.Insert(laser);
  CBuilding* pad = Place("LaserPad", owner, 20, 20);
  ASSERT_EQ(pad->StartSpecialWeapon(laser, 0), 1);
  pad->StepSpecialWeaponBuilding();
  CGameObject* preview = pad->FindProductPreview(laser);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->m_nParamID, look);
  EXPECT_EQ(pad->FindProductPreview(buildtest::Id("Tank")), nullptr);
  for (int32_t i = 0; i < 20 && pad->m_nState == 21; ++i) pad->StepSpecialWeaponBuilding();
  EXPECT_EQ(pad->FindPartByID(look), -1);
  ASSERT_EQ(pad->m_arrCarried.GetSize(), 1);
  auto* made = dynamic_cast<CLaserUnit*>(pad->m_arrCarried[0].m_Object.Get());
  ASSERT_NE(made, nullptr);
  made->AddRef(), m_Held.push_back(made);

  CBuilding* cancelled = Place("LaserPad", owner, 30, 30);
  ASSERT_EQ(cancelled->StartSpecialWeapon(laser, 0), 1);
  cancelled->StepSpecialWeaponBuilding();
  ASSERT_NE(cancelled->FindProductPreview(laser), nullptr);
  EXPECT_EQ(cancelled->CancelSpecialWeapon(), 1);
  EXPECT_EQ(cancelled->FindPartByID(look), -1);

  CLaserUnit* other = Unit<CLaserUnit>("Laser", 40, 40);
  EXPECT_EQ(pad->TakeOnPlatform(other), 0);  // carries its own unit
  EXPECT_EQ(cancelled->TakeOnPlatform(Unit("Tank", 41, 40)), 0);
  ASSERT_EQ(cancelled->TakeOnPlatform(other), 1);
  ASSERT_EQ(cancelled->m_arrCarried.GetSize(), 1);
  EXPECT_EQ(cancelled->m_arrCarried[0].m_Object.Get(), other);
  EXPECT_EQ(other->GetValidBase(), cancelled);
}

// A platform holding its door open closes it before it leaves: ordered to
// fly it goes into a frame once the door is shut; lifted away and sold, it
// is sold once the door is shut. Each case in a world of its own: the
// parameters loaded for one must not outlive a platform made with the other.
class PlatformDoorTest : public SpecialistsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlatformDoorTest, ThePlatformClosesItsDoorBeforeItLeaves) {
  const bool sale = GetParam();
  const int32_t frame = static_cast<int32_t>(buildtest::Id("Frame"));
  buildtest::LoadBuildingParameters(
      {{"LaserPad", {{67, 10}, {72, 0x4000 | 0x8000 | 0x40000}, {69, frame}, {68, sale ? 0x02 : 0}}}});
  CBuilding* pad = Place("LaserPad", owner, 20, 20);
  pad->m_nGateState = 2;  // the door stands open
  if (sale) {
    EXPECT_EQ(pad->Sell(), 0);
    EXPECT_EQ(pad->m_nState, 23);
  } else {
    EXPECT_EQ(pad->FlyToNewLocation(40 * 256 + 128, 40 * 256 + 128, 0), 0);
    EXPECT_EQ(pad->m_nState, 22);
  }
  for (int32_t i = 0; i < 100 && (pad->m_nFlags & OBJ_ON_GRID); ++i) Tick();
  EXPECT_EQ(pad->m_nGateState, 0);
  EXPECT_FALSE(pad->m_nFlags & OBJ_ON_GRID) << "it left its place";
}

INSTANTIATE_TEST_SUITE_P(FlightAndSale, PlatformDoorTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sale" : "Flight"; });

TEST_F(SpecialistsTest, LaserSweepHitsWhatLiesBelowIt) {
  CBuilding* under = Place("Plain", enemy, 20, 20);
  CLaserUnit* l = Unit<CLaserUnit>("Laser", 20, 20);
  CUnit* below = Unit("Tank", 20, 20, enemy);
  CUnit* higher = Unit("Tank", 20, 20, enemy);
  l->m_Pos.z = static_cast<uint16_t>(below->m_Pos.z + 800);
  higher->m_Pos.z = static_cast<uint16_t>(l->m_Pos.z + 1);
  // A unit just beyond its radius plus half the width (128) is spared.
  CUnit* aside = Unit("Tank", 21, 20, enemy);
  aside->SetPosition(CPosition{static_cast<uint16_t>(l->m_Pos.x + aside->GetRadius() + 129), l->m_Pos.y, 1000},
                     aside->m_Dir);
  const int32_t hits = GetSpecialistStatistics().laserHits;
  l->Sweep();
  EXPECT_FALSE(below->m_nFlags & OBJ_LIVE);
  EXPECT_FALSE(under->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(higher->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(aside->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(l->m_nFlags & OBJ_LIVE);
  EXPECT_EQ(GetSpecialistStatistics().laserHits, hits + 2);
}

// --- saved forms --------------------------------------------------------------------

TEST_F(SpecialistsTest, SavedFormsRoundTripAndRefuseDamage) {
  // A unit saved on its own writes its world inside it, in this program's
  // format.
  const uint32_t version = SAVE_VERSION_TAG;
  CSupplier* s = Unit<CSupplier>("Supplier", 10, 10);
  s->SetSupplyTarget(Unit("Tank", 12, 10));
  CTransporter* t = Unit<CTransporter>("Transporter", 20, 20);
  t->PutCrewInside(Soldier());
  t->PutCrewInside(Soldier());
  CHacker* h = Unit<CHacker>("Hacker", 30, 30);
  h->SetAssignedTarget(Unit("Drone", 31, 30, enemy));
  h->m_nCountdown = 3;
  CLaserUnit* l = Unit<CLaserUnit>("Laser", 40, 40);
  l->SetBase(Place("LaserPad", owner, 40, 42));
  l->m_nCharge = 3;
  for (CUnit* u : std::vector<CUnit*>{s, t, h, l}) {
    auto* back = dynamic_cast<CUnit*>(LoadObject(SaveObject(u), version));
    ASSERT_NE(back, nullptr) << u->GetClassID();
    EXPECT_EQ(back->GetClassID(), u->GetClassID());
    EXPECT_EQ(HashOf(back), HashOf(u)) << u->GetClassID();
    back->ReleaseLinks();
    back->Release();
  }
  // Damaged fields are refused.
  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    CUnit* unit;
  } cases[] = {
      {"negative hacker countdown", [&] { h->m_nCountdown = -1; }, [&] { h->m_nCountdown = 3; }, h},
      {"negative charge", [&] { l->m_nCharge = -2; }, [&] { l->m_nCharge = 3; }, l},
      {"passenger twice", [&] { t->m_arrPassengers.push_back(t->m_arrPassengers[0]); },
       [&] { t->m_arrPassengers.pop_back(); }, t},
      {"negative grow-by", [&] { t->m_nPassengerGrowBy = -1; }, [&] { t->m_nPassengerGrowBy = 0; }, t},
  };
  for (Case& c : cases) {
    c.spoil();
    const std::vector<uint8_t> bytes = SaveObject(c.unit);
    c.mend();
    EXPECT_EQ(LoadObject(bytes, version), nullptr) << c.what;
  }
}

// --- natives ------------------------------------------------------------------------

TEST_F(SpecialistsTest, NativesCheckTheirReceiver) {
  scriptapitest::Lib();
  CSupplier* s = Unit<CSupplier>("Supplier", 10, 10);
  CTransporter* t = Unit<CTransporter>("Transporter", 20, 20);
  CHacker* h = Unit<CHacker>("Hacker", 30, 30);
  CUnit* drone = Unit("Drone", 31, 30, enemy);
  const uint32_t hs = UnitScriptHandle(s), ht = UnitScriptHandle(t), hh = UnitScriptHandle(h),
                 hd = UnitScriptHandle(drone);
  constexpr int32_t kSetSupplyTarget = 725, kFindHackTarget = 628, kHackRange = 630, kCanHack = 631,
                    kHacking = 632, kHack = 633, kHasCargo = 756, kUnloadOne = 759;
  Call(kSetSupplyTarget, {hs, hd});
  EXPECT_EQ(s->GetSupplyTarget(), drone);
  Call(kSetSupplyTarget, {ht, hd});  // not a supplier: nothing happens
  EXPECT_EQ(Call(kHackRange, {hh}), 1024u);
  EXPECT_EQ(Call(kHackRange, {hs}), 0u);
  EXPECT_EQ(Call(kCanHack, {hh, hd}), 1u);
  EXPECT_EQ(Call(kFindHackTarget, {hh, 1}), hd);
  Call(kHack, {hh, hd});
  EXPECT_EQ(Call(kHacking, {hh}), 1u);
  EXPECT_EQ(Call(kHasCargo, {ht}), 0u);
  t->PutCrewInside(Soldier());
  EXPECT_EQ(Call(kHasCargo, {ht}), 1u);
  EXPECT_EQ(Call(kHasCargo, {hh}), 0u);
  Call(kUnloadOne, {ht});
  Tick();
  EXPECT_EQ(t->HasPassengers(), 0);
}

}  // namespace specialists_test
