// A unit cloned or transformed inside a transformation copula: the requests'
// refusals, where the results appear, the hit-point ratio, the unit states
// around the copula's phases, and the clone and transformation buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/Misc/language.h"
#include "game/buildings/copula.h"
#include "game/objects/command_buttons.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/players/player_services.h"
#include "game/units/unit.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/script/compiled_script.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace buildtest {

class UnitTransformTest : public BuildingsTest {
 public:
  // The tank may be cloned (5 ticks) inside `copula`; a twin is made from a
  // tank (three at a time, 4 ticks) and "Plain" is a building a tank turns
  // into (4 ticks).
  void Load(const char* copula, Values tank = {}, Values twin = {}) {
    const ParamID tankId = Id("Tank"), copulaId = Id(copula);
    Values t = {{67, 0x10}, {91, 5}, {93, static_cast<int32_t>(copulaId)}};
    for (const auto& [k, v] : tank) t[k] = v;
    Values w = {{89, static_cast<int32_t>(tankId)}, {90, 3}, {92, 4}, {94, static_cast<int32_t>(Id("SlotCopula"))}};
    for (const auto& [k, v] : twin) w[k] = v;
    LoadBuildingParameters({{"Tank", t},
                            {"Twin", w},
                            {"Plain", {{128, static_cast<int32_t>(tankId)}, {129, static_cast<int32_t>(copulaId)},
                                       {130, 4}}}});
  }
  CUnit* Unit(CPlayer* owner, int32_t cx, int32_t cy) {
    CUnit* u = PlaceFullUnit(m_World.get(), owner, Id("Tank"), cx, cy);
    EXPECT_NE(u, nullptr);
    if (u) m_Held.push_back(u);
    return u;
  }
  CTransformationCopula* CopulaOf(CPlayer* owner) {
    return owner->m_arrCopulas.empty() ? nullptr : dynamic_cast<CTransformationCopula*>(owner->m_arrCopulas.back());
  }
  // Ticks until the owner has no copula left; the copula's hit points are
  // halved once it stands on the map.
  void RunCopula(CPlayer* owner, bool halve = false) {
    for (int32_t i = 0; i < 200; ++i) {
      if (CTransformationCopula* c = CopulaOf(owner); c && halve && c->m_nHP == c->GetMaxHP()) c->m_nHP /= 2;
      Tick();
      if (owner->m_arrCopulas.empty()) break;
    }
  }
  std::vector<CUnit*> UnitsOf(ParamID type, CUnit* except = nullptr) {
    std::vector<CUnit*> out;
    for (int32_t by = 0; by < m_World->GetBlocksY(); ++by)
      for (int32_t bx = 0; bx < m_World->GetBlocksX(); ++bx)
        for (CStoreable* o = m_World->GetBlockHead(bx, by); o; o = o->m_pNext)
          if (auto* u = dynamic_cast<CUnit*>(o); u && u != except && u->m_nParamID == type)
            if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
    for (CUnit* u : out) u->AddRef(), m_Held.push_back(u);
    return out;
  }
};

TEST_F(UnitTransformTest, CloneAppearsAtTheFirstSlotOrUpAndLeftAndTakesTheCopulasDamage) {
  struct {
    const char* copula;
    int32_t dx, dy;
  } cases[] = {{"SlotCopula", 0, 256}, {"Copula", -64, -64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copula);
    Load(c.copula);
    CPlayer* own = AddPlayer(1);
    CUnit* tank = Unit(own, 20, 20);
    tank->PostRequest(REQUEST_CLONE);
    EXPECT_EQ(tank->GetState(), 10);
    EXPECT_TRUE(tank->IsBeingCloned());
    RunCopula(own, true);
    ASSERT_TRUE(own->m_arrCopulas.empty());
    std::vector<CUnit*> clones = UnitsOf(Id("Tank"), tank);
    ASSERT_EQ(clones.size(), 1u);
    EXPECT_EQ(clones[0]->m_Pos.x - tank->m_Pos.x, c.dx);
    EXPECT_EQ(clones[0]->m_Pos.y - tank->m_Pos.y, c.dy);
    // The copula stood at half its hit points: so do both.
    EXPECT_EQ(tank->m_nHP, 50);
    EXPECT_EQ(clones[0]->m_nHP, 50);
    EXPECT_TRUE(tank->m_nFlags & OBJ_ON_GRID);
    // They unfold, leave and are idle again; the copula's cell is free.
    Tick(3);
    EXPECT_EQ(tank->GetState(), 0);
    EXPECT_EQ(clones[0]->GetState(), 0);
    EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
    TearDown();
    SetUp();
  }
}

