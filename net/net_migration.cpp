// Host migration of the lock step: the new host learns every player's count
// of host entries (type 14), gets what it lacks from the player who holds
// the most (type 15), and re-sends to each player what that one lacks.
#include <algorithm>
#include <cstring>

#include "engine/Misc/error.h"
#include "net/net_lockstep.h"

namespace net_migration {

// Type 14 has the same 8 bytes in both directions, and its meaning depends on who receives it: at
// the new host it is a player's report of how many host entries it holds, at a player it is the
// new host's request for everything beyond that count.
constexpr uint32_t kTypeCount = 14;
constexpr uint32_t kTypeCommands = 15;
constexpr uint32_t kEntryHeader = 6;            // u32 sender, u16 size
// The number of entries travels in one byte and their total length in two, so these limits must
// stay below 256 and 65536. The largest entry the streams take needs 59000 + 6 = 59006 bytes, so
// one always fits an empty message.
constexpr uint32_t kCommandsPerMessage = 255;
constexpr uint32_t kCommandBytesPerMessage = 60000;
constexpr uint32_t kRefusedJoin = 0x100000;

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

bool SendGuaranteed(CNetSession& s, DPNID to, const std::vector<uint8_t>& bytes) {
  if (!s.m_peer) return false;
  const HRESULT_NET r = s.m_peer->SendTo(to, bytes.data(), uint32_t(bytes.size()), 0, nullptr, nullptr,
                                         DPNSEND_GUARANTEED | DPNSEND_PRIORITY_HIGH | DPNSEND_NOCOMPLETE);
  // A pending result counts as success, since the send was accepted and finishes later.
  return r == DPN_OK || r == DPNSUCCESS_PENDING;
}

// Decides whose count report the new host waits for, so a slot already marked destroyed cannot
// hold up the migration.
bool SlotPlays(const CNetSession& s, int slot) {
  const uint32_t f = s.m_slots[slot].flags;
  return s.m_slots[slot].dpnid != 0 && (f & SLOT_ACTIVE) && !(f & SLOT_DESTROYED);
}

}  // namespace net_migration

// ---------------------------------------------------------------- histories

void CCommandStreamOut::SetHistory(const std::vector<NetCommandRef>& history, uint32_t releasedMarkers) {
  m_history = history;
  // Entry numbers are indexes, so ten entries give 9 and an empty history gives -1.
  m_lastEntry = int64_t(m_history.size()) - 1;
  m_pruneIndex = 0;
  // Markers among entries already let go can no longer be counted from the history, so their
  // number comes in as the start value. With 3 let go and 4 still held the result is 7.
  m_markers = releasedMarkers;
  for (const NetCommandRef& r : m_history)
    if (r && NetIsTurnMarker(r->bytes)) ++m_markers;
}

void CCommandStreamOut::AppendHistory(const NetCommandRef& record) {
  // The record is renumbered to its place in this history; records decoded from type 15 arrive
  // without an entry number.
  record->entry = int64_t(m_history.size());
  m_history.push_back(record);
  if (NetIsTurnMarker(record->bytes)) ++m_markers;
  m_lastEntry = record->entry;
}

void CCommandStreamOut::Reset() {
  // Only the history and the numbering start over. Commands still waiting in m_queue stay queued,
  // and m_destination is left to the caller.
  m_history.clear();
  m_markers = 0;
  m_lastEntry = -1;
  m_lastSendTurn = -1;
  m_everSent = false;
  m_pruneIndex = 0;
  m_pruneTick = 0;
}

uint32_t CCommandStreamIn::SaveHistory(uint32_t after, uint32_t max, std::vector<uint8_t>* out) const {
  uint32_t n = 0;
  // `after` is a count and therefore also the index of the first missing entry: a player holding
  // 40 has entries 0 to 39 and needs 40 next.
  for (size_t i = after; i < m_history.size() && n < max; ++i) {
    const NetCommandRef& r = m_history[i];
    // Stops at an entry let go instead of skipping it, because the receiver numbers entries by
    // position and a gap would shift all that follow.
    if (!r || out->size() + net_migration::kEntryHeader + r->bytes.size() > net_migration::kCommandBytesPerMessage) break;
    net_migration::Put32(*out, r->sender);
    out->push_back(uint8_t(r->bytes.size()));
    out->push_back(uint8_t(r->bytes.size() >> 8));
    out->insert(out->end(), r->bytes.begin(), r->bytes.end());
    ++n;
  }
  return n;
}

