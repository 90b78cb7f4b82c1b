/*
 * Reads tagged binary parameter data into record tables and a research array, indexes both by name
 * and answers look-ups by packed ID or research index. Records own their texts and lists and copy
 * them deeply; their Load methods take the fields in the order Save writes them, and a failed
 * check marks the stream so that callers stop. A load runs in a fixed order: clear, read and pad,
 * build the name maps, call the onBuilt hooks. The free functions share one ParamDatabase behind
 * Db(), so a record pointer is good only until the next clear. Saved games hold names instead of
 * IDs, plus the custom path and the variants to replay.
 */
#include "game/objects/param_database.h"

#include <algorithm>
#include <cstring>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/record_columns.h"
#include "game/objects/record_kinds.h"
#include "game/objects/unit_share.h"

namespace {

// Limits of a damaged file: the ID layout allows 0x8000 tables of 0x10000
// records; nothing the game reads needs more values, lists or text.
const uint32_t kMaxTables = 0x8000;
const uint32_t kMaxRecords = 0x10000;
const uint32_t kMaxResearch = 0x100000;
const uint32_t kMaxListCount = 0x10000;
const uint32_t kMaxTextLength = 0x100000;
// The smallest entries: a table is race, category and record count; a
// research entry without name, picture or prerequisites is 17 words.
const uint32_t kMinTableBytes = 12;
// Race 1, cost 3, time and extra 2, two text lengths, preview and icon 2, layout 6 and the
// prerequisite count 1 make 17 words of 4 bytes. A field added to CResearchRecord::Save changes
// this minimum too.
const uint32_t kMinResearchBytes = 68;
// Saved ID arrays grow by at most this many elements ahead of the names read.
const int32_t kIdArrayChunk = 1024;

// Lower bound for ReadParametersState: an older stream is left unread there, since it is not
// expected to hold that block.
const uint32_t kVersion24 = 0x04025653;

void MarkParDamaged(CStream* stream) {
  // Only an OK state is overwritten, so a failure the stream has already recorded itself keeps its
  // own code.
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

// A count the stream can still deliver at minBytes bytes each.
bool ParReadCount(CStream* stream, uint32_t* count, uint32_t maximum, uint32_t minBytes) {
  *count = 0;
  uint32_t n = 0;
  if (!stream->ReadU32(&n)) {
    MarkParDamaged(stream);
    return false;
  }
  int64_t remaining = stream->GetRemaining();
  // The product is formed in 64 bits: the largest ID array, 0x80000000 entries of 4 bytes, would
  // wrap to 0 in 32 bits and pass. With minBytes 12, a count of 10 needs at least 120 bytes left
  // after the count word.
  if (n > maximum || static_cast<int64_t>(n) * minBytes > remaining) {
    MarkParDamaged(stream);
    return false;
  }
  *count = n;
  return true;
}

// Unlike a bare ReadI32, a short read here also marks the stream, so callers can test either the
// result or IsOk().
bool ParReadI32(CStream* stream, int32_t* out) {
  if (stream->ReadI32(out)) return true;
  MarkParDamaged(stream);
  return false;
}

// Null stays null, so an absent text survives a deep copy as absent; otherwise the caller owns the
// new block and releases it with MemFree.
char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(MemAlloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

// Length and bytes; length 0 is an absent text (null).
bool ParReadText(CStream* stream, char** out) {
  // The old text is released first, so *out must be null or a MemAlloc block on entry, never an
  // uninitialised pointer. After a failure it is null.
  MemFree(*out);
  *out = nullptr;
  uint32_t length = 0;
  if (!ParReadCount(stream, &length, kMaxTextLength, 1)) return false;
  if (length == 0) return true;
  char* text = static_cast<char*>(MemAlloc(length + 1));
  uint32_t got = 0;
  stream->ReadCount(text, length, &got);
  // A short read frees the partial buffer before reporting damage, so *out never receives a
  // half-filled text.
  if (got != length) {
    MemFree(text);
    MarkParDamaged(stream);
    return false;
  }
  *out = text;
  return true;
}

void ParWriteText(CStream* stream, const char* text) {
  // Null and "" both write a length of 0 and so both come back as null from ParReadText.
  uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
  stream->WriteU32(length);
  if (length) stream->Write(text, length);
}

bool ParReadIdList(CStream* stream, int32_t* count, ResearchID** list) {
  uint32_t n = 0;
  if (!ParReadCount(stream, &n, kMaxListCount, 4)) return false;
  // An empty list leaves count and list as they were, so callers must have cleared them before, as
  // both Load methods do.
  if (n == 0) return true;
  *list = static_cast<ResearchID*>(MemAlloc(sizeof(ResearchID) * n));
  *count = static_cast<int32_t>(n);
  // The block and its count were handed to the owner before this loop, so when an element fails
  // the owner's Clear still frees the list.
  for (uint32_t i = 0; i < n; ++i)
    if (!ParReadI32(stream, &(*list)[i])) return false;
  return true;
}

ResearchID* CopyIds(const ResearchID* ids, int32_t count) {
  if (count <= 0) return nullptr;
  ResearchID* copy = static_cast<ResearchID*>(MemAlloc(sizeof(ResearchID) * count));
  std::memcpy(copy, ids, sizeof(ResearchID) * count);
  return copy;
}

// Takes over ids and returns its replacement, so the caller must store the result and raise its
// own count. Each call copies the whole list, which suits short lists only.
ResearchID* AppendId(ResearchID* ids, int32_t count, ResearchID id) {
  ResearchID* grown = static_cast<ResearchID*>(MemAlloc(sizeof(ResearchID) * (count + 1)));
  if (count) std::memcpy(grown, ids, sizeof(ResearchID) * count);
  grown[count] = id;
  MemFree(ids);
  return grown;
}

}  // namespace

// ---------------------------------------------------------------------------
// CParamRecord

void CParamRecord::Clear() {
  // The texts go first, because m_pTypes tells which union members are pointers and is itself
  // freed below. An integer value must never reach MemFree.
  for (int32_t i = 0; i < m_nValues; ++i)
    if (m_pTypes[i] != 0) MemFree(m_pValues[i].pText);
  MemFree(m_pName);
  MemFree(m_pRequirements);
  MemFree(m_pTypes);
  MemFree(m_pValues);
  m_pName = nullptr;
  m_pRequirements = nullptr;
  m_pTypes = nullptr;
  m_pValues = nullptr;
  // Zeroed counts together with null pointers make a second Clear harmless and let the record be
  // filled again.
  m_nRequirements = m_nValues = m_nCapacity = 0;
}

// Drops the old content first, so copying a record onto itself would lose it; operator= tests for
// that before calling.
void CParamRecord::CopyFrom(const CParamRecord& other) {
  Clear();
  m_pName = CopyText(other.m_pName);
  m_nRequirements = other.m_nRequirements;
  m_pRequirements = CopyIds(other.m_pRequirements, other.m_nRequirements);
  // m_nValues is still 0 here, so Reserve copies no old elements. The loop fills slots beyond the
  // count, which is raised only at the end.
  Reserve(other.m_nValues);
  for (int32_t i = 0; i < other.m_nValues; ++i) {
    m_pTypes[i] = other.m_pTypes[i];
    if (m_pTypes[i] != 0)
      m_pValues[i].pText = CopyText(other.m_pValues[i].pText);
    else
      m_pValues[i].nValue = other.m_pValues[i].nValue;
  }
  m_nValues = other.m_nValues;
}

// Only ever grows, and changes the capacity but not m_nValues. Slots from m_nValues up to the
// capacity hold no meaningful value, so nothing may read or free them.
void CParamRecord::Reserve(int32_t count) {
  if (count <= m_nCapacity) return;
  uint8_t* types = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(count)));
  Value* values = static_cast<Value*>(MemAlloc(sizeof(Value) * count));
  if (m_nValues) {
    // Types and values are parallel arrays and move together. The text pointers are copied
    // bitwise, so ownership passes to the new block and the texts are not freed here.
    std::memcpy(types, m_pTypes, static_cast<size_t>(m_nValues));
    std::memcpy(values, m_pValues, sizeof(Value) * m_nValues);
  }
  MemFree(m_pTypes);
  MemFree(m_pValues);
  m_pTypes = types;
  m_pValues = values;
  m_nCapacity = count;
}

