// A device on a hidden window for the device-layer tests, and read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"

namespace d3d9test {

// A windowed device of the chosen backend for the lifetime of the object. If a creation step
// fails, device stays null, so tests check it first.
struct TestDevice {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  // Kept after creation so that a test can pass the same parameters to Reset.
  D3DPRESENT_PARAMETERS params{};

  TestDevice(D3D9BackendKind kind, UINT width = 64, UINT height = 64) {
    D3D9_SetBackend(kind);
    window = CreateMainWindow("d3d9 test", 0, 0, (int)width, (int)height, 0, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window;
    params.Windowed = 1;
    params.EnableAutoDepthStencil = 1;
    params.AutoDepthStencilFormat = D3DFMT_D24X8;
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x50, &params, &device);
  }
  // Device, Direct3D object and window go in the reverse order of creation. The backend choice is
  // global, so it is set back to OpenGL for whatever is created next.
  ~TestDevice() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
  }

  // Render target 0 read back as 0xAARRGGBB words, top row first.
  std::vector<uint32_t> ReadTarget(IDirect3DSurface9* rt = nullptr) {
    IDirect3DSurface9* target = rt;
    if (!target) device->GetRenderTarget(0, &target);
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface9* sys = nullptr;
    std::vector<uint32_t> out;
    // GetRenderTargetData needs a system memory surface of the target's own size and format. If
    // either call fails, the result is empty. The copy below expects 4 bytes per pixel.
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &sys,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(target, sys))) {
      D3DLOCKED_RECT lr;
      sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
      out.resize((size_t)desc.Width * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y)
        memcpy(&out[(size_t)y * desc.Width], (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch, desc.Width * 4);
      sys->UnlockRect();
    }
    if (sys) sys->Release();
    // GetRenderTarget added a reference, which is dropped here; a surface passed in stays the
    // caller's.
    if (!rt) target->Release();
    return out;
  }
};

struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};

struct TexturedVertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1
  float x, y, z, rhw, u, v;
};

// Compares blue, green and red separately and ignores alpha. With tolerance 2, 0x10 and 0x12 are
// near but 0x10 and 0x13 are not.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace d3d9test
