#include "tests/game/buildings/buildings_test_util.h"

#include <algorithm>

#include "game/agents/agent.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/players/player_services.h"
#include "game/soldiers/soldiers.h"
#include "game/units/unit.h"
#include "tests/game/objects/objects_test_util.h"

namespace buildtest {

namespace {

// A w x h footprint at the anchor, its ring cells, and mount points.
CModelDesc MakeModel(int32_t w, int32_t h, int32_t height, std::vector<std::pair<int32_t, std::array<int16_t, 3>>> points) {
  CModelDesc m;
  m.bNoFootprint = false;
  m.nHeight = height;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      m.footprints[0].cells.push_back({static_cast<int8_t>(x), static_cast<int8_t>(y), height});
  for (int32_t y = -1; y <= h; ++y)
    for (int32_t x = -1; x <= w; ++x)
      if (x < 0 || y < 0 || x >= w || y >= h) {
        m.footprints[0].border[1].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)});
        m.footprints[0].border[0].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)});
      }
  for (auto& [index, offset] : points) {
    m.mountMask |= uint64_t(1) << index;
    CModelMountPoint& point = m.mountPoints[index];
    point.x = static_cast<int16_t>(offset[0]);
    point.y = static_cast<int16_t>(offset[1]);
    point.z = static_cast<int16_t>(offset[2]);
    point.frame = 0;
  }
  RotateFootprintQuadrants(&m);
  BuildModelPatterns(&m);
  return m;
}

struct Models {
  CModelDesc box1 = MakeModel(1, 1, 256, {});
  CModelDesc box2 = MakeModel(2, 2, 300, {});
  // The socket lies in cell (1, 0) next to its east edge; the plug in the
  // anchor cell next to its west edge.
  CModelDesc socketed = MakeModel(2, 2, 300, {{MP_SOCKET1, {378, 0, 0}}});
  CModelDesc plugged = MakeModel(1, 1, 200, {{MP_PLUG, {-125, 0, 0}}});
  // A connector: the plug next to its west edge, a socket next to its east.
  CModelDesc connector = MakeModel(1, 1, 100, {{MP_PLUG, {-125, 0, 0}}, {MP_SOCKET1, {125, 0, 0}}});
  CModelDesc crew = MakeModel(1, 1, 200, {{MP_CSLOT1, {0, 64, 200}}, {MP_CSLOT1 + 1, {0, -64, 200}}});
  // The exit is the cell south of the anchor cell.
  CModelDesc exit = MakeModel(2, 2, 300, {{MP_MOVETO, {0, 256 * 2, 0}}});
  // A gate's passage is the cell south of its anchor.
  CModelDesc gate = MakeModel(1, 1, 300, {{MP_USLOT1, {0, 256, 0}}});
  // Unit places: "PRODUCT" and two bullets; an entrance on the south edge
  // of the anchor cell (unturned).
  CModelDesc places = [] {
    CModelDesc m = MakeModel(1, 1, 200, {{MP_PRODUCT, {0, 200, 0}}, {MP_BULLET1, {100, 0, 50}}, {MP_BULLET1 + 1, {-100, 0, 50}}});
    m.entrances[0] = {{0, 0, 0}};
    m.entrances[1] = {{0, 0, 1}};
    return m;
  }();
  // A teleporter's two unit slots: the cells south and south-east of it.
  CModelDesc teleporter = MakeModel(1, 1, 200, {{MP_USLOT1, {0, 256, 0}}, {MP_USLOT1 + 1, {256, 256, 0}}});
  // An armed post launches from 300 above its centre.
  CModelDesc armed = MakeModel(1, 1, 300, {{MP_PRODUCT, {0, 0, 300}}});
  // A transformation building's two unit slots: south and east of its centre.
  CModelDesc slots = MakeModel(1, 1, 200, {{MP_USLOT1, {0, 256, 0}}, {MP_USLOT1 + 1, {256, 0, 0}}});
  // An airfield's three parking slots along its south edge, 100 high.
  CModelDesc airfield = MakeModel(2, 2, 100, {{MP_USLOT1, {-200, 300, 100}}, {MP_USLOT1 + 1, {0, 300, 100}},
                                              {MP_USLOT1 + 2, {200, 300, 100}}});
};

