// CWorld: one map of a mission. Terrain and cell grids, the object grid,
// 16 player slots, the mission script and its timers, the clock, day and
// night, weather and cut-scene state; created blank or loaded, stepped once
// per game tick, and hashed for the determinism checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Misc/containers.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "game/objects/storeable.h"
#include "game/world/cell_buffer.h"
#include "game/world/object_grid.h"
#include "game/world/route_map.h"
#include "game/world/world_config.h"

class CScriptInstance;
class CPlayer;
class CObjectStream;
class CWorldAgents;

struct CRect32 {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CRect32&) const = default;
};

// The cell map through which route finding sees the world.
class CCellMap {
 public:
  virtual bool IsCellWalkable(int32_t cx, int32_t cy) const = 0;
  virtual bool IsCellPassable(int32_t cx, int32_t cy) const = 0;
  virtual int32_t GetStepWeight(int32_t cx, int32_t cy) const = 0;
  virtual int32_t GetCellWidth() const = 0;
  virtual int32_t GetCellHeight() const = 0;

 protected:
  ~CCellMap() = default;
};

// Positions are 16-bit in 1/256 of a cell, so a map side holds at most 256
// cells.
const int32_t LEVEL_MAX_SIDE = 256;

struct CLevelHeader {
  uint32_t nTag = 0x4E4C;
  CWString name;
  int32_t nWidth = 0, nHeight = 0;
  uint32_t nGameTypeMask = 0;
  struct Start {
    int32_t present = 0, race = 0, x = -1, y = -1;
  } starts[16];
};

struct CHeaderEntry {
  uint16_t first = 0, second = 0, key = 0;
};

// A grass cell: present flag, kind, density, layer parameter, two 32-bit
// layer parameters.
struct CGrassCell {
  uint8_t b[4] = {};
  uint32_t params[2] = {};
};
template <>
struct CCellBufferIO<CGrassCell> {
  static void Write(CStream* s, const CGrassCell& v) {
    s->Write(v.b, 4);
    s->WriteU32(v.params[0]);
    s->WriteU32(v.params[1]);
  }
  static bool Read(CStream* s, CGrassCell& v) {
    s->Read(v.b, 4);
    return s->ReadU32(&v.params[0]) && s->ReadU32(&v.params[1]);
  }
  static constexpr uint32_t kStoredSize = 12;
  // Four bytes and two little-endian words, as the cell lies in memory.
  static constexpr bool kMemoryForm = true;
};
static_assert(sizeof(CGrassCell) == 12 && offsetof(CGrassCell, params) == 4);

struct CWaterSurface {
  float colour[3] = {};
  uint32_t nColourValue = 0;
  uint16_t nLevel = 0;
  uint32_t values[4] = {};
  uint32_t params[52] = {};
  CString textureA, textureB;
  int32_t nTail0 = -1, nTail1 = 100;
  // The names as the level file holds them, where reading replaced a name
  // whose file is not installed; empty otherwise.
  CString storedTextureA, storedTextureB;
  const CString& StoredTextureA() const { return storedTextureA.IsEmpty() ? textureA : storedTextureA; }
  const CString& StoredTextureB() const { return storedTextureB.IsEmpty() ? textureB : storedTextureB; }
};

struct CFogRecord {
  uint16_t first = 0, second = 0;
  uint32_t third = 0;
  uint32_t colour = 0xFF000000u;
};

// A map marker's kind (saved with the marker).
enum : int32_t {
  MAP_MARKER_SCRIPT = 0,       // set and removed by the mission script
  MAP_MARKER_OBJECT = 1,       // a map object in a block the local player does not see
  MAP_MARKER_SOUND_EVENT = 2,  // where the local player's talk happens
  MAP_MARKER_SIGNAL = 3,       // a player's signal to the allies
};
// Ticks a player's signal stays on the map.
constexpr int32_t MAP_SIGNAL_LIFETIME = 1200;

// A point the minimap and the map view show. A negative lifetime is
// permanent.
struct CMapMarker {
  int32_t x = 0, y = 0, z = 0, lifetime = -1, id = 0, kind = MAP_MARKER_SCRIPT;
};
// Object and sound-event markers follow this machine's local player; the
// other kinds are the game's state, alike on every peer.
inline bool IsLocalMapMarker(int32_t kind) { return kind == MAP_MARKER_OBJECT || kind == MAP_MARKER_SOUND_EVENT; }

