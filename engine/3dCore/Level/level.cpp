/*
 * Runs one level: it owns a terrain and an atmosphere, tracks registered entities it does not
 * delete itself, and drives their per-frame passes and drawing. A frame goes through
 * PrepareVisibleList, then Update, then Render, which hands the camera, parts and lists to the
 * renderer hooks. The first Update after a full list may cut distant families out of the visible
 * list; a later Update puts them back, so that a view with another camera starts from the whole
 * list. RenderToViewport and RenderToTexture reuse the same update and hooks with temporary
 * globals and camera settings, and restore them afterwards. RenderToTexture also reads the result
 * back and can recolour it on the CPU.
 */
#include "engine/3dCore/Level/level.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/Misc/error.h"

// Both hook tables start zeroed, so an entry that was not installed is null and is tested before
// each call here. Without hooks the level still updates its entities but draws nothing and creates
// no parts.
LevelRendererHooks g_LevelRendererHooks{};
LevelPartHooks g_LevelPartHooks{};
// This flag and the two settings below are set to 0 by both off-screen renderers while they draw,
// then put back to the saved values rather than to 1.
int32_t g_MainViewFlag = 1;
int32_t g_ModelDetailLevels = 1;
int32_t g_ShadowsEnabled = 1;

namespace level_cpp {

// The format must take exactly one string argument. Text past 599 characters is cut off, and
// without a print service the message is dropped.
void Print(const char* format, const char* text) {
  if (!g_D3DServices.print) return;
  char line[600];
  std::snprintf(line, sizeof(line), format, text);
  g_D3DServices.print(line);
}

template <typename F>
void Call(F f) {
  if (f) f();
}

constexpr int kSide = LEVEL_PICTURE_SIZE;

// Coverage: 255 where the pixel or one of its four neighbours is opaque.
void BuildMask(const uint32_t* pixels, uint8_t* mask) {
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Positions outside the picture count as transparent, so the border needs no special case
      // and the row index cannot run into the next row.
      auto alpha = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < kSide && py < kSide && (pixels[py * kSide + px] >> 24) != 0;
      };
      const bool covered = alpha(x, y) || alpha(x - 1, y) || alpha(x + 1, y) || alpha(x, y - 1) || alpha(x, y + 1);
      mask[y * kSide + x] = covered ? 255 : 0;
    }
}

// Each value becomes the average of its neighbours, itself excluded.
void BlurPass(const uint8_t* in, uint8_t* out) {
  // Input and output must be different buffers, because a pixel's neighbours are read after
  // earlier pixels have been written.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      int sum = 0, count = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int px = x + dx, py = y + dy;
          if ((dx || dy) && px >= 0 && py >= 0 && px < kSide && py < kSide) sum += in[py * kSide + px], ++count;
        }
      // Inner pixels have 8 neighbours, edges 5 and corners 3, so dividing by the real count keeps
      // the border from darkening. An inner pixel with three neighbours at 255 gets 765 >> 3 = 95.
      out[y * kSide + x] = static_cast<uint8_t>(count == 8 ? sum >> 3 : sum / count);
    }
}

uint32_t TintedGrey(uint32_t pixel, uint32_t tint) {
  const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  // The weights add up to 279, more than 256, so bright pixels need the clamp: white gives 177 +
  // 75 + 24 = 276, cut to 255. Without it the value would spill into the next colour channel.
  const uint32_t grey = std::min<uint32_t>(((g * 178) >> 8) + ((r * 76) >> 8) + ((b * 25) >> 8), 255);
  const uint32_t rt = (tint >> 16) & 0xFF, gt = (tint >> 8) & 0xFF, bt = tint & 0xFF;
  // Scaling by >> 8 loses a little: grey 255 with a tint channel of 255 gives 254. The tint's own
  // alpha is ignored and the result is fully opaque.
  return 0xFF000000u | (((grey * rt) >> 8) << 16) | (((grey * gt) >> 8) << 8) | ((grey * bt) >> 8);
}

}  // namespace level_cpp

