// Map markers (ids, lifetimes, script markers by position) and the briefing
// history, with their saved forms and damaged data.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Misc/stream.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "game/world/world_services.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace world_markers_test {

std::vector<int32_t> Ids(const CWorld& w) {
  std::vector<int32_t> ids;
  for (const CMapMarker& m : w.m_arrMapMarkers) ids.push_back(m.id);
  return ids;
}

}  // namespace world_markers_test

TEST(WorldMarkersTest, IdsLifetimesAndScriptMarkers) {
  auto w = worldtest::MakeWorld(16, 16);
  EXPECT_EQ(w->AddScriptMapMarker(3, 4, 0, 1), 0);
  EXPECT_EQ(w->AddMapMarker(3, 4, 7, -1, MAP_MARKER_OBJECT), 1);
  EXPECT_EQ(w->AddMapMarker(5, 5, 0, 1200, MAP_MARKER_SIGNAL), 2);
  w->RemoveMapMarker(1);
  EXPECT_EQ(w->AddMapMarker(3, 4, 9, -1, MAP_MARKER_OBJECT), 3);
  EXPECT_EQ(world_markers_test::Ids(*w), (std::vector<int32_t>{0, 2, 3}));
  // The object's marker at the same place stays when the script marker goes.
  w->AddScriptMapMarker(3, 4, 0, -1);
  w->RemoveScriptMapMarkerAt(3, 4);
  EXPECT_EQ(world_markers_test::Ids(*w), (std::vector<int32_t>{2, 3, 4}));
  // Lifetime 1 goes at the next tick, the signal after 1200, -1 never.
  w->AddScriptMapMarker(1, 1, 0, 1);
  w->Update();
  EXPECT_EQ(world_markers_test::Ids(*w), (std::vector<int32_t>{2, 3, 4}));
  for (int32_t t = 1; t < 1199; ++t) w->UpdateMapMarkers();
  EXPECT_EQ(w->m_arrMapMarkers.size(), 3u);
  w->UpdateMapMarkers();
  EXPECT_EQ(world_markers_test::Ids(*w), (std::vector<int32_t>{3, 4}));
  // Objects' markers through the object interface are permanent object markers.
  CObjectWorld* ow = w.get();
  const int32_t nextScriptId = w->m_nNextMarkerId;
  int32_t id = ow->AddMapMarker(15, 6, 7);
  EXPECT_EQ(w->m_arrMapMarkers.back().kind, MAP_MARKER_OBJECT);
  EXPECT_EQ(w->m_arrMapMarkers.back().z, 15);
  ow->MoveMapMarker(id, 8, 9);
  EXPECT_EQ(w->m_arrMapMarkers.back().x, 8);
  w->ClearMapMarkers();
  EXPECT_TRUE(w->m_arrMapMarkers.empty());
  // Objects' markers follow the local view and count on their own, so the
  // next script marker's id is the same on a peer that added none.
  EXPECT_GE(id, CWorld::kObjectMarkerIdBase);
  EXPECT_EQ(w->AddScriptMapMarker(0, 0, 0, 5), nextScriptId);
  // So do sound events' markers (the local player's talk): they leave the
  // script ids and the peer hash alone but change the local hash.
  const uint64_t peer = ComputeWorldHash(w.get()), local = ComputeLocalWorldHash(w.get());
  EXPECT_GT(w->AddMapMarker(2, 2, 5, 90, MAP_MARKER_SOUND_EVENT), id);
  EXPECT_EQ(ComputeWorldHash(w.get()), peer);
  EXPECT_NE(ComputeLocalWorldHash(w.get()), local);
  EXPECT_EQ(w->AddScriptMapMarker(0, 0, 0, 5), nextScriptId + 1);
}

