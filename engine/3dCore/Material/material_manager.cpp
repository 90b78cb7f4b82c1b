// The material manager: shader and material sharing, and the draw passes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/shader_fonts.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

// Owns the shaders, materials, water shaders and destruction textures, shares them by reference
// count, and runs the draw passes over them. A request first searches the matching list and adds a
// reference on a hit; otherwise it creates an object and lists it, and the release methods delete
// it when the count runs out. Shaders stay sorted by draw priority, since the passes walk that
// list in order. The translucent pass instead gathers single items from the material queues, sorts
// them by key and draws them one by one. Water shaders live in a list of their own, outside these
// passes.
const char* const kBuiltinEffectShaders[31] = {
    "simple.efx",
    "tmark.efx",
    "simple_with_light.efx",
    "simple_with_light_and_alpha.efx",
    "simple_with_light_and_alpha_addittive.efx",
    "ccolor.efx",
    "bump_metal_separate_specular.efx",
    "hwSkin.efx",
    "sidecolor_bump.efx",
    "hwSkin_scolor.efx",
    "bump_metal.efx",
    "bump_metal_hs.efx",
    "bump_metal_atest.efx",
    "bump_metal_reflect.efx",
    "bump_metal_reflect_hs.efx",
    "halftransparent_blend.efx",
    "reflection_glass.efx",
    "reflection_glass_hs.efx",
    "light.efx",
    "light_hs.efx",
    "light_with_alpha.efx",
    "light_add.efx",
    "bump_metal_sp_alpha.efx",
    "bump_metal_sp_alpha_hs.efx",
    "pwind.efx",
    "alien.efx",
    "alien_hs.efx",
    "scr_met.efx",
    "scr_met_hs.efx",
    "alien_ziz.efx",
    "alien_ziz_hs.efx",
};

c_MATERIAL_MANAGER* c_MATERIAL_MANAGER::s_manager = nullptr;

namespace material_manager_cpp {

void SetZWrite(DWORD on) {
  if (D3DInterface::Exists())
    if (IDirect3DDevice9* d = D3DInterface::GetDevice()) d->SetRenderState(D3DRS_ZWRITEENABLE, on);
}

// Shaders flagged to sort first get -1, ahead of any priority of zero or more.
int32_t SortKey(c_SHADER* s) { return s->IsSortFirst() ? -1 : s->GetDrawPriority(); }

// Compares per component, so 0.500 matches 0.504 but not 0.510. Written as a negated <= so that a
// NaN counts as different.
bool NearlyEqual4(const float* a, const float* b) {
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) <= 0.005f)) return false;
  return true;
}

}  // namespace material_manager_cpp

void c_MATERIAL_MANAGER::Create() {
  Destroy();
  // Set before the shaders are requested, so code reached through Get during loading already finds
  // the manager.
  s_manager = new c_MATERIAL_MANAGER();
  for (const char* name : kBuiltinEffectShaders) s_manager->GetShader(name);
  for (int i = 0; i < kDestructionTextureCount; ++i) {
    char name[64], path[512] = {};
    snprintf(name, sizeof(name), "Destruction\\destruction_%02i.dds", i);
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
    // The position in the vector equals the number in the file name (index 3 is
    // destruction_03.dds), and GetDestructionTexture relies on that.
    s_manager->m_destructionTextures.push_back(new D3DAnimatedTexture(path, 1, 1, (D3DFORMAT)0, 0, 1));
  }
}

void c_MATERIAL_MANAGER::Destroy() {
  delete s_manager;
  s_manager = nullptr;
}

c_MATERIAL_MANAGER::~c_MATERIAL_MANAGER() {
  // Everything goes regardless of reference counts: materials first, detached
  // from their shaders so that no release reaches the lists being emptied.
  for (c_MATERIAL* m : m_materials) {
    if (m->shader) m->shader->RemoveUser(m);
    // With the pointer cleared, the material's destructor skips its own RemoveUser and Release.
    // This has to come before the shaders are deleted below.
    m->shader = nullptr;
    delete m;
  }
  m_materials.clear();
  for (c_SHADER* s : m_shaders) delete s;
  m_shaders.clear();
  for (WaterEntry& w : m_waterShaders) delete w.shader;
  m_waterShaders.clear();
  for (D3DAnimatedTexture* t : m_destructionTextures) delete t;
  m_destructionTextures.clear();
}