// u32 15, u16 length, u8 count, the entries {u32 sender, u16 size, bytes},
// one byte of padding.
bool NetDecodeMissingCommands(const uint8_t* data, uint32_t size, std::vector<NetCommandRef>* out) {
  out->clear();
  if (size < 8 || net_migration::Get32(data) != net_migration::kTypeCommands) return false;
  const uint32_t length = uint32_t(data[4] | data[5] << 8);
  const uint32_t count = data[6];
  // The fixed parts take 4 + 2 + 1 + 1 = 8 bytes. A single one-byte entry has length 7 and makes a
  // message of 15.
  if (size != length + 8) return false;
  const uint8_t* p = data + 7;
  const uint8_t* end = p + length;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - p < int64_t(net_migration::kEntryHeader)) return false;
    const uint32_t bytes = uint32_t(p[4] | p[5] << 8);
    // The subtraction cannot wrap, as the check above ensured a whole entry header.
    if (bytes == 0 || uint32_t(end - p) - net_migration::kEntryHeader < bytes) return false;
    auto r = std::make_shared<NetCommandRecord>();
    r->sender = net_migration::Get32(p);
    r->bytes.assign(p + net_migration::kEntryHeader, p + net_migration::kEntryHeader + bytes);
    out->push_back(r);
    p += net_migration::kEntryHeader + bytes;
  }
  // Bytes left over after the last entry also make the message invalid. On false, `out` may hold
  // the entries read so far, so callers must not use it.
  return p == end;
}

// ---------------------------------------------------------------- migration

void CNetLockstep::OnHostMigrated(bool newHost) {
  CNetSession& s = *m_session;
  // Must come before the early counts are replayed: it sets all counts to -1 and creates the host
  // streams that a report needs.
  MigrationStart(newHost);
  // Counts that arrived before this machine heard of the change.
  for (int slot = 0; slot < kNetSlotCount; ++slot) {
    const auto early = m_earlyCounts[slot];
    m_earlyCounts[slot] = {0, 0};
    // The slot may have passed to another player since the count arrived, so the sender must still
    // own it.
    if (!early.first || s.SlotOfDpnid(early.first) != slot) continue;
    if (s.m_flags & NET_HOST) MigrationOnCountReport(slot, early.second);
    else if (early.first == s.m_hostDpnid) MigrationOnCountRequest(early.first, early.second);
  }
  auto& cb = s.m_callbacks.OnHostMigrated;
  if (cb.function && !(s.m_flags & NET_HOST_LOST_WHILE_JOINING)) cb.function(newHost ? 1 : 0, cb.context);
}

void CNetLockstep::MigrationStart(bool newHost) {
  CNetSession& s = *m_session;
  m_adaptSuspended = true;
  ++m_migrations;
  const bool running = (s.m_flags & NET_GAME_RUNNING) != 0;
  // -1 means not reported, which must stay distinct from 0, a player that holds no entries.
  for (int64_t& c : m_migrationCount) c = -1;
  m_migrationAsked = 0;
  // A machine still joining gives up, whichever machine hosts now.
  if (s.m_flags & NET_JOINING) {
    s.m_flags |= NET_HOST_LOST_WHILE_JOINING;
    return;
  }
  if (newHost) {
    s.m_flags |= NET_HOST | NET_MIGRATED;
    s.m_flags &= ~NET_CONNECTED;
    m_hostOut = std::make_unique<CCommandStreamOut>(this, true, 0);
    m_hostIn = std::make_unique<CCommandStreamIn>(this, true);
    // No turn goes out and nothing is relayed until the history is whole.
    m_migrating = true;
    if (running && m_clientIn && s.m_localSlot >= 0) m_migrationCount[s.m_localSlot] = m_clientIn->Count();
  }
  if (!running) return;
  // Every player's commands start a new sequence at the new host.
  if (m_clientOut) {
    // The destination changes with the numbering, since the new host's in-stream is fresh and has
    // taken nothing from this player yet.
    m_clientOut->m_destination = s.m_hostDpnid;
    m_clientOut->Reset();
  }
  int players = 0;
  for (int slot = 0; slot < kNetSlotCount; ++slot) players += net_migration::SlotPlays(s, slot);
  // With nobody else playing, no report would ever arrive to finish the migration, so the
  // machine's own history is taken as complete.
  if (newHost && players <= 1) {
    if (m_clientIn) m_hostOut->SetHistory(m_clientIn->History(), m_clientIn->ReleasedMarkers());
    MigrationComplete();
    return;
  }
  if (!newHost && m_clientIn) {
    std::vector<uint8_t> report;
    net_migration::Put32(report, net_migration::kTypeCount);
    net_migration::Put32(report, m_clientIn->Count());
    net_migration::SendGuaranteed(s, s.m_hostDpnid, report);
  }
}