TEST(WorldMarkersTest, SavedFormsRoundTripAndRefuseDamage) {
  auto w = worldtest::MakeWorld(16, 16);
  w->AddMapMarker(1, 2, 3, -1, MAP_MARKER_OBJECT);
  w->AddMapMarker(4, 5, 6, 99, MAP_MARKER_SCRIPT);
  w->m_nTick = 40;
  w->m_nSeconds = 2;
  w->AddBriefing({CWString(u"Hello"), CWString(u"")}, {CWString(u"Answer")});
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    w->WriteMapMarkers(&out);
    w->WriteBriefings(&out);
    out.Close();
  }
  const std::vector<uint8_t> bytes = block.Bytes();
  auto read = [](const std::vector<uint8_t>& b, CWorld* into) {
    objtest::Block in;
    in.Assign(b);
    CMemoryStream s(&in.data, &in.size, STREAM_READ, -1, 0);
    return into->ReadMapMarkers(&s) && into->ReadBriefings(&s);
  };
  CWorld back;
  ASSERT_TRUE(read(bytes, &back));
  ASSERT_EQ(back.m_arrMapMarkers.size(), 2u);
  EXPECT_EQ(back.m_arrMapMarkers[1].lifetime, 99);
  ASSERT_EQ(back.m_arrBriefings.size(), 1u);
  EXPECT_EQ(back.m_arrBriefings[0].nTick, 40);
  EXPECT_EQ(back.m_arrBriefings[0].nSecond, 2);
  EXPECT_TRUE(back.m_arrBriefings[0].first[0] == CWString(u"Hello"));
  EXPECT_TRUE(back.m_arrBriefings[0].second[0] == CWString(u"Answer"));
  for (size_t keep = 0; keep < bytes.size(); keep += 3) {
    CWorld w2;
    EXPECT_FALSE(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)), &w2))
        << keep;
  }
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"marker count past the end", 0, 1000},
      {"negative marker count", 0, 0xFFFFFFFFu},
      {"briefing count past the end", 8 + 48, 0x00100000u},
      {"line count past the end", 8 + 48 + 8 + 8, 0x7FFFFFFFu},
      {"line length past the end", 8 + 48 + 8 + 8 + 8, 0x40000000u},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    for (int32_t i = 0; i < 4; ++i) b[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    CWorld w2;
    EXPECT_FALSE(read(b, &w2)) << c.name;
  }
}

namespace world_markers_test_tracks {

using worldtest::CTestTrackMark;

TEST(WorldTrackMarks, LiveAtMost1801TicksOrUntilFinished) {
  auto world = worldtest::MakeWorld(16, 16);
  CWorldHooks hooks;
  hooks.isTrackMarkFinished = [](CRefObject* m) { return static_cast<CTestTrackMark*>(m)->m_bFinished; };
  SetWorldHooks(hooks);
  const int32_t before = CTestTrackMark::s_nAlive;
  auto* lasting = new CTestTrackMark();
  auto* fading = new CTestTrackMark();
  world->AddTrackMark(lasting);
  world->AddTrackMark(fading);
  world->AddTrackMark(nullptr);
  EXPECT_EQ(world->m_arrTrackMarks.size(), 2u);
  for (int i = 0; i < 10; ++i) world->UpdateTrackMarks();
  fading->m_bFinished = 1;
  world->UpdateTrackMarks();  // deleted at once, the other one stays in place
  ASSERT_EQ(world->m_arrTrackMarks.size(), 1u);
  EXPECT_EQ(world->m_arrTrackMarks[0], lasting);
  EXPECT_EQ(world->m_arrTrackMarkLifetimes[0], CWorld::kTrackMarkLifetime - 11);
  for (int i = 11; i < 1800; ++i) world->UpdateTrackMarks();
  EXPECT_EQ(world->m_arrTrackMarks.size(), 1u);
  world->UpdateTrackMarks();  // the 1801st step
  EXPECT_TRUE(world->m_arrTrackMarks.empty());
  EXPECT_EQ(CTestTrackMark::s_nAlive, before);
  SetWorldHooks(CWorldHooks());
}

TEST(WorldTrackMarks, DeactivatingOrDestroyingTheWorldDeletesThem) {
  const int32_t before = CTestTrackMark::s_nAlive;
  {
    auto world = worldtest::MakeWorld(16, 16);
    world->AddTrackMark(new CTestTrackMark());
    world->SetActive(0);
    EXPECT_TRUE(world->m_arrTrackMarks.empty());
    EXPECT_EQ(CTestTrackMark::s_nAlive, before);
    world->AddTrackMark(new CTestTrackMark());
  }
  EXPECT_EQ(CTestTrackMark::s_nAlive, before);
}

}  // namespace world_markers_test_tracks