// An empty name is stored as null, so BuildParamNameMaps leaves the record out of the map. The
// name map is not updated by a rename.
void CParamRecord::SetName(const char* name) {
  MemFree(m_pName);
  m_pName = (name && *name) ? CopyText(name) : nullptr;
}

void CParamRecord::AddRequirement(ResearchID id) {
  m_pRequirements = AppendId(m_pRequirements, m_nRequirements, id);
  ++m_nRequirements;
}

void CParamRecord::AddInt(int32_t value) {
  // The capacity goes 8, 16, 32 and so on, so a long run of appended values reallocates rarely.
  if (m_nValues == m_nCapacity) Reserve(m_nCapacity < 8 ? 8 : m_nCapacity * 2);
  m_pTypes[m_nValues] = 0;
  m_pValues[m_nValues].nValue = value;
  ++m_nValues;
}

void CParamRecord::AddString(const char* text, uint8_t typeByte) {
  if (m_nValues == m_nCapacity) Reserve(m_nCapacity < 8 ? 8 : m_nCapacity * 2);
  // A type of 0 would mark the slot as an integer and its text would never be freed, so 0 is
  // turned into 1.
  m_pTypes[m_nValues] = typeByte ? typeByte : 1;
  m_pValues[m_nValues].pText = (text && *text) ? CopyText(text) : nullptr;
  ++m_nValues;
}

void CParamRecord::SetString(int32_t i, const char* text) {
  if (i < 0 || i >= m_nValues) return;
  // Only a slot that already held a text owns memory. An integer slot becomes a text slot of type
  // 1, while an existing nonzero type byte is kept.
  if (m_pTypes[i] != 0) MemFree(m_pValues[i].pText);
  else m_pTypes[i] = 1;
  m_pValues[i].pText = (text && *text) ? CopyText(text) : nullptr;
}

