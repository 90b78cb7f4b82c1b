/*
 * Keeps the front end's pages as rows in one shared vector and opens a page from its row. Lookups
 * and handler changes first make sure the standard rows are registered, then take the first row
 * with the template id. Opening a page finds its row, works out the background name, creates the
 * window, loads the template and opens it with the row's procedure.
 */
#include "ui/screen_registry.h"

#include "engine/Misc/codepage.h"
#include "platform/resources/resource_pack.h"

namespace screen_registry_cpp {

// Created on first use: registrations run from static objects of any file.
std::vector<CScreenEntry>& Rows() {
  static std::vector<CScreenEntry> rows;
  return rows;
}

}  // namespace screen_registry_cpp

using namespace screen_registry_cpp;

void RegisterScreenProc(InterfaceCallback proc, int32_t templateId, int32_t backgroundStringId, int32_t flag) {
  Rows().push_back(CScreenEntry{proc, nullptr, templateId, backgroundStringId, flag});
}

void RegisterScreenClass(ScreenCreator creator, int32_t templateId, int32_t backgroundStringId, int32_t flag) {
  Rows().push_back(CScreenEntry{nullptr, creator, templateId, backgroundStringId, flag});
}

// Replaces both handlers, so a null argument clears that one. Returns 0 when no row has the id.
int32_t SetScreenHandlers(int32_t templateId, InterfaceCallback proc, ScreenCreator creator) {
  RegisterStandardScreens();
  for (CScreenEntry& e : Rows())
    if (e.templateId == templateId) {
      e.proc = proc;
      e.creator = creator;
      return 1;
    }
  return 0;
}

// The pointer leads into the shared vector, so a later registration can make it invalid.
const CScreenEntry* FindScreenEntry(int32_t templateId) {
  RegisterStandardScreens();
  for (const CScreenEntry& e : Rows())
    if (e.templateId == templateId) return &e;
  return nullptr;
}

const std::vector<CScreenEntry>& GetScreenEntries() {
  RegisterStandardScreens();
  return Rows();
}

int32_t GetScreenBackgroundName(const CScreenEntry& entry, int32_t menuSceneRunning, CString* name) {
  if (entry.backgroundStringId < 0 || (menuSceneRunning && entry.flag != 1)) return 0;
  std::u16string text;
  if (!Resources_LoadString(uint32_t(entry.backgroundStringId), &text)) return 0;
  std::string narrow;
  // A character the code page lacks becomes '?', so the name keeps its length.
  for (char16_t c : text) {
    const int b = WideToCodePage(c);
    narrow.push_back(char(b < 0 ? '?' : b));
  }
  *name = narrow.c_str();
  return 1;
}

CInterfaceWindow* OpenScreenPage(int32_t templateId, int32_t menuSceneRunning) {
  const CScreenEntry* entry = FindScreenEntry(templateId);
  if (!entry) return nullptr;
  CString background;
  GetScreenBackgroundName(*entry, menuSceneRunning, &background);
  CInterfaceWindow* page = entry->creator ? entry->creator() : new CInterfaceWindow;
  if (!page) return nullptr;
  // On failure the creation reference is given back here, and the caller gets null.
  if (!page->LoadTemplate(templateId, nullptr, 0, 0, background.c_str()) || !page->Open(entry->proc, 0, 0, 0)) {
    page->Release();
    return nullptr;
  }
  page->Release();  // the window manager holds it
  return page;
}