void LevelProcessPicture(uint32_t* pixels, uint32_t outline, int32_t passes, uint32_t tint) {
  using namespace level_cpp;
  // The buffers are static and shared by all calls, so two calls must not overlap in time.
  static uint8_t buffers[2][kSide * kSide];
  BuildMask(pixels, buffers[0]);
  int current = 0;
  // Each pass reads one buffer and writes the other, and current then names the one just written.
  // Three passes end in buffer 1; zero or fewer passes leave the unblurred mask in buffer 0.
  for (int32_t i = 0; i < passes; ++i, current ^= 1) BlurPass(buffers[current], buffers[current ^ 1]);
  const uint8_t* mask = buffers[current];
  for (int i = 0; i < kSide * kSide; ++i) {
    // The mask was finished before this loop, so overwriting pixels cannot disturb it. With no
    // blur, a transparent pixel beside an opaque one becomes a solid outline, while one farther
    // off gets alpha 0. The alpha byte of the outline argument is ignored.
    if ((pixels[i] >> 24) == 0)
      pixels[i] = (static_cast<uint32_t>(mask[i]) << 24) | (outline & 0x00FFFFFFu);
    else if (tint != 0xFFFFFFFFu)
      pixels[i] = TintedGrey(pixels[i], tint);
  }
}

c_LEVEL::c_LEVEL() {
  m_visible.reserve(4096);
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  // The texture lives in system memory because GetRenderTargetData can only copy into that pool.
  // On failure the pointer stays null and RenderToTexture reports it when a picture is wanted.
  if (!device || FAILED(device->CreateTexture(LEVEL_PICTURE_SIZE, LEVEL_PICTURE_SIZE, 1, 0, D3DFMT_A8R8G8B8,
                                              D3DPOOL_SYSTEMMEM, &m_picture, nullptr))) {
    m_picture = nullptr;
    ReportError(nullptr);
  }
}

c_LEVEL::~c_LEVEL() {
  level_cpp::Print("%sDestroying level", "");
  if (m_picture) m_picture->Release();
  m_picture = nullptr;
  // Each round must shorten the list or the loop would not end, hence the size check after
  // RemoveFromLevel. Entities leave before the terrain and atmosphere are deleted, so their
  // removal still runs with both parts present.
  while (!m_entities.empty()) {
    c_ENTITY* e = m_entities.front();
    e->AttachTo(nullptr, 0);
    const size_t before = m_entities.size();
    e->RemoveFromLevel();
    // An entity that was not flagged as registered is taken off directly.
    if (m_entities.size() == before) RemoveEntity(e);
  }
  delete m_terrain;
  delete m_atmosphere;
}

c_LEVEL_ATMOSPHERE* c_LEVEL::CreateAtmosphere(const char* name) {
  if (name) {
    char path[512] = "";
    // The path is built for the message alone; the maker receives the name as given, null
    // included.
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_LEVELS, path);
    level_cpp::Print("Creating level from [%s]", path);
  }
  delete m_atmosphere;
  m_atmosphere = g_LevelPartHooks.createAtmosphere ? g_LevelPartHooks.createAtmosphere(name) : nullptr;
  return m_atmosphere;
}

c_LEVEL_TERRAIN* c_LEVEL::CreateTerrain(int32_t width, int32_t height, const TerrainTextureSet& textureSet,
                                       const TerrainMapArrays& arrays) {
  // The old terrain is deleted and the pointer cleared before the maker runs, since the maker
  // receives this level and could otherwise reach the deleted object through GetTerrain.
  delete m_terrain;
  m_terrain = nullptr;
  if (g_LevelPartHooks.createTerrain) m_terrain = g_LevelPartHooks.createTerrain(this, width, height, textureSet, arrays);
  return m_terrain;
}

void c_LEVEL::SetWater(int32_t x, int32_t y, uint16_t height, const char* texture1, const char* texture2, float r,
                       float g, float b, float a, int32_t fumeDepth, int32_t absoluteColour,
                       const c_WATER_PARAMS* params, int32_t lava, int32_t reflective) {
  if (m_terrain)
    m_terrain->SetCellWater(x, y, height, texture1, texture2, r, g, b, a, fumeDepth, absoluteColour, params, lava,
                            reflective);
}

