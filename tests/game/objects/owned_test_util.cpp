/*
 * Builds the "Tank" and "Wall" records in memory, loads them as the current parameter database and
 * makes tanks from it, so LoadTankParameters has to run before MakeTank.
 */
#include "tests/game/objects/owned_test_util.h"

#include <gtest/gtest.h>

#include "tests/game/objects/objects_test_util.h"

namespace ownedtest {

void LoadTankParameters() {
  CParamFileData data;
  objtest::FillData(data,
                    {{0, PARAM_CATEGORY_OBJECTS, {"Tank"},
                      {0x25, 0, 0, 0, 0, 0, 0, 400, 3, 5, 10, 20, 30, 0, 0, 0, 0, 12, 50, 2, 4, 100, 0, 0}},
                     {0, PARAM_CATEGORY_OBJECTS, {"Wall"}, {0x5, 0, 0, 0, 0, 0, 0, 1000}}},
                    {});
  // ASSERT_EQ returns only from this helper; the calling test carries on after a failed load.
  ASSERT_EQ(objtest::LoadFileBytes("tank.par", objtest::WriteData(data)), 1);
}

CActive* MakeTank(COwnerPlayer* player) {
  CActive* a = new CActive();
  a->SetTemplate(FindParamID("Tank"));
  a->InitForPlayer(nullptr, player);
  return a;
}

void SetTick(uint32_t tick) { HeadlessServices::SetGameTick(tick); }

}  // namespace ownedtest
