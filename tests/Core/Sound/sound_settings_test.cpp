// InitSound and the "Sound" settings: defaults written back, machine values
// used in place, sound left off.
#include <map>

#include "tests/Core/Sound/sound_fixture.h"

using namespace soundtest;

namespace {

// The two "Sound" keys as maps; the log lists every access in order.
class FakeStore : public SoundSettingsStore {
 public:
  bool ReadUser(const char* name, uint32_t* value) override { return Read(user, "user ", name, value); }
  bool ReadMachine(const char* name, uint32_t* value) override { return Read(machine, "machine ", name, value); }
  bool WriteUser(const char* name, uint32_t value) override {
    log.push_back(std::string("write ") + name);
    user[name] = value;
    return true;
  }
  std::map<std::string, uint32_t> user, machine;
  std::vector<std::string> log;

 private:
  bool Read(std::map<std::string, uint32_t>& key, const char* which, const char* name, uint32_t* value) {
    log.push_back(which + std::string(name));
    auto it = key.find(name);
    if (it == key.end()) return false;
    *value = it->second;
    return true;
  }
};

class SoundSettingsTest : public SoundEngineTest {
 protected:
  void TearDown() override {
    ShutdownGameSound();
    SoundEngineTest::TearDown();
  }
};

TEST_F(SoundSettingsTest, FirstRunWritesTheDefaultsAndStartsSound) {
  FakeStore store;
  InitSound(nullptr, &store);
  EXPECT_EQ(store.user, (std::map<std::string, uint32_t>{{"EnableSound", 1}, {"Frequency", 22050}, {"Enable3DSound", 1}}));
  EXPECT_EQ(SoundRunning, 1);
  EXPECT_EQ(g_SoundMixingRate, 22050);
  EXPECT_EQ(g_SoundFlags & (SOUND_RUNNING | SOUND_HW_BUFFERS | SOUND_3D), SOUND_RUNNING | SOUND_HW_BUFFERS | SOUND_3D);
  EXPECT_EQ(g_SoundCurrentScene, 10);
  EXPECT_EQ(g_HearingRangeSquare, 900);
}

TEST_F(SoundSettingsTest, MachineValuesCountAndAreNotCopied) {
  FakeStore store;
  store.machine["Frequency"] = 44100;
  store.machine["Enable3DSound"] = 0;
  InitSound(nullptr, &store);
  EXPECT_EQ(g_SoundMixingRate, 44100);
  EXPECT_EQ(g_SoundFlags & SOUND_3D, 0u);
  EXPECT_EQ(store.user.count("Frequency"), 0u);
  EXPECT_EQ(store.user.count("Enable3DSound"), 0u);
}

TEST_F(SoundSettingsTest, SoundSwitchedOffReadsNothingElse) {
  FakeStore store;
  store.user["EnableSound"] = 0;
  InitSound(nullptr, &store);
  EXPECT_EQ(store.log, std::vector<std::string>({"user EnableSound"}));
  EXPECT_EQ(SoundRunning, 0);
  EXPECT_EQ(IsSoundRunning(), 0);
  WriteWave("fx.wav", 10);
  CSoundSample* s = GetSoundSample("fx.wav", 0, 0);
  EXPECT_EQ(PlaySoundEffect(nullptr, s, nullptr, 255, 0, 0, 0, 0, 0, 200, 0, -1, 0), 1);
  EXPECT_EQ(GetEffectSoundCount(), 0);
  s->Release();
}

TEST(SoundSettingsDefaults, VolumesBeforeAndForAProfile) {
  for (int v : {GenericVolume, MusicVolume, FXVolume, UnitsVolume, MessagesVolume, EnviromentVolume,
                ScriptMusicVolume, MenuMusicVolume, ControlMusicVolume, InterfaceVolume, VideoVolume})
    EXPECT_EQ(v, 178);
  EXPECT_EQ(std::vector<int>({ProfileGenericVolume, ProfileMusicVolume, ProfileFXVolume, ProfileUnitsVolume,
                              ProfileMessagesVolume, kProfileEnviromentVolume}),
            std::vector<int>({200, 100, 180, 215, 180, 160}));
}

}  // namespace
