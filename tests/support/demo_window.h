// The benchmark demo in a real window on an X server of the test's own
// (Xvfb): its mission selects the first player's tank at world tick 45 and
// sends it east. In a window the world keeps the wall clock, so the
// mission is built again for the test's tree without the benchmark's
// timed end, its scout's briefing and its rain (`Mission`), and the test's
// steps wait on the program, never on world ticks. The test's pointer and
// keys are real X events; it reads the program back from the X screen and
// through a console script it fills when it needs an answer (`Ask`).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace demo_window {

class Demo {
 public:
  // The X server's screen is `screen` ("WxHxD").
  explicit Demo(const std::string& name, const char* screen = "1024x768x24")
      : run(screen), m_name(name), m_root(ztest::TempDir() + "/" + name) {}

  // Why the run cannot be had here ("" when it can).
  std::string Unavailable() {
    if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd")) return "demo data not built";
    return run.Unavailable();
  }

  // The data tree (made on the first call): a test may change it before
  // Start.
  const std::string& Root() {
    if (!m_made) m_made = window_run::MakeDemoTree(m_root, program_run::DemoFolder());
    return m_root;
  }

  // The benchmark's mission with the constants `values` set (names of
  // its source, data/scripts/demo_mission.zs) besides the calm ones,
  // compiled into the tree. False when it could not be built.
  bool Mission(std::map<std::string, std::string> values = {}) {
    std::ifstream in(std::string(Z_SOURCE_DIR) + "/data/scripts/demo_mission.zs");
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"END_TICK", "0"}, {"FIGHT_TICKS", "1000000"},
                                            {"SCOUT_TICK", "1000000"}, {"RAIN_TICK", "1000000"}})
      values.emplace(name, value);
    for (const auto& [name, value] : values) {
      const std::regex constant("const " + name + " = [^;]*;");
      if (!std::regex_search(source, constant)) return false;
      source = std::regex_replace(source, constant, "const " + name + " = " + value + ";");
    }
    return MissionSource(source);
  }
  // A mission of the test's own in place of the benchmark's, compiled into
  // the tree. False when it could not be built.
  bool MissionSource(const std::string& source) {
    if (Root().empty() || !m_made) return false;
    const std::string path = m_root + "/mission.zs";
    std::ofstream(path) << source;
    m_calm = ztest::RunCommand("'" + ztest::ToolPath("zsc") + "' '" + path + "' -o '" + m_root +
                               "/data/Scripts/Missions/DemoSkirmishTimed.zco'") == 0;
    return m_calm;
  }

  // Starts the demo with the start-up `lines` (autoexec, at loop ticks) and
  // the software cursor; waits for the window and the game's first frame.
  // Unless `messages` is set the message window keeps no rows: the console
  // script's lines would cover the view's top left at times of their own.
  // False when either did not come (the run has failed then).
  bool Start(const std::string& lines = "", int width = 640, int height = 480) {
    if (!m_calm && !Mission()) run.Fail("the data tree and the mission");
    if (!run.Ok()) return false;
    m_probe = std::make_unique<net_pages::Gate>(m_root, "probe.con");
    std::ofstream(m_root + "/data/autoexec.con", std::ios::app)
        << "1:view_hardwarecursor 0\n" << (messages ? "" : "1:MessageRowsMax 0\n") << lines << m_probe->Lines(20, 3, 1000000);
    run.onFailure = [this] { window_run::Save(session->Grab(), m_name + "_missed.png"); };
    session = &run.Start(m_root,
                         {"-renderer", std::to_string(width) + "," + std::to_string(height) + ",0", "-enablelog",
                          "-benchmarkscript", "Scripts\\Campaigns\\Benchmark\\Demo.zco"},
                         width, height);
    run.Step("the window", [&] { return session->FindWindow(); }, 120);
    run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
    return run.Ok();
  }

  // The answer to `lines` (console lines the probe runs) whose text starts
  // with `prefix` and that `ok` takes; "" when the step was missed.
  std::string Ask(const std::string& lines, const std::string& prefix,
                  const std::function<bool(const std::string&)>& ok, const char* what, double seconds = 120) {
    return run.Ask(*m_probe, lines + "\n", prefix, ok, what, seconds);
  }
  // As Ask, but a missed answer fails no step: "" then (a test that acts
  // again when the program missed its act, as a click while a list was
  // being rebuilt).
  std::string Peek(const std::string& lines, const std::string& prefix,
                   const std::function<bool(const std::string&)>& ok, double seconds) {
    std::string line;
    const size_t from = run.Log().size();
    m_probe->Open(lines + "\n");
    const bool done = xsession::WaitFor([&] {
      line = window_run::LastLine(run.Log(), prefix, from);
      return (!line.empty() && ok(line)) || !run.Alive();
    }, seconds) && !line.empty() && ok(line);
    m_probe->Close();
    return done ? line : std::string();
  }
  // Waits until the mission selected the tank (world tick 45).
  bool TankSelected(double seconds = 180) {
    return !Ask("devselection", "devselection: ", window_run::Has(" hp "), "the tank selected", seconds).empty();
  }
  // The cursor with the real pointer resting at (x, y).
  std::string CursorAt(int x, int y, const std::function<bool(const std::string&)>& ok, const char* what,
                       double seconds = 120) {
    session->MoveTo(x, y);
    const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return Ask("ic_cursor", "ic_cursor: ",
               [&](const std::string& line) { return line.find(at) != std::string::npos && ok(line); }, what,
               seconds);
  }

  // Holds the key `name` down or lets it go (a person's hand on it).
  void Hold(const char* name, bool down) {
    auto& x = session->x;
    x.fakeKey(session->display, x.keycode(session->display, x.keysym(name)), down, 0);
    x.flush(session->display);
    xsession::Sleep(40);
  }
  // `key` pressed while `modifier` is held (Ctrl+1: "Control_L", "1").
  void Chord(const char* modifier, const char* key) {
    Hold(modifier, true);
    session->Key(key);
    Hold(modifier, false);
  }

  // Ends the program; the log holds no error line. The log.
  std::string Finish() {
    run.Stop();
    const std::string log = run.Log();
    program_run::ExpectNoErrorLines(log);
    return log;
  }
  // The failure text: the step missed and the log's end.
  std::string Why() const {
    const std::string text = run.Log();
    return run.Failed() + " not reached\n" + text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
  }

  bool messages = false;
  window_run::WindowRun run;
  xsession::Session* session = nullptr;

 private:
  std::string m_name, m_root;
  bool m_made = false, m_calm = false;
  std::unique_ptr<net_pages::Gate> m_probe;
};

// The frame once the part (left, top, w, h) shows alike in two grabs in a
// row after it differed from `before` by more than `change`.
inline program_run::Frame Changed(Demo& demo, const program_run::Frame& before, int left, int top, int w, int h,
                                  double change, const char* what) {
  program_run::Frame last, f;
  demo.run.Step(what, [&] {
    f = demo.session->Grab();
    const bool done = last.width == f.width && program_run::BoxDifference(f, before, left, top, w, h, 2) > change &&
                      program_run::BoxDifference(f, last, left, top, w, h, 2) < 0.5;
    last = f;
    return done;
  }, 120);
  return f;
}

}  // namespace demo_window
