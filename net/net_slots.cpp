// Player slots, the identity maps, creation and destruction of players.
#include <algorithm>

#include "engine/Misc/error.h"
#include "net/net_session.h"
#include "net/net_voice.h"

// Keeps the table of player slots and the two maps that lead from a DPNID to its slot and to its
// IFF index. OnCreatePlayer and OnDestroyPlayer record an arrival or departure in the slot's flags
// under the session lock and set SLOT_CHANGED; SlotPass later finishes the change, calls the
// callbacks and lists the active slots. Between the two steps a departing player keeps its DPNID
// and map entries. Afterwards a known index stays in departedIff and holds the slot back until
// RemoveLeftPlayers clears it. The remaining functions answer lookups, latency, address and voice
// questions from this shared state.
int CNetSession::SlotOfDpnid(DPNID dpnid) const {
  auto it = m_mapDPID2Slot.find(dpnid);
  return it == m_mapDPID2Slot.end() ? -1 : it->second;
}

int32_t CNetSession::IffOfDpnid(DPNID dpnid) const {
  auto it = m_mapDPID2IFF.find(dpnid);
  return it == m_mapDPID2IFF.end() ? -1 : it->second;
}

void CNetSession::SetPlayerIff(DPNID dpnid, int32_t index) { m_mapDPID2IFF[dpnid] = index; }

DPNID CNetSession::GetSlotPlayerId(int slot) const {
  return slot < 0 || slot >= kNetSlotCount ? 0 : m_slots[slot].dpnid;
}

int CNetSession::IsActivePlayer(DPNID dpnid) const {
  const int slot = SlotOfDpnid(dpnid);
  if (slot < 0 || m_slots[slot].dpnid != dpnid) return 0;
  const uint32_t flags = m_slots[slot].flags;
  // The map still finds a departing player until SlotPass runs, so SLOT_DESTROYED has to be tested
  // too.
  return (flags & (SLOT_CREATED | SLOT_ACTIVE)) && !(flags & SLOT_DESTROYED) ? 1 : 0;
}

// A slot whose player has an IFF index is matched on that alone. The chosen position counts just
// for a joining player without an index, and then only with includeJoining.
int CNetSession::FindSlotByIff(int32_t index, int includeJoining) const {
  for (int slot = 0; slot < kNetSlotCount; ++slot) {
    const int32_t iff = IffOfDpnid(m_slots[slot].dpnid);
    if (iff >= 0) {
      if (iff == index) return slot;
    } else if (includeJoining && (m_slots[slot].flags & SLOT_JOINING) && (m_slots[slot].flags & SLOT_POSITION_CHOSEN) &&
               m_slots[slot].chosenIndex == index) {
      return slot;
    }
  }
  return -1;
}

void CNetSession::ForgetPlayerIff(DPNID dpnid) {
  m_mapDPID2IFF.erase(dpnid);
  // The slot is looked up through m_mapDPID2Slot, so that entry must still exist here; SlotPass
  // erases it after this call.
  TurnTableSetActive(SlotOfDpnid(dpnid), 0);
}

void CNetSession::TurnTableSetActive(int slot, int active) {
  if (slot >= 0 && slot < kNetSlotCount) m_turnActive[slot] = active ? 1 : 0;
}

// Returns -1 when nobody can join. Without the isPlayerActive service the result is a slot number,
// with it the number of a game position; OnCreatePlayer tests just the sign.
int CNetSession::FindFreeSlotForJoin() const {
  int freeSlot = -1;
  for (int slot = 0; slot < kNetSlotCount && freeSlot < 0; ++slot)
    if (!(m_slots[slot].flags & (SLOT_CREATED | SLOT_ACTIVE)) && m_slots[slot].departedIff == -1) freeSlot = slot;
  if (freeSlot < 0 || !m_joinServices.isPlayerActive) return freeSlot;
  // Positions of the game without a player, after one for each join in progress.
  int joining = 0;
  for (const NetSlot& s : m_slots) joining += (s.flags & (SLOT_CREATED | SLOT_ACTIVE)) && (s.flags & SLOT_JOINING);
  for (int32_t player = 0; player < 16; ++player) {
    if (!m_joinServices.isPlayerActive(m_joinServices.context, player)) continue;
    bool taken = false;
    for (const NetSlot& s : m_slots) taken |= (s.flags & SLOT_ACTIVE) && s.dpnid && IffOfDpnid(s.dpnid) == player;
    if (taken) continue;
    // Each join in progress uses up one open position. With positions 2, 5 and 7 open and two
    // players joining, 2 and 5 are passed over and 7 is returned.
    if (joining == 0) return player;
    --joining;
  }
  return -1;
}

