// The save file: header, summary, session body; writing through a temporary
// file, reading with the whole file checked first.
#include <ctime>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/object_stream_claims.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/control/game_control.h"
#include "game/saves/replay.h"
#include "game/saves/save_blocks.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/session/game.h"
#include "game/session/session_control.h"
#include "game/session/game_sound_link.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "platform/system/file_system.h"
#include "platform/system/host_services.h"
#include "platform/system/sys_info.h"

namespace save_game {

SaveHooks g_hooks;
int32_t g_checkDiskSpace = 1;

uint32_t Now() {
  if (g_hooks.now) return g_hooks.now();
  return static_cast<uint32_t>(std::time(nullptr));
}

int32_t CountWorlds() {
  int32_t n = 0;
  for (CWorld* w : CGame::m_arrWorlds)
    if (w) ++n;
  return n;
}

void Fail(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}

// The session's 4-byte fields 11..20, in file order.
int32_t* const kTickFields[] = {&CGame::m_nTick,        &CGame::m_nGameState,      &CGame::m_bCampaignKind14,
                                &CGame::m_bPaused,      &CGame::m_bSingleStep,     &CGame::m_nTicksPerSecond,
                                &CGame::m_nSeconds,     &CGame::m_nSubSecondTick,  &CGame::m_bOpenSlots,
                                &CGame::m_nHumanSlotMask};
// Fields 28..31.
int32_t* const kTailFields[] = {&CGame::m_nLevelCount, &CGame::m_bEndRequested, &CGame::m_bInWorldUpdate,
                                &CGame::m_nInterfaceLockMask};

// A world's player slots are not counted: each player there must be the one
// its game player holds in that world, or it goes when the stream closes.
bool WorldPlayersAreHeld() {
  for (CWorld* w : CGame::m_arrWorlds) {
    if (!w) continue;
    const int32_t slot = CGame::GetWorldSlot(w);
    for (int32_t n = 0; n < 16; ++n) {
      CPlayer* player = w->m_arrPlayers[n];
      CSessionGamePlayer* holder = CGame::m_arrGamePlayers[n];
      if (player && (!holder || holder->GetPlayerInWorld(slot) != player ||
                     static_cast<CSerializable*>(player->m_pGamePlayer) != holder->GetSavedRecord()))
        return false;
    }
  }
  return true;
}

// Inflates and drops whatever the parse left of a save's body: damage there
// (a crafted file whose trailer matches) refuses the load as damage read
// does. The stream stays usable for closing.
bool BodyEndsCleanly(CStream* s) {
  uint8_t scratch[4096];
  uint32_t got = 0;
  do {
    s->ReadCount(scratch, sizeof scratch, &got);
  } while (got == sizeof scratch);
  if (s->m_State != STREAM_END && s->m_State != STREAM_OK) return false;
  s->m_State = STREAM_OK;
  return true;
}

// Reads the body (rows 3..31) into the ended session. 0 on damage; the
// caller then ends the half-read game.
int ReadBody(CObjectStream* s, int32_t replay) {
  ReadParametersState(s);
  if (!s->IsOk()) return 0;
  s->ReadI32(&CGame::m_bGameRunning);
  s->ReadI32(&CGame::m_bMenuScene);
  CGame::m_Description.Read(s);
  if (!s->IsOk()) return 0;
  uint32_t streams[kRandomStreamCount];
  for (uint32_t& v : streams) s->ReadU32(&v);
  if (!s->IsOk()) return 0;
  for (int32_t i = 0; i < kRandomStreamCount; ++i) g_RandomStreams[i] = streams[i];
  for (int32_t i = 0; i < 4; ++i) {
    CSerializable* object = s->ReadRef();
    if (!s->IsOk()) return 0;
    CWorld* world = dynamic_cast<CWorld*>(object);
    if (object && (!world || CGame::GetWorldSlot(world) >= 0)) {
      s->RefuseRead(object);
      Fail(s);
      return 0;
    }
    if (world) CGame::SetWorldSlot(world, i);
  }
  CSerializable* active = s->ReadRef();
  if (!s->IsOk()) return 0;
  CWorld* activeWorld = dynamic_cast<CWorld*>(active);
  if (active && (!activeWorld || CGame::GetWorldSlot(activeWorld) < 0)) {
    s->RefuseRead(active);
    Fail(s);
    return 0;
  }
  save_io::LoadWorldStatics(s);
  if (!s->IsOk()) return 0;
  for (int32_t* field : kTickFields) s->ReadI32(field);
  if (!s->IsOk() || CGame::m_nGameState < GAME_STATE_NONE || CGame::m_nGameState > GAME_STATE_NETWORK_GAME || CGame::m_nTicksPerSecond < 1 ||
      CGame::m_nTicksPerSecond > 1000) {
    Fail(s);
    return 0;
  }
  const SessionPlayerHooks& players = GetSessionPlayerHooks();
  for (int32_t i = 0; i < 16; ++i) {
    CSerializable* record = s->ReadRef();
    if (!s->IsOk()) return 0;
    if (!record) continue;
    for (CSessionGamePlayer* p : CGame::m_arrGamePlayers)
      if (p && p->GetSavedRecord() == record) {
        Fail(s);
        return 0;
      }
    CSessionGamePlayer* player = players.adoptGamePlayer ? players.adoptGamePlayer(record) : nullptr;
    if (!player) {
      s->RefuseRead(record);
      Fail(s);
      return 0;
    }
    ClaimObject(s, record);
    CGame::SetGamePlayer(player, i);
  }
  // A game player a world's player named must be one of the records above.
  if (HasUnclaimedObjects(s) || !WorldPlayersAreHeld()) {
    Fail(s);
    return 0;
  }
  s->ReadI32(&CGame::m_nLocalPlayer);
  s->ReadI32(&CGame::m_nLocalRace);
  if (!s->IsOk() || CGame::m_nLocalPlayer < -1 || CGame::m_nLocalPlayer > 15) {
    Fail(s);
    return 0;
  }
  if (!StreamReadString(s, CGame::m_strCampaignFile)) return 0;
  CScriptInstance* script = nullptr;
  if (!CScriptInstance::Load(s, 0, &script)) {
    Fail(s);
    return 0;
  }
  CGame::m_pGameScript = script;
  if (!s->IsOk()) return 0;
  for (int32_t& v : CGame::m_arrTimerPeriods) s->ReadI32(&v);
  for (int32_t& v : CGame::m_arrTimerCountdowns) s->ReadI32(&v);
  for (int32_t* field : kTailFields) s->ReadI32(field);
  if (!s->IsOk()) return 0;
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME && replay) {
    CGame::m_nGameState = GAME_STATE_SKIRMISH;
    CGame::m_bNetworkRules = 1;
    CGame::m_Description.m_bNetworkGame = 0;
  } else {
    CGame::m_bNetworkRules = 0;
  }
  // The active world is made active once the whole file is in.
  save_io::g_loadedActiveWorld = activeWorld ? CGame::GetWorldSlot(activeWorld) : -1;
  return 1;
}

}  // namespace save_game

