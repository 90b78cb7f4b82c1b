/*
 * Records a running game as a stream of small records behind a saved session, and plays such a
 * stream back. RecordReplayTick writes pending orders and designs of human players, plus selection
 * and camera when they change; name and reputation changes are written where they are made.
 * Playback keeps one header read ahead in g_next, and PlayReplayTick carries out each record once
 * the game has reached its tick, then reads the next header. All state lives in the variables of
 * namespace replay, so there is one recording and one playback at a time. The file must be
 * committed before the statistics trailer is appended.
 */
#include "game/saves/replay.h"

#include <memory>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "engine/Misc/object_stream.h"
#include "game/control/game_control.h"
#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/saves/game_statistics.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/world.h"

namespace replay {

// Command records in streams below this version lack the first of the five values.
const uint32_t kVersion24 = 0x04020000;
// Upper limit for the element counts read from a replay.
const uint32_t kMaxList = 1u << 20;

ReplayHooks g_hooks;

// Recording.
std::unique_ptr<save_io::CSaveWriter> g_writer;
// Set while an automatic recording has no final name yet. In that state BeginReplayFile only takes
// over a name and starts nothing.
int32_t g_autoName = 0;
// Not reset when recording ends, so GetRecordingName still gives the last recording afterwards.
CString g_recordingName;
// Name and description given to an automatic recording while it runs. StopReplayRecording applies
// them after the commit.
CString g_requestedName;
CWString g_requestedDescription;
int32_t g_startSeconds = -1;
// Object numbers of the last recorded command, for the bSameObjects shortcut. The flag beside it
// tells the first command of a recording from a repetition of an empty list.
std::vector<int32_t> g_lastObjects;
bool g_haveLastObjects = false;
std::vector<int32_t> g_lastSelection;
int32_t g_lastCamera[5] = {};
int32_t g_lastFirstPerson = 0;
bool g_haveCamera = false;
// The picture of the automatic recording, taken at the next drawn frame.
CString g_pendingPicture;
// The automatic recording's picture, taken before it had its final name.
CString g_pictureToRename;
// The statistics of the game being recorded, collected when recording ends.
std::unique_ptr<CGameStatistics> g_statistics;

// Playback.
std::unique_ptr<CObjectStream> g_play;
// The header of the record to be played next; its payload is still unread in g_play. A type of 0
// means there is nothing to play.
ReplayRecordHeader g_next;
// The playback side of g_lastObjects: the list a command with bSameObjects refers to.
std::vector<int32_t> g_playObjects;
// Updated by every camera record, even while the view does not follow, so that following can be
// switched on in the middle of a replay.
int32_t g_playCamera[5] = {};
int32_t g_playFirstPerson = 0;
int32_t g_follow = 0;
bool g_loading = false;
// The statistics trailer of the replay being played, when it has one.
std::unique_ptr<CGameStatistics> g_playStatistics;

// Null while nothing is being recorded; the recording functions use that as their test.
CObjectStream* Writer() { return g_writer ? g_writer->Stream() : nullptr; }

// Type, tick and player, in the order ReadNextHeader expects. There is no payload length, so a
// reader has to know the layout of every type.
void WriteHeader(CObjectStream* s, uint8_t type, int32_t player) {
  s->WriteByte(type);
  s->WriteU32(static_cast<uint32_t>(CGame::m_nTick));
  s->WriteByte(static_cast<uint8_t>(player));
}

// Writes the count, a zero word and the values. ReadIntArray reads the second word but makes no
// use of it.
void WriteIntArray(CStream* s, const std::vector<int32_t>& values) {
  s->WriteU32(static_cast<uint32_t>(values.size()));
  s->WriteU32(0);
  for (int32_t v : values) s->WriteU32(static_cast<uint32_t>(v));
}

// The list is emptied first and then grows value by value, so a false count in a short stream ends
// at the first failed read without a large allocation. After false the list may be partly filled.
bool ReadIntArray(CStream* s, std::vector<int32_t>& values) {
  values.clear();
  uint32_t n = 0, grow = 0;
  if (!s->ReadU32(&n) || !s->ReadU32(&grow)) return false;
  if (n > kMaxList) {
    s->m_State = STREAM_ERROR;
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = 0;
    if (!s->ReadI32(&v)) return false;
    values.push_back(v);
  }
  return true;
}

// Pointers mean nothing in a later playback, so records carry object numbers. Null and objects
// that are not CStoreable give -1, which FindObject turns back into null.
int32_t NetNumberOf(CRefObject* object) {
  CStoreable* s = dynamic_cast<CStoreable*>(object);
  return s ? s->m_nNetNumber : -1;
}

// If set, the hook replaces the search altogether. Otherwise the lists of all players in the
// active world are walked until the number matches, so the cost grows with the number of objects.
// Null means the object is not there now.
CActive* FindObject(int32_t number) {
  if (number == -1) return nullptr;
  if (g_hooks.findObject) return g_hooks.findObject(number);
  const int32_t slot = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  if (slot < 0) return nullptr;
  for (CSessionGamePlayer* gp : CGame::m_arrGamePlayers) {
    CPlayer* p = gp ? gp->GetPlayerInWorld(slot) : nullptr;
    if (!p) continue;
    for (const std::vector<CActive*>* list : {&p->m_arrUnits, &p->m_arrBuildings, &p->m_arrBuildingSites, &p->m_arrCopulas})
      for (CActive* a : *list)
        if (a && a->m_nNetNumber == number) return a;
  }
  return nullptr;
}

// Numbers without an object are dropped and the order of the rest is kept, so the result can be
// shorter than the list.
std::vector<CActive*> LiveObjects(const std::vector<int32_t>& numbers) {
  std::vector<CActive*> out;
  for (int32_t n : numbers)
    if (CActive* a = FindObject(n)) out.push_back(a);
  return out;
}

// Null for a slot outside 0 to 15, an empty slot or a saved record of another type. Slots read
// from a replay come here unchecked, so callers must test the result.
CGamePlayer* GamePlayerRecord(int32_t slot) {
  if (slot < 0 || slot > 15 || !CGame::m_arrGamePlayers[slot]) return nullptr;
  return dynamic_cast<CGamePlayer*>(CGame::m_arrGamePlayers[slot]->GetSavedRecord());
}

CPlayer* PlayerInActiveWorld(int32_t slot) {
  const int32_t world = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  if (slot < 0 || slot > 15 || world < 0 || !CGame::m_arrGamePlayers[slot]) return nullptr;
  return CGame::m_arrGamePlayers[slot]->GetPlayerInWorld(world);
}

// Used at the start and at the end of a recording. g_recordingName and g_statistics are
// deliberately not touched here; StopReplayRecording handles them itself.
void ForgetRecordingState() {
  g_lastObjects.clear();
  g_haveLastObjects = false;
  g_lastSelection.clear();
  g_haveCamera = false;
  g_autoName = 0;
  g_startSeconds = -1;
  g_requestedName = "";
  g_requestedDescription.Clear();
  g_pendingPicture = "";
  g_pictureToRename = "";
}

// Copies the automatic recording's picture (with its size part) beside the
// requested name and deletes the old one.
void MovePictureToRequestedName() {
  if (g_pictureToRename.IsEmpty()) return;
  const std::string from = g_pictureToRename.c_str(), to = g_requestedName.c_str();
  // Cleared before the checks below, so the move is tried once at most.
  g_pictureToRename = "";
  CString found;
  const size_t fromDot = from.rfind('.'), toDot = to.rfind('.');
  if (fromDot == std::string::npos || !CGameSaves::FindSaveThumbnail(from.c_str(), found)) return;
  // found is <stem>.<width>x<height>.jpg: the same ending goes after the new stem.
  const std::string written = found.c_str();
  // Guards the substr below, which throws if the position lies behind the end of the string.
  if (written.size() < fromDot) return;
  // For auto.jpg the dot is at 4. If auto.100x75.jpg was found, the ending from there is
  // ".100x75.jpg", and a requested final.rep leads to final.100x75.jpg.
  const std::string target = (toDot == std::string::npos ? to : to.substr(0, toDot)) + written.substr(fromDot);
  // With equal names the deletion after the copy would remove the only picture.
  if (CompareNoCase(written.c_str(), target.c_str()) == 0) return;
  if (CFileManager::CopyToOutput(target.c_str(), "%s", written.c_str())) save_io::DeleteSaveFile(written.c_str());
}

// Reads the next record header; a failed read ends playback at this tick.
void ReadNextHeader() {
  CObjectStream* s = g_play.get();
  ReplayRecordHeader h;
  int32_t tick = 0;
  // A type outside the known range is handled like a failed read: without a payload length it
  // could not be skipped.
  if (s && s->ReadU8(&h.nType) && s->ReadI32(&tick) && s->ReadU8(&h.nPlayer) && h.nType >= REPLAY_END &&
      h.nType <= REPLAY_REPUTATIONS) {
    h.nTick = tick;
    g_next = h;
    return;
  }
  // The made-up end record carries the current tick, so the loop in PlayReplayTick reaches it at
  // once.
  g_next = ReplayRecordHeader{REPLAY_END, CGame::m_nTick, 0};
}

void PlayCommand(CObjectStream* s, const ReplayRecordHeader& h) {
  ReplayCommandRecord r;
  if (!r.Read(s)) return;
  // Has to come before the player check: a later record may refer to this list even if this
  // command itself cannot be given.
  if (!r.bSameObjects) g_playObjects = r.arrObjects;
  CPlayer* player = PlayerInActiveWorld(h.nPlayer);
  if (!player) return;
  CCommand* command = new CCommand(r.nType);
  if (!command) return;
  // Undoes the value order of RecordReplayCommand. A command with values 10, 20, 30, 40, 50 is
  // recorded as 30, 10, 20, 40, 50, and these lines restore the first form.
  command->m_nValues[0] = r.nValues[1];
  command->m_nValues[1] = r.nValues[2];
  command->m_nValues[2] = r.nValues[0];
  command->m_nValues[3] = r.nValues[3];
  command->m_nValues[4] = r.nValues[4];
  command->m_nParam = r.nParam;
  command->m_ParamIDs[0] = r.nParamIDs[0];
  command->m_ParamIDs[1] = r.nParamIDs[1];
  command->m_ResearchID = r.nResearch;
  // The target becomes null if there was none or if it no longer exists; the command is given all
  // the same.
  command->SetTarget(FindObject(r.nTarget));
  player->SetCommand(command, LiveObjects(g_playObjects));
  // Gives up the reference held here since the command was created, now that the player has
  // received it.
  command->Release();
  static const struct {
    uint16_t type;
    const char* key;
  } kMessages[] = {{131, "translatePlayerBecomeObserver"},
                   {139, "translateDynamicConnectionMessageJoinReady"},
                   {151, "translateNetworkPlayerXHasLeft"}};
  // For these three command types the second recorded value is a player slot, whose name is put
  // into the message. An unknown slot gives no message.
  for (const auto& m : kMessages) {
    if (m.type != r.nType || !g_hooks.consoleMessage) continue;
    CGamePlayer* named = GamePlayerRecord(r.nValues[1]);
    if (named) g_hooks.consoleMessage(FormatTranslated(m.key, named->m_strName.c_str()));
  }
}

void PlayDesign(CObjectStream* s, const ReplayRecordHeader& h) {
  CObjectTemplate design;
  // The design is read before the player is looked up, so the stream stands behind the record even
  // if the player is missing.
  if (!design.Read(s) || !s->IsOk()) return;
  if (CPlayer* player = PlayerInActiveWorld(h.nPlayer)) player->QueueTemplate(design);
}

void PlaySelection(CObjectStream* s) {
  std::vector<int32_t> numbers;
  if (!ReadIntArray(s, numbers)) return;
  CGameControlState& g = GameControl::State();
  std::vector<CRefObject*> old;
  // The old list is taken out before its objects are released, so the live selection never holds
  // an object already released.
  old.swap(g.Selection);
  for (CRefObject* o : old) o->Release();
  for (CActive* a : LiveObjects(numbers)) GameControl::Select(a);
  if (g_hooks.selectionChanged) g_hooks.selectionChanged();
}

void PlayCamera(CObjectStream* s) {
  int32_t values[5];
  uint8_t firstPerson = 0;
  for (int32_t& v : values) s->ReadI32(&v);
  if (!s->ReadU8(&firstPerson)) return;
  // Stored before the follow test, because SetReplayCameraFollow later starts from these values.
  for (int32_t i = 0; i < 5; ++i) g_playCamera[i] = values[i];
  g_playFirstPerson = firstPerson;
  if (!g_follow) return;
  // The recorded view is not applied in first person, but the first-person state is passed on in
  // both cases, so leaving it is followed too.
  if (!firstPerson && g_hooks.setCamera) g_hooks.setCamera(values);
  if (g_hooks.setFirstPerson) g_hooks.setFirstPerson(firstPerson);
}

void PlayName(CObjectStream* s, const ReplayRecordHeader& h) {
  CWString name;
  if (!StreamReadWString(s, name) || !s->IsOk()) return;
  CGamePlayer* gp = GamePlayerRecord(h.nPlayer);
  if (gp && !(gp->m_strName == name)) gp->m_strName = name;
}

void PlayReputations(CObjectStream* s, const ReplayRecordHeader& h) {
  uint32_t marker = 0, marker2 = 0, n = 0, grow = 0;
  s->ReadU32(&marker);
  std::vector<std::pair<ParamID, int32_t>> pairs;
  // Without the marker no pairs are read and an empty list is set. The second marker is read but
  // not compared.
  if (marker == REPLAY_REPUTATION_MARKER) {
    s->ReadU32(&marker2);
    s->ReadU32(&n);
    s->ReadU32(&grow);
    // An excessive count puts the stream into error, which stops the loop before its first step
    // and keeps the reputations unchanged.
    if (n > kMaxList) s->m_State = STREAM_ERROR;
    for (uint32_t i = 0; i < n && s->IsOk(); ++i) {
      ParamID id = ReadParamID(s);
      int32_t value = 0;
      s->ReadI32(&value);
      pairs.emplace_back(id, value);
    }
  }
  if (!s->IsOk()) return;
  if (CGamePlayer* gp = GamePlayerRecord(h.nPlayer)) gp->SetAgentReputations(pairs);
}

}  // namespace replay

