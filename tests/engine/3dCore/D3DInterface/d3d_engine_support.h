// Fixture for the engine device object: a window, captured error reports and
// warning lines, and a device made through D3DInterface::CreateDevice on the
// chosen backend.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"

namespace d3dtest {

// Gives device tests a known starting state and lets them inspect what the engine reported. SetUp
// empties the three message lists, points the engine's error and output hooks at the recorders
// here and resets the global render settings; a test then calls Create, which picks the backend
// before the window and device are made. The lists are function-local statics shared by the whole
// process, so they hold one test's messages only because SetUp clears them.
inline std::vector<std::string>& Errors() {
  static std::vector<std::string> e;
  return e;
}
inline std::vector<std::string>& Warnings() {
  static std::vector<std::string> w;
  return w;
}
inline std::vector<std::string>& DebugLines() {
  static std::vector<std::string> d;
  return d;
}

inline int RecordError(const char* format, ...) {
  // Kept as the recorded text when format is null.
  char text[1024] = "<assertion>";
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
  }
  Errors().push_back(text);
  return 1;
}

// Warning lines arrive as "\n[file][line]: text\n"; anything else is debug output.
inline void RecordOutput(const char* text) {
  std::string s(text);
  // In "\n[a.cpp][12]: text\n" the first bracket is followed by "[", so the match is the one after
  // 12, and at + 3 is where "text" starts.
  size_t at = s.find("]: ");
  if (s.size() > 1 && s[0] == '\n' && at != std::string::npos) {
    std::string line = s.substr(at + 3);
    // Drops just the final newline; line breaks inside a warning stay.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    Warnings().push_back(line);
  } else {
    DebugLines().push_back(s);
  }
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

class EngineDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Errors().clear();
    Warnings().clear();
    DebugLines().clear();
    ErrorHandler = RecordError;
    DebugOutputSink = RecordOutput;
    ErrorBoxEnabled = 0;
    g_MultisampleLevel = 0;
    g_LowQualityRenderer = g_LowShaderVersion = g_XGIVolariDetected = g_ShaderModelAbove1 = 0;
    g_NoPreShader = 1;
    g_PartialLocks = 1;
    g_ScreenshotJpeg = 0;
    g_D3DServices = D3DEngineServices{};
  }
  void TearDown() override {
    // The device was created on this window, so it is shut down before the window is destroyed.
    D3DInterface::Shutdown(0);
    if (window) DestroyWindow(window);
    D3D9_SetAdapterProfile(nullptr);
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
    g_D3DServices = D3DEngineServices{};
    ErrorHandler = nullptr;
  }

  int32_t Create(D3D9BackendKind kind, int width = 64, int height = 64, int fullScreen = 0) {
    D3D9_SetBackend(kind);
    // A second Create in the same test reuses the window, so the new size then applies to the
    // device alone.
    if (!window) window = CreateMainWindow("engine device test", 0, 0, width, height, 0, nullptr);
    return D3DInterface::CreateDevice(window, width, height, fullScreen);
  }

  const D3D9Recording& Record() { return D3D9_GetRecording(D3DInterface::GetDevice()); }
  // Searches backwards from the newest event and gives null when nothing was drawn. The result
  // points into the recording itself, so use it before the recording changes.
  const D3D9Event* LastDraw() {
    const auto& ev = Record().events;
    for (auto it = ev.rbegin(); it != ev.rend(); ++it)
      if (it->kind == D3D9_EVENT_DRAW) return &*it;
    return nullptr;
  }

  HWND window = nullptr;
};

}  // namespace d3dtest
