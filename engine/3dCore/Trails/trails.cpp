/*
 * Turns points laid on the ground into textured ribbons and draws them blended over the frame.
 * AddPoint and MarkBreak edit a trail's point list and clear m_built; UpdateAt then rebuilds the
 * vertices and bounds, and Draw submits them. The manager owns the trails and textures, passes a
 * shared rebuild flag to the updates and puts one BeginRender and EndRender around all Draw calls.
 * TrailsInstallHooks connects these steps to the device, level, renderer and terrain.
 */
#include "engine/3dCore/Trails/trails.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Water/shader_water.h"
#include "engine/Misc/error.h"
#include "engine/Misc/stream.h"
#include "platform/d3d9/d3d9_shader.h"

namespace trails_cpp {

// One shader pair shared by all trails and counted by users: the constructor that raises the count
// from 0 loads it, the destructor that brings it back to 0 releases it.
struct Shaders {
  int32_t users = 0;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
};
Shaders g_shaders;

struct Manager {
  std::vector<c_TRAIL*> trails;
  // Stays set until an update runs with trails enabled, so a request made while they are disabled
  // is not lost.
  int32_t forceRebuild = 0;
  std::vector<D3DAnimatedTexture*> textures;
};
Manager* g_manager = nullptr;
// Kept outside Manager so that the count carries on when a manager is destroyed and another is
// made.
uint32_t g_generation = 0;

// Reports a missing manager but still returns null, so callers have to test the result.
Manager* Checked() {
  if (!g_manager) ReportError(nullptr);
  return g_manager;
}

c_TERRAIN* CurrentTerrain() {
  c_LEVEL* level = LevelGetCurrent();
  // Gives null both without a level and when the level's terrain is of another class; callers
  // handle null.
  return level ? dynamic_cast<c_TERRAIN*>(level->GetTerrain()) : nullptr;
}

// The segment's normal (unit, turned right of P -> Q) and its length; both 0
// for a segment too short to have a direction.
c_VECTOR4 Normal(const TrailPoint& p, const TrailPoint& q, float* length) {
  // From (0, 0) to (0, 5) the length is 5 and the normal (1, 0). Segments up to about 0.07 long
  // count as having no direction, which also avoids dividing by zero.
  const float dx = q.x - p.x, dy = q.y - p.y, d2 = dx * dx + dy * dy;
  const float l = d2 > 0.005f ? std::sqrt(d2) : 0.0f;
  const float inv = l > 0.0f ? 1.0f / l : 0.0f;
  if (length) *length = l;
  return Vec4(dy * inv, -dx * inv, 0, 0);
}

c_VECTOR4 FogVector(const c_TERRAIN* terrain, float x, float y) {
  if (!terrain || terrain->Width() <= 0 || terrain->Height() <= 0) return Vec4(0, 0, 1, -4096);
  // Cells are 24 units wide, so x = 50 falls in cell 2. Points beyond the edge take the fog of the
  // nearest border cell.
  const int32_t cx = std::clamp(static_cast<int32_t>(x / 24.0f), 0, terrain->Width() - 1);
  const int32_t cy = std::clamp(static_cast<int32_t>(y / 24.0f), 0, terrain->Height() - 1);
  const c_LEVEL_TERRAIN_CELL* cell = terrain->GetCell(cx, cy);
  return cell ? cell->GetFogVector() : Vec4(0, 0, 1, -4096);
}

// Whether the box can be seen through the view-projection (no clip plane has
// all eight corners outside).
bool BoxVisible(const c_MATRIX& m, const c_VECTOR4& lo, const c_VECTOR4& hi) {
  int outside[5] = {};
  for (int k = 0; k < 8; ++k) {
    const float x = (k & 1) ? hi.x : lo.x, y = (k & 2) ? hi.y : lo.y, z = (k & 4) ? hi.z : lo.z;
    float c[4];
    // Row vector times matrix, giving clip coordinates. The counters cover the four side planes
    // and points behind the eye. The test errs towards visible: a box that lies outside, but not
    // wholly beyond one single plane, still passes.
    for (int j = 0; j < 4; ++j) c[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
    outside[0] += c[0] < -c[3];
    outside[1] += c[0] > c[3];
    outside[2] += c[1] < -c[3];
    outside[3] += c[1] > c[3];
    outside[4] += c[3] <= 0.0f;
  }
  for (int n : outside)
    if (n == 8) return false;
  return true;
}

}  // namespace trails_cpp

using namespace trails_cpp;

uint32_t TrailFade(uint32_t time, uint32_t now) {
  // The unsigned difference stays right when the tick counter wraps. A time later than now becomes
  // a huge age and gives full fade.
  float a = static_cast<float>(now - time) * 0.0033333334f;
  a = std::clamp(a, 0.0f, 1.0f);
  // Age 225 gives a = 0.75, f = 0.5 and g = 127, so the result is 0x7F7F7F7F.
  const float f = a < 0.5f ? 0.0f : (a - 0.5f) * 2.0f;
  const uint32_t g = static_cast<uint32_t>(f * 255.0f);
  return g * 0x01010101u;
}

float TrailTerrainHeight(float x, float y) {
  c_TERRAIN* t = CurrentTerrain();
  if (!t) return 0.0f;
  // Height samples lie 6 units apart. Floor, not a cast, keeps the weights in 0 to 1 for negative
  // positions: x = -3 gives fx = -0.5, bx = -1 and tx = 0.5.
  const float fx = x / 6.0f, fy = y / 6.0f;
  const float bx = std::floor(fx), by = std::floor(fy);
  // Converting NaN or a float outside the int range to int is undefined, so such positions are
  // caught before the cast and treated as ground at height 0 plus the lift.
  if (!std::isfinite(bx) || !std::isfinite(by) || std::fabs(bx) > 1e6f || std::fabs(by) > 1e6f) return 0.5f;
  const int32_t sx = static_cast<int32_t>(bx), sy = static_cast<int32_t>(by);
  const float tx = fx - bx, ty = fy - by;
  auto h = [t](int32_t a, int32_t b) { return TerrainHeightToWorld(t->GetHeightSample(a, b)); };
  const float top = h(sx, sy) * (1 - tx) + h(sx + 1, sy) * tx;
  const float bottom = h(sx, sy + 1) * (1 - tx) + h(sx + 1, sy + 1) * tx;
  return top * (1 - ty) + bottom * ty + 0.5f;
}

int32_t c_LINEAR_TRAIL::TrailCurrentTick() { return D3DInterface::FrameTickIfAny(); }
int32_t c_LINEAR_TRAIL::ShaderUsers() { return g_shaders.users; }

c_LINEAR_TRAIL::c_LINEAR_TRAIL(int32_t textureIndex, float halfWidth)
    : m_textureIndex(textureIndex), m_halfWidth(halfWidth) {
  // The count goes up even without a device, so that it stays paired with the destructor's
  // decrement.
  if (g_shaders.users++ == 0 && D3DInterface::DeviceIfAny()) {
    g_shaders.vs = WaterLoadVertexShader("trail.vsh");
    g_shaders.ps = WaterLoadPixelShader("trail.psh");
  }
}

c_LINEAR_TRAIL::~c_LINEAR_TRAIL() {
  if (--g_shaders.users <= 0) {
    g_shaders.users = 0;
    if (g_shaders.vs) g_shaders.vs->Release();
    if (g_shaders.ps) g_shaders.ps->Release();
    g_shaders.vs = nullptr;
    g_shaders.ps = nullptr;
  }
}

void c_LINEAR_TRAIL::MarkBreak() {
  // Marking the same point twice changes nothing and causes no needless rebuild.
  if (m_points.empty() || m_points.back().lifted) return;
  m_points.back().lifted = 1;
  m_built = 0;
}

void c_LINEAR_TRAIL::AddPoint(float x, float y, uint32_t time) {
  m_built = 0;
  if (!m_points.empty() && !m_points.back().lifted) {
    // A copy, because push_back below may reallocate the vector and leave a reference dangling.
    const TrailPoint last = m_points.back();
    const float dx = x - last.x, dy = y - last.y, d2 = dx * dx + dy * dy;
    if (d2 < 0.005f) return;
    const float d = std::sqrt(d2);
    if (d >= 12.0f) {
      // A long jump is split into steps of at least 6 units so that the ribbon can follow the
      // ground between its ends. With d = 20, n is 3 and the steps are about 6.67 long; k = n
      // lands on the new position itself.
      const int32_t n = static_cast<int32_t>(d * 0.16666667f);
      for (int32_t k = 1; k <= n; ++k)
        m_points.push_back(TrailPoint{last.x + dx * k / n, last.y + dy * k / n, 0, time, 0.0f});
      return;
    }
    // A short step that goes on in nearly the same direction moves the last point instead of
    // adding one, which keeps the list small on straight runs. It needs two points, as the
    // direction comes from the segment before.
    if (d < 2.0f && m_points.size() >= 2) {
      const TrailPoint& before = m_points[m_points.size() - 2];
      float l = 0;
      const c_VECTOR4 n = Normal(before, last, &l);
      // Undoes the right turn made by Normal: the normal (1, 0) gives back the direction (0, 1).
      const float ex = -n.y, ey = n.x;  // the unit direction before -> last
      if (l > 0.0f && std::fabs(dx / d - ex) < 0.15f && std::fabs(dy / d - ey) < 0.15f) {
        m_points.back().x = x, m_points.back().y = y, m_points.back().time = time;
        return;
      }
    }
  }
  // Reached by the first point, the first one after a break, and steps under 12 units that were
  // not merged.
  m_points.push_back(TrailPoint{x, y, 0, time, 0.0f});
}

// Emits one quad as two triangles. The normals np and nq may differ, which lets neighbouring
// segments share an edge; u runs from 0 on the left to 1 on the right. The bounds grow with each
// corner, so UpdateAt must reset them before the first call.
void c_LINEAR_TRAIL::AddSegment(const TrailPoint& p, const c_VECTOR4& np, const TrailPoint& q, const c_VECTOR4& nq,
                                uint32_t now) {
  const float w = m_halfWidth;
  const c_TERRAIN* terrain = CurrentTerrain();
  const uint32_t fp = TrailFade(p.time, now), fq = TrailFade(q.time, now);
  // Whole texture repeats along the segment; lengths past the int range
  // (points far apart in a damaged save) repeat none.
  const float dv = q.v - p.v;
  // A distance of 13.7 gives 13 repeats. Since v starts at 0 in each segment and ends on a whole
  // number, the wrapped texture meets itself at the joint.
  const float t = std::isfinite(dv) && std::fabs(dv) < 2.0e9f ? std::trunc(dv) : 0.0f;
  const c_VECTOR4 fogP = FogVector(terrain, p.x, p.y), fogQ = FogVector(terrain, q.x, q.y);
  auto corner = [&](float x, float y, uint32_t fade, float u, float v, const c_VECTOR4& fog) {
    TrailVertex c{x, y, TrailTerrainHeight(x, y), fade, u, v, {fog.x, fog.y, fog.z, fog.w}};
    m_boundsMin.x = std::min(m_boundsMin.x, c.x), m_boundsMin.y = std::min(m_boundsMin.y, c.y);
    m_boundsMin.z = std::min(m_boundsMin.z, c.z);
    m_boundsMax.x = std::max(m_boundsMax.x, c.x), m_boundsMax.y = std::max(m_boundsMax.y, c.y);
    m_boundsMax.z = std::max(m_boundsMax.z, c.z);
    return c;
  };
  const TrailVertex v0 = corner(p.x - np.x * w, p.y - np.y * w, fp, 0, 0, fogP);
  const TrailVertex v1 = corner(p.x + np.x * w, p.y + np.y * w, fp, 1, 0, fogP);
  const TrailVertex v2 = corner(q.x + nq.x * w, q.y + nq.y * w, fq, 1, t, fogQ);
  const TrailVertex v3 = corner(q.x - nq.x * w, q.y - nq.y * w, fq, 0, t, fogQ);
  for (const TrailVertex& v : {v0, v1, v2, v0, v2, v3}) m_vertices.push_back(v);
}

void c_LINEAR_TRAIL::UpdateAt(int32_t force, uint32_t now) {
  // Fade is baked into the vertices, so even an unchanged trail is rebuilt as it ages, but at most
  // once in 10 ticks unless forced or edited.
  if (m_built && !force && now - m_lastBuild <= 9) return;
  m_lastBuild = now;
  m_built = 1;
  m_vertices.clear();
  const size_t n = m_points.size();
  // The bounds are left stale here, which does no harm because Draw stops at an empty vertex list
  // before it reads them.
  if (n < 2) return;
  // Inverted limits, so that the first corner replaces both minimum and maximum.
  m_boundsMin = Vec4(1e8f, 1e8f, 1e8f, 1e8f);
  m_boundsMax = Vec4(-1e8f, -1e8f, -1e8f, -1e8f);
  float s = 0.0f;
  bool afterBreak = true;
  c_VECTOR4 carried{};
  for (size_t i = 0; i + 1 < n;) {
    TrailPoint& p = m_points[i];
    TrailPoint& q = m_points[i + 1];
    // Two lifted points in a row have no ribbon between them; both are stepped over.
    if (p.lifted && q.lifted) {
      i += 2;
      afterBreak = true;
      continue;
    }
    // Only the difference q.v - p.v matters to AddSegment, so the running length need not restart
    // after a break.
    p.v = s;
    float l = 0;
    const c_VECTOR4 normal = Normal(p, q, &l);
    s += l;
    q.v = s;
    // Within a stretch a segment starts with the normal its predecessor ended on, so their edges
    // meet without a gap.
    const c_VECTOR4 start = afterBreak ? normal : carried;
    c_VECTOR4 end = normal;
    if (i + 2 < n && !q.lifted) {
      const c_VECTOR4 next = Normal(q, m_points[i + 2], nullptr);
      // The average of both normals forms the joint. It is not made unit length again, so the
      // ribbon narrows slightly in a bend.
      end = Vec4((normal.x + next.x) * 0.5f, (normal.y + next.y) * 0.5f, 0, 0);
    }
    bool ownNext = false;
    // Sharp bends are not joined. For a right-angle turn with normals (1, 0) and (0, 1) the
    // average is (0.5, 0.5), which is 0.5 away from the start, so this segment keeps its start
    // normal at both ends and the next one begins with its own.
    if (std::fabs(start.x - end.x) > 0.3f || std::fabs(start.y - end.y) > 0.3f) {
      AddSegment(p, start, q, start, now);
      ownNext = true;
    } else {
      AddSegment(p, start, q, end, now);
      carried = end;
    }
    if (q.lifted) {
      // The step from a lifted point to its successor is the gap itself, so the next segment
      // starts at the successor.
      i += 2;
      afterBreak = true;
    } else {
      i += 1;
      afterBreak = ownNext;
    }
  }
  // Prune: keep both points of the last segment whose far end is older than
  // 300 ticks, drop every point before it.
  int64_t last = -1;
  for (size_t i = 0; i + 1 < m_points.size(); ++i)
    if (now - m_points[i + 1].time > 300) last = static_cast<int64_t>(i);
  // With point ages 900, 600, 400 and 100, last ends at 1 and only the first point goes. The
  // vertices are already built, so the removal shows from the next rebuild on. A value of 0 means
  // that nothing lies before the kept segment.
  if (last > 0) m_points.erase(m_points.begin(), m_points.begin() + last);
}

// Writes tag, count and then five words a point, in the order Load expects. Floats go out as raw
// bits, so they come back exactly.
void c_LINEAR_TRAIL::Save(CStream* stream) {
  stream->WriteU32(TRAIL_SAVE_TAG);
  stream->WriteU32(static_cast<uint32_t>(m_points.size()));
  for (const TrailPoint& p : m_points) {
    uint32_t w[5];
    std::memcpy(&w[0], &p.x, 4);
    std::memcpy(&w[1], &p.y, 4);
    w[2] = static_cast<uint32_t>(p.lifted);
    w[3] = p.time;
    std::memcpy(&w[4], &p.v, 4);
    for (uint32_t word : w) stream->WriteU32(word);
  }
}

int32_t c_LINEAR_TRAIL::Load(CStream* stream) {
  // Cleared before reading, so each failure return below leaves an empty trail.
  m_points.clear();
  m_vertices.clear();
  m_built = 0;
  m_boundsMin = m_boundsMax = Vec4(0, 0, 0, 0);
  m_lastBuild = 0;
  uint32_t tag = 0, count = 0;
  if (!stream->ReadU32(&tag) || tag != TRAIL_SAVE_TAG || !stream->ReadU32(&count)) {
    ReportError(nullptr);
    return 0;
  }
  // A count past the data is refused before anything is allocated.
  const int32_t remaining = stream->GetRemaining();
  // A point takes 20 bytes. The product is formed in 64 bits because a large count would wrap in
  // 32 bits and slip past the check.
  if (static_cast<uint64_t>(count) * 20u > static_cast<uint64_t>(remaining)) {
    ReportError(nullptr);
    return 0;
  }
  // Points gather in a local list and are swapped in only when complete, so a short stream leaves
  // no partial trail.
  std::vector<TrailPoint> points;
  points.reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t w[5];
    for (uint32_t& word : w)
      if (!stream->ReadU32(&word)) {
        ReportError(nullptr);
        return 0;
      }
    TrailPoint p{};
    std::memcpy(&p.x, &w[0], 4);
    std::memcpy(&p.y, &w[1], 4);
    p.lifted = static_cast<int32_t>(w[2]);
    p.time = w[3];
    std::memcpy(&p.v, &w[4], 4);
    points.push_back(p);
  }
  m_points.swap(points);
  return 1;
}

