// Camera-track entries and items: slot order in the saved form.
#include <gtest/gtest.h>

#include "game/objects/camera_track.h"
#include "tests/game/objects/objects_test_util.h"

using namespace objtest;

// Saves camera-track entries and items to memory and checks the byte layout as well as the values
// read back. For the entry, a second block is written by hand in the expected order and compared
// byte for byte with the result of Save. That comparison matters because a Save and Load that
// shared the same wrong order would still pass a plain round trip.
TEST(CameraTrackTest, EntrySlotsSaveInTheirFixedOrder) {
  CCameraTrackEntry fresh;
  // A new entry is not all zero: slot 62 has its own starting value, while slot 20 starts at 0.
  EXPECT_EQ(fresh.m_nSlots[62], 0x44960000u);
  EXPECT_EQ(fresh.m_nSlots[20], 0u);

  CCameraTrackEntry entry;
  // Each slot holds its own index, so a number found in the saved bytes names the slot it came
  // from.
  for (uint32_t i = 0; i < 65; ++i) entry.m_nSlots[i] = i;
  entry.m_Texts[1] = "orbit";
  Block block, expectedBlock;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    entry.Save(&out);
  }
  {
    // Slot 0, the three lists in their array form, the values in the table's
    // order, the texts, slots 61..64.
    CMemoryStream out(&expectedBlock.data, &expectedBlock.size, STREAM_WRITE, 0, 0);
    out.WriteU32(0);
    entry.m_Keys[0].Save(&out);
    entry.m_Keys[1].Save(&out);
    entry.m_Bytes.Save(&out);
    for (uint32_t s = 16; s <= 31; ++s) out.WriteU32(s);
    // All of slots 32 to 48 appear here once, but out of numeric order: 33 comes before 32, and 47
    // and 48 come before 41. Sorting this list would break the layout.
    for (uint32_t s : {33, 32, 34, 35, 36, 37, 38, 47, 48, 41, 42, 39, 40, 45, 46, 43, 44}) out.WriteU32(s);
    for (uint32_t s = 49; s <= 58; ++s) out.WriteU32(s);
    // The first text was never set, so it is saved as an empty string ahead of "orbit".
    StreamWriteString(&out, CString());
    StreamWriteString(&out, CString("orbit"));
    for (uint32_t s = 61; s <= 64; ++s) out.WriteU32(s);
  }
  EXPECT_EQ(block.Bytes(), expectedBlock.Bytes());

  PlainReader in(block, kVersion27);
  CCameraTrackEntry loaded;
  loaded.Load(&in.stream);
  EXPECT_TRUE(in.stream.IsOk());
  for (uint32_t i = 0; i < 65; ++i) {
    // Slots 1 to 15, 59 and 60 are left out because they are not saved as plain values; the lists
    // and the texts stand at those places in the saved form.
    if (i == 0 || (i >= 16 && i <= 58) || i >= 61) {
      EXPECT_EQ(loaded.m_nSlots[i], i) << i;
    }
  }
  EXPECT_STREQ(loaded.m_Texts[1].c_str(), "orbit");
}

TEST(CameraTrackTest, ItemsRoundTrip) {
  CCameraTrackItem item;
  item.m_Text0 = "start";
  item.m_nValue1 = 5;
  item.m_Text2 = "end";
  // This is the last of the 13 values, so it reads back correctly only if everything before it had
  // the right size.
  item.m_nValues[12] = 77;
  Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    item.Save(&out);
  }
  // Strings are a 4-byte length and their characters without a terminator, which gives 9 + 4 + 7 +
  // 52 = 72 bytes.
  EXPECT_EQ(block.size, 4u + 5 + 4 + 4 + 3 + 13 * 4);
  PlainReader in(block, kVersion27);
  CCameraTrackItem loaded;
  loaded.Load(&in.stream);
  EXPECT_STREQ(loaded.m_Text0.c_str(), "start");
  EXPECT_EQ(loaded.m_nValue1, 5u);
  EXPECT_STREQ(loaded.m_Text2.c_str(), "end");
  EXPECT_EQ(loaded.m_nValues[12], 77u);
}
