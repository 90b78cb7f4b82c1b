// The demo scheme's control styles loaded for control tests, a window whose
// callback records every message, and input sent through the window manager.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/ui/ui_scheme_support.h"
#include "ui/control.h"
#include "ui/window_manager.h"

namespace uitest {

// Gives control tests a 640 x 480 window in the demo scheme and a record of what its controls
// report. Input goes from Send, Key or Click into the window manager, and messages that reach the
// window's callback are appended to one shared list, which Count and Last search. SetUp empties
// that list and the refusal switch, so no test sees the messages of the one before.
struct Message {
  uint32_t message;
  int32_t id;
  intptr_t value;
};

inline std::vector<Message>& Messages() {
  static std::vector<Message> messages;
  return messages;
}

// Set to nonzero, this makes the callback answer message -552 with 0; any other recorded message
// still gets 1.
inline int32_t& RefuseTabChange() {
  static int32_t refuse = 0;
  return refuse;
}

inline int32_t RecordingCallback(CInterfaceWindow*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // These four are answered but not recorded, so opening the window or moving the mouse adds
  // nothing to the list a test counts.
  if (message == WMSG_OPEN || message == WMSG_CLOSED || message == WMSG_TIMER || message == WMSG_MOUSEMOVE) return 1;
  Messages().push_back(Message{message, int32_t(intptr_t(wParam)), lParam});
  if (message == uint32_t(-552)) return !RefuseTabChange();
  return 1;
}

// The scheme of the demo data (data/interface/scheme.txt) on a 640 x 480 interface.
inline SchemeDesc DemoScheme() {
  const std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/interface/scheme.txt");
  SchemeDesc d;
  std::string error;
  EXPECT_TRUE(ParseSchemeText(std::string(bytes.begin(), bytes.end()), &d, &error)) << error;
  return d;
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterface(640, 480);
    // The scheme has to be loaded before the window is created, because GetFrameStyle(0) looks its
    // style up there.
    ASSERT_TRUE(LoadScheme(DemoScheme()));
    SetInterfaceClock(100);
    Messages().clear();
    RefuseTabChange() = 0;
    window = new CInterfaceWindow;
    ASSERT_TRUE(window->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, RECT{0, 0, 640, 480}, GetFrameStyle(0)));
    ASSERT_TRUE(window->Open(RecordingCallback, 0, 0, 0));
  }
  void TearDown() override {
    RemoveAllInterfaceWindows();
    window->Release();
    // The scheme goes last, after the windows that were created with its styles.
    UnloadInterfaceScheme();
  }

 public:
  static int32_t Send(uint32_t message, int32_t x, int32_t y, uint32_t mods = 0, int32_t delta = 0) {
    InterfaceEvent e{x, y, delta, 0, 0};
    // Message 512 takes the hook's path; the others are dispatched.
    if (message == 512) return InterfaceHookMessage(512, e, mods);
    return DispatchInterfaceMessage(message, e, mods);
  }
  static int32_t Key(uint32_t message, uint32_t vk, char16_t c, uint32_t mods = 0) {
    // The last field packs the key in the low byte and the character above it: key 0x41 with 'a'
    // (0x61) gives 0x6141.
    InterfaceEvent e{0, 0, 0, vk, vk | (uint32_t(c) << 8)};
    return DispatchInterfaceMessage(message, e, mods);
  }
  // Press, release and the click message, as the input layer sends them.
  static void Click(int32_t x, int32_t y, uint32_t mods = 0) {
    Send(513, x, y, mods | 1);
    Send(514, x, y, mods);
    Send(528, x, y, mods);
  }
  static int32_t Count(uint32_t message) {
    int32_t n = 0;
    for (const Message& m : Messages()) n += m.message == message;
    return n;
  }
  // Searches from the newest back. The pointer leads into the shared list, so it holds only until
  // another message is recorded or the list is cleared.
  static const Message* Last(uint32_t message) {
    for (size_t i = Messages().size(); i-- > 0;)
      if (Messages()[i].message == message) return &Messages()[i];
    return nullptr;
  }
  // A template rectangle in interface pixels of the window's client area.
  RECT Client(int32_t x, int32_t y, int32_t w, int32_t h) const {
    const RECT c = window->GetClientRect();
    return RECT{c.left + x, c.top + y, c.left + x + w, c.top + y + h};
  }
  static int32_t CX(const RECT& r) { return (r.left + r.right) / 2; }
  static int32_t CY(const RECT& r) { return (r.top + r.bottom) / 2; }

 protected:
  CInterfaceWindow* window = nullptr;
};

}  // namespace uitest