TEST_F(UnitTransformTest, RefusedRequestsLeaveTheUnitIdleWithoutCopula) {
  Load("SlotCopula");
  const ParamID other = Id("Morph");  // a building type of another table
  struct {
    const char* what;
    Values tank;
    int32_t request;
    ParamID target;
    int32_t carried;
  } cases[] = {
      {"store one below its capacity", {{83, 10}}, REQUEST_CLONE, 0, 9},
      {"not clonable", {{67, 0}}, REQUEST_CLONE, 0, 0},
      {"no copula type", {{93, 0}}, REQUEST_CLONE, 0, 0},
      {"transform with the store short", {{83, 10}}, REQUEST_TRANSFORM, Id("Twin"), 9},
      {"target of another table", {}, REQUEST_TRANSFORM, other, 0},
      {"target record out of range", {}, REQUEST_TRANSFORM, (Id("Twin") & 0xFFFF0000u) | 0x7FFF, 0},
      {"target table 0", {}, REQUEST_TRANSFORM, 5, 0},
      {"not an active type", {}, REQUEST_TRANSFORM, Id("Ore"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load("SlotCopula", c.tank);
    CPlayer* own = AddPlayer(1);
    CUnit* tank = Unit(own, 20, 20);
    tank->m_nCarriedResources = c.carried;
    tank->PostRequest(c.request, 0, 0, 0, 0, 0, c.target);
    EXPECT_EQ(tank->GetState(), 0);
    EXPECT_EQ(tank->m_pTransformBuilding, nullptr);
    EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
    TearDown();
    SetUp();
  }
}

TEST_F(UnitTransformTest, UnitLimitRoomIsAskedForTheCloneAndForTheUnitsATransformationAdds) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  // The owner's limit counts every unit at 5.
  const int32_t price = 5;
  CPlayerServices services = GetPlayerServices();
  services.unitPrice = [](CActive*, int32_t) { return 5; };
  SetPlayerServices(services);
  own->ForceUseUnitLimit(1);
  const int32_t counted = own->GetUnitsCounted();
  // Three twins for one tank: room for two more tanks' price.
  struct {
    int32_t room;
    bool clone, twins;
  } cases[] = {{price - 1, false, false}, {price, true, false}, {2 * price, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    own->SetBaseUnitLimit(counted + c.room);
    EXPECT_EQ(tank->CanStartCloning() != 0, c.clone);
    EXPECT_EQ(tank->CanTransformInto(Id("Twin"), 1) != 0, c.twins);
    EXPECT_TRUE(tank->CanTransformInto(Id("Twin"), 0));
    // A building target asks no room.
    EXPECT_TRUE(tank->CanTransformInto(Id("Plain"), 1));
  }
}

TEST_F(UnitTransformTest, ThreeResultsTakeTheTwoSlotsThenTheRowPlace) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_TRANSFORM, 0, 0, 0, 0, 0, Id("Twin"));
  ASSERT_EQ(tank->GetState(), 14);
  EXPECT_TRUE(tank->IsBeingTransformed());
  // The copula's cell is reserved before it stands on the map.
  EXPECT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
  RunCopula(own, true);
  EXPECT_FALSE(tank->m_nFlags & OBJ_LIVE);
  std::vector<CUnit*> twins = UnitsOf(Id("Twin"));
  ASSERT_EQ(twins.size(), 3u);
  const int32_t x = 20 * 256 + 128, y = 20 * 256 + 128;
  std::vector<std::pair<int32_t, int32_t>> places;
  for (CUnit* t : twins) {
    places.emplace_back(t->m_Pos.x - x, t->m_Pos.y - y);
    EXPECT_EQ(t->m_nHP, 40);  // half of 80
    EXPECT_EQ(t->m_pPlayer, own);
  }
  std::sort(places.begin(), places.end());
  // USLOT1 (0, 256), USLOT2 (256, 0); the third on the second row (0, 42).
  EXPECT_EQ(places, (std::vector<std::pair<int32_t, int32_t>>{{0, 42}, {0, 256}, {256, 0}}));
  Tick(3);
  for (CUnit* t : twins) EXPECT_EQ(t->GetState(), 0);
}