// Reserves the exact size at once, so the loop below never reallocates. A record that already has
// count values or more is unchanged.
void CParamRecord::PadValues(int32_t count) {
  Reserve(count);
  while (m_nValues < count) AddInt(0);
}

void CParamRecord::Load(CStream* stream) {
  Clear();
  if (!ParReadText(stream, &m_pName)) return;
  if (!ParReadIdList(stream, &m_nRequirements, &m_pRequirements)) return;
  uint32_t count = 0;
  // Each value takes at least its type byte and 4 bytes.
  if (!ParReadCount(stream, &count, kMaxListCount, 5)) return;
  if (count == 0) return;
  Reserve(static_cast<int32_t>(count));
  uint32_t got = 0;
  // All type bytes come before the first value, in the layout Save writes, so each value's form is
  // known before it is read.
  stream->ReadCount(m_pTypes, count, &got);
  if (got != count) {
    MarkParDamaged(stream);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Counted as read so far, so a failure leaves only owned texts behind.
    m_nValues = static_cast<int32_t>(i);
    if (m_pTypes[i] == 0) {
      if (!ParReadI32(stream, &m_pValues[i].nValue)) return;
    } else {
      // The slot is uninitialised memory, and ParReadText starts by freeing what it points to, so
      // it must be null first.
      m_pValues[i].pText = nullptr;
      bool ok = ParReadText(stream, &m_pValues[i].pText);
      // The text slot is counted before ok is tested: it now holds null or an owned text, and
      // Clear can handle both.
      m_nValues = static_cast<int32_t>(i + 1);
      if (!ok) return;
    }
  }
  m_nValues = static_cast<int32_t>(count);
}

// Field order and widths must match Load: name, requirement count and IDs, value count, the block
// of type bytes, then the values. Three integers and no name or requirements give 4 + 4 + 4 + 3 +
// 12 = 27 bytes.
void CParamRecord::Save(CStream* stream) {
  ParWriteText(stream, m_pName);
  stream->WriteU32(static_cast<uint32_t>(m_nRequirements));
  for (int32_t i = 0; i < m_nRequirements; ++i) stream->WriteU32(static_cast<uint32_t>(m_pRequirements[i]));
  stream->WriteU32(static_cast<uint32_t>(m_nValues));
  if (m_nValues) stream->Write(m_pTypes, static_cast<uint32_t>(m_nValues));
  for (int32_t i = 0; i < m_nValues; ++i) {
    if (m_pTypes[i] == 0)
      stream->WriteU32(static_cast<uint32_t>(m_pValues[i].nValue));
    else
      ParWriteText(stream, m_pValues[i].pText);
  }
}

// ---------------------------------------------------------------------------
// CParamTable

void CParamTable::Clear() {
  // delete[] runs each record's destructor, which frees its texts and lists. Pointers obtained
  // from GetParamRecord into this table end here.
  delete[] m_pRecords;
  m_pRecords = nullptr;
  m_nRecords = 0;
}

// Discards the old records even when count is the same; a count of 0 or less leaves an empty table
// with a null block.
void CParamTable::SetRecordCount(int32_t count) {
  Clear();
  if (count <= 0) return;
  m_pRecords = new CParamRecord[count];
  m_nRecords = count;
}

void CParamTable::CopyFrom(const CParamTable& other) {
  m_nRace = other.m_nRace;
  m_nCategory = other.m_nCategory;
  SetRecordCount(other.m_nRecords);
  // The record assignment is a deep copy, so the two tables share no memory afterwards.
  for (int32_t i = 0; i < m_nRecords; ++i) m_pRecords[i] = other.m_pRecords[i];
}

void CParamTable::Load(CStream* stream) {
  Clear();
  if (!ParReadI32(stream, &m_nRace) || !ParReadI32(stream, &m_nCategory)) return;
  uint32_t count = 0;
  // A record takes at least its name length, requirement and value counts.
  if (!ParReadCount(stream, &count, kMaxRecords, 12)) return;
  SetRecordCount(static_cast<int32_t>(count));
  for (int32_t i = 0; i < m_nRecords; ++i) {
    m_pRecords[i].Load(stream);
    // The record's Load returns nothing, so the stream state is the only sign of failure. The
    // table keeps its full record count, with the unread ones empty, until the caller discards it.
    if (!stream->IsOk()) return;
  }
}

void CParamTable::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(m_nRace));
  stream->WriteU32(static_cast<uint32_t>(m_nCategory));
  stream->WriteU32(static_cast<uint32_t>(m_nRecords));
  for (int32_t i = 0; i < m_nRecords; ++i) m_pRecords[i].Save(stream);
}

// ---------------------------------------------------------------------------
// CResearchRecord

void CResearchRecord::Clear() {
  MemFree(m_pName);
  MemFree(m_pPicture);
  MemFree(m_pPrerequisites);
  m_pName = m_pPicture = nullptr;
  m_pPrerequisites = nullptr;
  m_nPrerequisites = 0;
}

