// The null backend: no GPU. Surfaces live in their system copies; clears
// fill them, copies and presents move them, draws only leave the record.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9_backend.h"

namespace {

// Carries out clears and copies directly in the system memory of surfaces, addressing rows through
// Memory() and Pitch(). That memory is the only copy, so the create, upload and download calls
// have nothing to keep in step and stay empty. Programs get a text check instead of a compile, and
// queries answer at once.
class NullBackend final : public D3D9Backend {
 public:
  bool Init(IDirect3DDevice9*) override { return true; }
  bool IsNull() const override { return true; }
  void TextureCreate(IDirect3DBaseTexture9*) override {}
  void TextureDestroy(IDirect3DBaseTexture9*) override {}
  void SurfaceCreate(IDirect3DSurface9*) override {}
  void SurfaceDestroy(IDirect3DSurface9*) override {}
  void SurfaceUpload(IDirect3DSurface9*, const RECT&) override {}
  void SurfaceDownload(IDirect3DSurface9*) override {}
  void BufferCreate(D3D9Buffer*) override {}
  void BufferDestroy(D3D9Buffer*) override {}
  void BufferUpload(D3D9Buffer*, UINT, UINT, bool) override {}
  void BufferWrite(D3D9Buffer*, UINT, UINT, bool, const void*) override {}

  void Clear(D3D9DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float,
             DWORD) override {
    IDirect3DSurface9* rt = state.renderTargets[0];
    // Only a 32-bit colour target 0 is filled. Depth and stencil values are ignored, as nothing is
    // kept for them here.
    if (!(flags & D3DCLEAR_TARGET) || !rt || D3D9_FormatBitsPerPixel(rt->m_format) != 32) return;
    const D3DVIEWPORT9& v = state.s.viewport;
    D3DRECT whole{(LONG)v.X, (LONG)v.Y, (LONG)(v.X + v.Width), (LONG)(v.Y + v.Height)};
    // No rectangles means the whole viewport, so it becomes the single entry of the list.
    if (count == 0) {
      count = 1;
      rects = &whole;
    }
    uint8_t* mem = rt->Memory();
    for (DWORD i = 0; i < count; ++i) {
      // Each rectangle is cut to the viewport and then to the surface. With a viewport from 10 to
      // 110, a rectangle from 0 to 50 fills columns 10 to 49. An empty overlap leaves x1 >= x2 and
      // the loops do nothing.
      LONG x1 = std::max<LONG>(std::max(rects[i].x1, whole.x1), 0);
      LONG y1 = std::max<LONG>(std::max(rects[i].y1, whole.y1), 0);
      LONG x2 = std::min<LONG>(std::min(rects[i].x2, whole.x2), (LONG)rt->m_width);
      LONG y2 = std::min<LONG>(std::min(rects[i].y2, whole.y2), (LONG)rt->m_height);
      for (LONG y = y1; y < y2; ++y) {
        uint32_t* row = (uint32_t*)(mem + (size_t)y * rt->Pitch());
        for (LONG x = x1; x < x2; ++x) row[x] = color;
      }
    }
  }

  void Draw(D3D9DeviceState&, const D3D9DrawCall&) override {}

  void Copy(IDirect3DSurface9* src, const RECT& sr, IDirect3DSurface9* dst, const RECT& dr, DWORD) override {
    UINT bpp = D3D9_FormatBitsPerPixel(src->m_format);
    // Pixels are moved as whole bytes without conversion, so both formats need the same size per
    // pixel, and block-compressed data cannot be addressed this way.
    if (bpp != D3D9_FormatBitsPerPixel(dst->m_format) || bpp % 8 != 0 || D3D9_IsCompressedFormat(src->m_format))
      return;
    UINT bytes = bpp / 8;
    const uint8_t* in = src->Memory();
    uint8_t* out = dst->Memory();
    LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    for (LONG y = 0; y < dh; ++y) {
      // Nearest-pixel scaling, rounded down: from 4 rows to 8, row 5 reads 5 * 4 / 8 = 2. The
      // 64-bit product cannot overflow, and an empty target never reaches the division. The
      // rectangles are not clipped, so they must lie inside their surfaces.
      LONG sy = sr.top + (LONG)((int64_t)y * sh / dh);
      for (LONG x = 0; x < dw; ++x) {
        LONG sx = sr.left + (LONG)((int64_t)x * sw / dw);
        memcpy(out + (size_t)(dr.top + y) * dst->Pitch() + (size_t)(dr.left + x) * bytes,
               in + (size_t)sy * src->Pitch() + (size_t)sx * bytes, bytes);
      }
    }
  }

  void Present(IDirect3DSurface9*) override {}

  bool ProgramBuild(D3D9Program* p) override {
    p->built = true;
    // No compiler: a stand-in check for a main function and balanced brackets.
    auto plausible = [](const std::string& s) {
      int round = 0, curly = 0;
      for (char c : s) {
        round += c == '(' ? 1 : c == ')' ? -1 : 0;
        curly += c == '{' ? 1 : c == '}' ? -1 : 0;
        // A closing bracket before its opening one fails at once; ")(" would otherwise end at zero
        // and pass.
        if (round < 0 || curly < 0) return false;
      }
      return round == 0 && curly == 0 && s.find("void main") != std::string::npos;
    };
    p->linked = plausible(p->vertexSource) && plausible(p->fragmentSource);
    p->log = p->linked ? "" : "unbalanced brackets or no main function";
    return p->linked;
  }
  void ProgramRelease(D3D9Program* p) override { p->built = p->linked = false; }

  void QueryCreate(IDirect3DQuery9*) override {}
  void QueryDestroy(IDirect3DQuery9*) override {}
  void QueryBegin(IDirect3DQuery9*) override {}
  void QueryEnd(IDirect3DQuery9*) override {}
  // Returning true reports the result as ready, so a caller that polls does not wait.
  bool QueryResult(IDirect3DQuery9*, DWORD* result) override {
    *result = 0;
    return true;
  }
};

}  // namespace

std::unique_ptr<D3D9Backend> D3D9_CreateNullBackend() { return std::make_unique<NullBackend>(); }
