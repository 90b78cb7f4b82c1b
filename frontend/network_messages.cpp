/*
 * Turns the network set-up's messages into flat byte blocks and back, and holds a few text and
 * save-list helpers. An encoder sizes a zero-filled Writer for the whole message, puts each field
 * at a fixed offset and hands the bytes over; the matching decoder checks word and size first,
 * then reads the same offsets. Messages with lists or texts are cut to the limit that their
 * decoder enforces, so the two sides must change together. No state is kept between calls.
 */
#include "frontend/network_messages.h"

#include <algorithm>

#include <cctype>
#include <cstring>

namespace network_messages_cpp {

// The block has its final size from the start and the setters do not check offsets, so the
// constructor's size must cover the highest offset written. Bytes that are not written stay zero;
// text terminators, gaps and tails rely on that.
class Writer {
 public:
  explicit Writer(uint32_t size) : m_bytes(size, 0) {}
  void U8(uint32_t at, uint32_t v) { m_bytes[at] = uint8_t(v); }
  void U16(uint32_t at, uint32_t v) {
    U8(at, v);
    U8(at + 1, v >> 8);
  }
  void U32(uint32_t at, uint32_t v) {
    U16(at, v);
    U16(at + 2, v >> 16);
  }
  void Guid(uint32_t at, const GUID& g) { std::memcpy(&m_bytes[at], &g, 16); }
  // Writes the units without a terminator; the caller's size leaves two zero bytes after them.
  void Text(uint32_t at, const std::u16string& t) {
    for (size_t i = 0; i < t.size(); ++i) U16(at + uint32_t(2 * i), t[i]);
  }
  // Moves the buffer out, so nothing may be written afterwards.
  std::vector<uint8_t> Take() { return std::move(m_bytes); }

 private:
  std::vector<uint8_t> m_bytes;
};

// Assembled byte by byte, so the pointer needs no alignment and the result does not depend on the
// machine's byte order: the bytes 10 00 01 00 read by U32 give 0x00010010.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
GUID Guid(const uint8_t* p) {
  GUID g;
  std::memcpy(&g, p, 16);
  return g;
}

// For messages of one fixed length. The size is compared before the word is read, so a null or
// short block is refused without being touched; the order of the && terms matters.
bool Framed(const uint8_t* data, uint32_t size, uint32_t word, uint32_t expected) {
  return data && size == expected && U32(data) == word;
}

// A UTF-16 text of n units with its terminator at the end and no zero before it.
bool ReadText(const uint8_t* p, uint32_t units, std::u16string* out) {
  // `units` counts the terminator: 3 stands for two characters and a zero. The caller must already
  // have checked that 2 * units bytes are there. On failure `out` may hold part of the text, so
  // the decoders read into a local record.
  if (units == 0 || units > kWizMaxNameUnits + 1) return false;
  out->clear();
  for (uint32_t i = 0; i + 1 < units; ++i) {
    const char16_t c = char16_t(U16(p + 2 * i));
    if (c == 0) return false;
    out->push_back(c);
  }
  return U16(p + 2 * (units - 1)) == 0;
}

}  // namespace network_messages_cpp

using namespace network_messages_cpp;

uint32_t WizMessageWord(const uint8_t* data, uint32_t size) { return data && size >= 4 ? U32(data) : 0; }

std::vector<uint8_t> EncodeSlotRequest(const WizSlotRequest& m) {
  Writer w(kWizSlotRequestSize);
  w.U32(0, WIZ_MSG_SLOT_REQUEST);
  w.U8(4, m.slot);
  w.U8(5, m.race);
  w.U32(6, uint32_t(m.kind));
  w.U32(10, m.id);
  return w.Take();
}

bool DecodeSlotRequest(const uint8_t* data, uint32_t size, WizSlotRequest* m) {
  if (!Framed(data, size, WIZ_MSG_SLOT_REQUEST, kWizSlotRequestSize)) return false;
  // Read as signed, so 0xFFFFFFFF becomes -1 and fails the lower bound.
  const int32_t kind = int32_t(U32(data + 6));
  if (data[4] >= kWizSlots || kind < WIZ_SLOT_OPEN || kind > WIZ_SLOT_HUMAN) return false;
  m->slot = data[4];
  m->race = data[5];
  m->kind = kind;
  m->id = U32(data + 10);
  return true;
}

