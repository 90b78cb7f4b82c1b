// Choosing music: playlists in order with wrap-around and their own
// positions, front-end music that is not restarted, script music waiting for
// a camera track, the music option, and the saved state.
#include <chrono>
#include <thread>

#include "Core/Sound/music_select.h"
#include "engine/Misc/object_stream.h"
#include "tests/Core/Sound/sound_fixture.h"

namespace music_select_test {

// The service lambdas installed in SetUp capture nothing and read these when called, so a test can
// change the tick, the camera track or the running state after the services are in place.
int g_tick = 0;
int g_camera = 0;
int g_running = 0;

// Answers for pack 101 alone; another pack or an unlisted index gives nullptr, which stands for an
// empty slot. Names ending in * or ? are patterns matched against the files SetUp writes: "day?"
// becomes day1 to day3 and "battle*" becomes battle1 and battle2.
const char* PackValue(uint32_t pack, int index) {
  if (pack != 101) return nullptr;
  switch (index) {
    case 0: return "menu*";
    case 2: return "win";
    case 3: return "lose";
    case 4: return "credits";
    case 5: return "day?";
    // Matches none of the files SetUp writes, so it must add no entry to a playlist.
    case 6: return "nothing*";
    case 15: return "night";
    case 25: return "battle*";
    // A plain name that "day?" also finds; the battle list is expected to keep it, giving 2 + 1 =
    // 3 entries.
    case 26: return "day1";
    default: return nullptr;
  }
}

class MusicSelectTest : public soundtest::SoundEngineTest {
 protected:
  void SetUp() override {
    // The base class has to run first: it starts the file index, and WriteData adds a path to the
    // index only while that is active.
    SoundEngineTest::SetUp();
    // One tenth of a second (2205 frames at 22050 Hz), encoded once and written under ten names,
    // because these tests check which track is chosen and not how it sounds.
    std::vector<uint8_t> ogg = soundtest::ToneOgg(1, 22050, 2205);
    for (const char* name : {"menu1", "day1", "day2", "day3", "night", "battle1", "battle2", "win", "lose", "credits"})
      soundtest::WriteData((std::string("Music\\") + name + ".ogg").c_str(), ogg);
    GameMusicServices s;
    s.raceCount = [] { return 3; };
    // Race 0 is absent, so a request for race 0 has to fall through to race 1.
    s.racePresent = [](int race) { return race == 1 || race == 2 ? 1 : 0; };
    // Race 2 is present but gets pack 0, for which PackValue returns nullptr at every index.
    s.raceMusicPack = [](int race) { return race == 1 ? 101u : 0u; };
    s.musicPackValue = PackValue;
    s.gameTick = [] { return g_tick; };
    s.cameraTrackPlaying = [] { return g_camera; };
    s.gameRunning = [] { return g_running; };
    SetGameMusicServices(s);
    g_tick = g_camera = g_running = 0;
    PlayMusic = 1;
    // The selection state is global and would otherwise carry playlists and positions over from
    // the previous test.
    g_MusicSelect = MusicSelectState();
    Start();
  }
  void TearDown() override {
    SetGameMusicServices(GameMusicServices());
    g_MusicSelect = MusicSelectState();
    SoundEngineTest::TearDown();
    // Done after the base class has shut down the engine and the file index, so that the tracks
    // are not left for a later test that indexes the data folder.
    std::filesystem::remove_all(soundtest::DataFolder() + "/Music");
  }
};

TEST_F(MusicSelectTest, PlaylistsPlayInOrderWrapAndKeepTheirPlaces) {
  SelectGameMusic(1, 0);
  MusicSelectState& m = g_MusicSelect;
  ASSERT_EQ(m.playlists[0], (std::vector<std::string>{"Music\\day1.ogg", "Music\\day2.ogg", "Music\\day3.ogg"}));
  ASSERT_EQ(m.playlists[1], (std::vector<std::string>{"Music\\night.ogg"}));
  ASSERT_EQ(m.playlists[2].size(), 3u) << "two battle tracks and day1 again";
  EXPECT_EQ(m.countdown, 70);
  std::vector<int> order;
  // One play more than the list is long: the fourth takes index 3 % 3 = 0.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(PlayMusicFromList(MUSIC_DAY), 1);
    order.push_back(m.currentIndex);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(m.kind, MUSIC_DAY);
  EXPECT_EQ(m.repeatCount, 0);
  EXPECT_EQ(m.countdown, 120);
  PlayMusicFromList(MUSIC_BATTLE);
  PlayMusicFromList(MUSIC_BATTLE);
  PlayMusicFromList(MUSIC_BATTLE);
  EXPECT_EQ(m.currentIndex, 2);
  EXPECT_EQ(m.repeatCount, 1);
  PlayMusicFromList(MUSIC_DAY);
  EXPECT_EQ(m.currentIndex, 1) << "the day list goes on where it stopped";
  PlayMusicFromList(MUSIC_BATTLE);
  EXPECT_EQ(m.currentIndex, 0) << "battle index 3 % 3";
  EXPECT_EQ(m.currentList, MUSIC_BATTLE);
  EXPECT_EQ(PlayMusicFromList(0), 0);
  EXPECT_EQ(PlayMusicFromList(5), 0);

  // m refers to the global state, so the checks below see the new selection. The lists filled for
  // race 1 must be emptied and not kept.
  SelectGameMusic(2, 0);  // a race without music pack
  for (auto& list : m.playlists) EXPECT_TRUE(list.empty());
  EXPECT_EQ(PlayMusicFromList(MUSIC_DAY), 0);
  EXPECT_EQ(m.currentIndex, -1);
}

// The countdown serves as the probe: starting front-end music sets it to 120, so a test that
// zeroes it first can tell from 0 or 120 whether the next call started anything.
TEST_F(MusicSelectTest, FrontEndMusicOfTheSameRaceIsNotRestarted) {
  PlayMenuMusic(1);
  EXPECT_EQ(g_MusicSelect.frontEndRace, 1);
  EXPECT_EQ(g_MusicSelect.countdown, 120);
  // Loading happens on another thread, so the test polls for up to 400 * 5 ms = 2 s. The second
  // PlayMenuMusic must find the track already playing.
  for (int i = 0; i < 400 && !IsMusicPlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(IsMusicPlaying());
  g_MusicSelect.countdown = 0;
  PlayMenuMusic(1);
  EXPECT_EQ(g_MusicSelect.countdown, 0) << "not started again";
  PlayEndMusic(1, 1);
  EXPECT_EQ(g_MusicSelect.frontEndRace, -1);
  EXPECT_EQ(g_MusicSelect.countdown, 120);
  g_MusicSelect.countdown = 0;
  PlayMenuMusic(0);  // race 0: the first race present, whose pack plays
  EXPECT_EQ(g_MusicSelect.countdown, 120);

  // Switching off also forgets the front-end race. The command word is accepted in capitals, and
  // an unknown word returns 0.
  EXPECT_EQ(MusicChatCommand("OFF"), 1);
  EXPECT_EQ(g_MusicSelect.frontEndRace, -1);
  g_MusicSelect.countdown = 0;
  PlayMenuMusic(1);
  EXPECT_EQ(g_MusicSelect.countdown, 0) << "front-end music switched off";
  EXPECT_EQ(MusicChatCommand("loud"), 0);
}

TEST_F(MusicSelectTest, ScriptMusicWaitsForACameraTrackAndTheOptionGatesIt) {
  // The second argument forces the request past the music option, the third makes it wait for a
  // camera track.
  SetScriptMusic("Music\\night.ogg", 0, 1);
  EXPECT_EQ(g_MusicSelect.scriptMusicName, "Music\\night.ogg");
  StartPendingScriptMusic();
  EXPECT_EQ(g_MusicSelect.kind, 0) << "no camera track yet";
  g_camera = 1;
  // Starting moves the name from scriptMusicName to currentMusicName, so one request cannot start
  // twice.
  StartPendingScriptMusic();
  EXPECT_EQ(g_MusicSelect.kind, MUSIC_SCRIPT);
  EXPECT_EQ(g_MusicSelect.currentMusicName, "Music\\night.ogg");
  EXPECT_TRUE(g_MusicSelect.scriptMusicName.empty());
  ResetScriptMusic();
  EXPECT_EQ(g_MusicSelect.kind, 0);
  EXPECT_TRUE(g_MusicSelect.currentMusicName.empty());

  SetPlayMusic(0);
  // Set after the option is switched off, so that a remaining 5 shows the ignored request left the
  // countdown alone.
  g_MusicSelect.countdown = 5;
  SetScriptMusic("Music\\night.ogg", 0, 0);
  EXPECT_TRUE(g_MusicSelect.scriptMusicName.empty()) << "ignored while music is off";
  EXPECT_EQ(g_MusicSelect.countdown, 5);
  SetScriptMusic("Music\\night.ogg", 1, 0);
  EXPECT_EQ(g_MusicSelect.scriptMusicName, "Music\\night.ogg") << "forced";
  HoldMusicForCameraTrack();
  EXPECT_EQ(g_MusicSelect.held, 1);
  EXPECT_TRUE(g_MusicSelect.scriptMusicName.empty());
}

TEST_F(MusicSelectTest, BattleNoteAndResets) {
  g_tick = 4321;
  NoteBattleMusic();
  EXPECT_EQ(g_MusicSelect.battleTick, 4321);
  EXPECT_EQ(g_MusicSelect.battleFlag, 1);
  EXPECT_EQ(g_MusicSelect.countdown, 0);
  g_MusicSelect.frontEndRace = 1;
  // The two resets differ: ClearMusicState drops the battle note and the list positions but keeps
  // the front-end race, while ResetMusic also sets that race to -1 and the countdown to 70.
  ClearMusicState();
  EXPECT_EQ(g_MusicSelect.frontEndRace, 1);
  EXPECT_EQ(g_MusicSelect.battleFlag, 0);
  EXPECT_EQ(g_MusicSelect.lastIndex[2], -1);
  ResetMusic();
  EXPECT_EQ(g_MusicSelect.frontEndRace, -1);
  EXPECT_EQ(g_MusicSelect.countdown, 70);
}

std::vector<uint8_t> Save() {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    // The memory stream works through the addresses of block and size, so the inner scope ends its
    // life before either is read.
    CObjectStream out(new CMemoryStream(&block, &size, STREAM_WRITE, 0, 256));
    EXPECT_EQ(SaveMusicState(&out), 1);
  }
  std::vector<uint8_t> bytes(block, block + size);
  free(block);
  return bytes;
}

int Load(std::vector<uint8_t> bytes) {
  // The extra byte keeps the request above zero for the empty case, where malloc may return null.
  uint8_t* block = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
  uint32_t size = static_cast<uint32_t>(bytes.size());
  int r;
  {
    CObjectStream in(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
    r = LoadMusicState(&in);
  }
  free(block);
  return r;
}

TEST_F(MusicSelectTest, SavedStateRoundTripsAndDamagedStatesAreRefused) {
  SelectGameMusic(1, 0);
  PlayMusicFromList(MUSIC_DAY);
  PlayMusicFromList(MUSIC_BATTLE);
  g_tick = 77;
  NoteBattleMusic();
  SetScriptMusic("Music\\win.ogg", 0, 1);
  g_MusicSelect.currentMusicName = "Music\\credits.ogg";
  // Has to be a copy, since Load overwrites the global state.
  MusicSelectState before = g_MusicSelect;
  std::vector<uint8_t> bytes = Save();
  // Twelve 4-byte numbers, two 4-byte name lengths and the names without terminators: 48 + 8 + 13
  // + 17 = 86 bytes.
  ASSERT_EQ(bytes.size(), 4u * 12 + 8 + 13 + 17);

  ResetMusic();
  g_MusicSelect.scriptMusicName.clear();
  ASSERT_EQ(Load(bytes), 1);
  const MusicSelectState& m = g_MusicSelect;
  EXPECT_EQ(m.race, 1);
  EXPECT_EQ(m.currentIndex, before.currentIndex);
  EXPECT_EQ(m.currentList, MUSIC_BATTLE);
  EXPECT_EQ(m.lastIndex[0], 0);
  // The night list was not played, so its position stays -1 through the round trip.
  EXPECT_EQ(m.lastIndex[1], -1);
  EXPECT_EQ(m.lastIndex[2], 0);
  EXPECT_EQ(m.repeatCount, 1);
  EXPECT_EQ(m.battleFlag, 1);
  EXPECT_EQ(m.battleTick, 77);
  EXPECT_EQ(m.countdown, before.countdown);
  EXPECT_EQ(m.scriptMusicName, "Music\\win.ogg");
  EXPECT_EQ(m.waitForCamera, 1);
  EXPECT_EQ(m.currentMusicName, "Music\\credits.ogg");
  // Saving again must give identical bytes, which also covers fields not compared above, such as
  // held.
  EXPECT_EQ(Save(), bytes);

  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = bytes;
    // Little-endian, as the state is stored: 5000 at offset 40 becomes 88 13 00 00 in hex.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  // Offsets follow the saved layout: the first name's length is at byte 40 and its text starts at
  // 44, so a cut at 50 leaves six characters. The length 0xFFFFFFF0 would wrap a 32-bit sum of
  // position and length, and 5000 exceeds the whole 86 bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the numbers", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)},
      {"cut in a name", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 50)},
      {"cut in held", std::vector<uint8_t>(bytes.begin(), bytes.end() - 2)},
      {"huge name length", with(40, 0xFFFFFFF0u)},
      {"name longer than the rest", with(40, 5000)},
      {"list out of range", with(8, 7)},
      {"index below -1", with(12, static_cast<uint32_t>(-5))},
      {"last index huge", with(20, 0x7FFFFFFF)},
  };
  for (auto& c : cases) {
    // A marker no saved state here contains. It survives only if a load checks everything before
    // it touches the global state.
    g_MusicSelect.race = 99;
    EXPECT_EQ(Load(c.bytes), 0) << c.what;
    EXPECT_EQ(g_MusicSelect.race, 99) << c.what << ": state unchanged";
  }
}

}  // namespace music_select_test
