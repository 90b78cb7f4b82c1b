// Join of a running game (message type 17) and the host's join work.
#include "net/net_join.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/Misc/error.h"
#include "net/net_lockstep.h"
#include "net/net_stream.h"
#include "platform/system/file_system.h"

namespace net_join {

// Brings new players into a game that is already running. On the host, NetJoinWork moves a joining
// slot through request, description, chosen position, save and finalise, steered by flag bits that
// NetOnJoinMessage sets when the joiner answers. On the joiner, the description opens the setup,
// NetSelectJoinSlot sends the choice, and NetInitJoinGame loads the save and reports back. When
// the joiners have loaded and the other players stand at the same paused turn, one finalise
// message makes the machines activate the new slots and restart their command streams. The shared
// state lives in CNetSession under its lock.
constexpr uint32_t kConnected = 0x00010011;
// The low half is the message type and the high half the sub-message number: 0x00020011 is type
// 0x11, which is 17, with sub-message 2.
constexpr uint32_t kPosition = 0x00020011;
constexpr uint32_t kLoaded = 0x00030011;
constexpr uint32_t kFinalise = 0x00040011;
constexpr uint32_t kOthers = 0x00050011;
constexpr uint32_t kInfo = 0x00060011;
// Bounds the old-player list on both sides: NetJoinWork stops collecting at this number and the
// decoder refuses a larger count, so the two must stay equal.
constexpr uint32_t kMaxOld = 16;
// The slot flags that describe progress through a join. Activate clears them in one step except
// for two, so a new progress flag belongs in this set or it outlives the join.
constexpr uint32_t kJoinBits = SLOT_JOIN_CONNECTED | SLOT_JOIN_ACCEPTED | SLOT_JOIN_FAILED | SLOT_INFO_SENT |
                               SLOT_POSITION_CHOSEN | SLOT_SAVE_SENT | SLOT_GAME_LOADED | SLOT_FINALISED |
                               SLOT_JOIN_NOTICE | SLOT_JOIN_CANCEL | SLOT_NEW_PLAYER | SLOT_OTHER_JOINING;
// The closing backslash is part of the prefix: names are built by appending a file name directly,
// and NetIsJoinSaveName compares the whole prefix including it.
constexpr char kSaveFolder[] = "Download\\InternetTemp\\";

// Assembles the word from bytes, lowest first, so the wire format does not depend on the machine's
// byte order or on alignment. The caller must have checked that four bytes are there.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
// Writes in place instead of appending, for buffers whose size is already fixed, such as the
// description record and the termination data.
void Set32(uint8_t* p, uint32_t x) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(x >> (8 * i));
}

int Send(CNetSession& s, DPNID to, const std::vector<uint8_t>& m) { return s.SendTo(m.data(), uint32_t(m.size()), to); }
int SendWord(CNetSession& s, DPNID to, uint32_t word) {
  std::vector<uint8_t> m;
  Put32(m, word);
  return Send(s, to, m);
}

