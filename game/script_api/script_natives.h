// Native bodies of this library that other code (tests, benches, the
// subsystems that complete a group) may call directly.
#pragma once

#include <cstdint>

#include "game/script/script_native.h"

namespace ScriptGeneral {
int32_t Sqrt(int32_t n);
// 0 for n <= 0 (state untouched), else the next draw of random stream 1 mod n.
int32_t Rand(int32_t n);
void SerializeInt(uint32_t var);
int32_t DebugValue();
void TraceObject(uint32_t handle);
void DebugObject(uint32_t handle);
void TraceInt(int32_t a);
void DebugInt(int32_t a);
void Trace(ScriptText s);
void DebugString(ScriptText s);
}  // namespace ScriptGeneral

namespace ScriptHandleHooks {
void IgnoreSerialize(uint32_t word);  // world and mission
void PlayerSerialize(uint32_t var);
void PlayerAddRef(uint32_t handle);
void PlayerRelease(uint32_t handle);
void UnitSerialize(uint32_t var);
uint32_t UnitAddRef(uint32_t handle);
void UnitRelease(uint32_t handle);
}  // namespace ScriptHandleHooks

// A coordinate of the unit-order natives: 256 or less is a cell number and
// becomes the cell's centre in map units; larger values are map units.
int32_t ScriptOrderCoordinate(int32_t value);
