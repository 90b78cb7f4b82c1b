// Voice chat over the session: a voice server on the host that fixes the
// codec, a voice client on every peer (the host included) that connects to
// it, sends the microphone to its transmit targets and plays what it
// receives. Voice packets travel as registered session messages; the sender
// is checked against the session's players and every size against its cap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/net_session.h"

namespace audio {
class VoiceSource;
}
namespace netvoice {
class Encoder;
class Decoder;
}  // namespace netvoice

// Results of the voice layer.
constexpr int32_t NETVOICE_OK = 0;
constexpr int32_t NETVOICE_PENDING = 0x00150010;
constexpr int32_t NETVOICEERR_BUFFERTOOSMALL = int32_t(0x8015001Eu);
constexpr int32_t NETVOICEERR_RUNSETUP = int32_t(0x80150183u);
constexpr int32_t NETVOICEERR_NOTCONNECTED = int32_t(0x80150050u);
constexpr int32_t NETVOICEERR_NOTINITIALIZED = int32_t(0x80150066u);
constexpr uint32_t NETVOICE_MSGID_CONNECTRESULT = 8;

// Voice states.
enum : int32_t { NETVOICE_STATE_CONNECTED = 1, NETVOICE_STATE_CONNECTING = 2, NETVOICE_STATE_NOT_CONNECTED = 3 };

// First words of the voice messages (registered session messages).
constexpr uint32_t kNetVoiceConnectWord = 0x56010010;  // client -> host: connect me
constexpr uint32_t kNetVoiceResultWord = 0x56020010;   // host -> client: result, codec
constexpr uint32_t kNetVoiceFrameWord = 0x56030010;    // talker -> target: one frame
constexpr uint32_t kNetVoiceResultSize = 24;           // word, result, codec GUID
constexpr uint32_t kNetVoiceFrameHeader = 8;           // word, sequence, length

constexpr int kNetVoiceMaxTargets = 64;

// Client configuration flags: automatic voice activation and record volume.
constexpr uint32_t kNetVoiceAutoSelect = 0x20;
constexpr uint32_t kNetVoiceAutoRecordVolume = 0x08;

struct NetVoiceClientConfig {
  uint32_t size = 32;
  uint32_t flags = kNetVoiceAutoSelect | kNetVoiceAutoRecordVolume;
  int32_t recordVolume = 1;
  int32_t playbackVolume = 0;
  uint32_t threshold = 0xFFFFFFFE;
  uint32_t bufferQuality = 0;
  uint32_t bufferAggressiveness = 0;
  uint32_t notifyPeriod = 0;
};

struct NetVoiceCompression {
  GUID type = {};
  std::u16string name;
  std::u16string description;
  uint32_t flags = 0;
  uint32_t maxBitsPerSecond = 0;
};

// The transmit targets: up to 64 player ids in insertion order.
class CNetVoiceTargetGroup {
 public:
  void Clear() { m_ids.clear(); }
  int IsMember(DPNID id) const;
  void Add(DPNID id);
  void Remove(DPNID id);
  const std::vector<DPNID>& Ids() const { return m_ids; }

 private:
  std::vector<DPNID> m_ids;
};

typedef int32_t (*NetVoiceHandler)(void* context, uint32_t messageId, const void* data);
// Decoded voice of a talker (48 kHz mono); the default plays it.
typedef void (*NetVoiceSink)(void* context, DPNID talker, const int16_t* pcm, int frames);

class CNetVoice : public CNetCallback {
 public:
  // Null handlers select NetVoiceClientHandler and NetVoiceServerHandler.
  explicit CNetVoice(NetVoiceHandler client = nullptr, NetVoiceHandler server = nullptr);
  ~CNetVoice() override;

  int32_t Start(CNetSession& session, int startServer, int sessionType, int asynchronous, void* window);
  int32_t FetchCompressionTypes();
  int32_t ApplyTargets();
  void Close();
  void OnConnected(const GUID& codec);
  // A voice message from the session (lock held); 1 when it was one.
  int OnMessage(int senderSlot, DPNID sender, const uint8_t* data, uint32_t size);

  // Capture, encode and send once a processing pass.
  int IsActive() override;
  int OnTimer() override;

  // --- state ---
  bool m_client = false;
  bool m_server = false;
  NetVoiceHandler m_clientHandler;
  NetVoiceHandler m_serverHandler;
  uint32_t m_halfDuplex = 0;  // the chat input names voice only when 0
  NetVoiceClientConfig m_config;
  std::vector<NetVoiceCompression> m_compression;
  bool m_compressionFetched = false;
  GUID m_codec;
  int32_t m_state = NETVOICE_STATE_NOT_CONNECTED;
  bool m_pending = false;  // an asynchronous connect waits for its result
  std::shared_ptr<CNetVoiceTargetGroup> m_targets;
  std::vector<DPNID> m_transmitTargets;  // what the client sends to

  // Transport and codec.
  CNetSession* m_session = nullptr;
  std::unique_ptr<audio::VoiceSource> m_source;
  std::unique_ptr<netvoice::Encoder> m_encoder;
  std::map<DPNID, std::unique_ptr<netvoice::Decoder>> m_decoders;
  std::map<DPNID, uint16_t> m_lastSequence;
  std::vector<int16_t> m_captured;
  uint16_t m_sequence = 0;
  int32_t m_hangover = 0;  // frames still sent after the voice fell silent
  NetVoiceSink m_sink = nullptr;
  void* m_sinkContext = nullptr;
  // Counters for logs and tests.
  uint32_t m_framesSent = 0, m_framesReceived = 0, m_packetsRefused = 0;

 private:
  int32_t StartServer(int sessionType);
  int32_t ConnectClient(int asynchronous);
  void SendCaptured();
  void ReceiveFrame(int senderSlot, DPNID sender, const uint8_t* data, uint32_t size);
  void Deliver(DPNID talker, const int16_t* pcm, int frames);
};

int32_t NetVoiceClientHandler(void* context, uint32_t messageId, const void* data);
int32_t NetVoiceServerHandler(void* context, uint32_t messageId, const void* data);

// The compression types this machine offers (Opus at three rates).
std::vector<NetVoiceCompression> NetVoiceSystemCompressionTypes();
// Step 3 and 4 of starting a server: the codec of a list.
GUID NetVoicePickCodec(const std::vector<NetVoiceCompression>& list, const GUID& preferred, const GUID& current);
// The Opus bit rate of a codec GUID (the lowest offered when unknown).
uint32_t NetVoiceBitRateOf(const GUID& codec);

// Audio set-up test of the options screen: 0 when voice can run, else
// NETVOICEERR_RUNSETUP. forceRun (or runWhenRequired after a failed query)
// opens the capture source and records briefly.
int32_t NetVoiceCheckAudioSetup(int runWhenRequired, int forceRun, void* window);
void NetVoiceSetCodec(const GUID& codec);
// The player's "UseNetVoice" as applied to the session.
void NetVoiceSetEnabled(int on);
int NetVoiceEnabled();
// Voice chat is active: switched on, connected, able to talk while it
// listens, and the local player not muted.
int NetVoiceChatActive(const CNetSession& session);
const GUID& NetVoicePreferredCodec();

// The session hooks: start (host with a server; client once connected),
// close, and received voice messages (lock held).
int32_t NetVoiceStart(CNetSession& session, int startServer);
void NetVoiceClose(CNetSession& session);
int NetVoiceReceive(CNetSession& session, int senderSlot, DPNID sender, const uint8_t* data, uint32_t size);
inline bool NetVoiceIsVoiceWord(uint32_t word) { return (word & 0xFF00FFFF) == 0x56000010; }
