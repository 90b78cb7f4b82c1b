// The campaign natives of the mission and campaign scope. Their bodies live
// with the game session, which installs them with SetScriptCampaignHooks;
// until then each one does nothing and returns 0.
#include <string>

#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "game/objects/param_database.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script/script_string.h"
#include "game/script_api/script_library.h"

namespace campaign_natives {

ScriptCampaignHooks g_hooks;

const char* Text(ScriptText t) { return t.IsValid() ? t.c_str() : nullptr; }

// A string result is the guest address of its characters: the campaign
// file's text lives in a string block of its own, renewed when it changes.
uint32_t g_campaignBlock = 0;
uint32_t GetCampaignName() {
  const char* name = g_hooks.campaignFileName ? g_hooks.campaignFileName() : nullptr;
  const std::string_view text = name ? name : "";
  if (!g_campaignBlock || !ScriptString::IsBlock(g_campaignBlock) || ScriptString::Text(g_campaignBlock) != text) {
    if (g_campaignBlock && ScriptString::IsBlock(g_campaignBlock)) ScriptString::ReleaseBlock(g_campaignBlock);
    g_campaignBlock = ScriptString::NewBlock(text, static_cast<uint32_t>(text.size()));
    if (!g_campaignBlock) g_campaignBlock = ScriptString::EmptyBlock();
  }
  return ScriptString::CharsAddress(g_campaignBlock);
}
void ShowMissionDialogText(ScriptText title, ScriptText description, ScriptText text, int32_t value) {
  if (g_hooks.addMissionChoice) g_hooks.addMissionChoice(Text(title), Text(description), Text(text), value);
}
void CloseMissionDialog() {
  if (g_hooks.openMissionChoice) g_hooks.openMissionChoice();
}

// The save is numbered 40000 + value; the numbers from 90000 on and below
// 40000 are the player's, quick, auto and restart saves.
const int32_t END_MISSION_VALUE_LIMIT = 50000;
void RequestEndMissionSave(int32_t value, ScriptText key) {
  if (value < 0 || value >= END_MISSION_VALUE_LIMIT) return ZCReportErrorI("RequestEndMissionSave", value);
  if (g_hooks.requestEndMissionSave) g_hooks.requestEndMissionSave(value, Text(key));
}
void RequestRestartSave(ScriptText key) {
  if (g_hooks.requestRestartSave) g_hooks.requestRestartSave(Text(key));
}
void SetInterfaceOption(int32_t mask) {
  if (g_hooks.setInterfaceLockMask) g_hooks.setInterfaceLockMask(mask);
}
int32_t GetGameScriptResult() { return g_hooks.askCampaignScript ? g_hooks.askCampaignScript() : 0; }
void SendCustomEvent(int32_t n, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (g_hooks.sendCustomEvent) g_hooks.sendCustomEvent(n, a, b, c, d);
}
void SetTimerDelay(int32_t index, int32_t delay) {
  if (g_hooks.setTimerDelay) g_hooks.setTimerDelay(index, delay);
}
void SetTimer(int32_t index, int32_t period) {
  if (g_hooks.setTimer) g_hooks.setTimer(index, period);
}
void RequestEndGame() {
  if (g_hooks.requestGameEnd) g_hooks.requestGameEnd();
}
void EnableWorld(int32_t w, int32_t enable) {
  if (g_hooks.enableWorld) g_hooks.enableWorld(w, enable);
}
void EndMission(int32_t w, int32_t result) {
  if (g_hooks.endMission) g_hooks.endMission(w, result);
}
void SetActiveWorld(int32_t w) {
  if (g_hooks.setActiveWorld) g_hooks.setActiveWorld(w);
}
void LoadMission(ScriptText level, ScriptText script, int32_t w) {
  if (g_hooks.loadMission) g_hooks.loadMission(Text(level), Text(script), w);
}
void SetLoadProgressSteps(int32_t count) {
  if (g_hooks.setLevelCount) g_hooks.setLevelCount(count);
}
void CreateGamePlayer(int32_t index, int32_t team, int32_t race, int32_t user) {
  if (g_hooks.createGamePlayer) g_hooks.createGamePlayer(index, team, race, user);
}

// --- finished campaigns, the campaign option, parameter files ---------------------------

ScriptProfileHooks g_profile;

int32_t IsFinishedCampaign(ScriptText file) {
  if (!file.IsValid()) return ZCReportError("IsFinishedCampaign"), 0;
  return g_profile.isCampaignFinished ? (g_profile.isCampaignFinished(file.c_str()) ? 1 : 0) : 0;
}
void SetFinishedCampaign2(ScriptText file, int32_t finished) {
  if (!file.IsValid()) return ZCReportError("SetFinishedCampaign2");
  auto mark = finished ? g_profile.markCampaignFinished : g_profile.markCampaignUnfinished;
  if (mark) mark(file.c_str());
}
void SetFinishedCampaign() {
  const char* file = g_hooks.campaignFileName ? g_hooks.campaignFileName() : nullptr;
  if (!file || !*file) return ZCReportError("SetFinishedCampaign");
  if (g_profile.markCampaignFinished) g_profile.markCampaignFinished(file);
}
int32_t GetCampaignOption() { return g_hooks.campaignOption ? g_hooks.campaignOption() : 0; }

// A copy of a record under a new name with another model; kept for saves.
void CloneParameterRecord(ScriptText source, ScriptText name, ScriptText model) {
  if (!source.IsValid() || !name.IsValid() || !model.IsValid()) return ZCReportError("CloneParameterRecord");
  AddParamVariant(source.c_str(), name.c_str(), model.c_str());
}

// Whether the indexed file begins as a parameters file does.
bool IsParametersFile(const char* path) {
  CFileStream file(path, STREAM_READ, 0x100);
  uint32_t tag = 0, version = 0;
  return file.IsOk() && file.ReadU32(&tag) && tag == PAR_FILE_TAG && file.ReadU32(&version) &&
         (version & 0xFFFF) == PAR_FILE_VERSION;
}

// A parameters file in place of the default one: only a file of the file
// index (no host path, no way out of the data tree) that is a parameters
// file; when it still fails to load, the default file comes back.
void LoadParameterFile(ScriptText path) {
  if (!path.IsValid()) return ZCReportError("LoadParameterFile");
  const char* name = path.c_str();
  if (!CFileManager::IsSafeOutputName(name) || CFileManager::GetFileTime("%s", name) == 0 || !IsParametersFile(name)) {
    ZCReportErrorS("LoadParameterFile - not a parameters file", name);
    return;
  }
  if (!LoadParametersFrom(name)) {
    ZCReportErrorS("LoadParameterFile - not a parameters file", name);
    LoadParameters();
  }
}

}  // namespace campaign_natives

