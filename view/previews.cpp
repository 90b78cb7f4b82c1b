/*
 * Looks at single entities of the current level through one shared camera and draws them into
 * small textures, and reads the terrain picture into a colour grid. CreatePreviewCamera must have
 * run before a target can draw; each draw sets the camera up again for its own entity. Targets
 * enter a shared list when built and leave it when destroyed, so that RenderAll reaches the live
 * ones.
 */
#include "view/previews.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/game_view.h"

namespace previews {

std::unique_ptr<c_ENTITY_CAMERA> g_camera;
std::vector<CObjectPreviewTarget*> g_targets;
constexpr float kFarPlane = 1200.0f;

}  // namespace previews

using namespace previews;

void CreatePreviewCamera(int32_t width, int32_t height) {
  g_camera = std::make_unique<c_ENTITY_CAMERA>();
  // Height 0 counts as 1, so the division holds. The aspect lasts until a target draws, as Render
  // sets the camera up with 1.0.
  const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
  g_camera->Setup(Vec4(0, 0, 100), Vec4(0, 0, -1), Vec4(0, 1, 0), aspect, 27.5f, 1.0f, kFarPlane, 0);
}

void DestroyPreviewCamera() { g_camera.reset(); }

c_ENTITY_CAMERA* GetPreviewCamera() { return g_camera.get(); }

int32_t TerrainSampleTextureSize(int32_t columns, int32_t rows) {
  const int32_t n = std::max(columns, rows);
  return n <= 64 ? 64 : n <= 128 ? 128 : 256;
}

bool SampleTerrainColours(uint32_t* out, int32_t columns, int32_t rows) {
  if (!out || columns <= 0 || rows <= 0) return false;
  const int32_t s = TerrainSampleTextureSize(columns, rows);
  std::vector<uint32_t> texels;
  if (!ReadTerrainPicture(s, &texels)) return false;
  // Nearest texel without blending: with 100 columns the side is 128, so column 50 reads texel 50
  // * 128 / 100 = 64. Above 256 columns neighbours share texels.
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j)
      out[static_cast<size_t>(i) * columns + j] =
          texels[static_cast<size_t>(static_cast<int64_t>(i) * s / rows) * s + static_cast<size_t>(int64_t(j) * s / columns)];
  return true;
}

CObjectPreviewTarget::CObjectPreviewTarget() { g_targets.push_back(this); }

CObjectPreviewTarget::~CObjectPreviewTarget() {
  g_targets.erase(std::remove(g_targets.begin(), g_targets.end(), this), g_targets.end());
  if (m_texture && D3DInterface::Exists()) D3DInterface::ReleaseTexture(m_texture);
}

// The entity is borrowed, so it must outlive its use here; null makes Render return false.
void CObjectPreviewTarget::Set(c_ENTITY* entity, float yaw, float pitch, float distance) {
  m_entity = entity;
  m_yaw = yaw, m_pitch = pitch, m_distance = distance;
}

bool CObjectPreviewTarget::Render() {
  c_ENTITY_CAMERA* camera = GetPreviewCamera();
  c_LEVEL* level = LevelGetCurrent();
  if (!D3DInterface::Exists() || !camera || !level || !m_entity) return false;
  if (!m_texture) m_texture = D3DInterface::CreateTexture(kSize, kSize, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  if (!m_texture) return false;
  // The camera looks at the entity from the yaw and pitch, distance cells away.
  c_VECTOR4 at;
  m_entity->GetPosition(at);
  // Pitch is the angle from the vertical: 0 puts the eye straight above, a quarter turn level with
  // the entity. The default distance 4 gives 96 units.
  const float d = m_distance * 24.0f;
  const c_VECTOR4 eye = Vec4(at.x - d * std::sin(m_pitch) * std::sin(m_yaw), at.y - d * std::sin(m_pitch) * std::cos(m_yaw),
                             at.z + d * std::cos(m_pitch));
  camera->Setup(eye, Vec4(at.x - eye.x, at.y - eye.y, at.z - eye.z), Vec4(0, 0, 1), 1.0f, 27.5f, 1.0f, kFarPlane, 0);
  camera->SetUseTarget(1);
  camera->SetTarget(at.x, at.y, at.z, 0);
  level->RenderToTexture(m_texture, camera, m_outline, m_passes, m_tint);
  return true;
}

void CObjectPreviewTarget::RenderAll() {
  for (CObjectPreviewTarget* t : g_targets) t->Render();
}
