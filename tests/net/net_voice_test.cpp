// Voice chat: target list and codec choice, two loopback sessions talking
// through a generated microphone, voice off without a capture device, and
// damaged or spoofed voice messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Misc/registry.h"
#include "net/net_voice.h"
#include "platform/audio/voice_io.h"
#include "platform/net/voice_codec.h"

namespace net_voice_test {

// Host() and Join() both pass this pair to SetApplicationGuid, so the two sessions in a test
// identify themselves alike.
const GUID kBase = {0x0A0B0C0D, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const GUID kPrint = {0xB0B0B0B0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

GUID G(uint32_t d1) { return GUID{d1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }
NetVoiceCompression C(uint32_t d1, uint32_t bits) {
  NetVoiceCompression c;
  c.type = G(d1);
  c.maxBitsPerSecond = bits;
  return c;
}

TEST(NetVoice, TargetListAndCodecChoice) {
  CNetVoiceTargetGroup group;
  // Ids 1 to 64 fill the group and 65 to 70 are turned away. Adding 5 afterwards offers an id that
  // is already present, and the count must still be 64.
  for (DPNID id = 1; id <= 70; ++id) group.Add(id);
  group.Add(5);
  EXPECT_EQ(group.Ids().size(), 64u) << "the 65th distinct id is not added";
  EXPECT_EQ(group.IsMember(65), 0);
  group.Remove(2);
  // The list starts 1, 2, 3, so with 2 gone index 1 must hold 3. Filling the gap with the last
  // entry would put 64 there.
  EXPECT_EQ(group.Ids()[1], 3u) << "removal keeps the order";

  const GUID initial = {0x7D82A29B, 0x2242, 0x4F82, {0x8F, 0x39, 0x5D, 0x11, 0x53, 0xDF, 0x3E, 0x41}};
  const GUID replaced = {0x24768C60, 0x5A0D, 0x11D3, {0x9B, 0xE4, 0x52, 0x54, 0x00, 0xD9, 0x85, 0xE7}};
  const std::vector<NetVoiceCompression> list = {C(1, 16000), C(2, 8000), C(3, 8000)};
  // The extra entry offers 1000 bits per second, below the 8000 of the others, so it wins the
  // lowest-rate choice. Its type is then overwritten with the GUID that the picker must exchange
  // for another.
  std::vector<NetVoiceCompression> withInitial = list;
  withInitial.push_back(C(0, 1000));
  withInitial.back().type = initial;
  struct Case {
    const char* name;
    std::vector<NetVoiceCompression> list;
    GUID preferred, current, expected;
  } cases[] = {
      {"preferred offered", list, G(1), G(9), G(1)},
      {"preferred missing: lowest rate, first of equals", list, G(7), G(9), G(2)},
      {"empty list keeps the current codec", {}, G(7), G(9), G(9)},
      {"fallback to the stand-in codec", withInitial, G(7), G(9), replaced},
      {"empty list with the initial codec", {}, G(7), initial, replaced},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(NetGuidEqual(NetVoicePickCodec(c.list, c.preferred, c.current), c.expected)) << c.name;

  CNetVoice voice;
  voice.FetchCompressionTypes();
  ASSERT_EQ(voice.m_compression.size(), 3u);
  // Dropping one entry marks the list: a second fetch that rebuilt or extended it would no longer
  // leave two.
  voice.m_compression.pop_back();
  voice.FetchCompressionTypes();
  EXPECT_EQ(voice.m_compression.size(), 2u) << "a second fetch keeps the first list";
}

// One session on 127.0.0.1 with the voice heard through a sink.
struct Peer {
  // The session keeps a raw pointer to this object as callback context, so a Peer must stay at the
  // address where it was built. The lambda captures nothing and gets the Peer back through its
  // void pointer.
  Peer() {
    NetPeerOptions options;
    options.bindAddress = "127.0.0.1";
    options.timeoutMinMs = 5000;
    options.timeoutMaxMs = 10000;
    options.linkTimeoutMs = 15000;
    options.admitTimeoutMs = 15000;
    options.enumRetryMs = 60;
    session.SetPeerOptions(options);
    session.m_callbacks.OnConnectResult = {this, [](int32_t code, void* c, const uint8_t*, uint32_t) {
                                             static_cast<Peer*>(c)->result = code;
                                           }};
    EXPECT_EQ(session.Init(1), 1);
    session.SelectServiceProvider(0);
  }
  // Members are destroyed in reverse order, so heard would go before session. Closing here ends
  // the session while result and heard still exist for its callbacks.
  ~Peer() { session.Close(); }
  // Needs m_voice to exist, so the test calls it only after both voices are connected. Samples are
  // appended per talker, and the first ones from a new talker create his entry.
  void Listen() {
    session.m_voice->m_sinkContext = this;
    session.m_voice->m_sink = [](void* c, DPNID talker, const int16_t* pcm, int frames) {
      auto& heard = static_cast<Peer*>(c)->heard[talker];
      heard.insert(heard.end(), pcm, pcm + frames);
    };
  }
  CNetSession session;
  // Starts at a nonzero value because the tests wait for 0 as the sign of a successful connect.
  int32_t result = 1;
  std::map<DPNID, std::vector<int16_t>> heard;
};

// Drives all peers from the test's own thread: each round lets every session process its messages
// once, then asks done. It returns false when the time runs out, so callers that need the
// condition assert on the result.
template <class F>
bool Pump(std::vector<Peer*> peers, F done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    for (Peer* p : peers) p->session.ProcessMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Counts the sources made so far. The pitch depends on creation order alone: the first source gets
// 440 Hz, the second 660 Hz, so the host must open its microphone first.
int g_tones = 0;
audio::VoiceSource* AlternatingTones() {
  // The host's microphone hums at 440 Hz, the client's at 660 Hz.
  return audio::CreateToneVoiceSource(g_tones++ % 2 ? 660 : 440, 8000, netvoice::kFrameSamples);
}

// Level of a frequency in a stretch of samples (Goertzel).
double Level(const std::vector<int16_t>& pcm, size_t from, double hz) {
  // The angle the tone advances per sample. The final division by the sample count makes results
  // comparable between stretches: a steady sine of amplitude 8000 gives about 4000 at its own
  // frequency. The start index must lie below the size.
  const double w = 2.0 * M_PI * hz / netvoice::kRate;
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < pcm.size(); ++i) {
    const double s = pcm[i] + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) / double(pcm.size() - from);
}

// The best normalised correlation of what was heard with the sent tone.
double MatchTone(const std::vector<int16_t>& pcm, size_t from, double hz) {
  // The delay through the codec and network is unknown, so the reference is tried at 200 phase
  // shifts and the best match kept. The absolute value lets an inverted tone match too, so half a
  // period of shifts is enough.
  double best = 0;
  for (int lag = 0; lag < 200; ++lag) {
    double dot = 0, a = 0, b = 0;
    for (size_t i = from; i < pcm.size(); ++i) {
      const double ref = std::sin(2.0 * M_PI * hz * double(i + size_t(lag)) / netvoice::kRate);
      dot += pcm[i] * ref;
      a += double(pcm[i]) * pcm[i];
      b += ref * ref;
    }
    // Silence has zero energy and would divide by zero; it is skipped, leaving the result at 0.
    // Dividing by both energies also removes loudness, which is why the test checks the level
    // separately.
    if (a > 0 && b > 0) best = std::max(best, std::abs(dot) / std::sqrt(a * b));
  }
  return best;
}

void KeepClientPortsFree() {
  CRegistryKeyPair keys("Network");
  keys.WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0);
}

// Returns the port actually bound, which the test hands to Join(). It uses EXPECT because the
// ASSERT macros need a function returning void.
uint16_t Host(Peer& host) {
  host.session.SetApplicationGuid(kBase, kPrint);
  EXPECT_EQ(host.session.Host(u"game", u"host", u"", 0, 0), 1);
  const uint8_t data[1] = {0x01};
  EXPECT_EQ(host.session.SetHostApplicationData(data, 1), 1);
  return host.session.m_peer->BoundPort();
}

// Only starts the search for the host. The connection completes later, while Pump() runs, and is
// reported through Peer::result.
void Join(Peer& client, uint16_t port) {
  client.session.SetApplicationGuid(kBase, kPrint);
  ASSERT_EQ(client.session.SetupClient("127.0.0.1", port, nullptr, u"client", u"", 0), 1);
  ASSERT_EQ(client.session.EnumHosts(), 1);
}

TEST(NetVoice, TwoLoopbackSessionsHearEachOther) {
  KeepClientPortsFree();
  // The counter outlives a single run of the test, so it is reset to give the host 440 Hz again.
  g_tones = 0;
  audio::SetVoiceSourceFactory(AlternatingTones);
  Peer host, client;
  Join(client, Host(host));
  ASSERT_TRUE(Pump({&host, &client}, [&] { return client.result == 0; }));
  ASSERT_TRUE(Pump({&host, &client}, [&] {
    return host.session.m_voice->m_state == NETVOICE_STATE_CONNECTED &&
           client.session.m_voice->m_state == NETVOICE_STATE_CONNECTED;
  })) << "both clients connect to the host's voice server";
  EXPECT_TRUE(NetGuidEqual(client.session.m_voice->m_codec, host.session.m_voice->m_codec));
  EXPECT_EQ(NetVoiceBitRateOf(host.session.m_voice->m_codec), 8000u) << "no preference: the lowest rate";
  host.Listen();
  client.Listen();
  // Player numbers: the host 0, the client 1, on both machines.
  for (Peer* p : {&host, &client}) {
    p->session.SetPlayerIff(host.session.m_localDpnid, 0);
    p->session.SetPlayerIff(client.session.m_localDpnid, 1);
  }
  // Bit n of the mask selects player n: 0x2 is player 1, the client, and 0x1 is player 0, the
  // host. The player numbers must therefore be assigned first.
  EXPECT_EQ(host.session.VoiceSetTargets(0x2), 1);
  EXPECT_EQ(client.session.VoiceSetTargets(0x1), 1);
  EXPECT_EQ(host.session.m_voice->m_transmitTargets, std::vector<DPNID>{client.session.m_localDpnid});

  const size_t want = 40 * netvoice::kFrameSamples;
  ASSERT_TRUE(Pump({&host, &client}, [&] {
    return client.heard[host.session.m_localDpnid].size() >= want &&
           host.heard[client.session.m_localDpnid].size() >= want;
  }));
  audio::SetVoiceSourceFactory(nullptr);
  const std::vector<int16_t>& atClient = client.heard[host.session.m_localDpnid];
  const std::vector<int16_t>& atHost = host.heard[client.session.m_localDpnid];
  // The first five frames are left out of the measurements, so the start of the stream does not
  // weigh on them; at least 35 remain.
  const size_t settle = 5 * netvoice::kFrameSamples;
  EXPECT_GT(MatchTone(atClient, settle, 440), 0.9);
  EXPECT_GT(MatchTone(atHost, settle, 660), 0.9);
  // Each side must hear the other's tone and not its own, so the wanted frequency has to be ten
  // times stronger.
  EXPECT_GT(Level(atClient, settle, 440), 10 * Level(atClient, settle, 660));
  EXPECT_GT(Level(atHost, settle, 660), 10 * Level(atHost, settle, 440));
  double sum = 0;
  for (size_t i = settle; i < atClient.size(); ++i) sum += double(atClient[i]) * atClient[i];
  // A sine of amplitude 8000 has an RMS of about 5657. The 20 percent margin accepts roughly 4525
  // to 6788.
  const double rms = std::sqrt(sum / double(atClient.size() - settle));
  EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 0.2 * 8000 / std::sqrt(2.0)) << "the level survives the codec";
  EXPECT_EQ(client.heard.size(), 1u) << "nobody hears himself";

  // Muting the client (his own order) leaves the host without targets.
  host.session.VoiceMutePlayer(1, 0);
  // There is no Pump() in between, so the mute must update the target list within the call itself.
  EXPECT_TRUE(host.session.m_voice->m_transmitTargets.empty());
}

TEST(NetVoice, VoiceStaysOffWithoutACaptureDevice) {
  KeepClientPortsFree();
  audio::SetVoiceSourceFactory(nullptr);  // the dummy audio driver has no microphone
  EXPECT_EQ(NetVoiceCheckAudioSetup(0, 0, nullptr), NETVOICEERR_RUNSETUP);
  EXPECT_EQ(NetVoiceCheckAudioSetup(1, 1, nullptr), NETVOICEERR_RUNSETUP);
  Peer host, client;
  Join(client, Host(host));
  ASSERT_TRUE(Pump({&host, &client}, [&] { return client.result == 0; }));
  // The condition is never true, so this runs the full 200 ms and its false result is ignored. It
  // gives a voice connection time to appear if one were wrongly started.
  Pump({&host, &client}, [] { return false; }, 200);
  for (Peer* p : {&host, &client}) {
    EXPECT_EQ(p->session.m_voice->m_state, NETVOICE_STATE_NOT_CONNECTED);
    EXPECT_FALSE(p->session.m_voice->m_client);
    EXPECT_EQ(p->session.VoiceSetTargets(0xFFFF), 0);
  }
}

// A voice connected to a session without a network, fed messages directly.
struct Fed {
  // The first three ids are consecutive because the constructor fills slots 0 to 2 with kLocal +
  // i. kStranger gets no slot.
  static constexpr DPNID kLocal = 100, kHost = 101, kOther = 102, kStranger = 999;
  Fed() {
    session.Init(0);
    session.m_localDpnid = kLocal;
    session.m_hostDpnid = kHost;
    for (int i = 0; i < 3; ++i) {
      session.m_slots[i].dpnid = DPNID(kLocal + i);
      session.m_slots[i].flags = SLOT_ACTIVE;
      session.m_mapDPID2Slot[kLocal + i] = i;
    }
    session.m_voice = new CNetVoice();
    voice().m_session = &session;
    voice().m_sinkContext = this;
    voice().m_sink = [](void* c, DPNID, const int16_t*, int frames) { static_cast<Fed*>(c)->frames += frames; };
    // Enters the connected state directly, without a connect exchange, once the session and sink
    // are in place.
    voice().OnConnected(NetVoiceSystemCompressionTypes()[1].type);
  }
  CNetVoice& voice() { return *session.m_voice; }
  int Feed(DPNID sender, const std::vector<uint8_t>& m) {
    return NetVoiceReceive(session, session.SlotOfDpnid(sender), sender, m.data(), uint32_t(m.size()));
  }
  CNetSession session;
  // Counts samples, despite the name: one played voice frame adds kFrameSamples.
  int frames = 0;
};

std::vector<uint8_t> Frame(uint16_t sequence) {
  // The encoder is shared by all calls, so successive packets form one continuing stream whatever
  // sequence number each is given.
  static std::unique_ptr<netvoice::Encoder> encoder(netvoice::Encoder::Create(16000));
  int16_t pcm[netvoice::kFrameSamples];
  for (int i = 0; i < netvoice::kFrameSamples; ++i) pcm[i] = int16_t(4000 * std::sin(i * 0.06));
  uint8_t packet[netvoice::kMaxPacketBytes];
  const int n = encoder->Encode(pcm, packet, netvoice::kMaxPacketBytes);
  std::vector<uint8_t> m(kNetVoiceFrameHeader + size_t(n));
  // Four fixed bytes, then the sequence and the payload length, both low byte first. Sequence 4 is
  // written as 04 00.
  const uint8_t header[kNetVoiceFrameHeader] = {0x10, 0x00, 0x03, 0x56, uint8_t(sequence), uint8_t(sequence >> 8),
                                                uint8_t(n), uint8_t(n >> 8)};
  std::memcpy(m.data(), header, kNetVoiceFrameHeader);
  std::memcpy(m.data() + kNetVoiceFrameHeader, packet, size_t(n));
  return m;
}

TEST(NetVoice, DamagedAndSpoofedMessagesChangeNothing) {
  Fed fed;
  const int one = netvoice::kFrameSamples;
  const std::vector<uint8_t> good = Frame(1);
  std::vector<uint8_t> longer = good, shorter = good, oversize = Frame(2);
  longer.push_back(0);
  shorter.pop_back();
  // The length field is set to match the new size, 500 being 0x01F4 or bytes F4 01, so only the
  // packet cap can refuse this message.
  oversize.resize(kNetVoiceFrameHeader + 500, 0);
  oversize[6] = uint8_t(500 & 0xFF);
  oversize[7] = uint8_t(500 >> 8);
  const std::vector<uint8_t> header = {0x10, 0x00, 0x03, 0x56, 1, 0, 0, 0};
  const std::vector<uint8_t> nothing = {0x10, 0x00, 0x03};
  struct Case {
    const char* name;
    DPNID sender;
    std::vector<uint8_t> message;
  } refused[] = {
      {"from a stranger", Fed::kStranger, good},
      {"from the local player", Fed::kLocal, good},
      {"length above the size", Fed::kOther, shorter},
      {"length below the size", Fed::kOther, longer},
      {"over the packet cap", Fed::kOther, oversize},
      {"header only", Fed::kOther, header},
      {"shorter than a word", Fed::kOther, nothing},
  };
  for (const Case& c : refused) {
    fed.Feed(c.sender, c.message);
    EXPECT_EQ(fed.frames, 0) << c.name;
  }
  // The same bytes that were refused from other senders are now played, which also shows that the
  // refusals did not use up sequence 1.
  EXPECT_EQ(fed.Feed(Fed::kOther, good), 1);
  EXPECT_EQ(fed.frames, one);
  fed.Feed(Fed::kOther, good);
  EXPECT_EQ(fed.frames, one) << "a repeated frame is not played twice";
  // Sequence 4 follows 1, so 2 and 3 are missing. Two filled-in frames and the new one bring the
  // total from one to four.
  fed.Feed(Fed::kOther, Frame(4));
  EXPECT_EQ(fed.frames, 4 * one) << "two lost frames are concealed";

  // Connect results count only from the host, whole, while one is awaited.
  const GUID before = fed.voice().m_codec;
  std::vector<uint8_t> result(kNetVoiceResultSize, 0);
  result[0] = 0x10, result[2] = 0x02, result[3] = 0x56;
  // Byte 8 is the low byte of the codec GUID's Data1, so the codec can be recognised as 0x77.
  result[8] = 0x77;
  fed.voice().m_pending = true;
  // Neither this message nor the cut one may end the wait, or the host's complete result would be
  // ignored afterwards.
  fed.Feed(Fed::kOther, result);
  std::vector<uint8_t> cut(result.begin(), result.end() - 1);
  fed.Feed(Fed::kHost, cut);
  EXPECT_TRUE(NetGuidEqual(fed.voice().m_codec, before)) << "spoofed or cut result";
  fed.Feed(Fed::kHost, result);
  EXPECT_EQ(fed.voice().m_codec.Data1, 0x77u) << "the host's result is taken";
  EXPECT_FALSE(fed.voice().m_pending);
  // A different value makes a second acceptance visible.
  result[8] = 0x78;
  fed.Feed(Fed::kHost, result);
  EXPECT_EQ(fed.voice().m_codec.Data1, 0x77u) << "only one result is awaited";
  // Voice frames reach nothing while the voice is not connected.
  fed.voice().m_state = NETVOICE_STATE_CONNECTING;
  // Sequence 5 is next in order after 4, so only the connection state can keep it from being
  // played.
  fed.Feed(Fed::kOther, Frame(5));
  EXPECT_EQ(fed.frames, 4 * one);
}

}  // namespace net_voice_test
