// Saves the player starts from the interface (the save page's deferred save,
// the quick save, network save requests) and the periodic autosave. The
// session writes the files; this decides when, checks the free space and
// reports the outcome in the message list: a save that failed is reported
// as failed, never as written.
#include "engine/Misc/language.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/saves/replay.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_windows.h"
#include "ui/rich_text_escape.h"

#include <algorithm>
#include <string>

namespace interface_saves_cpp {

// The single waiting save. A countdown of 0 means nothing waits, and a second request overwrites
// the first instead of queueing behind it.
struct Deferred {
  int32_t countdown = 0;
  CString fileName;
  CWString title;
  int32_t replay = 0;
} g_deferred;

// World seconds from which the next autosave interval is counted. 0 means not started, and
// UpdateAutosave then takes the current world time.
int32_t g_autosaveClock = 0;
// Set by the UpdateAutosave call that announces an autosave and consumed by the next call that is
// allowed to write it.
int32_t g_autosavePending = 0;
IngameSaveHooks g_hooks;

constexpr uint32_t kFreeMegabytes = 10;

void Message(const char* key) {
  CWString text;
  Translate(text, key);
  AddConsoleMessage(text);
}

// The outcome of a save the session tried: the written key, or the failure.
void Report(int32_t written, const char* key) { Message(written ? key : "translateConsoleSaveFailedMessage"); }

// Gives 0 both without a world and in a world's first second, so callers that must tell these
// apart test the world themselves.
int32_t WorldSeconds() { return CGame::m_pActiveWorld ? CGame::m_pActiveWorld->m_nSeconds : 0; }

// A network save's file: the title as a plain name in the current (network)
// save folder, the same on every machine. Empty when the title is no plain
// name; a name the lists would read as a save number (quick, auto or
// restart slots) gets a leading '_'.
CString NetworkSaveFileName(const CWString& title) {
  std::string name;
  for (const char16_t* c = title.c_str(); *c; ++c) {
    const char16_t ch = *c;
    // Only ASCII passes, so the narrowing cast below loses nothing. Path separators and colons
    // fail, which keeps the file inside the save folder; a dot may not come first.
    const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                       ch == u' ' || ch == u'-' || ch == u'_' || (ch == u'.' && !name.empty());
    if (!plain || name.size() >= 64) return CString();
    name.push_back(char(ch));
  }
  // Also rejects an empty title and one made only of spaces.
  if (name.empty() || name.back() == '.' || name.back() == ' ') return CString();
  if (CGameSaves::ParseSaveFileNumber(name.c_str()) != -1) name = "_" + name;
  CString folder;
  CGameSaves::GetCurrentSaveFolder(folder, 0);
  std::string path = folder.c_str();
  if (!path.empty() && path.back() != '\\') path += '\\';
  return CString((path + name + ".sav").c_str());
}

// A missing autoSaveOn hook counts as switched off. Network games are excluded here; their
// autosaves arrive as kind 2 in OnNetworkSaveRequest.
bool AutosaveAllowed() {
  return CGame::m_bGameRunning && CGame::m_nGameState != GAME_STATE_NETWORK_GAME && IsInterfaceInputEnabled() &&
         ArePanelsVisible() && !CGame::m_bReplayPlaying && g_hooks.autoSaveOn && g_hooks.autoSaveOn();
}

}  // namespace interface_saves_cpp

using namespace interface_saves_cpp;

void SetIngameSaveHooks(const IngameSaveHooks& hooks) { g_hooks = hooks; }
const IngameSaveHooks& GetIngameSaveHooks() { return g_hooks; }

void RequestSaveFromInterface(const char* fileName, const CWString& title, int32_t replayFlag) {
  if (CGame::m_bReplayPlaying) return;
  g_deferred.fileName = fileName ? fileName : "";
  g_deferred.title = title;
  g_deferred.replay = replayFlag;
  // The first RunDeferredSave call lowers this to 1 and returns; the second reaches 0 and saves.
  g_deferred.countdown = 2;
}

int32_t LoadGameFromInterface(const char* fileName, int32_t progress) {
  return CGameSaves::LoadGame(fileName, progress, 1, 0, 0);
}

void RunDeferredSave() {
  if (g_deferred.countdown <= 0) return;
  // A request without a file name runs out here and writes nothing.
  if (--g_deferred.countdown > 0 || g_deferred.fileName.IsEmpty()) return;
  // The request is copied and the slot cleared before any saving, so it runs once on every path
  // below, and clearing cannot wipe a request made during the save.
  const CString name = g_deferred.fileName;
  const CWString title = g_deferred.title;
  const int32_t replay = g_deferred.replay;
  g_deferred = Deferred{};
  if (!CGame::m_bGameRunning) return;
  if (replay) {
    const int32_t wasRecording = CGame::m_bReplayRecording;
    CGameReplay::BeginReplayFile(name.c_str(), title, 0);
    // Announced only when this call switched recording on; a recording already under way gives no
    // message.
    if (!wasRecording && CGame::m_bReplayRecording) Message("translateConsoleStartRecordReplayMessage");
    return;
  }
  // Every machine of a network game writes its own save of the same tick.
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) {
    // The chosen file name is not passed on: each machine builds its own from the title in
    // OnNetworkSaveRequest.
    RequestNetworkSave(title, 0);
    return;
  }
  if (!CGameSaves::CheckFreeDiskSpace(kFreeMegabytes)) {
    Message("translateMessageNotEnoughDiskSpaceForSave");
    return;
  }
  Report(CGameSaves::SaveGame(name.c_str(), title, 1, 1, nullptr, 0, 1), "translateConsoleSaveMessage");
}