std::vector<uint8_t> EncodeSettings(const WizSettings& m) {
  Writer w(kWizSettingsSize);
  w.U32(0, WIZ_MSG_SETTINGS);
  w.U32(4, m.flags);
  w.Guid(8, m.gameType);
  w.Guid(24, m.level);
  w.U8(40, m.randomPositions);
  w.U8(41, m.dynamicConnect);
  for (int32_t k = 0; k < kWizOptions; ++k) w.U32(42 + 4 * uint32_t(k), uint32_t(m.options[k]));
  return w.Take();
}

bool DecodeSettings(const uint8_t* data, uint32_t size, WizSettings* m) {
  if (!Framed(data, size, WIZ_MSG_SETTINGS, kWizSettingsSize)) return false;
  // Filled locally and copied out at the end: a refusal inside the option loop leaves the caller's
  // settings as they were.
  WizSettings s;
  s.flags = U32(data + 4);
  s.gameType = Guid(data + 8);
  s.level = Guid(data + 24);
  s.randomPositions = data[40] ? 1 : 0;
  s.dynamicConnect = data[41] ? 1 : 0;
  for (int32_t k = 0; k < kWizOptions; ++k) {
    s.options[k] = int32_t(U32(data + 42 + 4 * k));
    // An option value is a choice row; a present one out of range is damage.
    if ((s.flags & WIZ_SET_OPTIONS) && (s.flags & WizOptionFlag(k)) && (s.options[k] < 0 || s.options[k] > 255))
      return false;
  }
  *m = s;
  return true;
}

std::vector<uint8_t> EncodeSessionState(const WizSessionState& m) {
  Writer w(kWizSessionStateSize);
  w.U32(0, WIZ_MSG_SESSION_STATE);
  w.Guid(4, m.gameType);
  w.Guid(20, m.level);
  for (uint32_t k = 0; k < kWizOptions; ++k) w.U8(36 + k, m.options[k]);
  // The tables have room for 15 entries (42 + 15 = 57, 57 + 4 * 15 = 117, 117 + 15 = 132) while
  // eight slots are written; the remaining entries go out as zeros.
  for (uint32_t n = 0; n < kWizSlots; ++n) {
    w.U8(42 + n, m.kinds[n]);
    w.U32(57 + 4 * n, m.ids[n]);
    w.U8(117 + n, m.races[n]);
  }
  w.U8(132, m.randomPositions);
  w.U8(133, m.dynamicConnect);
  w.U16(134, m.readyMask);
  return w.Take();
}

bool DecodeSessionState(const uint8_t* data, uint32_t size, WizSessionState* m) {
  if (!Framed(data, size, WIZ_MSG_SESSION_STATE, kWizSessionStateSize)) return false;
  WizSessionState s;
  s.gameType = Guid(data + 4);
  s.level = Guid(data + 20);
  for (uint32_t k = 0; k < kWizOptions; ++k) s.options[k] = data[36 + k];
  for (uint32_t n = 0; n < kWizSlots; ++n) {
    s.kinds[n] = data[42 + n];
    if (s.kinds[n] > WIZ_SLOT_HUMAN) return false;
    s.ids[n] = U32(data + 57 + 4 * n);
    s.races[n] = data[117 + n];
  }
  s.randomPositions = data[132] ? 1 : 0;
  s.dynamicConnect = data[133] ? 1 : 0;
  // One ready bit for each of the eight slots; the upper byte is dropped.
  s.readyMask = uint16_t(U16(data + 134) & 0xFF);
  *m = s;
  return true;
}

std::vector<uint8_t> EncodeGameStart(const WizGameStart& m) {
  Writer w(kWizGameStartSize);
  w.U32(0, WIZ_MSG_GAME_START);
  w.U32(4, m.seed);
  w.Guid(8, m.game);
  w.Guid(24, m.save);
  for (uint32_t n = 0; n < kWizSlots; ++n) {
    w.U32(40 + 4 * n, uint32_t(m.kinds[n]));
    w.U32(100 + 4 * n, m.ids[n]);
    w.U32(160 + 4 * n, uint32_t(m.races[n]));
    w.U32(220 + 4 * n, uint32_t(m.saveIndexes[n]));
  }
  return w.Take();
}

bool DecodeGameStart(const uint8_t* data, uint32_t size, WizGameStart* m) {
  if (!Framed(data, size, WIZ_MSG_GAME_START, kWizGameStartSize)) return false;
  WizGameStart s;
  s.seed = U32(data + 4);
  s.game = Guid(data + 8);
  s.save = Guid(data + 24);
  for (uint32_t n = 0; n < kWizSlots; ++n) {
    s.kinds[n] = int32_t(U32(data + 40 + 4 * n));
    s.ids[n] = U32(data + 100 + 4 * n);
    s.races[n] = int32_t(U32(data + 160 + 4 * n));
    s.saveIndexes[n] = int32_t(U32(data + 220 + 4 * n));
    if (s.kinds[n] < WIZ_SLOT_OPEN || s.kinds[n] > WIZ_SLOT_HUMAN || s.races[n] < 0 || s.races[n] > 255) return false;
  }
  *m = s;
  return true;
}

