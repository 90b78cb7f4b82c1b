// What a world reaches outside the game logic (the terrain engine, the game
// camera and the interface) and the steps of higher game layers it runs in
// its tick (players, movement controllers, agents, markers). The interfaces
// belong to the game layer; the view, interface and session layers register
// theirs at start-up. Without registration a headless façade answers:
// nothing is drawn, no camera track plays, and the per-tick hooks are empty.
#pragma once

#include <cstdint>

class CWorld;
class CPlayer;
class CStateHash;
class CStream;
class CRefObject;
class COwnerPlayer;
struct CWaterSurface;

// The engine's level manager (terrain, sky, water, grass, fog).
class ILevelService {
 public:
  virtual ~ILevelService() = default;
  virtual bool HasLevel() = 0;
  // Rebuilds the terrain and atmosphere from the world's grids and
  // configuration.
  virtual void BuildTerrain(CWorld* world) = 0;
  // The cell's grass or liquid layer; request null clears it.
  struct CLayerRequest {
    uint8_t bytes[4] = {0, 1, 2, 3};
    int32_t nTextureSlot = 0;
    int32_t bSpecial = 0;
    int32_t bEnabled = 0;
    uint32_t params[2] = {};
    float fDensity = 0.0f;
    float fParam = 0.0f;
  };
  virtual void SetCellLayer(int32_t cx, int32_t cy, const CLayerRequest* request) = 0;
  virtual void SetCellFog(int32_t cx, int32_t cy, uint32_t colour, float a, uint32_t b, float c) = 0;
  virtual void RefreshTerrainRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual bool WaterHasCell(int32_t cx, int32_t cy) = 0;
  // Puts a water surface on a cell (colour, values, parameters and, with the
  // texture switch, the two texture names; then the display values).
  virtual void WaterSetCell(int32_t cx, int32_t cy, const CWaterSurface& surface) = 0;
  virtual void WaterSetLevel(int32_t cx, int32_t cy, uint16_t level) = 0;
  virtual void WaterRemoveCell(int32_t cx, int32_t cy) = 0;
  // Load-progress stage done (passed on to CWorldHooks::reportLoadStage).
  virtual void ReportStage(const char* name) = 0;
  // The terrain's colours seen from above, columns x rows row by row (row 0
  // at y 0), for a level file's preview; false when there is no terrain to
  // draw them from.
  virtual bool SampleTerrainColours(uint32_t* out, int32_t columns, int32_t rows) {
    (void)out, (void)columns, (void)rows;
    return false;
  }
};

// The game camera, the interface and the minimap redraw of the view.
class ICameraService {
 public:
  virtual ~ICameraService() = default;
  virtual bool IsTrackPlaying(int32_t* ticksLeft) = 0;
  virtual void PlayTrack(const char* name) = 0;
  virtual void StopTrack() = 0;
  virtual void FadeIn(int32_t ticks, int32_t r, int32_t g, int32_t b) = 0;
  virtual void FadeOut(int32_t ticks, int32_t r, int32_t g, int32_t b) = 0;
  virtual void EnableInput(int32_t on) = 0;
  virtual void ShowInterface(int32_t on, int32_t all) = 0;
  virtual void SetDrawObjectMarkers(int32_t on) = 0;
  virtual void ClearMessageLines() = 0;
  virtual void ResetScriptSounds() = 0;
  // Redraws minimap cells; -1 x 4 for the whole map. Returns the view's result.
  virtual int32_t InvalidateMinimap(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
};

struct CWorldServices {
  ILevelService* level = nullptr;
  ICameraService* camera = nullptr;
};
const CWorldServices& GetWorldServices();
// Null slots fall back to the headless façade.
void SetWorldServices(const CWorldServices& services);

// Steps of the layers above the world, called in the tick's order. Every
// pointer may be null.
struct CWorldHooks {
  void (*refillRouteAllowance)() = nullptr;
  void (*stepMovementControllers)(CWorld* world) = nullptr;
  void (*playerStep)(CWorld* world, CPlayer* player) = nullptr;
  void (*playerPostStep)(CWorld* world, CPlayer* player) = nullptr;
  void (*playerVisibilityStep)(CWorld* world, CPlayer* player) = nullptr;
  void (*playerFirstStart)(CWorld* world, CPlayer* player) = nullptr;
  void (*playerSecondStart)(CWorld* world, CPlayer* player) = nullptr;
  void (*playerSetActive)(CWorld* world, CPlayer* player, int32_t active) = nullptr;
  // A player's flag byte (bit 0x1: the player takes part).
  uint8_t (*playerFlags)(CPlayer* player) = nullptr;
  // The player as the owner of objects (level objects of its slot).
  COwnerPlayer* (*playerOwner)(CPlayer* player) = nullptr;
  // A track mark handed to the world has finished (its trails have faded);
  // null: marks live out their lifetime.
  int32_t (*isTrackMarkFinished)(CRefObject* marks) = nullptr;
  void (*updateAgentsForHire)(CWorld* world) = nullptr;
  void (*updateAgentsInWorld)(CWorld* world) = nullptr;
  void (*updateMapMarkers)(CWorld* world) = nullptr;
  // The land-movement part of the saved world statics (the value and
  // controller array, the short-range allowance, the controllers' statics).
  // Both null: that part is neither written nor read. Load answers 0 for
  // damaged data.
  // A level-load stage done ("m_levelHeader" ... "c_LEVEL_MANAGER_FOG"); the
  // level services pass their ReportStage on here.
  void (*reportLoadStage)(const char* name) = nullptr;
  void (*saveMovementStatics)(CStream* stream) = nullptr;
  int (*loadMovementStatics)(CStream* stream) = nullptr;
};
const CWorldHooks& GetWorldHooks();
void SetWorldHooks(const CWorldHooks& hooks);
