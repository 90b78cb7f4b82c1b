// Interface input from the fake feed: clicks, double clicks, repeats, lost
// transitions, key translation, swapped buttons and the pointer range.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Misc/registry.h"
#include "platform/input/dik.h"
#include "platform/input/input.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"

namespace interface_input_test {

struct Message {
  uint32_t code, modifiers, data[3];
};
std::vector<Message> g_messages;
uint32_t g_now = 0;
uint32_t Clock() { return g_now; }
void Record(uint32_t code, uint32_t modifiers, const uint32_t data[3]) {
  g_messages.push_back(Message{code, modifiers, {data[0], data[1], data[2]}});
}

std::vector<uint32_t> Codes() {
  std::vector<uint32_t> out;
  for (const Message& m : g_messages) out.push_back(m.code);
  return out;
}

class InterfaceInputTest : public ::testing::Test {
 protected:
  // Full screen: the pointer moves by the mouse's movement.
  void SetUp() override { Start(640, 480, 1); }
  void Start(int32_t width, int32_t height, int32_t fullScreen) {
    g_messages.clear();
    g_now = 1000;
    InitInterface(width, height);
    Input_Create(0);
    InputFeed_SetClock(Clock);
    InputFeed_SetLockStates(1, 0, 0);
    ASSERT_EQ(InitDirectInput(width, fullScreen), 1);
    SetInterfaceMessageHook(Record);
    SetMousePosition(100, 100, 0);
  }
  void TearDown() override {
    ShutdownInput();
    Input_Destroy();
    SetInterfaceMessageHook(nullptr);
  }
  // Feeds a press or release at a time and polls right then.
  void Button(int32_t down, uint32_t time, int32_t button = 0) {
    InputFeed_MouseButton(button, down, time);
    g_now = time;
    EXPECT_EQ(PollInput(0), 0);
  }
  void Move(int32_t dx, int32_t dy, uint32_t time) { InputFeed_MouseMove(dx, dy, time); }
};

TEST_F(InterfaceInputTest, ClicksAndDoubleClicks) {
  // 640 wide: one count moves one pixel (8 units).
  Button(1, 1000);
  Move(1, 0, 1100);
  Button(0, 1150);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{513, 514, 528}));
  EXPECT_EQ(g_messages[0].data[2], 0x80u);
  EXPECT_EQ(g_messages[1].data[0], 101u);
  g_messages.clear();
  // 300 ms later and 2 pixels from that click: a double click.
  Move(1, 0, 1300);
  Button(1, 1400);
  Button(0, 1450);
  ASSERT_EQ(Codes(), (std::vector<uint32_t>{513, 514, 515}));
  EXPECT_TRUE(g_messages[1].modifiers & IMOD_REPEAT);
  EXPECT_FALSE(g_messages[0].modifiers & IMOD_REPEAT);
  g_messages.clear();
  // Right after: a plain click again.
  Button(1, 1460);
  Button(0, 1470);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{513, 514, 528}));
  // Too slow, or moved 2 pixels between press and release: only the release.
  struct Case {
    const char* name;
    uint32_t holdMs;
    int32_t dx;
  } cases[] = {{"201 ms", 201, 0}, {"2 pixels", 100, 2}};
  uint32_t t = 5000;
  for (const Case& c : cases) {
    g_messages.clear();
    Button(1, t);
    if (c.dx) Move(c.dx, 0, t + 1);
    Button(0, t + c.holdMs);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{513, 514})) << c.name;
    t += 5000;
  }
}

TEST_F(InterfaceInputTest, HeldKeysRepeatFrom400MsThenEvery150) {
  InputFeed_Key(DIK_A, 1, 1000);
  g_now = 1010;
  PollInput(0);
  ASSERT_EQ(Codes(), (std::vector<uint32_t>{256}));
  EXPECT_EQ(g_messages[0].data[0], uint32_t(DIK_A));
  EXPECT_EQ(g_messages[0].data[1] & 0xFF, uint32_t('A'));
  EXPECT_EQ((g_messages[0].data[1] >> 8) & 0xFF, uint32_t('a'));
  EXPECT_EQ(g_messages[0].data[2], 1250u);
  EXPECT_TRUE(GetInputModifiers() & IMOD_KEYHELD);
  struct Step {
    uint32_t now;
    size_t repeats;
  } steps[] = {{1399, 0}, {1400, 1}, {1549, 0}, {1550, 1}, {2000, 3}};
  for (const Step& s : steps) {
    g_messages.clear();
    g_now = s.now;
    PollInput(0);
    EXPECT_EQ(g_messages.size(), s.repeats) << s.now;
    for (const Message& m : g_messages) {
      EXPECT_EQ(m.code, 256u);
      EXPECT_TRUE(m.modifiers & IMOD_REPEAT);
    }
  }
  // First poll 750 ms after the press: three repeats at once.
  InputFeed_Key(DIK_B, 1, 3000);
  g_now = 3000;
  PollInput(kPollNoMessages);
  g_messages.clear();
  InputFeed_Key(DIK_A, 0, 3000);
  g_now = 3750;
  PollInput(0);
  size_t repeats = 0;
  for (const Message& m : g_messages) repeats += m.code == 256 && m.data[0] == DIK_B;
  EXPECT_EQ(repeats, 3u);
}