const Models& TheModels() {
  static const Models m;
  return m;
}

CParamRecord& AddRecord(CParamTable& table, int32_t index, const char* name, const Values& values, const char* model) {
  CParamRecord& r = table.GetRecord(index);
  r.SetName(name);
  const int32_t count = values.empty() ? 140 : std::max(140, values.rbegin()->first + 1);
  for (int32_t i = 0; i < count; ++i) {
    if (i == 1) {
      r.AddString(model);
      continue;
    }
    auto it = values.find(i);
    r.AddInt(it == values.end() ? 0 : it->second);
  }
  return r;
}

}  // namespace

ParamID Id(const char* name) { return FindParamID(name); }

CUnit* PlaceFullUnit(CWorld* world, CPlayer* owner, ParamID type, int32_t cx, int32_t cy) {
  auto* u = dynamic_cast<CUnit*>(CreateObjectForPlayer(type, owner, -1, 0));
  if (!u) return nullptr;
  u->m_nHP = u->GetMaxHP();
  u->CreatePosition(world,
                    CPosition{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000},
                    CDirection{}, 0, 0, 0);
  owner->AddObject(u);
  owner->ForceUseUnitLimit(0);
  return u;
}

void LoadBuildingParameters(const std::map<std::string, Values>& changes) {
  const Models& m = TheModels();
  HeadlessServices::AddModel("Box1.msh", &m.box1);
  HeadlessServices::AddModel("Box2.msh", &m.box2);
  HeadlessServices::AddModel("Socketed.msh", &m.socketed);
  HeadlessServices::AddModel("Plugged.msh", &m.plugged);
  HeadlessServices::AddModel("Crew.msh", &m.crew);
  HeadlessServices::AddModel("Exit.msh", &m.exit);
  HeadlessServices::AddModel("Gate.msh", &m.gate);
  HeadlessServices::AddModel("Places.msh", &m.places);
  HeadlessServices::AddModel("Airfield.msh", &m.airfield);
  HeadlessServices::AddModel("Teleporter.msh", &m.teleporter);
  HeadlessServices::AddModel("Slots.msh", &m.slots);
  HeadlessServices::AddModel("Armed.msh", &m.armed);
  HeadlessServices::AddModel("Connector.msh", &m.connector);
  auto with = [&](const char* name, Values v) {
    auto it = changes.find(name);
    if (it != changes.end())
      for (const auto& [k, x] : it->second) v[k] = x;
    return v;
  };
  const Values building = {{0, 0x1025}, {7, 1000}, {17, 4}};
  auto b = [&](Values more) {
    Values v = building;
    for (const auto& [k, x] : more) v[k] = x;
    return v;
  };
  struct ObjectDef {
    const char* name;
    Values values;
    const char* model;
  };
  const std::vector<ObjectDef> objects = {
      {"Plain", b({}), "Box1.msh"},
      {"Spread1", b({{82, 1}}), "Box1.msh"},
      {"Spread3", b({{82, 3}}), "Box1.msh"},
      {"Socketed", b({}), "Socketed.msh"},
      {"Plugged", b({}), "Plugged.msh"},
      {"Host", b({{68, 0x08}, {77, 2}, {80, 2}}), "Box2.msh"},
      {"Module", b({{68, 0x10}, {80, 2}, {119, 30}, {120, 8}}), "Box1.msh"},
      {"Closer", b({{68, 0x30}}), "Box1.msh"},
      {"Bunker", b({{80, 4}, {72, 0x400}}), "Crew.msh"},
      {"Post", b({{67, 14}, {83, 10}}), "Box1.msh"},
      {"Frame", b({{67, 15}}), "Box1.msh"},
      // An armed post (missile range 8 cells; the test gives it its missile)
      // and a missile that hurts (40 hit points).
      {"ArmedPost", b({{67, 14}, {83, 10}, {87, 8 * 256}}), "Armed.msh"},
      {"AirRocket", {{0, static_cast<int32_t>(CLASS_MISSILE)}, {7, 1}, {16, 1}, {18, 40}, {55, 5}}, "Box1.msh"},
      // Special buildings: a wall cannon (64 a tick, turns 16), a teleporter
      // at full charge 50, a missile silo and a bomb-unit launcher (2 to 20
      // cells), the silo's missile, the bomb unit and its blast (radius 2).
      {"Cannon", b({{67, 16}, {119, 64}, {120, 16}}), "Box1.msh"},
      {"Teleporter", b({{67, 17}, {127, 50}, {4, 2 << 16}}), "Teleporter.msh"},
      {"Silo", b({{67, 10}, {72, 0x1000}, {125, 2}, {126, 20}, {4, 2 << 16}}), "Box1.msh"},
      {"Launcher", b({{67, 10}, {72, 0x2000}, {125, 2}, {126, 20}}), "Box1.msh"},
      {"Rocket", {{0, static_cast<int32_t>(CLASS_MISSILE)}, {7, 1}, {16, 1}, {55, 5}}, "Box1.msh"},
      {"Bomb", {{0, static_cast<int32_t>(CLASS_BOMB_UNIT)}, {7, 100}, {17, 8}, {61, 0}, {65, 3}}, "Box1.msh"},
      {"Blast", {{0, static_cast<int32_t>(CLASS_MISSILE)}, {7, 1}, {24, 2}, {26, 1}}, "Box1.msh"},
      // Transformation: "Morph" turns into "Morphed" (values 128..130 set by
      // the test) inside a "Copula" (door animation: segments 0..5,
      // 10..15, 20..25).
      {"Morph", b({}), "Box1.msh"},
      {"Morphed", b({{7, 500}}), "Box1.msh"},
      {"Copula", {{0, 0x10025}, {7, 200}, {4, 3 << 16}}, "Box1.msh"},
      {"Exit", b({}), "Exit.msh"},
      {"Plant", b({{67, 1}, {102, 100}, {103, 5}}), "Box1.msh"},
      {"Plant0", b({{67, 1}, {102, 50}}), "Box1.msh"},
      {"PlantAddon", b({{67, 1}, {68, 0x40}, {102, 30}}), "Box1.msh"},
      {"Relay", b({{67, 3}, {103, 5}}), "Box1.msh"},
      {"Booster20", b({{67, 2}, {68, 0x40}, {105, 20}}), "Box1.msh"},
      {"Booster50", b({{67, 2}, {68, 0x40}, {105, 50}}), "Box1.msh"},
      {"Consumer", b({{106, 40}}), "Box1.msh"},
      {"Depot", b({{69, 1}, {80, 4}}), "Crew.msh"},
      {"Trooper", {{0, static_cast<int32_t>(CLASS_INFANTRY)}, {7, 100}}, "Box1.msh"},
      {"Gate", b({{67, 13}, {4, 2 << 16}}), "Gate.msh"},
      {"Station", b({{67, 7}, {72, 0x400000}}), "Places.msh"},
      {"Hall", b({{67, 7}}), "Places.msh"},
      {"Pad", b({{67, 7}, {68, 0x10}, {72, 0x4}}), "Box1.msh"},
      {"Platform", b({{67, 10}, {68, 0x10}, {72, 0x4000}, {4, 3 << 16}}), "Box1.msh"},
      {"Airfield", b({{67, 7}, {72, 0x4}, {97, 10}}), "Airfield.msh"},
      // Planes: size 4 (value 73) and 1, fuel 300 refuelled over 1000 ticks.
      {"Jet", {{0, static_cast<int32_t>(CLASS_PLANE)}, {7, 100}, {68, 0x4}, {73, 4}, {99, 300}, {100, 1000}}, "Box1.msh"},
      {"Glider", {{0, static_cast<int32_t>(CLASS_PLANE)}, {7, 100}, {68, 0x4}, {73, 1}, {99, 300}, {100, 1000}}, "Box1.msh"},
      {"Tank", {{0, static_cast<int32_t>(CLASS_UNIT)}, {7, 100}, {17, 8}}, "Box1.msh"},
      // What a tank turns into (values 89..94 set by the tests), and a
      // copula with two unit slots.
      {"Twin", {{0, static_cast<int32_t>(CLASS_UNIT)}, {7, 80}, {17, 8}}, "Box1.msh"},
      {"SlotCopula", {{0, 0x10025}, {7, 200}, {4, 3 << 16}}, "Slots.msh"},
      {"Defence", {{0, static_cast<int32_t>(CLASS_EQUIPMENT49)}, {23, 5}, {29, 0}, {40, 3}, {41, 20}}, "Box1.msh"},
      // Area equipment: "Aura" shadow, anti-shadow and both player masks
      // within 5 cells; "Field" jammer and regeneration (level 4) within 5
      // cells; "Kit" regeneration (level 3) and energy disperse (10) on its
      // owner alone.
      {"Aura", {{0, static_cast<int32_t>(CLASS_EQUIPMENT29)}, {17, 0x3003}, {18, 5}}, "Box1.msh"},
      {"Field", {{0, static_cast<int32_t>(CLASS_EQUIPMENT29)}, {17, 0x88}, {18, 5}, {20, 4}}, "Box1.msh"},
      {"Kit", {{0, static_cast<int32_t>(CLASS_EQUIPMENT29)}, {17, 0x280}, {18, 0}, {20, 3}, {22, 10}}, "Box1.msh"},
      // Agents: price 111, surcharge 112, contract 113, service 114 and
      // 115, reputation changes 116..123, memory 124, effect 0 (125), aura
      // 143 within 144 cells, duty 145.
      {"Spy",
       {{0, static_cast<int32_t>(CLASS_AGENT)}, {7, 100}, {111, 105}, {112, 20}, {113, 3000}, {114, 50}, {115, 10},
        {116, 7}, {117, 2}, {118, -2}, {119, -3}, {120, -11}, {121, 4}, {122, 2}, {123, 9}, {124, 500}, {125, 120},
        {143, 5}, {144, 4}, {145, 1}, {158, 0}},
       "Box1.msh"},
      {"Fixer",
       {{0, static_cast<int32_t>(CLASS_AGENT)}, {7, 100}, {111, 200}, {113, 3000}, {125, 90}, {145, 0x100}, {158, 0}},
       "Box1.msh"},
      {"Courier", {{0, static_cast<int32_t>(CLASS_AGENT)}, {7, 100}, {111, 100}, {113, 2000}, {158, 0}}, "Box1.msh"},
  };
  CParamFileData data;
  data.m_Tables.Add(CParamTable());
  CParamTable race;
  race.m_nRace = 1;
  race.m_nCategory = PARAM_CATEGORY_RACE_INFO;
  race.SetRecordCount(1);
  // Agents are paid in kind 0, at most two per player.
  AddRecord(race, 0, "Alpha", with("Alpha", {{0, 0}, {12, 0}, {13, 2}}), "");
  data.m_Tables.Add(race);
  // Animation records (tables 2 and 3): start, end and marker frames of
  // segments 0..2. The gate's segments 1 and 2 stand still.
  const int32_t frames[2][3][3] = {{{0, 10, 10}, {5, 10, 10}, {3, 10, 10}}, {{0, 10, 20}, {5, 15, 25}, {3, 12, 22}}};
  const char* animNames[2][3] = {{"GateAnim0", "GateAnim1", "GateAnim2"}, {"DoorAnim0", "DoorAnim1", "DoorAnim2"}};
  for (int32_t a = 0; a < 2; ++a) {
    CParamTable anim;
    anim.m_nCategory = PARAM_CATEGORY_OBJECTS;
    anim.SetRecordCount(3);
    for (int32_t r = 0; r < 3; ++r) {
      CParamRecord& rec = anim.GetRecord(r);
      rec.SetName(animNames[a][r]);
      for (int32_t v = 0; v < 3; ++v) rec.AddInt(frames[a][r][v]);
    }
    data.m_Tables.Add(anim);
  }
  for (const ObjectDef& s : objects) {
    CParamTable t;
    t.m_nRace = 1;
    t.m_nCategory = PARAM_CATEGORY_OBJECTS;
    t.SetRecordCount(1);
    AddRecord(t, 0, s.name, with(s.name, s.values), s.model);
    data.m_Tables.Add(t);
  }
  CParamTable walls;
  walls.m_nRace = 1;
  walls.m_nCategory = PARAM_CATEGORY_OBJECTS;
  walls.SetRecordCount(6);
  const char* wallNames[6] = {"Wall0", "Wall1", "Wall2", "Wall3", "Wall4", "Wall5"};
  for (int32_t i = 0; i < 6; ++i) AddRecord(walls, i, wallNames[i], with(wallNames[i], b({{67, 11}})), "Box1.msh");
  data.m_Tables.Add(walls);
  // Race 2 ("Beta": all three resource kinds, reserves of 1000 each) for the
  // harvesters, and the deposits they take from (no race).
  CParamTable beta;
  beta.m_nRace = 2;
  beta.m_nCategory = PARAM_CATEGORY_RACE_INFO;
  beta.SetRecordCount(1);
  AddRecord(beta, 0, "Beta", with("Beta", {{4, 7}, {8, 1000}, {9, 1000}, {10, 1000}}), "");
  data.m_Tables.Add(beta);
  const Values harvester = {{0, static_cast<int32_t>(CLASS_HARVESTER)}, {7, 100}, {17, 8}, {99, 1}, {100, 7},
                            {102, 10}, {104, 2}, {110, 100}, {111, 20}, {112, 3}};
  const std::vector<ObjectDef> race2 = {
      {"Refinery", b({{67, 5}}), "Box1.msh"},
      {"Refinery2", b({{67, 5}}), "Places.msh"},
      {"Harvester", harvester, "Box1.msh"},
      {"Skimmer", [&] { Values v = harvester; v[99] = 0; return v; }(), "Box1.msh"},
      // Gathers kind 1 within 4 cells: 3 a step every 5 ticks up to 10.
      {"Gatherer", {{0, static_cast<int32_t>(CLASS_UNIT)}, {7, 100}, {83, 10}, {84, 1}, {85, 4}, {86, 3}, {88, 5}},
       "Box1.msh"},
      // Takes every kind within 5 cells: 10 per cent of a deposit's rate, a
      // cell's value x 2 per cent, one cycle every 100 ticks.
      {"Mine", b({{67, 6}, {111, 4}, {112, 7}, {113, 7}, {114, 10}, {115, 200}, {116, 100}}), "Box1.msh"},
      // Launches an "AmmoCarrier" every 6 ticks (no launch animation).
      {"AmmoDepot", b({{67, 8}, {117, 5}}), "Box1.msh"},
      {"AmmoCarrier", {{0, static_cast<int32_t>(CLASS_AMMO_CARRIER)}, {7, 10}, {67, 40}, {68, 8}}, "Box1.msh"},
      // A delivery station: a vehicle hall that harvesters unload at.
      {"DeliveryStation", b({{67, 7}, {72, 0xC00001}}), "Box1.msh"},
      // A vehicle hall with the first delivery bit alone: harvesters unload
      // at it, and it shows work by its jobs.
      {"HarvestHall", b({{67, 7}, {72, 0x400001}}), "Box1.msh"},
  };
  for (const ObjectDef& s : race2) {
    CParamTable t;
    t.m_nRace = 2;
    t.m_nCategory = PARAM_CATEGORY_OBJECTS;
    t.SetRecordCount(1);
    AddRecord(t, 0, s.name, with(s.name, s.values), s.model);
    data.m_Tables.Add(t);
  }
  for (const ObjectDef& s : std::vector<ObjectDef>{
           {"Ore", {{0, static_cast<int32_t>(CLASS_PASSIVE_RESOURCE)}, {7, 100}, {22, 0}, {24, 1000}, {25, 100}}, "Box1.msh"},
           {"Crystal", {{0, static_cast<int32_t>(CLASS_PASSIVE_RESOURCE)}, {7, 100}, {22, 1}, {24, 1000}, {25, 100}}, "Box1.msh"},
       }) {
    CParamTable t;
    t.m_nCategory = PARAM_CATEGORY_OBJECTS;
    t.SetRecordCount(1);
    AddRecord(t, 0, s.name, with(s.name, s.values), s.model);
    data.m_Tables.Add(t);
  }
  // Build robots (race 1): "Robot" builds and repairs (a step every 2
  // ticks, 15 hit points, searched within 10 cells), "Builder" only builds.
  const Values robot = {{0, static_cast<int32_t>(CLASS_BUILD_ROBOT)}, {7, 100}, {17, 8}, {99, 3}, {100, 2},
                        {101, 15}, {102, 10}};
  for (const ObjectDef& s : std::vector<ObjectDef>{
           {"Robot", robot, "Box1.msh"},
           {"Builder", [&] { Values v = robot; v[99] = 1; return v; }(), "Box1.msh"},
       }) {
    CParamTable t;
    t.m_nRace = 1;
    t.m_nCategory = PARAM_CATEGORY_OBJECTS;
    t.SetRecordCount(1);
    AddRecord(t, 0, s.name, with(s.name, s.values), s.model);
    data.m_Tables.Add(t);
  }
  // Specialists (race 1): "Supplier" (serves within 10 cells, refills
  // within 2), "Transporter" (2 passengers) and the soldier "Rider" it may
  // carry, "Hacker" (reach 4 cells, a step every 2 ticks, drains 50,
  // restores 20), the robot vehicle "Drone" (100 electronics) and "Crewed"
  // (needs a crew), the laser unit "Laser" (runs of 10 cells, charge 5, a
  // path 256 wide) and its base "LaserPad".
  const auto cls = [](uint32_t c) { return static_cast<int32_t>(c); };
  for (const ObjectDef& s : std::vector<ObjectDef>{
           {"Supplier", {{0, cls(CLASS_SUPPLIER)}, {7, 100}, {17, 8}, {99, 10}, {100, 2}}, "Box1.msh"},
           {"Transporter", {{0, cls(CLASS_TRANSPORTER)}, {7, 100}, {17, 8}, {99, 2}}, "Box1.msh"},
           {"Rider", {{0, cls(CLASS_INFANTRY)}, {7, 100}, {99, 0x8}}, "Box1.msh"},
           {"Hacker", {{0, cls(CLASS_HACKER)}, {7, 100}, {17, 8}, {108, 4}, {109, 2}, {110, 50}, {111, 20}},
            "Box1.msh"},
           {"Drone", {{0, cls(CLASS_UNIT)}, {7, 100}, {17, 8}, {21, 100}}, "Box1.msh"},
           {"Crewed", {{0, cls(CLASS_UNIT)}, {7, 100}, {17, 8}, {21, 100}, {68, 0x100000}}, "Box1.msh"},
           {"Laser", {{0, cls(CLASS_LASER_UNIT)}, {7, 100}, {17, 8}, {99, 10}, {100, 5}, {102, 50}, {103, 256}},
            "Box1.msh"},
           {"LaserPad", b({{67, 10}, {72, 0x4000}}), "Box1.msh"},
       }) {
    CParamTable t;
    t.m_nRace = 1;
    t.m_nCategory = PARAM_CATEGORY_OBJECTS;
    t.SetRecordCount(1);
    AddRecord(t, 0, s.name, with(s.name, s.values), s.model);
    data.m_Tables.Add(t);
  }
  // "Connector" (race 1, the last table): a plug-in building (value 68 0x4)
  // that passes its host's socket on (a multi connector, value 73 3).
  {
    CParamTable t;
    t.m_nRace = 1;
    t.m_nCategory = PARAM_CATEGORY_OBJECTS;
    t.SetRecordCount(1);
    AddRecord(t, 0, "Connector", with("Connector", b({{68, 0x4}, {73, 3}})), "Connector.msh");
    data.m_Tables.Add(t);
  }
  data.m_Research.Add(CResearchRecord());
  ASSERT_EQ(objtest::LoadFileBytes("buildings.par", objtest::WriteData(data)), 1);
}

