// The view block of a saved game: written and read back, the reveal-all
// switch only from format 2.1 on, and damaged blocks refused.
#include <gtest/gtest.h>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "view/game_view.h"
#include "view/picking.h"

namespace view_state_test {

constexpr uint32_t kVersion20 = 0x00025653u, kVersion21 = 0x01025653u;

// The memory stream reports its buffer through data and size, so both are read only after Close,
// and the buffer is freed with MemFree once copied.
std::vector<uint8_t> Written() {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CObjectStream s(new CMemoryStream(&data, &size, STREAM_WRITE, -1, 256));
    SaveViewState(&s);
    s.Close();
  }
  std::vector<uint8_t> bytes(data, data + size);
  MemFree(data);
  return bytes;
}

int32_t Read(std::vector<uint8_t> bytes, uint32_t version) {
  // The extra byte keeps the allocation above zero for the empty block.
  uint8_t* data = static_cast<uint8_t*>(MemAlloc(bytes.size() + 1));
  std::copy(bytes.begin(), bytes.end(), data);
  uint32_t size = static_cast<uint32_t>(bytes.size());
  CMemoryStream* inner = new CMemoryStream(&data, &size, STREAM_READ, -1, 0);
  // The format version sits on the stream and not in the block, so the same bytes can be read as
  // either format.
  inner->SetFileValue(version);
  CObjectStream s(inner);
  const int32_t ok = LoadViewState(&s);
  s.Close();
  MemFree(data);
  return ok;
}

TEST(ViewState, RoundTripsAndReadsRevealAllFromFormat21) {
  SetWorldRevealAll(1);
  const std::vector<uint8_t> bytes = Written();
  // Cleared so that the 1 seen after loading can only come from the block.
  SetWorldRevealAll(0);
  ASSERT_EQ(Read(bytes, kVersion21), 1);
  EXPECT_EQ(GetWorldRevealAll(), 1);
  // A 2.0 block ends before the switch: it reads as 0.
  std::vector<uint8_t> old(bytes.begin(), bytes.end() - 4);
  ASSERT_EQ(Read(old, kVersion20), 1);
  // The load before left the switch at 1, so this also shows that a 2.0 block resets it.
  EXPECT_EQ(GetWorldRevealAll(), 0);
  EXPECT_TRUE(GetObjectsInRect().empty());
}

TEST(ViewState, DamagedBlocksAreRefused) {
  SetWorldRevealAll(0);
  const std::vector<uint8_t> good = Written();
  // The block opens with a 32-bit preview count, low byte first, and the list count follows when
  // that is 0. The list cases claim 65537 and 3 entries, the latter with only four bytes behind
  // it.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the switch", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"preview count past the limit", {0xFF, 0xFF, 0xFF, 0x7F}},
      {"list count past the limit", {0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0}},
      {"list shorter than its count", {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.bytes, kVersion21), 0) << c.name;
  // The switch is global and outlives the test, so it is put back to 0.
  SetWorldRevealAll(0);
}

}  // namespace view_state_test