int CNetSession::RemoveLeftPlayers() {
  if (!(m_flags & NET_HOST)) return 0;
  // Departures are not settled while a used slot is still joining or new; the 0 tells the caller
  // that nothing was done.
  for (const NetSlot& slot : m_slots)
    if ((slot.flags & (SLOT_CREATED | SLOT_ACTIVE)) && (slot.flags & (SLOT_JOINING | SLOT_NEW_PLAYER))) return 0;
  int32_t others[16];
  // The hook's count is clamped to the array, so a larger answer cannot run the loop past its end.
  const int count = m_hooks.otherPlayerNumbers ? std::min(m_hooks.otherPlayerNumbers(others, 16), 16) : 0;
  for (int i = 0; i < count; ++i) {
    for (NetSlot& slot : m_slots) {
      if ((slot.flags & SLOT_ACTIVE) || slot.departedIff != others[i]) continue;
      // Clearing departedIff makes the slot available to OnCreatePlayer again.
      slot.departedIff = -1;
      if (m_hooks.reportPlayerLeft) m_hooks.reportPlayerLeft(others[i]);
    }
  }
  return 1;
}

// RemoveLeftPlayers does nothing while a used slot carries SLOT_NEW_PLAYER, so this call is what
// lets it go ahead.
void CNetSession::ClearNewPlayer(int32_t index) {
  if (!(m_flags & NET_HOST)) return;
  for (NetSlot& slot : m_slots)
    if ((slot.flags & SLOT_ACTIVE) && IffOfDpnid(slot.dpnid) == index) slot.flags &= ~SLOT_NEW_PLAYER;
}

uint32_t CNetSession::GetPlayerLatency(int slot) const {
  // A result of 0 also covers the local player, an inactive slot and a failed query, so it does
  // not prove a fast connection.
  if (slot < 0 || slot >= kNetSlotCount || !(m_slots[slot].flags & SLOT_ACTIVE) || slot == m_localSlot || !m_peer)
    return 0;
  NetConnectionInfo info;
  return m_peer->GetConnectionInfo(m_slots[slot].dpnid, &info) == DPN_OK ? info.roundTripMs : 0;
}

int CNetSession::GetPlayerUrl(DPNID dpnid, std::string* out) const {
  out->clear();
  if (!m_peer) return 0;
  if (dpnid == m_localDpnid) return (m_flags & NET_HOST) ? GetLocalHostUrl(out) : 0;
  NetAddress address;
  if (m_peer->GetPeerAddress(dpnid, &address) != DPN_OK) return 0;
  *out = address.GetURL();
  return 1;
}

int CNetSession::GetLocalHostUrl(std::string* out) const {
  out->clear();
  if (!m_peer || !(m_flags & NET_HOST)) return 0;
  NetAddress address;
  if (m_peer->GetLocalHostAddress(&address) != DPN_OK) return 0;
  *out = address.GetURL();
  return 1;
}

