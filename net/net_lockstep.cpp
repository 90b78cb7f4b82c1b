// Command streams, turn generation, delivery, pause arbitration and the turn
// counters of the lock step.
#include "net/net_lockstep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/Misc/error.h"

// Keeps the machines in step by letting them execute the same commands in the same turn. A local
// message passes through SendGameMessage into the client out-stream and on to the host's
// in-stream; Deliver relays it into the host's out-stream, where HostTurnGeneration adds the
// markers that end turns. A client in-stream holds commands back until a marker arrives and then
// executes them together. Packets can be lost, so entries are numbered, repeated and asked for
// again. Attach, CreateStreams and GameStarted must be called in this order, and a finished join
// replaces the streams through RestartAfterJoin.
NetTunables g_NetTunables;
// The instance behind the program-wide functions; NetLockstepInstall binds it to NetSession.
CNetLockstep NetLockstep;

namespace net_lockstep {

// Tells which entries end a turn when delivered. The exact length is part of the test, so
// ExecuteMarker can read the fields of a marker without checking again; an entry of another length
// is treated as an ordinary command.
bool IsMarker(const std::vector<uint8_t>& b) {
  if (b.empty()) return false;
  switch (b[0]) {
    case NET_ENTRY_TURN:
    case NET_ENTRY_PAUSE:
    case NET_ENTRY_RESUME:
    case NET_ENTRY_THIRD_SET:
    case NET_ENTRY_THIRD_CLEAR:
      return b.size() == 1;
    case NET_ENTRY_SET_TURN:
      return b.size() == 4;
    case NET_ENTRY_PAUSE_NOTE:
      return b.size() == 6;
    default:
      return false;
  }
}

// Markers that only the host may put into the turn stream.
bool IsHostOnly(uint8_t first) {
  // Pause and resume are not listed because players may send them as requests, and the third pair
  // has its own test in CCommandStreamIn::Append.
  return first == NET_ENTRY_TURN || first == NET_ENTRY_SET_TURN || first == NET_ENTRY_PAUSE_NOTE;
}

// A resend request may not ask for more than this many entries at once.
constexpr int64_t kResendRangeLimit = 30;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint32_t SteadyMs() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

CNetLockstep* Of(CNetSession& s) { return s.m_lockstep; }

// Type 11 carries entries from a player to the host, type 12 from the host to the players. The
// host plays too, so it has both in-streams and sends itself packets of both types.
void OnCommandPacket(CNetSession& s, int slot, DPNID sender, const uint8_t* data, uint32_t size) {
  CNetLockstep* l = Of(s);
  if (!l || size < 4) return;
  const uint32_t type = Get32(data) & 0xFFFF;
  if (type == 11 && l->m_hostIn) l->m_hostIn->OnPacket(sender, slot, data, size);
  if (type == 12 && l->m_clientIn) l->m_clientIn->OnPacket(sender, slot, data, size);
}

void OnResendRequest(CNetSession& s, int, DPNID sender, const uint8_t* data, uint32_t size) {
  CNetLockstep* l = Of(s);
  uint32_t first = 0, last = 0;
  if (!l || !NetDecodeResendRequest(data, size, &first, &last)) return;
  // The host's own in-stream asks its own client out-stream.
  const bool toHostOut = (s.m_flags & NET_HOST) && sender != s.m_localDpnid;
  CCommandStreamOut* out = toHostOut ? l->m_hostOut.get() : l->m_clientOut.get();
  if (!out) return;
  // The client out-stream answers the host and this machine itself; requests from other players
  // are ignored.
  if (!toHostOut && sender != s.m_hostDpnid && sender != s.m_localDpnid) return;
  int64_t lo = first, hi = last;
  // A request for 10 to 100 is cut to 10 to 39, which is 30 entries. The 64-bit values keep the
  // sum from wrapping at the top of the range.
  if (hi - lo + 1 > kResendRangeLimit) hi = lo + kResendRangeLimit - 1;
  out->ResendRange(sender, lo, hi);
}

void OnGameRunning(CNetSession& s) {
  if (CNetLockstep* l = Of(s)) {
    // Delivery goes first, so that commands relayed in this pass are queued before the marker that
    // Tick adds, and leave in the same pass.
    l->Deliver();
    l->Tick();
  }
}

void OnAdapt(CNetSession& s) {
  if (CNetLockstep* l = Of(s)) {
    l->AdaptTurnLength();
    if (s.m_flags & NET_GAME_RUNNING) l->UpdateWaitText();
  }
}

void OnPlayerDestroyed(CNetSession& s, DPNID dpnid) {
  CNetLockstep* l = Of(s);
  if (!l) return;
  const int slot = s.SlotOfDpnid(dpnid);
  // An inactive slot no longer counts as silent or lagging; otherwise the player who left would
  // hold the turns for everyone.
  if (slot >= 0) l->SetSlotActive(slot, 0);
  // The stalls recorded so far were measured with the player who left and say little about the
  // remaining ones.
  l->TurnLengthHistoryReset();
}

}  // namespace net_lockstep

using net_lockstep::IsMarker;

bool NetIsTurnMarker(const std::vector<uint8_t>& bytes) { return IsMarker(bytes); }

// ---------------------------------------------------------------- out-stream

CCommandStreamOut::CCommandStreamOut(CNetLockstep* owner, bool hostForm, DPNID destination)
    : m_host(hostForm), m_destination(destination), m_owner(owner) {}

// Copies the bytes and puts them in line. A return of 0 means a full queue, an empty entry or one
// over the limit. The entry has no number yet; it gets one in SendQueued.
int CCommandStreamOut::QueueCommand(const uint8_t* bytes, uint32_t size, DPNID sender) {
  if (QueueFull() || size == 0 || size > kNetMaxEntrySize) return 0;
  auto record = std::make_shared<NetCommandRecord>();
  record->bytes.assign(bytes, bytes + size);
  record->sender = sender;
  m_queue.push_back(record);
  return 1;
}

// Sends up to count entries, from newest backwards, and returns how many went out. With newest 9
// and count 3 it packs 9, 8 and 7; if only two fit, 9 and 8 go and the result is 2. A result of 0
// covers pruned entries, an entry too large and a failed send.
uint32_t CCommandStreamOut::SendPacket(DPNID destination, int64_t newest, uint32_t count) {
  NetCommandPacket packet;
  packet.type = m_host ? 12 : 11;
  packet.newest = uint32_t(newest);
  // The packet also reports how far this machine has come and which stream generation it belongs
  // to. The host reads the first in HostNoteClientTurn, and OnPacket drops packets with another
  // state word.
  packet.turnCount = m_owner->m_turns.releasedTurn;
  packet.stateWord = m_owner->m_stateWord;
  // Exactly the entries announced: a pruned one ends the run.
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t n = newest - int64_t(i);
    if (n < 0 || n >= int64_t(m_history.size()) || !m_history[size_t(n)]) break;
    const NetCommandRecord& r = *m_history[size_t(n)];
    packet.entries.push_back({r.sender, r.bytes});
  }
  if (packet.entries.empty()) return 0;
  std::vector<uint8_t> bytes;
  // The entries before the newest only repeat: those that do not fit stay out.
  while (!NetEncodeCommandPacket(packet, g_NetCommandCompression, &bytes)) {
    if (packet.entries.size() == 1) {
      ReportWarning("net: entry %lld of %u bytes fits no command packet; not sent", static_cast<long long>(newest),
                    uint32_t(packet.entries[0].bytes.size()));
      return 0;
    }
    packet.entries.pop_back();
  }
  return m_owner->SendRaw(destination, bytes) ? uint32_t(packet.entries.size()) : 0;
}

void CCommandStreamOut::SendQueued() {
  while (!m_queue.empty()) {
    NetCommandRef record = m_queue.front();
    m_queue.pop_front();
    record->stamp = m_owner->GameTickNow();
    // The number of an entry is its index in m_history. Entries are therefore appended and
    // emptied, but not erased, or later numbers would point to the wrong records.
    record->entry = int64_t(m_history.size());
    m_history.push_back(record);
    // Counts the markers sent, which is the upper limit for turn counts that players may report.
    if (IsMarker(record->bytes)) ++m_markers;
    const int64_t newest = record->entry;
    // A packet repeats earlier entries behind the new one, so a lost packet is often made good by
    // the next. With entry 0 already sent, the packet for entry 1 announces at most two.
    const uint32_t e = uint32_t(std::min<int64_t>({m_lastEntry + 2, int64_t(kNetEntriesPerPacket), int64_t(m_history.size())}));
    // The host measures in turns it has generated, a client in turns it has released.
    // ClientOutTick derives from this when a keepalive is due.
    m_lastSendTurn = m_host ? m_owner->m_turns.hostTurn : m_owner->m_turns.releasedTurn;
    SendPacket(m_destination, newest, e);
    // Advances even if the packet did not go out. The entry keeps its number, and the receiver
    // notices the gap and asks for it.
    m_lastEntry = newest;
    m_everSent = true;
  }
  Prune(m_owner->GameTickNow());
}