// Sets state common to all trails and uses no member of this one, which is why the manager calls
// it on a single trail.
void c_LINEAR_TRAIL::BeginRender() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d) return;
  // Multiplies the frame by the shader's output: white leaves the ground as it is, darker values
  // darken it.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetVertexShader(g_shaders.vs);
  d->SetPixelShader(g_shaders.ps);
  D3DInterface::CountShaderSwitches(2);
  c_MATRIX vp;
  vp.SetIdentity();
  c_VECTOR4 eye = Vec4(0, 0, 0, 1);
  if (c_RENDERER* r = c_RENDERER::Get()) vp = r->m_viewProjection, eye = r->m_cameraPosition;
  // Register layout for the vertex shader: 0 to 3 view-projection, 9 camera position, 90 fog
  // constants.
  d->SetVertexShaderConstantF(0, &vp.m[0][0], 4);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Fragments at exactly the ground's depth fail this test; the 0.5 lift from TrailTerrainHeight
  // holds the ribbon above it.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);
  d->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  D3DTexture* fog = LevelGetFogMapTexture();
  d->SetTexture(1, fog ? fog->texture : nullptr);
  d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetVertexShaderConstantF(9, &eye.x, 1);
  const c_VECTOR4 fogConstants = LevelGetFogConstants();
  d->SetVertexShaderConstantF(90, &fogConstants.x, 1);
}

