// Network games started through the multiplayer set-up pages: the console
// lines that press their buttons (host page, join by address; the runs
// through a relay), and copies of the program in the background that a test
// waits on by what they log and write (in windows: net_windows.h).
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace net_pages {

// The host's player: his name, the provider, Host, the session "Arena" on
// `port` (with a password when one is given), Create.
inline std::string HostLines(const std::string& port, const std::string& password = "") {
  return "10:fe_text 1241 Hoster!\n20:fe_press 1007\n25:fe_press 1466\n30:fe_text 1234 Arena:" + port + "\n" +
         (password.empty() ? "" : "31:fe_text 1205 " + password + "\n") + "32:fe_press 1467\n";
}

// A guest: his name, the provider, the host's address on 127.0.0.1 (with a
// password when one is given), Join.
inline std::string JoinLines(const std::string& port, const std::string& name, const std::string& password = "") {
  return "10:fe_text 1241 " + name + "!\n20:fe_press 1007\n25:fe_text 1199 127.0.0.1:" + port + "\n" +
         (password.empty() ? "" : "26:fe_text 1205 " + password + "\n") + "27:fe_press 1466\n";
}

// Input given once the copy logged what it must follow: the copy runs the
// console script data/NAME again and again (every `every` loop ticks from
// `from`), which stays empty until the test writes the lines into it
// (`Gate::Open`) and is emptied again once they ran (`Gate::Close`).
class Gate {
 public:
  Gate(const std::string& root, const std::string& name) : m_path(root + "/data/" + name), m_name(name) {
    Write("");
  }
  std::string Lines(int from = 60, int every = 30, int count = 20000) const {
    return std::to_string(from) + "," + std::to_string(every) + "," + std::to_string(count) + ":@" + m_name + "\n";
  }
  void Open(const std::string& lines) { Write(lines); }
  void Close() { Write(""); }

 private:
  // Written beside and renamed, so the copy never reads half a script.
  void Write(const std::string& text) {
    const std::string part = m_path + ".part";
    { std::ofstream(part, std::ios::trunc) << text; }
    std::rename(part.c_str(), m_path.c_str());
  }
  std::string m_path, m_name;
};

// Each line of `steps` found in `log` after the one before.
inline void ExpectInOrder(const std::string& log, const std::vector<std::string>& steps) {
  size_t at = 0;
  for (const std::string& step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << step << "\n" << log.substr(at);
    at = found + 1;
  }
}

// Waits until the debug log of the tree holds `text` (at most `seconds`).
inline bool WaitForDebugLog(const std::string& root, const std::string& text, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (program_run::ReadDebugLog(root).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A copy of the program on a data tree, started in the background with the
// tree's settings, no sound device and no window (or a window on the X
// `display` given), its output in root/program.log. It is ended by SIGTERM
// (as Ctrl-C ends it) or killed.
class Copy {
 public:
  Copy(const std::string& root, const std::string& args, const std::string& display = "") : m_root(root) {
    std::vector<std::string> words = {ztest::ToolPath("zendar4410_probe")};
    for (size_t at = 0; at < args.size();) {
      const size_t end = args.find(' ', at);
      const std::string word = args.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!word.empty()) words.push_back(word);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // Emptied before the copy starts: a test that waits on the output of a
    // second copy on the same tree must not read the first one's.
    { std::ofstream(root + "/program.log", std::ios::trunc); }
    m_pid = fork();
    if (m_pid != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(root.c_str()) != 0) _exit(127);
    const int out = open((root + "/program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(127);
    dup2(out, 1);
    dup2(out, 2);
    if (display.empty()) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    } else {
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Several copies share the machine: each draws with two threads of the
    // software renderer, not one for every core.
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("Z4410_USER_SETTINGS", (root + "/settings/user.ini").c_str(), 1);
    setenv("Z4410_MACHINE_SETTINGS", (root + "/settings/machine.ini").c_str(), 1);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~Copy() {
    if (m_pid > 0 && m_status < 0) Kill();
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  int Pid() const { return m_pid; }
  const std::string& Root() const { return m_root; }
  std::string Output() const { return Text(m_root + "/program.log"); }
  std::string DebugLog() const { return program_run::ReadDebugLog(m_root); }
  // Output and debug log, for a failure's message.
  std::string All(const std::string& name) const { return "\n" + name + ":\n" + Output() + DebugLog(); }

  bool Running() {
    if (m_status >= 0 || m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }

  // Waits until the output or the debug log holds `text`; false when the
  // copy ended without it or `seconds` passed.
  bool WaitFor(const std::string& text, int seconds) {
    return WaitUntil([&] { return Has(text); }, seconds);
  }
  bool Has(const std::string& text) const {
    return Output().find(text) != std::string::npos || DebugLog().find(text) != std::string::npos;
  }

  // The game ticks of the debug log's lines that begin with `text` and end
  // in ", tick T" (the scripted input's lines), in order.
  std::vector<int> TicksOf(const std::string& text) const {
    const std::string log = DebugLog();
    std::vector<int> ticks;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      const size_t end = log.find('\n', at);
      const size_t tick = log.rfind(", tick ", end);
      if (tick != std::string::npos && tick > at) ticks.push_back(std::atoi(log.c_str() + tick + 7));
    }
    return ticks;
  }

  // The world-state hash WorldHash.log holds for the world of slot 0 after
  // game tick `tick` ("" when none; the tree's autoexec.con sets
  // `world_hash_log 1`).
  std::string HashAt(int tick) const {
    const std::string text = Text(m_root + "/output/WorldHash.log");
    const std::string label = "world 0 tick " + std::to_string(tick) + " hash ";
    const size_t at = text.find(label);
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n') || text.size() < at + label.size() + 16) return "";
    return text.substr(at + label.size(), 16);
  }
  bool WaitForTick(int tick, int seconds) {
    return WaitUntil([&] { return !HashAt(tick).empty(); }, seconds);
  }
  // The first game tick WorldHash.log holds a hash of slot 0's world for
  // (-1 when none): for a copy that joined a running game, its join tick.
  int FirstHashTick() const {
    const std::string text = Text(m_root + "/output/WorldHash.log");
    const std::string label = "world 0 tick ";
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
      if (at == 0 || text[at - 1] == '\n') return std::atoi(text.c_str() + at + label.size());
    return -1;
  }

  // Ends the copy as Ctrl-C does and waits for it (SIGKILL after
  // `seconds`); its exit status.
  int Stop(int seconds = 60) {
    if (Running()) kill(m_pid, SIGTERM);
    WaitUntil([] { return false; }, seconds);
    if (Running()) Kill();
    return m_status;
  }
  // Waits for the copy to end by itself (SIGKILL after `seconds`).
  int Wait(int seconds) {
    WaitUntil([] { return false; }, seconds);
    if (Running()) Kill();
    return m_status;
  }
  void Kill() {
    if (!Running()) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_status = 128 + SIGKILL;
  }

  // Waits until `done()` holds; false when the copy ended without it or
  // `seconds` passed.
  template <typename F>
  bool WaitUntil(F done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (done()) return true;
      if (!Running() || std::chrono::steady_clock::now() >= end) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  static std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ztest::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string m_root;
  pid_t m_pid = -1;
  int m_status = -1;
};

// "S game messages of this machine went into the lock step until tick T,
// E were carried out" of a copy's output: {S, E}, {-1, -1} without it.
inline std::pair<int, int> OwnMessages(const std::string& out) {
  const size_t at = out.find(" game messages of this machine went into the lock step");
  if (at == std::string::npos) return {-1, -1};
  const size_t line = out.rfind(": ", at);
  const size_t were = out.find(", ", at);
  if (line == std::string::npos || were == std::string::npos) return {-1, -1};
  return {std::atoi(out.c_str() + line + 2), std::atoi(out.c_str() + were + 2)};
}

}  // namespace net_pages