void c_LEVEL::SetWaterColours(int32_t x, int32_t y, float r, float g, float b, float a, int32_t fumeDepth,
                              int32_t absoluteColour, int32_t rainRipples) {
  if (m_terrain) m_terrain->SetCellWaterColours(x, y, r, g, b, a, fumeDepth, absoluteColour, rainRipples);
}

void c_LEVEL::SetTerrain(c_LEVEL_TERRAIN* terrain) {
  delete m_terrain;
  m_terrain = terrain;
}

void c_LEVEL::SetCamera(c_ENTITY_CAMERA* camera) {
  // A null camera is reported but still stored if the report returns, so methods that use m_camera
  // must test it first.
  if (!camera) ReportError(nullptr);
  m_camera = camera;
}

void c_LEVEL::AddEntity(c_ENTITY* entity) {
  // Refusing duplicates keeps one entry per entity, which RemoveEntity relies on when it erases a
  // single match.
  if (!entity || std::find(m_entities.begin(), m_entities.end(), entity) != m_entities.end()) return;
  m_entities.push_back(entity);
}

void c_LEVEL::RemoveEntity(c_ENTITY* entity) {
  auto it = std::find(m_entities.begin(), m_entities.end(), entity);
  if (!entity || it == m_entities.end()) return;
  m_entities.erase(it);
  // An entity destroyed between frames must not stay in the last frame's list.
  if (!m_fullVisible.empty()) {
    m_fullVisible.erase(std::remove(m_fullVisible.begin(), m_fullVisible.end(), entity), m_fullVisible.end());
    const size_t kept = std::min(m_keptCount, m_visible.size());
    // The count must be taken before m_visible is erased from below. With m_visible A B C D, three
    // kept and B removed, the count drops to 2, so D is still recognised as an entry added later.
    m_keptCount = kept - static_cast<size_t>(std::count(m_visible.begin(), m_visible.begin() + kept, entity));
  }
  m_visible.erase(std::remove(m_visible.begin(), m_visible.end(), entity), m_visible.end());
}

void c_LEVEL::ComputeViewRectangle() {
  if (!m_camera) {
    ReportError("Camera must be assigned !");
    return;
  }
  // The rectangle is a square reaching the far plane's distance each way, in cells of 24 units. A
  // camera at x 480 with far plane 240 covers cells 10 to 30. Integer division rounds towards
  // zero, so -30 falls in cell -1. Without a camera the previous rectangle stays.
  const int32_t f = static_cast<int32_t>(m_camera->GetFarPlane());
  c_VECTOR4 p;
  m_camera->GetPosition(p);
  const int32_t x = static_cast<int32_t>(p.x), y = static_cast<int32_t>(p.y);
  m_viewRect[0] = (x - f) / 24;
  m_viewRect[1] = (y - f) / 24;
  m_viewRect[2] = (x + f) / 24;
  m_viewRect[3] = (y + f) / 24;
}

// Builds the frame's list. With full set, terrain and atmosphere advance and all registered
// entities are taken; with 0 the list is left empty for AddVisible to fill.
void c_LEVEL::PrepareVisibleList(int32_t full) {
  if (full) {
    if (m_terrain) m_terrain->PrepareFrame();
    if (m_atmosphere) m_atmosphere->FrameStep();
  }
  LevelEntityList().swap(m_visible);
  // The saved full list belongs to the previous frame. If it stayed, the next RestoreFarFamilies
  // would bring old entries back into the new list.
  m_fullVisible.clear();
  m_viewPassPending = false;
  if (!full) return;
  ComputeViewRectangle();
  m_visible = m_entities;
  // Distance can only be judged from a camera, so without one the next Update keeps the whole
  // list.
  m_viewPassPending = m_camera != nullptr;
}

