// InitSound and the "Sound" settings: defaults written back, machine values
// used in place, sound left off; the sound console items.
#include "engine/Misc/console.h"
#include "engine/Misc/registry.h"
#include "platform/settings/settings.h"
#include "tests/Core/Sound/sound_fixture.h"

using namespace soundtest;

namespace {

// Writes settings for the machine and the user, runs InitSound and checks the engine's globals and
// what was written back under the user's key. A value that is missing in both places gets its
// default and is stored for the user; one found in the machine tree is used without a copy.
// Settings must be called before InitSound, which reads the values when it runs.
const char kSoundKey[] = "Software\\Tallow Mill\\Zendar4410\\Sound";

// A DWORD of the user's "Sound" key, or -1 when it holds none.
int64_t UserSoundValue(const char* name) {
  SettingsKey* key = nullptr;
  if (SettingsOpenKey(SettingsUserRoot(), kSoundKey, false, &key) != SETTINGS_OK) return -1;
  uint32_t value = 0, size = 4, type = 0;
  int32_t rc = SettingsQueryValue(key, name, &type, &value, &size);
  SettingsCloseKey(key);
  return rc == SETTINGS_OK && type == SETTINGS_TYPE_DWORD ? static_cast<int64_t>(value) : -1;
}

class SoundSettingsTest : public SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    // Reads the settings again once the base class has prepared the test, so values loaded for an
    // earlier test do not carry over.
    SettingsReload();
  }
  void TearDown() override {
    ShutdownGameSound();
    SoundEngineTest::TearDown();
  }
  // Both files are written on each call, so an empty string leaves that side with the section
  // heading and no values. The reload comes after the writing, and the root pair is opened last so
  // that it sees the result.
  static void Settings(const char* machine, const char* user) {
    ztest::WriteTextFile("machine/settings.ini", std::string("[") + kSoundKey + "]\n" + machine);
    ztest::WriteTextFile("config/Zendar4410/settings.ini", std::string("[") + kSoundKey + "]\n" + user);
    SettingsReload();
    GetRootKeyPair().OpenRoot();  // the program's root pair sees the new machine tree
  }
};

TEST_F(SoundSettingsTest, FirstRunWritesTheDefaultsAndStartsSound) {
  InitSound(nullptr);
  EXPECT_EQ(UserSoundValue("EnableSound"), 1);
  EXPECT_EQ(UserSoundValue("Frequency"), 22050);
  EXPECT_EQ(UserSoundValue("Enable3DSound"), 1);
  EXPECT_EQ(SoundRunning, 1);
  EXPECT_EQ(g_SoundMixingRate, 22050);
  EXPECT_EQ(g_SoundFlags & (SOUND_RUNNING | SOUND_HW_BUFFERS | SOUND_3D), SOUND_RUNNING | SOUND_HW_BUFFERS | SOUND_3D);
  EXPECT_EQ(g_SoundCurrentScene, 10);
  // The range is kept squared: 30 x 30 = 900.
  EXPECT_EQ(g_HearingRangeSquare, 900);
}

TEST_F(SoundSettingsTest, MachineValuesCountAndAreNotCopied) {
  // 0xac44 is 44100. The user side stays empty, so a -1 below shows that the machine value was not
  // copied there.
  Settings("\"Frequency\"=dword:0000ac44\n\"Enable3DSound\"=dword:00000000\n", "");
  InitSound(nullptr);
  EXPECT_EQ(g_SoundMixingRate, 44100);
  EXPECT_EQ(g_SoundFlags & SOUND_3D, 0u);
  EXPECT_EQ(UserSoundValue("Frequency"), -1);
  EXPECT_EQ(UserSoundValue("Enable3DSound"), -1);
}

TEST_F(SoundSettingsTest, SoundSwitchedOffReadsNothingElse) {
  Settings("", "\"EnableSound\"=dword:00000000\n");
  InitSound(nullptr);
  // With sound off, InitSound does not get as far as the other two values, so their defaults are
  // not written either.
  EXPECT_EQ(UserSoundValue("Frequency"), -1);
  EXPECT_EQ(UserSoundValue("Enable3DSound"), -1);
  EXPECT_EQ(SoundRunning, 0);
  EXPECT_EQ(IsSoundRunning(), 0);
  WriteWave("fx.wav", 10);
  CSoundSample* s = GetSoundSample("fx.wav", 0, 0);
  // Samples can still be loaded and a play call still returns 1, but even priority 255 puts
  // nothing in the list.
  EXPECT_EQ(PlaySoundEffect(nullptr, s, nullptr, 255, 0, 0, 0, 0, 0, 200, 0, -1, 0), 1);
  EXPECT_EQ(GetEffectSoundCount(), 0);
  s->Release();
}

TEST_F(SoundSettingsTest, ConsoleItemsReachTheSettings) {
  RegisterSoundConsoleItems();
  EXPECT_EQ(g_SoundConsoleGroups[0], 1);
  EXPECT_EQ(g_SoundConsoleGroups[2], 1);
  EXPECT_EQ(g_SoundConsoleGroups[3], 1);
  int saved = ProfileGenericVolume;
  g_Console.Execute("snd_profile_generic_volume 150", false, false);
  EXPECT_EQ(ProfileGenericVolume, 150) << "the profile default changes";
  EXPECT_EQ(GenericVolume, 178) << "the current volume does not";
  // The settings are globals that outlive the test, so both are put back; the defaults test below
  // reads ProfileGenericVolume.
  ProfileGenericVolume = saved;
  g_Console.Execute("snd_3d_front_factor 3.5", false, false);
  EXPECT_EQ(g_Sound3DFrontFactor, 3.5f);
  g_Sound3DFrontFactor = 2.0f;
}

// Uses no fixture and never calls InitSound: it reads the globals as they stand, which works only
// while other tests restore what they change.
TEST(SoundSettingsDefaults, VolumesBeforeAndForAProfile) {
  for (int v : {GenericVolume, MusicVolume, FXVolume, UnitsVolume, MessagesVolume, EnviromentVolume,
                ScriptMusicVolume, MenuMusicVolume, ControlMusicVolume, InterfaceVolume, VideoVolume})
    EXPECT_EQ(v, 178);
  EXPECT_EQ(std::vector<int>({ProfileGenericVolume, ProfileMusicVolume, ProfileFXVolume, ProfileUnitsVolume,
                              ProfileMessagesVolume, kProfileEnviromentVolume}),
            std::vector<int>({200, 100, 180, 215, 180, 160}));
}

}  // namespace
