// The blocks that close a save: their order, the empty forms written
// without a layer, and the checked reader that steps over a layer's block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "game/saves/save_blocks.h"
#include "game/saves/saves.h"

namespace save_blocks_test {

// Runs the writers and readers of the closing save blocks over streams held in memory. WriteWith
// turns a writer into bytes, and ReadsWhole plays bytes back under a chosen file version, so one
// byte vector can be read intact, cut or as an older file. The Full writers supply filled blocks
// through the handler table, which is shared state: tests install handlers, write, and clear the
// table before reading when the reader has to manage without them. Mark and ReadMark log the order
// of calls instead.
const uint32_t kVersion20 = 0x00025653;

using Writer = void (*)(CObjectStream*);

// The stream fills data and size through the pointers it is given. The object stream is closed and
// its scope left before the bytes are copied, and the buffer is then released here with MemFree,
// so callers own only the returned vector.
std::vector<uint8_t> WriteWith(Writer write) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream* inner = new CMemoryStream(&data, &size, STREAM_WRITE, -1, 256);
    inner->SetFileValue(SAVE_VERSION_TAG);
    CObjectStream s(inner);
    write(&s);
    EXPECT_EQ(s.Close(), 1);
  }
  std::vector<uint8_t> out(data, data + size);
  MemFree(data);
  return out;
}

// Reads with the given reader; true when it accepted and used every byte.
template <typename Read>
bool ReadsWhole(std::vector<uint8_t> bytes, uint32_t version, Read read) {
  // The extra byte keeps the allocation from being zero bytes long when the input is empty, as in
  // the first round of the cutting test.
  uint8_t* data = static_cast<uint8_t*>(MemAlloc(bytes.size() + 1));
  // An empty vector may return a null data(), which must not be passed to memcpy.
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  uint32_t size = static_cast<uint32_t>(bytes.size());
  bool ok = false;
  {
    CMemoryStream* inner = new CMemoryStream(&data, &size, STREAM_READ, -1, 0);
    inner->SetFileValue(version);
    CObjectStream s(inner);
    ok = read(&s) != 0;
    uint8_t extra = 0;
    // One more byte must fail to read. Without this a reader that stops short of the block's end
    // would count as correct.
    ok = ok && !s.ReadU8(&extra);
    s.Close();
  }
  MemFree(data);
  return ok;
}

bool BlocksRead(const std::vector<uint8_t>& bytes) { return ReadsWhole(bytes, SAVE_VERSION_TAG, ReadSaveBlocks); }

