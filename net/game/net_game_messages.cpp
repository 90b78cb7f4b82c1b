// Game messages: records, selection differences, the dispatcher and the
// net-number map.
#include "net/game/net_game_messages.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/Misc/error.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/object_numbering.h"
#include "game/objects/record_columns.h"
#include "game/objects/storeable.h"
#include "game/saves/save_blocks.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/session/game_description.h"
#include "game/session/session_players.h"
#include "net/game/net_packet_replay.h"
#include "net/net_lockstep.h"

// A reference to the one shared numbering, so lookups made here and the numbering written to or
// loaded from a save are the same object.
CObjectNumbering& NetObjectMap = ObjectNumbering();

namespace net_game_messages {

// The handlers test a hook before calling it, so one that is not set is simply skipped.
NetGameMessageHooks g_hooks;
// Sender side: the last selection sent. Receiver side: one per game player.
std::vector<uint32_t> g_lastSent;
// Indexed by the sender's slot. A list is the base for that sender's next difference, so it has to
// match the sender's own g_lastSent.
std::vector<uint32_t> g_stored[16];
// Game tick of each sender's last save request carried out (index 16: an
// unknown sender); every machine checks at the same tick, so all agree.
struct LastSave {
  // Tells "no save yet" apart from a save carried out at tick 0.
  bool any = false;
  int32_t tick = 0;
};
LastSave g_lastSave[17];

// The Put and Get helpers fix the byte order to low byte first whatever the machine: 0x1234 is
// stored as 34 12.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The header every record starts with.
std::vector<uint8_t> Record(uint8_t type, size_t size, int32_t localSlot) {
  // The type is in byte 0, the whole record's size in bytes 4 to 7 and the slot in byte 8;
  // contents begin at 12. The builders rely on the zero fill for the terminators of their texts.
  std::vector<uint8_t> b(size, 0);
  b[0] = type;
  Put32(b, 4, uint32_t(size));
  b[8] = uint8_t(localSlot);
  return b;
}

// A UTF-16 text with its terminating zero, read from at most `units` units;
// false without the terminator.
bool ReadText(const uint8_t* p, uint32_t units, std::u16string* out) {
  out->clear();
  for (uint32_t i = 0; i < units; ++i) {
    const char16_t c = char16_t(Get16(p + 2 * i));
    if (c == 0) return true;
    out->push_back(c);
  }
  return false;
}

CPlayer* PlayerOf(int32_t senderPlayer) {
  // Gives null for a slot out of range, a slot without a game player or no active world, so the
  // handlers also use it to refuse senders that have no player.
  if (senderPlayer < 0 || senderPlayer > 15 || !CGame::m_arrGamePlayers[senderPlayer] || !CGame::m_pActiveWorld)
    return nullptr;
  const int32_t world = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  return world < 0 ? nullptr : CGame::m_arrGamePlayers[senderPlayer]->GetPlayerInWorld(world);
}

// 0 is valid; otherwise a table from 1 on and a record inside it.
bool ParamIdValid(ParamID id) {
  if (id == 0) return true;
  // The top bit is masked off before the lookup, so an id passes or fails the same with or without
  // it.
  const ParamID clean = id & 0x7FFFFFFF;
  const uint32_t table = ParamTableIndex(clean);
  if (table < 1 || int32_t(table) >= GetParamTableCount()) return false;
  return GetParamRecord(clean) != nullptr;
}

// Both bits of the mask must be set; a class id with just one of them does not count.
bool IsMapObject(const CRefObject* object) { return object && (object->GetClassID() & 0x5) == 0x5; }

void ResolveSelection(const std::vector<uint32_t>& list, std::vector<CActive*>* objects) {
  objects->clear();
  for (uint32_t number : list) {
    // Find hands over a reference. Active objects keep it until ReleaseAll, others give it back at
    // once. Numbers without an object are skipped here but stay in the list, since later
    // differences are built on the full list.
    CStoreable* s = NetObjectMap.Find(int32_t(number));
    if (!s) continue;
    if (IsClassOf(s->GetClassID(), CLASS_ACTIVE)) objects->push_back(static_cast<CActive*>(s));
    else s->Release();
  }
}

void ReleaseAll(std::vector<CActive*>& objects) {
  for (CActive* a : objects) a->Release();
  objects.clear();
}

void OnOrder(const uint8_t* d, uint32_t size, int32_t sender) {
  if (!PlayerOf(sender)) return;
  const uint8_t mode = d[44];
  const uint32_t n = Get16(d + 46);
  // Mode 1 means an unchanged selection and so may not bring entries. The exact size check makes
  // the entry reads below stay inside the record.
  if (mode > 3 || (mode == 1 && n != 0) || size != kNetOrderHeaderSize + 4 * n) return;
  CCommand* command = new CCommand(uint16_t(Get16(d + 12)));
  if (!command) return;
  for (int i = 0; i < 5; ++i) command->m_nValues[i] = uint16_t(Get16(d + 14 + 2 * i));
  command->m_nParam = int32_t(Get32(d + 24));
  command->m_ParamIDs[0] = Get32(d + 28);
  command->m_ParamIDs[1] = Get32(d + 32);
  command->m_ResearchID = Get32(d + 36);
  const int32_t target = int32_t(Get32(d + 40));
  if (target != 0) {
    CStoreable* object = NetObjectMap.Find(target);
    if (!object) {
      command->Release();
      return;
    }
    command->SetTarget(object);
    // Find's reference is given back once the command has its target; the command itself is
    // released on each way out from here on.
    object->Release();
  }
  // The ids come from the network, so they are checked against this machine's tables before the
  // command reaches a player.
  if (!ParamIdValid(command->m_ParamIDs[0]) || !ParamIdValid(command->m_ParamIDs[1]) ||
      (command->m_ResearchID != 0 && !GetResearchRecord(command->m_ResearchID))) {
    command->Release();
    return;
  }
  std::vector<uint32_t> entries(n);
  for (uint32_t i = 0; i < n; ++i) entries[i] = Get32(d + 48 + 4 * i);
  // The entries travel with their halves regrouped, so they must be joined before they are
  // compared with stored net numbers. The stored list is then brought up to date before it is
  // resolved into objects.
  NetJoinHalves(entries);
  NetApplySelectionDelta(g_stored[sender], mode, entries);
  std::vector<CActive*> objects;
  ResolveSelection(g_stored[sender], &objects);
  NetHandleOrder(command, objects, sender);
  ReleaseAll(objects);
  command->Release();
}

void OnSaveRequest(const uint8_t* d, uint32_t size, int32_t sender) {
  std::u16string name;
  if (!ReadText(d + 32, (size - 32) / 2, &name)) return;
  const std::u16string clean = NetSanitiseSaveName(name);
  const int32_t kind = int32_t(Get32(d + 28));
  // Kind 0 needs a usable name; kinds 1 and 2 may come without one. A name that was cleaned away
  // to nothing counts as missing.
  if (kind < 0 || kind > 2 || (kind == 0 && clean.empty())) return;
  LastSave& last = g_lastSave[sender >= 0 && sender < 16 ? sender : 16];
  // A refused request does not touch the stored tick, so asking repeatedly does not lengthen the
  // wait. After a save at tick 1000 the next is accepted from 1000 + kNetSaveRequestGapTicks on.
  if (last.any && CGame::m_nTick - last.tick < kNetSaveRequestGapTicks) {
    ReportWarning("net: player %d asked for another save within %d ticks; refused", sender, kNetSaveRequestGapTicks);
    return;
  }
  last = {true, CGame::m_nTick};
  if (g_hooks.saveRequest) g_hooks.saveRequest(sender, d + 12, kind, clean);
}

void OnDesign(const uint8_t* d, uint32_t size, int32_t sender) {
  if (!PlayerOf(sender)) return;
  int32_t fields[22];
  // The 22 fields fill bytes 12 to 99, the eight pairs bytes 100 to 163, and the name starts at
  // 164, as NetSendDesign lays them out.
  for (int i = 0; i < 22; ++i) fields[i] = int32_t(Get32(d + 12 + 4 * i));
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (int i = 0; i < 8; ++i) {
    const int32_t a = int32_t(Get32(d + 100 + 8 * i)), b = int32_t(Get32(d + 104 + 8 * i));
    // Unused pairs are sent as 0xFFFFFFFF, which reads as -1 here and drops out.
    if (a > 0) pairs.push_back({a, b});
  }
  std::u16string name;
  if (!ReadText(d + 164, (size - 164) / 2, &name)) return;
  // Stored at the sender's player's next step, on every machine alike.
  CObjectTemplate design;
  if (!NetDesignOf(fields, pairs, name, &design)) return;
  PlayerOf(sender)->QueueTemplate(design);
  if (g_hooks.design) g_hooks.design(sender, fields, pairs, name);
}

void OnReputations(const uint8_t* d, uint32_t size, int32_t sender) {
  if (sender < 0 || sender > 15 || !CGame::m_arrGamePlayers[sender]) return;
  const uint32_t length = Get32(d + 12);
  if (length > size - 16) return;
  CAgentReputationList list;
  // A length of 0 still allocates one byte, so a null block means failure and not an empty list.
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(length ? length : 1));
  if (!block) return;
  memcpy(block, d + 16, length);
  uint32_t blockSize = length;
  {
    // The inner scope ends the stream before its block is freed.
    CMemoryStream stream(&block, &blockSize, STREAM_READ, -1, 0);
    ReadAgentReputationsMarked(&stream, list);
    // A list that could not be read to its end is emptied, so the player gets no half-read
    // reputations.
    if (!stream.IsOk()) list.RemoveAll();
  }
  MemFree(block);
  CGame::m_arrGamePlayers[sender]->SetAgentReputations(list);
}

}  // namespace net_game_messages

