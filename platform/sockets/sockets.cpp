/*
 * Runs non-blocking IPv4 TCP sockets and background host look-ups, and reports their progress
 * through handlers called from PollSocketEvents. Selecting a socket enters it in a table; each
 * poll builds its descriptor list from that table, then passes what it finds to Deliver, which
 * checks the entry again before calling the handler. Look-ups run on detached threads that leave
 * results in a locked state and write to a pipe to end a waiting poll. The socket table has no
 * lock, so selecting, connecting, closing and polling belong on one thread. Select a socket before
 * connecting it, so that an immediate failure can be kept for its event.
 */
#include "platform/sockets/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sockets_cpp {

// Kept per thread, like errno, so a failure on one thread does not overwrite the code another is
// about to read.
thread_local int t_lastError = 0;
std::atomic<int> g_defaultSendBuffer{0};

// What one socket's owner asked for, together with the progress that decides which events may
// still be sent.
struct Selection {
  int events = 0;
  SysSocketHandler handler = nullptr;
  void* context = nullptr;
  bool connectPending = false;
  int connectError = 0;  // a failure connect() reported at once
  bool closeReported = false;
  uint64_t generation = 0;  // tells a reused descriptor from the one polled
};

uint64_t g_generation = 0;

// Main-thread table of selected sockets (keyed by descriptor).
std::map<SysSocket, Selection>& Selections() {
  // Left on the heap for good, so a static object's destructor can still close a socket at exit.
  static auto* table = new std::map<SysSocket, Selection>;
  return *table;
}

// Passed by value from a look-up thread to the polling thread; address counts only when error is
// 0.
struct LookupResult {
  uint32_t handle;
  int error;
  uint32_t address;
};

struct PendingLookup {
  SysHostLookupHandler handler;
  void* context;
};

// Shared with the look-up threads; never destroyed, so a thread that ends
// after the program's statics still finds it.
struct LookupState {
  LookupState() {
    // Both ends are non-blocking, so draining stops when the pipe is empty and a full pipe cannot
    // hold up a look-up thread. Without a pipe look-ups still work, but their results wait for the
    // next poll call.
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  }
  // A look-up that ends writes a byte here, so that a waiting poll returns.
  int wake[2];
  std::mutex lock;
  uint32_t nextHandle = 1;
  // A look-up is live while it is in this map; cancelling just removes it, and both the thread and
  // the delivery check for that.
  std::map<uint32_t, PendingLookup> pending;
  std::vector<LookupResult> done;
};

LookupState& Lookups() {
  static auto* state = new LookupState;
  return *state;
}

int MapErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two codes differ, since equal case labels are an error.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return SYS_SOCKET_WOULDBLOCK;
    case EBADF:
    case ENOTSOCK: return SYS_SOCKET_INVALID;
    case ENETDOWN: return SYS_SOCKET_NETDOWN;
    case ENETUNREACH: return SYS_SOCKET_NETUNREACH;
    case ECONNABORTED: return SYS_SOCKET_CONNABORTED;
    case ECONNRESET:
    case EPIPE: return SYS_SOCKET_CONNRESET;
    case ENOBUFS:
    case ENOMEM: return SYS_SOCKET_NOBUFS;
    case ENOTCONN: return SYS_SOCKET_NOTCONN;
    case ETIMEDOUT: return SYS_SOCKET_TIMEDOUT;
    case ECONNREFUSED: return SYS_SOCKET_CONNREFUSED;
    case EHOSTUNREACH: return SYS_SOCKET_HOSTUNREACH;
    default: return SYS_SOCKET_OTHER;
  }
}

// Callers pass errno before any clean-up call such as close, which could change it.
int Fail(int e) {
  t_lastError = MapErrno(e);
  return -1;
}

bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  // The address carries its first dotted part in the lowest byte: 0x04030201 is laid out as the
  // bytes 1, 2, 3, 4. AddressOf does the reverse.
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // The first dotted part sits in the lowest byte, which is network order in
  // memory on a little-endian host; copy the bytes in that order on any host.
  uint8_t bytes[4] = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24)};
  memcpy(&a.sin_addr.s_addr, bytes, 4);
  return a;
}

