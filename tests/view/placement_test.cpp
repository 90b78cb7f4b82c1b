// The placement mode over the real building rules, and the preview table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <tuple>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/soldiers.h"
#include "game/soldiers/hacker.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/units/unit.h"
#include "game/weapons/mounted_part.h"
#include "game/world/world.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/support/test_support.h"
#include "view/area_rings.h"
#include "view/placement.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "view/markers.h"
#include "view/order_markers.h"
#include "game/session/command_types.h"
#include "view/placement_previews.h"
#include "view/tower_links.h"
#include "game/units/transporter.h"
#include "view/marker_effects.h"
#include "view/status_markers.h"
#include "game/agents/agent.h"

namespace {

// A w x h footprint at the anchor with its ring, and mount points.
CModelDesc Box(int32_t w, int32_t h, std::vector<std::pair<int32_t, std::array<int16_t, 3>>> points = {}) {
  CModelDesc m;
  m.bNoFootprint = false;
  m.nHeight = 256;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) m.footprints[0].cells.push_back({int8_t(x), int8_t(y), 256});
  for (int32_t y = -1; y <= h; ++y)
    for (int32_t x = -1; x <= w; ++x)
      if (x < 0 || y < 0 || x >= w || y >= h) {
        m.footprints[0].border[0].push_back({int8_t(x), int8_t(y)});
        m.footprints[0].border[1].push_back({int8_t(x), int8_t(y)});
      }
  for (auto& [index, offset] : points) {
    m.mountMask |= uint64_t(1) << index;
    m.mountPoints[index].x = offset[0], m.mountPoints[index].y = offset[1], m.mountPoints[index].z = offset[2];
  }
  RotateFootprintQuadrants(&m);
  BuildModelPatterns(&m);
  return m;
}

struct Issued {
  uint16_t type;
  uint16_t x, y, direction;
  ParamID design;
  CRefObject* target;
  CActive* object;
  uint16_t v3 = 0;
};

class PlacementTest : public ::testing::Test {
 public:
  static PlacementTest* s_current;
  std::unique_ptr<CWorld> m_World;
  CGamePlayer* m_Slot = nullptr;
  CPlayer* m_Player = nullptr;
  std::vector<CRefObject*> m_Held;
  std::vector<Issued> m_Orders;

  void SetUp() override {
    s_current = this;
    InstallObjectFactory();
    RegisterActiveClass();
    RegisterStoreableClasses();
    RegisterUnitClasses();
    InstallPlayerLayer();
    SetPlayerServices(CPlayerServices());
    InstallBuildings();
    InstallSoldiers();
    InstallAgents();
    static const CModelDesc box1 = Box(1, 1), wide = Box(2, 1), host = Box(2, 2),
                            turret = Box(1, 1, {{0, {0, 0, 100}}}),
                            plugged = Box(1, 1, {{MP_PLUG, {-125, 0, 0}}}),
                            socketed = Box(2, 2, {{MP_SOCKET1, {378, 0, 0}}}),
                            socketedWest = Box(2, 2, {{MP_SOCKET1, {-130, 0, 0}}});
    // One-cell models as the model data makes them: points, marking no
    // occupancy. A connector: its plug west, a socket east.
    auto point = [](CModelDesc m) {
      m.bNoFootprint = true;
      BuildModelPatterns(&m);
      return m;
    };
    static const CModelDesc pointPlug = point(Box(1, 1, {{MP_PLUG, {-125, 0, 0}}})),
                            pointJoint = point(Box(1, 1, {{MP_PLUG, {-125, 0, 0}}, {MP_SOCKET1, {125, 0, 0}}}));
    HeadlessServices::AddModel("PBox1.msh", &box1);
    HeadlessServices::AddModel("PTurret.msh", &turret);
    HeadlessServices::AddModel("PWide.msh", &wide);
    HeadlessServices::AddModel("PHost.msh", &host);
    HeadlessServices::AddModel("PPlug.msh", &plugged);
    HeadlessServices::AddModel("PSocket.msh", &socketed);
    HeadlessServices::AddModel("PSocketW.msh", &socketedWest);
    HeadlessServices::AddModel("PPointPlug.msh", &pointPlug);
    HeadlessServices::AddModel("PPointJoint.msh", &pointJoint);
    LoadRecords();
    m_World = std::make_unique<CWorld>();
    m_World->Create("placement", 64, 64, 0);
    m_World->SetGameRect(CRect32{0, 0, 64, 64});
    for (int32_t sy = 0; sy < m_World->m_arrAltitudesEx.SizeY(); ++sy)
      for (int32_t sx = 0; sx < m_World->m_arrAltitudesEx.SizeX(); ++sx) m_World->m_arrAltitudesEx.At(sx, sy) = 1000;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) m_World->m_arrTerrainBits.At(x, y) = 0;
    m_Slot = new CGamePlayer();
    SetGamePlayerSlot(1, m_Slot);
    m_Slot->Setup(1, 1, 0, 0, CWString(), 0, -1);
    m_Player = m_Slot->CreatePlayerInWorld(m_World.get(), 1, "", 1, 0);
    PlacementEnvironment env;
    env.world = [] { return s_current->m_World.get(); };
    env.localPlayer = [] { return s_current->m_Player; };
    env.issue = [](CCommand* o, CActive* object) {
      s_current->m_Orders.push_back(Issued{o->m_nType, o->m_nValues[0], o->m_nValues[1], o->m_nValues[2],
                                           o->m_ParamIDs[0], o->m_pTarget, object, o->m_nValues[3]});
    };
    SetPlacementEnvironment(env);
    ResetPlacementMode();
  }

  void TearDown() override {
    ResetPlacementMode();
    ClearPreviews();
    SetPlacementEnvironment(DefaultPlacementEnvironment());
    for (CRefObject* o : m_Held) {
      if (auto* s = dynamic_cast<CStoreable*>(o); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
      if (auto* g = dynamic_cast<CGameObject*>(o)) g->ReleaseLinks();
    }
    for (CRefObject* o : m_Held) o->Release();
    m_Held.clear();
    SetGamePlayerSlot(1, nullptr);
    delete m_Slot;
    m_World.reset();
    ClearParameters();
    s_current = nullptr;
  }

  static void LoadRecords() {
    struct Def {
      const char* name;
      std::map<int32_t, int32_t> values;
      const char* model;
    };
    const std::vector<Def> defs = {
        {"PPlain", {}, "PBox1.msh"},
        {"PWide", {}, "PWide.msh"},
        {"PTower", {{67, 14}, {83, 10}, {85, 2 << 16}}, "PBox1.msh"},  // segments: PPlain's model
        {"PWall", {{67, 11}}, "PBox1.msh"},
        {"PHost", {{68, 0x08}, {77, 2}, {80, 2}}, "PHost.msh"},
        {"PModule", {{68, 0x10}, {80, 2}, {119, 30}, {120, 8}}, "PBox1.msh"},
        {"PPlug", {{68, 0x04}}, "PPlug.msh"},
        {"PSocket", {}, "PSocket.msh"},
        {"PSocketW", {}, "PSocketW.msh"},
        {"PPointPlug", {{68, 0x04}}, "PPointPlug.msh"},
        {"PPointJoint", {{68, 0x04}}, "PPointJoint.msh"},
        {"PCannon", {{67, 16}}, "PBox1.msh"},
        {"PNeedsSupply", {{106, 1}}, "PBox1.msh"},
        {"PSupply", {{67, 1}, {103, 4}}, "PBox1.msh"},
        {"PBigSupply", {{67, 1}, {103, 300}}, "PBox1.msh"},
        {"PMine", {{67, 6}, {111, 3}}, "PBox1.msh"},
        {"PHall", {{67, 4}, {98, 6}}, "PBox1.msh"},
        {"PMount", {{24, 1}, {25, 1}}, "PBox1.msh"},  // a building with one part slot
        // Area equipment switched on by default, range 5 cells.
        {"PShield", {{0, static_cast<int32_t>(CLASS_EQUIPMENT29)}, {6, 1}, {7, 1}, {17, 0x200}, {18, 5}}, "PBox1.msh"},
        {"PHitShown", {{2, 0x300}, {80, 3}}, "PBox1.msh"},  // status after hits and hovered, three places
    };
    CParamFileData data;
    data.m_Tables.Add(CParamTable());
    CParamTable race;
    race.m_nRace = 1;
    race.m_nCategory = PARAM_CATEGORY_RACE_INFO;
    race.SetRecordCount(1);
    // Race flag 0x80: supply areas; value 19: the marker record (the table
    // after the designs), whose texts 14, 15 and 19 name the ring models.
    Add(race, "PRace", {{5, 0x80}, {19, int32_t((2 + defs.size()) << 16)}}, "");
    data.m_Tables.Add(race);
    for (const Def& d : defs) {
      CParamTable t;
      t.m_nRace = 1;
      t.m_nCategory = PARAM_CATEGORY_OBJECTS;
      t.SetRecordCount(1);
      std::map<int32_t, int32_t> v = {{0, 0x1025}, {7, 1000}, {17, 4}};
      for (auto& [k, x] : d.values) v[k] = x;
      Add(t, d.name, v, d.model);
      data.m_Tables.Add(t);
    }
    CParamTable markers;
    markers.SetRecordCount(1);
    CParamRecord& m = markers.GetRecord(0);
    m.SetName("PMarkers");
    for (int32_t i = 0; i < 23; ++i) {  // 22: the plug-slot marker
      if (i == 1 || i == 3 || i >= 9) m.AddString("PBox1.msh");
      else m.AddInt(0);
    }
    data.m_Tables.Add(markers);
    // A wall of six pieces (after the marker table, so no table moves).
    CParamTable walls;
    walls.m_nRace = 1;
    walls.m_nCategory = PARAM_CATEGORY_OBJECTS;
    walls.SetRecordCount(6);
    for (int32_t i = 0; i < 6; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "PWall6_%d", i);
      objtest::FillRecord(walls.GetRecord(i), name, {{0, 0x1025}, {7, 1000}, {17, 4}, {67, 11}}, "PBox1.msh");
    }
    data.m_Tables.Add(walls);
    // Three look-alikes of one design (only their models differ), then a
    // design that differs in a value.
    CParamTable looks;
    looks.m_nRace = 1;
    looks.m_nCategory = PARAM_CATEGORY_OBJECTS;
    looks.SetRecordCount(4);
    for (int32_t i = 0; i < 4; ++i) {
      char name[24], model[24];
      std::snprintf(name, sizeof name, i < 3 ? "PLook_%d" : "PLookOther", i);
      std::snprintf(model, sizeof model, "PLook%d.msh", i);
      objtest::FillRecord(looks.GetRecord(i), name, {{0, 0x1025}, {7, i < 3 ? 1000 : 900}, {17, 4}}, model);
    }
    data.m_Tables.Add(looks);
    // A tower design with a gun in slot 0 carrying its upgrade, a hidden
    // part in slot 1 and a gun in slot 2, where the chassis has no mount
    // point.
    const int32_t guns = data.m_Tables.GetSize() << 16;
    CParamTable tower;
    tower.m_nRace = 1;
    tower.m_nCategory = PARAM_CATEGORY_OBJECTS;
    tower.SetRecordCount(4);
    objtest::FillRecord(tower.GetRecord(0), "PGunTower",
                        {{0, 0x1025}, {7, 1000}, {17, 4}, {47, guns | 1}, {48, guns | 2}, {49, guns | 3}, {51, guns | 1}},
                        "PTurret.msh");
    objtest::FillRecord(tower.GetRecord(1), "PGun", {{0, 0x19}}, "PTurret.msh");
    objtest::FillRecord(tower.GetRecord(2), "PGunUp", {{0, 0x19}, {2, 0x20}}, "PBox1.msh");
    objtest::FillRecord(tower.GetRecord(3), "PHidden", {{0, 0x19}, {2, 0x10}}, "PBox1.msh");
    data.m_Tables.Add(tower);
    // Units for the marker kinds (a table of their own after the others, so
    // no table moves): marker flags in bytes 2 and 3 of value 2; a car and a
    // transporter with seats, a car without.
    static const CModelDesc seats = [] {
      CModelDesc m = Box(1, 1);
      const int16_t at[3][3] = {{100, 50, 30}, {-60, 0, 20}, {60, 0, 20}};
      for (int32_t i = 0; i < 3; ++i) {
        CModelMountPoint& p = m.mountPoints[MP_CSLOT1 + i];
        p.x = at[i][0], p.y = at[i][1], p.z = at[i][2], p.frame = 0;
        m.mountMask |= uint64_t(1) << (MP_CSLOT1 + i);
      }
      return m;
    }();
    HeadlessServices::AddModel("PSeats.msh", &seats);
    // Soldiers in a stance (value 68 bit 0 or 1) and a weapon, with their
    // animation records (the table after this one).
    const int32_t anims = (data.m_Tables.GetSize() + 1) << 16;
    CParamTable units;
    units.m_nRace = 1;
    units.m_nCategory = PARAM_CATEGORY_OBJECTS;
    const struct {
      const char* name;
      int32_t classId, flags;
      const char* model;
    } unitDefs[] = {
        {"PUnit", 0x2025, 0, "PBox1.msh"},
        {"PUnitA", 0x2025, 0x10000, "PBox1.msh"},
        {"PUnitAOff", 0x2025, 0x04010000, "PBox1.msh"},  // 0x01 in one byte, 0x04 in the other
        {"PSoldierB", 0x202025, 0x20000, "PBox1.msh"},
        {"PSoldierBOff", 0x202025, 0x08020000, "PBox1.msh"},
        {"PUnitAB", 0x2025, 0x02000100 | 0x10000, "PBox1.msh"},
        {"PUnitHurt", 0x2025, 0x300000, "PBox1.msh"},  // 0x10 and 0x20
        {"PCar", 0x2025, 0, "PSeats.msh"},
        {"PCarrier", 0x8002025, 0, "PSeats.msh"},
        {"PStance0", 0x202025, 0, "PBox1.msh"},
        {"PStance1", 0x202025, 0, "PBox1.msh"},
        {"PStance2", 0x202025, 0, "PBox1.msh"},
        {"PRifle", 0x19, 0, "PBox1.msh"},
    };
    const std::map<std::string, std::map<int32_t, int32_t>> more = {
        {"PStance0", {{4, anims | 0}}},
        {"PStance1", {{4, anims | 0}, {68, 0x101}}},
        {"PStance2", {{4, anims | 0}, {68, 0x2}}},
        {"PRifle", {{4, anims | 0}}},
    };
    units.SetRecordCount(int32_t(std::size(unitDefs)));
    for (size_t i = 0; i < std::size(unitDefs); ++i) {
      std::map<int32_t, int32_t> v = {{0, unitDefs[i].classId}, {2, unitDefs[i].flags}, {7, 1000}, {17, 4}};
      if (auto it = more.find(unitDefs[i].name); it != more.end())
        for (auto& [k, x] : it->second) v[k] = x;
      objtest::FillRecord(units.GetRecord(int32_t(i)), unitDefs[i].name, v, unitDefs[i].model);
    }
    data.m_Tables.Add(units);
    CParamTable animations;
    animations.SetRecordCount(2);
    objtest::FillRecord(animations.GetRecord(0), "PStanceAnims", {{0, 12}, {3, 30}}, "");
    objtest::FillRecord(animations.GetRecord(1), "PRifleAnims", {{0, 7}}, "");
    data.m_Tables.Add(animations);
    data.m_Research.Add(CResearchRecord());
    ASSERT_EQ(LoadParametersFrom(ztest::WriteFile("placement.par", objtest::WriteData(data)).c_str()), 1);
  }

  static void Add(CParamTable& table, const char* name, const std::map<int32_t, int32_t>& values, const char* model) {
    objtest::FillRecord(table.GetRecord(0), name, values, model);
  }

  CBuilding* Place(const char* record, int32_t cx, int32_t cy) {
    auto* b = dynamic_cast<CBuilding*>(CreateObjectForPlayer(FindParamID(record), m_Player, -1, 0));
    EXPECT_NE(b, nullptr) << record;
    if (!b) return nullptr;
    b->m_nHP = b->GetMaxHP();
    m_Held.push_back(b);
    b->m_pWorld = m_World.get();
    b->CreatePosition(m_World.get(), CPosition{uint16_t(cx * 256 + 128), uint16_t(cy * 256 + 128), 1000},
                      CDirection{}, 0, 0, 0);
    return b;
  }

  static CPosition Cell(int32_t x, int32_t y) { return CPosition{uint16_t(x * 256 + 128), uint16_t(y * 256 + 128), 0}; }
};

