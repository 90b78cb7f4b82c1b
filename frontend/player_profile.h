// Player profiles: the current profile (one object for the whole run) and
// the store of profiles on disk, one folder per player below "Players" of
// the output folder holding "UserInfo.usr" (and the player's saves). The
// settings store keeps the last player's name ("LastPlayer" under
// "Interface").
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "frontend/options_record.h"
#include "game/session/game_description.h"

struct PlayerProfile {
  CString path;  // "Players\<folder>\UserInfo.usr", empty while none is selected
  CWString playerName;
  CWString nickname;
  CWString onlinePassword;
  std::vector<CString> finishedCampaigns;
  int32_t campaignsGrowBy = 0;
  CAgentReputationList campaignReputations;
  CAgentReputationList skirmishReputations;
  CAgentReputationList networkReputations;
  CAgentReputationList onlineReputations;  // kept on the online service only
  COptions options;
};

struct ProfileEntry {
  CString path;
  CWString playerName;
};

// The file's header value (the characters "UR") and the options tag.
constexpr uint32_t PROFILE_FILE_VALUE = 0x00005255u;
constexpr uint32_t PROFILE_OPTIONS_TAG = 1308;

// The profile in use; its name is the default player ("Player", or the
// translated "translateDefaultPlayerName") until one is chosen.
const PlayerProfile& GetCurrentProfile();
PlayerProfile& CurrentProfile();
void SetCurrentProfile(const PlayerProfile& profile);
// Empties the profile object (tests and the program's end).
void ResetCurrentProfile();

// The folder a player name gets: ANSI text, "\/:*?"<>|" as "_", "_" for
// an empty name, and "." or ".." as "_" too.
CString ProfileFolderName(const CWString& playerName);

int32_t CreateProfile(const CWString& playerName);
int32_t WriteProfile(const char* path);
int32_t SaveCurrentProfile();
int32_t LoadProfile(const char* path);
int32_t ReadProfilePlayerName(const char* path, CWString* name);
void ListProfiles(std::vector<ProfileEntry>* list);
int32_t SelectLastProfile();
// Deletes the folder of a profile file; 0 when the path is not
// "Players\<folder>\<file>".
int32_t DeleteProfile(const char* path);
CString GetProfileFolder();
CString GetLastPlayerName();
void ResetProfileData();
void ResetAndApplyProfile();

void MarkCampaignFinished(const char* campaign);
void MarkCampaignUnfinished(const char* campaign);
int32_t IsCampaignFinished(const char* campaign);
void SetProfileNicknameAndPassword(const CWString& nickname, const CWString& password, int32_t save);
int32_t StoreCampaignReputations(const CAgentReputationList& list, int32_t save);
int32_t StoreSkirmishReputations(const CAgentReputationList& list, int32_t save);
int32_t StoreNetworkReputations(const CAgentReputationList& list, int32_t save);
// The online list lives on the service: storing it with send set hands it to
// the lobby (player data under the game's version tag), never to the file.
int32_t StoreOnlineReputations(const CAgentReputationList& list, int32_t send);
// Reads the online list from the service's player data; damaged data leaves
// it empty (0).
int32_t LoadOnlineReputations(const uint8_t* data, uint32_t size);
// A user player's list into the list of the running game's kind.
int32_t StoreAgentReputations(const CAgentReputationList& list, int32_t save);

// Free-space test for writing (null: the saves' own check of 1 MB).
void SetProfileSpaceCheck(int32_t (*check)(uint32_t megabytes));

// Points the saves at the profile's folder and its replay options.
void InstallProfileHooks();