// Sends a range of entries again, oldest packet first, and tells whether something went out. The
// range is cut to entries that exist and were sent before; queued ones have no number yet.
bool CCommandStreamOut::ResendRange(DPNID destination, int64_t first, int64_t last) {
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, int64_t(m_history.size()) - 1);
  last = std::min<int64_t>(last, m_lastEntry);
  bool sent = false;
  for (int64_t from = first; from <= last;) {
    const int64_t newest = std::min<int64_t>(from + kNetEntriesPerPacket - 1, last);
    const uint32_t count = uint32_t(newest - from + 1);
    if (SendPacket(destination, newest, count) == count) {
      sent = true;
      from = newest + 1;
      continue;
    }
    // Too large together: the oldest goes alone, the rest follow.
    sent = SendPacket(destination, from, 1) == 1 || sent;
    ++from;
  }
  return sent;
}

// Runs at most once per 1000 ticks and empties records more than 1000 ticks older than the newest:
// with a newest stamp of 5000, 3999 goes and 4000 stays. The newest record is kept however old it
// is.
void CCommandStreamOut::Prune(int32_t tick) {
  if (m_history.empty() || tick - m_pruneTick < 1000) return;
  m_pruneTick = tick;
  const int32_t newest = m_history.back()->stamp;
  for (size_t i = m_pruneIndex; i + 1 < m_history.size(); ++i) {
    if (m_history[i] && newest - m_history[i]->stamp > 1000) m_history[i].reset();
  }
  while (m_pruneIndex + 1 < m_history.size() && !m_history[m_pruneIndex]) ++m_pruneIndex;
}

// ---------------------------------------------------------------- in-stream

CCommandStreamIn::CCommandStreamIn(CNetLockstep* owner, bool hostForm) : m_host(hostForm), m_owner(owner) {
  // The last number received; -1 makes entry 0 the next one expected.
  for (int64_t& v : m_last) v = -1;
}

// Counts plain turn markers that have arrived but not been released. The host uses it on its own
// client in-stream to see whether its own game falls behind.
uint32_t CCommandStreamIn::WaitingMarkers() const {
  uint32_t n = 0;
  for (const NetCommandRef& r : m_ring) n += r->bytes.size() == 1 && r->bytes[0] == NET_ENTRY_TURN;
  return n;
}

// An entry in order: the host drops keepalives and forged markers and hands
// pause requests to the arbitration; everything else goes to the ring.
void CCommandStreamIn::Append(const NetCommandRef& record, int slot) {
  const std::vector<uint8_t>& b = record->bytes;
  const uint8_t first = b[0];
  // A keepalive has no content. Its number still advances the sequence, and that lets OnPacket
  // note the slot as heard.
  if (b.size() == 1 && first == NET_ENTRY_KEEPALIVE) return;
  CNetSession* s = m_owner->m_session;
  if (m_host) {
    const bool fromHost = record->sender == s->m_localDpnid;
    // No packet could carry it on to the players.
    if (b.size() > kNetMaxEntrySize) {
      ++m_owner->m_droppedEntries;
      ReportWarning("net: dropped an entry of %u bytes from %08x: over the limit", uint32_t(b.size()), record->sender);
      return;
    }
    // The third pause reason belongs to the host's join work.
    if (b.size() == 1 && (first == NET_ENTRY_THIRD_SET || first == NET_ENTRY_THIRD_CLEAR) && !fromHost) {
      ++m_owner->m_droppedEntries;
      return;
    }
    if (b.size() == 1 && (first == NET_ENTRY_THIRD_SET || first == NET_ENTRY_THIRD_CLEAR || first == NET_ENTRY_RESUME ||
                          first == NET_ENTRY_PAUSE)) {
      // These requests do not reach the ring and so are not relayed. PauseRequest changes the
      // pause state, and HostTurnGeneration then announces it with markers of its own. A plain
      // pause arrives with three false values and acts as a toggle.
      m_owner->PauseRequest(slot, first == NET_ENTRY_RESUME, first == NET_ENTRY_THIRD_SET, first == NET_ENTRY_THIRD_CLEAR);
      return;
    }
    if (net_lockstep::IsHostOnly(first) && !fromHost) {
      ++m_owner->m_droppedEntries;
      return;
    }
  } else if (IsMarker(b) && record->sender != s->m_hostDpnid &&
             std::find(m_hostIds.begin(), m_hostIds.end(), record->sender) == m_hostIds.end()) {
    // Only the host's own entries end turns.
    ++m_owner->m_droppedEntries;
    // Entries of an earlier host stay valid after a migration, which is why identities collected
    // in m_hostIds pass the test as well.
    return;
  }
  m_ring.push_back(record);
}

bool CCommandStreamIn::HasRoom(DPNID sender) const {
  // The total limit holds for host and client. On the host a player also has a share of the ring,
  // so a flood from one of them cannot crowd out the others.
  if (m_ring.size() >= kNetDeliveryRingLimit) return false;
  if (!m_host) return true;
  uint32_t n = 0;
  for (const NetCommandRef& r : m_ring) n += r->sender == sender;
  return n < kNetRingSharePerPlayer;
}

// An entry in its place in the sequence: a client keeps every host entry
// for a migration.
void CCommandStreamIn::Take(const NetCommandRef& record, int slot) {
  if (!m_host) {
    // Entries arrive here in unbroken order, so the index in the history matches the entry number,
    // as in the out-stream.
    m_history.push_back(record);
    m_historyBytes += record->bytes.size();
    // Only the newest entries can be missing anywhere: older ones are let go
    // (their places stay, numbered as before).
    while (m_history.size() - m_historyFirst > kNetHistoryKeepEntries ||
           (m_historyBytes > kNetHistoryKeepBytes && m_historyFirst + 1 < m_history.size())) {
      NetCommandRef& old = m_history[m_historyFirst++];
      if (!old) continue;
      m_historyBytes -= old->bytes.size();
      // Counts the markers that are let go, so the number of turns they stood for is not lost with
      // the records.
      if (IsMarker(old->bytes)) ++m_releasedMarkers;
      old.reset();
    }
  }
  Append(record, slot);
}

