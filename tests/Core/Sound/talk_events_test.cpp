// Talk events: the per-race intervals, shared stamps, the fast-forward
// gate, markers, the ring of located events and the saved talk state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Sound/talk_events.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"

namespace talk_events_test {

// Runs the talk event code against fake services that read and write the globals below, so a test
// controls time, fast-forward and the played events directly. SetUp installs the services and
// selects the sets of race 1; after that a test asks for intervals or plays events and inspects
// g_played, g_markers or g_Talk. Time is counted at 30 ticks per second, and stamps start at
// -10000, so that most events pass at once. The last tests save this state and load it back, also
// from damaged bytes.
struct Obj : CRefObject {
  int building = 0, alive = 1;
  uint32_t GetClassID() const override { return 0; }
};

int g_tick = 0;
int g_ff = 0;
int g_ffEnded = 0;
int g_background = 0;
std::vector<std::string> g_played;
std::vector<int> g_markers;
// A made-up address that just has to be non-null. The fake services never read through it, and
// releasing it does nothing.
CSoundSet* const kPack = reinterpret_cast<CSoundSet*>(0x10);

class TalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tick = 1000;
    g_ff = g_ffEnded = g_background = 0;
    g_played.clear();
    g_markers.clear();
    TalkServices s;
    s.gameTick = [] { return g_tick; };
    s.backgroundScene = [] { return g_background; };
    s.fastForwardRunning = [] { return g_ff; };
    // Clears the flag as well as counting the call, so the code under test sees fast-forward as
    // ended straight away.
    s.endFastForward = [] {
      g_ff = 0;
      ++g_ffEnded;
    };
    s.isBuilding = [](CRefObject* o) { return static_cast<Obj*>(o)->building; };
    s.isAlive = [](CRefObject* o) { return static_cast<Obj*>(o)->alive; };
    s.hasActiveWorld = [] { return 1; };
    s.addSoundEventMarker = [](int x, int y, int value, int lifetime) {
      g_markers.insert(g_markers.end(), {x, y, value, lifetime});
    };
    s.raceTalkTables = [](int race, TalkTables* t) {
      // Race 1 alone has tables. Most intervals are 10 seconds, or 300 ticks; the exceptions are
      // unit event 6 and building event 0, which the interval tests use.
      if (race != 1) return false;
      t->hasUnit = t->hasBuilding = t->hasPlayer = true;
      for (int i = 0; i < kObjectTalkEvents; ++i) t->unit[i].seconds = t->building[i].seconds = 10;
      t->unit[6].seconds = 20;
      t->building[0].seconds = 400;
      for (int i = 0; i < kPlayerTalkEvents; ++i) t->player[i].seconds = 10;
      // 10 seconds between events, marker value 3 and a marker life of 5 seconds, which reaches
      // addSoundEventMarker as 150 ticks.
      t->player[8] = TalkInterval{10, 3, 5};
      return true;
    };
    s.racePlayerTalkSet = [](int) { return kPack; };
    s.releaseSoundSet = [](CSoundSet*) {};
    s.showTalkDescription = [](const char* key) { g_played.push_back(std::string("text ") + key); };
    s.playUnitResponse = [](CSoundSet*, int event, int) {
      g_played.push_back("unit " + std::to_string(event));
      return 1;
    };
    s.playPlayerTalkEntry = [](CSoundSet*, int event) {
      g_played.push_back("player " + std::to_string(event));
      return 1;
    };
    SetTalkServices(s);
    // Has to follow SetTalkServices, because the tables and the player's set come from those
    // services.
    SelectTalkSets(1, 0);
  }
  void TearDown() override {
    ClearTalk();
    SetTalkServices(TalkServices());
  }
};

TEST_F(TalkTest, IntervalOfTenSecondsDrops299TicksAndPasses300) {
  Obj unit;
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 2), 1) << "first after a reset";
  g_tick += 299;
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 2), 0);
  // A refused check leaves the stamp at 1000. If it moved the stamp to 1299, this call at tick
  // 1300 would be refused too.
  g_tick += 1;
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 2), 1);
  Obj building;
  building.building = 1;
  // Needs 400 x 30 = 12000 ticks, but only 1300 + 10000 = 11300 have passed since the starting
  // stamp.
  EXPECT_EQ(CheckObjectTalkInterval(&building, 0), 0) << "400 s exceeds the -10000 start at tick 1300";
  EXPECT_EQ(CheckObjectTalkInterval(&building, 2), 1) << "buildings keep their own stamps";
  EXPECT_EQ(CheckPlayerTalkInterval(17), 1);
  // Event numbers past the end of a table are refused: 17 is the last player event, while for
  // objects 17 is already too high.
  EXPECT_EQ(CheckPlayerTalkInterval(18), 0);
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 17), 0);
}