namespace level_cpp {

// Returns the entity itself when it has no parent. The parent chain must not form a loop.
c_ENTITY* TopEntity(c_ENTITY* e) {
  while (e->GetParent()) e = e->GetParent();
  return e;
}

// The cell the top entity of a family stands on (its world position).
void EntityCell(const c_ENTITY* e, int32_t* cx, int32_t* cy) {
  // Row 3 of the local matrix holds the translation. Multiplying that row alone by the parent
  // transform gives the world x and y without a full matrix product.
  const c_MATRIX& l = e->GetLocalMatrix();
  const c_MATRIX& p = e->GetParentTransform();
  float at[2];
  for (int j = 0; j < 2; ++j)
    at[j] = l.m[3][0] * p.m[0][j] + l.m[3][1] * p.m[1][j] + l.m[3][2] * p.m[2][j] + l.m[3][3] * p.m[3][j];
  // Far outside (or not a number) counts as far.
  constexpr float kFar = 1.0e6f;
  *cx = at[0] > -kFar && at[0] < kFar ? static_cast<int32_t>(at[0] / 24.0f) : INT32_MIN / 2;
  *cy = at[1] > -kFar && at[1] < kFar ? static_cast<int32_t>(at[1] / 24.0f) : INT32_MIN / 2;
}

// Widens rect (cells) to the ground under the camera's whole frustum: its
// far corners reach past the far plane's distance. False when the frustum
// has no finite corners.
bool AddFrustumCells(c_ENTITY_CAMERA* camera, int32_t rect[4]) {
  c_MATRIX inverse;
  camera->GetViewProjection(inverse, 0);
  // A matrix that cannot be inverted gives no corners, and the caller then leaves the list uncut.
  if (!inverse.Invert()) return false;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner pick the sides of Direct3D clip space: x and y are -1 or 1, depth
    // is 0 or 1. Corner 5, for example, is (1, -1, 1).
    const float c[4] = {corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : 0.0f, 1.0f};
    float p[4];
    for (int j = 0; j < 4; ++j)
      p[j] = c[0] * inverse.m[0][j] + c[1] * inverse.m[1][j] + c[2] * inverse.m[2][j] + c[3] * inverse.m[3][j];
    // Written as a negated comparison so that a NaN is refused too. The size test below works the
    // same way and keeps the conversion to int in range.
    if (!(p[3] > 1e-6f)) return false;
    const float x = p[0] / p[3] / 24.0f, y = p[1] / p[3] / 24.0f;
    if (!(std::fabs(x) < 1.0e5f && std::fabs(y) < 1.0e5f)) return false;
    // Rounding down for the low sides and up for the high sides can only widen the rectangle, so a
    // cell touched in part is included.
    rect[0] = std::min(rect[0], static_cast<int32_t>(std::floor(x)));
    rect[1] = std::min(rect[1], static_cast<int32_t>(std::floor(y)));
    rect[2] = std::max(rect[2], static_cast<int32_t>(std::ceil(x)));
    rect[3] = std::max(rect[3], static_cast<int32_t>(std::ceil(y)));
  }
  return true;
}

}  // namespace level_cpp

void c_LEVEL::LeaveOutFarFamilies() {
  using namespace level_cpp;
  // Animation follows each entity's own clock and position, so an entity
  // updated again when it comes near is posed as if it never stopped. What
  // lies beyond the view rectangle and the ground under the frustum is drawn
  // by no view of this camera: not the main view, its shadows or its
  // reflections. Families with an
  // entity other than a model (lights, effects) are always updated: a light
  // reaches into the view.
  int32_t rect[4] = {m_viewRect[0], m_viewRect[1], m_viewRect[2], m_viewRect[3]};
  if (!m_camera || !AddFrustumCells(m_camera, rect)) return;
  // Marks this pass, so families judged in an earlier one are judged again without resetting each
  // entity. Zero is skipped when the counter wraps.
  if (++m_viewPassStamp == 0) ++m_viewPassStamp;
  const uint32_t stamp = m_viewPassStamp;
  // For a rectangle from cell 10 to 30, the margin of 16 accepts cells -6 to 46, both ends
  // included.
  const int32_t x0 = rect[0] - kViewMargin, y0 = rect[1] - kViewMargin;
  const int32_t x1 = rect[2] + kViewMargin, y1 = rect[3] + kViewMargin;
  size_t far = 0;
  for (c_ENTITY* e : m_visible) {
    c_ENTITY* top = TopEntity(e);
    // The first member met decides for the whole family, and the answer is stored on the top
    // entity, where the other members find it.
    if (top->m_viewPassStamp != stamp) {
      top->m_viewPassStamp = stamp;
      int32_t cx = 0, cy = 0;
      if (top->GetKind() == ENTITY_KIND_OBJECT) EntityCell(top, &cx, &cy);
      top->m_viewPassKept = top->GetKind() != ENTITY_KIND_OBJECT || (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1);
      far += top->m_viewPassKept ? 0 : 1;
    }
    // One member that is not a model brings a far family back, even after it was judged far. The
    // answer is therefore final only once this loop ends, which is why the removal is a second
    // loop.
    if (e->GetKind() != ENTITY_KIND_OBJECT) top->m_viewPassKept = 1;
  }
  // far counts first judgements and may include families brought back since. It serves only to
  // skip the copy when nothing was far.
  if (far == 0) return;
  m_fullVisible = m_visible;
  size_t kept = 0;
  // Reads from the saved copy and writes to m_visible from the front, so the order of the
  // remaining entities is unchanged. If two of five are left out, m_keptCount is 3 and entries
  // from index 3 on are later additions.
  for (c_ENTITY* e : m_fullVisible)
    if (TopEntity(e)->m_viewPassKept) m_visible[kept++] = e;
  m_visible.resize(kept);
  m_keptCount = kept;
}

