/*
 * Shows a section of the world as a composed picture and turns pointer input on it into camera
 * pushes, zoom steps and map clicks. The dialog keeps its zoom in pixels per cell and its centre
 * in cells; UpdateView makes a source rect in cells and a destination rect on screen from them,
 * and the view converts these to texels. CellToScreen and ScreenToCell work from the same centre
 * and zoom, so signs and clicks agree with the picture as long as UpdateView follows a zoom
 * change. The window timer retries a missing texture, recomposes the picture, updates the signs
 * and follows the camera.
 */
#include "ingame/windows/minimap_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/engine_file.h"
#include "game/session/game.h"
#include "platform/d3d9/d3dx9_image.h"
#include "game/world/world.h"
#include "ingame/windows/ingame_services.h"
#include "ui/game_controls.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"
#include "view/camera.h"
#include "view/game_view.h"
#include "view/minimap_image.h"

namespace minimap_dialog_cpp {

// The look-at point is floored, not truncated, so -0.5 falls in cell -1 and not in cell 0. Without
// a view camera the outputs are left untouched.
bool ViewCameraCell(int32_t* x, int32_t* y) {
  float eye[3], lookAt[2], side[2];
  int direction = 0;
  if (!GameViewSoundCamera(eye, lookAt, side, &direction)) return false;
  *x = int32_t(std::floor(lookAt[0]));
  *y = int32_t(std::floor(lookAt[1]));
  return true;
}
bool (*g_cameraCell)(int32_t*, int32_t*) = ViewCameraCell;

// The pan drag pushes the main camera (forward, side) by its direction.
void ViewCameraPush(float forward, float side) {
  // During a replay the pan drag still runs and holds the pointer, but the camera is not pushed.
  if (CGame::m_bReplayPlaying) return;
  CameraPush(forward, side);
}
float ViewCameraDirection() {
  const CGameCamera* c = GetMainCamera();
  return c ? c->m_fDirection : 0.0f;
}
void (*g_cameraPush)(float, float) = ViewCameraPush;
float (*g_cameraDirection)() = ViewCameraDirection;

// The same bits as the Windows mouse flags MK_LBUTTON, MK_RBUTTON and MK_MBUTTON.
constexpr uint32_t kLeft = 0x1, kRight = 0x2, kMiddle = 0x10;

// The picture is square whatever the shape of the map, so the texels per cell can differ between
// the axes.
constexpr int32_t kTerrainSide = 256;

}  // namespace minimap_dialog_cpp

using namespace minimap_dialog_cpp;

int32_t GetMinimapTerrainView() { return GetMinimapViewMode() ? 1 : 0; }
void SetMinimapTerrainView(int32_t on) { SetMinimapViewMode(on ? 1 : 0); }
void SetMinimapCameraCell(bool (*cell)(int32_t*, int32_t*)) { g_cameraCell = cell ? cell : ViewCameraCell; }
// Each null falls back to its own default, so one of the two can be replaced alone.
void SetMinimapCameraPush(void (*push)(float, float), float (*direction)()) {
  g_cameraPush = push ? push : ViewCameraPush;
  g_cameraDirection = direction ? direction : ViewCameraDirection;
}

// True means that the area is at least one cell wide and high, which the zoom methods rely on when
// they divide by its size. On false the rect is not written.
bool GetMinimapWorldArea(RECT* area) {
  CWorld* world = CGame::m_pActiveWorld;
  if (!world || world->GetWidthInCells() <= 0 || world->GetHeightInCells() <= 0) return false;
  const CRect32 r = world->GetMapRectValue(16, 1);
  if (r.right <= r.left || r.bottom <= r.top) return false;
  *area = RECT{r.left, r.top, r.right, r.bottom};
  return true;
}

// ---------------------------------------------------------------------------
// The map picture.

