/*
 * Keeps the map camera as a ground point, zoom, direction and view angle, and turns these into the
 * engine camera's position and line of sight. The movement functions work out new values and hand
 * them to CameraSetView, which clamps them, follows the terrain and writes the engine camera; a
 * negative argument there means keep. Scroll pushes build up velocities that CameraUpdateFrame
 * applies. Free flight and an attached eye bypass this path and move the engine camera directly.
 * Positions are in cells, with 24 engine units to a cell.
 */
#include "view/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/timer.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/camera_track_content.h"
#include "view/picking.h"

// The active profile. Loading and selecting copy a profile into it, so a change made here does not
// reach the stored list.
CameraSettings g_CameraSettings;
// At 0 the zoom is no longer clamped and the view angle may run from 0 to about 89 degrees instead
// of the profile's range.
int32_t g_CameraLimitsOn = 1;
int32_t g_CameraMapMargin = 1;
// In engine units, and a minimum: CameraSetView raises the plane for a far zoom. A zoom of 50
// cells gives 1.25 * 50 * 24 = 1500.
float g_CameraFarPlane = 1200.0f;
// Both are in cells. The first is how far each ear sits from the eye, the second the distance
// within which CameraEarGains gives full volume.
float g_CameraEarDistance = 15.0f, g_CameraVolumeDistance = 12.0f;
int32_t g_CameraSwapEars = 0;

namespace camera_cpp {

constexpr float kTwoPi = 6.2831855f;
// 256 / (2 pi), so a full turn maps to 256 steps and a quarter turn to 64.
constexpr float kAngleToByte = 40.743698f;

std::vector<CameraSettings>& Profiles() {
  static std::vector<CameraSettings> profiles;
  return profiles;
}

// A null now selects the engine timer. While started is false, the next frame takes its own time
// as the previous one and so measures no elapsed time.
struct Clock {
  uint64_t (*now)() = nullptr;
  uint64_t unitsPerMs = 0;
  uint64_t last = 0;
  bool started = false;
};
Clock& FrameClock() {
  static Clock c;
  return c;
}

uint64_t ClockNow() { return FrameClock().now ? FrameClock().now() : GetTimeCounter(); }
// The result is a divisor in CameraUpdateFrame, so it is at least 1 even when no rate is known.
// The engine timer is calibrated on first need.
uint64_t ClockUnitsPerMs() {
  if (FrameClock().now) return FrameClock().unitsPerMs ? FrameClock().unitsPerMs : 1;
  if (!g_TimeUnitsPerMs) CalibrateTimer();
  return g_TimeUnitsPerMs ? g_TimeUnitsPerMs : 1;
}

int32_t AngleByte(float angle) { return static_cast<int32_t>(angle * kAngleToByte) & 255; }

// Trims a settings line: end of line, trailing blanks, then leading blanks
// (bytes compared as signed: 0x80..0xFF count as blanks).
std::string Trim(std::string line) {
  auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
  while (!line.empty() && blank(line.back())) line.pop_back();
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  return line.substr(i);
}

bool StartsWith(const std::string& line, const char* key) { return strncasecmp(line.c_str(), key, std::strlen(key)) == 0; }

// One key line into the profile; false when the line is no key.
bool ReadKeyLine(const std::string& line, CameraSettings* p) {
  struct Key {
    const char* name;
    float* f;
    int32_t* i;
  };
  // Names are matched as prefixes, so FrictionH and ForceH have to stand before Friction and
  // Force; otherwise "FrictionH" would be taken as Friction. Perspective has no target: its line
  // is accepted and its value ignored, where an unknown key makes the load fail.
  const Key keys[] = {{"FrictionH", &p->FrictionH, nullptr}, {"ForceH", &p->ForceH, nullptr},
                      {"Friction", &p->Friction, nullptr},   {"Force", &p->Force, nullptr},
                      {"ViewAngleMax", &p->ViewAngleMax, nullptr}, {"ViewAngleMin", &p->ViewAngleMin, nullptr},
                      {"ZoomMax", &p->ZoomMax, nullptr},     {"ZoomMin", &p->ZoomMin, nullptr},
                      {"ViewAngleAuto", nullptr, &p->ViewAngleAuto}, {"Perspective", nullptr, nullptr}};
  for (const Key& k : keys) {
    if (!StartsWith(line, k.name)) continue;
    // Skips the name and one separator: in "ZoomMax=30" the number starts at index 8. A line that
    // ends with the name gives an empty text and so the value 0.
    const size_t at = std::strlen(k.name) + 1;
    const char* number = at <= line.size() ? line.c_str() + at : "";
    if (k.f) *k.f = static_cast<float>(std::atof(number));
    if (k.i) *k.i = std::atoi(number);
    return true;
  }
  return false;
}

// The world's map rectangle, else the engine terrain's size.
void MapRect(float* left, float* top, float* right, float* bottom) {
  if (CWorld* w = CGame::m_pActiveWorld) {
    CRect32 r;
    w->GetMapRect(&r, g_CameraMapMargin, g_CameraMapMargin);
    *left = float(r.left), *top = float(r.top), *right = float(r.right), *bottom = float(r.bottom);
    return;
  }
  *left = *top = 0;
  *right = *bottom = 0;
  if (c_LEVEL* level = LevelGetCurrent())
    if (auto* t = dynamic_cast<c_TERRAIN*>(level->GetTerrain())) *right = float(t->Width()), *bottom = float(t->Height());
}

// This is the full grid without the margin MapRect applies, because it bounds terrain sampling and
// not where the camera may go.
void GridSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (CWorld* w = CGame::m_pActiveWorld) {
    *width = w->m_nWidth, *height = w->m_nHeight;
    return;
  }
  if (c_LEVEL* level = LevelGetCurrent())
    if (auto* t = dynamic_cast<c_TERRAIN*>(level->GetTerrain())) *width = t->Width(), *height = t->Height();
}

