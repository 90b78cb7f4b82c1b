// The game-parameter database: record tables and the research table read
// from "Parameters\Zendar4410.par", the name maps that turn names into
// ParamID and ResearchID, the IDs' saved form (names, so saves survive a
// reordered file), and the mission-time variants saves carry.
#pragma once

#include <cstdint>

#include "engine/Misc/containers.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"

class CStream;

// Bits 16..30 table index, bits 0..15 record index; bit 31 is ignored.
typedef uint32_t ParamID;
// Index into the research table, 1..count-1; 0 is none.
typedef int32_t ResearchID;

const uint32_t PAR_FILE_TAG = 0x00524150;  // "PAR\0"
const uint32_t PAR_FILE_VERSION = 0x0500;  // low 16 bits of the version word
const char* const PAR_FILE_NAME = "Parameters\\Zendar4410.par";
const char* const SPECIAL_UPDATES_NAME = "__SPECIAL_UPDATES_FIRST__";

// Table categories.
enum : int32_t {
  PARAM_CATEGORY_OBJECTS = 0,
  PARAM_CATEGORY_PACKS = 1,
  PARAM_CATEGORY_SPECIAL_LINKS = 2,
  PARAM_CATEGORY_RACE_INFO = 3,
};

inline uint32_t ParamTableIndex(ParamID id) { return (id >> 16) & 0x7FFF; }
inline uint32_t ParamRecordIndex(ParamID id) { return id & 0xFFFF; }

// One record: a name, the research it needs and a flat list of typed values
// (type byte 0 an integer, anything else a text). Copies are deep.
class CParamRecord : public CSerializable {
 public:
  CParamRecord() {}
  CParamRecord(const CParamRecord& other) : CSerializable() { CopyFrom(other); }
  CParamRecord& operator=(const CParamRecord& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ~CParamRecord() override { Clear(); }

  // A count or length past what the stream holds sets the stream's error.
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  const char* GetName() const { return m_pName; }
  void SetName(const char* name);
  int32_t GetRequirementCount() const { return m_nRequirements; }
  ResearchID GetRequirement(int32_t i) const { return m_pRequirements[i]; }
  void AddRequirement(ResearchID id);

  int32_t GetValueCount() const { return m_nValues; }
  uint8_t GetType(int32_t i) const { return m_pTypes[i]; }
  bool IsString(int32_t i) const { return i >= 0 && i < m_nValues && m_pTypes[i] != 0; }
  // Integer value i; 0 outside the record or for a text value.
  int32_t GetInt(int32_t i) const {
    return (i >= 0 && i < m_nValues && m_pTypes[i] == 0) ? m_pValues[i].nValue : 0;
  }
  // Text value i; null outside the record, for an integer or an absent text.
  const char* GetString(int32_t i) const {
    return (i >= 0 && i < m_nValues && m_pTypes[i] != 0) ? m_pValues[i].pText : nullptr;
  }
  void AddInt(int32_t value);
  // typeByte: any nonzero value marks a text.
  void AddString(const char* text, uint8_t typeByte = 1);
  void SetString(int32_t i, const char* text);
  // Appends integer 0 values up to count.
  void PadValues(int32_t count);

 private:
  union Value {
    int32_t nValue;
    char* pText;
  };
  void Clear();
  void CopyFrom(const CParamRecord& other);
  void Reserve(int32_t count);

  char* m_pName = nullptr;
  int32_t m_nRequirements = 0;
  ResearchID* m_pRequirements = nullptr;
  int32_t m_nValues = 0;
  int32_t m_nCapacity = 0;
  uint8_t* m_pTypes = nullptr;
  Value* m_pValues = nullptr;
};

// A table: the successive versions of one object kind, or data records.
class CParamTable : public CSerializable {
 public:
  CParamTable() {}
  CParamTable(const CParamTable& other) : CSerializable() { CopyFrom(other); }
  CParamTable& operator=(const CParamTable& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ~CParamTable() override { Clear(); }

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  int32_t m_nRace = 0;
  int32_t m_nCategory = 0;
  int32_t GetRecordCount() const { return m_nRecords; }
  CParamRecord& GetRecord(int32_t i) { return m_pRecords[i]; }
  const CParamRecord& GetRecord(int32_t i) const { return m_pRecords[i]; }
  // Replaces the records by count empty ones.
  void SetRecordCount(int32_t count);

 private:
  void Clear();
  void CopyFrom(const CParamTable& other);

  int32_t m_nRecords = 0;
  CParamRecord* m_pRecords = nullptr;  // one block per table: never moves
};

class CResearchRecord : public CSerializable {
 public:
  CResearchRecord() {}
  CResearchRecord(const CResearchRecord& other) : CSerializable() { CopyFrom(other); }
  CResearchRecord& operator=(const CResearchRecord& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ~CResearchRecord() override { Clear(); }

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;

  const char* GetName() const { return m_pName; }
  const char* GetPicture() const { return m_pPicture; }
  void SetName(const char* name);
  void SetPicture(const char* picture);
  int32_t GetPrerequisiteCount() const { return m_nPrerequisites; }
  ResearchID GetPrerequisite(int32_t i) const { return m_pPrerequisites[i]; }
  void AddPrerequisite(ResearchID id);

  int32_t m_nRace = 0;
  int32_t m_nCost[3] = {};
  int32_t m_nTime = 0;
  int32_t m_nExtra = 0;
  int32_t m_nPreview = 0;
  int32_t m_nIcon = 0;
  int32_t m_nLayout[6] = {};

 private:
  void Clear();
  void CopyFrom(const CResearchRecord& other);

  char* m_pName = nullptr;
  char* m_pPicture = nullptr;
  int32_t m_nPrerequisites = 0;
  ResearchID* m_pPrerequisites = nullptr;
};

class CParamVariant : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  CString m_SourceName;
  CString m_NewName;
  CString m_ModelFile;
};

// The file's content: version word, both arrays with the grow-by words as
// read (so a rewrite gives the same bytes).
class CParamFileData {
 public:
  // Tag, version and both arrays; 0 for a wrong tag or version, or damaged
  // data (counts or lengths past the end, unknown table categories).
  int Read(CStream* stream);
  void Write(CStream* stream);
  void Clear();

