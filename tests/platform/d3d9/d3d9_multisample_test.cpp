// Multisampling and gamma of the OpenGL device: the sample counts of the
// driver offered as multisample types, a multisampled back buffer whose
// slanted edge is smoothed (compared with the same picture drawn without),
// and the gamma ramp of a full-screen device handed to the display and put
// back, through a recording window layer.
#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "tests/platform/d3d9/d3d9_test_support.h"
#include "tests/support/kept_image.h"

namespace d3d9_multisample_test {

using d3d9test::ScreenVertex;
// Side in pixels of the window, the back buffer and the surfaces read back. The triangle's
// corners, at most x 30 and y 29, are chosen to lie inside it, and the kept image is compared at
// this width.
constexpr UINT kSize = 32;

// Owns a window, a Direct3D object and a device for one scope. Creation does not report failure
// itself: a step that fails leaves its pointer null, so a test must check device before it calls
// Triangle.
struct Device {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  Device(D3DMULTISAMPLE_TYPE samples, BOOL windowed) {
    D3D9_SetBackend(D3D9_BACKEND_OPENGL);
    window = CreateMainWindow("multisample test", 0, 0, kSize, kSize, 0, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = kSize;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.MultiSampleType = samples;
    // Direct3D 9 allows a multisampled back buffer only with the discard swap effect, so another
    // value here would make the 4-sample device fail.
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = windowed;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24X8;
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x50, &p, &device);
  }
  // Released in the reverse order of creation, with the window last because the device presents to
  // it. The null checks cover a constructor that got only part of the way.
  ~Device() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
  }
  // A white triangle with a slanted edge on black, read back.
  std::vector<uint32_t> Triangle() {
    // Opaque black makes the blue byte 0 outside the triangle, and the white corners make it 0xFF
    // inside. Partial relies on this to recognise a blended pixel.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With lighting, culling and depth testing off, the white of the corners reaches the target
    // unchanged, whatever the winding of the triangle and although its z is 0.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Positions are already in pixels, with rhw 1, so no transform is applied. None of the three
    // edges is horizontal or vertical, so they cut through many pixels and give multisampling
    // something to smooth.
    const ScreenVertex v[3] = {{2, 3, 0, 1, 0xFFFFFFFFu}, {30, 11, 0, 1, 0xFFFFFFFFu}, {5, 29, 0, 1, 0xFFFFFFFFu}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
    device->EndScene();
    // A multisampled back buffer is read through a plain target it is
    // resolved into.
    IDirect3DSurface9 *back = nullptr, *plain = nullptr, *sys = nullptr;
    std::vector<uint32_t> out;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // Each step runs only if the one before it succeeded. A failure anywhere leaves out empty,
    // which the tests notice by comparing the size with kSize * kSize.
    if (SUCCEEDED(device->CreateRenderTarget(kSize, kSize, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &plain, nullptr)) &&
        SUCCEEDED(device->StretchRect(back, nullptr, plain, nullptr, D3DTEXF_NONE)) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(plain, sys))) {
      D3DLOCKED_RECT lr;
      sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
      out.resize(kSize * kSize);
      // Copied row by row because Pitch may be larger than the 32 * 4 = 128 bytes of pixels in a
      // row, while out is tightly packed.
      for (UINT y = 0; y < kSize; ++y)
        memcpy(&out[y * kSize], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, kSize * 4);
      sys->UnlockRect();
    }
    // The three pointers start as null, so a chain that stopped early releases just what it had
    // obtained. GetBackBuffer adds a reference, which is given back here too.
    if (sys) sys->Release();
    if (plain) plain->Release();
    if (back) back->Release();
    return out;
  }
};

// Pixels neither black nor white: the smoothed edge.
int Partial(const std::vector<uint32_t>& pixels) {
  // The picture is grey, so the lowest byte stands for the whole pixel. With one of four samples
  // covered it is about 0xFF / 4 = 0x40, and with three about 0xBF, both well inside the limits.
  int n = 0;
  for (uint32_t p : pixels) n += (p & 0xFF) > 0x10 && (p & 0xFF) < 0xF0;
  return n;
}

// The switch for the driver's sample counts is global, so it is turned off after each test, also
// when an assertion ended the test early.
class Multisample : public ::testing::Test {
 protected:
  void TearDown() override { D3D9_UseDriverSampleCounts(false); }
};

TEST_F(Multisample, TheDriversSampleCountsAreOfferedOnlyWhenAsked) {
  D3D9_UseDriverSampleCounts(false);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_TYPE(4), nullptr),
            D3DERR_NOTAVAILABLE);
  d3d->Release();
  D3D9_UseDriverSampleCounts(true);
  const uint32_t counts = Window_GLSampleCounts();
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  // Bit n of the mask stands for n samples. With a mask of 0x14, n = 4 gives 0x14 >> 4 & 1 = 1 and
  // must be accepted, while n = 3 gives 0 and must be refused.
  for (int n = 2; n <= 16; ++n)
    EXPECT_EQ(SUCCEEDED(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_TYPE(n),
                                                        nullptr)),
              (counts >> n & 1) != 0)
        << n;
  d3d->Release();
}

