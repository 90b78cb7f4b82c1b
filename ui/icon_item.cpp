#include "ui/icon_item.h"

#include <algorithm>

namespace icon_item {
CIconModelServices g_services;
}  // namespace icon_item

void SetIconModelServices(const CIconModelServices& services) { icon_item::g_services = services; }
const CIconModelServices& GetIconModelServices() { return icon_item::g_services; }

void CIconItem::SetModel(const char* name, int32_t variantFlag, bool build) {
  const CIconModelServices& s = icon_item::g_services;
  strName = name ? name : "";
  nVariantFlag = variantFlag;
  pMountPoints = s.mountPoints ? s.mountPoints(strName.c_str()) : nullptr;
  if (build && s.meshLoaded && s.meshLoaded(strName.c_str())) return;
  EnsureVisual();
}

void CIconItem::EnsureVisual() {
  const CIconModelServices& s = icon_item::g_services;
  if (!pVisual && s.createVisual && !strName.IsEmpty()) pVisual = s.createVisual(strName.c_str(), nVariantFlag);
}

void CIconItem::ReleaseVisual() {
  const CIconModelServices& s = icon_item::g_services;
  if (pVisual && s.destroyVisual) s.destroyVisual(pVisual);
  pVisual = nullptr;
  pParticleInstance = nullptr;
  pMountPoints = nullptr;
  strName.Clear();
}

bool CIconFaceKey::operator==(const CIconFaceKey& other) const {
  if (items.size() != other.items.size() || animation != other.animation) return false;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& a = items[i];
    const Item& b = other.items[i];
    if (CompareNoCase(a.name.c_str(), b.name.c_str()) != 0 || a.flags != b.flags ||
        !std::equal(a.place, a.place + 3, b.place))
      return false;
  }
  return std::equal(light, light + 7, other.light) && std::equal(view, view + 6, other.view);
}

CIconFaceRef CIconFaceCache::Find(const CIconFaceKey& key, uint32_t nowMs) {
  for (Entry& e : m_Entries)
    if (e.key == key) {
      e.lastUse = nowMs;
      return e.face;
    }
  return nullptr;
}

void CIconFaceCache::Trim() {
  const int32_t count = GetCount();
  if (count < m_nLimit) return;
  int32_t toDrop = count - m_nLimit + 8;
  std::vector<size_t> order(m_Entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return m_Entries[a].lastUse < m_Entries[b].lastUse; });
  std::vector<bool> drop(m_Entries.size(), false);
  for (size_t i : order) {
    if (toDrop == 0) break;
    if (m_Entries[i].face.use_count() == 1) {  // no button shows it
      drop[i] = true;
      --toDrop;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < m_Entries.size(); ++i)
    if (!drop[i]) {
      if (kept != i) m_Entries[kept] = std::move(m_Entries[i]);
      ++kept;
    }
  m_Entries.resize(kept);
}

void CIconFaceCache::Add(const CIconFaceKey& key, const CIconFaceRef& face, uint32_t nowMs) {
  Trim();
  m_Entries.push_back({key, face, nowMs});
}

CIconFaceCache& GetIconFaceCache() {
  static CIconFaceCache cache;
  return cache;
}
