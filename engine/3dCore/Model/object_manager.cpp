/*
 * Keeps the program's model data in one global manager with four lists: models, key files, skin
 * data and vertex pools. Loaded data is looked up by path, counted per user, and deleted when its
 * last reference is released. Init has to run before anything is created or loaded; most calls
 * report an error and give up without a manager. Vertex buffers are shared: AllocateVertices cuts
 * ranges of whole slots out of large pools, and c_VERTEX_RANGE::Free gives them back. The install
 * functions at the end connect all this to the entity factory and the device layer through
 * function pointers.
 */
#include "engine/3dCore/Model/object_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Model/bones.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/keyframed_model.h"
#include "engine/3dCore/Model/model_render.h"
#include "engine/3dCore/Model/skin_model.h"
#include "engine/3dCore/Model/standard_model.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9.h"

namespace object_manager {

// The lists hold raw pointers and own what they point to. An entry must leave its list before or
// together with its deletion, because lookups read through the pointers.
struct Manager {
  std::vector<c_GEOM_OBJECT*> models;
  std::vector<c_BONES_BASE*> keyFiles;
  std::vector<c_SKIN_DATA*> skinData;
  std::vector<c_VERTEX_POOL*> pools;
};

// Null before Init and after Shutdown, which is how the rest of the code tells whether the manager
// exists.
Manager* g_manager = nullptr;

bool Check() {
  if (g_manager) return true;
  ReportError(nullptr);
  return false;
}

// The list accessors return references, so without a manager they need real empty lists to refer
// to.
const std::vector<c_GEOM_OBJECT*> kNoModels;
const std::vector<c_BONES_BASE*> kNoKeys;
const std::vector<c_SKIN_DATA*> kNoSkins;
const std::vector<c_VERTEX_POOL*> kNoPools;

// Both callers pass a pool whose range list is already empty. The pool is taken off the manager's
// list before it is deleted, so no later search meets it.
void DestroyPool(c_VERTEX_POOL* pool) {
  if (!pool->ranges.empty()) ReportError(nullptr);
  if (pool->buffer) pool->buffer->Release();
  if (g_manager) {
    auto& pools = g_manager->pools;
    pools.erase(std::remove(pools.begin(), pools.end(), pool), pools.end());
  }
  delete pool;
}

}  // namespace object_manager

using object_manager::g_manager;

// Counts consecutive free slots and starts again at each used one. With slots used, free, free,
// used and n = 2, the count reaches 2 at k = 1 + 1, and 2 - 2 + 1 gives slot 1. n must be at least
// 1, which AllocateVertices ensures by refusing empty requests.
int32_t c_VERTEX_POOL::FindRun(int32_t n) const {
  int32_t run = 0;
  for (int32_t k = 0; k < VERTEX_POOL_SLOTS; ++k) {
    run = slots[k] ? 0 : run + 1;
    if (run == n) return k - n + 1;
  }
  return -1;
}

// The locked flag belongs to the pool, so only one range of a pool can be locked at a time; Unlock
// must come before a neighbour's Lock.
uint8_t* c_VERTEX_RANGE::Lock() {
  if (!pool || pool->locked) {
    ReportError(nullptr);
    return nullptr;
  }
  if (!pool->buffer) return nullptr;
  void* data = nullptr;
  // Offset and size 0 lock the whole buffer, so the range's own start is added below: stride 32
  // and first 256 give byte 8192.
  if (FAILED(pool->buffer->Lock(0, 0, &data, 0)) || !data) {
    ReportError("Cannot lock vertex buffer !");
    return nullptr;
  }
  // Set only once the lock has succeeded, so a failed attempt leaves the pool open for another
  // try.
  pool->locked = 1;
  return static_cast<uint8_t*>(data) + static_cast<size_t>(pool->stride) * static_cast<size_t>(first);
}

void c_VERTEX_RANGE::Unlock() {
  if (!pool || !pool->locked) {
    ReportError(nullptr);
    return;
  }
  pool->locked = 0;
  pool->buffer->Unlock();
}

IDirect3DVertexBuffer9* c_VERTEX_RANGE::GetPoolBuffer() const { return pool ? pool->buffer : nullptr; }