PlacementTest* PlacementTest::s_current = nullptr;

TEST_F(PlacementTest, DesignPicksItsState) {
  const struct {
    const char* record;
    int32_t state;
  } cases[] = {
      {"PPlain", PLACEMENT_BUILDING},   {"PTower", PLACEMENT_WALL_TOWER}, {"PWall", PLACEMENT_WALL_PIECE},
      {"PModule", PLACEMENT_ON_HOST},   {"PPlug", PLACEMENT_PLUG_ANY_SLOT},
  };
  for (const auto& c : cases) {
    StartBuildingPlacement(FindParamID(c.record), nullptr, 1);
    EXPECT_EQ(GetPlacementModeView().state, c.state) << c.record;
    EXPECT_NE(GetPlacementModeView().preview, nullptr) << c.record;
  }
  // One ghost at a time: each start replaced the previous one.
  EXPECT_EQ(PreviewCount(), 1);
  StartBuildingPlacement(0, nullptr, 1);
  EXPECT_TRUE(IsPlacementModeOff());
  EXPECT_EQ(PreviewCount(), 0);
}

TEST_F(PlacementTest, GhostIsGreenWhereTheRulesAllowAndRedWhereNot) {
  Place("PPlain", 30, 30);
  StartBuildingPlacement(FindParamID("PPlain"), nullptr, 1);
  const int32_t ghost = GetPlacementModeView().ghost;
  ASSERT_GE(ghost, 0);
  const struct {
    const char* what;
    int32_t x, y;
    int32_t cursor;
    int32_t cellX, cellY;
  } cases[] = {
      {"flat free ground", 20, 20, PLACEMENT_CURSOR_VALID, 20, 20},
      {"cell taken", 30, 30, PLACEMENT_CURSOR_INVALID, 30, 30},
      {"map edge column", 0, 20, PLACEMENT_CURSOR_INVALID, 0, 20},
      {"beyond the map: clamped to its edge", 200, 20, PLACEMENT_CURSOR_INVALID, 63, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdatePlacementCursor(Cell(c.x, c.y), nullptr), c.cursor) << c.what;
    const bool valid = c.cursor == PLACEMENT_CURSOR_VALID;
    EXPECT_EQ(GetPreviewColourMode(ghost), valid ? PREVIEW_VALID : PREVIEW_INVALID) << c.what;
    const CPosition at = GetPreviewPosition(ghost);
    EXPECT_EQ(at.x, c.cellX * 256 + 128) << c.what;
    EXPECT_EQ(at.y, c.cellY * 256 + 128) << c.what;
    EXPECT_EQ(at.z, 1000) << c.what;
  }
  ResetPlacementMode();
  EXPECT_EQ(UpdatePlacementCursor(Cell(20, 20), nullptr), -1);
}

