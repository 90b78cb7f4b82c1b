// Network games across copies of the program that hold together: through a
// relay on 127.0.0.1 that drops, delays and reorders datagrams the copies
// play one game; a copy whose link is cut, or that stalls, is told and leaves
// while the others play on; a copy whose game data differ is told at which
// tick the games went apart.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace net_link_test {

using Clock = std::chrono::steady_clock;

// A UDP relay on 127.0.0.1 in front of a host port. Every endpoint it sees
// gets a socket of its own on the relay (its face; the host's face is the
// front port): a datagram to the face of B from A goes to B from A's face,
// so the copies' mesh of links runs through the relay too. Each datagram is
// dropped with the loss share, or delivered after a random delay (which
// reorders them); a cut endpoint's datagrams are all dropped.
class Relay {
 public:
  Relay(uint16_t hostPort, double loss, int minDelayMs, int maxDelayMs)
      : m_loss(loss), m_minDelay(minDelayMs), m_maxDelay(maxDelayMs), m_random(4410) {
    const int front = OpenSocket();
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
  uint16_t FrontPort() const { return PortOf(m_faces.begin()->second); }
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
  uint64_t Dropped() const { return m_dropped; }
  uint64_t Delivered() const { return m_delivered; }

 private:
  struct Pending {
    Clock::time_point due;
    int fromFace;
    uint16_t toPort;
    std::vector<uint8_t> bytes;
    bool operator<(const Pending& o) const { return due > o.due; }
  };

  static int OpenSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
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

  void Run() {
    uint8_t buffer[65536];
    while (!m_quit) {
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& face : m_realOf) fds.push_back({face.first, POLLIN, 0});
      }
      poll(fds.data(), fds.size(), 2);
      const Clock::time_point now = Clock::now();
      for (const pollfd& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = recvfrom(p.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0 || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
        std::lock_guard<std::mutex> guard(m_mutex);
        const uint16_t source = ntohs(from.sin_port);
        auto face = m_faces.find(source);
        if (face == m_faces.end()) {
          const int fd = OpenSocket();
          face = m_faces.emplace(source, fd).first;
          m_realOf[fd] = source;
          m_order.push_back(source);
        }
        const uint16_t to = m_realOf[p.fd];
        const bool cut = m_cutFaces.count(PortOf(face->second)) || m_cutFaces.count(PortOf(p.fd));
        if (cut || std::uniform_real_distribution<double>(0, 1)(m_random) < m_loss) {
          ++m_dropped;
          continue;
        }
        const int delay = std::uniform_int_distribution<int>(m_minDelay, m_maxDelay)(m_random);
        m_queue.push({now + std::chrono::milliseconds(delay), face->second, to,
                      std::vector<uint8_t>(buffer, buffer + n)});
      }
      std::lock_guard<std::mutex> guard(m_mutex);
      while (!m_queue.empty() && m_queue.top().due <= Clock::now()) {
        const Pending& d = m_queue.top();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(d.toPort);
        sendto(d.fromFace, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++m_delivered;
        m_queue.pop();
      }
    }
  }

  const double m_loss;
  const int m_minDelay, m_maxDelay;
  std::mt19937_64 m_random;
  std::mutex m_mutex;
  std::map<uint16_t, int> m_faces;   // real port -> face socket
  std::map<int, uint16_t> m_realOf;  // face socket -> real port
  std::vector<uint16_t> m_order;
  std::set<uint16_t> m_cutFaces;
  std::priority_queue<Pending> m_queue;
  std::atomic<bool> m_quit{false};
  std::atomic<uint64_t> m_dropped{0}, m_delivered{0};
  std::thread m_thread;
};

std::filesystem::path DemoFolder() { return program_run::DemoFolder(); }

std::string Tree(const std::string& name, bool guest) {
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + DemoFolder().string()));
  // Copies sharing the machine must not bind the game port as their own.
  if (guest)
    std::ofstream(root + "/settings/user.ini", std::ios::app)
        << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_AddGamePortToClientDeviceAddress\"=dword:00000000\n";
  return root;
}

uint16_t FreePort() { return program_run::FreeUdpPort(); }

