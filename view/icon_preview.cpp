#include "view/icon_preview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "game/objects/game_object.h"
#include "ui/anim_button.h"
#include "ui/icon_item.h"
#include "ui/sprite.h"
#include "view/model_data.h"
#include "view/model_file.h"

namespace icon_preview {

constexpr float kFieldOfView = 30.0f;  // degrees
constexpr float kIconPi = 3.14159265358979323846f;
constexpr float kMapToWorld = 24.0f / 256.0f;

std::unique_ptr<c_LEVEL> g_level;
std::unique_ptr<c_ENTITY_CAMERA> g_camera;
// Mount tables by resolved file name (any case), kept for the program's life
// so the items' pointers stay valid.
std::map<std::string, std::unique_ptr<CIconMountTable>> g_mounts;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Icon visuals draw the low end of a variant range: a face never depends on
// a random draw.
std::string IconFile(const char* name) {
  int32_t variant = 0;
  return ResolveModelFile(name, &variant);
}

// An effect on a face has run this many steps when it is first drawn, so a
// still face shows it under way rather than at its first spark.
constexpr int32_t kEffectWarmUpSteps = 30;
// Steps a live face's effect may catch up in one drawing.
constexpr int32_t kEffectStepsPerDraw = 3;

struct IconEffect {
  uint32_t lastStepMs = 0;
};
// The step clock of each effect visual on a face.
std::map<const c_ENTITY*, IconEffect> g_effects;

c_ENTITY_PARTICLE* AsEffect(void* visual) {
  auto* e = static_cast<c_ENTITY*>(visual);
  return e && e->GetKind() == ENTITY_KIND_PARTICLE ? static_cast<c_ENTITY_PARTICLE*>(e) : nullptr;
}

void* CreateEffectVisual(const std::string& file) {
  auto* effect = new c_ENTITY_PARTICLE(file.c_str());
  if (!effect->Instance || !effect->Instance->Effect) {
    delete effect;
    return nullptr;
  }
  for (int32_t i = 0; i < kEffectWarmUpSteps; ++i)
    if (!effect->Instance->Update(nullptr, nullptr)) break;
  g_effects[effect].lastStepMs = GetInterfaceClock();
  return static_cast<c_ENTITY*>(effect);
}

// A face drawn again later (a live or turning button) shows the effect one
// step further for every game tick of interface time, a few at most.
void StepEffect(c_ENTITY_PARTICLE* effect) {
  IconEffect& clock = g_effects[effect];
  const uint32_t now = GetInterfaceClock();
  const uint32_t tick = 1000u / 30u;
  int32_t steps = 0;
  while (now - clock.lastStepMs >= tick && steps < kEffectStepsPerDraw) {
    clock.lastStepMs += tick;
    effect->Instance->Update(nullptr, nullptr);
    ++steps;
  }
  if (now - clock.lastStepMs >= tick) clock.lastStepMs = now;
}

// Places an item's visual at a local place (map units); an effect's
// instance takes the scene's place in map units (height biased by 4096) for
// its emitters that work in the world.
void PlaceVisual(c_ENTITY* e, const float local[3], const AnimButtonScene& scene) {
  e->SetPositionOnly(Vec4(local[0] * kMapToWorld, local[1] * kMapToWorld, local[2] * kMapToWorld, 1.0f));
  if (c_ENTITY_PARTICLE* effect = AsEffect(e)) {
    effect->Instance->Position[0] = static_cast<int32_t>(scene.x);
    effect->Instance->Position[1] = static_cast<int32_t>(scene.y);
    effect->Instance->Position[2] = static_cast<int32_t>(scene.z) + 4096;
  }
}

// The extents (map units, as the model data states them) of the box that an
// effect's live particles fill around its place; false without particles.
bool EffectExtents(c_ENTITY_PARTICLE* effect, int32_t extents[6]) {
  effect->Update();
  c_VECTOR4 at;
  effect->GetPosition(at);
  const c_AABB& b = effect->Bounds;
  if (!(b.max.x > b.min.x) && !(b.max.y > b.min.y) && !(b.max.z > b.min.z)) return false;
  auto units = [](float world) { return static_cast<int32_t>(std::lround(world / kMapToWorld)); };
  extents[0] = units(at.x - b.min.x), extents[1] = units(b.max.x - at.x);
  extents[2] = units(b.max.y - at.y), extents[3] = units(at.y - b.min.y);
  extents[4] = units(b.max.z - at.z), extents[5] = units(at.z - b.min.z);
  return true;
}

void* CreateVisual(const char* name, int32_t) {
  if (!name || !*name || !D3DInterface::Exists()) return nullptr;
  const std::string file = IconFile(name);
  if (IsParticleName(file.c_str())) return CreateEffectVisual(file);
  static const bool kColoursLoaded = CGameObject::LoadSideColors() != 0;
  (void)kColoursLoaded;
  auto* entity = new c_ENTITY_OBJECT(file.c_str(), 0);
  GetModelData(file, entity);
  if (float s; ScaleFromName(name, &s)) entity->SetScale(Vec4(s, s, s, 1.0f));
  return static_cast<c_ENTITY*>(entity);
}

void DestroyVisual(void* visual) {
  g_effects.erase(static_cast<const c_ENTITY*>(visual));
  delete static_cast<c_ENTITY*>(visual);
}

void* ParticleInstance(void* visual) {
  c_ENTITY_PARTICLE* effect = AsEffect(visual);
  return effect ? effect->Instance : nullptr;
}

void StopParticle(void* instance) { static_cast<c_PARTICLE_INSTANCE*>(instance)->SetStopped(1, 0); }

const CIconMountTable* MountPoints(const char* name) { return IconMountPoints(name); }

// The model data behind an item's visual.
const CModelData* DataOf(const CIconItem& item) {
  return item.strName.IsEmpty() ? nullptr : GetModelDataForName(item.strName.c_str());
}

}  // namespace icon_preview

