// End-of-game statistics: collecting, the serialised record, and the
// scrambled trailer block at the end of a replay file.
#include "game/saves/game_statistics.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "engine/Misc/timer.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "platform/system/file_system.h"

namespace game_statistics {

// The scrambler: a table of 515 fixed bytes and the two padding moduli.
const uint32_t kTableSize = 515;
// Key() gives the padding lengths, so they are not stored: the front padding is h % 61 (0 to 60
// bytes), the back padding h % 47 (0 to 46). A key of 1000 gives 24 and 13. Writer and reader must
// use the same moduli, or the length word is looked for in the wrong place.
const uint32_t kPadding1 = 61;
const uint32_t kPadding2 = 47;
// Limits of what a block read back may hold.
const uint32_t kMaxText = 4096;
// Applies to each of the five setting arrays. CollectWorld fills at most six entries, one for each
// of the rows 5 to 10.
const uint32_t kMaxSettings = 64;
// The same number as the slots CollectWorld walks through, so a full game still passes the check
// in Read.
const uint32_t kMaxPlayers = 16;
// Checked on both sides: MakeTrailerBlock gives no block for a larger payload, and ReadFromFile
// allocates nothing for one.
const uint32_t kMaxPayload = 1u << 20;

// The bytes come from a linear congruential generator with a fixed start value, taking bits 16 to
// 23 of each step. The arithmetic must stay unsigned 32-bit: a changed constant or width gives
// another table, and blocks already written could no longer be unscrambled.
struct Table {
  uint8_t t[kTableSize];
  Table() {
    uint32_t x = 0x5A17C3E9u;
    for (uint8_t& b : t) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
  }
};
// The table is built on the first call, so its use does not depend on the order in which global
// objects are constructed.
const Table& T() {
  static const Table table;
  return table;
}

// Folds the bytes into 32 bits, each step mixing in a table byte, a data byte and the sum so far
// moved up by 8 bits. The value depends on the order of the bytes and is 0 for an empty vector. It
// serves three purposes: check value, scrambling offset and source of the padding lengths.
uint32_t Key(const std::vector<uint8_t>& b) {
  uint32_t h = 0;
  for (size_t i = 0; i < b.size(); ++i) h = h ^ T().t[i % kTableSize] ^ b[i] ^ (h << 8);
  return h;
}

// XOR with the table, so a second call with the same h restores the bytes. The table is entered at
// h / 3 and wraps around: with h = 3000 byte 0 uses entry 1000 % 515 = 485, and byte 30 uses entry
// 0.
void Scramble(std::vector<uint8_t>& b, uint32_t h) {
  for (size_t i = 0; i < b.size(); ++i) b[i] ^= T().t[(i + h / 3) % kTableSize];
}

// --- fields ---

void WriteGuid(CStream* s, const GUID& g) { s->WriteGuid(g); }
void WriteText(CStream* s, const CString& t) { StreamWriteString(s, t); }
void WriteWide(CStream* s, const CWString& t) { StreamWriteWString(s, t); }

// Marks the stream as failed when the bytes could be read but their content is out of range. An
// error state already set is kept. The result is always false, so callers can return it directly.
bool Failed(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  return false;
}

// The stream holds a byte count and then the bytes. out is assigned only after the whole text has
// arrived, so a failure leaves it as it was.
bool ReadText(CStream* s, CString& out) {
  uint32_t n = 0;
  if (!s->ReadU32(&n)) return false;
  // The count comes from the file, so it is limited before a buffer of that size is allocated.
  if (n > kMaxText) return Failed(s);
  std::string bytes(n, '\0');
  uint32_t got = 0;
  if (n) s->ReadCount(bytes.data(), n, &got);
  // A short read counts as damage, even if the stream itself still reports no error.
  if (got != n || !s->IsOk()) return Failed(s);
  out.Assign(bytes.data(), static_cast<int32_t>(n));
  return true;
}

// Here the count is in 16-bit units, not bytes, so the limit allows up to 8192 bytes of text.
bool ReadWide(CStream* s, CWString& out) {
  uint32_t n = 0;
  if (!s->ReadU32(&n)) return false;
  if (n > kMaxText) return Failed(s);
  std::u16string text;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t c = 0;
    if (!s->ReadU16(&c)) return false;
    text.push_back(static_cast<char16_t>(c));
  }
  out = CWString(text.c_str(), static_cast<int32_t>(n));
  return true;
}

bool ReadI32(CStream* s, int32_t& v) { return s->ReadI32(&v); }
bool ReadU32(CStream* s, uint32_t& v) { return s->ReadU32(&v); }