// Calling it again does nothing, since pool is null after the first time. When the last range
// goes, the pool and its buffer go too.
void c_VERTEX_RANGE::Free() {
  c_VERTEX_POOL* p = pool;
  if (!p) return;
  auto it = std::find(p->ranges.begin(), p->ranges.end(), this);
  if (it == p->ranges.end()) {
    ReportError(nullptr);
    return;
  }
  p->ranges.erase(it);
  // The same rounding as in AllocateVertices, so exactly the slots taken are cleared: 300 vertices
  // starting at 256 free slots 2, 3 and 4.
  const int32_t n = (count + VERTEX_POOL_SLOT - 1) / VERTEX_POOL_SLOT;
  for (int32_t k = 0; k < n; ++k) p->slots[first / VERTEX_POOL_SLOT + k] = 0;
  p->freeVertices += count;
  pool = nullptr;
  if (p->ranges.empty()) object_manager::DestroyPool(p);
}

namespace c_OBJECT_MANAGER {

void Init() {
  // A second Init therefore drops all earlier data and starts from empty lists.
  Shutdown();
  g_manager = new object_manager::Manager();
  c_FRAME_STATE_MANAGER::Init();
}

void Shutdown() {
  if (!g_manager) return;
  // Every remaining model goes, whatever its count; then the shared data.
  std::vector<c_GEOM_OBJECT*> models;
  // The list is swapped out first, so destructors that reach the manager cannot change the vector
  // being walked. Models go while the key files and skin data are still listed, so shared data can
  // still be handed back.
  models.swap(g_manager->models);
  for (c_GEOM_OBJECT* m : models) delete m;
  // Mesh views are tied to mesh addresses, which later meshes may reuse, so they are dropped once
  // the models are gone.
  ModelForgetMeshViews();
  std::vector<c_BONES_BASE*> keys;
  keys.swap(g_manager->keyFiles);
  for (c_BONES_BASE* k : keys) delete k;
  std::vector<c_SKIN_DATA*> skins;
  skins.swap(g_manager->skinData);
  for (c_SKIN_DATA* s : skins) delete s;
  c_FRAME_STATE_MANAGER::Shutdown();
  while (!g_manager->pools.empty()) {
    c_VERTEX_POOL* pool = g_manager->pools.front();
    if (pool->ranges.empty()) {
      object_manager::DestroyPool(pool);
      continue;
    }
    // Ranges still owned by meshes are detached; the pool goes with its last one.
    while (!pool->ranges.empty()) pool->ranges.back()->Free();
  }
  delete g_manager;
  g_manager = nullptr;
}

bool Exists() { return g_manager != nullptr; }

// Touches neither the cache nor the manager; the caller owns the result.
c_GEOM_OBJECT* LoadModel(const char* path, int32_t skinOption) {
  if (!path) return nullptr;
  c_GEOM_OBJECT* model = nullptr;
  if (EndsWithNoCase(path, ".std"))
    model = new c_STANDARD_MODEL(path);
  else if (EndsWithNoCase(path, ".skn"))
    model = new c_SKIN(path, skinOption);
  else if (EndsWithNoCase(path, ".kfr"))
    model = new c_KEYFRAMED_OBJECT(path);
  else {
    ReportError("Unknown model type [%s] !", path);
    return nullptr;
  }
  // A constructor cannot return a failure, so the outcome is asked for afterwards.
  if (!model->IsLoaded()) {
    ReportError("Model [%s] not loaded !", path);
    delete model;
    return nullptr;
  }
  return model;
}

// Does not raise the model's count: the instance takes over the caller's reference, which
// ReleaseInstance later gives back.
c_GEOM_INSTANCE* CreateInstanceOf(c_ENTITY* entity, c_GEOM_OBJECT* model) {
  if (!object_manager::Check() || !model) return nullptr;
  // A model listed twice would leave a dangling entry, because ReleaseModel erases only one.
  if (std::find(g_manager->models.begin(), g_manager->models.end(), model) == g_manager->models.end())
    g_manager->models.push_back(model);
  return new c_GEOM_INSTANCE(entity, model, c_FRAME_STATE_MANAGER::Acquire(model->GetFrameStateFile()));
}

// The path is completed before the search, so the cache compares full paths. On a hit the model
// loaded earlier is shared whatever skinOption says now; the option counts only on first load.
c_GEOM_INSTANCE* CreateInstance(c_ENTITY* entity, const char* fileName, int32_t skinOption) {
  if (!object_manager::Check() || !fileName) return nullptr;
  char path[512] = "";
  if (EngineSettings::Exists())
    EngineSettings::MakePath(fileName, nullptr, EngineSettings::PATH_MODELS, path);
  else
    std::snprintf(path, sizeof(path), "%s", fileName);
  for (c_GEOM_OBJECT* m : g_manager->models)
    if (m->IsNamed(path)) {
      ++m->m_refCount;
      return new c_GEOM_INSTANCE(entity, m, c_FRAME_STATE_MANAGER::Acquire(m->GetFrameStateFile()));
    }
  c_GEOM_OBJECT* model = LoadModel(path, skinOption);
  if (!model) return nullptr;  // a failed file is neither cached nor instanced
  return CreateInstanceOf(entity, model);
}

void ReleaseModel(c_GEOM_OBJECT* model) {
  if (!object_manager::Check()) return;
  if (g_manager->models.empty() || !model) {
    ReportError(nullptr);
    return;
  }
  // The pointer is looked up before it is read, so one the manager does not know is reported
  // without touching its count.
  auto it = std::find(g_manager->models.begin(), g_manager->models.end(), model);
  if (it == g_manager->models.end()) {
    ReportError(nullptr);
    return;
  }
  if (--model->m_refCount <= 0) {
    g_manager->models.erase(it);
    delete model;
  }
}

void ReleaseInstance(c_GEOM_INSTANCE* instance) {
  if (!object_manager::Check() || !instance) return;
  // Saved because the instance is gone by the time its model is released. The model goes last, so
  // it outlives the instance's destructor.
  c_GEOM_OBJECT* model = instance->m_model;
  if (instance->m_frameState) c_FRAME_STATE_MANAGER::Release(instance->m_frameState);
  instance->m_frameState = nullptr;
  delete instance;
  ReleaseModel(model);
}

c_GEOM_OBJECT* AddRefModel(c_GEOM_OBJECT* model) {
  if (!object_manager::Check()) return model;
  if (!model) {
    ReportError(nullptr);
    return nullptr;
  }
  ++model->m_refCount;
  return model;
}

// Each successful call gives the caller one reference to return through ReleaseKeyFile. A failed
// load is not remembered, so the next call tries the file again.
c_BONES_BASE* GetKeyFile(const char* path) {
  if (!object_manager::Check() || !path) return nullptr;
  for (c_BONES_BASE* k : g_manager->keyFiles)
    if (ComparePaths(k->Name, path) == 0) {
      ++k->RefCount;
      return k;
    }
  auto* keys = new c_BONES_BASE(path);
  if (!keys->IsLoaded()) {
    delete keys;
    return nullptr;
  }
  g_manager->keyFiles.push_back(keys);
  return keys;
}

void ReleaseKeyFile(c_BONES_BASE* keys) {
  if (!object_manager::Check() || !keys) return;
  auto& list = g_manager->keyFiles;
  auto it = std::find(list.begin(), list.end(), keys);
  if (it == list.end()) {
    ReportError(nullptr);
    return;
  }
  if (--keys->RefCount <= 0) {
    list.erase(it);
    delete keys;
  }
}

// When the path is already cached, keys, skinOption and parser are not used; they matter only to
// the call that loads the file.
c_SKIN_DATA* GetSkinData(const char* path, c_BONES_BASE* keys, int32_t skinOption, TexParser* parser) {
  if (!object_manager::Check() || !path) return nullptr;
  for (c_SKIN_DATA* d : g_manager->skinData)
    if (ComparePaths(d->Name, path) == 0) {
      ++d->RefCount;
      return d;
    }
  auto* data = new c_SKIN_DATA(path, keys, skinOption, parser);
  if (!data->IsLoaded()) {
    delete data;
    return nullptr;
  }
  g_manager->skinData.push_back(data);
  return data;
}

void ReleaseSkinData(c_SKIN_DATA* data) {
  if (!object_manager::Check() || !data) return;
  auto& list = g_manager->skinData;
  auto it = std::find(list.begin(), list.end(), data);
  if (it == list.end()) {
    ReportError(nullptr);
    return;
  }
  if (--data->RefCount <= 0) {
    list.erase(it);
    delete data;
  }
}

// Only models are told. The pool buffers are created in D3DPOOL_MANAGED, which Direct3D restores
// by itself after a reset.
void OnLostDevice() {
  if (!object_manager::Check()) return;
  for (c_GEOM_OBJECT* m : g_manager->models) m->OnLostDevice();
}

void OnResetDevice() {
  if (!object_manager::Check()) return;
  for (c_GEOM_OBJECT* m : g_manager->models) m->OnResetDevice();
}

// Takes the first pool with the same format and stride that has a long enough run of free slots,
// and creates a new pool when there is none. The caller owns the returned range and must Free it
// before deleting it.
c_VERTEX_RANGE* AllocateVertices(uint32_t fvf, int32_t stride, int32_t count) {
  if (!object_manager::Check()) return nullptr;
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return nullptr;
  if (count <= 0 || count > VERTEX_POOL_SIZE || stride <= 0) {
    ReportError(nullptr);
    return nullptr;
  }
  // Rounds up to whole slots: 300 vertices take 3 slots of 128. The largest request, 32768, takes
  // all 256 slots of a pool.
  const int32_t n = (count + VERTEX_POOL_SLOT - 1) / VERTEX_POOL_SLOT;
  c_VERTEX_POOL* pool = nullptr;
  int32_t run = -1;
  for (c_VERTEX_POOL* p : g_manager->pools) {
    // freeVertices is only a quick filter: it counts vertices, not slots, and says nothing of
    // gaps, so FindRun has the final word.
    if (p->fvf != fvf || p->stride != stride || p->freeVertices < count) continue;
    run = p->FindRun(n);
    if (run >= 0) {
      pool = p;
      break;
    }
  }
  if (!pool) {
    pool = new c_VERTEX_POOL();
    pool->fvf = fvf;
    pool->stride = stride;
    const UINT bytes = static_cast<UINT>(stride) * VERTEX_POOL_SIZE;
    const HRESULT hr = device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &pool->buffer, nullptr);
    if (FAILED(hr)) {
      if (hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY) ReportError("Cannot create vertex buffer (out of memory) !");
      ReportError("Cannot create vertex buffer with specified size (%i) !", static_cast<int32_t>(bytes));
      delete pool;  // a pool without a buffer is never kept
      return nullptr;
    }
    g_manager->pools.push_back(pool);
    run = 0;
  }
  for (int32_t k = 0; k < n; ++k) pool->slots[run + k] = 1;
  // Lowered by the exact count, not the rounded one; Free adds back the same number.
  pool->freeVertices -= count;
  auto* range = new c_VERTEX_RANGE();
  range->pool = pool;
  range->count = count;
  range->first = run * VERTEX_POOL_SLOT;
  pool->ranges.push_back(range);
  return range;
}

