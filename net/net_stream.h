// Reliable streams over the session's unguaranteed messages (types 1, 2, 5,
// 6 and 7) and the file transfer built on them. See docs/network.md
// "Reliable streams and file transfer".
//
// `CNetStreams` holds both registries of one session (outgoing `COutNet`
// and incoming `CInNet` streams by peer and stream id) and is polled once per
// processing pass. `NetStreams` is the program's, attached to `NetSession`
// by NetStreamsInstall. Everything runs under the session lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/net_session.h"

constexpr uint16_t kNetFileStreamId = 0xF0F0;
constexpr int32_t kNetStreamChunk = 8192;        // compressed bytes per packet
constexpr int32_t kNetStreamWindow = 100;        // packets per window
constexpr uint32_t kNetStreamMaxWindow = 256;    // largest window taken from a peer
constexpr size_t kNetStreamsPerPeer = 4;         // incoming streams one peer may open
constexpr uint32_t kNetStreamMaxPayload = 16384; // compressed payload a reader takes
constexpr uint32_t kNetStreamMaxInflated = 65536;// inflated bytes of one packet
constexpr uint32_t kNetStreamChunkInput = 65536; // input bytes one packet takes at most
constexpr uint32_t kNetStreamQueueLimit = 1024;  // packets waiting for a window
constexpr uint32_t kNetFileMaxName = 259;        // bytes of a received file name
constexpr uint32_t kNetFileMaxSize = 256u << 20; // largest file received
constexpr uint32_t kNetFileMaxQueued = 1024;     // names waiting per destination
constexpr size_t kNetFileMaxPermits = 16;        // files asked for and not yet begun
constexpr int kNetFileNameTries = 100;           // numbered names tried before a file is refused
constexpr int32_t kNetStreamFinalResends = 8;    // tries of the last packet after a stream's end

// Decoded stream messages (pointers into the message).
struct NetStreamData {       // type 1
  uint16_t streamId = 0;
  uint32_t number = 0;
  const uint8_t* payload = nullptr;
  uint32_t payloadSize = 0;
  const uint8_t* packet = nullptr;  // the whole type-1 packet
  uint32_t packetSize = 0;
};
struct NetStreamMessage {
  uint32_t type = 0;  // 1, 2, 5, 6 or 7
  uint16_t streamId = 0;
  uint32_t window = 0;             // type 2
  uint32_t oldFirst = 0, newFirst = 0;  // type 5; type 7: first, end
  NetStreamData data;              // types 1, 2, 5
  std::vector<uint32_t> numbers;   // type 6
};
// Reads one stream message; false (with a reason) when it does not fit.
bool NetDecodeStreamMessage(const uint8_t* bytes, uint32_t size, NetStreamMessage* out, const char** why);
std::vector<uint8_t> NetEncodeStreamData(uint16_t streamId, uint32_t number, const uint8_t* payload, uint32_t size);
std::vector<uint8_t> NetEncodeStreamOpen(uint16_t streamId, uint32_t window, const std::vector<uint8_t>& data);
std::vector<uint8_t> NetEncodeStreamContinue(uint16_t streamId, uint32_t oldFirst, uint32_t newFirst,
                                             const std::vector<uint8_t>& data);
std::vector<uint8_t> NetEncodeLostRequest(uint16_t streamId, const std::vector<uint32_t>& numbers);
std::vector<uint8_t> NetEncodeWindowConfirm(uint16_t streamId, uint32_t first, uint32_t end);
// Deflates (level 6) what fits one packet of at most maxChunk compressed
// bytes; *taken: input bytes used. Inflates a payload (false past `limit`).
bool NetStreamDeflate(const uint8_t* data, uint32_t size, int32_t maxChunk, std::vector<uint8_t>* out, uint32_t* taken);
bool NetStreamInflate(const uint8_t* data, uint32_t size, uint32_t limit, std::vector<uint8_t>* out);

// Where a received file goes below the output folder (relative name, "\"
// separators); empty when the name is refused (absolute, drive, "..",
// control characters, over the length limit).
std::string NetFileTargetName(const char* name);

class CNetStreams;