// An array starts with its count and a second word, which Write sets to 0 and which is read here
// only to step over it. Callers resize to *n, so the limit has to be checked before they get it.
bool ReadArrayHead(CStream* s, uint32_t* n, uint32_t limit) {
  uint32_t grow = 0;
  if (!s->ReadU32(n) || !s->ReadU32(&grow)) return false;
  return *n <= limit || Failed(s);
}

// ReadPlayer takes the fields in exactly this order. An entry has neither a version nor a length,
// so a field added, dropped or moved here needs the same change there.
void WritePlayer(CStream* s, const CPlayerStatistics& p) {
  s->WriteU32(STATISTICS_ENTRY_TAG);
  WriteWide(s, p.strName);
  WriteText(s, p.strNameKey);
  WriteWide(s, p.strOnlineName);
  // The reserved word is always written as 0 whatever nReserved holds, and ReadPlayer drops it.
  // The comparison operator leaves nReserved out as well.
  s->WriteU32(0);
  WriteText(s, p.strNetworkAddress);
  WriteText(s, p.strScriptFile);
  WriteGuid(s, p.scriptId);
  WriteWide(s, p.strScriptName);
  WriteText(s, p.strScriptNameKey);
  s->WriteU32(static_cast<uint32_t>(p.bUserPlayer));
  s->WriteU32(static_cast<uint32_t>(p.bLocalPlayer));
  s->WriteU32(static_cast<uint32_t>(p.nRace));
  WriteWide(s, p.strRaceName);
  WriteText(s, p.strRaceNameKey);
  // The casts are needed because a braced list in a range-based for must have elements of a single
  // type.
  for (uint32_t v : {static_cast<uint32_t>(p.nTeam), static_cast<uint32_t>(p.nSlot), static_cast<uint32_t>(p.nSideColour),
                     p.dwAllianceMask, p.dwAllyMask, p.dwNeutralMask, p.dwEnemyMask, static_cast<uint32_t>(p.bVictory),
                     static_cast<uint32_t>(p.bDefeat), static_cast<uint32_t>(p.bAlive), static_cast<uint32_t>(p.bObserver),
                     static_cast<uint32_t>(p.bLeftGame)})
    s->WriteU32(v);
  for (int32_t v : p.arrCounters) s->WriteU32(static_cast<uint32_t>(v));
  for (int32_t v : {p.nKilledBuildings, p.nKilledUnits, p.nKilledInfantry, p.nHarvested})
    s->WriteU32(static_cast<uint32_t>(v));
}

bool ReadPlayer(CStream* s, CPlayerStatistics& p) {
  uint32_t tag = 0;
  if (!s->ReadU32(&tag)) return false;
  // Only the tag has been consumed at this point, so the next entry is expected right behind it,
  // and p keeps the default values from the resize in Read.
  if (tag != STATISTICS_ENTRY_TAG) return true;  // an empty entry
  uint32_t reserved = 0;
  // The || operator evaluates from left to right and stops at the first failure, so this chain
  // fixes the reading order as well as the error check.
  if (!ReadWide(s, p.strName) || !ReadText(s, p.strNameKey) || !ReadWide(s, p.strOnlineName) ||
      !s->ReadU32(&reserved) || !ReadText(s, p.strNetworkAddress) || !ReadText(s, p.strScriptFile) ||
      !s->ReadGuid(&p.scriptId) || !ReadWide(s, p.strScriptName) || !ReadText(s, p.strScriptNameKey) ||
      !ReadI32(s, p.bUserPlayer) || !ReadI32(s, p.bLocalPlayer) || !ReadI32(s, p.nRace) || !ReadWide(s, p.strRaceName) ||
      !ReadText(s, p.strRaceNameKey))
    return false;
  // The pointer lists repeat the order of the value list in WritePlayer, split by type: three
  // numbers, four masks, five flags.
  int32_t* ints[] = {&p.nTeam, &p.nSlot, &p.nSideColour};
  for (int32_t* v : ints)
    if (!ReadI32(s, *v)) return false;
  uint32_t* masks[] = {&p.dwAllianceMask, &p.dwAllyMask, &p.dwNeutralMask, &p.dwEnemyMask};
  for (uint32_t* v : masks)
    if (!ReadU32(s, *v)) return false;
  int32_t* flags[] = {&p.bVictory, &p.bDefeat, &p.bAlive, &p.bObserver, &p.bLeftGame};
  for (int32_t* v : flags)
    if (!ReadI32(s, *v)) return false;
  for (int32_t& v : p.arrCounters)
    if (!ReadI32(s, v)) return false;
  int32_t* totals[] = {&p.nKilledBuildings, &p.nKilledUnits, &p.nKilledInfantry, &p.nHarvested};
  for (int32_t* v : totals)
    if (!ReadI32(s, *v)) return false;
  return true;
}