TEST_F(PlacementTest, ConfirmGivesTheBuildOrderOnlyOnAValidPlace) {
  Place("PPlain", 30, 30);
  const ParamID plain = FindParamID("PPlain");
  StartBuildingPlacement(plain, nullptr, 1);
  // Refused place: the click is taken, nothing is ordered, the mode stays.
  EXPECT_EQ(ConfirmPlacementClick(Cell(30, 30), nullptr), 1);
  EXPECT_TRUE(m_Orders.empty());
  EXPECT_EQ(GetPlacementModeView().state, PLACEMENT_BUILDING);
  EXPECT_EQ(ConfirmPlacementClick(Cell(12, 14), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  const Issued& o = m_Orders[0];
  EXPECT_EQ(o.type, 137);
  EXPECT_EQ(o.x, 12 * 256 + 128);
  EXPECT_EQ(o.y, 14 * 256 + 128);
  EXPECT_EQ(o.design, plain);
  EXPECT_EQ(o.target, nullptr);
  EXPECT_EQ(o.object, nullptr);
  EXPECT_TRUE(IsPlacementModeOff());
  EXPECT_EQ(PreviewCount(), 0);
  // Off: the clicks are ordinary ones.
  EXPECT_EQ(ConfirmPlacementClick(Cell(12, 14), nullptr), 0);
  EXPECT_EQ(CancelPlacementClick(Cell(12, 14)), 0);

  // Towers and wall pieces stay on for the next one.
  for (const char* record : {"PTower", "PWall"}) {
    StartBuildingPlacement(FindParamID(record), nullptr, 1);
    EXPECT_EQ(ConfirmPlacementClick(Cell(40, 40), nullptr), 1) << record;
    EXPECT_FALSE(IsPlacementModeOff()) << record;
    EXPECT_EQ(GetPlacementModeView().designID, FindParamID(record)) << record;
    EXPECT_EQ(CancelPlacementClick(Cell(40, 40)), 1) << record;
    EXPECT_TRUE(IsPlacementModeOff()) << record;
  }
  EXPECT_EQ(m_Orders.size(), 3u);
}

TEST_F(PlacementTest, RequesterAndRelocation) {
  CBuilding* robotStandIn = Place("PHost", 50, 50);
  robotStandIn->m_nFlags |= OBJ_LIVE;
  StartBuildingPlacement(FindParamID("PPlain"), robotStandIn, 1);
  ASSERT_EQ(ConfirmPlacementClick(Cell(10, 10), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].target, robotStandIn);

  // A building moved to a new place: order 439 for the building itself.
  CBuilding* moved = Place("PPlain", 20, 20);
  moved->m_nFlags |= OBJ_LIVE;
  StartBuildingRelocation(moved);
  EXPECT_EQ(GetPlacementModeView().relocating, 1);
  EXPECT_EQ(UpdatePlacementCursor(Cell(20, 20), nullptr), PLACEMENT_CURSOR_INVALID);
  ASSERT_EQ(ConfirmPlacementClick(Cell(22, 20), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 2u);
  EXPECT_EQ(m_Orders[1].type, 439);
  EXPECT_EQ(m_Orders[1].object, moved);
  EXPECT_TRUE(IsPlacementModeOff());

  // Destroyed while the player chooses: the confirm ends without an order.
  StartBuildingRelocation(moved);
  moved->m_nFlags &= ~OBJ_LIVE;
  EXPECT_EQ(ConfirmPlacementClick(Cell(24, 20), nullptr), 1);
  EXPECT_EQ(m_Orders.size(), 2u);
  EXPECT_TRUE(IsPlacementModeOff());
  // A restart without a live requester cancels.
  StartBuildingPlacement(FindParamID("PPlain"), moved, 1);
  RestartBuildingPlacement();
  EXPECT_TRUE(IsPlacementModeOff());
}

TEST_F(PlacementTest, RotationTurnsAboutTheFootprintCorner) {
  StartBuildingPlacement(FindParamID("PWide"), nullptr, 1);
  const int32_t ghost = GetPlacementModeView().ghost;
  UpdatePlacementCursor(Cell(20, 20), nullptr);
  CFootprintRect first;
  ASSERT_TRUE(GetPlacementModeView().preview->GetFootprintRect(20, 20, 0, &first));
  for (int32_t turn = 1; turn <= 4; ++turn) {
    RotatePlacement();
    const PlacementModeView v = GetPlacementModeView();
    EXPECT_EQ(v.direction, uint8_t(turn * 64)) << turn;
    EXPECT_EQ(GetPreviewDirection(ghost).heading, v.direction) << turn;
    CFootprintRect r;
    ASSERT_TRUE(v.preview->GetFootprintRect(v.ghostCellX, v.ghostCellY, v.direction, &r)) << turn;
    EXPECT_EQ(r.left, first.left) << turn;
    EXPECT_EQ(r.top, first.top) << turn;
  }
  // The direction is kept for the next placement, not across a reset.
  RotatePlacement();
  CancelPlacement();
  StartBuildingPlacement(FindParamID("PPlain"), nullptr, 1);
  EXPECT_EQ(GetPlacementDirection(), 64);
  ResetPlacementMode();
  EXPECT_EQ(GetPlacementDirection(), 0);
}

TEST_F(PlacementTest, HostsAndPlugs) {
  // A module stands on a host; a building under the cursor is tried first.
  CBuilding* host = Place("PHost", 20, 20);
  StartBuildingPlacement(FindParamID("PModule"), nullptr, 1);
  EXPECT_EQ(UpdatePlacementCursor(Cell(40, 40), nullptr), PLACEMENT_CURSOR_INVALID);
  EXPECT_EQ(UpdatePlacementCursor(Cell(40, 40), host), PLACEMENT_CURSOR_VALID);
  EXPECT_EQ(GetPlacementModeView().ghostCellX, 20);
  ASSERT_EQ(ConfirmPlacementClick(Cell(40, 40), host), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].x, 20 * 256 + 128);

  // A plug building: its plug lies under the cursor; the order names the
  // building it plugs into, and without one the click goes on.
  CBuilding* socket = Place("PSocket", 10, 10);
  StartBuildingPlacement(FindParamID("PPlug"), nullptr, 1);
  EXPECT_EQ(ConfirmPlacementClick(Cell(40, 10), nullptr), 1);  // not a valid place
  EXPECT_EQ(UpdatePlacementCursor(Cell(12, 10), nullptr), PLACEMENT_CURSOR_VALID);
  ASSERT_EQ(ConfirmPlacementClick(Cell(12, 10), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 2u);
  EXPECT_EQ(m_Orders[1].target, socket);
}

// A plug design lists the free slots of the player's buildings when it
// starts, one marker each; a cell two slots share offers both, sorted by
// direction: the cursor takes the first, a turn the next (wrapping), and
// the order names the host of the chosen one. A cell without a slot keeps
// the choice and a turn there changes nothing.
TEST_F(PlacementTest, PlugSlotsSnapAndCycleAtACellTwoHostsOffer) {
  CBuilding* west = Place("PSocket", 10, 10);   // its slot east of it, at (12, 10)
  CBuilding* east = Place("PSocketW", 13, 10);  // its slot west of it, the same cell
  StartBuildingPlacement(FindParamID("PPlug"), nullptr, 1);
  ASSERT_EQ(GetPlacementModeView().state, PLACEMENT_PLUG_ANY_SLOT);
  const std::vector<PlugCandidate> slots = GetPlugSlots();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0], (PlugCandidate{12, 10, 0, 12, 10, 0}));
  EXPECT_EQ(slots[1], (PlugCandidate{12, 10, 128, 12, 10, 128}));
  EXPECT_EQ(GetPlugSlotMarkerCount(), 2);

  EXPECT_EQ(UpdatePlacementCursor(Cell(12, 10), nullptr), PLACEMENT_CURSOR_VALID);
  EXPECT_EQ(GetPlacementDirection(), 0);
  RotatePlacement();
  EXPECT_EQ(GetPlacementDirection(), 128);
  EXPECT_EQ(GetPreviewDirection(GetPlacementModeView().ghost).heading, 128);
  ASSERT_EQ(ConfirmPlacementClick(Cell(12, 10), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].target, east);
  EXPECT_EQ(m_Orders[0].direction, 128);

  StartBuildingPlacement(FindParamID("PPlug"), nullptr, 1);
  UpdatePlacementCursor(Cell(12, 10), nullptr);
  RotatePlacement();
  RotatePlacement();  // wraps to the first
  EXPECT_EQ(GetPlacementDirection(), 0);
  UpdatePlacementCursor(Cell(30, 30), nullptr);  // no slot: the choice stays
  RotatePlacement();
  EXPECT_EQ(GetPlacementDirection(), 0);
  EXPECT_EQ(ConfirmPlacementClick(Cell(30, 30), nullptr), 1) << "not a valid place";
  UpdatePlacementCursor(Cell(12, 10), nullptr);
  ASSERT_EQ(ConfirmPlacementClick(Cell(12, 10), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 2u);
  EXPECT_EQ(m_Orders[1].target, west);
  CancelPlacement();
  EXPECT_EQ(GetPlugSlotMarkerCount(), 0);
  EXPECT_EQ(PreviewCount(), 0);
}

// A one-cell connector standing in a host's socket takes it: a one-cell
// plug building is offered only the connector's own socket a cell further,
// and neither its ghost on the connector's cell nor a larger building over
// it is valid.
TEST_F(PlacementTest, AOneCellConnectorInASocketTakesIt) {
  Place("PSocket", 10, 10);  // its slot east of it, at (12, 10)
  CBuilding* joint = Place("PPointJoint", 12, 10);
  ASSERT_TRUE(joint->IsPointObject());
  StartBuildingPlacement(FindParamID("PPointPlug"), nullptr, 1);
  ASSERT_EQ(GetPlacementModeView().state, PLACEMENT_PLUG_ANY_SLOT);
  const std::vector<PlugCandidate> slots = GetPlugSlots();
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0], (PlugCandidate{13, 10, 0, 13, 10, 0}));
  EXPECT_EQ(GetPlugSlotMarkerCount(), 1);
  EXPECT_EQ(UpdatePlacementCursor(Cell(12, 10), nullptr), PLACEMENT_CURSOR_INVALID);
  EXPECT_EQ(UpdatePlacementCursor(Cell(13, 10), nullptr), PLACEMENT_CURSOR_VALID);
  ASSERT_EQ(ConfirmPlacementClick(Cell(13, 10), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].target, joint);
  CancelPlacement();

  int32_t h = 0;
  // One cell on it, and 2 x 2 with it in the footprint's south-west cell.
  for (const auto& [record, x, y] : {std::tuple{"PPlain", 12, 10}, std::tuple{"PHost", 12, 9}}) {
    CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectForPlayer(FindParamID(record), m_Player, -1, 0));
    ASSERT_NE(b, nullptr);
    m_Held.push_back(b);
    b->m_pWorld = m_World.get();
    EXPECT_FALSE(b->CanBePlacedAt(x, y, 0, &h, nullptr, 1, 1, 1, 0)) << record;
    EXPECT_TRUE(b->CanBePlacedAt(30, 30, 0, &h, nullptr, 1, 1, 1, 0)) << record;
  }
  // The connector itself, moved, may stand on its own cell.
  EXPECT_TRUE(joint->CanBePlacedAt(12, 10, 0, &h, joint, 1, 1, 1, 0));
}

// A wall cannon pointed at a wall piece stands on its cell, turned to one
// of its free sides: a straight piece offers the two across its direction,
// a corner piece (record 3 and on) all four; turns step through them.
TEST_F(PlacementTest, AWallCannonSnapsOntoTheWallUnderTheCursorAndTurnsThroughItsSides) {
  CBuilding* straight = Place("PWall", 20, 20);
  straight->m_Dir.heading = 64;
  CBuilding* corner = Place("PWall6_3", 30, 30);
  StartBuildingPlacement(FindParamID("PCannon"), nullptr, 1);
  ASSERT_EQ(GetPlacementModeView().state, PLACEMENT_HOST_SIDE);
  std::vector<PlugCandidate> sides;
  ASSERT_TRUE(CollectPlugCandidates(20, 20, &sides));
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0].standDirection, 0);
  EXPECT_EQ(sides[1].standDirection, 128);
  ASSERT_TRUE(CollectPlugCandidates(30, 30, &sides));
  EXPECT_EQ(sides.size(), 4u);
  EXPECT_FALSE(CollectPlugCandidates(25, 25, &sides));

  // The pointer over the wall's model above the next cell still puts the
  // cannon on the wall.
  EXPECT_EQ(UpdatePlacementCursor(Cell(20, 19), straight), PLACEMENT_CURSOR_VALID);
  EXPECT_EQ(GetPlacementModeView().ghostCellX, 20);
  EXPECT_EQ(GetPlacementModeView().ghostCellY, 20);
  EXPECT_EQ(GetPlacementDirection(), 0);
  RotatePlacement();
  EXPECT_EQ(GetPlacementDirection(), 128);
  EXPECT_EQ(GetPlacementModeView().ghostCellY, 20);
  EXPECT_EQ(UpdatePlacementCursor(Cell(25, 25), nullptr), PLACEMENT_CURSOR_INVALID);
  ASSERT_EQ(ConfirmPlacementClick(Cell(30, 29), corner), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].x, 30 * 256 + 128);
  EXPECT_EQ(m_Orders[0].y, 30 * 256 + 128);
}

TEST_F(PlacementTest, PreviewTableIdsAndColours) {
  const CPosition at{256, 512, 4352};
  const int32_t a = CreatePreviewFromModelName(PREVIEW_VALID, "PBox1.msh", 0, at, CDirection{}, 1);
  const int32_t b = CreatePreviewFromModelName(PREVIEW_NORMAL, "PBox1.msh", 0, at, CDirection{}, -1);
  EXPECT_EQ(b, a + 1);
  float world[3];
  PreviewWorldPoint(at, world);
  EXPECT_FLOAT_EQ(world[0], 24.0f);
  EXPECT_FLOAT_EQ(world[1], 48.0f);
  EXPECT_FLOAT_EQ(world[2], 24.0f);
  SetPreviewColourMode(a, PREVIEW_INVALID);
  EXPECT_EQ(GetPreviewColourMode(a), PREVIEW_INVALID);
  SetPreviewColourMode(a, PREVIEW_NORMAL);
  EXPECT_EQ(GetPreviewColourMode(a), PREVIEW_NORMAL);
  // Unknown ids change nothing.
  SetPreviewColourMode(b + 100, PREVIEW_VALID);
  RemovePreview(b + 100);
  EXPECT_EQ(PreviewCount(), 2);
  RemovePreview(a);
  EXPECT_FALSE(PreviewExists(a));
  EXPECT_TRUE(PreviewExists(b));
  // Ids go on after the table is cleared.
  ClearPreviews();
  EXPECT_EQ(CreatePreviewFromModelName(PREVIEW_NORMAL, "PBox1.msh", 0, at, CDirection{}, -1), b + 1);

  // A followed object moves the entry once per update.
  CBuilding* moving = Place("PPlain", 5, 5);
  const int32_t c = CreatePreviewFromModelName(PREVIEW_NORMAL, "PBox1.msh", 0, at, CDirection{}, -1);
  SetPreviewFollowedObject(c, moving);
  EXPECT_EQ(GetPreviewPosition(c), moving->m_Pos);
  moving->m_Pos.x = static_cast<uint16_t>(moving->m_Pos.x + 256);
  EXPECT_NE(GetPreviewPosition(c), moving->m_Pos);
  UpdatePreviews();
  EXPECT_EQ(GetPreviewPosition(c), moving->m_Pos);
  EXPECT_EQ(GetPreviewFollowedObjects().back(), moving);
  moving->m_Pos.x = static_cast<uint16_t>(moving->m_Pos.x - 256);
  ClearPreviews();
}