using namespace icon_preview;

void InstallIconPreviews() {
  CIconModelServices s;
  s.createVisual = CreateVisual;
  s.destroyVisual = DestroyVisual;
  s.mountPoints = MountPoints;
  s.meshLoaded = nullptr;
  s.particleInstance = ParticleInstance;
  s.stopParticle = StopParticle;
  SetIconModelServices(s);
}

const CIconMountTable* IconMountPoints(const char* name) {
  if (!name || !*name) return nullptr;
  const std::string file = IconFile(name);
  if (IsParticleName(file.c_str())) return nullptr;
  const std::string key = Lower(file);
  auto it = g_mounts.find(key);
  if (it != g_mounts.end()) return it->second.get();
  const CModelData* data = GetModelData(file, nullptr);
  if (!data) data = GetModelDataForName(name);
  if (!data) return nullptr;
  auto table = std::make_unique<CIconMountTable>();
  for (int32_t i = 0; i < kIconMountPoints && i < kMountPointCount; ++i) {
    if (!data->mountPoints.IsPresent(i)) continue;
    table->present |= uint64_t(1) << i;
    table->direction[i] = static_cast<uint8_t>(data->mountPoints.entries[i].direction & 0xFF);
  }
  return (g_mounts[key] = std::move(table)).get();
}

IconCameraPlace IconPreviewCamera(const int32_t extents[6], float distance, float yaw, float pitch) {
  // The middle of the model's box and the radius of its bounding sphere.
  const float minX = -extents[0] * kMapToWorld, maxX = extents[1] * kMapToWorld;
  const float maxY = extents[2] * kMapToWorld, minY = -extents[3] * kMapToWorld;
  const float maxZ = extents[4] * kMapToWorld, minZ = -extents[5] * kMapToWorld;
  IconCameraPlace p{};
  p.at[0] = (minX + maxX) * 0.5f, p.at[1] = (minY + maxY) * 0.5f, p.at[2] = (minZ + maxZ) * 0.5f;
  const float dx = maxX - minX, dy = maxY - minY, dz = maxZ - minZ;
  const float radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f);
  const float d = radius / std::sin(kFieldOfView * 0.5f * kIconPi / 180.0f) * (distance > 0.0f ? distance : 1.0f);
  const float a = yaw * kIconPi / 180.0f, b = pitch * kIconPi / 180.0f;
  p.eye[0] = p.at[0] + d * std::cos(b) * std::sin(a);
  p.eye[1] = p.at[1] - d * std::cos(b) * std::cos(a);
  p.eye[2] = p.at[2] + d * std::sin(b);
  return p;
}