void SetSaveHooks(const SaveHooks& hooks) { save_game::g_hooks = hooks; }
const SaveHooks& GetSaveHooks() { return save_game::g_hooks; }

bool IsAcceptedSaveVersion(uint32_t tag) {
  return ((tag >> 16) & 0xFF) == 2 && (tag >> 24) <= (SAVE_VERSION_TAG >> 24);
}

// --- header and summary ---------------------------------------------------------

void CSaveSummary::Write(CStream* s) const {
  s->WriteU32(static_cast<uint32_t>(bNetwork));
  StreamWriteWString(s, strDescription);
  s->WriteGuid(guid);
  s->WriteU32(static_cast<uint32_t>(nLocalPlayer));
  for (int32_t i = 0; i < 16; ++i) {
    s->WriteU32(static_cast<uint32_t>(arrPlayerFlags[i]));
    StreamWriteWString(s, arrPlayerNames[i]);
  }
}

int CSaveSummary::Read(CStream* s) {
  s->ReadI32(&bNetwork);
  StreamReadWString(s, strDescription);
  s->ReadGuid(&guid);
  s->ReadI32(&nLocalPlayer);
  for (int32_t i = 0; i < 16; ++i) {
    s->ReadI32(&arrPlayerFlags[i]);
    StreamReadWString(s, arrPlayerNames[i]);
  }
  return s->IsOk() ? 1 : 0;
}