std::vector<DPNID> CNetSession::ComputeVoiceTargets(uint16_t targetMask, uint16_t muteMask) const {
  std::vector<DPNID> targets;
  const int32_t localIndex = IffOfDpnid(m_localDpnid);
  // A muted local player speaks to nobody, whatever the target mask says.
  if (localIndex >= 0 && localIndex < 16 && (muteMask & (1u << localIndex))) return targets;
  for (int32_t index = 0; index < 8; ++index) {
    const NetSlot* found = nullptr;
    for (const NetSlot& slot : m_slots)
      if (slot.dpnid && IffOfDpnid(slot.dpnid) == index) {
        found = &slot;
        break;
      }
    if (!found || !(found->flags & SLOT_ACTIVE) || found->dpnid == m_localDpnid) continue;
    // With targetMask 0x000B and muteMask 0x0002, indices 0, 1 and 3 are wanted and 1 is muted,
    // which leaves the players at 0 and 3.
    if ((targetMask & (1u << index)) && !(muteMask & (1u << index))) targets.push_back(found->dpnid);
  }
  return targets;
}

int CNetSession::VoiceSetTargets(uint16_t mask) {
  // A mask passed while voice is not connected is refused before it is stored.
  if (!m_voice || m_voice->m_state != NETVOICE_STATE_CONNECTED || !m_voice->m_targets) return 0;
  m_voiceTargetMask = mask;
  CNetVoiceTargetGroup& group = *m_voice->m_targets;
  group.Clear();
  for (DPNID id : ComputeVoiceTargets(m_voiceTargetMask, m_voiceMuteMask)) group.Add(id);
  return m_voice->ApplyTargets() == NETVOICE_OK ? 1 : 0;
}

// The mute bit is stored even when voice is not connected; the next successful VoiceSetTargets
// then takes it into account.
void CNetSession::VoiceMutePlayer(int index, int unmute) {
  if (index < 0 || index > 15) return;
  if (unmute) m_voiceMuteMask &= uint16_t(~(1u << index));
  else m_voiceMuteMask |= uint16_t(1u << index);
  VoiceSetTargets(m_voiceTargetMask);
}

// ---------------------------------------------------------------- layer messages

void CNetSession::OnCreatePlayer(const NetMsgCreatePlayer& m) {
  Lock();
  // A running game takes a newcomer only if joining is allowed and a position is open. Just the
  // host removes the refused peer; the others ignore it.
  if ((m_flags & NET_GAME_RUNNING) && (!(m_flags & NET_JOIN_ALLOWED) || FindFreeSlotForJoin() < 0)) {
    if ((m_flags & NET_HOST) && m_peer) m_peer->DestroyPeer(m.id, nullptr, 0);
    Unlock();
    return;
  }
  NetPlayerInfo info;
  // The first call passes no buffer and must answer DPNERR_BUFFERTOOSMALL, which shows that the
  // peer has data to fetch; the second call fetches it.
  if (!m_peer || m_peer->GetPeerInfo(m.id, nullptr) != DPNERR_BUFFERTOOSMALL || m_peer->GetPeerInfo(m.id, &info) != DPN_OK) {
    Unlock();
    return;
  }
  int slot = -1;
  for (int i = 0; i < kNetSlotCount && slot < 0; ++i)
    if (!(m_slots[i].flags & (SLOT_CREATED | SLOT_ACTIVE)) && m_slots[i].departedIff == -1) slot = i;
  if (slot < 0) {
    ReportWarning("net: no free slot for player %08x", m.id);
    Unlock();
    return;
  }
  NetSlot& s = m_slots[slot];
  s.name = info.name;
  s.dpnid = m.id;
  s.flags = SLOT_CREATED | SLOT_CHANGED;
  s.departedIff = -1;
  if (m_flags & (NET_GAME_RUNNING | NET_JOINING)) s.flags |= 0x20141;
  else TurnTableSetActive(slot, 1);
  if (info.flags & DPNPLAYER_LOCAL) {
    m_localSlot = slot;
    m_localDpnid = m.id;
    s.flags |= SLOT_LOCAL;
  }
  if (info.flags & DPNPLAYER_HOST) {
    m_hostDpnid = m.id;
    s.flags |= SLOT_HOST;
  }
  m_mapDPID2Slot[m.id] = slot;
  m_slotsChanged = 1;
  if ((m_flags & NET_GAME_RUNNING) && (m_flags & NET_HOST)) {
    int joining = 0;
    for (const NetSlot& other : m_slots)
      if ((other.flags & (SLOT_CREATED | SLOT_ACTIVE)) && (other.flags & SLOT_JOINING)) ++joining;
    // The count includes the slot just filled, so the flag is raised for a single join and not
    // again for a second one that overlaps it.
    if (joining == 1) m_flags |= NET_JOIN_STARTED;
    m_flags |= NET_RESEND_TURN_LENGTH;
  }
  Unlock();
}

