// Materials: construction from descriptions, queues and parameter binding.
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

namespace material_cpp {

// Builds materials from parsed descriptions, font names, animated textures or water texture pairs,
// and feeds their draw queues. Each constructor gets its shader from the manager, lets the shader
// create the parameter block, then registers as a user so that the shader's passes can reach its
// queues. Callers queue items during a frame, and the sort key computed here decides the order in
// which the manager's translucent pass draws them. Teardown runs the other way: parameters, user
// entry, then the shader reference.
c_MATERIAL_MANAGER* Manager() {
  c_MATERIAL_MANAGER* m = c_MATERIAL_MANAGER::Get();
  if (!m) ReportError(nullptr);
  return m;
}

}  // namespace material_cpp

using material_cpp::Manager;

// Squared distance cut to 24 bits, which leaves the bits above free for the priority in
// QueueDrawItem: 2500.7 gives 2500. The negated test also sends NaN to 0, and the upper limit is
// applied before the cast because converting an out-of-range float is undefined.
uint32_t MaterialBoxDistanceKey(const c_AABB& box, const c_VECTOR4& camera) {
  const float d = box.DistanceSquaredTo(camera);
  if (!(d > 0.0f)) return 0;
  if (d >= (float)0xFFFFFF) return 0xFFFFFF;
  return (uint32_t)d;
}

c_MATERIAL::c_MATERIAL(TexParser* parser) {
  char shaderName[512] = {};
  if (parser) parser->GetString(76, shaderName, (int)sizeof(shaderName), 1);
  if (c_MATERIAL_MANAGER* m = Manager()) shader = m->GetShader(shaderName);
  if (shader) params = shader->CreateParams(parser);
  ReadDescription(parser);
  if (shader) shader->AddUser(this);
}

c_MATERIAL::c_MATERIAL(const char* fontName) {
  if (c_MATERIAL_MANAGER* m = Manager()) shader = m->GetShader("font.$$$");
  if (shader) {
    params = shader->CreateNamedParams(fontName);
    shader->AddUser(this);
  }
}

// The marker names stand in for file names. GetAnimatedTextureMaterial looks for exactly these
// strings, so change them in both places.
c_MATERIAL::c_MATERIAL(const char* shaderName, D3DAnimatedTexture* texture, D3DAnimatedTexture* second) {
  strcpy(textureNames[0], "$$$AnimatedTextureConstructor1$$$");
  if (second) strcpy(textureNames[1], "$$$AnimatedTextureConstructor2$$$");
  if (c_MATERIAL_MANAGER* m = Manager()) shader = m->GetShader(shaderName);
  if (shader) {
    params = shader->CreateDefaultParams(texture, second);
    shader->AddUser(this);
  }
}

c_MATERIAL::c_MATERIAL(const char* firstName, const char* secondName) {
  water = 1;
  c_MATERIAL_MANAGER* m = Manager();
  if (!m) return;
  shader = m->GetWaterShader(firstName, secondName);
  // The water constructor lists itself with the manager, even when no shader was found; for the
  // other constructors the manager does it after construction.
  m->AddMaterial(this);
  if (shader) {
    params = shader->CreateParams(nullptr);
    shader->AddUser(this);
  }
}

c_MATERIAL::~c_MATERIAL() {
  FreeParams();
  // Null when the manager is being destroyed, since its destructor detaches each material first.
  if (shader) {
    shader->RemoveUser(this);
    shader->Release();
  }
}

void c_MATERIAL::FreeParams() {
  if (!params) return;
  for (int i = 0; i < 8; ++i) {
    // One flag covers both the texture and the cubemap of a slot; borrowed ones belong to someone
    // else.
    if (params->borrowed[i]) continue;
    delete params->textures[i];
    delete params->cubemaps[i];
  }
  delete params;
  params = nullptr;
}

// FindMatching reads the same ids to compare descriptions, so a field added here must be added
// there, or differing materials will be shared.
void c_MATERIAL::ReadDescription(TexParser* parser) {
  if (!parser) return;
  for (int i = 0; i < 8; ++i) parser->GetString(77 + i, textureNames[i], (int)sizeof(textureNames[i]), 0);
  parser->GetVector(101, constColorTweak, 0);
  parser->GetVector(135, specColorTweak, 0);
  parser->GetVector(102, sidecolorAmountTweak, 0);
  parser->GetInt(161, &destructionIndex, 0);
}

