// The demo parameters' readable source (data/parameters/demo_par.txt) for
// program runs that add records of their own: a record's value lines, a
// copy of them with some values set, and the source with added tables
// before its research block.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace demo_parameters {

// The source's lines.
inline std::vector<std::string> Lines() {
  const std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/parameters/demo_par.txt");
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value lines of a record.
inline std::vector<std::string> RecordValues(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<std::string> values;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "record \"" + name + "\"")
      for (size_t j = i + 1; j < lines.size() && lines[j] != "end"; ++j) values.push_back(lines[j]);
  return values;
}

// A record of those values with some set ("str \"x.std\"", "int 0x4"); an
// index past the values is left out.
inline std::string Record(const std::string& name, std::vector<std::string> values,
                          const std::map<size_t, std::string>& set) {
  for (const auto& [i, v] : set)
    if (i < values.size()) values[i] = "  " + v;
  std::string text = "record \"" + name + "\"\n";
  for (const std::string& v : values) text += v + "\n";
  return text + "end\n";
}

// The source with the added text before its research block; empty when it
// has none.
inline std::string WithBeforeResearch(const std::vector<std::string>& lines, const std::string& added) {
  std::string out;
  bool done = false;
  for (const std::string& line : lines) {
    if (!done && line.rfind("research ", 0) == 0) {
      out += added;
      done = true;
    }
    out += line + "\n";
  }
  return done ? out : "";
}

// The source with values of named records set (record name, value index,
// "int 0x4"); lines of other records stay as they are.
inline std::string WithValues(const std::vector<std::string>& lines,
                              const std::map<std::string, std::map<size_t, std::string>>& set) {
  std::string out;
  const std::map<size_t, std::string>* values = nullptr;
  size_t index = 0;
  for (const std::string& line : lines) {
    if (line == "end") values = nullptr;
    if (values) {
      const auto it = values->find(index++);
      out += (it == values->end() ? line : "  " + it->second) + "\n";
      continue;
    }
    out += line + "\n";
    if (line.rfind("record \"", 0) == 0 && line.size() > 9)
      if (const auto it = set.find(line.substr(8, line.size() - 9)); it != set.end()) values = &it->second, index = 0;
  }
  return out;
}

// Builds the parameters of `text` into the data tree at `root` (with the
// par tool); false when the tool failed.
inline bool BuildInto(const std::string& root, const std::string& text) {
  const std::string source = ztest::WriteTextFile("demo_par_changed.txt", text);
  return ztest::RunCommand(ztest::ToolPath("par") + " build " + source + " " + root +
                           "/data/Parameters/Zendar4410.par") == 0;
}

}  // namespace demo_parameters