// A design's preview: the chassis with the parts of its slots, each part's
// upgrade on the part; hidden parts and parts whose mount point the
// chassis lacks stay out. Replacing the model keeps the entry, its place
// and colour; the changes do nothing for an unknown id.
TEST_F(PlacementTest, ADesignPreviewShowsItsPartsAndItsModelCanBeReplaced) {
  CObjectTemplate design;
  design.SetFromPlayer(FindParamID("PGunTower"), m_Slot);
  const std::vector<CPreviewPart> parts = PreviewPartsOfTemplate(design);
  const struct {
    const char* record;
    int32_t mount, attach, fullTexture;
  } expected[] = {{"PGunTower", -1, 0, 0}, {"PGun", 0, 0, 0}, {"PGunUp", 0, 1, 1}, {"PGun", 2, 0, 0}};
  ASSERT_EQ(parts.size(), std::size(expected));
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].paramID, FindParamID(expected[i].record)) << i;
    EXPECT_EQ(parts[i].mount, expected[i].mount) << i;
    EXPECT_EQ(parts[i].attachToPrevious, expected[i].attach) << i;
    EXPECT_EQ(parts[i].fullTexture, expected[i].fullTexture) << i;
  }
  const CPosition at = Cell(10, 10);
  const int32_t id = CreatePreviewFromTemplate(PREVIEW_VALID, design, at, CDirection{64, 0, 0}, 1);
  EXPECT_EQ(GetPreviewVisualCount(id), 3);  // the gun at mount 2 is left out

  // The placement's ghost of the design is that preview.
  StartBuildingPlacement(FindParamID("PGunTower"), nullptr, 0);
  EXPECT_EQ(GetPreviewVisualCount(GetPlacementModeView().ghost), 3);
  StartBuildingPlacement(FindParamID("PPlain"), nullptr, 0);
  EXPECT_EQ(GetPreviewVisualCount(GetPlacementModeView().ghost), 1);
  CancelPlacement();

  ReplacePreviewModel(id, "PBox1.msh", 0, -1);
  EXPECT_TRUE(PreviewExists(id));
  EXPECT_EQ(GetPreviewVisualCount(id), 1);
  EXPECT_EQ(GetPreviewColourMode(id), PREVIEW_VALID);
  EXPECT_EQ(GetPreviewPosition(id), at);
  EXPECT_EQ(GetPreviewDirection(id).heading, 64);
  EXPECT_EQ(GetPreviewEffect(id), nullptr);  // a model, no effect
  for (int32_t unknown : {id + 100, -1}) {
    ReplacePreviewModel(unknown, "PBox1.msh", 0, 0);
    MovePreviewEffect(unknown, at);
    StepPreviewEffects(unknown, 5);
    EXPECT_EQ(GetPreviewEffect(unknown), nullptr);
    EXPECT_EQ(GetPreviewFileName(unknown), "");
  }
  EXPECT_EQ(PreviewCount(), 1);
}

// With pickVariant the placement takes one of the design and the look-alikes
// right after it, at random; a restart keeps the design. While input is
// captured or replayed the choice follows the capture's own sequence.
TEST_F(PlacementTest, APlacementWithPickVariantTakesOneOfTheDesignsLookAlikes) {
  const ParamID first = FindParamID("PLook_0");
  const struct {
    const char* record;
    int32_t variants;
  } counts[] = {{"PLook_0", 3}, {"PLook_1", 2}, {"PLook_2", 1}, {"PLookOther", 1}, {"PWall6_0", 1}, {"PPlain", 1}};
  for (const auto& c : counts) EXPECT_EQ(DesignVariantCount(FindParamID(c.record)), c.variants) << c.record;
  EXPECT_EQ(DesignVariantCount(0), 0);

  std::set<ParamID> seen;
  for (int32_t i = 0; i < 60; ++i) {
    StartBuildingPlacement(first, nullptr, 1);
    seen.insert(GetPlacementModeView().designID);
  }
  EXPECT_EQ(seen, (std::set<ParamID>{first, first + 1, first + 2}));
  StartBuildingPlacement(first, nullptr, 0);
  EXPECT_EQ(GetPlacementModeView().designID, first);

  PlacementEnvironment env = GetPlacementEnvironment();
  env.captureActive = []() -> int32_t { return 1; };
  SetPlacementEnvironment(env);
  auto picks = [&] {
    ResetPlacementCaptureSeed();
    std::vector<ParamID> out;
    for (int32_t i = 0; i < 8; ++i) {
      StartBuildingPlacement(first, nullptr, 1);
      out.push_back(GetPlacementModeView().designID);
    }
    return out;
  };
  const std::vector<ParamID> captured = picks();
  EXPECT_EQ(captured, picks());
  EXPECT_EQ(captured.front(), first + 2);  // (2531011 >> 16) mod 3
}

}  // namespace

namespace {

TEST(MarkerHolders, ReleaseAndClear) {
  ClearPreviews();
  MarkerHolder empty;
  empty.Release();  // nothing held: nothing happens
  EXPECT_EQ(empty.handle, -1);
  MarkerArray markers(3);
  for (MarkerHolder& m : markers) {
    ShowModelMarker("PBox1.msh", 0, CPosition{256, 256, 4096}, 64, PREVIEW_VALID, &m);
    m.kind = 11;
  }
  EXPECT_EQ(PreviewCount(), 3);
  EXPECT_EQ(GetPreviewDirection(markers[0].handle).heading, 64);
  // Showing again replaces the holder's own preview; no name leaves it empty.
  ShowModelMarker("PBox1.msh", 0, CPosition{512, 256, 4096}, 0, PREVIEW_INVALID, &markers[0]);
  EXPECT_EQ(PreviewCount(), 3);
  ShowModelMarker(nullptr, 0, CPosition{}, 0, PREVIEW_NORMAL, &markers[1]);
  EXPECT_EQ(markers[1].handle, -1);
  EXPECT_EQ(markers[1].kind, 0);
  EXPECT_EQ(PreviewCount(), 2);
  ClearMarkers(&markers);
  ClearMarkers(&markers);  // twice is harmless
  EXPECT_TRUE(markers.empty());
  EXPECT_EQ(PreviewCount(), 0);
  // A holder destroyed without a release leaves its preview to its owner.
  {
    MarkerHolder lost;
    ShowModelMarker("PBox1.msh", 0, CPosition{}, 0, PREVIEW_NORMAL, &lost);
  }
  EXPECT_EQ(PreviewCount(), 1);
  ClearPreviews();
  EXPECT_EQ(SurfaceHeightAtCell(-1, 0), 0);
}

}  // namespace

namespace {

// Placing a supplying design draws the outline of the player's areas (a
// lone one whole, two overlapping as one effect that holds their outer arcs) and its
// own area at the cursor; a kind-6 design shows its range ring instead.
TEST_F(PlacementTest, AreaRingsOutlineTheSupplyAreasAndFollowTheCursor) {
  const ParamID supply = FindParamID("PSupply");
  StartBuildingPlacement(supply, nullptr, 1);
  EXPECT_TRUE(GetAreaRingPreviews(false).empty()) << "no areas yet";
  ASSERT_EQ(GetAreaRingPreviews(true).size(), 1u);
  Place("PSupply", 50, 50);
  Place("PBigSupply", 40, 10);  // past 255 cells: not an area
  StartBuildingPlacement(supply, nullptr, 1);
  EXPECT_EQ(GetAreaRingPreviews(false).size(), 1u) << "one lone area, one whole ring";
  Place("PSupply", 20, 20);
  Place("PSupply", 25, 20);
  StartBuildingPlacement(supply, nullptr, 1);
  const size_t outline = GetAreaRingPreviews(false).size();
  EXPECT_EQ(outline, 2u) << "the lone ring and one effect for the pair's outer arcs";

  const int32_t own = GetAreaRingPreviews(true).at(0);
  UpdatePlacementCursor(Cell(12, 30), nullptr);
  EXPECT_EQ(GetPreviewPosition(own).x, 12 * 256 + 128);
  EXPECT_EQ(GetPreviewPosition(own).y, 30 * 256 + 128);
  EXPECT_EQ(GetAreaRingPreviews(false).size(), outline) << "the outline stays";

  StartBuildingPlacement(FindParamID("PBigSupply"), nullptr, 1);
  EXPECT_TRUE(GetAreaRingPreviews(false).empty()) << "a plant of 256 cells or more shows no rings";
  StartBuildingPlacement(FindParamID("PPlain"), nullptr, 1);
  EXPECT_TRUE(GetAreaRingPreviews(false).empty());
  EXPECT_TRUE(GetAreaRingPreviews(true).empty());
  StartBuildingPlacement(FindParamID("PMine"), nullptr, 1);
  EXPECT_EQ(GetAreaRingPreviews(true).size(), 1u) << "the range ring";

  // A design that needs a supply area: outside every area the cursor adds
  // image 52, and the order still goes; designs that need none never do.
  const ParamID needs = FindParamID("PNeedsSupply");
  StartBuildingPlacement(needs, nullptr, 1);
  EXPECT_EQ(UpdatePlacementCursor(Cell(22, 22), nullptr), PLACEMENT_CURSOR_VALID);
  EXPECT_EQ(UpdatePlacementCursor(Cell(35, 40), nullptr), PLACEMENT_CURSOR_VALID | PLACEMENT_CURSOR_OUTSIDE_AREA << 8);
  ASSERT_EQ(ConfirmPlacementClick(Cell(35, 40), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].design, needs);
  StartBuildingPlacement(FindParamID("PPlain"), nullptr, 1);
  EXPECT_EQ(UpdatePlacementCursor(Cell(35, 40), nullptr), PLACEMENT_CURSOR_VALID);
  CancelPlacement();
  EXPECT_TRUE(GetAreaRingPreviews(true).empty());
  EXPECT_EQ(PreviewCount(), 0);
}

}  // namespace