// Sorts a packet into one of three cases: it continues the sequence, it leaves a gap, or it holds
// nothing new. Continuing entries are taken at once, those after a gap wait in the early map, and
// repeats are ignored.
void CCommandStreamIn::OnPacket(DPNID sender, int slot, const uint8_t* data, uint32_t size) {
  CNetSession* s = m_owner->m_session;
  if (slot < 0 || slot >= kNetSlotCount) return;
  if (!m_host && sender != s->m_hostDpnid) return;
  NetCommandPacket packet;
  const char* why = nullptr;
  if (!NetDecodeCommandPacket(data, size, g_NetCommandCompression, &packet, &why)) {
    ReportWarning("net: dropped a command packet from %08x: %s", sender, why);
    return;
  }
  // Packets of the streams before a join's restart are left behind.
  if (packet.stateWord != m_owner->m_stateWord) return;
  const int64_t s_ = packet.newest;
  const int64_t e = int64_t(packet.entries.size());
  // The host tracks a sequence per player slot, while a client has the one sequence of the host.
  int64_t& last = m_host ? m_last[slot] : m_clientLast;
  auto& early = m_host ? m_early[slot] : m_clientEarly;
  if (!m_host && std::find(m_hostIds.begin(), m_hostIds.end(), sender) == m_hostIds.end()) m_hostIds.push_back(sender);
  auto makeRecord = [&](const NetCommandEntry& entry, int64_t number) {
    auto r = std::make_shared<NetCommandRecord>();
    r->bytes = entry.bytes;
    // The host names the real sender of every entry it relays.
    r->sender = m_host ? sender : entry.sender;
    r->entry = number;
    r->stamp = m_owner->GameTickNow();
    return r;
  };
  if (s_ > last && s_ <= last + int64_t(kNetEntriesPerPacket) && s_ - last <= e) {
    // The number of new entries. With last 10, newest 12 and three entries, k is 2: index 1 is
    // entry 11, index 0 is entry 12, and index 2 repeats entry 10 and is not touched.
    const int64_t k = s_ - last;
    const int64_t before = last;
    for (int64_t i = k - 1; i >= 0; --i) {
      const int64_t number = s_ - i;
      if (!HasRoom(sender)) {
        // Taken once the ring has room again (the sender repeats it or the
        // next packet asks for it).
        if (early.size() < kNetEarlyEntryLimit) early.emplace(number, makeRecord(packet.entries[size_t(i)], number));
        continue;
      }
      Take(makeRecord(packet.entries[size_t(i)], number), slot);
      // Moves only when an entry was really taken. One that found no room stays the next expected
      // entry and can be picked up from the early map.
      last = number;
    }
    if (m_host && last > before) m_owner->SlotReported(slot);
  } else if (s_ > last + int64_t(kNetEntriesPerPacket) || (s_ > last && s_ - last > e)) {
    // A gap: keep what came, ask for the next three.
    for (int64_t i = 0; i < e; ++i) {
      const int64_t number = s_ - i;
      // The numbers fall as i grows, so from here on the rest is known already.
      if (number <= last) break;
      if (early.size() < kNetEarlyEntryLimit) early.emplace(number, makeRecord(packet.entries[size_t(i)], number));
    }
    if (m_host) m_owner->HostNoteClientTurn(slot, packet.turnCount);
    m_owner->SendRaw(sender, NetEncodeResendRequest(uint32_t(last + 1), uint32_t(last + 3)));
    return;
  }
  if (m_host) m_owner->HostNoteClientTurn(slot, packet.turnCount);
  // Takes waiting entries whose turn has come, for instance after a gap has closed. Numbers at or
  // below last are repeats and are discarded; the loop stops at the next gap or when the ring is
  // full.
  while (!early.empty() && early.begin()->first <= last + 1) {
    if (early.begin()->first == last + 1 && !HasRoom(sender)) break;
    NetCommandRef r = early.begin()->second;
    const int64_t number = early.begin()->first;
    early.erase(early.begin());
    if (number == last + 1) {
      Take(r, slot);
      last = number;
      if (m_host) m_owner->SlotReported(slot);
    }
  }
}

// ---------------------------------------------------------------- lock step

CNetLockstep::CNetLockstep() { TransportReset(); }

CNetLockstep::~CNetLockstep() { Detach(); }

void CNetLockstep::Attach(CNetSession* session) {
  // Releases the earlier session first; its hooks would otherwise keep calling into this object.
  Detach();
  session->Lock();
  m_session = session;
  session->m_lockstep = this;
  NetSessionHooks& h = session->m_hooks;
  h.typeHandler[11] = net_lockstep::OnCommandPacket;
  h.typeHandler[12] = net_lockstep::OnCommandPacket;
  h.typeHandler[13] = net_lockstep::OnResendRequest;
  h.gameRunning = net_lockstep::OnGameRunning;
  h.adaptTurnLength = net_lockstep::OnAdapt;
  h.playerDestroyed = net_lockstep::OnPlayerDestroyed;
  NetMigrationAttach(session);
  // Comes after the hooks but under the same lock, so no handler runs between the two with old
  // state.
  TransportReset();
  session->Unlock();
}

void CNetLockstep::Detach() {
  if (!m_session) return;
  // The layer thread hands type 11 packets over under the session lock.
  CNetSession* session = m_session;
  session->Lock();
  // The hooks are removed only if they still belong to this object; another one may have attached
  // to the session since.
  if (m_session->m_lockstep == this) {
    m_session->m_lockstep = nullptr;
    NetSessionHooks& h = m_session->m_hooks;
    h.typeHandler[11] = h.typeHandler[12] = h.typeHandler[13] = nullptr;
    h.gameRunning = nullptr;
    h.adaptTurnLength = nullptr;
    h.playerDestroyed = nullptr;
    h.typeHandler[14] = h.typeHandler[15] = nullptr;
    h.hostMigrated = nullptr;
  }
  // Cleared before the streams go, and both under the lock, so a handler on another thread finds
  // either the complete state or none.
  m_session = nullptr;
  DestroyStreams();
  session->Unlock();
}

// Puts turn, pause, join and hash state back to the beginning without touching the streams. In
// several fields -1 means that nothing is known yet, because 0 is a valid entry number or turn.
void CNetLockstep::TransportReset() {
  for (int64_t& c : m_migrationCount) c = -1;
  m_migrationAsked = 0;
  m_migrating = false;
  for (auto& e : m_earlyCounts) e = {0, 0};
  m_loopTick = 0;
  m_rawLoop = m_loopOrigin = 0;
  m_joinFrozen = false;
  m_joinFreezeTurn = 0;
  m_joinFreezeEntry = -1;
  m_joinHeld.clear();
  m_joinOutHeld.clear();
  m_joinHolding = false;
  m_outWaiting.clear();
  m_ownSent = m_ownExecuted = 0;
  m_ownSentTicks.clear();
  ResetStateHashes();
  m_turns = NetTurnTable();
  for (int64_t& v : m_turns.reportedTurn) v = -1;
  m_hostPause = m_playerPause = m_thirdPause = false;
  m_pauseState = 0;
  memset(m_pauseCount, 0, sizeof(m_pauseCount));
  m_hostWaiting = 0;
  // The state word of a session before its first join. RestartAfterJoin replaces it, and packets
  // with a different word are dropped, so sender and receiver must agree on it.
  m_stateWord = 0xFFFFFFFF;
  m_turnLength = uint32_t(g_NetTunables.initialTurnLength);
  m_holdB = uint32_t(g_NetTunables.initialB);
  m_spreadC = uint32_t(g_NetTunables.initialC);
  m_gameStarted = false;
  m_waitedPlayer = -1;
  m_waitLine.clear();
  // Has to follow the assignment of m_turnLength, which it copies as the length before the last
  // change.
  TurnLengthHistoryReset();
}

// The host gets all four streams and takes part as a client of itself; other machines get the
// client pair. Existing streams are replaced, so entry numbers start again at 0.
void CNetLockstep::CreateStreams() {
  if (!m_session) return;
  const bool host = (m_session->m_flags & NET_HOST) != 0;
  m_clientOut = std::make_unique<CCommandStreamOut>(this, false, m_session->m_hostDpnid);
  m_clientIn = std::make_unique<CCommandStreamIn>(this, false);
  if (host) {
    m_hostOut = std::make_unique<CCommandStreamOut>(this, true, 0);
    m_hostIn = std::make_unique<CCommandStreamIn>(this, true);
  }
}

void CNetLockstep::DestroyStreams() {
  m_hostOut.reset();
  m_clientOut.reset();
  m_hostIn.reset();
  m_clientIn.reset();
}

// Starts the turn count for a new game. The streams must exist by now, since the host queues its
// first entry here. Returns 0 only without a session.
int CNetLockstep::GameStarted() {
  if (!m_session) return 0;
  m_session->Lock();
  m_session->m_flags |= NET_GAME_RUNNING;
  m_loopTick = 0;
  m_rawLoop = m_loopOrigin = 0;
  m_turns.releasedTurn = m_turns.hostTurn = 0;
  m_turns.releaseTick = m_turns.hostTurnTick = 0;
  m_turns.firstReleaseTick = m_turns.firstHostTurnTick = 0;
  TurnLengthHistoryReset();
  m_stallStart = Now();
  m_stallTimerRunning = false;
  m_adaptSuspended = false;
  m_gameStarted = true;
  ResetStateHashes();
  // Every machine runs the host's turn length from the first turn on.
  if (IsHost() && m_hostOut) {
    const uint8_t entry[4] = {NET_ENTRY_SET_TURN, uint8_t(m_turnLength), uint8_t(m_holdB), uint8_t(m_spreadC)};
    // The entry is a marker, so its delivery releases turn 1 everywhere; the host notes it as sent
    // to keep its count equal.
    if (m_hostOut->QueueCommand(entry, 4, m_session->m_localDpnid)) TurnSent(1);
  }
  m_session->Unlock();
  return 1;
}

bool CNetLockstep::IsHost() const { return m_session && (m_session->m_flags & NET_HOST); }