// --- memory streams ---

// The record compressed (zlib, level 6) into a buffer.
std::vector<uint8_t> Compress(const CGameStatistics& record) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  std::vector<uint8_t> out;
  {
    // The inner scope ends the stream before its buffer is copied and freed. If Close does not
    // return 1 the size is set to 0, and the caller gets an empty vector, which MakeTrailerBlock
    // takes as failure.
    CMemoryStream s(&data, &size, STREAM_WRITE | STREAM_COMPRESSED | STREAM_NO_HEADER, -1, 4096);
    record.Write(&s);
    if (s.Close() != 1) size = 0;
  }
  if (data && size) out.assign(data, data + size);
  MemFree(data);
  return out;
}

// The stream is given the address of a buffer pointer, so the payload is first copied into a block
// from MemAlloc, which is freed here after the stream is gone. The result is that of Read. The
// payload must not be empty; ReadFromFile makes sure of that.
int32_t Decompress(std::vector<uint8_t>& payload, CGameStatistics& record) {
  uint8_t* data = static_cast<uint8_t*>(MemAlloc(payload.size()));
  memcpy(data, payload.data(), payload.size());
  uint32_t size = static_cast<uint32_t>(payload.size());
  int32_t result = 0;
  {
    CMemoryStream s(&data, &size, STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, -1, 0);
    result = record.Read(&s);
    s.Close();
  }
  MemFree(data);
  return result;
}

// Padding bytes carry nothing: a generator of their own, seeded from the clock.
void Pad(std::vector<uint8_t>& out, uint32_t count) {
  // Two blocks made from the same record can therefore differ in their padding bytes, though not
  // in their length. They should not be compared byte for byte.
  uint32_t x = static_cast<uint32_t>(GetTimeCounter());
  for (uint32_t i = 0; i < count; ++i) {
    x = x * 214013u + 2531011u;
    out.push_back(static_cast<uint8_t>(x >> 16));
  }
}

// Lowest byte first, whatever the byte order of the machine: 0x2B0C4546 is stored as 46 45 0C 2B.
// ReadFromFile uses GetLE32 for the same words.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Succeeds only if all of the requested bytes arrive. After false, dest may be partly filled and
// must not be used.
bool ReadAt(sys::FileHandle f, int64_t at, void* dest, uint32_t size) {
  uint32_t done = 0;
  return sys::FileSeek(f, at, 0, nullptr) && sys::FileRead(f, dest, size, &done) && done == size;
}

// The fallback is used in three cases: an empty key, a key without a translation, and a
// translation that fails.
CWString TranslatedOr(const CString& key, const CWString& fallback) {
  CWString text;
  if (!key.IsEmpty() && HasTranslation(key.c_str()) && TranslateKey(text, key.c_str())) return text;
  return fallback;
}

// The header name of a module's file and its translation; the file name
// itself when the header has none.
void ScriptNames(CScriptInstance* script, const CString& file, GUID* id, CWString* text, CString* key) {
  *id = GUID{};
  // The outputs are reset first, so the early return below leaves a zero id and empty names
  // instead of older values.
  text->Clear();
  key->Clear();
  if (!script || !script->Module()) return;
  *id = script->Module()->Id();
  CString found = CFileManager::FindFileByGuid(*id);
  const char* header = found.IsEmpty() ? nullptr : CFileManager::GetFileHeaderName("%s", found.c_str());
  // Without a header name, key becomes equal to file. CollectWorld relies on that equality to tell
  // whether the header supplied a name.
  if (header && *header) {
    *key = header;
    *text = TranslatedOr(*key, key->ToWide());
  } else {
    *key = file;
    *text = file.ToWide();
  }
}

}  // namespace game_statistics

