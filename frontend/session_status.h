// Two queries over the network session's state: whether it is marked as
// playing, and whether a player slot completed joining. Both answer the
// masked bits (callers test for non-zero).
#pragma once

#include <cstdint>

class CNetSession;

// The session's "game running" bit (NET_GAME_RUNNING).
uint32_t IsSessionPlaying(const CNetSession& session);
uint32_t IsSessionPlaying();
// The slot's active bit (SLOT_ACTIVE) for slots 0 to 7; 0 for any other number.
uint32_t IsNetSlotConnected(const CNetSession& session, int32_t slot);
uint32_t IsNetSlotConnected(int32_t slot);