uint32_t AddressOf(const sockaddr_in& a) {
  uint8_t b[4];
  memcpy(b, &a.sin_addr.s_addr, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void LookupThread(uint32_t handle, std::string host) {
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  // Starts as a failure and is overwritten on success, so every resolver error is reported as host
  // not found. Only the first address of the list is used.
  LookupResult r{handle, SYS_SOCKET_HOST_NOT_FOUND, 0};
  if (rc == 0 && list && list->ai_addr && list->ai_addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in a;
    memcpy(&a, list->ai_addr, sizeof(a));
    r.error = 0;
    r.address = AddressOf(a);
  }
  if (list) freeaddrinfo(list);
  LookupState& s = Lookups();
  // Taken after the resolver returns, so a slow look-up never blocks the polling thread on this
  // lock.
  std::lock_guard<std::mutex> guard(s.lock);
  // The result and its wake byte are produced under one lock, and a cancelled look-up leaves
  // neither.
  if (s.pending.count(handle)) {
    s.done.push_back(r);
    if (s.wake[1] >= 0) {
      char c = 1;
      ssize_t ignored = write(s.wake[1], &c, 1);
      (void)ignored;
    }
  }
}

int DeliverLookups() {
  LookupState& s = Lookups();
  std::vector<LookupResult> done;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.done.empty()) return 0;
    done.swap(s.done);
    char drain[64];
    // Drained under the same lock as the swap, so each byte removed belongs to a result already
    // taken. A byte for a later result stays and wakes the next poll.
    while (s.wake[0] >= 0 && read(s.wake[0], drain, sizeof(drain)) > 0) {
    }
  }
  int delivered = 0;
  for (const LookupResult& r : done) {
    PendingLookup p;
    {
      // Checked one by one: a handler may cancel a later look-up of the batch.
      std::lock_guard<std::mutex> guard(s.lock);
      auto it = s.pending.find(r.handle);
      if (it == s.pending.end()) continue;
      p = it->second;
      // Removed before the handler runs, so a look-up is reported once. The lock is released first
      // because the handler may start or cancel look-ups, which take it again.
      s.pending.erase(it);
    }
    p.handler(p.context, r.handle, r.error, r.address);
    ++delivered;
  }
  return delivered;
}

// Bytes waiting, 0 at the end of the stream, -1 with *error for a failure,
// -2 when nothing can be told yet.
int ProbeReadable(SysSocket s, int* error) {
  int avail = 0;
  // A count of zero does not tell an idle stream from an ended one; the peek below does, and
  // leaves the byte for the real read.
  if (ioctl(s, FIONREAD, &avail) == 0 && avail > 0) return avail;
  char c;
  ssize_t k = recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (k > 0) return 1;
  if (k == 0) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -2;
  *error = MapErrno(errno);
  return -1;
}

// Calls the handler when the selection still asks for the event.
bool Deliver(SysSocket s, int event, int error) {
  auto& table = Selections();
  auto it = table.find(s);
  if (it == table.end() || !it->second.handler) return false;
  Selection& sel = it->second;
  if (event == SOCKET_EVENT_CONNECT) {
    // Depends on the flag alone and clears it, so one connection attempt gives one connect event.
    if (!sel.connectPending) return false;
    sel.connectPending = false;
  } else if (event == SOCKET_EVENT_CLOSE) {
    if (sel.closeReported || !(sel.events & SOCKET_EVENT_CLOSE)) return false;
    sel.closeReported = true;
  } else if (!(sel.events & event)) {
    return false;
  }
  // The flags are set before this call and the entry is not touched after it, because the handler
  // may close the socket and erase the entry.
  sel.handler(sel.context, s, event, error);
  return true;
}

}  // namespace sockets_cpp

using namespace sockets_cpp;

SysSocket SysSocketOpen() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Fail(errno);
    return SYS_INVALID_SOCKET;
  }
  if (!SetNonBlocking(fd)) {
    Fail(errno);
    close(fd);
    return SYS_INVALID_SOCKET;
  }
  int sendBytes = g_defaultSendBuffer.load();
  // A refused size is ignored; the socket then keeps the system's default.
  if (sendBytes > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof(sendBytes));
  t_lastError = 0;
  return fd;
}

