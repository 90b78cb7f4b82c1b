// Starting a skirmish or network game from its description, the load-progress
// object of the start operations, the default texts and the data fingerprint.
#include <cstring>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/language.h"
#include "game/movement/unit_land.h"
#include "game/objects/param_database.h"
#include "engine/Misc/file_stream.h"
#include "game/players/race_table.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/session/game.h"
#include "game/session/session_control.h"
#include "game/session/game_sound_link.h"
#include "game/session/load_progress.h"
#include "game/session/session_players.h"
#include "game/world/level_file.h"
#include "game/world/world.h"

// Held from BeginLoadProgress to ReleaseLoadProgress and null otherwise. Title, stage and progress
// calls made without a load under way therefore do nothing.
CLoadProgress* CGame::m_pLoadProgress = nullptr;

namespace game_start {

// XORed into the first word of the parameters stamp; every peer uses it.
constexpr uint32_t kFingerprintConstant = 0x5A443434u;

struct DefaultText {
  const char* key;
  const char* text;
};
// RegisterDefaultTexts uses a row only when no translation for its key is loaded. It walks the
// whole array and passes over the empty key, so the last row does not act as an end mark.
const DefaultText kDefaultTexts[] = {
    {"translateNetworkGamesDiverged", "The players' games went apart at tick %i: the game stops here."},
    {"translateNetworkConnectionLost", "The connection to the other players was lost: this machine leaves the game."},
    {"translateBenchmarkResultsMinFPSFormat", "Minimal frames per second: %.1f"},
    {"translateBenchmarkResultsMaxFPSFormat", "Maximal frames per second: %.1f"},
    {"translateBenchmarkResultsTotalFramesFormat", "Total frames drawed: %i"},
    {"translateBenchmarkResultsTotalTimeFormat", "Total time in seconds: %.1f"},
    {"translateBenchmarkResultsAverageBatchesFormat", "Average DIP calls per frame: %.1f"},
    {"translateBenchmarkResultsAverageShadersFormat", "Average shaders per frame: %.1f"},
    {"translateBenchmarkResultsFPSHistogram", "FPS Histogram"},
    {"translateBenchmarkResultsDIPHistogram", "DIP Histogram"},
    {"translatePixelShaderTestInterrupted", "Test interrupted !"},
    {"translatePixelShader_1_1", "PS 1.1"},
    {"translatePixelShader_2_0", "PS 2.0"},
    {"translatePixelShader_3_0", "PS 3.0"},
    {"translatePixelShader_1_1_tested", "Testing shaders model 1.1"},
    {"translatePixelShader_2_0_tested", "Testing shaders model 2.0"},
    {"translatePixelShader_3_0_tested", "Testing shaders model 3.0"},
    {"translateBenchmarkResultsPSLabel", "Shaders benchmark results"},
    {"translatePixelShaderTest", "Test pixel shaders"},
    {"translateBenchmarkResultsPSFormat", "Frames drawn: %i (%.1f fps)"},
    {"translateBenchmarkPSResTitle", "Shaders benchmark results"},
    {"translateContinueTests", "Continue tests"},
    {"translateExitTests", "Exit"},
    {"translatePixelShaderTestFailed", "Test failed !"},
    {"translatePixelShaderTestFailedNoSh", "This shader version is not supported by this hardware !"},
    {"translateBenchmarkVideoOptions", "Video mode"},
    {"translateBenchmarkShadersTest", "Shaders test"},
    {"translateBenchmarkGameplayTest", "Gameplay test"},
    {"translateBenchmarkStart", "Start"},
    {"translateBenchmarkConfigTitle", "Benchmark"},
    {"translateBenchmarkResultsTitle", "Benchmark results"},
    {"translateOptionsLowShaderVersion", "Force shaders version 1.3"},
    {"translateShortcutCloneUnit", "Clone Unit"},
    {"translateShortcutTransformUnitShortcut1", "Transform unit button 1"},
    {"translateShortcutTransformUnitShortcut2", "Transform unit button 2"},
    {"translateShortcutTransformUnitShortcut3", "Transform unit button 3"},
    {"translateShortcutSwitchBuildShortcuts", "Switch on/off build shortcuts"},
    {"translateBuildShortcutFormat", "%s"},
    {"translateCloneTransformGroupNumFormat", "<0xFFFFFFFF>%d"},
    {"translateOptionsRightButtonRotateCamera", "Rotate/angle camera with right mouse button"},
    {"translateOptionsShowToolTips", "Show text tips"},
    {"", ""},
};

// Writes the three integer fields lowest byte first, so the result does not depend on the
// machine's byte order: Data1 0x11223344 becomes 44 33 22 11. Data4 is already a byte array and is
// copied as it stands.
void GuidToBytes(const GUID& g, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(g.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) out[4 + i] = uint8_t(g.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) out[6 + i] = uint8_t(g.Data3 >> (8 * i));
  std::memcpy(out + 8, g.Data4, 8);
}

// Folds the content of every valid compiled script the pattern names into
// out: the header's identifier is written by whoever wrote the file, so a
// peer's scripts are compared by their bytes.
// Mixes a named file's bytes (through the file index) into the fingerprint.
void XorFileContent(const char* name, uint8_t out[16]) {
  CFileStream file(name, STREAM_READ, 0x10000);
  // A file that does not open leaves out as it was.
  if (!file.IsReading() || !file.IsOk()) return;
  // Two hashes run over the same bytes. They start from different values and b has an extra shift,
  // so the two halves of out do not repeat each other.
  uint64_t a = 0x84222325CBF29CE4ull, b = 0xCBF29CE484222325ull;
  uint8_t chunk[4096];
  for (;;) {
    uint32_t got = 0;
    file.ReadCount(chunk, sizeof chunk, &got);
    for (uint32_t i = 0; i < got; ++i) {
      a = (a ^ chunk[i]) * 0x100000001B3ull;
      b = (b ^ chunk[i]) * 0x100000001B3ull;
      b ^= b >> 31;
    }
    // A short read ends the loop after its bytes are mixed in. A file of exactly 4096 bytes takes
    // a second read that returns none.
    if (got < sizeof chunk) break;
  }
  // Tested before out is touched, so a read that broke off adds no partial hash.
  if (file.m_State & STREAM_ERROR) return;
  for (int i = 0; i < 8; ++i) {
    out[i] ^= uint8_t(a >> (8 * i));
    out[8 + i] ^= uint8_t(b >> (8 * i));
  }
}

// Hashes the identifier and body of each script on its own and XORs the results into out, so the
// order in which FindNext lists the files does not matter. File names are not hashed.
void XorScriptFolder(const char* pattern, uint8_t out[16]) {
  CString name;
  const int handle = CFileManager::FindFirst(pattern, name);
  if (handle < 0) return;
  std::vector<uint8_t> body;
  do {
    const GUID* id = CFileManager::GetFileGuid("%s", name.c_str());
    // In a do-while loop, continue goes to the condition, so FindNext still moves on past a file
    // that is left out.
    if (!id || !ReadScriptFileBody(name.c_str(), &body)) continue;
    uint8_t bytes[16];
    GuidToBytes(*id, bytes);
    // The start values are those of XorFileContent exchanged, and the shift is 29 instead of 31. A
    // change to any of these constants changes the fingerprint, and peers must agree on it.
    uint64_t a = 0xCBF29CE484222325ull, b = 0x84222325CBF29CE4ull;
    auto mix = [&](const uint8_t* p, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        a = (a ^ p[i]) * 0x100000001B3ull;
        b = (b ^ p[i]) * 0x100000001B3ull;
        b ^= b >> 29;
      }
    };
    mix(bytes, 16);
    mix(body.data(), body.size());
    for (int i = 0; i < 8; ++i) {
      out[i] ^= uint8_t(a >> (8 * i));
      out[8 + i] ^= uint8_t(b >> (8 * i));
    }
  } while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
}

