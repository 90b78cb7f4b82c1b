// Fixture for the renderer on the null device: a material manager, the
// renderer made through its device services, a camera and fake models,
// water and lights.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Render/renderer.h"
#include "tests/engine/3dCore/Entity/entity_support.h"
#include "tests/engine/3dCore/Material/material_support.h"

namespace rendertest {

using entitytest::FakeFactory;
using entitytest::FakeInstance;

// A model instance with fixed meshes and box, filled through the renderer's
// model hooks.
struct FakeModel : FakeInstance {
  // The pointers are not owned. In RenderTest the fixture's own list of meshes keeps them alive,
  // and the hooks hand them out by index without a range check.
  std::vector<c_MATERIAL_MESH*> meshes;
  c_AABB box{{0, 0, 0, 0}, {1, 1, 1, 0}};
  // Returned as it is by the castsShadow hook; 0 makes the model report that it casts none.
  int32_t shadow = 1;
};

// Every hook that reads the instance casts it to FakeModel unchecked, so while these are installed
// no other kind of instance may reach the renderer. The table is emptied first so that no hook
// from an earlier test stays set.
inline void InstallModelHooks() {
  g_RendererModelHooks = RendererModelHooks{};
  g_RendererModelHooks.isVisible = [](c_MODEL_INSTANCE*, const c_MATRIX&) -> int32_t { return 1; };
  g_RendererModelHooks.getBoundingBox = [](c_MODEL_INSTANCE* i, c_AABB* out) {
    *out = static_cast<FakeModel*>(i)->box;
  };
  g_RendererModelHooks.getMeshCount = [](c_MODEL_INSTANCE* i) {
    return (int32_t) static_cast<FakeModel*>(i)->meshes.size();
  };
  g_RendererModelHooks.getMesh = [](c_MODEL_INSTANCE* i, int32_t k, c_AABB* bounds, c_MATRIX* world, c_MATRIX*,
                                    float* alpha) -> c_MATERIAL_MESH* {
    auto* m = static_cast<FakeModel*>(i);
    *bounds = m->box;
    // With an identity world matrix the model's box and meshes are already in world coordinates.
    world->SetIdentity();
    *alpha = 1.0f;
    return m->meshes[(size_t)k];
  };
  g_RendererModelHooks.castsShadow = [](c_MODEL_INSTANCE* i) { return static_cast<FakeModel*>(i)->shadow; };
  g_RendererModelHooks.getShadowMeshCount = [](c_MODEL_INSTANCE* i) {
    return (int32_t) static_cast<FakeModel*>(i)->meshes.size();
  };
  g_RendererModelHooks.getShadowMesh = [](c_MODEL_INSTANCE* i, int32_t k, c_MATRIX*, c_MATRIX*) {
    return static_cast<FakeModel*>(i)->meshes[(size_t)k];
  };
}

struct FakeWater : c_RENDER_WATER {
  FakeWater(float h, c_SHADER* s, int32_t lava = 0) : height(h), shader(s), lava(lava) {}
  // A footprint of 10 by 10 units starting at x, reaching one unit above and below the surface.
  // With x = 50 it spans 50 to 60.
  c_AABB GetBounds() override { return c_AABB{{x, 0, height - 1, 0}, {x + 10, 10, height + 1, 0}}; }
  float GetSurfaceHeight() override { return height; }
  int32_t GetLavaType() override { return lava; }
  c_SHADER* GetWaterShader() override { return shader; }
  // Nothing is drawn: the reflection texture is kept, null included, so a test can count the calls
  // and see which target came with each.
  void Queue(D3DTexture* r, const c_AABB&) override { reflections.push_back(r); }
  float height;
  c_SHADER* shader;
  int32_t lava;
  float x = 0;
  std::vector<D3DTexture*> reflections;
};

class RenderTest : public mattest::MaterialTest {
 protected:
  // Settings and model hooks are in place before the renderer is created, because the size of its
  // shadow target is taken from the settings at that moment.
  void SetUp() override {
    MaterialTest::SetUp();
    D3DStateManager::Create();
    g_RendererSettings = c_RENDERER_SETTINGS{};
    g_RendererSettings.shadowMapSize = 512;
    g_ShadowsEnabled = 1;
    InstallModelHooks();
    c_MATERIAL_MANAGER::Create();
    RendererInstallDeviceServices();
    // Set after the renderer's device services are installed, so that this capture is the one
    // standing when the renderer is made.
    g_D3DServices.print = [](const char* text) { Printed().push_back(text); };
    Printed().clear();
    c_RENDERER::Create();
    r = c_RENDERER::Get();
    // The view slopes down at 45 degrees: (0, -20, 20) plus 20 times (0, 1, -1) is the origin, the
    // same point as the target set below.
    camera.Setup(Vec4(0, -20, 20), Vec4(0, 1, -1), Vec4(0, 0, 1), 1.0f, 60.0f, 1.0f, 500.0f, 0);
    camera.SetUseTarget(1);
    camera.SetTarget(0, 0, 0, 0);
  }
  // The renderer goes first, while the hooks, the state manager and the device it was made with
  // still exist. Clearing the globals afterwards keeps a test's hooks and settings out of the next
  // one.
  void TearDown() override {
    c_RENDERER::Destroy();
    g_RendererModelHooks = RendererModelHooks{};
    g_RendererRenderWaterQueue = nullptr;
    g_LevelRendererHooks = LevelRendererHooks{};
    g_TransformRendererHooks = TransformRendererHooks{};
    g_RendererSettings = c_RENDERER_SETTINGS{};
    D3DStateManager::Destroy();
    MaterialTest::TearDown();
  }

