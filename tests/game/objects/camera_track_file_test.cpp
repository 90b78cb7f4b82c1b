// Camera-track files: the reader against damaged files, and the
// verification's messages.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/Misc/language.h"
#include "game/objects/camera_track_file.h"

namespace camera_track_file_test {

TEST(CameraTracks, DamagedFilesAndVerification) {
  LoadLanguage();
  CameraTrackFile track;
  track.nTicks = 60;
  track.keys = {{0, 0, 0, 0}, {60, 0, 0, 0}};
  track.events = {1, 2};
  track.strName = "Intro";
  track.strMusic = "Music\\intro.ogg";
  const std::vector<uint8_t> good = WriteCameraTrackFile(track);
  CameraTrackFile back;
  ASSERT_TRUE(ReadCameraTrackFile(good.data(), good.size(), &back));
  EXPECT_EQ(back.keys, track.keys);
  EXPECT_EQ(back.events, track.events);
  EXPECT_STREQ(back.strMusic.c_str(), "Music\\intro.ogg");
  CWString ok;
  Translate(ok, "translateEditorConfigureMeshesVerifyAllOK");
  EXPECT_TRUE(VerifyCameraTrack(back) == ok);

  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"empty", {}},
      {"cut in the keys", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"cut in a text", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"key count past the data", patched(8, 1000)},
      {"huge key count", patched(8, 0xFFFFFFFFu)},
      {"event count past the data", patched(12 + 32, 3000)},
      {"text length past the data", patched(12 + 32 + 4 + 2, 0x7FFFFFFFu)},
  };
  for (const auto& d : damaged) EXPECT_FALSE(ReadCameraTrackFile(d.bytes.data(), d.bytes.size(), &back)) << d.name;

  const struct {
    std::vector<std::array<uint32_t, 4>> keys;
    uint32_t version, ticks;
    const char* message;
  } faults[] = {
      {{{0, 0, 0, 0}}, 1, 60, "the track has 1 key(s); it needs two at least"},
      {{{0, 0, 0, 0}, {0, 0, 0, 0}}, 1, 60, "key 1 (tick 0) does not come after key 0 (tick 0)"},
      {{{0, 0, 0, 0}, {90, 0, 0, 0}}, 1, 60, "the last key (tick 90) lies past the track's end (tick 60)"},
      {{{0, 0, 0, 0}, {30, 0, 0, 0}}, 2, 60, "unknown track version 2"},
  };
  for (const auto& f : faults) {
    CameraTrackFile t;
    t.keys = f.keys;
    t.nVersion = f.version;
    t.nTicks = f.ticks;
    EXPECT_STREQ(VerifyCameraTrack(t).ToNarrow().c_str(), f.message);
  }
}

}  // namespace camera_track_file_test