std::vector<uint8_t> EncodeReady(const WizReady& m) {
  Writer w(kWizReadySize);
  w.U32(0, WIZ_MSG_READY);
  w.U32(4, m.id);
  w.U32(8, m.ready);
  return w.Take();
}

bool DecodeReady(const uint8_t* data, uint32_t size, WizReady* m) {
  if (!Framed(data, size, WIZ_MSG_READY, kWizReadySize)) return false;
  m->id = U32(data + 4);
  m->ready = U32(data + 8) ? 1 : 0;
  return true;
}

std::vector<uint8_t> EncodeCountdown(uint32_t step) {
  Writer w(kWizCountdownSize);
  w.U32(0, WIZ_MSG_COUNTDOWN);
  w.U32(4, step);
  return w.Take();
}

bool DecodeCountdown(const uint8_t* data, uint32_t size, uint32_t* step) {
  if (!Framed(data, size, WIZ_MSG_COUNTDOWN, kWizCountdownSize) || U32(data + 4) > 6) return false;
  *step = U32(data + 4);
  return true;
}

std::vector<uint8_t> EncodeFileRequest(const GUID& guid) {
  Writer w(kWizFileRequestSize);
  w.U32(0, WIZ_MSG_FILE_REQUEST);
  w.Guid(4, guid);
  return w.Take();
}

bool DecodeFileRequest(const uint8_t* data, uint32_t size, GUID* guid) {
  if (!Framed(data, size, WIZ_MSG_FILE_REQUEST, kWizFileRequestSize)) return false;
  *guid = Guid(data + 4);
  return true;
}

std::vector<uint8_t> EncodeFileHashes(const std::vector<WizFileHash>& files) {
  // Longer lists are cut to the first 64 entries, which also keeps the count within its one byte.
  // An entry takes 1 + 16 + 32 = 49 bytes, so two files make a message of 5 + 98 = 103.
  const uint32_t n = uint32_t(std::min<size_t>(files.size(), kWizMaxFileHashes));
  Writer w(5 + 49 * n);
  w.U32(0, WIZ_MSG_FILE_HASHES);
  w.U8(4, n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = 5 + 49 * i;
    w.U8(at, files[i].kind);
    w.Guid(at + 1, files[i].guid);
    for (uint32_t b = 0; b < 32; ++b) w.U8(at + 17 + b, files[i].hash[b]);
  }
  return w.Take();
}

bool DecodeFileHashes(const uint8_t* data, uint32_t size, std::vector<WizFileHash>* files) {
  if (!data || size < 5 || U32(data) != WIZ_MSG_FILE_HASHES) return false;
  const uint32_t n = data[4];
  // The count is a byte, so 5 + 49 * n cannot overflow, and the exact size proves that each entry
  // read below lies inside the block.
  if (n > kWizMaxFileHashes || size != 5 + 49 * n) return false;
  std::vector<WizFileHash> read(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* at = data + 5 + 49 * i;
    read[i].kind = at[0];
    read[i].guid = Guid(at + 1);
    std::memcpy(read[i].hash, at + 17, 32);
    if (read[i].kind > WIZ_FILE_COMPUTER || read[i].guid == GUID{}) return false;
    // Compared with the earlier entries; with 64 entries at most, the square cost stays small.
    for (uint32_t j = 0; j < i; ++j)
      if (read[j].guid == read[i].guid) return false;
  }
  *files = std::move(read);
  return true;
}

std::vector<uint8_t> EncodePlayerInfo(const WizPlayerInfo& m) {
  // n and a count the terminators. For name "Al" and address "h" the block has 40 + 2 * 3 = 46
  // bytes; the texts sit at 20 and 26 and end at 30, and 16 zero bytes follow.
  const std::u16string name = m.name.substr(0, kWizMaxNameUnits), address = m.address.substr(0, kWizMaxNameUnits);
  const uint32_t n = uint32_t(name.size()) + 1, a = uint32_t(address.size()) + 1;
  // The senders' size: room for both texts and a zero tail.
  Writer w(40 + 2 * uint32_t(name.size() + address.size()));
  w.U32(0, WIZ_MSG_PLAYER_INFO);
  w.U32(4, m.id);
  w.U32(8, m.reserved);
  w.U32(12, n);
  w.U32(16, a);
  w.Text(20, name);
  w.Text(20 + 2 * n, address);
  return w.Take();
}