// --- command records -----------------------------------------------------------------

void ReplayCommandRecord::Write(CStream* s) const {
  s->WriteU16(nType);
  for (uint16_t v : nValues) s->WriteU16(v);
  s->WriteU32(static_cast<uint32_t>(nParam));
  WriteParamID(s, nParamIDs[0]);
  WriteParamID(s, nParamIDs[1]);
  WriteResearchID(s, nResearch);
  s->WriteU32(static_cast<uint32_t>(nTarget));
  s->WriteU32(static_cast<uint32_t>(bSameObjects));
  // For a repeated selection an empty list is written, so such a record can only be understood
  // together with the commands before it.
  replay::WriteIntArray(s, bSameObjects ? std::vector<int32_t>() : arrObjects);
}

int ReplayCommandRecord::Read(CStream* s) {
  s->ReadU16(&nType);
  // Stays 0 for older streams, where the values begin at index 1. PlayCommand puts this one into
  // m_nValues[2].
  nValues[0] = 0;
  if (s->IsVersionAtLeast(replay::kVersion24)) s->ReadU16(&nValues[0]);
  for (int32_t i = 1; i < 5; ++i) s->ReadU16(&nValues[i]);
  s->ReadI32(&nParam);
  nParamIDs[0] = ReadParamID(s);
  nParamIDs[1] = ReadParamID(s);
  nResearch = ReadResearchID(s);
  s->ReadI32(&nTarget);
  s->ReadI32(&bSameObjects);
  if (!replay::ReadIntArray(s, arrObjects)) return 0;
  return s->IsOk() ? 1 : 0;
}