namespace {

std::vector<CStoreable*> g_selected;
CStoreable* g_driven = nullptr;

void GiveOrder(CActive* object, uint16_t type, int32_t cellX, int32_t cellY, CStoreable* target) {
  auto* order = new CCommand(type);
  order->m_nValues[0] = uint16_t(cellX * 256 + 128), order->m_nValues[1] = uint16_t(cellY * 256 + 128);
  order->SetTarget(target);
  if (object->m_pCommand) object->m_pCommand->Release();
  object->m_pCommand = order;
}

class OrderMarkerTest : public PlacementTest {
 public:
  void SetUp() override {
    PlacementTest::SetUp();
    InitCommandTypeTable();
    OrderMarkerSources sources;
    sources.selection = [] { return g_selected; };
    sources.race = []() -> int32_t { return 1; };
    sources.firstPersonUnit = [] { return g_driven; };
    SetOrderMarkerSources(sources);
  }
  void TearDown() override {
    g_selected.clear();
    g_driven = nullptr;
    for (CRefObject* o : m_Held)
      if (auto* a = dynamic_cast<CActive*>(o); a && a->m_pCommand) a->m_pCommand->Release(), a->m_pCommand = nullptr;
    ResetOrderMarkers();
    SetOrderMarkerSources(OrderMarkerSources());
    PlacementTest::TearDown();
  }
};

// Ten objects sent to one point share one marker preview with ten users;
// it stays while one of them is selected and goes with the last.
TEST_F(OrderMarkerTest, ObjectsOrderedToOnePointShareOnePreview) {
  std::vector<CBuilding*> movers;
  for (int32_t i = 0; i < 10; ++i) {
    movers.push_back(Place("PPlain", 2 + i * 2, 2));
    GiveOrder(movers.back(), 6, 30, 30, nullptr);
    g_selected.push_back(movers.back());
  }
  RefreshSelectionMarkers();
  const OrderMarkerSet& shared = GetSharedOrderMarkers();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].count, 10);
  EXPECT_EQ(shared[0].kind, MARKER_MOVE);
  const int32_t preview = shared[0].marker.handle;
  ASSERT_TRUE(PreviewExists(preview));
  EXPECT_EQ(GetPreviewPosition(preview).x, 30 * 256 + 128);
  EXPECT_EQ(PreviewCount(), 1);

  g_selected.resize(1);
  RefreshSelectionMarkers();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].count, 1);
  EXPECT_EQ(shared[0].marker.handle, preview);

  g_driven = movers[0];
  RefreshSelectionMarkers();
  EXPECT_TRUE(shared.empty()) << "the unit driven in first person shows none";
  EXPECT_EQ(PreviewCount(), 0);
}

// An attack's marker stands at its target while it lives on the map and
// goes with it, holding no reference; an order without a marker mode shows
// nothing.
// Every planned building shows a ghost at its cell; a plan that goes takes
// its ghost, one that stays keeps the same preview.
TEST_F(OrderMarkerTest, PlannedBuildingsShowGhostsUntilTheyGo) {
  const ParamID plain = FindParamID("PPlain");
  ASSERT_NE(plain, 0u);
  PlannedPlace slot;
  slot.nType = plain, slot.x = 12, slot.y = 14, slot.nDirection = 64, slot.nHeight = -1;
  PlannedPlace robot = slot;
  robot.x = 20;
  m_Player->m_arrReservedSlots.push_back(slot);
  m_Player->m_arrRobotOrders.push_back(robot);
  const int32_t before = PreviewCount();
  SyncPlannedGhosts(m_Player);
  ASSERT_EQ(GetPlannedGhostCount(), 2u);
  EXPECT_EQ(PreviewCount(), before + 2);
  SyncPlannedGhosts(m_Player);
  EXPECT_EQ(PreviewCount(), before + 2) << "an unchanged plan keeps its ghost";
  m_Player->m_arrReservedSlots.clear();
  SyncPlannedGhosts(m_Player);
  EXPECT_EQ(GetPlannedGhostCount(), 1u);
  EXPECT_EQ(PreviewCount(), before + 1);
  m_Player->m_arrRobotOrders.clear();
  SyncPlannedGhosts(nullptr);
  EXPECT_EQ(GetPlannedGhostCount(), 0u);
  EXPECT_EQ(PreviewCount(), before);
}

// A selected hacker marks the object it works on, as the capture order's
// target; without one it shows nothing.
TEST_F(OrderMarkerTest, AHackerMarksItsTarget) {
  CBuilding* target = Place("PPlain", 20, 20);
  auto* hacker = new CHacker;
  m_Held.push_back(hacker);
  g_selected.push_back(hacker);
  RefreshSelectionMarkers();
  EXPECT_TRUE(GetSharedOrderMarkers().empty());
  target->AddRef();
  hacker->m_pTarget = target;
  RefreshSelectionMarkers();
  ASSERT_EQ(GetSharedOrderMarkers().size(), 1u);
  EXPECT_EQ(GetSharedOrderMarkers()[0].kind, MARKER_TARGET);
  EXPECT_EQ(GetSharedOrderMarkers()[0].target, target);
}

// A selected unit marks the object it is linked to as an attack target
// while that object is on the map; the teleporter's cursor-cell marker
// shows and hides.
TEST_F(OrderMarkerTest, AUnitMarksItsLinkedObjectAndTheCursorCellMarkerShows) {
  CBuilding* linked = Place("PPlain", 20, 20);
  auto* unit = new CHacker;
  m_Held.push_back(unit);
  g_selected.push_back(unit);
  unit->SetScriptLink(linked);
  RefreshSelectionMarkers();
  const OrderMarkerSet& shared = GetSharedOrderMarkers();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].kind, MARKER_ATTACK);
  EXPECT_EQ(shared[0].target, linked);
  EXPECT_EQ(GetPreviewPosition(shared[0].marker.handle).x, linked->m_Pos.x);
  linked->Remove(1);
  RefreshSelectionMarkers();
  EXPECT_TRUE(shared.empty());
  unit->SetScriptLink(nullptr);

  const int32_t before = PreviewCount();
  ShowCursorCellMarker(true, 64);
  ASSERT_TRUE(IsCursorCellMarkerShown());
  ShowCursorCellMarker(true, 64);
  EXPECT_EQ(PreviewCount(), before + 1) << "one marker, moved";
  ShowCursorCellMarker(false, 0);
  EXPECT_FALSE(IsCursorCellMarkerShown());
  EXPECT_EQ(PreviewCount(), before);
}

TEST_F(OrderMarkerTest, TargetsAndModes) {
  CBuilding* attacker = Place("PPlain", 2, 2);
  CBuilding* target = Place("PPlain", 10, 10);
  GiveOrder(attacker, 14, 0, 0, target);
  g_selected = {attacker};
  RefreshSelectionMarkers();
  const OrderMarkerSet& shared = GetSharedOrderMarkers();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].kind, MARKER_ATTACK);
  EXPECT_EQ(shared[0].target, target);
  EXPECT_EQ(GetPreviewPosition(shared[0].marker.handle).x, target->m_Pos.x) << "at the target";
  for (CStoreable* followed : GetPreviewFollowedObjects()) EXPECT_EQ(followed, nullptr) << "no reference to a game object";
  const int32_t refs = target->GetRefCount();
  RefreshSelectionMarkers();
  EXPECT_EQ(target->GetRefCount(), refs);
  target->Remove(1);
  RefreshSelectionMarkers();
  EXPECT_TRUE(shared.empty()) << "a target gone from the map loses its marker";

  const struct {
    uint16_t type;
    bool shows;
  } cases[] = {{6, true}, {16, true}, {137, false}, {0, false}};
  for (const auto& c : cases) {
    OrderMarker m;
    EXPECT_EQ(DescribeOrderMarker(attacker, c.type, true, 256, 256, nullptr, &m), c.shows) << c.type;
  }
}

// The placement's block as 32-bit words, a reference written as its
// 1-based place in `refs` (0 null) in place of the object graph.
struct MarkerBlock {
  std::vector<uint32_t> words;
  std::vector<CSerializable*> refs;
};

MarkerBlock WritePlacementBlock() {
  class Recording : public CObjectStream {
   public:
    using CObjectStream::CObjectStream;
    std::vector<CSerializable*> refs;
    void WriteRef(CSerializable* o) override {
      if (o) refs.push_back(o);
      WriteU32(o ? uint32_t(refs.size()) : 0);
    }
  };
  uint8_t* data = nullptr;
  uint32_t size = 0;
  MarkerBlock block;
  {
    Recording out(new CMemoryStream(&data, &size, STREAM_WRITE, 0, 256));
    SavePlacementState(&out);
    block.refs = out.refs;
  }
  for (uint32_t i = 0; i + 4 <= size; i += 4)
    block.words.push_back(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                          uint32_t(data[i + 3]) << 24);
  MemFree(data);
  return block;
}

// The marker sets of the block: shared, each record's, group move; each as
// its targets (null where none).
struct MarkerTargets {
  std::vector<CSerializable*> shared, records, groupMove;
  std::vector<std::vector<CSerializable*>> recordSets;
};

MarkerTargets ReadMarkerTargets(const MarkerBlock& b) {
  size_t at = 0;
  auto word = [&] { return at < b.words.size() ? b.words[at++] : 0u; };
  auto ref = [&]() -> CSerializable* {
    const uint32_t i = word();
    return i && i <= b.refs.size() ? b.refs[i - 1] : nullptr;
  };
  auto list = [&] {
    std::vector<CSerializable*> out(word());
    for (CSerializable*& o : out) o = ref();
    return out;
  };
  MarkerTargets t;
  list();  // plug slots
  ref();   // requester
  list();  // towers
  t.shared = list();
  t.records = list();
  t.recordSets.resize(word());
  for (auto& set : t.recordSets) set = list();
  ref(), ref(), ref();
  t.groupMove = list();
  EXPECT_EQ(at, b.words.size()) << "the whole block read";
  return t;
}

// A save writes the targets of the shared markers, of each selected
// object's own markers and of the group-move markers; a target gone from
// the map (no longer numbered) is written as null, not read.
TEST_F(OrderMarkerTest, ASaveWritesTheMarkersTargetsWhileTheyAreOnTheMap) {
  CBuilding* attacker = Place("PPlain", 2, 2);
  CBuilding* target = Place("PPlain", 10, 10);
  CBuilding* mover = Place("PPlain", 4, 2);
  GiveOrder(attacker, 14, 0, 0, target);
  GiveOrder(mover, 6, 30, 30, nullptr);
  g_selected = {attacker, mover};
  RefreshSelectionMarkers();
  ASSERT_EQ(GetSharedOrderMarkers().size(), 2u);
  std::vector<CPosition> destinations[5];
  std::vector<CStoreable*> units[5];
  units[0] = {mover};
  destinations[0] = {Cell(40, 40)};
  ShowGroupMoveMarkers(Cell(40, 40).x, Cell(40, 40).y, 0, units, destinations);
  ASSERT_FALSE(GetGroupMoveMarkers().empty());
  MarkerTargets t = ReadMarkerTargets(WritePlacementBlock());
  const auto has = [](const std::vector<CSerializable*>& v, CSerializable* o) {
    return std::count(v.begin(), v.end(), o);
  };
  EXPECT_EQ(t.shared.size(), 2u);
  EXPECT_EQ(has(t.shared, target), 1);
  EXPECT_EQ(has(t.shared, nullptr), 1) << "the move marker has no target";
  ASSERT_EQ(t.records.size(), 2u);
  ASSERT_EQ(t.recordSets.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(has(t.recordSets[i], target), t.records[i] == attacker ? 1 : 0) << i;
  EXPECT_EQ(has(t.groupMove, mover), 1);
  // Gone from the map before the markers' next refresh.
  target->Remove(1);
  t = ReadMarkerTargets(WritePlacementBlock());
  EXPECT_EQ(t.shared.size(), 2u);
  EXPECT_EQ(has(t.shared, target), 0);
  for (const auto& set : t.recordSets) EXPECT_EQ(has(set, target), 0);
  HideGroupMoveMarkers();
  EXPECT_TRUE(ReadMarkerTargets(WritePlacementBlock()).groupMove.empty());
}

// Big selections refresh their markers only every eleventh tick, unless
// the selection changes.
TEST_F(OrderMarkerTest, BigSelectionsRefreshEveryEleventhTick) {
  for (int32_t i = 0; i < 15; ++i) {
    CBuilding* b = Place("PPlain", 2 + (i % 8) * 3, 2 + (i / 8) * 3);
    GiveOrder(b, 6, 40, 40, nullptr);
    g_selected.push_back(b);
  }
  RefreshSelectionMarkers();
  const OrderMarkerSet& shared = GetSharedOrderMarkers();
  ASSERT_EQ(shared.size(), 1u);
  GiveOrder(static_cast<CActive*>(g_selected[0]), 6, 50, 50, nullptr);
  for (int32_t tick = 0; tick < 10; ++tick) RefreshSelectionMarkers();
  EXPECT_EQ(shared.size(), 1u) << "not refreshed yet";
  RefreshSelectionMarkers();
  EXPECT_EQ(shared.size(), 2u);
  g_selected.pop_back();
  RefreshSelectionMarkers();
  EXPECT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].count + shared[1].count, 14) << "a changed selection refreshes at once";
}

