/*
 * Turns a NetWireMessage into bytes and back, both for link messages and for the datagrams that
 * start with kNetWireMagic. The kind byte picks the fields, and each encoder case writes them in
 * the order in which the matching decoder case reads them, so the two must change together. Writer
 * appends to a growing vector; Reader walks the caller's buffer and remembers its first failure,
 * which the decoders hand back through *why after End(). The decoders reset *out first and a false
 * return can leave it partly filled, so its contents count only after true.
 */
#include "platform/net/net_wire.h"

#include <cstring>

namespace net_wire {

class Writer {
 public:
  std::vector<uint8_t> bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  // Shifts put the low byte first whatever the machine's own byte order: 0x1234 goes out as 34 12.
  // U32 builds on this by sending its low half first.
  void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
  void Raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  // Written field by field so that the three integers are little-endian; Data4 is a byte array and
  // goes out as it stands. 4 + 2 + 2 + 8 gives 16 bytes.
  void Guid(const GUID& g) {
    U32(g.Data1); U16(g.Data2); U16(g.Data3); Raw(g.Data4, 8);
  }
  // The prefix counts UTF-16 units, not bytes, and no terminator follows: a name of two units
  // takes 2 + 4 = 6 bytes.
  void Text(const std::u16string& s) {
    U16(uint16_t(s.size()));
    for (char16_t c : s) U16(uint16_t(c));
  }
  void Blob(const std::vector<uint8_t>& b) {
    U16(uint16_t(b.size()));
    Raw(b.data(), b.size());
  }
};

// A cursor whose failure sticks: once ok is false, reads return zeros or empty values and the
// position stays put, so a decoder can chain reads without testing each one. m_at never passes
// m_n, which keeps Left() from wrapping.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  bool ok = true;
  const char* why = nullptr;
  size_t Left() const { return m_n - m_at; }
  // Compares n with what is left instead of adding it to m_at, so a huge n cannot overflow the
  // sum.
  bool Need(size_t n) {
    if (!ok) return false;
    if (Left() < n) { Fail("short"); return false; }
    return true;
  }
  // Keeps the first reason; failures that merely follow from it do not overwrite why.
  void Fail(const char* text) { if (ok) { ok = false; why = text; } }
  uint8_t U8() { if (!Need(1)) return 0; return m_p[m_at++]; }
  // The low byte is read in its own statement because C++ leaves the evaluation order of the
  // operands of | open. U32 does the same with its low half.
  uint16_t U16() { uint16_t lo = U8(); return uint16_t(lo | U8() << 8); }
  uint32_t U32() { uint32_t lo = U16(); return lo | uint32_t(U16()) << 16; }
  // A short field is zeroed rather than copied in part, so out is set in either case.
  void Raw(void* out, size_t n) {
    if (!Need(n)) { memset(out, 0, n); return; }
    memcpy(out, m_p + m_at, n);
    m_at += n;
  }
  GUID Guid() {
    GUID g = {};
    g.Data1 = U32(); g.Data2 = U16(); g.Data3 = U16(); Raw(g.Data4, 8);
    return g;
  }
  // The limit and the bytes present are both checked before the string is allocated. Need() asks
  // for the whole text at once, so the U16 calls in the loop cannot run short: n = 5 needs 10
  // bytes after the prefix.
  std::u16string Text(size_t maxChars) {
    const uint16_t n = U16();
    if (n > maxChars) { Fail("name too long"); return {}; }
    if (!Need(size_t(n) * 2)) return {};
    std::u16string s(n, u'\0');
    for (auto& c : s) c = char16_t(U16());
    return s;
  }
  // Returns a copy, so the result outlives the packet, unlike a pointer from Here().
  std::vector<uint8_t> Blob(size_t maxBytes) {
    const uint16_t n = U16();
    if (n > maxBytes) { Fail("data too long"); return {}; }
    if (!Need(n)) return {};
    std::vector<uint8_t> b(m_p + m_at, m_p + m_at + n);
    m_at += n;
    return b;
  }
  const uint8_t* Here() const { return m_p + m_at; }
  void Skip(size_t n) { if (Need(n)) m_at += n; }
  void End() { if (ok && Left() != 0) Fail("trailing bytes"); }

 private:
  const uint8_t* m_p;
  size_t m_n;
  size_t m_at = 0;
};

}  // namespace net_wire

using net_wire::Reader;
using net_wire::Writer;

// The size test comes first, so memcmp does not read past a datagram shorter than the magic.
bool NetWireHasMagic(const uint8_t* data, size_t size) {
  return size >= sizeof(kNetWireMagic) && memcmp(data, kNetWireMagic, sizeof(kNetWireMagic)) == 0;
}