// A bubble sort that stops after a pass without swaps. The strict comparison keeps shaders of
// equal key in the order they had. Keys 3, -1, 2 become -1, 2, 3 in the first pass, and the second
// only confirms it.
void c_MATERIAL_MANAGER::SortShaders() {
  using material_manager_cpp::SortKey;
  const size_t n = m_shaders.size();
  for (size_t pass = 0; pass < n; ++pass) {
    bool swapped = false;
    // Written as i + 1 < n because n - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < n; ++i)
      if (SortKey(m_shaders[i + 1]) < SortKey(m_shaders[i])) {
        std::swap(m_shaders[i], m_shaders[i + 1]);
        swapped = true;
      }
    if (!swapped) break;
  }
}

// Each successful call hands out a reference that must be given back. An unnamed shader is not
// shared, and a null name matches nothing, so it goes straight to CreateShader.
c_SHADER* c_MATERIAL_MANAGER::GetShader(const char* name) {
  for (c_SHADER* s : m_shaders)
    if (!s->IsUnnamed() && name && ComparePaths(s->GetName(), name) == 0) {
      s->AddReference();
      return s;
    }
  c_SHADER* s = CreateShader(name);
  if (s) AddShader(s);
  return s;
}

void c_MATERIAL_MANAGER::AddShader(c_SHADER* shader) {
  m_shaders.push_back(shader);
  SortShaders();
}

void c_MATERIAL_MANAGER::AddMaterial(c_MATERIAL* material) { m_materials.push_back(material); }

void c_MATERIAL_MANAGER::ReleaseShader(c_SHADER* shader) {
  // The search compares pointers only, so an unlisted shader is reported without being
  // dereferenced.
  auto it = std::find(m_shaders.begin(), m_shaders.end(), shader);
  if (!shader || it == m_shaders.end()) {
    ReportError(nullptr);
    return;
  }
  if (shader->DropReference() > 0) return;
  // Taken off the list before deletion, so that no pass can meet a dangling pointer.
  m_shaders.erase(it);
  delete shader;
}

// The key is the ordered pair of names: a, b and b, a are two different shaders. Creation goes
// through a hook, and without one the caller gets null and a warning.
c_SHADER* c_MATERIAL_MANAGER::GetWaterShader(const char* firstName, const char* secondName) {
  for (WaterEntry& w : m_waterShaders)
    if (ComparePaths(w.first, firstName) == 0 && ComparePaths(w.second, secondName) == 0) {
      w.shader->AddReference();
      return w.shader;
    }
  if (!g_MaterialHooks.createWaterShader) {
    LogWarning("No water shader for [%s][%s] !", firstName ? firstName : "", secondName ? secondName : "");
    return nullptr;
  }
  c_SHADER* s = g_MaterialHooks.createWaterShader(firstName, secondName);
  if (!s) return nullptr;
  WaterEntry w{s, {}, {}};
  snprintf(w.first, sizeof(w.first), "%s", firstName ? firstName : "");
  snprintf(w.second, sizeof(w.second), "%s", secondName ? secondName : "");
  // Not added to m_shaders, so GetShader, SortShaders and RenderPass do not see it. Water is drawn
  // through c_MATERIAL::DrawWater instead.
  m_waterShaders.push_back(w);
  return s;
}

void c_MATERIAL_MANAGER::ReleaseWaterShader(c_SHADER* shader) {
  for (size_t i = 0; i < m_waterShaders.size(); ++i)
    if (m_waterShaders[i].shader == shader) {
      if (shader->DropReference() > 0) return;
      // The erase shifts the later entries, so the loop must not go on after it; the function
      // returns right after the delete.
      m_waterShaders.erase(m_waterShaders.begin() + (ptrdiff_t)i);
      delete shader;
      return;
    }
  ReportError(nullptr);
}

