// Command packets (types 11 and 12) and the resend request (type 13).
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "net/net_lockstep.h"

namespace net_command_packet {

// Turns command packets and resend requests into bytes and back, with all numbers little-endian. A
// command packet is four words, a 16-bit size of the entry data, an entry count, the entry data
// and a closing zero byte. Each entry is its sender, its length and its bytes, and the entry data
// as a whole may be deflated by zlib. The decoder accepts only sizes that add up exactly.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Works at any alignment but checks no length; the caller must have four bytes there.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Inflated entry data of one packet: three entries of at most one message each.
constexpr uLong kMaxInflated = 3 * (kNetMaxMessageSize + 8);

}  // namespace net_command_packet

using net_command_packet::Get32;
using net_command_packet::Put32;

int32_t g_NetCommandCompression = 0;

// Nothing in the packet tells whether it is compressed, so both ends must pass the same setting.
// On false, out is left untouched.
bool NetEncodeCommandPacket(const NetCommandPacket& packet, int compressed, std::vector<uint8_t>* out) {
  if (packet.entries.empty() || packet.entries.size() > kNetEntriesPerPacket) return false;
  std::vector<uint8_t> data;
  for (const NetCommandEntry& e : packet.entries) {
    Put32(data, e.sender);
    Put32(data, uint32_t(e.bytes.size()));
    data.insert(data.end(), e.bytes.begin(), e.bytes.end());
  }
  if (compressed) {
    // compressBound gives the worst case, so compress2 has room even for data that does not
    // shrink.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, data.data(), uLong(data.size()), 6) != Z_OK) return false;
    packed.resize(size);
    data.swap(packed);
  }
  // Checked after compression, since the packed size is what travels. The 20 are four words, two
  // size bytes, the count and the closing zero.
  if (data.size() > 0xFFFF || data.size() + 20 > kNetMaxMessageSize) return false;
  out->clear();
  Put32(*out, packet.type);
  Put32(*out, packet.newest);
  Put32(*out, packet.turnCount);
  Put32(*out, packet.stateWord);
  out->push_back(uint8_t(data.size()));
  out->push_back(uint8_t(data.size() >> 8));
  out->push_back(uint8_t(packet.entries.size()));
  out->insert(out->end(), data.begin(), data.end());
  out->push_back(0);
  return true;
}

// The fields of out are filled while the checks still run, so after false its contents must be
// discarded.
bool NetDecodeCommandPacket(const uint8_t* data, uint32_t size, int compressed, NetCommandPacket* out,
                            const char** why) {
  const char* dummy = nullptr;
  if (!why) why = &dummy;
  if (size < kNetCommandPacketHeader + 1) return *why = "shorter than its header", false;
  out->type = Get32(data);
  if (out->type != 11 && out->type != 12) return *why = "not a command packet", false;
  out->newest = Get32(data + 4);
  out->turnCount = Get32(data + 8);
  out->stateWord = Get32(data + 12);
  const uint32_t m = uint32_t(data[16]) | uint32_t(data[17]) << 8;
  const uint32_t e = data[18];
  // One uncompressed entry of 5 bytes gives m = 8 + 5 = 13 and a packet of 33 bytes.
  if (size != m + 20) return *why = "size does not match its entry data", false;
  if (e == 0 || e > kNetEntriesPerPacket) return *why = "entry count out of range", false;
  std::vector<uint8_t> plain;
  const uint8_t* p = data + kNetCommandPacketHeader;
  uint32_t left = m;
  if (compressed) {
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return *why = "inflate failed", false;
    plain.resize(4096);
    z.next_in = const_cast<uint8_t*>(p);
    z.avail_in = m;
    int result = Z_OK;
    while (result == Z_OK) {
      if (z.total_out == plain.size()) {
        // At the cap the loop ends with result still Z_OK, which the check below refuses as
        // oversize.
        if (plain.size() >= net_command_packet::kMaxInflated) break;
        plain.resize(std::min<size_t>(plain.size() * 2, net_command_packet::kMaxInflated));
      }
      // Set anew each round, because resize may have moved the buffer.
      z.next_out = plain.data() + z.total_out;
      z.avail_out = uInt(plain.size() - z.total_out);
      result = inflate(&z, Z_NO_FLUSH);
    }
    const uLong total = z.total_out;
    // The stream must be complete and must have used up all the input; cut data and trailing bytes
    // both fail.
    const bool ended = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!ended) return *why = "damaged or oversize compressed data", false;
    plain.resize(total);
    p = plain.data();
    left = uint32_t(total);
  }
  out->entries.clear();
  for (uint32_t i = 0; i < e; ++i) {
    if (left < 8) return *why = "entry header past the data", false;
    NetCommandEntry entry;
    entry.sender = Get32(p);
    const uint32_t s = Get32(p + 4);
    p += 8;
    left -= 8;
    // Comparing with what is left, rather than adding to a position, cannot overflow. An empty
    // entry fails the whole packet.
    if (s == 0 || s > left) return *why = "entry size past the data", false;
    entry.bytes.assign(p, p + s);
    p += s;
    left -= s;
    out->entries.push_back(std::move(entry));
  }
  if (left != 0) return *why = "data after the last entry", false;
  return true;
}

std::vector<uint8_t> NetEncodeResendRequest(uint32_t first, uint32_t last) {
  std::vector<uint8_t> out;
  Put32(out, 13);
  Put32(out, first);
  Put32(out, last);
  return out;
}

// The size is tested first, so Get32 never reads past a short message; first and last are written
// only on success.
bool NetDecodeResendRequest(const uint8_t* data, uint32_t size, uint32_t* first, uint32_t* last) {
  if (size != 12 || Get32(data) != 13) return false;
  *first = Get32(data + 4);
  *last = Get32(data + 8);
  return true;
}