void PutText(CObjectStream* s, const std::string& text) {
  s->WriteU32(static_cast<uint32_t>(text.size()));
  s->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// Blocks as the layers write them when they hold something.
void FullNetwork(CObjectStream* s) {
  // After the leading 9 comes the entry count, 2, and then a number and a reference for each
  // entry.
  s->WriteU32(9);
  s->WriteU32(2);
  s->WriteU32(3), s->WriteRef(nullptr);
  s->WriteU32(8), s->WriteRef(nullptr);
}
void FullCamera(CObjectStream* s) {
  for (int32_t i = 0; i < 5; ++i) s->WriteU32(0x3F800000u);
  // The object list stays at count 0 because a block that holds camera objects is refused, as
  // DamagedBlocksAreRefused checks.
  s->WriteU32(0), s->WriteU32(4);
  s->WriteU32(1), s->WriteU32(4), PutText(s, "Sounds\\boom.wav"), s->WriteU32(30);
  s->WriteU32(1);
  // Wide text is counted in 16-bit units, not bytes: the 2 stands before 'h' and 'i', which take
  // four bytes.
  s->WriteU32(1), s->WriteU32(4), s->WriteU32(2), s->WriteU16('h'), s->WriteU16('i'), s->WriteU32(1), s->WriteU32(9),
      s->WriteU32(2);
  s->WriteU32(1);
  s->WriteU32(2), s->WriteU32(4), s->WriteU32(10), s->WriteU32(20), s->WriteU32(11), s->WriteU32(40);
  s->WriteU32(1), s->WriteU32(25);
  for (int32_t i = 0; i < 4; ++i) s->WriteU32(1), s->WriteU16('x');
}
void FullSound(CObjectStream* s) {
  // Two references follow for each counted entry: the 2 brings four of them, the later 1 brings
  // two.
  s->WriteU32(2);
  for (int32_t i = 0; i < 4; ++i) s->WriteRef(nullptr);
  s->WriteU32(1);
  s->WriteRef(nullptr), s->WriteRef(nullptr);
}
void FullView(CObjectStream* s) {
  s->WriteU32(1), s->WriteRef(nullptr);
  s->WriteU32(2), s->WriteU32(8), s->WriteRef(nullptr), s->WriteRef(nullptr);
  s->WriteRef(nullptr);
  // This last word is the one that files of kVersion20 lack.
  s->WriteU32(1);
}
void FullMusic(CObjectStream* s) {
  for (int32_t i = 0; i < 10; ++i) s->WriteU32(static_cast<uint32_t>(i));
  PutText(s, "Music\\a.ogg");
  s->WriteU32(1);
  PutText(s, "Music\\b.ogg");
  s->WriteU32(0);
}
void FullScriptSound(CObjectStream* s) {
  s->WriteU32(2), s->WriteU32(0xFFFFFFFFu);
  s->WriteU32(100), PutText(s, "a.wav"), s->WriteU32(1);
  // The second entry has an empty name, so a text of length 0 in the middle of a list is read as
  // well.
  s->WriteU32(200), PutText(s, ""), s->WriteU32(2);
}

// The read half of each pair is null, so these handlers serve writing only. Talk gets no handler
// and keeps its empty form.
void InstallFullWriters() {
  SetSaveBlockHandler(SAVE_BLOCK_NETWORK, {FullNetwork, nullptr});
  SetSaveBlockHandler(SAVE_BLOCK_CAMERA, {FullCamera, nullptr});
  SetSaveBlockHandler(SAVE_BLOCK_SOUND, {FullSound, nullptr});
  SetSaveBlockHandler(SAVE_BLOCK_VIEW, {FullView, nullptr});
  SetSaveBlockHandler(SAVE_BLOCK_MUSIC, {FullMusic, nullptr});
  SetSaveBlockHandler(SAVE_BLOCK_SCRIPT_SOUND, {FullScriptSound, nullptr});
}

// Handlers are plain function pointers and cannot capture, so the log is global and the mark
// number is a template argument.
std::vector<int32_t> g_calls;
template <int32_t N>
void Mark(CObjectStream* s) {
  g_calls.push_back(N);
  s->WriteU32(N);
}
template <int32_t N>
int32_t ReadMark(CObjectStream* s) {
  uint32_t v = 0;
  // Reads are logged as N + 100, which keeps them apart from writes in the same log: block 3 gives
  // 3, then 103.
  g_calls.push_back(N + 100);
  return s->ReadU32(&v) && v == N ? 1 : 0;
}

class SaveBlocksTest : public ::testing::Test {
 protected:
  // The handler table outlives a test. GoogleTest runs TearDown even after a failed ASSERT, so no
  // handler reaches the next test.
  void TearDown() override { ClearSaveBlockHandlers(); }
};

TEST_F(SaveBlocksTest, EmptyFormsReadBackWhole) {
  const std::vector<uint8_t> empty = WriteWith(WriteSaveBlocks);
  // Network 8, camera 5 x 4 + 17 x 4, sound 8, view 16 (+ a null reference),
  // talk, music 56, script sounds 8.
  EXPECT_GT(empty.size(), 200u);
  EXPECT_TRUE(BlocksRead(empty));
  // The same bytes every time: nothing of the host goes in.
  EXPECT_EQ(WriteWith(WriteSaveBlocks), empty);
}

TEST_F(SaveBlocksTest, HandlersRunInFileOrderAndReplaceTheEmptyForm) {
  // Registered as 7, 0, 3 on purpose: the expected 0, 3, 7 can then come only from the file's
  // order, not from the order of registration.
  SetSaveBlockHandler(SAVE_BLOCK_SCRIPT_SOUND, {Mark<7>, ReadMark<7>});
  SetSaveBlockHandler(SAVE_BLOCK_NETWORK, {Mark<0>, ReadMark<0>});
  SetSaveBlockHandler(SAVE_BLOCK_SOUND, {Mark<3>, ReadMark<3>});
  g_calls.clear();
  const std::vector<uint8_t> bytes = WriteWith(WriteSaveBlocks);
  EXPECT_TRUE(BlocksRead(bytes));
  EXPECT_EQ(g_calls, (std::vector<int32_t>{0, 3, 7, 100, 103, 107}));
}

TEST_F(SaveBlocksTest, BlocksOfPresentLayersAreSteppedOverWithoutThem) {
  InstallFullWriters();
  const std::vector<uint8_t> full = WriteWith(WriteSaveBlocks);
  ClearSaveBlockHandlers();
  EXPECT_TRUE(BlocksRead(full));
}

TEST_F(SaveBlocksTest, DamagedBlocksAreRefused) {
  InstallFullWriters();
  const std::vector<uint8_t> full = WriteWith(WriteSaveBlocks);
  ClearSaveBlockHandlers();
  // Cut at every length.
  for (size_t n = 0; n < full.size(); ++n)
    EXPECT_FALSE(BlocksRead(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n)))) << n;
  // Counts past what any list holds, and camera objects (their form is the camera's own).
  struct Case {
    const char* what;
    Writer write;
  } cases[] = {
      {"network entries", [](CObjectStream* s) { s->WriteU32(1), s->WriteU32(0x7FFFFFFF); }},
      {"sound count", [](CObjectStream* s) { s->WriteU32(0xFFFFFFFFu); }},
      {"camera objects",
       [](CObjectStream* s) {
         for (int32_t i = 0; i < 5; ++i) s->WriteU32(0);
         s->WriteU32(1), s->WriteU32(4), s->WriteU32(0);
       }},
      {"camera sound name",
       [](CObjectStream* s) {
         for (int32_t i = 0; i < 5; ++i) s->WriteU32(0);
         // Two empty words pass the object list, the next two open a sound list of one entry, and
         // the name then claims 0x7FFFFFF0 bytes that do not follow.
         s->WriteU32(0), s->WriteU32(0), s->WriteU32(1), s->WriteU32(0), s->WriteU32(0x7FFFFFF0);
       }},
      {"script sounds", [](CObjectStream* s) { s->WriteU32(0x10000000), s->WriteU32(0); }},
  };
  // Paired with cases by index, so a new case needs its block at the same position here.
  const SaveBlock blocks[] = {SAVE_BLOCK_NETWORK, SAVE_BLOCK_SOUND, SAVE_BLOCK_CAMERA, SAVE_BLOCK_CAMERA,
                              SAVE_BLOCK_SCRIPT_SOUND};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SaveBlock block = blocks[i];
    EXPECT_FALSE(ReadsWhole(WriteWith(cases[i].write), SAVE_VERSION_TAG,
                            [block](CObjectStream* s) { return SkipSaveBlock(block, s); }))
        << cases[i].what;
  }
}