// Sending end of one stream.
class COutNet : public CNetSendCompletion {
 public:
  COutNet(CNetStreams* owner, int32_t maxChunk, DPNID peer, uint16_t streamId, int32_t window);
  ~COutNet() override;
  // Streams live as long as their registry (completions may still name a
  // closed one).
  void AddRef() override {}
  void Release() override {}
  void SetSendResult(HRESULT_NET) override {}
  int CompletesOnNetworkThread() override { return 1; }
  void OnSendCompleted(CNetPeer*) override;

  int WriteChunk(const uint8_t* data, uint32_t* size);
  int Flush();
  bool IsWindowFull() const { return m_lastPacket + 1 - m_windowFirst == uint32_t(m_window); }
  int OnConfirmLastPackets(uint32_t first, uint32_t end);
  int ReplyPacket(uint32_t number, bool low);
  void Close();
  int OnTimer();

  // File sending (net_file_transfer.cpp).
  enum Routine { ROUTINE_NONE, ROUTINE_PROGRESS, ROUTINE_FINISHED };
  int RunRoutine();
  int SendProgress();
  int SendFinished();

  CNetStreams* m_owner;
  int32_t m_maxChunk;
  int32_t m_window;
  uint16_t m_streamId;
  DPNID m_peer;
  uint32_t m_windowFirst = 0;
  uint32_t m_lastPacket = 0xFFFFFFFF;
  std::vector<std::vector<uint8_t>> m_packets;
  std::vector<uint8_t> m_pending;
  int32_t m_active = 0;
  uint32_t m_lastActivity = 0;  // ms; 0 until the first send
  uint32_t m_lastResend = 0;     // ms of the newest packet, confirmation or resend
  uint32_t m_quietResendMs = 250;  // quiet time before the last packet goes again
  int32_t m_budget = 65536;
  int32_t m_finalResends = 0;
  Routine m_routine = ROUTINE_NONE;
  // File state.
  int32_t m_busy = 0;
  std::string m_currentFile;
  std::vector<std::string> m_sentFiles;
  std::vector<std::string> m_queue;
  std::vector<uint8_t> m_record;  // the transfer record being sent
  uint32_t m_offset = 0;
  // Figures.
  uint32_t m_resent = 0;
};

// Receiving end of one stream.
class CInNet {
 public:
  CInNet(CNetStreams* owner, uint16_t streamId, uint32_t window, bool valid, DPNID peer);
  ~CInNet();
  void Reset(uint32_t window);
  int Recv(const NetStreamData& packet);
  int Read(uint8_t* buffer, uint32_t* size, bool exact);
  bool IsRestReceived() const;
  // Bytes readable in order from the read position.
  uint32_t Available() const;
  void DrainQueue();
  void Close();
  int OnTimer();
  void DelayedReply(uint32_t number, int32_t delay);
  int RequestLostPackets();
  int RequestLostPacketNow(uint32_t number);
  int ConfirmReceivedPackets(int repeat);
  int UpdatePacketRange(uint32_t oldFirst, uint32_t newFirst);
  bool Valid() const { return (m_flags & 4) != 0; }
  bool Waiting() const { return (m_flags & 8) != 0; }
  bool IsNew(uint32_t number) const;
  // The delivery routine: the file receiver.
  int Deliver();
  void FinishFile();

  CNetStreams* m_owner;
  uint16_t m_streamId;
  uint32_t m_window = 0;
  uint32_t m_readSlot = 0, m_readOffset = 0;
  uint32_t m_windowFirst = 0;
  std::vector<std::vector<uint8_t>> m_data;
  std::vector<uint8_t> m_received;
  std::vector<int32_t> m_countdown;
  uint32_t m_flags = 0;
  DPNID m_peer;
  int32_t m_confirmRepeats = 0;
  uint32_t m_confirmedFirst = 0;
  std::vector<std::vector<uint8_t>> m_queue;  // packets waiting (copies)
  std::vector<uint8_t> m_carry;  // unread bytes of windows gone by
  bool m_draining = false;
  bool m_receiverInstalled = false;
  bool m_hasReader = false;  // unread bytes of a window are kept for it
  // File receive state.
  struct Receive;
  std::unique_ptr<Receive> m_file;
};

