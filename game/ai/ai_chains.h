// Small pure functions the computer player's managers share: the
// transformation chains of object types, the kinds and abilities that fight
// a type, the platoon kind match and the time a unit needs to destroy an
// object. They read parameter records only and change nothing.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

class CStoreable;
class CAIObjectType;
class CAIPlatoon;

// Answer of the chain and kill-time functions when there is none.
constexpr int32_t kAIChainNone = 0x7FFFFFFF;

// The queen type a type is bred from (0 when none).
ParamID AIQueenTypeOf(ParamID type);
// Units one transformation from `from` to `to` gives.
int32_t AIUnitsPerTransformation(ParamID from, ParamID to);
// The next type on the chain from `from` toward `to`; 0 when none.
ParamID AINextTypeToward(ParamID from, ParamID to);
// Transformation steps from `from` to `to`; kAIChainNone when none lead there.
int32_t AITransformationSteps(ParamID from, ParamID to);

int32_t AICountCommonBits(uint32_t a, uint32_t b);
bool AIFitsPlatoonKinds(uint32_t platoonKinds, uint32_t unitKinds);
// The unit kinds that fight objects of these kinds.
uint32_t AICounterKinds(uint32_t kinds);
// The abilities that work against objects of these kinds and abilities.
uint32_t AIEffectiveAbilities(uint32_t kinds, uint32_t abilities);
// out: the counter kinds of x and x's effective abilities limited to the
// filter's; whether both are non-zero.
bool AIMatchCounterType(CAIObjectType& out, const CAIObjectType& x, const CAIObjectType& filter);

// Ticks the attacker's first cannon needs to destroy the defender with n
// attackers (armour regeneration and unit agility counted); 0 without
// either, 1 for a destroyed defender, kAIChainNone when it cannot.
int32_t AITimeToKill(CStoreable* defender, CStoreable* attacker, int32_t n);
// Seconds the platoon needs to destroy the object.
int32_t AIPlatoonKillSeconds(const CAIPlatoon* platoon, CStoreable* object);