// A production hall shows its units-exit point (not while a new one is
// chosen) and a kind-6 building its range, which stands with it.
TEST_F(OrderMarkerTest, ExitPointAndRangeRingsOfSelectedBuildings) {
  CBuilding* hall = Place("PHall", 20, 20);
  hall->m_ptUnitsExit = Cell(24, 20);
  CBuilding* post = Place("PMine", 40, 40);
  g_selected = {hall, post};
  RefreshSelectionMarkers();
  const OrderMarkerSet& shared = GetSharedOrderMarkers();
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].kind, MARKER_UNITS_EXIT);
  EXPECT_EQ(GetPreviewPosition(shared[0].marker.handle).x, 24 * 256 + 128);
  EXPECT_EQ(shared[1].kind, MARKER_BUILDING_RANGE);
  EXPECT_EQ(shared[1].target, post);
  EXPECT_EQ(GetPreviewPosition(shared[1].marker.handle).x, 40 * 256 + 128);
  // Choosing a new exit point hides the old one.
  StartExitPointTargeting(hall);
  RefreshSelectionMarkers();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].kind, MARKER_BUILDING_RANGE);
  CancelPlacement();
  g_selected = {post};
  RefreshSelectionMarkers();
  EXPECT_EQ(shared.size(), 1u);
  g_selected.clear();
  RefreshSelectionMarkers();
  EXPECT_TRUE(shared.empty());
  EXPECT_EQ(PreviewCount(), 0);
}

// A selected object with switched-on area equipment shows its circle
// (the race's range ring), which goes when the equipment is switched off.
TEST_F(OrderMarkerTest, SelectedObjectsShowTheCircleOfTheirEquipment) {
  CBuilding* plain = Place("PPlain", 10, 10);
  CBuilding* shielded = Place("PMount", 20, 20);
  ASSERT_NE(shielded->CreateMountedPart(FindParamID("PShield"), 0), nullptr);
  g_selected = {plain, shielded};
  RefreshSelectionMarkers();
  const OrderMarkerSet& shared = GetSharedOrderMarkers();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].kind, MARKER_EQUIPMENT_RANGE);
  EXPECT_EQ(shared[0].target, shielded);
  ASSERT_TRUE(PreviewExists(shared[0].marker.handle));
  EXPECT_EQ(GetPreviewPosition(shared[0].marker.handle).x, 20 * 256 + 128);
  auto* part = dynamic_cast<CAreaEquipment*>(shielded->m_Parts[shielded->FindActiveEquipment()]);
  ASSERT_NE(part, nullptr);
  part->m_nActive = 0;
  RefreshSelectionMarkers();
  EXPECT_TRUE(shared.empty());
  EXPECT_EQ(PreviewCount(), 0);
}

// Status bars: a building whose record asks for it shows its status for the
// display time (60 ticks unless the console sets it) after a hit, for an
// ally also after a shield hit, and under the pointer (half transparent,
// selected ones opaque); its owner's side sees its inside places as an
// occupant row of empty cells, the others only its hit points, with shield
// and electronics while it was hit lately.
TEST_F(PlacementTest, StatusShowsAfterAHitAndListsInsidePlaces) {
  CBuilding* shown = Place("PHitShown", 10, 10);
  CBuilding* plain = Place("PHost", 20, 20);
  StatusMarkerSettings& settings = GetStatusMarkerSettings();
  const struct {
    const char* what;
    CBuilding* building;
    int32_t hitTicks, shieldTicks;
    uint32_t hitAt, shieldAt, now;
    int32_t allied;
    bool recent;
  } cases[] = {
      {"never hit", shown, 60, 60, 0, 0, 30, 0, false},
      {"59 ticks ago", shown, 60, 60, 100, 0, 159, 0, true},
      {"60 ticks ago", shown, 60, 60, 100, 0, 160, 0, false},
      {"record without the flag", plain, 60, 60, 100, 0, 101, 0, false},
      {"display time 90, 89 ticks ago", shown, 90, 60, 100, 0, 189, 0, true},
      {"display time 90, 90 ticks ago", shown, 90, 60, 100, 0, 190, 0, false},
      {"display time 0", shown, 0, 60, 100, 0, 101, 0, false},
      {"an ally's shield hit 29 ticks ago, shield time 30", shown, 60, 30, 0, 100, 129, 1, true},
      {"an ally's shield hit 30 ticks ago, shield time 30", shown, 60, 30, 0, 100, 130, 1, false},
      {"a shield hit of no ally", shown, 60, 60, 0, 100, 101, 0, false},
  };
  for (const auto& c : cases) {
    settings.hitTicks = c.hitTicks;
    settings.shieldHitTicks = c.shieldTicks;
    c.building->m_nLastDamageTick = c.hitAt;
    c.building->m_nLastShieldGainTick = c.shieldAt;
    EXPECT_EQ(IsStatusRecentlyHit(c.building, c.now, c.allied), c.recent) << c.what;
    EXPECT_EQ(StatusMarkerColour(c.building, nullptr, 0, c.now, c.allied), c.recent ? 0x80FFFFFFu : 0u) << c.what;
  }
  settings.hitTicks = settings.shieldHitTicks = 60;
  shown->m_nLastShieldGainTick = 0;
  shown->m_nLastDamageTick = 100;
  shown->m_nFlags |= OBJ_SELECTED;
  EXPECT_EQ(StatusMarkerColour(shown, nullptr, 0, 120, 0), 0xFFFFFFFFu);
  shown->m_nFlags &= ~OBJ_SELECTED;
  EXPECT_EQ(StatusMarkerColour(shown, shown, 0, 500, 0), 0x80FFFFFFu) << "hovered in the main view";
  EXPECT_EQ(StatusMarkerColour(shown, shown, 1, 500, 0), 0u) << "hovered in the second view";
  EXPECT_EQ(StatusMarkerColour(plain, plain, 0, 500, 0), 0u) << "hovered, its record without the flag";

  const ObjectStatus own = GatherObjectStatus(shown, 1, 0);
  EXPECT_EQ(own.occupants, (std::vector<std::pair<int32_t, int32_t>>(3, {0, 0})));
  EXPECT_EQ(own.pairs[1][1], shown->GetMaxShield());
  const ObjectStatus enemy = GatherObjectStatus(shown, 0, 0);
  EXPECT_TRUE(enemy.occupants.empty());
  EXPECT_EQ(enemy.pairs[0][1], 1000);
  EXPECT_EQ(enemy.pairs[1][1], -1);
  const ObjectStatus enemyHit = GatherObjectStatus(shown, 0, 1);
  EXPECT_EQ(enemyHit.pairs[1][1], shown->GetMaxShield());
  EXPECT_EQ(enemyHit.pairs[2][1], shown->GetMaxElectronics());
  EXPECT_EQ(enemyHit.group, -1);
  EXPECT_TRUE(enemyHit.occupants.empty());

  // The occupant row comes first: an occupant at half its hit points is
  // split, an empty place is one empty cell; the hit-point bar follows.
  ObjectStatus row;
  row.pairs[0][0] = row.pairs[0][1] = 50;
  row.occupants = {{10, 20}, {0, 0}};
  const std::vector<StatusQuad> q = LayOutStatusBars(row, 0, 21, 0, 4, 1);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[0].right, 5);
  EXPECT_EQ(q[0].x0, 1);
  EXPECT_FLOAT_EQ(q[1].left, 5);
  EXPECT_EQ(q[1].x1, 254);
  EXPECT_FLOAT_EQ(q[2].left, 11);
  EXPECT_FLOAT_EQ(q[2].right, 21);
  EXPECT_EQ(q[2].x0, 193);
  EXPECT_FLOAT_EQ(q[3].top, 5);
  EXPECT_FLOAT_EQ(q[3].right, 21);
}

// A wall piece joins the walls of its table around the cell: the piece and
// direction follow the neighbours (north: piece 1 turned 128; north and
// south: the straight piece 2; all four: the cross 5); the ghost of a wall
// piece takes that direction. A table without six pieces has no joining.
TEST_F(PlacementTest, AWallPieceTurnsToTheWallsBesideIt) {
  const ParamID wall = FindParamID("PWall6_0");
  const struct {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> placed;  // added cells
    int32_t piece, direction;
  } cases[] = {
      {"alone", {}, 0, 0},
      {"a wall to the north", {{20, 19}}, 1, 128},
      {"and to the south", {{20, 21}}, 2, 0},
      {"on every side", {{19, 20}, {21, 20}}, 5, 0},
  };
  for (const auto& c : cases) {
    for (const auto& [x, y] : c.placed) Place("PWall6_0", x, y);
    int32_t piece = -1;
    uint8_t direction = 1;
    ASSERT_TRUE(FindWallConnection(m_World.get(), wall, 20, 20, &piece, &direction)) << c.what;
    EXPECT_EQ(piece, c.piece) << c.what;
    EXPECT_EQ(direction, c.direction) << c.what;
  }
  int32_t piece = 0;
  uint8_t direction = 0;
  EXPECT_FALSE(FindWallConnection(m_World.get(), FindParamID("PWall"), 20, 20, &piece, &direction));

  Place("PWall6_0", 31, 30);  // east of (30, 30)
  StartBuildingPlacement(wall, nullptr, 1);
  ASSERT_EQ(GetPlacementModeView().state, PLACEMENT_WALL_PIECE);
  UpdatePlacementCursor(Cell(30, 30), nullptr);
  EXPECT_EQ(GetPlacementDirection(), 64);
  EXPECT_EQ(GetPreviewDirection(GetPlacementModeView().ghost).heading, 64);
}

// Marker kinds of a building: damaged electronics (a quarter or less of
// their maximum) show kind 27 while they still work, 28 once they are out;
// buildings take no side markers.
TEST_F(PlacementTest, DamagedElectronicsChooseTheirMarkerKind) {
  CBuilding* b = Place("PHost", 12, 12);
  const struct {
    const char* what;
    int32_t value, max;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"whole", 100, 100, {}},
      {"a quarter left", 25, 100, {27}},
      {"out", 0, 100, {28}},
      {"no electronics", 0, 0, {}},
  };
  for (const auto& c : cases) {
    b->m_Electronics.nValue = c.value;
    b->m_Electronics.nMax = c.max;
    int32_t kinds[4];
    uint32_t colours[4];
    const int32_t n = CollectMarkerKinds(b, kinds, colours, 4);
    EXPECT_EQ(std::vector<int32_t>(kinds, kinds + n), c.kinds) << c.what;
  }
  // Without loaded effects nothing plays; the copy follows the world number.
  ShowMarkerEffect(b, 27, 0, 0xFFFFFFFFu);
  CBuilding* other = Place("PHost", 16, 12);
  other->m_nNetNumber = b->m_nNetNumber;
  EXPECT_EQ(MarkerEffectSlot(other), MarkerEffectSlot(b));
}