void BuildingsTest::SetUp() {
  InstallObjectFactory();
  RegisterActiveClass();
  RegisterStoreableClasses();
  RegisterUnitClasses();
  InstallPlayerLayer();
  SetPlayerServices(CPlayerServices());
  InstallBuildings();
  InstallSoldiers();
  InstallAgents();
  // The soldiers' slot and platform answers stay; the test troopers enter and
  // leave by the defaults.
  const CBuildingUnitHooks soldiers = GetBuildingUnitHooks();
  GetBuildingUnitHooks() = CBuildingUnitHooks();
  GetBuildingUnitHooks().inFiringSlot = soldiers.inFiringSlot;
  GetBuildingUnitHooks().slotFire = soldiers.slotFire;
  GetBuildingUnitHooks().isPlatformUnit = soldiers.isPlatformUnit;
  GetBuildingUnitHooks().setPlatformBase = soldiers.setPlatformBase;
  GetBuildingUnitHooks().captureStrength = [](CActive* u) {
    auto* t = dynamic_cast<CTestTrooper*>(u);
    return t ? t->m_nStrength : 0;
  };
  GetBuildingUnitHooks().setCaptureStrength = [](CActive* u, int32_t v) {
    if (auto* t = dynamic_cast<CTestTrooper*>(u)) t->m_nStrength = v;
  };
  LoadBuildingParameters();
  m_World = std::make_unique<CWorld>();
  m_World->Create("buildings", 64, 64, 0);
  m_World->SetGameRect(CRect32{0, 0, 64, 64});
  for (int32_t sy = 0; sy < 64 * 4 + 1 && sy < m_World->m_arrAltitudesEx.SizeY(); ++sy)
    for (int32_t sx = 0; sx < m_World->m_arrAltitudesEx.SizeX(); ++sx) m_World->m_arrAltitudesEx.At(sx, sy) = 1000;
  // Flat ground everywhere, up to the map's edge (no border class).
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) m_World->m_arrTerrainBits.At(x, y) = 0;
}

