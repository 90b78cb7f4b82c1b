// The template cache: one template per file name, a keep-alive list holding
// one reference to every loaded template.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/object_stream.h"

namespace particle_cache {

// Folds ASCII capitals only, so names differing in case share one template while different slashes
// make different keys. A null name becomes the empty key.
std::string Key(const char* name) {
  std::string k(name ? name : "");
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

std::map<std::string, c_PARTICLE_EFFECT*>& Names() {
  static std::map<std::string, c_PARTICLE_EFFECT*> names;
  return names;
}

std::vector<c_PARTICLE_EFFECT*>& Held() {
  static std::vector<c_PARTICLE_EFFECT*> held;
  return held;
}

}  // namespace particle_cache

c_PARTICLE_EFFECT* ParticleEffectLoad(const char* fileName) {
  using namespace particle_cache;
  if (!fileName) return nullptr;
  auto it = Names().find(Key(fileName));
  if (it != Names().end()) {
    // The caller receives a reference of its own and gives it back through ParticleEffectRelease.
    ++it->second->RefCount;
    return it->second;
  }
  CObjectStream stream(new CFileStream(fileName, STREAM_READ, 512));
  if (!stream.IsOk()) return nullptr;
  auto* effect = new c_PARTICLE_EFFECT;
  effect->FileName = fileName;
  if (!effect->Read(&stream, 1)) {
    // A damaged file is no effect; nothing is cached.
    delete effect;
    return nullptr;
  }
  Names()[Key(fileName)] = effect;
  Held().push_back(effect);
  // This count is the caller's, as on the cached path above; the keep-alive list has its own.
  ++effect->RefCount;
  return effect;
}

int32_t ParticleEffectAddRef(c_PARTICLE_EFFECT* effect) { return effect ? ++effect->RefCount : 0; }

void ParticleEffectRelease(c_PARTICLE_EFFECT* effect) {
  using namespace particle_cache;
  if (!effect || --effect->RefCount > 0) return;
  auto it = Names().find(Key(effect->FileName.c_str()));
  // The entry may belong to another template: after ParticleEffectClearNames the same file can be
  // loaded again, and the end of the old copy must not remove the new one's entry.
  if (it != Names().end() && it->second == effect) Names().erase(it);
  delete effect;
}

void ParticleEffectUnhold(c_PARTICLE_EFFECT* effect) {
  auto& held = particle_cache::Held();
  auto it = std::find(held.begin(), held.end(), effect);
  // A template no longer in the list is left alone, so a second call cannot drop the list's
  // reference twice.
  if (it == held.end()) return;
  held.erase(it);
  ParticleEffectRelease(effect);
}

void ParticleEffectReleaseAll() {
  std::vector<c_PARTICLE_EFFECT*> held;
  // Swapping first leaves the shared list empty while the releases run. Templates with other
  // references survive and can still be found by name.
  held.swap(particle_cache::Held());
  for (c_PARTICLE_EFFECT* e : held) ParticleEffectRelease(e);
  ParticlesDeleteLights();
}

// Only the lookup is emptied, no reference is dropped; the next load of a name reads its file
// again.
void ParticleEffectClearNames() { particle_cache::Names().clear(); }

namespace particle_cache {
// Every cached template once: those by name and those only held.
std::vector<c_PARTICLE_EFFECT*> Cached() {
  std::vector<c_PARTICLE_EFFECT*> all(Held());
  for (const auto& entry : Names()) all.push_back(entry.second);
  // A template is often in both collections, and unique removes only neighbouring duplicates, so
  // the sort has to come first.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}
}  // namespace particle_cache

void ParticleEffectForgetTextures() {
  for (c_PARTICLE_EFFECT* e : particle_cache::Cached()) e->ForgetTextures();
}

void ParticleEffectReloadTextures() {
  for (c_PARTICLE_EFFECT* e : particle_cache::Cached()) e->LoadTextures();
}

int32_t ParticleEffectNameCount() { return static_cast<int32_t>(particle_cache::Names().size()); }
int32_t ParticleEffectHeldCount() { return static_cast<int32_t>(particle_cache::Held().size()); }
