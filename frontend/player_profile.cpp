/*
 * Holds the one profile of the running program and moves it to and from disk. Loading reads the
 * file into a fresh record, puts that in place of the current one, applies its options and
 * remembers the player's name; creating a profile writes a new file and then loads it the same
 * way. The functions that store reputations, campaigns or the nickname change the record in memory
 * first and rewrite the whole file when they save. While the record has no path,
 * SaveCurrentProfile writes nothing and such changes stay in memory. Online reputations go to the
 * lobby as a compressed block instead and are not part of the file.
 */
#include "frontend/player_profile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/Misc/codepage.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/registry.h"
#include "engine/Misc/stream.h"
#include "frontend/lobby.h"
#include "game/session/game.h"
#include "online/zn_client.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "platform/system/file_system.h"
#include "platform/system/host_services.h"

namespace player_profile_cpp {

PlayerProfile g_profile;
// Tells a profile that was loaded, created or set from the default one, whose name
// GetCurrentProfile fills in on demand.
bool g_chosen = false;
int32_t (*g_spaceCheck)(uint32_t) = nullptr;
// Owns the text behind the bare pointer that the profileFolder hook returns; the pointer holds
// until the hook is called again.
CString g_folderText;

constexpr const char* kProfilesFolder = "Players";
constexpr const char* kProfileFileName = "UserInfo.usr";

CString ToAnsi(const CWString& text) {
  const int n = text.GetLength();
  std::vector<char> out(size_t(n) + 1, 0);
  if (n) Utf16ToCodePage(text.c_str(), n, out.data(), n + 1, '-');
  return CString(out.data());
}

// Asks for 1 MB through the installed check or else the saves' own. A shortage is only logged
// here, so WriteProfile's caller sees no more than a 0.
bool HasSpace() {
  const int32_t ok = g_spaceCheck ? g_spaceCheck(1) : CGameSaves::CheckFreeDiskSpace(1);
  if (ok) return true;
  LogWarning("%s", FormatTranslated("translateMessageNotEnoughDiskSpaceInfo",
                                    CFileManager::GetOutputDir().ToWide().c_str())
                       .ToNarrow()
                       .c_str());
  return false;
}

// The body behind the profile header; null when the file is missing or no
// profile.
std::unique_ptr<CDiskStream> OpenProfileBody(const char* path) {
  // The name is tested before it becomes a host path, so one that the file manager rejects is not
  // opened.
  if (!path || !CFileManager::IsSafeOutputName(path)) return nullptr;
  auto disk = std::make_unique<CDiskStream>();
  const CString host = SaveHostPath(path);
  if (!disk->OpenDiskFile(host.c_str(), STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, 0, -1, 512))
    return nullptr;
  uint32_t value = 0;
  const int flags = disk->ReadFileHeader(nullptr, static_cast<char*>(nullptr), &value);
  // Only the low 16 bits of the header value count: 0x00015255 passes like 0x5255. On success the
  // stream stands just behind the header, at the player's name.
  if (!disk->IsOk() || !(flags & FILE_HAS_VALUE) || (value & 0xFFFF) != PROFILE_FILE_VALUE) return nullptr;
  return disk;
}

bool HostFileExists(const char* name) {
  sys::FileInfo info;
  return sys::GetFileInfo(SaveHostPath(name).c_str(), &info);
}

void ReadMarkedList(CStream* s, CAgentReputationList& list) { ReadAgentReputationsMarked(s, list); }

// The file and the block for the online service share this layout, so a change here affects both.
// Save is not a const method, hence the cast.
void WriteMarkedList(CStream* s, const CAgentReputationList& list) {
  s->WriteU32(AGENT_REPUTATION_MARKER);
  s->WriteU32(AGENT_REPUTATION_MARKER);
  const_cast<CAgentReputationList&>(list).Save(s);
}

void WriteLastPlayer(const CWString& name) {
  CRegistryKeyPair key("Interface");
  key.WriteString("LastPlayer", ToAnsi(name).c_str());
}

// "Players\<folder>\<file>" with a plain folder: the folder, else "".
CString FolderOfProfilePath(const char* path) {
  // DeleteProfile removes the whole folder returned here, so the shape is strict.
  // "Players/Ann/UserInfo.usr" gives "Players\Ann"; "Players\UserInfo.usr" has no folder level and
  // "Players\a\b\UserInfo.usr" has one too many, so both give "".
  if (!path || !CFileManager::IsSafeOutputName(path)) return CString();
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  const size_t cut = p.rfind('\\');
  if (cut == std::string::npos) return CString();
  const std::string folder = p.substr(0, cut);
  const size_t first = folder.find('\\');
  if (first == std::string::npos || folder.compare(0, first, kProfilesFolder) != 0) return CString();
  const std::string leaf = folder.substr(first + 1);
  if (leaf.empty() || leaf.find('\\') != std::string::npos || leaf == "." || leaf == "..") return CString();
  return CString(folder.c_str());
}

}  // namespace player_profile_cpp