void CResearchRecord::CopyFrom(const CResearchRecord& other) {
  Clear();
  m_nRace = other.m_nRace;
  // The size comes from the member array, so it covers the whole array if its length changes;
  // m_nLayout is copied the same way.
  std::memcpy(m_nCost, other.m_nCost, sizeof(m_nCost));
  m_nTime = other.m_nTime;
  m_nExtra = other.m_nExtra;
  m_nPreview = other.m_nPreview;
  m_nIcon = other.m_nIcon;
  std::memcpy(m_nLayout, other.m_nLayout, sizeof(m_nLayout));
  m_pName = CopyText(other.m_pName);
  m_pPicture = CopyText(other.m_pPicture);
  m_nPrerequisites = other.m_nPrerequisites;
  m_pPrerequisites = CopyIds(other.m_pPrerequisites, other.m_nPrerequisites);
}

void CResearchRecord::SetName(const char* name) {
  MemFree(m_pName);
  m_pName = (name && *name) ? CopyText(name) : nullptr;
}

void CResearchRecord::SetPicture(const char* picture) {
  MemFree(m_pPicture);
  m_pPicture = (picture && *picture) ? CopyText(picture) : nullptr;
}

// The ID is stored as given, with no test for duplicates or for a valid index.
void CResearchRecord::AddPrerequisite(ResearchID id) {
  m_pPrerequisites = AppendId(m_pPrerequisites, m_nPrerequisites, id);
  ++m_nPrerequisites;
}

void CResearchRecord::Load(CStream* stream) {
  Clear();
  if (!ParReadI32(stream, &m_nRace)) return;
  for (int32_t& c : m_nCost)
    if (!ParReadI32(stream, &c)) return;
  if (!ParReadI32(stream, &m_nTime) || !ParReadI32(stream, &m_nExtra)) return;
  if (!ParReadText(stream, &m_pName) || !ParReadText(stream, &m_pPicture)) return;
  if (!ParReadI32(stream, &m_nPreview) || !ParReadI32(stream, &m_nIcon)) return;
  for (int32_t& v : m_nLayout)
    if (!ParReadI32(stream, &v)) return;
  // Being the last field, its result needs no test: a failure has marked the stream, which
  // ParReadArray checks after each element.
  ParReadIdList(stream, &m_nPrerequisites, &m_pPrerequisites);
}

// Writes the same order as Load. A new field has to be added to both, to CopyFrom and to
// kMinResearchBytes.
void CResearchRecord::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(m_nRace));
  for (int32_t c : m_nCost) stream->WriteU32(static_cast<uint32_t>(c));
  stream->WriteU32(static_cast<uint32_t>(m_nTime));
  stream->WriteU32(static_cast<uint32_t>(m_nExtra));
  ParWriteText(stream, m_pName);
  ParWriteText(stream, m_pPicture);
  stream->WriteU32(static_cast<uint32_t>(m_nPreview));
  stream->WriteU32(static_cast<uint32_t>(m_nIcon));
  for (int32_t v : m_nLayout) stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU32(static_cast<uint32_t>(m_nPrerequisites));
  for (int32_t i = 0; i < m_nPrerequisites; ++i) stream->WriteU32(static_cast<uint32_t>(m_pPrerequisites[i]));
}

// ---------------------------------------------------------------------------
// CParamVariant

void CParamVariant::Load(CStream* stream) {
  // Each string is read only if the one before it succeeded, so reading stops at the first
  // failure.
  if (StreamReadString(stream, m_SourceName)) StreamReadString(stream, m_NewName) && StreamReadString(stream, m_ModelFile);
}

void CParamVariant::Save(CStream* stream) {
  StreamWriteString(stream, m_SourceName);
  StreamWriteString(stream, m_NewName);
  StreamWriteString(stream, m_ModelFile);
}

// ---------------------------------------------------------------------------
// CParamFileData

void CParamFileData::Clear() {
  // Empties both arrays but leaves the version and grow-by words, which a successful Read
  // replaces.
  m_Research.SetSize(0, -1, true);
  m_Tables.SetSize(0, -1, true);
}

namespace {

// Reads what Write and WriteParametersState produce: a count, a grow-by word, then the elements. T
// needs a default constructor and Load(CStream*). After a failure the array keeps the elements
// read so far, so the caller has to drop them.
template <class T>
bool ParReadArray(CStream* stream, CArray<T>& array, int32_t* growByWord, uint32_t maximum, uint32_t minBytes) {
  uint32_t count = 0;
  int32_t growBy = 0;
  if (!ParReadCount(stream, &count, maximum, minBytes) || !ParReadI32(stream, &growBy)) return false;
  *growByWord = growBy;
  array.SetSize(0, growBy == -1 ? -1 : growBy, true);
  // Each element is read in place of an appended empty one: the same result
  // as reading a temporary and appending its copy, without the deep copy.
  for (uint32_t i = 0; i < count; ++i) {
    // The array grows by one element at a time, so its size never runs ahead of the data that has
    // arrived.
    int32_t index = array.GetSize();
    array.SetSize(index + 1, -1);
    array[index].Load(stream);
    if (!stream->IsOk()) return false;
  }
  return true;
}

}  // namespace