void CNetLockstep::MigrationOnCountReport(int slot, uint32_t count) {
  CNetSession& s = *m_session;
  if (!(s.m_flags & NET_GAME_RUNNING) || slot < 0 || !m_hostOut || !m_clientIn || s.m_localSlot < 0) return;
  s.m_flags |= NET_MIGRATED;
  m_migrationCount[slot] = count;
  const int local = s.m_localSlot;
  // Read again at each report, so the comparison uses what this machine holds now and not its
  // count from MigrationStart.
  m_migrationCount[local] = m_clientIn->Count();
  int best = local;
  for (int i = 0; i < kNetSlotCount; ++i) {
    if (!net_migration::SlotPlays(s, i)) continue;
    if (m_migrationCount[i] < 0) return;  // not everyone reported yet
    // A tie keeps the local machine as best, which avoids a needless request. With 120 here and
    // 118 and 125 elsewhere, the player with 125 is asked for everything after 120.
    if (m_migrationCount[i] > m_migrationCount[best]) best = i;
  }
  // Set before the request goes out, because the entries that come back are appended to this
  // history.
  m_hostOut->SetHistory(m_clientIn->History(), m_clientIn->ReleasedMarkers());
  if (best == local) {
    MigrationComplete();
    return;
  }
  m_migrationAsked = s.m_slots[best].dpnid;
  std::vector<uint8_t> request;
  net_migration::Put32(request, net_migration::kTypeCount);
  net_migration::Put32(request, uint32_t(m_migrationCount[local]));
  net_migration::SendGuaranteed(s, m_migrationAsked, request);
}

void CNetLockstep::MigrationOnCountRequest(DPNID sender, uint32_t count) {
  CNetSession& s = *m_session;
  // Only the new host asks.
  if (sender != s.m_hostDpnid || !m_clientIn) return;
  uint32_t after = count;
  // At least one message goes out even when there is nothing to send: an empty one tells the new
  // host to stop waiting. 600 small missing entries go as 255, 255 and 90.
  do {
    std::vector<uint8_t> entries;
    const uint32_t n = m_clientIn->SaveHistory(after, net_migration::kCommandsPerMessage, &entries);
    std::vector<uint8_t> message;
    net_migration::Put32(message, net_migration::kTypeCommands);
    message.push_back(uint8_t(entries.size()));
    message.push_back(uint8_t(entries.size() >> 8));
    message.push_back(uint8_t(n));
    message.insert(message.end(), entries.begin(), entries.end());
    message.push_back(0);
    net_migration::SendGuaranteed(s, sender, message);
    // Without progress `after` would never reach the count and the loop would not end.
    if (n == 0) break;
    after += n;
  } while (after < m_clientIn->Count());
}

void CNetLockstep::MigrationOnCommands(DPNID sender, const uint8_t* data, uint32_t size) {
  CNetSession& s = *m_session;
  // Only from the player asked, only while the migration waits for it.
  if (!m_migrationAsked || sender != m_migrationAsked || !m_hostOut || s.m_localSlot < 0) return;
  std::vector<NetCommandRef> entries;
  if (!NetDecodeMissingCommands(data, size, &entries)) {
    ReportWarning("net: dropped damaged missing commands from %08x", sender);
    return;
  }
  for (const NetCommandRef& r : entries) m_hostOut->AppendHistory(r);
  // A reference, so the new total stays in the table, where MigrationComplete reads it as the
  // length of the whole history.
  int64_t& own = m_migrationCount[s.m_localSlot];
  own += int64_t(entries.size());
  const int best = s.SlotOfDpnid(sender);
  // Finishes when the asked player has nothing more, has left its slot, or has delivered up to its
  // reported count: 120 plus 5 entries reaches 125. Otherwise further messages are awaited.
  if (entries.empty() || best < 0 || own >= m_migrationCount[best]) MigrationComplete();
}