using namespace player_profile_cpp;

PlayerProfile& CurrentProfile() { return g_profile; }

const PlayerProfile& GetCurrentProfile() {
  // Runs until the name is filled once; a chosen profile keeps its name even when that is empty.
  if (!g_chosen && g_profile.playerName.IsEmpty()) {
    if (!TranslateKey(g_profile.playerName, "translateDefaultPlayerName")) g_profile.playerName = CWString(u"Player");
  }
  return g_profile;
}

void SetCurrentProfile(const PlayerProfile& profile) {
  g_profile = profile;
  g_chosen = true;
}

void ResetCurrentProfile() {
  g_profile = PlayerProfile();
  g_chosen = false;
}

void SetProfileSpaceCheck(int32_t (*check)(uint32_t)) { g_spaceCheck = check; }

// Different names can end in the same folder name: "a:b" and "a?b" both give "a_b". CreateProfile
// keeps them apart with a number.
CString ProfileFolderName(const CWString& playerName) {
  const CString ansi = ToAnsi(playerName);
  std::vector<char> folder(ansi.c_str(), ansi.c_str() + ansi.GetLength());
  if (folder.empty()) folder.push_back('_');
  bool onlyDots = true;
  for (char& c : folder) {
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    onlyDots = onlyDots && c == '.';
  }
  // Only dots would name the folder above or the folder itself.
  if (onlyDots) std::fill(folder.begin(), folder.end(), '_');
  // The vector was filled without a terminator, which the CString constructor needs.
  folder.push_back(0);
  return CString(folder.data());
}

// LoadProfile reads the fields in exactly the order written here, so both must change together.
// The single writes are not checked; the result of Commit decides.
int32_t WriteProfile(const char* path) {
  if (!path || !HasSpace()) return 0;
  save_io::CSaveWriter writer;
  if (!writer.Open(path, 512)) return 0;
  CStream* s = writer.Stream();
  const PlayerProfile& p = g_profile;
  GUID guid = {};
  // Without a new id the stream is marked as failed and the header is skipped, so no file with an
  // all-zero id is begun.
  if (!sys::NewRandomId(reinterpret_cast<uint8_t*>(&guid))) s->m_State = STREAM_ERROR;
  const CString ansiName = ToAnsi(p.playerName);
  if (s->IsOk()) s->WriteFileHeader(&guid, ansiName.c_str(), PROFILE_FILE_VALUE, true);
  // From here on SaveCurrentProfile writes to this path, even if the commit below fails.
  g_profile.path = path;
  StreamWriteWString(s, p.playerName);
  StreamWriteWString(s, p.nickname);
  StreamWriteWString(s, p.onlinePassword);
  s->WriteU32(uint32_t(p.finishedCampaigns.size()));
  s->WriteU32(uint32_t(p.campaignsGrowBy));
  for (const CString& c : p.finishedCampaigns) StreamWriteString(s, c);
  WriteMarkedList(s, p.campaignReputations);
  WriteMarkedList(s, p.skirmishReputations);
  WriteMarkedList(s, p.networkReputations);
  s->WriteU32(PROFILE_OPTIONS_TAG);
  // This call gets no stream: the common graphics options are kept outside the profile file, and
  // the option stream follows the tag directly.
  WriteCommonGraphicsOptions(p.options);
  WriteOptionsStream(s, p.options);
  if (!writer.Commit()) return 0;
  save_io::RegisterOutputFile(path);
  return 1;
}