bool DecodePlayerInfo(const uint8_t* data, uint32_t size, WizPlayerInfo* m) {
  if (!data || size < 20 || U32(data) != WIZ_MSG_PLAYER_INFO) return false;
  const uint32_t n = U32(data + 12), a = U32(data + 16);
  // The limits on n and a are tested before the sum is formed: with at most 257 units each it
  // stays near a thousand and cannot wrap past `size`.
  if (n == 0 || a == 0 || n > kWizMaxNameUnits + 1 || a > kWizMaxNameUnits + 1 || 20 + 2 * (n + a) > size) return false;
  WizPlayerInfo s;
  s.id = U32(data + 4);
  s.reserved = U32(data + 8);
  if (!ReadText(data + 20, n, &s.name) || !ReadText(data + 20 + 2 * n, a, &s.address)) return false;
  for (uint32_t i = 20 + 2 * (n + a); i < size; ++i)
    if (data[i]) return false;
  *m = s;
  return true;
}

std::vector<uint8_t> EncodeAgentReputations(uint32_t id, const std::vector<uint8_t>& payload) {
  const uint32_t length = uint32_t(std::min<size_t>(payload.size(), kWizMaxReputationBytes));
  Writer w(12 + length);
  w.U32(0, WIZ_MSG_AGENT_REPUTATIONS);
  w.U32(4, id);
  w.U32(8, length);
  std::vector<uint8_t> out = w.Take();
  if (length) std::memcpy(out.data() + 12, payload.data(), length);
  return out;
}

bool DecodeAgentReputations(const uint8_t* data, uint32_t size, uint32_t* id, std::vector<uint8_t>* payload) {
  // The order guards the subtraction: size is known to be at least 12 before size - 12 is formed.
  if (!data || size < 12 || U32(data) != WIZ_MSG_AGENT_REPUTATIONS || U32(data + 8) != size - 12 ||
      size - 12 > kWizMaxReputationBytes)
    return false;
  *id = U32(data + 4);
  payload->assign(data + 12, data + size);
  return true;
}

std::vector<uint8_t> EncodePlayerData(const std::vector<GUID>& files) {
  const uint32_t count = uint32_t(files.size() < kWizMaxHeldFiles ? files.size() : kWizMaxHeldFiles);
  // The payload size counts from offset 16: two files give 8 + 32 = 40 and a message of 56 bytes.
  // The words at 8 and 12 stay zero and the decoder does not look at them.
  const uint32_t payload = 8 + 16 * count;
  Writer w(16 + payload);
  w.U32(0, WIZ_MSG_PLAYER_DATA);
  w.U32(4, payload);
  w.U32(16, count);
  w.U32(20, 16);
  for (uint32_t i = 0; i < count; ++i) w.Guid(24 + 16 * i, files[i]);
  return w.Take();
}

bool DecodePlayerData(const uint8_t* data, uint32_t size, std::vector<GUID>* files) {
  if (!data || size < 24 || U32(data) != WIZ_MSG_PLAYER_DATA || U32(data + 4) != size - 16) return false;
  const uint32_t count = U32(data + 16);
  if (count > kWizMaxHeldFiles || size != 24 + 16 * count) return false;
  files->clear();
  for (uint32_t i = 0; i < count; ++i) files->push_back(Guid(data + 24 + 16 * i));
  return true;
}

std::string HostNameOfAddress(const std::string& address) {
  std::string lower = address;
  // Lower case serves to find the marker; the name itself is copied from the original text with
  // its case.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Both address forms: "...hostname=NAME;..." and the layer's "udp://NAME:port".
  size_t at = lower.find("hostname=");
  size_t from = at == std::string::npos ? at : at + 9;
  if (from == std::string::npos && (at = lower.find("://")) != std::string::npos) from = at + 3;
  if (from == std::string::npos) return address;
  std::string out;
  for (size_t i = from; i < address.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (!std::isalnum(c) && c != '.') break;
    out.push_back(char(c));
  }
  return out;
}

