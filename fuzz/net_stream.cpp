// libFuzzer target for what the reliable streams read from peers: the first
// byte picks the reader: 0 stream messages (types 1, 2, 5, 6, 7; the input
// is cut into messages at 16-bit lengths) into one session's stream
// registry, 1 the bytes a file stream carries (transfer records) sent
// through a sending stream into the file receiver, which writes below a
// temporary output folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/net_stream.h"

namespace net_stream_fuzz {

constexpr DPNID kA = 0x00400001, kB = 0x00400002;

struct End {
  CNetSession session;
  CNetStreams streams;
  DPNID id = 0;
};

std::deque<std::pair<DPNID, std::vector<uint8_t>>>& Queue() {
  static std::deque<std::pair<DPNID, std::vector<uint8_t>>> queue;
  return queue;
}

std::string& Folder() {
  static std::string folder = std::filesystem::temp_directory_path().string() + "/fuzz_net_stream_" + std::to_string(getpid());
  return folder;
}

// Two stream ends joined by a lossless in-memory pipe.
End* Ends() {
  static End* ends = [] {
    fuzzsupport::Quiet();
    End* e = new End[2];
    for (int i = 0; i < 2; ++i) {
      e[i].id = i == 0 ? kA : kB;
      for (int s = 0; s < 2; ++s) {
        e[i].session.m_slots[s].dpnid = s == 0 ? kA : kB;
        e[i].session.m_slots[s].flags = SLOT_ACTIVE;
        e[i].session.m_mapDPID2Slot[s == 0 ? kA : kB] = s;
      }
      e[i].streams.Attach(&e[i].session);
      e[i].streams.m_pipeContext = &e[i];
      e[i].streams.m_pipe = [](void* c, DPNID to, const std::vector<uint8_t>& bytes) {
        (void)c;
        if (Queue().size() < 4096) Queue().emplace_back(to, bytes);
      };
      e[i].streams.m_outputDir = Folder() + "/out";
    }
    return e;
  }();
  return ends;
}

void Deliver(End* e, DPNID from, DPNID to, const std::vector<uint8_t>& bytes) {
  CNetStreams& s = to == kA ? e[0].streams : e[1].streams;
  const uint32_t type = bytes.size() >= 2 ? uint32_t(bytes[0] | bytes[1] << 8) : 0;
  if (type == 6 || type == 7) s.OnControl(from, bytes.data(), uint32_t(bytes.size()));
  else s.OnPacket(from, bytes.data(), uint32_t(bytes.size()));
}

void Pump(End* e, int passes) {
  for (int i = 0; i < passes && !Queue().empty(); ++i) {
    auto list = std::move(Queue());
    Queue().clear();
    for (auto& m : list) Deliver(e, m.first == kA ? kB : kA, m.first, m.second);
    e[0].streams.OnTimer();
    e[1].streams.OnTimer();
  }
  Queue().clear();
}

}  // namespace net_stream_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace net_stream_fuzz;
  if (size < 1) return 0;
  End* e = Ends();
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  if (data[0] % 2 == 0) {
    NetStreamMessage m;
    for (size_t at = 0; at + 2 <= n;) {
      const size_t length = std::min<size_t>(size_t(body[at] | body[at + 1] << 8), n - at - 2);
      NetDecodeStreamMessage(body + at + 2, uint32_t(length), &m, nullptr);
      Deliver(e, kA, kB, std::vector<uint8_t>(body + at + 2, body + at + 2 + length));
      at += 2 + length;
    }
    Pump(e, 8);
  } else {
    // The bytes go out as one record through A's file stream to B, which
    // asked A for files of the kinds the program asks for (and plain ones).
    for (const char* kind : {"lnd", "sav", "txt", "bin"}) e[1].streams.ExpectFile(kA, kind);
    COutNet* out = new COutNet(&e[0].streams, kNetStreamChunk, kB, kNetFileStreamId, 4);
    e[0].streams.RegisterOut(out);
    out->m_record.assign(body, body + n);
    out->m_busy = 1;
    out->m_routine = COutNet::ROUTINE_PROGRESS;
    out->SendProgress();
    for (int i = 0; i < 200 && !Queue().empty(); ++i) {
      Pump(e, 1);
      e[0].streams.OnTimer();
    }
  }
  // Each input starts from fresh streams and an empty folder.
  e[0].streams.OutStreamsCloseAll();
  e[0].streams.InStreamsCloseAll();
  e[1].streams.OutStreamsCloseAll();
  e[1].streams.InStreamsCloseAll();
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  return 0;
}