// The interpolated camera height (cells) at (x, y) over the cells ix..ix1,
// iy..iy1, plus the height offset.
float GroundSample(float x, float y, int32_t width, int32_t height, float offset, bool clampEdges) {
  float h = 0;
  if (width > 0 && height > 0) {
    const int32_t ix = int32_t(x), iy = int32_t(y);
    const int32_t ix1 = clampEdges ? std::min(ix + 1, width - 1) : ix + 1;
    const int32_t iy1 = clampEdges ? std::min(iy + 1, height - 1) : iy + 1;
    const float fx = x - float(ix), fy = y - float(iy);
    const float h00 = CameraHeightSample(ix, iy), h01 = CameraHeightSample(ix, iy1);
    const float h10 = CameraHeightSample(ix1, iy), h11 = CameraHeightSample(ix1, iy1);
    h = ((h00 * (1 - fx) + h10 * fx) * (1 - fy) + (h01 * (1 - fx) + h11 * fx) * fy) / 256.0f;
  }
  if (offset > 0) h += offset;
  return h;
}

// Sets all stored forms of the view angle together. m_angleTerms[0] is the cosine and [1] the
// sine, and CameraSetView reads them after its terrain checks, so the angle must not be lowered
// there without this call.
void StoreAngle(CGameCamera* c, float a) {
  c->m_fViewAngle = a;
  c->m_nViewAngleByte = AngleByte(a);
  c->m_fViewAngleCopy = a;
  c->m_angleTerms[0] = std::cos(a), c->m_angleTerms[1] = std::sin(a);
  c->m_angleTerms[2] = -c->m_angleTerms[1], c->m_angleTerms[3] = c->m_angleTerms[0];
}

// Free flight moves the engine camera itself (engine units).
void FreeFlyMove(CGameCamera* c, float dx, float dy, float dz) { c->MoveEngineCamera(dx, dy, dz); }

}  // namespace camera_cpp

using namespace camera_cpp;

// --- the camera object ----------------------------------------------------------

CGameCamera::CGameCamera() {
  m_mainTrack.output.farPlane = g_CameraFarPlane;
  m_effectTrack.output.farPlane = g_CameraFarPlane;
}

// The camera owns its overlay textures. It also takes itself off the current level, which would
// otherwise keep a pointer to a deleted object.
CGameCamera::~CGameCamera() {
  for (D3DAnimatedTexture*& t : m_overlay) {
    delete t;
    t = nullptr;
  }
  if (LevelGetCurrent() && LevelGetCurrent()->GetCamera() == this) LevelSetCamera(nullptr);
}

// Position and target shift by the same amount, so the line of sight keeps its direction. The
// stored ground point and m_vEye do not follow.
void CGameCamera::MoveEngineCamera(float dx, float dy, float dz) {
  const c_VECTOR4 p = m_position;
  SetPosition(Vec4(p.x + dx, p.y + dy, p.z + dz, p.w));
  c_VECTOR4 t;
  GetTarget(t);
  SetTarget(t.x + dx, t.y + dy, t.z + dz, t.w);
}