void CGameSaves::WriteSaveHeader(CStream* s, const CWString& description, int32_t replay) {
  s->WriteU32(SAVE_VERSION_TAG);
  StreamWriteWString(s, description);
  s->WriteU32(static_cast<uint32_t>(replay));
  s->WriteU32(save_game::Now());
  s->WriteGuid(GetParametersFileStamp());
  s->WriteU32(static_cast<uint32_t>(save_game::CountWorlds()));
}

int32_t CGameSaves::ReadSaveHeader(CStream* s, CSaveHeaderInfo* out) {
  uint32_t tag = 0;
  s->ReadU32(&tag);
  StreamReadWString(s, out->strDescription);
  s->ReadI32(&out->bReplay);
  s->ReadU32(&out->nCreationTime);
  if (!s->IsOk() || !IsAcceptedSaveVersion(tag)) return 1;
  s->ReadGuid(&out->paramStamp);
  s->ReadI32(&out->nWorldCount);
  if (!s->IsOk() || out->nWorldCount < 0 || out->nWorldCount > 4) return 1;
  return 0;
}

void CGameSaves::WriteSaveSummary(CStream* s, const CWString& description, const GUID* guid) {
  CSaveSummary summary;
  summary.bNetwork = CGame::m_nGameState == GAME_STATE_NETWORK_GAME ? 1 : 0;
  summary.strDescription = description;
  if (guid) summary.guid = *guid;
  summary.nLocalPlayer = CGame::m_nLocalPlayer;
  const int32_t slot = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  for (int32_t i = 0; i < 16; ++i) {
    CSessionGamePlayer* gp = CGame::m_arrGamePlayers[i];
    CPlayer* player = gp && slot >= 0 ? gp->GetPlayerInWorld(slot) : nullptr;
    if (!player || !player->m_pGamePlayer || !player->m_pGamePlayer->m_bHuman || !(player->m_dwFlags & PLAYER_IN_GAME)) continue;
    summary.arrPlayerFlags[i] = 1;
    summary.arrPlayerNames[i] = player->m_pGamePlayer->m_strName;
  }
  summary.Write(s);
}

// --- writing -----------------------------------------------------------------------

void CGameSaves::WriteSession(CObjectStream* s, const CWString& description, const GUID* guid, int32_t transfer,
                              int32_t replay) {
  GUID fileGuid = {};
  if (guid) {
    fileGuid = *guid;
  } else if (!sys::NewRandomId(reinterpret_cast<uint8_t*>(&fileGuid))) {
    save_game::Fail(s);  // nothing more reaches the file
  }
  if (s->IsOk()) s->WriteFileHeader(&fileGuid, nullptr, SAVE_VERSION_TAG, true);
  CGame::m_bNetworkTransfer = transfer;
  WriteSaveHeader(s, description, replay);
  WriteSaveSummary(s, description, guid);
  WriteParametersState(s);
  s->WriteU32(static_cast<uint32_t>(CGame::m_bGameRunning));
  s->WriteU32(static_cast<uint32_t>(CGame::m_bMenuScene));
  CGame::m_Description.Write(s);
  SaveRandomStreams(s);
  for (CWorld* w : CGame::m_arrWorlds) s->WriteRef(w);
  s->WriteRef(CGame::m_pActiveWorld);
  save_io::SaveWorldStatics(s);
  for (int32_t* field : save_game::kTickFields) s->WriteU32(static_cast<uint32_t>(*field));
  for (CSessionGamePlayer* p : CGame::m_arrGamePlayers) s->WriteRef(p ? p->GetSavedRecord() : nullptr);
  s->WriteU32(static_cast<uint32_t>(CGame::m_nLocalPlayer));
  s->WriteU32(static_cast<uint32_t>(CGame::m_nLocalRace));
  StreamWriteString(s, CGame::m_strCampaignFile);
  CScriptInstance::Save(s, CGame::m_pGameScript);
  for (int32_t v : CGame::m_arrTimerPeriods) s->WriteU32(static_cast<uint32_t>(v));
  for (int32_t v : CGame::m_arrTimerCountdowns) s->WriteU32(static_cast<uint32_t>(v));
  for (int32_t* field : save_game::kTailFields) s->WriteU32(static_cast<uint32_t>(*field));
  GameControl::WriteState(s);
  WriteSaveBlocks(s);
  CGame::m_bNetworkTransfer = 0;
}

