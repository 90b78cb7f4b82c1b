#include "engine/3dCore/Model/model_material.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/3dCore/Material/EffectTechnique.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

ModelMaterialHooks g_ModelMaterialHooks = {};

namespace model_material {

// The list holds plain pointers and no references, so being listed does not keep a material alive.
std::vector<c_STANDIN_MATERIAL*>& Shared() {
  static std::vector<c_STANDIN_MATERIAL*> list;
  return list;
}

}  // namespace model_material

c_STANDIN_MATERIAL::~c_STANDIN_MATERIAL() {
  auto& list = model_material::Shared();
  // Also runs for the temporary record in StandInModelMaterial, which was never listed; remove
  // then finds nothing and the list stays as it is.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

c_MODEL_MATERIAL* ModelGetMaterial(TexParser* parser, const char* name) {
  if (!parser || !name) return nullptr;
  // The saved position is restored on success and failure alike, while LeaveBlock is called only
  // after EnterBlock has succeeded.
  parser->PushContext();
  c_MODEL_MATERIAL* material = nullptr;
  if (!parser->EnterBlock(-12)) {
    ReportError("Material [%s] not found in chunks !", name);
  } else {
    material = g_ModelMaterialHooks.getModelMaterial ? g_ModelMaterialHooks.getModelMaterial(parser, name)
                                                     : StandInModelMaterial(parser, name);
    parser->LeaveBlock();
  }
  parser->PopContext();
  return material;
}

c_MODEL_MATERIAL* StandInModelMaterial(TexParser* parser, const char* name) {
  int32_t count = 0;
  parser->GetInt("NumberOfMaterials", &count, 1);
  for (int32_t i = 0; i < count; ++i) {
    // A count larger than the blocks present ends the search here, and the material is reported as
    // not found.
    if (!parser->EnterBlock(i)) break;
    char found[512] = "";
    parser->GetString("MaterialName", found, sizeof(found), 1);
    if (std::strcmp(found, name) != 0) {
      // Each child must be left before the next is entered, since EnterBlock(i) looks among the
      // children of the current block.
      parser->LeaveBlock();
      continue;
    }
    int32_t normal = 1, diffuse = 1, specular = 0, skin = 0;
    int32_t sizes[4] = {2, 0, 0, 0};
    parser->GetInt("FVF_RequestNormal", &normal, 0);
    parser->GetInt("FVF_RequestDiffuse", &diffuse, 0);
    parser->GetInt("FVF_RequestSpecular", &specular, 0);
    parser->GetInt("FVF_RequestT0Size", &sizes[0], 0);
    parser->GetInt("FVF_RequestT1Size", &sizes[1], 0);
    parser->GetInt("FVF_RequestT2Size", &sizes[2], 0);
    parser->GetInt("FVF_RequestT3Size", &sizes[3], 0);
    parser->GetInt("FVF_RequestSkin", &skin, 0);
    // A size outside 0..4 is treated as an unused texture set, so a request of 5 becomes 0.
    for (int32_t& s : sizes)
      if (s < 0 || s > 4) s = 0;
    // This temporary only collects the requests for comparison. Skinning overrides the diffuse
    // request: skin = 1 with diffuse = 1 builds a format without diffuse.
    c_STANDIN_MATERIAL read(
        EffectBuildFVF(normal != 0, diffuse != 0 && !skin, specular != 0, sizes[0], sizes[1], sizes[2], sizes[3],
                       skin != 0, false));
    parser->GetInt("IN_NormalAsDiffuse", &read.m_normalAsDiffuse, 0);
    parser->GetInt("IN_TangentAsSpecular", &read.m_tangentAsSpecular, 0);
    parser->GetInt("TangentChannel", &read.m_tangentChannel, 0);
    parser->GetInt("BinormalChannel", &read.m_binormalChannel, 0);
    parser->LeaveBlock();
    // The name alone is not enough to share, because two files may use one name with different
    // requests. Format, flags and channels must all agree, or the meshes would be built for the
    // wrong vertex layout.
    for (c_STANDIN_MATERIAL* m : model_material::Shared())
      if (std::strcmp(m->m_name, name) == 0 && m->m_fvf == read.m_fvf &&
          m->m_normalAsDiffuse == read.m_normalAsDiffuse && m->m_tangentAsSpecular == read.m_tangentAsSpecular &&
          m->m_tangentChannel == read.m_tangentChannel && m->m_binormalChannel == read.m_binormalChannel) {
        // This reference belongs to the caller. A new record needs no AddRef, as m_refs already
        // starts at 1.
        m->AddRef();
        return m;
      }
    auto* material = new c_STANDIN_MATERIAL(read.m_fvf);
    std::snprintf(material->m_name, sizeof(material->m_name), "%s", name);
    material->m_normalAsDiffuse = read.m_normalAsDiffuse;
    material->m_tangentAsSpecular = read.m_tangentAsSpecular;
    material->m_tangentChannel = read.m_tangentChannel;
    material->m_binormalChannel = read.m_binormalChannel;
    model_material::Shared().push_back(material);
    return material;
  }
  ReportError("Material [%s] not found in chunks !", name);
  return nullptr;
}

int32_t ModelMaterialHasShader(TexParser* parser, const char* name) {
  int32_t count = 0;
  if (!parser || !name || !parser->GetInt("NumberOfMaterials", &count, 0)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!parser->EnterBlock(i)) break;
    char found[512] = "", shader[512] = "";
    parser->GetString("MaterialName", found, sizeof(found), 0);
    const bool match = std::strcmp(found, name) == 0;
    // The key must be present and hold text; an empty shader name counts as no shader.
    const bool has = match && parser->GetString("EFXShaderName", shader, sizeof(shader), 0) && shader[0];
    parser->LeaveBlock();
    // The first entry with this name decides, even if a later one with the same name has a shader.
    if (match) return has ? 1 : 0;
  }
  return 0;
}

void WriteStandInMaterials(TexParser* writer, const StandInMaterialDesc* materials, int32_t count) {
  writer->PutInt("NumberOfMaterials", &count);
  for (int32_t i = 0; i < count; ++i) {
    const StandInMaterialDesc& m = materials[i];
    // The block number is the array index, which is how the readers look entries up.
    writer->BeginBlock(i);
    writer->PutString("MaterialName", m.name);
    if (m.shader) writer->PutString("EFXShaderName", m.shader);
    // The texture and the tweaks describe a shader's inputs, so they are left out without one.
    if (m.shader && m.texture0) writer->PutString("EFXTex0", m.texture0);
    if (m.shader && m.hasTweaks) {
      writer->PutVector("ConstColorTweak", m.constColor);
      writer->PutVector("SidecolorAmountTweak", m.sideAmount);
    }
    writer->PutInt("FVF_RequestNormal", &m.normal);
    writer->PutInt("FVF_RequestDiffuse", &m.diffuse);
    writer->PutInt("FVF_RequestSpecular", &m.specular);
    static const char* const kSizes[4] = {"FVF_RequestT0Size", "FVF_RequestT1Size", "FVF_RequestT2Size",
                                          "FVF_RequestT3Size"};
    for (int s = 0; s < 4; ++s) {
      writer->PutInt(kSizes[s], &m.texSizes[s]);
    }
    writer->PutInt("FVF_RequestSkin", &m.skin);
    writer->PutInt("TangentChannel", &m.tangentChannel);
    writer->PutInt("BinormalChannel", &m.binormalChannel);
    writer->EndBlock();
  }
}