// The lines of one briefing dialog kept for the briefing history.
struct CBriefing {
  int32_t nTick = 0, nSecond = 0;
  std::vector<CWString> first, second;
};

// The game ticks of the world's last lurable and last interceptable missile
// that got a target (game/weapons/missile.h); decoy launchers and
// anti-missile weapons search only within 450 ticks of them. Saved and
// hashed with the world; 0 in a new world.
struct CMissileAlerts {
  uint32_t nDecoyTick = 0, nBeamTick = 0;
};

class CWorld : public CSerializable, public CCellMap, public CObjectWorld {
 public:
  CWorld();
  ~CWorld() override;

  uint32_t GetClassID() const override { return 0x22; }

  // --- the saved world (world_save.cpp) ---
  // A world inside a saved game: slot, level body without preview, objects
  // by block, mission script, players, running state, markers, briefings
  // and route data. Written through an object reference to the world (the
  // objects refer back to it). Load answers 0 with the stream's error for
  // damaged or truncated data and then drops what it read; the format
  // version is the stream's file value.
  int Save(CObjectStream* stream);
  int Load(CObjectStream* stream);
  void Save(CStream* stream) override;
  void Load(CStream* stream) override;
  // What every saved game holds once, after its worlds: the shared route
  // search tables, the world code's static list and the land-movement
  // statics (through CWorldHooks; the short-range allowance from 2.1 on).
  static int SaveSharedStatics(CObjectStream* stream);
  static int LoadSharedStatics(CObjectStream* stream, uint32_t formatVersion);

  // --- lifecycle ---
  int Create(const char* name, int32_t width, int32_t height, uint32_t gameTypeMask);
  void Update();
  void StartFirstTick();
  void SetActive(int32_t active);
  // Walks of the whole map.
  void PrepareAfterLoad(int32_t rebuild);
  void NotifyObjectsOfDayPhase();
  void BeginVisibilityUpdates();
  void UpdateObjectSight();
  virtual void GetMapRect(CRect32* out, int32_t shrink, int32_t clipToGame) const;
  CRect32 GetMapRectValue(int32_t shrink, int32_t clipToGame) const {
    CRect32 r;
    GetMapRect(&r, shrink, clipToGame);
    return r;
  }

  // --- grids and height queries ---
  int32_t GetHeight(int32_t x, int32_t y) const override;
  int32_t GetSurfaceHeight(int32_t x, int32_t y) const override;
  bool GetAreaHeight(const CRect32& rect, int32_t* average) const;
  static bool IsCornerQuadFlat(int32_t h0, int32_t h1, int32_t h2, int32_t h3);
  void BuildFlightHeightGrid();
  // The flying base of a cell: the highest surface (samples or water) of
  // the 8 x 8 cells around it plus 128; a cell off the map reads the
  // nearest one on it.
  int32_t GetFlightBase(int32_t cx, int32_t cy) const;
  bool IsCellWalkable(int32_t cx, int32_t cy) const override;
  bool IsCellPassable(int32_t cx, int32_t cy) const override;
  int32_t GetStepWeight(int32_t, int32_t) const override { return 32; }
  int32_t GetCellWidth() const override { return m_nWidth; }
  int32_t GetCellHeight() const override { return m_nHeight; }
  bool GetGameRect(CRect32* out) const;
  void SetGameRect(const CRect32& rect) { m_rcGame = rect; }
  // The marked map rectangle the minimap outlines while right > left; a
  // display aid of this machine, neither saved nor hashed.
  void SetMarkedRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { m_rcMarked = CRect32{x1, y1, x2, y2}; }
  bool GetMarkedRect(CRect32* out) const {
    *out = m_rcMarked;
    return m_rcMarked.right > m_rcMarked.left;
  }
  void ClearVisibilityBits(uint16_t mask);
  void PushGrassCells(const CRect32& rect);
  void PushFog(const CRect32& rect);
  // Engine water of the rectangle's cells from the water grid; with
  // refreshLevels cells that keep their engine water get its level again.
  void PushWater(const CRect32& rect, bool refreshLevels);
  // Terrain, sky, water, grass and fog to the engine level, when there is one.
  void HandLevelToEngine();
  static void CheckTerrainTextureName(CString& name);
  static void CheckTerrainTextureNames(CStringList& names);
  int32_t UpdateTerrainRect(const CRect32& rect, uint32_t flags);
  void ClassifyCells(const CRect32& rect);
  uint16_t SampleAt(int32_t i, int32_t j) const { return m_arrAltitudesEx.At(i, j) & 0x7FFF; }
  uint16_t WaterLevelOfCell(int32_t cx, int32_t cy) const;