int CNetLockstep::SlotOf(DPNID dpnid) const { return m_session ? m_session->SlotOfDpnid(dpnid) : -1; }

// Without a game service, the loop tick stands in for the game tick.
int32_t CNetLockstep::GameTickNow() { return m_services.gameTick ? m_services.gameTick(m_services.context) : int32_t(m_loopTick); }

uint32_t CNetLockstep::Now() { return m_services.milliseconds ? m_services.milliseconds(m_services.context) : net_lockstep::SteadyMs(); }

int CNetLockstep::SendRaw(DPNID to, const std::vector<uint8_t>& bytes) {
  // Logged before the peer is checked, so the log also contains packets that could not leave.
  if (m_sendLog) m_sendLog->emplace_back(to, bytes);
  if (!m_session || !m_session->m_peer) return 0;
  // Sent without DPNSEND_GUARANTEED, so a packet may be lost or arrive out of order. The
  // numbering, the repeated entries and the resend requests make up for that.
  const HRESULT_NET r = m_session->m_peer->SendTo(to, bytes.data(), uint32_t(bytes.size()), 1000, nullptr, nullptr,
                                                  DPNSEND_PRIORITY_HIGH | DPNSEND_NOCOMPLETE);
  return r == DPN_OK || r == DPNSUCCESS_PENDING;
}

// The entrance for local game messages. A message is queued, set aside for a join, or put in the
// waiting line; 1 means accepted, not yet sent. An empty or oversized message, or a full waiting
// line, gives 0.
int CNetLockstep::SendGameMessage(const uint8_t* bytes, uint32_t size) {
  if (!m_session || !bytes || size == 0) return 0;
  if (size > kNetMaxEntrySize) {
    ReportWarning("net: a game message of %u bytes is over the limit of %u; refused", size, kNetMaxEntrySize);
    return 0;
  }
  m_session->Lock();
  int ok = 0;
  if (m_joinHolding && bytes[0] < NET_ENTRY_PAUSE_NOTE) {
    // Paused for a join: the message waits for the streams after it.
    m_joinOutHeld.emplace_back(bytes, bytes + size);
    ok = 1;
  } else if (m_clientOut) {
    // Behind messages that already wait, or when the queue is full, it waits.
    ok = m_outWaiting.empty() && m_clientOut->QueueCommand(bytes, size, m_session->m_localDpnid);
    if (!ok && m_outWaiting.size() < kNetOutWaitLimit) {
      m_outWaiting.emplace_back(bytes, bytes + size);
      ok = 1;
    } else if (!ok) {
      ReportWarning("net: %u game messages wait to be sent; a message of %u bytes is refused", kNetOutWaitLimit, size);
    }
  }
  // Counts accepted messages with the tick at which they were given, which OwnSentUntil evaluates
  // later.
  if (ok && bytes[0] < NET_ENTRY_STATE_HASH) {
    ++m_ownSent;
    m_ownSentTicks.push_back(GameTickNow());
  }
  m_session->Unlock();
  return ok;
}

// Counts own messages given up to and including a tick. With ticks 5, 5 and 8, tick 7 gives 2 and
// tick 8 gives 3. The search needs rising ticks, which follows from the order of sending.
uint32_t CNetLockstep::OwnSentUntil(int32_t tick) const {
  return uint32_t(std::upper_bound(m_ownSentTicks.begin(), m_ownSentTicks.end(), tick) - m_ownSentTicks.begin());
}

// Moves waiting messages into the out-stream as far as it has room. A message leaves the line only
// after it was queued, so a refusal loses nothing.
void CNetLockstep::FeedWaitingMessages() {
  if (m_joinHolding || !m_clientOut || !m_session) return;
  while (!m_outWaiting.empty() && !m_clientOut->QueueFull()) {
    const std::vector<uint8_t>& b = m_outWaiting.front();
    if (!m_clientOut->QueueCommand(b.data(), uint32_t(b.size()), m_session->m_localDpnid)) break;
    m_outWaiting.pop_front();
  }
}

void CNetLockstep::ReleaseJoinHeld() {
  // Must be cleared first, since FeedWaitingMessages does nothing while it is set.
  m_joinHolding = false;
  // After what waited from before the join, in their order.
  for (std::vector<uint8_t>& b : m_joinOutHeld) m_outWaiting.push_back(std::move(b));
  m_joinOutHeld.clear();
  FeedWaitingMessages();
}

// The pause key: a toggle request while the game runs here, a resume
// request while it is paused here. A toggle sent while paused would start a
// new pause when the one shown had ended by the time it came (another
// player ended it, or the request waited behind a poor link); a resume
// request ends the pause or, under the host's pause, is refused.
int CNetLockstep::SendPauseRequest() {
  // The join pause is ended by the host's join work; a key press has no influence on it.
  if (m_thirdPause) return 0;
  const uint8_t b = m_pauseState ? NET_ENTRY_RESUME : NET_ENTRY_PAUSE;
  return SendGameMessage(&b, 1);
}

bool CNetLockstep::MayStep() const {
  // A released turn covers m_turnLength loop ticks. With a release at tick 40 and a length of 5,
  // ticks 40 to 44 may run and 45 waits for the next marker.
  return m_turns.releasedTurn > 0 && m_loopTick < m_turns.releaseTick + m_turnLength && m_pauseState == 0;
}

// ---------------------------------------------------------------- delivery

void CNetLockstep::Deliver() {
  // The host's relay rests during a migration; the client part below goes on with what it has
  // received.
  if (m_hostIn && m_hostOut && !m_migrating) {
    // What was held while a player joined goes first, in arrival order.
    while (!m_joinFrozen && !m_joinHeld.empty() && !m_hostOut->QueueFull()) {
      const NetCommandRef r = m_joinHeld.front();
      m_joinHeld.pop_front();
      m_hostOut->QueueCommand(r->bytes.data(), uint32_t(r->bytes.size()), r->sender);
    }
    // Relay in arrival order; what does not fit waits for the next pass.
    while (!m_hostIn->m_ring.empty() && (m_joinFrozen || (m_joinHeld.empty() && !m_hostOut->QueueFull()))) {
      NetCommandRef r = m_hostIn->m_ring.front();
      m_hostIn->m_ring.pop_front();
      // While frozen, ordinary commands are put aside so that the state every machine stops at
      // does not change any more. Markers still pass, since they carry the pause to the players.
      if (m_joinFrozen && !IsMarker(r->bytes)) {
        m_joinHeld.push_back(r);
        continue;
      }
      m_hostOut->QueueCommand(r->bytes.data(), uint32_t(r->bytes.size()), r->sender);
    }
  }
  if (!m_clientIn) return;
  while (!m_clientIn->m_ring.empty() &&
         (m_turns.releasedTurn == 0 || m_loopTick >= m_turns.releaseTick + m_turnLength)) {
    NetCommandRef r = m_clientIn->m_ring.front();
    m_clientIn->m_ring.pop_front();
    r->turn = int32_t(m_turns.releasedTurn);
    // A command does not run on arrival. It waits in m_pending until the marker that closes its
    // turn, which stands at the same place in the stream on each machine.
    if (!IsMarker(r->bytes)) {
      m_clientIn->m_pending.push_back(r);
      continue;
    }
    for (const NetCommandRef& c : m_clientIn->m_pending) {
      // Stamp and turn are set anew at execution, so they tell when the command took effect and
      // not when it arrived.
      c->stamp = GameTickNow();
      c->turn = int32_t(m_turns.releasedTurn);
      // Hash entries travel in the command stream but are compared here and not handed to the
      // game.
      if (c->bytes[0] == NET_ENTRY_STATE_HASH) {
        TakeStateHashes(c->sender, c->bytes);
        continue;
      }
      if (m_session && c->sender == m_session->m_localDpnid && !c->bytes.empty() && c->bytes[0] < NET_ENTRY_PAUSE_NOTE) ++m_ownExecuted;
      if (m_services.execute) {
        const int32_t player = m_services.playerOf ? m_services.playerOf(m_services.context, c->sender)
                               : m_session        ? m_session->IffOfDpnid(c->sender)
                                                  : -1;
        m_services.execute(m_services.context, c->bytes.data(), uint32_t(c->bytes.size()), player);
      }
    }
    m_clientIn->m_pending.clear();
    // Any marker releases a turn, including pause and turn-length entries. This matches
    // SendQueued, which counts them all as markers.
    TurnReleased(m_turns.releasedTurn + 1);
    if (m_joinFrozen && m_joinFreezeTurn == 0 && m_joinFreezeEntry >= 0 && r->entry == m_joinFreezeEntry)
      m_joinFreezeTurn = m_turns.releasedTurn;
    ExecuteMarker(*r);
    // At most one marker per pass; the new turn must first run its ticks.
    break;
  }
}

