/*
 * Turns a string into a 3D model with a single mesh. The font manager lays out the text as arrays
 * kept in m_geometry, and the mesh is filled from them, so it can be thrown away when the device
 * is lost and rebuilt at reset. Update places the text by its entity's position and scale, and
 * GetMesh hands the result to the caller. A text model is built for one instance and is not looked
 * up by path.
 */
#include "engine/3dCore/Model/object_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/Model/rawmesh.h"
#include "engine/Misc/error.h"

namespace object_text {

// The font material of the index, one reference for the caller.
c_MODEL_MATERIAL* FontMaterial(int32_t font) {
  char name[64] = {};
  std::snprintf(name, sizeof(name), "%i_font.font", font);
  if (g_ModelMaterialHooks.getMaterial)
    if (c_MODEL_MATERIAL* m = g_ModelMaterialHooks.getMaterial(name)) return m;
  return new c_STANDIN_MATERIAL(TEXT_MESH_FVF);
}

// count is in vectors, so values must hold four times as many floats.
std::vector<c_VECTOR4> Vectors(const float* values, int32_t count) {
  std::vector<c_VECTOR4> out(static_cast<size_t>(count));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = c_VECTOR4{values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
  return out;
}

// The cube centred on the origin whose half size is the box's largest extent.
c_AABB CubeBox(const c_AABB& box) {
  // The full extent serves as half size, so text 4 wide and 1 high gets a cube from -4 to 4.
  const float s = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z});
  return c_AABB{{-s, -s, -s, 0}, {s, s, s, 0}};
}

}  // namespace object_text

using namespace object_text;

c_OBJECT_TEXT::c_OBJECT_TEXT(const char* text, uint32_t colour, int32_t font) : c_GEOM_OBJECT(nullptr) {
  m_modelType = MODEL_TYPE_TEXT;
  m_unique = 1;
  m_font = font;
  D3DFontManager::BuildTextMesh(text, colour, font, &m_geometry);
  // Text that yields no vertices leaves the model not loaded, and CreateTextInstance then deletes
  // it.
  if (m_geometry.vertexCount <= 0) {
    ReportError(nullptr);
    FreeTextMesh(&m_geometry);
    return;
  }
  CreateMesh();
  m_loaded = m_mesh != nullptr;
}

c_OBJECT_TEXT::~c_OBJECT_TEXT() {
  delete m_mesh;
  FreeTextMesh(&m_geometry);
}

void c_OBJECT_TEXT::CreateMesh() {
  c_MODEL_MATERIAL* material = FontMaterial(m_font);
  // No indices are asked for: the vertices are drawn as they come.
  m_mesh = c_RAWMESH::CreateEmpty(material, m_geometry.vertexCount, 0, 0, 0, 1);
  material->Release();  // the mesh holds its own reference
  RefillMesh();
}

// Expects the mesh to have exactly m_geometry.vertexCount vertices. The three vectors must live
// until Refill returns, since arrays only points into them.
void c_OBJECT_TEXT::RefillMesh() {
  if (!m_mesh) return;
  const std::vector<c_VECTOR4> positions = Vectors(m_geometry.positions, m_geometry.vertexCount);
  const std::vector<c_VECTOR4> colours = Vectors(m_geometry.colours, m_geometry.vertexCount);
  const std::vector<c_VECTOR4> uv = Vectors(m_geometry.texCoords, m_geometry.vertexCount);
  MeshArrays arrays;
  arrays.positions = positions.data();
  arrays.colors = colours.data();
  arrays.tex[0] = uv.data();
  m_mesh->Refill(arrays, nullptr);
  m_box = CubeBox(m_mesh->m_box);
}

// m_geometry is kept, so OnResetDevice can rebuild the mesh without laying out the text again.
void c_OBJECT_TEXT::OnLostDevice() {
  delete m_mesh;
  m_mesh = nullptr;
}

void c_OBJECT_TEXT::OnResetDevice() {
  if (m_mesh || m_geometry.vertexCount <= 0) return;
  CreateMesh();
}

