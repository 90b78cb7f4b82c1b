// Reliable streams and file transfer: message forms, damaged messages, the
// target-path table, gap requests, and whole files through a lossy pipe and
// through two sessions on 127.0.0.1 under loss.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "engine/Misc/registry.h"
#include "net/net_stream.h"
#include "tests/support/test_support.h"

namespace net_stream_test {

constexpr DPNID kA = 0x00400001, kB = 0x00400002;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Two stream ends joined by a pipe that drops a share of every message.
struct Pipe {
  struct Message {
    DPNID from, to;
    std::vector<uint8_t> bytes;
  };
  struct End {
    Pipe* pipe = nullptr;
    DPNID id = 0;
    CNetSession session;
    CNetStreams streams;
  };
  explicit Pipe(double loss, uint32_t seed = 7) : m_loss(loss), m_rng(seed) {
    for (int i = 0; i < 2; ++i) {
      End& e = m_ends[i];
      e.pipe = this;
      e.id = i == 0 ? kA : kB;
      for (int s = 0; s < 2; ++s) {
        e.session.m_slots[s].dpnid = s == 0 ? kA : kB;
        e.session.m_slots[s].flags = SLOT_ACTIVE;
        e.session.m_mapDPID2Slot[s == 0 ? kA : kB] = s;
      }
      e.streams.Attach(&e.session);
      e.streams.m_pipeContext = &e;
      e.streams.m_pipe = [](void* c, DPNID to, const std::vector<uint8_t>& bytes) {
        End* self = static_cast<End*>(c);
        self->pipe->m_queue.push_back({self->id, to, bytes});
      };
      e.streams.m_clock = [](void* c) { return static_cast<End*>(c)->pipe->m_clock; };
      e.streams.m_outputDir = ztest::TempDir() + "/out" + std::to_string(i);
      e.streams.m_sourceDir = ztest::TempDir() + "/src";
    }
  }
  CNetStreams& A() { return m_ends[0].streams; }
  CNetStreams& B() { return m_ends[1].streams; }
  // One pass: every message in flight arrives (or is lost), both ends poll.
  void Pass() {
    std::deque<Message> now;
    now.swap(m_queue);
    std::uniform_real_distribution<double> share(0, 1);
    for (const Message& m : now) {
      ++m_sent;
      if (share(m_rng) < m_loss) continue;
      CNetStreams& to = m.to == kA ? A() : B();
      const uint32_t type = (m.bytes[0] | m.bytes[1] << 8);
      if (type == 6 || type == 7) to.OnControl(m.from, m.bytes.data(), uint32_t(m.bytes.size()));
      else to.OnPacket(m.from, m.bytes.data(), uint32_t(m.bytes.size()));
    }
    A().OnTimer();
    B().OnTimer();
    m_clock += 16;
  }
  template <class F>
  bool RunUntil(F done, int passes = 200000) {
    for (int i = 0; i < passes; ++i) {
      if (done()) return true;
      Pass();
    }
    return done();
  }
  double m_loss;
  std::mt19937 m_rng;
  std::deque<Message> m_queue;
  uint32_t m_clock = 1000;
  uint64_t m_sent = 0;
  End m_ends[2];
};

struct Arrivals {
  std::vector<std::string> names;
  static void Add(void* c, int, const char* name) { static_cast<Arrivals*>(c)->names.push_back(name); }
};

std::string Source(std::string name, const std::vector<uint8_t>& bytes) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return ztest::WriteFile("src/" + name, bytes);
}

std::vector<uint8_t> Received(int end, const std::string& relative) {
  std::string path = ztest::TempDir() + "/out" + std::to_string(end) + "/" + relative;
  for (char& c : path)
    if (c == '\\') c = '/';
  return ztest::ReadFile(path);
}