TEST_F(Multisample, AMultisampledBackBufferSmoothsTheEdge) {
  D3D9_UseDriverSampleCounts(true);
  if (!(Window_GLSampleCounts() & (1u << 4))) GTEST_SKIP() << "the OpenGL driver has no 4-sample images";
  std::vector<uint32_t> plain, smooth;
  {
    // The inner scope destroys this device and its window before the multisampled one is created;
    // the pixels outlive it in plain.
    Device d(D3DMULTISAMPLE_NONE, 1);
    ASSERT_NE(d.device, nullptr);
    plain = d.Triangle();
  }
  {
    Device d(D3DMULTISAMPLE_TYPE(4), 1);
    ASSERT_NE(d.device, nullptr);
    smooth = d.Triangle();
    // The presented picture, read as a screenshot reads it, is the resolved one.
    ASSERT_EQ(d.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* front = nullptr;
    ASSERT_EQ(d.device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr),
              D3D_OK);
    ASSERT_EQ(d.device->GetFrontBufferData(0, front), D3D_OK);
    D3DLOCKED_RECT lr;
    front->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    size_t same = 0;
    // The back buffer format has no alpha, so the expected pixel gets its top byte set to 0xFF
    // before comparing. Pitch is in bytes and is divided by 4 to step in pixels.
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x)
        same += (static_cast<const uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] == (smooth[y * kSize + x] | 0xFF000000u));
    front->UnlockRect();
    front->Release();
    EXPECT_EQ(same, smooth.size());
  }
  ASSERT_EQ(plain.size(), kSize * kSize);
  ASSERT_EQ(smooth.size(), kSize * kSize);
  // Without multisampling a pixel is either covered or not, so no in-between value may occur. This
  // shows that the grey pixels counted next come from the samples and not from the drawing.
  EXPECT_EQ(Partial(plain), 0);
  EXPECT_GT(Partial(smooth), 20);
  kept_image::ExpectMatches(smooth, kSize, "multisample_triangle.png",
                            "tests/platform/d3d9/golden/multisample_triangle.png", 2.0, 50, true);
}

// The ramps the window layer was given, in order.
std::vector<WindowGammaRamp> g_set;
// Stands for the ramp the display holds now. The recorder's setter writes it and its getter
// returns it, so a ramp read before the first change is the original one.
WindowGammaRamp g_display;
// The first function sets a ramp and the second reads it. Both report success, and no real display
// is touched.
const WindowGammaLayer kRecorder{[](HWND, const WindowGammaRamp& r) {
                                   g_set.push_back(r);
                                   g_display = r;
                                   return true;
                                 },
                                 [](HWND, WindowGammaRamp* r) {
                                   *r = g_display;
                                   return true;
                                 }};

// A scale of 257 is the straight ramp, since 255 * 257 = 65535. A scale of 300 is brighter and
// hits the limit from entry 219 on, where 219 * 300 = 65700 is cut to 65535.
WindowGammaRamp Ramp(int scale) {
  WindowGammaRamp r;
  for (int i = 0; i < 256; ++i) r.red[i] = r.green[i] = r.blue[i] = uint16_t(std::min(65535, i * scale));
  return r;
}

TEST(Gamma, OnlyAFullScreenDeviceChangesTheDisplaysRampAndPutsItBack) {
  // The list and the display ramp are globals, so they are set to a known start before the
  // recorder is installed.
  g_set.clear();
  g_display = Ramp(257);
  Window_SetGammaLayer(&kRecorder);
  D3DGAMMARAMP bright;
  const WindowGammaRamp b = Ramp(300);
  memcpy(bright.red, b.red, sizeof b.red);
  memcpy(bright.green, b.green, sizeof b.green);
  memcpy(bright.blue, b.blue, sizeof b.blue);
  {
    Device windowed(D3DMULTISAMPLE_NONE, 1);
    ASSERT_NE(windowed.device, nullptr);
    windowed.device->SetGammaRamp(0, 0, &bright);
    EXPECT_TRUE(g_set.empty());  // the desktop's ramp is left alone
  }
  {
    Device full(D3DMULTISAMPLE_NONE, 0);
    ASSERT_NE(full.device, nullptr);
    full.device->SetGammaRamp(0, 0, &bright);
    // A count of one also shows that the end of the windowed device, just before, restored
    // nothing.
    ASSERT_EQ(g_set.size(), 1u);
    EXPECT_EQ(g_set[0].red[200], 60000);
    // An identical ramp is passed on again, which makes the second of the three entries expected
    // below. It must not replace the saved original with the bright ramp.
    full.device->SetGammaRamp(0, 0, &bright);
  }
  // The device's end put the display's own ramp back, once.
  ASSERT_EQ(g_set.size(), 3u);
  // The straight ramp gives 200 * 257 = 51400 here, where the bright one gave 60000.
  EXPECT_EQ(g_set[2].red[200], 200 * 257);
  // The ramp has already been put back, so a further restore must add no entry.
  Window_RestoreGamma();
  EXPECT_EQ(g_set.size(), 3u);
  // The layer is global too; leaving the recorder in place would make later tests write into
  // g_set.
  Window_SetGammaLayer(nullptr);
}

}  // namespace d3d9_multisample_test