void CNetSession::OnDestroyPlayer(const NetMsgDestroyPlayer& m) {
  Lock();
  const int slot = SlotOfDpnid(m.id);
  if (slot >= 0) {
    NetSlot& s = m_slots[slot];
    // Dropping SLOT_CREATED means that a player who leaves before SlotPass has seen the arrival is
    // reported as destroyed but not as created.
    s.flags = (s.flags & ~SLOT_CREATED) | SLOT_DESTROYED | SLOT_CHANGED;
    m_slotsChanged = 1;
    TurnTableSetActive(slot, 0);
    if (m.id == m_hostDpnid) m_hostDpnid = kNetNoHost;
    if (m_hooks.playerDestroyed) m_hooks.playerDestroyed(*this, m.id);
    if (m_hooks.streamsPlayerDestroyed) m_hooks.streamsPlayerDestroyed(*this, m.id);
  }
  Unlock();
}

// The main thread's half of creation and departure, then the slot listing.
void CNetSession::SlotPass() {
  auto& listed = m_callbacks.OnSlotListChanged;
  // Slot -1 without a name marks the start of a new listing; the active slots follow from the loop
  // below.
  if (listed.function) listed.function(-1, nullptr, listed.context);
  for (int i = 0; i < kNetSlotCount; ++i) {
    NetSlot& s = m_slots[i];
    if (s.flags & SLOT_CHANGED) {
      // A joining slot stays SLOT_CREATED but loses SLOT_CHANGED below, so it becomes active in a
      // later pass after that flag is set again.
      if ((s.flags & SLOT_CREATED) && !(s.flags & SLOT_JOINING)) {
        s.flags = (s.flags & ~SLOT_CREATED) | SLOT_ACTIVE;
        TurnTableSetActive(i, 1);
        if (m_callbacks.OnPlayerCreated.function)
          m_callbacks.OnPlayerCreated.function(i, s.name.c_str(), m_callbacks.OnPlayerCreated.context);
      }
      if (s.flags & SLOT_DESTROYED) {
        const DPNID dpnid = s.dpnid;
        if ((s.flags & SLOT_JOINING) && m_hooks.closeJoinDialog) m_hooks.closeJoinDialog(dpnid, 0);
        s.flags &= SLOT_KEPT_ON_DEPARTURE & ~(SLOT_DESTROYED | SLOT_HOST);
        s.chosenIndex = s.chosenValue = -1;
        TurnTableSetActive(i, 0);
        // The index has to be read before ForgetPlayerIff erases it. A player without one leaves
        // -1, and the slot is not held back.
        s.departedIff = IffOfDpnid(dpnid);
        if ((m_flags & NET_HOST) && (m_flags & NET_GAME_RUNNING) && (m_flags & NET_MIGRATED)) {
          int active = 0;
          for (const NetSlot& other : m_slots) active += (other.flags & SLOT_ACTIVE) != 0;
          if (active == 1) RemoveLeftPlayers();
        }
        ForgetPlayerIff(dpnid);
        m_mapDPID2Slot.erase(dpnid);
        s.dpnid = 0;
        if (m_callbacks.OnPlayerDestroyed.function)
          m_callbacks.OnPlayerDestroyed.function(i, s.name.c_str(), m_callbacks.OnPlayerDestroyed.context);
      }
      s.flags &= ~SLOT_CHANGED;
    }
    if ((s.flags & SLOT_ACTIVE) && listed.function) listed.function(i, s.name.c_str(), listed.context);
  }
  m_slotsChanged = 0;
}