// Relies on BeginRender for shaders and blending, and on UpdateAt for vertices and bounds. Without
// a renderer the visibility test is skipped and the trail is drawn.
void c_LINEAR_TRAIL::Draw() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d || m_vertices.size() < 3) return;
  if (c_RENDERER* r = c_RENDERER::Get())
    if (!BoxVisible(r->m_viewProjection, m_boundsMin, m_boundsMax)) return;
  // Asking for the manager first avoids the error report that TrailManagerGetTexture makes when
  // there is none.
  D3DAnimatedTexture* t = TrailManagerExists() ? TrailManagerGetTexture(m_textureIndex) : nullptr;
  D3DTexture* frame = t ? t->GetCurrentFrame() : nullptr;
  d->SetTexture(0, frame ? frame->texture : nullptr);
  d->SetFVF(TRAIL_FVF);
  const UINT triangles = static_cast<UINT>(m_vertices.size() / 3);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, m_vertices.data(), sizeof(TrailVertex));
  D3DInterface::AddPrimitiveStats(static_cast<int32_t>(triangles));
}

void c_LINEAR_TRAIL::EndRender() {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d) return;
  // Puts back shaders, blend factors and stage 0 filtering; cull mode, depth compare and address
  // modes keep the values from BeginRender.
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1);
}

