/*
 * Answers two queries on a network session by masking its flag words; the overloads without a
 * session argument pass on the global NetSession.
 */
#include "frontend/session_status.h"

#include "net/net_session.h"

uint32_t IsSessionPlaying(const CNetSession& session) { return session.m_flags & NET_GAME_RUNNING; }
uint32_t IsSessionPlaying() { return IsSessionPlaying(NetSession); }

uint32_t IsNetSlotConnected(const CNetSession& session, int32_t slot) {
  if (slot < 0 || slot >= 8) return 0;
  return session.m_slots[slot].flags & SLOT_ACTIVE;
}
uint32_t IsNetSlotConnected(int32_t slot) { return IsNetSlotConnected(NetSession, slot); }