// Compares field by field because the strings own memory. memcmp is limited to the id and the
// counter array, which have no padding between their elements.
bool CPlayerStatistics::operator==(const CPlayerStatistics& o) const {
  return strName == o.strName && strNameKey == o.strNameKey && strOnlineName == o.strOnlineName &&
         strNetworkAddress == o.strNetworkAddress && strScriptFile == o.strScriptFile &&
         memcmp(&scriptId, &o.scriptId, sizeof scriptId) == 0 && strScriptName == o.strScriptName &&
         strScriptNameKey == o.strScriptNameKey && bUserPlayer == o.bUserPlayer && bLocalPlayer == o.bLocalPlayer &&
         nRace == o.nRace && strRaceName == o.strRaceName && strRaceNameKey == o.strRaceNameKey && nTeam == o.nTeam &&
         nSlot == o.nSlot && nSideColour == o.nSideColour && dwAllianceMask == o.dwAllianceMask &&
         dwAllyMask == o.dwAllyMask && dwNeutralMask == o.dwNeutralMask && dwEnemyMask == o.dwEnemyMask &&
         bVictory == o.bVictory && bDefeat == o.bDefeat && bAlive == o.bAlive && bObserver == o.bObserver &&
         bLeftGame == o.bLeftGame && memcmp(arrCounters, o.arrCounters, sizeof arrCounters) == 0 &&
         nKilledBuildings == o.nKilledBuildings && nKilledUnits == o.nKilledUnits &&
         nKilledInfantry == o.nKilledInfantry && nHarvested == o.nHarvested;
}

// The creation time takes part, so two records collected from the same game at different seconds
// are not equal.
bool CGameStatistics::operator==(const CGameStatistics& o) const {
  return bNetworkGame == o.bNetworkGame && bOnlineGame == o.bOnlineGame && memcmp(&gameId, &o.gameId, 16) == 0 &&
         strLevelFile == o.strLevelFile && memcmp(&levelFileId, &o.levelFileId, 16) == 0 &&
         strLevelName == o.strLevelName && strLevelNameKey == o.strLevelNameKey &&
         strGameScriptFile == o.strGameScriptFile && memcmp(&gameScriptId, &o.gameScriptId, 16) == 0 &&
         strGameScriptName == o.strGameScriptName && strGameScriptNameKey == o.strGameScriptNameKey &&
         arrSettingValues == o.arrSettingValues && arrSettingCaptions == o.arrSettingCaptions &&
         arrSettingCaptionKeys == o.arrSettingCaptionKeys && arrSettingNames == o.arrSettingNames &&
         arrSettingNameKeys == o.arrSettingNameKeys && bDynamicConnect == o.bDynamicConnect &&
         bRandomPositions == o.bRandomPositions && nCreationTime == o.nCreationTime &&
         strCreationTime == o.strCreationTime && nGameLength == o.nGameLength && strGameLength == o.strGameLength &&
         arrPlayers == o.arrPlayers;
}

// Assigning a fresh object also resets fields added later, as long as they have initialisers in
// the class.
void CGameStatistics::Clear() { *this = CGameStatistics(); }