void TrailManagerCreate() {
  // Ends the earlier manager first, so two never exist at once and pointers to its trails become
  // invalid.
  TrailManagerDestroy();
  g_manager = new Manager;
  ++g_generation;
  for (int32_t i = 0; i < 8; ++i) {
    char name[64], path[512] = {};
    // The position in the list is the texture index that trails use, from Trail_00 to Trail_07.
    std::snprintf(name, sizeof(name), "Trails/Trail_%02d.dds", i);
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_TEXTURES, path);
    g_manager->textures.push_back(new D3DAnimatedTexture(path, 1, 0, D3DFMT_UNKNOWN, 0, 0));
  }
}

void TrailManagerDestroy() {
  if (!g_manager) return;
  for (c_TRAIL* t : g_manager->trails) delete t;
  for (D3DAnimatedTexture* t : g_manager->textures) delete t;
  delete g_manager;
  g_manager = nullptr;
}

int32_t TrailManagerExists() { return g_manager ? 1 : 0; }
uint32_t TrailManagerGeneration() { return g_generation; }
int32_t TrailManagerCount() { return g_manager ? static_cast<int32_t>(g_manager->trails.size()) : 0; }

c_TRAIL* TrailManagerCreateTrail(int32_t textureIndex, float halfWidth) {
  Manager* m = Checked();
  if (!m) return nullptr;
  c_TRAIL* t = new c_LINEAR_TRAIL(textureIndex, halfWidth);
  m->trails.push_back(t);
  return t;
}

