// Template resources: meshes through the scene's model hooks, textures
// through the device layer with the default-texture fallback, and the spawn
// pixels of picture masks.
#include <cstdlib>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/image_bmp_tga.h"

// Nonzero makes LoadMesh and LoadParticleTexture trace the effect file and the missing name before
// they turn to the default; the load goes on the same way in either case.
int32_t g_ParticleDataCheck = 0;

namespace particle_resources {

ParticleMeshHooks g_MeshHooks;

// Without a device (tools, tests, a server) templates load without textures.
D3DTexture* DeviceLoad(const char* path, int32_t mipmapped, int32_t compressed, int32_t format) {
  if (!D3DInterface::Exists()) return nullptr;
  return D3DInterface::LoadTexture(path, mipmapped, compressed, static_cast<D3DFORMAT>(format), 0, 0, 0);
}
void DeviceRelease(D3DTexture* texture) {
  if (D3DInterface::Exists()) D3DInterface::ReleaseTexture(texture);
}

ParticleTextureLoader g_Load = DeviceLoad;
ParticleTextureReleaser g_Release = DeviceRelease;

}  // namespace particle_resources

// The hooks are copied, so the caller's struct need not outlive the call. Without a create hook
// LoadMesh returns null, and a mesh type left with no meshes is then given textures by
// LoadTextures.
void ParticleSetMeshHooks(const ParticleMeshHooks* hooks) {
  particle_resources::g_MeshHooks = hooks ? *hooks : ParticleMeshHooks{};
}
const ParticleMeshHooks& ParticleGetMeshHooks() { return particle_resources::g_MeshHooks; }

// Each hook falls back to its device version on its own. A type's destructor uses whichever
// releaser is installed at that moment, so a swap while types hold handles passes one loader's
// textures to another's releaser.
void ParticleSetTextureHooks(ParticleTextureLoader load, ParticleTextureReleaser release) {
  particle_resources::g_Load = load ? load : particle_resources::DeviceLoad;
  particle_resources::g_Release = release ? release : particle_resources::DeviceRelease;
}

c_PARTICLE_TYPE::~c_PARTICLE_TYPE() {
  if (TextureHandle) particle_resources::g_Release(TextureHandle);
  if (Texture2Handle) particle_resources::g_Release(Texture2Handle);
  if (particle_resources::g_MeshHooks.destroy)
    for (void* m : Meshes) particle_resources::g_MeshHooks.destroy(m);
  Meshes.clear();
}

void* c_PARTICLE_EFFECT::LoadMesh(const char* name) {
  const ParticleMeshHooks& hooks = particle_resources::g_MeshHooks;
  if (!hooks.create) return nullptr;
  // A file time of 0 counts as missing. The check takes the full name but the hook gets it without
  // the leading folder, in any letter case: "Models\Rock.std" is checked whole and created as
  // "Rock.std".
  if (name && CFileManager::GetFileTime("%s", name) != 0) {
    const char* model = name;
    if (strncasecmp(model, "Models\\", 7) == 0) model += 7;
    return hooks.create(model);
  }
  if (g_ParticleDataCheck) TraceError("%s: mesh not found: %s", FileName.c_str(), name ? name : "");
  return hooks.create("XXDefault.std");
}

D3DTexture* c_PARTICLE_EFFECT::LoadParticleTexture(const char* name, int withFallback, int mipmaps) {
  if (name && *name && CFileManager::GetFileTime("%s", name) != 0) {
    CString path = CFileManager::GetDataPath();
    path.Append(CString(name));
    if (StrStrNoCase(name, ".tga"))
      return particle_resources::g_Load(path.c_str(), mipmaps, 0, 21);
    return particle_resources::g_Load(path.c_str(), mipmaps, 1, 0);
  }
  // LoadTextures asks for the fallback for a type's first texture only; a missing second one stays
  // null and is not traced.
  if (!withFallback) return nullptr;
  if (g_ParticleDataCheck) TraceError("%s: texture not found: %s", FileName.c_str(), name ? name : "");
  CString path = CFileManager::GetDataPath();
  path.Append(CString("Interface\\XXDefault.bmp"));
  return particle_resources::g_Load(path.c_str(), 0, 1, 0);
}