// Prefers the object made by the session hook and falls back to a plain CLoadProgress, so
// BeginLoadProgress can add stages without a null test.
CLoadProgress* NewLoadProgress(int32_t flag, int32_t background) {
  const SessionHooks& hooks = GetSessionHooks();
  CLoadProgress* progress = hooks.createLoadProgress ? hooks.createLoadProgress(flag, background) : nullptr;
  return progress ? progress : new CLoadProgress(flag, background);
}

// Races that may be drawn at random (bit 0 of the record's second value),
// other than the excluded one.
std::vector<int32_t> DrawableRaces(int32_t excluded) {
  std::vector<int32_t> races;
  for (int32_t r = 0; r < GetRaceCount(); ++r)
    if (GetRaceRecord(r) && (GetRaceValue(r, 1) & 1) && r != excluded) races.push_back(r);
  return races;
}

// Without a first race this gives the race count, one past the last index that DrawableRaces
// walks.
int32_t FirstRacePresent() {
  const int32_t first = GetFirstRace();
  return first >= 0 ? first : GetRaceCount();
}

// The draws of the session's generator (stream 1, game logic).
int32_t Draw() { return RandomStream(1); }

// The game identifier folded into one word: its four 32-bit parts XORed.
uint32_t GameIdSeed(const GUID& id) {
  uint32_t words[4];
  static_assert(sizeof(words) == sizeof(GUID));
  std::memcpy(words, &id, sizeof(words));
  return words[0] ^ words[1] ^ words[2] ^ words[3];
}

