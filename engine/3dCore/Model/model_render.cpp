#include "engine/3dCore/Model/model_render.h"

#include <memory>
#include <unordered_map>

#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/rawmesh.h"
#include "engine/3dCore/Render/renderer.h"

namespace model_render {

// Adapts one mesh to the interface the renderer draws. It keeps a plain pointer, so the view is
// usable only while the mesh lives.
class MeshView : public c_MATERIAL_MESH {
 public:
  explicit MeshView(c_MESH* mesh) : m_mesh(mesh) {}
  int32_t IsCulled() override { return m_culled; }
  int32_t TakesObjectLights() override { return m_mesh->IsLit(); }
  const c_MATRIX* GetSkinMatrices(int32_t* count) override {
    *count = m_mesh->GetBonePaletteSize();
    return m_mesh->GetBonePalette();
  }
  const c_AABB& GetBoundingBox() override { return m_mesh->m_box; }
  c_MATERIAL* GetMaterial() override { return ModelMeshMaterial(m_mesh); }
  void Draw(DWORD fvf, int32_t primitiveType) override { m_mesh->Draw(fvf, primitiveType); }

 private:
  c_MESH* m_mesh;

 public:
  // Set by ViewFor according to the model type; views from ModelMeshView keep whatever value was
  // set last.
  int32_t m_culled = 1;
};

// Keyed by mesh address; entries stay until ModelForgetMeshViews clears them all.
std::unordered_map<c_MESH*, std::unique_ptr<MeshView>> g_views;

// The cast is unchecked, so every instance given to the hooks must really be a c_GEOM_INSTANCE.
c_GEOM_INSTANCE* Geom(c_MODEL_INSTANCE* i) { return static_cast<c_GEOM_INSTANCE*>(i); }

// One link per material object while it is alive, so that meshes of one
// material share one model material (and are joined).
std::unordered_map<c_MATERIAL*, c_MODEL_MATERIAL_LINK*> g_links;

// Takes over one reference of m.
c_MODEL_MATERIAL* LinkFor(c_MATERIAL* m) {
  if (!m->shader) {  // nothing to draw with: the caller's stand-in serves
    m->Release();
    return nullptr;
  }
  auto it = g_links.find(m);
  if (it != g_links.end()) {
    // The caller gets its own reference to the link, while the one it brought on m is given back.
    it->second->AddRef();
    m->Release();  // the link holds its own reference
    return it->second;
  }
  // The new link keeps the reference passed in and releases it in its destructor. The map entry
  // counts as no reference, so it does not keep the link alive.
  auto* link = new c_MODEL_MATERIAL_LINK(m);
  g_links[m] = link;
  return link;
}

c_MODEL_MATERIAL* LoadMaterial(const char* fileName) {
  c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get();
  c_MATERIAL* m = mm ? mm->GetMaterial(fileName) : nullptr;
  // Null covers a missing manager, a material that was not found and one without a shader.
  return m ? LinkFor(m) : nullptr;
}

// A model file's material: built by the material system from the block's
// description; a block without a shader (or no material system) keeps the
// stand-in's format requests.
c_MODEL_MATERIAL* ChunkMaterial(TexParser* parser, const char* name) {
  c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get();
  if (!mm || !ModelMaterialHasShader(parser, name)) return StandInModelMaterial(parser, name);
  c_MATERIAL* m = mm->GetMaterialFromChunks(parser, name);
  c_MODEL_MATERIAL* linked = m ? LinkFor(m) : nullptr;
  return linked ? linked : StandInModelMaterial(parser, name);
}

}  // namespace model_render

using namespace model_render;

c_MODEL_MATERIAL_LINK::~c_MODEL_MATERIAL_LINK() {
  auto it = g_links.find(m_material);
  // The entry goes only if it is this link's own. It must go before the material is released, or a
  // later material at the same address could find a dead link.
  if (it != g_links.end() && it->second == this) g_links.erase(it);
  if (m_material) m_material->Release();
}

c_MATERIAL* ModelMeshMaterial(c_MESH* mesh) {
  auto* link = mesh ? dynamic_cast<c_MODEL_MATERIAL_LINK*>(mesh->GetMaterial()) : nullptr;
  return link ? link->GetMaterial() : nullptr;
}

namespace model_render {

MeshView* ViewOf(c_MESH* mesh) {
  if (!mesh) return nullptr;
  // The lookup creates an empty slot for a new mesh, which the next line fills; later calls return
  // the same view.
  std::unique_ptr<MeshView>& view = g_views[mesh];
  if (!view) view = std::make_unique<MeshView>(mesh);
  return view.get();
}

// Ground stamps and 3D text show both faces.
c_MATERIAL_MESH* ViewFor(c_MODEL_INSTANCE* i, c_MESH* mesh) {
  MeshView* view = ViewOf(mesh);
  if (view) {
    const int32_t type = i->GetModelType();
    // All instances using a mesh share its view, so the flag is set again on each request.
    view->m_culled = type == MODEL_TYPE_GROUND_STAMP || type == MODEL_TYPE_TEXT ? 0 : 1;
  }
  return view;
}

}  // namespace model_render

c_MATERIAL_MESH* ModelMeshView(c_MESH* mesh) { return ViewOf(mesh); }

// Destroys the views, so pointers handed out earlier must no longer be used.
void ModelForgetMeshViews() { g_views.clear(); }

void ModelInstallRendererHooks() {
  g_ModelMaterialHooks.getMaterial = &LoadMaterial;
  g_ModelMaterialHooks.getModelMaterial = &ChunkMaterial;
  RendererModelHooks& h = g_RendererModelHooks;
  h.isVisible = [](c_MODEL_INSTANCE* i, const c_MATRIX& vp) { return Geom(i)->m_model->IsVisible(Geom(i), vp); };
  h.prepareDraw = [](c_MODEL_INSTANCE* i, const c_MATRIX& vp) { Geom(i)->PrepareDraw(vp); };
  h.getBoundingBox = [](c_MODEL_INSTANCE* i, c_AABB* out) { Geom(i)->GetBoundingBox(*out); };
  h.getMeshCount = [](c_MODEL_INSTANCE* i) { return Geom(i)->m_model->GetMeshCount(Geom(i)); };
  h.isMeshVisible = [](c_MODEL_INSTANCE* i, int32_t k) {
    // A mesh must pass the instance's own visibility test and also have a material the renderer
    // can use.
    if (!Geom(i)->IsMeshVisible(k)) return 0;
    c_MESH* mesh = Geom(i)->GetMesh(k, nullptr, nullptr, nullptr, nullptr);
    return ModelMeshMaterial(mesh) ? 1 : 0;
  };
  h.getMesh = [](c_MODEL_INSTANCE* i, int32_t k, c_AABB* box, c_MATRIX* world, c_MATRIX* normal,
                 float* alpha) { return ViewFor(i, Geom(i)->GetMesh(k, box, world, normal, alpha)); };
  h.castsShadow = [](c_MODEL_INSTANCE* i) { return Geom(i)->m_model->CastsShadow(Geom(i)); };
  h.getShadowMeshCount = [](c_MODEL_INSTANCE* i) { return Geom(i)->m_model->GetShadowMeshCount(Geom(i)); };
  h.getShadowMesh = [](c_MODEL_INSTANCE* i, int32_t k, c_MATRIX* world, c_MATRIX* normal) {
    c_MESH* mesh = Geom(i)->GetShadowMesh(k, world, normal);
    return ModelMeshMaterial(mesh) ? ViewFor(i, mesh) : nullptr;
  };
}
