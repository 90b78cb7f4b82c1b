// Camera-track files: keys and content written and read back, the reader
// against damaged files, and the classification of content elements.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/objects/camera_track_file.h"

namespace camera_track_file_test {

// Writes a sample camera track to bytes, reads it back, and feeds the reader damaged copies of the
// same bytes. The sample has two keys and one content element, with values chosen so that a
// swapped or shifted field shows up. Several tests of damage patch counts at fixed byte offsets,
// so changing a list size or a string in the sample moves those offsets and the expected sizes. A
// second test covers how element names are sorted into kinds and joined with their folders.
CameraTrackFile Sample() {
  CameraTrackFile track;
  track.ticks = 60, track.length = 75;
  for (float t : {0.0f, 30.0f}) {
    CCameraKey k;
    k.time = t;
    k.positions = {{t, 1, 2, 0}, {t + 1, 1, 2, 0}};
    k.rotations = {{0.5f, 0.25f, 0, 0}};
    k.flags = {0x5};
    k.postEffect = 6, k.mode6Value = 2, k.mode6Weight = 0.5f;
    // Ten different values, 1 to 10, let the test tell which entry stands at a given place in the
    // file.
    for (int i = 0; i < 10; ++i) k.block[i] = float(i + 1);
    k.overlay1 = "fx\\grain.dds";
    k.shakeAmplitude = 3;
    track.keys.push_back(k);
  }
  CCameraTrackElement e;
  e.name = "units\\tank.xxx";
  e.slot = "CANNON1";
  e.xCell = 5, e.side = 3, e.endTick = 40;
  track.content.elements = {e};
  track.content.modelFolder = "Cutscene";
  track.content.soundFolder = "Speech";
  return track;
}

TEST(CameraTrackFiles, RoundTripAndDamagedFiles) {
  const CameraTrackFile track = Sample();
  const std::vector<uint8_t> good = WriteCameraTrackFile(track);
  CameraTrackFile back;
  ASSERT_TRUE(ReadCameraTrackFile(good.data(), good.size(), &back));
  ASSERT_EQ(back.keys.size(), 2u);
  EXPECT_EQ(back.ticks, 60);
  EXPECT_EQ(back.length, 75);
  EXPECT_EQ(back.keys[1].positions, track.keys[1].positions);
  EXPECT_EQ(back.keys[1].flags, track.keys[1].flags);
  EXPECT_FLOAT_EQ(back.keys[1].mode6Weight, 0.5f);
  EXPECT_FLOAT_EQ(back.keys[1].mode6Value, 2.0f);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(back.keys[0].block[i], float(i + 1)) << i;
  EXPECT_STREQ(back.keys[0].overlay1.c_str(), "fx\\grain.dds");
  EXPECT_FLOAT_EQ(back.keys[0].shakeAmplitude, 3.0f);
  ASSERT_EQ(back.content.elements.size(), 1u);
  EXPECT_STREQ(back.content.elements[0].slot.c_str(), "CANNON1");
  EXPECT_EQ(back.content.elements[0].side, 3);
  EXPECT_STREQ(back.content.soundFolder.c_str(), "Speech");
  // The effect block's file order puts E1 and E2 first.
  float first;
  std::memcpy(&first, good.data() + 185, 4);  // header 16, key fields up to the block 169
  // The value 9 is block[8]. Were the block written in index order, the first float would be 1.
  EXPECT_FLOAT_EQ(first, 9.0f);
  // An effect track's file may end after its keys.
  const size_t keysEnd = good.size() - (4 + 4 + 64 + 14 + 7 + 4 + 8 + 4 + 6);
  // The 115 bytes cut off are the whole content part; 14, 7, 8 and 6 among them are the lengths of
  // the element name, the slot and the two folder names. Passing false makes the reader accept a
  // file without that part.
  EXPECT_TRUE(ReadCameraTrackFile(good.data(), keysEnd, &back, false));

  // Works on a copy, so good stays intact and each damaged file has a single wrong field.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  // Cuts test running out of data inside a key and inside the last string, where dropping 3 bytes
  // leaves half of "Speech". The patched counts range from slightly too large to 0xFFFFFFFF, and
  // the reader has to refuse them all by returning false.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"empty", {}},
      {"cut in the keys", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"cut in a folder name", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"huge key count", patched(8, 0xFFFFFFFFu)},
      {"key count past the data", patched(8, 1000)},
      {"sample count past the data", patched(20, 100000)},
      {"flag count past the data", patched(84, 0x7FFFFFF0u)},
      {"overlay length past the data", patched(265, 0x7FFFFFFFu)},
  };
  for (const auto& d : damaged) EXPECT_FALSE(ReadCameraTrackFile(d.bytes.data(), d.bytes.size(), &back)) << d.name;
}

TEST(CameraTrackFiles, ElementClassificationAndPaths) {
  // The comment row ends in .xxx and is still ignored, so the comment mark wins over the
  // extension. Accepted file names here have their dot four characters from the end, while
  // "dotfar.x.name" has it five from the end. Text and daytime elements need no dot, and .WAV in
  // capitals still counts as sound.
  const struct {
    const char* name;
    CameraTrackElementKind kind;
  } cases[] = {
      {"", TRACK_ELEMENT_IGNORED},
      {"// a comment.xxx", TRACK_ELEMENT_IGNORED},
      {"noextension", TRACK_ELEMENT_IGNORED},
      {"dotfar.x.name", TRACK_ELEMENT_IGNORED},
      {"Speech\\HELLO.WAV", TRACK_ELEMENT_SOUND},
      {"music.ogg", TRACK_ELEMENT_SOUND},
      {"translateIntroLine1", TRACK_ELEMENT_TEXT},
      {"daytime 300", TRACK_ELEMENT_DAYTIME},
      {"units\\tank.xxx", TRACK_ELEMENT_OBJECT},
      {"fire.prt", TRACK_ELEMENT_OBJECT},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyCameraTrackElement(c.name), c.kind) << c.name;
  CCameraTrackElement e;
  e.name = "tank.xxx";
  // The folder and the name are joined by exactly one backslash, whether or not the folder already
  // ends in one. An empty folder adds none.
  EXPECT_STREQ(GetCameraTrackModelPath(e, "Cutscene").c_str(), "Cutscene\\tank.xxx");
  EXPECT_STREQ(GetCameraTrackModelPath(e, "Cutscene\\").c_str(), "Cutscene\\tank.xxx");
  EXPECT_STREQ(GetCameraTrackModelPath(e, "").c_str(), "tank.xxx");
  // A leading backslash means the path does not start in the default folder: "Speech" is left out
  // and the backslash itself is dropped.
  e.name = "\\units\\tank.xxx";
  EXPECT_STREQ(GetCameraTrackSoundPath(e, "Speech").c_str(), "units\\tank.xxx");
}

}  // namespace camera_track_file_test