TEST_F(UnitTransformTest, UnitTurnsIntoABuildingWhereItStood) {
  Load("Copula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_TRANSFORM, 0, 0, 0, 0, 0, Id("Plain"));
  ASSERT_EQ(tank->GetState(), 14);
  RunCopula(own);
  EXPECT_FALSE(tank->m_nFlags & OBJ_LIVE);
  CBuilding* made = FindBuildingOnCell(m_World.get(), 20, 20);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nParamID, Id("Plain"));
  EXPECT_EQ(made->m_pPlayer, own);
  EXPECT_FALSE(made->m_nFlags & BUILDING_TRANSFORMING);
  EXPECT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
}

TEST_F(UnitTransformTest, ANewRequestWhileEnteringReleasesTheReservedCopula) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_CLONE);
  ASSERT_EQ(tank->GetState(), 10);
  ASSERT_TRUE(*m_World->OccupancyAt(20, 20) & 1);
  tank->SetState(0);
  tank->PostRequest(REQUEST_STOP);
  EXPECT_EQ(tank->m_pTransformBuilding, nullptr);
  EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
  EXPECT_TRUE(own->m_arrCopulas.empty());
}

TEST_F(UnitTransformTest, DestroyingTheCopulaKillsTheUnitInside) {
  Load("SlotCopula");
  CPlayer* own = AddPlayer(1);
  CUnit* tank = Unit(own, 20, 20);
  tank->PostRequest(REQUEST_CLONE);
  for (int32_t i = 0; i < 20 && !(tank->GetState() == 11 && !(tank->m_nFlags & OBJ_ON_GRID)); ++i) Tick();
  CTransformationCopula* c = CopulaOf(own);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->m_nPhase, 1);
  c->AddRef(), m_Held.push_back(c);
  ASSERT_NE(std::find(own->m_arrUnits.begin(), own->m_arrUnits.end(), tank), own->m_arrUnits.end());
  c->Kill(nullptr, nullptr, 0, 0);
  EXPECT_FALSE(tank->m_nFlags & OBJ_LIVE);
  EXPECT_FALSE(*m_World->OccupancyAt(20, 20) & 1);
  EXPECT_TRUE(UnitsOf(Id("Tank"), tank).empty());
  // The owner lists it no more, so losing it can end the owner's game.
  EXPECT_EQ(std::find(own->m_arrUnits.begin(), own->m_arrUnits.end(), tank), own->m_arrUnits.end());
}


