// Reliable streams: message forms, the sending and receiving ends and the
// registries with the dispatch of stream messages.
#include "net/net_stream.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"

// Carries data between peers as numbered packets over unguaranteed messages, and repairs losses
// itself. On the sending side COutNet compresses a chunk, numbers it and keeps the finished
// message until the receiver confirms the whole window. CInNet inflates arriving packets, requests
// missing numbers with type 6 and confirms a full window with type 7; the sender then opens the
// next window with type 5, as type 2 opened the first. CNetStreams finds streams by peer and
// stream id, routes messages to them and drives both ends from one timer. Attach must connect it
// to a session before messages arrive.
CNetStreams NetStreams;

namespace net_stream {

// Numbers travel lowest byte first and are put together byte by byte, so neither alignment nor the
// machine's byte order matters.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Appends the lowest byte first: 0x00030001 becomes 01 00 03 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

constexpr uint32_t kDataHeader = 12;
// Counted in timer calls, not milliseconds; RequestLostPackets lowers the countdown once per call.
constexpr int32_t kRequestRepeatPolls = 30;
constexpr uint32_t kResendIntervalMs = 1000;
// The last packet goes again after this quiet time when the receiver cannot
// ask for it (a full window, or the stream's end); each further try waits
// twice as long, up to 5 resend intervals.
constexpr uint32_t kFirstQuietResendMs = 250;
constexpr uint32_t kSendFlags = 0;  // unguaranteed, with a completion
// Without a completion, a resend or control message does not call OnSendCompleted and so does not
// push the sending routine forward.
constexpr uint32_t kControlFlags = DPNSEND_PRIORITY_HIGH | DPNSEND_NOCOMPLETE;

// A complete type-1 packet at `p` of `size` bytes (exactly).
bool DecodeData(const uint8_t* p, uint32_t size, NetStreamData* out, const char** why) {
  if (size < kDataHeader + 1) return *why = "stream data shorter than its header", false;
  if ((Get32(p) & 0xFFFF) != 1) return *why = "carried packet is not stream data", false;
  const uint32_t n = Get32(p + 4);
  // The limit is tested before the size comparison, so the sum there is formed from a bounded
  // length. A 100-byte payload needs exactly 113 bytes: 12 of header, the payload and one closing
  // byte.
  if (n > kNetStreamMaxPayload) return *why = "stream payload over the limit", false;
  if (size != n + kDataHeader + 1) return *why = "stream data size does not match its payload", false;
  out->streamId = uint16_t(Get32(p) >> 16);
  out->number = Get32(p + 8);
  // These pointers refer to the caller's buffer and last no longer than it does, which is why
  // CInNet::Recv copies a packet it has to queue.
  out->payload = p + kDataHeader;
  out->payloadSize = n;
  out->packet = p;
  out->packetSize = size;
  return true;
}

CNetStreams* Of(CNetSession& s) { return s.m_streams; }

void OnStreamPacket(CNetSession& s, int, DPNID sender, const uint8_t* data, uint32_t size) {
  if (CNetStreams* st = Of(s)) st->OnPacket(sender, data, size);
}
void OnStreamControl(CNetSession& s, int, DPNID sender, const uint8_t* data, uint32_t size) {
  if (CNetStreams* st = Of(s)) st->OnControl(sender, data, size);
}
// Called through the session's streamsPlayerDestroyed hook while OnDestroyPlayer holds the lock;
// both directions are closed.
void OnPlayerDestroyed(CNetSession& s, DPNID dpnid) {
  if (CNetStreams* st = Of(s)) {
    st->OutStreamsClosePeer(dpnid);
    st->InStreamsClosePeer(dpnid);
  }
}
// The session closes: every stream goes and the streams leave it.
void OnClosing(CNetSession& s) {
  // The streams stay allocated: a completion already on its way may still
  // name one while the session closes.
  if (CNetStreams* st = Of(s)) st->Detach();
}

}  // namespace net_stream


// ---------------------------------------------------------------- message forms

