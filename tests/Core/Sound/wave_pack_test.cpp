// Wave packs: reading ".wpk" files, picks that never repeat, forced entries,
// the default pack, damaged files and the housekeeping.
#include "tests/Core/Sound/sound_fixture.h"

using namespace soundtest;

namespace {

// Fixture that puts five small waves, a.wav to e.wav, in place before each test, so the packs a
// test writes can name them as samples. Tests build packs from Entry records, write them and load
// them by name; each successful GetWavePack hands out a reference that the test releases.
class WavePackTest : public SoundEngineTest {
 protected:
  void SetUp() override {
    SoundEngineTest::SetUp();
    for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) WriteWave(n, 8);
  }
  static PackEntry Entry(const char* sample, uint32_t flags = 0) {
    PackEntry e;
    e.sample = sample;
    e.flags = flags;
    return e;
  }
};

TEST_F(WavePackTest, ReadsBothVersionsAndTheirFields) {
  // The fields get mostly different values, so two that were swapped in reading would show.
  PackEntry rich = Entry("a.wav", 0x5);
  rich.volume = -20;
  rich.minDistance = 3;
  rich.maxDistance = 40;
  rich.priority = 255;
  rich.secondary = 7;
  rich.options = 1;
  rich.extra = 99;
  WritePack("v0", PackImage(0, {rich}, {Entry("b.wav")}));
  // Version 1 names another sample, so the onDemand flag checked on it cannot be left over from
  // loading version 0.
  rich.sample = "c.wav";
  WritePack("v1", PackImage(1, {rich}, {Entry("b.wav")}));
  for (const char* name : {"v0", "v1"}) {
    CWavePack* p = GetWavePack(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->count0, 1);
    EXPECT_EQ(p->count1, 1);
    int32_t vol, mn, mx;
    uint8_t pr, sec;
    uint32_t fl;
    // The last two arguments are the position within the group and then the group: (0, 1) is the
    // first entry of group 1.
    CSoundSample* s = p->GetEntry(&vol, &mn, &mx, &pr, &sec, &fl, 0, 0);
    ASSERT_NE(s, nullptr);
    bool v1 = std::string(name) == "v1";
    EXPECT_EQ(s->name, v1 ? "c.wav" : "a.wav");
    EXPECT_EQ(vol, -20);
    EXPECT_EQ(mn, 3);
    EXPECT_EQ(mx, 40);
    EXPECT_EQ(pr, 255);
    EXPECT_EQ(sec, 7);
    EXPECT_EQ(fl, 5u);
    EXPECT_EQ(s->onDemand, v1 ? 1 : 0) << "options bit 0 loads on demand";
    // Both packs were built from an entry with options 1 and extra 99, but version 0 yields 0 for
    // both.
    EXPECT_EQ(p->entries[0].extra, v1 ? 99u : 0u);
    EXPECT_EQ(p->GetEntry(&vol, 0, 1)->name, "b.wav");
    EXPECT_EQ(p->GetEntry(&vol, 1, 1), nullptr);
    EXPECT_EQ(vol, 0);
    std::string entryName;
    EXPECT_EQ(GetWavePackEntryName(name, 0, &entryName, 1), 1);
    EXPECT_EQ(entryName, "b.wav");
    // Group 0 has one entry, so position 1 fails. The string still held "b.wav", so the empty
    // result shows that failure clears it.
    EXPECT_EQ(GetWavePackEntryName(name, 1, &entryName, 0), 0);
    EXPECT_EQ(entryName, "");
    p->Release();
  }
}

TEST_F(WavePackTest, PicksNeverRepeatTheLastEntry) {
  // The last two cases put one and then two entries ahead of the same group 1, so a mix-up between
  // positions in the group and in the whole pack has a chance to show.
  struct Case {
    const char* name;
    std::vector<PackEntry> g0, g1;
    int group;
  } cases[] = {
      {"three in group 0", {Entry("a.wav"), Entry("b.wav"), Entry("c.wav")}, {}, 0},
      {"two in group 0", {Entry("a.wav"), Entry("b.wav")}, {}, 0},
      {"group 1 after one group-0 entry", {Entry("a.wav")}, {Entry("b.wav"), Entry("c.wav"), Entry("d.wav")}, 1},
      {"group 1 after two group-0 entries", {Entry("a.wav"), Entry("e.wav")}, {Entry("b.wav"), Entry("c.wav"), Entry("d.wav")}, 1},
  };
  for (const Case& c : cases) {
    WritePack(c.name, PackImage(0, c.g0, c.g1));
    CWavePack* p = GetWavePack(c.name);
    ASSERT_NE(p, nullptr) << c.name;
    CSoundSample* last = nullptr;
    std::set<CSoundSample*> seen;
    for (int i = 0; i < 300; ++i) {
      int32_t vol = 0;
      CSoundSample* s = p->PickEntry(&vol, c.group);
      ASSERT_NE(s, nullptr);
      // Each entry in a case has its own sample, so comparing samples compares entries. With two
      // entries the picks must alternate.
      EXPECT_NE(s, last) << c.name << " pick " << i;
      last = s;
      seen.insert(s);
    }
    EXPECT_EQ(seen.size(), (c.group == 0 ? c.g0 : c.g1).size()) << c.name;
    p->Release();
  }
}

