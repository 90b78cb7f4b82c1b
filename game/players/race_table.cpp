/*
 * Keeps a sparse list indexed by race number, whose entries are null or borrow a record from the
 * parameter database. BuildRaceTable must run before the lookups, and the list has to be cleared
 * or rebuilt when those records go away, because GetRaceRecord hands out the raw pointers. Value
 * and name lookups pass through GetRaceRecord, which turns an out-of-range race into null.
 */
#include "game/players/race_table.h"

#include <vector>

namespace race_table {

std::vector<const CParamRecord*>& Table() {
  static std::vector<const CParamRecord*> table;
  return table;
}

CWString Translated(const char* prefix, int32_t race) {
  CWString out;
  const CParamRecord* record = GetRaceRecord(race);
  if (!record || !record->GetName()) return out;
  CString key(prefix);
  key += record->GetName();
  Translate(out, key.c_str());
  return out;
}

}  // namespace race_table

void BuildRaceTable() {
  std::vector<const CParamRecord*>& table = race_table::Table();
  table.clear();
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    CParamTable* p = GetParamTable(t);
    if (!p || p->m_nCategory != PARAM_CATEGORY_RACE_INFO || p->GetRecordCount() < 1) continue;
    int32_t race = p->m_nRace;
    if (race < 0 || race > 0xFFFF) continue;  // a damaged race number names no entry
    // Gaps stay null: with only races 1 and 4 the table grows to five entries, and 0, 2 and 3 are
    // null.
    if (race >= static_cast<int32_t>(table.size())) table.resize(static_cast<size_t>(race) + 1, nullptr);
    table[static_cast<size_t>(race)] = &p->GetRecord(0);
  }
}

void ClearRaceTable() { race_table::Table().clear(); }

// This is the highest race number plus one, not the number of records, so callers still test each
// entry for null.
int32_t GetRaceCount() { return static_cast<int32_t>(race_table::Table().size()); }

const CParamRecord* GetRaceRecord(int32_t race) {
  const std::vector<const CParamRecord*>& table = race_table::Table();
  return race >= 0 && race < static_cast<int32_t>(table.size()) ? table[static_cast<size_t>(race)] : nullptr;
}

int32_t GetRaceValue(int32_t race, int32_t value) {
  const CParamRecord* record = GetRaceRecord(race);
  return record ? record->GetInt(value) : 0;
}

int32_t GetFirstRace() {
  for (int32_t r = 0; r < GetRaceCount(); ++r)
    if (GetRaceRecord(r)) return r;
  return -1;
}

CWString GetRaceName(int32_t race) { return race_table::Translated("translateRace", race); }
CWString GetRaceFullName(int32_t race) { return race_table::Translated("translateRaceFull", race); }

CString GetRaceNameKey(int32_t race) {
  const CParamRecord* record = GetRaceRecord(race);
  if (!record || !record->GetName()) return CString();
  CString key("translateRace");
  key += record->GetName();
  return key;
}