// The cast to 32 bits wraps after about 49.7 days. Users subtract two values as unsigned numbers,
// which stays right across one wrap.
uint32_t SteadyMs() {
  return uint32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

bool InGame(const NetSlot& slot) { return (slot.flags & (SLOT_CREATED | SLOT_ACTIVE)) != 0; }
bool Joining(const NetSlot& slot) { return InGame(slot) && (slot.flags & SLOT_JOINING); }

bool Contains(const std::vector<DPNID>& list, DPNID id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// A joined slot becomes a playing one.
void Activate(CNetSession& s, int slot) {
  NetSlot& n = s.m_slots[slot];
  // Drops the creation and joining state with the progress bits, but keeps SLOT_JOIN_CONNECTED and
  // SLOT_NEW_PLAYER. Were SLOT_JOINING left set, NetJoinWork would go on treating the player as a
  // joiner and keep the game paused.
  n.flags &= ~(SLOT_CREATED | SLOT_JOINING | (kJoinBits & ~(SLOT_JOIN_CONNECTED | SLOT_NEW_PLAYER)));
  n.flags |= SLOT_ACTIVE;
  n.chosenIndex = n.chosenValue = -1;
  s.TurnTableSetActive(slot, 1);
}

// Asks the peer to end the connection once per identity. The slot itself is not changed here;
// until it goes, NetJoinWork recognises the identity in m_joinRemoved and passes over it.
void Remove(CNetSession& s, NetSlot& slot, uint32_t why) {
  if (Contains(s.m_joinRemoved, slot.dpnid)) return;
  s.m_joinRemoved.push_back(slot.dpnid);
  uint8_t data[4];
  Set32(data, why);
  if (s.m_peer) s.m_peer->DestroyPeer(slot.dpnid, data, 4);
}

// Turns a join step that went wrong into a refusal. The connection is not ended here: the next
// pass of NetJoinWork sees SLOT_JOIN_FAILED and removes the player with kNetJoinRefused.
void Fail(NetSlot& slot) {
  slot.flags &= ~(SLOT_JOIN_ACCEPTED | SLOT_SAVE_SENT);
  slot.flags |= SLOT_JOIN_FAILED;
}

void SendEntry(CNetSession& s, const uint8_t* bytes, uint32_t size) {
  if (s.m_lockstep) s.m_lockstep->SendGameMessage(bytes, size);
}

// Switches a machine to the enlarged session; host, old players and joiners all come through here.
// The slots must be active before RestartAfterJoin, because that call fills the new turn table
// from SLOT_ACTIVE, and the services are told last, when the new streams exist.
void OnFinalise(CNetSession& s, const NetJoinFinalise& f) {
  const bool joiner = (s.m_flags & NET_JOINING) != 0;
  const int local = s.GetLocalSlot();
  // A joiner that has not loaded the save has no game to switch over, so it leaves the message
  // alone.
  if (joiner && (local < 0 || !(s.m_slots[local].flags & SLOT_GAME_LOADED))) return;
  if (joiner) {
    // The old players already know each other; a joiner learns from this list which identity plays
    // which player, and ends the joining state of slots that still carry it.
    for (const NetJoinFinalise::Old& o : f.old) {
      s.SetPlayerIff(o.dpnid, o.player);
      const int slot = s.SlotOfDpnid(o.dpnid);
      if (slot >= 0 && (s.m_slots[slot].flags & SLOT_JOINING)) Activate(s, slot);
    }
  }
  for (const NetJoinFinalise::New& n : f.added) {
    s.SetPlayerIff(n.dpnid, n.position);
    const int slot = s.SlotOfDpnid(n.dpnid);
    if (slot >= 0) Activate(s, slot);
  }
  if (joiner) {
    s.m_flags &= ~(NET_CONNECTING | NET_JOINING);
    s.m_flags |= NET_CONNECTED | NET_JOIN_ALLOWED | NET_GAME_LAUNCHED | NET_GAME_RUNNING;
  }
  // The save belongs to the state before this join. Clearing the mark makes NetJoinWork write a
  // new one for the next joiner.
  if (s.m_flags & NET_HOST) s.m_joinSavePrepared = 0;
  // Every machine names the new streams alike: by the newest identity that
  // joined (identities are never reused in a session).
  DPNID generation = 0;
  for (const NetJoinFinalise::New& n : f.added) generation = std::max(generation, n.dpnid);
  if (s.m_lockstep) s.m_lockstep->RestartAfterJoin(generation);
  const NetJoinServices& g = s.m_joinServices;
  for (const NetJoinFinalise::New& n : f.added) {
    const int slot = s.SlotOfDpnid(n.dpnid);
    if (slot < 0) continue;
    if (g.setPlayerName) g.setPlayerName(g.context, n.position, s.m_slots[slot].name.c_str());
    if (s.m_flags & NET_HOST) {
      if (s.m_hooks.closeJoinDialog) s.m_hooks.closeJoinDialog(n.dpnid, 1);
      // While this flag is set, NetJoinWork counts the slot as busy and does not send the entry
      // that ends the join pause, and AdaptTurnLength leaves the turn length alone.
      s.m_slots[slot].flags |= SLOT_NEW_PLAYER;
      if (s.m_lockstep) s.m_lockstep->m_pauseCount[slot] = 0;
    }
    if (g.sendJoinReady) g.sendJoinReady(g.context, n.position, n.value);
  }
  if (joiner && g.joined) g.joined(g.context);
}

}  // namespace net_join


// ---------------------------------------------------------------- forms

std::vector<uint8_t> NetEncodeJoinFinalise(const NetJoinFinalise& f) {
  // Lays out a 16-byte head (word, two counts, position mask) followed by 12 bytes per player, old
  // ones first. Two old players and one new one give 16 + 36 = 52 bytes.
  std::vector<uint8_t> m;
  net_join::Put32(m, net_join::kFinalise);
  net_join::Put32(m, uint32_t(f.old.size()));
  net_join::Put32(m, uint32_t(f.added.size()));
  uint32_t mask = 0;
  // One bit per new position: positions 2 and 5 give 0x24. The decoder rebuilds the mask from the
  // entries and compares.
  for (const NetJoinFinalise::New& n : f.added) mask |= 1u << (uint32_t(n.position) & 31);
  net_join::Put32(m, mask);
  for (const NetJoinFinalise::Old& o : f.old) {
    net_join::Put32(m, o.dpnid);
    net_join::Put32(m, uint32_t(o.player));
    // Old entries have no third value; this filler keeps them as long as the new ones, and the
    // decoder insists on it.
    net_join::Put32(m, 0xFFFFFFFF);
  }
  for (const NetJoinFinalise::New& n : f.added) {
    net_join::Put32(m, n.dpnid);
    net_join::Put32(m, uint32_t(n.position));
    net_join::Put32(m, uint32_t(n.value));
  }
  return m;
}

// Checks the message from the outside in: head, counts, exact size, then the entries. On false,
// out may hold the entries read so far, so it is to be used only after true.
bool NetDecodeJoinFinalise(const uint8_t* data, uint32_t size, NetJoinFinalise* out) {
  *out = NetJoinFinalise();
  if (size < 16 || net_join::Get32(data) != net_join::kFinalise) return false;
  const uint32_t oldCount = net_join::Get32(data + 4), newCount = net_join::Get32(data + 8), mask = net_join::Get32(data + 12);
  // Both counts are bounded before they are multiplied, so the size computed on the next line
  // cannot wrap. A message without a new player has no purpose and is refused.
  if (oldCount > net_join::kMaxOld || newCount == 0 || newCount > uint32_t(kNetSlotCount)) return false;
  if (size != 16 + 12 * (oldCount + newCount)) return false;
  const uint8_t* p = data + 16;
  for (uint32_t i = 0; i < oldCount; ++i, p += 12) {
    NetJoinFinalise::Old o;
    o.dpnid = net_join::Get32(p);
    const uint32_t player = net_join::Get32(p + 4);
    if (o.dpnid == 0 || player >= 16 || net_join::Get32(p + 8) != 0xFFFFFFFF) return false;
    o.player = int32_t(player);
    out->old.push_back(o);
  }
  uint32_t seen = 0;
  for (uint32_t i = 0; i < newCount; ++i, p += 12) {
    NetJoinFinalise::New n;
    n.dpnid = net_join::Get32(p);
    const uint32_t position = net_join::Get32(p + 4);
    // The range test comes before the shift, which keeps the shift below 32. A position named
    // twice is refused, since two players cannot share one.
    if (n.dpnid == 0 || position >= uint32_t(kNetJoinPositions) || (seen & (1u << position))) return false;
    seen |= 1u << position;
    n.position = int32_t(position);
    n.value = int32_t(net_join::Get32(p + 8));
    out->added.push_back(n);
  }
  return seen == mask;
}

// Expects the word, a count n and n identities, 8 + 4 * n bytes in total: three joiners take 20
// bytes. The count is bounded before the multiplication, and an identity of 0 rejects the whole
// list.
bool NetDecodeOtherJoiners(const uint8_t* data, uint32_t size, std::vector<DPNID>* out) {
  out->clear();
  if (size < 8 || net_join::Get32(data) != net_join::kOthers) return false;
  const uint32_t n = net_join::Get32(data + 4);
  if (n > uint32_t(kNetSlotCount) || size != 8 + 4 * n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const DPNID id = net_join::Get32(data + 8 + 4 * i);
    if (id == 0) return false;
    out->push_back(id);
  }
  return true;
}

bool NetIsJoinSaveName(const char* name) {
  if (!name) return false;
  const size_t folder = sizeof net_join::kSaveFolder - 1, length = strlen(name);
  // The folder prefix has 22 characters and the extension 4, so a name needs at least 27 to hold
  // one character of its own.
  if (length <= folder + 4 || length > 259) return false;
  for (size_t i = 0; i < folder; ++i)
    if (tolower(static_cast<unsigned char>(name[i])) != tolower(static_cast<unsigned char>(net_join::kSaveFolder[i])))
      return false;
  // A plain file name in that folder.
  for (size_t i = folder; i < length; ++i)
    if (name[i] == '\\' || name[i] == '/') return false;
  const char* ext = name + length - 4;
  return ext[0] == '.' && tolower(static_cast<unsigned char>(ext[1])) == 's' &&
         tolower(static_cast<unsigned char>(ext[2])) == 'a' && tolower(static_cast<unsigned char>(ext[3])) == 'v';
}

// ---------------------------------------------------------------- calls

void NetJoinAttach(CNetSession* session) {
  // The three hooks change together under the session lock. NetJoinWork then runs with that lock
  // held, while NetInitJoinGame takes it itself and must be called without it.
  session->Lock();
  session->m_hooks.typeHandler[17] = NetOnJoinMessage;
  session->m_hooks.joinWork = NetJoinWork;
  session->m_hooks.afterPass = NetInitJoinGame;
  session->Unlock();
}

void NetJoinDetach(CNetSession* session) {
  session->Lock();
  session->m_hooks.typeHandler[17] = nullptr;
  session->m_hooks.joinWork = nullptr;
  session->m_hooks.afterPass = nullptr;
  session->Unlock();
}

void NetAllowJoinRunningGame(CNetSession* session) {
  session->Lock();
  session->m_flags |= NET_JOIN_ALLOWED;
  session->Unlock();
}

// Records the host player's answer as a flag; NetJoinWork acts on it in a later pass. An accepted
// slot is skipped, so a second answer cannot turn it into a refusal.
void NetAnswerJoinRequest(CNetSession* session, DPNID dpnid, int accept) {
  session->Lock();
  for (NetSlot& slot : session->m_slots) {
    if (slot.dpnid != dpnid || !(slot.flags & SLOT_JOINING) || (slot.flags & SLOT_JOIN_ACCEPTED)) continue;
    slot.flags |= accept ? SLOT_JOIN_ACCEPTED : SLOT_JOIN_FAILED;
    break;
  }
  session->Unlock();
}

// Sets a mark for NetJoinWork, which ends the connection with kNetJoinCancelled. A slot that has
// finished joining is left as it is.
void NetCancelJoiningPlayer(CNetSession* session, DPNID dpnid) {
  session->Lock();
  const int slot = session->SlotOfDpnid(dpnid);
  if (slot >= 0 && (session->m_slots[slot].flags & SLOT_JOINING)) session->m_slots[slot].flags |= SLOT_JOIN_CANCEL;
  session->Unlock();
}

int NetBuildGameInfo(CNetSession* session, uint8_t* record) {
  CNetSession& s = *session;
  // The record is cleared first so that fields the service does not fill go out as zero. The
  // message word is written after the service ran, because it occupies the first four bytes.
  memset(record, 0, kNetJoinInfoSize);
  const NetJoinServices& g = s.m_joinServices;
  if (g.fillDescription) g.fillDescription(g.context, record);
  net_join::Set32(record, net_join::kInfo);
  int any = 0;
  for (int32_t i = 0; i < kNetJoinPositions; ++i) {
    // Bytes 42 to 56 hold one state per position. Positions with state 1 are looked at; those that
    // turn out open to a joiner become 3, the value NetOnJoinMessage later demands.
    if (record[42 + i] != 1) continue;
    const int slot = s.FindSlotByIff(i, 1);
    net_join::Set32(record + 72 + 4 * i, slot >= 0 ? s.m_slots[slot].dpnid : 0);
    if (!g.isPlayerActive || !g.isPlayerActive(g.context, i)) continue;
    bool taken = false;
    for (const NetSlot& n : s.m_slots) {
      // A position is taken by a playing slot, and also by another joiner who has chosen it but
      // not entered yet. Without the second test two joiners could be given the same position.
      if ((n.flags & SLOT_ACTIVE) && n.dpnid && s.IffOfDpnid(n.dpnid) == i) taken = true;
      if ((n.flags & SLOT_JOINING) && (n.flags & SLOT_POSITION_CHOSEN) && n.chosenIndex == i) taken = true;
    }
    if (!taken) {
      record[42 + i] = 3;
      any = 1;
    }
  }
  return any;
}

int NetSelectJoinSlot(CNetSession* session, int32_t position, int32_t value) {
  CNetSession& s = *session;
  s.Lock();
  const int local = s.GetLocalSlot();
  // The choice is also kept locally, because NetInitJoinGame needs it after the save has loaded to
  // tell the game which player sits here.
  if (local >= 0) {
    s.m_slots[local].chosenIndex = position;
    s.m_slots[local].chosenValue = value;
  }
  std::vector<uint8_t> m;
  net_join::Put32(m, net_join::kPosition);
  net_join::Put32(m, uint32_t(position));
  net_join::Put32(m, uint32_t(value));
  const int sent = net_join::Send(s, s.m_hostDpnid, m);
  // The host answers the choice with the save of the running game.
  if (sent && s.m_streams) s.m_streams->ExpectFile(s.m_hostDpnid, "sav");
  s.Unlock();
  return sent;
}

int NetOnJoinSaveReceived(CNetSession* session, int slot, const char* name) {
  CNetSession& s = *session;
  s.Lock();
  // Only the host's save, while this machine joins.
  const bool taken = (s.m_flags & NET_JOINING) && slot >= 0 && slot == s.SlotOfDpnid(s.m_hostDpnid) &&
                     NetIsJoinSaveName(name);
  // Only the name is noted. The load happens in NetInitJoinGame after the pass, since it can take
  // long and must not run under the session lock.
  if (taken) s.m_joinSaveName = name;
  s.Unlock();
  if (!taken) ReportWarning("net: %s is not taken as the save of the game to join", name ? name : "(none)");
  return taken ? 1 : 0;
}

// ---------------------------------------------------------------- messages

void NetOnJoinMessage(CNetSession& s, int senderSlot, DPNID sender, const uint8_t* data, uint32_t size) {
  if (size < 4) return;
  const uint32_t word = net_join::Get32(data);
  const bool host = (s.m_flags & NET_HOST) != 0;
  const bool fromHost = sender == s.m_hostDpnid;
  // The slot counts only if it still belongs to the sender's identity; otherwise the message is
  // handled as coming from no slot, and the joiner sub-messages are ignored.
  NetSlot* slot = senderSlot >= 0 && senderSlot < kNetSlotCount && s.m_slots[senderSlot].dpnid == sender
                      ? &s.m_slots[senderSlot]
                      : nullptr;
  // Sub-messages 1-3 come from a joiner to the host, 4-6 from the host.
  const bool fromJoiner = host && slot && (slot->flags & SLOT_JOINING) && sender != s.m_localDpnid;
  switch (word) {
    case net_join::kConnected:
      if (fromJoiner && size == 4) slot->flags |= SLOT_JOIN_CONNECTED;
      break;
    case net_join::kPosition: {
      if (!fromJoiner || size != 12 || !(slot->flags & SLOT_INFO_SENT)) break;
      const int32_t position = int32_t(net_join::Get32(data + 4)), value = int32_t(net_join::Get32(data + 8));
      uint8_t record[kNetJoinInfoSize];
      // The description is built afresh because the position may have been taken since the joiner
      // saw it.
      NetBuildGameInfo(&s, record);
      // Cleared whatever the outcome. If the position is no longer free, neither SLOT_INFO_SENT
      // nor SLOT_POSITION_CHOSEN remains, and NetJoinWork sends a new description to choose from.
      slot->flags &= ~SLOT_INFO_SENT;
      if (position >= 0 && position < kNetJoinPositions && record[42 + position] == 3) {
        slot->chosenIndex = position;
        slot->chosenValue = value;
        slot->flags |= SLOT_POSITION_CHOSEN;
      }
      break;
    }
    case net_join::kLoaded: {
      // Counts as an answer only after the save went out; an early report would let the finalise
      // start before the player has the game.
      if (!fromJoiner || size != 4 || !(slot->flags & SLOT_SAVE_SENT)) break;
      slot->flags |= SLOT_GAME_LOADED;
      std::vector<uint8_t> others;
      uint32_t n = 0;
      // Tells the joiner who else is joining, so that it can show their names. With no others
      // nothing is sent.
      for (const NetSlot& o : s.m_slots)
        if (&o != slot && net_join::Joining(o)) {
          net_join::Put32(others, o.dpnid);
          ++n;
        }
      if (n) {
        std::vector<uint8_t> m;
        net_join::Put32(m, net_join::kOthers);
        net_join::Put32(m, n);
        m.insert(m.end(), others.begin(), others.end());
        net_join::Send(s, sender, m);
      }
      break;
    }
    case net_join::kFinalise: {
      NetJoinFinalise f;
      // The host is not excluded: it applies the finalise from its own message, by the same path
      // as the other machines.
      if (!fromHost || !NetDecodeJoinFinalise(data, size, &f)) break;
      net_join::OnFinalise(s, f);
      break;
    }
    case net_join::kOthers: {
      std::vector<DPNID> ids;
      if (!fromHost || host || !(s.m_flags & NET_JOINING) || !NetDecodeOtherJoiners(data, size, &ids)) break;
      for (DPNID id : ids) {
        const int other = s.SlotOfDpnid(id);
        if (other >= 0 && id != s.m_localDpnid) s.m_slots[other].flags |= SLOT_OTHER_JOINING | SLOT_JOIN_NOTICE;
      }
      break;
    }
    case net_join::kInfo:
      if (!fromHost || host || !(s.m_flags & NET_JOINING) || size != kNetJoinInfoSize) break;
      if (s.m_joinServices.openSetup) s.m_joinServices.openSetup(s.m_joinServices.context, data);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- per pass

void NetJoinWork(CNetSession& s) {
  const bool host = (s.m_flags & NET_HOST) != 0;
  const NetJoinServices& g = s.m_joinServices;
  CNetLockstep* l = s.m_lockstep;
  // The flag is a one-time request. The entry leads to the join pause, and m_joinClearSent is
  // reset so that the matching clear can be sent later.
  if (host && (s.m_flags & NET_JOIN_STARTED)) {
    s.m_flags &= ~NET_JOIN_STARTED;
    const uint8_t entry = NET_ENTRY_THIRD_SET;
    net_join::SendEntry(s, &entry, 1);
    s.m_joinClearSent = 0;
  }
  if (host && (s.m_flags & NET_RESEND_TURN_LENGTH)) {
    s.m_flags &= ~NET_RESEND_TURN_LENGTH;
    const uint8_t entry[4] = {NET_ENTRY_SET_TURN, uint8_t(g_NetTunables.initialTurnLength), uint8_t(g_NetTunables.initialB),
                              uint8_t(g_NetTunables.initialC)};
    net_join::SendEntry(s, entry, 4);
  }
  if (host && l && l->m_thirdPause && !s.m_joinClearSent) {
    bool busy = false;
    // The pause lasts while a slot is joining or still marked as new. After that one clear entry
    // goes out; m_joinClearSent prevents another in the passes before it takes effect.
    for (const NetSlot& n : s.m_slots) busy |= net_join::InGame(n) && (n.flags & (SLOT_JOINING | SLOT_NEW_PLAYER));
    if (!busy) {
      const uint8_t entry = NET_ENTRY_THIRD_CLEAR;
      net_join::SendEntry(s, &entry, 1);
      s.m_joinSavePrepared = 0;
      s.m_joinAsked.clear();
      s.m_joinClearSent = 1;
    }
  }
  const bool joiner = (s.m_flags & NET_JOINING) != 0;
  for (NetSlot& n : s.m_slots) {
    if (!(n.flags & SLOT_JOIN_NOTICE)) continue;
    n.flags &= ~SLOT_JOIN_NOTICE;
    // A joiner hears only of those joining with it.
    if (joiner && !(n.flags & SLOT_OTHER_JOINING)) continue;
    if (g.showMessage) g.showMessage(g.context, "translateDynamicConnectionMessageJoinRequest", n.name.c_str());
  }
  if (!host) return;
  bool anyReady = false, allReady = true;
  for (int i = 0; i < kNetSlotCount; ++i) {
    NetSlot& n = s.m_slots[i];
    if (!net_join::Joining(n) || net_join::Contains(s.m_joinRemoved, n.dpnid) || n.dpnid == s.m_localDpnid) continue;
    // A joiner (or a host's player) that does nothing holds the game paused:
    // the join has a time limit.
    const uint32_t now = net_join::SteadyMs() | 1;
    // A start of 0 means that the clock is not running. The current time has its lowest bit set
    // above, so a stored start cannot be 0 by chance.
    if (n.joinSince == 0) n.joinSince = now;
    if (now - n.joinSince > s.m_joinTimeLimitMs && !(n.flags & SLOT_FINALISED)) {
      ReportWarning("net: a player joining the running game did not finish within %u s; the join is cancelled",
                    s.m_joinTimeLimitMs / 1000);
      net_join::Remove(s, n, kNetJoinCancelled);
      continue;
    }
    // A finalised slot counts as not ready, which blocks a second finalise while the first is
    // still under way.
    if ((n.flags & SLOT_GAME_LOADED) && !(n.flags & SLOT_FINALISED)) anyReady = true;
    else allReady = false;
    if (!(n.flags & (SLOT_JOIN_ACCEPTED | SLOT_JOIN_FAILED))) {
      if (!net_join::Contains(s.m_joinAsked, n.dpnid)) {
        s.m_joinAsked.push_back(n.dpnid);
        if (g.showJoinRequest) g.showJoinRequest(g.context, n.name.c_str(), n.dpnid);
      }
      // Requests are put to the host's player one after another, so later slots wait for this
      // answer. allReady is already false here, so leaving the loop early cannot start the
      // finalise.
      break;
    }
    if (n.flags & SLOT_JOIN_FAILED) {
      net_join::Remove(s, n, kNetJoinRefused);
      continue;
    }
    if (n.flags & SLOT_JOIN_CANCEL) {
      net_join::Remove(s, n, kNetJoinCancelled);
      continue;
    }
    if (!(n.flags & SLOT_JOIN_CONNECTED)) continue;
    if (!(n.flags & (SLOT_INFO_SENT | SLOT_POSITION_CHOSEN | SLOT_SAVE_SENT))) {
      uint8_t record[kNetJoinInfoSize];
      if (NetBuildGameInfo(&s, record)) {
        s.SendTo(record, kNetJoinInfoSize, n.dpnid);
        n.flags |= SLOT_INFO_SENT;
        if (g.showJoinProgress) g.showJoinProgress(g.context, n.name.c_str(), n.dpnid, 0);
      } else {
        // No position is free, so there is nothing to offer and the join ends as a refusal.
        net_join::Fail(n);
      }
    } else if ((n.flags & SLOT_POSITION_CHOSEN) && !(n.flags & (SLOT_INFO_SENT | SLOT_SAVE_SENT))) {
      char name[64];
      // Joiners of one pause share a single save: the first who needs it has it written, the
      // others receive the same file.
      if (!s.m_joinSavePrepared) {
        // The save holds the state every machine stopped at.
        if (l && !l->JoinStateSettled()) continue;
        // A new number per attempt gives a new file name: counter 3 leads to DynamicConnect3.sav.
        ++s.m_joinSaveCounter;
        snprintf(name, sizeof name, "%sDynamicConnect%d.sav", net_join::kSaveFolder, s.m_joinSaveCounter);
        if (g.save && g.save(g.context, name)) {
          s.m_joinSavePrepared = 1;
        } else {
          ReportWarning("net: the save for a joining player could not be written");
          net_join::Fail(n);
          continue;
        }
      }
      // Built again because the name is filled above only in the pass that writes the save; the
      // counter still points to that file.
      snprintf(name, sizeof name, "%sDynamicConnect%d.sav", net_join::kSaveFolder, s.m_joinSaveCounter);
      if (n.chosenIndex < 0 || !s.m_streams) {
        net_join::Fail(n);
        continue;
      }
      s.m_streams->SendFile(n.dpnid, name);
      n.flags |= SLOT_SAVE_SENT;
      if (g.showJoinProgress) g.showJoinProgress(g.context, n.name.c_str(), n.dpnid, 1);
    }
  }
  // Waits for the slowest joiner and for the old players to report the turn of the pause.
  // Switching sooner would throw away commands that some machine has not executed yet.
  if (!anyReady || !allReady || (l && !l->JoinEveryoneSettled())) return;
  NetJoinFinalise f;
  for (const auto& entry : s.m_mapDPID2IFF) {
    // The same limits as in the decoder; an entry outside them would make the receivers refuse the
    // entire message.
    if (f.old.size() >= net_join::kMaxOld || entry.second < 0 || entry.second >= 16) continue;
    f.old.push_back({entry.first, entry.second});
  }
  for (NetSlot& n : s.m_slots) {
    if (!net_join::Joining(n) || !(n.flags & SLOT_GAME_LOADED) || (n.flags & SLOT_FINALISED)) continue;
    if (net_join::Contains(s.m_joinRemoved, n.dpnid)) continue;
    f.added.push_back({n.dpnid, n.chosenIndex, n.chosenValue});
    // Marks the slot as done so that later passes neither add it again nor apply the time limit to
    // it.
    n.flags |= SLOT_FINALISED;
  }
  // Destination 0 is DirectPlay's group of all players.
  if (!f.added.empty()) net_join::Send(s, 0, NetEncodeJoinFinalise(f));
}

void NetInitJoinGame(CNetSession& s) {
  s.Lock();
  // The name is taken and cleared under the lock, so one save is loaded once, and the load itself
  // runs without the lock.
  const std::string name = s.m_joinSaveName;
  s.m_joinSaveName.clear();
  s.Unlock();
  if (name.empty()) return;
  const NetJoinServices& g = s.m_joinServices;
  // After a failed load nothing is reported to the host, whose time limit then ends the join.
  if (!g.load || !g.load(g.context, name.c_str())) {
    ReportWarning("net: the save of the game to join did not load");
    return;
  }
  s.Lock();
  const int local = s.GetLocalSlot();
  // Checked anew, because the lock was released during the load and the join may have ended
  // meanwhile.
  if (local >= 0 && (s.m_flags & NET_JOINING)) {
    NetSlot& n = s.m_slots[local];
    if (n.chosenIndex >= 0 && g.setLocalPlayer) g.setLocalPlayer(g.context, n.chosenIndex, n.chosenValue);
    // The loaded game stands still until the finalise restarts the streams; a tick run now would
    // take it away from the state of the others.
    if (s.m_lockstep) s.m_lockstep->SetPauseState(1, false);
    net_join::SendWord(s, s.m_hostDpnid, net_join::kLoaded);
    n.flags |= SLOT_GAME_LOADED;
  }
  s.Unlock();
}

// Returns the number of files deleted, and 0 without streams or output folder. Errors go into the
// error code instead of being thrown, so a folder that does not exist also gives 0. Subfolders
// stay.
int NetClearJoinDownloads(CNetSession* session) {
  if (!session || !session->m_streams) return 0;
  const std::string out = NetStreamOutputDir(*session->m_streams);
  if (out.empty()) return 0;
  const std::string folder = sys::HostPath((out + "Download\\InternetTemp").c_str());
  std::error_code error;
  int removed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && std::filesystem::remove(entry.path(), error)) ++removed;
  return removed;
}