int CParamFileData::Read(CStream* stream) {
  Clear();
  uint32_t tag = 0, version = 0;
  if (!stream->ReadU32(&tag) || tag != PAR_FILE_TAG) return 0;
  // Only the low 16 bits must match. The high half may differ and is kept in m_nVersion, so Write
  // puts the whole word back.
  if (!stream->ReadU32(&version) || (version & 0xFFFF) != PAR_FILE_VERSION) return 0;
  m_nVersion = version;
  // Count and grow-by are read together: the grow-by word follows the count.
  if (!ParReadArray(stream, m_Tables, &m_nTableGrowBy, kMaxTables, kMinTableBytes) ||
      !ParReadArray(stream, m_Research, &m_nResearchGrowBy, kMaxResearch, kMinResearchBytes)) {
    Clear();
    return 0;
  }
  // The categories are tested after both arrays are in, so an out-of-range one rejects the entire
  // file and not just its table.
  for (const CParamTable& table : m_Tables)
    if (table.m_nCategory < PARAM_CATEGORY_OBJECTS || table.m_nCategory > PARAM_CATEGORY_RACE_INFO) {
      Clear();
      return 0;
    }
  return 1;
}

// Writes the actual array sizes with the stored grow-by words, in the order Read expects: the
// tables first, then the research.
void CParamFileData::Write(CStream* stream) {
  stream->WriteU32(PAR_FILE_TAG);
  stream->WriteU32(m_nVersion);
  stream->WriteU32(static_cast<uint32_t>(m_Tables.GetSize()));
  stream->WriteU32(static_cast<uint32_t>(m_nTableGrowBy));
  for (CParamTable& table : m_Tables) table.Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_Research.GetSize()));
  stream->WriteU32(static_cast<uint32_t>(m_nResearchGrowBy));
  for (CResearchRecord& research : m_Research) research.Save(stream);
}

// ---------------------------------------------------------------------------
// The database

namespace {

// Everything the free functions share. The maps hold IDs and not pointers, so they stay valid when
// the arrays move, but they must be rebuilt when the data is replaced.
struct ParamDatabase {
  CParamFileData data;
  CStringMap recordNames{10};
  CStringMap researchNames{10};
  ParamID specialUpdatesId = 0;
  CString customPath;
  CArray<CParamVariant> variants;
  struct Hooks {
    ParamDatabaseHook onBuilt;
    ParamDatabaseHook onCleared;
  };
  static constexpr int kMaxHooks = 8;
  Hooks hooks[kMaxHooks] = {};
  int hookCount = 0;
};

ParamDatabase& Db() {
  // Created on first use and never deleted, so it does not depend on the order in which static
  // objects are built or destroyed.
  static ParamDatabase* db = new ParamDatabase;
  return *db;
}

void InitParamNameMaps(int32_t recordBuckets, int32_t researchBuckets) {
  ParamDatabase& db = Db();
  // Filled maps are left alone, since setting up the hash table again is meant for empty ones. The
  // counts given here last only until BuildParamNameMaps sizes the cleared maps to the data.
  if (db.recordNames.GetCount() != 0) return;
  db.recordNames.RemoveAll();
  db.researchNames.RemoveAll();
  db.recordNames.InitHashTable(recordBuckets);
  db.researchNames.InitHashTable(researchBuckets);
}

int LoadParametersFile(const char* name) {
  CObjectStream stream(new CFileStream(name, STREAM_READ, 0x10000));
  // The maps are built, and so the onBuilt hooks run, only after a complete read. On failure the
  // data is empty and no hook is called from here.
  if (stream.IsOk() && ReadParametersFile(&stream) == 1) {
    BuildParamNameMaps();
    return 1;
  }
  LogWarning("Parameters file %s could not be loaded", name);
  stream.Close();
  return 0;
}

bool IsGiven(const char* text) { return text && *text; }

}  // namespace

int AddParamDatabaseHooks(ParamDatabaseHook onBuilt, ParamDatabaseHook onCleared) {
  ParamDatabase& db = Db();
  // The duplicate test comes before the capacity test, so registering a known pair again returns 1
  // even when the list is full.
  for (int i = 0; i < db.hookCount; ++i)
    if (db.hooks[i].onBuilt == onBuilt && db.hooks[i].onCleared == onCleared) return 1;
  if (db.hookCount == ParamDatabase::kMaxHooks) return 0;
  db.hooks[db.hookCount++] = {onBuilt, onCleared};
  return 1;
}

void RemoveParamDatabaseHooks(ParamDatabaseHook onBuilt, ParamDatabaseHook onCleared) {
  ParamDatabase& db = Db();
  for (int i = 0; i < db.hookCount; ++i)
    if (db.hooks[i].onBuilt == onBuilt && db.hooks[i].onCleared == onCleared) {
      // Later pairs move down one place, so the remaining hooks still run in the order they were
      // registered.
      for (int k = i; k + 1 < db.hookCount; ++k) db.hooks[k] = db.hooks[k + 1];
      --db.hookCount;
      return;
    }
}