// The records' marker flags (bytes 2 and 3 of value 2, taken together):
// 0x01 shows kind 4 (5 for infantry) unless 0x04 is set in either byte,
// 0x02 kind 6 (7) unless 0x08; 0x10 and 0x20 kinds 8 and 10 while the local
// player's unit regenerates what it lacks; chemical damage kind 3 first.
TEST_F(PlacementTest, TheRecordsMarkerFlagsChooseKinds) {
  SetSideMarkers(0);
  auto make = [&](const char* record) {
    auto* u = dynamic_cast<CUnit*>(CreateObjectForPlayer(FindParamID(record), m_Player, -1, 0));
    EXPECT_NE(u, nullptr) << record;
    if (u) m_Held.push_back(u), u->m_nFlags |= OBJ_LIVE, u->m_nHP = u->GetMaxHP();
    return u;
  };
  auto kindsOf = [](CStoreable* o, const CPlayer* local) {
    int32_t kinds[16];
    uint32_t colours[16];
    const int32_t n = CollectMarkerKinds(o, local, kinds, colours, 16);
    return std::vector<int32_t>(kinds, kinds + n);
  };
  const struct {
    const char* record;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"PUnit", {}},           {"PUnitA", {4}},       {"PUnitAOff", {}}, {"PSoldierB", {7}},
      {"PSoldierBOff", {}},    {"PUnitAB", {4, 6}},   {"PUnitHurt", {}},
  };
  for (const auto& c : cases) {
    CUnit* u = make(c.record);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(kindsOf(u, m_Player), c.kinds) << c.record;
  }
  // Regeneration marks: only while something is missing and regenerates,
  // and only for the local player's units.
  CUnit* hurt = make("PUnitHurt");
  hurt->m_HPRegen.nAmount = 5, hurt->m_HPRegen.nPeriod = 10;
  hurt->m_Shield.nAmount = 5, hurt->m_Shield.nPeriod = 10, hurt->m_Shield.nMax = 100;
  hurt->m_Shield.nValue = 100;
  EXPECT_EQ(kindsOf(hurt, m_Player), std::vector<int32_t>{}) << "whole";
  hurt->m_nHP = hurt->GetMaxHP() - 1;
  EXPECT_EQ(kindsOf(hurt, m_Player), std::vector<int32_t>{8}) << "hit points missing";
  hurt->m_Shield.nValue = 99;
  EXPECT_EQ(kindsOf(hurt, m_Player), (std::vector<int32_t>{8, 10})) << "and shield";
  EXPECT_EQ(kindsOf(hurt, nullptr), std::vector<int32_t>{}) << "no local player";
  hurt->m_HPRegen.nPeriod = 0;
  EXPECT_EQ(kindsOf(hurt, m_Player), std::vector<int32_t>{10}) << "hit points without regeneration";
  // Chemical damage comes first, on any live map object.
  CUnit* poisoned = make("PUnitA");
  poisoned->HitChemDamage(100, 10, nullptr);
  EXPECT_EQ(kindsOf(poisoned, m_Player), (std::vector<int32_t>{3, 4}));
  poisoned->m_nFlags &= ~OBJ_LIVE;
  EXPECT_EQ(kindsOf(poisoned, m_Player), std::vector<int32_t>{}) << "dead";
  SetSideMarkers(1);
}

// A unit inside a vehicle is marked at its seat: the crew at the vehicle's
// "CSLOT1", a transporter's passengers at the slots after it, turned with
// the vehicle; nothing where the vehicle's model lacks the seat. Centred
// kinds are raised by half the unit's height (its model has no "CENTER").
TEST_F(PlacementTest, ACarriedUnitIsMarkedAtItsSeat) {
  auto make = [&](const char* record, int32_t cx, int32_t cy, uint8_t heading) {
    auto* u = dynamic_cast<CUnit*>(CreateObjectForPlayer(FindParamID(record), m_Player, -1, 0));
    EXPECT_NE(u, nullptr) << record;
    if (!u) return u;
    m_Held.push_back(u);
    u->m_nFlags |= OBJ_LIVE;
    if (cx >= 0) {
      u->m_pWorld = m_World.get();
      CDirection d{};
      d.heading = heading;
      u->CreatePosition(m_World.get(), CPosition{uint16_t(cx * 256 + 128), uint16_t(cy * 256 + 128), 1000}, d, 0, 0, 0);
    }
    return u;
  };
  CUnit* car = make("PCar", 10, 10, 0);
  CUnit* turned = make("PCar", 14, 10, 64);
  CUnit* seatless = make("PUnit", 18, 10, 0);
  auto* carrier = dynamic_cast<CTransporter*>(make("PCarrier", 22, 10, 0));
  ASSERT_TRUE(car && turned && seatless && carrier);
  const struct {
    const char* what;
    CUnit* vehicle;
    int32_t atCentre;
    bool placed;
    int32_t dx, dy, dz;
  } cases[] = {
      {"the crew", car, 0, true, 100, 50, 30},
      {"raised for a centred kind", car, 1, true, 100, 50, 30 + 256},
      {"in a car turned a quarter", turned, 0, true, 50, -100, 30},
      {"a car without the seat", seatless, 0, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CUnit* crew = make("PSoldierB", -1, 0, 0);
    ASSERT_NE(crew, nullptr);
    c.vehicle->PutCrewInside(crew);
    ASSERT_EQ(crew->GetCarrier(), c.vehicle) << c.what;
    int32_t at[3] = {};
    EXPECT_EQ(MarkerEffectPosition(crew, c.atCentre, at), c.placed) << c.what;
    if (c.placed) {
      EXPECT_EQ(at[0], c.vehicle->m_Pos.x + c.dx) << c.what;
      EXPECT_EQ(at[1], c.vehicle->m_Pos.y + c.dy) << c.what;
      EXPECT_EQ(at[2], c.vehicle->m_Pos.z + c.dz) << c.what;
    }
    c.vehicle->ReleaseCrew(crew);
    crew->ExitCarrier(c.vehicle->m_Pos, 0);
  }
  // Passengers in boarding order take the seats after the crew's.
  CUnit* first = make("PSoldierB", -1, 0, 0);
  CUnit* second = make("PSoldierB", -1, 0, 0);
  carrier->PutCrewInside(first);
  carrier->PutCrewInside(second);
  ASSERT_EQ(carrier->m_arrPassengers.size(), 2u);
  int32_t at[3] = {};
  ASSERT_TRUE(MarkerEffectPosition(first, 0, at));
  EXPECT_EQ(at[0], carrier->m_Pos.x - 60);
  ASSERT_TRUE(MarkerEffectPosition(second, 0, at));
  EXPECT_EQ(at[0], carrier->m_Pos.x + 60);
  carrier->ReleaseCrew(first);
  carrier->ReleaseCrew(second);
  first->ExitCarrier(carrier->m_Pos, 0);
  second->ExitCarrier(carrier->m_Pos, 0);
}

// A design's preview poses its parts: a soldier at its root in the stance
// his record's value 68 names (bit 0: value 0 of his animation record, bit
// 1: value 3), a weapon on a mount at value 0 of its second animation
// record and unturned; other parts and a weapon at the root as they are.
TEST_F(PlacementTest, ADesignPreviewPosesSoldiersAndWeapons) {
  const struct {
    const char* record;
    bool root;
    int32_t pose, animation;
  } cases[] = {
      {"PStance0", true, PREVIEW_POSE_NONE, 0},      {"PStance1", true, PREVIEW_POSE_ANIMATION, 12},
      {"PStance2", true, PREVIEW_POSE_ANIMATION, 30}, {"PStance1", false, PREVIEW_POSE_NONE, 0},
      {"PRifle", false, PREVIEW_POSE_WEAPON, 7},      {"PRifle", true, PREVIEW_POSE_NONE, 0},
      {"PPlain", true, PREVIEW_POSE_NONE, 0},
  };
  for (const auto& c : cases) {
    CPreviewPart part;
    part.paramID = FindParamID(c.record);
    ASSERT_NE(part.paramID, 0u) << c.record;
    int32_t animation = -1;
    EXPECT_EQ(PreviewPartPose(part, c.root, &animation), c.pose) << c.record << (c.root ? " at the root" : "");
    EXPECT_EQ(animation, c.animation) << c.record;
  }
  CPreviewPart bare;
  int32_t animation = -1;
  EXPECT_EQ(PreviewPartPose(bare, true, &animation), PREVIEW_POSE_NONE) << "a bare model";
  EXPECT_EQ(animation, 0);
}

// Kind 29 marks the units the in-game control's test names (the selected
// teleporter's load); buildings never show it.
TEST_F(PlacementTest, TheSpecialTargetTestMarksUnitsWithKind29) {
  static CStoreable* s_target = nullptr;
  auto* named = new CUnit();
  auto* other = new CUnit();
  named->m_nFlags |= OBJ_LIVE, other->m_nFlags |= OBJ_LIVE;
  CBuilding* b = Place("PHost", 12, 12);
  s_target = named;
  SetMarkerSpecialTargetTest([](CStoreable* o) -> int32_t { return o == s_target; });
  int32_t kinds[4];
  uint32_t colours[4];
  const struct {
    const char* what;
    CStoreable* object;
    int32_t count;
  } cases[] = {{"the named unit", named, 1}, {"another unit", other, 0}, {"a building", b, 0}};
  s_target = b;
  EXPECT_EQ(CollectMarkerKinds(b, kinds, colours, 4), 0) << "a building";
  s_target = named;
  for (const auto& c : cases) {
    const int32_t n = CollectMarkerKinds(c.object, kinds, colours, 4);
    EXPECT_EQ(int32_t(std::count(kinds, kinds + n, 29)), c.count) << c.what;
  }
  SetMarkerSpecialTargetTest(nullptr);
  EXPECT_EQ(CollectMarkerKinds(named, kinds, colours, 4), 0) << "no test";
  named->Release(), other->Release();
}

// The group move's markers: the target turned to the drag direction, one
// marker per unit at its destination, moved rather than remade.
TEST_F(OrderMarkerTest, GroupMoveMarkersStandAtEachUnitsDestination) {
  CBuilding* a = Place("PPlain", 2, 2);
  CBuilding* b = Place("PPlain", 4, 2);
  std::vector<CStoreable*> units[5];
  std::vector<CPosition> destinations[5];
  units[0] = {a}, destinations[0] = {Cell(30, 30)};
  units[3] = {b}, destinations[3] = {Cell(32, 30)};
  ShowGroupMoveMarkers(31 * 256, 30 * 256, 64, units, destinations);
  const OrderMarkerSet& set = GetGroupMoveMarkers();
  ASSERT_EQ(set.size(), 2u);
  const int32_t target = GetGroupMoveTargetPreview();
  ASSERT_TRUE(PreviewExists(target));
  EXPECT_EQ(GetPreviewDirection(target).heading, 64);
  EXPECT_EQ(PreviewCount(), 3);
  const int32_t aMarker = set[0].marker.handle;
  EXPECT_EQ(set[0].kind, MARKER_MOVE);

  units[3].clear(), destinations[3].clear();
  destinations[0] = {Cell(35, 35)};
  ShowGroupMoveMarkers(35 * 256, 35 * 256, 128, units, destinations);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].marker.handle, aMarker);
  EXPECT_EQ(GetPreviewPosition(aMarker).x, 35 * 256 + 128);
  EXPECT_EQ(GetGroupMoveTargetPreview(), target);
  EXPECT_EQ(GetPreviewDirection(target).heading, 128);
  EXPECT_EQ(PreviewCount(), 2);
  HideGroupMoveMarkers();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(PreviewCount(), 0);
}

}  // namespace

