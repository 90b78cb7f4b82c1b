// The saved world: a world inside a saved game, and the statics every saved
// game carries once after its worlds.
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "engine/Misc/error.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"
#include "game/world/world_services.h"

namespace world_save {

constexpr uint32_t kVersion21 = 0x01025653u;
constexpr uint32_t kVersion218 = 0x12025653u;  // the missile alerts
constexpr uint32_t kPlayerClassId = 0x42;

int Fail(CStream* s, const char* section) {
  LogWarning("saved world damaged in %s", section);
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  return 0;
}

// Players belong to the layer above; the world sees them as owners. CPlayer
// derives from COwnerPlayer alone, so the two pointers are the same.
CSerializable* AsObject(CPlayer* player) { return reinterpret_cast<COwnerPlayer*>(player); }
CPlayer* AsPlayer(COwnerPlayer* owner) { return reinterpret_cast<CPlayer*>(owner); }

void WriteInts(CStream* s, std::initializer_list<int32_t> values) {
  for (int32_t v : values) s->WriteU32(static_cast<uint32_t>(v));
}

bool ReadInts(CStream* s, std::initializer_list<int32_t*> values) {
  for (int32_t* v : values)
    if (!s->ReadI32(v)) return false;
  return true;
}

}  // namespace world_save

void CWorld::Save(CStream* stream) {
  if (auto* objects = dynamic_cast<CObjectStream*>(stream)) {
    Save(objects);
  } else if (stream->m_State == STREAM_OK) {
    stream->m_State = STREAM_BAD_CALL;  // the objects need an object stream
  }
}

void CWorld::Load(CStream* stream) {
  if (auto* objects = dynamic_cast<CObjectStream*>(stream)) {
    Load(objects);
  } else {
    world_save::Fail(stream, "the stream (no object stream)");
  }
}

int CWorld::Save(CObjectStream* s) {
  // The objects write their world as a reference: a world saved other than
  // through a reference would be written again inside itself.
  if (m_bSaving) {
    if (s->m_State == STREAM_OK) s->m_State = STREAM_BAD_CALL;
    return 0;
  }
  m_bSaving = 1;
  using world_save::WriteInts;
  s->WriteU32(static_cast<uint32_t>(m_nSlot));
  WriteLevelData(s, nullptr, 0, 0, 0);
  WriteInts(s, {m_nBlocksX, m_nBlocksY});
  for (int32_t i = 0; i < m_nBucketCount; ++i) m_pBuckets[i].Save(s);
  CScriptInstance::Save(s, m_pScript);
  for (CPlayer* player : m_arrPlayers) s->WriteObjectRef(player ? world_save::AsObject(player) : nullptr);
  WriteInts(s, {m_rcGame.left, m_rcGame.top, m_rcGame.right, m_rcGame.bottom});
  WriteInts(s, {m_bEnabled, m_bStarted, m_nTick, m_nSeconds, m_nSubSecond});
  for (int32_t v : m_arrTimerPeriods) s->WriteU32(static_cast<uint32_t>(v));
  for (int32_t v : m_arrTimerCountdowns) s->WriteU32(static_cast<uint32_t>(v));
  WriteInts(s, {m_bMissionEnd, m_nMissionResult});
  m_arrBlockVisibility.Save(s);
  m_arrOccupancy.Save(s);
  WriteInts(s, {m_nBlocksX, m_nBlocksY, 16});
  s->Write(m_arrBlockPresence.data(), static_cast<uint32_t>(m_arrBlockPresence.size()));
  m_arrBlockMasks.Save(s);
  m_arrFlightHeights.Save(s);
  WriteInts(s, {m_bTickFlag, m_bNight, m_bDay, m_bDawn, m_bDusk, m_nDayTransition, m_nWindStrength,
                m_nWindStrengthTarget});
  s->WriteByte(m_byWindDirection);
  s->WriteByte(m_byWindDirectionTarget);
  WriteInts(s, {m_nGustX, m_nGustY, m_nGustCountdown, m_nWeatherATarget, m_nWeatherA, m_nWeatherBTarget, m_nWeatherB});
  // The agent lists (for hire, in the world).
  if (m_pAgents)
    m_pAgents->Save(s);
  else
    WriteInts(s, {0, 0, 0, 0});
  WriteMapMarkers(s);
  WriteInts(s, {m_nNextMarkerId, m_bRestoreInput, m_bRestoreInterface, m_bCameraTrackPending, m_bFadePending,
                m_nCutSceneCountdown});
  StreamWriteString(s, m_strCameraTrack);
  s->WriteU32(static_cast<uint32_t>(m_nFixedDayTime));
  WriteBriefings(s);
  WriteInts(s, {0, 0});
  m_RouteMap.Save(s);
  s->WriteU32(m_MissileAlerts.nDecoyTick);
  s->WriteU32(m_MissileAlerts.nBeamTick);
  m_bSaving = 0;
  return s->IsOk() ? 1 : 0;
}

