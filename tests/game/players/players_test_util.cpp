/*
 * Builds the small game that the player tests run in: a parameter set in memory, a 64 by 64 world,
 * game players, units and compiled scripts. SetUp loads the parameters before any player is made,
 * since players take their limits from the race records and tests look up types by name. The
 * fixture owns what its helpers create, game players through m_Slots and units through m_Objects,
 * and TearDown releases them before the world and the parameters. ScriptFiles stands in for script
 * files on disk, finding an ID by path and then the bytes by ID.
 */
#include "tests/game/players/players_test_util.h"

#include "game/objects/model_desc.h"
#include "game/players/race_table.h"
#include "game/world/world_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace playertest {

namespace {

// Values are given as index and value pairs, and the other ints are 0: {110, 5} with a count of
// 140 makes 140 ints with only one set. Each index must be below count, as the vector access is
// unchecked, and the table must already have its record count.
CParamRecord& AddRecord(CParamTable& table, int32_t index, const char* name,
                        std::initializer_list<std::pair<int32_t, int32_t>> values, int32_t count) {
  std::vector<int32_t> ints(static_cast<size_t>(count), 0);
  for (auto [at, v] : values) ints[static_cast<size_t>(at)] = v;
  CParamRecord& r = table.GetRecord(index);
  r.SetName(name);
  for (int32_t v : ints) r.AddInt(v);
  return r;
}

// The names become versions in one table and share the same values; only their research needs
// differ. needs is matched by position and may be shorter than names: {{}, {}, {1}} makes only the
// third version require research 1.
void AddTable(CParamFileData& data, int32_t race, int32_t category, std::vector<const char*> names,
              std::initializer_list<std::pair<int32_t, int32_t>> values, std::vector<std::vector<ResearchID>> needs,
              int32_t count = 140) {
  CParamTable table;
  table.m_nRace = race;
  table.m_nCategory = category;
  table.SetRecordCount(static_cast<int32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    CParamRecord& r = AddRecord(table, static_cast<int32_t>(i), names[i], values, count);
    if (i < needs.size())
      for (ResearchID id : needs[i]) r.AddRequirement(id);
  }
  data.m_Tables.Add(table);
}

void AddResearch(CParamFileData& data, const char* name, int32_t race, std::vector<ResearchID> needs) {
  CResearchRecord r;
  r.SetName(name);
  r.m_nRace = race;
  for (ResearchID id : needs) r.AddPrerequisite(id);
  data.m_Research.Add(r);
}

}  // namespace

// Tables and research are numbered by the order in which they are added, with an empty entry at 0.
// Inserting one in the middle would shift the numbers used as requirements here and in tests, so
// new entries belong at the end.
void LoadPlayerParameters() {
  CParamFileData data;
  data.m_Tables.Add(CParamTable());
  const std::initializer_list<std::pair<int32_t, int32_t>> unit = {{0, 0x2025}, {24, 1}, {25, 1}, {26, 1}};
  const std::initializer_list<std::pair<int32_t, int32_t>> part = {{0, 0x19}, {6, 1}, {7, 1}};
  AddTable(data, 1, PARAM_CATEGORY_RACE_INFO, {"Alpha"},
           {{5, 0x10}, {6, 2}, {7, 1}, {8, 100}, {9, 200}, {10, 300}, {11, 20}}, {}, 29);                                                                            // 1
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Tank", "Tank2", "Tank3"}, unit, {{}, {}, {1}});  // 2
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Gun", "Gun2"}, part, {{}, {1}});                 // 3
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Hall"}, {{0, 0x1025}, {110, 5}}, {});            // 4
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Rocket"}, {{0, 0x85}}, {});                      // 5
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Scout"}, unit, {{2}});                           // 6
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Shield"}, {{0, 0x29}, {6, 1}, {7, 1}}, {{2}});   // 7
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Ghost"}, unit, {{3}});                           // 8
  AddTable(data, 3, PARAM_CATEGORY_RACE_INFO, {"Gamma"}, {{5, 4}, {8, 7}, {11, 50}}, {}, 29);  // 9
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Tower"}, {{0, 0x1025}, {72, 0x400}}, {});        // 10
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Robot"}, {{0, 0x102025}, {99, 1}}, {});         // 11
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Idler"}, {{0, 0x102025}, {99, 0}}, {});         // 12
  AddTable(data, 2, PARAM_CATEGORY_OBJECTS, {"Robot2"}, {{0, 0x102025}, {99, 1}}, {});        // 13
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Depot"}, {{0, 0x1025}, {68, 0x2}}, {});         // 14
  AddTable(data, 1, PARAM_CATEGORY_OBJECTS, {"Gate"}, {{0, 0x1025}, {68, 0x40}}, {});         // 15
  data.m_Research.Add(CResearchRecord());
  AddResearch(data, "Armour", 1, {});
  AddResearch(data, "Engines", 1, {1});
  // This is research 3 and requires itself; the next two, 4 and 5, require each other. They give
  // tests prerequisites that can never be met in order, and Ghost depends on the first of them.
  AddResearch(data, "Loop", 1, {3});
  AddResearch(data, "CycA", 1, {5});
  AddResearch(data, "CycB", 1, {4});
  AddResearch(data, "Radar", 3, {});
  ASSERT_EQ(objtest::LoadFileBytes("players.par", objtest::WriteData(data)), 1);
}

