// What a model mesh needs of its material: the vertex format the material's
// shader asks for and the vertex-building queries. The material system
// supplies the real materials through g_ModelMaterialHooks; until it does,
// a stand-in reads the format requests straight from the material block.
#pragma once

#include <cstdint>

class TexParser;

class c_MODEL_MATERIAL {
 public:
  virtual ~c_MODEL_MATERIAL() = default;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual uint32_t GetFVF() = 0;
  // Which texture table (0..3) feeds texture set i.
  virtual int32_t GetTexCoordSource(int32_t set) { return set; }
  virtual int32_t GetNormalAsDiffuse() { return 0; }
  virtual int32_t GetTangentAsSpecular() { return 0; }
  virtual int32_t GetDestructionMapAsNormalAlpha() { return 0; }
  virtual int32_t GetDestructionMapAsTangentAlpha() { return 0; }
  virtual int32_t GetAlphaInDestruction() { return 0; }
  virtual int32_t HaveTangent() { return 0; }
  virtual int32_t GetTangentChannel() { return -1; }
  virtual int32_t GetBinormalChannel() { return -1; }
  virtual int32_t ReceivesLight() { return 1; }
};

// The material system's entries. getModelMaterial is called with the parser
// inside a model file's material block (-12); it returns a material holding
// one reference for the caller, or null ("Material [%s] not found in
// chunks !"). getMaterial loads a material file by name.
struct ModelMaterialHooks {
  c_MODEL_MATERIAL* (*getModelMaterial)(TexParser* parser, const char* name);
  c_MODEL_MATERIAL* (*getMaterial)(const char* fileName);
};
extern ModelMaterialHooks g_ModelMaterialHooks;

// The material `name` of the model file open in parser: saves the parser
// position, enters root block -12, asks the hooks (or the stand-in) and
// restores the position. Null when the block or the material is missing.
c_MODEL_MATERIAL* ModelGetMaterial(TexParser* parser, const char* name);

// The stand-in material: a plain reference-counted record of format
// requests. Used when no hook is installed, and by tests and tools.
// Stand-ins read from files are shared by name and format while alive, as
// the material system shares its materials.
class c_STANDIN_MATERIAL : public c_MODEL_MATERIAL {
 public:
  explicit c_STANDIN_MATERIAL(uint32_t fvf) : m_fvf(fvf) {}
  ~c_STANDIN_MATERIAL() override;
  void AddRef() override { ++m_refs; }
  void Release() override {
    if (--m_refs <= 0) delete this;
  }
  char m_name[512] = {};
  uint32_t GetFVF() override { return m_fvf; }
  int32_t GetNormalAsDiffuse() override { return m_normalAsDiffuse; }
  int32_t GetTangentAsSpecular() override { return m_tangentAsSpecular; }
  int32_t HaveTangent() override { return m_tangentChannel >= 0; }
  int32_t GetTangentChannel() override { return m_tangentChannel; }
  int32_t GetBinormalChannel() override { return m_binormalChannel; }
  int32_t RefCount() const { return m_refs; }

  uint32_t m_fvf;
  int32_t m_refs = 1;
  int32_t m_normalAsDiffuse = 0;
  int32_t m_tangentAsSpecular = 0;
  int32_t m_tangentChannel = -1;
  int32_t m_binormalChannel = -1;
};

// The stand-in's reading of one material block: "NumberOfMaterials" children
// with "MaterialName" and the optional effect requests "FVF_RequestNormal"
// (1), "FVF_RequestDiffuse" (1), "FVF_RequestSpecular" (0),
// "FVF_RequestT0Size".."FVF_RequestT3Size" (2, 0, 0, 0), "FVF_RequestSkin"
// (0), "IN_NormalAsDiffuse", "IN_TangentAsSpecular", "TangentChannel" and
// "BinormalChannel" (-1).
c_MODEL_MATERIAL* StandInModelMaterial(TexParser* parser, const char* name);

// 1 when the material `name` of the material block the parser is in (-12)
// has a description for the material system ("EFXShaderName").
int32_t ModelMaterialHasShader(TexParser* parser, const char* name);

// Writes one material block entry (the parser inside block -12): the
// format requests the stand-in reads and, when a shader is given, the
// description the material system builds the material from ("EFXShaderName",
// "EFXTex0").
struct StandInMaterialDesc {
  const char* name;
  const char* shader = nullptr;
  const char* texture0 = nullptr;
  int32_t normal = 1, diffuse = 1, specular = 0;
  int32_t texSizes[4] = {2, 0, 0, 0};
  int32_t skin = 0;
  int32_t tangentChannel = -1, binormalChannel = -1;
  // With a shader: "ConstColorTweak" and "SidecolorAmountTweak" when set.
  int32_t hasTweaks = 0;
  float constColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  float sideAmount[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
void WriteStandInMaterials(TexParser* writer, const StandInMaterialDesc* materials, int32_t count);
