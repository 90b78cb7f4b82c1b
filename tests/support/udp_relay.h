// A UDP relay on 127.0.0.1 for network tests across peers or copies of the
// program: loss, delay, reordering, cut endpoints and blocked guest links.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace udp_relay {

using Clock = std::chrono::steady_clock;

// A UDP relay on 127.0.0.1 in front of a host port. Every endpoint it sees
// gets a socket of its own on the relay (its face; the host's face is the
// front port): a datagram to the face of B from A goes to B from A's face,
// so the copies' mesh of links runs through the relay too. Each datagram is
// dropped with the loss share, or delivered after a random delay (which
// reorders them); a cut endpoint's datagrams are all dropped. Datagrams
// between two endpoints other than the host can be dropped for a while from
// the first one between them (BlockGuestLinks): their first link attempts
// fail.
class Relay {
 public:
  Relay(uint16_t hostPort, double loss, int minDelayMs, int maxDelayMs)
      : m_loss(loss), m_minDelay(minDelayMs), m_maxDelay(maxDelayMs), m_random(4410) {
    const int front = OpenSocket();
    m_front = front;
    m_faces[hostPort] = front;
    m_realOf[front] = hostPort;
    m_order.push_back(hostPort);
    m_thread = std::thread([this] { Run(); });
  }
  ~Relay() {
    m_quit = true;
    m_thread.join();
    for (const auto& face : m_realOf) close(face.first);
  }
  uint16_t FrontPort() const { return PortOf(m_front); }
  // Drops every datagram from and to the endpoints whose face has these ports.
  void Cut(uint16_t facePort) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_cutFaces.insert(facePort);
  }
  // The face ports of the endpoints in the order the relay first heard them
  // (the host's first).
  std::vector<uint16_t> FacePorts() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<uint16_t> out;
    for (uint16_t real : m_order) out.push_back(PortOf(m_faces[real]));
    return out;
  }
  // From now on the datagrams between any two endpoints other than the host
  // are dropped for `ms` from the first one between them (-1: always).
  void BlockGuestLinks(int ms) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_guestBlockMs = ms;
  }
  uint64_t Dropped() const { return m_dropped; }
  // Sends that found a face's send buffer full and waited.
  uint64_t SendWaits() const { return m_sendWaits; }
  uint64_t BlockedBetweenGuests() const { return m_blocked; }
  uint64_t Delivered() const { return m_delivered; }
  // The longest pause between two of the relay's passes (a starved relay
  // delays every datagram by as much).
  uint64_t LongestPassGapMs() const { return m_longestGapMs; }
  // Counts for a failure's message, with each endpoint's: a copy that heard
  // nothing for seconds either got nothing from the relay then (its peers
  // sent nothing its way, or the relay held it) or lost what came.
  std::string Summary() const {
    std::string text = "relay: " + std::to_string(Delivered()) + " delivered, " + std::to_string(Dropped()) +
                       " dropped, " + std::to_string(SendWaits()) + " sends waited for room, longest pass gap " +
                       std::to_string(LongestPassGapMs()) + " ms";
    std::lock_guard<std::mutex> guard(m_mutex);
    for (uint16_t real : m_order) {
      auto it = m_endpoints.find(real);
      if (it == m_endpoints.end()) continue;
      const Endpoint& e = it->second;
      text += "\n  endpoint " + std::to_string(real) + ": sent " + std::to_string(e.from.count) +
              " (longest pause " + std::to_string(e.from.longestGapMs) + " ms), got " + std::to_string(e.to.count) +
              " (longest pause " + std::to_string(e.to.longestGapMs) + " ms)";
    }
    return text;
  }

 private:
  // Datagrams through one direction of an endpoint and the longest pause
  // between two of them.
  struct Flow {
    uint64_t count = 0;
    Clock::time_point last;
    int64_t longestGapMs = 0;
    void Note(Clock::time_point now) {
      if (count++ > 0)
        longestGapMs = std::max<int64_t>(
            longestGapMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
      last = now;
    }
  };
  struct Endpoint {
    Flow from, to;
  };

  struct Pending {
    Clock::time_point due;
    int fromFace;
    uint16_t toPort;
    std::vector<uint8_t> bytes;
    bool operator<(const Pending& o) const { return due > o.due; }
  };

  // A face: non-blocking, with room for what four copies send while the
  // relay waits for the processor.
  static int OpenSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int room = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    return fd;
  }
  static uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
  }

  // A datagram that came to the face `fd` from `from`.
  void Take(int fd, const sockaddr_in& from, const uint8_t* bytes, size_t n, Clock::time_point now) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const uint16_t source = ntohs(from.sin_port);
    auto face = m_faces.find(source);
    if (face == m_faces.end()) {
      const int created = OpenSocket();
      face = m_faces.emplace(source, created).first;
      m_realOf[created] = source;
      m_order.push_back(source);
    }
    const uint16_t to = m_realOf[fd];
    m_endpoints[source].from.Note(now);
    const bool cut = m_cutFaces.count(PortOf(face->second)) || m_cutFaces.count(PortOf(fd));
    if (m_guestBlockMs && fd != m_front && face->second != m_front) {
      const std::pair<int, int> pair(std::min(fd, face->second), std::max(fd, face->second));
      const Clock::time_point first = m_pairStart.emplace(pair, now).first->second;
      if (m_guestBlockMs < 0 || now - first < std::chrono::milliseconds(m_guestBlockMs)) {
        ++m_dropped;
        ++m_blocked;
        return;
      }
    }
    if (cut || std::uniform_real_distribution<double>(0, 1)(m_random) < m_loss) {
      ++m_dropped;
      return;
    }
    const int delay = std::uniform_int_distribution<int>(m_minDelay, m_maxDelay)(m_random);
    m_queue.push({now + std::chrono::milliseconds(delay), face->second, to, std::vector<uint8_t>(bytes, bytes + n)});
  }

  void Run() {
    uint8_t buffer[65536];
    Clock::time_point last = Clock::now();
    while (!m_quit) {
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& face : m_realOf) fds.push_back({face.first, POLLIN, 0});
      }
      poll(fds.data(), fds.size(), 2);
      const Clock::time_point now = Clock::now();
      const uint64_t gap = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
      if (gap > m_longestGapMs) m_longestGapMs = gap;
      last = now;
      // Every datagram waiting is taken in each pass: a relay that took one
      // per face and pass fell behind the host's face on a loaded machine,
      // delaying its datagrams by seconds and then dropping them.
      for (const pollfd& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        for (ssize_t n; (n = recvfrom(p.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size)) >= 0;
             size = sizeof from)
          if (from.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) Take(p.fd, from, buffer, size_t(n), now);
      }
      std::lock_guard<std::mutex> guard(m_mutex);
      while (!m_queue.empty() && m_queue.top().due <= Clock::now()) {
        const Pending& d = m_queue.top();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(d.toPort);
        // A full send buffer keeps the datagram for the next pass: the relay
        // drops only what its loss share says.
        if (sendto(d.fromFace, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 &&
            (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
          ++m_sendWaits;
          break;
        }
        ++m_delivered;
        m_endpoints[d.toPort].to.Note(Clock::now());
        m_queue.pop();
      }
    }
  }

  const double m_loss;
  const int m_minDelay, m_maxDelay;
  std::mt19937_64 m_random;
  mutable std::mutex m_mutex;
  std::map<uint16_t, int> m_faces;   // real port -> face socket
  std::map<uint16_t, Endpoint> m_endpoints;  // by real port
  std::map<int, uint16_t> m_realOf;  // face socket -> real port
  std::vector<uint16_t> m_order;
  std::set<uint16_t> m_cutFaces;
  int m_front = -1;  // the host's face
  int m_guestBlockMs = 0;
  std::map<std::pair<int, int>, Clock::time_point> m_pairStart;
  std::priority_queue<Pending> m_queue;
  std::atomic<bool> m_quit{false};
  std::atomic<uint64_t> m_dropped{0}, m_delivered{0}, m_blocked{0}, m_sendWaits{0}, m_longestGapMs{0};
  std::thread m_thread;
};

}  // namespace udp_relay