void c_LEVEL::RestoreFarFamilies() {
  if (m_fullVisible.empty()) return;
  LevelEntityList whole;
  // The swap empties m_fullVisible, so a second call does nothing. With full list A B C, visible
  // list A C X and two kept, the result is A B C X: the left-out B returns and the added X is not
  // lost.
  whole.swap(m_fullVisible);
  whole.insert(whole.end(), m_visible.begin() + static_cast<std::ptrdiff_t>(std::min(m_keptCount, m_visible.size())),
               m_visible.end());
  m_visible.swap(whole);
}

void c_LEVEL::Update(int32_t) {
  // The flag lets one Update per full list leave families out. Updates after that, such as those
  // for off-screen views, take the other branch.
  if (m_viewPassPending) {
    m_viewPassPending = false;
    LeaveOutFarFamilies();
  } else {
    RestoreFarFamilies();
  }
  // Indexed walks: an entity's pass may add to the visible list.
  for (size_t i = 0; i < m_visible.size(); ++i) m_visible[i]->Animate();
  // Each walk finishes before the next begins, so parent transforms are taken after all entities
  // have animated. An entity added during one walk joins the end of that walk but has missed the
  // earlier ones.
  for (size_t i = 0; i < m_visible.size(); ++i) m_visible[i]->UpdateParentTransform();
  for (size_t i = 0; i < m_visible.size(); ++i)
    if (m_visible[i]->GetKind() != ENTITY_KIND_LIGHT) m_visible[i]->Update();
  // Lights come last, so they update once the other entities of the frame have their final state.
  for (size_t i = 0; i < m_visible.size(); ++i)
    if (m_visible[i]->GetKind() == ENTITY_KIND_LIGHT) m_visible[i]->Update();
}

void c_LEVEL::Render() {
  level_cpp::Call(g_LevelRendererHooks.resetScene);
  // The hook gets pointers to the level's own visible and mark lists, not copies. Render does no
  // update itself, so Update must have run for this frame.
  if (g_LevelRendererHooks.setScene)
    g_LevelRendererHooks.setScene(m_camera, m_atmosphere, m_terrain, &m_visible, &m_marks);
  level_cpp::Call(g_LevelRendererHooks.prepareFrame);
  level_cpp::Call(g_LevelRendererHooks.renderFrame);
}

c_ENTITY* c_LEVEL::PickEntity(const c_RAY& ray, float* distance) {
  c_ENTITY* candidate = nullptr;
  float best = -1.0f;
  // Goes through all registered entities, including those left out of the visible list.
  for (c_ENTITY* e : m_entities) {
    if (!e->IsPickable()) continue;
    const float d = e->IntersectRay(ray);
    // A negative distance means a miss, and the negated test drops NaN as well.
    if (!(d >= 0.0f)) continue;
    if (d == 0.0f) return e;
    // The comparison is strict, so of two entities at the same distance the one registered first
    // wins.
    if (!candidate || d < best) candidate = e, best = d;
  }
  if (distance) *distance = candidate ? best : -1.0f;
  return candidate;
}

