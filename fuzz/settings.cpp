// The settings file's text, then the text written back from what was read.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/settings/settings_text.h"

namespace {
void IgnoreLine(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  SettingsNode root;
  SettingsParseText(text, &root, "input.ini", IgnoreLine);
  SettingsNode again;
  SettingsParseText(SettingsFormatText(root), &again, "again.ini", IgnoreLine);
  return 0;
}
