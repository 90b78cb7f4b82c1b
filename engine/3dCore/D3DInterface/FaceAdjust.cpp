// Screen-quad offset calibration: draws a test texture with every candidate
// set of corner and texture-coordinate offsets, reads the picture back and
// keeps, per filter, the candidate that reproduces the texture best.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"

// Element 0 receives the winner of the cells drawn with filter argument 1, element 1 that of the
// cells drawn with 2. Both stay zero until InitializeFaceAdjust reaches its scoring loop, and its
// early returns leave them as they were.
QuadOffset g_QuadOffsets[2] = {};

namespace {

constexpr int kTestSize = 32;
constexpr float kPixelOffsets[3] = {0.5f, -0.5f, 0.0f};
// Half a texel of the 32-texel test picture is 1/64 = 0.015625. The first two entries lie 1/65536
// above plus and minus that value, so they depend on kTestSize.
constexpr float kTextureOffsets[3] = {0.0156402587890625f, -0.0156097412109375f, 0.0f};

// The 81 candidates: four 3-bit fields, each below 3, corner index fastest.
std::vector<int> FaceAdjustCandidates() {
  // Bits 0-2 choose the near corner offset, 3-5 the far corner, 6-8 the texture start and 9-11 the
  // texture end. The largest code kept is 2 + 16 + 128 + 1024 = 1170, which picks the zero offset
  // four times.
  std::vector<int> out;
  for (int k = 0; k < 4095; ++k)
    if ((k & 7) < 3 && ((k >> 3) & 7) < 3 && ((k >> 6) & 7) < 3 && ((k >> 9) & 7) < 3) out.push_back(k);
  return out;
}

// Column s, row r. Each 4x4 tile has three white texels, at (1,1), (1,2) and (2,1), and each outer
// edge carries one white bar, so a shifted, stretched or cropped drawing differs from the source.
uint32_t TestTexel(int s, int r) {
  int rm = r % 4, sm = s % 4;
  bool white = rm != 0 && sm != 0 && rm + sm < 4;
  if (s == 0 && r >= 3 && r <= 13) white = true;
  if (r == 0 && s >= 3 && s <= 13) white = true;
  if (s == 31 && r >= 19 && r <= 29) white = true;
  if (r == 31 && s >= 19 && s <= 29) white = true;
  return white ? 0xFFFFFFFFu : 0xFF000000u;
}

void CheckDevice() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  if (d && FAILED(d->TestCooperativeLevel())) ReportError("Device is lost and need reset !");
}

// Cells stand 40 pixels apart, 16 to a row, with a margin of 2 that leaves room for the border
// test. Cell 17 starts at (42, 42); the last one, 161, starts at (42, 402).
void CellOrigin(int j, int* x, int* y) {
  *x = (j % 16) * 40 + 2;
  *y = (j / 16) * 40 + 2;
}

// Draws all candidates once per filter on black. Cell numbers run on across both passes, and the
// scoring loop in InitializeFaceAdjust must walk passes and candidates in this same order.
void DrawFaceAdjustScene(D3DTexture* test, int width, int height, const std::vector<int>& candidates) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  d->BeginScene();
  D3DInterface::DrawScreenQuad(nullptr, 0, (float)width, 0, (float)height, 0, 1, 0, 1, 0xFF000000, 0, 2, 1, 0, 0);
  int j = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int k : candidates) {
      int x, y;
      CellOrigin(j++, &x, &y);
      // One offset serves both x and y. Code 1, for example, gives a near corner of -0.5, a far
      // corner of +0.5 and the first texture offset at both ends.
      float corner = kPixelOffsets[k & 7], farCorner = kPixelOffsets[(k >> 3) & 7];
      float texStart = kTextureOffsets[(k >> 6) & 7], texEnd = kTextureOffsets[(k >> 9) & 7];
      D3DInterface::DrawScreenQuad(test, x + corner, x + 32 + farCorner, y + corner, y + 32 + farCorner, texStart,
                                   1 + texEnd, texStart, 1 + texEnd, 0xFFFFFFFF, 0, pass == 0 ? 1 : 2, 1, 0, 0);
    }
  d->EndScene();
  CheckDevice();
}