TEST_F(SaveBlocksTest, OlderFilesLackTheViewsRevealAndTheTalkSuppressedWord) {
  for (SaveBlock block : {SAVE_BLOCK_VIEW, SAVE_BLOCK_TALK}) {
    // The lambda passed to WriteWith must convert to a plain function pointer, so it cannot
    // capture block. A static variable can be used without capture.
    static SaveBlock current;
    current = block;
    std::vector<uint8_t> bytes = WriteWith([](CObjectStream* s) { WriteEmptySaveBlock(current, s); });
    auto skip = [block](CObjectStream* s) { return SkipSaveBlock(block, s); };
    EXPECT_TRUE(ReadsWhole(bytes, SAVE_VERSION_TAG, skip));
    // The older reader does not take the last word, so four bytes are left over and ReadsWhole
    // refuses them.
    EXPECT_FALSE(ReadsWhole(bytes, kVersion20, skip));
    ASSERT_GE(bytes.size(), 4u);
    // Dropping the last word gives the older form, which in turn is too short for the current
    // version.
    bytes.erase(bytes.end() - 4, bytes.end());
    EXPECT_TRUE(ReadsWhole(bytes, kVersion20, skip)) << block;
    EXPECT_FALSE(ReadsWhole(bytes, SAVE_VERSION_TAG, skip)) << block;
  }
}

}  // namespace save_blocks_test