// Creates the player through the hook and enters it in the session's slot table. Returns null when
// there is no hook or the hook makes no player; StartGame then leaves that slot without one. The
// caller still has to put the player into the world.
CSessionGamePlayer* MakeGamePlayer(int32_t slot, int32_t race, int32_t human, int32_t local, const CWString& name,
                                   int32_t team) {
  const SessionPlayerHooks& hooks = GetSessionPlayerHooks();
  if (!hooks.createGamePlayer) return nullptr;
  CGamePlayerSetup setup;
  setup.nNumber = slot;
  setup.nRace = race;
  setup.bHuman = human;
  setup.bLocal = local;
  setup.strName = name;
  setup.nTeam = team;
  CSessionGamePlayer* player = hooks.createGamePlayer(setup);
  if (player) CGame::SetGamePlayer(player, slot);
  return player;
}

}  // namespace game_start

// --- load progress ------------------------------------------------------------------

void CGame::ReleaseLoadProgress() {
  // The member is cleared before the release, so code reached from Release already finds no load
  // progress.
  CLoadProgress* progress = m_pLoadProgress;
  m_pLoadProgress = nullptr;
  if (progress) progress->Release();
}

void CGame::SetLoadProgressText(const CWString& title) {
  if (m_pLoadProgress) m_pLoadProgress->SetTitle(title);
}

// Stages every start operation registers; "EndGame" only when a game or menu
// scene runs (its EndGame completes it).
void CGame::BeginLoadProgress(int32_t flag, int32_t background) {
  // An earlier progress object is dropped first, so its stages and total do not carry over.
  ReleaseLoadProgress();
  m_pLoadProgress = game_start::NewLoadProgress(flag, background);
  // The two flags describe the game still running, so this must come before EndGame. With it and
  // one level the total is 9.0 + 23.5 = 32.5, and completing "EndGame" advances the progress by
  // 3.0 / 32.5, about 0.09.
  if (m_bGameRunning || m_bMenuScene) m_pLoadProgress->AddStage("EndGame", 3.0f);
  m_pLoadProgress->AddStage("SetActiveWorld1", 3.0f);
  m_pLoadProgress->AddStage("SetActiveWorld2", 3.0f);
}

// Registers the stages of one level load, with each weight divided by count: for 2 levels
// "c_LEVEL_MANAGER" weighs 3.0 instead of 6.0. A count below 1 adds nothing, which also keeps the
// division from zero.
void CGame::AddLevelLoadStages(int32_t count) {
  if (!m_pLoadProgress || count < 1) return;
  const float n = static_cast<float>(count);
  struct Stage {
    const char* name;
    float weight;
  };
  static const Stage kStages[] = {
      {"m_levelHeader", 0.5f},   {"m_arrAltitudesEx", 1.0f},   {"m_arrWater", 1.0f},
      {"m_arrTerrainFog", 1.0f}, {"m_arrColorsEx", 1.0f},      {"m_arrTerrainBits", 1.0f},
      {"m_arrTextures", 1.0f},   {"m_arrTexturesAlpha", 1.0f}, {"m_arrTexturesSet", 1.0f},
      {"m_arrGrasses", 1.0f},    {"m_arrObjectsLists", 4.0f},  {"c_LEVEL_MANAGER", 6.0f},
      {"c_LEVEL_MANAGER_WATER", 2.0f}, {"c_LEVEL_MANAGER_GRASS", 1.0f}, {"c_LEVEL_MANAGER_FOG", 1.0f},
  };
  for (const Stage& s : kStages) m_pLoadProgress->AddStage(s.name, s.weight / n);
}