c_AABB& c_LEVEL::GetShadowBounds(c_AABB& out, const c_MATRIX& viewProjection) {
  // The terrain's own bounds take precedence; the box below is used only for a level without
  // terrain.
  if (m_terrain) return m_terrain->GetShadowBounds(out, viewProjection);
  c_MATRIX inverse = viewProjection;
  inverse.Invert();
  // The box starts inside out, so the first point sets both the minimum and the maximum.
  out.min = Vec4(1e8f, 1e8f, 1e8f, 1e8f);
  out.max = Vec4(-1e8f, -1e8f, -1e8f, -1e8f);
  // These are the centres of the six faces of a cube from -1 to 1. Each is carried back to world
  // space by the inverse matrix and divided by its w before it widens the box.
  static const float kPoints[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (const auto& q : kPoints) {
    float p[4];
    for (int j = 0; j < 4; ++j)
      p[j] = q[0] * inverse.m[0][j] + q[1] * inverse.m[1][j] + q[2] * inverse.m[2][j] + inverse.m[3][j];
    for (int j = 0; j < 3; ++j) {
      const float v = p[j] / p[3];
      (&out.min.x)[j] = std::min((&out.min.x)[j], v);
      (&out.max.x)[j] = std::max((&out.max.x)[j], v);
    }
  }
  return out;
}

c_VECTOR4& c_LEVEL::GetSunDirection(c_VECTOR4& out) {
  // Without an atmosphere the result is the zero vector, which has no direction, so callers must
  // not normalise it blindly.
  out = m_atmosphere ? m_atmosphere->GetSunDirection() : Vec4(0, 0, 0, 0);
  return out;
}

void c_LEVEL::SetFogRange(float start, float end) {
  if (m_atmosphere) m_atmosphere->SetFogRange(start, end);
}

void c_LEVEL::SetAtmosphereEnabled(int32_t enabled) {
  if (m_atmosphere) m_atmosphere->SetEnabled(enabled);
}

int32_t c_LEVEL::TodoQuery(int32_t, int32_t, int32_t, int32_t) {
  ReportError("!::TODO::!");
  return 0;
}

// m_picture needs no handling here, since textures in the system memory pool survive a device
// reset.
void c_LEVEL::OnLostDevice() {
  if (m_terrain) m_terrain->OnLostDevice();
  if (m_atmosphere) m_atmosphere->OnLostDevice();
}

void c_LEVEL::OnResetDevice() {
  if (m_terrain) m_terrain->OnResetDevice();
  if (m_atmosphere) m_atmosphere->OnResetDevice();
}

namespace level_cpp {

bool DeviceLost() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  // Also true without a device, or when the device is waiting to be reset. Both off-screen
  // renderers test this before they change any state.
  return !device || device->TestCooperativeLevel() != D3D_OK;
}

// The atmosphere's sun, kept across an off-screen view that draws no sky.
struct SunState {
  c_VECTOR4 ambient, diffuse, direction;
  void Suppress(c_LEVEL_ATMOSPHERE* a) {
    if (!a) return;
    // The sun values are copied before the sky is suppressed and written back after suppression is
    // lifted. Suppress and Restore must get the same atmosphere; with null, neither touches
    // anything.
    ambient = a->GetSunAmbient(), diffuse = a->GetSunDiffuse(), direction = a->GetSunDirection();
    a->SetSkySuppressed(1);
  }
  void Restore(c_LEVEL_ATMOSPHERE* a) const {
    if (!a) return;
    a->SetSkySuppressed(0);
    a->SetSunDiffuse(diffuse);
    a->SetSunAmbient(ambient);
    a->SetSunDirection(direction);
  }
};

}  // namespace level_cpp