namespace {

// The link rule: nearest free towers in range, the second dropped when it
// lies in nearly the first's direction, towers with two links skipped.
TEST(TowerLinks, NearestFreeTowersInRangeInDistinctDirections) {
  auto tower = [](int32_t x, int32_t y, int32_t link1 = -1, int32_t link2 = -1) {
    TowerEntry e;
    e.cellX = x, e.cellY = y, e.link1 = link1, e.link2 = link2;
    return e;
  };
  const struct {
    const char* what;
    std::vector<TowerEntry> towers;
    int32_t first, second;
  } cases[] = {
      {"both sides", {tower(13, 10), tower(5, 10)}, 0, 1},
      {"nearer first", {tower(5, 10), tower(13, 10)}, 1, 0},
      {"same direction: only the nearer", {tower(16, 11), tower(13, 10)}, 1, -1},
      {"out of range", {tower(21, 10), tower(10, 2)}, 1, -1},
      {"both links used", {tower(12, 10, 3, 4), tower(10, 14, 5)}, 1, -1},
      {"a tie keeps the earlier", {tower(10, 13), tower(13, 10)}, 0, 1},
      {"none", {}, -1, -1},
  };
  for (const auto& c : cases) {
    int32_t first = 0, second = 0;
    FindTowerLinks(c.towers, 10, 10, 10, &first, &second);
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(second, c.second) << c.what;
  }
}

// A tower ghost between two towers shows a segment to each; moving it near
// the same towers keeps the previews, an invalid place shows none.
TEST_F(PlacementTest, TowerGhostShowsSegmentsToTheTowersItWouldJoin) {
  Place("PTower", 20, 20);
  Place("PTower", 30, 20);
  StartBuildingPlacement(FindParamID("PTower"), nullptr, 1);
  ASSERT_EQ(GetPlacementModeView().state, PLACEMENT_WALL_TOWER);
  ASSERT_EQ(GetTowerList().size(), 2u);
  UpdatePlacementCursor(Cell(26, 21), nullptr);
  ASSERT_TRUE(GetPlacementModeView().lastValid);
  std::vector<int32_t> towers = GetSegmentPreviewTowers();
  std::sort(towers.begin(), towers.end());
  EXPECT_EQ(towers, (std::vector<int32_t>{0, 1}));
  const int32_t previews = PreviewCount();
  UpdatePlacementCursor(Cell(24, 22), nullptr);
  ASSERT_TRUE(GetPlacementModeView().lastValid);
  EXPECT_EQ(GetSegmentPreviewTowers().size(), 2u);
  EXPECT_EQ(PreviewCount(), previews) << "moved, not made again";
  UpdatePlacementCursor(Cell(20, 20), nullptr);
  ASSERT_FALSE(GetPlacementModeView().lastValid);
  EXPECT_TRUE(GetSegmentPreviewTowers().empty()) << "no segments from an invalid place";
  UpdatePlacementCursor(Cell(45, 20), nullptr);
  EXPECT_TRUE(GetSegmentPreviewTowers().empty()) << "out of range";
  UpdatePlacementCursor(Cell(37, 22), nullptr);
  ASSERT_TRUE(GetPlacementModeView().lastValid);
  EXPECT_EQ(GetSegmentPreviewTowers(), std::vector<int32_t>{1});
  CancelPlacement();
  EXPECT_TRUE(GetTowerList().empty());
  EXPECT_EQ(PreviewCount(), 0);
}

TEST_F(PlacementTest, LaserTargetLiesInRangeAndAwayFromTheMapEdge) {
  CBuilding* laser = Place("PPlain", 18, 30);
  StartLaserAttackTargeting(Cell(18, 30), 10, laser);
  PlacementModeView v = GetPlacementModeView();
  ASSERT_EQ(v.state, PLACEMENT_LASER_TARGET);
  EXPECT_EQ(v.ghostKind, MARKER_LASER_VALID);
  EXPECT_EQ(GetPreviewColourMode(v.ghost), PREVIEW_VALID);
  // The 64-cell test map: targets lie 16 cells inside each edge.
  const struct {
    const char* what;
    int32_t x, y;
    int32_t cursor;
  } cases[] = {
      {"in range", 24, 30, PLACEMENT_CURSOR_LASER},
      {"in range but near the map's edge", 12, 30, PLACEMENT_CURSOR_INVALID},
      {"at the edge rectangle's first cell", 16, 30, PLACEMENT_CURSOR_LASER},
      {"beyond the range", 29, 30, PLACEMENT_CURSOR_INVALID},
      {"diagonal: the game distance counts half the shorter side", 26, 38, PLACEMENT_CURSOR_INVALID},
      {"diagonal within range", 24, 36, PLACEMENT_CURSOR_LASER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdatePlacementCursor(Cell(c.x, c.y), nullptr), c.cursor) << c.what;
    v = GetPlacementModeView();
    const bool valid = c.cursor == PLACEMENT_CURSOR_LASER;
    // The marker stays at the first point and turns red when the target fails.
    EXPECT_EQ(v.ghostKind, valid ? MARKER_LASER_VALID : MARKER_LASER_INVALID) << c.what;
    EXPECT_EQ(GetPreviewColourMode(v.ghost), valid ? PREVIEW_VALID : PREVIEW_INVALID) << c.what;
    EXPECT_EQ(GetPreviewPosition(v.ghost).x, 18 * 256 + 128) << c.what;
  }
  // A failed click keeps the mode; a valid one orders the unit and ends it.
  EXPECT_EQ(ConfirmPlacementClick(Cell(40, 30), nullptr), 1);
  EXPECT_EQ(GetPlacementModeView().state, PLACEMENT_LASER_TARGET);
  EXPECT_TRUE(m_Orders.empty());
  EXPECT_EQ(ConfirmPlacementClick(Cell(24, 30), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].type, 58);
  EXPECT_EQ(m_Orders[0].object, laser);
  EXPECT_EQ(m_Orders[0].x, 18 * 256 + 128);
  EXPECT_EQ(m_Orders[0].direction, 24 * 256 + 128);  // third value: the clicked x
  EXPECT_EQ(m_Orders[0].v3, 30 * 256 + 128);
  EXPECT_TRUE(IsPlacementModeOff());
  EXPECT_EQ(PreviewCount(), 0);
  // A unit that died while the player aimed gives no order; the mode ends.
  StartLaserAttackTargeting(Cell(18, 30), 10, laser);
  laser->m_nFlags &= ~OBJ_LIVE;
  EXPECT_EQ(ConfirmPlacementClick(Cell(24, 30), nullptr), 1);
  EXPECT_EQ(m_Orders.size(), 1u);
  EXPECT_TRUE(IsPlacementModeOff());
  laser->m_nFlags |= OBJ_LIVE;
}

TEST_F(PlacementTest, ExitPointAgentDropAndMineTargetFreeGround) {
  CBuilding* hall = Place("PHall", 30, 30);
  const int32_t refs = hall->GetRefCount();
  StartExitPointTargeting(hall);
  EXPECT_EQ(GetPlacementModeView().exitBuilding, hall);
  EXPECT_EQ(hall->GetRefCount(), refs) << "held without a reference";
  const struct {
    const char* what;
    int32_t x, y, cursor;
  } exits[] = {
      {"free ground near the hall", 33, 30, PLACEMENT_CURSOR_EXIT_POINT},
      {"the hall's own cell", 30, 30, PLACEMENT_CURSOR_INVALID},
      {"beyond the exit distance", 40, 30, PLACEMENT_CURSOR_INVALID},
  };
  for (const auto& c : exits) {
    EXPECT_EQ(UpdatePlacementCursor(Cell(c.x, c.y), nullptr), c.cursor) << c.what;
    const PlacementModeView v = GetPlacementModeView();
    EXPECT_EQ(GetPreviewColourMode(v.ghost), c.cursor == PLACEMENT_CURSOR_INVALID ? PREVIEW_INVALID : PREVIEW_VALID)
        << c.what;
    EXPECT_EQ(GetPreviewPosition(v.ghost).x, c.x * 256 + 128) << c.what;
  }
  EXPECT_EQ(ConfirmPlacementClick(Cell(40, 30), nullptr), 1);
  EXPECT_TRUE(m_Orders.empty());
  EXPECT_EQ(ConfirmPlacementClick(Cell(33, 30), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 1u);
  EXPECT_EQ(m_Orders[0].type, 440);
  EXPECT_EQ(m_Orders[0].object, hall);
  EXPECT_EQ(m_Orders[0].x, 33 * 256 + 128);
  EXPECT_TRUE(IsPlacementModeOff());
  EXPECT_EQ(hall->GetRefCount(), refs);

  // The agent drop: a right click does not end it, other starts are ignored.
  const ParamID agent = FindParamID("PPlain");
  StartAgentDropPlacement(agent);
  EXPECT_TRUE(IsAgentDropActive());
  EXPECT_EQ(CancelPlacementClick(Cell(20, 20)), 0);
  StartExitPointTargeting(hall);
  StartLaserAttackTargeting(Cell(20, 20), 5, hall);
  StartBuildingPlacement(FindParamID("PPlain"), nullptr, 1);
  EXPECT_TRUE(IsAgentDropActive());
  EXPECT_EQ(UpdatePlacementCursor(Cell(30, 30), nullptr), PLACEMENT_CURSOR_INVALID);
  EXPECT_EQ(UpdatePlacementCursor(Cell(20, 20), nullptr), PLACEMENT_CURSOR_AGENT_DROP);
  EXPECT_EQ(ConfirmPlacementClick(Cell(30, 30), nullptr), 1);
  EXPECT_TRUE(IsAgentDropActive());
  EXPECT_EQ(ConfirmPlacementClick(Cell(20, 20), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 2u);
  EXPECT_EQ(m_Orders[1].type, 147);
  EXPECT_EQ(m_Orders[1].design, agent);
  EXPECT_EQ(m_Orders[1].object, nullptr);
  EXPECT_EQ(m_Orders[1].x, 20 * 256 + 128);
  EXPECT_TRUE(IsPlacementModeOff());

  // The mine: the second kind gives order 54 with the mine's design.
  CBuilding* hero = Place("PPlain", 10, 10);
  const ParamID mine = FindParamID("PMine");
  StartMinePlacement(hero, mine, 1);
  EXPECT_TRUE(IsMinePlacementActive());
  EXPECT_TRUE(IsSecondMineKindActive());
  EXPECT_EQ(GetMinePlacementID(), mine);
  EXPECT_EQ(UpdatePlacementCursor(Cell(30, 30), nullptr), PLACEMENT_CURSOR_INVALID);
  EXPECT_EQ(UpdatePlacementCursor(Cell(12, 12), nullptr), PLACEMENT_CURSOR_MINE);
  EXPECT_EQ(CancelPlacementClick(Cell(12, 12)), 1);
  EXPECT_TRUE(IsPlacementModeOff());
  StartMinePlacement(hero, mine, 1);
  EXPECT_EQ(ConfirmPlacementClick(Cell(12, 12), nullptr), 1);
  ASSERT_EQ(m_Orders.size(), 3u);
  EXPECT_EQ(m_Orders[2].type, 54);
  EXPECT_EQ(m_Orders[2].design, mine);
  EXPECT_EQ(m_Orders[2].object, hero);
  EXPECT_EQ(m_Orders[2].direction, 0);
  EXPECT_TRUE(IsPlacementModeOff());
  EXPECT_EQ(PreviewCount(), 0);
}

}  // namespace
