#include "view/picking.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Math/matrix.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ui/interface_input.h"
#include "view/camera.h"
#include "view/day_time.h"
#include "view/game_view.h"
#include "view/object_visual.h"
#include "view/pick_index.h"

namespace picking {

CStoreable* g_picked = nullptr;
int32_t g_revealAll = 0;
int32_t g_replayCameraLock = 0;
int32_t g_cursorCell[2] = {};
CStoreable* (*g_nearPick)(const CPosition& at) = nullptr;

// The visual entity of a drawn object.
// Compares pointers only, so a stale object pointer is safe to ask about.
CVisualMeshEntity* EntityOf(const CStoreable* object) {
  CVisualMeshEntity* found = nullptr;
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (!found && e->m_object == object) found = e;
  });
  return found;
}

float SampleHeight(const CWorld& w, int32_t i, int32_t j) {
  i = std::clamp(i, 0, 4 * w.m_nWidth - 1);
  j = std::clamp(j, 0, 4 * w.m_nHeight - 1);
  return TerrainHeightToWorld(w.SampleAt(i, j));
}

}  // namespace picking

using namespace picking;

bool ViewPickRay(float x, float y, c_RAY* ray) {
  c_ENTITY_CAMERA* camera = GetViewCamera();
  if (!camera) return false;
  camera->GetPickRay(*ray, x, y);
  return true;
}