bool NetWireDecodeMessage(const uint8_t* data, size_t size, NetWireMessage* out, const char** why) {
  *out = NetWireMessage();
  if (size == 0) { *why = "empty"; return false; }
  // The extra byte is the kind, so a payload of exactly kNetMaxMessageSize still passes.
  if (size > kNetMaxMessageSize + 1) { *why = "oversize"; return false; }
  Reader r(data, size);
  out->kind = r.U8();
  switch (out->kind) {
    case NETWIRE_DATA:
      // Points into data without copying, so payload is valid only as long as the caller's buffer.
      // It takes the rest of the packet, which is why this case returns without End(); a packet of
      // one byte gives payloadSize 0.
      out->payload = r.Here();
      out->payloadSize = size - 1;
      return true;
    case NETWIRE_JOIN_REQUEST:
      out->application = r.Guid();
      out->instance = r.Guid();
      out->name = r.Text(kNetMaxNameChars);
      out->blob = r.Blob(kNetMaxUserData);
      break;
    case NETWIRE_CHALLENGE:
      r.Raw(out->nonce, 16);
      break;
    case NETWIRE_JOIN_PROOF:
      r.Raw(out->digest, 32);
      break;
    case NETWIRE_JOIN_ACCEPT: {
      out->id = r.U32();
      out->hostId = r.U32();
      r.Raw(out->token, 16);
      out->sessionFlags = r.U32();
      out->maxPlayers = r.U32();
      out->name = r.Text(kNetMaxNameChars);
      out->appData = r.Blob(kNetMaxAppData);
      const uint8_t count = r.U8();
      // An accept lists at least one member and at most kNetMaxPlayers - 1. Failing here also
      // keeps the loop below from starting, since it tests r.ok.
      if (count == 0 || count >= kNetMaxPlayers) r.Fail("bad member count");
      for (uint8_t i = 0; r.ok && i < count; ++i) {
        NetWireMember m;
        m.id = r.U32();
        m.ip = r.U32();
        m.port = r.U16();
        m.flags = r.U8();
        // A bit other than NETWIRE_MEMBER_JOINING is refused: 0x01 passes, 0x03 does not. The
        // member is still appended, but the loop then stops and the decode returns false.
        if (m.flags & ~NETWIRE_MEMBER_JOINING) r.Fail("unknown member flags");
        m.name = r.Text(kNetMaxNameChars);
        out->members.push_back(std::move(m));
      }
      out->blob = r.Blob(kNetMaxReplyData);
      break;
    }
    case NETWIRE_JOIN_REFUSE:
      out->result = r.U32();
      out->blob = r.Blob(kNetMaxReplyData);
      break;
    case NETWIRE_MEMBER_ADD:
      out->id = r.U32();
      r.Raw(out->token, 16);
      out->name = r.Text(kNetMaxNameChars);
      break;
    case NETWIRE_MEMBER_REMOVE:
    case NETWIRE_HOST_LOST:
    case NETWIRE_HOST_KEPT:
      out->id = r.U32();
      break;
    case NETWIRE_LINK_HELLO:
      out->instance = r.Guid();
      out->id = r.U32();
      r.Raw(out->token, 16);
      break;
    case NETWIRE_LINK_OK:
      out->id = r.U32();
      out->name = r.Text(kNetMaxNameChars);
      break;
    case NETWIRE_JOIN_DONE:
      break;
    case NETWIRE_APP_DATA:
      out->appData = r.Blob(kNetMaxAppData);
      break;
    case NETWIRE_TERMINATE:
      out->blob = r.Blob(kNetMaxUserData);
      break;
    default:
      *why = "unknown kind";
      return false;
  }
  // The kinds that get here end with their last field, so leftover bytes fail too. The id checks
  // below see only messages that were read in full.
  r.End();
  if (!r.ok) { *why = r.why; return false; }
  auto valid = [](DPNID id) { return id >= kNetFirstPlayerId && id <= kNetLastPlayerId; };
  bool ids = true;
  // Only kinds that carry player ids are tested. The others leave id at 0, which valid() would
  // refuse.
  switch (out->kind) {
    case NETWIRE_JOIN_ACCEPT:
      ids = valid(out->id) && valid(out->hostId);
      for (const NetWireMember& m : out->members) ids = ids && valid(m.id);
      break;
    case NETWIRE_MEMBER_ADD:
    case NETWIRE_MEMBER_REMOVE:
    case NETWIRE_HOST_LOST:
    case NETWIRE_HOST_KEPT:
    case NETWIRE_LINK_HELLO:
    case NETWIRE_LINK_OK:
      ids = valid(out->id);
      break;
    default:
      break;
  }
  if (!ids) {
    *why = "player id out of range";
    return false;
  }
  return true;
}

