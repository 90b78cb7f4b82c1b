// Transformation copulas: the building side of order 41, the phases, the
// hit-point ratio, saving, and destruction with what the copula holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/buildings/copula.h"
#include "game/objects/class_id.h"
#include "game/saves/saves.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

// Checks a building that turns into another through a copula object: the order makes the copula,
// its updates run three phases, and the new building appears on the same cell. The set-up adds the
// target record "Morphed", which ties together the source record "Morph" and the copula record
// "Copula". The tests call the copula's Update themselves instead of ticking the world, so they
// can stop at an exact point in a phase. Other cases save it in mid-phase, link two copulas in a
// ring and kill one with its building inside.
class CopulaTest : public BuildingsTest {
 public:
  void SetUp() override {
    BuildingsTest::SetUp();
    const ParamID morph = Id("Morph"), copula = Id("Copula");
    // Value 7 shows up below as the full hit points (500) and value 130 as the duration (7).
    LoadBuildingParameters({{"Morphed", {{0, 0x1025}, {7, 500}, {17, 4}, {128, static_cast<int32_t>(morph)},
                                         {129, static_cast<int32_t>(copula)}, {130, 7}}}});
  }
  // Gives the order and takes the newest entry of the owner's copula list; an order that leaves
  // the list empty yields null.
  CTransformationCopula* Start(CBuilding* b) {
    CCommand* order = new CCommand(41);
    order->m_ParamIDs[0] = Id("Morphed");
    b->SetCommand(order, 0, 0, 0);
    order->Release();
    CPlayer* owner = b->Owner();
    if (!owner || owner->m_arrCopulas.empty()) return nullptr;
    auto* c = dynamic_cast<CTransformationCopula*>(owner->m_arrCopulas.back());
    // The extra reference keeps the copula readable after it has finished and left the owner's
    // list.
    if (c) c->AddRef(), m_Held.push_back(c);
    return c;
  }
};

TEST_F(CopulaTest, PhasesLoopUntilTheDurationAndKeepTheHitPointRatio) {
  CPlayer* own = AddPlayer(1);
  CBuilding* b = Place("Morph", own, 20, 20);
  b->m_nHP = b->GetMaxHP() * 40 / 100;
  // A target of another table is ignored.
  CCommand* wrong = new CCommand(41);
  wrong->m_ParamIDs[0] = Id("Plain");
  b->SetCommand(wrong, 0, 0, 0);
  wrong->Release();
  EXPECT_TRUE(own->m_arrCopulas.empty());

  CTransformationCopula* c = Start(b);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(b->m_nFlags & BUILDING_TRANSFORMING);
  EXPECT_EQ(c->m_nHP, c->GetMaxHP() * 40 / 100);
  EXPECT_EQ(c->GetTransformDuration(), 7);
  int32_t ticks[3] = {};
  // The loop ends when the copula leaves the map; the limit of 100 stops a copula that never
  // finishes.
  for (int32_t i = 0; i < 100 && (c->m_nFlags & OBJ_ON_GRID); ++i) {
    const int32_t phase = c->m_nPhase;
    if (phase == 1) {
      EXPECT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
    }
    // Counted under the phase read before Update, so the tick that switches phase belongs to the
    // old one.
    ++ticks[phase];
    c->Update();
  }
  // Segment 0 (5 frames and the switch), two loops of segment 1 for a
  // duration of 7, segment 2.
  EXPECT_EQ(ticks[0], 6);
  // Loops are run whole: one loop of 6 ticks falls short of 7, so a second one runs to its end.
  EXPECT_EQ(ticks[1], 12);
  EXPECT_EQ(ticks[2], 6);
  EXPECT_EQ(c->GetTransformProgress(), 7);
  EXPECT_FALSE(b->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(own->m_arrCopulas.empty());
  CBuilding* made = FindBuildingOnCell(m_World.get(), 20, 20);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nParamID, Id("Morphed"));
  // The ratio is carried over, not the amount: 40 percent of 500 gives 200.
  EXPECT_EQ(made->m_nHP, 500 * 40 / 100);
  EXPECT_FALSE(made->m_nFlags & BUILDING_TRANSFORMING);
  EXPECT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
}