TEST(NetStream, MessageForms) {
  const std::vector<uint8_t> payload(37, 5);
  const auto data = NetEncodeStreamData(0xF0F0, 3, payload.data(), 37);
  EXPECT_EQ(data.size(), 37u + 13);
  EXPECT_EQ(NetEncodeStreamOpen(0xF0F0, 100, NetEncodeStreamData(0xF0F0, 0, payload.data(), 37)).size(), 37u + 23);
  EXPECT_EQ(NetEncodeStreamContinue(0xF0F0, 0, 100, NetEncodeStreamData(0xF0F0, 100, payload.data(), 37)).size(), 37u + 27);
  EXPECT_EQ(NetEncodeLostRequest(0xF0F0, {9}).size(), 10u);
  EXPECT_EQ(NetEncodeWindowConfirm(0xF0F0, 0, 100).size(), 14u);
  NetStreamMessage m;
  ASSERT_TRUE(NetDecodeStreamMessage(data.data(), uint32_t(data.size()), &m, nullptr));
  EXPECT_EQ(m.type, 1u);
  EXPECT_EQ(m.streamId, 0xF0F0);
  EXPECT_EQ(m.data.number, 3u);
  EXPECT_EQ(m.data.payloadSize, 37u);

  // Deflated chunks come back whole; a chunk never takes more than the limit.
  const auto big = RandomBytes(100000, 1);
  std::vector<uint8_t> chunk, back;
  uint32_t taken = 0;
  ASSERT_TRUE(NetStreamDeflate(big.data(), uint32_t(big.size()), 8192, &chunk, &taken));
  EXPECT_LE(chunk.size(), 8192u + 1024);
  EXPECT_GT(taken, 7000u);
  ASSERT_TRUE(NetStreamInflate(chunk.data(), uint32_t(chunk.size()), kNetStreamMaxInflated, &back));
  EXPECT_EQ(back, std::vector<uint8_t>(big.begin(), big.begin() + taken));
  const std::vector<uint8_t> zeros(1 << 20, 0);
  ASSERT_TRUE(NetStreamDeflate(zeros.data(), uint32_t(zeros.size()), 8192, &chunk, &taken));
  EXPECT_EQ(taken, kNetStreamChunkInput) << "highly compressible input is cut to what a reader inflates";
}