// Builds the orientation from angles instead of a look-at point, so the target is switched off
// first. The view angle counts from straight down: pi/2 gives pitch 0, a level view, and 0 gives
// pitch pi/2.
void CGameCamera::ApplyEngineRotation() {
  SetUseTarget(0);
  const float pitch = 1.5707964f - m_fViewAngle;
  SetRotationRad(m_fDirection, pitch, m_fRoll);
  c_MATRIX m;
  EntityRotationRad(m, m_fDirection, pitch, m_fRoll);
  c_VECTOR4 forward, up;
  TransformDirection3(m, Vec4(0, 1, 0), forward);
  TransformDirection3(m, Vec4(0, 0, 1), up);
  SetDirection(Vec4(forward.x, forward.y, forward.z, 0));
  SetUp(up.x, up.y, up.z, 0);
  m_nDirectionByte = AngleByte(m_fDirection);
  m_nViewAngleByte = AngleByte(m_fViewAngle);
}

// Slots 0 to 2 hold the eye, 3 to 7 the five view values in the argument order of CameraSetView.
// CameraAttachEyeOf and SaveCameraState read them by index, so the layout must not change alone.
void CGameCamera::SaveView() {
  m_savedView[0] = m_vEye[0], m_savedView[1] = m_vEye[1], m_savedView[2] = m_vEye[2];
  m_savedView[3] = m_fX, m_savedView[4] = m_fY, m_savedView[5] = m_fZoom;
  m_savedView[6] = m_fDirection, m_savedView[7] = m_fViewAngle;
}

// --- settings -------------------------------------------------------------------

int32_t LoadCameraSettingsText(const char* text, size_t size) {
  Profiles().clear();
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') {
      lines.push_back(current.substr(0, 259));
      current.clear();
    } else if (text[i] != '\r') {
      current += text[i];
    }
  }
  if (!current.empty()) lines.push_back(current.substr(0, 259));
  size_t at = 0;
  auto next = [&](std::string* line) {
    if (at >= lines.size()) return false;
    *line = Trim(lines[at++]);
    return true;
  };
  std::string line;
  if (!next(&line) || !StartsWith(line, "Camera")) return 0;
  for (;;) {
    if (!next(&line)) break;
    if (line == "{") {
      // Keys a block leaves out keep the active settings' values. g_CameraSettings is not written
      // until parsing ends, so all blocks start from the same values and do not inherit from one
      // another.
      CameraSettings profile = g_CameraSettings;
      for (;;) {
        if (!next(&line)) return 0;
        if (ReadKeyLine(line, &profile)) continue;
        // A blank line or unknown key inside a block lands here too and fails the whole load.
        if (line != "}") return 0;
        Profiles().push_back(profile);
        break;
      }
    }
    // Between blocks the parser is lenient: a line that does not start with "Camera" ends the
    // reading, and the profiles gathered so far are used.
    if (!next(&line) || !StartsWith(line, "Camera")) break;
  }
  if (Profiles().empty()) return 0;
  g_CameraSettings = Profiles()[0];
  return 1;
}

int32_t LoadCameraSettings(const char* fileName) {
  CFileStream stream(fileName, STREAM_READ, 512);
  if (!stream.IsOk()) return 0;
  // Reads at most 1 MiB; anything beyond that is not parsed.
  std::vector<char> bytes(std::min<uint32_t>(stream.GetDataSize(), 1u << 20));
  if (!bytes.empty()) stream.Read(bytes.data(), uint32_t(bytes.size()));
  return LoadCameraSettingsText(bytes.data(), bytes.size());
}

int32_t SelectCameraSettings(int32_t index) {
  if (index < 0 || index >= int32_t(Profiles().size())) return 0;
  g_CameraSettings = Profiles()[size_t(index)];
  return 1;
}

// --- heights --------------------------------------------------------------------

uint16_t CameraHeightSample(int32_t col, int32_t row) {
  CWorld* w = CGame::m_pActiveWorld;
  if (!w || w->m_nWidth <= 0 || w->m_nHeight <= 0) return 0;
  col = std::clamp(col, 0, w->m_nWidth - 1), row = std::clamp(row, 0, w->m_nHeight - 1);
  auto cellHeight = [w](int32_t cx, int32_t cy) { return int32_t(w->GetHeightSample(4 * cx, 4 * cy)); };
  const int32_t own = cellHeight(col, row);
  int32_t sum = 0;
  for (int32_t y = std::max(row - 2, 0); y <= std::min(row + 2, w->m_nHeight - 1); ++y)
    for (int32_t x = std::max(col - 2, 0); x <= std::min(col + 2, w->m_nWidth - 1); ++x) sum += cellHeight(x, y);
  const int32_t water = w->WaterLevelOfCell(col, row);
  return uint16_t(std::max({own, sum / 25, water}) & 0xFFFF);
}

// NaN fails both comparisons and comes back unchanged, so doubtful input has to be filtered before
// it gets here, as LoadCameraState does.
float ClampFloat(float value, float minimum, float maximum) {
  return value < minimum ? minimum : value > maximum ? maximum : value;
}

// --- the central setter ------------------------------------------------------------