// The list is emptied first, so a folder without matches gives an empty list and not the old one.
// A script is taken only if it is valid and its value in the file index is 13.
void CGame::ListMenuScenes(std::vector<CString>& scenes) {
  scenes.clear();
  CString name;
  const int handle = CFileManager::FindFirst("Scripts\\Campaigns\\MainMenu\\*.zco", name);
  if (handle < 0) return;
  do {
    if (IsValidScriptFile(name.c_str()) && CFileManager::GetFileValue("%s", name.c_str()) == 13) scenes.push_back(name);
  } while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
}

// Returns 1 whenever a load progress exists, even if the stage was not registered; 0 means that
// there is none.
int32_t CGame::AdvanceLoadProgress(const char* stage) {
  if (!m_pLoadProgress) return 0;
  m_pLoadProgress->CompleteStage(stage);
  return 1;
}

// --- default texts and fingerprint -----------------------------------------------

void CGame::RegisterDefaultTexts() {
  // Collects the missing texts, builds a language file from them in memory and passes it to the
  // ordinary reader. Texts already loaded win, so this has to run after the real language files.
  std::vector<LanguageEntry> missing;
  for (const game_start::DefaultText& t : game_start::kDefaultTexts) {
    if (!*t.key || HasTranslation(t.key)) continue;
    missing.push_back({CString(t.key), CString(t.text).ToWide()});
  }
  if (missing.empty()) return;
  const std::vector<uint8_t> file = BuildLanguageFile(LANGUAGE_KIND_PLAIN, missing, {});
  ReadLanguageFile(file.data(), file.size());
}

void CGame::ComputeGameDataFingerprint(uint8_t out[16]) {
  // The stamp fills all 16 bytes first, and the file and folder hashes are then XORed over it. A
  // file that cannot be read adds nothing, and custom parameters count only when a path is set.
  GUID stamp = GetParametersFileStamp();
  stamp.Data1 ^= game_start::kFingerprintConstant;
  game_start::GuidToBytes(stamp, out);
  // The parameters' content, not only their stamp: one changed value makes
  // other data (and a game of its own).
  game_start::XorFileContent(PAR_FILE_NAME, out);
  if (!GetCustomParametersPath().IsEmpty()) game_start::XorFileContent(GetCustomParametersPath().c_str(), out);
  game_start::XorScriptFolder("Scripts\\AIPlayers\\*.zco", out);
  game_start::XorScriptFolder("Scripts\\Units\\*.zco", out);
  game_start::XorScriptFolder("Scripts\\Missions\\>.zco", out);
  game_start::XorScriptFolder("Scripts\\Gametypes\\>.zco", out);
}

// --- StartGame ------------------------------------------------------------------------