void CGameSaves::WriteSaveCompanions(const char* name, int32_t companion, int32_t picture, int32_t sizePart,
                                     int32_t replay) {
  const int32_t number = ParseSaveFileNumber(name);
  if (companion && number >= 0 && number < static_cast<int32_t>(SAVE_NUMBER_COMPANION)) {
    CString restart, copy;
    MakeSaveFileName(name, restart, SAVE_NUMBER_RESTART, replay);
    MakeSaveFileName(name, copy, number + static_cast<int32_t>(SAVE_NUMBER_COMPANION), replay);
    if (!(restart == name) && FileExists(restart.c_str())) save_io::CopySaveFile(restart.c_str(), copy.c_str());
  }
  if (picture) {
    std::string pic = name;
    size_t dot = pic.rfind('.');
    pic = (dot == std::string::npos ? pic : pic.substr(0, dot + 1)) + "jpg";
    WriteSaveThumbnail(pic.c_str(), 0, 0, 100, 100, sizePart);
  }
}

int32_t CGameSaves::SaveGame(const char* name, const CWString& description, int32_t companion, int32_t picture,
                             const GUID* guid, int32_t transfer, int32_t sizePart) {
  if (!name || !CFileManager::IsSafeOutputName(name)) {
    LogWarning("Save refused: %s is not a name below the output folder", name ? name : "(null)");
    return 0;
  }
  if (!CheckFreeDiskSpace(SAVE_FREE_SPACE_MB)) return 0;
  save_io::CSaveWriter writer;
  if (!writer.Open(name, 16384)) return 0;
  WriteSession(writer.Stream(), description, guid, transfer, 0);
  const int32_t ok = writer.Commit();
  // The companion and the picture belong to the new save: a failed save
  // keeps the old file with its own.
  if (ok) WriteSaveCompanions(name, companion, picture, sizePart, 0);
  WriteSaveIndex(name);
  return ok;
}

int32_t CGameSaves::CheckFreeDiskSpace(uint32_t megabytes) {
  if (!save_game::g_checkDiskSpace) return 1;
  uint64_t bytes = 0;
  if (save_game::g_hooks.freeBytes) {
    if (!save_game::g_hooks.freeBytes(&bytes)) return 0;
  } else {
    CString output = CFileManager::GetOutputDir();
    MakePathFolders(output.c_str());
    if (!sys::FreeBytesAt(output.IsEmpty() ? "." : output.c_str(), &bytes)) return 0;
  }
  return bytes >= (static_cast<uint64_t>(megabytes) << 20) ? 1 : 0;
}

void CGameSaves::SetDiskSpaceCheck(int32_t on) { save_game::g_checkDiskSpace = on; }

void CGameSaves::RegisterConsoleItems() {
  static const bool registered =
      CConsoleItemDesc().BuildVarInt("SaveSpaceCheck", &save_game::g_checkDiskSpace).Register();
  (void)registered;
}

// --- reading -----------------------------------------------------------------------

int32_t CGameSaves::LoadGame(const char* name, int32_t progress, int32_t companion, int32_t session, int32_t transfer) {
  uint32_t time = 0;
  CWString description;
  GUID stamp;
  int32_t replay = 0;
  CSaveSummary summary;
  if (!ReadSaveInfo(name, &time, &description, &stamp, &replay, &summary)) return 0;
  if (replay) return CGameReplay::LoadReplay(name, progress, companion, session, transfer);
  // The whole file is checked before the running game is touched: a cut or
  // damaged file is refused and the game goes on. A file with the trailer is
  // then inflated as the game is read from it; an older one is inflated
  // whole first.
  int32_t loaded = 0;
  {
    save_io::CSaveBody body;
    if (!body.Read(name)) {
      LogWarning("Load refused: %s is damaged", name);
      return 0;
    }
    CObjectStream stream;
    if (!body.OpenReader(&stream)) return 0;
    loaded = ReadSession(&stream, name, progress, companion, session, transfer);
    stream.Close();
  }
  // The old game's blocks, freed among the new game's, stay resident until
  // handed back.
  if (loaded) SysReleaseFreedMemory();
  if (loaded && CGame::m_nGameState != GAME_STATE_CAMPAIGN && !transfer && save_game::g_hooks.autoStartReplay &&
      save_game::g_hooks.autoStartReplay(CGame::m_nGameState == GAME_STATE_NETWORK_GAME))
    CGameReplay::StartReplayRecording();
  return loaded;
}