// --- recording -------------------------------------------------------------------------

void CGameReplay::SetHooks(const ReplayHooks& hooks) { replay::g_hooks = hooks; }
const ReplayHooks& CGameReplay::GetHooks() { return replay::g_hooks; }

void CGameReplay::StartReplayRecording() {
  CString folder;
  CGameSaves::GetCurrentSaveFolder(folder, 1);
  std::string f = folder.c_str();
  if (!f.empty() && f.back() != '\\') f += '\\';
  CString name;
  CGameSaves::MakeSaveFileName((f + "x").c_str(), name, SAVE_NUMBER_AUTO_REPLAY, 1);
  CWString title, description;
  CGameSaves::GetLevelTitle(title, nullptr);
  Translate(description, "translateRestartSavePrefix");
  description += title;
  // The 1 defers the picture and makes this the automatic recording, which can still be given a
  // name later.
  BeginReplayFile(name.c_str(), description, 1);
}

void CGameReplay::BeginReplayFile(const char* name, const CWString& description, int32_t deferPicture) {
  using namespace replay;
  if (g_autoName) {
    // Only names the automatic recording; applied when it stops.
    if (!name || !CFileManager::IsSafeOutputName(name)) return;
    g_requestedName = name;
    g_requestedDescription = description;
    // With the flag cleared, a further call starts a new recording instead of naming this one
    // again.
    g_autoName = 0;
    g_startSeconds = -1;
    MovePictureToRequestedName();
    return;
  }
  StopReplayRecording();
  CloseReplay();
  if (!CGameSaves::CheckFreeDiskSpace(SAVE_FREE_SPACE_MB)) return;
  // The writer stays local until the session is written, so a failure on the way leaves neither
  // g_writer nor the recording flag set.
  std::unique_ptr<save_io::CSaveWriter> writer(new save_io::CSaveWriter());
  if (!writer->Open(name, 32768)) return;
  CGameSaves::WriteSession(writer->Stream(), description, nullptr, 0, 1);
  if (!writer->Stream()->IsOk()) return;
  CGameSaves::WriteSaveCompanions(name, 0, !deferPicture, 1, 1);
  g_writer = std::move(writer);
  g_recordingName = name;
  CGame::m_bReplayRecording = 1;
  // Must precede the block below, because it resets g_autoName and g_pendingPicture.
  ForgetRecordingState();
  if (deferPicture) {
    g_autoName = 1;
    g_startSeconds = CGame::m_pActiveWorld ? CGame::m_pActiveWorld->m_nSeconds : -1;
    std::string picture = name;
    const size_t dot = picture.rfind('.');
    g_pendingPicture = ((dot == std::string::npos ? picture : picture.substr(0, dot + 1)) + "jpg").c_str();
  }
}