TEST_F(TalkTest, Events5And6ShareTheirStamp) {
  Obj unit;
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 5), 1);
  // Event 5 set the stamp at 1000. At 1450 event 6 has waited 450 of its 600 ticks; at 1600 it
  // passes and moves the shared stamp, so event 5 is still refused at 1899.
  g_tick += 15 * 30;
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 6), 0) << "event 6's own 20 s from event 5";
  g_tick += 5 * 30;
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 6), 1);
  g_tick += 10 * 30 - 1;
  EXPECT_EQ(CheckObjectTalkInterval(&unit, 5), 0);
}

TEST_F(TalkTest, FastForwardGateByRule) {
  // Player event 4 has rule 1: fast-forward ends even when the interval drops it.
  PlayTalkEvent(4);
  g_ff = 1;
  // The tick has not moved, so the interval drops this second call. It still has to end
  // fast-forward, which is why the flag is checked apart from what was played.
  PlayTalkEvent(4);
  EXPECT_EQ(g_ff, 0);
  EXPECT_EQ(g_played.size(), 2u) << "text and sound of the first only";
  // Rule 2 dropped by its interval leaves fast-forward running, silent.
  PlayTalkEvent(0);
  g_played.clear();
  g_ff = 1;
  PlayTalkEvent(0);
  EXPECT_EQ(g_ff, 1);
  EXPECT_TRUE(g_played.empty());
  // Rule 2 that passes ends it and plays.
  g_tick += 300;
  PlayTalkEvent(0);
  EXPECT_EQ(g_ff, 0);
  EXPECT_EQ(g_played, (std::vector<std::string>{"text translateTalkDescriptionBuildingUnderAttack", "player 0"}));
  // Rule 0 (object event 0) never ends it: dropped.
  g_ff = 1;
  Obj unit;
  PlayUnitTalk(&unit, kPack, 0, 0, 0);
  EXPECT_EQ(g_ff, 1);
  EXPECT_EQ(g_played.size(), 2u);
  g_ff = 0;
  // Uses event 1, so the result does not depend on whether the dropped event 0 left a stamp.
  PlayUnitTalk(&unit, kPack, 1, 0, 0);
  EXPECT_EQ(g_played.back(), "unit 1");
  SetTalkSuppressed(1);
  // Event 3 has not been played before, so its interval cannot be the reason for the silence;
  // suppression is.
  PlayUnitTalk(&unit, kPack, 3, 0, 0);
  EXPECT_EQ(g_played.back(), "unit 1");
}

TEST_F(TalkTest, LocatedEventsFillTheRingAndLeaveMarkers) {
  int16_t a[3] = {0x1234, 0x0800, 5}, b[3] = {0x2000, 0x2000, 1};
  PlayTalkEventAt(8, a, nullptr);
  // Markers take the high byte of each coordinate: 0x1234 becomes 0x12 and 0x0800 becomes 0x08.
  EXPECT_EQ(g_markers, (std::vector<int>{0x12, 0x08, 3, 150}));
  // Moves past the 10 seconds of event 8, so the second call is not stopped by its interval and
  // the repeated position is what gets tested.
  g_tick += 300;
  PlayTalkEventAt(8, a, nullptr);
  EXPECT_EQ(g_Talk.ringIndex, 1) << "the same position twice takes one slot";
  Obj* o = new Obj();
  RecordTalkPosition(b, o);
  EXPECT_EQ(g_Talk.ringIndex, 2);
  int16_t out[3];
  ASSERT_EQ(ShowLastTalkEvent(out), 1);
  EXPECT_EQ(out[0], 0x2000);
  ASSERT_EQ(ShowLastTalkEvent(out), 1);
  EXPECT_EQ(out[0], 0x1234) << "used again: one event back";
  // A position lasts 30 x 30 = 900 updates. After 899 the slot is still in use; the next update
  // empties both, since no update ran between the two recordings. A z of -1 marks an empty slot.
  for (int i = 0; i < 30 * 30 - 1; ++i) UpdateTalkPositions();
  EXPECT_NE(g_Talk.ring[1].z, -1);
  UpdateTalkPositions();
  EXPECT_EQ(g_Talk.ring[0].z, -1);
  EXPECT_EQ(g_Talk.ring[1].z, -1) << "forgotten after 30 seconds";
  EXPECT_EQ(g_Talk.ring[1].object, nullptr);
  EXPECT_EQ(ShowLastTalkEvent(out), 0);
  // The ring no longer points at the object, so the test gives up its own reference last.
  o->Release();
}