float GroundHeightAt(float x, float y) {
  const CWorld* w = CGame::m_pActiveWorld;
  if (!w || w->m_nWidth <= 0 || w->m_nHeight <= 0) return 0.0f;
  // Height samples stand 6 units apart (4 a cell), sample 0 at 0.
  const float sx = x / (TERRAIN_CELL_SIZE / 4.0f), sy = y / (TERRAIN_CELL_SIZE / 4.0f);
  const int32_t i = static_cast<int32_t>(std::floor(sx)), j = static_cast<int32_t>(std::floor(sy));
  const float fx = sx - static_cast<float>(i), fy = sy - static_cast<float>(j);
  const float top = SampleHeight(*w, i, j) * (1 - fx) + SampleHeight(*w, i + 1, j) * fx;
  const float bottom = SampleHeight(*w, i, j + 1) * (1 - fx) + SampleHeight(*w, i + 1, j + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

bool GroundPointOnRay(const c_RAY& ray, float point[3]) {
  const CWorld* w = CGame::m_pActiveWorld;
  if (!w || w->m_nWidth <= 0) return false;
  const float maxX = static_cast<float>(w->m_nWidth) * TERRAIN_CELL_SIZE;
  const float maxY = static_cast<float>(w->m_nHeight) * TERRAIN_CELL_SIZE;
  const c_VECTOR4 &o = ray.origin, &d = ray.direction;
  auto above = [&](float t) { return o.z + d.z * t - GroundHeightAt(o.x + d.x * t, o.y + d.y * t); };
  // March in steps of a quarter cell until the ray is below the ground,
  // then halve the last step down to a hundredth of a unit.
  const float step = TERRAIN_CELL_SIZE / 4.0f, limit = 4.0f * (maxX + maxY);
  float previous = 0.0f;
  if (above(0.0f) < 0.0f) return false;
  for (float t = step; t < limit; t += step) {
    const float x = o.x + d.x * t, y = o.y + d.y * t;
    if (above(t) > 0.0f) {
      previous = t;
      continue;
    }
    float lo = previous, hi = t;
    while (hi - lo > 0.01f) {
      const float mid = (lo + hi) / 2;
      (above(mid) > 0.0f ? lo : hi) = mid;
    }
    const float t0 = (lo + hi) / 2;
    point[0] = o.x + d.x * t0, point[1] = o.y + d.y * t0, point[2] = GroundHeightAt(point[0], point[1]);
    return x >= 0 && y >= 0 && point[0] >= 0 && point[1] >= 0 && point[0] < maxX && point[1] < maxY;
  }
  return false;
}

bool GroundPointAtPixel(float x, float y, float point[3]) {
  c_RAY ray;
  return ViewPickRay(x, y, &ray) && GroundPointOnRay(ray, point);
}

bool ProjectToScreen(const float p[3], float* x, float* y) {
  c_ENTITY_CAMERA* camera = GetViewCamera();
  if (!camera || !D3DInterface::Exists()) return false;
  c_MATRIX m;
  camera->GetViewProjection(m, 0);
  float clip[4];
  for (int c = 0; c < 4; ++c) clip[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
  if (clip[3] <= 0.0f) return false;
  const float w = static_cast<float>(D3DInterface::GetScreenWidth()), h = static_cast<float>(D3DInterface::GetScreenHeight());
  *x = (clip[0] / clip[3] + 1.0f) * 0.5f * w;
  *y = (1.0f - clip[1] / clip[3]) * 0.5f * h;
  return true;
}

namespace picking {

// The visual entities of the objects given, found in one pass over the pool.
std::unordered_map<const CStoreable*, CVisualMeshEntity*> EntitiesOf(const std::vector<const CStoreable*>& objects) {
  std::unordered_map<const CStoreable*, CVisualMeshEntity*> out;
  out.reserve(objects.size());
  for (const CStoreable* o : objects) out.emplace(o, nullptr);
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    auto it = out.find(e->m_object);
    if (it != out.end() && !it->second) it->second = e;
  });
  return out;
}

// Whether an entity still shows its object on the map: an entity attached
// to its game object vouches that the object lives.
bool StillShown(const CVisualMeshEntity* e, const CStoreable* o) {
  return e && e->m_owner && e->m_object == o && (o->m_nFlags & OBJ_ON_GRID);
}

// Counts the level updates that move the drawn entities' boxes.
uint32_t g_boxMoves = 0;

// The index of the pickable objects, made again when the drawn list, the
// entities or their boxes change. Between frames it serves the last frame's
// list, whose objects are then checked as they are picked.
struct IndexState {
  CPickIndex index;
  std::vector<uint32_t> candidates;  // a pick's, kept for its memory
  bool built = false;
  bool between = false;
  uint32_t frame = 0, entityChanges = 0, boxMoves = 0;
};
IndexState g_index;

const CPickIndex& CurrentIndex() {
  IndexState& s = g_index;
  const std::vector<CStoreable*>& drawn = GetDrawnObjects();
  const bool between = drawn.empty();
  const uint32_t frame = GetDrawnObjectsFrame(), changes = MeshEntityChangeCount();
  const bool entitiesStand = s.built && s.entityChanges == changes;
  if (entitiesStand && s.boxMoves == g_boxMoves && s.frame == frame && s.between == between &&
      (between || s.index.Source().size() == drawn.size()))
    return s.index;
  // The list the frame drew becomes the last frame's, and a frame often
  // draws the objects of the one before: such a list keeps its entries.
  const std::vector<const CStoreable*>& last = GetLastDrawnObjects();
  const void* list = between ? static_cast<const void*>(last.data()) : static_cast<const void*>(drawn.data());
  const size_t count = between ? last.size() : drawn.size();
  const std::vector<CStoreable*>& source = s.index.Source();
  const bool sameList = entitiesStand && source.size() == count &&
                        (count == 0 || !std::memcmp(source.data(), list, count * sizeof(CStoreable*)));
  if (sameList && s.boxMoves != g_boxMoves) {
    s.index.Refile();
  } else if (!sameList) {
    if (between) {
      std::vector<CStoreable*> objects(last.size());
      for (size_t i = 0; i < last.size(); ++i) objects[i] = const_cast<CStoreable*>(last[i]);
      s.index.Build(objects);
    } else {
      s.index.Build(drawn);
    }
  }
  s.built = true, s.between = between, s.frame = frame, s.entityChanges = changes, s.boxMoves = g_boxMoves;
  return s.index;
}

// The last pick: its pixel, the view it was made in and the drawn objects'
// frame. The same question in the same frame and view gets the same answer
// without a new pick (the hover label asks each tick, the cursor each frame).
struct PickCache {
  bool valid = false;
  float x = 0, y = 0;
  c_MATRIX view{};
  uint32_t frame = 0, boxMoves = 0, entityChanges = 0;
  const CStoreable* result = nullptr;
  const CVisualMeshEntity* entity = nullptr;  // the result's, while the entities are unchanged
};
PickCache g_pickCache;

}  // namespace picking

std::vector<CStoreable*> GetPickableObjects() {
  if (!GetDrawnObjects().empty()) return GetDrawnObjects();
  std::vector<CStoreable*> out;
  const std::vector<const CStoreable*>& last = GetLastDrawnObjects();
  const auto entities = EntitiesOf(last);
  for (const CStoreable* o : last)
    if (StillShown(entities.at(o), o)) out.push_back(const_cast<CStoreable*>(o));
  return out;
}

CStoreable* PickObjectAtPixel(float x, float y) {
  c_RAY ray;
  if (!ViewPickRay(x, y, &ray)) return nullptr;
  c_MATRIX view;
  GetViewCamera()->GetViewProjection(view, 0);
  PickCache& cache = g_pickCache;
  const uint32_t frame = GetDrawnObjectsFrame();
  if (cache.valid && cache.x == x && cache.y == y && cache.frame == frame && cache.boxMoves == g_boxMoves &&
      !std::memcmp(cache.view.m, view.m, sizeof view.m)) {
    // The answer still holds while its object is still drawn by its entity.
    const CStoreable* o = cache.result;
    if (!o) return nullptr;
    if (cache.entityChanges != MeshEntityChangeCount()) {
      cache.entity = EntityOf(o);
      cache.entityChanges = MeshEntityChangeCount();
    }
    if (StillShown(cache.entity, o)) return const_cast<CStoreable*>(o);
  }
  const CPickIndex& index = CurrentIndex();
  const bool between = g_index.between;
  std::vector<uint32_t>& candidates = g_index.candidates;
  g_index.index.Candidates(ray, &candidates);
  CStoreable* best = nullptr;
  CVisualMeshEntity* bestEntity = nullptr;
  float bestDistance = -1.0f;
  for (uint32_t i : candidates) {
    const CPickIndex::Entry& entry = index.At(i);
    CVisualMeshEntity* e = entry.entity;
    if (between && !StillShown(e, entry.object)) continue;
    if (!e || !e->IsPickable()) continue;
    const float distance = e->IntersectRay(ray);
    if (distance == 0.0f) {
      best = entry.object, bestEntity = e;
      break;
    }
    if (distance > 0.0f && (bestDistance < 0.0f || distance < bestDistance))
      best = entry.object, bestEntity = e, bestDistance = distance;
  }
  cache.valid = true, cache.x = x, cache.y = y, cache.frame = frame, cache.result = best;
  cache.boxMoves = g_boxMoves, cache.entityChanges = MeshEntityChangeCount(), cache.entity = bestEntity;
  cache.view = view;
  return best;
}

void NotePickBoxesMoved() { ++g_boxMoves; }

bool MapPointUnderPixel(float x, float y, CPosition* at) {
  float point[3];
  if (!GroundPointAtPixel(x, y, point)) return false;
  at->x = static_cast<uint16_t>(std::clamp(point[0] * 64.0f / 6.0f, 0.0f, 65535.0f));
  at->y = static_cast<uint16_t>(std::clamp(point[1] * 64.0f / 6.0f, 0.0f, 65535.0f));
  at->z = 0;
  return true;
}

void SetNearPointPick(CStoreable* (*pick)(const CPosition& at)) { g_nearPick = pick; }

CStoreable* PickObjectAtPixelOrNear(float x, float y) {
  if (CStoreable* o = PickObjectAtPixel(x, y)) return o;
  CPosition at;
  return g_nearPick && CGame::m_pActiveWorld && MapPointUnderPixel(x, y, &at) ? g_nearPick(at) : nullptr;
}

void PickObjectUnderCursor() {
  // Without a hit the in-game control's pick near the cursor point decides.
  SetPickedObject(
      PickObjectAtPixelOrNear(static_cast<float>(GetMouseX8()) / 8.0f, static_cast<float>(GetMouseY8()) / 8.0f));
}

CStoreable* GetObjectUnderCursor() {
  if (CGame::m_nGameState != GAME_STATE_EDITOR && !CGame::m_bReplayPlaying && GetViewNoise(0) >= 0.5f) return nullptr;
  return g_picked;
}

CStoreable* GetObjectUnderCursorRaw() { return g_picked; }

void SetPickedObject(CStoreable* object) {
  if (object) object->AddRef();
  if (g_picked) g_picked->Release();
  g_picked = object;
}

void GetCursorCell(int32_t* x, int32_t* y) {
  *x = g_cursorCell[0];
  *y = g_cursorCell[1];
}
void GetPointerCell(int32_t* x, int32_t* y) {
  float ground[3];
  if (GroundPointAtPixel(static_cast<float>(GetMouseX8()) / 8.0f, static_cast<float>(GetMouseY8()) / 8.0f, ground)) {
    *x = static_cast<int32_t>(ground[0] / TERRAIN_CELL_SIZE);
    *y = static_cast<int32_t>(ground[1] / TERRAIN_CELL_SIZE);
    return;
  }
  GetCursorCell(x, y);
}
void SetCursorCell(int32_t x, int32_t y) { g_cursorCell[0] = x, g_cursorCell[1] = y; }

int32_t IsViewDisturbed() {
  return CGame::m_nGameState != GAME_STATE_EDITOR && !CGame::m_bReplayPlaying && GetViewNoise(0) >= 0.5f ? 1 : 0;
}
int32_t GetWorldRevealAll() { return g_revealAll; }
void SetWorldRevealAll(int32_t value) { g_revealAll = value; }
void SetInputReplayCameraLock(int32_t value) { g_replayCameraLock = value; }
int32_t GetInputReplayCameraLock() { return g_replayCameraLock; }

void CameraMoveTo(float x, float y, float zoom, float direction, float viewAngle, int32_t interrupt,
                  int32_t snapGround) {
  if (g_replayCameraLock) return;
  if (x > 0 && y > 0) ResetViewNoiseTime(0);
  CameraSetView(x, y, zoom, direction, viewAngle, interrupt, snapGround);
}

int32_t CameraGlideTo(int32_t ticks, float x, float y, float zoom, float direction, float viewAngle, int32_t flag) {
  if (g_replayCameraLock) return g_replayCameraLock;
  CameraInterpolateTo(ticks, x, y, zoom, direction, viewAngle, flag);
  return 0;
}
