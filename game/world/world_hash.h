// The world-state hash: one 64-bit value over everything a save of a world
// holds (the world's fields and grids, every map object's saved fields in
// the world's order, the random streams) and what later subsystems add
// through their hooks. Runs every tick when asked; the console command
// "world_hash" prints it, the variable "world_hash_log" writes it per tick.
#pragma once

#include <cstdint>

class CWorld;
class CStateHash;

// Adds a subsystem's state (players, session, AI ...) to every world hash,
// after the world's own state. Up to 32 hooks; 0 when full or already added.
using WorldHashHook = void (*)(const CWorld* world, CStateHash& hash);
int AddWorldHashHook(WorldHashHook hook);
void RemoveWorldHashHook(WorldHashHook hook);

uint64_t ComputeWorldHash(const CWorld* world);

// Where per-tick hash lines go while "world_hash_log" is set; null restores
// the default, the file "WorldHash.log" in the output folder.
using WorldHashLogSink = void (*)(const char* line);
void SetWorldHashLogSink(WorldHashLogSink sink);
void SetWorldHashLogging(int32_t on);
// Called by CWorld::Update after each tick.
void WorldHashAfterTick(const CWorld* world);
