// The in-game windows under test: the demo scheme, the program's pack built
// by tools/restool from the demo's in-game templates, a small language table
// and a session with the given game state.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/Misc/cstring.h"
#include "game/session/game.h"
#include "ingame/windows/ingame_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "platform/resources/resource_pack.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/window_manager.h"

namespace ingametest {

// UTF-8 of the basic plane to UTF-16.
inline std::u16string FromUtf8(const std::string& s) {
  // The lead byte alone picks the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three. The
  // bytes C3 A9, for example, give (3 << 6) | 0x29 = 0xE9.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    if (c < 0x80) {
      out += char16_t(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      out += char16_t(((c & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      out += char16_t(((c & 0x0F) << 12) | ((uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F));
      i += 3;
    } else {
      // A four-byte lead, a stray continuation byte or a sequence cut short by the end of the text
      // yields a question mark for that byte. Stepping on by one keeps the loop moving.
      out += u'?';
      i += 1;
    }
  }
  return out;
}

// The demo's interface and in-game texts (the key=text sources of the
// language files).
inline std::map<std::string, std::u16string>& Texts() {
  // The files are read once, on the first call. Later calls share the same map.
  static std::map<std::string, std::u16string> texts = [] {
    std::map<std::string, std::u16string> t;
    // The order matters for a key found in both files: the in-game text is stored second and
    // replaces the interface one.
    for (const char* file : {"/data/resources/interface.lang", "/data/resources/ingame.lang"}) {
      const std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + file);
      std::string text(bytes.begin(), bytes.end());
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may end without a line break.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // The first equals sign splits the line, so "a=b=c" gives the key "a" and the text "b=c".
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        t[line.substr(0, eq)] = FromUtf8(line.substr(eq + 1));
      }
    }
    return t;
  }();
  return texts;
}

// A key without a text comes back as the key itself, widened, so it shows up in a window or a
// failed comparison instead of an empty caption.
inline void TranslateForTests(CWString& out, const char* key) {
  auto it = Texts().find(key);
  out = it != Texts().end() ? CWString(it->second.c_str()) : CString(key).ToWide();
}

// Prepare and Finish are static and public so that a test built on another fixture can call them
// as a pair.
class IngameWindowsTest : public ::testing::Test {
 protected:
  // The tests count on this size where they use screen positions, such as a point near the middle
  // at 512, 400.
  void SetUp() override { Prepare(1024, 768); }
  void TearDown() override { Finish(); }

 public:
  // The interface at a screen size with the demo scheme, the pack and the
  // texts; a single-player game runs. Finish undoes it.
  static void Prepare(int32_t width, int32_t height) {
    InitInterface(width, height);
    ASSERT_TRUE(uitest::LoadScheme(uitest::DemoScheme()));
    // The clock stands still at 1000 until a test moves it; the step times in the message tests
    // are counted from here.
    SetInterfaceClock(1000);
    const std::string pack = ztest::TempDir() + "/ingame.res";
    std::string out;
    // The pack is built anew on each call. The tool's error output is joined to its normal output,
    // so a failed build prints its reason.
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("restool") + " build " + pack + " " + std::string(Z_SOURCE_DIR) +
                                       "/data/resources/ingame.txt 2>&1",
                                   &out))
        << out;
    std::string error;
    ASSERT_TRUE(Resources_OpenProgramPack(pack.c_str(), &error)) << error;
    SetTranslateCallback(TranslateForTests);
    ResetIngameServices();
    WindowManagerHooks hooks{};
    hooks.gameInput = IngameInputHook;
    SetWindowManagerHooks(hooks);
    CGame::ResetForTests();
    // Set after the reset, which would otherwise wipe both values.
    CGame::m_nGameState = GAME_STATE_SKIRMISH;
    CGame::m_bGameRunning = 1;
  }
  static void Finish() {
    // The windows go first, while the hooks, services, texts, pack and scheme they were built with
    // are still in place.
    CloseIngameWindows();
    RemoveAllInterfaceWindows();
    SetWindowManagerHooks(WindowManagerHooks{});
    ResetIngameServices();
    CGame::ResetForTests();
    SetTranslateCallback(nullptr);
    Resources_CloseAll();
    UnloadInterfaceScheme();
  }

 protected:
  // Sends message 257, WM_KEYUP, straight to the interface and returns its answer. The event
  // carries the scan code and the virtual key.
  static int32_t KeyUp(uint32_t dik, uint32_t vk) {
    InterfaceEvent e{0, 0, 0, dik, vk};
    return InterfaceHookMessage(257, e, 0);
  }
  // The same for 256, WM_KEYDOWN.
  static int32_t KeyDown(uint32_t dik, uint32_t vk) {
    InterfaceEvent e{0, 0, 0, dik, vk};
    return InterfaceHookMessage(256, e, 0);
  }
  // The open windows of a dialog kind.
  static int32_t CountKind(int32_t kind) {
    int32_t n = 0;
    for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
      if (auto* d = dynamic_cast<CIngameDialog*>(GetInterfaceWindow(i)); d && d->IsOpen() && d->GetDialogKind() == kind)
        ++n;
    return n;
  }
  // Searches from the end of the list, so the last listed match wins. It does not ask whether the
  // window is open and takes no reference, so a caller that needs the window after it closes must
  // hold one.
  template <class T>
  static T* Find() {
    for (int32_t i = GetInterfaceWindowCount(); i-- > 0;)
      if (auto* w = dynamic_cast<T*>(GetInterfaceWindow(i))) return w;
    return nullptr;
  }
};

}  // namespace ingametest