// The order matters: end record, commit, copy under the requested name, statistics trailer, and
// only then the state is dropped. If the commit fails, copy and trailer are left out but the state
// is still reset.
void CGameReplay::StopReplayRecording() {
  using namespace replay;
  if (!CGame::m_bReplayRecording && !g_writer) return;
  if (CObjectStream* s = Writer()) WriteHeader(s, REPLAY_END, 0);
  const int ok = g_writer ? g_writer->Commit() : 0;
  g_writer.reset();
  if (ok && !g_requestedName.IsEmpty() && !g_recordingName.IsEmpty()) {
    // A failed copy keeps the recording under its own name: the file of the
    // requested name (an older replay, maybe) is not this game's.
    if (CGameSaves::CopySaveWithDescription(g_recordingName.c_str(), g_requestedName.c_str(),
                                            g_requestedDescription))
      g_recordingName = g_requestedName;
    CGameSaves::WriteSaveIndex(g_recordingName.c_str());
  }
  // A skirmish or network game with a local player gets its statistics
  // appended to the finished file.
  const int32_t state = CGame::m_nGameState;
  if (ok && !g_recordingName.IsEmpty() && (state == GAME_STATE_SKIRMISH || state == GAME_STATE_NETWORK_GAME) &&
      CGame::GetLocalPlayer()) {
    // EndOfGameBookkeeping may have collected the statistics already, and those are kept.
    // Otherwise they are taken from the game as it stands now.
    if (!g_statistics) {
      g_statistics.reset(new CGameStatistics());
      g_statistics->Collect();
    }
    // Uses the name after a possible change above, so the trailer goes to the file with the
    // requested name if the copy succeeded.
    g_statistics->AppendToFile(g_recordingName.c_str(), 1);
  }
  g_statistics.reset();
  CGame::m_bReplayRecording = 0;
  ForgetRecordingState();
}