int CNetLockstep::MigrationComplete() {
  CNetSession& s = *m_session;
  s.m_flags &= ~NET_MIGRATED;
  m_migrationAsked = 0;
  m_migrating = false;
  // Turn table: everyone counts as heard now; the host's turn count is the
  // number of turns its history holds.
  uint32_t turns = 0;
  if (m_hostOut)
    for (const NetCommandRef& r : m_hostOut->History())
      if (r && !r->bytes.empty() && (r->bytes[0] == NET_ENTRY_TURN || r->bytes[0] == NET_ENTRY_PAUSE) && r->bytes.size() == 1)
        ++turns;
  // Entries let go are missing from the count above, so the turns this machine has already
  // released serve as the lower bound: 30 counted against 500 released gives 500.
  m_turns.hostTurn = std::max(turns, m_turns.releasedTurn);
  m_turns.hostTurnTick = m_loopTick;
  for (int i = 0; i < kNetSlotCount; ++i) {
    m_turns.heard[i] = false;
    m_turns.reportedTurn[i] = -1;
  }
  if (m_hostOut) m_hostOut->m_hold = false;
  const int64_t own = s.m_localSlot >= 0 ? m_migrationCount[s.m_localSlot] : -1;
  for (int i = 0; i < kNetSlotCount; ++i) {
    NetSlot& slot = s.m_slots[i];
    if (slot.dpnid == 0) continue;
    if ((slot.flags & SLOT_JOINING) && (s.m_flags & NET_HOST)) {
      // A join in progress cannot survive the change of host.
      slot.flags &= ~SLOT_JOINING;
      uint8_t data[4];
      memcpy(data, &net_migration::kRefusedJoin, 4);
      if (s.m_peer) s.m_peer->DestroyPeer(slot.dpnid, data, 4);
      continue;
    }
    if (!net_migration::SlotPlays(s, i)) continue;
    SlotReported(i);
    // The host's own in-stream still lacks what it loaded.
    const int64_t has = i == s.m_localSlot ? (m_clientIn ? int64_t(m_clientIn->Count()) : -1) : m_migrationCount[i];
    // `has` is the first missing index and own - 1 the last: 120 against 125 sends entries 120 to
    // 124. Without counts, as when no game is running, nothing is sent.
    if (m_hostOut && own >= 0 && has >= 0 && has < own) m_hostOut->ResendRange(slot.dpnid, has, own - 1);
  }
  RecomputeReporters();
  // Cleared only now, as the resends above still read the counts.
  for (int64_t& c : m_migrationCount) c = -1;
  return 1;
}

namespace net_migration {

void OnCountMessage(CNetSession& s, int slot, DPNID sender, const uint8_t* data, uint32_t size) {
  CNetLockstep* l = s.m_lockstep;
  if (!l || size != 8 || slot < 0) return;
  const uint32_t count = Get32(data + 4);
  // NET_HOST is set by MigrationStart, so a report reaching the new host earlier falls through to
  // m_earlyCounts. One count is kept per slot, a later one replacing it, and OnHostMigrated
  // replays it.
  if (s.m_flags & NET_HOST) l->MigrationOnCountReport(slot, count);
  else if (sender == s.m_hostDpnid) l->MigrationOnCountRequest(sender, count);
  // This machine has not heard of the change yet: the message waits for it.
  else l->m_earlyCounts[slot] = {sender, count};
}

void OnCommandsMessage(CNetSession& s, int, DPNID sender, const uint8_t* data, uint32_t size) {
  if (CNetLockstep* l = s.m_lockstep) l->MigrationOnCommands(sender, data, size);
}

void OnHostMigrated(CNetSession& s, DPNID newHost) {
  if (CNetLockstep* l = s.m_lockstep) l->OnHostMigrated(newHost == s.m_localDpnid);
}

}  // namespace net_migration

void NetMigrationAttach(CNetSession* session) {
  // The handlers find their lock step through the session's m_lockstep and do nothing while that
  // is null.
  NetSessionHooks& h = session->m_hooks;
  h.typeHandler[14] = net_migration::OnCountMessage;
  h.typeHandler[15] = net_migration::OnCommandsMessage;
  h.hostMigrated = net_migration::OnHostMigrated;
}