TEST_F(InterfaceInputTest, LostTransitionsAreSynthesisedAndDiscardSendsNothing) {
  InputFeed_Key(DIK_W, 1, 1000);
  PollInput(0);
  g_messages.clear();
  InputFeed_LoseKey(DIK_W, 0);  // released while nobody read the device
  InputFeed_MouseButton(1, 1, 1001);
  DiscardPendingInput();
  EXPECT_TRUE(g_messages.empty());
  EXPECT_TRUE(GetInputModifiers() & IMOD_RBUTTON);
  EXPECT_FALSE(GetInputKeys()[DIK_W] & 0x80);
  InputFeed_LoseKey(DIK_E, 1);
  PollInput(0);
  ASSERT_EQ(Codes(), (std::vector<uint32_t>{256}));
  EXPECT_EQ(g_messages[0].data[0], uint32_t(DIK_E));
  // Events switched off: read, but neither applied nor sent.
  g_messages.clear();
  EnableInputEvents(0);
  InputFeed_Key(DIK_R, 1, 1002);
  EXPECT_EQ(PollInput(0), 0);
  EXPECT_TRUE(g_messages.empty());
  EnableInputEvents(1);
}

TEST_F(InterfaceInputTest, ReadFailuresEndThePoll) {
  InputFeed_FailReads(INPUT_MOUSE, INPUT_BUFFER_OVERFLOW, 1);
  EXPECT_EQ(PollInput(0), 1);
  InputFeed_FailReads(INPUT_KEYBOARD, INPUT_ERR_NOTACQUIRED, 1);
  EXPECT_EQ(PollInput(0), 2);
  InputFeed_FailReads(INPUT_MOUSE, INPUT_ERR_INPUTLOST, 2);  // acquired again and read
  EXPECT_EQ(PollInput(0), 0);
  AcquireInput(0);
  EXPECT_EQ(PollInput(0), 0);
}

TEST_F(InterfaceInputTest, KeypadTranslationFollowsNumLock) {
  uint32_t scan = 0;
  EXPECT_EQ(ScanCodeToVirtualKey(DIK_NUMPAD7, &scan), 0x67u);
  EXPECT_EQ(scan, 0x47u);
  EXPECT_EQ(ScanCodeToVirtualKey(DIK_LEFT, &scan), 0x25u);
  EXPECT_EQ(scan, 0x14Bu);
  InputFeed_Key(DIK_NUMLOCK, 1, 1000);  // Num Lock off
  InputFeed_Key(DIK_NUMLOCK, 0, 1001);
  PollInput(0);
  EXPECT_EQ(ScanCodeToVirtualKey(DIK_NUMPAD7, nullptr), 0x24u);
  EXPECT_EQ(KeyToWindowsMessage(DIK_PAUSE + 0x20, 0x80, 0), 0u);  // no virtual key
  // With "TranslateNumKeys" 0 the keypad always maps as the system does.
  ShutdownInput();
  Input_Destroy();
  CRegistryKeyPair("Interface").WriteDword("TranslateNumKeys", 0);
  Start(640, 480, 1);
  EXPECT_EQ(ScanCodeToVirtualKey(DIK_NUMPAD7, nullptr), 0x24u);
  CRegistryKeyPair("Interface").WriteDword("TranslateNumKeys", 1);
}

TEST_F(InterfaceInputTest, SwappedButtonsAndWheel) {
  SetSwapButtons(1);
  Button(1, 1000, 0);
  Button(0, 1050, 0);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{516, 517, 529}));
  SetSwapButtons(0);
  g_messages.clear();
  InputFeed_Wheel(-240, 1100);
  PollInput(0);
  ASSERT_EQ(Codes(), (std::vector<uint32_t>{522}));
  EXPECT_EQ(int32_t(g_messages[0].data[2]), -240);
  EXPECT_EQ(GetWheelValue(), -240);
  g_InterfaceWheelMessages = 0;
  g_messages.clear();
  InputFeed_Wheel(120, 1200);
  PollInput(0);
  EXPECT_TRUE(g_messages.empty());
  g_InterfaceWheelMessages = 1;
}