void CameraSetView(float x, float y, float zoom, float direction, float viewAngle, int32_t interrupt,
                   int32_t snapGround) {
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  // With interrupt 1 a running move is cancelled when both x and y are given; a call that keeps
  // either lets it run on and still applies its values. With another value the call does nothing
  // while a move runs.
  if (interrupt == 1) {
    if (c->m_bMoving && x >= 0 && y >= 0) c->m_bMoving = 0;
  } else if (c->m_bMoving) {
    return;
  }
  // In free flight a call that keeps position and direction, such as the one CameraUpdateFrame
  // makes, must not disturb the flown view.
  if (c->m_bFreeFly && x < 0 && y < 0 && direction < 0) return;
  if (c->m_bLocked || c->m_bAttached) return;
  const CameraSettings& s = g_CameraSettings;
  // A height offset uses up part of the zoom range: ZoomMax 30 with an offset of 5 leaves 25,
  // though never less than ZoomMin.
  float maxZoom = s.ZoomMax;
  if (c->m_fHeightOffset > 0) maxZoom = std::max(s.ZoomMax - c->m_fHeightOffset, s.ZoomMin);
  if (x < 0) x = c->m_fX;
  if (y < 0) y = c->m_fY;
  if (direction < 0) direction = c->m_fDirection;
  if (viewAngle < 0) viewAngle = c->m_fViewAngle;
  if (zoom < 0) zoom = c->m_fZoom;
  // Here the angle decides the zoom and a requested zoom is overridden. The largest angle gives
  // ZoomMin and the smallest maxZoom, with a straight line between. Equal angle limits are
  // excluded because their difference is the divisor.
  if (s.ViewAngleAuto && g_CameraLimitsOn && s.ViewAngleMax != s.ViewAngleMin)
    zoom = s.ZoomMin + (maxZoom - s.ZoomMin) * (s.ViewAngleMax - viewAngle) / (s.ViewAngleMax - s.ViewAngleMin);
  float left, top, right, bottom;
  MapRect(&left, &top, &right, &bottom);
  // On a map too small for the one-cell border the limits cross, and the middle is used: an empty
  // rectangle gives 1 and -1, so 0.
  auto clampAxis = [](float v, float lo, float hi) { return lo > hi ? (lo + hi) * 0.5f : ClampFloat(v, lo, hi); };
  x = clampAxis(x, left + 1, right - 1);
  y = clampAxis(y, top + 1, bottom - 1);
  viewAngle = g_CameraLimitsOn ? ClampFloat(viewAngle, s.ViewAngleMin, s.ViewAngleMax) : ClampFloat(viewAngle, 0, 1.5533417f);
  if (g_CameraLimitsOn) zoom = ClampFloat(zoom, s.ZoomMin, maxZoom);
  while (direction > 6.2831855f) direction -= kTwoPi;
  while (direction < 0) direction += kTwoPi;
  c->m_fDirection = direction;
  c->m_nDirectionByte = AngleByte(direction);
  const float sd = std::sin(direction), cd = std::cos(direction);
  c->SetGroundAxes(direction);
  StoreAngle(c, viewAngle);

  int32_t width, height;
  GridSize(&width, &height);
  // The stored ground height trails the terrain under the view, so that small bumps do not shake
  // the camera. The easing below advances by one step per call to this function, not by elapsed
  // time.
  const float ground = GroundSample(x, y, width, height, c->m_fHeightOffset, true);
  c->m_fZoom = zoom;
  if (snapGround) c->m_fGroundHeight = ground;
  const float lo = g_CameraLimitsOn ? s.ZoomMin : 1.0f;
  // If the eye would come closer to the ground than the minimum, easing is too slow and the height
  // jumps. With ground 10, stored height 5, zoom 10 and cosine 0.5, the eye is at 10, below 10 +
  // lo, so the stored height becomes 10.
  if (ground + lo > zoom * c->m_angleTerms[0] + c->m_fGroundHeight) c->m_fGroundHeight = ground;
  const float diff = ground - c->m_fGroundHeight;
  // Differences of up to 0.3 cell are ignored, so the height does not swing around its goal. The
  // velocity is replaced, not added to: ForceH 0.1 and FrictionH 0.5 with higher ground give 0.1,
  // 0.05, 0.075 and so on.
  const float sign = diff > 0.3f ? 1.0f : diff < -0.3f ? -1.0f : 0.0f;
  c->m_fGroundVelocity = sign * s.ForceH - s.FrictionH * c->m_fGroundVelocity;
  if (std::fabs(c->m_fGroundVelocity) < s.FrictionH * 0.01f) c->m_fGroundVelocity = 0;
  c->m_fGroundHeight += c->m_fGroundVelocity;
  c->m_fGroundHitDistance = c->m_fGroundHeight / c->m_angleTerms[0] + zoom;
  c->m_fX = x, c->m_fY = y;
  c->m_fViewAngleCopy = c->m_fViewAngle;

  // Line of sight: three samples between the ground point and the eye must
  // clear the terrain, else the view angle drops in 0.01-degree steps.
  for (float l = 0.69f * zoom; l < 0.95f * zoom; l += 0.1f * zoom) {
    for (;;) {
      const float sa = std::sin(c->m_fViewAngle), ca = std::cos(c->m_fViewAngle);
      const float px = x - sd * sa * l, py = y + (-cd) * sa * l, pz = l * ca + c->m_fGroundHeight;
      // The terrain check ends once the sample leaves the inner grid. It also keeps the next
      // column and row valid, since GroundSample is called without edge clamping.
      if (int32_t(px) < 1 || int32_t(py) < 1 || int32_t(px) > width - 2 || int32_t(py) > height - 2) break;
      const float terrain = GroundSample(px, py, width, height, c->m_fHeightOffset, false);
      if (pz >= terrain + l / zoom || c->m_fViewAngle <= s.ViewAngleMin) break;
      // Lowering the angle lifts the sample and pulls it toward the ground point. The angle falls
      // on each turn and stops at ViewAngleMin, where the test above leaves the loop, so the loop
      // ends.
      StoreAngle(c, std::max(c->m_fViewAngle - 0.00017453279f, s.ViewAngleMin));
    }
  }
  // The eye itself must clear the terrain as well: a hill just past the last
  // sample would hold it, and from inside the hill only the sky shows. The
  // view angle drops as above; at the smallest angle the eye rises instead.
  float eyeLift = 0;
  for (;;) {
    const float sa = std::sin(c->m_fViewAngle), ca = std::cos(c->m_fViewAngle);
    const float px = x - sd * sa * zoom, py = y + (-cd) * sa * zoom, pz = zoom * ca + c->m_fGroundHeight;
    if (int32_t(px) < 1 || int32_t(py) < 1 || int32_t(px) > width - 2 || int32_t(py) > height - 2) break;
    const float terrain = GroundSample(px, py, width, height, c->m_fHeightOffset, false) + 1.0f;
    if (pz >= terrain) break;
    if (c->m_fViewAngle <= s.ViewAngleMin) {
      // The lift goes into the eye and the far plane but not into the stored ground height, so it
      // does not carry over to the next call.
      eyeLift = terrain - pz;
      break;
    }
    StoreAngle(c, std::max(c->m_fViewAngle - 0.00017453279f, s.ViewAngleMin));
  }
  // Read again because the checks above may have lowered the angle since it was first stored.
  const float sa = c->m_angleTerms[1], ca = c->m_angleTerms[0];
  // Both values are the negated map position where the line of sight reaches height 0. With
  // direction 0, ground height 4, a tangent of 1 and the view at (50, 60), that position is (50,
  // 64) and the fields hold -50 and -64.
  c->m_fGroundHitX = (-sa / ca) * c->m_fGroundHeight * sd - x;
  c->m_fGroundHitY = -(-sa / ca * c->m_fGroundHeight * (-cd)) - y;
  // The eye lies zoom cells back along the line of sight. With direction 0, an angle of 60
  // degrees, zoom 20 and ground height 2, it is about 17.3 cells toward -y, at height 10 + 2 - 16
  // = -4.
  c->m_vEye[0] = x - sa * sd * zoom;
  c->m_vEye[1] = y + sa * (-cd) * zoom;
  c->m_vEye[2] = ca * zoom + c->m_fGroundHeight - 16.0f + eyeLift;
  // Free flight owns the engine camera, so the new view is just saved and the engine camera stays
  // where it was flown.
  if (c->m_bFreeFly) {
    c->SaveView();
    return;
  }
  c->SetPosition(Vec4(c->m_vEye[0] * 24.0f, c->m_vEye[1] * 24.0f, c->m_vEye[2] * 24.0f, 1.0f));
  c->SetDirection(Vec4(sa * sd, sa * cd, -ca, 0));
  // The look-at point is the ground point (view queries read it); the line
  // of sight is the direction's.
  c->SetTarget(x * 24.0f, y * 24.0f, (c->m_fGroundHeight - 16.0f) * 24.0f, 0);
  c->SetUseTarget(1);
  // The ground point (zoom away along the line of sight) and the ground just
  // past it stay in front of the far plane: with the setting alone, a far
  // zoom cut the middle of the view away and left only sky.
  c->SetFarPlane(std::max(g_CameraFarPlane, 1.25f * (zoom + eyeLift) * 24.0f));
  c->SetUp(0, 0, 1, 0);
}

