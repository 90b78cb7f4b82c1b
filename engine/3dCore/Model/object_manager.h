// The single owner of model data: models cached by path, model instances,
// shared key files and skin data, and the shared vertex pools.
#pragma once

#include <cstdint>
#include <vector>

class c_ENTITY;
class c_GEOM_OBJECT;
class c_GEOM_INSTANCE;
class c_BONES_BASE;
class c_SKIN_DATA;
class TexParser;
class IDirect3DVertexBuffer9;

constexpr int32_t VERTEX_POOL_SIZE = 32768;
constexpr int32_t VERTEX_POOL_SLOT = 128;
constexpr int32_t VERTEX_POOL_SLOTS = 256;

class c_VERTEX_POOL;

class c_VERTEX_RANGE {
 public:
  // Address of the range's first vertex, null when the pool has no buffer
  // or is locked already (reported).
  uint8_t* Lock();
  void Unlock();
  // Gives the vertices back; the owner deletes the range afterwards.
  void Free();
  IDirect3DVertexBuffer9* GetPoolBuffer() const;

  c_VERTEX_POOL* pool = nullptr;
  int32_t count = 0;
  int32_t first = 0;
};

class c_VERTEX_POOL {
 public:
  int32_t locked = 0;
  IDirect3DVertexBuffer9* buffer = nullptr;
  int32_t slots[VERTEX_POOL_SLOTS] = {};
  uint32_t fvf = 0;
  int32_t stride = 0;
  int32_t freeVertices = VERTEX_POOL_SIZE;
  std::vector<c_VERTEX_RANGE*> ranges;

  // First run of n free slots, or -1.
  int32_t FindRun(int32_t n) const;
};

namespace c_OBJECT_MANAGER {

void Init();
void Shutdown();
bool Exists();
// Builds the model of the path's extension; null when the extension is
// unknown or the file fails to load.
c_GEOM_OBJECT* LoadModel(const char* path, int32_t skinOption);
c_GEOM_INSTANCE* CreateInstance(c_ENTITY* entity, const char* fileName, int32_t skinOption);
// Instance of a model the caller built (unique kinds); takes its reference.
c_GEOM_INSTANCE* CreateInstanceOf(c_ENTITY* entity, c_GEOM_OBJECT* model);
void ReleaseInstance(c_GEOM_INSTANCE* instance);
c_GEOM_OBJECT* AddRefModel(c_GEOM_OBJECT* model);
void ReleaseModel(c_GEOM_OBJECT* model);
// Null when the key file fails to load (nothing cached then).
c_BONES_BASE* GetKeyFile(const char* path);
void ReleaseKeyFile(c_BONES_BASE* keys);
c_SKIN_DATA* GetSkinData(const char* path, c_BONES_BASE* keys, int32_t skinOption, TexParser* parser);
void ReleaseSkinData(c_SKIN_DATA* data);
void OnLostDevice();
void OnResetDevice();
// Null without a device, for more than a pool's vertices, or when the pool
// buffer cannot be created.
c_VERTEX_RANGE* AllocateVertices(uint32_t fvf, int32_t stride, int32_t count);
void ListModels(const char* header);

const std::vector<c_GEOM_OBJECT*>& Models();
const std::vector<c_BONES_BASE*>& KeyFiles();
const std::vector<c_SKIN_DATA*>& SkinData();
const std::vector<c_VERTEX_POOL*>& Pools();

// A new ground stamp (groundstamp_object) or 3D text (object_text) for the
// entity; null after a report when the grid or the text is refused.
c_GEOM_INSTANCE* CreateGroundStampInstance(c_ENTITY* entity, int32_t columns, int32_t rows, const uint16_t* heights,
                                           int32_t onWater);
c_GEOM_INSTANCE* CreateTextInstance(c_ENTITY* entity, const char* text, int32_t colour, int32_t font);

// Fills the entity library's factory hooks with CreateInstance,
// CreateGroundStampInstance and CreateTextInstance.
void InstallEntityFactory();
// Fills the device layer's model entries: objectsCreate (Init and the entity
// factory), objectsDestroy (Shutdown), objectsInvalidate (OnLostDevice) and
// objectsRestore (OnResetDevice).
void InstallDeviceServices();

}  // namespace c_OBJECT_MANAGER