int ReadParametersFile(CStream* stream) {
  if (!Db().data.Read(stream)) return 0;
  // The records are padded before anyone sees them. The name maps are not built here, so a direct
  // caller must run BuildParamNameMaps itself.
  PadParamRecordsToKinds(Db().data);
  return 1;
}

int LoadParameters() {
  InitParamNameMaps(199, 101);
  // Clearing also empties the custom path and the variants, so afterwards
  // ReloadParametersIfChanged sees the standard state.
  ClearParameters();
  return LoadParametersFile(PAR_FILE_NAME);
}

// The path must not point into the stored custom path, because ClearParameters empties that string
// before path is used. A null or empty path still clears the database and returns 0.
int LoadParametersFrom(const char* path) {
  InitParamNameMaps(199, 101);
  ClearParameters();
  if (!IsGiven(path)) return 0;
  // Set after ClearParameters, which would empty it, and before the load, so that the onBuilt
  // hooks already see the new path.
  Db().customPath = path;
  int ok = LoadParametersFile(path);
  if (!ok) Db().customPath = "";
  return ok;
}

void BuildParamNameMaps() {
  ParamDatabase& db = Db();
  CArray<CParamTable>& tables = db.data.m_Tables;
  // About one name a bucket, so look-ups stay short however large the file.
  auto buckets = [](int64_t names, int32_t least) {
    // A quarter is added, the result is held between least and 1 << 22 and then made odd: 1000
    // names give 1250 and so 1251 buckets, while 100 names give 125, raised to 199.
    int64_t n = names + names / 4;
    n = n < least ? least : (n > (1 << 22) ? (1 << 22) : n);
    return static_cast<int32_t>(n | 1);
  };
  int64_t records = 0;
  for (int32_t t = 1; t < tables.GetSize(); ++t) records += tables[t].GetRecordCount();
  if (db.recordNames.GetCount() == 0) db.recordNames.InitHashTable(buckets(records, 199));
  if (db.researchNames.GetCount() == 0) db.researchNames.InitHashTable(buckets(db.data.m_Research.GetSize(), 101));
  // Table 0 is skipped, as its first record would get ID 0, which means none. Record 2 of table 3
  // gets 0x30002. The first record with a name keeps it; later duplicates are reachable by ID
  // only.
  for (int32_t t = 1; t < tables.GetSize(); ++t)
    for (int32_t r = 0; r < tables[t].GetRecordCount(); ++r) {
      const char* name = tables[t].GetRecord(r).GetName();
      uint32_t existing = 0;
      if (name && !db.recordNames.Lookup(name, existing))
        db.recordNames.SetAt(name, (static_cast<uint32_t>(t) << 16) | static_cast<uint32_t>(r));
    }
  CArray<CResearchRecord>& research = db.data.m_Research;
  // Index 0 is the "none" value of ResearchID, so its entry is never mapped; here too the first of
  // equal names wins.
  for (int32_t i = 1; i < research.GetSize(); ++i) {
    const char* name = research[i].GetName();
    uint32_t existing = 0;
    if (name && !db.researchNames.Lookup(name, existing)) db.researchNames.SetAt(name, static_cast<uint32_t>(i));
  }
  // Needs the finished record map, and comes before the hooks so that they can use
  // GetSpecialUpdateLink.
  db.specialUpdatesId = FindParamID(SPECIAL_UPDATES_NAME);
  NoteUnitShareChange();  // the units' prices come from the records
  for (int i = 0; i < db.hookCount; ++i)
    if (db.hooks[i].onBuilt) db.hooks[i].onBuilt();
}

void ClearParameters() {
  ParamDatabase& db = Db();
  db.data.Clear();
  db.recordNames.RemoveAll();
  db.researchNames.RemoveAll();
  NoteUnitShareChange();
  // The records are already gone when onCleared runs, so a hook may drop its saved pointers but
  // must not follow them.
  for (int i = 0; i < db.hookCount; ++i)
    if (db.hooks[i].onCleared) db.hooks[i].onCleared();
  db.customPath = "";
  db.variants.SetSize(0, -1, true);
}

void ReloadParametersIfChanged() {
  // Variants add tables to the loaded data, so they call for a reload just as a custom file does.
  // With neither present the data is kept as it is.
  if (!Db().customPath.IsEmpty() || Db().variants.GetSize() != 0) LoadParameters();
}

ParamID FindParamID(const char* name) {
  uint32_t id = 0;
  if (!name || !Db().recordNames.Lookup(name, id)) return 0;
  return id;
}

ResearchID FindResearchID(const char* name) {
  uint32_t id = 0;
  if (!name || !Db().researchNames.Lookup(name, id)) return 0;
  return static_cast<ResearchID>(id);
}

ParamID GetSpecialUpdatesID() { return Db().specialUpdatesId; }

// k counts records from the start of the special table, whatever record index the special ID
// itself has. A k outside the table gives 0.
int32_t GetSpecialUpdateLink(int32_t k) {
  ParamID special = Db().specialUpdatesId;
  if (special == 0 || k < 0) return 0;
  CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(special)));
  if (!table || k >= table->GetRecordCount()) return 0;
  return table->GetRecord(k).GetInt(RV_CLASS_ID);
}