// Finds a listed material whose description equals the one at the parser's current position: same
// shader, all eight texture names, three vectors within tolerance and the same destruction index.
// It adds no reference; the callers do that on a hit. The names and tweaks compared are the ones
// ReadDescription stored.
c_MATERIAL* c_MATERIAL_MANAGER::FindMatching(TexParser* parser) {
  using material_manager_cpp::NearlyEqual4;
  char shaderName[512] = {};
  char textures[8][512] = {};
  float constColor[4] = {}, specColor[4] = {}, sideColor[4] = {};
  int32_t destruction = 0;
  parser->GetString(76, shaderName, (int)sizeof(shaderName), 0);
  for (int i = 0; i < 8; ++i) parser->GetString(77 + i, textures[i], (int)sizeof(textures[i]), 0);
  parser->GetVector(101, constColor, 0);
  parser->GetVector(135, specColor, 0);
  parser->GetVector(102, sideColor, 0);
  parser->GetInt(161, &destruction, 0);
  for (c_MATERIAL* m : m_materials) {
    // Water materials are built from a pair of names instead of a description, so they cannot
    // stand in for a parsed one.
    if (m->water || !m->shader || ComparePaths(m->shader->GetName(), shaderName) != 0) continue;
    bool same = true;
    for (int i = 0; same && i < 8; ++i) same = ComparePaths(textures[i], m->textureNames[i]) == 0;
    if (!same || !NearlyEqual4(constColor, m->constColorTweak) || !NearlyEqual4(specColor, m->specColorTweak) ||
        !NearlyEqual4(sideColor, m->sidecolorAmountTweak) || destruction != m->destructionIndex)
      continue;
    return m;
  }
  return nullptr;
}

c_MATERIAL* c_MATERIAL_MANAGER::GetMaterial(const char* fileName) {
  // Font materials have no description to compare, so every call makes a new one.
  if (fileName && EndsWithNoCase(fileName, ".font")) {
    c_MATERIAL* m = new c_MATERIAL(fileName);
    AddMaterial(m);
    return m;
  }
  TexParser* parser = TexParser::OpenReadText(fileName);
  c_MATERIAL* m = FindMatching(parser);
  if (m) {
    m->AddRef();
  } else {
    m = new c_MATERIAL(parser);
    AddMaterial(m);
  }
  // The parser was opened here and is needed only until the match or the constructor has read it.
  delete parser;
  return m;
}

// Looks through the numbered blocks for one whose name equals materialName, case included. On a
// hit the loop breaks without leaving the block, so FindMatching and the constructor read that
// block's fields. The parser remains the caller's.
c_MATERIAL* c_MATERIAL_MANAGER::GetMaterialFromChunks(TexParser* parser, const char* materialName) {
  int32_t count = 0;
  parser->GetInt(137, &count, 1);
  if (count == 0) ReportError(nullptr);
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    // Blocks are numbered from 0: the first missing one ends the search.
    if (!parser->EnterBlock(i)) {
      ReportError(nullptr);
      break;
    }
    char name[512] = {};
    parser->GetString(25, name, (int)sizeof(name), 1);
    if (materialName && strcmp(name, materialName) == 0) {
      found = true;
      break;
    }
    parser->LeaveBlock();
  }
  if (!found) ReportError("Material [%s] not found in chunks !", materialName ? materialName : "");
  c_MATERIAL* m = FindMatching(parser);
  if (m) {
    m->AddRef();
  } else {
    m = new c_MATERIAL(parser);
    AddMaterial(m);
  }
  // Only a hit leaves the parser inside a block; the loop has already left the ones that did not
  // match.
  if (found) parser->LeaveBlock();
  return m;
}

// Shares a material when the shader name agrees and its textures play the same animation as the
// ones passed in, judged by SameAnimation rather than by pointer. The marker names written by the
// constructor tell these materials from those read from descriptions.
c_MATERIAL* c_MATERIAL_MANAGER::GetAnimatedTextureMaterial(const char* shaderName, D3DAnimatedTexture* texture,
                                                           D3DAnimatedTexture* second) {
  for (c_MATERIAL* m : m_materials) {
    if (m->water || strcmp(m->textureNames[0], "$$$AnimatedTextureConstructor1$$$") != 0) continue;
    if (second && strcmp(m->textureNames[1], "$$$AnimatedTextureConstructor2$$$") != 0) continue;
    if (!m->shader || ComparePaths(m->shader->GetName(), shaderName) != 0 || !m->params) continue;
    const D3DAnimatedTexture* a = m->params->textures[0];
    if (!a || !texture || !a->SameAnimation(*texture)) continue;
    if (second) {
      const D3DAnimatedTexture* b = m->params->textures[1];
      if (!b || !b->SameAnimation(*second)) continue;
    }
    return m->AddRef();
  }
  c_MATERIAL* m = new c_MATERIAL(shaderName, texture, second);
  AddMaterial(m);
  return m;
}