// The view looks along (sin d, cos d) with z up through the right-handed
// view matrix, so the screen's right on the ground is (cos d, -sin d).
void CGameCamera::SetGroundAxes(float direction) {
  const float sd = std::sin(direction), cd = std::cos(direction);
  // Direction 0 gives right (1, 0) and back (0, -1).
  m_right[0] = cd, m_right[1] = -sd;
  m_back[0] = -sd, m_back[1] = -cd;
}

// --- motion -------------------------------------------------------------------------

void CameraMoveForward(float distance) {
  CGameCamera* c = GetCurrentCamera();
  if (!c || c->m_bLocked) return;
  if (c->m_bFreeFly) {
    const float d = c->m_fDirection;
    FreeFlyMove(c, distance / 4 * std::cos(d), distance / 4 * -std::sin(d), 0);
    return;
  }
  CameraSetView(c->m_fX + distance * c->m_right[0], c->m_fY + distance * c->m_right[1], -1, -1, -1, 1, 0);
}

void CameraMoveSide(float distance) {
  CGameCamera* c = GetCurrentCamera();
  if (!c || c->m_bLocked) return;
  if (c->m_bFreeFly) {
    const float d = c->m_fDirection;
    FreeFlyMove(c, distance / 4 * -std::sin(d), distance / 4 * -std::cos(d), 0);
    return;
  }
  CameraSetView(c->m_fX + distance * c->m_back[0], c->m_fY + distance * c->m_back[1], -1, -1, -1, 1, 0);
}