int CWorld::Load(CObjectStream* s) {
  if (LoadChecked(s) && s->IsOk()) return 1;
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  DropLoadedState();
  return 0;
}

// Unlinks what a refused load filed: the objects lose their links to each
// other and leave the grid (the stream frees them when it closes), the
// script goes, the player slots empty.
void CWorld::DropLoadedState() {
  if (m_pBuckets) {
    for (int32_t i = 0; i < m_nBucketCount; ++i)
      for (CStoreable* o = m_pBuckets[i].m_pHead; o; o = o->m_pNext) o->ReleaseLinks();
    for (int32_t i = 0; i < m_nBucketCount; ++i) m_pBuckets[i].Clear();
  }
  if (m_pScript) {
    CScriptInstance::Destroy(m_pScript);
    m_pScript = nullptr;
  }
  for (CPlayer*& player : m_arrPlayers) player = nullptr;
  if (m_pAgents) {
    m_pAgents->ReleaseLinks();
    delete m_pAgents;
    m_pAgents = nullptr;
  }
  m_RouteMap.Clear();
}

int CWorld::LoadChecked(CObjectStream* s) {
  using world_save::Fail;
  int32_t slot = 0;
  if (!s->ReadI32(&slot)) return Fail(s, "the slot");
  if (slot < 0 || slot > 3) return Fail(s, "the slot");
  if (m_pScript) {
    CScriptInstance::Destroy(m_pScript);
    m_pScript = nullptr;
  }
  for (CPlayer*& player : m_arrPlayers) player = nullptr;
  ReleaseTrackMarks();
  if (!ReadLevelData(s, 0, 0)) return 0;
  m_nSlot = slot;

  int32_t bx = 0, by = 0;
  if (!world_save::ReadInts(s, {&bx, &by}) || bx != m_nBlocksX || by != m_nBlocksY)
    return Fail(s, "m_arrObjectsLists");
  std::unordered_set<const CStoreable*> listed;
  for (int32_t i = 0; i < m_nBucketCount; ++i) {
    m_pBuckets[i].LoadChecked(s, &listed);
    if (!s->IsOk()) return Fail(s, "m_arrObjectsLists");
    // Every object filed here stands on this world. One whose own load is
    // still reading its world (the world written inside an object saved on
    // its own) has none yet.
    for (CStoreable* o = m_pBuckets[i].m_pHead; o; o = o->m_pNext)
      if (o->m_pWorld && o->m_pWorld != static_cast<CObjectWorld*>(this)) return Fail(s, "m_arrObjectsLists");
  }
  GetWorldServices().level->ReportStage("m_arrObjectsLists");

  CScriptInstance* script = nullptr;
  if (!CScriptInstance::Load(s, ScriptHandles().HandleOf(this), &script) || !s->IsOk()) {
    if (script) CScriptInstance::Destroy(script);
    return Fail(s, "the mission script");
  }
  m_pScript = script;

  for (CPlayer*& player : m_arrPlayers) {
    CSerializable* object = s->ReadRef();
    if (!s->IsOk()) return Fail(s, "the players");
    if (!object) continue;
    auto* owner = dynamic_cast<COwnerPlayer*>(object);
    if (!owner || object->GetClassID() != world_save::kPlayerClassId) {
      s->RefuseRead(object);
      return Fail(s, "the players");
    }
    player = world_save::AsPlayer(owner);
  }
  return ReadRunningState(s);
}