// ---------------------------------------------------------------- world-state hashes

void CNetLockstep::ResetStateHashes() {
  // A found difference stays recorded until this reset; meanwhile no further hashes are noted or
  // compared.
  m_diverged = false;
  m_divergedTick = -1;
  m_divergedWith = 0;
  m_ownHashes.clear();
  m_otherHashes.clear();
  m_hashBatch.clear();
  m_hashBatchFirst = 0;
  m_firstHashTick = m_lastHashTick = -1;
}

void CNetLockstep::SendHashBatch() {
  if (m_hashBatch.empty()) return;
  // One byte for the kind, four for the first tick, one for the count, then four per hash: three
  // hashes take 18 bytes. The ticks follow one another, so only the first is written.
  std::vector<uint8_t> entry(6 + 4 * m_hashBatch.size());
  entry[0] = NET_ENTRY_STATE_HASH;
  net_lockstep::Put32(&entry[1], uint32_t(m_hashBatchFirst));
  entry[5] = uint8_t(m_hashBatch.size());
  for (size_t i = 0; i < m_hashBatch.size(); ++i) net_lockstep::Put32(&entry[6 + 4 * i], m_hashBatch[i]);
  m_hashBatch.clear();
  SendGameMessage(entry.data(), uint32_t(entry.size()));
}

// Records this machine's hash of a tick, compares it with hashes of others that came earlier, and
// collects it for sending. Ticks must rise; a repeated or older one is ignored.
void CNetLockstep::NoteStateHash(int32_t tick, uint64_t hash) {
  if (!m_session) return;
  m_session->Lock();
  if (!m_diverged && tick > m_lastHashTick && m_clientOut) {
    // Folds the 64 bits into 32 by combining both halves, so a difference in either half usually
    // shows: 0x0000000100000002 becomes 3.
    const uint32_t own = uint32_t(hash ^ (hash >> 32));
    if (m_firstHashTick < 0) m_firstHashTick = tick;
    // A batch can only describe ticks without gaps, so a jump sends what has been collected and
    // begins a new batch.
    if (!m_hashBatch.empty() && tick != m_hashBatchFirst + int32_t(m_hashBatch.size())) SendHashBatch();
    if (m_hashBatch.empty()) m_hashBatchFirst = tick;
    m_hashBatch.push_back(own);
    m_lastHashTick = tick;
    m_ownHashes[tick] = own;
    m_ownHashes.erase(m_ownHashes.begin(), m_ownHashes.lower_bound(tick - kNetHashKeepTicks));
    // Those of the others that came first.
    auto range = m_otherHashes.equal_range(tick);
    std::vector<std::pair<DPNID, uint32_t>> waiting;
    // Copied out first, because erasing the entries below ends the validity of the range.
    for (auto it = range.first; it != range.second; ++it) waiting.push_back(it->second);
    m_otherHashes.erase(m_otherHashes.begin(), range.second);
    for (const auto& w : waiting) CompareStateHash(w.first, tick, w.second, own);
    // After a difference was found above, the batch has been emptied and nothing is sent.
    if (m_hashBatch.size() >= kNetHashBatch) SendHashBatch();
  }
  m_session->Unlock();
}

// Compares another player's hashes with those kept here. A tick this machine has not reached is
// stored until NoteStateHash gets there. Own entries come back through the host and are passed
// over.
void CNetLockstep::TakeStateHashes(DPNID sender, const std::vector<uint8_t>& entry) {
  if (!m_session || sender == m_session->m_localDpnid || entry.size() < 6) return;
  const uint32_t n = entry[5];
  // The count must fit both the batch limit and the exact length before a hash is read.
  if (n == 0 || n > kNetHashBatch || entry.size() != 6 + 4 * size_t(n)) {
    ++m_droppedEntries;
    return;
  }
  const int32_t first = int32_t(net_lockstep::Get32(&entry[1]));
  for (uint32_t i = 0; i < n && !m_diverged; ++i) {
    // A peer's first tick near the top of the range must not wrap.
    if (int64_t(first) + i > INT32_MAX) break;
    const int32_t tick = first + int32_t(i);
    const uint32_t other = net_lockstep::Get32(&entry[6 + 4 * i]);
    // Ticks before this machine's game began here (a joiner) are not compared.
    if (tick < 0 || m_firstHashTick < 0 || tick < m_firstHashTick || tick < m_lastHashTick - kNetHashKeepTicks) continue;
    auto own = m_ownHashes.find(tick);
    if (own != m_ownHashes.end()) {
      CompareStateHash(sender, tick, other, own->second);
    } else if (tick > m_lastHashTick && m_otherHashes.size() < size_t(kNetSlotCount) * kNetHashKeepTicks) {
      // The limit in the condition above keeps a sender far ahead from filling memory.
      m_otherHashes.emplace(tick, std::make_pair(sender, other));
    }
  }
}

// Reports the first difference and no later one: once states part, the following ticks would
// differ as well.
void CNetLockstep::CompareStateHash(DPNID sender, int32_t tick, uint32_t other, uint32_t own) {
  if (m_diverged || other == own) return;
  m_diverged = true;
  m_divergedTick = tick;
  m_divergedWith = sender;
  m_hashBatch.clear();
  if (m_services.diverged) {
    const int32_t player = m_services.playerOf ? m_services.playerOf(m_services.context, sender)
                           : m_session        ? m_session->IffOfDpnid(sender)
                                              : -1;
    m_services.diverged(m_services.context, tick, player);
  }
}

void CNetLockstep::ExecuteMarker(const NetCommandRecord& marker) {
  const std::vector<uint8_t>& b = marker.bytes;
  switch (b[0]) {
    case NET_ENTRY_SET_TURN:
      // A turn length of 0 would hold every machine for good.
      if (b[1] != 0) {
        m_turnLength = b[1];
        m_holdB = b[2];
        m_spreadC = b[3];
      }
      break;
    case NET_ENTRY_PAUSE_NOTE: {
      // Bytes 1 to 4 name the player who asked for the pause. Byte 5 is 1 when the request was
      // over the limit and had no effect.
      const int slot = SlotOf(net_lockstep::Get32(&b[1]));
      if (slot >= 0 && m_services.showPauseMessage) m_services.showPauseMessage(m_services.context, slot, b[5]);
      break;
    }
    case NET_ENTRY_THIRD_SET:
      // From here on SendGameMessage sets local game messages aside, so they go into the streams
      // created after the join.
      m_joinHolding = true;
      SetPauseState(1, false);
      break;
    case NET_ENTRY_THIRD_CLEAR:
      ReleaseJoinHeld();
      SetPauseState(1, false);
      break;
    case NET_ENTRY_PAUSE:
      SetPauseState(1, false);
      break;
    case NET_ENTRY_TURN:
    case NET_ENTRY_RESUME:
      // A running turn: no join is in progress (any more).
      if (m_joinHolding && !m_thirdPause) ReleaseJoinHeld();
      SetPauseState(0, false);
      break;
    default:
      break;
  }
}

void CNetLockstep::SetPauseState(int32_t state, bool override) {
  const int32_t next = override ? 0 : state;
  // The game is told only about a change, since paused turns bring a marker again and again.
  if (next != m_pauseState && m_services.setPause) m_services.setPause(m_services.context, next);
  m_pauseState = next;
}

// ---------------------------------------------------------------- ticks

void CNetLockstep::Tick() {
  if (m_hostOut && !m_migrating) {
    // The marker is queued before SendQueued runs, so it leaves in the same pass.
    if (m_gameStarted) HostTurnGeneration();
    m_hostOut->SendQueued();
  }
  if (m_clientOut) ClientOutTick();
}

bool CNetLockstep::SlotInUse(int slot) const {
  return m_session && m_session->m_slots[slot].dpnid != 0 && !(m_session->m_slots[slot].flags & SLOT_DESTROYED);
}