void CameraZoomBy(float delta) {
  CGameCamera* c = GetCurrentCamera();
  if (!c || c->m_bLocked) return;
  if (c->m_bFreeFly) {
    FreeFlyMove(c, 0, 0, delta * 1.5f);
    return;
  }
  // A zoom below 0 would read as "keep": a hard zoom-in goes to the limit.
  CameraSetView(-1, -1, std::max(c->m_fZoom + delta, 0.0f), -1, -1, 1, 0);
}

// Free flight turns at a fifth of the rate and sets the engine rotation itself, as CameraSetView
// does not write the engine camera in that mode.
void CameraRotateBy(float delta) {
  CGameCamera* c = GetCurrentCamera();
  if (!c || c->m_bLocked) return;
  if (c->m_bFreeFly) {
    float d = c->m_fDirection + delta * 0.2f;
    while (d < 0) d += kTwoPi;
    while (d > kTwoPi) d -= kTwoPi;
    c->m_fDirection = d;
    c->ApplyEngineRotation();
    return;
  }
  float d = c->m_fDirection + delta;
  // Wrapping is needed before the call, since a negative direction would be read as keep: 0.1 -
  // 0.3 = -0.2 becomes 6.08318.
  if (d < 0) d += 6.28318f;
  if (d > 6.28318f) d -= 6.28318f;
  CameraSetView(-1, -1, -1, d, -1, 1, 0);
}

void CameraTiltBy(float delta) {
  CGameCamera* c = GetCurrentCamera();
  if (!c || c->m_bLocked) return;
  if (c->m_bFreeFly) {
    // Free flight may tilt up to pi, straight up, beyond the range the normal view allows.
    c->m_fViewAngle = ClampFloat(c->m_fViewAngle + delta * 0.2f, 0, 3.1415927f);
    c->ApplyEngineRotation();
    return;
  }
  CameraSetView(-1, -1, -1, -1, c->m_fViewAngleCopy + delta, 1, 0);
}

void CameraRotateInput(float amount) {
  // A zero amount makes no call, which also avoids an extra step of the ground easing in
  // CameraSetView.
  if (amount * 0.08f != 0) CameraRotateBy(amount * 0.08f);
}
void CameraTiltInput(float amount) {
  if (amount * 0.02f != 0) CameraTiltBy(amount * 0.02f);
}

namespace camera_cpp {
// Adds thrust and takes off a share of the speed, so a steady push approaches Force * amount /
// Friction: with 0.2, 1 and 0.1 the speed goes 0.2, 0.38 and on toward 2. It slows down here and
// nowhere else, so callers have to go on pushing with 0 after the input ends.
void Push(float* velocity, float amount) {
  const CameraSettings& s = g_CameraSettings;
  *velocity += s.Force * amount - s.Friction * *velocity;
  if (std::fabs(*velocity) < s.Friction * 0.01f) *velocity = 0;
}
}  // namespace camera_cpp

void CameraPushForward(float amount) {
  CGameCamera* c = GetCurrentCamera();
  if (!c || c->m_bLocked || c->m_bAttached) return;
  if (c->m_bFreeFly) return CameraMoveForward(amount);
  Push(&c->m_fScrollForward, amount);
}

