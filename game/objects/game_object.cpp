/*
 * Ties a map object to its parameter record, its model, its sound set and its saved state.
 * SetTemplate looks up the record first, because model, flags and sounds are read from it;
 * ChangeTemplate swaps the record later and rebuilds the model only when the file differs. The
 * visual setters leave the visual service alone while there is no entity. Sound events are raised
 * as bits, filtered by a mask from the sound set, and collected by TakeSoundEvents. Save and Load
 * must keep the same field order.
 */
#include "game/objects/game_object.h"
#include "game/objects/local_references.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/Misc/error.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/record_columns.h"
#include "game/objects/record_flags.h"
#include "game/objects/unit_share.h"

namespace game_object {

uint32_t g_SideColors[16] = {};
int32_t g_LiveCount = 0;

IVisualService& Visual() { return *GetGameServices().visual; }

const char* ModelFileOf(CGameObject* object) {
  if (object->UseDefaultModel()) return DEFAULT_MODEL_FILE;
  const char* file = object->m_pRecord ? object->m_pRecord->GetString(1) : nullptr;
  return file ? file : DEFAULT_MODEL_FILE;
}

// Compares without regard to ASCII case; null equals only null. The last line needs both strings
// to end together, so "tank" and "tanks" differ.
bool SameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b) {
    char ca = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

int32_t (*g_LocalReferences)(const CGameObject*) = nullptr;

}  // namespace game_object

CGameObject::CGameObject() { ++game_object::g_LiveCount; }

CGameObject::~CGameObject() {
  if (m_Visual.pEntity || m_Visual.pModel) game_object::Visual().DestroyModel(&m_Visual);
  if (m_pSoundSet) GetGameServices().sound->ReleaseSoundSet(m_pSoundSet);
  --game_object::g_LiveCount;
}

int32_t CGameObject::GetLiveCount() { return game_object::g_LiveCount; }

void SetLocalReferenceCounter(int32_t (*count)(const CGameObject*)) {
  game_object::g_LocalReferences = count;
}

void CGameObject::CreateModelFromRecord() {
  game_object::Visual().CreateModel(&m_Visual, game_object::ModelFileOf(this), RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_FULL_TEXTURE, this);
}

void CGameObject::BindSoundSet() {
  int32_t setId = RecordInt(RV_SOUND_SET);
  if (setId == 0) return;
  ISoundService* sound = GetGameServices().sound;
  CSoundSetInfo* set = sound->GetSoundSet(setId);
  if (m_pSoundSet) sound->ReleaseSoundSet(m_pSoundSet);
  m_pSoundSet = set;
  if (!set) return;
  for (int32_t i = 0; i < 16 && i < set->nEntries; ++i)
    if (set->bEntryPresent[i]) m_nSoundEventMask |= 1u << i;
}

void CGameObject::SetTemplate(ParamID id) {
  m_nParamID = id;
  m_pRecord = GetParamRecord(id);
  if (!m_pRecord) {
    LogWarning("SetTemplate: no record for parameter ID 0x%08X", id);
    return;
  }
  CreateModelFromRecord();
  // Must follow the model's creation: without an entity SetVisible returns early and does not even
  // set OBJ_HIDDEN.
  if (RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_START_HIDDEN) SetVisible(0);
  if (HasEntity()) game_object::Visual().SetRecordSwitch(&m_Visual, (RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_NO_RECORD_SWITCH) == 0);
  BindSoundSet();
}

// An unknown ID leaves the object as it was and gives 0, but 0 also comes back when the model file
// stays the same. The old file name must be read before m_pRecord is replaced.
int32_t CGameObject::ChangeTemplate(ParamID id) {
  CParamRecord* record = GetParamRecord(id);
  if (!record) return 0;
  const char* oldModel = m_pRecord ? m_pRecord->GetString(1) : nullptr;
  NoteUnitShareChange();  // a unit's or a part's record, so its price
  m_nParamID = id;
  m_pRecord = record;
  if (int32_t d = UseDefaultModel()) return d;
  if (game_object::SameText(oldModel, record->GetString(1))) return 0;
  CreateModelFromRecord();
  return RefreshVisual(1);
}

int32_t CGameObject::OnVisualEvent(int32_t value) {
  if (value) return value;
  return RefreshVisual(0);
}

// Applies the hidden state, record switch and animation value held by the object again, for use
// after its model has been rebuilt. The argument is not used and the result is 1.
int32_t CGameObject::RefreshVisual(int32_t) {
  if ((m_nFlags & OBJ_HIDDEN) || (RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_START_HIDDEN)) SetVisible(0);
  if (HasEntity()) {
    game_object::Visual().SetRecordSwitch(&m_Visual, (RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_NO_RECORD_SWITCH) == 0);
    game_object::Visual().SetAnimationValue(&m_Visual, static_cast<float>(m_nAnimationValue));
  }
  return 1;
}