using namespace net_game_messages;

// ---------------------------------------------------------------- net numbers

// ---------------------------------------------------------------- selections

void NetSplitHalves(std::vector<uint32_t>& w) {
  // Regroups the words so that all low halves come first and then all high halves. 0x00010002 and
  // 0x00030004 become 0x00040002 and 0x00030001.
  const size_t n = w.size();
  std::vector<uint16_t> h(2 * n);
  for (size_t i = 0; i < n; ++i) {
    h[i] = uint16_t(w[i]);
    h[n + i] = uint16_t(w[i] >> 16);
  }
  for (size_t i = 0; i < n; ++i) w[i] = uint32_t(h[2 * i]) | uint32_t(h[2 * i + 1]) << 16;
}

void NetJoinHalves(std::vector<uint32_t>& w) {
  // The exact inverse of NetSplitHalves: 0x00040002 and 0x00030001 become 0x00010002 and
  // 0x00030004 again.
  const size_t n = w.size();
  std::vector<uint16_t> h(2 * n);
  for (size_t i = 0; i < n; ++i) {
    h[2 * i] = uint16_t(w[i]);
    h[2 * i + 1] = uint16_t(w[i] >> 16);
  }
  for (size_t i = 0; i < n; ++i) w[i] = uint32_t(h[n + i]) << 16 | h[i];
}