std::vector<uint8_t> Save(uint32_t version) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CObjectStream out(new CMemoryStream(&block, &size, STREAM_WRITE, 0, 256));
    out.SetFileValue(version);
    EXPECT_EQ(SaveTalkState(&out), 1);
  }
  std::vector<uint8_t> bytes(block, block + size);
  free(block);
  return bytes;
}

int Load(const std::vector<uint8_t>& bytes, uint32_t version) {
  // The extra byte keeps the allocation from being zero bytes long for an empty state. The copy is
  // skipped in that case because data() may then be null.
  uint8_t* block = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
  uint32_t size = static_cast<uint32_t>(bytes.size());
  int r;
  {
    CObjectStream in(new CMemoryStream(&block, &size, STREAM_READ, -1, 0));
    in.SetFileValue(version);
    r = LoadTalkState(&in);
  }
  free(block);
  return r;
}

TEST_F(TalkTest, SavedStateRoundTripsAndDamagedStatesAreRefused) {
  // The part at bit 24 decides whether the suppressed flag is stored. Without it a state is four
  // bytes shorter, as the load with 2 << 16 below shows.
  constexpr uint32_t v21 = (2u << 16) | (1u << 24);
  Obj unit;
  CheckObjectTalkInterval(&unit, 3);
  CheckPlayerTalkInterval(9);
  int16_t a[3] = {100, 200, 3};
  RecordTalkPosition(a, nullptr);
  SetTalkSuppressed(1);
  std::vector<uint8_t> bytes = Save(v21);
  // Clears the state first, so the values checked after the load can only come from the saved
  // bytes.
  ResetTalk();
  ASSERT_EQ(Load(bytes, v21), 1);
  EXPECT_EQ(g_Talk.unitLast[3], 1000);
  EXPECT_EQ(g_Talk.playerLast[9], 1000);
  EXPECT_EQ(g_Talk.buildingLast[3], -10000);
  EXPECT_EQ(g_Talk.ring[0].x, 100);
  EXPECT_EQ(g_Talk.ring[0].countdown, 900);
  EXPECT_EQ(g_Talk.ringIndex, 1);
  EXPECT_EQ(g_Talk.suppressed, 1);
  // Saving again must give the same bytes, which also covers the saved fields that are not checked
  // one by one.
  EXPECT_EQ(Save(v21), bytes);
  ASSERT_EQ(Load(std::vector<uint8_t>(bytes.begin(), bytes.end() - 4), (2u << 16)), 1);
  EXPECT_EQ(g_Talk.suppressed, 0) << "older saves hold no flag";

  // Counted from the end: four bytes of flag, four of shown index, six in between and four for the
  // ring index itself.
  size_t ringIndexAt = bytes.size() - 4 - 4 - 6 - 4;
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = bytes;
    // Stores the value with its low byte first, the byte order of the saved state.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the stamps", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100)},
      {"cut in the ring", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 53 * 4 + 3)},
      {"cut before the flag", std::vector<uint8_t>(bytes.begin(), bytes.end() - 2)},
      {"ring index out of range", with(ringIndexAt, 3)},
      {"ring index negative", with(ringIndexAt, 0xFFFFFFFFu)},
      {"shown index out of range", with(bytes.size() - 8, 7)},
  };
  for (auto& c : cases) {
    // A mark that the saved bytes do not contain. If a refused load had already copied its stamps,
    // 4242 would be overwritten.
    g_Talk.unitLast[0] = 4242;
    EXPECT_EQ(Load(c.bytes, v21), 0) << c.what;
    EXPECT_EQ(g_Talk.unitLast[0], 4242) << c.what << ": state unchanged";
  }
}

}  // namespace talk_events_test