TEST(NetStream, DamagedMessagesAreRefused) {
  const std::vector<uint8_t> payload(10, 1);
  const auto one = NetEncodeStreamData(0xF0F0, 0, payload.data(), 10);
  const auto open = NetEncodeStreamOpen(0xF0F0, 100, one);
  const auto cont = NetEncodeStreamContinue(0xF0F0, 0, 100, NetEncodeStreamData(0xF0F0, 100, payload.data(), 10));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto with = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  const std::vector<Case> cases = {
      {"envelope only", {1, 0}},
      {"data without trailing byte", cut(one, one.size() - 1)},
      {"data size larger than the message", with(one, 4, 200)},
      {"data payload over the limit", with(with(one, 5, 0xFF), 6, 0xFF)},
      {"open with window 0", with(with(open, 6, 0), 7, 0)},
      {"open with a huge window", with(open, 9, 0x7F)},
      {"open carrying packet 1", with(open, 18, 1)},
      {"open carrying another stream", with(open, 12, 0x11)},
      {"open carrying a non-data packet", with(open, 10, 2)},
      {"open shorter than its header", cut(open, 8)},
      {"continuation not at the new window", with(cont, 10, 99)},
      {"lost request without numbers", NetEncodeLostRequest(1, {})},
      {"lost request with a count past the end", with(NetEncodeLostRequest(1, {5}), 4, 2)},
      {"confirmation of 13 bytes", cut(NetEncodeWindowConfirm(1, 0, 100), 13)},
      {"type 3", {3, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    NetStreamMessage m;
    const char* why = nullptr;
    EXPECT_FALSE(NetDecodeStreamMessage(c.bytes.data(), uint32_t(c.bytes.size()), &m, &why)) << c.name;
    EXPECT_NE(why, nullptr) << c.name;
  }
  // Inflating refuses damage and bombs.
  std::vector<uint8_t> out;
  EXPECT_FALSE(NetStreamInflate(payload.data(), 10, 1000, &out));
  std::vector<uint8_t> chunk;
  uint32_t taken = 0;
  const std::vector<uint8_t> zeros(60000, 0);
  ASSERT_TRUE(NetStreamDeflate(zeros.data(), 60000, 8192, &chunk, &taken));
  EXPECT_FALSE(NetStreamInflate(chunk.data(), uint32_t(chunk.size()), 1000, &out));
  EXPECT_FALSE(NetStreamInflate(chunk.data(), uint32_t(chunk.size() - 3), 100000, &out)) << "cut short";
}

TEST(NetStream, TargetPaths) {
  struct Case {
    const char* name;
    const char* target;  // "" refused
  };
  const std::string longName(kNetFileMaxName + 1, 'a');
  const Case cases[] = {
      {"Levels\\Map.lnd", "Download\\Levels\\Map.lnd"},
      {"Mods\\M\\a.txt", "Download\\Mods\\M\\a.txt"},
      {"Mods\\Parameters\\evil.par", "Download\\Mods\\Parameters\\evil.par"},
      {"Downloadx\\y.txt", "Download\\Downloadx\\y.txt"},
      {"readme.txt", "Download\\readme.txt"},
      {"Scripts\\Gametypes\\Hunt.zco", "Download\\Scripts\\Gametypes\\Hunt.zco"},
      {"Download\\InternetTemp\\DynamicConnect1.sav", "Download\\InternetTemp\\DynamicConnect1.sav"},
      {"Levels/Map.lnd", "Download\\Levels\\Map.lnd"},
      {"Other\\notes.txt", "Download\\Other\\notes.txt"},
      {"..\\evil.txt", ""},
      {"Mods\\..\\..\\evil.txt", ""},
      {"Download\\..\\Settings.cfg", ""},
      {"Levels\\..\\..\\x.lnd", ""},
      {"\\etc\\passwd", ""},
      {"/etc/passwd", ""},
      {"C:\\Windows\\x.dll", ""},
      {"C:x.txt", ""},
      {"a\x01.txt", ""},
      {"a\nb.txt", ""},
      {"Mods\\\\a.txt", ""},
      {"Mods\\.\\a.txt", ""},
      {"trailing.", ""},
      {"", ""},
      {longName.c_str(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NetFileTargetName(c.name), c.target) << c.name;
}

// Gaps are asked for after a delay, a filled gap cancels its request, an
// unknown stream asks for its opener, a full window is confirmed.
TEST(NetStream, ReceiverRequestsAndConfirms) {
  Pipe pipe(0);
  CNetStreams& b = pipe.B();
  auto packet = [](uint32_t n) {
    const uint8_t byte = uint8_t(n);
    std::vector<uint8_t> chunk;
    uint32_t taken = 0;
    NetStreamDeflate(&byte, 1, 8192, &chunk, &taken);
    return NetEncodeStreamData(0x0101, n, chunk.data(), uint32_t(chunk.size()));
  };
  auto sent = [&](uint32_t type) {
    int n = 0;
    for (const auto& m : pipe.m_queue) n += uint32_t(m.bytes[0] | m.bytes[1] << 8) == type;
    return n;
  };
  // A data packet before the opener: the stream waits and asks for packet 0.
  const auto p1 = packet(1);
  b.OnPacket(kA, p1.data(), uint32_t(p1.size()));
  ASSERT_NE(b.FindInStream(kA, 0x0101), nullptr);
  EXPECT_FALSE(b.FindInStream(kA, 0x0101)->Valid());
  ASSERT_EQ(sent(6), 1);
  EXPECT_EQ(pipe.m_queue.back().bytes.size(), 10u);
  pipe.m_queue.clear();
  // The opener with a window of 4 takes the queued packet too.
  const auto open = NetEncodeStreamOpen(0x0101, 4, packet(0));
  b.OnPacket(kA, open.data(), uint32_t(open.size()));
  CInNet* in = b.FindInStream(kA, 0x0101);
  ASSERT_TRUE(in->Valid());
  in->m_hasReader = true;  // this test reads it
  EXPECT_EQ(in->Available(), 2u);
  // Slot 3 without slot 2: a request after 4 polls, cancelled when 2 comes.
  const auto p3 = packet(3);
  b.OnPacket(kA, p3.data(), uint32_t(p3.size()));
  EXPECT_EQ(in->m_countdown[2], 4);
  for (int i = 0; i < 3; ++i) in->OnTimer();
  EXPECT_EQ(sent(6), 0);
  in->OnTimer();
  ASSERT_EQ(sent(6), 1);
  pipe.m_queue.clear();
  const auto p2 = packet(2);
  b.OnPacket(kA, p2.data(), uint32_t(p2.size()));
  EXPECT_EQ(in->m_countdown[2], -1);
  // All four in: confirmed at once and four times more.
  EXPECT_EQ(sent(7), 1);
  EXPECT_TRUE(in->Waiting());
  for (int i = 0; i < 6; ++i) in->OnTimer();
  EXPECT_EQ(sent(7), 5);
  // A repeat of the confirmed window means the confirmation was lost.
  b.OnPacket(kA, p2.data(), uint32_t(p2.size()));
  EXPECT_EQ(sent(7), 6);
  // The reader reads in order; exact reads never return part.
  uint8_t buffer[8];
  uint32_t size = 5;
  EXPECT_EQ(in->Read(buffer, &size, true), 0);
  EXPECT_EQ(size, 4u);
  size = 3;
  ASSERT_EQ(in->Read(buffer, &size, true), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0, 1, 2}));
  // The next window keeps the unread byte of this one first.
  const auto p4 = NetEncodeStreamContinue(0x0101, 0, 4, packet(4));
  b.OnPacket(kA, p4.data(), uint32_t(p4.size()));
  EXPECT_EQ(in->m_windowFirst, 4u);
  size = 2;
  ASSERT_EQ(in->Read(buffer, &size, true), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 2), (std::vector<uint8_t>{3, 4}));
  // A continuation for another window is dropped.
  const auto wrong = NetEncodeStreamContinue(0x0101, 0, 4, packet(4));
  b.OnPacket(kA, wrong.data(), uint32_t(wrong.size()));
  EXPECT_EQ(in->m_windowFirst, 4u);
  // Senders without a slot are not heard.
  EXPECT_EQ(b.OnPacket(0x00400099, open.data(), uint32_t(open.size())), 0);
  // A peer opens a few streams, not more.
  for (uint16_t id = 1; id < 10; ++id) {
    const auto more = NetEncodeStreamOpen(id, 4, NetEncodeStreamData(id, 0, p1.data() + 12, uint32_t(p1.size() - 13)));
    b.OnPacket(kA, more.data(), uint32_t(more.size()));
  }
  EXPECT_NE(b.FindInStream(kA, 3), nullptr) << "0x0101, 1, 2 and 3";
  EXPECT_EQ(b.FindInStream(kA, 4), nullptr);
}

// The sender's window: type 2 first, type 5 after a confirmed window, and a
// confirmation matching either bound moves it.
TEST(NetStream, SenderWindow) {
  Pipe pipe(0);
  COutNet* out = new COutNet(&pipe.A(), 8192, kB, 0x0202, 3);
  pipe.A().RegisterOut(out);
  const uint8_t byte = 1;
  auto put = [&] {
    uint32_t size = 1;
    EXPECT_EQ(out->WriteChunk(&byte, &size), 1);
    return out->Flush();
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(put(), 1);
  EXPECT_TRUE(out->IsWindowFull());
  EXPECT_EQ(put(), 0);
  ASSERT_EQ(pipe.m_queue.size(), 3u);
  EXPECT_EQ(pipe.m_queue[0].bytes[0], 2);
  EXPECT_EQ(pipe.m_queue[1].bytes[0], 1);
  EXPECT_EQ(out->OnConfirmLastPackets(7, 9), 0) << "another window";
  EXPECT_EQ(out->OnConfirmLastPackets(0, 99), 1) << "the first bound matches";
  EXPECT_EQ(out->m_windowFirst, 3u);
  pipe.m_queue.clear();
  EXPECT_EQ(put(), 1);
  ASSERT_EQ(pipe.m_queue.size(), 1u);
  NetStreamMessage m;
  ASSERT_TRUE(NetDecodeStreamMessage(pipe.m_queue[0].bytes.data(), uint32_t(pipe.m_queue[0].bytes.size()), &m, nullptr));
  EXPECT_EQ(m.type, 5u);
  EXPECT_EQ(m.oldFirst, 0u);
  EXPECT_EQ(m.newFirst, 3u);
  // Requests outside the window answer nothing; inside they re-send.
  pipe.m_queue.clear();
  const auto request = NetEncodeLostRequest(0x0202, {0, 3, 9});
  pipe.A().OnControl(kB, request.data(), uint32_t(request.size()));
  EXPECT_EQ(pipe.m_queue.size(), 1u);
}

TEST(NetStream, FilesArriveWholeThroughALossyPipe) {
  Pipe pipe(0.10);
  Arrivals arrived;
  pipe.B().m_callbacks = {&arrived, nullptr, nullptr, Arrivals::Add};
  const auto big = RandomBytes(5 << 20, 3);
  Source("Levels\\Big.lnd", big);
  pipe.B().ExpectFile(kA, "lnd");
  for (int i = 0; i < 2; ++i) pipe.B().ExpectFile(kA, "txt");
  const std::vector<uint8_t> text = {'h', 'i'};
  Source("readme.txt", text);
  Source("empty.txt", {});
  ASSERT_EQ(pipe.A().SendFile(kB, "Levels\\Big.lnd"), 1);
  EXPECT_EQ(pipe.A().SendFile(kB, "readme.txt"), 0) << "queued behind the first";
  EXPECT_EQ(pipe.A().SendFile(kB, "empty.txt"), 0);
  ASSERT_TRUE(pipe.RunUntil([&] { return arrived.names.size() == 3; }));
  EXPECT_EQ(arrived.names, (std::vector<std::string>{"Download\\Levels\\Big.lnd", "Download\\readme.txt", "Download\\empty.txt"}));
  EXPECT_TRUE(Received(1, "Download\\Levels\\Big.lnd") == big) << "5 MB under 10 % loss arrive byte for byte";
  EXPECT_EQ(Received(1, "Download\\readme.txt"), text);
  EXPECT_TRUE(Received(1, "Download\\empty.txt").empty());
  EXPECT_GT(pipe.A().FindOutStream(kB, kNetFileStreamId)->m_resent, 0u);
  // A file is sent once per peer; a second one of the same name is numbered.
  EXPECT_EQ(pipe.A().SendFile(kB, "readme.txt"), 0);
  pipe.A().ExpectFile(kB, "txt");
  EXPECT_EQ(pipe.B().SendFile(kA, "readme.txt"), 1) << "the other direction is another stream";
  ASSERT_TRUE(pipe.RunUntil([&] { return pipe.A().Idle(); }));
  // Numbered names: Map.lnd, Map_1.lnd.
  Source("Levels\\Map.lnd", text);
  Source("Other\\Map.lnd", text);
  for (int i = 0; i < 2; ++i) pipe.B().ExpectFile(kA, "lnd");
  pipe.A().SendFile(kB, "Levels\\Map.lnd");
  pipe.A().SendFile(kB, "Other\\Map.lnd");
  ASSERT_TRUE(pipe.RunUntil([&] { return arrived.names.size() == 5; }));
  EXPECT_EQ(arrived.names[3], "Download\\Levels\\Map.lnd");
  EXPECT_EQ(arrived.names[4], "Download\\Levels\\Map_1.lnd");
}

// Records a peer could send: unsafe names, oversized headers, a full set of
// numbered names. Each is refused and the next file still arrives.
TEST(NetStream, UnsafeFilesAreRefused) {
  Pipe pipe(0);
  Arrivals arrived;
  pipe.B().m_callbacks = {&arrived, nullptr, nullptr, Arrivals::Add};
  COutNet* out = new COutNet(&pipe.A(), 8192, kB, kNetFileStreamId, 100);
  pipe.A().RegisterOut(out);
  auto record = [](const std::string& name, uint32_t size, uint32_t nameLength) {
    std::vector<uint8_t> r;
    for (uint32_t v : {1u, size, 0u, nameLength})
      for (int i = 0; i < 4; ++i) r.push_back(uint8_t(v >> (8 * i)));
    r.insert(r.end(), name.begin(), name.end());
    r.resize(r.size() + size, 'x');
    return r;
  };
  std::vector<uint8_t> all;
  for (const auto& part : {record("..\\..\\evil.txt", 5, 14), record("C:\\evil.txt", 3, 11),
                           record("/abs.txt", 2, 8), record("ok.txt", 4, 6)})
    all.insert(all.end(), part.begin(), part.end());
  // A name length over the limit is skipped with its bytes.
  const auto longName = record(std::string(300, 'n'), 7, 300);
  all.insert(all.end(), longName.begin(), longName.end());
  // An empty file refused for its name, then a shorter name: the refused
  // name is not kept (its length once made the next read overrun the stack).
  for (const auto& part : {record("..\\" + std::string(200, 'q') + ".txt", 0, 207), record("x.txt", 60000, 5)})
    all.insert(all.end(), part.begin(), part.end());
  const auto last = record("last.txt", 1, 8);
  all.insert(all.end(), last.begin(), last.end());
  for (int i = 0; i < 8; ++i) pipe.B().ExpectFile(kA, "txt");
  out->m_record = all;
  out->m_busy = 1;
  out->m_currentFile = "crafted";
  out->m_routine = COutNet::ROUTINE_PROGRESS;
  out->SendProgress();
  ASSERT_TRUE(pipe.RunUntil([&] { return arrived.names.size() == 3; }, 2000));
  EXPECT_EQ(arrived.names, (std::vector<std::string>{"Download\\ok.txt", "Download\\x.txt", "Download\\last.txt"}));
  EXPECT_EQ(Received(1, "Download\\x.txt"), std::vector<uint8_t>(60000, 'x'));
  EXPECT_EQ(pipe.B().m_refusedFiles, 5u);
  EXPECT_FALSE(std::filesystem::exists(ztest::TempDir() + "/evil.txt"));
  EXPECT_EQ(Received(1, "Download\\ok.txt"), std::vector<uint8_t>(4, 'x'));

  // Every numbered name taken: the file is refused, nothing is overwritten.
  ztest::WriteFile("out1/Download/full.txt", {'k'});
  for (int n = 1; n < int(kNetFileNameTries); ++n) ztest::WriteFile("out1/Download/full_" + std::to_string(n) + ".txt", {'k'});
  Source("full.txt", {'n', 'e', 'w'});
  pipe.A().SendFile(kB, "full.txt");
  ASSERT_TRUE(pipe.RunUntil([&] { return pipe.B().m_refusedFiles == 6; }, 2000));
  EXPECT_EQ(Received(1, "Download\\full_99.txt"), std::vector<uint8_t>{'k'});
  EXPECT_EQ(arrived.names.size(), 3u);

  // A record of another kind ends the stream's files.
  COutNet* other = new COutNet(&pipe.B(), 8192, kA, kNetFileStreamId, 100);
  pipe.B().RegisterOut(other);
  other->m_record = {2, 0, 0, 0, 1, 2, 3};
  other->m_busy = 1;
  other->m_routine = COutNet::ROUTINE_PROGRESS;
  other->SendProgress();
  pipe.RunUntil([&] { return pipe.A().m_refusedFiles == 1; }, 200);
  EXPECT_EQ(pipe.A().m_refusedFiles, 1u);
}

// A peer pushes files nobody asked for: each is refused with its bytes
// skipped, nothing lands in the output folder or beside it; an asked-for
// file of the same stream still arrives, once per request, and requests
// are bounded.
TEST(NetStream, OnlyFilesAskedForAreTaken) {
  Pipe pipe(0);
  Arrivals arrived;
  pipe.B().m_callbacks = {&arrived, nullptr, nullptr, Arrivals::Add};
  const auto bulk = RandomBytes(300000, 5);
  Source("Downloadx\\y.txt", bulk);
  Source("Mods\\Parameters\\evil.par", bulk);
  Source("Levels\\Asked.lnd", {'l'});
  Source("Levels\\Second.lnd", {'2'});
  pipe.B().ExpectFile(kA, "lnd");
  pipe.A().SendFile(kB, "Downloadx\\y.txt");
  pipe.A().SendFile(kB, "Mods\\Parameters\\evil.par");
  pipe.A().SendFile(kB, "Levels\\Asked.lnd");
  pipe.A().SendFile(kB, "Levels\\Second.lnd");
  ASSERT_TRUE(pipe.RunUntil([&] { return pipe.A().Idle() && pipe.B().m_refusedFiles == 3; }, 20000));
  pipe.RunUntil([] { return false; }, 50);
  EXPECT_EQ(arrived.names, std::vector<std::string>{"Download\\Levels\\Asked.lnd"}) << "the second level was not asked for";
  EXPECT_EQ(pipe.B().FilePermits(), 0u);
  namespace fs = std::filesystem;
  const fs::path out = ztest::TempDir() + "/out1";
  EXPECT_FALSE(fs::exists(out / "Downloadx"));
  EXPECT_FALSE(fs::exists(out / "Mods"));
  EXPECT_FALSE(fs::exists(out / "Download" / "Downloadx"));
  EXPECT_FALSE(fs::exists(out / "Download" / "Mods"));
  // A permit names its peer; requests waiting at once are bounded.
  EXPECT_EQ(pipe.B().ExpectFile(kB, "lnd"), 1);
  EXPECT_FALSE(pipe.B().TakeFilePermit(kA, "Levels\\Map.lnd"));
  EXPECT_FALSE(pipe.B().TakeFilePermit(kB, "Levels\\Map.zco"));
  EXPECT_TRUE(pipe.B().TakeFilePermit(kB, "Levels\\MAP.LND"));
  for (size_t i = 0; i < kNetFileMaxPermits; ++i) EXPECT_EQ(pipe.B().ExpectFile(kA, "lnd"), 1);
  EXPECT_EQ(pipe.B().ExpectFile(kA, "lnd"), 0);
  // A peer that leaves takes its permits along.
  pipe.B().InStreamsClosePeer(kA);
  EXPECT_EQ(pipe.B().FilePermits(), 0u);
}

// Two sessions on 127.0.0.1, 10 % of all datagrams lost: a file arrives
// byte for byte.
TEST(NetStream, FileOverSessionsUnderLoss) {
  CRegistryKeyPair("Network").WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0);
  const GUID base = {0x0A0B0C0E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const GUID print = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  NetPeerOptions options;
  options.bindAddress = "127.0.0.1";
  options.timeoutMinMs = 30000;
  options.timeoutMaxMs = 60000;
  options.linkTimeoutMs = 15000;
  options.admitTimeoutMs = 15000;
  options.enumRetryMs = 60;
  CNetStreams hostStreams, guestStreams;  // outlive the sessions
  CNetSession host, guest;
  Arrivals arrived;
  for (CNetSession* s : {&host, &guest}) {
    s->SetPeerOptions(options);
    ASSERT_EQ(s->Init(1), 1);
    s->SelectServiceProvider(0);
    s->SetApplicationGuid(base, print);
  }
  hostStreams.Attach(&host);
  guestStreams.Attach(&guest);
  hostStreams.m_sourceDir = ztest::TempDir() + "/src";
  guestStreams.m_outputDir = ztest::TempDir() + "/sessionout";
  guestStreams.m_callbacks = {&arrived, nullptr, nullptr, Arrivals::Add};
  ASSERT_EQ(host.Host(u"game", u"host", nullptr, 0, 0), 1);
  const uint8_t described[1] = {1};
  ASSERT_EQ(host.SetHostApplicationData(described, 1), 1);
  ASSERT_EQ(guest.SetupClient("127.0.0.1", host.m_peer->BoundPort(), nullptr, u"guest", nullptr, 0), 1);
  ASSERT_EQ(guest.EnumHosts(), 1);
  auto pump = [&](auto done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      host.ProcessMessages();
      guest.ProcessMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  ASSERT_TRUE(pump([&] { return host.SlotOfDpnid(guest.m_localDpnid) >= 0 && (guest.m_flags & NET_CONNECTED); }, 20000));
  ASSERT_TRUE(pump([&] { return guest.SlotOfDpnid(host.m_localDpnid) >= 0; }, 5000));
  NetFaults lossy;
  lossy.loss = 0.10;
  lossy.seed = 11;
  host.m_peer->SetFaults(lossy);
  lossy.seed = 12;
  guest.m_peer->SetFaults(lossy);
  // The 5 MB case runs through the pipe above; here 1 MB keeps it short.
  const auto big = RandomBytes(1 << 20, 9);
  Source("Levels\\Session.lnd", big);
  guest.Lock();
  guestStreams.ExpectFile(host.m_localDpnid, "lnd");
  guest.Unlock();
  host.Lock();
  ASSERT_EQ(hostStreams.SendFile(guest.m_localDpnid, "Levels\\Session.lnd"), 1);
  host.Unlock();
  ASSERT_TRUE(pump([&] { return !arrived.names.empty(); }, 60000));
  std::string path = ztest::TempDir() + "/sessionout/Download/Levels/Session.lnd";
  EXPECT_TRUE(ztest::ReadFile(path) == big);
  guest.Close();
  host.Close();
}

}  // namespace net_stream_test
