/*
 * Keeps one Direct3D state block as a snapshot of the device and applies it on request. Create
 * drops an earlier block and captures whatever state is current, so the defaults must be set
 * before it runs. RestoreDefaultStates depends on that block and reports an error without it.
 */
#include "engine/3dCore/D3DInterface/D3DStateManager.h"

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"

namespace {
struct StateManagerObject {
  IDirect3DStateBlock9* block = nullptr;
};
StateManagerObject* g_stateManager = nullptr;
}  // namespace

namespace D3DStateManager {

void Create() {
  Destroy();
  g_stateManager = new StateManagerObject();
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!device || FAILED(device->CreateStateBlock(D3DSBT_ALL, &g_stateManager->block))) {
    // The holder object stays, so Exists is true even without a block.
    g_stateManager->block = nullptr;
    ReportError(nullptr);
    return;
  }
  g_stateManager->block->Capture();
}

void Destroy() {
  if (!g_stateManager) return;
  if (g_stateManager->block) g_stateManager->block->Release();
  delete g_stateManager;
  g_stateManager = nullptr;
}

bool Exists() { return g_stateManager != nullptr; }

void RestoreDefaultStates(int32_t keepTransforms) {
  if (!g_stateManager || !g_stateManager->block) {
    ReportError(nullptr);
    return;
  }
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!device) return;
  // The block covers viewport and transforms too, so Apply would overwrite them; they are read
  // before it and written back after it.
  D3DVIEWPORT9 viewport;
  D3DMATRIX view, projection, world;
  device->GetViewport(&viewport);
  if (keepTransforms) {
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    device->GetTransform(D3DTS_WORLD, &world);
  }
  g_stateManager->block->Apply();
  if (keepTransforms) {
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &world);
  }
  device->SetViewport(&viewport);
  if (g_D3DServices.rendererQueryViewport) g_D3DServices.rendererQueryViewport();
}

}  // namespace D3DStateManager
