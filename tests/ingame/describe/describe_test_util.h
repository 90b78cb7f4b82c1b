// Fixtures of the description-text tests: one language table with short
// texts for every key the texts use, parameter files built with the
// database's own writer, and the local player's view.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/language.h"
#include "game/objects/param_database.h"
#include "ingame/describe/describe_view.h"
#include "tests/support/test_support.h"

namespace describetest {

// Installs the language table of the tests once per process.
void UseTestLanguage();

// Adds or replaces one key of the installed table.
void SetTranslation(const char* key, const char16_t* text);

struct Rec {
  std::string name;
  std::map<int32_t, int32_t> values;  // index -> value; gaps are 0
  std::vector<ResearchID> requires_ = {};
  std::map<int32_t, std::string> texts = {};  // index -> text value
};
struct Table {
  std::vector<Rec> records;
};
struct Research {
  std::string name;
  std::vector<ResearchID> prerequisites = {};
  std::string picture = {};
};

// Loads the tables (IDs (t + 1) << 16 | r) and researches (IDs from 1).
void LoadParams(const std::vector<Table>& tables, const std::vector<Research>& research = {});
inline ParamID Id(int32_t table, int32_t record) {
  return (static_cast<ParamID>(table + 1) << 16) | static_cast<ParamID>(record);
}

// Sets a view for the test's life; the running game is read again after.
struct ScopedView {
  explicit ScopedView(const DescribeView& view) { SetDescribeView(&view); }
  ~ScopedView() { SetDescribeView(nullptr); }
};

inline std::string Narrow(const CWString& text) { return text.ToNarrow().c_str(); }

}  // namespace describetest