// A copy in the background, its output in root/program.log; its process id.
// A frame of 640 x 480 takes the clicks of a person's orders.
int Start(const std::string& root, const std::string& options, const std::string& frame = "640,480,0") {
  std::string out;
  ztest::RunCommand("cd " + root + " && export Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" +
                        root + "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy; " +
                        ztest::ToolPath("zendar4410") + " -renderer " + frame + " " + options + " > " + root +
                        "/program.log 2>&1 & echo $!",
                    &out);
  return std::atoi(out.c_str());
}

bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Waits until every copy ended (at most `seconds`); kills what is left.
void WaitAll(const std::vector<int>& pids, int seconds) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  for (int pid : pids) {
    while (Running(pid) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Running(pid)) kill(pid, SIGKILL);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::string Log(const std::string& root) {
  const std::vector<uint8_t> bytes = ztest::ReadFile(root + "/program.log");
  return std::string(bytes.begin(), bytes.end());
}

std::string HashAt(const std::string& out, int tick) {
  const std::string label = "world-state hash at tick " + std::to_string(tick) + ": ";
  const size_t at = out.find(label);
  return at == std::string::npos ? std::string() : out.substr(at + label.size(), 16);
}

bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The tick of "the games diverged at tick T" (-1: none).
int DivergedTick(const std::string& out) {
  const size_t at = out.find("the games diverged at tick ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 27);
}

// Once the host executed game messages the game runs.
void WaitForGame(const std::string& host) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(90);
  while (Clock::now() < end && ztest::ReadFile(host + "/output/packets.txt").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

constexpr char kHostLeft[] = "the host left";
constexpr char kLeaves[] = "lost the connection to the game and leaves it";
constexpr char kDiverged[] = "the games diverged";

#ifdef Z_SANITIZE
constexpr int kLossyTicks = 1500;  // the sanitizer build plays a shorter game
#else
constexpr int kLossyTicks = 10000;
#endif

// "N game messages of this machine went into the lock step ..., M were
// carried out": {N, M}, or {-1, -1} when the line is missing.
std::pair<int, int> OwnMessages(const std::string& out) {
  const size_t at = out.find(" game messages of this machine went into the lock step");
  if (at == std::string::npos) return {-1, -1};
  const size_t lineStart = out.rfind("network game: ", at);
  const size_t were = out.find(", ", at);
  if (lineStart == std::string::npos || were == std::string::npos) return {-1, -1};
  return {std::atoi(out.c_str() + lineStart + 14), std::atoi(out.c_str() + were + 2)};
}

// Four copies through the relay (15 % loss, 20-200 ms, reordered), each with
// a player of its own: one game for
// the whole run, equal hashes, nobody dropped, no divergence while the hashes
// travel the same poor link, and every order each copy gave carried out.
// Every guest maps the players by the host's list, also one whose link to
// another guest stood only after the start. The peer timeout is twice the
// layer's default: a copy starved for seconds on a loaded machine (a load
// of 50 on eight cores) is not what this run is about.
TEST(NetLinkRun, FourCopiesThroughALossyRelayPlayOneGame) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "demo256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::vector<std::string> names = {"lhost", "lone", "ltwo", "lthree"};
  std::vector<std::string> roots;
  for (size_t i = 0; i < names.size(); ++i) roots.push_back(Tree(names[i], i > 0));
  const uint16_t port = FreePort();
  Relay relay(port, 0.15, 20, 200);
  const std::string quit = " -netquittick " + std::to_string(kLossyTicks) + " -netrecord packets.txt -nettimeout 20000";
  const std::string to = " -netjoin 127.0.0.1:" + std::to_string(relay.FrontPort()) + quit;
  // Each player gives orders as a person does: the host's moves its tank,
  // the guests' set their money shares.
  std::ofstream(roots[0] + "/data/autoexec.con", std::ios::app) << program_run::MoveOrderLines(60, 1500, 170);
  for (size_t i = 1; i < roots.size(); ++i)
    std::ofstream(roots[i] + "/data/autoexec.con", std::ios::app) << program_run::CashOrderLines(50 + 5 * int(i), 1500, 20);
  std::vector<int> pids = {Start(roots[0], "-nethost " + std::to_string(port) + " -netplayers 4" + quit)};
  for (size_t i = 1; i < roots.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pids.push_back(Start(roots[i], to));
  }
  WaitAll({pids[3], pids[2], pids[1], pids[0]}, 560);
  std::vector<std::string> outs;
  std::string all;
  for (size_t i = 0; i < roots.size(); ++i) {
    outs.push_back(Log(roots[i]));
    all += "\n" + names[i] + ":\n" + outs.back();
  }
  EXPECT_GT(relay.Dropped(), 50u) << all;
  const std::string hash = HashAt(outs[0], kLossyTicks);
  ASSERT_FALSE(hash.empty()) << all;
  for (size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(HashAt(outs[i], kLossyTicks), hash) << names[i] << all;
    EXPECT_FALSE(Has(outs[i], kHostLeft)) << names[i] << all;
    EXPECT_FALSE(Has(outs[i], kLeaves)) << names[i] << all;
    EXPECT_FALSE(Has(outs[i], kDiverged)) << names[i] << all;
    const std::pair<int, int> own = OwnMessages(outs[i]);
    EXPECT_GT(own.first, 0) << names[i] << all;
    EXPECT_EQ(own.second, own.first) << names[i] << all;
  }
}

// The network demo level as the build describes it, with `change` applied,
// built into each tree (the trees' levels are copies, never links).
void WriteDemoLevel(const std::vector<std::string>& roots, const std::function<void(std::string&)>& change) {
  const std::filesystem::path build = std::filesystem::path(ztest::ToolPath("level")).parent_path().parent_path();
  const std::vector<uint8_t> text = ztest::ReadFile((build / "levels" / "demo256.txt").string());
  std::string description(text.begin(), text.end());
  ASSERT_FALSE(description.empty());
  change(description);
  const std::string work = ztest::TempDir() + "/levels-" + std::to_string(std::hash<std::string>()(roots[0]));
  std::filesystem::create_directories(work);
  std::ofstream(work + "/demo256.txt") << description;
  for (const std::string& root : roots) {
    const std::string out = root + "/data/Levels/demo256.lnd";
    std::filesystem::remove(out);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + work + "/demo256.txt " + out));
  }
}

