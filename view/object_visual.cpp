#include "view/object_visual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/stream.h"
#include "game/objects/game_object.h"
#include "game/objects/storeable.h"
#include "view/model_data.h"
#include "view/model_file.h"

namespace object_visual {

CVisualMeshEntity* Entity(const CObjectVisual* v) { return static_cast<CVisualMeshEntity*>(v->pEntity); }

std::vector<c_GEOM_OBJECT*>& KeptModels() {
  static std::vector<c_GEOM_OBJECT*> kept;
  return kept;
}

// A model loaded for this entity keeps one extra reference until
// ReleaseKeptModels, so it is not loaded again for every new object.
void KeepModel(c_ENTITY_OBJECT* entity) {
  auto* instance = dynamic_cast<c_GEOM_INSTANCE*>(entity->GetModelInstance());
  if (!instance || !instance->m_model || instance->m_model->m_refCount != 1) return;
  KeptModels().push_back(c_OBJECT_MANAGER::AddRefModel(instance->m_model));
}

CViewVisualService g_Service;

}  // namespace object_visual

// --- entity pool --------------------------------------------------------------

CEntityPool::~CEntityPool() {
  for (Block& b : m_blocks) ::operator delete(b.memory);
}

void* CEntityPool::Allocate() {
  Block* block = nullptr;
  for (Block& b : m_blocks)
    if (b.freeCount > 0) {
      block = &b;
      break;
    }
  if (!block) {
    if (static_cast<int32_t>(m_blocks.size()) >= kMaxBlocks) return nullptr;
    Block b;
    b.memory = static_cast<unsigned char*>(::operator new(m_slotSize * kBlockSlots));
    for (int32_t i = 0; i < kBlockSlots; ++i) b.freeStack[i] = static_cast<uint16_t>(kBlockSlots - 1 - i);
    b.freeCount = kBlockSlots;
    m_blocks.push_back(b);
    block = &m_blocks.back();
  }
  const uint16_t index = block->freeStack[--block->freeCount];
  return block->memory + static_cast<size_t>(index) * m_slotSize;
}

void CEntityPool::Free(void* memory) {
  auto* p = static_cast<unsigned char*>(memory);
  for (Block& b : m_blocks)
    if (p >= b.memory && p < b.memory + m_slotSize * kBlockSlots) {
      b.freeStack[b.freeCount++] = static_cast<uint16_t>(static_cast<size_t>(p - b.memory) / m_slotSize);
      return;
    }
}

void CEntityPool::Trim() {
  for (size_t i = 0; i < m_blocks.size();) {
    if (m_blocks[i].freeCount == kBlockSlots) {
      ::operator delete(m_blocks[i].memory);
      m_blocks[i] = m_blocks.back();
      m_blocks.pop_back();
    } else {
      ++i;
    }
  }
}

int32_t CEntityPool::LiveCount() const {
  int32_t n = 0;
  for (const Block& b : m_blocks) n += kBlockSlots - b.freeCount;
  return n;
}

// Never destroyed: entities of objects that outlive the statics still give
// their memory back.
CEntityPool& MeshEntityPool() {
  static CEntityPool* pool = new CEntityPool(sizeof(CVisualMeshEntity));
  return *pool;
}

void* CVisualMeshEntity::operator new(size_t) {
  void* p = MeshEntityPool().Allocate();
  if (!p) throw std::bad_alloc();
  return p;
}

void CVisualMeshEntity::Follow(const CStoreable& object) {
  const CPosition& p = object.m_Pos;
  const CDirection& d = object.m_Dir;
  if (m_placed && p == m_lastPosition && d == m_lastDirection)
    return;
  m_placed = true;
  m_lastPosition = p;
  m_lastDirection = d;
  PlaceEntity(this, p, d);
}

void PlaceEntity(c_ENTITY* e, const CPosition& p, const CDirection& d) {
  // Map units (256 a cell) to world units (24 a cell); height 4096 is 0. The
  // position is stored first, so the turn builds the matrix once.
  constexpr double kTurn = 3.14159265358979323846 / 128.0;
  e->SetPositionOnly(Vec4(static_cast<float>(p.x * 6 / 64.0), static_cast<float>(p.y * 6 / 64.0),
                          static_cast<float>((p.z - 4096) * 0.09375), 1.0f));
  e->SetRotationRad(static_cast<float>(d.heading * kTurn), static_cast<float>(d.pitch * kTurn),
                    static_cast<float>(d.roll * kTurn));
}

void CVisualMeshEntity::operator delete(void* memory) { MeshEntityPool().Free(memory); }

// --- the service -----------------------------------------------------------------

void CViewVisualService::CreateModel(CObjectVisual* v, const char* modelFile, int32_t, IDrawCallback* callback) {
  static const bool kColoursLoaded = CGameObject::LoadSideColors() != 0;
  (void)kColoursLoaded;
  DestroyModel(v);
  const std::string file = ResolveModelFile(modelFile, &v->nVariant);
  // Particle-effect names have no model entity here: they keep their model
  // data (none) and draw nothing.
  if (IsParticleName(file.c_str())) return;
  auto* entity = new CVisualMeshEntity(file.c_str(), 0);
  object_visual::KeepModel(entity);
  GetModelData(file, entity);
  v->pModel = GetModelDescForFile(file);
  entity->m_owner = callback;
  entity->m_object = dynamic_cast<const CStoreable*>(callback);
  if (float s; ScaleFromName(modelFile, &s)) {
    v->fScale = s;
    entity->SetScale(Vec4(s, s, s, 1.0f));
  }
  v->pEntity = entity;
  if (LevelGetCurrent()) entity->AddToLevel();
}

