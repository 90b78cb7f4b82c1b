// What every model file kind may carry besides meshes: locators (block -13),
// extra boxes (-11) and light templates (-10), with their readers, queries
// and writers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Model/bones.h"

class c_GEOM_INSTANCE;
struct StandInMaterialDesc;

struct c_MODEL_PARTS {
  std::vector<std::unique_ptr<c_LOCATOR>> Locators;
  std::vector<c_AABB> Boxes;
  std::vector<std::unique_ptr<c_ENTITY_LIGHT>> Lights;
  std::vector<c_BONE*> LightNodes;  // with a key file: the bone each light follows

  // Reads the three blocks where present; 0 (reported) on a damaged one.
  int32_t Read(TexParser* parser, const c_BONES_BASE* keys);

  int32_t FindLocator(const char* name) const;
  int32_t LocatorCount() const { return static_cast<int32_t>(Locators.size()); }
  const c_LOCATOR* Locator(int32_t i) const {
    return i >= 0 && i < LocatorCount() ? Locators[static_cast<size_t>(i)].get() : nullptr;
  }
  // Light copies for a new instance, in order.
  void InitInstance(c_GEOM_INSTANCE* instance) const;
  // Lights without a bone (or whose bone is missing) follow the world
  // matrix from where the file put them; with a bone, Bind.Current.pivot.World.
  void PlaceLights(c_GEOM_INSTANCE* instance, const c_MATRIX& world, bool pivotWithBone) const;
};

// Writers of the box and light blocks.
void WriteBoxBlock(TexParser* writer, const std::vector<c_AABB>& boxes);
struct LightDesc {
  const char* name = "";
  int32_t type = LIGHT_READ_POINT;
  c_MATRIX world;
  c_VECTOR4 diffuse{1, 1, 1, 1};
  float range = 10.0f;
  float theta = 0.0f, phi = 0.0f;  // a spot light's inner and outer cone angles, radians
};
void WriteLightBlock(TexParser* writer, const std::vector<LightDesc>& lights);
// The blocks every model file ends with: its material list (block -12),
// locators, boxes and lights.
void WriteModelTail(TexParser* writer, const std::vector<StandInMaterialDesc>& materials,
                    const std::vector<LocatorDesc>& locators, const std::vector<c_AABB>& boxes,
                    const std::vector<LightDesc>& lights);

// Model-operation answers over the parts, shared by every model kind.
#define MODEL_PARTS_OPERATIONS(parts)                                                                      \
  int32_t FindLocator(c_GEOM_INSTANCE*, const char* name) override { return (parts).FindLocator(name); }   \
  int32_t GetLocatorCount(c_GEOM_INSTANCE*) override { return (parts).LocatorCount(); }                    \
  const char* GetLocatorName(c_GEOM_INSTANCE*, int32_t i) override {                                       \
    const c_LOCATOR* l = (parts).Locator(i);                                                               \
    return l ? l->Name : nullptr;                                                                          \
  }                                                                                                        \
  c_VECTOR4& GetLocatorAlpha(c_VECTOR4& out, c_GEOM_INSTANCE*, int32_t i) override {                       \
    const c_LOCATOR* l = (parts).Locator(i);                                                               \
    return out = l ? l->Alpha : Vec4(0, 0, 0);                                                             \
  }                                                                                                        \
  c_VECTOR4& GetLocatorBeta(c_VECTOR4& out, c_GEOM_INSTANCE*, int32_t i) override {                        \
    const c_LOCATOR* l = (parts).Locator(i);                                                               \
    return out = l ? l->Beta : Vec4(0, 0, 0);                                                              \
  }                                                                                                        \
  c_VECTOR4& GetLocatorGamma(c_VECTOR4& out, c_GEOM_INSTANCE*, int32_t i) override {                       \
    const c_LOCATOR* l = (parts).Locator(i);                                                               \
    return out = l ? l->Gamma : Vec4(0, 0, 0);                                                             \
  }                                                                                                        \
  int32_t GetBoxCount(c_GEOM_INSTANCE*) override { return static_cast<int32_t>((parts).Boxes.size()); }    \
  c_AABB& GetBox(c_AABB& out, c_GEOM_INSTANCE*, int32_t i) override {                                      \
    return out = (i >= 0 && i < static_cast<int32_t>((parts).Boxes.size()))                               \
                     ? (parts).Boxes[static_cast<size_t>(i)]                                               \
                     : c_AABB{{0, 0, 0, 0}, {0, 0, 0, 0}};                                                 \
  }                                                                                                        \
  void InitInstance(c_GEOM_INSTANCE* instance) override { (parts).InitInstance(instance); }