// Every "network game: <what> at tick T" of a copy's output, in order.
std::vector<int> TicksOf(const std::string& out, const std::string& what) {
  std::vector<int> ticks;
  const std::string label = "network game: " + what + " at tick ";
  for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1))
    ticks.push_back(std::atoi(out.c_str() + at + label.size()));
  return ticks;
}

// "this machine plays player N": N, or -1.
int PlayerOf(const std::string& out) {
  const std::string label = "this machine plays player ";
  const size_t at = out.find(label);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size());
}

// Three copies: the guest's player and then the host's press the pause key
// (real key events through the interface) and press it again; every machine
// pauses at the same tick, no tick passes while paused, and each is told who
// paused. The third copy stalls for a while (the host waits for it and says
// so), then leaves: the host reports the player as gone and every machine
// removes him at the same tick; the others play on in one game.
TEST(NetLinkRun, PauseWaitingAndALeavingPlayerAcrossCopies) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "demo256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string host = Tree("phost", false), one = Tree("pone", true), two = Tree("ptwo", true);
  // Without the level's fight: its tank of player 2 dies in the host's base
  // within seconds, and the defeat notice would take the pause key of
  // whichever guest plays player 2.
  WriteDemoLevel({host, one, two}, [](std::string& d) {
    const std::string tank = "object Storeable TankN 2 ";
    const size_t at = d.find(tank);
    ASSERT_NE(at, std::string::npos);
    d.erase(at, d.find('\n', at) + 1 - at);
    EXPECT_EQ(d.find(tank), std::string::npos);
  });
  // Pause (DIK 0xC5) at loop ticks, so each copy presses at its own game tick.
  std::ofstream(one + "/data/autoexec.con", std::ios::app) << "800:ic_key 197 19\n890:ic_key 197 19\n";
  // The host's tank is sent about its own corner of the map, where no guest's
  // base lies, so nobody is beaten and no notice takes the pause key.
  std::string hostLines;
  for (int t = 60, i = 0; t < 700; t += 80, ++i)
    hostLines += std::to_string(t) + ":ic_click 200 330\n" + std::to_string(t + 2) + (i % 2 ? ":ic_click 548 40\n" : ":ic_click 543 35\n");
  std::ofstream(host + "/data/autoexec.con", std::ios::app) << hostLines << "1100:ic_key 197 19\n1190:ic_key 197 19\n";
  const uint16_t port = FreePort();
  const std::string to = " -netjoin 127.0.0.1:" + std::to_string(port);
  const int hostPid = Start(host, "-nethost " + std::to_string(port) +
                                      " -netplayers 3 -netquittick 1300 -netrecord packets.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The guests give no orders; their small frames hold no defeat notice
  // that would take the pause key.
  const int onePid = Start(one, to + " -netquittick 1300", "160,120,0");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int twoPid = Start(two, to + " -netquittick 300", "160,120,0");
  WaitForGame(host);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(twoPid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kill(twoPid, SIGCONT);
  WaitAll({twoPid, onePid, hostPid}, 200);
  const std::string hostOut = Log(host), oneOut = Log(one), twoOut = Log(two);
  const std::string all = "\nhost:\n" + hostOut + "\none:\n" + oneOut + "\ntwo:\n" + twoOut;
  // The guests take players 2 and 3 in the order the host admitted them.
  const int onePlayer = PlayerOf(oneOut), twoPlayer = PlayerOf(twoOut);
  EXPECT_EQ(PlayerOf(hostOut), 1) << all;
  ASSERT_EQ(onePlayer + twoPlayer, 5) << all;
  const std::string pausedBy = "player " + std::to_string(onePlayer) + " asked for a pause";
  const std::string left = "player " + std::to_string(twoPlayer) + " left the game";
  // Two pauses, each ended at the tick it began, alike on both machines.
  const std::vector<int> paused = TicksOf(hostOut, "paused"), ended = TicksOf(hostOut, "the pause ends");
  ASSERT_EQ(paused.size(), 2u) << all;
  EXPECT_EQ(ended, paused) << all;
  EXPECT_EQ(TicksOf(oneOut, "paused"), paused) << all;
  EXPECT_EQ(TicksOf(oneOut, "the pause ends"), paused) << all;
  for (const std::string* out : {&hostOut, &oneOut}) {
    const size_t guestAsked = out->find(pausedBy), hostAsked = out->find("player 1 asked for a pause");
    EXPECT_NE(guestAsked, std::string::npos) << all;
    EXPECT_NE(hostAsked, std::string::npos) << all;
    EXPECT_LT(guestAsked, hostAsked) << all;
  }
  // Until the first turn arrives (a copy whose first turn came at once has
  // nothing to wait for).
  EXPECT_TRUE(Has(all, "wait line \"Waiting for the other players to load (")) << all;
  const std::string stalled = twoPlayer == 2 ? "Guest" : "Guest 3";
  // The player waited for in his palette colour.
  EXPECT_TRUE(Has(hostOut, "wait line \"Waiting for <0x")) << all;
  EXPECT_TRUE(Has(hostOut, ">" + stalled + "<*> (")) << all;
  // The third copy left: reported by the host, its player removed everywhere
  // at one tick.
  EXPECT_TRUE(Has(hostOut, "player " + std::to_string(twoPlayer) + "'s machine left; the game is told")) << all;
  const std::vector<int> leftAt = TicksOf(hostOut, left);
  ASSERT_EQ(leftAt.size(), 1u) << all;
  EXPECT_EQ(TicksOf(oneOut, left), leftAt) << all;
  EXPECT_FALSE(HashAt(twoOut, 300).empty()) << all;
  const std::string hash = HashAt(hostOut, 1300);
  ASSERT_FALSE(hash.empty()) << all;
  EXPECT_EQ(HashAt(oneOut, 1300), hash) << all;
  for (const std::string* out : {&hostOut, &oneOut, &twoOut}) {
    EXPECT_FALSE(Has(*out, kDiverged)) << all;
    EXPECT_FALSE(Has(*out, kLeaves)) << all;
  }
}

// A guest whose link is cut in the relay, or whose process stalls for longer
// than the peer timeout, is told and leaves the game; the host and the other
// guest play on as one game (equal hashes) and nobody hosts a second game.
TEST(NetLinkRun, ACopyCutOffIsToldAndLeavesTheOthersPlayOn) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  enum Fault { CUT, STALL };
  for (Fault fault : {CUT, STALL}) {
    const std::string tag = fault == CUT ? "cut" : "stall";
    const std::string host = Tree(tag + "host", false), one = Tree(tag + "one", true), two = Tree(tag + "two", true);
    const uint16_t port = FreePort();
    Relay relay(port, 0.15, 20, 200);
    // A little beyond the layer's default, so that a loaded machine's slow
    // ticks count as no silence; the stall below still outlasts it.
    const std::string common = " -nettimeout 12000 -netquittick 600";
    const std::string to = " -netjoin 127.0.0.1:" + std::to_string(relay.FrontPort()) + common;
    std::ofstream(host + "/data/autoexec.con", std::ios::app) << program_run::MoveOrderLines(60, 1000, 80);
    const int hostPid = Start(host, "-nethost " + std::to_string(port) + " -netplayers 3 -netrecord packets.txt" + common);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int onePid = Start(one, to);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int twoPid = Start(two, to);
    WaitForGame(host);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (fault == CUT) {
      // A guest's face: the host's comes first, then the guests'.
      const std::vector<uint16_t> faces = relay.FacePorts();
      ASSERT_EQ(faces.size(), 3u);
      relay.Cut(faces[2]);
    } else {
      kill(twoPid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::seconds(18));
      kill(twoPid, SIGCONT);
    }
    WaitAll({twoPid, onePid, hostPid}, 200);
    const std::string hostOut = Log(host), oneOut = Log(one), twoOut = Log(two);
    const std::string all = "\n" + tag + "\nhost:\n" + hostOut + "\none:\n" + oneOut + "\ntwo:\n" + twoOut;
    // The cut face is the third endpoint the relay heard, which may be either
    // guest; the stalled one is the second guest.
    const bool oneLeft = fault == CUT && Has(oneOut, kLeaves);
    const std::string& leaver = oneLeft ? oneOut : twoOut;
    const std::string& stayer = oneLeft ? twoOut : oneOut;
    EXPECT_TRUE(Has(leaver, kLeaves)) << all;
    EXPECT_TRUE(HashAt(leaver, 600).empty()) << all;
    EXPECT_FALSE(Has(leaver, "this machine hosts now")) << all;
    const std::string hash = HashAt(hostOut, 600);
    ASSERT_FALSE(hash.empty()) << all;
    EXPECT_EQ(HashAt(stayer, 600), hash) << all;
    for (const std::string* out : {&hostOut, &stayer}) {
      EXPECT_FALSE(Has(*out, kHostLeft)) << all;
      EXPECT_FALSE(Has(*out, kLeaves)) << all;
      EXPECT_FALSE(Has(*out, kDiverged)) << all;
    }
  }
}

