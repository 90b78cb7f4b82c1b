// Saving and loading a units scenario: the world's running values, the
// random streams, the units in pass order and the objects' numbering.
#include "tests/game/units/units_scenario_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/Misc/int_math.h"
#include "game/objects/class_id.h"
#include "game/objects/game_services.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_numbering.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace unittest {

std::vector<CUnit*> ScenarioUnits(CWorld* world) {
  std::vector<CUnit*> units;
  for (CStoreable* o : worldtest::PassOrder(world))
    if (IsClassOf(o->GetClassID(), CLASS_UNIT)) units.push_back(static_cast<CUnit*>(o));
  return units;
}

namespace {

// The world's running values the scenario changes (the world's own save is
// not this layer's).
std::vector<int32_t*> RunningFields(CWorld* w) {
  return {&w->m_nTick,         &w->m_nSeconds,          &w->m_nSubSecond,     &w->m_nLevelClock,
          &w->m_bStarted,      &w->m_bTickFlag,         &w->m_bNight,         &w->m_bDay,
          &w->m_bDawn,         &w->m_bDusk,             &w->m_nDayTransition, &w->m_nWindStrength,
          &w->m_nWindStrengthTarget, &w->m_nGustX,      &w->m_nGustY,         &w->m_nGustCountdown,
          &w->m_nWeatherATarget, &w->m_nWeatherA,       &w->m_nWeatherBTarget, &w->m_nWeatherB,
          &w->m_nNextMarkerId};
}

// The scenario's saved form: the world's running values, the random
// streams, the units in pass order (their worlds are the one being
// restored) and the objects' numbering.
}  // namespace

void SaveScenario(CWorld* world, const std::string& file) {
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    for (int32_t* v : RunningFields(world)) out->WriteU32(static_cast<uint32_t>(*v));
    out->WriteByte(world->m_byWindDirection);
    out->WriteByte(world->m_byWindDirectionTarget);
    out->Write(world->m_arrBlockVisibility.Data(), static_cast<uint32_t>(world->m_arrBlockVisibility.Count() * 2));
    SaveRandomStreams(out.get());
    std::vector<CUnit*> units = ScenarioUnits(world);
    std::vector<CObjectWorld*> worlds;
    for (CUnit* u : units)
      for (CUnit* each : {u, u->GetCrew()})
        if (each) each->m_pWorld = nullptr;
    out->WriteU32(static_cast<uint32_t>(units.size()));
    for (CUnit* u : units) WriteObjectReference(out.get(), u);
    ObjectNumbering().Save(out.get());  // as a save's network block holds it
    for (CUnit* u : units)
      for (CUnit* each : {u, u->GetCrew()})
        if (each) each->m_pWorld = world;
    ASSERT_TRUE(out->IsOk());
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(block.data), block.size);
}

void LoadScenario(CWorld* world, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  objtest::Block block;
  block.Assign(bytes);
  auto s = objtest::Reader(block);
  for (int32_t* v : RunningFields(world)) s->ReadI32(v);
  s->ReadU8(&world->m_byWindDirection);
  s->ReadU8(&world->m_byWindDirectionTarget);
  s->Read(world->m_arrBlockVisibility.Data(), static_cast<uint32_t>(world->m_arrBlockVisibility.Count() * 2));
  LoadRandomStreams(s.get());
  uint32_t count = 0;
  s->ReadU32(&count);
  ASSERT_LE(count, 1000u);
  for (uint32_t i = 0; i < count; ++i) {
    CUnit* u = dynamic_cast<CUnit*>(ReadObjectReference(s.get()));
    ASSERT_NE(u, nullptr);
    for (CUnit* each : {u, u->GetCrew()})
      if (each) each->m_pWorld = world;
    world->InsertIntoBlock(u, -1, -1, 0);  // the grid's reference; the stream's goes when it closes
  }
  ASSERT_EQ(ObjectNumbering().Load(s.get()), 1);
  ASSERT_TRUE(s->IsOk());
}

void RunScenarioTicks(CWorld* world, int32_t from, int32_t end, int32_t saveAt, const char* out,
                      const char* saveTo, void (*drive)(CWorld*)) {
  std::ofstream lines(out);
  for (int32_t tick = from; tick < end; ++tick) {
    if (tick == saveAt && saveTo) SaveScenario(world, saveTo);
    lines << tick << ' ' << std::hex << ComputeWorldHash(world) << std::dec << '\n';
    HeadlessServices::SetGameTick(static_cast<uint32_t>(world->m_nTick + 1));
    if (drive) drive(world);
    world->Update();
  }
}

std::vector<std::string> ReadLines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace unittest