void CGameObject::CreateVisual(int32_t on) {
  if (!HasEntity()) return;
  // Acts only when the wish and the present state differ: a visual that has run out is rebuilt,
  // and a live one is removed.
  bool runOut = game_object::Visual().HasRunOut(&m_Visual);
  if (on && runOut) {
    CreateModelFromRecord();
    RefreshVisual(0);
  } else if (!on && !runOut) {
    game_object::Visual().RemoveFromScene(&m_Visual);
  }
}

void CGameObject::SetSideColor(int32_t index) {
  if (HasEntity()) game_object::Visual().SetSideColor(&m_Visual, GetSideColor(index));
}

void CGameObject::SetVisualAnimated(int32_t on) {
  if (HasEntity()) game_object::Visual().SetModelAnimated(&m_Visual, on != 0);
}

void CGameObject::SetVisualFlag(int32_t on) {
  if (!HasEntity()) return;
  if (on)
    m_nFlags |= OBJ_VISUAL_SWITCH;
  else
    m_nFlags &= ~OBJ_VISUAL_SWITCH;
  game_object::Visual().SetEntitySwitch(&m_Visual, on != 0);
}

void CGameObject::SetParentVisual(CGameObject* parent, int32_t now) {
  if (!HasEntity()) return;
  if (parent)
    m_nFlags |= OBJ_INSIDE;
  else
    m_nFlags &= ~OBJ_INSIDE;
  IVisualService& v = game_object::Visual();
  if (now) {
    v.PlaceInsideNow(&m_Visual);
  } else if (parent) {
    v.SetModelVisible(&m_Visual, false);
    v.SetEntityVisible(&m_Visual, false);
  } else {
    // An object that is hidden in its own right keeps its model hidden when it leaves its parent;
    // only the entity is shown again.
    if (!(m_nFlags & OBJ_HIDDEN)) v.SetModelVisible(&m_Visual, true);
    v.SetEntityVisible(&m_Visual, true);
  }
}

void CGameObject::SetVisualDamage(float amount, int32_t twice) {
  if (HasEntity()) game_object::Visual().SetDamageLook(&m_Visual, amount, twice);
}

void CGameObject::SetVisualEffect(int32_t kind, float amount) {
  if (HasEntity()) game_object::Visual().SetEffect(&m_Visual, kind, amount);
}

void CGameObject::SetVisible(int32_t on) {
  if (!HasEntity()) return;
  if (on)
    m_nFlags &= ~OBJ_HIDDEN;
  else
    m_nFlags |= OBJ_HIDDEN;
  game_object::Visual().SetModelVisible(&m_Visual, on != 0);
}

void CGameObject::SetAnimationValue(int32_t value) {
  // Kept even without an entity, so RefreshVisual can apply it once there is one.
  m_nAnimationValue = value;
  if (HasEntity()) game_object::Visual().SetAnimationValue(&m_Visual, static_cast<float>(value));
}

bool CGameObject::HasAnimation() const { return HasEntity() && game_object::Visual().HasAnimation(&m_Visual); }

bool CGameObject::HasMountPointFor(CGameObject* part) {
  if (!part) return false;
  int32_t index = part->GetMountIndex();
  if (index < 0 || index >= 58 || !m_Visual.pModel) return false;
  // The mask has 64 bits, hence 1ull: an index can reach 57, and shifting a 32-bit value that far
  // is undefined.
  if (!(m_Visual.pModel->mountMask & (1ull << index))) return false;
  return (part->RecordInt(RV_OBJECT_FLAGS) & RECORD_FLAG_UNLISTED) == 0;
}

// Goes from the record to the one it links to and reads value i there; GetLinkedParam2 and
// GetLinkedParam3 read the records one and two IDs further on. A zero ID or link gives 0.
int32_t CGameObject::GetLinkedParam(ParamID id, int32_t i) {
  if (id == 0) return 0;
  ParamID linked = static_cast<ParamID>(GetParamInt(id, RV_LINKED_RECORD));
  return linked ? GetParamInt(linked, i) : 0;
}
int32_t CGameObject::GetLinkedParam2(ParamID id, int32_t i) {
  if (id == 0) return 0;
  ParamID linked = static_cast<ParamID>(GetParamInt(id, RV_LINKED_RECORD));
  return linked ? GetParamInt(linked + 1, i) : 0;
}
int32_t CGameObject::GetLinkedParam3(ParamID id, int32_t i) {
  if (id == 0) return 0;
  ParamID linked = static_cast<ParamID>(GetParamInt(id, RV_LINKED_RECORD));
  return linked ? GetParamInt(linked + 2, i) : 0;
}
int32_t CGameObject::GetParam(int32_t i) const { return GetLinkedParam(m_nParamID, i); }
int32_t CGameObject::GetParam2(int32_t i) const { return GetLinkedParam2(m_nParamID, i); }
int32_t CGameObject::GetParam3(int32_t i) const { return GetLinkedParam3(m_nParamID, i); }

