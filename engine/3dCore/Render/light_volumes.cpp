/*
 * Builds spot-light beams as triangles on the processor and draws them in one additive batch. A
 * pass runs Begin, then an Add for each light, then End: Begin empties the vertex list and sets up
 * the device, Add extends the list through AppendLightVolume, and End submits it. m_begun ties the
 * two ends together, so End does nothing when Begin found no device or renderer. LightVolumeFade
 * is independent of the pass and yields a factor suited to the fade argument.
 */
#include "engine/3dCore/Render/light_volumes.h"

#include <algorithm>
#include <cmath>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Render/renderer.h"

namespace light_volumes_cpp {

// A zero vector comes back as zero instead of dividing by zero; AppendLightVolume relies on this
// to detect a degenerate axis.
c_VECTOR4 Normalised(const c_VECTOR4& v) {
  const float l = std::sqrt(Dot3(v, v));
  return l > 0.0f ? Vec4(v.x / l, v.y / l, v.z / l, 0.0f) : Vec4(0, 0, 0, 0);
}

c_VECTOR4 Along(const c_VECTOR4& a, float ka, const c_VECTOR4& b, float kb, const c_VECTOR4& c, float kc) {
  return Vec4(a.x * ka + b.x * kb + c.x * kc, a.y * ka + b.y * kb + c.y * kc, a.z * ka + b.z * kb + c.z * kc, 0.0f);
}

}  // namespace light_volumes_cpp

float LightVolumeFade(const c_VECTOR4& light, const c_VECTOR4& eye, bool hasFog, const c_VECTOR4& fog,
                      float viewDistance) {
  float f = 1.0f;
  const float dx = light.x - eye.x, dy = light.y - eye.y, dz = light.z - eye.z;
  if (hasFog) {
    // Fog depends on the squared horizontal distance only. With fog (10000, -0.0001, 1) and a
    // light 120 away on the ground, q is 4400 and f is 0.56.
    const float q = std::max(0.0f, dx * dx + dy * dy - fog.x);
    f = std::max(0.0f, fog.y * q + fog.z);
  }
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The beam fades out linearly over the last 100 units of the view: at viewDistance 1000, a light
  // 950 away keeps half and one at 1000 or more gets 0.
  return f * (1.0f - std::min(1.0f, std::max(0.0f, d - (viewDistance - 100.0f)) * 0.01f));
}

void AppendLightVolume(std::vector<LightVolumeVertex>& out, const c_ENTITY_LIGHT& light, const c_VECTOR4& camera,
                       float fade) {
  using namespace light_volumes_cpp;
  if (light.GetLightTypeAsRead() != LIGHT_READ_SPOT) return;
  const c_VECTOR4 position = light.GetWorldPosition();
  const c_VECTOR4 axis = light.GetWorldDirection();
  // The frame: two unit rows across the axis, the axis, the light's place.
  c_VECTOR4 side = Normalised(Cross3(Vec4(0, 0, 1), axis));
  // An axis parallel to z has no cross product with it, so the x axis stands in as the side
  // vector.
  if (Dot3(side, side) == 0.0f) side = Vec4(1, 0, 0);
  const c_VECTOR4 across = Normalised(Cross3(axis, side));
  const c_VECTOR4 toCamera = Normalised(Vec4(camera.x - position.x, camera.y - position.y, camera.z - position.z));
  const c_VECTOR4& diffuse = light.GetDiffuse();
  const float h = light.GetRange() * 0.5f;
  const float phi = light.GetPhi();
  // The base corners lie at distance h from the light, at angle phi from the axis. A range of 200
  // and a phi of 30 degrees give h 100, radius 50 and depth 86.6.
  const float radius = h * std::sin(phi), depth = h * std::cos(phi);
  const auto place = [&](float lx, float ly, float lz) {
    const c_VECTOR4 p = Along(side, lx, across, ly, axis, lz);
    return Vec4(position.x + p.x, position.y + p.y, position.z + p.z);
  };
  const float kQuarter = 1.5707964f;
  // Each triangle contains the axis, and its normal is side * c + across * s. Steps k and k + 2
  // lie in the same plane with a and b swapped, so the texture is mirrored there.
  for (int k = 0; k < 4; ++k) {
    const float t = kQuarter * static_cast<float>(k);
    const float c = std::cos(t), s = std::sin(t);
    // 1 when the camera faces the triangle squarely and 0 when it sees it edge-on, which hides the
    // thin edges. A camera exactly at the light gives 0 for all four.
    const float facing = std::fabs(Dot3(toCamera, Normalised(Along(side, c, across, s, axis, 0.0f))));
    const uint32_t colour =
        PackLightColour(diffuse.x * facing, diffuse.y * facing, diffuse.z * facing, fade * facing);
    const c_VECTOR4 apex = Vec4(position.x - 4.0f * axis.x, position.y - 4.0f * axis.y, position.z - 4.0f * axis.z);
    const c_VECTOR4 a = place(radius * s, -radius * c, depth);
    const c_VECTOR4 b = place(-radius * s, radius * c, depth);
    out.push_back({apex.x, apex.y, apex.z, colour, 1.0f, 0.0f});
    // Opaque black at both base corners makes the vertex colour run out along the beam.
    out.push_back({a.x, a.y, a.z, 0xFF000000u, 0.75f, 1.0f});
    out.push_back({b.x, b.y, b.z, 0xFF000000u, 0.0f, 0.25f});
  }
}

void LightVolumePass::Begin(c_RENDERER* renderer) {
  m_vertices.clear();
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  m_begun = d && renderer;
  if (!m_begun) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // The triangles are flat and seen from either side, so neither winding may be culled.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetVertexShader(renderer->m_vertexShaders[RSH_LIGHTVOLUME_VS]);
  d->SetPixelShader(renderer->m_pixelShaders[RSH_LIGHTVOLUME_PS]);
  d->SetVertexShaderConstantF(4, &renderer->m_viewProjectionT.m[0][0], 4);
  d->SetTexture(0, renderer->m_spotLight ? renderer->m_spotLight->texture : nullptr);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

void LightVolumePass::End() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  if (!m_begun || !d) return;
  m_begun = false;
  // An empty list skips the draw, but the texture and shaders are still unbound below. The blend
  // and cull states stay as Begin set them.
  if (!m_vertices.empty()) {
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(m_vertices.size() / 3), m_vertices.data(),
                       sizeof(LightVolumeVertex));
  }
  d->SetTexture(0, nullptr);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
}