CMinimapView::CMinimapView() {
  constexpr const char* kNoise = "Interface\\MapFogNoise.tga";
  std::vector<char> bytes;
  d3dximg::Image image;
  std::vector<uint8_t> bgra;
  // If the noise picture is missing, cannot be decoded or is larger than 1024 on a side, m_noise
  // stays empty and the map is composed without noise.
  if (!EngineFileExists(kNoise) || !ReadEngineFile(kNoise, &bytes) ||
      d3dximg::Decode(bytes.data(), bytes.size(), &image) != S_OK || image.width == 0 || image.height == 0 ||
      image.width > 1024 || image.height > 1024 ||
      !d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra))
    return;
  m_noiseW = int32_t(image.width), m_noiseH = int32_t(image.height);
  m_noise.resize(size_t(m_noiseW) * size_t(m_noiseH));
  // Blue goes to the lowest byte and alpha to the highest: the bytes 10 20 30 FF become
  // 0xFF302010.
  for (size_t i = 0; i < m_noise.size(); ++i)
    m_noise[i] = uint32_t(bgra[i * 4]) | uint32_t(bgra[i * 4 + 1]) << 8 | uint32_t(bgra[i * 4 + 2]) << 16 |
                 uint32_t(bgra[i * 4 + 3]) << 24;
}

CMinimapView::~CMinimapView() {
  if (m_terrain) m_terrain->Release();
}

int32_t CMinimapView::Create(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id) {
  return CInterfaceControl::Create(CommonStateFromStyle(style), rect, nullptr, parent, id, PLACE_POPUP);
}

// The map picture: the level's terrain drawn from above, row 0 at the
// world's top (high y); the plain ground where it cannot be drawn.
bool BuildMinimapPicture(int32_t side, std::vector<uint32_t>* out) {
  std::vector<uint32_t> picture;
  if (!ReadTerrainPicture(side, &picture)) {
    // The output has its full size on failure too, so composing can go on over it. The false
    // result makes RefreshPicture try the terrain again later.
    out->assign(size_t(side) * size_t(side), MinimapPlainColour() | 0xFF000000u);
    return false;
  }
  out->resize(picture.size());
  // The source has its first row at the bottom of the world, so rows are swapped: for a side of
  // 256, output row 0 is source row 255. Alpha is forced to opaque.
  for (int32_t row = 0; row < side; ++row)
    for (int32_t col = 0; col < side; ++col)
      (*out)[size_t(row) * size_t(side) + size_t(col)] = picture[size_t(side - 1 - row) * size_t(side) + size_t(col)] | 0xFF000000u;
  return true;
}

