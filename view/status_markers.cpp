/*
 * Draws the status bars that float above selected, hovered and recently hit objects, once for each
 * view. For an object in the drawn list, the code first settles a colour (0 skips the object),
 * then gathers its values, projects a point above the model to the screen, and lays out textured
 * pieces that are finally shifted into place. Gathering and layout don't touch the device, so the
 * pieces come out relative to the position passed in. The console switches, the lazily loaded
 * atlases and the two per-view counters are shared state at the top.
 */
#include "view/status_markers.h"

#include <algorithm>
#include <cmath>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Math/matrix.h"
#include "engine/Misc/console.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/passive.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/record_flags.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/units/transporter.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "view/camera.h"
#include "view/game_view.h"

namespace status_markers_cpp {

StatusMarkerSettings g_statusSettings;
D3DTexture* g_statusAtlas = nullptr;
D3DTexture* g_statusAtlas2 = nullptr;
// Set at the first load attempt, so a texture that fails to load isn't requested again every
// frame. Releasing the textures clears it, which lets the next draw load them anew.
bool g_statusAtlasTried = false;
int32_t g_statusDrawn[2] = {0, 0};  // main view, picture-in-picture view

enum : int32_t {
  kMaxOccupantCells = 64,
};

// Bars from top to bottom, by pair number.
constexpr int32_t kStatusRowOrder[12] = {12, 11, 10, 5, 6, 8, 9, 7, 3, 4, 2, 1};

D3DTexture* StatusAtlas() {
  // Without a device the flag stays clear, so a call made too early costs nothing and a later one
  // still loads.
  if (!g_statusAtlasTried && D3DInterface::Exists()) {
    g_statusAtlasTried = true;
    g_statusAtlas = D3DInterface::LoadTexture("Interface\\Selection.tga", 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0);
    g_statusAtlas2 = D3DInterface::LoadTexture("Interface\\Selection2.tga", 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0);
  }
  return g_statusAtlas;
}

bool StatusLiveOnGrid(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

void RegisterStatusConsole() {
  // The getter and the draw both call this, so the guard keeps the two items from being registered
  // twice.
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc().BuildVarInt("view_statusmarkers", &g_statusSettings.statusOn).Register();
  CConsoleItemDesc().BuildVarInt("view_objectmarkers", &g_statusSettings.markersOn).Register();
}

}  // namespace status_markers_cpp

using namespace status_markers_cpp;

StatusMarkerSettings& GetStatusMarkerSettings() {
  RegisterStatusConsole();
  return g_statusSettings;
}
void SetDrawObjectMarkers(int32_t on) { g_statusSettings.markersOn = on ? 1 : 0; }

// The kind of object decides the row's shape: a building has a fixed number of places, a
// transporter one cell per passenger, another unit at most one cell for its crew. An object of
// another kind, or null, gives an empty list and so no row.
std::vector<std::pair<int32_t, int32_t>> GatherOccupants(CStoreable* object) {
  std::vector<std::pair<int32_t, int32_t>> cells;
  auto add = [&](CStoreable* o) {
    if (o) cells.push_back({o->m_nHP, o->GetMaxHP()});
  };
  if (auto* building = dynamic_cast<CBuilding*>(object)) {
    const int32_t capacity = std::clamp<int32_t>(building->GetInsideCapacity(), 0, kMaxOccupantCells);
    if (capacity <= 0) return cells;
    // Places without an object are passed over by add, so occupied cells gather at the front. With
    // capacity 5 and two occupants, the resize below appends three (0, 0) cells.
    for (int32_t i = 0; i < building->m_arrInside.GetSize() && int32_t(cells.size()) < capacity; ++i)
      add(dynamic_cast<CStoreable*>(building->m_arrInside[i].m_Object.Get()));
    cells.resize(size_t(capacity), {0, 0});
  } else if (auto* transporter = dynamic_cast<CTransporter*>(object)) {
    for (CUnit* u : transporter->m_arrPassengers)
      if (int32_t(cells.size()) < kMaxOccupantCells) add(u);
  } else if (auto* unit = dynamic_cast<CUnit*>(object)) {
    add(unit->GetCrew());
  }
  return cells;
}

// Group 0 is a real group, hence the tests against 0 and -1 rather than for non-zero.
int32_t StatusGroupOf(CStoreable* object) {
  if (!object || !IsClassOf(object->GetClassID(), CLASS_ACTIVE)) return -1;
  const int32_t own = static_cast<CActive*>(object)->m_nGroup;
  if (own >= 0) return own;
  auto* unit = dynamic_cast<CUnit*>(object);
  return unit && unit->GetCrew() ? unit->GetCrew()->m_nGroup : -1;
}

// Fills the status in widening steps and returns as soon as the viewer may see no more: hit
// points, then the values shown after a hit, then the rest for allies. Fields not reached keep the
// constructor's values, which the layout reads as "not shown".
ObjectStatus GatherObjectStatus(CStoreable* object, int32_t allied, int32_t recentlyHit) {
  ObjectStatus s;
  if (!object) return s;
  s.pairs[0][0] = object->m_nHP;
  s.pairs[0][1] = object->GetMaxHP();
  if (!IsClassOf(object->GetClassID(), CLASS_ACTIVE)) return s;
  auto* active = static_cast<CActive*>(object);
  if (!allied && !recentlyHit) return s;
  // A pair without a positive maximum is stored as (-1, -1), and the layout leaves out its bar.
  auto pair = [&](int32_t k) {
    int32_t max = 0;
    const int32_t cur = active->GetStatusPair(k, &max);
    s.pairs[k - 1][0] = max > 0 ? cur : -1;
    s.pairs[k - 1][1] = max > 0 ? max : -1;
  };
  s.pairs[1][0] = active->GetShield();
  s.pairs[1][1] = active->GetMaxShield();
  s.pairs[2][0] = active->GetElectronics();
  s.pairs[2][1] = active->GetMaxElectronics();
  pair(4);
  s.pairs[8][0] = active->GetEnergyReflect();
  s.pairs[8][1] = active->GetMaxEnergyReflect();
  if (!allied) return s;
  // Pairs 1 to 4 and 9 are already filled above, so 9 is missing from this list on purpose.
  for (int32_t k : {5, 6, 7, 8, 10, 11, 12}) pair(k);
  s.counted[0] = active->GetCountedValue(&s.counted[1], &s.counted[2]);
  s.kind = active->GetStatusKind();
  const int32_t group = StatusGroupOf(object);
  // Shifted by one so that group 0 becomes 1 and passes the layout's "greater than 0" test.
  s.group = group >= 0 ? group + 1 : -1;
  s.occupants = GatherOccupants(object);
  return s;
}

// The record's flag is tested first; without it no hit counts. Passive objects are settled by
// damage alone, while active ones may also qualify by a shield gain if allied.
bool IsStatusRecentlyHit(CStoreable* object, uint32_t tick, int32_t allied) {
  if (!object || !(object->RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_HIT_STATUS)) return false;
  const StatusMarkerSettings& settings = g_statusSettings;
  // Tick 0 means "never". The subtraction is unsigned: with a hit at tick 100 and a span of 60,
  // ticks 100 to 159 count and 160 doesn't, and a stamp later than the current tick wraps to a
  // huge difference and is rejected.
  auto recent = [tick](uint32_t at, int32_t ticks) { return at > 0 && ticks > 0 && tick - at < uint32_t(ticks); };
  if (auto* passive = dynamic_cast<CPassive*>(object)) return recent(passive->GetLastDamageTick(), settings.hitTicks);
  if (!IsClassOf(object->GetClassID(), CLASS_ACTIVE)) return false;
  auto* active = static_cast<CActive*>(object);
  return recent(active->GetLastDamageTick(), settings.hitTicks) ||
         (allied && recent(active->GetLastShieldGainTick(), settings.shieldHitTicks));
}

// The first matching rule wins, so a selected object stays opaque even while it is also hit or
// hovered. The object must not be null; picked is only compared and may be.
uint32_t StatusMarkerColour(CStoreable* object, CStoreable* picked, int32_t pipView, uint32_t tick, int32_t allied) {
  const bool active = IsClassOf(object->GetClassID(), CLASS_ACTIVE);
  if (active && (object->m_nFlags & OBJ_SELECTED)) return 0xFFFFFFFFu;
  if (IsStatusRecentlyHit(object, tick, allied)) return 0x80FFFFFFu;
  if (!pipView && object == picked && (object->RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_HOVER_STATUS)) return 0x80FFFFFFu;
  return 0;
}

// Cells repeat every 64 pixels across and 18 down, inset from the cell's edge. Row 11, column 3
// gives x 193 to 254 and y 200 to 216. Out-of-range arguments are clamped to the nearest cell.
void StatusAtlasCell(int32_t row, int32_t column, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) {
  row = std::clamp(row, 0, 11);
  column = std::clamp(column, 0, 3);
  *x0 = 1 + 64 * column;
  *x1 = *x0 + 61;
  *y0 = 2 + 18 * row;
  *y1 = *y0 + 16;
}

void StatusKindGlyph(int32_t kind, int32_t* x0, int32_t* x1) {
  static constexpr int32_t kGlyphs[8][2] = {{4, 25},    {39, 54},   {69, 88},   {100, 120},
                                            {131, 153}, {164, 184}, {195, 216}, {227, 247}};
  // Codes outside 1 to 8 take the nearest picture, so callers must test for "none" (0) themselves.
  const int32_t k = std::clamp(kind, 1, 8) - 1;
  *x0 = kGlyphs[k][0];
  *x1 = kGlyphs[k][1];
}

// The counted value's row: the flag's picture, else the full strip cut at
// the value's share and the empty strip for the rest.
void LayOutCountedValue(const int32_t counted[3], float left, float width, float y, float scale,
                        std::vector<StatusQuad>* out) {
  // The caller must ensure a positive maximum, because without the flag the value is clamped to it
  // and divided by it.
  const float h = float(COUNTED_HEIGHT) * scale;
  if (counted[2]) {
    // The flag's picture is narrower than the strip, 35 of 71 pixels, so it gets the same fraction
    // of the width and isn't stretched.
    const float w = width * float(COUNTED_FLAG_X1 - COUNTED_X0) / float(COUNTED_X1 - COUNTED_X0);
    out->push_back(StatusQuad{left, left + w, y, y + h, COUNTED_X0, COUNTED_FLAG_X1, COUNTED_FLAG_Y0,
                              COUNTED_FLAG_Y0 + COUNTED_HEIGHT, 1});
    return;
  }
  const int64_t cur = std::clamp<int64_t>(counted[0], 0, counted[1]);
  const float share = float(cur) / float(counted[1]);
  // Both strips are cut at the same column, so they join without a seam. For 30 of 40 the share is
  // 0.75 and the cut is 108 + 53 = 161.
  const int32_t cut = COUNTED_X0 + int32_t(std::lround(float(COUNTED_X1 - COUNTED_X0) * share));
  if (cur > 0)
    out->push_back(StatusQuad{left, left + width * share, y, y + h, COUNTED_X0, cut, COUNTED_FULL_Y0,
                              COUNTED_FULL_Y0 + COUNTED_HEIGHT, 1});
  if (cur < counted[1])
    out->push_back(StatusQuad{left + width * share, left + width, y, y + h, cut, COUNTED_X1, COUNTED_EMPTY_Y0,
                              COUNTED_EMPTY_Y0 + COUNTED_HEIGHT, 1});
}

// The kind code's picture at the left, the group's key digit (groups
// 1..10 on keys 1..9 and 0) at the right.
float LayOutGlyphRow(int32_t kind, int32_t group, float left, float width, float y, float scale,
                     std::vector<StatusQuad>* out) {
  float height = 0;
  if (kind > 0) {
    int32_t x0, x1;
    StatusKindGlyph(kind, &x0, &x1);
    height = float(KIND_GLYPH_Y1 - KIND_GLYPH_Y0) * scale;
    out->push_back(StatusQuad{left, left + float(x1 - x0) * scale, y, y + height, x0, x1, KIND_GLYPH_Y0,
                              KIND_GLYPH_Y1, 1});
  }
  if (group > 0) {
    const float w = float(DIGIT_WIDTH) * scale, h = float(DIGIT_Y1 - DIGIT_Y0) * scale;
    // Group 10 wraps to digit 0 at column 0; group 3 starts at 72.
    const int32_t x0 = (group % 10) * DIGIT_WIDTH;
    out->push_back(StatusQuad{left + width - w, left + width, y, y + h, x0, x0 + DIGIT_WIDTH, DIGIT_Y0, DIGIT_Y1, 1});
    height = std::max(height, h);
  }
  return height;
}

// Walks y downwards from top, and a row that isn't shown takes no space. Each bar is up to two
// pieces, a filled one and an empty one, split at the value's share on the screen and in the atlas
// alike.
std::vector<StatusQuad> LayOutStatusBars(const ObjectStatus& status, float left, float width, float top,
                                         float rowHeight, float gap) {
  std::vector<StatusQuad> out;
  float y = top;
  // Occupant cells use the hit-point row: the filled part by the
  // occupant's share, the rest (and an empty place) from column 3.
  if (const int32_t n = int32_t(status.occupants.size())) {
    // The gaps are taken off before dividing: four cells in a width of 100 with gap 1 are 24.25
    // wide each.
    const float cell = (width - gap * float(n - 1)) / float(n);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t max = status.occupants[size_t(i)].second;
      const int64_t cur = max > 0 ? std::clamp<int64_t>(status.occupants[size_t(i)].first, 0, max) : 0;
      const float share = max > 0 ? float(cur) / float(max) : 0.0f;
      const float x = left + float(i) * (cell + gap);
      int32_t x0, x1, y0, y1;
      if (cur > 0) {
        StatusAtlasCell(0, 0, &x0, &x1, &y0, &y1);
        out.push_back(StatusQuad{x, x + cell * share, y, y + rowHeight, x0, x0 + int32_t(std::lround(float(x1 - x0) * share)), y0, y1});
      }
      // The second test is needed for an empty place, where 0 < 0 would fail and the cell would
      // not be drawn.
      if (cur < max || max <= 0) {
        StatusAtlasCell(0, 3, &x0, &x1, &y0, &y1);
        out.push_back(StatusQuad{x + cell * share, x + cell, y, y + rowHeight, x0 + int32_t(std::lround(float(x1 - x0) * share)), x1, y0, y1});
      }
    }
    y += rowHeight + gap;
  }
  for (int32_t k : kStatusRowOrder) {
    const int32_t cur = status.pairs[k - 1][0], max = status.pairs[k - 1][1];
    if (max <= 0) continue;
    const int32_t row = k - 1;
    const int64_t clamped = std::clamp<int64_t>(cur, 0, max);
    const float share = float(clamped) / float(max);
    int32_t x0, x1, y0, y1;
    if (clamped > 0) {
      // The column follows the thirds of the maximum. Of 100, a value of 67 or more takes column
      // 0, 34 to 66 column 1, and 33 or less column 2. Multiplying in 64 bits avoids both rounding
      // and overflow.
      const int32_t column = clamped * 3 >= int64_t(max) * 2 ? 0 : clamped * 3 >= max ? 1 : 2;
      StatusAtlasCell(row, column, &x0, &x1, &y0, &y1);
      const int32_t cut = x0 + int32_t(std::lround(float(x1 - x0) * share));
      out.push_back(StatusQuad{left, left + width * share, y, y + rowHeight, x0, cut, y0, y1});
    }
    if (clamped < max) {
      StatusAtlasCell(row, 3, &x0, &x1, &y0, &y1);
      const int32_t cut = x0 + int32_t(std::lround(float(x1 - x0) * share));
      out.push_back(StatusQuad{left + width * share, left + width, y, y + rowHeight, cut, x1, y0, y1});
    }
    y += rowHeight + gap;
  }
  // An atlas bar is 16 pixels high, so this brings the second atlas's pictures to the same scale.
  const float scale = rowHeight / 16.0f;
  if (status.counted[1] > 0) {
    LayOutCountedValue(status.counted, left, width, y, scale, &out);
    y += float(COUNTED_HEIGHT) * scale + gap;
  }
  LayOutGlyphRow(status.kind, status.group, left, width, y, scale, &out);
  return out;
}