// Adds one marker per turn length while the players keep up. If one is silent or too far behind,
// no marker is made; the players then use up their turn and wait, and the host repeats its last
// entries to those who lag.
void CNetLockstep::HostTurnGeneration() {
  NetTurnTable& t = m_turns;
  if (m_loopTick < t.hostTurnTick + m_turnLength) return;
  // Hold flag.
  const bool reporters = t.lowestReporter >= 0 && t.highestReporter >= 0;
  // The distance between the fastest and the slowest player: reported turns 12 and 9 give 3.
  const uint32_t spread = reporters ? uint32_t(t.reportedTurn[t.highestReporter] - t.reportedTurn[t.lowestReporter]) : 0;
  const uint32_t waiting = m_clientIn ? m_clientIn->WaitingMarkers() : 0;
  if (!m_hostOut->m_hold) {
    // Switching on and off use different limits so that the hold does not flicker. With m_spreadC
    // at 6 it starts at a spread of 7 or at 3 waiting markers, and ends when both are down to 1.
    if (spread > m_spreadC || (m_spreadC / 2 > 0 && waiting >= m_spreadC / 2)) m_hostOut->m_hold = true;
  } else if (spread <= 1 && waiting <= 1) {
    m_hostOut->m_hold = false;
  }
  bool anyHeard = false;
  for (bool h : t.heard) anyHeard |= h;
  const int lrh = t.leastRecentlyHeard;
  // The slot heard from longest ago is enough for the test: if it is within m_holdB turns, the
  // other active ones are too.
  const bool silent = t.active[lrh] && t.hostTurn - t.heardAtTurn[lrh] >= m_holdB;
  if (silent || !anyHeard || m_hostOut->m_hold) {
    m_hostWaiting |= 1;
    for (int slot = 0; slot < kNetSlotCount; ++slot) {
      if (!SlotInUse(slot) || m_session->m_slots[slot].dpnid == m_session->m_localDpnid) continue;
      const bool lagging = (m_hostOut->m_hold && slot == t.lowestReporter) ||
                           (t.active[slot] && t.hostTurn - t.heardAtTurn[slot] >= m_holdB) || !t.heard[slot];
      // A lagging player gets the repeat at most once per turn length, which avoids loading a poor
      // link further.
      if (!lagging || m_loopTick - m_hostOut->m_slotResendTick[slot] <= m_turnLength) continue;
      const int64_t last = m_hostOut->LastEntry();
      if (last <= 0) continue;
      m_hostOut->ResendRange(m_session->m_slots[slot].dpnid, last - 2, last);
      m_hostOut->m_slotResendTick[slot] = m_loopTick;
    }
    // hostTurnTick is unchanged, so the next pass tries again at once.
    return;
  }
  m_hostWaiting &= ~1u;
  // Players whose machine left are removed from the game by an order of the
  // host's player, which every machine runs at the same turn.
  m_session->RemoveLeftPlayers();
  // While a player joins the pause markers say so (every machine then keeps
  // its new game messages back).
  const uint8_t marker = m_thirdPause ? NET_ENTRY_THIRD_SET : PauseRequested() ? NET_ENTRY_PAUSE : NET_ENTRY_TURN;
  if (m_hostOut->QueueCommand(&marker, 1, m_session->m_localDpnid)) {
    TurnSent(t.hostTurn + 1);
    // The entry number this marker gets; its turn is known once it is released here.
    if (m_joinFrozen && m_joinFreezeEntry < 0 && marker != NET_ENTRY_TURN)
      m_joinFreezeEntry = int64_t(m_hostOut->HistorySize() + m_hostOut->QueueSize()) - 1;
  }
}

void CNetLockstep::ClientOutTick() {
  CCommandStreamOut& out = *m_clientOut;
  // Set again in each tick because the host can change through a migration.
  out.m_destination = m_session->m_hostDpnid;
  FeedWaitingMessages();
  if (out.QueueSize() == 0 && m_gameStarted) {
    // A silent client would be taken for lost after m_holdB turns, so it speaks up after about
    // half of them. With m_holdB at 8, a keepalive follows after 5 turns without an entry.
    if (!out.m_everSent || int64_t(m_turns.releasedTurn) - out.m_lastSendTurn >= int64_t(m_holdB / 2 + 1)) {
      const uint8_t keepalive = NET_ENTRY_KEEPALIVE;
      out.QueueCommand(&keepalive, 1, m_session->m_localDpnid);
    } else if (int64_t(m_turns.releasedTurn) - out.m_lastSendTurn < int64_t(m_holdB) &&
               m_loopTick >= m_turns.releaseTick + m_turnLength && m_loopTick - out.m_lastResendTick > m_turnLength) {
      // Stalled: our last entries may be lost.
      out.ResendRange(out.m_destination, out.LastEntry() - 2, out.LastEntry());
      out.m_lastResendTick = m_loopTick;
    }
  }
  out.SendQueued();
}

// ---------------------------------------------------------------- turn table

void CNetLockstep::TurnReleased(uint32_t turn) {
  // The tick of the release is the start of the turn; MayStep and Deliver count the turn length
  // from it.
  if (m_turns.releasedTurn == 0) m_turns.firstReleaseTick = m_loopTick;
  m_turns.releasedTurn = turn;
  m_turns.releaseTick = m_loopTick;
}

void CNetLockstep::TurnSent(uint32_t turn) {
  if (m_turns.releasedTurn == 0) m_turns.firstHostTurnTick = m_loopTick;
  m_turns.hostTurn = turn;
  m_turns.hostTurnTick = m_loopTick;
}

// Finds the active slot with the oldest sign of life. The starting slot may be inactive and then
// gives way to the first active one; with no active slot it remains the result.
void CNetLockstep::RecomputeLeastHeard(int from) {
  NetTurnTable& t = m_turns;
  int best = from;
  for (int i = 0; i < kNetSlotCount; ++i) {
    if (!t.active[i]) continue;
    if (!t.active[best] || t.heardAtTurn[i] < t.heardAtTurn[best]) best = i;
  }
  t.leastRecentlyHeard = best;
}

void CNetLockstep::SlotReported(int slot) {
  NetTurnTable& t = m_turns;
  t.heardAtTurn[slot] = t.hostTurn;
  t.heard[slot] = true;
  t.active[slot] = 1;
  // Only the slot that was the oldest can change the answer by reporting, so the search is spared
  // for the others.
  if (t.leastRecentlyHeard == slot || !t.active[t.leastRecentlyHeard]) RecomputeLeastHeard(slot);
}

void CNetLockstep::RecomputeReporters() {
  NetTurnTable& t = m_turns;
  // Slots without a report do not take part. With no reporter both stay -1, and the spread counts
  // as 0.
  t.lowestReporter = t.highestReporter = -1;
  for (int i = 0; i < kNetSlotCount; ++i) {
    if (!t.active[i] || t.reportedTurn[i] < 0) continue;
    if (t.lowestReporter < 0 || t.reportedTurn[i] < t.reportedTurn[t.lowestReporter]) t.lowestReporter = i;
    if (t.highestReporter < 0 || t.reportedTurn[i] > t.reportedTurn[t.highestReporter]) t.highestReporter = i;
  }
}

void CNetLockstep::SetSlotActive(int slot, int active) {
  if (slot < 0 || slot >= kNetSlotCount) return;
  m_turns.active[slot] = uint8_t(active ? 1 : 0);
  // A later player in the same slot must not inherit the old turn count, which would look like a
  // large lag.
  if (!active) {
    m_turns.heard[slot] = false;
    m_turns.reportedTurn[slot] = -1;
  }
  RecomputeLeastHeard(0);
  RecomputeReporters();
}

void CNetLockstep::HostNoteClientTurn(int slot, uint32_t count) {
  NetTurnTable& t = m_turns;
  if (!t.active[slot]) return;
  // No machine releases a marker this host has not sent: a higher count is
  // forged and would hold the turns until its sender leaves.
  const uint32_t sent = m_hostOut ? m_hostOut->Markers() : 0;
  if (count > sent) {
    if (m_refusedCounts++ == 0) ReportWarning("net: refused a turn count of %u from slot %d (%u markers sent)", count, slot, sent);
    return;
  }
  // Packets may arrive out of order; an older count does not lower the newer one.
  if (int64_t(count) <= t.reportedTurn[slot]) return;
  t.reportedTurn[slot] = count;
  RecomputeReporters();
}

