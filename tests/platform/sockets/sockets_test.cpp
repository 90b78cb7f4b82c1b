// Loopback sockets and their events as the main loop's poll delivers them.
#include "platform/sockets/sockets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sockets_test {

// Passed as the callback context. With readBytesPerEvent at 1, each read event takes a single
// byte, so the number of events shows how much data was waiting; 0 would leave the data unread.
struct Recorder {
  std::vector<std::string> events;
  int readBytesPerEvent = 1;
  SysSocket s = SYS_INVALID_SOCKET;
};

// Turns each event into text such as "read 0", so a whole sequence can be compared at once. Any
// event other than read, write or close is named "connect". The bytes taken per event must fit the
// 16 of b.
void Record(void* context, SysSocket s, int event, int error) {
  auto* r = static_cast<Recorder*>(context);
  std::string name = event == SOCKET_EVENT_READ ? "read" : event == SOCKET_EVENT_WRITE ? "write"
                     : event == SOCKET_EVENT_CLOSE ? "close" : "connect";
  r->events.push_back(name + " " + std::to_string(error));
  if (event == SOCKET_EVENT_READ && r->readBytesPerEvent) {
    char b[16];
    SysSocketRecv(s, b, r->readBytesPerEvent);
  }
}

// Always runs all n rounds, unlike the loops that stop on success, so it can also show that no
// further event arrives.
void PollRounds(int n) {
  for (int i = 0; i < n; ++i) PollSocketEvents(2);
}

// A connected pair: client (selected for connect) and the accepted end.
struct Pair {
  // Port 0 lets the system choose a free port, returned in port. The client is selected before it
  // connects, so the outcome has a receiver. Accepting does not wait, so the loop retries until
  // the server end exists and the connect event is in, or 200 rounds have passed.
  Pair() {
    listener = SysSocketListen(SYS_LOOPBACK_ADDRESS, 0, &port);
    client = SysSocketOpen();
    SysSocketSelect(client, SOCKET_EVENT_CONNECT, Record, &rec);
    EXPECT_EQ(SysSocketConnect(client, SYS_LOOPBACK_ADDRESS, port), 0);
    for (int i = 0; i < 200 && (server == SYS_INVALID_SOCKET || rec.events.empty()); ++i) {
      if (server == SYS_INVALID_SOCKET) server = SysSocketAccept(listener);
      PollSocketEvents(2);
    }
  }
  // A test that closes a member early sets it to SYS_INVALID_SOCKET, so the old handle is not
  // closed a second time here.
  ~Pair() {
    SysSocketClose(client);
    SysSocketClose(server);
    SysSocketClose(listener);
  }
  // The selection holds this member's address, so a Pair must stay where it was built.
  Recorder rec;
  uint16_t port = 0;
  SysSocket listener, client, server = SYS_INVALID_SOCKET;
};

TEST(Sockets, ConnectOutcomeArrivesAsOneEvent) {
  Pair p;
  ASSERT_NE(p.server, SYS_INVALID_SOCKET);
  EXPECT_EQ(p.rec.events, std::vector<std::string>{"connect 0"});
  PollRounds(3);
  EXPECT_EQ(p.rec.events.size(), 1u);

  uint16_t port = p.port;
  // With the listener gone nobody accepts on that port, and the connect below fails. The failure
  // arrives as a connect event with a nonzero error.
  SysSocketClose(p.listener);
  p.listener = SYS_INVALID_SOCKET;
  Recorder refused;
  SysSocket s = SysSocketOpen();
  SysSocketSelect(s, SOCKET_EVENT_CONNECT, Record, &refused);
  SysSocketConnect(s, SYS_LOOPBACK_ADDRESS, port);
  for (int i = 0; i < 200 && refused.events.empty(); ++i) PollSocketEvents(2);
  EXPECT_EQ(refused.events, std::vector<std::string>{"connect 10061"});
  SysSocketClose(s);
}

