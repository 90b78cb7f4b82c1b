/*
 * Holds a world's life from creation through its ticks to teardown, and keeps its objects in
 * buckets of 4 x 4 cells. Create sizes the terrain arrays, hands the level to the engine and then
 * makes the game state grids. Update advances clocks, script, timers, players and objects in a
 * fixed order, and most object work goes through ObjectPass, which applies one action along the
 * buckets. Player and agent steps come in through optional hooks, so each hook is tested before
 * its call. Block lookups, presence counts, markers and script-facing settings work on the same
 * world state between ticks.
 */
#include "game/world/world.h"

#include <algorithm>

#include "engine/Misc/error.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/object_stream.h"
#include "game/objects/object_factory.h"
#include "game/script/script_instance.h"
#include "game/world/world_agents.h"
#include "game/world/world_hash.h"
#include "game/world/world_services.h"

namespace world {

// The list is created on first use, so it exists even if a world is constructed during static
// initialisation.
std::vector<CWorld*>& Worlds() {
  static std::vector<CWorld*> worlds;
  return worlds;
}

CObjectFactoryRegistration<CWorld> g_WorldClass(0x22);

// These wrappers give the object methods one signature for ObjectPass, which ignores their results
// and compares the function's address to recognise two of them.
int32_t CallUpdate(CStoreable* o, int32_t) { return o->Update(); }
int32_t CallCreateVisual(CStoreable* o, int32_t on) {
  o->CreateVisual(on);
  return 1;
}
int32_t CallReleaseLinks(CStoreable* o, int32_t) {
  o->ReleaseLinks();
  return 1;
}
int32_t CallVisualEvent(CStoreable* o, int32_t rebuild) { return o->OnVisualEvent(rebuild); }
int32_t CallAdvanceAnimation(CStoreable* o, int32_t) { return o->AdvanceAnimation(); }
int32_t CallBeginVisibilityUpdate(CStoreable* o, int32_t) {
  o->BeginVisibilityUpdate();
  return 1;
}
int32_t CallUpdateSight(CStoreable* o, int32_t) {
  o->UpdateSight();
  return 1;
}

const char* const kTexturesDefaultFile = "Editor\\Terrains\\default.dat";

}  // namespace world

int32_t GetWorldCount() { return static_cast<int32_t>(world::Worlds().size()); }
// Indices shift down when an earlier world is destroyed, so they are not lasting handles.
CWorld* GetWorldAt(int32_t index) {
  return index >= 0 && index < GetWorldCount() ? world::Worlds()[static_cast<size_t>(index)] : nullptr;
}

CWorld::CWorld() { world::Worlds().push_back(this); }

CWorld::~CWorld() {
  // Links go first, while agents and buckets still exist to be walked. The script gets its closing
  // call before the buckets are deleted, and the world leaves the global list last.
  if (m_pAgents) m_pAgents->ReleaseLinks();
  // Break reference cycles between objects before anything is destroyed.
  if (m_pBuckets) ObjectPass(world::CallReleaseLinks, 0, false, true);
  ReleaseTrackMarks();
  if (m_pScript) {
    m_pScript->CallEntry(3);
    CScriptInstance::Destroy(m_pScript);
    m_pScript = nullptr;
  }
  delete[] m_pBuckets;
  m_pBuckets = nullptr;
  delete m_pAgents;
  m_pAgents = nullptr;
  auto& worlds = world::Worlds();
  worlds.erase(std::remove(worlds.begin(), worlds.end(), this), worlds.end());
}

// --- creation --------------------------------------------------------------------

void CWorld::CreateGameStateGrids() {
  // Needs the map and block sizes set beforehand. Presence holds 16 counters per block, one per
  // player slot, and the block masks hold one bit for each of those counters.
  m_arrBlockVisibility.Create(m_nBlocksX, m_nBlocksY, 0xFFFF);
  m_arrOccupancy.Create(m_nWidth, m_nHeight, 0);
  m_arrBlockPresence.assign(static_cast<size_t>(m_nBlocksX) * m_nBlocksY * 16, 0);
  m_arrBlockMasks.Create(m_nBlocksX, m_nBlocksY, 0);
  m_arrFlightHeights.Create(m_nWidth, m_nHeight, 0);
}

