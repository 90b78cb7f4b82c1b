#include "game/units/build_robot.h"

#include "game/objects/object_factory.h"

void RegisterBuildRobotClass() { static CObjectFactoryRegistration<CBuildRobot> registration(CLASS_BUILD_ROBOT); }
