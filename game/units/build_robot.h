// CBuildRobot: the unit that carries out its player's building orders. Its
// building work is its unit script's (order 44); the class marks the unit
// for the players' robot choice and keeps the unit's saved form.
#pragma once

#include "game/units/unit.h"

class CBuildRobot : public CUnit {
 public:
  uint32_t GetClassID() const override { return CLASS_BUILD_ROBOT; }
};

// Registers the class with the object factory (idempotent).
void RegisterBuildRobotClass();
