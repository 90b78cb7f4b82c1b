// Which template of a building AI type the base builder keeps, and the
// units exit that plugs into one host table: a template that names its
// type (value 73) keeps it against later ones that only their kind puts
// there; such an exit is wanted once a building of its host's table stands.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_order.h"
#include "game/ai/ai_player.h"
#include "game/movement/unit_air.h"
#include "game/objects/order_types.h"
#include "tests/game/ai/ai_base_fixture.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace ai_base_kinds_test {

using buildtest::LoadBuildingParameters;

class AIBaseKindsTest : public aibasetest::BaseBuilderTest {
 public:
  std::string Kept(int32_t type) const {
    const CAIBuildPlace* p = m_AI->m_pBase->GetPlace(type);
    for (const char* name : {"Plant", "Plant0", "Socketed", "Hall", "Station"})
      if (p && p->m_nParamID == buildtest::Id(name)) return name;
    return p ? "?" : "none";
  }
  int32_t Queued(int32_t type) const { return m_AI->CountOrders(eCommandPlayerBuildBuilding, type, 0, INT32_MIN); }
};

// Three power plants (type 15 by their kind): "Socketed" and "Plant0" may
// name the type in value 73, "Plant" never does. The player offers them in
// the order Socketed, Plant, Plant0.
TEST_F(AIBaseKindsTest, ATemplateThatNamesItsTypeKeepsItAgainstOnesOnlyTheirKindPutsThere) {
  struct Case {
    bool socketedNames, plant0Names;
    const char* kept;
  };
  const Case cases[] = {
      {false, false, "Plant0"},    // equal standing: the last of the list
      {true, false, "Socketed"},   // the named one, though two come after it
      {true, true, "Plant0"},      // both named: the last of them
      {false, true, "Plant0"},
  };
  for (const Case& c : cases) {
    std::map<std::string, buildtest::Values> values{
        {"Socketed", {{67, 1}, {102, 60}, {103, 10}}}, {"Plant0", {{67, 1}, {102, 50}}}};
    if (c.socketedNames) values["Socketed"][73] = AI_POWER_PLANT;
    if (c.plant0Names) values["Plant0"][73] = AI_POWER_PLANT;
    LoadBuildingParameters(values);
    Builder({"Socketed", "Plant", "Plant0"});
    EXPECT_EQ(Kept(AI_POWER_PLANT), c.kept) << c.socketedNames << c.plant0Names;
    // Withdrawn, the named template leaves its type to the others again.
    if (std::string(c.kept) == "Socketed") {
      m_Player->m_pGamePlayer->m_AvailableBuildings.Remove(buildtest::Id("Socketed"));
      m_AI->m_pBase->RefreshTemplates();
      EXPECT_EQ(Kept(AI_POWER_PLANT), "Plant0");
    }
    TearDown();
    SetUp();
  }
}

// "Exit" is a units exit that plugs into the station's table only (flag
// 0x40, value 71): a hall does not want it, a station does, once; a
// second waits until the base has more than 25 objects.
TEST_F(AIBaseKindsTest, AnExitForOneHostTableIsWantedOnceABuildingOfThatTableStands) {
  LoadBuildingParameters({{"Exit", {{67, 4}, {68, 0x40}, {71, static_cast<int32_t>(buildtest::Id("Station"))}}}});
  CAIBaseBuilder* base = Builder({"Hall", "Station", "Exit"});
  ASSERT_NE(base->GetPlace(AI_UNITS_EXIT), nullptr);
  ASSERT_NE(Place("Hall", m_Player, 20, 20), nullptr);
  base->ChooseBuildings();
  EXPECT_EQ(Queued(AI_UNITS_EXIT), 0) << "a hall has no socket for it";
  ASSERT_NE(Place("Station", m_Player, 30, 20), nullptr);
  base->ChooseBuildings();
  EXPECT_EQ(Queued(AI_UNITS_EXIT), 1) << "the station's units leave through it";
  base->ChooseBuildings();
  EXPECT_EQ(Queued(AI_UNITS_EXIT), 1) << "one on order: no second";
}

}  // namespace ai_base_kinds_test