void CViewVisualService::DestroyModel(CObjectVisual* v) {
  delete object_visual::Entity(v);
  v->pEntity = nullptr;
  v->pModel = nullptr;
}

bool CViewVisualService::HasRunOut(const CObjectVisual* v) {
  CVisualMeshEntity* e = object_visual::Entity(v);
  return !e || !e->GetModelInstance();
}

void CViewVisualService::RemoveFromScene(CObjectVisual* v) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->RemoveFromLevel();
}

void CViewVisualService::SetModelVisible(CObjectVisual* v, bool on) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetVisible(on ? 1 : 0);
}

void CViewVisualService::SetEntityVisible(CObjectVisual* v, bool on) { SetModelVisible(v, on); }

void CViewVisualService::SetAnimationValue(CObjectVisual* v, float value) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetAnimationTime(value);
}

void CViewVisualService::SetSideColor(CObjectVisual* v, uint32_t color) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetSideColour(color);
}

// The renderer has no per-entity destruction value yet: the look is kept
// for when it has.
void CViewVisualService::SetDamageLook(CObjectVisual*, float, int32_t) {}

bool CViewVisualService::HasParent(const CObjectVisual* v) {
  CVisualMeshEntity* e = object_visual::Entity(v);
  return e && e->GetParent();
}

void CViewVisualService::SetLocalPosition(CObjectVisual* v, float x, float y, float z, float w) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetPositionRad(Vec4(x, y, z, w));
}

void CViewVisualService::SetRotation(CObjectVisual* v, float heading, float pitch, float roll) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetRotationRad(heading, pitch, roll);
}

void CViewVisualService::AttachToMountPoint(CObjectVisual* v, CObjectVisual* carrier, int32_t mountIndex) {
  CVisualMeshEntity* e = object_visual::Entity(v);
  if (!e) return;
  CVisualMeshEntity* parent = carrier ? object_visual::Entity(carrier) : nullptr;
  const CModelData* data = parent ? ModelDataOfDesc(carrier->pModel) : nullptr;
  if (!data || !data->mountPoints.IsPresent(mountIndex)) {
    if (e->GetParent()) e->AttachTo(nullptr, -1);
    return;
  }
  // The part sits at the frame's origin, turned by its own rotation.
  e->SetPositionRad(Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  e->AttachTo(parent, data->mountPoints.entries[mountIndex].frame);
}

void CViewVisualService::PlaceInsideNow(CObjectVisual* v) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) {
    e->SetVisible(0);
    e->Animate();
    e->Update();
  }
}

// From the model file's data, never from the entity: the answer reaches the
// game state and must be the same on every peer.
bool CViewVisualService::HasAnimation(const CObjectVisual* v) {
  const CModelData* data = v->pEntity ? ModelDataOfDesc(v->pModel) : nullptr;
  return data && data->hasFrameStates;
}

void CViewVisualService::SaveState(CStream* stream, const CObjectVisual* v) {
  uint32_t bits;
  static_assert(sizeof(bits) == sizeof(v->fScale));
  std::memcpy(&bits, &v->fScale, 4);
  stream->WriteU32(bits);
  stream->WriteU32(static_cast<uint32_t>(v->nVariant));
}

void CViewVisualService::LoadState(CStream* stream, CObjectVisual* v) {
  uint32_t bits = 0;
  if (stream->ReadU32(&bits)) std::memcpy(&v->fScale, &bits, 4);
  stream->ReadI32(&v->nVariant);
}

const CModelDesc* CViewVisualService::FindModel(const char* modelFile) {
  int32_t variant = -1;
  const std::string file = ResolveModelFile(modelFile, &variant);
  if (!GetModelData(file, nullptr)) GetModelDataForName(modelFile);
  return GetModelDescForFile(file);
}

void InstallObjectVisuals() {
  CGameServices services = GetGameServices();
  services.visual = &object_visual::g_Service;
  SetGameServices(services);
}

void AddObjectVisualsToLevel() {
  if (!LevelGetCurrent()) return;
  MeshEntityPool().ForEach([](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (e->m_owner) e->AddToLevel();
  });
}

void UpdateObjectVisuals() {
  MeshEntityPool().ForEach([](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (e->m_object && !e->GetParent()) e->Follow(*e->m_object);
  });
}

void DetachAllVisualOwners() {
  MeshEntityPool().ForEach([](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    e->m_owner = nullptr;
    e->m_object = nullptr;
  });
}

void ReleaseKeptModels() {
  // Only models the manager still holds: a manager shut down (device gone)
  // has deleted the others already.
  const std::vector<c_GEOM_OBJECT*>& live = c_OBJECT_MANAGER::Models();
  for (c_GEOM_OBJECT* m : object_visual::KeptModels())
    if (std::find(live.begin(), live.end(), m) != live.end()) c_OBJECT_MANAGER::ReleaseModel(m);
  object_visual::KeptModels().clear();
}
