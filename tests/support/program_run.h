// Helpers of the tests that run the program on a data tree: where the demo
// data is, the program's debug log, and screenshots averaged down to the
// small pictures the tests keep.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/test_support.h"

namespace program_run {

// A UDP port that nothing holds now, for a copy of the program to bind
// later. It lies below the range the system picks ports for sockets bound to
// port 0 from (ip_local_port_range), so the sockets of other tests and
// copies running meanwhile never take it before the copy binds it; the
// start of the search differs per process, so tests running side by side
// try different ports.
inline uint16_t FreeUdpPort() {
  int low = 32768, high = 60999;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  const int first = 10000, last = std::clamp(low, first + 1000, 65536) - 1;
  const int span = last - first + 1;
  uint32_t pick = uint32_t(getpid()) * 2654435761u ^ uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
  uint16_t port = 0;
  for (int attempt = 0; attempt < 500 && port == 0; ++attempt, pick = pick * 1103515245u + 12345u) {
    const uint16_t candidate = uint16_t(first + int((pick >> 8) % uint32_t(span)));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(candidate);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) port = candidate;
    if (fd >= 0) close(fd);
  }
  EXPECT_GT(port, 0);
  return port;
}

// The demo data set the build wrote (build/<preset>/demo).
inline std::filesystem::path DemoFolder() {
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
}

// The debug log the program left in root/output ("" when none).
// A data tree for a network game set up through the menus (no intro, the
// game port not added to a guest's address): false without the demo data.
inline bool WriteNetworkMenuTree(const std::string& root, const std::string& lines) {
  const std::filesystem::path demo = DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Network" / "NetDemo.zco")) return false;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n"
      << "[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_AddGamePortToClientDeviceAddress\"=dword:00000000\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;
  return true;
}

inline std::string ReadDebugLog(const std::string& root) {
  std::string log;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
    if (entry.path().string().ends_with(".debug.log")) {
      const std::vector<uint8_t> bytes = ztest::ReadFile(entry.path().string());
      log.assign(bytes.begin(), bytes.end());
    }
  return log;
}

// The programs a run starts: the probe, the shipped program with the console
// items only program runs use (tests/support/probe: scripted pointer and
// keys, the state lines runs wait on), and the shipped program itself, for
// runs that use none of them.
inline std::string ProbeProgram() { return ztest::ToolPath("zendar4410_probe"); }
inline std::string ShippedProgram() { return ztest::ToolPath("zendar4410"); }

// Runs `program` (the probe unless named) in root (a tree made by datatree)
// with the tree's own settings files, no window and no sound device, for at
// most `seconds`; `args` follow the program's name and `env` holds more
// NAME=value words. Returns the exit status and leaves the program's output
// in *out.
inline int RunProgram(const std::string& root, const std::string& args, std::string* out, int seconds = 240,
                      const std::string& env = "SDL_AUDIODRIVER=dummy", const std::string& program = ProbeProgram()) {
  return ztest::RunCommand("cd " + root + " && export Z4410_USER_SETTINGS=" + root +
                               "/settings/user.ini Z4410_MACHINE_SETTINGS=" + root +
                               "/settings/machine.ini SDL_VIDEODRIVER=offscreen " + env + "; timeout " +
                               std::to_string(seconds) + " " + program + " " + args + " 2>&1",
                           out);
}

// The arguments of a run of the benchmark demo in a w x h frame with the
// debug log.
inline std::string DemoArgs(int w, int h) {
  return "-renderer " + std::to_string(w) + "," + std::to_string(h) +
         ",0 -enablelog -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco'";
}

// A screenshot the program wrote, as BGRA pixels (empty when unreadable).
struct Frame {
  std::vector<uint8_t> bgra;
  uint32_t width = 0, height = 0;
};

// Why a run of the demo in the program cannot be had here ("" when it can):
// its data tree or the program's resource pack is not built.
inline std::string DemoMissing() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(DemoFolder() / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    return "demo data not built";
  return "";
}

// What a run's log never holds: the error handler's, the script runtime's
// and the readers' reports of a fault.
inline constexpr const char* kErrorLines[] = {"Internal error", "ZC error", "damaged", "Cannot open",
                                               "Failed to load"};
inline void ExpectNoErrorLines(const std::string& log) {
  for (const char* error : kErrorLines) EXPECT_EQ(std::string::npos, log.find(error)) << error;
}

// Every line of the log from each place `text` stands, in order.
inline std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at)
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

// The number the pattern's first group matches in the line; -1 without one.
inline int Number(const std::string& line, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(line, m, std::regex(pattern)) ? std::atoi(m[1].str().c_str()) : -1;
}

// Pixels of the box that are bright and nearly grey (text, the cursor's arrow).
inline int CountBright(const Frame& f, int left, int top, int w, int h) {
  int n = 0;
  for (int y = std::max(top, 0); y < top + h && y < int(f.height); ++y)
    for (int x = std::max(left, 0); x < left + w && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
  return n;
}

// The mean difference of the colour channels of two frames of one size over
// the box, every `step`-th pixel each way; 0 for frames of other sizes.
inline double BoxDifference(const Frame& a, const Frame& b, int left, int top, int w, int h, int step = 1) {
  if (a.bgra.empty() || a.bgra.size() != b.bgra.size() || a.width != b.width) return 0;
  double sum = 0;
  int n = 0;
  for (int y = std::max(top, 0); y < top + h && y < int(a.height); y += step)
    for (int x = std::max(left, 0); x < left + w && x < int(a.width); x += step) {
      const size_t i = (size_t(y) * a.width + size_t(x)) * 4;
      for (int k = 0; k < 3; ++k) sum += std::abs(int(a.bgra[i + k]) - int(b.bgra[i + k]));
      n += 3;
    }
  return n ? sum / n : 0;
}

inline Frame ReadScreenshot(const std::string& path) {
  Frame f;
  const std::vector<uint8_t> bmp = ztest::ReadFile(path);
  d3dximg::Image image;
  if (bmp.empty() || d3dximg::Decode(bmp.data(), bmp.size(), &image) != S_OK) return f;
  if (!d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &f.bgra)) return f;
  f.width = image.width, f.height = image.height;
  return f;
}

// The w x h rectangle at (left, top) of BGRA pixels `stride` pixels wide,
// averaged into outW x outH words (blue in the low byte).
inline std::vector<uint32_t> BoxDownscale(const std::vector<uint8_t>& bgra, uint32_t stride, uint32_t left,
                                          uint32_t top, uint32_t w, uint32_t h, int outW, int outH) {
  std::vector<uint32_t> out(size_t(outW) * size_t(outH));
  for (int Y = 0; Y < outH; ++Y)
    for (int X = 0; X < outW; ++X) {
      const uint32_t x0 = left + X * w / outW, x1 = left + (X + 1) * w / outW;
      const uint32_t y0 = top + Y * h / outH, y1 = top + (Y + 1) * h / outH;
      uint64_t sum[4] = {};
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
          for (int k = 0; k < 4; ++k) sum[k] += bgra[(size_t(y) * stride + x) * 4 + k];
      const uint64_t n = uint64_t(x1 - x0) * (y1 - y0);
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) word |= uint32_t((sum[k] + n / 2) / n) << (8 * k);
      out[size_t(Y) * outW + X] = word;
    }
  return out;
}

// A whole w x h picture averaged into outW x outH words.
inline std::vector<uint32_t> BoxDownscale(const std::vector<uint8_t>& bgra, uint32_t w, uint32_t h, int outW,
                                          int outH) {
  return BoxDownscale(bgra, w, 0, 0, w, h, outW, outH);
}

}  // namespace program_run
