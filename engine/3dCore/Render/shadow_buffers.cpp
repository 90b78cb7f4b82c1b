// The sun's shadow map: casters of the view drawn from above into one map
// whose projection fits their box, clamped to the area that can receive.
#include <algorithm>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/Misc/error.h"

namespace shadow_buffers_cpp {

constexpr float kMaxSunAngle = 0.6981317f;

float ClampAngle(float a) { return std::max(-kMaxSunAngle, std::min(kMaxSunAngle, a)); }

// Compares, axis by axis, the distance between the box centres with the sum of the half sizes.
// Touching boxes count as intersecting: for 0..2 and 2..4 the distance is 2 and the half sizes add
// up to 2, which is not greater. The pointers walk x, y and z as an array, so those members must
// stay adjacent.
int32_t Intersects(const c_AABB& a, const c_AABB& b) {
  const float* amin = &a.min.x;
  const float* amax = &a.max.x;
  const float* bmin = &b.min.x;
  const float* bmax = &b.max.x;
  for (int i = 0; i < 3; ++i) {
    const float dc = std::abs((amin[i] + amax[i]) - (bmin[i] + bmax[i])) * 0.5f;
    if (dc > (amax[i] - amin[i]) * 0.5f + (bmax[i] - bmin[i]) * 0.5f) return 0;
  }
  return 1;
}

// Grows the first box in place and leaves w alone. The first box must start inverted, or its
// starting values would stay in the result.
void Merge(c_AABB& into, const c_AABB& b) {
  into.min.x = std::min(into.min.x, b.min.x), into.min.y = std::min(into.min.y, b.min.y);
  into.min.z = std::min(into.min.z, b.min.z);
  into.max.x = std::max(into.max.x, b.max.x), into.max.y = std::max(into.max.y, b.max.y);
  into.max.z = std::max(into.max.z, b.max.z);
}

// Without a current level the result is a zero-size box at the origin, which still passes the
// min.x <= max.x test in RenderShadowBuffers.
c_AABB ShadowBounds(const c_MATRIX& viewProjection) {
  c_AABB r{};
  if (c_LEVEL* level = LevelGetCurrent()) level->GetShadowBounds(r, viewProjection);
  return r;
}

}  // namespace shadow_buffers_cpp

// The view turns the world about the box's own centre: move the centre to the origin, turn about
// y, then about x, move back. The second factor of each Multiply acts first, so swapping factors
// changes the result. Without a level manager both angles are 0 and the map looks straight down.
void c_RENDERER::ComputeShadowMatrices(const c_AABB& box, c_MATRIX* viewProjection, c_MATRIX* view,
                                       c_MATRIX* projection) {
  using namespace shadow_buffers_cpp;
  const c_LEVEL_MANAGER* lm = LevelManagerGet();
  const float a = ClampAngle(lm ? -lm->m_sunAngleA : 0.0f);
  const float b = ClampAngle(lm ? lm->m_sunAngleB : 0.0f);
  const float cx = (box.min.x + box.max.x) * 0.5f, cy = (box.min.y + box.max.y) * 0.5f,
              cz = (box.min.z + box.max.z) * 0.5f;
  c_MATRIX t0, ry, rx, t1, m;
  MatrixSetTranslation(t0, -cx, -cy, -cz);
  ry.SetAxisRotation(b, 0, 1, 0);
  rx.SetAxisRotation(a, 1, 0, 0);
  MatrixSetTranslation(t1, cx, cy, cz);
  m.Multiply(ry, t0);
  c_MATRIX m2;
  m2.Multiply(rx, m);
  view->Multiply(t1, m2);
  c_AABB turned = box;
  turned.Transform(*view);
  // The near plane is the top of the turned box and the far plane its bottom, so height runs
  // against depth. With z from 0 to 100, a point at 75 gets depth (75 - 100) / (0 - 100) = 0.25,
  // and under D3DCMP_LESS the highest surface wins.
  MatrixOrthoOffCenterLH(*projection, turned.min.x, turned.max.x, turned.min.y, turned.max.y, turned.max.z,
                         turned.min.z);
  viewProjection->Multiply(*projection, *view);
}