// Calls of the file transfer into the program (every entry may be null).
struct NetFileCallbacks {
  void* context = nullptr;
  void (*sendProgress)(void* context, DPNID peer, uint32_t done, uint32_t total) = nullptr;
  void (*receiveProgress)(void* context, DPNID peer, uint32_t done, uint32_t total) = nullptr;
  // A file arrived: the sender's slot (-1 unknown), its name in the file
  // index (relative to the output folder).
  void (*received)(void* context, int slot, const char* name) = nullptr;
};

class CNetStreams : public CNetCallback {
 public:
  CNetStreams();
  ~CNetStreams() override;
  // Plugs into the session (types 1, 2, 5, 6, 7, the timer list, players
  // leaving, the session's close).
  void Attach(CNetSession* session);
  void Detach();
  int IsActive() override { return 1; }
  int OnTimer() override;

  COutNet* FindOutStream(DPNID peer, uint16_t id) const;
  CInNet* FindInStream(DPNID peer, uint16_t id) const;
  int OnPacket(DPNID peer, const uint8_t* bytes, uint32_t size);
  int OnControl(DPNID peer, const uint8_t* bytes, uint32_t size);
  void OutStreamsClosePeer(DPNID peer);
  void InStreamsClosePeer(DPNID peer);
  void OutStreamsCloseAll();
  void InStreamsCloseAll();
  // Frees closed outgoing streams; only when no send can complete any more.
  void FreeClosedStreams();
  void RegisterOut(COutNet* stream);
  void RegisterIn(std::unique_ptr<CInNet> stream);

  // Registers a stream made with new; the registry owns it from then on.
  // Starts or queues one file for a peer: 1 when it started sending.
  int SendFile(DPNID peer, const char* name);
  // Every file in flight to or from anyone is done.
  bool Idle() const;
  // This machine asked `from` for one file with that extension ("lnd",
  // "sav"): the next such record from it is taken, and only such records
  // are. 0 when kNetFileMaxPermits already wait.
  int ExpectFile(DPNID from, const char* extension);
  // A record's name arrived: true (and the permit is used up) when it was asked for.
  bool TakeFilePermit(DPNID from, const std::string& name);
  size_t FilePermits() const { return m_permits.size(); }

  // Sending: through the session's peer, or the test pipe when set.
  int Send(DPNID to, const std::vector<uint8_t>& bytes, uint32_t flags, void* context);
  uint32_t QueuedBytes(DPNID peer) const;
  uint32_t NowMs() const;
  bool SenderMayStream(DPNID peer) const;

  CNetSession* m_session = nullptr;
  NetFileCallbacks m_callbacks;
  // Tests: messages go here instead of the peer; a clock of their own.
  void* m_pipeContext = nullptr;
  void (*m_pipe)(void* context, DPNID to, const std::vector<uint8_t>& bytes) = nullptr;
  uint32_t (*m_clock)(void* context) = nullptr;
  // Where received files go below the output folder ("Download" by default);
  // the output folder itself when empty in the file index.
  std::string m_outputDir;  // empty: the file index's output folder
  std::string m_sourceDir;  // tests: names to send lie below it (not the file index)
  // Figures.
  uint32_t m_refusedFiles = 0;
  uint32_t m_droppedMessages = 0;

 private:
  std::map<DPNID, std::map<uint16_t, COutNet*>> m_out;
  std::map<DPNID, std::map<uint16_t, std::unique_ptr<CInNet>>> m_in;
  std::vector<COutNet*> m_retiredOut;
  std::vector<std::unique_ptr<COutNet>> m_allOut;  // every stream made, closed ones too
  std::vector<std::unique_ptr<CInNet>> m_retiredIn;
  struct FilePermit {
    DPNID from;
    std::string extension;
  };
  std::vector<FilePermit> m_permits;
  void (*m_nextPlayerDestroyed)(CNetSession&, DPNID) = nullptr;
  friend class CInNet;
};

// The output folder the streams write below, with a trailing separator.
std::string NetStreamOutputDir(const CNetStreams& streams);

// The program's streams, attached to NetSession by NetStreamsInstall.
extern CNetStreams NetStreams;
void NetStreamsInstall();
// NetSendFileToSlot: sends one file (a name in the file index) to a slot's player.
int NetSendFileToSlot(int slot, const char* name);
// The program's streams take one file with that extension from the host.
int NetExpectFileFromHost(const char* extension);
