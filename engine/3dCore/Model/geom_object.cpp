/*
 * Holds what the model kinds share: the base model and its instances, detail level tables,
 * distance-based detail and fade, matrix, box and ray helpers, and the opening of model and key
 * files. An instance ties an entity to a model and a frame state, and its default box and shadow
 * flag live in that frame state. SelectModelLod and GetModelFade read the camera and pass from
 * g_ModelView, which must be set up before they are called.
 */
#include "engine/3dCore/Model/geom_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

ModelView g_ModelView;
float g_ModelLodDistance1 = 350.0f;
float g_ModelLodDistance2 = 700.0f;
int32_t g_ModelNearFade = 1;
float g_ModelNearFadeRadius = 75.0f;
int32_t g_ModelGreenMarker = 1;

c_GEOM_OBJECT::c_GEOM_OBJECT(const char* name) {
  m_name[0] = 0;
  std::snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
}

// A unique model matches no name, not even its own.
int32_t c_GEOM_OBJECT::IsNamed(const char* name) const {
  if (m_unique) return 0;
  return ComparePaths(name, m_name) == 0 ? 1 : 0;
}

// Returns the box last stored in the instance's frame state, so it is only as current as the last
// update.
c_AABB& c_GEOM_OBJECT::GetBoundingBox(c_AABB& out, c_GEOM_INSTANCE* instance) {
  return out = instance->m_frameState->Box;
}

int32_t c_GEOM_OBJECT::IsVisible(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection) {
  c_AABB box;
  return GetBoundingBox(box, instance).IsInFrustum(viewProjection);
}

int32_t c_GEOM_OBJECT::CastsShadow(c_GEOM_INSTANCE* instance) { return instance->m_frameState->CastShadow; }

void c_GEOM_OBJECT::SetCastsShadow(c_GEOM_INSTANCE* instance, int32_t flag) {
  instance->m_frameState->CastShadow = flag;
}

c_GEOM_INSTANCE::c_GEOM_INSTANCE(c_ENTITY* entity, c_GEOM_OBJECT* model, c_FRAME_STATE* frameState)
    : m_entity(entity), m_model(model), m_frameState(frameState) {
  // Runs after the members above are set, so InitInstance can already use the entity and frame
  // state.
  if (m_model) m_model->InitInstance(this);
}

// The instance owns its attached entities: AddAttached takes them over and they are deleted here.
c_GEOM_INSTANCE::~c_GEOM_INSTANCE() {
  for (c_ENTITY* e : m_attached) delete e;
  m_attached.clear();
  m_attachedList.Clear();
}

void c_GEOM_INSTANCE::Release() {
  if (m_frameState) c_FRAME_STATE_MANAGER::Release(m_frameState);
  // Cleared so that nothing run by ReleaseInstance can reach the state just released.
  m_frameState = nullptr;
  c_OBJECT_MANAGER::ReleaseInstance(this);
}

// An index out of range yields a shared identity matrix. A reference into the list goes stale once
// SetLocatorMatrix grows it.
const c_MATRIX& c_GEOM_INSTANCE::GetLocatorMatrix(int32_t index) {
  static c_MATRIX identity = [] {
    c_MATRIX m;
    m.SetIdentity();
    return m;
  }();
  if (index < 0 || index >= static_cast<int32_t>(m_locatorMatrices.size())) return identity;
  return m_locatorMatrices[static_cast<size_t>(index)];
}

void c_GEOM_INSTANCE::SetLocatorMatrix(int32_t i, const c_MATRIX& m) {
  if (i < 0) return;
  // Growing fills any gap with m as well: with one entry stored, setting index 3 also gives
  // entries 1 and 2 this matrix until they are set themselves.
  if (static_cast<size_t>(i) >= m_locatorMatrices.size()) m_locatorMatrices.resize(static_cast<size_t>(i) + 1, m);
  m_locatorMatrices[static_cast<size_t>(i)] = m;
}

void c_GEOM_INSTANCE::AddAttached(c_ENTITY* entity) {
  if (!entity) return;
  m_attached.push_back(entity);
  m_attachedList.Add(entity);
}

// Called once per mesh to count the meshes of each level. The first field stays 0 until
// SortLodTable fills it in.
void AddLodLevel(std::vector<LodRange>& table, int32_t level) {
  for (LodRange& r : table)
    if (r.level == level) {
      ++r.count;
      return;
    }
  table.push_back(LodRange{level, 1, 0});
}