int32_t SaveFromConsole(const CWString& title) {
  if (!CGame::m_bGameRunning || CGame::m_bReplayPlaying || title.IsEmpty()) return 0;
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) {
    // Tested before sending, because OnNetworkSaveRequest would turn the same title into a failed
    // save.
    if (NetworkSaveFileName(title).IsEmpty()) return 0;
    RequestNetworkSave(title, 0);
    return 1;
  }
  if (!CGameSaves::CheckFreeDiskSpace(kFreeMegabytes)) {
    Message("translateMessageNotEnoughDiskSpaceForSave");
    return 0;
  }
  const int32_t written = CGameSaves::SaveNewGame(title, nullptr);
  Report(written, "translateConsoleSaveMessage");
  return written;
}

void QuickSaveFromInterface() {
  if (CGame::m_bReplayPlaying) return;
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) {
    CWString title;
    CGameSaves::MakeQuickSaveDescription(title);
    RequestNetworkSave(title, 1);
    return;
  }
  if (!CGameSaves::CheckFreeDiskSpace(kFreeMegabytes)) {
    Message("translateMessageNotEnoughDiskSpaceForSave");
    return;
  }
  Report(CGameSaves::QuickSave(nullptr, nullptr), "translateConsoleQuickSaveMessage");
}

// Success stays silent because UpdateAutosave has already announced the save. The replay and
// game-state tests are also left to that caller.
void AutoSaveFromInterface() {
  if (!CGameSaves::CheckFreeDiskSpace(kFreeMegabytes)) {
    Message("translateMessageNotEnoughDiskSpaceForSave");
    return;
  }
  if (!CGameSaves::AutoSave(nullptr, nullptr)) Message("translateConsoleSaveFailedMessage");
}

void RequestNetworkSave(const CWString& title, int32_t kind) {
  if (g_hooks.requestNetworkSave) g_hooks.requestNetworkSave(title, kind);
}

void OnNetworkSaveRequest(int32_t playerIndex, const CWString& title, const GUID& guid, int32_t kind) {
  // Unknown kinds are dropped here, so the switch's default branch can only mean kind 2.
  if (CGame::m_nLocalPlayer < 0 || kind < 0 || kind > 2) return;
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* me = local ? local->GetGamePlayer() : nullptr;
  if (!local || !me || me->m_bObserver) return;
  if (!CGameSaves::CheckFreeDiskSpace(kFreeMegabytes)) {
    Message("translateMessageNotEnoughDiskSpaceForSave");
    return;
  }
  int32_t written = 0;
  const char* key = "translateNetSaveMessage";
  switch (kind) {
    case 0: {
      const CString file = NetworkSaveFileName(title);
      // A refused title leaves written at 0 and is reported below like a failed write.
      written = file.IsEmpty() ? 0 : CGameSaves::SaveGame(file.c_str(), title, 1, 1, &guid, 0, 1);
      break;
    }
    case 1:
      written = CGameSaves::QuickSave(&title, &guid);
      key = "translateNetQuickSaveMessage";
      break;
    default:
      written = CGameSaves::AutoSave(&title, &guid);
      key = "translateNetAutosaveMessage";
      break;
  }
  if (!written) {
    Message("translateConsoleSaveFailedMessage");
    return;
  }
  if (g_hooks.networkSaveDone) g_hooks.networkSaveDone();
  CWString name;
  if (CGamePlayer* p = GetGamePlayer(playerIndex)) {
    // The name goes into a rich text line, so its markup characters are escaped. An empty name is
    // replaced by the default for the player's race.
    name = EscapeRichText(p->m_strName);
    if (name.IsEmpty()) GetDefaultPlayerName(name, p->m_nRace);
  }
  AddConsoleMessage(FormatTranslated(key, name.c_str()));
}

void UpdateAutosave() {
  if (!AutosaveAllowed()) return;
  if (g_autosaveClock == 0 && CGame::m_pActiveWorld) g_autosaveClock = WorldSeconds();
  // Handled before the interval test, so a save announced in one call is written no earlier than
  // the next. While autosaving is not allowed, the pending save waits.
  if (g_autosavePending) {
    g_autosavePending = 0;
    AutoSaveFromInterface();
  }
  if (!CGame::m_pActiveWorld || g_autosaveClock == 0) return;
  const int32_t minutes = g_hooks.autoSaveMinutes ? g_hooks.autoSaveMinutes() : 5;
  const int32_t now = WorldSeconds();
  // With 5 minutes and a clock of 120, the save falls due at second 420. The clock then moves to
  // the current time, not by one interval, so a long delay leads to one autosave and not a series.
  if (now - g_autosaveClock >= minutes * 60) {
    g_autosaveClock = now;
    g_autosavePending = 1;
    Message("translateAutosaveMessage");
  }
}

int32_t AddFastForwardTimeToAutosave(int32_t ticks) {
  if (ticks > 0 && g_autosaveClock > 0 && CGame::m_nTicksPerSecond > 0 && CGame::m_pActiveWorld)
    g_autosaveClock = std::min(g_autosaveClock + ticks / CGame::m_nTicksPerSecond, WorldSeconds());
  return ticks;
}

int32_t GetAutosaveClock() { return g_autosaveClock; }
int32_t IsAutosavePending() { return g_autosavePending; }

// Zeroing the clock makes UpdateAutosave start again from the active world's time. With clockOnly,
// an announced autosave and a waiting deferred save both survive.
void ResetInterfaceSaves(int32_t clockOnly) {
  g_autosaveClock = 0;
  if (clockOnly) return;
  g_autosavePending = 0;
  g_deferred = Deferred{};
}