D3DTexture* CMinimapView::TerrainTexture() {
  CWorld* world = CGame::m_pActiveWorld;
  if (!world || !D3DInterface::Exists()) return nullptr;
  // One texture is kept for as long as the same world is active; another world releases it and
  // builds a new base picture.
  if (m_terrain && m_terrainWorld == world) return m_terrain;
  if (m_terrain) m_terrain->Release();
  m_terrain = nullptr;
  m_terrainDrawn = BuildMinimapPicture(kTerrainSide, &m_base);
  m_terrain = D3DInterface::CreateTexture(kTerrainSide, kTerrainSide, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  // Has to be set before RefreshPicture, which returns at once when the stored world is not the
  // active one.
  m_terrainWorld = world;
  // A main camera at x 0 or beyond does not match -1, so the next RefreshPicture composes again.
  m_composedCamera[0] = -1;
  RefreshPicture();
  return m_terrain;
}

void CMinimapView::RefreshPicture() {
  CWorld* world = CGame::m_pActiveWorld;
  if (!m_terrain || m_terrainWorld != world || !world) return;
  // The level's terrain may come after the window: drawn once it is there.
  if (!m_terrainDrawn && (m_terrainDrawn = BuildMinimapPicture(kTerrainSide, &m_base))) m_composedCamera[0] = -1;
  MinimapUpdate();
  // The camera is compared in quarter steps: 10.30 and 10.45 both give 41, and 10.50 gives 42, so
  // smaller moves do not cause a new picture by themselves.
  int32_t camera[2] = {-1, -1};
  if (CGameCamera* c = GetMainCamera()) camera[0] = int32_t(c->m_fX * 4), camera[1] = int32_t(c->m_fY * 4);
  // The noise moves by a random offset of up to its own size each tick.
  const uint32_t now = GetInterfaceClock();
  // With noise loaded, each new clock value brings one new offset and one new picture; further
  // calls within the same tick can still leave early below.
  const bool shimmer = !m_noise.empty() && now != m_noiseTime;
  if (shimmer) {
    m_noiseTime = now;
    const auto next = [this](int32_t size) {
      // A linear congruential step, of which 15 bits are used. They are spread over -size to size:
      // for a size of 64, 0 gives -64, 16384 gives 0 and 32767 gives 64. The limit of 1024 on the
      // noise picture keeps the product within 32 bits.
      m_noiseRandom = m_noiseRandom * 1103515245u + 12345u;
      return int32_t((m_noiseRandom >> 16) & 0x7FFF) * 2 * size / 0x7FFF - size;
    };
    m_noiseX = next(m_noiseW);
    m_noiseY = next(m_noiseH);
  }
  // The footprint pulses; the world's marked rectangle is outlined, else
  // its playable area.
  CMinimapOverlay overlay;
  overlay.fillColour = MinimapPulseColour(kMinimapFillColours[0], kMinimapFillColours[1], now, kMinimapPulseTime);
  overlay.outlineColour =
      MinimapPulseColour(kMinimapOutlineColours[0], kMinimapOutlineColours[1], now, kMinimapPulseTime);
  overlay.outlineWidth = m_outlineWidth;
  CRect32 restricted;
  if (world->GetMarkedRect(&restricted) || world->GetGameRect(&restricted)) {
    overlay.restricted = true;
    overlay.restrictedRect[0] = restricted.left, overlay.restrictedRect[1] = restricted.top;
    overlay.restrictedRect[2] = restricted.right, overlay.restrictedRect[3] = restricted.bottom;
  }
  const uint32_t pulse = overlay.fillColour ^ overlay.outlineColour;
  const int32_t plain = GetMinimapTerrainView();
  // Composing and copying the whole picture is the costly part, so it is skipped while the image
  // version, camera, pulse colours and terrain switch are as last time. Anything else that changes
  // the picture has to reset m_composedCamera, as the outline width does in SetView.
  if (!shimmer && MinimapImageVersion() == m_composedVersion && camera[0] == m_composedCamera[0] &&
      camera[1] == m_composedCamera[1] && pulse == m_composedPulse && plain == m_composedPlain)
    return;
  m_composedVersion = MinimapImageVersion();
  m_composedPlain = plain;
  m_composedCamera[0] = camera[0], m_composedCamera[1] = camera[1];
  m_composedPulse = pulse;
  CMinimapFogNoise noise;
  if (!m_noise.empty()) noise = CMinimapFogNoise{m_noise.data(), m_noiseW, m_noiseH, m_noiseX, m_noiseY};
  // The terrain switch shows the marks over a plain ground.
  if (plain) m_plain.assign(m_base.size(), MinimapPlainColour() | 0xFF000000u);
  // Each pass starts from the untouched base or plain ground and writes to m_composed, so old
  // marks and noise do not pile up.
  ComposeMinimapPicture(plain ? m_plain : m_base, kTerrainSide, world->GetWidthInCells(), world->GetHeightInCells(), true, &m_composed,
                        m_noise.empty() ? nullptr : &noise, &overlay);
  m_terrain->CopyPixels(m_composed.data(), nullptr);
}

void CMinimapView::SetView(D3DTexture* preview, const RECT& source, const RECT& destination) {
  m_destination = destination;
  const int32_t dx = destination.left - m_rect.left, dy = destination.top - m_rect.top;
  if (dx || dy || destination.right - destination.left != m_rect.right - m_rect.left ||
      destination.bottom - destination.top != m_rect.bottom - m_rect.top)
    SetRect(destination, m_frameStyle);
  // With a preview the source rect is already in that texture's texels and the world is not used.
  // Without one the source is in cells and is converted below.
  if (preview) {
    m_preview = preview;
    SetPicture(preview, 0, float(source.left), float(source.top), float(source.right), float(source.bottom));
    return;
  }
  CWorld* world = CGame::m_pActiveWorld;
  D3DTexture* terrain = TerrainTexture();
  if (!world || !terrain) return;
  // Cells to texels; v runs from the world's top edge.
  const float sx = float(kTerrainSide) / float(world->GetWidthInCells());
  const float sy = float(kTerrainSide) / float(world->GetHeightInCells());
  const float h = float(kTerrainSide);
  // As many texels as the picture shrinks to one pixel, rounded up.
  const int32_t texels = int32_t(std::ceil(float(source.right - source.left) * sx));
  const int32_t pixels = std::max(1, int32_t(destination.right - destination.left));
  // 256 texels shown on 200 pixels give (256 + 199) / 200 = 2, and 64 texels on 200 pixels give 1.
  // The lower bound on the pixels avoids a division by zero for an empty destination.
  const int32_t width = std::max(1, (texels + pixels - 1) / pixels);
  if (width != m_outlineWidth) m_outlineWidth = width, m_composedCamera[0] = -1;
  // In a world of 128 by 128 cells there are 2 texels to a cell. Cells 32 to 96 across become 64
  // to 192, and cells 0 to 64 upwards become 128 to 256, the lower half of the texture.
  SetPicture(terrain, 0, float(source.left) * sx, h - float(source.bottom) * sy, float(source.right) * sx,
             h - float(source.top) * sy);
}

// ---------------------------------------------------------------------------
// The dialog.

CMinimapDialog* CreateMinimapDialog(int32_t animate) {
  auto* d = new CMinimapDialog;
  if (!d->LoadTemplate(kMinimapTemplate, nullptr, 1, 0, nullptr) || !d->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    d->Release();
    return nullptr;
  }
  // From here the window manager keeps the dialog alive; the returned pointer carries no reference
  // of its own.
  d->Release();
  if (animate) {
    // The slide starts one dialog width to the right of the final place and ends on it.
    const RECT& r = d->GetRect();
    d->SetPlacement(1, r.right, r.top, r.left, r.top, 0);
  }
  return d;
}

int32_t GetMinimapDialogWidth() {
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
    if (auto* d = dynamic_cast<CMinimapDialog*>(GetInterfaceWindow(i))) return d->GetRect().right - d->GetRect().left;
  // A plain CIngameDialog is enough for the measure and does not run CMinimapDialog::Opened, so no
  // map view or signs are made. The width is 0 when the template cannot be opened.
  auto* d = new CIngameDialog;
  int32_t width = 0;
  if (d->LoadTemplate(kMinimapTemplate, nullptr, 1, 0, nullptr) && d->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    width = d->GetRect().right - d->GetRect().left;
    d->Close();
  }
  d->Release();
  return width;
}

CMinimapDialog::~CMinimapDialog() {
  if (m_view) m_view->Release();
}

bool CMinimapDialog::SignPoint(void* self, int32_t cellX, int32_t cellY, int32_t* x, int32_t* y) {
  // The sign code calls back through a plain function pointer, so the dialog travels as self.
  // Cells outside the world area are refused first, then CellToScreen refuses those outside the
  // visible section.
  auto* d = static_cast<CMinimapDialog*>(self);
  RECT area;
  if (!GetMinimapWorldArea(&area) || cellX < area.left || cellX >= area.right || cellY < area.top ||
      cellY >= area.bottom)
    return false;
  return d->CellToScreen(cellX, cellY, x, y);
}

void CMinimapDialog::Draw() {
  CIngameDialog::Draw();
  CWorld* world = CGame::m_pActiveWorld;
  // The signs are drawn after the dialog so that they lie over the map, and are left out while it
  // slides.
  if (!world || !IsVisible() || IsAnimating()) return;
  m_signs.Draw(world->m_arrMapMarkers, SignPoint, this);
}

int32_t CMinimapDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Keeps the dialog alive until the handler returns, even if a service call closes it on the way.
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_OPEN: Opened(); break;
    case WMSG_CLOSED:
      for (auto& l : m_tooltips)
        if (l && l->IsOpen()) l->CloseElement();
      m_tooltips.clear();
      break;
    case WMSG_COMMAND:
      if (wParam == uintptr_t(MINIMAP_HIDE_BUTTON)) {
        s.showMinimapDialog(0, 1);
        return 1;
      }
      if (wParam == uintptr_t(MINIMAP_TERRAIN_BUTTON)) {
        SetMinimapTerrainView(!GetMinimapTerrainView());
        if (CInterfaceControl* c = GetControl(MINIMAP_TERRAIN_BUTTON)) c->SetCheck(GetMinimapTerrainView());
        return 1;
      }
      break;
    case WMSG_PLACEMENT_ENDED:
      // The end of a slide-out, for which SlideOut gives 0 as the first placement argument; the
      // slide-in gives 1 and needs nothing more.
      if (wParam == 0) {
        s.showMinimapDialog(0, 0);
        return 1;
      }
      break;
    case WMSG_TIMER: {
      // The texture cannot be made without an active world and a Direct3D interface, so a dialog
      // opened too early tries again on each timer message.
      if (m_view && !m_view->GetTexture()) UpdateView();
      if (m_view) m_view->RefreshPicture();
      if (CWorld* world = CGame::m_pActiveWorld) m_signs.Collect(world, world->m_arrMapMarkers, SignPoint, this);
      m_signs.Animate(GetInterfaceClock());
      int32_t x = 0, y = 0;
      if (g_cameraCell(&x, &y) && (x != m_lastCameraX || y != m_lastCameraY)) {
        m_lastCameraX = x;
        m_lastCameraY = y;
        // At the fitted zoom the whole world is in view and a camera move shifts nothing, so the
        // section is worked out again only when zoomed in.
        if (m_zoomX > FitZoomX() || m_zoomY > FitZoomY()) UpdateView();
      }
      break;
    }
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CMinimapDialog::Opened() {
  if (CInterfaceControl* old = GetControl(MINIMAP_TERRAIN_BUTTON)) {
    // Place, style and caption are read before Destroy, since the new button takes them over along
    // with the id.
    const RECT r = old->GetRect();
    const CFrameStyle* style = old->GetFrameStyle();
    const CWString caption = old->GetCaption();
    old->Destroy();
    auto* b = new CGameButton;
    if (b->CreateButton(caption, 0x90000000, 0, r, this, MINIMAP_TERRAIN_BUTTON, style)) b->SetCheck(GetMinimapTerrainView());
    b->Release();
  }
  const IngameServices& s = GetIngameServices();
  if (!s.toolTipsDisabled()) {
    // A shortcut of -1 means that no key text is added. A tooltip is left out when its control or
    // its translation is missing.
    const struct {
      int32_t id;
      const char* key;
      int32_t shortcut;
    } tips[] = {{MINIMAP_TERRAIN_BUTTON, "translateMapSwitchTerrainView", -1},
                {MINIMAP_HIDE_BUTTON, "translateToolTipHideMap", 483}};
    for (const auto& t : tips) {
      CInterfaceControl* c = GetControl(t.id);
      CWString text = TranslatedOrEmpty(t.key);
      if (!c || text.IsEmpty()) continue;
      if (t.shortcut > 0) s.appendShortcutKeyText(t.shortcut, &text);
      auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (label->Create(text, c, nullptr, 0x800000)) m_tooltips.push_back(label);
    }
  }
  m_area = GetClientRect();
  // The template's area control just marks the place: its rect is kept and the control removed, as
  // the map view takes its spot. Without it the whole client area is used.
  if (CInterfaceControl* area = GetControl(MINIMAP_AREA)) {
    m_area = area->GetRect();
    area->Destroy();
  }
  // Opening again replaces the earlier view. The dialog holds a reference of its own, so the view
  // has to be released as well as destroyed.
  if (m_view) {
    if (m_view->IsOpen()) m_view->Destroy();
    m_view->Release();
  }
  m_view = new CMinimapView;
  if (!m_view->Create(0x90000000, m_area, this, 0)) {
    m_view->Release();
    m_view = nullptr;
  }
  m_signs.Release();
  m_signs.Load();
  // Comes last because it needs both m_area and m_view.
  ResetView();
}

// Both axes divide by the longer side of the world, so the whole map fits and keeps its shape in a
// square area. An area of 200 by 200 and a world of 256 by 128 cells give 200 / 256 = 0.78 for
// both.
float CMinimapDialog::FitZoomX() {
  RECT w;
  if (!GetMinimapWorldArea(&w)) return 1.0f;
  return float(m_area.right - m_area.left) / float(std::max(w.right - w.left, w.bottom - w.top));
}

float CMinimapDialog::FitZoomY() {
  RECT w;
  if (!GetMinimapWorldArea(&w)) return 1.0f;
  return float(m_area.bottom - m_area.top) / float(std::max(w.right - w.left, w.bottom - w.top));
}

void CMinimapDialog::ResetView() {
  m_zoomX = FitZoomX();
  m_zoomY = FitZoomY();
  // This centre matters while there is no camera cell; otherwise UpdateView puts the camera's cell
  // in its place.
  if (CWorld* world = CGame::m_pActiveWorld) {
    m_centreX = world->GetWidthInCells() / 2;
    m_centreY = world->GetHeightInCells() / 2;
  }
  UpdateView();
}

void CMinimapDialog::ZoomIn() {
  if (m_zoomX >= 4.0f && m_zoomY >= 4.0f) return;
  // Steps go to the next whole number of pixels per cell: 0.78 becomes 1, then 2, 3 and 4, where
  // it stops.
  m_zoomX = std::min(std::floor(m_zoomX) + 1.0f, 4.0f);
  m_zoomY = std::min(std::floor(m_zoomY) + 1.0f, 4.0f);
  UpdateView();
}

void CMinimapDialog::ZoomOut() {
  const float fx = FitZoomX(), fy = FitZoomY();
  if (m_zoomX <= fx && m_zoomY <= fy) return;
  // Zooming out returns to the fitted view in one step, not level by level.
  m_zoomX = fx;
  m_zoomY = fy;
  UpdateView();
}

void CMinimapDialog::UpdateView() {
  MinimapSetZoom(std::min(m_zoomX, m_zoomY));
  int32_t camX = 0, camY = 0;
  if (g_cameraCell(&camX, &camY)) {
    m_centreX = camX;
    m_centreY = camY;
  }
  RECT world;
  if (!GetMinimapWorldArea(&world)) return;
  const int32_t worldW = world.right - world.left, worldH = world.bottom - world.top;
  const int32_t areaW = m_area.right - m_area.left, areaH = m_area.bottom - m_area.top;
  // The visible size is limited to the world, which also keeps the lower clamp bound below or
  // equal to the upper one, as std::clamp requires.
  const int32_t visW = std::min(int32_t(float(areaW) / m_zoomX), worldW);
  const int32_t visH = std::min(int32_t(float(areaH) / m_zoomY), worldH);
  // With 200 of 256 cells visible the centre is held between 100 and 156, so a camera at cell 10
  // shows cells 0 to 200. The two halves are taken separately so that an odd size still ends
  // exactly at the world's edge.
  m_centreX = std::clamp(m_centreX, world.left + visW / 2, world.right - (visW - visW / 2));
  m_centreY = std::clamp(m_centreY, world.top + visH / 2, world.bottom - (visH - visH / 2));
  const RECT source{m_centreX - visW / 2, m_centreY - visH / 2, m_centreX - visW / 2 + visW,
                    m_centreY - visH / 2 + visH};
  RECT dest = m_area;
  // A world smaller on screen than the area is centred in it: 128 cells at 0.78125 are 100 pixels,
  // which leaves a band of 50 above and below in an area 200 high.
  const int32_t drawW = int32_t(float(worldW) * m_zoomX), drawH = int32_t(float(worldH) * m_zoomY);
  if (drawW < areaW) {
    dest.left = m_area.left + (areaW - drawW) / 2;
    dest.right = dest.left + drawW;
  }
  if (drawH < areaH) {
    dest.top = m_area.top + (areaH - drawH) / 2;
    dest.bottom = dest.top + drawH;
  }
  if (m_view) m_view->SetView(nullptr, source, dest);
}

bool CMinimapDialog::CellToScreen(int32_t cellX, int32_t cellY, int32_t* x, int32_t* y) {
  RECT world;
  if (!GetMinimapWorldArea(&world)) return false;
  const int32_t areaW = m_area.right - m_area.left, areaH = m_area.bottom - m_area.top;
  const float visW = std::min(float(areaW) / m_zoomX, float(world.right - world.left));
  const float visH = std::min(float(areaH) / m_zoomY, float(world.bottom - world.top));
  // With a zoom of 2, a centre of 50 and the area's middle at 100, cell 53 gives 100 + 3.5 * 2 =
  // 107, and ScreenToCell turns 107 back into 53. World y runs upwards, so its offset is
  // subtracted from the middle.
  const float dx = float(cellX - m_centreX), dy = float(cellY - m_centreY);
  if (std::fabs(dx) > visW / 2 || std::fabs(dy) > visH / 2) return false;
  // The cell's middle, so that the point converts back to the same cell.
  *x = (m_area.left + m_area.right) / 2 + int32_t(std::floor((dx + 0.5f) * m_zoomX));
  *y = (m_area.top + m_area.bottom) / 2 - int32_t(std::floor((dy + 0.5f) * m_zoomY));
  return true;
}

bool CMinimapDialog::ScreenToCell(int32_t x, int32_t y, int32_t* cellX, int32_t* cellY) {
  RECT world;
  if (!GetMinimapWorldArea(&world)) return false;
  const int32_t areaW = m_area.right - m_area.left, areaH = m_area.bottom - m_area.top;
  const float visW = std::min(float(areaW) / m_zoomX, float(world.right - world.left));
  const float visH = std::min(float(areaH) / m_zoomY, float(world.bottom - world.top));
  const float dx = float(x - (m_area.left + m_area.right) / 2) / m_zoomX;
  const float dy = float((m_area.top + m_area.bottom) / 2 - y) / m_zoomY;
  // Refuses points in the empty bands beside or above a map that does not fill the area.
  if (std::fabs(dx) > visW / 2 || std::fabs(dy) > visH / 2) return false;
  // Flooring puts a point just left of the middle, at -0.5, in the cell before the centre.
  const int32_t cx = m_centreX + int32_t(std::floor(dx)), cy = m_centreY + int32_t(std::floor(dy));
  if (cx < world.left || cx >= world.right || cy < world.top || cy >= world.bottom) return false;
  *cellX = cx;
  *cellY = cy;
  return true;
}

int32_t CMinimapDialog::Click(int32_t kind, int32_t x, int32_t y) {
  int32_t cx = 0, cy = 0;
  // Outside the map area the click is reported as not handled. Inside it is taken even where no
  // cell lies under the pointer, so it does not reach anything else.
  if (x < m_area.left || x >= m_area.right || y < m_area.top || y >= m_area.bottom) return 0;
  if (ScreenToCell(x, y, &cx, &cy)) GetIngameServices().mapClick(kind, cx, cy);
  return 1;
}

bool CMinimapDialog::InView(int32_t x, int32_t y) const {
  return x >= m_area.left && x < m_area.right && y >= m_area.top && y < m_area.bottom;
}

void CMinimapDialog::EndDrag() {
  m_drag = 0;
  int32_t exclusive = 0;
  // The capture is given up only if this dialog holds it, so another element's capture is left
  // alone.
  if (GetInputCapture(&exclusive) == this) SetInputCapture(nullptr, 0);
}

// A press (or the first move of a drag) starts it; further moves activate
// it beyond the threshold; the pointer is held at the start point.
int32_t CMinimapDialog::DragMove(int32_t pressedBit, int32_t threshold, int32_t x, int32_t y) {
  // Relies on each active flag being the bit directly above its pressed flag.
  const int32_t activeBit = pressedBit << 1;
  if (!(m_drag & pressedBit)) {
    m_drag = pressedBit;
    m_dragX = x, m_dragY = y, m_dragAccumulated = 0;
    SetInputCapture(this, 1);
    return 0;
  }
  if (!(m_drag & activeBit)) {
    const int32_t dx = std::abs(x - m_dragX), dy = std::abs(y - m_dragY);
    // The longer side plus half the shorter one approximates the distance without a square root: 8
    // and 6 give 11, where the true length is 10.
    if (std::max(dx, dy) + std::min(dx, dy) / 2 >= ScaleInterfaceX(threshold)) {
      m_drag |= activeBit;
      return 1;
    }
    // The pointer goes back to the start after each short move, so small moves do not add up; a
    // single move has to reach the threshold.
    MoveMousePointer(m_dragX, m_dragY);
    return 0;
  }
  return 1;
}

int32_t CMinimapDialog::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  if (!InView(x, y) || !(mods & (kLeft | kRight | kMiddle))) {
    if (m_drag) EndDrag();
    return CInterfaceWindow::OnMouseMove(x, y, mods);
  }
  if ((mods & kLeft) && (mods & kRight)) {
    // Going from pan to zoom starts a new drag at the current point; DragMove takes the capture
    // again.
    if (m_drag & (kDragPanPressed | kDragPanActive)) m_drag = 0;
    if (!DragMove(kDragZoomPressed, 15, x, y)) return 1;
    // Upward movement counts as positive. The pointer is put back each time, so the distance is
    // summed: three moves of 12, 24 and 36 in total once the drag is active zoom in once, and the
    // sum starts again at 0.
    m_dragAccumulated += m_dragY - y;
    MoveMousePointer(m_dragX, m_dragY);
    if (m_dragAccumulated > 30) {
      ZoomIn();
      m_dragAccumulated = 0;
    } else if (m_dragAccumulated < -30) {
      ZoomOut();
      m_dragAccumulated = 0;
    }
    return 1;
  }
  // The left button alone does not drag, so it ends a drag in progress and the move goes to the
  // base window.
  if (mods & kLeft) {
    if (m_drag) EndDrag();
    return CInterfaceWindow::OnMouseMove(x, y, mods);
  }
  if (m_drag & (kDragZoomPressed | kDragZoomActive)) m_drag = 0;
  if (!DragMove(kDragPanPressed, 3, x, y)) return 1;
  const float dx = float(x - m_dragX), dy = float(y - m_dragY);
  // Turns the pointer's movement by the camera direction, so that the pan follows the map and not
  // the camera's heading. With a direction of 0, a move of 4 right and 2 down pushes (-4, 2).
  const float a = -g_cameraDirection(), s = std::sin(a), c = std::cos(a);
  g_cameraPush(-dx * c + dy * s, dx * s + dy * c);
  MoveMousePointer(m_dragX, m_dragY);
  return 1;
}