int CWorld::Create(const char* name, int32_t width, int32_t height, uint32_t gameTypeMask) {
  ILevelService* level = GetWorldServices().level;
  // Sizes outside what a level file can hold are refused as a 1 x 1 block map.
  if (width < 0 || height < 0 || width > LEVEL_MAX_SIDE || height > LEVEL_MAX_SIDE) {
    LogWarning("CWorld::Create: size %d x %d out of range", width, height);
    width = height = 4;
  }
  m_levelHeader = CLevelHeader();
  m_levelHeader.name = CString(name ? name : "").ToWide();
  m_levelHeader.nWidth = width;
  m_levelHeader.nHeight = height;
  m_levelHeader.nGameTypeMask = gameTypeMask;
  m_nWidth = width;
  m_nHeight = height;
  m_rcMap = {0, 0, width, height};
  // Division rounds down: a width of 10 gives 2 blocks, and columns 8 and 9 belong to no whole
  // block. ClampBlock files objects there in the last block.
  m_nBlocksX = width / 4;
  m_nBlocksY = height / 4;
  level->ReportStage("m_levelHeader");
  m_arrAltitudesEx.Create(4 * width, 4 * height, 4096);
  level->ReportStage("m_arrAltitudesEx");
  m_arrWater.Create(width, height, 0xFFFF);
  m_arrWaterSurfaces.clear();
  level->ReportStage("m_arrWater");
  m_arrTerrainFog.Create(width, height, 0xFFFF);
  m_arrFogRecords.clear();
  level->ReportStage("m_arrTerrainFog");
  m_arrColorsEx.Create(4 * width, 4 * height, 0xFFFFFFFFu);
  level->ReportStage("m_arrColorsEx");
  m_arrTerrainBits.Create(width, height, 0);
  level->ReportStage("m_arrTerrainBits");
  m_arrTextures.Create(m_nBlocksX, m_nBlocksY, 0xFFFFFF00u);
  level->ReportStage("m_arrTextures");
  m_byTexturesOption = 0;
  m_arrTexturesAlpha.Create(5 * m_nBlocksX, 5 * m_nBlocksY, 255);
  level->ReportStage("m_arrTexturesAlpha");
  m_arrGrasses.Create(width, height, CGrassCell());
  level->ReportStage("m_arrGrasses");

  m_arrTexturesSet.RemoveAll();
  m_arrTexturesSetStored.RemoveAll();
  {
    // The object stream owns the file stream (and deletes one that failed).
    CObjectStream objects(new CFileStream(world::kTexturesDefaultFile, STREAM_READ, 512));
    // Names are read into a temporary list, so a failed load or more than 24 names leaves the set
    // empty for the defaults below.
    if (objects.IsOk()) {
      CStringList names;
      names.Load(&objects);
      if (objects.IsOk() && names.GetSize() <= 24) m_arrTexturesSet = names;
    }
  }
  // Fills the set up to 24 by position: 0 to 15 terrain, 16 to 19 grass, 20 to 23 liquid. If 18
  // names were loaded, two grass and four liquid defaults follow.
  for (int32_t i = m_arrTexturesSet.GetSize(); i < 24; ++i)
    m_arrTexturesSet.Add(CString(i < 16 ? "terrains/default.dds" : i < 20 ? "grasses/default.dds" : "liquids/default.dds"));
  level->ReportStage("m_arrTexturesSet");

  {
    CFileStream file(WORLD_CONFIG_DEFAULT_FILE, STREAM_READ, 512);
    if (file.IsOk()) ReadWorldConfig(&file);
  }

  m_arrWaterSurfaces.clear();
  // Frees the buckets of an earlier Create on the same world before the new count replaces the
  // old.
  delete[] m_pBuckets;
  m_nBucketCount = m_nBlocksX * m_nBlocksY;
  m_pBuckets = new CObjectBucket[static_cast<size_t>(m_nBucketCount)];
  level->ReportStage("m_arrObjectsLists");

  m_nLevelClock = 0;
  // The engine reads from this world, so the arrays above must be complete by now. The result is 1
  // even if the size was refused and replaced.
  HandLevelToEngine();
  UpdateTerrainRect(m_rcMap, 0x103);
  CreateGameStateGrids();
  return 1;
}