void CGameReplay::RecordReplayCommand(int32_t player, const CCommand& c, const std::vector<CActive*>& objects) {
  using namespace replay;
  CObjectStream* s = Writer();
  if (!s) return;
  ReplayCommandRecord r;
  r.nType = c.m_nType;
  // The third value of the command goes first, followed by the others in order; PlayCommand
  // reverses this.
  r.nValues[0] = c.m_nValues[2];
  r.nValues[1] = c.m_nValues[0];
  r.nValues[2] = c.m_nValues[1];
  r.nValues[3] = c.m_nValues[3];
  r.nValues[4] = c.m_nValues[4];
  r.nParam = c.m_nParam;
  r.nParamIDs[0] = c.m_ParamIDs[0];
  r.nParamIDs[1] = c.m_ParamIDs[1];
  r.nResearch = c.m_ResearchID;
  r.nTarget = NetNumberOf(c.m_pTarget);
  for (CActive* a : objects) r.arrObjects.push_back(NetNumberOf(a));
  // Two orders in a row to objects 4 and 7 store the list once: the second record has the flag set
  // and an empty list.
  r.bSameObjects = g_haveLastObjects && r.arrObjects == g_lastObjects ? 1 : 0;
  g_lastObjects = r.arrObjects;
  g_haveLastObjects = true;
  WriteHeader(s, REPLAY_COMMAND, player);
  r.Write(s);
}

