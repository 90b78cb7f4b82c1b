// The world-state hash: one 64-bit value over the simulation a save of a
// world holds (the world's fields and grids, every map object's saved fields
// in the world's order, script variables, the random streams) and what later
// subsystems add through their hooks; the same on every peer. The local hash
// adds what differs per machine (see CStateHash). Computed only when asked:
// the console command "world_hash" prints both, the variable
// "world_hash_log" writes the peer hash after every tick.
#pragma once

#include <cstdint>

class CWorld;
class CStateHash;
class CScriptInstance;

// Adds a subsystem's state (players, session, AI ...) to every world hash,
// after the world's own state. Up to 32 hooks; 0 when full or already added.
using WorldHashHook = void (*)(const CWorld* world, CStateHash& hash);
int AddWorldHashHook(WorldHashHook hook);
void RemoveWorldHashHook(WorldHashHook hook);

// The peer hash (simulation only) and the local hash (everything).
uint64_t ComputeWorldHash(const CWorld* world);
uint64_t ComputeLocalWorldHash(const CWorld* world);

// A script instance (or null): presence, data size, countdown, state, and its
// variables as its serialize entry saves them (objects by class, record,
// position and flags).
void HashScriptInstance(const CScriptInstance* script, CStateHash& hash);

// Where per-tick hash lines go while "world_hash_log" is set; null restores
// the default, the file "WorldHash.log" in the output folder.
using WorldHashLogSink = void (*)(const char* line);
void SetWorldHashLogSink(WorldHashLogSink sink);
void SetWorldHashLogging(int32_t on);
// Called by CWorld::Update after each tick.
void WorldHashAfterTick(const CWorld* world);