int32_t CGameSaves::ReadSession(CObjectStream* s, const char* name, int32_t, int32_t companion, int32_t session,
                                int32_t transfer) {
  if (!IsAcceptedSaveVersion(s->GetFileValue())) return 0;
  CSaveHeaderInfo header;
  if (ReadSaveHeader(s, &header) != 0) return 0;
  CSaveSummary summary;
  if (!summary.Read(s)) return 0;
  if ((summary.bNetwork != 0) != (session != 0) && !header.bReplay) return 0;
  // From here the running game is ended whatever follows.
  CGame::EndGame(0);
  if (GetSessionHooks().gameOpening) GetSessionHooks().gameOpening(nullptr);
  CGame::m_bReplayPlaying = header.bReplay ? 1 : 0;
  CGame::m_bNetworkTransfer = transfer;
  save_io::g_loadedActiveWorld = -1;
  // Game players first read through their players wait for the records.
  ExpectClaims(s);
  int ok = save_game::ReadBody(s, header.bReplay);
  if (ok) {
    for (CWorld* w : CGame::m_arrWorlds) {
      if (!w) continue;
      for (CPlayer* player : w->m_arrPlayers)
        if (player) player->RestoreBrainAfterLoad();
      w->PrepareAfterLoad(0);
    }
    // The loaded world becomes active before the closing block is read, so
    // the sound, talk and music state read there is what the game goes on with.
    CGame::SetActiveWorld(save_io::g_loadedActiveWorld, 1);
    // The game script's owner is the game's world, as at the start (a
    // handle is this process's own, so it is not in the file).
    if (CGame::m_pGameScript && CGame::m_pActiveWorld)
      CGame::m_pGameScript->SetOwner(ScriptHandles().HandleOf(CGame::m_pActiveWorld));
    ok = GameControl::LoadState(s, header.bReplay);
    ok = ok && ReadSaveBlocks(s);
    ok = ok && s->IsOk();
    // A save's body stream ends cleanly behind what was read (a replay's
    // records follow), and a file checked by its trailer still holds the
    // bytes that were checked.
    ok = ok && (header.bReplay || (save_game::BodyEndsCleanly(s) && save_io::BodyMatchesCheck(s)));
  }
  CGame::m_bNetworkTransfer = 0;
  if (!ok) {
    LogWarning("Load refused: %s holds damaged data", name ? name : "");
    // The stream's own references go first, while the worlds their objects
    // point at still exist; then the half-read game ends.
    s->Close();
    CGame::EndGame(0);
    return 0;
  }
  const int32_t number = ParseSaveFileNumber(name);
  if (companion && number >= 0 && number < static_cast<int32_t>(SAVE_NUMBER_COMPANION)) {
    CString restart, copy;
    MakeSaveFileName(name, restart, SAVE_NUMBER_RESTART, header.bReplay);
    MakeSaveFileName(name, copy, number + static_cast<int32_t>(SAVE_NUMBER_COMPANION), header.bReplay);
    if (FileExists(copy.c_str())) save_io::CopySaveFile(copy.c_str(), restart.c_str());
  }
  PrepareGameSoundForRace(CGame::m_nLocalRace, 1);
  if (GetSessionControlHooks().gameControlStarted) GetSessionControlHooks().gameControlStarted(1);
  return 1;
}

// --- head readers --------------------------------------------------------------------

namespace save_game {

// Opens a save or replay at its save header whatever version it names, so
// that a file this program does not read is still listed (as unreadable)
// with its description. 0 when it cannot be opened or has no save file
// header at all.
int OpenHead(const char* name, CObjectStream* stream) {
  if (!name || !CFileManager::IsSafeOutputName(name) || !CGameSaves::FileExists(name)) return 0;
  CString host = SaveHostPath(name);
  auto* disk = new CDiskStream();
  if (!disk->OpenDiskFile(host.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 512)) {
    delete disk;
    return 0;
  }
  uint32_t value = 0;
  const int flags = disk->ReadFileHeader(nullptr, static_cast<char*>(nullptr), &value);
  const int wanted = FILE_COMPRESSED | FILE_HAS_VALUE | FILE_HAS_GUID;
  if (!disk->IsOk() || (flags & wanted) != wanted) {
    delete disk;
    return 0;
  }
  disk->SetFileValue(value);
  if (!stream->Attach(disk)) return 0;
  stream->SetFileValue(value);
  return stream->IsOk() ? 1 : 0;
}

// The save header of an opened head; 1 when refused (its version included).
int32_t ReadHead(CObjectStream* s, CSaveHeaderInfo* header) {
  const int32_t refused = CGameSaves::ReadSaveHeader(s, header);
  return refused || !IsAcceptedSaveVersion(s->GetFileValue()) ? 1 : 0;
}

}  // namespace save_game