NetSelectionDelta NetSelectionDeltaOf(std::vector<uint32_t>& last, const std::vector<uint32_t>& current) {
  NetSelectionDelta d;
  const size_t c = current.size(), l = last.size();
  // Mode 1 is an unchanged selection, 2 adds entries at the end, 3 removes entries and 0 sends the
  // whole list. Whichever is chosen, last equals current on return, two empty lists included. A
  // difference is tried only if the counts differ by less than the smaller one: going from 3 to 5
  // qualifies, from 2 to 5 does not.
  if (c == l) {
    if (current == last) {
      d.mode = 1;
      return d;
    }
  } else if (c && l && (c > l ? c - l : l - c) < std::min(c, l)) {
    // Adding works only when the old list is an unchanged start of the new one, because the
    // receiver can do no more than append.
    if (c > l && std::equal(last.begin(), last.end(), current.begin())) {
      d.mode = 2;
      d.entries.assign(current.begin() + long(l), current.end());
      last = current;
      return d;
    }
    if (l > c) {
      std::vector<uint32_t> removed;
      size_t j = 0, i = 0;
      // Walks both lists together and collects what the new one lacks. From {5, 6, 7, 8, 9} to {5,
      // 7, 8} the loop collects 6 and stops after 8; the tail 9 is added below, giving {6, 9}. If
      // current is not found in order within last, j stays short of c and the whole list is sent.
      for (; i < l && j < c; ++i) {
        if (last[i] == current[j]) ++j;
        else removed.push_back(last[i]);
      }
      if (j == c) {
        removed.insert(removed.end(), last.begin() + long(i), last.end());
        d.mode = 3;
        d.entries = removed;
        last = current;
        return d;
      }
    }
  }
  d.mode = 0;
  d.entries = current;
  last = current;
  return d;
}

