// How models reach the renderer and the material system: material files
// loaded by name become material-manager materials seen through the model
// material interface, and model instances answer the renderer's model hooks
// with their meshes seen as material meshes.
#pragma once

#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Model/model_material.h"

class c_MESH;

// A material-manager material as a model material (one reference of each).
class c_MODEL_MATERIAL_LINK : public c_MODEL_MATERIAL {
 public:
  // Takes over one reference of the material.
  explicit c_MODEL_MATERIAL_LINK(c_MATERIAL* material) : m_material(material) {}
  ~c_MODEL_MATERIAL_LINK() override;
  void AddRef() override { ++m_refs; }
  void Release() override {
    if (--m_refs <= 0) delete this;
  }
  uint32_t GetFVF() override { return m_material->GetFVF(); }
  int32_t GetTexCoordSource(int32_t set) override { return m_material->MapTexCoordChannel(set); }
  int32_t GetNormalAsDiffuse() override { return m_material->IsNormalAsDiffuse(); }
  int32_t GetTangentAsSpecular() override { return m_material->IsTangentAsSpecular(); }
  int32_t GetDestructionMapAsNormalAlpha() override { return m_material->IsDestructionMapAsNormalAlpha(); }
  int32_t GetDestructionMapAsTangentAlpha() override { return m_material->IsDestructionMapAsTangentAlpha(); }
  int32_t GetAlphaInDestruction() override { return m_material->IsAlphaInDestruction(); }
  int32_t HaveTangent() override { return m_material->GetHaveTangent(); }
  int32_t GetTangentChannel() override { return m_material->GetTangentChannel(); }
  int32_t GetBinormalChannel() override { return m_material->GetBinormalChannel(); }
  int32_t ReceivesLight() override { return m_material->GetReceiveLight(); }
  c_MATERIAL* GetMaterial() const { return m_material; }

 private:
  c_MATERIAL* m_material;
  int32_t m_refs = 1;
};

// The material-manager material a mesh draws with, or null (a stand-in).
c_MATERIAL* ModelMeshMaterial(c_MESH* mesh);
// The material-mesh view of a model mesh; it stays valid until the mesh's
// address is reused or ModelForgetMeshViews runs.
c_MATERIAL_MESH* ModelMeshView(c_MESH* mesh);
void ModelForgetMeshViews();

// Fills g_ModelMaterialHooks.getMaterial (material files through the
// material manager) and g_RendererModelHooks. Meshes on stand-in materials
// are not drawn.
void ModelInstallRendererHooks();