void CWorld::HandLevelToEngine() {
  ILevelService* level = GetWorldServices().level;
  if (!level->HasLevel()) return;
  level->BuildTerrain(this);
  level->ReportStage("c_LEVEL_MANAGER");
  PushWater(m_rcMap, false);
  level->ReportStage("c_LEVEL_MANAGER_WATER");
  PushGrassCells(m_rcMap);
  PushGrassCells(m_rcMap);
  level->ReportStage("c_LEVEL_MANAGER_GRASS");
  PushFog(m_rcMap);
  level->ReportStage("c_LEVEL_MANAGER_FOG");
}

// The :: is needed to reach the free functions, because the member names hide them here.
int CWorld::ReadWorldConfig(CStream* stream) { return ::ReadWorldConfig(stream, &m_Config); }
void CWorld::WriteWorldConfig(CStream* stream) const { ::WriteWorldConfig(stream, m_Config); }

// --- the tick ----------------------------------------------------------------------

void CWorld::ObjectPass(int32_t (*action)(CStoreable*, int32_t), int32_t arg, bool registered, bool skipEmpty) {
  // A world whose buckets were not created, or are already gone, has nothing to walk.
  if (!m_pBuckets) return;
  CObjectAreaIterator walk(this, registered, skipEmpty);
  // Set for exactly two actions, recognised by address, so another wrapper around Update would not
  // switch it on.
  walk.m_bFetchForUpdate = action == world::CallUpdate || action == world::CallUpdateSight;
  while (CStoreable* o = walk.NextObject()) action(o, arg);
}

void CWorld::Update() {
  const CWorldHooks& hooks = GetWorldHooks();
  ++m_nTick;
  // m_nSubSecond runs from 0 to one below the tick rate; at 20 ticks per second, every twentieth
  // tick adds a second.
  if (++m_nSubSecond >= GetGameServices().session->GetTicksPerSecond()) {
    m_nSubSecond = 0;
    ++m_nSeconds;
  }
  ++m_nLevelClock;
  if (hooks.refillRouteAllowance) hooks.refillRouteAllowance();
  if (hooks.stepMovementControllers) hooks.stepMovementControllers(this);
  if (m_pScript) m_pScript->Tick();
  // The script may end the mission in its tick or in a timer event. The rest of the tick is then
  // skipped, including the hash, though the clocks have already moved on.
  if (m_bMissionEnd) return;
  for (int32_t i = 0; i < 8; ++i) {
    // A period of zero or less means the timer is off.
    if (m_arrTimerPeriods[i] <= 0) continue;
    if (--m_arrTimerCountdowns[i] <= 0) {
      // Reloaded before the event is raised, so a timer call made while the event runs is not
      // overwritten. With period 5 the event comes on every fifth tick; timers 0 to 7 raise events
      // 21 to 28.
      m_arrTimerCountdowns[i] = m_arrTimerPeriods[i];
      if (m_pScript) m_pScript->RaiseEvent(21 + i);
    }
  }
  if (m_bMissionEnd) return;
  UpdateDayPhaseFlags();
  StepWeather();
  for (CPlayer* player : m_arrPlayers)
    if (player && hooks.playerStep) hooks.playerStep(this, player);
  // The two passes run at different rates and meet every 110 ticks, when visibility goes first, as
  // it does in StartFirstTick.
  if (m_nTick % 11 == 0) BeginVisibilityUpdates();
  if (m_nTick % 10 == 0) UpdateObjectSight();
  m_bTickFlag = 0;
  ObjectPass(world::CallUpdate, 0, true, true);
  UpdateTrackMarks();
  if (m_pAgents) m_pAgents->UpdateForHire();
  if (hooks.updateAgentsForHire) hooks.updateAgentsForHire(this);
  if (m_pAgents) m_pAgents->UpdateInWorld();
  if (hooks.updateAgentsInWorld) hooks.updateAgentsInWorld(this);
  UpdateMapMarkers();
  if (hooks.updateMapMarkers) hooks.updateMapMarkers(this);
  StepCutScene();
  for (CPlayer* player : m_arrPlayers)
    if (player && hooks.playerPostStep) hooks.playerPostStep(this, player);
  // Comes last, so that the hash covers the changes made by the whole tick.
  WorldHashAfterTick(this);
}