  // --- object grid ---
  void InsertIntoBlock(CStoreable* object, int32_t bx, int32_t by, int32_t atHead) override;
  void RemoveFromBlock(CStoreable* object, int32_t bx, int32_t by, int32_t fromHead) override;
  CStoreable* GetBlockHead(int32_t bx, int32_t by) override;
  CObjectBucket* GetBucket(int32_t bx, int32_t by);
  int32_t GetWidthInCells() const override { return m_nWidth; }
  int32_t GetHeightInCells() const override { return m_nHeight; }
  int32_t GetBlocksX() const override { return m_nBlocksX; }
  int32_t GetBlocksY() const override { return m_nBlocksY; }
  uint8_t* OccupancyAt(int32_t cx, int32_t cy) override;
  uint8_t GetCellByte(int32_t cx, int32_t cy) override;
  void RefreshRoutesAround(int32_t cx, int32_t cy) override { CheckPassableAround(cx, cy); }
  void ChangePresence(int32_t player, int32_t bx, int32_t by, int32_t delta) override;
  uint16_t GetBlockVisibility(int32_t bx, int32_t by) override;
  int32_t AddMapMarker(int32_t kind, int32_t cx, int32_t cy) override;
  void MoveMapMarker(int32_t id, int32_t cx, int32_t cy) override;
  void RemoveMapMarker(int32_t id) override;
  bool HasActivePlayer(int32_t slot) override;
  COwnerPlayer* GetSlotOwner(int32_t slot) override;
  void SetTickFlag() override { m_bTickFlag = 1; }
  int32_t GetTickFlag() override { return m_bTickFlag; }
  uint16_t GetBlockPresence(int32_t bx, int32_t by) override {
    return m_arrBlockMasks.Contains(bx, by) ? m_arrBlockMasks.At(bx, by) : 0;
  }
  void ClearBlockVisibility(int32_t bx, int32_t by, uint16_t mask) override {
    if (m_arrBlockVisibility.Contains(bx, by)) m_arrBlockVisibility.At(bx, by) &= static_cast<uint16_t>(~mask);
  }
  int32_t GetHeightSample(int32_t sx, int32_t sy) override {
    if (m_arrAltitudesEx.Count() == 0) return 0;
    sx = sx < 0 ? 0 : (sx >= m_arrAltitudesEx.SizeX() ? m_arrAltitudesEx.SizeX() - 1 : sx);
    sy = sy < 0 ? 0 : (sy >= m_arrAltitudesEx.SizeY() ? m_arrAltitudesEx.SizeY() - 1 : sy);
    return m_arrAltitudesEx.At(sx, sy) & 0x7FFF;
  }
  int32_t GetCellWaterLevel(int32_t cx, int32_t cy) override { return WaterLevelOfCell(cx, cy); }
  int32_t GetWaterResourceKind(int32_t cx, int32_t cy) override {
    if (!m_arrWater.Contains(cx, cy)) return -1;
    const uint16_t index = m_arrWater.At(cx, cy);
    return index < m_arrWaterSurfaces.size() ? m_arrWaterSurfaces[index].nTail0 : -1;
  }
  int32_t IsNight() override { return m_bNight; }
  CDayPhase GetDayPhaseFlags() override { return {m_bNight, m_bDay, m_bDawn, m_bDusk, m_nDayTransition}; }
  int32_t GetCellFogValue(int32_t cx, int32_t cy) override {
    if (m_arrFogRecords.empty() || !m_arrTerrainFog.Contains(cx, cy)) return 0;
    uint16_t index = m_arrTerrainFog.At(cx, cy);
    return index < m_arrFogRecords.size() ? m_arrFogRecords[index].first : 0;
  }