// Counterpart of the GetMaterial calls. The last release unlists the material before deleting it,
// and its destructor then gives up the shader reference.
void c_MATERIAL_MANAGER::ReleaseMaterial(c_MATERIAL* material) {
  auto it = std::find(m_materials.begin(), m_materials.end(), material);
  if (!material || it == m_materials.end()) {
    ReportError(nullptr);
    return;
  }
  if (--material->referenceCount > 0) return;
  m_materials.erase(it);
  delete material;
}

void c_MATERIAL_MANAGER::SortTranslucentItems() {
  // Only the first m_translucentCount entries belong to this pass; those beyond are stale pointers
  // from earlier ones. Sorting is from high key to low, so 0x100009C4, a fading solid item, comes
  // before 0x020009C4. Equal keys keep the order in which they were collected.
  std::stable_sort(m_translucentItems.begin(), m_translucentItems.begin() + m_translucentCount,
                   [](const c_DRAW_ITEM* a, const c_DRAW_ITEM* b) { return (int32_t)a->sortKey > (int32_t)b->sortKey; });
}

D3DAnimatedTexture* c_MATERIAL_MANAGER::GetDestructionTexture(int32_t index) {
  if (m_destructionTextures.empty()) return nullptr;
  // An index out of range falls back to the first texture, so the result is null only when none
  // were loaded.
  if (index < 0 || (size_t)index >= m_destructionTextures.size()) index = 0;
  return m_destructionTextures[(size_t)index];
}

// A nonzero pass draws whole shaders, those whose IsSolid value equals it. Pass 0 collects
// translucent items and fading solid ones across all materials, because their order must hold
// between shaders, and draws each on its own.
void c_MATERIAL_MANAGER::RenderPass(int32_t pass) {
  if (pass != 0) {
    for (c_SHADER* s : m_shaders)
      if (s->IsSolid() == pass) s->RenderMain(0);
    return;
  }
  m_translucentCount = 0;
  for (c_SHADER* s : m_shaders) {
    const int32_t solid = s->IsSolid();
    if (!(solid == 0 || (solid == 1 && s->CanFade()))) continue;
    for (c_MATERIAL* m : *s->GetActiveUsers())
      for (int32_t i = 0; i < m->mainCount; ++i) {
        // Points into the material's queue, so nothing may be queued between here and the last
        // draw: a growing vector would leave the pointer dangling.
        c_DRAW_ITEM* item = &(*m->activeMainQueue)[(size_t)i];
        // Opaque items of a solid shader belong to the nonzero pass; taking them here would draw
        // them twice.
        if (solid && !(item->alpha < 1.0f)) continue;
        if ((size_t)m_translucentCount < m_translucentItems.size())
          m_translucentItems[(size_t)m_translucentCount] = item;
        else
          m_translucentItems.push_back(item);
        ++m_translucentCount;
      }
  }
  if (m_translucentCount == 0) return;
  SortTranslucentItems();
  // RenderMain draws whatever its shader's users have queued. To make it draw one item, a queue of
  // one and a user list of one are swapped in for each call.
  std::vector<c_DRAW_ITEM> single(1);
  MaterialList singleUser(1);
  for (int32_t i = 0; i < m_translucentCount; ++i) {
    const c_DRAW_ITEM* item = m_translucentItems[(size_t)i];
    // The mesh's material draws the item, which need not be the material whose queue held it.
    // Items lacking a mesh, material or shader are skipped.
    c_MATERIAL* material = item->mesh ? item->mesh->GetMaterial() : nullptr;
    c_SHADER* shader = material ? material->shader : nullptr;
    if (!shader) continue;
    single[0] = *item;
    // The three saved values must be put back after each draw. Otherwise the material and the
    // shader would keep pointing at vectors that die with this function.
    std::vector<c_DRAW_ITEM>* savedQueue = material->activeMainQueue;
    const int32_t savedCount = material->mainCount;
    MaterialList* savedUsers = shader->GetActiveUsers();
    material->activeMainQueue = &single;
    material->mainCount = 1;
    singleUser[0] = material;
    shader->SetActiveUsers(&singleUser);
    if (shader->IsSolid()) {
      // A fading solid item still writes depth while it is drawn; writing is then switched off
      // again for the items that follow.
      material_manager_cpp::SetZWrite(1);
      shader->RenderMain(1);
      material_manager_cpp::SetZWrite(0);
    } else {
      shader->RenderMain(0);
    }
    shader->SetActiveUsers(savedUsers);
    material->activeMainQueue = savedQueue;
    material->mainCount = savedCount;
  }
}