int32_t CGameSaves::ReadSaveFileInfo(const char* name, uint32_t* time, CWString* description) {
  CObjectStream s;
  if (!save_game::OpenHead(name, &s)) return 1;
  CSaveHeaderInfo header;
  const int32_t refused = save_game::ReadHead(&s, &header);
  if (time) *time = header.nCreationTime;
  if (description) *description = header.strDescription;
  return refused;
}

int32_t CGameSaves::IsValidSaveFile(const char* name) { return ReadSaveFileInfo(name, nullptr, nullptr); }

int32_t CGameSaves::ReadSaveInfo(const char* name, uint32_t* time, CWString* description, GUID* stamp,
                                 int32_t* replay, CSaveSummary* summary) {
  CObjectStream s;
  if (!save_game::OpenHead(name, &s)) return 0;
  CSaveHeaderInfo header;
  const int32_t refused = save_game::ReadHead(&s, &header);
  if (time) *time = header.nCreationTime;
  if (description) *description = header.strDescription;
  if (replay) *replay = header.bReplay;
  if (stamp) *stamp = header.paramStamp;
  if (summary) {
    *summary = CSaveSummary();
    if (!refused && !summary->Read(&s)) *summary = CSaveSummary();
  }
  return 1;
}

int32_t CGameSaves::ReadSaveSummaryOf(const char* name, CString* outName, CSaveSummary* summary,
                                      CWString* description) {
  CObjectStream s;
  if (!save_game::OpenHead(name, &s)) {
    if (outName) *outName = name;
    return 1;
  }
  CSaveHeaderInfo header;
  if (save_game::ReadHead(&s, &header)) {
    if (summary) *summary = CSaveSummary();
    return 1;
  }
  if (description) *description = header.strDescription;
  CSaveSummary read;
  if (!read.Read(&s)) {
    if (summary) *summary = CSaveSummary();
    return 1;
  }
  if (summary) *summary = read;
  if (outName) *outName = name;
  return 0;
}

int32_t CGameSaves::ReadSaveSummaryQuiet(const char* name, CString* outName, CSaveSummary* summary) {
  return ReadSaveSummaryOf(name, outName, summary, nullptr);
}

int32_t CGameSaves::CopySaveWithDescription(const char* source, const char* dest, const CWString& description) {
  if (!source || !dest || !FileExists(source) || !CFileManager::IsSafeOutputName(dest)) return 0;
  if (CompareNoCase(source, dest) == 0) return 0;
  GUID guid = {};
  CObjectStream in;
  if (!save_io::OpenSaveReader(source, 16384, &in, &guid)) return 0;
  save_io::CSaveWriter writer;
  if (!writer.Open(dest, 16384)) return 0;
  CObjectStream* out = writer.Stream();
  out->WriteFileHeader(&guid, nullptr, in.GetFileValue(), true);
  uint32_t tag = 0;
  CWString old;
  in.ReadU32(&tag);
  StreamReadWString(&in, old);
  out->WriteU32(tag);
  StreamWriteWString(out, description);
  uint8_t block[4096];
  for (;;) {
    uint32_t got = 0;
    in.ReadCount(block, sizeof block, &got);
    if (got) out->Write(block, got);
    if (got < sizeof block || !out->IsOk()) break;
  }
  // A damaged source leaves no copy behind.
  if (in.m_State & STREAM_ERROR) save_game::Fail(out);
  const int32_t ok = writer.Commit();
  CString picture;
  if (ok && FindSaveThumbnail(source, picture)) {
    std::string from = picture.c_str(), to = dest;
    size_t last = from.rfind('.');
    size_t second = last == std::string::npos || last == 0 ? std::string::npos : from.rfind('.', last - 1);
    size_t destDot = to.rfind('.');
    if (second != std::string::npos && destDot != std::string::npos)
      save_io::CopySaveFile(picture.c_str(), (to.substr(0, destDot) + from.substr(second)).c_str());
  }
  return ok;
}