TEST_F(InterfaceInputTest, PointerRangeSpeedAndDrags) {
  ShutdownInput();
  Input_Destroy();
  Start(1024, 768, 1);
  SetMousePosition(0, 0, 0);
  Move(10, 0, 1000);
  PollInput(0);
  EXPECT_EQ(GetMouseX8(), 128);  // 12.8 units a count
  Move(1, 0, 1000);
  PollInput(0);
  EXPECT_EQ(GetMouseX8(), 140);  // each event's movement truncated
  Move(-1000, 100000, 1001);
  PollInput(0);
  EXPECT_EQ(GetMouseX8(), 0);
  EXPECT_EQ(GetMouseY8(), 768 * 8);
  SetMousePosition(5000, -3, 0);
  EXPECT_EQ(GetMouseX8(), 1024 * 8);
  EXPECT_EQ(GetMouseY8(), 0);
  // Drags are measured from the press point.
  SetMousePosition(100, 100, 0);
  Button(1, 2000);
  int32_t x = 0, y = 0;
  EXPECT_EQ(IsDragged(IMOD_LBUTTON, &x, &y), 0);
  Move(1, 0, 2001);
  PollInput(0);
  EXPECT_EQ(IsDragged(IMOD_LBUTTON, &x, &y), 1);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(IsDraggedBeyond(IMOD_LBUTTON, 2, &x, &y), 0);
  EXPECT_EQ(GetPressPointIfMoved(IMOD_LBUTTON, &x, &y), 1);
  EXPECT_EQ(x, 800);
  EXPECT_EQ(IsDragged(IMOD_RBUTTON, &x, &y), 0);
}

TEST_F(InterfaceInputTest, InAWindowThePointerIsTheWindowSystemsPointer) {
  ShutdownInput();
  Input_Destroy();
  Start(1024, 768, 0);
  int32_t sx = 0, sy = 0;
  Input_GetCursorPos(&sx, &sy);  // the fixture placed the pointer, and the window's with it
  EXPECT_EQ(sx, 100);
  EXPECT_EQ(sy, 100);
  // Moves while input is away (another window has it) are read back.
  AcquireInput(0);
  InputFeed_MouseTo(300, 200, 900);
  AcquireInput(1);
  EXPECT_EQ(GetMouseX8(), 300 * 8);
  EXPECT_EQ(GetMouseY8(), 200 * 8);
  // Neither the width nor the sensitivity scales it: a press lands where the
  // window's pointer is, however the motions came.
  SetPointerSensitivity(1.76f);
  InputFeed_MouseTo(867, 700, 1000);
  InputFeed_MouseTo(612, 704, 1001);
  Button(1, 1010);
  Button(0, 1020);
  ASSERT_EQ(Codes(), (std::vector<uint32_t>{513, 514, 528}));
  EXPECT_EQ(g_messages[0].data[0], 612u);
  EXPECT_EQ(g_messages[0].data[1], 704u);
  InputFeed_MouseMove(10, -4, 1030);  // a plain move is one too
  PollInput(0);
  EXPECT_EQ(GetMouseX8(), 622 * 8);
  EXPECT_EQ(GetMouseY8(), 700 * 8);
  // Outside the window (a held button drags past its edge): clamped.
  InputFeed_MouseTo(-20, 5000, 1040);
  PollInput(0);
  EXPECT_EQ(GetMouseX8(), 0);
  EXPECT_EQ(GetMouseY8(), 768 * 8);
  SetPointerSensitivity(1.0f);
}

TEST(HeldKeySet, SortedByTheLowByteOneRecordPerCode) {
  CHeldKeySet set;
  for (uint32_t key : {0x30u, 0x10u, 0x1FFu, 0x20u, 0x05u}) set.Insert(key, key * 2, 0);
  ASSERT_EQ(set.Count(), 5);
  uint32_t previous = 0;
  for (int32_t i = 0; i < set.Count(); ++i) {
    EXPECT_GE(set[i].key & 0xFF, previous);
    previous = set[i].key & 0xFF;
  }
  EXPECT_EQ(set.Find(0x20), set.Find(0x120));  // only the low byte counts
  EXPECT_EQ(set.Find(0x21), -1);
  set.Remove(set.Find(0x10));
  EXPECT_EQ(set.Find(0x10), -1);
  EXPECT_EQ(set.Count(), 4);
  for (uint32_t i = 0; i < 300; ++i) set.Insert(i & 0xFF, 0, 0);  // grows
  EXPECT_EQ(set.Count(), 304);
}

}  // namespace interface_input_test
