#include "view/object_visual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "engine/Misc/error.h"
#include "game/objects/class_id.h"
#include "game/objects/game_object.h"
#include "game/objects/model_desc.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/model_data.h"
#include "view/model_file.h"
#include "view/picking.h"

namespace object_visual {

// pEntity holds a c_ENTITY: a mesh entity, or a particle entity when the
// visual's file is an effect (bParticle).
c_ENTITY* Base(const CObjectVisual* v) { return static_cast<c_ENTITY*>(v->pEntity); }
CVisualMeshEntity* Entity(const CObjectVisual* v) {
  return v->bParticle ? nullptr : static_cast<CVisualMeshEntity*>(Base(v));
}
CVisualParticleEntity* Particle(const CObjectVisual* v) {
  return v->bParticle ? static_cast<CVisualParticleEntity*>(Base(v)) : nullptr;
}

// The model text of an effect record (a record whose value 1 names the
// effect file), or null.
const char* EffectName(int32_t id) {
  const CParamRecord* r = id > 0 ? GetParamRecord(static_cast<ParamID>(id)) : nullptr;
  return r ? r->GetString(1) : nullptr;
}

// Shots show effects the game does not keep: a flash where they leave the
// muzzle (the shooter's weapon's muzzle effect, value 44) and a blast where
// they end (the shot's impact effect, value 48, else 49). Only the view
// plays them, so no peer's state depends on what it drew.
struct ShotEffects {
  std::string start, end;
};
std::vector<std::pair<const void*, ShotEffects>>& Shots() {
  static std::vector<std::pair<const void*, ShotEffects>> shots;
  return shots;
}
ShotEffects* ShotOf(const void* entity) {
  for (auto& [e, fx] : Shots())
    if (e == entity) return &fx;
  return nullptr;
}
void ForgetShot(const void* entity) {
  auto& shots = Shots();
  for (size_t i = 0; i < shots.size(); ++i)
    if (shots[i].first == entity) {
      shots.erase(shots.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}
void NoteShot(const void* entity, const CStoreable* object) {
  if (!object || !IsClassOf(object->GetClassID(), CLASS_MISSILE)) return;
  ShotEffects fx;
  const char* end = EffectName(object->RecordInt(RV_MISSILE_OBJECT_HIT_EFFECT));
  if (!end) end = EffectName(object->RecordInt(RV_MISSILE_GROUND_HIT_EFFECT));
  if (end) fx.end = end;
  Shots().push_back({entity, fx});
}
// A muzzle flash stays on the barrel it left: it hangs on the weapon's
// "BULLET1" point and moves and turns with the weapon while it plays.
void HangOnMuzzle(CVisualParticleEntity* flash, const CGameObject& weapon) {
  constexpr int32_t kBullet1 = 12;
  CVisualMeshEntity* carrier = Entity(&weapon.m_Visual);
  const CModelData* data = carrier ? ModelDataOfDesc(weapon.m_Visual.pModel) : nullptr;
  if (!data || !data->mountPoints.IsPresent(kBullet1)) return;
  flash->SetPositionRad(Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  flash->AttachTo(carrier, data->mountPoints.entries[kBullet1].frame);
  flash->FollowCarrier();
}

// At the shot's first placement: the shooter's weapon is known by then.
void StartShot(const void* entity, const CStoreable& object) {
  ShotEffects* fx = ShotOf(entity);
  if (!fx) return;
  CStoreable* shooter = const_cast<CStoreable&>(object).GetShooter();
  auto* active = shooter && IsClassOf(shooter->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(shooter) : nullptr;
  const CGameObject* weapon = active ? active->GetFirstCannon() : nullptr;
  if (const char* flash = weapon ? EffectName(weapon->RecordInt(RV_CANNON_MUZZLE_EFFECT)) : nullptr)
    if (CVisualParticleEntity* e = PlayFreeEffect(flash, object.m_Pos, object.m_Dir)) HangOnMuzzle(e, *weapon);
}
void EndShot(const void* entity, const CPosition& at, const CDirection& dir, bool placed) {
  if (ShotEffects* fx = ShotOf(entity); fx && placed && !fx->end.empty()) PlayFreeEffect(fx->end.c_str(), at, dir);
  ForgetShot(entity);
}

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

// Particle instances read with saved visuals, each waiting for its visual's
// model (the owner's load makes it right after reading the state).
std::vector<std::pair<const CObjectVisual*, c_PARTICLE_INSTANCE*>>& Pending() {
  static std::vector<std::pair<const CObjectVisual*, c_PARTICLE_INSTANCE*>> pending;
  return pending;
}
c_PARTICLE_INSTANCE* TakePending(const CObjectVisual* v) {
  auto& pending = Pending();
  for (size_t i = 0; i < pending.size(); ++i)
    if (pending[i].first == v) {
      c_PARTICLE_INSTANCE* instance = pending[i].second;
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      return instance;
    }
  return nullptr;
}
void DropPending(const CObjectVisual* v) { delete TakePending(v); }

// An endless effect without beams starts again when its game is loaded
// instead of being saved.
bool SavesInstance(const c_PARTICLE_INSTANCE* instance) {
  if (!instance || !instance->Effect) return false;
  if (!instance->Endless) return true;
  for (const auto& type : instance->Effect->ParticleTypes)
    if (type && type->Kind == PARTICLE_KIND_BEAM) return true;
  return false;
}

// The saved record of an instance: its bytes follow their count, so readers
// that do not play effects skip it.
std::vector<uint8_t> InstanceRecord(const c_PARTICLE_INSTANCE& instance) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream m(&block, &size, STREAM_WRITE | STREAM_NO_HEADER, 0, 0);
    SaveInstance(&m, instance);
    m.Close();
  }
  std::vector<uint8_t> bytes(block, block + size);
  MemFree(block);
  return bytes;
}

// Reads `size` bytes in chunks, so a damaged count allocates no more than
// the stream holds; false when it ends early.
bool ReadRecord(CStream* stream, uint32_t size, std::vector<uint8_t>* out) {
  out->clear();
  uint8_t chunk[4096];
  while (size > 0) {
    const uint32_t want = size < sizeof chunk ? size : static_cast<uint32_t>(sizeof chunk);
    uint32_t got = 0;
    stream->ReadCount(chunk, want, &got);
    if (got != want) return false;
    out->insert(out->end(), chunk, chunk + want);
    size -= want;
  }
  return true;
}

c_PARTICLE_INSTANCE* InstanceFromRecord(std::vector<uint8_t>& record) {
  uint8_t* block = record.data();
  uint32_t size = static_cast<uint32_t>(record.size());
  c_PARTICLE_INSTANCE* instance = ParticleInstanceAlloc();
  if (!instance) return nullptr;
  int ok = 0;
  {
    CMemoryStream m(&block, &size, STREAM_READ | STREAM_NO_HEADER, -1, 0);
    ok = LoadInstance(&m, *instance);
    m.Close();
  }
  if (ok) return instance;
  delete instance;
  return nullptr;
}

// Lit particles (smoke, trails) take the level's sun.
int LevelSunColours(float* ambient, float* diffuse) {
  c_LEVEL* level = LevelGetCurrent();
  c_LEVEL_ATMOSPHERE* a = level ? level->GetAtmosphere() : nullptr;
  if (!a) return 0;
  const c_VECTOR4 am = a->GetSunAmbient(), di = a->GetSunDiffuse();
  const float av[4] = {am.x, am.y, am.z, am.w}, dv[4] = {di.x, di.y, di.z, di.w};
  for (int i = 0; i < 4; ++i) ambient[i] = av[i], diffuse[i] = dv[i];
  return 1;
}

// Ring particles lie on the active world's surface (map units, height 0 is
// 4096, as the objects' positions).
void WorldGroundHeight(uint16_t* point, int32_t) {
  CWorld* w = CGame::m_pActiveWorld;
  const int32_t x = point[0], y = point[1];
  if (!w || (x >> 8) >= w->GetWidthInCells() || (y >> 8) >= w->GetHeightInCells()) return;
  point[2] = static_cast<uint16_t>(std::clamp(w->GetSurfaceHeight(x, y), 0, 65535));
}

// A particle lives while it stays over the world and above its surface
// (x, y in cells, z in map units).
int WorldGroundTest(int32_t x, int32_t y, int32_t z) {
  CWorld* w = CGame::m_pActiveWorld;
  if (!w) return z > 0;
  if (x < 0 || y < 0 || x >= w->GetWidthInCells() || y >= w->GetHeightInCells()) return 0;
  return z > w->GetSurfaceHeight(x * 256 + 128, y * 256 + 128) ? 1 : 0;
}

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
  block->used[index] = true;
  return block->memory + static_cast<size_t>(index) * m_slotSize;
}

void CEntityPool::Free(void* memory) {
  auto* p = static_cast<unsigned char*>(memory);
  for (Block& b : m_blocks)
    if (p >= b.memory && p < b.memory + m_slotSize * kBlockSlots) {
      const auto index = static_cast<uint16_t>(static_cast<size_t>(p - b.memory) / m_slotSize);
      b.freeStack[b.freeCount++] = index;
      b.used[index] = false;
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

CEntityPool& ParticleEntityPool() {
  static CEntityPool* pool = new CEntityPool(sizeof(CVisualParticleEntity));
  return *pool;
}

void* CVisualParticleEntity::operator new(size_t) {
  void* p = ParticleEntityPool().Allocate();
  if (!p) throw std::bad_alloc();
  return p;
}

void CVisualParticleEntity::operator delete(void* memory) { ParticleEntityPool().Free(memory); }

void CVisualParticleEntity::PlaceAt(const CPosition& p, const CDirection& d) {
  if (Instance) {
    // The instance works in map units with the height biased by 4096, as
    // the object's position is.
    Instance->Position[0] = p.x, Instance->Position[1] = p.y, Instance->Position[2] = p.z;
    Instance->Rotation[0] = d.heading, Instance->Rotation[1] = d.pitch, Instance->Rotation[2] = d.roll;
    // An effect holder's particles lie in the world: they move with it and
    // take the ground's height inside the active world's map.
    if (Instance->IsRing()) {
      const uint16_t point[3] = {p.x, p.y, p.z};
      // The playing area, else the whole map (cells).
      CRect32 map{0, 0, 0, 0};
      if (CWorld* w = CGame::m_pActiveWorld; w && !w->GetGameRect(&map))
        map = CRect32{0, 0, w->GetWidthInCells(), w->GetHeightInCells()};
      const int32_t area[4] = {map.left, map.top, map.right, map.bottom};
      static_cast<CVisualEffectHolder*>(Instance)->MoveRing(point, 64, area, 0);
    }
  }
  PlaceEntity(this, p, d);
}

void CVisualParticleEntity::Follow(const CStoreable& object) {
  if (m_placed && object.m_Pos == m_lastPosition && object.m_Dir == m_lastDirection) return;
  const bool first = !m_placed;
  m_placed = true;
  m_lastPosition = object.m_Pos;
  m_lastDirection = object.m_Dir;
  PlaceAt(object.m_Pos, object.m_Dir);
  if (first) object_visual::StartShot(this, object);
}

bool CVisualParticleEntity::Step() { return Instance && Instance->Effect && Instance->Update(nullptr, nullptr) != 0; }

CVisualParticleEntity* PlayFreeEffect(const char* name, const CPosition& position, const CDirection& direction) {
  int32_t variant = -1;
  const std::string file = ResolveModelFile(name, &variant);
  if (!IsParticleName(file.c_str())) return nullptr;
  auto* e = new CVisualParticleEntity(file.c_str());
  if (!e->Instance || !e->Instance->Effect) {
    delete e;
    return nullptr;
  }
  e->m_free = true;
  e->PlaceAt(position, direction);
  if (LevelGetCurrent()) e->AddToLevel();
  return e;
}

int32_t FreeEffectCount() {
  int32_t n = 0;
  ParticleEntityPool().ForEach([&](void* slot) { n += static_cast<CVisualParticleEntity*>(slot)->m_free ? 1 : 0; });
  return n;
}

bool CopyParticleInstance(CObjectVisual* v, const c_PARTICLE_INSTANCE* source) {
  CVisualParticleEntity* e = object_visual::Particle(v);
  if (!e || !source) return false;
  if (source == e->Instance) return true;
  c_PARTICLE_INSTANCE* copy = ParticleInstanceAlloc();
  if (!copy) return false;
  copy->Assign(*source);
  // The entity owned the instance it showed and nothing else holds it.
  delete e->Instance;
  e->Instance = copy;
  return true;
}

namespace object_visual {
uint32_t g_meshEntityChanges = 0;
}  // namespace object_visual

uint32_t MeshEntityChangeCount() { return object_visual::g_meshEntityChanges; }

void* CVisualMeshEntity::operator new(size_t) {
  void* p = MeshEntityPool().Allocate();
  if (!p) throw std::bad_alloc();
  ++object_visual::g_meshEntityChanges;
  return p;
}

void CVisualMeshEntity::Follow(const CStoreable& object) {
  const CPosition& p = object.m_Pos;
  const CDirection& d = object.m_Dir;
  if (m_placed && p == m_lastPosition && d == m_lastDirection)
    return;
  const bool first = !m_placed;
  m_placed = true;
  m_lastPosition = p;
  m_lastDirection = d;
  PlaceEntity(this, p, d);
  if (first) object_visual::StartShot(this, object);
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

void CVisualMeshEntity::operator delete(void* memory) {
  ++object_visual::g_meshEntityChanges;
  MeshEntityPool().Free(memory);
}

// --- the service -----------------------------------------------------------------

void CViewVisualService::CreateModel(CObjectVisual* v, const char* modelFile, int32_t, IDrawCallback* callback) {
  static const bool kColoursLoaded = CGameObject::LoadSideColors() != 0;
  (void)kColoursLoaded;
  // A particle instance read with the visual's saved state continues.
  c_PARTICLE_INSTANCE* saved = object_visual::TakePending(v);
  DestroyModel(v);
  const std::string file = ResolveModelFile(modelFile, &v->nVariant);
  const auto* object = dynamic_cast<const CStoreable*>(callback);
  if (IsParticleName(file.c_str())) {
    c_PARTICLE_EFFECT* effect = saved ? ParticleEffectLoad(file.c_str()) : nullptr;
    CVisualParticleEntity* entity = nullptr;
    if (effect) {
      saved->Rebind(effect);
      ParticleEffectRelease(effect);
      entity = new CVisualParticleEntity(saved);
    } else {
      delete saved;
      entity = new CVisualParticleEntity(file.c_str());
    }
    entity->m_file = file;
    v->bParticle = true;
    v->pModel = GetParticleModelDesc(file, entity->Instance ? entity->Instance->Effect : nullptr);
    entity->m_owner = callback;
    entity->m_object = object;
    object_visual::NoteShot(entity, object);
    v->pEntity = static_cast<c_ENTITY*>(entity);
    if (LevelGetCurrent()) entity->AddToLevel();
    return;
  }
  delete saved;  // the name is no effect any more
  v->bParticle = false;
  auto* entity = new CVisualMeshEntity(file.c_str(), 0);
  entity->m_file = file;
  object_visual::KeepModel(entity);
  GetModelData(file, entity);
  v->pModel = GetModelDescForFile(file);
  entity->m_owner = callback;
  entity->m_object = object;
  object_visual::NoteShot(entity, object);
  if (float s; ScaleFromName(modelFile, &s)) {
    v->fScale = s;
    entity->SetScale(Vec4(s, s, s, 1.0f));
  }
  v->pEntity = static_cast<c_ENTITY*>(entity);
  if (LevelGetCurrent()) entity->AddToLevel();
}

bool EffectHolderFits(const c_PARTICLE_EFFECT* effect) {
  if (!effect) return false;
  for (int32_t t = 0; t < static_cast<int32_t>(effect->Tracks.size()); ++t) {
    if (!effect->IsTrackUsable(t)) continue;
    const int32_t type = effect->Tracks[static_cast<size_t>(t)]->TypeIndex;
    return type >= 0 && type < static_cast<int32_t>(effect->ParticleTypes.size()) &&
           effect->ParticleTypes[static_cast<size_t>(type)]->Kind == PARTICLE_KIND_CHAIN;
  }
  return false;
}

void CreateWithEffectHolder(CObjectVisual* v, const char* name, int32_t parameter, IDrawCallback* owner) {
  CViewVisualService& service = object_visual::g_Service;
  service.DestroyModel(v);
  const std::string file = ResolveModelFile(name, &v->nVariant);
  c_PARTICLE_EFFECT* effect = IsParticleName(file.c_str()) ? ParticleEffectLoad(file.c_str()) : nullptr;
  if (!EffectHolderFits(effect)) {
    if (effect) ParticleEffectRelease(effect);
    service.CreateModel(v, name, 0, owner);
    return;
  }
  CVisualEffectHolder* holder = ParticleRingInstanceAlloc();
  holder->StartRing(effect, parameter);
  // The entity owns the holder and deletes it with itself.
  auto* entity = new CVisualParticleEntity(holder);
  ParticleEffectRelease(effect);
  entity->m_file = file;
  entity->m_owner = owner;
  entity->m_object = dynamic_cast<const CStoreable*>(owner);
  v->bParticle = true;
  v->fScale = 1.0f;
  v->pModel = GetParticleModelDesc(file, holder->Effect);
  v->pEntity = static_cast<c_ENTITY*>(entity);
  if (LevelGetCurrent()) entity->AddToLevel();
}

void CViewVisualService::DestroyModel(CObjectVisual* v) {
  object_visual::DropPending(v);
  if (CVisualMeshEntity* e = object_visual::Entity(v)) {
    object_visual::EndShot(e, e->m_lastPosition, e->m_lastDirection, e->m_placed);
    delete e;
  } else if (CVisualParticleEntity* p = object_visual::Particle(v)) {
    object_visual::EndShot(p, p->m_lastPosition, p->m_lastDirection, p->m_placed);
    // An effect holder's ring never ends by itself: it goes at once.
    if (!p->m_detached && p->Instance && p->Instance->Effect && p->Instance->HasParticles() &&
        !p->Instance->IsRing()) {
      // What the effect has emitted plays out (a trail behind a shot):
      // the view takes the entity over; it emits no more.
      p->Instance->Finish();
      p->m_owner = nullptr;
      p->m_object = nullptr;
      p->m_free = true;
    } else {
      delete p;
    }
  }
  v->pEntity = nullptr;
  v->pModel = nullptr;
  v->bParticle = false;
}

bool CViewVisualService::HasRunOut(const CObjectVisual* v) {
  if (CVisualParticleEntity* p = object_visual::Particle(v)) return !p->Instance || !p->Instance->Effect;
  CVisualMeshEntity* e = object_visual::Entity(v);
  return !e || !e->GetModelInstance();
}

void CViewVisualService::RemoveFromScene(CObjectVisual* v) {
  if (c_ENTITY* e = object_visual::Base(v)) e->RemoveFromLevel();
}

void CViewVisualService::SetModelVisible(CObjectVisual* v, bool on) {
  if (c_ENTITY* e = object_visual::Base(v)) e->SetVisible(on ? 1 : 0);
}

void CViewVisualService::SetEntityVisible(CObjectVisual* v, bool on) { SetModelVisible(v, on); }

void CViewVisualService::SetAnimationValue(CObjectVisual* v, float value) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetAnimationTime(value);
}

void CViewVisualService::SetModelAnimated(CObjectVisual* v, bool on) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetAttachmentsActive(on ? 1 : 0);
}

void CViewVisualService::SetSideColor(CObjectVisual* v, uint32_t color) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetSideColour(color);
}

// The damage look (0 intact to 1 destroyed) is the entity's destruction
// factor, which the effects of its materials read.
void CViewVisualService::SetDamageLook(CObjectVisual* v, float amount, int32_t) {
  const float a = amount > 0.0f ? (amount < 1.0f ? amount : 1.0f) : 0.0f;  // NaN counts as intact
  if (c_ENTITY* e = object_visual::Base(v)) e->SetDestructionFactor(a);
}

bool CViewVisualService::HasParent(const CObjectVisual* v) {
  CVisualMeshEntity* e = object_visual::Entity(v);
  return e && e->GetParent();
}

void CViewVisualService::SetLocalPosition(CObjectVisual* v, float x, float y, float z, float w) {
  if (CVisualMeshEntity* e = object_visual::Entity(v)) e->SetPositionRad(Vec4(x, y, z, w));
}

void CViewVisualService::SetRotation(CObjectVisual* v, float heading, float pitch, float roll) {
  CVisualMeshEntity* e = object_visual::Entity(v);
  if (!e) return;
  // A weapon model with posed barrels lifts its barrels (the barrel angle
  // raises +y for positive angles) and keeps its body level, so the shots
  // leave where the barrel points of its model data are.
  bool barrels = false;
  for (int32_t b = 0; v->pModel && b < kBarrelCount; ++b) barrels = barrels || !v->pModel->barrelPoints[b].empty();
  if (barrels) {
    e->SetRotationRad(heading, 0.0f, roll);
    e->SetBarrelAngle(-pitch);
    return;
  }
  e->SetRotationRad(heading, pitch, roll);
}

void CViewVisualService::AttachToMountPoint(CObjectVisual* v, CObjectVisual* carrier, int32_t mountIndex) {
  c_ENTITY* e = object_visual::Base(v);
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
    NotePickBoxesMoved();
  }
}

// From the model file's data, never from the entity: the answer reaches the
// game state and must be the same on every peer.
bool CViewVisualService::HasAnimation(const CObjectVisual* v) {
  const CModelData* data = v->pEntity ? ModelDataOfDesc(v->pModel) : nullptr;
  return data && data->hasFrameStates;
}

// A particle visual's instance (its count of bytes, then the record; 0 for
// none), then scale and variant.
void CViewVisualService::SaveState(CStream* stream, const CObjectVisual* v) {
  const CVisualParticleEntity* p = object_visual::Particle(v);
  if (p && object_visual::SavesInstance(p->Instance)) {
    const std::vector<uint8_t> record = object_visual::InstanceRecord(*p->Instance);
    stream->WriteU32(static_cast<uint32_t>(record.size()));
    stream->Write(record.data(), static_cast<uint32_t>(record.size()));
  } else {
    stream->WriteU32(0);
  }
  uint32_t bits;
  static_assert(sizeof(bits) == sizeof(v->fScale));
  std::memcpy(&bits, &v->fScale, 4);
  stream->WriteU32(bits);
  stream->WriteU32(static_cast<uint32_t>(v->nVariant));
}

void CViewVisualService::LoadState(CStream* stream, CObjectVisual* v) {
  object_visual::DropPending(v);
  uint32_t size = 0;
  stream->ReadU32(&size);
  if (size > 0) {
    std::vector<uint8_t> record;
    c_PARTICLE_INSTANCE* instance = nullptr;
    if (object_visual::ReadRecord(stream, size, &record)) instance = object_visual::InstanceFromRecord(record);
    if (instance)
      object_visual::Pending().push_back({v, instance});
    else
      LogWarning("Damaged particle state of a saved visual");
  }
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

void InstallParticleGround() {
  ParticleSetGroundHeight(object_visual::WorldGroundHeight);
  ParticleSetGroundTest(object_visual::WorldGroundTest);
}

void InstallObjectVisuals() {
  CGameServices services = GetGameServices();
  services.visual = &object_visual::g_Service;
  SetGameServices(services);
  SessionHooks hooks = GetSessionHooks();
  hooks.detachVisualOwners = DetachAllVisualOwners;
  SetSessionHooks(hooks);
  ParticleSetSunColours(object_visual::LevelSunColours);
  InstallParticleGround();
  // The record-name maps follow the parameter database.
  InitModelNameMaps();
  AddParamDatabaseHooks(BuildRecordNameMaps, ClearRecordNameMaps);
  BuildRecordNameMaps();
}

void AddObjectVisualsToLevel() {
  if (!LevelGetCurrent()) return;
  MeshEntityPool().ForEach([](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (e->m_owner) e->AddToLevel();
  });
  ParticleEntityPool().ForEach([](void* slot) {
    auto* e = static_cast<CVisualParticleEntity*>(slot);
    if (e->m_owner || e->m_free) e->AddToLevel();
  });
}

// An effect hung on a carrier's mount point plays where the point is now,
// turned as the point's frame (its +y is the model's forward). Pitch and
// roll stay what the effect started with.
void CVisualParticleEntity::FollowCarrier() {
  UpdateParentTransform();
  if (!Instance) return;
  const c_MATRIX world = EntityMatrixProduct(GetLocalMatrix(), GetParentTransform());
  // World units (24 a cell) to map units; height 0 is 4096.
  Instance->Position[0] = static_cast<int32_t>(std::lround(world.m[3][0] * 64.0 / 6.0));
  Instance->Position[1] = static_cast<int32_t>(std::lround(world.m[3][1] * 64.0 / 6.0));
  Instance->Position[2] = static_cast<int32_t>(std::lround(world.m[3][2] / 0.09375)) + 4096;
  const double turn = std::atan2(world.m[1][0], world.m[1][1]) * 128.0 / 3.14159265358979323846;
  Instance->Rotation[0] = static_cast<uint8_t>(static_cast<int32_t>(std::lround(turn)) & 0xFF);
}

void UpdateObjectVisuals() {
  MeshEntityPool().ForEach([](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (e->m_object && !e->GetParent()) e->Follow(*e->m_object);
  });
  // Effects step with the game's ticks (a paused game holds them), at most
  // three a frame.
  static uint32_t lastTick = 0;
  const uint32_t tick = GetGameServices().session->GetGameTick();
  const uint32_t steps = tick < lastTick ? 0 : std::min<uint32_t>(tick - lastTick, 3);
  lastTick = tick;
  std::vector<CVisualParticleEntity*> ended;
  ParticleEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualParticleEntity*>(slot);
    if (e->GetParent())
      e->FollowCarrier();
    else if (e->m_object)
      e->Follow(*e->m_object);
    bool going = true;
    for (uint32_t k = 0; k < steps && going; ++k) going = e->Step();
    if (e->m_free && (!going || !e->Instance || !e->Instance->Effect)) ended.push_back(e);
  });
  for (CVisualParticleEntity* e : ended) delete e;
}

