// Fixture of the model tests: a null-backend device, the object manager and
// captured reports; fixtures are written into the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Parser/texparser.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"

namespace modeltest {

// Gives each model test a fresh null-backend device, a running object manager and known global
// settings, with helpers for paths and captured reports. SetUp creates the device before the
// manager, and TearDown shuts the manager down while the device still exists. A derived fixture
// that overrides either method must call it.
class ModelTest : public d3dtest::EngineDeviceTest {
 protected:
  void SetUp() override {
    d3dtest::EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
    // These are globals, so they are reset here to keep one test from seeing another's view or
    // detail level.
    g_ModelView = ModelView{};
    g_ModelDetailLevels = 1;
  }
  void TearDown() override {
    c_OBJECT_MANAGER::Shutdown();
    g_EntityObjectFactory = EntityObjectFactory{};
    d3dtest::EngineDeviceTest::TearDown();
  }
  // A fresh path below the temporary folder.
  static std::string PathOf(const std::string& name) { return ztest::TempDir() + "/" + name; }
  bool HasError(const std::string& text) const { return d3dtest::Contains(d3dtest::Errors(), text); }
  // Counts only reports equal to the whole text.
  int CountError(const std::string& text) const {
    int n = 0;
    for (const auto& e : d3dtest::Errors()) n += e == text;
    return n;
  }
};

inline c_MATRIX Identity() {
  c_MATRIX m;
  m.SetIdentity();
  return m;
}

// Compares x, y and z; w is ignored.
inline void ExpectNear(const c_VECTOR4& a, float x, float y, float z, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, x, tolerance);
  EXPECT_NEAR(a.y, y, tolerance);
  EXPECT_NEAR(a.z, z, tolerance);
}

}  // namespace modeltest
