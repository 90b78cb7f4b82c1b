// The movement layer's wiring: one controller maker for every movement kind,
// installed and taken out with the layer.
#include <gtest/gtest.h>

#include <memory>

#include "game/movement/movement_wiring.h"
#include "game/movement/unit_air.h"
#include "game/movement/unit_land.h"
#include "game/objects/class_id.h"
#include "game/units/unit.h"

namespace movement_wiring_test {

TEST(MovementWiringTest, EachMovementKindGetsItsControllerAndOtherKindsNone) {
  struct Case {
    const char* name;
    int32_t kind;
    uint32_t classId;  // 0: no controller
  } cases[] = {
      {"ground", MOVEMENT_GROUND, 0x202},
      {"hovering", MOVEMENT_HOVER, CLASS_UNIT_AIR},
      {"winged", MOVEMENT_WINGED, CLASS_UNIT_AIR_PLANE},
      {"next kind", MOVEMENT_WINGED + 1, 0},
      {"negative", -1, 0},
  };
  for (const Case& c : cases) {
    // The unique_ptr owns what the maker returns, so each controller is freed at the end of its
    // round.
    std::unique_ptr<CUnitMovement> made(CreateMovementController(c.kind, 60, 40, 16));
    if (!c.classId) {
      EXPECT_EQ(made, nullptr) << c.name;
      continue;
    }
    // ASSERT leaves the test here, since the next line dereferences the pointer.
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(made->GetClassID(), c.classId) << c.name;
  }
}

TEST(MovementWiringTest, InstallFillsTheUnitsControllerEntryAndUninstallEmptiesIt) {
  CUnitHooks& hooks = GetUnitHooks();
  // A copy, while hooks refers to the shared entries. The last line writes it back so that later
  // tests find the hooks as they were; the checks between are EXPECTs, which let the test run on
  // to that line after a failure.
  const CUnitHooks before = hooks;
  // Emptied first, so a maker found afterwards must come from the install.
  hooks.createController = nullptr;
  InstallMovement();
  EXPECT_EQ(hooks.createController, CreateMovementController);
  // Installing twice keeps the one maker.
  InstallMovement();
  EXPECT_EQ(hooks.createController, CreateMovementController);
  UninstallMovement();
  EXPECT_EQ(hooks.createController, nullptr);
  EXPECT_EQ(hooks.isLanded, nullptr);
  hooks = before;
}

}  // namespace movement_wiring_test