void TrailManagerDeleteTrail(c_TRAIL* trail) {
  Manager* m = Checked();
  if (!m) return;
  // The pointer is only compared until it is found, so an unknown trail is reported and never
  // dereferenced.
  auto it = std::find(m->trails.begin(), m->trails.end(), trail);
  if (it == m->trails.end()) {
    ReportError(nullptr);
    return;
  }
  m->trails.erase(it);
  delete trail;
}

D3DAnimatedTexture* TrailManagerGetTexture(int32_t index) {
  Manager* m = Checked();
  if (!m || m->textures.empty()) return nullptr;
  // An index out of range, such as 8 or -1, falls back to the first texture.
  if (index < 0 || index >= static_cast<int32_t>(m->textures.size())) index = 0;
  return m->textures[static_cast<size_t>(index)];
}

void TrailManagerForceRebuild() {
  if (Manager* m = Checked()) m->forceRebuild = 1;
}

void TrailManagerUpdate() {
  Manager* m = Checked();
  if (!m || !g_TrailsEnabled) return;
  for (c_TRAIL* t : m->trails) t->Update(m->forceRebuild);
  // Cleared only after the loop, so that each trail sees the request.
  m->forceRebuild = 0;
}

void TrailManagerRender() {
  Manager* m = Checked();
  // The empty check also guards front() and back(), which need at least one trail.
  if (!m || !g_TrailsEnabled || m->trails.empty()) return;
  m->trails.front()->BeginRender();
  for (c_TRAIL* t : m->trails) t->Draw();
  m->trails.back()->EndRender();
}

void TrailManagerOnLostDevice() {
  if (Manager* m = Checked())
    for (c_TRAIL* t : m->trails) t->OnLostDevice();
}

void TrailManagerOnResetDevice() {
  if (Manager* m = Checked())
    for (c_TRAIL* t : m->trails) t->OnResetDevice();
}

void TrailsInstallHooks() {
  g_D3DServices.trailsCreate = TrailManagerCreate;
  g_D3DServices.trailsDestroy = TrailManagerDestroy;
  g_D3DServices.trailsInvalidate = TrailManagerOnLostDevice;
  g_D3DServices.trailsRestore = TrailManagerOnResetDevice;
  g_LevelPartHooks.updateTrails = [] {
    // Testing g_manager here makes a missing manager a quiet no-op instead of an error report from
    // Checked.
    if (g_manager) TrailManagerUpdate();
  };
  g_RendererEffectHooks.renderTrails = [] {
    if (g_manager) TrailManagerRender();
  };
  g_TerrainTrailRebuildHook = [] {
    // Only sets the flag; ribbon heights are sampled again at the next update, so several terrain
    // edits cost one rebuild.
    if (g_manager) g_manager->forceRebuild = 1;
  };
}
