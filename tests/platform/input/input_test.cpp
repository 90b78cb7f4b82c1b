// Buffered keyboard and mouse from the fake feed, and the virtual-key and
// character tables.
#include <gtest/gtest.h>

#include "platform/input/dik.h"
#include "platform/input/input.h"
#include "platform/input/vkey.h"

namespace input_test {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Input_Create(0);
    Input_Acquire(INPUT_KEYBOARD, 1);
    Input_Acquire(INPUT_MOUSE, 1);
  }
  void TearDown() override { Input_Destroy(); }
};

TEST_F(InputTest, EventsKeepTheirOrderAcrossDevices) {
  InputFeed_Key(DIK_A, 1, 10);
  InputFeed_MouseMove(3, -2, 11);
  InputFeed_MouseButton(1, 1, 12);
  InputFeed_Key(DIK_A, 0, 13);
  InputFeed_Wheel(-120, 14);
  InputEvent keys[8], mouse[8];
  uint32_t nk = 8, nm = 8;
  ASSERT_EQ(Input_GetDeviceData(INPUT_KEYBOARD, keys, &nk), INPUT_OK);
  ASSERT_EQ(Input_GetDeviceData(INPUT_MOUSE, mouse, &nm), INPUT_OK);
  ASSERT_EQ(nk, 2u);
  ASSERT_EQ(nm, 6u);
  EXPECT_EQ(keys[0].offset, DIK_A);
  EXPECT_EQ(keys[0].data, 0x80u);
  EXPECT_EQ(keys[1].data, 0u);
  EXPECT_EQ(mouse[0].offset, INPUT_MOUSE_X);
  EXPECT_EQ(int32_t(mouse[1].data), -2);
  // The motion also says where the pointer now is (it started at 0, 0).
  EXPECT_EQ(mouse[2].offset, INPUT_MOUSE_POS_X);
  EXPECT_EQ(int32_t(mouse[2].data), 3);
  EXPECT_EQ(mouse[3].offset, INPUT_MOUSE_POS_Y);
  EXPECT_EQ(int32_t(mouse[3].data), -2);
  EXPECT_EQ(mouse[4].offset, INPUT_MOUSE_BUTTON0 + 1);
  EXPECT_EQ(int32_t(mouse[5].data), -120);
  // Sequence numbers interleave the two devices in feed order.
  EXPECT_LT(keys[0].sequence, mouse[0].sequence);
  EXPECT_LT(mouse[4].sequence, keys[1].sequence);
  EXPECT_LT(keys[1].sequence, mouse[5].sequence);
  EXPECT_EQ(keys[1].timeStamp, 13u);
  // The state: key up again, the movement summed and then cleared by the read.
  uint8_t state[256];
  ASSERT_EQ(Input_GetKeyboardState(state), INPUT_OK);
  EXPECT_EQ(state[DIK_A], 0);
  InputMouseState m;
  ASSERT_EQ(Input_GetMouseState(&m), INPUT_OK);
  EXPECT_EQ(m.x, 3);
  EXPECT_EQ(m.wheel, -120);
  EXPECT_EQ(m.buttons[1], 0x80);
  ASSERT_EQ(Input_GetMouseState(&m), INPUT_OK);
  EXPECT_EQ(m.x, 0);
}

TEST_F(InputTest, OverflowReleasedDevicesAndFailedReads) {
  for (uint32_t i = 0; i < kInputBufferSize + 5; ++i) InputFeed_Key(DIK_B, int32_t(i & 1), i);
  InputEvent events[kInputBufferSize];
  uint32_t n = 1000;  // more than a buffer is never read
  EXPECT_EQ(Input_GetDeviceData(INPUT_KEYBOARD, events, &n), INPUT_BUFFER_OVERFLOW);
  EXPECT_EQ(n, kInputBufferSize);
  n = kInputBufferSize;
  EXPECT_EQ(Input_GetDeviceData(INPUT_KEYBOARD, events, &n), INPUT_OK);
  EXPECT_EQ(n, 0u);
  // A released device buffers nothing and refuses reads, but its state follows.
  Input_Acquire(INPUT_KEYBOARD, 0);
  InputFeed_Key(DIK_C, 1, 1);
  n = 8;
  EXPECT_EQ(Input_GetDeviceData(INPUT_KEYBOARD, events, &n), INPUT_ERR_NOTACQUIRED);
  Input_Acquire(INPUT_KEYBOARD, 1);
  n = 8;
  EXPECT_EQ(Input_GetDeviceData(INPUT_KEYBOARD, events, &n), INPUT_OK);
  EXPECT_EQ(n, 0u);
  uint8_t state[256];
  Input_GetKeyboardState(state);
  EXPECT_EQ(state[DIK_C], 0x80);
  // Injected failures come first, then reads succeed again.
  InputFeed_FailReads(INPUT_MOUSE, INPUT_ERR_INPUTLOST, 2);
  n = 8;
  EXPECT_EQ(Input_GetDeviceData(INPUT_MOUSE, events, &n), INPUT_ERR_INPUTLOST);
  InputMouseState m;
  EXPECT_EQ(Input_GetMouseState(&m), INPUT_ERR_INPUTLOST);
  EXPECT_EQ(Input_GetMouseState(&m), INPUT_OK);
  // Nothing works without the layer.
  Input_Destroy();
  n = 8;
  EXPECT_EQ(Input_GetDeviceData(INPUT_MOUSE, events, &n), INPUT_ERR_NOTCREATED);
  EXPECT_EQ(n, 0u);
}

TEST(InputTables, VirtualKeysAndCharacters) {
  struct Vk {
    uint32_t scan;
    uint8_t vk;
  } vks[] = {{DIK_A, 'A'},     {DIK_0, '0'},       {DIK_ESCAPE, 0x1B}, {DIK_LSHIFT, 0x10}, {DIK_RSHIFT, 0x10},
             {DIK_F12, 0x7B},  {DIK_NUMPAD7, 0x24}, {DIK_DECIMAL, 0x2E}, {0x11D, 0x11},    {0x138, 0x12},
             {0x135, 0x6F},    {0x15B, 0x5B},      {0x54, 0},          {0x200, 0},         {0x17F, 0}};
  for (const Vk& v : vks) EXPECT_EQ(Input_VirtualKeyFromScan(v.scan), v.vk) << std::hex << v.scan;
  struct Ch {
    uint8_t dik;
    int shift, caps, num;
    uint8_t c;
  } chars[] = {{DIK_A, 0, 0, 0, 'a'},   {DIK_A, 1, 0, 0, 'A'},       {DIK_A, 0, 1, 0, 'A'},
               {DIK_A, 1, 1, 0, 'a'},   {DIK_2, 1, 0, 0, '@'},       {DIK_2, 0, 1, 0, '2'},
               {DIK_NUMPAD7, 0, 0, 1, '7'}, {DIK_NUMPAD7, 0, 0, 0, 0}, {DIK_RETURN, 0, 0, 0, '\r'},
               {DIK_F1, 0, 0, 0, 0},    {DIK_LEFT, 0, 0, 0, 0},      {DIK_SLASH, 1, 0, 0, '?'}};
  for (const Ch& c : chars) EXPECT_EQ(Input_CharFromDik(c.dik, c.shift, c.caps, c.num), c.c) << int(c.dik);
}

}  // namespace input_test
