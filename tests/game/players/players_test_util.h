// Fixtures of the players' tests: a small parameter database of two races,
// game players in the library's own slots, a headless world and owned test
// objects that record the orders they take.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/objects/owned.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/world/world.h"

namespace playertest {

// Race 1 ("Alpha", base unit limit 20, two reserved slots, builds through
// build robots with one delivery under way) and race 3
// ("Gamma", no unit limit, base limit 50); race 2 has no record.
// Race-1 object tables, by name of record 0:
//   Tank  (unit: Tank, Tank2 same research list, Tank3 needs Armour)
//   Gun   (cannon part: Gun, Gun2 needs Armour)
//   Hall  (building), Rocket (missile),
//   Scout (unit, needs Engines), Shield (part, needs Engines),
//   Ghost (unit, needs Loop), Tower (building kept when its player is removed)
//   Robot (build robot), Idler (build robot that does not build),
//   Depot (building on a paid site), Gate (building that needs a target);
//   race 2: Robot2 (build robot)
// Researches: 1 Armour, 2 Engines (needs Armour), 3 Loop (needs itself),
// 4 CycA (needs CycB), 5 CycB (needs CycA), 6 Radar (race 3).
void LoadPlayerParameters();
ParamID Id(const char* name);

// An owned object of a class ID that records every order it takes.
class CTestUnit : public CActive {
 public:
  explicit CTestUnit(uint32_t classId = 0x2025) : m_nClass(classId) { m_nFlags |= OBJ_LIVE; }
  uint32_t GetClassID() const override { return m_nClass; }
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override {
    (void)respond, (void)ignoreBlock, (void)replaceLast;
    taken.push_back(order->m_nType);
    return 1;
  }
  uint32_t m_nClass;
  std::vector<uint16_t> taken;
};

// Game players in the library's slots, a 64 x 64 world, and the player
// layer installed with headless services.
class PlayersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sets up game player n (race, human) in slot n.
  CGamePlayer* AddGamePlayer(int32_t n, int32_t race = 1, int32_t human = 0);
  // Its player in world slot 0 of the test world.
  CPlayer* AddPlayer(int32_t n, int32_t race = 1, int32_t human = 0, const char* script = "", int32_t noUserAI = 1);
  // A live unit of the player, placed on the map at cell (cx, cy).
  CTestUnit* AddUnit(CPlayer* player, int32_t cx, int32_t cy, uint32_t classId = 0x2025);
  // An order of a type with x and y.
  static CCommand* Order(uint16_t type, uint16_t x = 0, uint16_t y = 0);
  uint64_t Hash() const;

  std::unique_ptr<CWorld> m_World;
  CGamePlayer* m_Slots[16] = {};
  std::vector<CActive*> m_Objects;  // one reference each
};

}  // namespace playertest

#include "game/script/script_module.h"

namespace playertest {

// Compiled script modules by path, as the file index would give them.
class ScriptFiles : public IScriptModuleFiles {
 public:
  ScriptFiles() { SetScriptModuleFiles(this); }
  ~ScriptFiles() override { SetScriptModuleFiles(nullptr); }
  // Compiles the source as the module at path.
  void Add(const char* path, const std::string& source);
  bool GuidOfPath(const char* path, GUID* id) override;
  bool ReadBody(const GUID& id, std::vector<uint8_t>* body, uint32_t maxBytes) override;
  bool Refresh(const GUID&, uint64_t*, GUID*, uint64_t*) override { return false; }

 private:
  struct File {
    std::string path;
    GUID id;
    std::vector<uint8_t> body;
  };
  std::vector<File> m_Files;
};

// Word of a script instance's data (variables from offset 8).
int32_t ScriptWord(const CScriptInstance* instance, uint32_t offset);

}  // namespace playertest