// The stamp belongs to the standard file even while a custom one is loaded; a file without a GUID
// gives an all-zero one.
GUID GetParametersFileStamp() {
  const GUID* guid = CFileManager::GetFileGuid("%s", PAR_FILE_NAME);
  return guid ? *guid : GUID{};
}

const CString& GetCustomParametersPath() { return Db().customPath; }

CParamTable* GetParamTable(int32_t index) {
  CArray<CParamTable>& tables = Db().data.m_Tables;
  // Index 0 is refused even though the array has such an element, which makes ID 0 resolve to null
  // in GetParamRecord.
  return (index > 0 && index < tables.GetSize()) ? &tables[index] : nullptr;
}

int32_t GetParamTableCount() { return Db().data.m_Tables.GetSize(); }

CParamRecord* GetParamRecord(ParamID id) {
  // The index helpers drop bit 31, so 0x80030002 and 0x30002 both give record 2 of table 3.
  CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
  int32_t r = static_cast<int32_t>(ParamRecordIndex(id));
  return (table && r < table->GetRecordCount()) ? &table->GetRecord(r) : nullptr;
}

CResearchRecord* GetResearchRecord(ResearchID id) {
  CArray<CResearchRecord>& research = Db().data.m_Research;
  return (id > 0 && id < research.GetSize()) ? &research[id] : nullptr;
}

int32_t GetResearchCount() { return Db().data.m_Research.GetSize(); }

const CParamRecord* FindRaceInfoRecord(int32_t race) {
  CArray<CParamTable>& tables = Db().data.m_Tables;
  // A linear search in which a matching table without records is passed over, so a later one can
  // still answer.
  for (int32_t t = 1; t < tables.GetSize(); ++t)
    if (tables[t].m_nCategory == PARAM_CATEGORY_RACE_INFO && tables[t].m_nRace == race &&
        tables[t].GetRecordCount() > 0)
      return &tables[t].GetRecord(0);
  return nullptr;
}

int32_t GetParamVariantCount() { return Db().variants.GetSize(); }

ParamID AddParamRecordCopy(ParamID id, const char* newName) {
  CParamRecord* source = GetParamRecord(id);  // lives in its table's block: stays put
  if (!source) return 0;
  CArray<CParamTable>& tables = Db().data.m_Tables;
  // An ID has 15 bits for the table index, so 0x7FFF is the last usable one; a further table would
  // reach bit 31, which look-ups drop.
  if (tables.GetSize() >= static_cast<int32_t>(kMaxTables)) return 0;
  CParamTable* sourceTable = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
  CParamTable table;
  // sourceTable points into the array that Add extends below, so it is used only before that call.
  table.m_nRace = sourceTable->m_nRace;
  table.m_nCategory = sourceTable->m_nCategory;
  table.SetRecordCount(1);
  table.GetRecord(0) = *source;
  table.GetRecord(0).SetName(newName);
  int32_t index = tables.Add(table);
  // The copy is record 0 of its own new table: appended at index 40, it gets ID 0x280000.
  ParamID newId = static_cast<uint32_t>(index) << 16;
  // Whether the name is already taken is not tested here; CloneParamRecord does that before it
  // calls.
  if (IsGiven(newName)) Db().recordNames.SetAt(newName, newId);
  return newId;
}

void CloneParamRecord(const char* sourceName, const char* newName, const char* modelFile) {
  if (!IsGiven(sourceName) || !IsGiven(newName) || !IsGiven(modelFile)) return;
  ParamID source = FindParamID(sourceName);
  // An unknown source or a name already in use makes this a no-op, so replaying the same variant
  // twice adds one record only.
  if (source == 0 || FindParamID(newName) != 0) return;
  int32_t category = GetParamTable(static_cast<int32_t>(ParamTableIndex(source)))->m_nCategory;
  ParamID newId = AddParamRecordCopy(source, newName);
  // Value 1 receives the model file for object tables only; records of other categories are copied
  // with just the new name.
  if (newId != 0 && category == PARAM_CATEGORY_OBJECTS) GetParamRecord(newId)->SetString(1, modelFile);
}

void AddParamVariant(const char* sourceName, const char* newName, const char* modelFile) {
  if (!IsGiven(sourceName) || !IsGiven(newName) || !IsGiven(modelFile) || FindParamID(newName) != 0) return;
  CParamVariant variant;
  variant.m_SourceName = sourceName;
  variant.m_NewName = newName;
  variant.m_ModelFile = modelFile;
  // The list entry is what WriteParametersState saves; the clone below changes only the loaded
  // tables, which the next clear empties.
  Db().variants.Add(variant);
  CloneParamRecord(sourceName, newName, modelFile);
}

// ---------------------------------------------------------------------------
// Saved games

void WriteParamID(CStream* stream, ParamID id) {
  const CParamRecord* record = nullptr;
  if (id != 0) {
    CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
    if (table && table->GetRecordCount() > 0) {
      int32_t r = static_cast<int32_t>(ParamRecordIndex(id));
      // An outdated record index saves the table's base record.
      record = &table->GetRecord(r < table->GetRecordCount() ? r : 0);
    }
  }
  // A zero word is also what an empty text looks like, so ReadParamID gets no name and returns 0.
  if (!record) {
    stream->WriteU32(0);
    return;
  }
  ParWriteText(stream, record->GetName());
}

