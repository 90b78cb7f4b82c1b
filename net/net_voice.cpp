/*
 * Carries microphone audio between session peers as Opus packets, after a short handshake that
 * settles the codec. NetVoiceStart opens the capture source and sends a connect word to the host;
 * the host answers with its codec, and OnMessage passes that answer through the client handler to
 * OnConnected, which makes the encoder. From then on timer passes gate the microphone by level and
 * send frames, while incoming frames go through one decoder per sender. A result counts only while
 * m_pending is set, a frame only while m_state is connected. OnConnected empties the targets, so
 * ApplyTargets has to follow it before anything is sent.
 */
#include "net/net_voice.h"

#include <cstdlib>
#include <cstring>

#include "engine/Misc/error.h"
#include "platform/audio/voice_io.h"
#include "platform/net/voice_codec.h"

namespace {

// The codec GUID a voice starts with, and what stands in for it.
constexpr GUID kInitialCodec = {0x7D82A29B, 0x2242, 0x4F82, {0x8F, 0x39, 0x5D, 0x11, 0x53, 0xDF, 0x3E, 0x41}};
// NetVoicePickCodec returns this whenever its choice comes out as kInitialCodec, as with an empty
// list and an untouched m_codec. No offered type has this GUID, so NetVoiceBitRateOf gives it the
// lowest rate, 8000.
constexpr GUID kReplacedCodec = {0x24768C60, 0x5A0D, 0x11D3, {0x9B, 0xE4, 0x52, 0x54, 0x00, 0xD9, 0x85, 0xE7}};

// StartServer reads this once, so a codec chosen later takes effect at the next server start.
GUID g_preferredCodec = {};
int g_voiceEnabled = 0;

// Mean absolute level of a frame above which voice activation sends.
constexpr int32_t kActivationLevel = 300;
// At 20 ms a frame the gate stays open about 200 ms after the last loud frame, so quiet word
// endings and short pauses are not cut.
constexpr int32_t kHangoverFrames = 10;
constexpr size_t kMaxCapturedFrames = 10;  // backlog kept before the oldest is dropped
constexpr int kMaxConcealedFrames = 3;

// Lowest byte first, whatever the byte order of the machine, and p needs no alignment: 10 00 01 56
// reads as 0x56010010, the connect word. The caller must have checked that four bytes are there.
uint32_t VoiceWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutVoiceWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Fills 16 bytes field by field: the three numbers lowest byte first, Data4 as it stands.
// VoiceGuid reads the same order, so the two must change together.
void PutVoiceGuid(uint8_t* p, const GUID& g) {
  PutVoiceWord(p, g.Data1);
  p[4] = uint8_t(g.Data2);
  p[5] = uint8_t(g.Data2 >> 8);
  p[6] = uint8_t(g.Data3);
  p[7] = uint8_t(g.Data3 >> 8);
  std::memcpy(p + 8, g.Data4, 8);
}
GUID VoiceGuid(const uint8_t* p) {
  GUID g;
  g.Data1 = VoiceWord(p);
  g.Data2 = uint16_t(p[4] | p[5] << 8);
  g.Data3 = uint16_t(p[6] | p[7] << 8);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

// The connect result as the client handler gets it.
struct ConnectResult {
  // Filled by OnMessage with the size of this struct, not taken off the wire, where the message
  // word stands at this offset. NetVoiceClientHandler does not read it.
  uint32_t size;
  int32_t result;
  GUID codec;
};

}  // namespace

// ---------------------------------------------------------------- target group

int CNetVoiceTargetGroup::IsMember(DPNID id) const {
  for (DPNID m : m_ids)
    if (m == id) return 1;
  return 0;
}

void CNetVoiceTargetGroup::Add(DPNID id) {
  // A repeated id or one beyond the cap is dropped without notice. Uniqueness matters because
  // SendCaptured sends one packet for each entry.
  if (IsMember(id) || m_ids.size() >= size_t(kNetVoiceMaxTargets)) return;
  m_ids.push_back(id);
}

void CNetVoiceTargetGroup::Remove(DPNID id) {
  for (auto it = m_ids.begin(); it != m_ids.end(); ++it)
    if (*it == id) {
      // The erase invalidates the iterator, so the loop must end here; Add keeps ids unique, so
      // there is no second match to look for.
      m_ids.erase(it);
      return;
    }
}

// ---------------------------------------------------------------- codecs

std::vector<NetVoiceCompression> NetVoiceSystemCompressionTypes() {
  struct Row {
    uint32_t data1;
    const char16_t* name;
    uint32_t bits;
  };
  // A client turns the GUID the host sent back into a bit rate through this table. A row changed
  // on one side only makes the other side fall back to the lowest rate.
  static const Row rows[] = {{0x4F505301, u"Opus 8 kbit/s", 8000},
                             {0x4F505302, u"Opus 16 kbit/s", 16000},
                             {0x4F505303, u"Opus 32 kbit/s", 32000}};
  std::vector<NetVoiceCompression> list;
  for (const Row& r : rows) {
    NetVoiceCompression c;
    c.type = {r.data1, 0x564F, 0x4943, {0x45, 0x5A, 0x34, 0x34, 0x31, 0x30, 0x00, 0x01}};
    c.name = r.name;
    c.description = u"Opus, 48 kHz mono, 20 ms frames";
    c.maxBitsPerSecond = r.bits;
    list.push_back(c);
  }
  return list;
}

// The preferred type wins if it is listed, else the listed type with the lowest rate, else, with
// an empty list, the current one. A preference for the 16 kbit/s type gives that type; a
// preference that matches no row gives the 8 kbit/s one.
GUID NetVoicePickCodec(const std::vector<NetVoiceCompression>& list, const GUID& preferred, const GUID& current) {
  GUID picked = current;
  const NetVoiceCompression* chosen = nullptr;
  for (const NetVoiceCompression& c : list)
    if (NetGuidEqual(c.type, preferred)) {
      chosen = &c;
      break;
    }
  if (!chosen)
    for (const NetVoiceCompression& c : list)
      if (!chosen || c.maxBitsPerSecond < chosen->maxBitsPerSecond) chosen = &c;
  if (chosen) picked = chosen->type;
  // Comes last so that it covers both a listed type and a current one that was kept.
  if (NetGuidEqual(picked, kInitialCodec)) picked = kReplacedCodec;
  return picked;
}

uint32_t NetVoiceBitRateOf(const GUID& codec) {
  const std::vector<NetVoiceCompression> list = NetVoiceSystemCompressionTypes();
  // Zero stands for no row seen yet. An unknown GUID passes 8000, 16000 and 32000 and returns
  // 8000.
  uint32_t lowest = 0;
  for (const NetVoiceCompression& c : list) {
    if (NetGuidEqual(c.type, codec)) return c.maxBitsPerSecond;
    if (!lowest || c.maxBitsPerSecond < lowest) lowest = c.maxBitsPerSecond;
  }
  return lowest;
}

void NetVoiceSetCodec(const GUID& codec) { g_preferredCodec = codec; }
const GUID& NetVoicePreferredCodec() { return g_preferredCodec; }
void NetVoiceSetEnabled(int on) { g_voiceEnabled = on ? 1 : 0; }
int NetVoiceEnabled() { return g_voiceEnabled; }

int NetVoiceChatActive(const CNetSession& session) {
  const CNetVoice* voice = session.m_voice;
  if (!g_voiceEnabled || !voice || !voice->m_client || voice->m_state != NETVOICE_STATE_CONNECTED || voice->m_halfDuplex)
    return 0;
  const int32_t local = session.IffOfDpnid(session.m_localDpnid);
  // The range test keeps the shift valid; an index outside 0 to 15 has no mute bit and counts as
  // not muted. Index 3 is muted when the mask holds 0x8.
  return local >= 0 && local < 16 && (session.m_voiceMuteMask & (1u << local)) ? 0 : 1;
}

int32_t NetVoiceCheckAudioSetup(int runWhenRequired, int forceRun, void* /*window*/) {
  int32_t result = audio::VoiceSourceAvailable() ? NETVOICE_OK : NETVOICEERR_RUNSETUP;
  if ((result == NETVOICEERR_RUNSETUP && runWhenRequired) || forceRun) {
    // The set-up run: the source must open and deliver.
    std::unique_ptr<audio::VoiceSource> source(audio::OpenVoiceSource());
    // The outcome of the open replaces the query's answer, so a forced run can turn either answer
    // around.
    result = source ? NETVOICE_OK : NETVOICEERR_RUNSETUP;
    if (source) {
      int16_t scratch[netvoice::kFrameSamples];
      source->Read(scratch, netvoice::kFrameSamples);
    }
  }
  return result;
}

// ---------------------------------------------------------------- handlers

int32_t NetVoiceClientHandler(void* context, uint32_t messageId, const void* data) {
  if (messageId != NETVOICE_MSGID_CONNECTRESULT || !context || !data) return 0;
  auto* voice = static_cast<CNetVoice*>(context);
  const auto* m = static_cast<const ConnectResult*>(data);
  if (m->result == NETVOICE_OK && voice->m_pending) voice->OnConnected(m->codec);
  // Cleared after a failed result too, so OnMessage refuses a second answer until the next connect
  // sets it again.
  voice->m_pending = false;
  return 0;
}

int32_t NetVoiceServerHandler(void*, uint32_t, const void*) { return 0; }

// ---------------------------------------------------------------- voice

CNetVoice::CNetVoice(NetVoiceHandler client, NetVoiceHandler server)
    : m_clientHandler(client ? client : NetVoiceClientHandler),
      m_serverHandler(server ? server : NetVoiceServerHandler),
      m_codec(kInitialCodec) {}

// Defined here because the header only declares VoiceSource, Encoder and Decoder, and unique_ptr
// needs their full types to delete them.
CNetVoice::~CNetVoice() = default;

int32_t CNetVoice::Start(CNetSession& session, int startServer, int sessionType, int asynchronous, void* window) {
  m_session = &session;
  // Without a capture device even a host stops here, before its server is up.
  const int32_t setup = NetVoiceCheckAudioSetup(0, 0, window);
  if (setup != NETVOICE_OK) return setup;
  if (startServer) {
    // The server comes before the client, since the host's own client sends its request to the
    // host as well and is answered only if m_server is set.
    const int32_t r = StartServer(sessionType);
    if (r < 0) return r;
  }
  const int32_t r = ConnectClient(asynchronous);
  return r < 0 ? r : 0;
}

int32_t CNetVoice::StartServer(int /*sessionType*/) {
  FetchCompressionTypes();
  // Settled before m_server is set, because OnMessage answers connect requests with m_codec.
  m_codec = NetVoicePickCodec(m_compression, g_preferredCodec, m_codec);
  m_server = true;
  return NETVOICE_OK;
}

int32_t CNetVoice::FetchCompressionTypes() {
  // Close leaves the list and this flag alone, so a restart uses the list already fetched.
  if (!m_compressionFetched) {
    m_compression = NetVoiceSystemCompressionTypes();
    m_compressionFetched = true;
  }
  return NETVOICE_OK;
}

int32_t CNetVoice::ConnectClient(int /*asynchronous*/) {
  // The microphone is opened before the request goes out, so a peer that cannot capture does not
  // ask the host at all.
  m_source.reset(audio::OpenVoiceSource());
  if (!m_source || !m_session || !m_session->m_peer) {
    m_source.reset();
    m_state = NETVOICE_STATE_NOT_CONNECTED;
    return NETVOICEERR_RUNSETUP;
  }
  m_client = true;
  uint8_t request[4];
  PutVoiceWord(request, kNetVoiceConnectWord);
  const HRESULT_NET sent = m_session->m_peer->SendTo(m_session->m_hostDpnid, request, 4, 0, nullptr, nullptr,
                                                     DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
  if (sent != DPN_OK && sent != DPNSUCCESS_PENDING) {
    m_state = NETVOICE_STATE_NOT_CONNECTED;
    return NETVOICEERR_NOTCONNECTED;
  }
  m_state = NETVOICE_STATE_CONNECTING;
  m_pending = true;
  // The timer is added while the connect is still open, but IsActive gives 0 until the result
  // arrives, and SendCaptured also needs the encoder that OnConnected makes.
  m_session->AddTimer(this);
  return NETVOICE_OK;
}

void CNetVoice::OnConnected(const GUID& codec) {
  m_state = NETVOICE_STATE_CONNECTED;
  m_transmitTargets.clear();
  m_targets = std::make_shared<CNetVoiceTargetGroup>();
  m_halfDuplex = 0;  // capture and playback run at once
  m_codec = codec;
  // The rate follows the host's codec, not the local preference. Without an encoder SendCaptured
  // returns at its first test, while receiving still works.
  m_encoder.reset(netvoice::Encoder::Create(int(NetVoiceBitRateOf(codec))));
}

int32_t CNetVoice::ApplyTargets() {
  if (!m_client) return NETVOICEERR_NOTINITIALIZED;
  m_transmitTargets.clear();
  // This is a copy: a later Add or Remove on the group changes nothing until ApplyTargets runs
  // again.
  if (m_targets) m_transmitTargets = m_targets->Ids();
  return NETVOICE_OK;
}

void CNetVoice::Close() {
  // The session was handed a pointer to this object, so the entry has to go before the object
  // does.
  if (m_session) m_session->RemoveTimer(this);
  m_transmitTargets.clear();
  m_targets.reset();
  m_client = false;
  m_pending = false;
  m_source.reset();
  m_encoder.reset();
  for (const auto& [id, decoder] : m_decoders) audio::StopVoicePlayback(id);
  m_decoders.clear();
  m_lastSequence.clear();
  // m_sequence is left running. Peers that still hold a decoder for this player would take a
  // restart from 0 as late frames and drop them.
  m_captured.clear();
  m_server = false;
  m_state = NETVOICE_STATE_NOT_CONNECTED;
}

int CNetVoice::IsActive() { return m_client && m_state == NETVOICE_STATE_CONNECTED ? 1 : 0; }

int CNetVoice::OnTimer() {
  SendCaptured();
  return 1;
}

void CNetVoice::SendCaptured() {
  if (!m_source || !m_encoder || !m_session || !m_session->m_peer) return;
  const size_t frame = netvoice::kFrameSamples;
  int16_t block[4 * netvoice::kFrameSamples];
  const int got = m_source->Read(block, int(sizeof block / sizeof block[0]));
  if (got > 0) m_captured.insert(m_captured.end(), block, block + got);
  if (m_captured.size() > kMaxCapturedFrames * frame)
    m_captured.erase(m_captured.begin(), m_captured.end() - long(kMaxCapturedFrames * frame));
  // Less than a whole frame stays in m_captured for the next pass, since the encoder is given
  // whole frames only.
  while (m_captured.size() >= frame) {
    int64_t level = 0;
    for (size_t i = 0; i < frame; ++i) level += std::abs(int32_t(m_captured[i]));
    if (level / int64_t(frame) > kActivationLevel) m_hangover = kHangoverFrames;
    // Decided before the countdown below: a loud frame sets 10 and goes out, the next ten quiet
    // frames go out while the count falls to 0, and the eleventh stays back. The count also falls
    // while there are no targets.
    const bool send = m_hangover > 0 && !m_transmitTargets.empty();
    if (m_hangover > 0 && level / int64_t(frame) <= kActivationLevel) --m_hangover;
    if (send) {
      uint8_t packet[kNetVoiceFrameHeader + netvoice::kMaxPacketBytes];
      const int n = m_encoder->Encode(m_captured.data(), packet + kNetVoiceFrameHeader, netvoice::kMaxPacketBytes);
      if (n > 0) {
        PutVoiceWord(packet, kNetVoiceFrameWord);
        packet[4] = uint8_t(m_sequence);
        packet[5] = uint8_t(m_sequence >> 8);
        packet[6] = uint8_t(n);
        packet[7] = uint8_t(n >> 8);
        // Only encoded frames take a number, so a pause in speech does not look like loss to the
        // receiver. After 65535 it wraps to 0, which ReceiveFrame allows for.
        ++m_sequence;
        // Sent without DPNSEND_GUARANTEED: a lost frame is not repeated, the receiver fills the
        // gap instead.
        for (DPNID target : m_transmitTargets)
          m_session->m_peer->SendTo(target, packet, uint32_t(kNetVoiceFrameHeader + n), 0, nullptr, nullptr,
                                    DPNSEND_NOCOMPLETE | DPNSEND_NOLOOPBACK);
        ++m_framesSent;
      }
    }
    m_captured.erase(m_captured.begin(), m_captured.begin() + long(frame));
  }
}

int CNetVoice::OnMessage(int senderSlot, DPNID sender, const uint8_t* data, uint32_t size) {
  // Only these two cases return 0; anything else is used up here, refused messages included.
  if (size < 4 || !m_session) return 0;
  const uint32_t word = VoiceWord(data);
  if (word == kNetVoiceConnectWord) {
    // Only the host runs a server; it answers each player that asks.
    if (!m_server || size != 4 || !m_session->m_peer) return 1;
    // The word takes bytes 0 to 3, the result 4 to 7 and the GUID 8 to 23, which makes the 24
    // bytes the client insists on.
    uint8_t answer[kNetVoiceResultSize];
    PutVoiceWord(answer, kNetVoiceResultWord);
    PutVoiceWord(answer + 4, uint32_t(NETVOICE_OK));
    PutVoiceGuid(answer + 8, m_codec);
    m_session->m_peer->SendTo(sender, answer, kNetVoiceResultSize, 0, nullptr, nullptr,
                              DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
    return 1;
  }
  if (word == kNetVoiceResultWord) {
    // The connect result counts only from the host and only while waiting.
    if (size != kNetVoiceResultSize || sender != m_session->m_hostDpnid || !m_pending) {
      ++m_packetsRefused;
      return 1;
    }
    ConnectResult result{uint32_t(sizeof(ConnectResult)), int32_t(VoiceWord(data + 4)), VoiceGuid(data + 8)};
    // OnMessage itself changes neither m_state nor m_pending, so a handler of the caller's own has
    // to call OnConnected and clear m_pending as the default one does.
    m_clientHandler(this, NETVOICE_MSGID_CONNECTRESULT, &result);
    return 1;
  }
  if (word == kNetVoiceFrameWord) {
    ReceiveFrame(senderSlot, sender, data, size);
    return 1;
  }
  ++m_packetsRefused;
  return 1;
}

void CNetVoice::ReceiveFrame(int senderSlot, DPNID sender, const uint8_t* data, uint32_t size) {
  const bool fromPlayer = senderSlot >= 0 && sender != m_session->m_localDpnid;
  // Bytes 6 and 7 are read only when the header is there. The stated length must then match
  // exactly: a 48-byte packet has to say 40.
  const uint32_t length = size >= kNetVoiceFrameHeader ? uint32_t(data[6] | data[7] << 8) : 0;
  if (m_state != NETVOICE_STATE_CONNECTED || !fromPlayer || size < kNetVoiceFrameHeader + 1 ||
      length != size - kNetVoiceFrameHeader || length > uint32_t(netvoice::kMaxPacketBytes)) {
    // Each refusal is counted, but the text appears only if none was counted before, so a stream
    // of bad packets does not fill the log.
    if (m_packetsRefused++ == 0) ReportWarning("net voice: refused a %u-byte voice packet from %08x", size, sender);
    return;
  }
  const uint16_t sequence = uint16_t(data[4] | data[5] << 8);
  // Indexing adds an empty entry for a new talker, which the test below takes as the first frame.
  // The reference stays valid while other entries are erased, as map nodes do not move; that is
  // why the sweep spares the sender.
  auto& decoder = m_decoders[sender];
  int missing = 0;
  if (!decoder) {
    // Players come and go; decoders of those that left go with them.
    for (auto it = m_decoders.begin(); it != m_decoders.end();) {
      if (it->first != sender && m_session->SlotOfDpnid(it->first) < 0) {
        m_lastSequence.erase(it->first);
        it = m_decoders.erase(it);
      } else {
        ++it;
      }
    }
    decoder.reset(netvoice::Decoder::Create());
    // The empty entry stays, so the talker's next frame tries again.
    if (!decoder) return;
  } else {
    // The signed 16-bit difference survives the wrap: after 65535, number 1 gives step 2, so one
    // frame is missing. A repeat gives 0, an older frame a negative step.
    const int16_t step = int16_t(uint16_t(sequence - m_lastSequence[sender]));
    if (step <= 0) return;  // a duplicate or a late frame
    // Step 4 means three lost frames, and all three are filled in; step 5 means four, and the gap
    // is skipped.
    missing = step - 1 <= kMaxConcealedFrames ? step - 1 : 0;
  }
  // Stored before decoding, so a frame that fails to decode is not counted as lost when the next
  // one comes.
  m_lastSequence[sender] = sequence;
  int16_t pcm[netvoice::kFrameSamples];
  for (int i = 0; i < missing; ++i)
    if (decoder->Decode(nullptr, 0, pcm)) Deliver(sender, pcm, netvoice::kFrameSamples);
  if (!decoder->Decode(data + kNetVoiceFrameHeader, int(length), pcm)) {
    if (m_packetsRefused++ == 0) ReportWarning("net voice: a voice packet from %08x did not decode", sender);
    return;
  }
  ++m_framesReceived;
  Deliver(sender, pcm, netvoice::kFrameSamples);
}

void CNetVoice::Deliver(DPNID talker, const int16_t* pcm, int frames) {
  // A sink takes the audio in place of playback, not beside it. The samples lie in ReceiveFrame's
  // local buffer, so a sink must copy what it wants to keep.
  if (m_sink) m_sink(m_sinkContext, talker, pcm, frames);
  else audio::QueueVoicePlayback(talker, pcm, frames);
}

// ---------------------------------------------------------------- session hooks

int32_t NetVoiceStart(CNetSession& session, int startServer) {
  if (!session.m_voice) return NETVOICEERR_NOTINITIALIZED;
  const int32_t r = session.m_voice->Start(session, startServer, 1, 1, nullptr);
  // One flag for the whole process, so repeated starts without a microphone warn once.
  static bool told = false;
  if (r == NETVOICEERR_RUNSETUP && !told) {
    told = true;
    ReportWarning("net voice: off (no capture device; set-up needed)");
  }
  return r;
}

void NetVoiceClose(CNetSession& session) {
  if (session.m_voice) session.m_voice->Close();
}

int NetVoiceReceive(CNetSession& session, int senderSlot, DPNID sender, const uint8_t* data, uint32_t size) {
  if (!session.m_voice) return 0;
  return session.m_voice->OnMessage(senderSlot, sender, data, size);
}