bool NetDecodeStreamMessage(const uint8_t* p, uint32_t size, NetStreamMessage* out, const char** why) {
  // The reason can be left out by passing null. When the result is false, *out may be partly
  // filled and must not be used.
  const char* dummy = nullptr;
  if (!why) why = &dummy;
  *out = NetStreamMessage();
  if (size < 4) return *why = "shorter than its envelope", false;
  // Types 1 and 6 carry the stream id in the high half of this word. Types 2, 5 and 7 need that
  // half to be zero and have the id in the next two bytes.
  const uint32_t word = net_stream::Get32(p);
  out->type = word & 0xFFFF;
  switch (out->type) {
    case 1:
      if (!net_stream::DecodeData(p, size, &out->data, why)) return false;
      out->streamId = out->data.streamId;
      return true;
    case 2:
    case 5: {
      // The head is 4 + 2 + 4 bytes for type 2 (word, id, window) and 4 bytes more for type 5,
      // which has two packet numbers.
      const uint32_t head = out->type == 2 ? 10 : 14;
      if (word != out->type) return *why = "stream packet with a non-zero high word", false;
      if (size < head) return *why = "stream packet shorter than its header", false;
      out->streamId = net_stream::Get16(p + 4);
      if (out->type == 2) {
        out->window = net_stream::Get32(p + 6);
        // CInNet::Reset sizes its arrays by this number, so the bound also limits what a peer can
        // make it allocate.
        if (out->window == 0 || out->window > kNetStreamMaxWindow) return *why = "window size out of range", false;
      } else {
        out->oldFirst = net_stream::Get32(p + 6);
        out->newFirst = net_stream::Get32(p + 10);
      }
      // Everything after the head must be exactly one type-1 packet, so an opening or continuation
      // message also delivers the first packet of its window.
      if (!net_stream::DecodeData(p + head, size - head, &out->data, why)) return false;
      if (out->data.streamId != out->streamId) return *why = "carried packet of another stream", false;
      if (out->type == 2 && out->data.number != 0) return *why = "opening packet not numbered 0", false;
      if (out->type == 5 && out->data.number != out->newFirst) return *why = "continuation not at the new window", false;
      return true;
    }
    case 6: {
      if (size < 6) return *why = "lost-packet request shorter than its header", false;
      out->streamId = uint16_t(word >> 16);
      const uint32_t k = net_stream::Get16(p + 4);
      if (k == 0 || k > kNetStreamMaxWindow) return *why = "lost-packet count out of range", false;
      // The exact size makes the reads below stay inside the message: three numbers need 6 + 12 =
      // 18 bytes.
      if (size != 6 + 4 * k) return *why = "lost-packet request size does not match its count", false;
      for (uint32_t i = 0; i < k; ++i) out->numbers.push_back(net_stream::Get32(p + 6 + 4 * i));
      return true;
    }
    case 7:
      if (word != 7) return *why = "confirmation with a non-zero high word", false;
      if (size != 14) return *why = "confirmation not 14 bytes", false;
      out->streamId = net_stream::Get16(p + 4);
      out->oldFirst = net_stream::Get32(p + 6);
      out->newFirst = net_stream::Get32(p + 10);
      return true;
    default:
      return *why = "not a stream message", false;
  }
}

// Adds 13 bytes to the payload: three 32-bit words in front and a zero byte behind. DecodeData
// counts that last byte but does not check its value.
std::vector<uint8_t> NetEncodeStreamData(uint16_t streamId, uint32_t number, const uint8_t* payload, uint32_t size) {
  std::vector<uint8_t> v;
  v.reserve(size + 13);
  net_stream::Put32(v, uint32_t(streamId) << 16 | 1);
  net_stream::Put32(v, size);
  net_stream::Put32(v, number);
  if (size) v.insert(v.end(), payload, payload + size);
  v.push_back(0);
  return v;
}