// A missing level 0 is reported, but the table is still sorted and usable.
void FinishLodTable(std::vector<LodRange>& table, bool hasLevel0, const char* name) {
  if (!hasLevel0) ReportError("LODLevel '0' does not exist for mesh [%s] !", name);
  SortLodTable(table);
}

// Returns 0 for a missing or non-positive count, so 0 means failure to the caller.
int32_t ReadModelMeshCount(TexParser* parser) {
  int32_t count = 0;
  if (!parser->GetInt("NumOfMeshes", &count, 1)) return 0;
  if (count < 1) {
    ReportError(nullptr);
    return 0;
  }
  return count;
}

void SortLodTable(std::vector<LodRange>& table) {
  for (size_t pass = 0; pass < table.size(); ++pass) {
    bool swapped = false;
    for (size_t i = 1; i < table.size(); ++i)
      if (table[i].level < table[i - 1].level) {
        std::swap(table[i], table[i - 1]);
        swapped = true;
      }
    if (!swapped) break;
  }
  // Each range starts where the previous one ends: counts of 2, 3 and 1 give first values of 0, 2
  // and 5.
  int32_t first = 0;
  for (LodRange& r : table) {
    r.first = first;
    first += r.count;
  }
}

// Relies on the ascending order from SortLodTable. With levels 0 and 2, asking for 1 gives 2, and
// asking for 3 falls back to the last entry, again 2. An empty table gives a range of no meshes.
LodRange FindLodRange(const std::vector<LodRange>& table, int32_t level) {
  if (table.empty()) return LodRange{0, 0, 0};
  for (const LodRange& r : table)
    if (r.level >= level) return r;
  return table.back();
}

c_GEOM_INSTANCE* ModelInstanceOf(c_ENTITY* entity) {
  // The kind check has to precede the static_cast below, which does no check of its own.
  if (!entity || entity->GetKind() != ENTITY_KIND_OBJECT) return nullptr;
  return dynamic_cast<c_GEOM_INSTANCE*>(static_cast<c_ENTITY_OBJECT*>(entity)->GetModelInstance());
}

namespace geom_object {

// Squared distance from the camera to the entity's current box; -1 without one.
float CameraDistanceSquared(c_ENTITY* entity) {
  c_GEOM_INSTANCE* instance = ModelInstanceOf(entity);
  if (!instance || !g_ModelView.hasCamera) return -1.0f;
  c_AABB box;
  instance->GetBoundingBox(box);
  return box.DistanceSquaredTo(g_ModelView.cameraPosition);
}

}  // namespace geom_object

// Distances are compared squared to avoid a root. With limits of 350 and 700, a distance of 500
// (250000, between 122500 and 490000) gives level 1. A reflection pass uses level 1 at any
// distance; without a camera or model instance it is level 0.
int32_t SelectModelLod(c_ENTITY* entity) {
  if (!g_ModelDetailLevels || !entity) return 0;
  if (g_ModelView.reflectionPass) return 1;
  const float dsq = geom_object::CameraDistanceSquared(entity);
  if (dsq < 0.0f) return 0;
  if (dsq < g_ModelLodDistance1 * g_ModelLodDistance1) return 0;
  if (dsq < g_ModelLodDistance2 * g_ModelLodDistance2) return 1;
  return 2;
}

// 1 means no fade. Both the near and the far fade are capped at 0.85, so the value steps down from
// 1 as soon as either begins.
float GetModelFade(c_ENTITY* entity) {
  if (g_ModelView.reflectionPass) return 1.0f;
  const float dsq = geom_object::CameraDistanceSquared(entity);
  if (dsq < 0.0f) return 1.0f;
  const float start = g_ModelView.farPlane - 200.0f;
  if (entity->m_nearFade) {
    if (!g_ModelNearFade) return 1.0f;
    const float r = g_ModelNearFadeRadius;
    // With a radius of 75, a distance of 30 gives 0.4, while 70 would give 0.93 and is capped.
    if (dsq < r * r) return std::min(std::sqrt(dsq) / r, 0.85f);
  }
  if (dsq > start * start) {
    // The factor is 1/136: the fade starts 200 units before the far plane and reaches 0 after 136
    // of them. Halfway, 68 units in, the value is 0.5.
    float t = std::max(0.0f, std::sqrt(dsq) - start) * 0.007352941f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::min(1.0f - t, 0.85f);
  }
  return 1.0f;
}