// A drag ends without a click once no button is held.
int32_t CMinimapDialog::ButtonUp(int32_t kind, int32_t x, int32_t y, uint32_t mods) {
  // While a drag is active a release does not click, and the drag lasts until the last button is
  // up. A drag that stayed below its threshold counts as a click, except for the middle button,
  // whose negative kind sends none.
  if (m_drag & (kDragZoomActive | kDragPanActive)) {
    if (!(mods & (kLeft | kRight | kMiddle))) EndDrag();
    return 1;
  }
  if (m_drag) EndDrag();
  return kind < 0 ? 1 : Click(kind, x, y);
}

// The buttons take their clicks; the map view under the rest of the area
// is the dialog's own.
bool CMinimapDialog::OnButton(int32_t x, int32_t y) {
  for (int32_t id : {MINIMAP_HIDE_BUTTON, MINIMAP_TERRAIN_BUTTON})
    if (CInterfaceControl* c = GetControl(id); c && c->IsVisible() && c->ChildFromPoint(x, y, 1)) return true;
  return !InView(x, y);
}

int32_t CMinimapDialog::OnLButtonUp(int32_t x, int32_t y, uint32_t mods) {
  // The base window sees the release only when no drag has begun and the point is on a button or
  // outside the map. If it does not take it, the release goes on to the map.
  if (!m_drag && OnButton(x, y) && CInterfaceWindow::OnLButtonUp(x, y, mods)) return 1;
  return ButtonUp(0, x, y, mods);
}
int32_t CMinimapDialog::OnRButtonUp(int32_t x, int32_t y, uint32_t mods) {
  if (!m_drag && OnButton(x, y) && CInterfaceWindow::OnRButtonUp(x, y, mods)) return 1;
  return ButtonUp(1, x, y, mods);
}
int32_t CMinimapDialog::OnMButtonUp(int32_t x, int32_t y, uint32_t mods) {
  if (!m_drag && OnButton(x, y) && CInterfaceWindow::OnMButtonUp(x, y, mods)) return 1;
  return ButtonUp(-1, x, y, mods);
}
int32_t CMinimapDialog::OnLDoubleClick(int32_t x, int32_t y, uint32_t mods) {
  if (OnButton(x, y) && CInterfaceWindow::OnLDoubleClick(x, y, mods)) return 1;
  // Kinds 2 and 3 are the left and right double clicks, next to 0 and 1 for single ones. During an
  // active drag the double click is swallowed.
  return m_drag & (kDragZoomActive | kDragPanActive) ? 1 : Click(2, x, y);
}
int32_t CMinimapDialog::OnRDoubleClick(int32_t x, int32_t y, uint32_t mods) {
  if (OnButton(x, y) && CInterfaceWindow::OnRDoubleClick(x, y, mods)) return 1;
  return m_drag & (kDragZoomActive | kDragPanActive) ? 1 : Click(3, x, y);
}

int32_t CMinimapDialog::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t) {
  if (x < m_area.left || x >= m_area.right || y < m_area.top || y >= m_area.bottom) return 0;
  if (delta > 0) ZoomIn();
  else ZoomOut();
  return 1;
}

void CMinimapDialog::SlideOut() {
  // A slide already under way is left to finish, so repeated calls do not start it again. The
  // dialog moves right by its own width, and WMSG_PLACEMENT_ENDED then asks for it to be hidden.
  if (HasPlacement()) return;
  SetPlacement(0, m_rect.left, m_rect.top, m_rect.right, m_rect.top, 0);
}