int32_t SaveCurrentProfile() { return g_profile.path.IsEmpty() ? 0 : WriteProfile(g_profile.path.c_str()); }

// Reads only the first string of the body, which is enough for a list of players. A null name just
// tests whether the file can be read; on failure the caller's text is left as it was.
int32_t ReadProfilePlayerName(const char* path, CWString* name) {
  auto s = OpenProfileBody(path);
  CWString text;
  if (!s || !StreamReadWString(s.get(), text) || !s->IsOk()) return 0;
  if (name) *name = text;
  return 1;
}

int32_t LoadProfile(const char* path) {
  auto s = OpenProfileBody(path);
  if (!s) return 0;
  // Read into a fresh record first: a damaged file leaves the current one.
  PlayerProfile p;
  p.path = path;
  // The file has no online list, so the one in memory is carried over; otherwise loading a profile
  // would drop it.
  p.onlineReputations = g_profile.onlineReputations;
  bool ok = StreamReadWString(s.get(), p.playerName) && StreamReadWString(s.get(), p.nickname) &&
            StreamReadWString(s.get(), p.onlinePassword);
  uint32_t count = 0;
  int32_t growBy = 0;
  // The count comes from the file and is bounded before the loop trusts it: 100000 names are
  // accepted, 100001 fail the load.
  ok = ok && s->ReadU32(&count) && s->ReadI32(&growBy) && count <= 100000;
  // A stored -1 leaves the fresh record's value of 0.
  if (ok && growBy != -1) p.campaignsGrowBy = growBy;
  for (uint32_t i = 0; ok && i < count; ++i) {
    CString name;
    ok = StreamReadString(s.get(), name) != 0;
    p.finishedCampaigns.push_back(name);
  }
  if (!ok || !s->IsOk()) return 0;
  ReadMarkedList(s.get(), p.campaignReputations);
  ReadMarkedList(s.get(), p.skirmishReputations);
  ReadMarkedList(s.get(), p.networkReputations);
  uint32_t tag = 0;
  if (!s->IsOk() || !s->ReadU32(&tag)) return 0;
  bool rewrite = false;
  // With any other tag the names, campaigns and reputations read so far are kept, the options fall
  // back to their defaults and the file is written again with the proper tag.
  if (tag == PROFILE_OPTIONS_TAG) {
    ReadCommonGraphicsOptions(&p.options, 0);
    if (!ReadOptionsStream(s.get(), &p.options)) return 0;
  } else {
    rewrite = true;
  }
  // Closes the file before SaveCurrentProfile may write to the same path.
  s.reset();
  g_profile = p;
  g_chosen = true;
  if (rewrite) {
    ResetOptions(&g_profile.options, 0, OPTIONS_ALL);
    SaveCurrentProfile();
  }
  // Reached only after the record was read in full, so a failed load changes neither the running
  // options nor the remembered player.
  ApplyOptions(g_profile.options, 0);
  WriteLastPlayer(g_profile.playerName);
  return 1;
}

// Tries the plain folder first, then numbers from 1 to 99: "Ann", "Ann1", "Ann2" and so on. With
// all 100 taken the path stays empty and the result is 0.
int32_t CreateProfile(const CWString& playerName) {
  const CString folder = ProfileFolderName(playerName);
  CString path;
  for (int k = 0; k < 100; ++k) {
    const CString candidate = k == 0 ? FormatString("%s\\%s\\%s", kProfilesFolder, folder.c_str(), kProfileFileName)
                                     : FormatString("%s\\%s%d\\%s", kProfilesFolder, folder.c_str(), k, kProfileFileName);
    // A name is free only when both the file manager and the host's file system know no such file.
    if (!CFileManager::GetFileTime("%s", candidate.c_str()) &&
        !HostFileExists(candidate.c_str())) {
      path = candidate;
      break;
    }
  }
  if (path.IsEmpty()) return 0;
  g_profile.path = path;
  g_profile.playerName = playerName;
  g_chosen = true;
  // Leaves the path and the player name alone, so both can be set before it.
  ResetProfileData();
  // Loading the new file straight away applies the options and stores the last player, just as for
  // a profile picked from the list.
  return WriteProfile(path.c_str()) && LoadProfile(path.c_str()) ? 1 : 0;
}