TEST_F(CopulaTest, SavedCopulaRoundTripsAndDamagedFormsAreRefused) {
  CPlayer* own = AddPlayer(1);
  CBuilding* b = Place("Morph", own, 20, 20);
  CTransformationCopula* c = Start(b);
  ASSERT_NE(c, nullptr);
  // Six updates finish phase 0, so nine stop three ticks into phase 1.
  for (int32_t i = 0; i < 9; ++i) c->Update();
  ASSERT_EQ(c->m_nPhase, 1);
  c->m_bFootprintReserved = 1;
  const std::vector<uint8_t> bytes = SaveObject(c);
  CSerializable* loaded = LoadObject(bytes, SAVE_VERSION_TAG);
  auto* copy = dynamic_cast<CTransformationCopula*>(loaded);
  ASSERT_NE(copy, nullptr);
  m_Held.push_back(copy);
  EXPECT_EQ(HashOf(copy), HashOf(c));
  // Damaged fields are refused; so are cut-off forms.
  struct {
    const char* what;
    void (*spoil)(CTransformationCopula*);
  } damaged[] = {
      {"phase", [](CTransformationCopula* x) { x->m_nPhase = 3; }},
      {"on ground", [](CTransformationCopula* x) { x->m_bOnGround = 2; }},
      {"footprint", [](CTransformationCopula* x) { x->m_bFootprintReserved = -1; }},
      {"results with the object held", [](CTransformationCopula* x) { x->m_nPhase = 2; }},
  };
  // Each case spoils the live copula, saves it and restores it before loading, so just one field
  // is wrong at a time. Phase 2 is a valid number in itself; it is refused because the object is
  // still held.
  for (const auto& d : damaged) {
    const uint8_t phase = c->m_nPhase;
    const int32_t ground = c->m_bOnGround, reserved = c->m_bFootprintReserved;
    d.spoil(c);
    const std::vector<uint8_t> badBytes = SaveObject(c);
    c->m_nPhase = phase, c->m_bOnGround = ground, c->m_bFootprintReserved = reserved;
    CSerializable* r = LoadObject(badBytes, SAVE_VERSION_TAG);
    EXPECT_EQ(r, nullptr) << d.what;
    if (auto* g = dynamic_cast<CGameObject*>(r)) g->ReleaseLinks(), g->Release();
  }
  // The step gives at most seven lengths, from empty upwards and all shorter than the whole; 100
  // bytes would be cut at 0, 15, 30 and so on to 90.
  for (size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 7 + 1) {
    CSerializable* r = LoadObject(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)),
                                  SAVE_VERSION_TAG);
    EXPECT_EQ(r, nullptr) << cut;
    if (auto* g = dynamic_cast<CGameObject*>(r)) g->ReleaseLinks(), g->Release();
  }
}

TEST_F(CopulaTest, CopulasHoldingEachOtherReleaseTheirLinksOnce) {
  // A damaged save can make two copulas each other's results.
  CPlayer* own = AddPlayer(1);
  CTransformationCopula* a = Start(Place("Morph", own, 20, 20));
  CTransformationCopula* b = Start(Place("Morph", own, 40, 40));
  ASSERT_TRUE(a && b);
  a->m_arrResults.Add(b);
  b->m_arrResults.Add(a);
  a->m_nFlags &= ~OBJ_ON_GRID;
  b->m_nFlags &= ~OBJ_ON_GRID;
  // Called on one copula alone, it must empty the other as well and stop when the ring leads back
  // to the first.
  a->ReleaseLinks();
  EXPECT_EQ(a->m_arrResults.GetSize(), 0);
  EXPECT_EQ(b->m_arrResults.GetSize(), 0);
  EXPECT_EQ(a->m_pObject, nullptr);
}

TEST_F(CopulaTest, DestroyingTheCopulaDestroysTheBuildingInside) {
  CPlayer* own = AddPlayer(1);
  CBuilding* b = Place("Morph", own, 20, 20);
  CTransformationCopula* c = Start(b);
  ASSERT_NE(c, nullptr);
  for (int32_t i = 0; i < 8; ++i) c->Update();
  ASSERT_EQ(c->m_nPhase, 1);
  // Off the map but still live: during the loop phase the copula holds the building.
  EXPECT_FALSE(b->m_nFlags & OBJ_ON_GRID);
  EXPECT_TRUE(b->m_nFlags & OBJ_LIVE);
  c->Kill(nullptr, nullptr, 0, 0);
  EXPECT_FALSE(b->m_nFlags & OBJ_LIVE);
  EXPECT_EQ(std::find(own->m_arrBuildings.begin(), own->m_arrBuildings.end(), b), own->m_arrBuildings.end());
  EXPECT_EQ(c->m_pObject, nullptr);
  EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
  EXPECT_TRUE(own->m_arrCopulas.empty());
}

}  // namespace buildtest