int CWorld::ReadRunningState(CObjectStream* s) {
  using world_save::Fail;
  using world_save::ReadInts;
  // The counters, rectangle, timers and weather values are the script's and
  // the clock's to set; any value is safe to hold.
  if (!ReadInts(s, {&m_rcGame.left, &m_rcGame.top, &m_rcGame.right, &m_rcGame.bottom})) return Fail(s, "m_rcGame");
  if (!ReadInts(s, {&m_bEnabled, &m_bStarted, &m_nTick, &m_nSeconds, &m_nSubSecond})) return Fail(s, "the counters");
  for (int32_t& v : m_arrTimerPeriods)
    if (!s->ReadI32(&v)) return Fail(s, "the timers");
  for (int32_t& v : m_arrTimerCountdowns)
    if (!s->ReadI32(&v)) return Fail(s, "the timers");
  if (!ReadInts(s, {&m_bMissionEnd, &m_nMissionResult})) return Fail(s, "the mission end");

  if (!m_arrBlockVisibility.Load(s, m_nBlocksX, m_nBlocksY)) return Fail(s, "m_arrBlockVisibility");
  if (!m_arrOccupancy.Load(s, m_nWidth, m_nHeight)) return Fail(s, "m_arrOccupancy");
  {
    int32_t x = 0, y = 0, z = 0;
    if (!ReadInts(s, {&x, &y, &z}) || x != m_nBlocksX || y != m_nBlocksY || z != 16)
      return Fail(s, "m_arrBlockPresence");
    const int32_t remaining = s->GetRemaining();
    if (remaining >= 0 && m_arrBlockPresence.size() > size_t(remaining)) return Fail(s, "m_arrBlockPresence");
    s->Read(m_arrBlockPresence.data(), static_cast<uint32_t>(m_arrBlockPresence.size()));
    if (!s->IsOk()) return Fail(s, "m_arrBlockPresence");
  }
  if (!m_arrBlockMasks.Load(s, m_nBlocksX, m_nBlocksY)) return Fail(s, "m_arrBlockMasks");
  if (!m_arrFlightHeights.Load(s, m_nWidth, m_nHeight)) return Fail(s, "m_arrFlightHeights");

  if (!ReadInts(s, {&m_bTickFlag, &m_bNight, &m_bDay, &m_bDawn, &m_bDusk, &m_nDayTransition, &m_nWindStrength,
                    &m_nWindStrengthTarget}) ||
      !s->ReadU8(&m_byWindDirection) || !s->ReadU8(&m_byWindDirectionTarget) ||
      !ReadInts(s, {&m_nGustX, &m_nGustY, &m_nGustCountdown, &m_nWeatherATarget, &m_nWeatherA, &m_nWeatherBTarget,
                    &m_nWeatherB}))
    return Fail(s, "the weather");

  // Agent lists: read by the agents' layer; without it only empty lists load.
  if (CWorldAgents* agents = WorldAgents(this)) {
    if (!agents->Load(s)) return Fail(s, "the agent lists");
  } else {
    for (const char* list : {"m_arrAgentsForHire", "m_arrAgentsInWorld"}) {
      int32_t count = 0, growBy = 0;
      if (!ReadInts(s, {&count, &growBy}) || count != 0) return Fail(s, list);
    }
  }
  if (!ReadMapMarkers(s)) return Fail(s, "m_arrMapMarkers");
  if (!ReadInts(s, {&m_nNextMarkerId, &m_bRestoreInput, &m_bRestoreInterface, &m_bCameraTrackPending, &m_bFadePending,
                    &m_nCutSceneCountdown}))
    return Fail(s, "the cut scene");
  m_nNextObjectMarkerId = kObjectMarkerIdBase;
  for (const CMapMarker& m : m_arrMapMarkers) {
    if (IsLocalMapMarker(m.kind) && m.id >= kObjectMarkerIdBase) {
      m_nNextObjectMarkerId = std::max(m_nNextObjectMarkerId, m.id < INT32_MAX ? m.id + 1 : INT32_MAX);
      continue;
    }
    if (m.id >= m_nNextMarkerId) return Fail(s, "m_arrMapMarkers");  // ids only grow
  }
  if (!StreamReadString(s, m_strCameraTrack) || !ReadInts(s, {&m_nFixedDayTime})) return Fail(s, "the cut scene");
  if (!ReadBriefings(s)) return Fail(s, "m_arrBriefings");
  int32_t reserved[2] = {};
  if (!ReadInts(s, {&reserved[0], &reserved[1]})) return Fail(s, "the reserved words");
  if (!m_RouteMap.Load(s, *this, s->IsVersionAtLeast(world_save::kVersion21))) return Fail(s, "the route data");
  // Older saves hold no alerts: the world has had none yet. Any tick is
  // safe to hold.
  m_MissileAlerts = CMissileAlerts();
  if (s->IsVersionAtLeast(world_save::kVersion218) &&
      (!s->ReadU32(&m_MissileAlerts.nDecoyTick) || !s->ReadU32(&m_MissileAlerts.nBeamTick)))
    return Fail(s, "the missile alerts");
  return s->IsOk() ? 1 : 0;
}

// --- shared statics -------------------------------------------------------------

int CWorld::SaveSharedStatics(CObjectStream* s) {
  SaveRouteSearchTables(s);
  // The world code's static pointer list stores its count only; this world
  // code keeps none.
  s->WriteU32(0);
  if (const auto save = GetWorldHooks().saveMovementStatics) save(s);
  return s->IsOk() ? 1 : 0;
}

int CWorld::LoadSharedStatics(CObjectStream* s, uint32_t formatVersion) {
  // The movement readers take the version from the stream.
  const uint32_t streamVersion = s->GetFileValue();
  s->SetFileValue(formatVersion);
  int ok = LoadRouteSearchTables(s);
  uint32_t listCount = 0;
  if (ok && (!s->ReadU32(&listCount) || listCount > (1u << 20))) ok = 0;
  if (ok) {
    if (const auto load = GetWorldHooks().loadMovementStatics) ok = load(s);
  }
  s->SetFileValue(streamVersion);
  if (ok && s->IsOk()) return 1;
  return world_save::Fail(s, "the shared statics");
}