int SysSocketConnect(SysSocket s, uint32_t address, uint16_t port) {
  sockaddr_in a = MakeAddress(address, port);
  auto it = Selections().find(s);
  // Set before connect, so even an attempt that fails or finishes at once is reported by a later
  // poll.
  if (it != Selections().end()) it->second.connectPending = true;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 || errno == EINPROGRESS) {
    t_lastError = 0;
    return 0;
  }
  int code = MapErrno(errno);
  t_lastError = code;
  if (it != Selections().end()) it->second.connectError = code;
  // The outcome still arrives as an event, as for a slow failure.
  return code;
}

int SysSocketSend(SysSocket s, const void* data, int n) {
  if (n <= 0) {
    t_lastError = 0;
    return 0;
  }
  // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a signal that would end
  // the process. Fewer than n bytes may be accepted, so the caller must send the rest.
  ssize_t k = send(s, data, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (k < 0) return Fail(errno);
  t_lastError = 0;
  return int(k);
}

int SysSocketRecv(SysSocket s, void* buffer, int n) {
  if (n <= 0) {
    t_lastError = 0;
    return 0;
  }
  // With n above 0, a result of 0 means the peer has ended the stream; having no data yet gives -1
  // and SYS_SOCKET_WOULDBLOCK.
  ssize_t k = recv(s, buffer, size_t(n), MSG_DONTWAIT);
  if (k < 0) return Fail(errno);
  t_lastError = 0;
  return int(k);
}

int SysSocketLastError() { return t_lastError; }

void SysSocketClose(SysSocket s) {
  if (s < 0) return;
  // Erased along with the descriptor, so a new socket that gets the same number does not inherit
  // this handler.
  Selections().erase(s);
  close(s);
}

void SysSocketSelect(SysSocket s, int events, SysSocketHandler handler, void* context) {
  auto& table = Selections();
  if (events == 0 || !handler) {
    table.erase(s);
    return;
  }
  auto found = table.find(s);
  if (found == table.end()) {
    found = table.emplace(s, Selection()).first;
    // Only a new entry gets a new number. Selecting again with other events keeps it, so events
    // already polled go to the new handler.
    found->second.generation = ++g_generation;
  }
  Selection& sel = found->second;
  sel.events = events;
  sel.handler = handler;
  sel.context = context;
  sel.connectPending = (events & SOCKET_EVENT_CONNECT) != 0;
  sel.connectError = 0;
}

uint32_t SysHostLookupStart(const char* host, SysHostLookupHandler handler, void* context) {
  if (!host || !handler) return 0;
  LookupState& s = Lookups();
  uint32_t handle;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    handle = s.nextHandle++;
    // 0 is the failure result of this function, so it is skipped when the counter wraps.
    if (handle == 0) handle = s.nextHandle++;
    // Entered before the thread starts; a fast thread would otherwise find no entry and drop its
    // result.
    s.pending[handle] = PendingLookup{handler, context};
  }
  try {
    std::thread(LookupThread, handle, std::string(host)).detach();
  } catch (...) {
    std::lock_guard<std::mutex> guard(s.lock);
    s.pending.erase(handle);
    return 0;
  }
  return handle;
}

// The thread is not stopped, but its result is discarded. Called on the polling thread, this
// ensures the handler does not run afterwards.
void SysHostLookupCancel(uint32_t handle) {
  LookupState& s = Lookups();
  std::lock_guard<std::mutex> guard(s.lock);
  s.pending.erase(handle);
}