void CGameReplay::RecordReplayTemplate(int32_t player, const CObjectTemplate& design) {
  CObjectStream* s = replay::Writer();
  if (!s) return;
  replay::WriteHeader(s, REPLAY_DESIGN, player);
  design.Write(s);
}

void CGameReplay::RecordReplayTick() {
  using namespace replay;
  CObjectStream* s = Writer();
  const int32_t world = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  if (!s || world < 0) return;
  for (CSessionGamePlayer* gp : CGame::m_arrGamePlayers) {
    CPlayer* player = gp ? gp->GetPlayerInWorld(world) : nullptr;
    // Only pending entries of human players are recorded, so this has to run while they are still
    // waiting in the player's queue.
    if (!player || !player->m_pGamePlayer || !player->m_pGamePlayer->m_bHuman) continue;
    const int32_t number = player->m_pGamePlayer->m_nNumber;
    for (int32_t i = 0; i < player->GetPendingCount(); ++i) {
      const PendingCommand& entry = player->GetPending(i);
      if (entry.nKind == PENDING_ORDER && entry.pCommand)
        RecordReplayCommand(number, *entry.pCommand, entry.arrObjects);
      else if (entry.nKind == PENDING_DESIGN) RecordReplayTemplate(number, entry.design);
    }
  }
  std::vector<int32_t> selection;
  for (CRefObject* o : GameControl::State().Selection) selection.push_back(NetNumberOf(o));
  // Selections are compared by object number, and a record is written only for a change. The
  // player byte is 0 and playback ignores it.
  if (selection != g_lastSelection) {
    g_lastSelection = selection;
    WriteHeader(s, REPLAY_SELECTION, 0);
    WriteIntArray(s, selection);
  }
  int32_t camera[5] = {}, firstPerson = 0;
  if (g_hooks.readCamera && g_hooks.readCamera(camera, &firstPerson)) {
    // The first camera of a recording is always written, since g_haveCamera is still false; after
    // that only changes are.
    bool same = g_haveCamera && firstPerson == g_lastFirstPerson;
    for (int32_t i = 0; i < 5 && same; ++i) same = camera[i] == g_lastCamera[i];
    if (!same) {
      for (int32_t i = 0; i < 5; ++i) g_lastCamera[i] = camera[i];
      g_lastFirstPerson = firstPerson;
      g_haveCamera = true;
      WriteHeader(s, REPLAY_CAMERA, 0);
      for (int32_t v : camera) s->WriteU32(static_cast<uint32_t>(v));
      s->WriteByte(static_cast<uint8_t>(firstPerson ? 1 : 0));
    }
  }
}