namespace {

// A saved name and its value in a name map; 0 for none, unknown or unreadable.
uint32_t ReadSavedName(CStream* stream, const CStringMap& map) {
  char* name = nullptr;
  // A failed read and an absent name both give 0; only the stream state tells them apart, which
  // ReadSavedIdArray relies on.
  if (!ParReadText(stream, &name) || !name) return 0;
  uint32_t id = 0;
  map.Lookup(name, id);
  MemFree(name);
  return id;
}

}  // namespace

ParamID ReadParamID(CStream* stream) { return ReadSavedName(stream, Db().recordNames); }

void WriteResearchID(CStream* stream, ResearchID id) {
  CResearchRecord* research = GetResearchRecord(id);
  // An unknown ID is written as an absent name and comes back as 0. Since the name is saved and
  // not the index, the ID read back may differ from the one written.
  ParWriteText(stream, research ? research->GetName() : nullptr);
}

ResearchID ReadResearchID(CStream* stream) {
  return static_cast<ResearchID>(ReadSavedName(stream, Db().researchNames));
}

// Keeps one entry per element, with an absent name for an ID that has no record, so positions
// survive the round trip.
void WriteParamIDArray(CStream* stream, const CArray<uint32_t>& ids) {
  stream->WriteU32(static_cast<uint32_t>(ids.GetSize()));
  for (uint32_t id : ids) WriteParamID(stream, id);
}

namespace {

// The count, then one saved name per element. The array grows in chunks as
// the names arrive (a compressed save cannot say how much is left), so a
// damaged count never allocates ahead of the data; a failed read leaves the
// array empty.
template <class T>
void ReadSavedIdArray(CStream* stream, CArray<T>& ids, uint32_t maximum, T (*readOne)(CStream*)) {
  uint32_t count = 0;
  if (!ParReadCount(stream, &count, maximum, 4)) return;
  ids.SetSize(0, -1, true);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    // Reached whenever the filled part is used up: a count of 2500 grows the array to 1024, then
    // 2048, then 2500.
    if (index == ids.GetSize())
      ids.SetSize(index + static_cast<int32_t>(std::min<uint32_t>(count - i, kIdArrayChunk)), -1, true);
    ids[index] = readOne(stream);
    if (!stream->IsOk()) {
      ids.SetSize(0, -1, true);
      return;
    }
  }
}

}  // namespace

void ReadParamIDArray(CStream* stream, CArray<uint32_t>& ids) {
  // The limit is 0x10000 * 0x8000 = 0x80000000, which still fits the unsigned 32-bit maximum.
  ReadSavedIdArray<uint32_t>(stream, ids, kMaxRecords * kMaxTables, ReadParamID);
}

void WriteResearchIDArray(CStream* stream, const CArray<int32_t>& ids) {
  stream->WriteU32(static_cast<uint32_t>(ids.GetSize()));
  for (int32_t id : ids) WriteResearchID(stream, id);
}

void ReadResearchIDArray(CStream* stream, CArray<int32_t>& ids) {
  ReadSavedIdArray<int32_t>(stream, ids, kMaxResearch, ReadResearchID);
}

// The order is path, variant count, grow-by word, variants, as ReadParametersState takes it
// through StreamReadString and ParReadArray.
void WriteParametersState(CStream* stream) {
  StreamWriteString(stream, Db().customPath);
  CArray<CParamVariant>& variants = Db().variants;
  stream->WriteU32(static_cast<uint32_t>(variants.GetSize()));
  stream->WriteU32(static_cast<uint32_t>(variants.GetGrowBy()));
  for (CParamVariant& v : variants) v.Save(stream);
}

void ReadParametersState(CStream* stream) {
  if (!stream->IsVersionAtLeast(kVersion24)) return;
  CString path;
  if (!StreamReadString(stream, path)) return;
  // Read into a local array, because LoadParametersFrom clears the shared list. It also means that
  // a damaged block returns before the database is touched.
  CArray<CParamVariant> variants;
  int32_t growBy = 0;
  // A variant takes at least its three string lengths.
  if (!ParReadArray(stream, variants, &growBy, kMaxListCount, 12)) return;
  if (!path.IsEmpty()) {
    // A saved path names a data file: never an absolute path or one that
    // leaves the data tree.
    if (CFileManager::IsSafeOutputName(path.c_str()) && CFileManager::GetFileTime("%s", path.c_str()) != 0)
      LoadParametersFrom(path.c_str());
    else
      LogWarning("Saved parameters file %s is not available", path.c_str());
  }
  // Comes after the load, which empties the variant list and replaces the tables. CloneParamRecord
  // then works on the new tables without adding to the list being walked, as AddParamVariant
  // would.
  Db().variants = variants;
  for (CParamVariant& v : Db().variants)
    CloneParamRecord(v.m_SourceName.c_str(), v.m_NewName.c_str(), v.m_ModelFile.c_str());
}