void BuildingsTest::TearDown() {
  for (CRefObject* o : m_Held) {
    if (auto* s = dynamic_cast<CStoreable*>(o); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
    if (auto* g = dynamic_cast<CGameObject*>(o)) g->ReleaseLinks();
  }
  for (CRefObject* o : m_Held) o->Release();
  m_Held.clear();
  for (int32_t n = 0; n < 16; ++n) {
    SetGamePlayerSlot(n, nullptr);
    delete m_Slots[n];
    m_Slots[n] = nullptr;
  }
  m_World.reset();
  SetPlayerServices(CPlayerServices());
  GetBuildingUnitHooks() = CBuildingUnitHooks();
  ClearParameters();
}

CPlayer* BuildingsTest::AddPlayer(int32_t n, int32_t race) {
  m_Slots[n] = new CGamePlayer();
  SetGamePlayerSlot(n, m_Slots[n]);
  m_Slots[n]->Setup(n, race, 0, 0, CWString(), 0, -1);
  return m_Slots[n]->CreatePlayerInWorld(m_World.get(), n, "", 1, 0);
}

CBuilding* BuildingsTest::Make(const char* record, CPlayer* owner, bool inWorld) {
  CStoreable* made = CreateObjectForPlayer(Id(record), owner, -1, 0);
  CBuilding* b = dynamic_cast<CBuilding*>(made);
  EXPECT_NE(b, nullptr) << record;
  if (!b) return nullptr;
  b->m_nHP = b->GetMaxHP();
  m_Held.push_back(b);
  if (inWorld) b->m_pWorld = m_World.get();
  return b;
}

CBuilding* BuildingsTest::Place(const char* record, CPlayer* owner, int32_t cx, int32_t cy, uint8_t dir) {
  CBuilding* b = Make(record, owner);
  if (!b) return nullptr;
  CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
  b->CreatePosition(m_World.get(), p, CDirection{dir, 0, 0}, 0, 0, 0);
  return b;
}

CTestTrooper* BuildingsTest::Trooper(CPlayer* owner, int32_t strength) {
  CTestTrooper* t = new CTestTrooper();
  t->SetTemplate(Id("Trooper"));
  t->m_nHP = 100;
  t->SetOwner(owner);
  t->m_nStrength = strength;
  m_Held.push_back(t);
  return t;
}

void BuildingsTest::Tick(int32_t ticks) {
  for (int32_t i = 0; i < ticks; ++i) {
    HeadlessServices::SetGameTick(static_cast<uint32_t>(m_World->m_nTick + 1));
    m_World->Update();
  }
}

std::vector<uint8_t> SaveObject(CSerializable* object) {
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    WriteObjectReference(out.get(), object);
  }
  return block.Bytes();
}

CSerializable* LoadObject(const std::vector<uint8_t>& bytes, uint32_t version) {
  objtest::Block block;
  block.Assign(bytes);
  auto in = objtest::Reader(block, version);
  CSerializable* o = ReadObjectReference(in.get());
  if (!in->IsOk()) return nullptr;
  if (auto* counted = dynamic_cast<CRefObject*>(o)) counted->AddRef();
  return o;
}

uint64_t HashOf(const CGameObject* o) {
  CStateHash h;
  o->HashState(h);
  return h.Value();
}

}  // namespace buildtest