  uint32_t m_nVersion = PAR_FILE_VERSION;
  int32_t m_nTableGrowBy = 0;
  int32_t m_nResearchGrowBy = 0;
  CArray<CParamTable> m_Tables;
  CArray<CResearchRecord> m_Research;
};

// --- loading and clearing --------------------------------------------------
int LoadParameters();
int LoadParametersFrom(const char* path);
int ReadParametersFile(CStream* stream);
void BuildParamNameMaps();
void ClearParameters();
void ReloadParametersIfChanged();

// Set-ups that depend on the database (race information, object visuals):
// onBuilt runs after every build of the name maps, onCleared on every clear
// (so a failed load leaves no pointers into cleared records). Either may be
// null; up to 8 pairs, each registered once. 0 when the list is full.
typedef void (*ParamDatabaseHook)();
int AddParamDatabaseHooks(ParamDatabaseHook onBuilt, ParamDatabaseHook onCleared);
void RemoveParamDatabaseHooks(ParamDatabaseHook onBuilt, ParamDatabaseHook onCleared);

// --- look-ups ----------------------------------------------------------------
ParamID FindParamID(const char* name);
ResearchID FindResearchID(const char* name);
int32_t GetSpecialUpdateLink(int32_t k);
ParamID GetSpecialUpdatesID();
GUID GetParametersFileStamp();
const CString& GetCustomParametersPath();

// The record of an ID (bit 31 ignored); null for 0 or an ID outside the
// tables.
CParamRecord* GetParamRecord(ParamID id);
CParamTable* GetParamTable(int32_t index);
int32_t GetParamTableCount();
CResearchRecord* GetResearchRecord(ResearchID id);
int32_t GetResearchCount();
// Record 0 of the first race-information table (category 3) of a race: the
// values the race list collects. Null when the race has none.
const CParamRecord* FindRaceInfoRecord(int32_t race);
inline int32_t GetParamInt(ParamID id, int32_t i) {
  CParamRecord* r = GetParamRecord(id);
  return r ? r->GetInt(i) : 0;
}
inline const char* GetParamString(ParamID id, int32_t i) {
  CParamRecord* r = GetParamRecord(id);
  return r ? r->GetString(i) : nullptr;
}

// --- variants ----------------------------------------------------------------
void AddParamVariant(const char* sourceName, const char* newName, const char* modelFile);
void CloneParamRecord(const char* sourceName, const char* newName, const char* modelFile);
ParamID AddParamRecordCopy(ParamID id, const char* newName);
int32_t GetParamVariantCount();

// --- saved games -------------------------------------------------------------
void WriteParamID(CStream* stream, ParamID id);
ParamID ReadParamID(CStream* stream);
void WriteParamIDArray(CStream* stream, const CArray<uint32_t>& ids);
void ReadParamIDArray(CStream* stream, CArray<uint32_t>& ids);
void WriteResearchID(CStream* stream, ResearchID id);
ResearchID ReadResearchID(CStream* stream);
void WriteResearchIDArray(CStream* stream, const CArray<int32_t>& ids);
void ReadResearchIDArray(CStream* stream, CArray<int32_t>& ids);
void WriteParametersState(CStream* stream);
void ReadParametersState(CStream* stream);
