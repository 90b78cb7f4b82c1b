/*
 * Feeds up to four terrain trails from the track points of a unit's model. Update works from a
 * tick counter: while the viewer cannot see the unit it just arms a restart, otherwise it adds a
 * point to each trail at the record's interval, or sooner after a turn. The trails are opaque
 * pointers that are made, restarted, extended and freed through the unit hooks. Saving keeps the
 * counters but no trails.
 */
#include "game/units/track_marks.h"

#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/units/unit.h"

namespace track_marks {
// Mount points "TRACK1".."TRACK4" in the named mount point list.
constexpr int32_t kFirstTrackPoint = 53;
}  // namespace track_marks

CUnitTrackMarks::~CUnitTrackMarks() { RemoveTrails(); }

void CUnitTrackMarks::RemoveTrails() {
  for (void*& t : m_pTrails) {
    if (t && GetUnitHooks().freeTrail) GetUnitHooks().freeTrail(t);
    t = nullptr;
  }
}

// Answers 1 when there are no trails. Without the isTrailFinished hook an existing trail counts as
// still visible.
int32_t CUnitTrackMarks::AllFaded() const {
  for (void* t : m_pTrails)
    if (t && !(GetUnitHooks().isTrailFinished && GetUnitHooks().isTrailFinished(t))) return 0;
  return 1;
}

bool CUnitTrackMarks::Draws(CUnit* unit) {
  if (!GetUnitHooks().makeTrail) return false;
  ISessionService* session = GetGameServices().session;
  // A replay is watched with bits 1 to 13 set, otherwise with the local player's bit alone: player
  // 3 gives 8. Masking with 15 keeps the shift inside the 16-bit mask.
  const uint16_t viewer = session->IsReplayPlayback() ? 0x3FFE : static_cast<uint16_t>(1u << (session->GetLocalPlayer() & 15));
  return unit->IsSeenBy(viewer) != 0;
}

void CUnitTrackMarks::Update() {
  CUnit* unit = m_pUnit;
  if (!unit) return;
  const CUnitHooks& hooks = GetUnitHooks();
  if (!Draws(unit)) {
    // These two values are the state IsReset tests. The high count also lets a point follow on the
    // first visible tick, for intervals up to 101.
    m_nCounter = 100;
    m_bRestart = 1;
    return;
  }
  // Stops at 255, since the byte would wrap to 0 and begin the wait again.
  if (m_nCounter < 255) ++m_nCounter;
  int32_t interval = unit->RecordInt(RV_UNIT_TRAIL_TICKS);
  if (unit->m_Dir.heading != m_nLastDir) {
    m_nLastDir = unit->m_Dir.heading;
    // A turn shortens the wait for this tick, so curves get closer points: with interval 10 and a
    // count of 5, a changed heading adds a point now.
    interval = std::min(interval, 4);
  }
  if (m_nCounter < interval) return;
  m_nCounter = 0;
  if (m_bRestart) {
    m_bRestart = 0;
    for (void* t : m_pTrails)
      if (t && hooks.restartTrail && !(hooks.isTrailFinished && hooks.isTrailFinished(t))) hooks.restartTrail(t);
  }
  const CModelDesc* model = unit->m_Visual.pModel;
  if (!m_pTrails[0] && model)
    for (int i = 0; i < 4; ++i)
      if (model->mountMask & (uint64_t(1) << (track_marks::kFirstTrackPoint + i)))
        m_pTrails[i] = hooks.makeTrail(unit->RecordInt(RV_UNIT_TRAIL), unit->RecordInt(RV_UNIT_TRAIL_WIDTH) * 6 / 64);
  // Each trail follows its track point, turned with the unit.
  for (int i = 0; i < 4; ++i) {
    if (!m_pTrails[i] || !hooks.addTrailPoint) continue;
    int32_t offset[3] = {};
    if (model) model->GetMountOffset(track_marks::kFirstTrackPoint + i, unit->m_Dir.heading, offset);
    // Multiplying before dividing keeps precision: a coordinate of 640 becomes 60. The height is
    // passed unscaled.
    hooks.addTrailPoint(m_pTrails[i], (unit->m_Pos.x + offset[0]) * 6 / 64, (unit->m_Pos.y + offset[1]) * 6 / 64,
                        unit->m_Pos.z + offset[2], GetGameServices().session->GetGameTick());
  }
}

void CUnitTrackMarks::Save(CStream* stream) {
  CRefObject::Save(stream);
  WriteObjectReference(stream, m_pUnit);
  // Trail data belongs to the terrain layer: trails are saved as absent and
  // start a new segment after loading.
  for (int i = 0; i < 4; ++i) stream->WriteU32(0);
  stream->WriteByte(m_nLastDir);
  stream->WriteByte(m_nCounter);
  stream->WriteByte(m_bRestart);
}

void CUnitTrackMarks::Load(CStream* stream) {
  CRefObject::Load(stream);
  RemoveTrails();
  CSerializable* unit = ReadObjectReference(stream);
  m_pUnit = dynamic_cast<CUnit*>(unit);
  if (unit && !m_pUnit) RefuseObjectReference(stream, unit);
  for (int i = 0; i < 4; ++i) {
    uint32_t present = 0;
    stream->ReadU32(&present);
    if (present && stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;  // no reader for trail data
  }
  stream->ReadU8(&m_nLastDir);
  stream->ReadU8(&m_nCounter);
  stream->ReadU8(&m_bRestart);
}

void CUnitTrackMarks::HashState(CStateHash& hash) const {
  // The marks follow what this machine's local player sees.
  if (!hash.IsLocal()) return;
  // Packed into one word: direction 0x20, counter 100 and restart 1 give 0x016420.
  hash.AddU32(uint32_t(m_nLastDir) | uint32_t(m_nCounter) << 8 | uint32_t(m_bRestart) << 16);
}

namespace track_marks {
CObjectFactoryRegistration<CUnitTrackMarks> g_TrackMarksClass(CLASS_UNIT_TRACK_MARKS);
}  // namespace track_marks

void RegisterTrackMarksClass() { (void)&track_marks::g_TrackMarksClass; }