int32_t CGameObject::GetRaceOfTemplate() const {
  if (!m_pRecord) return 0;
  CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(m_nParamID)));
  return table ? table->m_nRace : 0;
}

// The mask decides on the whole call, not bit by bit: with mask 0x1, raising 0x3 makes both bits
// pending.
void CGameObject::RaiseSoundEvent(uint32_t bits) {
  if (m_pSoundSet && (bits & m_nSoundEventMask)) m_nPendingSoundEvents |= bits;
}

// Also stamps the tick from which TakeSoundEvents measures the age of low-byte events.
void CGameObject::RaiseSoundEventNow(uint32_t bits) {
  if (m_pSoundSet && (bits & m_nSoundEventMask)) {
    m_nPendingSoundEvents |= bits;
    m_nLastSoundTick = GetGameServices().session->GetGameTick();
  }
}

void CGameObject::ClearSoundEvent(uint32_t bits) {
  if (m_pSoundSet && (bits & m_nSoundEventMask)) m_nPendingSoundEvents &= ~bits;
}

uint32_t CGameObject::TakeSoundEvents() {
  uint32_t events = m_nPendingSoundEvents;
  uint32_t now = GetGameServices().session->GetGameTick();
  // Low-byte events go stale more than 30 ticks after the stamp, and taking them clears them; bits
  // 8 to 15 stay pending until ClearSoundEvent. With 0x0104 stamped at tick 100, a call at 130
  // gives 0x0104 and one at 131 gives 0x0100, and either leaves 0x0100 pending.
  if ((events & 0xFF) && now - m_nLastSoundTick > 30) events &= ~0xFFu;
  m_nPendingSoundEvents &= 0xFF00;
  return events;
}

void CGameObject::Save(CStream* stream) {
  CRefObject::Save(stream);
  stream->WriteU32(m_nFlags);
  // An ID of 0 tells Load that no visual state follows; a non-zero ID without that state would
  // shift the fields read after it.
  WriteParamID(stream, m_pRecord ? m_nParamID : 0);
  if (m_pRecord) game_object::Visual().SaveState(stream, &m_Visual);
  stream->WriteU32(static_cast<uint32_t>(m_nAnimationValue));
  stream->WriteU32(m_nPendingSoundEvents);
  stream->WriteU32(m_nLastSoundTick);
}

void CGameObject::Load(CStream* stream) {
  CRefObject::Load(stream);
  NoteUnitShareChange();
  stream->ReadU32(&m_nFlags);
  m_nParamID = ReadParamID(stream);
  m_pRecord = m_nParamID ? GetParamRecord(m_nParamID) : nullptr;
  if (m_pRecord) {
    game_object::Visual().LoadState(stream, &m_Visual);
    CreateModelFromRecord();
  }
  stream->ReadI32(&m_nAnimationValue);
  if (m_pRecord) BindSoundSet();
  stream->ReadU32(&m_nPendingSoundEvents);
  stream->ReadU32(&m_nLastSoundTick);
}

void CGameObject::HashState(CStateHash& hash) const {
  hash.AddU32(GetClassID());
  // References held only on this machine are taken out, since they would make equal game states
  // hash differently elsewhere. Without a counter installed, the full count is used.
  hash.AddI32(m_nRefCount - (game_object::g_LocalReferences ? game_object::g_LocalReferences(this) : 0));
  hash.AddU32(m_nFlags);
  hash.AddU32(m_pRecord ? m_nParamID : 0);
  hash.AddFloat(m_Visual.fScale);
  hash.AddI32(m_Visual.nVariant);
  hash.AddI32(m_nAnimationValue);
  // Sound events wait for this machine's sound layer.
  if (hash.IsLocal()) {
    hash.AddU32(m_nPendingSoundEvents);
    hash.AddU32(m_nLastSoundTick);
  }
}

// --- side colours --------------------------------------------------------------

uint32_t CGameObject::GetSideColor(int32_t index) {
  return (index >= 0 && index < 16) ? game_object::g_SideColors[index] : 0xFFFFFFFFu;
}

void CGameObject::ResetSideColors() {
  for (uint32_t& c : game_object::g_SideColors) c = 0;
}

// Only a line beginning with a 0x number takes a slot, so other lines are skipped without leaving
// a gap. Fewer than 16 colours still give 1, and the remaining entries keep their values.
int CGameObject::LoadSideColorsFrom(CStream* stream) {
  int32_t stored = 0;
  char line[260];
  while (stored < 16 && stream->IsOk()) {
    stream->ReadUntil(line, 257, '\n');
    if (stream->m_State != STREAM_OK) break;
    unsigned int value = 0;
    if (std::sscanf(line, "0x%X", &value) == 1) game_object::g_SideColors[stored++] = value;
  }
  return 1;
}

int CGameObject::LoadSideColors() {
  CFileStream file(SIDE_COLORS_FILE, STREAM_READ, 512);
  // Without the file the present colours stay in place.
  if (!file.IsOk()) return 0;
  return LoadSideColorsFrom(&file);
}
