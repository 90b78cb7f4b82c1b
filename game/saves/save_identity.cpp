// What the network layer asks of saves: the identity record of the running
// game for a joining machine and the identities of this machine's network
// saves; and the picture of a save loaded as a texture for the lists.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Misc/file_manager.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/save_picture.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"

namespace save_identity {

void PutGuid(uint8_t* at, const GUID& g) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) at[4 + i] = static_cast<uint8_t>(g.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) at[6 + i] = static_cast<uint8_t>(g.Data3 >> (8 * i));
  std::memcpy(at + 8, g.Data4, 8);
}

// The file identifier the file index holds for a data file; zero when none.
GUID FileGuid(const CString& name) {
  if (name.IsEmpty()) return GUID{};
  const GUID* g = CFileManager::GetFileGuid("%s", name.c_str());
  return g ? *g : GUID{};
}

// The game player of slot n and its player in world slot 0, when both exist.
CPlayer* PlayerOfSlot(int32_t n) {
  CSessionGamePlayer* gp = CGame::m_arrGamePlayers[n];
  return gp ? gp->GetPlayerInWorld(0) : nullptr;
}

}  // namespace save_identity

void CGameSaves::FillGameIdentityRecord(uint8_t* record) {
  using namespace save_identity;
  if (!record) return;
  std::memset(record, 0, GAME_IDENTITY_RECORD_SIZE);
  const CGameDescription& d = CGame::m_Description;
  PutGuid(record + 4, FileGuid(d.m_strGameScript));
  for (size_t i = 0; i < 6 && i < d.m_arrOptions.size(); ++i) record[20 + i] = static_cast<uint8_t>(d.m_arrOptions[i]);
  PutGuid(record + 26, d.m_LevelId == GUID{} ? FileGuid(d.m_strLevelFile) : d.m_LevelId);
  for (int32_t n = 1; n <= 8; ++n) {
    CPlayer* player = PlayerOfSlot(n);
    if (!player) continue;
    const bool human = player->m_pGamePlayer && player->m_pGamePlayer->m_bHuman;
    record[42 + n] = human ? 1 : 2;
    record[57 + n] = static_cast<uint8_t>(CGame::m_arrGamePlayers[n]->GetRace());
    if (!human) PutGuid(record + 148 + 16 * (n - 1), FileGuid(d.m_Players[n].strPlayerScript));
  }
  record[372] = static_cast<uint8_t>(d.m_bRandomPositions);
  record[373] = static_cast<uint8_t>(d.m_nChoiceAnswer);
}

void CGameSaves::ListNetworkSaves(std::vector<CNetworkSaveIdentity>& out) {
  out.clear();
  CString folder;
  GetSaveFolder(-1, folder, 0);
  std::vector<CString> names;
  ListSaves(folder.c_str(), "sav", names, nullptr);
  for (const CString& name : names) {
    CString read;
    CSaveSummary summary;
    if (ReadSaveSummaryQuiet(name.c_str(), &read, &summary) != 0) continue;
    out.push_back(CNetworkSaveIdentity{summary.guid, summary.nLocalPlayer});
  }
}

int32_t CGameSaves::LoadSaveThumbnail(const char* name, void** texture, int32_t* width, int32_t* height) {
  CString picture;
  const SavePictureHooks& hooks = GetSavePictureHooks();
  if (!texture || !hooks.loadTexture || !FindSaveThumbnail(name, picture)) return 0;
  int32_t w = 0, h = 0;
  *texture = nullptr;
  if (!hooks.loadTexture(SaveHostPath(picture.c_str()).c_str(), texture, &w, &h) || !*texture) return 0;
  // The used part is named in the picture's name: "base.WxH.jpg".
  const std::string n = picture.c_str();
  const size_t last = n.rfind('.');
  const size_t size = last == std::string::npos || last == 0 ? std::string::npos : n.rfind('.', last - 1);
  int32_t usedW = 0, usedH = 0;
  if (size != std::string::npos && std::sscanf(n.c_str() + size + 1, "%dx%d", &usedW, &usedH) == 2 && usedW >= 1 &&
      usedH >= 1 && usedW <= w && usedH <= h) {
    w = usedW;
    h = usedH;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}
