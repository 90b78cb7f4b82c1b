// Icon items: the models of a small interface 3D picture. The first item is
// the root model; every further item hangs at a mount point of the root (or
// of the item before it). Animated buttons show such lists; the faces they
// render are shared through the face cache below.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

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

// --- face cache ------------------------------------------------------------------

// What a rendered face depends on: per item its name (without regard to
// case), three placement values and a flag byte; the lighting values; the
// position and camera values; the animation value.
struct CIconFaceKey {
  struct Item {
    CString name;
    int32_t place[3] = {};
    uint8_t flags = 0;
  };
  std::vector<Item> items;
  int32_t light[7] = {};
  int32_t view[6] = {};
  int32_t animation = 0;
  bool operator==(const CIconFaceKey& other) const;
};

// A rendered 64 x 64 face. The renderer fills the handle and hands the face
// out with a deleter that releases the texture, so the last holder (cache
// entry or button) frees it.
struct CIconFace {
  void* texture = nullptr;
};
using CIconFaceRef = std::shared_ptr<CIconFace>;

// Faces shared by all animated buttons. When a new face would make the
// cache hold the limit or more, up to (count - limit + 8) faces that no
// button holds are dropped, oldest use first, before the new one is added.
class CIconFaceCache {
 public:
  static constexpr int32_t kDefaultLimit = 128;

  // The face of the key: a cached one (stamped with now), else render()'s,
  // added to the cache. render returns null when it cannot draw (nothing
  // is cached then).
  template <class Render>
  CIconFaceRef Get(const CIconFaceKey& key, uint32_t nowMs, Render&& render) {
    if (CIconFaceRef face = Find(key, nowMs)) return face;
    CIconFaceRef face = render();
    if (face) Add(key, face, nowMs);
    return face;
  }
  CIconFaceRef Find(const CIconFaceKey& key, uint32_t nowMs);
  void Add(const CIconFaceKey& key, const CIconFaceRef& face, uint32_t nowMs);
  // Device loss, scheme unload, in-game interface closing: every face goes.
  void Clear() { m_Entries.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(m_Entries.size()); }
  void SetLimit(int32_t limit) { m_nLimit = limit > 0 ? limit : 1; }

 private:
  struct Entry {
    CIconFaceKey key;
    CIconFaceRef face;
    uint32_t lastUse = 0;
  };
  void Trim();
  std::vector<Entry> m_Entries;
  int32_t m_nLimit = kDefaultLimit;
};

// The one cache of the program.
CIconFaceCache& GetIconFaceCache();
