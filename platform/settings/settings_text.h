// Text form of one settings tree (internal to platform/settings).
//
//   ; comment
//   [Software\Maker\Game\Console]
//   "History"="a;b"
//   "Size"=dword:00000032
//   "Blob"=hex:00,01,ff
//   "Other"=hex(7):61,00,00
//
// Texts and names escape "\\", "\"" and any byte outside 0x20..0x7e as \xHH.
// A text value is stored with one terminating zero, which the file leaves out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SettingsValue {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct SettingsNode {
  std::string name;
  std::vector<SettingsValue> values;
  std::vector<std::unique_ptr<SettingsNode>> children;

  SettingsNode* FindChild(const std::string& childName) const;
  SettingsNode* AddChild(const std::string& childName);
  SettingsValue* FindValue(const std::string& valueName);
};

bool SettingsNamesEqual(const std::string& a, const std::string& b);

// Bounds of a key path: names below the root, and bytes of the names joined
// with "\". Deeper or longer paths are refused, so no tree is deeper.
constexpr size_t kSettingsMaxDepth = 512;
constexpr size_t kSettingsMaxPathLength = 4096;
bool SettingsPathFits(const std::vector<std::string>& pieces);

// Splits a key path at "\" (empty pieces dropped); false when a piece holds a
// control character or the path does not fit the bounds.
bool SettingsSplitPath(const char* path, std::vector<std::string>* pieces);

// Reads the text into root. Every damaged line is passed to report as
// "<fileName>:<line>: <reason>" and skipped. Returns the number of damaged lines.
int SettingsParseText(const std::string& text, SettingsNode* root, const std::string& fileName,
                      void (*report)(const char* line));
std::string SettingsFormatText(const SettingsNode& root);