int c_PARTICLE_EMITTER_BuildMaskPixels(c_PARTICLE_EFFECT*, c_PARTICLE_EMITTER* e) {
  uint8_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  if (!LoadImageFile(e->MaskImage.c_str(), &pixels, &w, &h, 0) || !pixels) return 0;
  // Reached only after a successful load, so a picture that fails to load leaves the earlier
  // pixels and size in place.
  e->MaskPixels.clear();
  e->MaskWidth = w;
  e->MaskHeight = h;
  const uint32_t* p = reinterpret_cast<const uint32_t*>(pixels);
  // Spawn pixels pack (row << 16) | column: larger pictures are not indexable.
  for (int32_t row = 0; row < h && row < 65536; ++row)
    for (int32_t col = 0; col < w && col < 65536; ++col) {
      uint32_t v = p[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)];
      // With MaskBlack set, only opaque black pixels are kept; with it clear, every other value
      // is. Row 2, column 5 is stored as 2 * 65536 + 5 = 131077.
      if ((v == 0xFF000000u) == (e->MaskBlack != 0)) e->MaskPixels.push_back((row << 16) | col);
    }
  free(pixels);
  return 1;
}

void c_PARTICLE_EFFECT::PrepareResources() {
  for (auto& e : Emitters)
    if (e->Shape == 2 && !e->MaskImage.IsEmpty()) c_PARTICLE_EMITTER_BuildMaskPixels(this, e.get());
  const ParticleMeshHooks& hooks = particle_resources::g_MeshHooks;
  for (auto& t : ParticleTypes) {
    // LoadTextures skips a type whose mesh list is not empty, so a type of another kind must give
    // up its meshes here to get a texture.
    if (t->Kind != PARTICLE_KIND_MESH) {
      if (hooks.destroy)
        for (void* m : t->Meshes) hooks.destroy(m);
      t->Meshes.clear();
    }
    if (t->Kind == PARTICLE_KIND_MESH && strchr(t->MeshName.c_str(), '*')) {
      CString found;
      int handle = CFileManager::FindFirst(t->MeshName.c_str(), found);
      if (handle >= 0) {
        do {
          if (void* m = LoadMesh(found.c_str())) t->Meshes.push_back(m);
        } while (CFileManager::FindNext(handle, found) == 0);
        CFileManager::FindClose(handle);
      }
    }
    // Serves plain names, and also patterns that matched no file or whose matches gave no mesh.
    if (t->Kind == PARTICLE_KIND_MESH && t->Meshes.empty())
      if (void* m = LoadMesh(t->MeshName.c_str())) t->Meshes.push_back(m);
    if (!t->Meshes.empty()) t->TextureHandle = t->Texture2Handle = nullptr;
  }
  // Must come after the mesh loop, because the textures depend on which mesh lists are still
  // empty.
  LoadTextures();
}

void c_PARTICLE_EFFECT::LoadTextures() {
  const int mips = ScreenSpace == 0;
  for (auto& t : ParticleTypes) {
    if (!t->Meshes.empty()) continue;
    // A handle already set is kept, so a repeated call fills only the gaps. Mipmaps are asked for
    // only when ScreenSpace is 0.
    if (!t->TextureHandle) t->TextureHandle = LoadParticleTexture(t->Texture.c_str(), 1, mips);
    if (!t->Texture2Handle && !t->Texture2.IsEmpty()) t->Texture2Handle = LoadParticleTexture(t->Texture2.c_str(), 0, mips);
  }
}

// Clears the handles without calling the releaser, so the destructor will not release them either.
// The next LoadTextures call loads them anew.
void c_PARTICLE_EFFECT::ForgetTextures() {
  for (auto& t : ParticleTypes) t->TextureHandle = t->Texture2Handle = nullptr;
}
