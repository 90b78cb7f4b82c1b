// Shaders, materials and the material manager.
//
// A material is what a mesh draws with: a shader, the shader's parameter
// block for this material and the queues of draw items filled during a
// frame. Shaders are shared by materials; the manager owns both, shares them
// by name and settings with reference counts and runs the draw passes.
// docs/materials.md tells how a mesh draws with a material.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_effect.h"

class TexParser;
class D3DAnimatedTexture;
class D3DAnimatedCubemap;
class c_MATERIAL;
class c_SHADER;

// What a material and its shader need of a mesh part. The model library
// derives its meshes from this.
class c_MATERIAL_MESH {
 public:
  virtual ~c_MATERIAL_MESH() = default;
  // 0 draws both faces (cull mode none).
  virtual int32_t IsCulled() = 0;
  virtual int32_t TakesObjectLights() = 0;
  // Skin matrices for IN_SkinMatrixArray; null or a count of 0 for none.
  virtual const c_MATRIX* GetSkinMatrices(int32_t* count) = 0;
  // The mesh's own bounding box (object space).
  virtual const c_AABB& GetBoundingBox() = 0;
  // The material the mesh draws with.
  virtual c_MATERIAL* GetMaterial() = 0;
  // Draws the mesh with the device's current states and program; fvf is the
  // shader's main vertex format, primitiveType always D3DPT_TRIANGLELIST.
  virtual void Draw(DWORD fvf, int32_t primitiveType) = 0;
};

// An object's visual state, shared by its draw items.
struct c_OBJECT_EFFECTS {
  int32_t noise = 0;              // drawn by the noise technique when the effect has one
  uint32_t noiseColor = 0x00FFFFFF;
  int32_t forcefieldType = 8;     // 0..9; 8 is "none"
  float forcefieldStrength = 0.0f;
  float destructionFactor = 0.0f;
  uint32_t sideColor = 0;         // A8R8G8B8
  uint32_t overrideColor = 0;     // A8R8G8B8; alpha 0: no override
  int32_t glow = 0;
  uint32_t glowColor = 0;         // A8R8G8B8
};

// One queued draw of a mesh part.
struct c_DRAW_ITEM {
  uint32_t sortKey = 0;  // set by c_MATERIAL::QueueDrawItem
  c_AABB worldBox{};
  c_MATERIAL_MESH* mesh = nullptr;
  c_MATRIX world{};
  c_MATRIX worldIT{};    // inverse-transpose of world
  const c_OBJECT_EFFECTS* effects = nullptr;
  float alpha = 1.0f;
  const D3DLIGHT9* lights[3] = {};  // most important first
  int32_t lightCount = 0;
};

struct c_SHADOW_ITEM {
  c_MATERIAL_MESH* mesh = nullptr;
  c_MATRIX world{};
  c_MATRIX worldIT{};
};

// A shader's per-material values. The material owns the block; slots whose
// borrowed flag is set are not destroyed with it.
struct c_SHADER_PARAMS {
  virtual ~c_SHADER_PARAMS() = default;
  float sidecolorAmount[4] = {};
  float constantColor[4] = {};
  float specularTweak[4] = {};
  int32_t destructionIndex = 0;
  int32_t borrowed[8] = {};
  D3DAnimatedTexture* textures[8] = {};
  D3DAnimatedCubemap* cubemaps[8] = {};
};

enum ShaderKind : int32_t {
  SHADER_KIND_COLOR = 0,
  SHADER_KIND_EFFECT = 1,
  SHADER_KIND_WATER = 2,
  SHADER_KIND_FONT = 3,
  SHADER_KIND_BASE = 4,
};

using MaterialList = std::vector<c_MATERIAL*>;

class c_SHADER {
 public:
  // name may be null; at most 511 characters are kept.
  explicit c_SHADER(const char* name);
  virtual ~c_SHADER();
  c_SHADER(const c_SHADER&) = delete;
  c_SHADER& operator=(const c_SHADER&) = delete;