int32_t CGame::StartGame(const CGameDescription& description, int32_t background) {
  using namespace game_start;
  // The caller may pass the session's own description.
  const CGameDescription d = description;
  // Everything that can be refused early, the level header and the game script, is checked while
  // the earlier game still runs. A return of 0 from these checks leaves that game untouched,
  // whereas a level that fails to load later leaves no game at all.
  GUID levelId = d.m_LevelId;
  CLevelHeader header;
  // The level is found through the file index only; its name is never a
  // host path.
  if (levelId == GUID{}) levelId = *CFileManager::GetFileGuid("%s", d.m_strLevelFile.c_str());
  if (!ReadLevelFileHeader(levelId, &header)) {
    LogWarning("StartGame: the level \"%s\" cannot be read", d.m_strLevelFile.c_str());
    return 0;
  }
  // The game script is checked before the running game ends, like the level.
  CScriptModule* module = CScriptModule::AcquireByPath(d.m_strGameScript.c_str());
  // This reference is held through the whole start and must be released on both ways out below.
  if (!module) {
    LogWarning("StartGame: \"%s\" is not a loadable script", d.m_strGameScript.c_str());
    return 0;
  }

  // Has to precede EndGame, which is one of the stages to be completed.
  BeginLoadProgress(0, background);
  AddLevelLoadStages(1);
  CWString title = header.name;
  const CString key = header.name.ToNarrow();
  // The level's name may itself be a text key; if no translation exists, the name is shown as
  // written.
  if (!key.IsEmpty() && HasTranslation(key.c_str())) TranslateKey(title, key.c_str());
  SetLoadProgressText(title);

  // A network game keeps the streams its set-up seeded: the end of what
  // ran before (the menu scene, an earlier game) does not move them.
  uint32_t given[kRandomStreamCount];
  std::memcpy(given, g_RandomStreams, sizeof(given));
  EndGame(0);
  // A skirmish with an identifier draws from streams seeded by it: the same
  // description plays the same game, whatever ran before it in this process
  // (the menus, an earlier game).
  if (d.m_bNetworkGame)
    std::memcpy(g_RandomStreams, given, sizeof(given));
  else if (d.m_GameId != GUID{})
    SeedRandomStreams(game_start::GameIdSeed(d.m_GameId));
  // From here m_Description is the working copy: the script's answer and the final races are
  // written into it. The constant d keeps what was asked for.
  m_Description = d;
  if (GetSessionHooks().gameOpening) GetSessionHooks().gameOpening(&m_Description);
  m_bCampaignKind14 = 0;
  m_bPaused = m_bSingleStep = 0;
  m_nTicksPerSecond = 30;
  m_nTick = m_nSeconds = m_nSubSecondTick = 0;
  m_nGameState = d.m_bNetworkGame ? GAME_STATE_NETWORK_GAME : GAME_STATE_SKIRMISH;
  m_bNetworkTransfer = 0;
  // Filled again below, one bit for each slot that gets a human player: slot 3 adds 8.
  m_nHumanSlotMask = 0;
  m_bRestartSaveRequested = m_bEndMissionSaveRequested = 0;
  m_bGameRunning = 1;
  m_bMenuScene = 0;
  m_nInterfaceLockMask = 0;
  m_bReplayRecording = m_bReplayPlaying = m_bNetworkRules = 0;

  CWorld* world = new CWorld;
  world->m_nSlot = 0;
  // Creation may give null, and the member is tested again before the calls below. Without a
  // script the three answers stay 0.
  m_pGameScript = CScriptInstance::Create(module, ScriptHandles().HandleOf(world), SCRIPT_LOOP_BUDGET_SESSION);
  int32_t e2 = 0, k = 0, e1 = 0;
  if (m_pGameScript) {
    m_pGameScript->CallEntry(3);
    int32_t counted = 0;
    // The options belong to the entries that have a choice index, in order. If only 5, 7 and 8
    // have one, options 0, 1 and 2 go to them and 6 uses none up. Entries beyond the end of the
    // list are not called.
    for (int32_t entry = 5; entry <= 10 && m_pGameScript; ++entry) {
      if (m_pGameScript->GetChoiceIndex(entry) < 0) continue;
      if (counted < int32_t(d.m_arrOptions.size())) m_pGameScript->CallEntry(entry, d.m_arrOptions[size_t(counted)]);
      ++counted;
    }
  }
  // These answers steer the set-up below. e2 lets slots from 9 up have players where the level has
  // a start, k at 0 makes the level's races and positions hold, and e1 is handed to each player's
  // creation.
  if (m_pGameScript) e2 = int32_t(m_pGameScript->RaiseEventResult(2));
  if (m_pGameScript) k = int32_t(m_pGameScript->RaiseEventResult(0));
  m_Description.m_nChoiceAnswer = k;
  if (m_pGameScript) e1 = int32_t(m_pGameScript->RaiseEventResult(1));
  if (m_pGameScript) m_pGameScript->RaiseEvent(13);

  // Races of the described slots 0..8.
  for (int32_t j = 0; j < 9; ++j) {
    CGameDescriptionPlayer& entry = m_Description.m_Players[j];
    if (entry.nKind == 0) continue;
    if (entry.nRace <= 0) {
      // A race of 0 or less asks for a draw, and its absolute value is the race left out: -2 draws
      // among the drawable races except 2. If none remains, the level's race for the slot is used.
      const std::vector<int32_t> races = DrawableRaces(entry.nRace < 0 ? -entry.nRace : entry.nRace);
      entry.nRace = races.empty() ? header.starts[j].race : races[size_t(Draw() % int32_t(races.size()))];
    } else if (k == 0) {
      entry.nRace = header.starts[j].race;
    }
  }

  // Start positions: drawn from the level's slots when asked and allowed.
  std::vector<int32_t> positions;
  const bool drawing = d.m_bRandomPositions && k != 0;
  if (drawing)
    for (int32_t j = 0; j < 9; ++j)
      if (header.starts[j].present) positions.push_back(j);
  // Takes a drawn position out of the list, so it is not drawn twice. With positions 1, 2, 3 and a
  // draw of 7, index 7 % 3 = 1 gives 2 and leaves 1 and 3. Without drawing, or with the list used
  // up, a slot gets its own number.
  auto drawPosition = [&](int32_t slot) {
    if (!drawing || positions.empty()) return slot;
    // Each draw moves the game logic stream. Going through the slots in another order, or adding a
    // draw, would give another game from the same seed.
    const size_t index = size_t(Draw() % int32_t(positions.size()));
    const int32_t position = positions[index];
    positions.erase(positions.begin() + std::ptrdiff_t(index));
    return position;
  };

  for (int32_t j = 0; j < 16; ++j) {
    const CGameDescriptionPlayer& entry = m_Description.m_Players[j];
    const bool present = header.starts[j].present != 0;
    const bool described = (j < 9 && entry.nKind != 0) || (j >= 9 && e2 != 0 && present);
    // Slots 0 and 14 get a player even when nothing describes them.
    if (!described && j != 0 && j != 14) {
      // With joining allowed, a free slot from 1 to 8 that has a start in the level gets a
      // nameless human player who is not local.
      if (d.m_bJoinAllowed && present && j < 9) {
        const int32_t team = drawPosition(j);
        if (CSessionGamePlayer* p = MakeGamePlayer(j, header.starts[j].race, 1, 0, CWString(), team)) {
          p->CreatePlayerInWorld(world, 0, "", e1, 1);
          m_nHumanSlotMask |= 1 << j;
        }
      }
      continue;
    }
    // Slots outside 1 to 8 keep these defaults: not human, not local, no script, and their own
    // number as team.
    int32_t race, human = 0, local = 0, team = j;
    CWString name;
    const char* script = "";
    if (j >= 1 && j <= 8) {
      race = k != 0 ? entry.nRace : header.starts[j].race;
      // Kind 1 is the local human and kind 3 is not human; any other kind is a human who is not
      // local.
      human = entry.nKind != 3;
      local = entry.nKind == 1;
      // The start position travels in the team value.
      team = drawPosition(j);
      name = entry.strName;
      script = entry.strPlayerScript.c_str();
    } else {
      race = present ? header.starts[j].race : FirstRacePresent();
    }
    CSessionGamePlayer* p = MakeGamePlayer(j, race, human, local, name, team);
    if (!p) continue;
    if (entry.nKind != 0) p->SetAgentReputations(entry.agentReputations);
    p->CreatePlayerInWorld(world, 0, script, e1, 0);
    if (j < 9 && entry.nKind == 1) {
      m_nLocalPlayer = j;
      m_nLocalRace = p->GetRace();
    }
    if (human) m_nHumanSlotMask |= 1 << j;
  }
  positions.clear();

  if (!world->LoadLevel(levelId)) {
    LogWarning("StartGame: the level \"%s\" did not load", d.m_strLevelFile.c_str());
    // The players leave the world before it is deleted, and only then is the half-started game
    // ended.
    for (CSessionGamePlayer* p : m_arrGamePlayers)
      if (p) p->LeaveWorld(0);
    delete world;
    EndGame(1);
    ReleaseLoadProgress();
    CScriptModule::Release(module);
    return 0;
  }
  // The level's route data is new: forget routes planned on the old one.
  ResetLandMovement();
  // The world is enabled and put in slot 0 before that slot is made active and StartEnabledWorlds
  // runs.
  world->m_bEnabled = 1;
  SetWorldSlot(world, 0);
  SetActiveWorld(0, 0);
  StartEnabledWorlds();
  ReleaseLoadProgress();
  // Needs m_nLocalRace, which the slot loop set from the local player.
  PrepareGameSoundForRace(m_nLocalRace, 0);
  if (GetSessionControlHooks().gameControlStarted) GetSessionControlHooks().gameControlStarted(0);

  if (!d.m_bNetworkGame) {
    // A skirmish writes its restart save at once, so no request for one is left standing; a
    // network game writes none here.
    m_bRestartSaveRequested = 0;
    if (GetSessionHooks().writeRestartSave) GetSessionHooks().writeRestartSave(CWString());
  }
  if (d.m_bJoinAllowed) m_bOpenSlots = 1;
  // Recording starts from the session as it runs on (open slots included).
  if (GetSessionHooks().gameStarted) GetSessionHooks().gameStarted();
  CScriptModule::Release(module);
  return 1;
}