  // A function static, because the print hook is a lambda without captures and cannot reach the
  // fixture. It outlives a test, so SetUp empties it.
  static std::vector<std::string>& Printed() {
    static std::vector<std::string> p;
    return p;
  }

  // An object entity showing one mesh of a solid material.
  c_ENTITY_OBJECT* AddObject(float x, int32_t userValue = 0) {
    auto model = std::make_unique<FakeModel>();
    auto mesh = std::make_unique<mattest::TestMesh>(std::string("m").append(std::to_string(objects.size())), &trace);
    mesh->material = c_MATERIAL_MANAGER::Get()->GetMaterial(WriteMaterial("solid.mat", "ccolor.efx").c_str());
    mesh->box = c_AABB{{x, 0, 0, 0}, {x + 1, 1, 1, 0}};
    model->box = mesh->box;
    model->meshes.push_back(mesh.get());
    // The factory lives only until this function returns, so it has to be in place while the
    // entity is constructed.
    FakeFactory factory(model.get());
    auto e = std::make_unique<c_ENTITY_OBJECT>("fake", 0);
    e->SetUserValue(userValue);
    // The raw pointers taken here and above stay valid after the moves below, since moving a
    // unique_ptr does not move its object.
    visible.push_back(e.get());
    materials.push_back(mesh->material);
    meshes.push_back(std::move(mesh));
    models.push_back(std::move(model));
    objects.push_back(std::move(e));
    return objects.back().get();
  }

  // The recording is cleared right before RenderFrame, so Draws() afterwards counts that call's
  // draws and nothing from the preparation.
  void Frame() {
    r->ResetScene();
    r->SetScene(&camera, nullptr, nullptr, &visible, nullptr);
    r->PrepareFrame();
    for (auto& w : water) r->AddWaterObject(w.get());
    D3D9_ClearRecording(D3DInterface::GetDevice());
    r->RenderFrame();
  }

  size_t Draws() { return D3D9_CountDraws(D3DInterface::GetDevice()); }

  // Not owned. A test that creates the renderer again must fetch this pointer anew with Get().
  c_RENDERER* r = nullptr;
  c_ENTITY_CAMERA camera;
  LevelEntityList visible;
  // Members are destroyed in reverse order, so the entities go before the meshes and models they
  // were built from.
  std::vector<std::unique_ptr<FakeModel>> models;
  std::vector<std::unique_ptr<mattest::TestMesh>> meshes;
  std::vector<std::unique_ptr<c_ENTITY_OBJECT>> objects;
  std::vector<c_MATERIAL*> materials;
  std::vector<std::unique_ptr<FakeWater>> water;
};

}  // namespace rendertest