// A guest whose level holds one changed unit value plays another game from
// the start: both copies are told the games diverged, at the same tick, and
// the game stops there (no hash at the quit tick).
TEST(NetLinkRun, AGuestWithOtherGameDataIsToldTheGamesDiverged) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "demo256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string host = Tree("dhost", false), guest = Tree("dguest", true);
  // The guest's network demo level (its description is written by the
  // build): one unit of the first player with 60 % health.
  WriteDemoLevel({guest}, [](std::string& d) {
    const std::string unit = "object Storeable TankN 0 100 11392 10368";
    const size_t at = d.find(unit);
    ASSERT_NE(at, std::string::npos);
    d.replace(at, unit.size(), "object Storeable TankN 0 60 11392 10368");
  });
  const uint16_t port = FreePort();
  const std::string common = " -netquittick 300";
  std::ofstream(host + "/data/autoexec.con", std::ios::app) << program_run::MoveOrderLines(60, 1000, 80);
  const int hostPid = Start(host, "-nethost " + std::to_string(port) + " -netrecord packets.txt" + common);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int guestPid = Start(guest, "-netjoin 127.0.0.1:" + std::to_string(port) + common);
  WaitAll({guestPid, hostPid}, 120);
  const std::string hostOut = Log(host), guestOut = Log(guest);
  const std::string all = "\nhost:\n" + hostOut + "\nguest:\n" + guestOut;
  const int tick = DivergedTick(hostOut);
  EXPECT_GE(tick, 0) << all;
  EXPECT_LE(tick, 1) << all;
  EXPECT_EQ(DivergedTick(guestOut), tick) << all;
  EXPECT_TRUE(HashAt(hostOut, 300).empty()) << all;
  EXPECT_TRUE(HashAt(guestOut, 300).empty()) << all;
}

}  // namespace net_link_test