void CameraPushSide(float amount) {
  CGameCamera* c = GetCurrentCamera();
  if (!c || c->m_bLocked || c->m_bAttached) return;
  if (c->m_bFreeFly) return CameraMoveSide(amount);
  Push(&c->m_fScrollSide, amount);
}

void CameraPush(float forward, float side) {
  CameraPushForward(forward);
  CameraPushSide(side);
}

void SetCameraClock(uint64_t (*now)(), uint64_t unitsPerMs) {
  // Resetting the whole clock makes the next frame a first frame, so times from two different
  // sources are never subtracted.
  FrameClock() = Clock{};
  FrameClock().now = now;
  FrameClock().unitsPerMs = unitsPerMs;
}

void CameraUpdateFrame() {
  CGameCamera* c = GetCurrentCamera();
  if (!c || !CGame::m_pActiveWorld) return;
  Clock& clock = FrameClock();
  const uint64_t now = ClockNow();
  if (!clock.started) clock.started = true, clock.last = now;
  // Counts in steps of 1/20 second, so scroll speed does not depend on the frame rate: 50 ms gives
  // 1.0 and 16 ms gives 0.32. The cap of 20 limits a long stall to one second of motion.
  const float h = std::min(float(double(now - clock.last) / (double(ClockUnitsPerMs()) * 1000.0) * 20.0), 20.0f);
  clock.last = now;
  // The clock is brought up to date before this return, so the first frame after detaching does
  // not see the whole attached time as one step.
  if (c->m_bAttached) return;
  const bool moving = c->m_bMoving && c->m_nMoveTicks > 0;
  const bool track = c->m_mainTrack.active && c->m_mainTrack.remaining > 0;
  // A timed move or a track holds scrolling back, but the velocities are kept and take effect
  // again afterwards.
  if (!moving && !track && (c->m_fScrollForward != 0 || c->m_fScrollSide != 0)) {
    CameraMoveForward(c->m_fScrollForward * h);
    CameraMoveSide(c->m_fScrollSide * h);
  }
  // Keeps the whole view but runs the ground easing and terrain checks again. Interrupt 1 lets
  // this happen during a move, and the negative position keeps it from cancelling that move.
  CameraSetView(-1, -1, -1, -1, -1, 1, 0);
}

void CameraAttachEye(int32_t on) { CameraAttachEyeOf(GetMainCamera(), on); }

void CameraAttachEyeOf(CGameCamera* c, int32_t on) {
  // A repeated call changes nothing; attaching twice would otherwise overwrite the saved view with
  // the attached pose.
  if (!c || (c->m_bAttached != 0) == (on != 0)) return;
  if (on) {
    c->SaveView();
    c->m_bMoving = 0;
    c->m_fScrollForward = c->m_fScrollSide = 0;
    c->m_bAttached = 1;
    return;
  }
  // Cleared before the view is restored, because CameraSetView returns at once for an attached
  // camera.
  c->m_bAttached = 0;
  c->m_vEye[0] = c->m_savedView[0], c->m_vEye[1] = c->m_savedView[1], c->m_vEye[2] = c->m_savedView[2];
  c->m_fViewAngleCopy = c->m_savedView[7];
  // The view goes back on that camera, whichever is current.
  const bool pip = c == GetPIPCamera(), wasPip = GetCurrentCamera() == GetPIPCamera();
  if (pip != wasPip) pip ? SelectPIPCamera(0) : SelectMainCamera(0);
  CameraSetView(c->m_savedView[3], c->m_savedView[4], c->m_savedView[5], c->m_savedView[6], c->m_savedView[7], 1, 1);
  if (pip != wasPip) wasPip ? SelectPIPCamera(0) : SelectMainCamera(0);
}

int32_t IsCameraAttached() {
  CGameCamera* c = GetMainCamera();
  return c && c->m_bAttached ? 1 : 0;
}

void CameraSetEye(float x, float y, float z, float yaw, float pitch, float roll) {
  CameraSetEyeOf(GetMainCamera(), x, y, z, yaw, pitch, roll);
}

void CameraSetEyeOf(CGameCamera* c, float x, float y, float z, float yaw, float pitch, float roll) {
  // Accepted on an attached camera alone, and a running main track has priority. Position comes in
  // engine units and angles in radians.
  if (!c || !c->m_bAttached || c->m_mainTrack.active) return;
  c->m_vEye[0] = x / 24.0f, c->m_vEye[1] = y / 24.0f, c->m_vEye[2] = z / 24.0f;
  c->SetPosition(Vec4(x, y, z, 1.0f));
  c->m_fDirection = yaw;
  // ApplyEngineRotation takes the angle from pi/2 again, so the engine gets the pitch with its
  // sign turned: 0.2 is stored as about 1.7708 and applied as -0.2.
  c->m_fViewAngle = 1.5707964f + pitch;
  c->m_fRoll = roll;
  c->SetGroundAxes(yaw);
  c->ApplyEngineRotation();
}