// Sets up day phase, script, visibility and sight once without advancing the tick or the clocks.
// The second player hook runs after the sight pass and can use its results.
void CWorld::StartFirstTick() {
  const CWorldHooks& hooks = GetWorldHooks();
  UpdateDayPhaseFlags();
  for (CPlayer* player : m_arrPlayers)
    if (player && hooks.playerFirstStart) hooks.playerFirstStart(this, player);
  if (m_pScript) m_pScript->Tick();
  BeginVisibilityUpdates();
  UpdateObjectSight();
  for (CPlayer* player : m_arrPlayers)
    if (player && hooks.playerSecondStart) hooks.playerSecondStart(this, player);
  m_bStarted = 1;
}

void CWorld::SetActive(int32_t active) {
  if (active) {
    // The engine gets the level before objects are asked for their visuals. On deactivation the
    // same pass runs with 0, after the track marks are released.
    HandLevelToEngine();
  }
  if (!active) ReleaseTrackMarks();
  ObjectPass(world::CallCreateVisual, active, false, true);
  const CWorldHooks& hooks = GetWorldHooks();
  for (CPlayer* player : m_arrPlayers)
    if (player && hooks.playerSetActive) hooks.playerSetActive(this, player, active);
}

void CWorld::PrepareAfterLoad(int32_t rebuild) {
  // Route data and flight heights are rebuilt before the objects are told. With rebuild at 0 the
  // existing data stays and the objects still get the event.
  if (rebuild) {
    BuildRouteData();
    BuildFlightHeightGrid();
  }
  ObjectPass(world::CallVisualEvent, rebuild, true, false);
}

void CWorld::NotifyObjectsOfDayPhase() {
  UpdateDayPhaseFlags();
  ObjectPass(world::CallAdvanceAnimation, 0, true, false);
}

void CWorld::BeginVisibilityUpdates() {
  // Objects go before the players' own visibility step.
  ObjectPass(world::CallBeginVisibilityUpdate, 0, false, true);
  const CWorldHooks& hooks = GetWorldHooks();
  for (CPlayer* player : m_arrPlayers)
    if (player && hooks.playerVisibilityStep) hooks.playerVisibilityStep(this, player);
}

void CWorld::UpdateObjectSight() { ObjectPass(world::CallUpdateSight, 0, false, true); }

// --- object grid -------------------------------------------------------------------

void CWorld::ClampBlock(CStoreable* object, int32_t* bx, int32_t* by) const {
  // A negative bx asks for the object's own block, and the by passed in is then ignored.
  if (*bx < 0) {
    *bx = object->BlockX();
    *by = object->BlockY();
  }
  // Cells past the last whole block are filed in the last block.
  if (*bx >= m_nBlocksX) *bx = m_nBlocksX - 1;
  if (*by >= m_nBlocksY) *by = m_nBlocksY - 1;
  // On a map with no whole block the upper clamp gives -1. This brings it back to 0, and GetBucket
  // then returns null.
  if (*bx < 0) *bx = 0;
  if (*by < 0) *by = 0;
}

CObjectBucket* CWorld::GetBucket(int32_t bx, int32_t by) {
  // Buckets lie row by row. GetBlockHead comes here without clamping, so blocks off the map give
  // null there.
  if (!m_pBuckets || bx < 0 || by < 0 || bx >= m_nBlocksX || by >= m_nBlocksY) return nullptr;
  return &m_pBuckets[bx + by * m_nBlocksX];
}

void CWorld::InsertIntoBlock(CStoreable* object, int32_t bx, int32_t by, int32_t atHead) {
  ClampBlock(object, &bx, &by);
  if (CObjectBucket* bucket = GetBucket(bx, by)) bucket->Insert(object, atHead != 0);
}

