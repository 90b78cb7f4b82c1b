// The screen registry of the front end: full-screen pages opened by dialog
// template id, each with its message procedure or creator, the string id of
// its background link name and whether the background shows while the menu
// background scene runs. The rows are registered at static start-up
// (ui/screen_registrations.cpp); the front end attaches its handlers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "ui/window.h"

typedef CInterfaceWindow* (*ScreenCreator)();

struct CScreenEntry {
  InterfaceCallback proc;
  ScreenCreator creator;
  int32_t templateId;
  int32_t backgroundStringId;  // -1: none
  int32_t flag;                // 1: the background loads even while the menu scene runs
};

void RegisterScreenProc(InterfaceCallback proc, int32_t templateId, int32_t backgroundStringId, int32_t flag);
void RegisterScreenClass(ScreenCreator creator, int32_t templateId, int32_t backgroundStringId, int32_t flag);
// Fills the handlers of the first row of a template (the front end's screens).
int32_t SetScreenHandlers(int32_t templateId, InterfaceCallback proc, ScreenCreator creator);
// The standard rows (ui/screen_registrations.cpp); lookups call it first.
void RegisterStandardScreens();
// The first row of a template id (registration order), or null.
const CScreenEntry* FindScreenEntry(int32_t templateId);
const std::vector<CScreenEntry>& GetScreenEntries();

// The background link name a page of the row loads now: none without a
// string, and none while the menu scene runs unless the row's flag is 1.
int32_t GetScreenBackgroundName(const CScreenEntry& entry, int32_t menuSceneRunning, CString* name);
// Builds the row's page from its template with that background (plain window
// with the row's procedure, or the creator's object) and opens it; null when
// there is no row or the template cannot be built.
CInterfaceWindow* OpenScreenPage(int32_t templateId, int32_t menuSceneRunning);