// The header is held back until the first named model, so nothing is printed when there is none.
void ListModels(const char* header) {
  if (!g_manager) return;
  bool first = true;
  for (c_GEOM_OBJECT* m : g_manager->models) {
    if (!m->m_name[0]) continue;
    if (!DebugOutputSink) return;
    if (first && header) DebugOutputSink(header);
    first = false;
    DebugOutputSink(m->m_name);
    DebugOutputSink("\n");
  }
}

// These return the live lists, so creating or releasing objects while looping over one can
// invalidate the loop.
const std::vector<c_GEOM_OBJECT*>& Models() { return g_manager ? g_manager->models : object_manager::kNoModels; }
const std::vector<c_BONES_BASE*>& KeyFiles() { return g_manager ? g_manager->keyFiles : object_manager::kNoKeys; }
const std::vector<c_SKIN_DATA*>& SkinData() { return g_manager ? g_manager->skinData : object_manager::kNoSkins; }
const std::vector<c_VERTEX_POOL*>& Pools() { return g_manager ? g_manager->pools : object_manager::kNoPools; }

// The hooks want functions returning c_MODEL_INSTANCE*, and a function pointer's return type must
// match exactly, so these wrappers do the conversion.
c_MODEL_INSTANCE* FactoryCreate(c_ENTITY* owner, const char* file, int32_t skin) {
  return CreateInstance(owner, file, skin);
}

c_MODEL_INSTANCE* FactoryCreateStamp(c_ENTITY* owner, int32_t columns, int32_t rows, const uint16_t* heights,
                                     int32_t onWater) {
  return CreateGroundStampInstance(owner, columns, rows, heights, onWater);
}

c_MODEL_INSTANCE* FactoryCreateText(c_ENTITY* owner, const char* text, int32_t colour, int32_t font) {
  return CreateTextInstance(owner, text, colour, font);
}

void InstallEntityFactory() {
  g_EntityObjectFactory.createInstance = &FactoryCreate;
  g_EntityObjectFactory.createGroundStamp = &FactoryCreateStamp;
  g_EntityObjectFactory.createText = &FactoryCreateText;
}

void CreateForDevice() {
  Init();
  InstallEntityFactory();
}

// Creates no manager yet; that happens when the device layer calls objectsCreate.
void InstallDeviceServices() {
  ModelInstallRendererHooks();
  g_D3DServices.objectsCreate = &CreateForDevice;
  g_D3DServices.objectsDestroy = &Shutdown;
  g_D3DServices.objectsInvalidate = &OnLostDevice;
  g_D3DServices.objectsRestore = &OnResetDevice;
}

}  // namespace c_OBJECT_MANAGER