std::vector<uint8_t> NetEncodeStreamOpen(uint16_t streamId, uint32_t window, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v;
  net_stream::Put32(v, 2);
  net_stream::Put16(v, streamId);
  net_stream::Put32(v, window);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::vector<uint8_t> NetEncodeStreamContinue(uint16_t streamId, uint32_t oldFirst, uint32_t newFirst,
                                             const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v;
  net_stream::Put32(v, 5);
  net_stream::Put16(v, streamId);
  net_stream::Put32(v, oldFirst);
  net_stream::Put32(v, newFirst);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::vector<uint8_t> NetEncodeLostRequest(uint16_t streamId, const std::vector<uint32_t>& numbers) {
  std::vector<uint8_t> v;
  net_stream::Put32(v, uint32_t(streamId) << 16 | 6);
  net_stream::Put16(v, uint16_t(numbers.size()));
  for (uint32_t n : numbers) net_stream::Put32(v, n);
  return v;
}

// The end is exclusive: a window of 32 packets starting at 32 is confirmed as 32 and 64.
std::vector<uint8_t> NetEncodeWindowConfirm(uint16_t streamId, uint32_t first, uint32_t end) {
  std::vector<uint8_t> v;
  net_stream::Put32(v, 7);
  net_stream::Put16(v, streamId);
  net_stream::Put32(v, first);
  net_stream::Put32(v, end);
  return v;
}

// Packs as much of the input as fits in about maxChunk bytes and reports the amount used in
// *taken; the caller offers the rest again. Each result is a complete zlib stream, so the receiver
// can inflate packets in whatever order they arrive.
bool NetStreamDeflate(const uint8_t* data, uint32_t size, int32_t maxChunk, std::vector<uint8_t>* out, uint32_t* taken) {
  z_stream z = {};
  *taken = 0;
  if (deflateInit(&z, 6) != Z_OK) return false;
  // Room for the last piece's overshoot and the stream's end.
  const uint32_t room = uint32_t(maxChunk) + 1024;
  out->assign(room, 0);
  z.next_out = out->data();
  z.avail_out = room;
  constexpr uint32_t kMargin = 64;
  bool ok = true;
  while (*taken < size && *taken < kNetStreamChunkInput) {
    const uint32_t produced = room - z.avail_out;
    if (produced + kMargin >= uint32_t(maxChunk)) break;
    // The next piece is as large as the space left if it did not shrink at all. With maxChunk 1000
    // the first piece is at most 936 bytes; if that yields 300, the next is at most 636.
    uint32_t piece = uint32_t(maxChunk) - produced - kMargin;
    piece = std::min({piece, size - *taken, kNetStreamChunkInput - *taken});
    z.next_in = const_cast<uint8_t*>(data + *taken);
    z.avail_in = piece;
    // The sync flush pushes out what deflate holds back, so the produced count is current when the
    // next piece is sized.
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0) {
      ok = false;
      break;
    }
    *taken += piece;
  }
  if (ok) {
    z.avail_in = 0;
    // The stream must end in this one call; if the spare room does not suffice, the chunk counts
    // as failed.
    ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
  }
  out->resize(room - z.avail_out);
  deflateEnd(&z);
  return ok;
}

// Succeeds only if the zlib stream ends exactly where the input ends; truncated data and trailing
// bytes both fail. After a failure *out may hold partial output.
bool NetStreamInflate(const uint8_t* data, uint32_t size, uint32_t limit, std::vector<uint8_t>* out) {
  out->clear();
  if (size == 0) return false;
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = size;
  uint8_t buffer[4096];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    const uint32_t got = uint32_t(sizeof buffer - z.avail_out);
    // Tested before the bytes are appended, so a small packet that expands enormously cannot grow
    // the output past the limit.
    if (out->size() + got > limit) {
      result = Z_DATA_ERROR;
      break;
    }
    out->insert(out->end(), buffer, buffer + got);
    if (result == Z_OK && got == 0 && z.avail_in == 0) break;  // input ended before the stream did
  }
  const bool ok = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

// ---------------------------------------------------------------- sending end

COutNet::COutNet(CNetStreams* owner, int32_t maxChunk, DPNID peer, uint16_t streamId, int32_t window)
    : m_owner(owner), m_maxChunk(maxChunk), m_window(window), m_streamId(streamId), m_peer(peer) {
  m_packets.resize(size_t(std::max(window, 1)));
}

COutNet::~COutNet() = default;

// A finished send triggers the next step of the routine. After Close both tests fail, so a late
// completion does nothing.
void COutNet::OnSendCompleted(CNetPeer*) {
  if (m_active && m_routine != ROUTINE_NONE) RunRoutine();
}

// *size is the amount offered on entry and the amount consumed on return, which can be less. The
// packed chunk stays in m_pending until Flush sends it.
int COutNet::WriteChunk(const uint8_t* data, uint32_t* size) {
  if (!m_active) return 0;
  uint32_t taken = 0;
  const bool ok = NetStreamDeflate(data, *size, m_maxChunk, &m_pending, &taken);
  *size = taken;
  return ok ? 1 : 0;
}

// Gives the pending chunk the next number, stores the message and sends it. With a full window it
// returns 0 and leaves m_pending alone, so the same chunk can be flushed after the confirmation.
int COutNet::Flush() {
  if (!m_active || IsWindowFull()) return 0;
  // Before the first packet m_lastPacket is 0xFFFFFFFF, so adding 1 wraps to 0, the number an
  // opening message must carry.
  const uint32_t number = m_lastPacket + 1;
  std::vector<uint8_t> data = NetEncodeStreamData(m_streamId, number, m_pending.data(), uint32_t(m_pending.size()));
  std::vector<uint8_t> message;
  // The first packet opens the stream and the first of each later window announces the move. With
  // a window of 32, last packet 31 and window start 32, packet 32 goes out as a continuation from
  // 0 to 32.
  if (m_lastPacket == 0xFFFFFFFF) message = NetEncodeStreamOpen(m_streamId, uint32_t(m_window), data);
  else if (m_lastPacket + 1 == m_windowFirst && m_windowFirst != 0)
    message = NetEncodeStreamContinue(m_streamId, m_windowFirst - uint32_t(m_window), m_windowFirst, data);
  else message = std::move(data);
  m_lastPacket = number;
  std::vector<uint8_t>& slot = m_packets[number - m_windowFirst];
  // The whole message is kept, not just the data packet, so a resend of a window's first packet
  // repeats its opening or continuation too.
  slot = std::move(message);
  const uint32_t now = m_owner->NowMs();
  // Quiet time counts from the newest packet.
  m_lastResend = now;
  m_quietResendMs = net_stream::kFirstQuietResendMs;
  // Zero means that nothing has been sent yet, so a clock reading of 0 is stored as 1.
  m_lastActivity = now ? now : 1;
  return m_owner->Send(m_peer, slot, net_stream::kSendFlags, m_routine != ROUTINE_NONE ? this : nullptr);
}

// Releases a confirmed window and moves on to the next. It is refused until the current window has
// been sent completely; right after a move, last packet 31 and start 32 give 0 packets instead of
// 32.
int COutNet::OnConfirmLastPackets(uint32_t first, uint32_t end) {
  if (!m_active) return 0;
  if (first != m_windowFirst && end != m_windowFirst + uint32_t(m_window)) return 0;
  // Only a complete window can be confirmed.
  if (m_lastPacket + 1 - m_windowFirst != uint32_t(m_window)) return 0;
  // Swapping frees the memory, and an empty entry is also how ReplyPacket recognises a packet it
  // cannot resend.
  for (auto& p : m_packets) std::vector<uint8_t>().swap(p);
  m_lastPacket = m_windowFirst + uint32_t(m_window) - 1;
  m_windowFirst += uint32_t(m_window);
  m_lastResend = m_owner->NowMs();
  m_quietResendMs = net_stream::kFirstQuietResendMs;
  // A running routine goes on at once in the new window instead of waiting for the next timer
  // call.
  return m_routine != ROUTINE_NONE ? RunRoutine() : 1;
}

int COutNet::ReplyPacket(uint32_t number, bool low) {
  if (!m_active) return 0;
  // Unsigned subtraction handles both ends: a number below the window wraps to a huge index and
  // fails the same test as one beyond it.
  const uint32_t index = number - m_windowFirst;
  if (index >= uint32_t(m_window) || m_packets[index].empty()) return 0;
  ++m_resent;
  // Timer resends pass low and go at normal priority; packets the receiver asked for go at high
  // priority.
  return m_owner->Send(m_peer, m_packets[index], low ? DPNSEND_NOCOMPLETE : net_stream::kControlFlags, nullptr);
}

// Frees the buffers but not the object, because a completion still under way may name it.
void COutNet::Close() {
  for (auto& p : m_packets) std::vector<uint8_t>().swap(p);
  std::vector<uint8_t>().swap(m_pending);
  std::vector<uint8_t>().swap(m_record);
  m_routine = ROUTINE_NONE;
  m_active = 0;
}

int COutNet::OnTimer() {
  if (!m_active) return 0;
  if (m_lastActivity == 0) return 1;
  const uint32_t now = m_owner->NowMs();
  m_lastActivity = now ? now : 1;
  const uint32_t interval = net_stream::kResendIntervalMs;
  if (m_routine == ROUTINE_PROGRESS) {
    uint32_t q = m_owner->QueuedBytes(m_peer);
    if (!IsWindowFull()) {
      // The byte budget follows the layer's queue. With 1000 bytes queued, a budget of 4096 grows
      // to 6144; growth ends at 102400 and shrinking at 4096.
      if (q < 1500) m_budget = std::min(m_budget + 2048, 102400);
      else if (q < 3000) m_budget = std::min(m_budget + 1024, 102400);
      // A queue one packet over the budget is what the loop below leaves.
      else if (int64_t(q) > int64_t(m_budget) + m_maxChunk + 2048) m_budget = std::max(m_budget - 1024, 4096);
    }
    // The measured length is kept for the resend test below, since q becomes an estimate in the
    // loop.
    const uint32_t queued = q;
    bool full = false;
    while (int64_t(q) < int64_t(m_budget)) {
      if (IsWindowFull()) {
        full = true;
        break;
      }
      // If no new packet went out, or the window has already moved past it, q still grows by 1024,
      // so the loop ends even when SendProgress sends nothing.
      const uint32_t before = m_lastPacket;
      SendProgress();
      // Counted by what went out: the layer counts whole packets.
      q += m_lastPacket != before && m_lastPacket - m_windowFirst < uint32_t(m_window)
               ? uint32_t(m_packets[m_lastPacket - m_windowFirst].size())
               : 1024;
      if (m_routine != ROUTINE_PROGRESS) break;
    }
    // A lost last packet of the window (or the confirmation) leaves the
    // receiver nothing to ask for: the last packet goes again.
    if (full && queued < 1500 && now - m_lastResend > m_quietResendMs) {
      ReplyPacket(m_lastPacket, true);
      m_lastResend = now;
      // The waits run 250, 500, 1000, 2000, 4000 and then 5000 ms until a new packet or a
      // confirmation resets them.
      m_quietResendMs = std::min(2 * m_quietResendMs, 5 * interval);
    }
    return 1;
  }
  // Outside the progress routine the last packet is repeated a limited number of times; once these
  // tries are used up, a routine still running repeats it every 20 seconds.
  if (m_finalResends > 0) {
    if (now - m_lastResend > m_quietResendMs) {
      ReplyPacket(m_lastPacket, true);
      m_lastResend = now;
      m_quietResendMs = std::min(2 * m_quietResendMs, 5 * interval);
      --m_finalResends;
    }
  } else if (m_routine != ROUTINE_NONE && now - m_lastResend > 20 * interval) {
    ReplyPacket(m_lastPacket, true);
    m_lastResend = now;
  }
  return 1;
}

// ---------------------------------------------------------------- receiving end

CInNet::CInNet(CNetStreams* owner, uint16_t streamId, uint32_t window, bool valid, DPNID peer)
    : m_owner(owner), m_streamId(streamId), m_peer(peer) {
  // A stream can be created by a data packet that overtook the opening message. Its window is not
  // known then, so Reset waits for the type-2 message.
  if (valid) Reset(window);
}

CInNet::~CInNet() = default;

// Prepares an empty window. m_queue is left alone, so packets that came before the opening message
// can still be drained. A countdown of -1 means that no request is planned.
void CInNet::Reset(uint32_t window) {
  m_window = window;
  m_data.assign(window, {});
  m_received.assign(window, 0);
  m_countdown.assign(window, -1);
  m_readSlot = m_readOffset = 0;
  m_flags = 5;
}

bool CInNet::IsNew(uint32_t number) const {
  if (!Valid()) return true;
  const uint32_t index = number - m_windowFirst;
  return number >= m_windowFirst && index < m_window && !m_received[index];
}

// Returns 1 when the packet was handled or dropped and 0 when it was queued or Deliver returned 0.
// OnPacket drains the queue only after a 1.
int CInNet::Recv(const NetStreamData& packet) {
  const uint32_t k = packet.number;
  auto queue = [&]() {
    if (m_queue.size() >= kNetStreamQueueLimit) return 1;
    // The bytes are copied because the packet points into a buffer that belongs to the caller.
    // Past the queue limit the packet is dropped.
    m_queue.emplace_back(packet.packet, packet.packet + packet.packetSize);
    return 0;
  };
  if (Waiting() && k - m_windowFirst < m_window) {
    // The sender repeats the confirmed window: the confirmation was lost.
    ConfirmReceivedPackets(1);
    return 1;
  }
  if (Waiting() && k - m_windowFirst < 2 * m_window) {
    // The packet belongs to the next window, but the message that opens it has not arrived. With
    // start 0 and window 32, packet 40 is queued and packet 32 requested; the sender's stored copy
    // of 32 is the continuation itself.
    RequestLostPacketNow(m_windowFirst + m_window);
    return queue();
  }
  if (!Valid()) return queue();
  if (k < m_windowFirst || (k - m_windowFirst < m_window && m_received[k - m_windowFirst])) {
    // A duplicate hints that the sender is repeating itself, so gaps up to this packet are asked
    // for, though only after a long delay.
    if (k >= m_windowFirst) DelayedReply(k, 60);
    return 1;
  }
  const uint32_t index = k - m_windowFirst;
  // Beyond the window (the sender never sends one): waits for the window.
  if (index >= m_window) return Waiting() ? queue() : 1;
  std::vector<uint8_t> inflated;
  // Inflating comes before the slot is marked, so a damaged packet still counts as missing and can
  // be requested again.
  if (!NetStreamInflate(packet.payload, packet.payloadSize, kNetStreamMaxInflated, &inflated)) {
    ++m_owner->m_droppedMessages;
    return 1;  // a damaged payload is treated as lost
  }
  m_data[index] = std::move(inflated);
  m_received[index] = 1;
  m_countdown[index] = -1;
  if (Deliver() == 0) return 0;
  if (!Valid()) return 1;  // the receiver gave up on the stream
  if (index > 0) {
    // A gap just before this packet may be mere reordering, so the request waits four timer calls
    // for the missing one to turn up.
    if (!m_received[index - 1]) DelayedReply(k, 4);
    else if (index == m_window - 1 || m_received[m_window - 1]) ConfirmReceivedPackets(0);
  } else if (m_window == 1) {
    ConfirmReceivedPackets(0);
  }
  return 1;
}

// Counts the carried bytes and the unbroken run of packets from the read position. Having read 100
// bytes of a 300-byte packet that is followed by one of 200 and a gap, it gives 400.
uint32_t CInNet::Available() const {
  if (!Valid()) return 0;
  uint32_t n = uint32_t(m_carry.size());
  for (uint32_t slot = m_readSlot; slot < m_window && m_received[slot]; ++slot)
    n += uint32_t(m_data[slot].size()) - (slot == m_readSlot ? m_readOffset : 0);
  return n;
}

// Copies up to *size bytes and sets *size to the amount copied. With exact set, a shortage copies
// nothing and returns 0 with the available amount in *size. Otherwise it can return 1 with 0 bytes
// when the next packet is missing.
int CInNet::Read(uint8_t* buffer, uint32_t* size, bool exact) {
  if (!Valid() || (m_readSlot >= m_window && m_carry.empty())) {
    *size = 0;
    return 0;
  }
  if (exact && Available() < *size) {
    *size = Available();
    return 0;
  }
  // The carry holds the unread rest of earlier windows, so it must be used up before the current
  // slots to keep the bytes in order.
  uint32_t copied = std::min(*size, uint32_t(m_carry.size()));
  if (copied) {
    memcpy(buffer, m_carry.data(), copied);
    m_carry.erase(m_carry.begin(), m_carry.begin() + copied);
  }
  while (copied < *size && m_readSlot < m_window && m_received[m_readSlot]) {
    std::vector<uint8_t>& d = m_data[m_readSlot];
    const uint32_t n = std::min(*size - copied, uint32_t(d.size()) - m_readOffset);
    if (n) memcpy(buffer + copied, d.data() + m_readOffset, n);
    copied += n;
    m_readOffset += n;
    if (m_readOffset >= d.size()) {
      // The data goes but m_received stays set, so the window can still be confirmed after its
      // packets have been read.
      std::vector<uint8_t>().swap(d);
      ++m_readSlot;
      m_readOffset = 0;
    }
  }
  *size = copied;
  return 1;
}

// True when no gap remains between the read position and the window's end, which includes the case
// where everything has been read.
bool CInNet::IsRestReceived() const {
  if (!Valid()) return false;
  for (uint32_t slot = m_readSlot; slot < m_window; ++slot)
    if (!m_received[slot]) return false;
  return true;
}

void CInNet::DrainQueue() {
  // A nested call returns at once and leaves the running drain to finish its own list.
  if (m_draining) return;
  m_draining = true;
  // Packets queued again during the drain stay for a later one.
  std::vector<std::vector<uint8_t>> list;
  list.swap(m_queue);
  size_t i = 0;
  for (; i < list.size(); ++i) {
    NetStreamData data;
    const char* why = nullptr;
    // The queue holds raw packets, so each is decoded again; the result points into list, which
    // outlives the Recv call.
    if (!net_stream::DecodeData(list[i].data(), uint32_t(list[i].size()), &data, &why)) continue;
    Recv(data);
  }
  m_draining = false;
}

void CInNet::Close() {
  m_data.clear();
  m_received.clear();
  m_countdown.clear();
  m_queue.clear();
  m_carry.clear();
  m_flags = 0;
  m_window = 0;
  m_file.reset();
}

// Plans requests for the missing packets up to number, keeping a shorter countdown that is already
// running. The first four get the given delay and later ones five calls more: with delay 4 that is
// 4, 4, 4, 4, 9, 9.
void CInNet::DelayedReply(uint32_t number, int32_t delay) {
  if (!Valid()) return;
  int missing = 0;
  for (uint32_t j = 0; j < m_window && j <= number - m_windowFirst; ++j) {
    if (m_received[j]) continue;
    if (m_countdown[j] < 0 || delay < m_countdown[j]) m_countdown[j] = delay;
    if (++missing == 4) delay += 5;
  }
}

int CInNet::RequestLostPackets() {
  using net_stream::kRequestRepeatPolls;
  std::vector<uint32_t> due;
  for (uint32_t j = 0; j < m_window; ++j) {
    // Idle entries stay at -1. One that reaches 0 is restarted before the request goes out, and
    // all numbers due in this call share one message.
    if (m_countdown[j] > 0 && --m_countdown[j] == 0) {
      // Asked again later when the answer (or the request) is lost.
      m_countdown[j] = kRequestRepeatPolls;
      if (!m_received[j]) due.push_back(m_windowFirst + j);
      else m_countdown[j] = -1;
    }
  }
  if (due.empty()) return 1;
  return m_owner->Send(m_peer, NetEncodeLostRequest(m_streamId, due), net_stream::kControlFlags, nullptr);
}

// Asks without a countdown, also for packets that have no slot yet, such as packet 0 of an
// unopened stream or the start of the next window.
int CInNet::RequestLostPacketNow(uint32_t number) {
  return m_owner->Send(m_peer, NetEncodeLostRequest(m_streamId, {number}), net_stream::kControlFlags, nullptr);
}

int CInNet::ConfirmReceivedPackets(int repeat) {
  for (uint32_t j = 0; j < m_window; ++j) {
    if (!m_received[j]) {
      // The window is not complete after all, so requests for its gaps are planned instead of a
      // confirmation.
      DelayedReply(m_windowFirst + m_window - 1, 4);
      return 0;
    }
  }
  // A first confirmation arms four repeats for OnTimer; the repeats pass 1 here so that they do
  // not arm more.
  if (!repeat) {
    m_confirmRepeats = 4;
    m_confirmedFirst = m_windowFirst;
  }
  if (!m_owner->Send(m_peer, NetEncodeWindowConfirm(m_streamId, m_windowFirst, m_windowFirst + m_window),
                     net_stream::kControlFlags, nullptr)) {
    m_flags = 0;
    return 0;
  }
  // This bit records that the window is confirmed; UpdatePacketRange clears it when the next one
  // opens.
  m_flags |= 8;
  return 1;
}

// Accepts just the step to the following window: with start 0 and window 32, only 0 and 32. A
// repeated continuation fails the test and changes nothing.
int CInNet::UpdatePacketRange(uint32_t oldFirst, uint32_t newFirst) {
  if (!Valid() || !Waiting() || oldFirst != m_windowFirst || newFirst != m_windowFirst + m_window) return 0;
  // What the reader has not taken yet of the old window stays readable (a
  // stream without a reader keeps nothing).
  for (uint32_t slot = m_readSlot; slot < m_window && m_hasReader; ++slot) {
    const std::vector<uint8_t>& d = m_data[slot];
    // A slot that was partly read gives up only its unread rest. This copy has to happen before
    // the buffers are emptied below.
    const uint32_t from = slot == m_readSlot ? m_readOffset : 0;
    if (from < d.size()) m_carry.insert(m_carry.end(), d.begin() + from, d.end());
  }
  m_flags &= ~8u;
  m_windowFirst += m_window;
  m_confirmRepeats = 0;
  m_confirmedFirst = 0;
  for (auto& d : m_data) std::vector<uint8_t>().swap(d);
  std::fill(m_received.begin(), m_received.end(), 0);
  std::fill(m_countdown.begin(), m_countdown.end(), -1);
  m_readSlot = m_readOffset = 0;
  return 1;
}

int CInNet::OnTimer() {
  if (!m_countdown.empty()) RequestLostPackets();
  // Sends at most one repeat per call. If the window has moved on since the confirmation, the
  // remaining repeats are used up without sending.
  while (m_confirmRepeats > 0) {
    --m_confirmRepeats;
    if (m_windowFirst == m_confirmedFirst && Valid()) {
      ConfirmReceivedPackets(1);
      break;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- registry

CNetStreams::CNetStreams() = default;

CNetStreams::~CNetStreams() {
  // Detach closes the streams only if a session is attached, so the two calls below cover use
  // without one.
  Detach();
  OutStreamsCloseAll();
  InStreamsCloseAll();
}

void CNetStreams::Attach(CNetSession* session) {
  Detach();
  session->Lock();
  m_session = session;
  session->m_streams = this;
  NetSessionHooks& h = session->m_hooks;
  // Messages that carry data go to the receiving ends, while requests and confirmations go to the
  // sending ends.
  h.typeHandler[1] = h.typeHandler[2] = h.typeHandler[5] = net_stream::OnStreamPacket;
  h.typeHandler[6] = h.typeHandler[7] = net_stream::OnStreamControl;
  h.streamsPlayerDestroyed = net_stream::OnPlayerDestroyed;
  h.closing = net_stream::OnClosing;
  session->Unlock();
  session->AddTimer(this);
}

void CNetStreams::Detach() {
  if (!m_session) return;
  CNetSession* session = m_session;
  session->Lock();
  // The hooks are cleared only if the session still names this object, so a registry attached
  // later keeps its own.
  if (session->m_streams == this) {
    session->m_streams = nullptr;
    NetSessionHooks& h = session->m_hooks;
    h.typeHandler[1] = h.typeHandler[2] = h.typeHandler[5] = nullptr;
    h.typeHandler[6] = h.typeHandler[7] = nullptr;
    h.streamsPlayerDestroyed = nullptr;
    h.closing = nullptr;
  }
  session->RemoveTimer(this);
  OutStreamsCloseAll();
  InStreamsCloseAll();
  m_session = nullptr;
  session->Unlock();
}

// The 32-bit count wraps after about 49.7 days. The callers subtract unsigned readings, so an
// interval stays correct across the wrap.
uint32_t CNetStreams::NowMs() const {
  if (m_clock) return m_clock(m_pipeContext);
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

int CNetStreams::Send(DPNID to, const std::vector<uint8_t>& bytes, uint32_t flags, void* context) {
  if (m_pipe) {
    m_pipe(m_pipeContext, to, bytes);
    return 1;
  }
  if (!m_session || !m_session->m_peer) return 0;
  // The completion context is an outgoing stream, which lives as long as
  // this object.
  auto* completion = static_cast<CNetSendCompletion*>(static_cast<COutNet*>(context));
  const HRESULT_NET r =
      m_session->m_peer->SendTo(to, bytes.data(), uint32_t(bytes.size()), 0, completion, nullptr, flags);
  // Sending is asynchronous, so a pending result counts as success too.
  return r == DPN_OK || r == DPNSUCCESS_PENDING ? 1 : 0;
}

uint32_t CNetStreams::QueuedBytes(DPNID peer) const {
  // With no queue to measure the answer is 0, which the sender's budget takes as an idle
  // connection.
  if (m_pipe || !m_session || !m_session->m_peer) return 0;
  uint32_t messages = 0, bytes = 0;
  if (m_session->m_peer->GetSendQueueInfo(peer, &messages, &bytes) != DPN_OK) return 0;
  return bytes;
}

bool CNetStreams::SenderMayStream(DPNID peer) const {
  if (!m_session) return false;
  const int slot = m_session->SlotOfDpnid(peer);
  if (slot < 0) return false;
  const uint32_t f = m_session->m_slots[slot].flags;
  return (f & (SLOT_CREATED | SLOT_ACTIVE)) && !(f & SLOT_DESTROYED);
}

COutNet* CNetStreams::FindOutStream(DPNID peer, uint16_t id) const {
  auto p = m_out.find(peer);
  if (p == m_out.end()) return nullptr;
  auto s = p->second.find(id);
  return s == p->second.end() ? nullptr : s->second;
}

CInNet* CNetStreams::FindInStream(DPNID peer, uint16_t id) const {
  auto p = m_in.find(peer);
  if (p == m_in.end()) return nullptr;
  auto s = p->second.find(id);
  return s == p->second.end() ? nullptr : s->second.get();
}

void CNetStreams::RegisterOut(COutNet* stream) {
  // The registry takes ownership here, while m_out holds plain pointers. A stream replaced under
  // the same id is closed but stays in m_allOut, since a completion may still name it.
  m_allOut.emplace_back(stream);
  COutNet*& place = m_out[stream->m_peer][stream->m_streamId];
  if (place) place->Close();
  stream->m_windowFirst = 0;
  stream->m_active = 1;
  place = stream;
}

void CNetStreams::RegisterIn(std::unique_ptr<CInNet> stream) {
  auto& place = m_in[stream->m_peer][stream->m_streamId];
  if (place) place->Close();
  // The replaced stream is destroyed here; incoming streams send without a completion context, so
  // no completion refers to them.
  place = std::move(stream);
}

int CNetStreams::OnPacket(DPNID peer, const uint8_t* bytes, uint32_t size) {
  if (!SenderMayStream(peer)) return 0;
  NetStreamMessage m;
  const char* why = nullptr;
  if (!NetDecodeStreamMessage(bytes, size, &m, &why) || m.type == 6 || m.type == 7) {
    ++m_droppedMessages;
    ReportWarning("net: dropped a %u-byte stream message from %08x: %s", size, peer, why ? why : "not a packet");
    return 1;
  }
  CInNet* in = FindInStream(peer, m.streamId);
  // The limit applies to messages that would create a stream; a continuation never creates one and
  // is ignored further down if its stream is unknown.
  if (!in && m.type != 5) {
    // A peer opens few streams (the system uses one).
    auto p = m_in.find(peer);
    if (p != m_in.end() && p->second.size() >= kNetStreamsPerPeer) {
      ++m_droppedMessages;
      return 1;
    }
  }
  if (m.type == 2) {
    if (!in) {
      RegisterIn(std::make_unique<CInNet>(this, m.streamId, m.window, true, peer));
      in = FindInStream(peer, m.streamId);
    } else if (!in->Valid()) {
      // An early data packet left a stream without a window; the opening message now supplies it
      // and the queued packets are kept.
      in->Reset(m.window);
    }
    // Only the file stream has a reader.
    if (m.streamId == kNetFileStreamId && in->IsNew(0) && in->m_windowFirst == 0) {
      in->m_file.reset();
      in->m_receiverInstalled = true;
      in->m_hasReader = true;
    }
    if (in->Recv(m.data) == 1) in->DrainQueue();
    return 1;
  }
  if (m.type == 1) {
    if (!in) {
      RegisterIn(std::make_unique<CInNet>(this, m.streamId, 0, false, peer));
      in = FindInStream(peer, m.streamId);
    }
    in->Recv(m.data);
    // The opening message is missing. If packet 3 comes first, it is queued and packet 0
    // requested; the sender answers with its stored type-2 message, after which the drain takes
    // packet 3.
    if (!in->Valid()) in->RequestLostPacketNow(0);
    return 1;
  }
  // Type 5.
  if (!in || !in->UpdatePacketRange(m.oldFirst, m.newFirst)) return 1;
  if (in->Recv(m.data) == 1) in->DrainQueue();
  return 1;
}

int CNetStreams::OnControl(DPNID peer, const uint8_t* bytes, uint32_t size) {
  NetStreamMessage m;
  const char* why = nullptr;
  if (!NetDecodeStreamMessage(bytes, size, &m, &why) || (m.type != 6 && m.type != 7)) {
    ++m_droppedMessages;
    return 0;
  }
  COutNet* out = FindOutStream(peer, m.streamId);
  if (!out) return 0;
  if (m.type == 6) {
    // Numbers outside the sender's current window need no check here, because ReplyPacket ignores
    // them.
    for (uint32_t n : m.numbers) out->ReplyPacket(n, false);
  } else {
    out->OnConfirmLastPackets(m.oldFirst, m.newFirst);
  }
  return 1;
}

void CNetStreams::OutStreamsClosePeer(DPNID peer) {
  auto p = m_out.find(peer);
  if (p == m_out.end()) return;
  for (auto& s : p->second) {
    s.second->Close();
    // m_allOut still owns the object; this list just remembers the pointer after the map entry is
    // gone.
    m_retiredOut.push_back(s.second);
  }
  m_out.erase(p);
}

void CNetStreams::InStreamsClosePeer(DPNID peer) {
  // File permits of the departed peer end with it, even if it had no incoming stream.
  m_permits.erase(std::remove_if(m_permits.begin(), m_permits.end(), [&](const FilePermit& f) { return f.from == peer; }),
                  m_permits.end());
  auto p = m_in.find(peer);
  if (p == m_in.end()) return;
  for (auto& s : p->second) {
    s.second->Close();
    // Ownership moves to the retired list before the map entry is erased, so the closed object
    // lives on until InStreamsCloseAll.
    m_retiredIn.push_back(std::move(s.second));
  }
  m_in.erase(p);
}

void CNetStreams::OutStreamsCloseAll() {
  for (auto& p : m_out)
    for (auto& s : p.second) s.second->Close();
  m_out.clear();
  m_retiredOut.clear();
  // Without a session peer no completion can name a stream.
  if (m_pipe) FreeClosedStreams();
}

// Destroys the closed streams and keeps the active ones. It must not run while a completion could
// still name a closed stream.
void CNetStreams::FreeClosedStreams() {
  std::vector<std::unique_ptr<COutNet>> kept;
  for (auto& s : m_allOut)
    if (s->m_active) kept.push_back(std::move(s));
  m_allOut.swap(kept);
}

void CNetStreams::InStreamsCloseAll() {
  m_permits.clear();
  for (auto& p : m_in)
    for (auto& s : p.second) s.second->Close();
  m_in.clear();
  m_retiredIn.clear();
}

// Each call is one poll for the countdowns of the incoming streams, so the timer's rate sets how
// long their delays last.
int CNetStreams::OnTimer() {
  for (auto& p : m_out)
    for (auto& s : p.second) s.second->OnTimer();
  for (auto& p : m_in)
    for (auto& s : p.second) s.second->OnTimer();
  return 1;
}

// Looks at outgoing streams only; an unfinished arrival does not count.
bool CNetStreams::Idle() const {
  for (auto& p : m_out)
    for (auto& s : p.second)
      if (s.second->m_busy || !s.second->m_queue.empty()) return false;
  return true;
}

void NetStreamsInstall() {
  NetStreams.Attach(&NetSession);
  // Progress and arrivals reach the session's callback table.
  NetStreams.m_callbacks.sendProgress = [](void*, DPNID peer, uint32_t done, uint32_t total) {
    // The table is read at each call, so a callback that is set or changed after the installation
    // takes effect.
    auto& cb = NetSession.m_callbacks.OnSendProgress;
    if (cb.function) cb.function(peer, done, total, cb.context);
  };
  NetStreams.m_callbacks.receiveProgress = [](void*, DPNID peer, uint32_t done, uint32_t total) {
    auto& cb = NetSession.m_callbacks.OnReceiveProgress;
    if (cb.function) cb.function(peer, done, total, cb.context);
  };
  NetStreams.m_callbacks.received = [](void*, int slot, const char* name) {
    auto& cb = NetSession.m_callbacks.OnFileReceived;
    // The session's callback identifies a file by GUID, so an arrival is not reported if the file
    // manager is inactive or knows no GUID for the name.
    const GUID* guid = CFileManager::IsActive() ? CFileManager::GetFileGuid("%s", name) : nullptr;
    if (cb.function && guid) cb.function(slot, guid, cb.context);
  };
}

int NetExpectFileFromHost(const char* extension) {
  NetSession.Lock();
  const int result = NetSession.m_hostDpnid ? NetStreams.ExpectFile(NetSession.m_hostDpnid, extension) : 0;
  NetSession.Unlock();
  return result;
}

int NetSendFileToSlot(int slot, const char* name) {
  NetSession.Lock();
  const DPNID peer = NetSession.GetSlotPlayerId(slot);
  // GetSlotPlayerId gives 0 for an empty slot or one out of range, so nothing is sent and the
  // result is 0.
  const int result = peer ? NetStreams.SendFile(peer, name) : 0;
  NetSession.Unlock();
  return result;
}
