// "ic_listtexts NAME": the items of the build panel's open lists whose
// tooltip starts with NAME written to the debug log with their index, their
// tooltip and their description (line breaks as " | "), one line per list
// that holds one.
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "ingame/build/build_panels.h"

namespace {

std::string Flat(const CWString& text) {
  std::string out = text.ToNarrow().c_str();
  for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at)) out.replace(at, 1, " | ");
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at)) out.erase(at, 1);
  return out;
}

int32_t ListTexts(const char* name) {
  const std::string wanted = name ? name : "";
  for (CBuildListPanel* list : {GetFirstList(), GetSecondList()}) {
    if (!list) continue;
    std::string line;
    for (int32_t i = 0; i < list->GetItemCount(); ++i) {
      CWString tooltip, description;
      list->GetItemTexts(i, &tooltip, &description);
      const std::string text = Flat(tooltip);
      if (text.compare(0, wanted.size(), wanted) != 0) continue;
      line += " [" + std::to_string(i) + ": " + text + " / " + Flat(description) + "]";
    }
    if (!line.empty()) LogWarning("ic_listtexts: window %d,%s", list->GetWindowKind(), line.c_str());
  }
  return 1;
}

struct Items {
  Items() {
    CConsoleItemDesc().BuildCmdIntString("ic_listtexts", ListTexts).SetHelp("ic_listtexts NAME: logs the open build lists' items named so.").Register();
  }
} g_items;

}  // namespace
