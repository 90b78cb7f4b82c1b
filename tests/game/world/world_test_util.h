// Fixtures of the world tests: headless worlds, model descriptions of
// point, small and wide (three-block) objects, a map object whose update the
// test supplies, and the deterministic scenario the tick and hash tests run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/objects/model_desc.h"
#include "game/objects/storeable.h"
#include "game/world/world.h"

namespace worldtest {

// A point object, a 2 x 2 footprint and a 9 x 1 footprint (cells -4..4 in x)
// that spans three blocks when it stands on the middle block's cells.
const CModelDesc& PointModel();
const CModelDesc& SmallModel();
const CModelDesc& WideModel();

class CTestObject : public CStoreable {
 public:
  explicit CTestObject(const CModelDesc* model, int32_t id = 0, int32_t presence = -1) : m_nId(id), m_nPresence(presence) {
    m_Visual.pModel = model;
  }
  int32_t Update() override {
    CStoreable::Update();
    return onUpdate ? onUpdate(this) : 1;
  }
  int32_t GetPresencePlayer() override { return m_nPresence; }
  void HashState(CStateHash& hash) const override {
    CStoreable::HashState(hash);
    hash.AddI32(m_nId);
  }
  std::function<int32_t(CTestObject*)> onUpdate;
  int32_t m_nId;
  int32_t m_nPresence;
};

// A track mark handed to a world; counts the marks alive.
class CTestTrackMark : public CRefObject {
 public:
  CTestTrackMark() { ++s_nAlive; }
  ~CTestTrackMark() override { --s_nAlive; }
  int32_t m_bFinished = 0;
  static inline int32_t s_nAlive = 0;
};

std::unique_ptr<CWorld> MakeWorld(int32_t width, int32_t height);

// Places a new object at (x, y) with the heading; the world's grid holds it
// (the creation reference is released). Returns the object.
CTestObject* Place(CWorld* world, const CModelDesc* model, int32_t x, int32_t y, uint8_t heading = 0, int32_t id = 0,
                   int32_t presence = -1);

// The objects of the world in the pass order, from a plain walk of the block
// lists (first appearance of each top owner).
std::vector<CStoreable*> PassOrder(CWorld* world);
// Every top owner on the grid.
int32_t CountObjects(CWorld* world);

// The busy scenario: a 64 x 64 world with 1,000 objects (a tenth of them
// wide) that wander by the game's random stream 1, kill others and
// themselves now and then and are replaced after each tick. onTick runs
// after each of the ticks; moveAt (a tick, 0 for none) moves the first
// object by one map unit before that tick's hash is taken.
struct ScenarioCheck {
  int64_t updates = 0;
  int64_t doubleUpdates = 0;
  int64_t missedUpdates = 0;
  int64_t outOfOrder = 0;
  int64_t destroyedMidPass = 0;
  int64_t wideUpdates = 0;
};
void RunScenario(int32_t ticks, int32_t moveAt, const std::function<void(CWorld*, int32_t tick)>& onTick,
                 ScenarioCheck* check);

}  // namespace worldtest
