/*
 * Connects icon items to the view's visuals through one shared table of callbacks, each tested for
 * null before it is called, so items can be filled in before SetIconModelServices runs.
 */
#include "ui/icon_item.h"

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
  // A visual already made is kept even if the name has changed, so ReleaseVisual must come before
  // an item takes another model.
  if (pVisual || !s.createVisual || strName.IsEmpty()) return;
  pVisual = s.createVisual(strName.c_str(), nVariantFlag);
  pParticleInstance = pVisual && s.particleInstance ? s.particleInstance(pVisual) : nullptr;
}

void CIconItem::StopParticle() const {
  const CIconModelServices& s = icon_item::g_services;
  if (pParticleInstance && s.stopParticle) s.stopParticle(pParticleInstance);
}

void CIconItem::ReleaseVisual() {
  const CIconModelServices& s = icon_item::g_services;
  if (pVisual && s.destroyVisual) s.destroyVisual(pVisual);
  // Cleared even without a destroyVisual callback, so EnsureVisual can build again.
  pVisual = nullptr;
  pParticleInstance = nullptr;
  pMountPoints = nullptr;
  strName.Clear();
}