void c_LEVEL::RenderToViewport(const int32_t* rect, c_ENTITY_CAMERA* camera) {
  using namespace level_cpp;
  if (DeviceLost()) return;
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  D3DVIEWPORT9 savedViewport{};
  device->GetViewport(&savedViewport);
  // The renderer draws every pass of its frame into its own viewport, not
  // the device's: the rectangle is given to both, clipped to the target
  // (the device refuses a viewport past its edges and would keep the whole
  // screen). An empty rectangle draws nothing.
  int32_t savedRenderer[4] = {int32_t(savedViewport.X), int32_t(savedViewport.Y), int32_t(savedViewport.Width),
                              int32_t(savedViewport.Height)};
  if (g_LevelRendererHooks.getViewport) g_LevelRendererHooks.getViewport(savedRenderer);
  D3DVIEWPORT9 v = savedViewport;
  if (rect) {
    // The saved viewport's far edges stand in for the target size if the render target cannot be
    // described.
    int32_t targetW = int32_t(savedViewport.X + savedViewport.Width), targetH = int32_t(savedViewport.Y + savedViewport.Height);
    IDirect3DSurface9* target = nullptr;
    if (SUCCEEDED(device->GetRenderTarget(0, &target)) && target) {
      D3DSURFACE_DESC desc{};
      if (SUCCEEDED(target->GetDesc(&desc))) targetW = int32_t(desc.Width), targetH = int32_t(desc.Height);
      // GetRenderTarget added a reference to the surface, which must be given back.
      target->Release();
    }
    // The rectangle is left, top, right, bottom. On an 80 x 60 target, {-10, 20, 100, 90} becomes
    // a viewport at (0, 20) of size 80 x 40.
    const int32_t x0 = std::max(rect[0], 0), y0 = std::max(rect[1], 0);
    const int32_t x1 = std::min(rect[2], targetW), y1 = std::min(rect[3], targetH);
    // Nothing has been changed yet, so this exit has nothing to restore.
    if (x1 <= x0 || y1 <= y0) return;
    v.X = DWORD(x0), v.Y = DWORD(y0), v.Width = DWORD(x1 - x0), v.Height = DWORD(y1 - y0);
  }
  const int32_t wanted[4] = {int32_t(v.X), int32_t(v.Y), int32_t(v.Width), int32_t(v.Height)};
  c_ENTITY_CAMERA* savedCamera = m_camera;
  if (camera) LevelSetCamera(camera);
  const int32_t savedMainView = g_MainViewFlag, savedDetail = g_ModelDetailLevels;
  g_MainViewFlag = 0, g_ModelDetailLevels = 0;
  // Runs after the camera change. If the frame's list was already cut for the main camera, this
  // update brings the far families back for the new view.
  Update(0);
  Call(g_LevelRendererHooks.resetScene);
  device->SetViewport(&v);
  if (g_LevelRendererHooks.setViewport) g_LevelRendererHooks.setViewport(wanted);
  Call(g_LevelRendererHooks.queryViewport);
  // Only the rectangle's depth is cleared: a clear follows the viewport.
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  const int32_t savedPost = m_camera ? m_camera->GetPostEffect() : 0;
  if (m_camera) m_camera->SetPostEffect(0);
  const int32_t savedShadows = g_ShadowsEnabled;
  g_ShadowsEnabled = 0;
  SunState sun;
  sun.Suppress(m_atmosphere);
  // Terrain and marks are passed as null, so the scene holds only the entities, the camera and the
  // suppressed atmosphere.
  if (g_LevelRendererHooks.setScene) g_LevelRendererHooks.setScene(m_camera, m_atmosphere, nullptr, &m_visible, nullptr);
  Call(g_LevelRendererHooks.prepareFrame);
  Call(g_LevelRendererHooks.renderFrame);
  g_ShadowsEnabled = savedShadows;
  sun.Restore(m_atmosphere);
  // The post effect belongs to the temporary camera, so it must be put back before m_camera
  // changes. The camera is then written straight to the field, since SetCamera would report a
  // saved null.
  if (m_camera) m_camera->SetPostEffect(savedPost);
  m_camera = savedCamera;
  if (g_LevelRendererHooks.setViewport) g_LevelRendererHooks.setViewport(savedRenderer);
  device->SetViewport(&savedViewport);
  Call(g_LevelRendererHooks.queryViewport);
  g_MainViewFlag = savedMainView, g_ModelDetailLevels = savedDetail;
}