TEST(Sockets, ReadRepeatsWhileDataRemainsThenCloseComesOnce) {
  Pair p;
  p.rec.events.clear();
  SysSocketSelect(p.client, SOCKET_EVENT_READ | SOCKET_EVENT_CLOSE, Record, &p.rec);
  ASSERT_EQ(SysSocketSend(p.server, "abc", 3), 3);
  // The three bytes are still readable after the sender closes. At one byte per event they give
  // three reads, and the close comes only once they are used up.
  SysSocketClose(p.server);
  p.server = SYS_INVALID_SOCKET;
  PollRounds(8);
  EXPECT_EQ(p.rec.events, (std::vector<std::string>{"read 0", "read 0", "read 0", "close 0"}));
}

TEST(Sockets, WriteIsReportedOnlyWhileArmed) {
  Pair p;
  p.rec.events.clear();
  SysSocketSelect(p.client, SOCKET_EVENT_READ | SOCKET_EVENT_CLOSE, Record, &p.rec);
  PollRounds(2);
  EXPECT_TRUE(p.rec.events.empty());
  // A new selection replaces the old one. Write then repeats every round while there is room to
  // send, hence two events in two rounds, and a mask of 0 stops them.
  SysSocketSelect(p.client, SOCKET_EVENT_READ | SOCKET_EVENT_WRITE | SOCKET_EVENT_CLOSE, Record, &p.rec);
  PollRounds(2);
  EXPECT_EQ(p.rec.events, (std::vector<std::string>{"write 0", "write 0"}));
  SysSocketSelect(p.client, 0, nullptr, nullptr);
  PollRounds(2);
  EXPECT_EQ(p.rec.events.size(), 2u);
}

TEST(Sockets, WouldBlockAndBrokenConnectionsAreCodesNotSignals) {
  Pair p;
  char b[4];
  EXPECT_EQ(SysSocketRecv(p.client, b, 4), -1);
  EXPECT_EQ(SysSocketLastError(), SYS_SOCKET_WOULDBLOCK);
  SysSocketClose(p.server);
  p.server = SYS_INVALID_SOCKET;
  // Writing into a connection the peer closed fails with a code; the process
  // gets no SIGPIPE.
  int result = 0;
  std::vector<char> big(1 << 16, 'x');
  // The first sends may still succeed, because the peer's reset is noticed only later. So it sends
  // up to 50 blocks of 64 KiB until one fails.
  for (int i = 0; i < 50 && result >= 0; ++i) {
    result = SysSocketSend(p.client, big.data(), int(big.size()));
    PollRounds(1);
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(SysSocketLastError(), SYS_SOCKET_CONNRESET);
  EXPECT_EQ(SysSocketRecv(p.client, b, 4) <= 0, true);
}

struct LookupRecord {
  int count = 0;
  // Starts at -1 so that success, 0, differs from a callback that never ran.
  int error = -1;
  uint32_t address = 0;
};

void OnLookup(void* context, uint32_t, int error, uint32_t address) {
  auto* r = static_cast<LookupRecord*>(context);
  ++r->count;
  r->error = error;
  r->address = address;
}

TEST(Sockets, HostLookupEndsOnThePollingThreadOrNotAtAllWhenCancelled) {
  LookupRecord done, cancelled, failed;
  uint32_t a = SysHostLookupStart("127.0.0.1", OnLookup, &done);
  uint32_t b = SysHostLookupStart("127.0.0.1", OnLookup, &cancelled);
  uint32_t c = SysHostLookupStart("", OnLookup, &failed);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, a);
  SysHostLookupCancel(b);
  EXPECT_EQ(done.count, 0);  // nothing runs before the poll
  for (int i = 0; i < 400 && (done.count == 0 || failed.count == 0); ++i) PollSocketEvents(5);
  (void)c;
  EXPECT_EQ(done.count, 1);
  EXPECT_EQ(done.error, 0);
  EXPECT_EQ(done.address, SYS_LOOPBACK_ADDRESS);
  EXPECT_EQ(failed.count, 1);
  EXPECT_EQ(failed.error, SYS_SOCKET_HOST_NOT_FOUND);
  // Extra rounds give the cancelled lookup time to show up wrongly before its count is checked.
  PollRounds(5);
  EXPECT_EQ(cancelled.count, 0);
}

}  // namespace sockets_test