void CWorld::RemoveFromBlock(CStoreable* object, int32_t bx, int32_t by, int32_t fromHead) {
  // Uses the same clamping as InsertIntoBlock, so equal arguments lead to the same bucket. When
  // the object's own block is asked for, remove it before its position changes.
  ClampBlock(object, &bx, &by);
  if (CObjectBucket* bucket = GetBucket(bx, by)) bucket->Remove(object, fromHead != 0);
}

CStoreable* CWorld::GetBlockHead(int32_t bx, int32_t by) {
  CObjectBucket* bucket = GetBucket(bx, by);
  return bucket ? bucket->m_pHead : nullptr;
}

uint8_t* CWorld::OccupancyAt(int32_t cx, int32_t cy) {
  return m_arrOccupancy.Contains(cx, cy) ? &m_arrOccupancy.At(cx, cy) : nullptr;
}

uint8_t CWorld::GetCellByte(int32_t cx, int32_t cy) {
  // Cells off the map read as 0x10, so callers get a value for any coordinates.
  return m_arrTerrainBits.Contains(cx, cy) ? m_arrTerrainBits.At(cx, cy) : 0x10;
}

void CWorld::ChangePresence(int32_t player, int32_t bx, int32_t by, int32_t delta) {
  if (player < 0 || player > 15 || !m_arrBlockMasks.Contains(bx, by)) return;
  // With 10 blocks across, block (3, 2) and player 5 use entry (2 * 10 + 3) * 16 + 5 = 373.
  uint8_t& count = m_arrBlockPresence[(static_cast<size_t>(by) * m_nBlocksX + bx) * 16 + player];
  uint16_t& mask = m_arrBlockMasks.At(bx, by);
  // Just the sign of delta counts: a call moves the counter by one. The mask bit changes when the
  // counter leaves or returns to zero, so it tells whether the player has a presence in the block.
  if (delta > 0) {
    if (count == 255) return;  // 8-bit counts saturate instead of wrapping
    if (count++ == 0) mask |= static_cast<uint16_t>(1u << player);
  } else {
    if (count == 0) return;
    if (--count == 0) mask &= static_cast<uint16_t>(~(1u << player));
  }
}

uint16_t CWorld::GetBlockVisibility(int32_t bx, int32_t by) {
  return m_arrBlockVisibility.Contains(bx, by) ? m_arrBlockVisibility.At(bx, by) : 0xFFFF;
}

// An object's marker: permanent, z the value from its record. Its id
// comes from the objects' own counter: these markers follow what the local
// player has explored, so taking them from the shared counter would give a
// later script marker or signal a different id on each peer.
int32_t CWorld::AddMapMarker(int32_t value, int32_t cx, int32_t cy) {
  CMapMarker m;
  m.x = cx;
  m.y = cy;
  m.z = value;
  m.lifetime = -1;
  // At the top of the range the id stays at INT32_MAX instead of overflowing.
  m.id = m_nNextObjectMarkerId < INT32_MAX ? m_nNextObjectMarkerId++ : INT32_MAX;
  m.kind = MAP_MARKER_OBJECT;
  m_arrMapMarkers.push_back(m);
  return m.id;
}

void CWorld::MoveMapMarker(int32_t id, int32_t cx, int32_t cy) {
  // Changes the first marker with this id and keeps its z; an unknown id does nothing.
  for (CMapMarker& m : m_arrMapMarkers)
    if (m.id == id) {
      m.x = cx;
      m.y = cy;
      return;
    }
}

void CWorld::RemoveMapMarker(int32_t id) {
  m_arrMapMarkers.erase(std::remove_if(m_arrMapMarkers.begin(), m_arrMapMarkers.end(),
                                       [id](const CMapMarker& m) { return m.id == id; }),
                        m_arrMapMarkers.end());
}