void ListProfiles(std::vector<ProfileEntry>* list) {
  list->clear();
  CString name;
  const CString pattern = FormatString("%s\\*\\%s", kProfilesFolder, kProfileFileName);
  const int handle = CFileManager::FindFirst(pattern.c_str(), name);
  if (handle < 0) return;
  do {
    // A cheap test of the header before the body is opened. In a do-while loop, continue goes on
    // to the condition, so FindNext still moves to the next file.
    if ((CFileManager::GetFileValue("%s", name.c_str()) & 0xFFFF) != PROFILE_FILE_VALUE) continue;
    ProfileEntry e;
    e.path = name;
    if (ReadProfilePlayerName(name.c_str(), &e.playerName)) list->push_back(e);
  } while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
  // The order ignores case; names that differ only in case stay in the order they were found.
  std::stable_sort(list->begin(), list->end(), [](const ProfileEntry& a, const ProfileEntry& b) {
    return CompareNoCase(a.playerName.c_str(), b.playerName.c_str()) < 0;
  });
}

CString GetLastPlayerName() {
  CRegistryKeyPair key("Interface");
  CString name;
  if (!key.QueryString("LastPlayer", &name)) return CString();
  return name;
}

int32_t SelectLastProfile() {
  const CWString last = GetLastPlayerName().ToWide();
  if (last.IsEmpty()) return 0;
  std::vector<ProfileEntry> list;
  ListProfiles(&list);
  // The first profile with the remembered name decides; if it fails to load, no other one is
  // tried.
  for (const ProfileEntry& e : list)
    if (e.playerName == last) return LoadProfile(e.path.c_str());
  return 0;
}

// Works on the disk only. When the current profile is deleted, the caller has to clear its path,
// as the profiles screen does.
int32_t DeleteProfile(const char* path) {
  const CString folder = FolderOfProfilePath(path);
  if (folder.IsEmpty()) return 0;
  return CFileManager::DeleteFolder(folder.c_str());
}

CString GetProfileFolder() {
  const CString folder = FolderOfProfilePath(g_profile.path.c_str());
  // While no profile is selected the path is empty and the "Players" folder itself is used.
  return folder.IsEmpty() ? CString(kProfilesFolder) : folder;
}

void ResetProfileData() {
  g_profile.nickname.Clear();
  g_profile.onlinePassword.Clear();
  g_profile.finishedCampaigns.clear();
  g_profile.campaignReputations.RemoveAll();
  g_profile.skirmishReputations.RemoveAll();
  g_profile.networkReputations.RemoveAll();
  g_profile.onlineReputations.RemoveAll();
  ResetOptions(&g_profile.options, 0, OPTIONS_ALL);
}

void ResetAndApplyProfile() {
  ResetProfileData();
  ApplyOptions(g_profile.options, 0);
}

void MarkCampaignFinished(const char* campaign) {
  // A campaign already in the list, in whatever case, causes neither a second entry nor a write.
  if (!campaign || IsCampaignFinished(campaign)) return;
  g_profile.finishedCampaigns.push_back(CString(campaign));
  SaveCurrentProfile();
}

void MarkCampaignUnfinished(const char* campaign) {
  auto& list = g_profile.finishedCampaigns;
  for (auto it = list.begin(); campaign && it != list.end(); ++it) {
    if (CompareNoCase(it->c_str(), campaign) == 0) {
      // The iterator is invalid after erase, so the loop must end here.
      list.erase(it);
      break;
    }
  }
  SaveCurrentProfile();
}

