// Shared body of the model-file fuzz targets: the input is written as a
// model file beside a valid key file, loaded without a device, and a model
// that loads is instanced and played for a few frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/keyframed_model.h"
#include "engine/3dCore/Model/model_shapes.h"
#include "engine/3dCore/Model/object_manager.h"
#include "fuzz/fuzz_support.h"

namespace modelfuzz {

inline void Play(c_GEOM_OBJECT* model) {
  c_GEOM_INSTANCE* instance = c_OBJECT_MANAGER::CreateInstanceOf(nullptr, model);
  if (!instance) return;
  for (int frame = 0; frame < 4; ++frame) {
    instance->Animate();
    instance->Update();
    c_MATRIX identity;
    identity.SetIdentity();
    instance->PrepareDraw(identity);
    c_RAY ray;
    ray.Set(Vec4(0, 0, 10), Vec4(0, 0, -1));
    instance->IntersectRay(ray);
  }
  instance->Release();
}

// keys: the key file written beside the input as "m.key" (empty for none).
inline int LoadModelInput(const uint8_t* data, size_t size, const char* name,
                          const std::vector<KeyBoneDesc>& keys) {
  fuzzsupport::Quiet();
  static bool keysWritten = false;
  if (!keysWritten && !keys.empty()) WriteKeyFile((fuzzsupport::ScratchDir() + "/m.key").c_str(), keys);
  keysWritten = true;
  const std::string path = fuzzsupport::WriteInput(data, size, name);
  c_OBJECT_MANAGER::Init();
  if (c_GEOM_OBJECT* model = c_OBJECT_MANAGER::LoadModel(path.c_str(), 1)) Play(model);
  c_OBJECT_MANAGER::Shutdown();
  return 0;
}

// A key-framed cannon: a barrel bone at (0, 3, 2) carrying BULLET1, and
// CANNON1 on a bone that rises over 8 frames; keys in "m.key".
inline std::vector<KeyBoneDesc> BarrelKeys() {
  c_MATRIX identity;
  identity.SetIdentity();
  KeyBoneDesc body{"body", 1, {0, 0, 0, 0}, false, {{0, identity}}, {}};
  KeyBoneDesc barrel{"barrel", 1, {0, 0, 0, 0}, false, {{0, ModelTranslation(0, 3, 2)}}, {}};
  barrel.children.push_back({"BULLET1", 1, {0, 0, 0, 0}, false, {{0, ModelTranslation(0, 19, 2)}}, {}});
  KeyBoneDesc arm{"arm", 8, {0, 0, 0, 0}, true, {}, {}};
  for (int32_t f = 0; f < 8; ++f) arm.keys.push_back({f, ModelTranslation(0, 0, 2.0f + static_cast<float>(f))});
  body.children = {barrel, arm};
  return {body};
}

inline KeyframedModelDesc BarrelModel() {
  KeyframedModelDesc d;
  d.keysFile = "m.key";
  d.materials.push_back(StandInMaterialDesc{"m"});
  KeyframedMeshDesc mesh;
  mesh.mesh = MakeBoxMesh("m", 2, 2, 1);
  mesh.bone = "body";
  d.meshes.push_back(mesh);
  LocatorDesc bullet, cannon;
  bullet.name = "BULLET1", bullet.bone = "BULLET1", bullet.barrel = 1, bullet.barrelName = "barrel";
  bullet.matrix = ModelTranslation(0, 19, 2), bullet.pivot.SetIdentity();
  cannon.name = "CANNON1", cannon.bone = "arm";
  cannon.matrix = ModelTranslation(0, 0, 2), cannon.pivot.SetIdentity();
  d.locators = {bullet, cannon};
  return d;
}

}  // namespace modelfuzz