void c_MATERIAL_MANAGER::RenderGlow() {
  for (c_SHADER* s : m_shaders)
    if (s->IsSolid()) s->RenderGlow();
}

void c_MATERIAL_MANAGER::RenderShadows() {
  for (c_SHADER* s : m_shaders) s->RenderShadow();
}

int32_t c_MATERIAL_MANAGER::ReadsShadowMap() {
  for (c_SHADER* s : m_shaders)
    if (s->ReadsShadowMap()) return 1;
  return 0;
}

void c_MATERIAL_MANAGER::TrimQueues() {
  for (c_SHADER* s : m_shaders) s->TrimQueues();
}

void c_MATERIAL_MANAGER::TrimShadowQueues() {
  for (c_SHADER* s : m_shaders) s->TrimShadowQueues();
}

int32_t c_MATERIAL_MANAGER::GetQueuedCount() {
  int32_t total = 0;
  for (c_SHADER* s : m_shaders) total += s->GetQueuedCount();
  return total;
}

int32_t c_MATERIAL_MANAGER::GetQueuedSolidCount() {
  int32_t total = 0;
  for (c_SHADER* s : m_shaders)
    if (s->IsSolid()) total += s->GetQueuedCount();
  return total;
}

// Treats the queues of all solid shaders as one sequence in list order; valid n runs from 0 to
// GetQueuedSolidCount() - 1. With counts 3 and 5, n = 4 passes the first shader, becomes 1 and
// selects item 1 of the second. Any other n is reported and gives null.
c_DRAW_ITEM* c_MATERIAL_MANAGER::GetQueuedSolidItem(int32_t n) {
  if (!m_shaders.empty() && n >= 0)
    for (c_SHADER* s : m_shaders) {
      if (!s->IsSolid()) continue;
      const int32_t c = s->GetQueuedCount();
      if (n < c) return s->GetQueuedItem(n);
      n -= c;
    }
  ReportError(nullptr);
  return nullptr;
}

void c_MATERIAL_MANAGER::OnLostDevice() {
  for (c_SHADER* s : m_shaders) s->OnLostDevice();
  // Water shaders are not in m_shaders, so they need their own loop here and in OnResetDevice.
  for (WaterEntry& w : m_waterShaders) w.shader->OnLostDevice();
}

void c_MATERIAL_MANAGER::OnResetDevice() {
  for (c_SHADER* s : m_shaders) s->OnResetDevice();
  for (WaterEntry& w : m_waterShaders) w.shader->OnResetDevice();
}

void c_MATERIAL_MANAGER::ReloadShaders() {
  for (c_SHADER* s : m_shaders) s->Reload();
  // The particle and terrain effects are reached through optional hooks, and an unset one is
  // skipped.
  if (g_MaterialHooks.reloadParticleShader) g_MaterialHooks.reloadParticleShader();
  if (g_MaterialHooks.reloadTerrainEffect) g_MaterialHooks.reloadTerrainEffect();
}

// Connects the device layer to the materials through callbacks. Call it before the device layer
// uses them.
void MaterialInstallDeviceServices() {
  MaterialInstallTextShaders();
  g_D3DServices.materialsCreate = [] { c_MATERIAL_MANAGER::Create(); };
  g_D3DServices.materialsDestroy = [] { c_MATERIAL_MANAGER::Destroy(); };
  g_D3DServices.materialsInvalidate = [] {
    // The manager is looked up on every call, since a device can be lost before Create or after
    // Destroy.
    if (c_MATERIAL_MANAGER* m = c_MATERIAL_MANAGER::Get()) m->OnLostDevice();
  };
  g_D3DServices.materialsRestore = [] {
    if (c_MATERIAL_MANAGER* m = c_MATERIAL_MANAGER::Get()) m->OnResetDevice();
  };
}