// Returns the sum of squared channel differences between a cell and the test picture, 0 being a
// perfect match. Pixels outside the read-back area count as black.
uint64_t ScoreCell(const std::vector<uint32_t>& picture, int width, int height, const std::vector<uint32_t>& texels,
                   int x, int y) {
  auto pixel = [&](int px, int py) -> uint32_t {
    if (px < 0 || py < 0 || px >= width || py >= height) return 0;
    return picture[(size_t)py * width + px];
  };
  uint64_t error = 0;
  for (int r = 0; r < kTestSize; ++r)
    for (int c = 0; c < kTestSize; ++c) {
      uint32_t a = pixel(x + c, y + r), b = texels[(size_t)r * kTestSize + c];
      for (int shift = 0; shift < 24; shift += 8) {
        // Only the top five bits of each colour channel are compared, which absorbs small rounding
        // in the target. A white texel read as black adds 3 * 248 * 248 = 184512.
        int64_t diff = (int64_t)((a >> shift) & 0xF8) - (int64_t)((b >> shift) & 0xF8);
        error += (uint64_t)(diff * diff);
      }
    }
  // The border must stay dark: a lit pixel outside the cell fails the candidate.
  for (int i = 0; i < kTestSize; ++i) {
    // Channel values below 16 still count as dark. UINT64_MAX lies above the starting best of the
    // caller, so a candidate rejected here cannot win.
    if ((pixel(x + i, y - 1) | pixel(x + i, y + kTestSize) | pixel(x - 1, y + i) | pixel(x + kTestSize, y + i)) &
        0xF0F0F0)
      return UINT64_MAX;
  }
  return error;
}

}  // namespace