int32_t RenderIconPreview(const AnimButtonScene& scene, D3DTexture* target, const RECT& viewport) {
  if (!D3DInterface::Exists() || !scene.items || scene.itemCount <= 0 || !scene.items[0].pVisual) return 0;
  if (!g_level) g_level = std::make_unique<c_LEVEL>();
  if (!g_camera) g_camera = std::make_unique<c_ENTITY_CAMERA>();
  // Without a target the scene is drawn straight into the rectangle of the
  // screen, seen with the rectangle's own shape.
  const int32_t width = viewport.right - viewport.left, height = viewport.bottom - viewport.top;
  if (!target && (width <= 0 || height <= 0)) return 0;
  const float aspect = target ? 1.0f : float(width) / float(height);
  const CIconItem* items = scene.items;
  const uint32_t side = CGameObject::GetSideColor(scene.animation);
  // The items hang on the root, or on the item before them, at the frame of
  // their mount point; an item whose carrier lacks the point is left out.
  std::vector<c_ENTITY*> placed;
  auto* root = static_cast<c_ENTITY*>(items[0].pVisual);
  root->AttachTo(nullptr, -1);
  const float rootPlace[3] = {scene.x, scene.y, scene.z}, onMount[3] = {0.0f, 0.0f, 0.0f};
  PlaceVisual(root, rootPlace, scene);
  root->SetRotationRad(scene.turnRates[0], scene.turnRates[1], scene.turnRates[2]);
  root->SetSideColour(side);
  // Models stand at their item's frame: a soldier in his stance, a weapon
  // at its first frame.
  if (!AsEffect(root)) root->SetAnimationTime(static_cast<float>(items[0].nFrame));
  placed.push_back(root);
  for (int32_t i = 1; i < scene.itemCount; ++i) {
    const CIconItem& item = items[i];
    const CIconItem& carrierItem = item.bAttachToPrevious ? items[i - 1] : items[0];
    auto* e = static_cast<c_ENTITY*>(item.pVisual);
    auto* carrier = static_cast<c_ENTITY*>(carrierItem.pVisual);
    const CModelData* data = DataOf(carrierItem);
    if (!e || !carrier || !data || !data->mountPoints.IsPresent(item.nMountIndex) ||
        std::find(placed.begin(), placed.end(), carrier) == placed.end())
      continue;
    PlaceVisual(e, onMount, scene);
    e->SetRotationRad(static_cast<float>(item.nDirection) * kIconPi / 128.0f, 0.0f, 0.0f);
    e->SetSideColour(side);
    if (!AsEffect(e)) e->SetAnimationTime(static_cast<float>(item.nFrame));
    e->AttachTo(carrier, data->mountPoints.entries[item.nMountIndex].frame);
    placed.push_back(e);
  }
  for (c_ENTITY* e : placed)
    if (c_ENTITY_PARTICLE* effect = AsEffect(e)) StepEffect(effect);
  // The camera frames the root model's box, or the box an effect's particles
  // fill (one cell without either).
  const CModelData* rootData = AsEffect(root) ? nullptr : DataOf(items[0]);
  int32_t box[6] = {128, 128, 128, 128, 128, 0};
  if (rootData) std::copy(rootData->extents, rootData->extents + 6, box);
  else if (c_ENTITY_PARTICLE* effect = AsEffect(root)) EffectExtents(effect, box);
  const IconCameraPlace p = IconPreviewCamera(box, scene.cameraDistance, scene.cameraYaw, scene.cameraPitch);
  const float at[3] = {p.at[0] + scene.x * kMapToWorld, p.at[1] + scene.y * kMapToWorld, p.at[2] + scene.z * kMapToWorld};
  const float eye[3] = {p.eye[0] + scene.x * kMapToWorld, p.eye[1] + scene.y * kMapToWorld,
                        p.eye[2] + scene.z * kMapToWorld};
  g_camera->Setup(Vec4(eye[0], eye[1], eye[2], 1.0f), Vec4(at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]),
                  Vec4(0, 0, 1), aspect, kFieldOfView, 1.0f, 4096.0f, 0);
  g_camera->SetUseTarget(1);
  g_camera->SetTarget(at[0], at[1], at[2], 0);
  g_level->SetCamera(g_camera.get());
  for (c_ENTITY* e : placed) g_level->AddEntity(e);
  g_level->PrepareVisibleList(1);
  // A faint dark rim keeps light models readable on light frames.
  if (target) {
    g_level->RenderToTexture(target, nullptr, 0x01000000u, 1, 0xFFFFFFFFu);
  } else {
    const int32_t rect[4] = {viewport.left, viewport.top, viewport.right, viewport.bottom};
    g_level->RenderToViewport(rect, nullptr);
  }
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    if (*it != root) (*it)->AttachTo(nullptr, -1);
    g_level->RemoveEntity(*it);
  }
  g_level->PrepareVisibleList(0);
  return 1;
}

void ShutdownIconPreviews() {
  g_level.reset();
  g_camera.reset();
}