ParamID Id(const char* name) { return FindParamID(name); }

// Services are reset so that hooks set by an earlier test cannot be called in this one.
void PlayersTest::SetUp() {
  InstallPlayerLayer();
  SetPlayerServices(CPlayerServices());
  LoadPlayerParameters();
  m_World = worldtest::MakeWorld(64, 64);
}

void PlayersTest::TearDown() {
  for (CActive* object : m_Objects) {
    // A test may have taken the object off the map already, so only objects still on the grid are
    // removed before the reference is released.
    if (object->m_nFlags & OBJ_ON_GRID) object->Remove(1);
    object->Release();
  }
  m_Objects.clear();
  for (int32_t n = 0; n < 16; ++n) {
    // The global slot is cleared before the delete, so it does not point to a destroyed game
    // player.
    SetGamePlayerSlot(n, nullptr);
    delete m_Slots[n];
    m_Slots[n] = nullptr;
  }
  m_World.reset();
  SetPlayerServices(CPlayerServices());
  ClearParameters();
}

// Replaces an existing game player of the same number, so pointers to the former one become
// invalid.
CGamePlayer* PlayersTest::AddGamePlayer(int32_t n, int32_t race, int32_t human) {
  delete m_Slots[n];
  m_Slots[n] = new CGamePlayer();
  SetGamePlayerSlot(n, m_Slots[n]);
  m_Slots[n]->Setup(n, race, human, 0, CWString(), 0, -1);
  return m_Slots[n];
}

CPlayer* PlayersTest::AddPlayer(int32_t n, int32_t race, int32_t human, const char* script, int32_t noUserAI) {
  // Race and human flag count only when the number has no game player yet; an existing one keeps
  // its own.
  CGamePlayer* g = m_Slots[n] ? m_Slots[n] : AddGamePlayer(n, race, human);
  return g->CreatePlayerInWorld(m_World.get(), 0, script, noUserAI, 0);
}

// The unit stands in the middle of its cell: cell 10 becomes 10 * 256 + 128 = 2688. The player may
// be null for a unit without an owner. The first reference stays with m_Objects until TearDown, so
// tests must not release it.
CTestUnit* PlayersTest::AddUnit(CPlayer* player, int32_t cx, int32_t cy, uint32_t classId) {
  CTestUnit* unit = new CTestUnit(classId);
  unit->m_Visual.pModel = &worldtest::PointModel();
  unit->SetOwner(player);
  CPosition pos;
  pos.x = static_cast<uint16_t>(cx * 256 + 128);
  pos.y = static_cast<uint16_t>(cy * 256 + 128);
  unit->CreatePosition(m_World.get(), pos, CDirection(), 0, 0, 0);
  if (player) player->AddObject(unit);
  m_Objects.push_back(unit);
  return unit;
}

CCommand* PlayersTest::Order(uint16_t type, uint16_t x, uint16_t y) {
  CCommand* c = new CCommand(type);
  c->m_nValues[0] = x;
  c->m_nValues[1] = y;
  return c;
}

uint64_t PlayersTest::Hash() const { return ComputeWorldHash(m_World.get()); }

}  // namespace playertest

#include <cstring>

#include "tests/game/script_compiler/zsc_test_util.h"

namespace playertest {

void ScriptFiles::Add(const char* path, const std::string& source) {
  CScriptImage image;
  std::string error;
  ASSERT_TRUE(zsctest::Compile(source, &image, &error)) << error;
  File f;
  f.path = path;
  f.id = GUID{};
  // The number of files stored so far makes the ID unique: the first file gets 0x50A70000, the
  // second 0x50A70001. A source that fails to compile leaves the function earlier and adds no
  // file.
  f.id.Data1 = 0x50A70000u + static_cast<uint32_t>(m_Files.size());
  CScriptVectorWriter out(&f.body);
  image.Write(&out);
  m_Files.push_back(std::move(f));
}

// When a path was added twice, the first file wins; on failure the ID is left untouched.
bool ScriptFiles::GuidOfPath(const char* path, GUID* id) {
  for (const File& f : m_Files)
    if (f.path == path) {
      *id = f.id;
      return true;
    }
  return false;
}

bool ScriptFiles::ReadBody(const GUID& id, std::vector<uint8_t>* body, uint32_t maxBytes) {
  for (const File& f : m_Files)
    if (std::memcmp(&f.id, &id, sizeof(GUID)) == 0) {
      // A body longer than maxBytes is cut to that size and still reported as found.
      body->assign(f.body.begin(), f.body.begin() + static_cast<long>(std::min<size_t>(maxBytes, f.body.size())));
      return true;
    }
  return false;
}

// The offset is in bytes from the start of the instance's data, so the second of two adjacent ints
// is 4 further on.
int32_t ScriptWord(const CScriptInstance* instance, uint32_t offset) {
  return static_cast<int32_t>(scriptlib::GuestWord(instance->DataAddress() + offset));
}

}  // namespace playertest
