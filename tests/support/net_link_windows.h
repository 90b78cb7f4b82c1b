// Network games through a lossy relay (udp_relay.h) whose copies each stand
// in a window on an X server of their own (net_windows::Player): the host
// creates the game on the set-up pages, the guests join the relay's port
// instead of the host's, press Ready, and the host presses Start, all by
// real clicks and keys. What the tests read back comes from the copies'
// logs and from query lines through a net_pages::Gate.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/net_pages.h"
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/udp_relay.h"

namespace net_link_windows {

// A game of a host and `guests` guests ("Guest1", ...) that reach the host
// through the relay. Each guest presses Ready once the host lists him (so
// nobody is left behind on a poor link); the host presses Start once every
// guest is ready.
struct WindowsGame {
  std::unique_ptr<udp_relay::Relay> relay;  // outlives the copies
  std::vector<std::string> roots;
  std::vector<std::unique_ptr<net_windows::Player>> copies;
  std::string port;

  // `prepare` changes the trees' data before the copies start. The guests'
  // programs start side by side once the host hosts; they join in turn.
  bool Start(const std::string& tag, int guests, double loss,
             const std::function<void(const std::vector<std::string>&)>& prepare = nullptr, int minDelayMs = 20,
             int maxDelayMs = 200, bool untilPlaying = true, bool pressStart = true) {
    port = std::to_string(program_run::FreeUdpPort());
    relay = std::make_unique<udp_relay::Relay>(uint16_t(std::stoi(port)), loss, minDelayMs, maxDelayMs);
    const std::string front = std::to_string(relay->FrontPort());
    roots.push_back(ztest::TempDir() + "/" + tag + "host");
    for (int i = 1; i <= guests; ++i) roots.push_back(ztest::TempDir() + "/" + tag + std::to_string(i));
    for (const std::string& root : roots) {
      std::filesystem::remove_all(root);
      if (!program_run::WriteNetworkMenuTree(root, "world_hash_log 1\n")) return false;
    }
    if (prepare) prepare(roots);
    const std::string args = "-renderer 640,480,0 -enablelog";
    copies.push_back(std::make_unique<net_windows::Player>(roots[0], args));
    net_windows::Player& host = *copies[0];
    if (!host.Host(port)) return false;
    for (int i = 1; i <= guests; ++i) copies.push_back(std::make_unique<net_windows::Player>(roots[size_t(i)], args));
    for (int i = 1; i <= guests; ++i) {
      net_windows::Player& guest = *copies[size_t(i)];
      const std::string name = "Guest" + std::to_string(i);
      if (!guest.Join(front, name)) return false;
      if (!host.Step(name + " listed", [&] { return host.Has("is \"" + name + "\" online"); }, 180)) return false;
      if (!guest.Ready()) return false;
    }
    if (!pressStart) return true;
    if (!host.Start() || !untilPlaying) return host.Ok();
    for (auto& c : copies)
      if (!c->Step("the game", [&] { return !c->HashAt(1).empty(); }, 300)) return false;
    return true;
  }
  net_windows::Player& operator[](size_t i) { return *copies[i]; }
  // Every copy's first missed step, output and debug log, and the relay's
  // figures, for a failure's message.
  std::string All() const {
    std::string all;
    for (size_t i = 0; i < copies.size(); ++i) {
      const std::string name = i == 0 ? "host" : "guest " + std::to_string(i);
      if (!copies[i]->Failed().empty()) all += "\n" + name + " missed: " + copies[i]->Failed();
      all += copies[i]->All(name);
    }
    return relay ? all + "\n" + relay->Summary() : all;
  }
};

// What a copy's query `line` answers through its console script "probe.con"
// (run every few loop ticks from the tree's autoexec.con, see ProbeLines):
// the newest line beginning with `prefix` logged after the question that
// `ok` takes ("" when none came in `seconds`).
inline std::string Ask(net_pages::Copy& c, const std::string& line, const std::string& prefix,
                       const std::function<bool(const std::string&)>& ok, int seconds = 180) {
  net_pages::Gate probe(c.Root(), "probe.con");
  const size_t from = c.DebugLog().size();
  std::string found;
  probe.Open(line + "\n");
  c.WaitUntil([&] {
    const std::string log = c.DebugLog();
    const size_t at = log.rfind(prefix);
    if (at == std::string::npos || at < from) return false;
    found = log.substr(at, log.find('\n', at) - at);
    return ok(found);
  }, seconds);
  probe.Close();
  return ok(found) ? found : std::string();
}

// The autoexec line that runs "probe.con" every `every` loop ticks.
inline std::string ProbeLines(const std::string& root, int every = 10) {
  return net_pages::Gate(root, "probe.con").Lines(60, every, 1000000);
}

// The cursor's answers with the real pointer of `p` at each of `points` in
// turn, until `take` takes one ("" when none did): an answer counts once it
// gives the pointer at its point.
inline std::string CursorSearch(net_windows::Player& p, const std::vector<std::pair<int, int>>& points,
                                const std::function<bool(const std::string&)>& take, int secondsEach = 20) {
  net_pages::Gate probe(p.Root(), "probe.con");
  probe.Open("ic_cursor\n");
  std::string found;
  for (const auto& [x, y] : points) {
    if (!p.Running()) break;
    const size_t from = p.DebugLog().size();
    p.session.MoveTo(x, y);
    const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    std::string answer;
    p.WaitUntil([&] {
      const std::string log = p.DebugLog();
      for (size_t a = log.find("ic_cursor: ", from); a != std::string::npos; a = log.find("ic_cursor: ", a + 1)) {
        const std::string line = log.substr(a, log.find('\n', a) - a);
        if (line.find(at) != std::string::npos) {
          answer = line;
          return true;
        }
      }
      return false;
    }, secondsEach);
    if (!answer.empty() && take(answer)) {
      found = answer;
      break;
    }
  }
  probe.Close();
  return found;
}

// Points on the strongly coloured patches of `f` inside the box from
// (left, top) to (right, bottom), most coloured first (at most `most`): the
// side colours and markings of units and buildings stand out against the
// ground, whose browns and greys stay pale, as do the console's text and the
// shadows. The frame is cut into squares of `cell` pixels; a square with
// `least` coloured pixels gives their mean point, unless a fuller square
// beside it was given.
inline std::vector<std::pair<int, int>> ColouredPatches(const program_run::Frame& f, int left, int top, int right,
                                                        int bottom, size_t most = 40, int cell = 10,
                                                        int least = 8) {
  std::vector<std::pair<int, int>> out;
  if (f.bgra.empty() || cell <= 0) return out;
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, int(f.width) - 1), bottom = std::min(bottom, int(f.height) - 1);
  if (right < left || bottom < top) return out;
  const int columns = (right - left) / cell + 1, rows = (bottom - top) / cell + 1;
  std::vector<int> count(size_t(columns * rows), 0), sumX(count), sumY(count);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + size_t(x)) * 4];
      if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 100) continue;
      const size_t i = size_t((y - top) / cell * columns + (x - left) / cell);
      ++count[i], sumX[i] += x, sumY[i] += y;
    }
  std::vector<int> order;
  for (int i = 0; i < columns * rows; ++i)
    if (count[size_t(i)] >= least) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return count[size_t(a)] > count[size_t(b)]; });
  std::vector<int> taken;
  for (int i : order) {
    if (out.size() >= most) break;
    const bool beside = std::any_of(taken.begin(), taken.end(), [&](int t) {
      return std::abs(t % columns - i % columns) <= 1 && std::abs(t / columns - i / columns) <= 1;
    });
    if (beside) continue;
    taken.push_back(i);
    out.emplace_back(sumX[size_t(i)] / count[size_t(i)], sumY[size_t(i)] / count[size_t(i)]);
  }
  return out;
}

}  // namespace net_link_windows