int32_t IsCampaignFinished(const char* campaign) {
  for (const CString& c : g_profile.finishedCampaigns)
    if (campaign && CompareNoCase(c.c_str(), campaign) == 0) return 1;
  return 0;
}

void SetProfileNicknameAndPassword(const CWString& nickname, const CWString& password, int32_t save) {
  g_profile.nickname = nickname;
  g_profile.onlinePassword = password;
  if (save) SaveCurrentProfile();
}

// A result of 0 also means that no saving was asked for; the list is replaced in memory either
// way. The skirmish and network variants work alike.
int32_t StoreCampaignReputations(const CAgentReputationList& list, int32_t save) {
  g_profile.campaignReputations = list;
  return save ? SaveCurrentProfile() : 0;
}

int32_t StoreSkirmishReputations(const CAgentReputationList& list, int32_t save) {
  g_profile.skirmishReputations = list;
  return save ? SaveCurrentProfile() : 0;
}

int32_t StoreNetworkReputations(const CAgentReputationList& list, int32_t save) {
  g_profile.networkReputations = list;
  return save ? SaveCurrentProfile() : 0;
}

int32_t StoreOnlineReputations(const CAgentReputationList& list, int32_t send) {
  g_profile.onlineReputations = list;
  if (!send) return 0;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    // The stream hands its buffer back through block and size, so both are used only after Close.
    // If Close fails, the size becomes 0 and nothing is sent; the block is freed in either case.
    CMemoryStream s(&block, &size, STREAM_WRITE | STREAM_COMPRESSED | STREAM_NO_HEADER, -1, 256);
    WriteMarkedList(&s, list);
    if (s.Close() != 1) size = 0;
  }
  const int32_t sent = block && size ? ZNLobbySavePlayerData(block, int32_t(size)) : 0;
  MemFree(block);
  return sent;
}

int32_t LoadOnlineReputations(const uint8_t* data, uint32_t size) {
  if (!data || !size) return 0;
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size));
  // The stream wants a writable block by address, so it works on a copy and the caller's data
  // stays untouched.
  std::memcpy(block, data, size);
  CAgentReputationList list;
  bool ok = false;
  {
    CMemoryStream s(&block, &size, STREAM_READ | STREAM_COMPRESSED | STREAM_NO_HEADER, -1, 0);
    ReadAgentReputationsMarked(&s, list);
    // Taken before Close, so that the result speaks for the reading alone.
    ok = s.IsOk();
    s.Close();
  }
  MemFree(block);
  // Damaged data from the service leaves no half-read list.
  if (!ok) list.RemoveAll();
  g_profile.onlineReputations = list;
  return ok ? 1 : 0;
}

// The kind of the running game picks the list, and an open online session sends a network game's
// list to the service instead of the file. In any other state the list is ignored and the result
// is 0.
int32_t StoreAgentReputations(const CAgentReputationList& list, int32_t save) {
  switch (CGame::m_nGameState) {
    case GAME_STATE_CAMPAIGN: return StoreCampaignReputations(list, save);
    case GAME_STATE_SKIRMISH: return StoreSkirmishReputations(list, save);
    case GAME_STATE_NETWORK_GAME:
      if (IsOnlineSessionOpen()) return StoreOnlineReputations(list, save);
      return StoreNetworkReputations(list, save);
    default: return 0;
  }
}

void InstallProfileHooks() {
  // Starts from the hooks in force, so that the ones not set here stay installed.
  SaveHooks hooks = GetSaveHooks();
  hooks.profileFolder = [] {
    g_folderText = GetProfileFolder();
    return g_folderText.c_str();
  };
  hooks.autoStartReplay = [](int32_t network) {
    // Looks the option up at each call, so a later change counts without installing the hooks
    // again.
    return GetCurrentOptions().Int(network ? OPT_REPLAY_NETWORK : OPT_REPLAY_SKIRMISH);
  };
  SetSaveHooks(hooks);
}
