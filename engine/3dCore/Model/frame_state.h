// Frame states: named stretches of a model's key frames read from the text
// file beside the model ("<model file>.fstate"), plus the per-instance
// matrices, box and detail level every model kind writes while updating.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"

struct c_FRAME_STATE_RECORD {
  float From = 0.0f;
  float To = 0.0f;
  int32_t Morphable = 0;
  int32_t Loopable = 0;
  char Name[512] = {};
};

class c_FRAME_STATE {
 public:
  // A master read from the file (no file, or a missing one: no records).
  static c_FRAME_STATE* Load(const char* fileName);
  // An instance copy sharing the master's records.
  static c_FRAME_STATE* CreateInstance(c_FRAME_STATE* master);
  virtual ~c_FRAME_STATE() = default;

  // To - From, respectively From, of the first state of that name
  // (case-sensitive); -1 when there is none.
  float GetStateLength(const char* name) const;
  float GetStateStart(const char* name) const;
  int32_t GetRecordCount() const { return States ? static_cast<int32_t>(States->size()) : 0; }

  void SetWorldMatrix(const c_MATRIX& m);
  // i equal to the list size appends, smaller overwrites; larger is refused.
  void SetMeshMatrix(const c_MATRIX& m, int32_t i);
  // The same with its normal matrix already known (a mesh placed at the world
  // matrix takes Normal), saving the inverse.
  void SetMeshMatrix(const c_MATRIX& m, const c_MATRIX& normal, int32_t i);

  c_FRAME_STATE* Master = nullptr;
  std::vector<c_FRAME_STATE_RECORD> Records;
  const std::vector<c_FRAME_STATE_RECORD>* States = nullptr;
  c_MATRIX World;
  c_MATRIX Normal;
  int32_t CastShadow = 1;
  c_AABB Box{{0, 0, 0, 0}, {0, 0, 0, 0}};
  int32_t Lod = 0;
  std::vector<c_MATRIX> MeshWorld;
  std::vector<c_MATRIX> MeshNormal;

 private:
  c_FRAME_STATE();
  bool m_normalOfWorld = false;  // Normal was worked out from World (a still object keeps it)
};

// transpose(inverse(m)); the transpose of m itself when m is singular.
c_MATRIX NormalMatrixOf(const c_MATRIX& m);

// The cache of frame-state files (one master per name, shared by instances).
namespace c_FRAME_STATE_MANAGER {
void Init();
void Shutdown();
bool Exists();
c_FRAME_STATE* Acquire(const char* name);
void Release(c_FRAME_STATE* state);
// Number of cache entries and the reference count of the entry of a master.
int32_t EntryCount();
int32_t EntryRefCount(const c_FRAME_STATE* master);
}  // namespace c_FRAME_STATE_MANAGER

// Writes a ".fstate" text file.
int32_t WriteFrameStateFile(const char* fileName, const std::vector<c_FRAME_STATE_RECORD>& records);