void c_OBJECT_TEXT::SetText(const char* text, uint32_t colour) {
  if (!m_mesh) return;
  D3DTextMesh next;
  // Built aside first, so a string that gives no vertices leaves the old text in place.
  D3DFontManager::BuildTextMesh(text, colour, m_font, &next);
  if (next.vertexCount <= 0) {
    ReportError(nullptr);
    FreeTextMesh(&next);
    return;
  }
  FreeTextMesh(&m_geometry);
  // Takes over the arrays of next, which is why next is not freed here.
  m_geometry = next;
  // An equal vertex count lets the existing mesh be refilled; otherwise it has to be created anew
  // at the right size.
  if (static_cast<uint32_t>(m_geometry.vertexCount) == m_mesh->m_vertexCount) {
    RefillMesh();
    return;
  }
  delete m_mesh;
  m_mesh = nullptr;
  CreateMesh();
}

void c_OBJECT_TEXT::Update(c_GEOM_INSTANCE* instance) {
  if (!m_mesh) return;
  const c_MATRIX m = ModelEntityWorld(instance->m_entity);
  c_VECTOR4 scale = Vec4(1, 1, 1);
  if (instance->m_entity) instance->m_entity->GetScale(scale);
  c_VECTOR4 p{};
  // Transforming the origin yields just the entity's position. The world matrix is then built from
  // that and the scale, so the entity's rotation does not turn the text.
  m.TransformPoint(Vec4(0, 0, 0), p);
  c_MATRIX world;
  world.SetIdentity();
  world.m[0][0] = scale.x, world.m[1][1] = scale.y, world.m[2][2] = scale.z;
  world.m[3][0] = p.x, world.m[3][1] = p.y, world.m[3][2] = p.z;
  instance->m_frameState->SetWorldMatrix(world);
  // The largest absolute scale keeps the box a cube: scale (1, -3, 2) gives 3, and a half size of
  // 4 becomes 12.
  const float s = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
  c_MATRIX boxMatrix;
  boxMatrix.SetIdentity();
  boxMatrix.m[0][0] = boxMatrix.m[1][1] = boxMatrix.m[2][2] = s;
  boxMatrix.m[3][0] = p.x, boxMatrix.m[3][1] = p.y, boxMatrix.m[3][2] = p.z;
  c_AABB box = m_box;
  box.Transform(boxMatrix);
  instance->m_frameState->Box = box;
}

c_AABB& c_OBJECT_TEXT::GetModelBoundingBox(c_AABB& out, c_GEOM_INSTANCE*) {
  ReportError("!::TODO::!");
  return out = c_AABB{{0, 0, 0, 0}, {0, 0, 0, 0}};
}

// Between device loss and reset there is no mesh, and the text counts as not visible.
int32_t c_OBJECT_TEXT::IsVisible(c_GEOM_INSTANCE* instance, const c_MATRIX& viewProjection) {
  return m_mesh ? c_GEOM_OBJECT::IsVisible(instance, viewProjection) : 0;
}

// The mesh index is ignored because there is only one. Outputs passed as null are skipped, and the
// returned mesh is null while the device is lost.
c_MESH* c_OBJECT_TEXT::GetMesh(c_GEOM_INSTANCE* instance, int32_t, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                               float* alpha) {
  if (box) *box = instance->m_frameState->Box;
  if (world) *world = instance->m_frameState->World;
  if (normal) *normal = instance->m_frameState->Normal;
  if (alpha) *alpha = ModelInstanceAlpha(instance);
  return m_mesh;
}

c_GEOM_INSTANCE* c_OBJECT_MANAGER::CreateTextInstance(c_ENTITY* entity, const char* text, int32_t colour,
                                                      int32_t font) {
  if (!c_OBJECT_MANAGER::Exists()) {
    ReportError(nullptr);
    return nullptr;
  }
  auto* model = new c_OBJECT_TEXT(text, static_cast<uint32_t>(colour), font);
  if (!model->IsLoaded()) {
    delete model;
    return nullptr;
  }
  // The new model's reference passes to the instance, so releasing the instance also frees the
  // text.
  return c_OBJECT_MANAGER::CreateInstanceOf(entity, model);
}