// Forgets the stall samples and the lengths that proved too short. Called whenever the earlier
// measurements no longer apply, such as after a change of players or speed.
void CNetLockstep::TurnLengthHistoryReset() {
  memset(m_stall, 0, sizeof(m_stall));
  memset(m_raisedFrom, 0, sizeof(m_raisedFrom));
  m_countdown = 0;
  m_lastRaiseTime = 0;
  m_lengthBeforeChange = m_turnLength;
  m_calmRuns = 0;
  m_speedAtReset = m_services.ticksPerSecond ? m_services.ticksPerSecond(m_services.context) : 30;
}

// ---------------------------------------------------------------- pause

void CNetLockstep::PauseRequest(int slot, bool resume, bool setThird, bool clearThird) {
  // Arbitrates pause requests on the host. The join pause is handled first and apart from the
  // others; below it the host's pause outranks a player's, and the host may end both.
  if (setThird) {
    m_thirdPause = true;
    m_joinHolding = true;
    // The freeze starts once per join. Entry and turn are found later, when the first pause marker
    // is queued and then released.
    if (IsHost() && !m_joinFrozen) {
      m_joinFrozen = true;
      m_joinFreezeTurn = 0;
      m_joinFreezeEntry = -1;
    }
    return;
  }
  if (clearThird) {
    m_thirdPause = false;
    m_joinFrozen = false;
    m_joinFreezeTurn = 0;
    m_joinFreezeEntry = -1;
    // The host's own held messages go out now; the commands of others in m_joinHeld follow in
    // Deliver, since the freeze is over.
    ReleaseJoinHeld();
    return;
  }
  if (slot < 0 || slot >= kNetSlotCount || !m_session) return;
  const bool hostSlot = m_session->m_slots[slot].dpnid == m_session->m_localDpnid;
  bool counted = false;
  if (hostSlot) {
    if (m_hostPause) {
      m_hostPause = m_playerPause = false;
    } else if (m_playerPause) {
      m_playerPause = false;
    } else if (!resume) {
      counted = true;
      // A request over the limit is still counted and announced, but does not pause the game.
      if (++m_pauseCount[slot] <= kNetPauseLimit) m_hostPause = true;
    }
  } else {
    // While the host's pause stands, a player can neither end it nor add another.
    if (m_hostPause) return;
    if (m_playerPause || resume) {
      m_playerPause = false;
    } else {
      counted = true;
      if (++m_pauseCount[slot] <= kNetPauseLimit) m_playerPause = true;
    }
  }
  if (counted) {
    const DPNID who = m_session->m_slots[slot].dpnid;
    const uint8_t note[6] = {NET_ENTRY_PAUSE_NOTE, uint8_t(who), uint8_t(who >> 8), uint8_t(who >> 16), uint8_t(who >> 24),
                             uint8_t(m_pauseCount[slot] > kNetPauseLimit ? 1 : 0)};
    // Queued directly and not through SendGameMessage, so the note does not wait behind game
    // messages set aside or in line. It returns to the host like any entry and is relayed to the
    // players.
    if (m_clientOut) m_clientOut->QueueCommand(note, 6, m_session->m_localDpnid);
  }
}

// ---------------------------------------------------------------- console and adaptation

void CNetLockstep::SetTurnValues(uint32_t length, uint32_t b, uint32_t c) {
  // In the entry each value is one byte, and a length of 0 would stop the turns.
  if (length == 0 || length > 255 || b > 255 || c > 255) return;
  if (m_gameStarted && m_session && (m_session->m_flags & NET_GAME_RUNNING)) {
    // In a running game only the host changes them, for every machine at one turn.
    if (!IsHost() || !m_clientOut) return;
    const uint8_t entry[4] = {NET_ENTRY_SET_TURN, uint8_t(length), uint8_t(b), uint8_t(c)};
    m_clientOut->QueueCommand(entry, 4, m_session->m_localDpnid);
    return;
  }
  // Before the game starts there is nothing to keep in step; GameStarted passes the host's values
  // on to the others.
  m_turnLength = length;
  m_holdB = b;
  m_spreadC = c;
}

// Fits the turn length to the connection, on the host only. Each call notes whether the game is
// waiting for a turn; the last 100 samples then decide between longer, shorter and no change.
void CNetLockstep::AdaptTurnLength() {
  if (!m_session || !IsHost() || !g_NetTunables.adapt || !(m_session->m_flags & NET_GAME_RUNNING) ||
      m_turns.releasedTurn < 10 || m_adaptSuspended)
    return;
  // While a player joins the game is paused, and the waiting would be taken for a poor connection.
  for (const NetSlot& s : m_session->m_slots)
    if ((s.flags & (SLOT_CREATED | SLOT_ACTIVE)) && (s.flags & (SLOT_JOINING | SLOT_NEW_PLAYER))) return;
  const int32_t speed = m_services.ticksPerSecond ? m_services.ticksPerSecond(m_services.context) : 30;
  if (speed != m_speedAtReset) TurnLengthHistoryReset();
  memmove(m_stall + 1, m_stall, sizeof(m_stall) - 1);
  m_stall[0] = m_loopTick >= m_turns.releaseTick + m_turnLength ? 1 : 0;
  // Samples are still recorded during the countdown. After a change, 100 calls replace the whole
  // window, so the next decision rests on the new length alone.
  if (m_countdown > 0) {
    --m_countdown;
    return;
  }
  int busy = 0, heavy = 0, total = 0;
  // Four windows of 25 samples: 2 waits make a window busy, 8 make it heavy. Three such windows
  // are required, so a single short disturbance changes nothing.
  for (int w = 0; w < 4; ++w) {
    int n = 0;
    for (int i = 0; i < 25; ++i) n += m_stall[w * 25 + i];
    busy += n >= 2;
    heavy += n >= 8;
    total += n;
  }
  const int32_t current = int32_t(m_turnLength);
  int32_t next = current;
  if (busy >= 3) {
    // Heavy stalls step by 2 while that stays within the initial length.
    next = heavy >= 3 ? std::max(current + 1, std::min(current + 2, g_NetTunables.initialTurnLength)) : current + 1;
    m_calmRuns = 0;
    m_countdown = 100;
  } else if (total == 0) {
    // Shortening is tried far more carefully than lengthening: more than 300 calls in a row with
    // no wait in the window, and then by 1.
    if (++m_calmRuns > 300) {
      next = current - 1;
      m_countdown = 100;
      m_calmRuns = 0;
    }
  } else {
    m_calmRuns = 0;
  }
  // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
  // does not allow.
  next = std::clamp(next, g_NetTunables.minTurnLength, std::max(g_NetTunables.minTurnLength, g_NetTunables.maxTurnLength));
  if (next == current || next <= 0 || next > 255) return;
  if (next > current) {
    // The last change was a lowering and now the length has to go up again, so the current length
    // has proved too short. It is charged with the size of the step.
    if (int32_t(m_lengthBeforeChange) > current && current < 100) {
      m_raisedFrom[current] += next - current;
      m_lastRaiseTime = Now();
    }
  } else if (int32_t(m_lengthBeforeChange) < current && next < 100 &&
             m_raisedFrom[next] >= g_NetTunables.loweringThreshold) {
    // A length charged often enough is not tried again within 180000 ms of the last such raise.
    // After that each attempt lowers all charges by 1 until the length is allowed again.
    if (Now() - m_lastRaiseTime < 180000) return;
    for (int32_t& v : m_raisedFrom)
      if (v) --v;
    return;
  }
  // m_turnLength itself changes when the marker is delivered, at the same turn on all machines,
  // this one included.
  m_lengthBeforeChange = m_turnLength;
  const uint8_t entry[4] = {NET_ENTRY_SET_TURN, uint8_t(next),
                            uint8_t(std::clamp(next - 1, g_NetTunables.minB, g_NetTunables.maxB)),
                            uint8_t(std::clamp(next - 1, g_NetTunables.minC, g_NetTunables.maxC))};
  if (m_clientOut) m_clientOut->QueueCommand(entry, 4, m_session->m_localDpnid);
}

// ---------------------------------------------------------------- waiting text

namespace net_lockstep {

std::u16string Text(CNetLockstep& l, const char* key) {
  // Without a translation service the key itself is shown, so the line is not empty.
  if (l.m_services.translate) return l.m_services.translate(l.m_services.context, key);
  return std::u16string(key, key + strlen(key));
}

std::u16string Number(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Replaces the first %s / %d / %i ... of a printf-like text with the value.
std::u16string Fill(std::u16string text, const std::u16string& value) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    size_t j = i + 1;
    while (j < text.size() && (text[j] == u'l' || (text[j] >= u'0' && text[j] <= u'9'))) ++j;
    // The whole placeholder goes, with its digits and length letters: "Wait %5d s" and 12 give
    // "Wait 12 s".
    if (j < text.size()) return text.replace(i, j - i + 1, value);
  }
  // A text without a placeholder still shows the value, added at the end.
  return text + u" " + value;
}

}  // namespace net_lockstep

