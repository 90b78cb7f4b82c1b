// Icon items: the models of a small interface 3D picture. The first item is
// the root model; every further item hangs at a mount point of the root (or
// of the item before it). Animated buttons (ui/anim_button.h) show such
// lists.
#pragma once

#include <cstdint>
#include <new>

#include "engine/Misc/containers.h"
#include "engine/Misc/cstring.h"

constexpr int32_t kIconMountPoints = 58;

// The mount points of one model: which are present and the direction byte
// stored with each.
struct CIconMountTable {
  uint64_t present = 0;
  uint8_t direction[kIconMountPoints] = {};
  bool Has(int32_t i) const { return i >= 0 && i < kIconMountPoints && ((present >> i) & 1u); }
};

// What the game view provides for icon items: visuals made from model or
// effect names, and the mount points of models. Until it is set no visual
// is created and no model has mount points.
struct CIconModelServices {
  void* (*createVisual)(const char* name, int32_t variantFlag) = nullptr;
  void (*destroyVisual)(void* visual) = nullptr;
  // The mount points of a model whose mesh is loaded (or can be read); null
  // when unknown.
  const CIconMountTable* (*mountPoints)(const char* name) = nullptr;
  // True when the model's mesh is among the loaded meshes.
  bool (*meshLoaded)(const char* name) = nullptr;
  // The particle instance of a visual made from an effect name; null for a
  // model's visual.
  void* (*particleInstance)(void* visual) = nullptr;
  // Stops a particle instance: it makes no new particles, and those it made
  // live out.
  void (*stopParticle)(void* instance) = nullptr;
};
void SetIconModelServices(const CIconModelServices& services);
const CIconModelServices& GetIconModelServices();

struct CIconItem {
  void* pVisual = nullptr;
  void* pParticleInstance = nullptr;
  const CIconMountTable* pMountPoints = nullptr;
  float fScale = 1.0f;
  int32_t nVariant = -1;
  CString strName;
  int32_t nVariantFlag = 0;
  int32_t nMountIndex = -1;
  int32_t bAttachToPrevious = 0;
  int32_t nFrame = 0;
  uint8_t nDirection = 0;

  // Stores name and variant flag and takes the model's mount points; with
  // build set and the mesh already loaded, the visual waits for
  // EnsureVisual, else it is created now.
  void SetModel(const char* name, int32_t variantFlag, bool build);
  void EnsureVisual();
  // Stops the particle effect of a visual made from an effect name.
  void StopParticle() const;
  // Destroys the visual, forgets the pointers and empties the name. Copies
  // and array resizes never do this: only the owner of the visuals does.
  void ReleaseVisual();
};

// Array rules: new items take the defaults, removed items drop their name
// only.
template <>
struct CArrayElement<CIconItem> {
  static constexpr bool kHasStreamForm = false;
  static void Construct(CIconItem* slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) new (slots + i) CIconItem();
  }
  static void Destroy(CIconItem* slots, int32_t n) {
    for (int32_t i = 0; i < n; ++i) slots[i].~CIconItem();
  }
  static void Assign(CIconItem& dst, const CIconItem& src) { dst = src; }
  static void Save(CStream*, const CIconItem&) {}
  static bool Load(CStream*, CIconItem&) { return false; }
};
using CIconItemArray = CArray<CIconItem>;