// 754 seconds give "12:34" and 3725 give "1.02:05". The largest 32-bit value gives
// "1193046.28:15", which fits the buffer easily.
CString CGameStatistics::FormatGameLength(uint32_t s) {
  char text[48];
  if (s / 3600 > 0) snprintf(text, sizeof text, "%u.%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  else snprintf(text, sizeof text, "%02u:%02u", s / 60 % 60, s % 60);
  return CString(text);
}

// Numbers start at 1, and 0 means no team. With a user of mask 6, a computer player of mask 6 and
// a user of mask 8, the first opens team 1, the second joins it by its equal mask, and the third
// opens team 2. The masks must already be reduced to the reported slots.
void CGameStatistics::AssignTeams(std::vector<CPlayerStatistics>& players) {
  int32_t team = 0;
  for (size_t k = 0; k < players.size(); ++k) {
    CPlayerStatistics& p = players[k];
    // Only a user player or one with allies opens a team. A player who joined an earlier team is
    // passed over, so no number is given out for him a second time.
    if (!(p.bUserPlayer || p.dwAllyMask != 0) || p.nTeam > 0) continue;
    p.nTeam = ++team;
    for (size_t j = k + 1; j < players.size(); ++j)
      if (players[j].nTeam <= 0 && players[j].dwAllianceMask == p.dwAllianceMask) players[j].nTeam = team;
  }
}

void CGameStatistics::Collect() {
  using namespace game_statistics;
  // Cleared before the checks, so a refused collection does not leave the values of an earlier one
  // behind.
  Clear();
  CWorld* world = CGame::m_pActiveWorld;
  const int32_t state = CGame::m_nGameState;
  if (!world || !CGame::GetLocalPlayer() || (state != GAME_STATE_SKIRMISH && state != GAME_STATE_NETWORK_GAME)) return;
  CollectWorld(world);
}

// Description, level, script and settings come first, then one entry for each reported slot. Masks
// and teams are settled last because they need the complete list of players. A null world leaves
// the record empty.
void CGameStatistics::CollectWorld(CWorld* world) {
  using namespace game_statistics;
  Clear();
  if (!world) return;
  const int32_t state = CGame::m_nGameState;
  const CGameDescription& d = CGame::m_Description;
  bNetworkGame = state == GAME_STATE_NETWORK_GAME ? 1 : 0;
  bOnlineGame = 0;  // no online service in this build
  gameId = d.m_GameId;
  strLevelFile = d.m_strLevelFile;
  levelFileId = d.m_LevelId;
  strGameScriptFile = d.m_strGameScript;
  bDynamicConnect = d.m_bJoinAllowed ? 1 : 0;
  bRandomPositions = d.m_bRandomPositions ? 1 : 0;
  const GUID zero = {};
  // Name and id complete each other: a name without an id has its id looked up, an id without a
  // name has its name looked up. If both or neither are set, nothing changes, and a failed id
  // lookup leaves the zero id.
  if (memcmp(&levelFileId, &zero, 16) == 0 && !strLevelFile.IsEmpty()) {
    if (const GUID* id = CFileManager::GetFileGuid("%s", strLevelFile.c_str())) levelFileId = *id;
  } else if (strLevelFile.IsEmpty() && memcmp(&levelFileId, &zero, 16) != 0) {
    strLevelFile = CFileManager::GetFileNameByGuid(levelFileId);
  }
  // The name in the level header doubles as translation key. If it has no translation, the header
  // text itself becomes the level name.
  strLevelNameKey = world->m_levelHeader.name.ToNarrow();
  strLevelName = TranslatedOr(strLevelNameKey, world->m_levelHeader.name);
  // The script of the world goes before the one of the game. With neither, the script names are
  // cleared and the setting arrays stay empty.
  CScriptInstance* script = world->m_pScript ? world->m_pScript : CGame::m_pGameScript;
  ScriptNames(script, strGameScriptFile, &gameScriptId, &strGameScriptName, &strGameScriptNameKey);
  if (script) {
    // A row with a negative choice is skipped, so an index in the arrays is not a row number: if
    // row 6 is skipped, row 7 ends up at index 1.
    for (int32_t row = 5; row <= 10; ++row) {
      const int32_t choice = script->GetChoiceIndex(row);
      if (choice < 0) continue;
      CWString name;
      script->GetChoiceTextAt(row, choice, name);
      // Each row adds one element to all five arrays, which keeps equal indexes belonging to the
      // same setting.
      arrSettingValues.push_back(script->GetChoiceValue(row));
      // Entry titles and the keys behind the texts are not kept by the
      // script layer: they are stored empty.
      arrSettingCaptions.push_back(CWString());
      arrSettingCaptionKeys.push_back(CString());
      arrSettingNames.push_back(name);
      arrSettingNameKeys.push_back(CString());
    }
  }
  const SaveHooks& hooks = GetSaveHooks();
  const time_t now = hooks.now ? static_cast<time_t>(hooks.now()) : std::time(nullptr);
  nCreationTime = static_cast<int32_t>(now);
  char when[64] = {};
  // The text is in local time, while nCreationTime keeps the clock value itself. If the conversion
  // fails, the text stays empty.
  const struct tm* local = std::localtime(&now);
  if (local && std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", local)) strCreationTime = when;
  // The field is unsigned, so a negative time is stored as 0 instead of turning into a huge
  // length.
  nGameLength = static_cast<uint32_t>(world->m_nSeconds < 0 ? 0 : world->m_nSeconds);
  strGameLength = FormatGameLength(nGameLength);

  // Gets bit i for every slot that receives an entry; the masks are cut down to it after the loop.
  uint32_t reported = 0;
  for (int32_t i = 0; i < 16; ++i) {
    // Slots 0 and 14 are reported only when the local player plays there
    // (the benchmark's game uses slot 0).
    if ((i == 0 || i == 14) && i != CGame::m_nLocalPlayer) continue;
    CPlayer* player = world->m_arrPlayers[i];
    if (!player || (player->m_dwFlags & PLAYER_EXCLUDED) || !(player->m_dwFlags & PLAYER_TAKES_PART)) continue;
    CGamePlayer* gp = player->m_pGamePlayer;
    reported |= 1u << i;
    CPlayerStatistics p;
    // The copy takes all 57 counters, so the player's array must be at least that long.
    memcpy(p.arrCounters, player->m_arrStatistics, sizeof p.arrCounters);
    // Kills are counted by the slot of the victim: for slot 5 they are counters 11, 27 and 43. The
    // player's own slot is left out of the totals but stays in arrCounters.
    for (int32_t other = 0; other < 16; ++other) {
      if (other == i) continue;
      p.nKilledBuildings += p.arrCounters[6 + other];
      p.nKilledUnits += p.arrCounters[22 + other];
      p.nKilledInfantry += p.arrCounters[38 + other];
    }
    p.nHarvested = p.arrCounters[54] + p.arrCounters[55] + p.arrCounters[56];
    // Without a game player record the entry is still reported, with its counters and flags but
    // default name, race and masks.
    if (gp) {
      p.strName = gp->m_strName;
      if (!gp->m_bHuman && p.strName.IsEmpty()) GetDefaultPlayerName(p.strName, gp->m_nRace);
      p.bUserPlayer = gp->m_bHuman ? 1 : 0;
      p.nRace = gp->m_nRace;
      p.strRaceName = GetRaceName(gp->m_nRace);
      p.strRaceNameKey = GetRaceNameKey(gp->m_nRace);
      // The team of the game player is kept as side colour only. nTeam stays 0 here and is filled
      // by AssignTeams.
      p.nSideColour = gp->m_nTeam;
      // Source and target names do not pair up: dwAllianceMask comes from m_dwAllyMask, dwAllyMask
      // from m_dwAllies. AssignTeams groups players by the first and tests the second for zero.
      p.dwAllianceMask = gp->m_dwAllyMask;
      p.dwAllyMask = gp->m_dwAllies;
      p.dwNeutralMask = gp->m_dwNeutral;
      p.dwEnemyMask = gp->m_dwEnemies;
      p.bObserver = gp->m_bObserver ? 1 : 0;
    }
    p.strOnlineName = d.m_Players[i].strOnlineName;
    p.strNetworkAddress = d.m_Players[i].strNetworkAddress;
    p.strScriptFile = player->m_strScriptPath;
    CWString scriptText;
    CString scriptKey;
    ScriptNames(player->GetScript(), p.strScriptFile, &p.scriptId, &scriptText, &scriptKey);
    p.strScriptName = scriptText;
    p.strScriptNameKey = scriptKey;
    // Only a computer player whose script header has a name gets a name key. When key and path are
    // equal there was no header name, and a path must not be taken for a translation key.
    if (player->GetScript() && !p.bUserPlayer && !(scriptKey == p.strScriptFile) && !scriptKey.IsEmpty())
      p.strNameKey = scriptKey;
    p.bLocalPlayer = i == CGame::m_nLocalPlayer ? 1 : 0;
    p.nSlot = i;
    p.bVictory = player->m_dwFlags & PLAYER_VICTORY ? 1 : 0;
    p.bDefeat = player->m_dwFlags & PLAYER_DEFEAT ? 1 : 0;
    p.bAlive = player->m_dwFlags & PLAYER_IN_GAME ? 1 : 0;
    p.bLeftGame = player->m_dwFlags & PLAYER_LEFT ? 1 : 0;
    arrPlayers.push_back(p);
  }
  // Needs a second pass, as the set of reported slots is complete only now. With slots 1, 2 and 3
  // reported the set is 0x0E, and a mask of 0x16 becomes 0x06. It has to precede AssignTeams,
  // which compares these masks.
  for (CPlayerStatistics& p : arrPlayers) {
    p.dwAllianceMask &= reported;
    p.dwAllyMask &= reported;
    p.dwNeutralMask &= reported;
    p.dwEnemyMask &= reported;
  }
  AssignTeams(arrPlayers);
}

// Read expects exactly this sequence, and nothing but the leading tag identifies the layout. Each
// array is written as its count, a zero word and its elements, the form ReadArrayHead takes apart.
void CGameStatistics::Write(CStream* s) const {
  using namespace game_statistics;
  s->WriteU32(STATISTICS_RECORD_TAG);
  s->WriteU32(static_cast<uint32_t>(bNetworkGame));
  s->WriteU32(static_cast<uint32_t>(bOnlineGame));
  WriteGuid(s, gameId);
  WriteText(s, strLevelFile);
  WriteGuid(s, levelFileId);
  WriteWide(s, strLevelName);
  WriteText(s, strLevelNameKey);
  WriteText(s, strGameScriptFile);
  WriteGuid(s, gameScriptId);
  WriteWide(s, strGameScriptName);
  WriteText(s, strGameScriptNameKey);
  s->WriteU32(static_cast<uint32_t>(arrSettingValues.size())), s->WriteU32(0);
  for (int32_t v : arrSettingValues) s->WriteU32(static_cast<uint32_t>(v));
  s->WriteU32(static_cast<uint32_t>(arrSettingCaptions.size())), s->WriteU32(0);
  for (const CWString& t : arrSettingCaptions) WriteWide(s, t);
  s->WriteU32(static_cast<uint32_t>(arrSettingCaptionKeys.size())), s->WriteU32(0);
  for (const CString& t : arrSettingCaptionKeys) WriteText(s, t);
  s->WriteU32(static_cast<uint32_t>(arrSettingNames.size())), s->WriteU32(0);
  for (const CWString& t : arrSettingNames) WriteWide(s, t);
  s->WriteU32(static_cast<uint32_t>(arrSettingNameKeys.size())), s->WriteU32(0);
  for (const CString& t : arrSettingNameKeys) WriteText(s, t);
  s->WriteU32(static_cast<uint32_t>(bDynamicConnect));
  s->WriteU32(static_cast<uint32_t>(bRandomPositions));
  s->WriteU32(static_cast<uint32_t>(nCreationTime));
  WriteText(s, strCreationTime);
  s->WriteU32(nGameLength);
  WriteText(s, strGameLength);
  s->WriteU32(static_cast<uint32_t>(arrPlayers.size())), s->WriteU32(0);
  for (const CPlayerStatistics& p : arrPlayers) WritePlayer(s, p);
}

int32_t CGameStatistics::Read(CStream* s) {
  using namespace game_statistics;
  uint32_t tag = 0;
  if (!s->ReadU32(&tag)) return 0;
  if (tag != STATISTICS_RECORD_TAG) return 1;
  // Everything is read into a local record and assigned in one step at the end, so a stream that
  // breaks off halfway cannot leave a mixture of old and new fields.
  CGameStatistics r;
  uint32_t n = 0;
  if (!ReadI32(s, r.bNetworkGame) || !ReadI32(s, r.bOnlineGame) || !s->ReadGuid(&r.gameId) ||
      !ReadText(s, r.strLevelFile) || !s->ReadGuid(&r.levelFileId) || !ReadWide(s, r.strLevelName) ||
      !ReadText(s, r.strLevelNameKey) || !ReadText(s, r.strGameScriptFile) || !s->ReadGuid(&r.gameScriptId) ||
      !ReadWide(s, r.strGameScriptName) || !ReadText(s, r.strGameScriptNameKey))
    return 0;
  // The same variable takes the count of one array after another. Each count is limited before the
  // resize, so a damaged one cannot cause a large allocation.
  if (!ReadArrayHead(s, &n, kMaxSettings)) return 0;
  r.arrSettingValues.resize(n);
  for (int32_t& v : r.arrSettingValues)
    if (!ReadI32(s, v)) return 0;
  if (!ReadArrayHead(s, &n, kMaxSettings)) return 0;
  r.arrSettingCaptions.resize(n);
  for (CWString& t : r.arrSettingCaptions)
    if (!ReadWide(s, t)) return 0;
  if (!ReadArrayHead(s, &n, kMaxSettings)) return 0;
  r.arrSettingCaptionKeys.resize(n);
  for (CString& t : r.arrSettingCaptionKeys)
    if (!ReadText(s, t)) return 0;
  if (!ReadArrayHead(s, &n, kMaxSettings)) return 0;
  r.arrSettingNames.resize(n);
  for (CWString& t : r.arrSettingNames)
    if (!ReadWide(s, t)) return 0;
  if (!ReadArrayHead(s, &n, kMaxSettings)) return 0;
  r.arrSettingNameKeys.resize(n);
  for (CString& t : r.arrSettingNameKeys)
    if (!ReadText(s, t)) return 0;
  if (!ReadI32(s, r.bDynamicConnect) || !ReadI32(s, r.bRandomPositions) || !ReadI32(s, r.nCreationTime) ||
      !ReadText(s, r.strCreationTime) || !ReadU32(s, r.nGameLength) || !ReadText(s, r.strGameLength))
    return 0;
  if (!ReadArrayHead(s, &n, kMaxPlayers)) return 0;
  r.arrPlayers.resize(n);
  for (CPlayerStatistics& p : r.arrPlayers)
    if (!ReadPlayer(s, p)) return 0;
  if (!s->IsOk()) return 0;
  *this = r;
  return 1;
}

std::vector<uint8_t> CGameStatistics::MakeTrailerBlock() const {
  using namespace game_statistics;
  std::vector<uint8_t> payload = Compress(*this);
  if (payload.empty() || payload.size() > kMaxPayload) return {};
  // The key is taken from the compressed bytes before they are scrambled. The reader unscrambles
  // first and then computes it again, so swapping these two steps would make every block fail its
  // check.
  const uint32_t h = Key(payload);
  Scramble(payload, h);
  const uint32_t n = static_cast<uint32_t>(payload.size());
  const uint32_t p1 = h % kPadding1, p2 = h % kPadding2;
  std::vector<uint8_t> block;
  PutU32(block, h);
  Pad(block, p1);
  PutU32(block, n);
  block.insert(block.end(), payload.begin(), payload.end());
  Pad(block, p2);
  // The 16 stands for the four words key, length, total and tag, which makes the total the size of
  // the whole block. With h = 1000 and 100 payload bytes it is 24 + 13 + 100 + 16 = 153.
  PutU32(block, p1 + p2 + n + 16);
  PutU32(block, STATISTICS_TRAILER_TAG);
  return block;
}

int32_t CGameStatistics::AppendToFile(const char* name, int32_t append) const {
  if (!name || !CFileManager::IsSafeOutputName(name)) return 0;
  // The block is complete before the file is opened, so a record that cannot be written leaves the
  // file untouched.
  const std::vector<uint8_t> block = MakeTrailerBlock();
  if (block.empty()) return 0;
  const std::string host = sys::HostPath(SaveHostPath(name).c_str());
  // Appending needs an existing file. Without this test a missing replay could be replaced by a
  // file holding nothing but the trailer.
  if (append) {
    sys::FileInfo info;
    if (!sys::GetFileInfo(host.c_str(), &info) || info.isFolder) return 0;
  }
  sys::FileHandle f = sys::FileOpenWrite(host.c_str(), append != 0);
  if (f == sys::kNoFile) return 0;
  uint32_t done = 0;
  bool ok = sys::FileSeek(f, 0, 2, nullptr) &&
            sys::FileWrite(f, block.data(), static_cast<uint32_t>(block.size()), &done) && done == block.size();
  // FileClose stands first so that the file is closed even after a failed write. A failed close
  // also makes the result 0.
  ok = sys::FileClose(f) && ok;
  if (!ok) LogWarning("Statistics of %s were not written", name);
  return ok ? 1 : 0;
}

// Works backwards from the end. In a file of 10000 bytes with a total of 153 and a key of 1000,
// the block starts at 9847, the length word is at 9847 + 4 + 24 = 9875 and the payload at 9879.
// Payload and back padding end at 9992, just before the last two words.
int32_t CGameStatistics::ReadFromFile(const char* name) {
  using namespace game_statistics;
  if (!name || !CFileManager::IsSafeOutputName(name)) return 0;
  sys::FileHandle f = sys::FileOpenRead(sys::HostPath(SaveHostPath(name).c_str()).c_str());
  if (f == sys::kNoFile) return 0;
  int32_t result = 0;
  const int64_t size = sys::FileSize(f);
  uint8_t word[8];
  // The size test also keeps the offset from becoming negative for very short files.
  if (size >= 8 && ReadAt(f, size - 8, word, 8) && save_io::GetLE32(word + 4) == STATISTICS_TRAILER_TAG) {
    const uint32_t total = save_io::GetLE32(word);
    uint8_t head[4];
    uint32_t h = 0, n = 0;
    // Every length is checked against the block before it is used.
    if (total >= 16 && total <= size && ReadAt(f, size - total, head, 4)) {
      h = save_io::GetLE32(head);
      const uint32_t p1 = h % kPadding1, p2 = h % kPadding2;
      if (ReadAt(f, size - total + 4 + p1, head, 4)) {
        n = save_io::GetLE32(head);
        // The sum is formed in 64 bits so that it cannot wrap. Since it must equal the total
        // exactly, the payload is known to lie within the block before it is read.
        if (n > 0 && n <= kMaxPayload && static_cast<uint64_t>(p1) + p2 + n + 16 == total) {
          std::vector<uint8_t> payload(n);
          if (ReadAt(f, size - total + 8 + p1, payload.data(), n)) {
            Scramble(payload, h);
            CGameStatistics read = *this;
            // The key is compared before decompression, so a payload that does not match never
            // reaches the decompressor. Reading goes into a copy, which replaces this record only
            // on success.
            if (Key(payload) == h && Decompress(payload, read)) {
              *this = read;
              result = 1;
            }
          }
        }
      }
    }
  }
  // Every path after a successful open comes through here, which is why the checks above are
  // nested instead of returning.
  sys::FileClose(f);
  return result;
}