  virtual int32_t GetDrawPriority() = 0;
  // translucent: 0 in the opaque phase, 1 for a sorted item of a solid shader.
  virtual void RenderMain(int32_t translucent) = 0;
  virtual void RenderGlow() = 0;
  virtual void RenderShadow() = 0;
  virtual DWORD GetFVF() = 0;
  virtual int32_t IsNormalAsDiffuse() { return 0; }
  virtual int32_t IsTangentAsSpecular() { return 0; }
  // Non-zero sorts the shader before all others in the manager's list.
  virtual int32_t IsSortFirst() { return 0; }
  virtual int32_t IsDestructionMapAsNormalAlpha() { return 0; }
  virtual int32_t IsDestructionMapAsTangentAlpha() { return 0; }
  virtual int32_t MapTexCoordChannel(int32_t set) = 0;
  virtual int32_t GetReceiveLight() = 0;
  // 1 for the water shader, 0 for every other kind.
  virtual int32_t IsWaterClass() = 0;
  virtual int32_t GetHaveTangent() = 0;
  virtual int32_t GetHaveBinormal() = 0;
  virtual int32_t GetTangentChannel() = 0;
  virtual int32_t GetBinormalChannel() = 0;
  virtual int32_t IsSolid() = 0;
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;
  // Default bodies report a failed check and return null.
  virtual c_SHADER_PARAMS* CreateDefaultParams(D3DAnimatedTexture* first, D3DAnimatedTexture* second);
  // parser may be null: defaults only, no keys read.
  virtual c_SHADER_PARAMS* CreateParams(TexParser* parser);
  // The block of a ".font" material (the font shader reads the font from the name).
  virtual c_SHADER_PARAMS* CreateNamedParams(const char* name);
  virtual void Reload() {}
  virtual int32_t CanFade() { return 0; }
  // Whether its drawing samples the renderer's shadow map.
  virtual int32_t ReadsShadowMap() { return 0; }
  virtual int32_t IsAlphaInDestruction() { return 0; }
  // Water queueing and drawing; other kinds ignore them.
  virtual void QueueWaterItem(c_MATERIAL* material, void* item, float value, const c_AABB& box);
  virtual void DrawWater(c_MATERIAL* material);

  // Hands the shader back to the material manager (one reference less).
  void Release();
  void AddUser(c_MATERIAL* material);
  void RemoveUser(c_MATERIAL* material);
  int32_t GetQueuedCount() const;
  int32_t GetQueuedShadowCount() const;
  // Item n counted across the active users; null after a report past the end.
  c_DRAW_ITEM* GetQueuedItem(int32_t n) const;
  void TrimQueues();
  void TrimShadowQueues();

  int32_t GetKind() const { return m_kind; }
  const char* GetName() const { return m_name; }
  bool IsUnnamed() const { return m_unnamed != 0; }
  int32_t GetReferenceCount() const { return m_referenceCount; }
  void AddReference() { ++m_referenceCount; }
  int32_t DropReference() { return --m_referenceCount; }
  const MaterialList& GetUsers() const { return m_users; }
  MaterialList* GetActiveUsers() const { return m_activeUsers; }
  // The translucent pass points the shader at a one-material list for a moment.
  void SetActiveUsers(MaterialList* list) { m_activeUsers = list ? list : &m_users; }

 protected:
  MaterialList m_users;
  MaterialList* m_activeUsers;
  int32_t m_kind = SHADER_KIND_BASE;
  char m_name[512];
  int32_t m_referenceCount = 1;
  int32_t m_unnamed = 0;
};

// ".efx" names make an effect shader, "font.$$$" the font shader, anything
// else the colour shader; null when the shader cannot be made.
c_SHADER* CreateShader(const char* name);

class c_MATERIAL {
 public:
  // A material built from a description: "EFXShaderName", "EFXTex0".."7",
  // the three tweak vectors and "DestructionIndex".
  explicit c_MATERIAL(TexParser* parser);
  // A font material for a ".font" name.
  explicit c_MATERIAL(const char* fontName);
  // A material drawing one or two animated textures with a named shader.
  c_MATERIAL(const char* shaderName, D3DAnimatedTexture* texture, D3DAnimatedTexture* second);
  // A water material on the water shader of the two names.
  c_MATERIAL(const char* firstName, const char* secondName);
  virtual ~c_MATERIAL();
  c_MATERIAL(const c_MATERIAL&) = delete;
  c_MATERIAL& operator=(const c_MATERIAL&) = delete;

  c_MATERIAL* AddRef() {
    ++referenceCount;
    return this;
  }
  void Release();

  DWORD GetFVF() { return shader ? shader->GetFVF() : 0; }
  int32_t MapTexCoordChannel(int32_t set) { return shader ? shader->MapTexCoordChannel(set) : set; }
  int32_t IsNormalAsDiffuse() { return shader ? shader->IsNormalAsDiffuse() : 0; }
  int32_t IsTangentAsSpecular() { return shader ? shader->IsTangentAsSpecular() : 0; }
  int32_t IsDestructionMapAsNormalAlpha() { return shader ? shader->IsDestructionMapAsNormalAlpha() : 0; }
  int32_t IsDestructionMapAsTangentAlpha() { return shader ? shader->IsDestructionMapAsTangentAlpha() : 0; }
  int32_t GetReceiveLight() { return shader ? shader->GetReceiveLight() : 0; }
  int32_t GetHaveTangent() { return shader ? shader->GetHaveTangent() : 0; }
  int32_t GetHaveBinormal() { return shader ? shader->GetHaveBinormal() : 0; }
  int32_t GetTangentChannel() { return shader ? shader->GetTangentChannel() : -1; }
  int32_t GetBinormalChannel() { return shader ? shader->GetBinormalChannel() : -1; }
  int32_t IsWaterClass() { return shader ? shader->IsWaterClass() : 0; }
  int32_t IsAlphaInDestruction() { return shader ? shader->IsAlphaInDestruction() : 0; }

