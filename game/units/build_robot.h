// CBuildRobot: the unit that carries out its player's building orders
// (order 44: x, y, direction, building type). A robot whose unit script
// does not take the order drives to the site and, once within three cells
// of it, places the construction site through the buildings' layer.
#pragma once

#include "game/units/unit.h"

struct CBuildRobotHooks {
  // Places the site for the robot's owner; 1 when it was placed. Null: the
  // order ends without a site.
  int32_t (*placeSite)(CActive* robot, ParamID type, int32_t cellX, int32_t cellY, uint8_t direction) = nullptr;
};
CBuildRobotHooks& GetBuildRobotHooks();

class CBuildRobot : public CUnit {
 public:
  uint32_t GetClassID() const override { return CLASS_BUILD_ROBOT; }
  int32_t StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) override;
  int32_t Update() override;

  // The building order the robot carries out itself, or null.
  CCommand* OwnBuildOrder() const;
  // Within reach of the order's site: the site is placed and the order ends.
  void StepBuildOrder();
};

// Registers the class with the object factory (idempotent).
void RegisterBuildRobotClass();