void SetCameraHeightOffset(float offset) {
  // Takes effect at the next CameraSetView. Zero or a negative offset counts as none there.
  if (CGameCamera* c = GetCurrentCamera()) c->m_fHeightOffset = offset;
}

void CameraEarGains(float x, float y, float z, float* first, float* second) {
  *first = *second = 0;
  CGameCamera* c = GetCurrentCamera();
  if (!c) return;
  // Swapped channels put each ear on the other side.
  const float e = g_CameraSwapEars ? -g_CameraEarDistance : g_CameraEarDistance;
  // Volume falls with distance from that ear and is full within g_CameraVolumeDistance. With ears
  // 15 cells out and a distance of 12, a source at the first ear gives 1 there and 12 / 30 = 0.4
  // at the other.
  auto gain = [&](float sign) {
    const float ex = c->m_vEye[0] + sign * e * c->m_right[0], ey = c->m_vEye[1] + sign * e * c->m_right[1];
    const float dx = x - ex, dy = y - ey, dz = z - c->m_vEye[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return d > 0 ? ClampFloat(g_CameraVolumeDistance / d, 0, 1) : 1.0f;
  };
  *first = gain(1), *second = gain(-1);
}

void UpdateCursorCell(float screenX, float screenY) {
  CGameCamera* c = GetCurrentCamera();
  float point[3];
  if (!c || !GroundPointAtPixel(screenX, screenY, point)) return;
  // A quarter cell is 6 engine units. A point at 110 gives quarter 18, which is cell 4 and quarter
  // 2 within it. A pixel that hits no ground leaves the previous cell in place.
  const int32_t qx = int32_t(point[0] * (1.0f / 6.0f)), qy = int32_t(point[1] * (1.0f / 6.0f));
  c->m_cursorCell[0] = qx / 4, c->m_cursorCell[1] = qy / 4;
  c->m_cursorCell[2] = qx % 4, c->m_cursorCell[3] = qy % 4;
}

void SetCameraCursorCell(int32_t x, int32_t y, int32_t quarterX, int32_t quarterY) {
  if (CGameCamera* c = GetCurrentCamera()) {
    c->m_cursorCell[0] = x, c->m_cursorCell[1] = y, c->m_cursorCell[2] = quarterX, c->m_cursorCell[3] = quarterY;
  }
}

// --- saved state ----------------------------------------------------------------------

void SaveCameraState(CObjectStream* s) {
  CGameCamera* c = GetMainCamera();
  float values[5] = {c ? c->m_fX : 0, c ? c->m_fY : 0, c ? c->m_fZoom : 10.0f, c ? c->m_fDirection : 0,
                     c ? c->m_fViewAngle : 0};
  // During a track the camera stands at the track's pose; a loaded game
  // returns to the player's view that the track's end would restore.
  if (c && c->m_mainTrack.active)
    for (int32_t i = 0; i < 5; ++i) values[i] = c->m_savedView[3 + i];
  // The floats are written as their raw 32 bits, and LoadCameraState reads them in the same order,
  // followed by the track content.
  for (float v : values) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    s->WriteU32(u);
  }
  CameraTrackContentSave(s);
}

int32_t LoadCameraState(CObjectStream* s) {
  float values[5];
  // All five values are read before the camera is touched, so a short stream leaves the view as it
  // was and marks the stream as failed.
  for (float& v : values) {
    uint32_t u = 0;
    if (!s->ReadU32(&u)) {
      if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
      return 0;
    }
    std::memcpy(&v, &u, 4);
  }
  // A track still playing belongs to the game left behind: it ends here
  // (its content with it) and the loaded view follows.
  if (CGameCamera* main = GetMainCamera(); main && main->m_mainTrack.active) {
    CGameCamera* current = GetCurrentCamera();
    SelectMainCamera(0);
    CameraTrackStop();
    if (current == GetPIPCamera()) SelectPIPCamera(0);
  }
  CameraTrackContentStop();
  if (!CameraTrackContentLoad(s)) return 0;
  for (float& v : values)
    if (!std::isfinite(v)) v = -1;  // a damaged value keeps the current one
  CGameCamera* previous = GetCurrentCamera();
  // CameraSetView works on the current camera, so the main one is selected for the call and the
  // picture-in-picture camera put back afterwards. Snapping places the ground height at once
  // instead of easing it over from the old view.
  SelectMainCamera(0);
  CameraSetView(values[0], values[1], values[2], values[3], values[4], 0, 1);
  if (previous == GetPIPCamera()) SelectPIPCamera(0);
  return 1;
}