void c_LEVEL::RenderToTexture(D3DTexture* target, c_ENTITY_CAMERA* camera, uint32_t outline, int32_t passes,
                              uint32_t tint) {
  using namespace level_cpp;
  // A target of another size would be written past its rows: refuse it
  // before anything is drawn.
  if (!target) return;
  // Both dimensions are tested before returning, so a target wrong in both gets two reports.
  bool sizeOk = true;
  if (target->width != LEVEL_PICTURE_SIZE) ReportError("Size is unequal !"), sizeOk = false;
  if (target->height != LEVEL_PICTURE_SIZE) ReportError("Size is unequal !"), sizeOk = false;
  if (!sizeOk || DeviceLost()) return;

  c_ENTITY_CAMERA* savedCamera = m_camera;
  if (camera) LevelSetCamera(camera);
  const int32_t savedMainView = g_MainViewFlag, savedDetail = g_ModelDetailLevels;
  g_MainViewFlag = 0, g_ModelDetailLevels = 0;
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  // A scene is begun only when none is running.
  const bool beganScene = device->BeginScene() == D3D_OK;
  Update(0);
  Call(g_LevelRendererHooks.resetScene);
  const int32_t savedPost = m_camera ? m_camera->GetPostEffect() : 0;
  if (m_camera) m_camera->SetPostEffect(5);
  const int32_t savedShadows = g_ShadowsEnabled;
  g_ShadowsEnabled = 0;
  SunState sun;
  sun.Suppress(m_atmosphere);
  if (g_LevelRendererHooks.setScene) g_LevelRendererHooks.setScene(m_camera, m_atmosphere, nullptr, &m_visible, nullptr);
  Call(g_LevelRendererHooks.prepareFrame);
  Call(g_LevelRendererHooks.renderFrame);
  g_ShadowsEnabled = savedShadows;
  sun.Restore(m_atmosphere);
  if (m_camera) m_camera->SetPostEffect(savedPost);
  m_camera = savedCamera;

  // The picture is read from the renderer's off-screen target, not from the device's current one,
  // so it must be fetched after renderFrame.
  D3DTexture* offscreen = g_LevelRendererHooks.offscreenTarget ? g_LevelRendererHooks.offscreenTarget() : nullptr;
  IDirect3DSurface9* source = nullptr;
  IDirect3DSurface9* picture = nullptr;
  // Each pointer is set to null on failure, so the copy is skipped and the releases below touch
  // only surfaces that were really obtained.
  if (!offscreen || !offscreen->GetD3DTexture() || FAILED(offscreen->GetD3DTexture()->GetSurfaceLevel(0, &source)))
    ReportError(nullptr), source = nullptr;
  if (!m_picture || FAILED(m_picture->GetSurfaceLevel(0, &picture))) ReportError(nullptr), picture = nullptr;
  if (source && picture) {
    // Copies from video memory to system memory. Direct3D requires both surfaces to have the same
    // size and format, so the off-screen target must be 64 x 64 A8R8G8B8.
    if (FAILED(device->GetRenderTargetData(source, picture))) ReportError(nullptr);
    if (outline != 0 || tint != 0xFFFFFFFFu) {
      D3DLOCKED_RECT locked{};
      if (FAILED(picture->LockRect(&locked, nullptr, 0))) {
        ReportError("Cannot lock surface !");
      } else {
        static uint32_t work[LEVEL_PICTURE_SIZE * LEVEL_PICTURE_SIZE];
        // Copied row by row because the surface's pitch may be larger than the 256 bytes of 64
        // pixels, while LevelProcessPicture expects rows without gaps.
        for (int y = 0; y < LEVEL_PICTURE_SIZE; ++y)
          std::memcpy(work + y * LEVEL_PICTURE_SIZE, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                      LEVEL_PICTURE_SIZE * 4);
        LevelProcessPicture(work, outline, passes, tint);
        // The work buffer is a separate copy, so the surface can be unlocked before the result
        // goes to the target. The processed pixels are not written back to m_picture.
        picture->UnlockRect();
        target->CopyPixels(work, nullptr);
      }
    }
  }
  if (source) source->Release();
  if (picture) picture->Release();
  // Drops the video memory copies of managed resources; Direct3D loads them again from system
  // memory when they are next used.
  device->EvictManagedResources();
  if (beganScene) device->EndScene();
  g_MainViewFlag = savedMainView, g_ModelDetailLevels = savedDetail;
}
