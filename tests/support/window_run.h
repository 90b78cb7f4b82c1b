// The scaffolding of a program run in a real window: the test's own X server,
// the program started on a data tree in a window there, steps that wait on
// what the program logs or shows, questions to a console script the program
// reads (net_pages::Gate) and the program's end.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/x_session.h"

namespace window_run {

// Writes the demo data tree a window run plays into `root`, with the intro
// movie switched off so the menu comes up at once; false if the tool failed.
inline bool MakeDemoTree(const std::string& root, const std::filesystem::path& demo) {
  if (ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()) != 0) return false;
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  return true;
}

// The text of the last line of `log` that starts with `prefix`, if it
// starts at or after `from`; "" otherwise.
inline std::string LastLine(const std::string& log, const std::string& prefix, size_t from = 0) {
  const size_t at = log.rfind(prefix);
  if (at == std::string::npos || at < from) return "";
  return log.substr(at, log.find('\n', at) - at);
}

// Tests of a line: it holds `text`; it does not.
inline std::function<bool(const std::string&)> Has(const std::string& text) {
  return [text](const std::string& line) { return line.find(text) != std::string::npos; };
}
inline std::function<bool(const std::string&)> HasNot(const std::string& text) {
  return [text](const std::string& line) { return line.find(text) == std::string::npos; };
}

// A frame written as `name` (a PNG) into Z4410_RENDER_OUT, else the test's
// temporary folder: what the window showed when a step was missed.
inline void Save(const program_run::Frame& f, const std::string& name) {
  std::vector<uint8_t> png;
  const char* out = std::getenv("Z4410_RENDER_OUT");
  if (!f.bgra.empty() && d3dximg::EncodePNG(f.bgra.data(), f.width, f.height, &png))
    std::ofstream(std::string(out ? out : ztest::TempDir().c_str()) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

class WindowRun {
 public:
  // The X server gets a screen of `screen` ("WxHxD") once Unavailable() is
  // asked.
  explicit WindowRun(const char* screen = "1024x768x24") : m_screen(screen) {}
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;
  ~WindowRun() { Stop(); }

  // Starts the X server; why no window can be had here ("" when it can).
  std::string Unavailable() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return "no Xvfb (scripts/setup installs it)";
    if (!m_x.Usable()) return "no libX11 or libXtst (scripts/setup installs them)";
    if (!m_server) m_server = std::make_unique<xsession::Server>(m_x, m_screen);
    if (!m_server->connection) return "Xvfb did not start";
    return "";
  }

  // The program Start runs: the probe, or the shipped program for a run
  // that uses none of the probe's console items.
  std::string program = program_run::ProbeProgram();

  // The program on the data tree `root` with `args`, in its window of
  // width x height; the pointer and keyboard on that window.
  xsession::Session& Start(const std::string& root, const std::vector<std::string>& args, int width = 640,
                           int height = 480) {
    m_root = root;
    m_program = xsession::StartProgram(root, m_server->display, args, program);
    m_session = std::make_unique<xsession::Session>(xsession::Session{m_x, m_server->connection, width, height});
    return *m_session;
  }

  // The program's debug log; whether it holds `text`.
  std::string Log() const { return program_run::ReadDebugLog(m_root); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  bool Alive() { return m_program > 0 && waitpid(m_program, &m_status, WNOHANG) == 0; }
  // The program's process id (-1 before Start and after Stop).
  pid_t Pid() const { return m_program; }

  // Waits (at most `seconds`) until `done` holds. The first step missed, or
  // the program's end, fails the run: later steps then do nothing and
  // return false; `onFailure` runs once, when the step is missed.
  bool Step(const char* what, const std::function<bool()>& done, double seconds) {
    if (!m_failures.empty()) return false;
    // `done` runs once a poll: a step's test may act (click, then look).
    bool reached = false;
    if (xsession::WaitFor([&] { return (reached = done()) || !Alive(); }, seconds) && reached) return true;
    Fail(what);
    return false;
  }
  // Fails the run at `what`, unless it failed already.
  void Fail(const std::string& what) {
    if (!m_failures.empty()) return;
    m_failures.push_back(what);
    if (onFailure) onFailure();
  }
  // Puts `lines` into the program's console script `probe` and waits for an
  // answer: the newest line starting with `prefix` written after that, which
  // `ok` takes. Two more answers are then waited for, so that the program
  // has drawn what it answered, and the script is emptied. The answer, or
  // "" when the step was missed.
  std::string Ask(net_pages::Gate& probe, const std::string& lines, const std::string& prefix,
                  const std::function<bool(const std::string&)>& ok, const char* what, double seconds) {
    std::string line;
    const size_t from = Log().size();
    probe.Open(lines);
    const bool done = Step(what, [&] {
      line = LastLine(Log(), prefix, from);
      return !line.empty() && ok(line);
    }, seconds);
    if (done) {
      const size_t after = Log().size();
      xsession::WaitFor([&] {
        const std::string text = Log();
        size_t n = 0;
        for (size_t at = text.find(prefix, after); at != std::string::npos; at = text.find(prefix, at + 1)) ++n;
        return n >= 2 || !Alive();
      }, 20);
    }
    probe.Close();
    return done ? line : std::string();
  }

  // How many lines holding `text` the log has from byte `from` on.
  size_t Count(const std::string& text, size_t from = 0) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Waits (at most `seconds`) until the program logged `n` more lines
  // holding `text` than it had when called: in place of a pause of fixed
  // length, the program's own pace (a console script it runs every few loop
  // ticks answers once a round). False when they did not come or the
  // program ended; it fails no step.
  bool Rounds(const std::string& text, size_t n, double seconds = 120) {
    const size_t from = Log().size();
    return xsession::WaitFor([&] { return Count(text, from) >= n || !Alive(); }, seconds) && Alive();
  }

  bool Ok() const { return m_failures.empty(); }
  // The first step missed ("" when none).
  std::string Failed() const { return m_failures.empty() ? "" : m_failures.front(); }

  // Ends the program (SIGTERM) if it still runs and waits for it; its
  // wait status.
  int Stop() {
    if (m_program > 0) {
      if (Alive()) kill(m_program, SIGTERM);
      waitpid(m_program, &m_status, 0);
      m_program = -1;
    }
    return m_status;
  }

  std::function<void()> onFailure;

 private:
  const char* m_screen;
  xsession::X m_x;
  std::unique_ptr<xsession::Server> m_server;
  std::unique_ptr<xsession::Session> m_session;
  std::string m_root;
  pid_t m_program = -1;
  int m_status = -1;
  std::vector<std::string> m_failures;
};

}  // namespace window_run