TEST_F(WavePackTest, GroupFallbackSingleEntryAndForcedEntries) {
  WritePack("one", PackImage(0, {Entry("a.wav")}, {}));
  WritePack("forced", PackImage(0, {Entry("a.wav"), Entry("b.wav"), Entry("e.wav")},
                                {Entry("c.wav"), Entry("d.wav", 0x80)}));
  CWavePack* one = GetWavePack("one");
  CWavePack* forced = GetWavePack("forced");
  int32_t vol;
  // With a single entry the rule against repeats gives way, and the same sample comes each time.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(one->PickEntry(&vol, 0)->name, "a.wav");
    EXPECT_EQ(one->PickEntry(&vol, 1)->name, "a.wav") << "group 1 empty: answered from group 0";
  }
  EXPECT_EQ(forced->forced, 1);
  std::set<std::string> group0;
  for (int i = 0; i < 50; ++i) {
    // Flag 0x80 on d.wav makes it the answer for its group each time, so c.wav is not picked.
    EXPECT_EQ(forced->PickEntry(&vol, 1)->name, "d.wav");
    group0.insert(forced->PickEntry(&vol, 0)->name.c_str());
  }
  EXPECT_GE(group0.size(), 2u) << "group 0 has no forced entry and stays random";
  one->Release();
  forced->Release();
}

TEST_F(WavePackTest, DamagedPacksFallBackToTheDefaultPack) {
  std::vector<uint8_t> good = PackImage(1, {Entry("a.wav"), Entry("b.wav")}, {Entry("c.wav")});
  // Overwrites four bytes of a fresh copy, lowest byte first: the value 2 becomes 02 00 00 00.
  // Each case therefore damages one field of an otherwise good pack.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  std::vector<uint8_t> unterminated = good;
  ASSERT_FALSE(unterminated.empty());
  // The last byte ends the last name; replacing it leaves that name without a terminator.
  unterminated.back() = 'x';
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"version 2", patched(4, 2)},
      {"bad magic", patched(0, 0x004B5058)},
      {"huge entry count", patched(8, 0x7FFFFFFF)},
      {"count beyond the records", patched(12, 2)},
      {"block size beyond the file", patched(16, static_cast<uint32_t>(good.size()))},
      {"name running past the block", unterminated},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
  for (const Case& c : cases) all.push_back({c.name, c.bytes});
  // Cuts run from the empty file upwards in steps of 3 and stay below the full size, which would
  // parse.
  for (size_t cut = 0; cut < good.size(); cut += 3)
    all.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut)});
  for (auto& [name, bytes] : all) {
    int32_t n0, n1;
    std::vector<WavePackRecord> records;
    EXPECT_EQ(ParseWavePack(bytes.data(), bytes.size(), &n0, &n1, &records), 0) << name;
  }
  WritePack("broken", all[0].second);
  EXPECT_EQ(GetWavePack("broken"), nullptr) << "no default pack";
  WritePack("SND_DEFAULT", PackImage(0, {Entry("e.wav")}, {}));
  // The same name that just gave null now gives the default pack, so the earlier failure was not
  // remembered. The pack carries its own name, not the one asked for.
  CWavePack* p = GetWavePack("broken");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "SND_DEFAULT");
  p->Release();
}

TEST_F(WavePackTest, UnusedPacksLeaveAfterSixtyHousekeepingRuns) {
  WritePack("kept", PackImage(0, {Entry("a.wav")}, {}));
  WritePack("dropped", PackImage(0, {Entry("b.wav")}, {}));
  CWavePack* kept = GetWavePack("kept");
  // Released at once, yet still counted as live on the next line: packs without users stay cached
  // for a while.
  GetWavePack("dropped")->Release();
  EXPECT_EQ(GetWavePackLiveCount(), 2);
  int runs = 0;
  // The limit of 100 ends the loop if the pack never leaves.
  while (GetWavePackLiveCount() == 2 && runs < 100) {
    // One counted run is 31 calls, and the count is looked at after each run. Sixty runs therefore
    // mean the pack left somewhere in calls 1830 to 1860.
    for (int i = 0; i < 31; ++i) TrimWavePacks();
    ++runs;
  }
  EXPECT_EQ(runs, 60);
  EXPECT_EQ(GetWavePackCacheCount(), 1) << "the dropped pack was deleted";
  CSoundSample* b = GetSoundSample("b.wav", 0, 0);
  // The one reference is the one just taken here; a pack still holding the sample would make it 2.
  EXPECT_EQ(b->refCount, 1) << "its sample reference went with it";
  b->Release();
  kept->Release();
}

}  // namespace