// Paints the outermost two pixels on each side of the bound map. The vertices are already in
// pixels (XYZRHW), so no matrix affects them. With draw false the states and shader are still set,
// and only the draw call and its count are left out.
void c_RENDERER::DrawBorder(int32_t S, bool draw) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  // ONE and ZERO make the source replace what is there even though blending stays enabled.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  SetScreenShader(RSH_CLEAR_PS);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
  };
  const float s = (float)S;
  // Left, top, right and bottom in pixels. For a map of 1024 the third strip runs from x = 1022 to
  // 1024. Four strips of two triangles give the 24 vertices.
  const float strips[4][4] = {{0, 0, s, 2}, {0, 0, 2, s}, {s - 2, 0, s, s}, {0, s - 2, s, s}};
  V v[24];
  int n = 0;
  for (const auto& r : strips) {
    const float c[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& k : c)
      v[n++] = V{r[0] + (r[2] - r[0]) * k[0], r[1] + (r[3] - r[1]) * k[1], 0.5f, 1.0f, 0, k[0], k[1]};
  }
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  if (draw) {
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 8, v, sizeof(V));
    D3DInterface::AddPrimitiveStats(8);
  }
  SetScreenShader(-1);
}

// Finds the casters near the visible ground, queues their meshes with their materials, fits the
// sun's matrices to them and draws the queues. On the full path m_view, m_projection,
// m_viewProjection and g_ShaderScene are left holding the sun's matrices, so the next pass has to
// set its own.
void c_RENDERER::RenderShadowBuffers() {
  using namespace shadow_buffers_cpp;
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get();
  const int32_t S = m_shadowTarget ? m_shadowTarget->width : 0;
  // Both getters add a reference, which putBack releases. Every return below must therefore call
  // putBack exactly once.
  IDirect3DSurface9* oldTarget = nullptr;
  IDirect3DSurface9* oldDepth = nullptr;
  d->GetRenderTarget(0, &oldTarget);
  d->GetDepthStencilSurface(&oldDepth);
  // A failure is reported but does not stop the pass. SetRenderTarget resets the device viewport
  // to the whole new target, hence QueryViewport after each switch.
  auto setMap = [&] {
    if (!m_shadowSurface || FAILED(d->SetRenderTarget(0, m_shadowSurface))) ReportError("Cannot setup rendertarget !");
    QueryViewport();
    if (!m_shadowDepth || FAILED(d->SetDepthStencilSurface(m_shadowDepth)))
      ReportError("Cannot setup rendertarget depthbuffer !");
  };
  auto putBack = [&] {
    d->SetDepthStencilSurface(oldDepth);
    d->SetRenderTarget(0, oldTarget);
    QueryViewport();
    if (oldTarget) oldTarget->Release();
    if (oldDepth) oldDepth->Release();
  };
  const bool lowQuality = g_RendererSettings.lowQualityClass != 0;
  // The map is drawn (its clear, casters and border) only while a shader or
  // the terrain samples it: until then neither the target nor its depth holds
  // driver storage. The casters are still found and queued, the box and the
  // matrices worked out and the states set as when it is drawn.
  const bool drawn = (mm && mm->ReadsShadowMap()) ||
                     (g_RendererTerrainHooks.readsShadowMap && g_RendererTerrainHooks.readsShadowMap());
  if (!g_ShadowsEnabled || !m_visible || m_visible->empty()) {
    setMap();
    // The same clear colours as on the two paths below, so a map without casters matches one that
    // was cleared and had nothing drawn into it.
    if (drawn) d->Clear(0, nullptr, D3DCLEAR_TARGET, lowQuality ? 0x00000000u : 0x0000FFFFu, 1.0f, 0);
    putBack();
    return;
  }
  // The camera's matrices and the receiver volume.
  m_view = m_mainView;
  m_projection = m_mainProjection;
  m_viewProjection = m_mainViewProjection;
  m_camera->GetPosition(m_cameraPosition);
  UpdateTransposed();
  const float cameraFar = m_camera->GetFarPlane();
  // Receivers are cut off at the shorter distance: a far plane of 1200 with a shadow distance of
  // 300 gives 300.
  const float far = std::min(cameraFar, g_RendererSettings.shadowDistance);
  c_MATRIX receiverProjection, receiverViewProjection;
  receiverProjection.SetPerspective(m_camera->GetFieldOfView(), m_camera->GetAspect(), 1.0f, far);
  receiverViewProjection.Multiply(receiverProjection, m_mainView);
  c_AABB R = ShadowBounds(receiverViewProjection);
  // Low quality draws no casters: the map is cleared to zero and gets its border, while
  // m_shadowBox takes the receiver box stretched in height.
  if (lowQuality) {
    R.min.z -= g_RendererSettings.shadowDistance;
    R.max.z += g_RendererSettings.shadowDistance;
    m_shadowBox = R;
    if (mm) mm->TrimShadowQueues();
    setMap();
    if (drawn) d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (R.min.x <= R.max.x) DrawBorder(S, drawn);
    putBack();
    if (mm) mm->TrimShadowQueues();
    return;
  }
  if (mm) mm->TrimShadowQueues();
  // Inverted, so the first Merge takes over the caster's box whole.
  m_shadowBox = c_AABB{{1e8f, 1e8f, 1e8f, 0}, {-1e8f, -1e8f, -1e8f, 0}};
  if (g_RendererSettings.todoShadowMode) ReportError("!::TODO::!");
  // Taken before the widening below, which could make a slightly inverted box look valid.
  const bool valid = R.min.x <= R.max.x;
  R.min.x -= 32, R.min.y -= 32, R.max.x += 32, R.max.y += 32;
  // Height is stretched by the whole far distance, so that casters high above the visible ground
  // are still found.
  R.min.z -= cameraFar, R.max.z += cameraFar;
  const RendererModelHooks& h = g_RendererModelHooks;
  int32_t casters = 0;
  if (valid)
    for (c_ENTITY* e : *m_visible) {
      if (!e->IsVisible() || e->GetRenderMode() == 1 || e->GetKind() != ENTITY_KIND_OBJECT) continue;
      c_MODEL_INSTANCE* i = static_cast<c_ENTITY_OBJECT*>(e)->GetModelInstance();
      if (!i || !h.castsShadow || !h.castsShadow(i) || !h.getBoundingBox) continue;
      c_AABB b{};
      h.getBoundingBox(i, &b);
      if (!Intersects(b, R)) continue;
      // The box grows before the mesh count is known, so an instance without shadow meshes widens
      // it but is not counted as a caster.
      Merge(m_shadowBox, b);
      if (h.prepareDraw) h.prepareDraw(i, m_viewProjection);
      const int32_t count = h.getShadowMeshCount ? h.getShadowMeshCount(i) : 0;
      if (count > 0) ++casters;
      for (int32_t k = 0; k < count && h.getShadowMesh; ++k) {
        c_SHADOW_ITEM item;
        item.world.SetIdentity();
        item.worldIT.SetIdentity();
        item.mesh = h.getShadowMesh(i, k, &item.world, &item.worldIT);
        if (item.mesh && item.mesh->GetMaterial()) item.mesh->GetMaterial()->QueueShadowItem(item);
      }
    }
  // Only x and y are clamped. Cutting z would slice the tops off tall casters, while a narrower x
  // and y spends the map's pixels on ground that can receive.
  m_shadowBox.min.x = std::max(m_shadowBox.min.x, R.min.x);
  m_shadowBox.min.y = std::max(m_shadowBox.min.y, R.min.y);
  m_shadowBox.max.x = std::min(m_shadowBox.max.x, R.max.x);
  m_shadowBox.max.y = std::min(m_shadowBox.max.y, R.max.y);
  setMap();
  // The margin comes after the clamp and keeps the projection from collapsing: a caster with min.z
  // equal to max.z still gets a depth range of 10.
  m_shadowBox.min.x -= 5, m_shadowBox.min.y -= 5, m_shadowBox.min.z -= 5;
  m_shadowBox.max.x += 5, m_shadowBox.max.y += 5, m_shadowBox.max.z += 5;
  ComputeShadowMatrices(m_shadowBox, &m_viewProjection, &m_view, &m_projection);
  UpdateTransposed();
  if (drawn) d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x0000FFFFu, 1.0f, 0);
  if (valid) {
    c_MATRIX identity;
    identity.SetIdentity();
    d->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&m_view));
    d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&m_projection));
    d->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&identity));
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    g_ShaderScene.view = m_view;
    g_ShaderScene.viewProjection = m_viewProjection;
    // The difference counts what RenderShadows drew, and is 0 when the map is not drawn. The
    // border comes later and stays out of it.
    const int32_t before = D3DInterface::PrimitivesSoFar();
    if (mm && drawn) mm->RenderShadows();
    // The casters queued count also while the map is not drawn.
    D3DInterface::AddShadowStats(D3DInterface::PrimitivesSoFar() - before, casters);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    DrawBorder(S, drawn);
  }
  putBack();
  if (mm) mm->TrimShadowQueues();
}