  void SetWaterShader(const char* firstName, const char* secondName);
  void QueueWaterItem(void* item, float value, const c_AABB& box);
  void DrawWater();
  void LimitTextureLod(int32_t level);
  // Computes the item's sort key and copies it into the active main queue.
  void QueueDrawItem(const c_DRAW_ITEM& item);
  void QueueShadowItem(const c_SHADOW_ITEM& item);
  // Writes the block's tweak vectors and destruction texture to the effect
  // inputs the effect has (null handles are skipped).
  void ApplyParams(ID3DXEffect* effect, const D3DXHANDLE handles[4]);

  char textureNames[8][512] = {};
  float sidecolorAmountTweak[4] = {};
  float specColorTweak[4] = {};
  float constColorTweak[4] = {};
  int32_t destructionIndex = 0;
  int32_t referenceCount = 1;
  int32_t water = 0;
  std::vector<c_DRAW_ITEM> mainQueue;
  std::vector<c_DRAW_ITEM>* activeMainQueue = &mainQueue;
  int32_t mainCount = 0;
  std::vector<c_SHADOW_ITEM> shadowQueue;
  int32_t shadowCount = 0;
  c_SHADER_PARAMS* params = nullptr;
  c_SHADER* shader = nullptr;

 private:
  void ReadDescription(TexParser* parser);
  void FreeParams();
};

// Built-in effect shaders loaded by the manager at creation, in load order.
extern const char* const kBuiltinEffectShaders[31];
constexpr int32_t kDestructionTextureCount = 8;

class c_MATERIAL_MANAGER {
 public:
  static void Create();
  static void Destroy();
  static c_MATERIAL_MANAGER* Get() { return s_manager; }

  c_SHADER* GetShader(const char* name);
  void ReleaseShader(c_SHADER* shader);
  c_SHADER* GetWaterShader(const char* firstName, const char* secondName);
  void ReleaseWaterShader(c_SHADER* shader);
  c_MATERIAL* GetMaterial(const char* fileName);
  c_MATERIAL* GetMaterialFromChunks(TexParser* parser, const char* materialName);
  c_MATERIAL* GetAnimatedTextureMaterial(const char* shaderName, D3DAnimatedTexture* texture,
                                         D3DAnimatedTexture* second);
  void ReleaseMaterial(c_MATERIAL* material);
  void AddShader(c_SHADER* shader);
  void AddMaterial(c_MATERIAL* material);
  void SortTranslucentItems();
  D3DAnimatedTexture* GetDestructionTexture(int32_t index);

  // Pass 1 (or any non-zero value): the shaders whose IsSolid equals it;
  // pass 0: every translucent item, sorted back to front.
  void RenderPass(int32_t pass);
  void RenderGlow();
  void RenderShadows();
  int32_t ReadsShadowMap();  // whether a shader's drawing samples the shadow map
  void TrimQueues();
  void TrimShadowQueues();
  int32_t GetQueuedCount();
  int32_t GetQueuedSolidCount();
  c_DRAW_ITEM* GetQueuedSolidItem(int32_t n);
  void OnLostDevice();
  void OnResetDevice();
  void ReloadShaders();

  const std::vector<c_SHADER*>& GetShaders() const { return m_shaders; }
  const std::vector<c_MATERIAL*>& GetMaterials() const { return m_materials; }
  int32_t GetTranslucentCount() const { return m_translucentCount; }
  c_DRAW_ITEM* GetTranslucentItem(int32_t i) const { return m_translucentItems[(size_t)i]; }

 private:
  c_MATERIAL_MANAGER() = default;
  ~c_MATERIAL_MANAGER();
  void SortShaders();
  c_MATERIAL* FindMatching(TexParser* parser);

  struct WaterEntry {
    c_SHADER* shader;
    char first[512];
    char second[512];
  };

  static c_MATERIAL_MANAGER* s_manager;
  std::vector<c_SHADER*> m_shaders;
  std::vector<c_MATERIAL*> m_materials;
  std::vector<WaterEntry> m_waterShaders;
  std::vector<c_DRAW_ITEM*> m_translucentItems;
  int32_t m_translucentCount = 0;
  std::vector<D3DAnimatedTexture*> m_destructionTextures;
};

// Fills the device object's material entries (create, destroy, device loss
// and reset) with the material manager's.
void MaterialInstallDeviceServices();

// Sort key of the translucent pass: squared distance of the box from the
// camera, truncated and capped at 0xFFFFFF.
uint32_t MaterialBoxDistanceKey(const c_AABB& box, const c_VECTOR4& camera);

// Makers of the shaders other libraries own, and the reloads the manager's
// reload command runs after its own. Missing entries: no such shader.
struct MaterialHooks {
  c_SHADER* (*createColorShader)(const char* name);
  c_SHADER* (*createFontShader)();
  c_SHADER* (*createWaterShader)(const char* firstName, const char* secondName);
  void (*reloadParticleShader)();
  void (*reloadTerrainEffect)();  // when a level with terrain is loaded
};
extern MaterialHooks g_MaterialHooks;
