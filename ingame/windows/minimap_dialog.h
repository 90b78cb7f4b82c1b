// The minimap: a small window at the top right that shows the active world
// from above, follows the game camera, zooms with the wheel and passes
// clicks on the map to the in-game controller as cells. The picture is a
// control of its own that the skirmish set-up also shows a still map with.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/windows/ingame_dialog.h"
#include "ingame/windows/minimap_signs.h"
#include "ui/control.h"

class D3DTexture;

constexpr int32_t kMinimapTemplate = 15593;
enum : int32_t { MINIMAP_HIDE_BUTTON = 1417, MINIMAP_TERRAIN_BUTTON = 1418, MINIMAP_AREA = 1055 };

class CMinimapView : public CTextureControl {
 public:
  // Loads the fog noise ("Interface\MapFogNoise.tga"); without it the fog
  // is drawn still.
  CMinimapView();
  ~CMinimapView() override;
  int32_t Create(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id);
  // preview: a still picture (null: the active world's terrain); source in
  // cells, destination in pixels.
  void SetView(D3DTexture* preview, const RECT& source, const RECT& destination);
  const RECT& GetDestination() const { return m_destination; }
  // Brings the minimap image up to date and draws its marks, fog and the
  // camera's footprint over the terrain when they changed, and the fog's
  // noise at a new offset on every interface tick.
  void RefreshPicture();
  bool HasFogNoise() const { return !m_noise.empty(); }
  void GetFogNoiseOffset(int32_t* x, int32_t* y) const {
    *x = m_noiseX;
    *y = m_noiseY;
  }

 private:
  D3DTexture* TerrainTexture();

  D3DTexture* m_preview = nullptr;
  D3DTexture* m_terrain = nullptr;
  const void* m_terrainWorld = nullptr;
  bool m_terrainDrawn = false;
  RECT m_destination{0, 0, 0, 0};
  std::vector<uint32_t> m_base, m_composed, m_plain;
  int32_t m_composedPlain = 0;
  uint32_t m_composedVersion = 0;
  int32_t m_composedCamera[2] = {-1, -1};
  uint32_t m_composedPulse = 0;
  int32_t m_outlineWidth = 1;
  std::vector<uint32_t> m_noise;
  int32_t m_noiseW = 0, m_noiseH = 0, m_noiseX = 0, m_noiseY = 0;
  uint32_t m_noiseTime = 0, m_noiseRandom = 0x4410u;
};

// The active world's map picture from the level's terrain, side x side
// texels, row 0 at the world's top; false (and the plain ground) before
// the level has a terrain.
bool BuildMinimapPicture(int32_t side, std::vector<uint32_t>* out);

// The world area the map shows: the playable rectangle shrunk by 16 cells;
// false without an active world.
bool GetMinimapWorldArea(RECT* area);

class CMinimapDialog : public CIngameDialog {
 public:
  ~CMinimapDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_MINIMAP; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLDoubleClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnRDoubleClick(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  // Both buttons held and moved up or down zoom; the right or middle button
  // held pans the game camera.
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;

  // The window, then the signs at the world's map markers.
  void Draw() override;
  CMinimapSigns& GetSigns() { return m_signs; }

  void SlideOut();
  void ResetView();
  void ZoomIn();
  void ZoomOut();
  bool ScreenToCell(int32_t x, int32_t y, int32_t* cellX, int32_t* cellY);
  bool CellToScreen(int32_t cellX, int32_t cellY, int32_t* x, int32_t* y);
  // The view follows the camera's cell; sets the centre and updates.
  void UpdateView();

  const RECT& GetMapArea() const { return m_area; }
  float GetZoomX() const { return m_zoomX; }
  float GetZoomY() const { return m_zoomY; }
  void GetCentre(int32_t* x, int32_t* y) const {
    *x = m_centreX;
    *y = m_centreY;
  }
  CMinimapView* GetView() const { return m_view; }
  enum : int32_t { kDragZoomPressed = 0x1, kDragZoomActive = 0x2, kDragPanPressed = 0x4, kDragPanActive = 0x8 };
  int32_t GetDragState() const { return m_drag; }
  // The fit zooms of the map area over the world area (1.0 without a world).
  float FitZoomX();
  float FitZoomY();

 private:
  void Opened();
  static bool SignPoint(void* self, int32_t cellX, int32_t cellY, int32_t* x, int32_t* y);
  int32_t Click(int32_t kind, int32_t x, int32_t y);
  bool InView(int32_t x, int32_t y) const;
  bool OnButton(int32_t x, int32_t y);
  int32_t DragMove(int32_t pressedBit, int32_t threshold, int32_t x, int32_t y);
  int32_t ButtonUp(int32_t kind, int32_t x, int32_t y, uint32_t mods);
  void EndDrag();

  CMinimapView* m_view = nullptr;  // counted
  RECT m_area{0, 0, 0, 0};
  int32_t m_centreX = 0, m_centreY = 0;
  float m_zoomX = 1.0f, m_zoomY = 1.0f;
  int32_t m_lastCameraX = -1, m_lastCameraY = -1;
  int32_t m_drag = 0, m_dragX = 0, m_dragY = 0, m_dragAccumulated = 0;
  std::vector<UiRef<class CTextLabel>> m_tooltips;
  CMinimapSigns m_signs;
};

// Builds the minimap from its template and opens it (not modal, no pause);
// with animate it slides in from the right. Null on failure.
CMinimapDialog* CreateMinimapDialog(int32_t animate);
// The open minimap's width, else one built, opened and closed for the measure.
int32_t GetMinimapDialogWidth();

// The terrain-view switch the button 1418 shows.
int32_t GetMinimapTerrainView();
void SetMinimapTerrainView(int32_t on);
// The camera's cell the map follows (tests set it; default: the view's).
void SetMinimapCameraCell(bool (*cell)(int32_t* x, int32_t* y));
// The pan drag's camera push and the camera direction it turns by (tests
// set them; null: the main camera's).
void SetMinimapCameraPush(void (*push)(float forward, float side), float (*direction)());