void SetScriptCampaignHooks(const ScriptCampaignHooks& hooks) { campaign_natives::g_hooks = hooks; }
const ScriptCampaignHooks& GetScriptCampaignHooks() { return campaign_natives::g_hooks; }
void SetScriptProfileHooks(const ScriptProfileHooks& hooks) { campaign_natives::g_profile = hooks; }
const ScriptProfileHooks& GetScriptProfileHooks() { return campaign_natives::g_profile; }

void BindCampaignNatives(ScriptNativeBinder& b) {
  using namespace campaign_natives;
  b.Bind(31, ScriptNative<GetCampaignName>());
  b.Bind(32, ScriptNative<IsFinishedCampaign>());
  b.Bind(33, ScriptNative<SetFinishedCampaign2>());
  b.Bind(34, ScriptNative<SetFinishedCampaign>());
  b.Bind(37, ScriptNative<GetCampaignOption>());
  b.Bind(845, ScriptNative<CloneParameterRecord>());
  b.Bind(846, ScriptNative<LoadParameterFile>());
  b.Bind(35, ScriptNative<RequestEndMissionSave>());
  b.Bind(36, ScriptNative<RequestRestartSave>());
  b.Bind(38, ScriptNative<SetInterfaceOption>());
  b.Bind(39, ScriptNative<GetGameScriptResult>());
  b.Bind(40, ScriptNative<SendCustomEvent>());
  b.Bind(41, ScriptNative<SetTimerDelay>());
  b.Bind(42, ScriptNative<SetTimer>());
  b.Bind(43, ScriptNative<ShowMissionDialogText>());
  b.Bind(44, ScriptNative<CloseMissionDialog>());
  b.Bind(45, ScriptNative<RequestEndGame>());
  b.Bind(46, ScriptNative<EnableWorld>());
  b.Bind(47, ScriptNative<EndMission>());
  b.Bind(48, ScriptNative<SetActiveWorld>());
  b.Bind(49, ScriptNative<LoadMission>());
  b.Bind(50, ScriptNative<SetLoadProgressSteps>());
  b.Bind(51, ScriptNative<CreateGamePlayer>());
}