void DetachAllVisualOwners() {
  ++object_visual::g_meshEntityChanges;
  MeshEntityPool().ForEach([](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    e->m_owner = nullptr;
    e->m_object = nullptr;
  });
  // The view's own effects end with the game; so do the trails of the
  // shots the game's teardown removes after this.
  std::vector<CVisualParticleEntity*> free;
  ParticleEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualParticleEntity*>(slot);
    e->m_owner = nullptr;
    e->m_object = nullptr;
    e->m_detached = true;
    if (e->m_free) free.push_back(e);
  });
  for (CVisualParticleEntity* e : free) delete e;
  object_visual::Shots().clear();
  for (auto& [v, instance] : object_visual::Pending()) delete instance;
  object_visual::Pending().clear();
}

int32_t PendingSavedInstanceCount() { return static_cast<int32_t>(object_visual::Pending().size()); }

int32_t ReleaseAllVisualResources(int32_t recreate) {
  int32_t n = 0;
  c_LEVEL* level = LevelGetCurrent();
  MeshEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualMeshEntity*>(slot);
    if (!e->m_owner) return;
    if (!recreate && e->GetModelInstance()) {
      e->m_wasRegistered = e->IsRegistered() != 0;
      e->RemoveFromLevel();
      e->ReleaseModelInstance();
      e->m_released = true;
      ++n;
    } else if (recreate && e->m_released) {
      e->ReloadModelInstance(e->m_file.c_str(), 0);
      e->m_released = false;
      if (e->m_wasRegistered && level) e->AddToLevel();
      ++n;
    }
  });
  ParticleEntityPool().ForEach([&](void* slot) {
    auto* e = static_cast<CVisualParticleEntity*>(slot);
    if (!e->m_owner || !e->Instance) return;
    if (!recreate && e->Instance->Effect) {
      e->m_wasRegistered = e->IsRegistered() != 0;
      e->RemoveFromLevel();
      e->Instance->ReleaseEffect();
      e->m_released = true;
      ++n;
    } else if (recreate && e->m_released) {
      // The instance keeps its state; its emitters find their records again.
      if (c_PARTICLE_EFFECT* effect = ParticleEffectLoad(e->m_file.c_str())) {
        e->Instance->Rebind(effect);
        ParticleEffectRelease(effect);
      }
      e->m_released = false;
      if (e->m_wasRegistered && level) e->AddToLevel();
      ++n;
    }
  });
  return n;
}

void ReleaseKeptModels() {
  // Only models the manager still holds: a manager shut down (device gone)
  // has deleted the others already.
  const std::vector<c_GEOM_OBJECT*>& live = c_OBJECT_MANAGER::Models();
  for (c_GEOM_OBJECT* m : object_visual::KeptModels())
    if (std::find(live.begin(), live.end(), m) != live.end()) c_OBJECT_MANAGER::ReleaseModel(m);
  object_visual::KeptModels().clear();
}