void DrawStatusMarkers(const std::vector<CStoreable*>& drawn, CStoreable* picked, int32_t pipView) {
  RegisterStatusConsole();
  int32_t& drawnCount = g_statusDrawn[pipView ? 1 : 0];
  // Reset before the early returns, so a view that draws nothing reports 0 and not the previous
  // frame's count.
  drawnCount = 0;
  if (!g_statusSettings.markersOn || !g_statusSettings.statusOn || !D3DInterface::Exists()) return;
  D3DTexture* atlas = StatusAtlas();
  if (!atlas) return;
  CPlayer* local = CGame::GetLocalPlayer();
  // The view's camera and the screen rectangle it draws into; the picture-
  // in-picture view sizes its bars by 1.5 times its height.
  CGameCamera* camera = !GetViewCamera() ? nullptr : pipView ? GetPIPCamera() : GetMainCamera();
  if (!camera) return;
  RECT view{0, 0, D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight()};
  if (pipView) view = GetPipRect();
  if (view.right <= view.left || view.bottom <= view.top) return;
  const float H = pipView ? 1.5f * float(view.bottom - view.top) : float(view.bottom - view.top);
  c_MATRIX m;
  camera->GetViewProjection(m, 0);
  const float eye[3] = {camera->m_vEye[0], camera->m_vEye[1], camera->m_vEye[2] + 16.0f};
  const uint32_t tick = CGame::m_pActiveWorld ? uint32_t(CGame::m_pActiveWorld->m_nTick) : 0;
  for (CStoreable* o : drawn) {
    if (!StatusLiveOnGrid(o)) continue;
    const bool active = IsClassOf(o->GetClassID(), CLASS_ACTIVE);
    const bool allied = active && local && local->IsAllyObject(static_cast<CActive*>(o));
    const uint32_t colour = StatusMarkerColour(o, picked, pipView, tick, allied ? 1 : 0);
    if (!colour) continue;
    // The hit test is repeated because the colour doesn't tell why an object is shown: a hovered
    // enemy shows hit points, a recently hit one its shield and more.
    const ObjectStatus status =
        GatherObjectStatus(o, allied ? 1 : 0, IsStatusRecentlyHit(o, tick, allied ? 1 : 0) ? 1 : 0);
    // The anchor: over the model's top, in map units, then cells.
    const float ax = float(o->m_Pos.x) / 256.0f, ay = float(o->m_Pos.y) / 256.0f;
    const float az = float(o->m_Pos.z + 2 * o->ModelHeight() - 4096) / 256.0f;
    const float world[3] = {ax * 24.0f, ay * 24.0f, az * 24.0f};
    float clip[4];
    for (int c = 0; c < 4; ++c) clip[c] = world[0] * m.m[0][c] + world[1] * m.m[1][c] + world[2] * m.m[2][c] + m.m[3][c];
    // A point at or behind the camera plane has no usable projection; dividing by its w would
    // mirror it onto the screen.
    if (clip[3] <= 0.0f) continue;
    const float sx = float(view.left) + (clip[0] / clip[3] + 1.0f) * 0.5f * float(view.right - view.left);
    // Clip space points up and screen rows count down, hence the flipped sign.
    const float sy = float(view.top) + (1.0f - clip[1] / clip[3]) * 0.5f * float(view.bottom - view.top);
    float dist[3] = {std::fabs(eye[0] - ax), std::fabs(eye[1] - ay), std::fabs(eye[2] - az)};
    // Approximates the distance without a square root: the largest difference plus half the middle
    // one plus a quarter of the smallest. Differences of 12, 8 and 4 give 17, then about 1.21
    // after the division by 14.
    std::sort(dist, dist + 3);
    const float d = (dist[2] + dist[1] / 2 + dist[0] / 4) / 14.0f;
    // Equals a weighted distance of 2.5 before the division; closer objects get no bars.
    if (d < 0.17857143f) continue;
    const float s = IsClassOf(o->GetClassID(), CLASS_INFANTRY) ? g_statusSettings.infantrySize : g_statusSettings.referenceSize;
    // Bars shrink with distance but are capped up close. With the default sizes and H = 1000, d =
    // 1.25 gives 30 pixels, and the cap of 100 applies below d = 0.375.
    const float u = std::min(H * g_statusSettings.barHeight * s / 0.75f, H * s * 0.05f / d);
    const float rowHeight = u;
    if (rowHeight < 0.5f) continue;
    const float gap = 1.0f;
    // Laid out at the origin because the total height, needed to place the stack above the anchor,
    // is known only afterwards.
    const std::vector<StatusQuad> quads = LayOutStatusBars(status, 0, 2 * u, 0, rowHeight, gap);
    if (quads.empty()) continue;
    float height = 0;
    for (const StatusQuad& q : quads) height = std::max(height, q.bottom);
    // Centres the stack, which is 2 * u wide, on the anchor and puts its bottom edge one gap above
    // it.
    const float left = sx - u, top = sy - height - gap;
    // Screen pixels; the device's viewport (the picture-in-picture frame in
    // its pass) cuts the bars of objects at the view's edge.
    for (const StatusQuad& q : quads) {
      // The second atlas may have failed to load on its own; the bars are then drawn without its
      // pictures.
      D3DTexture* texture = q.atlas ? g_statusAtlas2 : atlas;
      if (!texture) continue;
      D3DInterface::DrawScreenQuad(texture, left + q.left, left + q.right, top + q.top, top + q.bottom,
                                   (float(q.x0) + 0.5f) / 256.0f, (float(q.x1) + 0.5f) / 256.0f,
                                   (float(q.y0) + 0.5f) / 256.0f, (float(q.y1) + 0.5f) / 256.0f, colour, 1, 0, 0, 1, 1);
    }
    ++drawnCount;
  }
}

void LoadStatusMarkerTextures() { StatusAtlas(); }

// Clearing the pointers and the flag together matters: stale pointers would be drawn, and a set
// flag would block reloading.
void ReleaseStatusMarkerTextures() {
  if (g_statusAtlas) g_statusAtlas->Release();
  if (g_statusAtlas2) g_statusAtlas2->Release();
  g_statusAtlas = g_statusAtlas2 = nullptr;
  g_statusAtlasTried = false;
}

int32_t StatusMarkersDrawnLastFrame(int32_t pipView) { return g_statusDrawn[pipView ? 1 : 0]; }