void CGameReplay::SetGamePlayerName(int32_t slot, const CWString& name) {
  CGamePlayer* gp = replay::GamePlayerRecord(slot);
  if (!gp) return;
  gp->m_strName = name;
  // The name has been set already; recording is an addition, so the function also works outside a
  // recording.
  if (CObjectStream* s = replay::Writer()) {
    replay::WriteHeader(s, REPLAY_PLAYER_NAME, slot);
    StreamWriteWString(s, name);
  }
}

void CGameReplay::SetAgentReputationsRecorded(int32_t slot, const std::vector<std::pair<ParamID, int32_t>>& pairs) {
  CGamePlayer* gp = replay::GamePlayerRecord(slot);
  if (!gp) return;
  gp->SetAgentReputations(pairs);
  if (CObjectStream* s = replay::Writer()) {
    replay::WriteHeader(s, REPLAY_REPUTATIONS, slot);
    // Marker twice, count, zero word, then the pairs: the layout PlayReputations reads.
    s->WriteU32(REPLAY_REPUTATION_MARKER);
    s->WriteU32(REPLAY_REPUTATION_MARKER);
    s->WriteU32(static_cast<uint32_t>(pairs.size()));
    s->WriteU32(0);
    for (const auto& p : pairs) {
      WriteParamID(s, p.first);
      s->WriteU32(static_cast<uint32_t>(p.second));
    }
  }
}

// --- playback -----------------------------------------------------------------------

int32_t CGameReplay::LoadReplay(const char* name, int32_t progress, int32_t companion, int32_t session,
                                int32_t transfer) {
  using namespace replay;
  StopReplayRecording();
  CloseReplay();
  g_playStatistics.reset();
  // Kept local until it is open, so a file that cannot be opened leaves no playback behind.
  std::unique_ptr<CObjectStream> stream(new CObjectStream());
  if (!save_io::OpenSaveReader(name, 32768, stream.get(), nullptr)) return 0;
  g_play = std::move(stream);
  // Reading the session can end the running game and so lead to OnGameEnd, which must not close
  // the stream being read.
  g_loading = true;
  const int32_t loaded = CGameSaves::ReadSession(g_play.get(), name, progress, companion, session, transfer);
  g_loading = false;
  if (!loaded) {
    g_play.reset();
    g_next = ReplayRecordHeader();
    return 0;
  }
  // The first record header follows directly behind the session, so this can only come after
  // ReadSession.
  ReadNextHeader();
  // The trailer is optional: a replay without one, or with a damaged one,
  // plays all the same.
  std::unique_ptr<CGameStatistics> statistics(new CGameStatistics());
  if (statistics->ReadFromFile(name)) g_playStatistics = std::move(statistics);
  return 1;
}

void CGameReplay::PlayReplayTick() {
  using namespace replay;
  if (!g_play || g_next.nType == 0) return;
  // One call carries out all records that are due. With records for ticks 5, 5 and 8 at tick 6,
  // the first two are played and the third waits.
  while (g_next.nType != 0 && CGame::m_nTick >= g_next.nTick) {
    // A copy, because both CloseReplay and ReadNextHeader overwrite g_next.
    const ReplayRecordHeader h = g_next;
    CObjectStream* s = g_play.get();
    switch (h.nType) {
      case REPLAY_END:
        g_next = ReplayRecordHeader();
        // Playback is closed before the hook is called, so the hook finds no replay open. The
        // return is needed because s no longer exists.
        CloseReplay();
        if (GetSaveHooks().replayEnded) GetSaveHooks().replayEnded();
        return;
      case REPLAY_COMMAND: PlayCommand(s, h); break;
      case REPLAY_DESIGN: PlayDesign(s, h); break;
      case REPLAY_SELECTION: PlaySelection(s); break;
      case REPLAY_CAMERA: PlayCamera(s); break;
      case REPLAY_PLAYER_NAME: PlayName(s, h); break;
      case REPLAY_REPUTATIONS: PlayReputations(s, h); break;
      default: break;
    }
    // The next header is read from wherever the handler stopped, so each handler must consume its
    // payload completely, even when it cannot apply it.
    ReadNextHeader();
  }
}