// Chooses the line shown while the game stands still: pause, start of the game, or waiting for a
// player. While turns run the text stays empty, which removes the line.
void CNetLockstep::UpdateWaitText() {
  using net_lockstep::Fill;
  using net_lockstep::Number;
  using net_lockstep::Text;
  std::u16string text;
  const uint32_t now = Now();
  const bool held = m_loopTick >= m_turns.releaseTick + m_turnLength || m_turns.releasedTurn == 0;
  if (m_pauseState) {
    text = Text(*this, "translatePauseMode");
    if (IsHost()) text = Text(*this, "translateServerPausePrefix") + text;
    // Paused for a join: the text names the first player who joins (on the
    // joiner, another joiner).
    const uint32_t joining = (m_session->m_flags & NET_JOINING) ? SLOT_OTHER_JOINING : SLOT_JOINING;
    for (const NetSlot& slot : m_session->m_slots)
      if (slot.dpnid && (slot.flags & joining)) {
        // Replaces the pause text including the host's prefix.
        text = Fill(Text(*this, "translateDynamicConnectionPauseMode"), slot.name);
        break;
      }
    // Time spent in a pause does not count as waiting, so both clocks start anew.
    m_stallStart = now;
    m_stallTimerRunning = false;
  } else if (!held) {
    m_adaptSuspended = false;
    m_stallStart = now;
    m_stallTimerRunning = false;
  } else if (m_turns.releasedTurn == 0) {
    m_stallTimerRunning = false;
    const uint32_t elapsed = (now - m_stallStart) / 1000;
    // Counts down from 180 seconds; after 60 seconds it shows 120. When the time is over, the text
    // stays empty.
    if (elapsed <= 180) text = Fill(Text(*this, "translateWaitingForInitialisation_i"), Number(180 - int64_t(elapsed)));
  } else {
    if (!m_stallTimerRunning) {
      m_stallTimerRunning = true;
      m_stallSince = now;
    }
    // Stalls under one second are not shown; at every small delay the line would flash up.
    if (now - m_stallSince >= 1000) {
      if (IsHost()) {
        // During a hold the slowest reporter is the cause, otherwise the player not heard from for
        // the longest time.
        const int slot = m_hostOut && m_hostOut->m_hold && m_turns.lowestReporter >= 0 ? m_turns.lowestReporter
                                                                                        : m_turns.leastRecentlyHeard;
        int32_t player = m_session->IffOfDpnid(m_session->m_slots[slot].dpnid);
        // The host does not name itself. It shows the last other player it waited for, or the
        // general text if there was none.
        if (m_session->m_slots[slot].dpnid == m_session->m_localDpnid) player = m_waitedPlayer;
        else m_waitedPlayer = player;
        if (player < 0) {
          text = Text(*this, "translateWaitingForCommands");
        } else {
          std::u16string name = m_services.playerName ? m_services.playerName(m_services.context, player) : u"";
          if (m_services.playerColour) {
            char tag[16];
            std::snprintf(tag, sizeof tag, "<0x%08x>", m_services.playerColour(m_services.context, player));
            name = std::u16string(tag, tag + std::strlen(tag)) + name + u"<*>";
          }
          // The remaining seconds out of 30, counted from the start of the stall and stopped at 0.
          const int64_t left = std::max<int64_t>(0, 30 - int64_t((now - m_stallStart) / 1000));
          text = Fill(Fill(Text(*this, "translateWaitingForPlayer_s_i"), name), Number(left));
        }
      } else if (m_loopTick - m_turns.releaseTick > m_holdB + 1) {
        text = Text(*this, "translateWaitingForCommands");
      }
    }
  }
  // The service is called only when the text changes, not in each pass.
  if (text != m_waitLine) {
    m_waitLine = text;
    if (m_services.setWaitLine) m_services.setWaitLine(m_services.context, m_waitLine.c_str());
  }
}

// ---------------------------------------------------------------- program-wide

void NetLockstepInstall() { NetLockstep.Attach(&NetSession); }

int NetSendGameMessage(const void* bytes, uint32_t size) {
  return NetLockstep.SendGameMessage(static_cast<const uint8_t*>(bytes), size);
}

int NetSendPauseRequest() {
  // Held over the whole call, because the choice between pause and resume depends on the pause
  // state at that moment. SendGameMessage takes the lock again inside, so it must allow nesting.
  NetSession.Lock();
  const int ok = NetLockstep.SendPauseRequest();
  NetSession.Unlock();
  return ok;
}

int NetSessionGameStarted() { return NetLockstep.GameStarted(); }

// ---------------------------------------------------------------- join of a running game

bool CNetLockstep::JoinStateSettled() const {
  // True once the first pause marker of the join has been released here, the game is paused and no
  // command waits for execution. A save written now contains each command from before the freeze.
  return m_joinFrozen && m_joinFreezeTurn > 0 && m_pauseState == 1 &&
         m_clientIn && m_clientIn->m_pending.empty();
}

// Asks in addition that the other active players have reported the turn of the freeze. Joiners are
// not active yet and are not waited for.
bool CNetLockstep::JoinEveryoneSettled() const {
  if (!JoinStateSettled() || !m_session) return false;
  for (int slot = 0; slot < kNetSlotCount; ++slot) {
    const NetSlot& s = m_session->m_slots[slot];
    if (!(s.flags & SLOT_ACTIVE) || !s.dpnid || s.dpnid == m_session->m_localDpnid || (s.flags & SLOT_DESTROYED)) continue;
    if (m_turns.reportedTurn[slot] < int64_t(m_joinFreezeTurn)) return false;
  }
  return true;
}

// Begins fresh streams for the enlarged session. Slots must already be active and the generation
// equal on all machines, because packets carrying another state word are dropped. Commands held
// during the freeze survive and go into the new streams.
void CNetLockstep::RestartAfterJoin(uint32_t generation) {
  if (!m_session) return;
  m_stateWord = generation;
  m_loopOrigin = m_rawLoop;
  m_loopTick = 0;
  // What reached the old host in-stream is held with the rest.
  if (m_hostIn && m_joinFrozen)
    for (const NetCommandRef& r : m_hostIn->m_ring)
      if (!IsMarker(r->bytes)) m_joinHeld.push_back(r);
  // Replaces the in-stream whose ring was just emptied into m_joinHeld; the order of the two steps
  // must stay.
  CreateStreams();
  m_turns = NetTurnTable();
  for (int64_t& v : m_turns.reportedTurn) v = -1;
  for (int slot = 0; slot < kNetSlotCount; ++slot) {
    const NetSlot& s = m_session->m_slots[slot];
    // The new turn table knows no players, so the active ones are entered from the slot flags.
    m_turns.active[slot] = (s.flags & SLOT_ACTIVE) && s.dpnid && !(s.flags & SLOT_DESTROYED) ? 1 : 0;
  }
  // With the freeze over, Deliver relays the held commands ahead of newer ones.
  m_joinFrozen = false;
  m_joinFreezeTurn = 0;
  m_joinFreezeEntry = -1;
  m_hostWaiting = 0;
  m_stallStart = Now();
  m_stallTimerRunning = false;
  m_adaptSuspended = false;
  m_gameStarted = true;
  TurnLengthHistoryReset();
  if (IsHost() && m_hostOut) {
    const uint8_t entry[4] = {NET_ENTRY_SET_TURN, uint8_t(m_turnLength), uint8_t(m_holdB), uint8_t(m_spreadC)};
    // The first marker of the new streams, so the count starts at 1 as it does in GameStarted.
    if (m_hostOut->QueueCommand(entry, 4, m_session->m_localDpnid)) TurnSent(1);
    // A pause from before the join would go on in the new streams. The resume comes from the
    // host's slot, and PauseRequest therefore ends either kind.
    if ((m_hostPause || m_playerPause) && m_clientOut) {
      const uint8_t resume = NET_ENTRY_RESUME;
      m_clientOut->QueueCommand(&resume, 1, m_session->m_localDpnid);
    }
  }
  // Comes last, so that the local messages held back enter the new client out-stream and not the
  // old one.
  ReleaseJoinHeld();
}