  // --- route data and route searches (route_map.h) ---
  int32_t BuildRouteData() { return m_RouteMap.BuildRouteData(*this); }
  int32_t BuildAreas() { return m_RouteMap.BuildAreas(*this); }
  int32_t CheckPassableAround(int32_t cx, int32_t cy) { return m_RouteMap.CheckPassableAround(*this, cx, cy); }
  void UpdateRouteDataInRect(const CRect32& r) { m_RouteMap.UpdateRouteDataInRect(*this, r.left, r.top, r.right, r.bottom); }
  void ComputeStepCosts(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode) {
    m_RouteMap.ComputeStepCosts(*this, left, top, right, bottom, mode);
  }
  bool AreInSameArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    return m_RouteMap.AreInSameArea(x1, y1, x2, y2);
  }
  CCellRoute* FindCellsRoute(int32_t sx, int32_t sy, int32_t tx, int32_t ty, uint8_t includeStart) {
    return m_RouteMap.FindCellsRoute(*this, sx, sy, tx, ty, includeStart);
  }
  int32_t EstimateRouteCost(int32_t ax, int32_t ay, int32_t bx, int32_t by) const {
    return m_RouteMap.EstimateRouteCost(ax, ay, bx, by);
  }
  bool IsStraightLineFree(int32_t ax, int32_t ay, int32_t bx, int32_t by) const {
    return m_RouteMap.IsStraightLineFree(*this, ax, ay, bx, by);
  }

  // --- clock, weather and cut scenes ---
  int32_t GetTimeOfDay() const;
  float GetDayPhase() const;
  void SetDayPhaseOverride(int32_t value) { m_nFixedDayTime = value; }
  void SetTimeOfDay(int32_t time, int32_t wrap);
  bool IsDay() const;
  void GetClockTime(int32_t* hours, int32_t* minutes) const;
  void SetDayCycle(int32_t length, int32_t start, int32_t end);
  void UpdateDayPhaseFlags();
  void SetWind(int32_t strength, int32_t direction);
  void SetWeather1(int32_t level);
  void SetWeather2(int32_t level);
  void StepWeather();
  void GetWindVector(int32_t* x, int32_t* y) const;
  void StepCutScene();
  void EndCutScene();
  void ResetCutScene();
  void StopCutSceneFade();
  void OnActiveWorldChanged(CWorld* newWorld, CWorld* oldWorld, int32_t flag);

  // --- script access ---
  int SetTimer(int32_t index, int32_t period);
  int SetTimerDelay(int32_t index, int32_t delay);
  bool GetStartingPoint(int32_t i, int32_t* x, int32_t* y) const;
  void SetHeaderEntry(uint16_t key, uint16_t first, uint16_t second);
  int GetHeaderEntry(uint16_t key, uint16_t* first, uint16_t* second) const;
  void RemoveHeaderEntry(uint16_t key);
  void SetPlayer(int32_t slot, CPlayer* player);

  // --- world configuration ---
  // Reads the configuration (names, records, day values) with the old
  // 7-name conversion; 0 and nothing changed for damaged data.
  int ReadWorldConfig(CStream* stream);
  void WriteWorldConfig(CStream* stream) const;
  void SetConfigRecords(const std::vector<CWorldConfigRecord>& records) { m_Config.records = records; }

  // --- markers and briefings (world_markers.cpp) ---
  int32_t AddMapMarker(int32_t x, int32_t y, int32_t z, int32_t lifetime, int32_t kind);
  int32_t AddScriptMapMarker(int32_t x, int32_t y, int32_t z, int32_t lifetime) { return AddMapMarker(x, y, z, lifetime, MAP_MARKER_SCRIPT); }
  void RemoveScriptMapMarkerAt(int32_t x, int32_t y);
  void ClearMapMarkers() { m_arrMapMarkers.clear(); }
  void UpdateMapMarkers();
  void AddBriefing(const std::vector<CWString>& first, const std::vector<CWString>& second);
  void ClearBriefingList() { m_arrBriefings.clear(); }
  // Track marks units leave behind: the world takes the caller's reference
  // and drops the mark after 1800 ticks or once it has finished. Not saved.
  static constexpr int32_t kTrackMarkLifetime = 1800;
  void AddTrackMark(CRefObject* marks);
  void UpdateTrackMarks();
  void ReleaseTrackMarks();
  // Saved forms (count, grow-by, records); readers return 0 for damaged data.
  void WriteMapMarkers(CStream* stream) const;
  int ReadMapMarkers(CStream* stream);
  void WriteBriefings(CStream* stream) const;
  int ReadBriefings(CStream* stream);

  // --- mission script events (world_events.cpp) ---
  // Each raiser does nothing (and answers 0) without a mission script.
  // Objects reach the script as unit handles, none as 0.
  int32_t RaiseScriptEvent(int32_t event, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0, int32_t e = 0);
  int32_t CallScriptEntry(int32_t entry, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0);
  int32_t OnPlayerSlotTakenOver() { return RaiseScriptEvent(1); }
  int32_t OnArtefactTouched(int32_t value, CRefObject* toucher);
  void OnUnitAdded(CRefObject* unit, int32_t value);
  void OnBuildingAdded(CRefObject* building, int32_t code);
  // code 1 destroyed (by the destroyer), 2 removed, 3 passed to another owner.
  void OnUnitLost(CRefObject* unit, CRefObject* destroyer, int32_t code);
  void OnBuildingLost(CRefObject* building, CRefObject* destroyer, int32_t code);
  void OnPassiveDestroyed(CRefObject* object, CRefObject* destroyer);
  void OnMissionEnded(int32_t result) { RaiseScriptEvent(11, result); }
  // The two developer commands; the first is refused in network games.
  void RaiseDeveloperEvent();
  void RaiseDeveloperObjectEvent(CRefObject* object);
  // Custom events 0..7 (events 29..36); other numbers raise nothing.
  void SendCustomEvent(int32_t custom, CRefObject* object, int32_t a, int32_t b, int32_t c);
  // The script's choice of the default order for a click: 0 none, else the
  // order type (low 16 bits) and a second value (high 16 bits).
  int32_t ChooseDefaultOrder(int32_t localSlot, CRefObject* selected, int32_t x, int32_t y, CRefObject* target);
  int32_t RaiseObjectApiEvent(const int32_t values[9]);
  // Player orders 153..160 call entries 11..18; other orders answer 0.
  int32_t CallOrderEntry(int32_t order, int32_t player, CRefObject* first, int32_t x, int32_t y, CRefObject* target);
  static uint32_t ScriptHandleOf(CRefObject* object);

  // --- level files (level_file.cpp) ---
  // The level body; levelForm 1 writes the objects as text lines. The
  // preview is drawn from the heights and water when asked for.
  int WriteLevelData(CStream* stream, const char* fileName, int32_t levelForm, int32_t preview, int32_t exportFlag);
  // Reads a level body written in level form; 0 for damaged or truncated data
  // (the world is then left partly read and must not be used).
  int ReadLevelData(CStream* stream, int32_t levelForm, int32_t objectsArg);
  // Writes the named file (container header with a new GUID, deflated body).
  int SaveLevel(const char* fileName, int32_t preview, int32_t exportFlag);
  // Reads a level file by its path, then prepares the world (route data).
  int LoadLevelFile(const char* path);
  // Reads the indexed level file a GUID names (see ReadLevelFileHeader);
  // nothing of the world changes when it is not found.
  int LoadLevel(const GUID& guid);
  void RenderPreview(std::vector<uint32_t>* pixels) const;

  // The hash of everything a save of this world holds (see world_hash.h).
  uint64_t ComputeStateHash() const;

  // Fields (in the design's order).
  CLevelHeader m_levelHeader;
  CRect32 m_rcMap;
  int32_t m_nWidth = 0, m_nHeight = 0, m_nBlocksX = 0, m_nBlocksY = 0;
  std::vector<CHeaderEntry> m_arrHeaderEntries;  // sorted by key
  CCellBuffer<uint16_t> m_arrAltitudesEx;
  CCellBuffer<uint16_t> m_arrWater;
  CCellBuffer<uint16_t> m_arrTerrainFog;
  CCellBuffer<uint32_t> m_arrColorsEx;
  CCellBuffer<uint8_t> m_arrTerrainBits;
  CCellBuffer<uint32_t> m_arrTextures;
  uint8_t m_byTexturesOption = 0;
  CCellBuffer<uint32_t> m_arrTexturesAlpha;
  CStringList m_arrTexturesSet;
  // The texture names as the level file holds them (m_arrTexturesSet has the
  // default in place of a file not installed here); empty after Create.
  // Saves and the state hash use these, so they do not depend on what is
  // installed.
  CStringList m_arrTexturesSetStored;
  const CString& GetStoredTextureName(int32_t i) const {
    return i < m_arrTexturesSetStored.GetSize() && !m_arrTexturesSetStored[i].IsEmpty() ? m_arrTexturesSetStored[i]
                                                                                       : m_arrTexturesSet[i];
  }
  CCellBuffer<CGrassCell> m_arrGrasses;
  CObjectBucket* m_pBuckets = nullptr;  // m_arrObjectsLists: blocks x * blocks y
  int32_t m_nBucketCount = 0;
  int32_t m_nLevelClock = 0;
  CWorldConfig m_Config;  // m_arrWorldConfig, m_arrConfigRecords and the day values
  std::vector<CWaterSurface> m_arrWaterSurfaces;
  std::vector<CFogRecord> m_arrFogRecords;
  int32_t m_nSlot = 0;
  CScriptInstance* m_pScript = nullptr;
  CPlayer* m_arrPlayers[16] = {};
  CRect32 m_rcGame;
  int32_t m_bEnabled = 1;
  int32_t m_nTick = 0, m_nSeconds = 0, m_nSubSecond = 0;
  int32_t m_bStarted = 0;
  int32_t m_arrTimerPeriods[8] = {}, m_arrTimerCountdowns[8] = {};
  int32_t m_bMissionEnd = 0, m_nMissionResult = 0;
  CCellBuffer<uint16_t> m_arrBlockVisibility;
  CCellBuffer<uint8_t> m_arrOccupancy;
  std::vector<uint8_t> m_arrBlockPresence;  // (blocks x * blocks y) x 16 counts
  CCellBuffer<uint16_t> m_arrBlockMasks;
  CCellBuffer<uint16_t> m_arrFlightHeights;
  int32_t m_bTickFlag = 0;
  int32_t m_bNight = 0, m_bDay = 0, m_bDawn = 0, m_bDusk = 0, m_nDayTransition = 0;
  int32_t m_nWindStrength = 0, m_nWindStrengthTarget = 0;
  uint8_t m_byWindDirection = 0, m_byWindDirectionTarget = 0;
  int32_t m_nGustX = 0, m_nGustY = 0, m_nGustCountdown = 0;
  int32_t m_nWeatherATarget = 0, m_nWeatherA = 0, m_nWeatherBTarget = 0, m_nWeatherB = 0;
  std::vector<CMapMarker> m_arrMapMarkers;
  CRect32 m_rcMarked{0, 0, 0, 0};
  // Ids of script markers and signals (the same on every peer); objects'
  // markers follow the local player's view and count from
  // kObjectMarkerIdBase on a counter of their own (not saved: a load
  // continues after the highest one read).
  int32_t m_nNextMarkerId = 0;
  static constexpr int32_t kObjectMarkerIdBase = 0x40000000;
  int32_t m_nNextObjectMarkerId = kObjectMarkerIdBase;
  std::vector<CBriefing> m_arrBriefings;
  std::vector<CRefObject*> m_arrTrackMarks;  // owned: one reference each
  std::vector<int32_t> m_arrTrackMarkLifetimes;
  int32_t m_bRestoreInput = 0, m_bRestoreInterface = 0, m_bCameraTrackPending = 0, m_bFadePending = 0;
  int32_t m_nCutSceneCountdown = 0;
  CString m_strCameraTrack;
  int32_t m_nFixedDayTime = -1;
  CMissileAlerts m_MissileAlerts;
  CRouteMap m_RouteMap;
  // The agents for hire and in the world (world_agents.h); owned, made on
  // first use.
  CWorldAgents* m_pAgents = nullptr;

  int32_t DayLength() const { return m_Config.nDayLength; }

 private:
  int LoadChecked(CObjectStream* stream);
  int ReadRunningState(CObjectStream* stream);
  void DropLoadedState();
  int32_t m_bSaving = 0;
  void CreateGameStateGrids();
  void ObjectPass(int32_t (*action)(CStoreable*, int32_t), int32_t arg, bool registered, bool skipEmpty);
  void ClampBlock(CStoreable* object, int32_t* bx, int32_t* by) const;
};

// Worlds alive, in creation order (the console's hash command lists them).
int32_t GetWorldCount();
CWorld* GetWorldAt(int32_t index);