std::u16string StripChatMarkup(const std::u16string& text) {
  std::u16string out;
  size_t i = 0;
  // An opening tag without its end drops the rest of the text. "a<p>b<p/>c" becomes "ac"; a lone
  // "<p/>" does not count as an opening and is copied as it stands.
  while (i < text.size()) {
    if (text.compare(i, 4, u"<ico") == 0) {
      const size_t end = text.find(u'>', i);
      if (end == std::u16string::npos) break;
      i = end + 1;
      continue;
    }
    if (text.compare(i, 2, u"<p") == 0 && (i + 2 >= text.size() || text[i + 2] != u'/')) {
      const size_t end = text.find(u"<p/>", i);
      if (end == std::u16string::npos) break;
      i = end + 4;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}


std::vector<uint8_t> EncodeNetworkSaves(uint32_t id, const std::vector<WizSavedGameRef>& saves) {
  const uint32_t count = uint32_t(std::min<size_t>(saves.size(), kWizMaxSavedGames));
  // Counted from offset 12, unlike the player data: two saves give 8 + 40 = 48 and 60 bytes in
  // all.
  const uint32_t payload = 8 + 20 * count;
  Writer w(12 + payload);
  w.U32(0, WIZ_MSG_NETWORK_SAVES);
  w.U32(4, id);
  w.U32(8, payload);
  w.U32(12, count);
  w.U32(16, 16);
  for (uint32_t i = 0; i < count; ++i) {
    w.Guid(20 + 20 * i, saves[i].guid);
    w.U32(36 + 20 * i, uint32_t(saves[i].slot));
  }
  return w.Take();
}

bool DecodeNetworkSaves(const uint8_t* data, uint32_t size, uint32_t* id, std::vector<WizSavedGameRef>* saves) {
  if (!data || size < 20 || U32(data) != WIZ_MSG_NETWORK_SAVES || U32(data + 8) != size - 12) return false;
  const uint32_t count = U32(data + 12);
  if (count > kWizMaxSavedGames || size != 20 + 20 * count) return false;
  std::vector<WizSavedGameRef> read(count);
  for (uint32_t i = 0; i < count; ++i) {
    read[i].guid = Guid(data + 20 + 20 * i);
    read[i].slot = int32_t(U32(data + 36 + 20 * i));
    if (read[i].guid == GUID{} || read[i].slot < 0 || read[i].slot > 15) return false;
  }
  *id = U32(data + 4);
  *saves = std::move(read);
  return true;
}

std::vector<uint8_t> EncodeSavedGameChoice(const WizSavedGameChoice& m) {
  const std::u16string name = m.name.substr(0, kWizMaxNameUnits);
  // The name's terminator is counted here and left as the two zero bytes at the end: "ab" gives 16
  // + 6 = 22 and a message of 34 bytes.
  const uint32_t length = 16 + 2 * (uint32_t(name.size()) + 1);
  Writer w(12 + length);
  w.U32(0, WIZ_MSG_SAVED_GAME_CHOICE);
  w.U32(4, m.id);
  w.U32(8, length);
  w.Guid(12, m.guid);
  w.Text(28, name);
  return w.Take();
}

bool DecodeSavedGameChoice(const uint8_t* data, uint32_t size, WizSavedGameChoice* m) {
  // 30 is the shortest form, 12 + 16 + 2 with an empty name, so below length is at least 18 and
  // (length - 16) / 2 at least one unit.
  if (!data || size < 30 || U32(data) != WIZ_MSG_SAVED_GAME_CHOICE || U32(data + 8) != size - 12) return false;
  const uint32_t length = U32(data + 8);
  if (length % 2 != 0) return false;
  WizSavedGameChoice s;
  s.id = U32(data + 4);
  s.guid = Guid(data + 12);
  if (s.guid == GUID{} || !ReadText(data + 28, (length - 16) / 2, &s.name)) return false;
  *m = std::move(s);
  return true;
}

bool PlayerHasSave(const GUID& guid, int32_t slot, const std::vector<WizSavedGameRef>* lists, int32_t listCount) {
  for (int32_t n = 0; n < listCount; ++n)
    for (const WizSavedGameRef& r : lists[n])
      if (r.guid == guid && r.slot == slot) return true;
  return false;
}

bool IsSaveAvailableToPlayers(int32_t network, const GUID& guid, const int32_t* presence,
                              const std::vector<WizSavedGameRef>* lists, int32_t listCount) {
  // Entry 0 of `presence` is not looked at. With entries 1 and 3 set, some list must hold the GUID
  // at index 1 and some list at index 3. With no entry set the answer is yes.
  if (!network) return false;
  for (int32_t slot = 1; slot <= 8; ++slot)
    if (presence[slot] && !PlayerHasSave(guid, slot, lists, listCount)) return false;
  return true;
}