void NetApplySelectionDelta(std::vector<uint32_t>& stored, uint8_t mode, const std::vector<uint32_t>& entries) {
  switch (mode) {
    case 0:
      stored = entries;
      break;
    case 2:
      stored.insert(stored.end(), entries.begin(), entries.end());
      break;
    case 3: {
      // An entry removes one occurrence, so {4, 4} less {4} leaves one 4. The kept numbers stay in
      // their order, which later differences depend on; the order of the working copy does not
      // matter, so a used entry is overwritten by the last one.
      std::vector<uint32_t> remove = entries;
      std::vector<uint32_t> kept;
      for (uint32_t v : stored) {
        auto it = std::find(remove.begin(), remove.end(), v);
        if (it == remove.end()) {
          kept.push_back(v);
        } else {
          *it = remove.back();
          remove.pop_back();
        }
      }
      stored.swap(kept);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- builders

void SetNetGameMessageHooks(const NetGameMessageHooks& hooks) { g_hooks = hooks; }
const NetGameMessageHooks& GetNetGameMessageHooks() { return g_hooks; }

int NetSendOrder(const CCommand* command, const std::vector<CActive*>& selection, int32_t localSlot,
                 std::vector<uint8_t>* record) {
  if (!command) return 0;
  std::vector<uint32_t> current;
  for (CActive* a : selection) current.push_back(a ? uint32_t(a->m_nNetNumber) : 0);
  // This moves g_lastSent on to the current selection, so it must run once per order and in the
  // order of sending.
  NetSelectionDelta d = NetSelectionDeltaOf(g_lastSent, current);
  const size_t n = d.mode == 1 ? 0 : d.entries.size();
  // Contents: type at 12, five values from 14, parameter at 24, two parameter ids at 28 and 32,
  // research id at 36, target at 40, selection mode at 44, entry count at 46, entries from 48.
  // OnOrder reads the same offsets.
  std::vector<uint8_t> b = Record(NET_MSG_ORDER, kNetOrderHeaderSize + 4 * n, localSlot);
  Put16(b, 12, command->m_nType);
  for (int i = 0; i < 5; ++i) Put16(b, 14 + 2 * size_t(i), command->m_nValues[i]);
  Put32(b, 24, uint32_t(command->m_nParam));
  Put32(b, 28, command->m_ParamIDs[0]);
  Put32(b, 32, command->m_ParamIDs[1]);
  Put32(b, 36, command->m_ResearchID);
  const CRefObject* target = command->m_pTarget;
  // A target that is not a map object goes as 0, which OnOrder takes as no target.
  Put32(b, 40, IsMapObject(target) ? uint32_t(static_cast<const CStoreable*>(target)->m_nNetNumber) : 0);
  b[44] = d.mode;
  Put16(b, 46, uint32_t(n));
  if (n) {
    NetSplitHalves(d.entries);
    for (size_t i = 0; i < n; ++i) Put32(b, 48 + 4 * i, d.entries[i]);
  }
  if (record) *record = b;
  return NetSendGameMessage(b.data(), uint32_t(b.size()));
}

int NetSendSaveRequest(const std::u16string& name, int32_t kind, int32_t localSlot, std::vector<uint8_t>* record) {
  const size_t l = name.size();
  // The name starts at 32, so four zero bytes remain after its characters and terminate it.
  std::vector<uint8_t> b = Record(NET_MSG_SAVE_REQUEST, 36 + 2 * l, localSlot);
  // A new GUID per request: every machine files its save under it, and the
  // set-up pages find the save of a game on each machine by it, so it must
  // differ between program runs.
  std::random_device device;
  for (size_t i = 12; i < 28; i += 4) Put32(b, i, device());
  // These two lines mark the 16 random bytes as a version 4 GUID: the version goes into the top
  // four bits of its byte 7, the variant into the top two bits of its byte 8.
  b[19] = uint8_t((b[19] & 0x0F) | 0x40);
  b[20] = uint8_t((b[20] & 0x3F) | 0x80);
  Put32(b, 28, uint32_t(kind));
  for (size_t i = 0; i < l; ++i) Put16(b, 32 + 2 * i, name[i]);
  if (record) *record = b;
  return NetSendGameMessage(b.data(), uint32_t(b.size()));
}

int NetSendDesign(const CObjectTemplate& design, int32_t localSlot, std::vector<uint8_t>* record) {
  const std::u16string name(design.m_strName.c_str());
  std::vector<uint8_t> b = Record(NET_MSG_DESIGN, 168 + 2 * name.size(), localSlot);
  Put32(b, 12, uint32_t(design.m_nId));
  Put32(b, 16, design.m_Chassis);
  for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
    for (int32_t k = 0; k < 2; ++k) Put32(b, 20 + 8 * size_t(s) + 4 * size_t(k), design.m_Slots[s][k]);
  for (size_t i = 0; i < 8; ++i) {
    // The record has room for eight command pairs; places without a command are filled with a
    // value that OnDesign leaves out.
    const bool used = i < design.m_arrCommands.size();
    Put32(b, 100 + 8 * i, used ? uint32_t(design.m_arrCommands[i].first) : 0xFFFFFFFFu);
    Put32(b, 104 + 8 * i, used ? uint32_t(design.m_arrCommands[i].second) : 0xFFFFFFFFu);
  }
  for (size_t i = 0; i < name.size(); ++i) Put16(b, 164 + 2 * i, name[i]);
  if (record) *record = b;
  return NetSendGameMessage(b.data(), uint32_t(b.size()));
}

bool NetDesignOf(const int32_t fields[22], const std::vector<std::pair<int32_t, int32_t>>& pairs,
                 const std::u16string& name, CObjectTemplate* design) {
  // On a refusal the design stays in its reset state, because the fields are stored only after all
  // checks have passed.
  design->Reset();
  // The chassis is a unit type.
  if (fields[0] < -1 || fields[1] == 0 || !ParamIdValid(ParamID(fields[1])) ||
      !IsClassOf(uint32_t(GetParamInt(ParamID(fields[1]) & 0x7FFFFFFF, RV_CLASS_ID)), CLASS_UNIT))
    return false;
  // An id of 0 is valid for a slot, unlike for the chassis.
  for (int i = 2; i < 22; ++i)
    if (!ParamIdValid(ParamID(fields[i]))) return false;
  design->m_nId = fields[0];
  design->m_Chassis = ParamID(fields[1]);
  for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
    for (int32_t k = 0; k < 2; ++k) design->m_Slots[s][k] = ParamID(fields[2 + 2 * s + k]);
  design->m_strName = name.c_str();
  design->m_arrCommands = pairs;
  return true;
}

int NetSendReputations(const std::vector<uint8_t>& listData, int32_t localSlot, std::vector<uint8_t>* record) {
  // The data starts at 16 and three zero bytes follow it. The length field holds the exact count,
  // so 5 bytes of data make a record of 24 with a length of 5.
  std::vector<uint8_t> b = Record(NET_MSG_REPUTATIONS, 19 + listData.size(), localSlot);
  Put32(b, 12, uint32_t(listData.size()));
  std::copy(listData.begin(), listData.end(), b.begin() + 16);
  if (record) *record = b;
  return NetSendGameMessage(b.data(), uint32_t(b.size()));
}

// ---------------------------------------------------------------- dispatch

const char* NetCheckGameMessage(const uint8_t* d, uint32_t size) {
  // Returns null for a well-formed record, else the reason. Only sizes, terminators and the type
  // are judged here; senders, ids and values are left to the handlers.
  if (!d || size < 12) return "shorter than its header";
  if (Get32(d + 4) != size) return "size field does not match";
  switch (d[0]) {
    case NET_MSG_ORDER:
      if (size < kNetOrderHeaderSize) return "order shorter than 48 bytes";
      // An order with 3 entries must be 48 + 12 = 60 bytes long. The test above makes sure that
      // the count at 46 can be read.
      if (size != kNetOrderHeaderSize + 4 * Get16(d + 46)) return "order size does not match its entries";
      return nullptr;
    case NET_MSG_SAVE_REQUEST:
      if (size < 34 || (size - 32) % 2 != 0) return "save request of a wrong size";
      return nullptr;
    case NET_MSG_DESIGN:
      if (size < 166 || (size - 164) % 2 != 0) return "design of a wrong size";
      return nullptr;
    case NET_MSG_TEXT:
      if (size < 13 || d[size - 1] != 0) return "text without its terminating zero";
      return nullptr;
    case NET_MSG_REPUTATIONS:
      // The first test keeps size - 16 from wrapping around to a huge number.
      if (size < 16 || Get32(d + 12) > size - 16) return "reputations longer than the record";
      return nullptr;
    default:
      return "unknown type";
  }
}

int NetGameMessageDispatch(const uint8_t* data, uint32_t size, int32_t senderPlayer) {
  // The handlers subtract fixed offsets from the size without testing it again, so no record may
  // reach them past this check. The result 1 means a known, well-formed record, even when its
  // handler then refuses it.
  if (NetCheckGameMessage(data, size)) return 0;
  // Handlers read their own copy.
  const std::vector<uint8_t> copy(data, data + size);
  const uint8_t* d = copy.data();
  switch (d[0]) {
    case NET_MSG_ORDER: OnOrder(d, size, senderPlayer); break;
    case NET_MSG_SAVE_REQUEST: OnSaveRequest(d, size, senderPlayer); break;
    case NET_MSG_DESIGN: OnDesign(d, size, senderPlayer); break;
    case NET_MSG_TEXT: break;
    case NET_MSG_REPUTATIONS: OnReputations(d, size, senderPlayer); break;
    default: return 0;
  }
  return 1;
}

std::u16string NetSanitiseSaveName(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) {
    if (out.size() >= kNetSaveNameLimit) break;
    // A dot is kept except at the start, where it becomes an underscore. So ".a/b. " turns into
    // "_a_b. " and, after the trimming below, into "_a_b".
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u' ' || c == u'-' || c == u'_' || (c == u'.' && !out.empty());
    out.push_back(plain ? c : u'_');
  }
  // No name of dots and underscores only, none ending in a dot or space.
  while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
  // A name such as ".." has become "_" by now and is emptied, as is one made up entirely of
  // replaced characters.
  if (out.find_first_not_of(u"_. ") == std::u16string::npos) out.clear();
  return out;
}

// Both sides of the selection differences are emptied together, so all machines must reset before
// the first order of a game, or a difference would be applied to the wrong list.
void NetGameReset() {
  NetObjectMap.Clear();
  g_lastSent.clear();
  for (auto& list : g_stored) list.clear();
  // A tick left over from a longer earlier game would make the gap in OnSaveRequest negative and
  // refuse saves.
  for (LastSave& t : g_lastSave) t = LastSave();
  PacketReplayReset();
}

void NetHandleOrder(CCommand* command, const std::vector<CActive*>& objects, int32_t senderPlayer) {
  CPlayer* player = PlayerOf(senderPlayer);
  // An order whose sender has no player in the active world is dropped. The objects remain the
  // caller's to release.
  if (player && command) player->SetCommand(command, objects);
}

void NetGetReceivedSelection(int32_t slot, std::vector<CActive*>* objects) {
  // The objects come back with a reference each, which the caller has to release. A slot out of
  // range gives an empty list.
  objects->clear();
  if (slot >= 0 && slot < 16) ResolveSelection(g_stored[slot], objects);
}

namespace net_game_messages {

// Limits the count read from a save before the list is resized, so a damaged block cannot demand a
// huge allocation.
constexpr uint32_t kMaxStoredSelection = 0x10000;

// The network block of a save: the objects' numbering; a save that goes to
// a player joining the running game also carries every sender's selection
// as the receivers hold it (the next order's selection is a difference to it).
void WriteNetworkBlock(CObjectStream* s) {
  ObjectNumbering().Save(s);
  // Nothing in the block tells whether the selections follow, so this flag must have the same
  // value when the block is read.
  if (!CGame::m_bNetworkTransfer) return;
  for (const std::vector<uint32_t>& list : g_stored) {
    s->WriteU32(uint32_t(list.size()));
    for (uint32_t number : list) s->WriteU32(number);
  }
}

int32_t ReadNetworkBlock(CObjectStream* s) {
  if (!ObjectNumbering().Load(s)) return 0;
  if (!CGame::m_bNetworkTransfer) return 1;
  for (std::vector<uint32_t>& list : g_stored) {
    list.clear();
    uint32_t n = 0;
    // A failure here leaves the lists read so far replaced, so the caller has to treat the load as
    // failed.
    if (!s->ReadU32(&n) || n > kMaxStoredSelection) return 0;
    list.resize(n);
    for (uint32_t& number : list)
      if (!s->ReadU32(&number)) return 0;
  }
  return 1;
}

}  // namespace net_game_messages

void NetWriteNetworkSaveBlock(CObjectStream* stream) { net_game_messages::WriteNetworkBlock(stream); }
int32_t NetReadNetworkSaveBlock(CObjectStream* stream) { return net_game_messages::ReadNetworkBlock(stream); }

void InstallNetGameMessages() {
  SetSaveBlockHandler(SAVE_BLOCK_NETWORK, {net_game_messages::WriteNetworkBlock, net_game_messages::ReadNetworkBlock});
  // Works on a copy of the current services and changes one entry, so those installed by others
  // are kept.
  CGameServices services = GetGameServices();
  services.net = &NetObjectMap;
  SetGameServices(services);
}
