// Test doubles for scene entities: a recording level behind the level hooks,
// a plain entity that counts its updates, and a model instance with
// locators and attached entities.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/3dCore/Entity/entity.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "tests/engine/support/report_capture.h"

namespace entitytest {

// Stands in for a level by filling the global hooks for as long as it lives. The hooks carry no
// context and find the level through Current(), so one FakeLevel can exist at a time. Additions
// are appended without a check for duplicates, which lets a test notice a double registration;
// removal erases every copy.
struct FakeLevel {
  std::vector<c_ENTITY*> registered;
  std::vector<c_ENTITY*> visible;
  static FakeLevel*& Current() {
    static FakeLevel* level = nullptr;
    return level;
  }
  FakeLevel() {
    Current() = this;
    g_EntityLevelHooks.addEntity = [](c_ENTITY* e) { Current()->registered.push_back(e); };
    g_EntityLevelHooks.removeEntity = [](c_ENTITY* e) {
      auto& r = Current()->registered;
      r.erase(std::remove(r.begin(), r.end(), e), r.end());
    };
    g_EntityLevelHooks.markVisible = [](c_ENTITY* e) { Current()->visible.push_back(e); };
  }
  ~FakeLevel() {
    g_EntityLevelHooks = EntityLevelHooks{};
    Current() = nullptr;
  }
  bool Has(c_ENTITY* e) const { return std::find(registered.begin(), registered.end(), e) != registered.end(); }
};

class PlainEntity : public c_ENTITY {
 public:
  void Update() override { ++updates; }
  int updates = 0;
};

// Counts the calls it receives and answers with fixed values that a test can change. Release does
// not delete anything: the test owns the instance, often as a local or fixture member, and it must
// outlive the objects that use it.
class FakeInstance : public c_MODEL_INSTANCE {
 public:
  void Release() override { ++*released; }
  int32_t GetModelType() override { return type; }
  void Animate() override { ++animates; }
  void Update() override { ++updates; }
  void SetCastsShadow(int32_t c) override { casts = c; }
  float IntersectRay(const c_RAY&) override { return hit; }
  float GetStateLength(const char*) override { return 2.5f; }
  float GetStateStart(const char*) override { return 0.5f; }
  void SetStampData(int32_t, int32_t, const uint16_t*) override { ++stamped; }
  void SetText(const char*, int32_t) override { ++texts; }
  EntityChildList& GetAttachedEntities() override { return children; }
  int32_t GetLocatorCount() override { return static_cast<int32_t>(locators.size()); }
  // The index is not checked here, so callers have to compare it with GetLocatorCount first.
  const c_MATRIX& GetLocatorMatrix(int32_t i) override { return locators[static_cast<size_t>(i)]; }

  int32_t type = 1;
  int animates = 0, updates = 0, casts = -1, stamped = 0, texts = 0;
  int releasedCount = 0;
  // Can be pointed at a counter of the test's own; by default it counts in releasedCount.
  int* released = &releasedCount;
  float hit = 7.0f;
  EntityChildList children;
  std::vector<c_MATRIX> locators;
};

// Hands out the next prepared instance to every object constructor.
struct FakeFactory {
  // One shared pointer serves all three creation hooks. Objects built under the same factory
  // therefore share one instance, and a change to it shows in all of them.
  static FakeInstance*& Next() {
    static FakeInstance* next = nullptr;
    return next;
  }
  explicit FakeFactory(FakeInstance* instance) {
    Next() = instance;
    g_EntityObjectFactory.createInstance = [](c_ENTITY*, const char*, int32_t) -> c_MODEL_INSTANCE* { return Next(); };
    g_EntityObjectFactory.createGroundStamp = [](c_ENTITY*, int32_t, int32_t, const uint16_t*,
                                                 int32_t) -> c_MODEL_INSTANCE* { return Next(); };
    g_EntityObjectFactory.createText = [](c_ENTITY*, const char*, int32_t, int32_t) -> c_MODEL_INSTANCE* {
      return Next();
    };
  }
  ~FakeFactory() { g_EntityObjectFactory = EntityObjectFactory{}; }
};

// Compares just the values given. A short row leaves its remaining columns unchecked, and an empty
// row skips that row while still counting it. Rows and columns beyond four would read past the
// matrix.
inline void ExpectRows(const c_MATRIX& m, std::initializer_list<std::initializer_list<float>> rows, float tol = 1e-5f) {
  int i = 0;
  for (const auto& row : rows) {
    int j = 0;
    for (float v : row) {
      EXPECT_NEAR(m.m[i][j], v, tol) << "row " << i << " column " << j;
      ++j;
    }
    ++i;
  }
}

// The offset sits in the last row, as the matrices act on row vectors.
inline c_MATRIX Translation(float x, float y, float z) {
  c_MATRIX m;
  m.SetIdentity();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

}  // namespace entitytest