// Vectors are rows, so a acts before b. The result is built separately, which lets callers assign
// it back to an operand.
c_MATRIX ModelMul(const c_MATRIX& a, const c_MATRIX& b) {
  c_MATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

c_MATRIX ModelTranslation(float x, float y, float z) {
  c_MATRIX m;
  m.SetIdentity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

c_MATRIX ModelEntityWorld(c_ENTITY* entity) {
  if (!entity) {
    c_MATRIX m;
    m.SetIdentity();
    return m;
  }
  // Local first, then the parent's transform.
  return ModelMul(entity->GetLocalMatrix(), entity->GetParentTransform());
}

// Clips the ray against the box one axis at a time and returns the entry distance in multiples of
// the direction's length: 0 from inside, -1 for a miss. For a box from x = 2 to 4 and a ray from
// the origin along +x that meets it, tNear is 2 and tFar 4, so the result is 2.
float ModelRayBoxDistance(const c_AABB& box, const c_RAY& ray) {
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float lo[3] = {box.min.x, box.min.y, box.min.z};
  const float hi[3] = {box.max.x, box.max.y, box.max.z};
  float tNear = -1e30f, tFar = 1e30f;
  for (int a = 0; a < 3; ++a) {
    // A ray nearly parallel to this pair of faces would divide by almost zero; it can only hit if
    // its origin already lies between them.
    if (std::fabs(d[a]) < 1e-12f) {
      if (o[a] < lo[a] || o[a] > hi[a]) return -1.0f;
      continue;
    }
    float t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
    // A negative direction meets the high face first.
    if (t0 > t1) std::swap(t0, t1);
    tNear = std::max(tNear, t0);
    tFar = std::min(tFar, t1);
    if (tNear > tFar) return -1.0f;
  }
  // The whole box lies behind the origin.
  if (tFar < 0.0f) return -1.0f;
  return std::max(tNear, 0.0f);
}

// Inside out on purpose: growing it by a first box yields that box, provided its coordinates stay
// within 1e8.
c_AABB ModelEmptyBox() { return c_AABB{{1e8f, 1e8f, 1e8f, 1e8f}, {-1e8f, -1e8f, -1e8f, -1e8f}}; }

void ModelGrowBox(c_AABB& box, const c_AABB& o) {
  box.min.x = std::min(box.min.x, o.min.x);
  box.min.y = std::min(box.min.y, o.min.y);
  box.min.z = std::min(box.min.z, o.min.z);
  box.max.x = std::max(box.max.x, o.max.x);
  box.max.y = std::max(box.max.y, o.max.y);
  box.max.z = std::max(box.max.z, o.max.z);
}

float GetEntityAnimationTime(c_ENTITY* entity) {
  if (!entity) {
    ReportError(nullptr);
    return 0.0f;
  }
  return entity->GetAnimationTime();
}

void ModelFrameStateName(char (&out)[512], const char* path) {
  std::string name = std::string(path ? path : "") + ".fstate";
  // Cut to 511 characters so that the terminator still fits; a very long path loses the end of the
  // extension.
  name.resize(std::min<size_t>(name.size(), sizeof(out) - 1));
  std::memcpy(out, name.c_str(), name.size() + 1);
}

// Null means the file could not be opened or has an unknown identifier, so callers must test the
// result.
std::unique_ptr<TexParser> OpenModelFile(const char* path) {
  std::unique_ptr<TexParser> parser(TexParser::OpenReadBinary(path));
  if (parser->GetLevel() < 1 || parser->HasBadUid()) parser.reset();
  return parser;
}

c_BONES_BASE* OpenModelKeys(TexParser* parser, const char* modelPath) {
  char keysName[512] = "";
  if (!parser->GetString("KeysFilename", keysName, sizeof(keysName), 1)) return nullptr;
  char directory[512] = "", keysPath[1024];
  ExtractDirectory(modelPath, directory);
  // The key file is looked up beside the model. No separator is inserted, so directory has to end
  // with one. Two names of up to 511 characters fit in the 1024 bytes.
  std::snprintf(keysPath, sizeof(keysPath), "%s%s", directory, keysName);
  return c_OBJECT_MANAGER::GetKeyFile(keysPath);
}

// Without records the whole animation counts as one state, so any name gives frames. Once there
// are records, an unknown name gives -1.
float ModelStateLength(const c_GEOM_INSTANCE* instance, const char* name, float frames) {
  if (instance->m_frameState && instance->m_frameState->GetRecordCount())
    return instance->m_frameState->GetStateLength(name);
  return frames;
}

// Goes with ModelStateLength: without records every state starts at frame 0.
float ModelStateStart(const c_GEOM_INSTANCE* instance, const char* name) {
  if (instance->m_frameState && instance->m_frameState->GetRecordCount())
    return instance->m_frameState->GetStateStart(name);
  return 0.0f;
}