bool NetWireDecodeDatagram(const uint8_t* data, size_t size, NetWireMessage* out, const char** why) {
  *out = NetWireMessage();
  if (!NetWireHasMagic(data, size)) { *why = "no magic"; return false; }
  Reader r(data + sizeof(kNetWireMagic), size - sizeof(kNetWireMagic));
  out->kind = r.U8();
  switch (out->kind) {
    case NETWIRE_ENUM_QUERY: {
      // Compared with the whole datagram, magic included, before a field is read. Magic, kind,
      // application, queryId and time take 6 + 1 + 16 + 4 + 4 = 31 bytes; the rest is padding.
      if (size != kNetEnumQuerySize) {
        *why = "enumeration query not padded";
        return false;
      }
      out->application = r.Guid();
      out->queryId = r.U32();
      out->time = r.U32();
      const uint8_t* pad = r.Here();
      const size_t padSize = r.Left();
      for (size_t i = 0; i < padSize; ++i)
        if (pad[i] != 0) r.Fail("padding not zero");
      // Moves past the checked padding so that End() finds nothing left.
      if (r.ok) r.Skip(padSize);
      break;
    }
    case NETWIRE_ENUM_RESPONSE:
      out->application = r.Guid();
      out->instance = r.Guid();
      out->queryId = r.U32();
      out->time = r.U32();
      out->maxPlayers = r.U32();
      out->currentPlayers = r.U32();
      out->sessionFlags = r.U32();
      out->name = r.Text(kNetMaxNameChars);
      out->appData = r.Blob(kNetMaxAppData);
      break;
    case NETWIRE_POKE:
      out->queryId = r.U32();
      break;
    default:
      *why = "unknown kind";
      return false;
  }
  r.End();
  if (!r.ok) { *why = r.why; return false; }
  return true;
}

// A kind without a case here yields just its kind byte.
std::vector<uint8_t> NetWireEncodeMessage(const NetWireMessage& m) {
  Writer w;
  w.U8(m.kind);
  switch (m.kind) {
    case NETWIRE_DATA: w.Raw(m.payload, m.payloadSize); break;
    case NETWIRE_JOIN_REQUEST:
      w.Guid(m.application); w.Guid(m.instance); w.Text(m.name); w.Blob(m.blob);
      break;
    case NETWIRE_CHALLENGE: w.Raw(m.nonce, 16); break;
    case NETWIRE_JOIN_PROOF: w.Raw(m.digest, 32); break;
    case NETWIRE_JOIN_ACCEPT:
      w.U32(m.id); w.U32(m.hostId); w.Raw(m.token, 16); w.U32(m.sessionFlags); w.U32(m.maxPlayers);
      w.Text(m.name); w.Blob(m.appData);
      // The count travels in one byte, and the decoder takes only 1 to kNetMaxPlayers - 1.
      w.U8(uint8_t(m.members.size()));
      for (const auto& member : m.members) {
        w.U32(member.id); w.U32(member.ip); w.U16(member.port); w.U8(member.flags); w.Text(member.name);
      }
      w.Blob(m.blob);
      break;
    case NETWIRE_JOIN_REFUSE: w.U32(m.result); w.Blob(m.blob); break;
    case NETWIRE_MEMBER_ADD: w.U32(m.id); w.Raw(m.token, 16); w.Text(m.name); break;
    case NETWIRE_MEMBER_REMOVE:
    case NETWIRE_HOST_LOST:
    case NETWIRE_HOST_KEPT: w.U32(m.id); break;
    case NETWIRE_LINK_HELLO: w.Guid(m.instance); w.U32(m.id); w.Raw(m.token, 16); break;
    case NETWIRE_LINK_OK: w.U32(m.id); w.Text(m.name); break;
    case NETWIRE_JOIN_DONE: break;
    case NETWIRE_APP_DATA: w.Blob(m.appData); break;
    case NETWIRE_TERMINATE: w.Blob(m.blob); break;
    default: break;
  }
  // bytes is a member of w and not itself a local variable, so a plain return would copy it.
  return std::move(w.bytes);
}

std::vector<uint8_t> NetWireEncodeDatagram(const NetWireMessage& m) {
  Writer w;
  w.Raw(kNetWireMagic, sizeof(kNetWireMagic));
  w.U8(m.kind);
  switch (m.kind) {
    case NETWIRE_ENUM_QUERY:
      w.Guid(m.application); w.U32(m.queryId); w.U32(m.time);
      // Extends the 31 bytes written so far with zeros to the exact size the decoder demands.
      w.bytes.resize(kNetEnumQuerySize, 0);
      break;
    case NETWIRE_ENUM_RESPONSE:
      w.Guid(m.application); w.Guid(m.instance); w.U32(m.queryId); w.U32(m.time);
      w.U32(m.maxPlayers); w.U32(m.currentPlayers); w.U32(m.sessionFlags);
      w.Text(m.name); w.Blob(m.appData);
      break;
    case NETWIRE_POKE: w.U32(m.queryId); break;
    default: break;
  }
  return std::move(w.bytes);
}
