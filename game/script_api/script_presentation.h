// What the world and player natives show the player at this machine: the
// game camera, cut-scene lengths, message lines, briefings, the selection,
// interface panels, script sounds and music. The view, interface and sound
// layers fill these at start-up (Main/script_wiring.cpp); a native whose
// hook is empty reports itself once and does nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

class CRefObject;

struct ScriptBriefingPage {
  ParamID mesh = 0;
  CWString first, second;
  CString text;
};

struct ScriptViewHooks {
  // --- camera: positions in cells, angles in radians
  void (*cameraSetView)(float x, float y, float z, float heading, float pitch) = nullptr;
  // A glide over ticks; a negative value keeps that part of the view.
  void (*cameraGlide)(int32_t ticks, float x, float y, float z, float heading, float pitch, int32_t flag) = nullptr;
  bool (*cameraGetView)(float* x, float* y, float* z, float* heading, float* pitch) = nullptr;
  int32_t (*cameraLocked)() = nullptr;
  void (*cameraEndFollow)() = nullptr;
  // Length of a camera track in ticks, 0 when there is none.
  int32_t (*cameraTrackLength)(const char* name) = nullptr;
  int32_t (*isScreenFadedOut)() = nullptr;
  void (*setFirstPerson)(int32_t on, int32_t a, int32_t value) = nullptr;
  int32_t (*isFirstPerson)() = nullptr;
  // --- texts: line 1..3 of the message window
  void (*setMessageLine)(int32_t line, const CWString& text, int32_t time, int32_t fade) = nullptr;
  void (*playBriefing)(int32_t second, ParamID mesh, const CWString& text, const CString& string,
                       int32_t first) = nullptr;
  void (*openBriefingDialog)(int32_t second, const std::vector<ScriptBriefingPage>& pages, int32_t first) = nullptr;
  // --- selection and interface
  void (*clearSelection)() = nullptr;
  int32_t (*selectionCount)() = nullptr;
  CRefObject* (*selectedObject)(int32_t index) = nullptr;
  // One of the local player's objects selected or deselected; put into
  // control group 0..9, or taken out of its group (group -1).
  void (*selectObject)(CRefObject* object, int32_t select) = nullptr;
  void (*setControlGroup)(CRefObject* object, int32_t group) = nullptr;
  // A network game, or one continued alone: selections are not scripted.
  int32_t (*isNetworkGame)() = nullptr;
  // which: 0 command panel, 1 object panel, 2 build list.
  int32_t (*panelShown)(int32_t which) = nullptr;
  // panel: 0 command buttons, 1 buttons of the main interface.
  void (*markButton)(int32_t panel, int32_t key, int32_t on) = nullptr;
  void (*showLoadGameDialog)() = nullptr;
  void (*showStatisticsDialog)(int32_t value) = nullptr;
  void (*setRevealAll)(int32_t value) = nullptr;
  // --- sound and music
  void (*playSound)(const char* name, int32_t volumeClass, int32_t delay) = nullptr;
  void (*preloadSound)(const char* name) = nullptr;
  void (*clearPendingSounds)() = nullptr;
  void (*playMusic)(const char* name, int32_t force, int32_t choice) = nullptr;
  void (*resetMusicChoice)() = nullptr;
  void (*resetScriptMusic)() = nullptr;
  void (*setAnnouncerSilent)(int32_t silent) = nullptr;
  // --- session: the game speed back to 30 ticks a second
  void (*resetSpeed)() = nullptr;
};
void SetScriptViewHooks(const ScriptViewHooks& hooks);
const ScriptViewHooks& GetScriptViewHooks();

// The pending pages of the briefing dialog (one set for the whole program).
const std::vector<ScriptBriefingPage>& PendingBriefingPages();
// Forgets pages added but never played: they belong to the game that ends.
void ClearPendingBriefingPages();