// Can be called with no replay open. g_playStatistics is kept, so the results remain available
// after the replay has ended, until the next LoadReplay or OnGameEnd.
void CGameReplay::CloseReplay() {
  using namespace replay;
  if (g_play) {
    g_play->Close();
    g_play.reset();
  }
  g_playObjects.clear();
  g_next = ReplayRecordHeader();
  if (g_follow) {
    g_follow = 0;
    if (g_hooks.setFirstPerson) g_hooks.setFirstPerson(0);
  }
}

void CGameReplay::SetReplayCameraFollow(int32_t on) {
  using namespace replay;
  // Switching off only stops later camera records from moving the view; no hook is called for it.
  g_follow = on;
  // Switched on: the view takes the last recorded camera at once (a zero
  // distance: none recorded yet).
  if (!on || g_playCamera[2] == 0) return;
  if (!g_playFirstPerson && g_hooks.setCamera) g_hooks.setCamera(g_playCamera);
  if (g_hooks.setFirstPerson) g_hooks.setFirstPerson(g_playFirstPerson);
}
int32_t CGameReplay::IsReplayCameraFollow() { return replay::g_follow; }
ReplayRecordHeader CGameReplay::GetNextRecord() { return replay::g_next; }
int32_t CGameReplay::IsRecording() { return replay::g_writer ? 1 : 0; }

int32_t CGameReplay::IsRecordingUnnamed() { return CGame::m_bReplayRecording && replay::g_autoName; }
CString CGameReplay::GetRecordingName() { return replay::g_recordingName; }
// Null if the replay had no usable trailer. The object belongs to the replay code and is gone
// after the next LoadReplay or OnGameEnd, so the pointer must not be kept.
const CGameStatistics* CGameReplay::GetPlaybackStatistics() { return replay::g_playStatistics.get(); }

void CGameReplay::EndOfGameBookkeeping() {
  using namespace replay;
  if (!CGame::m_bReplayRecording || !g_writer) return;
  // The first collection counts: a second call does not overwrite it, and StopReplayRecording
  // appends this one.
  if (!g_statistics) {
    g_statistics.reset(new CGameStatistics());
    g_statistics->Collect();
  }
  SaveReplayPicture();
}

void CGameReplay::SaveReplayPicture() {
  using namespace replay;
  if (!CGame::m_bReplayRecording || !g_writer) return;
  // A name already requested goes first, so the picture lies beside the final file and needs no
  // move.
  const std::string name = (g_requestedName.IsEmpty() ? g_recordingName : g_requestedName).c_str();
  if (name.empty()) return;
  const size_t dot = name.rfind('.');
  const std::string picture = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + "jpg";
  // The picture is taken now: a deferred one is not wanted any more.
  g_pendingPicture = "";
  const int32_t written = CGameSaves::WriteSaveThumbnail(picture.c_str(), 0, 0, 100, 100, 1);
  // Still without a final name, the picture follows the name when it comes.
  g_pictureToRename = written && g_autoName ? CString(picture.c_str()) : CString();
}

void CGameSaves::FlushPendingThumbnail() {
  if (replay::g_pendingPicture.IsEmpty()) return;
  // The name is copied and cleared before writing, so a picture that fails is not tried again at
  // every frame.
  const CString picture = replay::g_pendingPicture;
  replay::g_pendingPicture = "";
  WriteSaveThumbnail(picture.c_str(), 0, 0, 100, 100, 1);
}

void CGameReplay::OnTick() {
  if (CGame::m_bReplayRecording) RecordReplayTick();
  if (CGame::m_bReplayPlaying) PlayReplayTick();
}

void CGameReplay::OnGameEnd() {
  // A replay being loaded ends the running game first: its stream stays.
  if (replay::g_loading) {
    StopReplayRecording();
    return;
  }
  // Recording is finished first, as it still needs the state of the game for its statistics.
  StopReplayRecording();
  CloseReplay();
  replay::g_playStatistics.reset();
}