// The clone button names the unit's own type; the transformation buttons
// take the owner's unit versions, then the types it may build, on one
// position counter from the entry's value, each with its icon (the entry's
// own when the target has none) and its texts: the description keeps the
// "<p/>" line rule for the research still required. A unit of a type that
// transforms only in pairs shows every target disabled with the reason
// appended while it is alone, and enabled once a partner is there.
TEST_F(UnitTransformTest, CloneAndTransformButtonsShareTheirTextRulesAndOnePositionCounter) {
  const int32_t tankId = static_cast<int32_t>(Id("Tank"));
  // Clonable, transformable, only in pairs.
  LoadBuildingParameters({{"Tank", {{67, 0x10 | 0x20 | 0x40}, {95, 55}}},
                          {"Twin", {{89, tankId}, {96, 77}}},
                          {"Glider", {{89, tankId}, {96, 0}}},
                          {"Plain", {{128, tankId}, {131, 88}}}});
  const std::vector<uint8_t> file = BuildLanguageFile(
      LANGUAGE_KIND_PLAIN,
      {{"translateTank", u"Tank"}, {"translateDescriptionTank", u"Heavy"}, {"translateTwin", u"Twin"},
       {"translateDescriptionTwin", u"Pair"}, {"translatePlain", u"Plain"}, {"translateDescriptionPlain", u"Flat"},
       {"translateCloneUnitFormat", u"Clone %s"}, {"translateCloneUnitNameDescriptionFormat", u"%s: %s"},
       {"translateTransformUnitToFormat", u"Become %s"},
       {"translateTransformUnitNameDescriptionFormat", u"%s<p/>%s"},
       {"translateCantTransformSingleUnitInfo", u"Needs a partner"}},
      {});
  ReadLanguageFile(file.data(), file.size());
  SetTranslateCallback([](CWString& out, const char* key) { TranslateKey(out, key); });
  const CommandButtonHooks saved = GetCommandButtonHooks();
  CommandButtonHooks hooks = saved;
  hooks.requiredResearch = [](ParamID id, CWString& text) {
    if (id != Id("Twin")) return false;
    text.Append(CWString(u"Armour\nEngines"));
    return true;
  };
  SetCommandButtonHooks(hooks);

  CPlayer* own = AddPlayer(1);
  CGamePlayer* gp = own->GetGamePlayer();
  ASSERT_NE(gp, nullptr);
  gp->m_UnitTypes.Insert(Id("Twin"));
  gp->m_UnitTypes.Insert(Id("Glider"));
  gp->m_UnitTypes.Insert(Id("Tank"));  // a version of no transformation
  gp->m_AvailableBuildings.Insert(Id("Plain"));
  CUnit* tank = Unit(own, 20, 20);
  ASSERT_NE(tank, nullptr);
  scriptapitest::Lib();
  CScriptModule* module = scripttest::CompileModule(
      "entry 40 Clone(int order) [title 3 \"translateCloneUnit\", value 6] { return 0; }\n"
      "entry 41 Transform(int order, int target) [title 9 \"translateTransformUnit\", value 10] { return 0; }\n",
      ZscDefaultLibrary());
  ASSERT_NE(module, nullptr);
  tank->SetScript(module);
  CScriptModule::Release(module);
  ASSERT_NE(tank->GetScript(), nullptr);

  // Unit versions in list order, then the buildable types.
  std::vector<ParamID> units = {Id("Twin"), Id("Glider")};
  std::sort(units.begin(), units.end());
  const auto iconOf = [](ParamID id) { return id == Id("Twin") ? 77 : 9; };
  const auto descriptionOf = [](ParamID id, const char16_t* single) {
    std::u16string d = id == Id("Twin") ? u"Twin<p/>Pair<br>Armour<br>Engines" : u"";
    if (single) d += (id == Id("Twin") ? u"<br>" : u"\n") + std::u16string(single);
    return d;
  };
  const auto titleOf = [](ParamID id) { return id == Id("Twin") ? u"Become Twin" : u"Become translateGlider"; };
  for (const bool pairsOnly : {true, false}) {
    SCOPED_TRACE(pairsOnly ? "alone" : "with a partner");
    if (!pairsOnly) {
      ASSERT_NE(Unit(own, 30, 30), nullptr);
    }
    CCommandButtonList list;
    tank->FillCommandButtons(list);
    std::vector<const CCommandButton*> transforms;
    const CCommandButton* clone = nullptr;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
      if (list[i].nType == 41) transforms.push_back(&list[i]);
      if (list[i].nType == 40) clone = &list[i];
    }
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->texts[0] == CWString(u"Clone Tank"));
    EXPECT_TRUE(clone->texts[2] == CWString(u"Tank: Heavy"));
    EXPECT_EQ(clone->nIcon, 55);  // value 95 of the unit's record
    EXPECT_EQ(clone->nKey2, tankId);
    EXPECT_EQ(ButtonSlot(*clone), 6);
    EXPECT_EQ(clone->nFlag, 0);  // ready: nothing to store first, no unit limit

    ASSERT_EQ(transforms.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      const CCommandButton& b = *transforms[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(ParamID(b.nKey2), units[i]);
      EXPECT_EQ(b.nIcon, iconOf(units[i]));
      EXPECT_TRUE(b.texts[0] == CWString(titleOf(units[i])));
      EXPECT_TRUE(b.texts[2] == CWString(descriptionOf(units[i], pairsOnly ? u"Needs a partner" : nullptr).c_str()))
          << b.texts[2].ToNarrow().c_str();
    }
    const CCommandButton& plain = *transforms[2];
    EXPECT_EQ(ParamID(plain.nKey2), Id("Plain"));
    EXPECT_EQ(plain.nIcon, 88);
    EXPECT_TRUE(plain.texts[0] == CWString(u"Become Plain"));
    EXPECT_TRUE(plain.texts[2] ==
                CWString(pairsOnly ? u"Plain<p/>Flat<br>Needs a partner" : u"Plain<p/>Flat"));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(transforms[i]->nExtra[1], 10 + int32_t(i)) << i;
      EXPECT_EQ(transforms[i]->nExtra[0], -1) << i;
      EXPECT_EQ(transforms[i]->nFlag, pairsOnly ? 1 : 0) << i;
      EXPECT_TRUE(transforms[i]->texts[1].IsEmpty()) << i;
    }
  }
  SetCommandButtonHooks(saved);
  SetTranslateCallback(nullptr);
}

}  // namespace buildtest