int PollSocketEvents(int timeoutMs) {
  int delivered = DeliverLookups();
  auto& table = Selections();
  bool lookupsPending;
  {
    std::lock_guard<std::mutex> guard(Lookups().lock);
    lookupsPending = !Lookups().pending.empty();
  }
  // The main loop's common case: nothing to look at, no system call.
  if (table.empty() && !lookupsPending) return delivered;
  std::vector<pollfd> fds;
  std::vector<uint64_t> generations;
  fds.reserve(table.size() + 1);
  int wake = Lookups().wake[0];
  if (wake >= 0) {
    // Takes slot 0 when the pipe exists. Its generation 0 matches no socket, since theirs start at
    // 1, and keeps both vectors in step.
    fds.push_back(pollfd{wake, POLLIN, 0});
    generations.push_back(0);
  }
  for (auto& [s, sel] : table) {
    short want = 0;
    if (sel.connectPending) {
      // A finished attempt, good or bad, shows up as writable, so nothing else is asked for until
      // then.
      want = POLLOUT;
    } else if (!sel.closeReported) {
      if (sel.events & (SOCKET_EVENT_READ | SOCKET_EVENT_CLOSE)) want |= POLLIN;
      if (sel.events & SOCKET_EVENT_WRITE) want |= POLLOUT;
    }
    if (want) {
      fds.push_back(pollfd{s, want, 0});
      generations.push_back(sel.generation);
    }
  }
  // Events already delivered: look at the sockets without waiting.
  int wait = (delivered || timeoutMs < 0) ? 0 : timeoutMs;
  int n = poll(fds.data(), fds.size(), wait);
  // A timeout, an interrupted wait and a failed poll all end the round; the next call builds the
  // list afresh.
  if (n <= 0) return delivered;
  if (wake >= 0 && fds[0].revents) {
    delivered += DeliverLookups();
    fds[0].revents = 0;
  }
  // Runs over the copied list, so handlers may add or remove table entries without disturbing the
  // loop.
  for (size_t i = 0; i < fds.size(); ++i) {
    const pollfd& p = fds[i];
    if (!p.revents || p.fd == wake) continue;
    auto it = table.find(p.fd);
    // Closed by an earlier handler, or its descriptor already reused.
    if (it == table.end() || it->second.generation != generations[i]) continue;
    if (it->second.connectPending) {
      int err = 0;
      socklen_t len = sizeof(err);
      if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      // A failure that connect returned at once takes precedence, as SO_ERROR need not hold it.
      int code = it->second.connectError ? it->second.connectError : MapErrno(err);
      delivered += Deliver(p.fd, SOCKET_EVENT_CONNECT, code);
      continue;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      int error = 0;
      // Waiting data comes first even after a hang-up, so the close event follows only when the
      // owner has read everything. A result of -2 sends nothing.
      int r = ProbeReadable(p.fd, &error);
      if (r > 0)
        delivered += Deliver(p.fd, SOCKET_EVENT_READ, 0);
      else if (r == 0)
        delivered += Deliver(p.fd, SOCKET_EVENT_CLOSE, 0);
      else if (r == -1)
        delivered += Deliver(p.fd, SOCKET_EVENT_CLOSE, error);
    }
    if (p.revents & POLLOUT) {
      // Looked up again because the read or close handler above may have closed the socket or
      // reused its descriptor.
      auto again = table.find(p.fd);
      if (again != table.end() && again->second.generation == generations[i] && !again->second.closeReported)
        delivered += Deliver(p.fd, SOCKET_EVENT_WRITE, 0);
    }
  }
  return delivered;
}

SysSocket SysSocketListen(uint32_t address, uint16_t port, uint16_t* boundPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Fail(errno);
    return SYS_INVALID_SOCKET;
  }
  int one = 1;
  // Lets a restarted program bind the port while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a = MakeAddress(address, port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 8) != 0 || !SetNonBlocking(fd)) {
    Fail(errno);
    close(fd);
    return SYS_INVALID_SOCKET;
  }
  if (boundPort) {
    sockaddr_in b;
    socklen_t len = sizeof(b);
    // Needed when port is 0: the system picks a free port, and this is how the caller learns it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&b), &len);
    *boundPort = ntohs(b.sin_port);
  }
  t_lastError = 0;
  return fd;
}

SysSocket SysSocketAccept(SysSocket listener) {
  // The flags are given here because on Linux an accepted socket does not inherit non-blocking
  // mode from its listener. The new socket has no selection yet, so it gets no events until it is
  // selected.
  int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return SYS_INVALID_SOCKET;
  }
  t_lastError = 0;
  return fd;
}

int SysSocketSetNoDelay(SysSocket s) {
  int one = 1;
  // Gives 1 for success and 0 for failure, and leaves the last error as it was.
  return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
}

int SysSocketSetBuffers(SysSocket s, int sendBytes, int receiveBytes) {
  bool ok = true;
  // A size of 0 or less leaves that buffer alone. The second size is still applied when the first
  // is refused.
  if (sendBytes > 0) ok &= setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof(sendBytes)) == 0;
  if (receiveBytes > 0) ok &= setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(receiveBytes)) == 0;
  return ok;
}

// Affects sockets that SysSocketOpen creates from now on; 0 or less goes back to the system's
// default.
void SysSocketSetDefaultSendBuffer(int bytes) { g_defaultSendBuffer = bytes; }