// Needs an existing device interface. Builds the test texture, draws the cells to the screen or to
// a temporary target, copies them to system memory and stores one winner per filter.
void InitializeFaceAdjust() {
  if (!D3DInterface::Exists()) {
    ReportError(nullptr);
    return;
  }
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  CheckDevice();
  D3DTexture* test = D3DInterface::CreateTexture(kTestSize, kTestSize, 0, 0, D3DFMT_X8R8G8B8, 0, 0);
  std::vector<uint32_t> texels((size_t)kTestSize * kTestSize);
  for (int r = 0; r < kTestSize; ++r)
    for (int s = 0; s < kTestSize; ++s) texels[(size_t)r * kTestSize + s] = TestTexel(s, r);
  if (!test->GetD3DTexture()) {
    test->Release();
    return;
  }
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(test->GetD3DTexture()->LockRect(0, &locked, nullptr, 0))) {
    // Copied row by row because the locked pitch may be larger than the 128 bytes of a row.
    for (int r = 0; r < kTestSize; ++r)
      memcpy((uint8_t*)locked.pBits + (size_t)r * locked.Pitch, &texels[(size_t)r * kTestSize], kTestSize * 4);
    test->GetD3DTexture()->UnlockRect(0);
  }

  // The grid needs 635 x 435 pixels with its borders, so 640 x 480 holds every cell. A smaller
  // screen, or a multisampled one, takes the off-screen path.
  int width = std::max(D3DInterface::GetScreenWidth(), 640);
  int height = std::max(D3DInterface::GetScreenHeight(), 480);
  bool offScreen = g_MultisampleLevel != 0 || width != D3DInterface::GetScreenWidth() ||
                   height != D3DInterface::GetScreenHeight();
  const std::vector<int> candidates = FaceAdjustCandidates();
  // Only the cells and their one-pixel borders are read back and scored.
  int cellsRight = 0, cellsBottom = 0;
  for (int j = 0; j < 2 * (int)candidates.size(); ++j) {
    int x, y;
    CellOrigin(j, &x, &y);
    cellsRight = std::max(cellsRight, x + kTestSize + 1);
    cellsBottom = std::max(cellsBottom, y + kTestSize + 1);
  }
  const int readWidth = std::min(width, cellsRight), readHeight = std::min(height, cellsBottom);
  std::vector<uint32_t> picture((size_t)readWidth * readHeight, 0);

  // One drawing: the read-back waits for it to be finished.
  if (!offScreen) {
    DrawFaceAdjustScene(test, width, height, candidates);
    if (!D3DInterface::GetPixels(0, 0, readWidth - 1, readHeight - 1, picture.data())) {
      test->Release();
      return;
    }
  } else {
    D3DTexture* target = D3DInterface::CreateTexture(width, height, 0, 0, D3DFMT_X8R8G8B8, 1, 0);
    if (!target->GetD3DTexture()) {
      ReportError("InitializeFaceAdjust - can't create texture of screen size");
      target->Release();
      test->Release();
      return;
    }
    // Direct3D 9 wants a depth surface at least as large as the render target and with the same
    // multisampling, so the current one may not fit.
    IDirect3DSurface9* depth = nullptr;
    if (FAILED(d->CreateDepthStencilSurface((UINT)width, (UINT)height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 1, &depth,
                                            nullptr))) {
      ReportError("Cannot create temporary unaliased depthbuffer !");
      target->Release();
      test->Release();
      return;
    }
    // The two getters add a reference to what they return; these are dropped after the old
    // surfaces are bound again.
    IDirect3DSurface9 *savedTarget = nullptr, *savedDepth = nullptr, *surface = nullptr;
    d->GetRenderTarget(0, &savedTarget);
    d->GetDepthStencilSurface(&savedDepth);
    target->GetD3DTexture()->GetSurfaceLevel(0, &surface);
    if (FAILED(d->SetRenderTarget(0, surface)) || FAILED(d->SetDepthStencilSurface(depth))) ReportError(nullptr);
    // SetRenderTarget resets the viewport to the whole new target, so the renderer is told after
    // the switch and again after the switch back.
    if (g_D3DServices.rendererQueryViewport) g_D3DServices.rendererQueryViewport();
    DrawFaceAdjustScene(test, width, height, candidates);
    d->SetRenderTarget(0, savedTarget);
    d->SetDepthStencilSurface(savedDepth);
    if (g_D3DServices.rendererQueryViewport) g_D3DServices.rendererQueryViewport();
    if (savedTarget) savedTarget->Release();
    if (savedDepth) savedDepth->Release();
    depth->Release();
    IDirect3DTexture9* sys = nullptr;
    IDirect3DSurface9* sysSurface = nullptr;
    // GetRenderTargetData copies only into a system-memory surface of the same size and format,
    // hence the full-size copy although just the cell area is kept.
    if (FAILED(d->CreateTexture((UINT)width, (UINT)height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr))) {
      ReportError(nullptr);
      surface->Release();
      target->Release();
      test->Release();
      return;
    }
    sys->GetSurfaceLevel(0, &sysSurface);
    if (FAILED(d->GetRenderTargetData(surface, sysSurface))) ReportError(nullptr);
    if (SUCCEEDED(sysSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (int r = 0; r < readHeight; ++r)
        memcpy(&picture[(size_t)r * readWidth], (const uint8_t*)locked.pBits + (size_t)r * locked.Pitch,
               (size_t)readWidth * 4);
      sysSurface->UnlockRect();
    } else {
      ReportError(nullptr);
    }
    sysSurface->Release();
    sys->Release();
    surface->Release();
    target->Release();
  }

  // Counts the cells from 0 again, in step with DrawFaceAdjustScene, so that cell j belongs to
  // candidate k.
  int j = 0;
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t best = 0x00FFFFFFFFFFFFFFull;
    int winner = 0;
    for (int k : candidates) {
      int x, y;
      CellOrigin(j++, &x, &y);
      uint64_t error = ScoreCell(picture, readWidth, readHeight, texels, x, y);
      // A tie keeps the earlier candidate. If every candidate fails the border test, winner stays
      // 0, which decodes to the first entry of both offset tables.
      if (error < best) {
        best = error;
        winner = k;
      }
    }
    g_QuadOffsets[pass] = QuadOffset{kPixelOffsets[winner & 7], kPixelOffsets[(winner >> 3) & 7],
                                     kTextureOffsets[(winner >> 6) & 7], kTextureOffsets[(winner >> 9) & 7]};
  }
  test->Release();
  CheckDevice();
}
