/*
 * Sends borrowed or self-owned points to Direct3D as user-memory line draws in one flat colour.
 * SetupStates has to run before a batch of Draw calls: it sets the fixed-function states and
 * stores the view-projection matrix in a static that the lines share for their frustum test. A
 * count of -1 marks a line that owns its list; the editing methods report an error on a line built
 * over a caller's array. Draw picks the point source, culls by a bounding box, sets the colour and
 * adds the lines to the frame's primitive count.
 */
#include "engine/3dCore/D3DInterface/D3DLine.h"

#include <algorithm>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"

c_MATRIX D3DLine::s_viewProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace d3dline_cpp {

// Packs RGBA floats into an ARGB word, clamping each channel and rounding to nearest: 0.5 gives
// 127.5 + 0.5 = 128, and 1.7 gives 255.
D3DCOLOR ColourWord(const float* c) {
  auto byte = [](float v) { return (D3DCOLOR)(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

}  // namespace d3dline_cpp

using namespace d3dline_cpp;

// Keeps the pointer without copying the points, so the caller's array must outlive the last Draw.
D3DLine::D3DLine(const c_VECTOR4* p4, int32_t n, int32_t s)
    : points4(p4), points3(nullptr), count(n), strip(s), colour{1, 1, 1, 1} {}
D3DLine::D3DLine(const float* p3, int32_t n, int32_t s)
    : points4(nullptr), points3(p3), count(n), strip(s), colour{1, 1, 1, 1} {}
D3DLine::D3DLine(int32_t s) : points4(nullptr), points3(nullptr), count(-1), strip(s), colour{1, 1, 1, 1} {}

void D3DLine::AddPoint(const c_VECTOR4& p) { AddPoint(p.x, p.y, p.z); }

void D3DLine::AddPoint(float x, float y, float z) {
  if (count != -1) {
    ReportError(nullptr);
    return;
  }
  ownPoints.insert(ownPoints.end(), {x, y, z});
}

void D3DLine::RemovePoint(int32_t index) {
  if (count != -1 || index < 0 || index >= GetOwnPointCount()) {
    ReportError(nullptr);
    return;
  }
  // A point takes three floats, so removing index 2 erases floats 6 to 8 and the later points move
  // down by one index.
  ownPoints.erase(ownPoints.begin() + index * 3, ownPoints.begin() + index * 3 + 3);
}

c_VECTOR4 D3DLine::GetPoint(int32_t index) const {
  if (count != -1 || index < 0 || index >= GetOwnPointCount()) {
    ReportError(nullptr);
    return c_VECTOR4{0, 0, 0, 0};
  }
  return c_VECTOR4{ownPoints[(size_t)index * 3], ownPoints[(size_t)index * 3 + 1], ownPoints[(size_t)index * 3 + 2], 0};
}

void D3DLine::Clear() {
  if (count != -1) {
    ReportError(nullptr);
    return;
  }
  ownPoints.clear();
}

void D3DLine::SetColour(float r, float g, float b, float a) {
  colour[0] = r, colour[1] = g, colour[2] = b, colour[3] = a;
}

void D3DLine::SetColour(uint32_t argb) {
  SetColour((float)(argb >> 16 & 0xFF) / 255.0f, (float)(argb >> 8 & 0xFF) / 255.0f, (float)(argb & 0xFF) / 255.0f,
            (float)(argb >> 24) / 255.0f);
}

int32_t D3DLine::GetOwnPointCount() const { return count == -1 ? (int32_t)(ownPoints.size() / 3) : -1; }

void D3DLine::SetupStates(const c_MATRIX& viewProjection) {
  s_viewProjection = viewProjection;
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!device) return;
  static const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  D3DMATRIX vp;
  memcpy(&vp, &viewProjection, sizeof(vp));
  // World and view stay identity because the projection slot carries the combined matrix.
  device->SetTransform(D3DTS_WORLD, &kIdentity);
  device->SetTransform(D3DTS_VIEW, &kIdentity);
  device->SetTransform(D3DTS_PROJECTION, &vp);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  device->SetFVF(D3DFVF_XYZ);
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

void D3DLine::Draw() {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  int32_t n = count == -1 ? (int32_t)(ownPoints.size() / 3) : count;
  if (!device || n < 2) return;
  const float* flat = count == -1 ? ownPoints.data() : points3;
  if (!flat && !points4) return;
  auto point = [&](int32_t i) -> const float* { return flat ? flat + (size_t)i * 3 : &points4[i].x; };
  c_AABB box;
  box.min = box.max = c_VECTOR4{point(0)[0], point(0)[1], point(0)[2], 1};
  for (int32_t i = 1; i < n; ++i) {
    const float* p = point(i);
    box.min.x = std::min(box.min.x, p[0]), box.min.y = std::min(box.min.y, p[1]), box.min.z = std::min(box.min.z, p[2]);
    box.max.x = std::max(box.max.x, p[0]), box.max.y = std::max(box.max.y, p[1]), box.max.z = std::max(box.max.z, p[2]);
  }
  // The padding gives a line along one axis some thickness on the others: a line along x at y = 2
  // is tested from 1.995 to 2.005.
  box.min.x -= 0.005f, box.min.y -= 0.005f, box.min.z -= 0.005f;
  box.max.x += 0.005f, box.max.y += 0.005f, box.max.z += 0.005f;
  if (!box.IsInFrustum(s_viewProjection)) return;
  device->SetRenderState(D3DRS_TEXTUREFACTOR, ColourWord(colour));
  // A list needs pairs: 5 points are reported and drawn as 2 segments, without the last point.
  if (!strip && n % 2) {
    ReportError("Wrong vertex count !");
    --n;
  }
  if (flat) {
    UINT primitives = strip ? (UINT)(n - 1) : (UINT)(n / 2);
    device->DrawPrimitiveUP(strip ? D3DPT_LINESTRIP : D3DPT_LINELIST, primitives, flat, 12);
    D3DInterface::AddPrimitiveStats((int32_t)primitives);
    return;
  }
  // Four-float points do not match the 12-byte D3DFVF_XYZ vertex, so each segment is copied and
  // drawn by itself. A strip advances one point, so neighbours share an end; a list advances two.
  for (int32_t i = 0; i + 1 < n; i += strip ? 1 : 2) {
    float pair[6] = {points4[i].x, points4[i].y, points4[i].z, points4[i + 1].x, points4[i + 1].y, points4[i + 1].z};
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, pair, 12);
    D3DInterface::AddPrimitiveStats(1);
  }
}