bool CWorld::HasActivePlayer(int32_t slot) {
  if (slot < 0 || slot > 15 || !m_arrPlayers[slot]) return false;
  const CWorldHooks& hooks = GetWorldHooks();
  // Without the flags hook no slot counts as active.
  return hooks.playerFlags && (hooks.playerFlags(m_arrPlayers[slot]) & 0x1);
}

COwnerPlayer* CWorld::GetSlotOwner(int32_t slot) {
  if (slot < 0 || slot > 15 || !m_arrPlayers[slot]) return nullptr;
  const CWorldHooks& hooks = GetWorldHooks();
  return hooks.playerOwner ? hooks.playerOwner(m_arrPlayers[slot]) : nullptr;
}

void CWorld::SetPlayer(int32_t slot, CPlayer* player) {
  // Stores the pointer without freeing the one it replaces. Null empties the slot, and the player
  // loops skip it.
  if (slot >= 0 && slot < 16) m_arrPlayers[slot] = player;
}

// --- script access -------------------------------------------------------------------

int CWorld::SetTimer(int32_t index, int32_t period) {
  if (index < 0 || index > 7) return 0;
  // The first event comes a full period after this call.
  m_arrTimerPeriods[index] = period;
  m_arrTimerCountdowns[index] = period;
  return 1;
}

int CWorld::SetTimerDelay(int32_t index, int32_t delay) {
  if (index < 0 || index > 7) return 0;
  // Moves just the next event; later ones follow the period again. With period 100, a delay of 150
  // is cut to 100. Delays 0 and 1 both fire on the next tick that handles timers.
  m_arrTimerCountdowns[index] = delay < 0 ? 0 : std::min(m_arrTimerPeriods[index], delay);
  return 1;
}

bool CWorld::GetStartingPoint(int32_t i, int32_t* x, int32_t* y) const {
  if (i < 0 || i > 15) return false;
  *x = m_levelHeader.starts[i].x;
  *y = m_levelHeader.starts[i].y;
  // Negative coordinates mark a start that is not set. They are still written out, while a bad
  // index leaves both outputs untouched.
  return *x >= 0 && *y >= 0;
}

void CWorld::SetHeaderEntry(uint16_t key, uint16_t first, uint16_t second) {
  // The binary search needs the entries sorted by key, and inserting at the found place keeps them
  // so: 7 goes between 5 and 9.
  auto it = std::lower_bound(m_arrHeaderEntries.begin(), m_arrHeaderEntries.end(), key,
                             [](const CHeaderEntry& e, uint16_t k) { return e.key < k; });
  if (it != m_arrHeaderEntries.end() && it->key == key) {
    it->first = first;
    it->second = second;
  } else {
    m_arrHeaderEntries.insert(it, CHeaderEntry{first, second, key});
  }
}

int CWorld::GetHeaderEntry(uint16_t key, uint16_t* first, uint16_t* second) const {
  for (const CHeaderEntry& e : m_arrHeaderEntries)
    if (e.key == key) {
      *first = e.first;
      *second = e.second;
      return 1;
    }
  return 0;
}

void CWorld::RemoveHeaderEntry(uint16_t key) {
  // Erasing keeps the order of the remaining entries, which SetHeaderEntry relies on.
  m_arrHeaderEntries.erase(std::remove_if(m_arrHeaderEntries.begin(), m_arrHeaderEntries.end(),
                                          [key](const CHeaderEntry& e) { return e.key == key; }),
                           m_arrHeaderEntries.end());
}

// --- agents ----------------------------------------------------------------------

namespace world {
WorldAgentsMaker g_AgentsMaker = nullptr;
}  // namespace world

void SetWorldAgentsMaker(WorldAgentsMaker maker) { world::g_AgentsMaker = maker; }

CWorldAgents* WorldAgents(CWorld* world) {
  if (!world) return nullptr;
  // Agents are made on first request, so a maker must be set before that. Without one the result
  // stays null and a later call tries again.
  if (!world->m_pAgents && world::g_AgentsMaker) world->m_pAgents = world::g_AgentsMaker(world);
  return world->m_pAgents;
}

// The const form does not create agents and returns null until the other form has.
const CWorldAgents* WorldAgents(const CWorld* world) { return world ? world->m_pAgents : nullptr; }