void c_MATERIAL::Release() {
  if (c_MATERIAL_MANAGER* m = Manager()) m->ReleaseMaterial(this);
}

void c_MATERIAL::SetWaterShader(const char* firstName, const char* secondName) {
  c_MATERIAL_MANAGER* m = Manager();
  if (!m) return;
  // Fetched before the old shader is released: if both are the same, its count goes up first and
  // cannot reach zero in between.
  c_SHADER* next = m->GetWaterShader(firstName, secondName);
  if (shader) {
    shader->RemoveUser(this);
    shader->Release();
  }
  FreeParams();
  shader = next;
  if (shader) {
    params = shader->CreateParams(nullptr);
    shader->AddUser(this);
  }
}

void c_MATERIAL::QueueWaterItem(void* item, float value, const c_AABB& box) {
  if (shader) shader->QueueWaterItem(this, item, value, box);
}

void c_MATERIAL::DrawWater() {
  if (shader) shader->DrawWater(this);
}

void c_MATERIAL::LimitTextureLod(int32_t level) {
  if (!params) return;
  for (D3DAnimatedTexture* t : params->textures) {
    if (!t) continue;
    int32_t set = level;
    D3DTexture* first = t->GetFrame(0);
    // The lower of the two wins, and -1 means no preference: for level 3, a preferred 1 sets 1,
    // while 5 or -1 sets 3.
    if (first && first->preferredLod != -1 && first->preferredLod < level) set = first->preferredLod;
    t->SetFramesFlag(set);
  }
}

void c_MATERIAL::QueueDrawItem(const c_DRAW_ITEM& item) {
  if (!shader) return;
  c_DRAW_ITEM copy = item;
  const uint32_t distance = MaterialBoxDistanceKey(item.worldBox, g_ShaderScene.cameraPosition);
  if (!shader->IsSolid()) {
    // The priority comes from the shader of the mesh's material where there is one, which is also
    // the shader RenderPass draws the item with.
    c_SHADER* owner = shader;
    if (item.mesh)
      if (c_MATERIAL* m = item.mesh->GetMaterial())
        if (m->shader) owner = m->shader;
    int32_t priority = owner->GetDrawPriority();
    if (priority < 0 || priority > 15) priority = 15;
    // Priority 2 at distance 2500 gives 0x020009C4. Keys are drawn from high to low, so priority
    // outranks distance, and the farther item goes first within a priority.
    copy.sortKey = distance | ((uint32_t)priority << 24);
  } else if (item.alpha < 1.0f) {
    // Lies above the largest priority, 15 << 24, so fading solid items are drawn before the
    // translucent ones.
    copy.sortKey = distance | 0x10000000u;
  } else {
    copy.sortKey = 0;
  }
  std::vector<c_DRAW_ITEM>& queue = *activeMainQueue;
  // mainCount, not the vector's size, tells how many entries are live. Older slots are
  // overwritten, which saves reallocating.
  if ((size_t)mainCount >= queue.size())
    queue.push_back(copy);
  else
    queue[(size_t)mainCount] = copy;
  ++mainCount;
}

void c_MATERIAL::QueueShadowItem(const c_SHADOW_ITEM& item) {
  if ((size_t)shadowCount >= shadowQueue.size())
    shadowQueue.push_back(item);
  else
    shadowQueue[(size_t)shadowCount] = item;
  ++shadowCount;
}

// The handles are, in order, side color, constant color, specular tweak and destruction texture; a
// null handle skips its parameter.
void c_MATERIAL::ApplyParams(ID3DXEffect* effect, const D3DXHANDLE handles[4]) {
  if (!effect || !params) return;
  const float* vectors[3] = {params->sidecolorAmount, params->constantColor, params->specularTweak};
  for (int i = 0; i < 3; ++i)
    if (handles[i]) {
      D3DXVECTOR4 v{vectors[i][0], vectors[i][1], vectors[i][2], vectors[i][3]};
      effect->SetVector(handles[i], &v);
    }
  if (handles[3]) {
    // Stays null when there is no manager, texture or frame, and setting it then clears whatever
    // the effect had bound before.
    IDirect3DBaseTexture9* frame = nullptr;
    if (c_MATERIAL_MANAGER* m = c_MATERIAL_MANAGER::Get())
      if (D3DAnimatedTexture* t = m->GetDestructionTexture(params->destructionIndex))
        if (D3DTexture* f = t->GetCurrentFrame()) frame = f->GetD3DTexture();
    effect->SetTexture(handles[3], frame);
  }
}
