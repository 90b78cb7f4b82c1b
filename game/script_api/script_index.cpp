// The index of the script library: every native's name, class, receiver
// mode, result and declared arguments, in table order. Compiled modules bind
// by position, so an entry never moves.
#include "game/script_api/script_library.h"

namespace script_index {

// Short names for the value kinds, to keep each row of the table on one line. A row reads: script
// name, class, receiver mode, kind of the result, kinds of the arguments, their count, and a last
// number that is -1 or the index of an earlier row, as 273 gives 272 and 817 gives 781. The count
// is written by hand and ScriptNativeWords relies on it, so it must agree with the kinds in the
// braces: row 53 lists five and says 5.
constexpr ScriptValueKind V = SV_VOID, I = SV_INT, R = SV_INT_REF, S = SV_STRING, U = SV_UNIT, P = SV_PLAYER,
                          W = SV_WORLD, M = SV_MISSION, IA = SV_INT_ARRAY, SA = SV_STRING_ARRAY,
                          UA = SV_UNIT_ARRAY;

// clang-format off
const ScriptNativeInfo kIndex[SCRIPT_NATIVE_COUNT] = {
  {"Scan", SC_STRING, SRM_BY_ADDRESS, I, {S, R, R, R}, 4, -1},  // 0
  {"Scan", SC_STRING, SRM_BY_ADDRESS, I, {S, R, R}, 3, -1},  // 1
  {"Scan", SC_STRING, SRM_BY_ADDRESS, I, {S, R}, 2, -1},  // 2
  {"Translate", SC_STRING, SRM_BY_ADDRESS, V, {S}, 1, -1},  // 3
  {"TranslateFormat", SC_STRING, SRM_BY_ADDRESS, V, {S, I, I, I}, 4, -1},  // 4
  {"TranslateFormat", SC_STRING, SRM_BY_ADDRESS, V, {S, I, I}, 3, -1},  // 5
  {"TranslateFormat", SC_STRING, SRM_BY_ADDRESS, V, {S, I}, 2, -1},  // 6
  {"Format", SC_STRING, SRM_BY_ADDRESS, V, {S, I, I, I}, 4, -1},  // 7
  {"Format", SC_STRING, SRM_BY_ADDRESS, V, {S, I, I}, 3, -1},  // 8
  {"Format", SC_STRING, SRM_BY_ADDRESS, V, {S, I}, 2, -1},  // 9
  {"CompareNoCase", SC_STRING, SRM_BY_ADDRESS, I, {S}, 1, -1},  // 10
  {"Compare", SC_STRING, SRM_BY_ADDRESS, I, {S}, 1, -1},  // 11
  {"Append", SC_STRING, SRM_BY_ADDRESS, V, {S}, 1, -1},  // 12
  {"Copy", SC_STRING, SRM_BY_ADDRESS, V, {S}, 1, -1},  // 13
  {"$CopyString", SC_STRING, SRM_STATIC_BY_ADDRESS, V, {S, S}, 2, 13},  // 14
  {"$CastString", SC_STRING, SRM_STATIC_BY_ADDRESS, S, {S}, 1, -1},  // 15
  {"$Serialize", SC_STRING, SRM_STATIC_BY_ADDRESS, V, {S}, 1, -1},  // 16
  {"$Destructor", SC_STRING, SRM_STATIC_BY_ADDRESS, V, {S}, 1, -1},  // 17
  {"$Constructor", SC_STRING, SRM_STATIC_BY_ADDRESS, V, {S}, 1, -1},  // 18
  {"GetDistance", SC_GLOBAL, SRM_STATIC, I, {I, I, I, I}, 4, -1},  // 19
  {"AngleToVector", SC_GLOBAL, SRM_STATIC, V, {I, I, R, R}, 4, -1},  // 20
  {"Sqrt", SC_GLOBAL, SRM_STATIC, I, {I}, 1, -1},  // 21
  {"Rand", SC_GLOBAL, SRM_STATIC, I, {I}, 1, -1},  // 22
  {"$SerializeInt", SC_GLOBAL, SRM_HOOK, V, {I}, 1, -1},  // 23
  {"DebugValue", SC_GLOBAL, SRM_STATIC, I, {}, 0, -1},  // 24
  {"TraceObject", SC_GLOBAL, SRM_STATIC, V, {U}, 1, -1},  // 25
  {"DebugObject", SC_GLOBAL, SRM_STATIC, V, {U}, 1, -1},  // 26
  {"TraceInt", SC_GLOBAL, SRM_STATIC, V, {I}, 1, -1},  // 27
  {"DebugInt", SC_GLOBAL, SRM_STATIC, V, {I}, 1, -1},  // 28
  {"Trace", SC_GLOBAL, SRM_STATIC, V, {S}, 1, -1},  // 29
  {"DebugString", SC_GLOBAL, SRM_STATIC, V, {S}, 1, -1},  // 30
  {"GetCampaignName", SC_CAMPAIGN, SRM_STATIC, S, {}, 0, -1},  // 31
  {"IsFinishedCampaign", SC_CAMPAIGN, SRM_STATIC, I, {S}, 1, -1},  // 32
  {"SetFinishedCampaign2", SC_CAMPAIGN, SRM_STATIC, V, {S, I}, 2, -1},  // 33
  {"SetFinishedCampaign", SC_CAMPAIGN, SRM_STATIC, V, {}, 0, -1},  // 34
  {"RequestEndMissionSave", SC_CAMPAIGN, SRM_STATIC, V, {I, S}, 2, -1},  // 35
  {"RequestRestartSave", SC_CAMPAIGN, SRM_STATIC, V, {S}, 1, -1},  // 36
  {"GetCampaignOption", SC_CAMPAIGN, SRM_STATIC, I, {}, 0, -1},  // 37
  {"SetInterfaceOption", SC_CAMPAIGN, SRM_STATIC, V, {I}, 1, -1},  // 38
  {"GetGameScriptResult", SC_CAMPAIGN, SRM_STATIC, I, {}, 0, -1},  // 39
  {"SendCustomEvent", SC_CAMPAIGN, SRM_STATIC, V, {I, I, I, I, I}, 5, -1},  // 40
  {"SetTimerDelay", SC_MISSION, SRM_STATIC, V, {I, I}, 2, -1},  // 41
  {"SetTimer", SC_MISSION, SRM_STATIC, V, {I, I}, 2, -1},  // 42
  {"ShowMissionDialogText", SC_MISSION, SRM_STATIC, V, {S, S, S, I}, 4, -1},  // 43
  {"CloseMissionDialog", SC_MISSION, SRM_STATIC, V, {}, 0, -1},  // 44
  {"RequestEndGame", SC_MISSION, SRM_STATIC, V, {}, 0, -1},  // 45
  {"EnableWorld", SC_MISSION, SRM_STATIC, V, {I, I}, 2, -1},  // 46
  {"EndMission", SC_MISSION, SRM_STATIC, V, {I, I}, 2, -1},  // 47
  {"SetActiveWorld", SC_MISSION, SRM_STATIC, V, {I}, 1, -1},  // 48
  {"LoadMission", SC_MISSION, SRM_STATIC, V, {S, S, I}, 3, -1},  // 49
  {"SetLoadProgressSteps", SC_MISSION, SRM_STATIC, V, {I}, 1, -1},  // 50
  {"CreateGamePlayer", SC_MISSION, SRM_STATIC, V, {I, I, I, I}, 4, -1},  // 51
  {"$Serialize", SC_MISSION, SRM_HOOK, V, {M}, 1, -1},  // 52
  {"RestoreSavedUnits", SC_PLAYER, SRM_INSTANCE, U, {I, I, I, I, I}, 5, -1},  // 53
  {"GetNumberOfSavedUnitsInBuffer", SC_PLAYER, SRM_INSTANCE, I, {I}, 1, -1},  // 54
  {"IsUnitSavedInAnyBuffer", SC_PLAYER, SRM_INSTANCE, I, {U}, 1, -1},  // 55
  {"SaveUnit", SC_PLAYER, SRM_INSTANCE, V, {I, U, I, I}, 4, -1},  // 56
  {"SaveUnit", SC_PLAYER, SRM_INSTANCE, V, {I, U}, 2, -1},  // 57
  {"ClearSaveUnitBuffer", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 58
  {"ClearSaveUnitBuffers", SC_PLAYER, SRM_INSTANCE, V, {}, 0, -1},  // 59
  {"ShowObjectsInArea", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I, I}, 5, -1},  // 60
  {"RevealArea", SC_PLAYER, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 61
  {"IsFogInPoint", SC_PLAYER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 62
  {"CreateOrbitalBuildBuilding", SC_PLAYER, SRM_INSTANCE, I, {S, I, I, I}, 4, -1},  // 63
  {"SetCommandBuildBuilding", SC_PLAYER, SRM_INSTANCE, I, {S, I, I, I, U}, 5, -1},  // 64
  {"SetBuildBuildingsPriceMultiplyPercent", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 65
  {"SetBuildBuildingsTimeMultiplyPercent", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 66
  {"SetResearchPriceMultiplyPercent", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 67
  {"SetResearchTimeMultiplyPercent", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 68
  {"IsEnabledUnit", SC_PLAYER, SRM_INSTANCE, I, {S}, 1, -1},  // 69
  {"EnableUnit", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 70
  {"IsEnabledBuilding", SC_PLAYER, SRM_INSTANCE, I, {S}, 1, -1},  // 71
  {"EnableBuilding", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 72
  {"IsResearchResearched", SC_PLAYER, SRM_INSTANCE, I, {S}, 1, -1},  // 73
  {"IsResearchAvailable", SC_PLAYER, SRM_INSTANCE, I, {S}, 1, -1},  // 74
  {"AddResearch", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 75
  {"IsEnabledResearch", SC_PLAYER, SRM_INSTANCE, I, {S}, 1, -1},  // 76
  {"EnableAllResearches", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 77
  {"EnableResearch", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 78
  {"GetForcedAgentAITypes", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 79
  {"SetForceAgentAITypes", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 80
  {"GetAgentAITypes", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 81
  {"AddAgentsReputationOnVictory", SC_PLAYER, SRM_INSTANCE, V, {}, 0, -1},  // 82
  {"AddReputationInAgent", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 83
  {"GetPlayerReputationInAgent", SC_PLAYER, SRM_INSTANCE, I, {S}, 1, -1},  // 84
  {"SetMaxAgentsInPlayerCount", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 85
  {"AddBlockShootingMissile", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 86
  {"AddIgnoreNotifyAttackUnit", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 87
  {"GetAllowedAllyIFF", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 88
  {"SetAllowedAllyIFF", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 89
  {"SetShowInStatistics", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 90
  {"GetName", SC_PLAYER, SRM_INSTANCE, S, {}, 0, -1},  // 91
  {"SetName", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 92
  {"LoadScript", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 93
  {"EnableAI", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 94
  {"AddObjectTemplate", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 95
  {"GetCurrUnitLimitSize", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 96
  {"GetCurrMaxUnitLimitSize", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 97
  {"SetUseMaxUnitLimitFromBuildings", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 98
  {"SetForceUseUnitLimit", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 99
  {"SetUseUnitLimit", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 100
  {"GetPlayerMaxUnitLimitSize", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 101
  {"SetPlayerMaxUnitLimitSize", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 102
  {"GetResource2", SC_PLAYER, SRM_INSTANCE, V, {I, I, R, R, R}, 5, -1},  // 103
  {"GetResource", SC_PLAYER, SRM_INSTANCE, I, {I, I, I}, 3, -1},  // 104
  {"AddResource", SC_PLAYER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 105
  {"SetUsePlayerResourceStorageAsNormal", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 106
  {"GetPlayerResourceStorageSize", SC_PLAYER, SRM_INSTANCE, I, {I}, 1, -1},  // 107
  {"SetPlayerResourceStorageSize", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 108
  {"GetTransformationCopula", SC_PLAYER, SRM_INSTANCE, U, {I}, 1, -1},  // 109
  {"GetBuilding", SC_PLAYER, SRM_INSTANCE, U, {I}, 1, -1},  // 110
  {"GetUnit", SC_PLAYER, SRM_INSTANCE, U, {I}, 1, -1},  // 111
  {"GetNumberOfTransformationCopulas", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 112
  {"GetNumberOfMoveCopulaBuildings", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 113
  {"GetNumberOfBuildCopulaBuildings", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 114
  {"GetNumberOfCopulaBuildings", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 115
  {"GetNumberOfNoCopulaBuildings", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 116
  {"GetNumberOfBuildings3", SC_PLAYER, SRM_INSTANCE, I, {S, I}, 2, -1},  // 117
  {"GetNumberOfBuildingsOfType", SC_PLAYER, SRM_INSTANCE, I, {S}, 1, -1},  // 118
  {"GetNumberOfBuildings2", SC_PLAYER, SRM_INSTANCE, I, {I}, 1, -1},  // 119
  {"GetNumberOfBuildings", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 120
  {"GetNumberOfUnitsWithChasis", SC_PLAYER, SRM_INSTANCE, I, {S, I}, 2, -1},  // 121
  {"GetNumberOfBuildingsCrew", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 122
  {"GetNumberOfUnitsCrew", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 123
  {"GetNumberOfInfantry", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 124
  {"GetNumberOfVehicles", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 125
  {"GetNumberOfUnits", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 126
  {"IsNeutral", SC_PLAYER, SRM_INSTANCE, I, {P}, 1, -1},  // 127
  {"IsAlly", SC_PLAYER, SRM_INSTANCE, I, {P}, 1, -1},  // 128
  {"IsEnemy", SC_PLAYER, SRM_INSTANCE, I, {P}, 1, -1},  // 129
  {"SetNeutral", SC_PLAYER, SRM_INSTANCE, V, {P}, 1, -1},  // 130
  {"SetAlly", SC_PLAYER, SRM_INSTANCE, V, {P}, 1, -1},  // 131
  {"SetEnemy", SC_PLAYER, SRM_INSTANCE, V, {P}, 1, -1},  // 132
  {"GameDefeat", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 133
  {"GameVictory", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 134
  {"SetSendZNResults", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 135
  {"IsUserPlayer", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 136
  {"IsAIPlayer", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 137
  {"GetPlayer", SC_PLAYER, SRM_INSTANCE, P, {I}, 1, -1},  // 138
  {"IsAlive", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 139
  {"GetIFFNum", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 140
  {"GetIFF", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 141
  {"GetRace", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 142
  {"CreateAgent", SC_PLAYER, SRM_INSTANCE, U, {S, S, I, I, I, I, I}, 7, -1},  // 143
  {"CreateObject", SC_PLAYER, SRM_INSTANCE, U, {S, I, I, I, I}, 5, -1},  // 144
  {"RemoveMapMarker", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 145
  {"AddMapMarker", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 146
  {"SetInterfaceVisible", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 147
  {"SetInterfaceVisible", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 148
  {"EnableInput", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 149
  {"SetMessageLine3", SC_PLAYER, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 150
  {"SetMessageLine3", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 151
  {"SetMessageLine3", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 152
  {"SetMessageLine2", SC_PLAYER, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 153
  {"SetMessageLine2", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 154
  {"SetMessageLine2", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 155
  {"SetMessageLine1", SC_PLAYER, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 156
  {"SetMessageLine1", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 157
  {"SetMessageLine1", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 158
  {"GetNumberOfEnabledGoals", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 159
  {"GetGoalState", SC_PLAYER, SRM_INSTANCE, I, {I}, 1, -1},  // 160
  {"SetGoalState", SC_PLAYER, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 161
  {"SetGoalState", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 162
  {"IsGoalEnabled", SC_PLAYER, SRM_INSTANCE, I, {I}, 1, -1},  // 163
  {"EnableGoal", SC_PLAYER, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 164
  {"EnableGoal", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 165
  {"SetGoal", SC_PLAYER, SRM_INSTANCE, V, {I, S}, 2, -1},  // 166
  {"AddBriefingToList", SC_PLAYER, SRM_INSTANCE, V, {}, 0, -1},  // 167
  {"PlayBriefingDialog", SC_PLAYER, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 168
  {"AddBriefingDialog", SC_PLAYER, SRM_INSTANCE, V, {S, S, S, S}, 4, -1},  // 169
  {"PlayBriefing", SC_PLAYER, SRM_INSTANCE, V, {S, S, S, I, I}, 5, -1},  // 170
  {"FadeIn", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 171
  {"FadeOut", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 172
  {"SetMusic", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 173
  {"PlayMusic", SC_PLAYER, SRM_INSTANCE, V, {S, I}, 2, -1},  // 174
  {"ClearPendingSounds", SC_PLAYER, SRM_INSTANCE, V, {}, 0, -1},  // 175
  {"PreloadSound", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 176
  {"PlaySound", SC_PLAYER, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 177
  {"PlaySound", SC_PLAYER, SRM_INSTANCE, V, {S}, 1, -1},  // 178
  {"StopCameraTrack", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 179
  {"GetCameraTrackStartDelay", SC_PLAYER, SRM_INSTANCE, I, {}, 0, -1},  // 180
  {"PlayCameraTrack", SC_PLAYER, SRM_INSTANCE, I, {S, I, I, I}, 4, -1},  // 181
  {"GetCamera", SC_PLAYER, SRM_INSTANCE, V, {R, R, I, R, R, R}, 6, -1},  // 182
  {"MoveCamera", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I, I, I, I}, 7, -1},  // 183
  {"SetCamera", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I, I}, 5, -1},  // 184
  {"SetTimerDelay", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 185
  {"SetTimer", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 186
  {"PlayerCommand", SC_PLAYER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 187
  {"$Serialize", SC_PLAYER, SRM_HOOK, V, {P}, 1, -1},  // 188
  {"$AddRef", SC_PLAYER, SRM_HOOK, V, {P}, 1, -1},  // 189
  {"$Release", SC_PLAYER, SRM_HOOK, V, {P}, 1, -1},  // 190
  {"SetAIVariant", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 191
  {"AddNewVariantResearch", SC_PLAYER, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 192
  {"AddNewVariantResearch", SC_PLAYER, SRM_INSTANCE, V, {I, S}, 2, -1},  // 193
  {"AIControlNoOp", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 194
  {"IsSetAIControlOptions", SC_PLAYER, SRM_INSTANCE, I, {I}, 1, -1},  // 195
  {"SetAIControlOptions", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 196
  {"IsFPPMode", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 197
  {"SetFPPMode", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 198
  {"ShowStatisticsDialog", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 199
  {"IsBuildListShown", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 200
  {"IsObjectPanelShown", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 201
  {"IsCommandPanelShown", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 202
  {"MarkInterfaceButton", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 203
  {"MarkCommandButton", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 204
  {"GetSelectedObject", SC_WORLD, SRM_INSTANCE, U, {I}, 1, -1},  // 205
  {"GetSelectionCount", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 206
  {"ClearSelection", SC_WORLD, SRM_INSTANCE, V, {}, 0, -1},  // 207
  {"GetAgentInWorldPlayerIFFNum", SC_WORLD, SRM_INSTANCE, I, {S}, 1, -1},  // 208
  {"GetAgentUnitInWorld", SC_WORLD, SRM_INSTANCE, U, {S}, 1, -1},  // 209
  {"GetAgentInWorld", SC_WORLD, SRM_INSTANCE, U, {S}, 1, -1},  // 210
  {"IsAgentInWorld", SC_WORLD, SRM_INSTANCE, I, {U}, 1, -1},  // 211
  {"IsAgentInWorld", SC_WORLD, SRM_INSTANCE, I, {S}, 1, -1},  // 212
  {"IsAgentInHireBidded", SC_WORLD, SRM_INSTANCE, I, {S}, 1, -1},  // 213
  {"IsAgentInHire", SC_WORLD, SRM_INSTANCE, I, {S}, 1, -1},  // 214
  {"RemoveAgentFromHire", SC_WORLD, SRM_INSTANCE, V, {S}, 1, -1},  // 215
  {"AddAgentToHire", SC_WORLD, SRM_INSTANCE, V, {S, S}, 2, -1},  // 216
  {"SetSnow", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 217
  {"SetRain", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 218
  {"SetWind", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 219
  {"ScalePassiveResources", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 220
  {"ScalePassiveResources", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 221
  {"SetMapRect", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 222
  {"ShowObjectsInArea", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I, I, I}, 6, -1},  // 223
  {"RevealArea", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 224
  {"IsObjectInArea", SC_WORLD, SRM_INSTANCE, I, {I, I, I, I, I}, 5, -1},  // 225
  {"IsUnitInArea", SC_WORLD, SRM_INSTANCE, I, {I, I, I, I}, 4, -1},  // 226
  {"GetObjectAt", SC_WORLD, SRM_INSTANCE, U, {I, I, I, I}, 4, -1},  // 227
  {"GetObjectAt", SC_WORLD, SRM_INSTANCE, U, {I, I}, 2, -1},  // 228
  {"CreateObject", SC_WORLD, SRM_INSTANCE, U, {S, I, I, I, I}, 5, -1},  // 229
  {"SetMusic", SC_WORLD, SRM_INSTANCE, V, {S}, 1, -1},  // 230
  {"PlayMusic", SC_WORLD, SRM_INSTANCE, V, {S, I}, 2, -1},  // 231
  {"ClearPendingSounds", SC_WORLD, SRM_INSTANCE, V, {}, 0, -1},  // 232
  {"PreloadSound", SC_WORLD, SRM_INSTANCE, V, {S}, 1, -1},  // 233
  {"PlaySound", SC_WORLD, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 234
  {"PlaySound", SC_WORLD, SRM_INSTANCE, V, {S}, 1, -1},  // 235
  {"RemoveMapMarker", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 236
  {"AddMapMarker", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 237
  {"SetInterfaceVisible", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 238
  {"SetInterfaceVisible", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 239
  {"EnableInput", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 240
  {"SetMessageLine3", SC_WORLD, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 241
  {"SetMessageLine3", SC_WORLD, SRM_INSTANCE, V, {S, I}, 2, -1},  // 242
  {"SetMessageLine3", SC_WORLD, SRM_INSTANCE, V, {S}, 1, -1},  // 243
  {"SetMessageLine2", SC_WORLD, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 244
  {"SetMessageLine2", SC_WORLD, SRM_INSTANCE, V, {S, I}, 2, -1},  // 245
  {"SetMessageLine2", SC_WORLD, SRM_INSTANCE, V, {S}, 1, -1},  // 246
  {"SetMessageLine1", SC_WORLD, SRM_INSTANCE, V, {S, I, I}, 3, -1},  // 247
  {"SetMessageLine1", SC_WORLD, SRM_INSTANCE, V, {S, I}, 2, -1},  // 248
  {"SetMessageLine1", SC_WORLD, SRM_INSTANCE, V, {S}, 1, -1},  // 249
  {"GetNumberOfEnabledGoals", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 250
  {"GetGoalState", SC_WORLD, SRM_INSTANCE, I, {I}, 1, -1},  // 251
  {"SetGoalState", SC_WORLD, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 252
  {"SetGoalState", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 253
  {"IsGoalEnabled", SC_WORLD, SRM_INSTANCE, I, {I}, 1, -1},  // 254
  {"EnableGoal", SC_WORLD, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 255
  {"EnableGoal", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 256
  {"SetGoal", SC_WORLD, SRM_INSTANCE, V, {I, S}, 2, -1},  // 257
  {"AddBriefingToList", SC_WORLD, SRM_INSTANCE, V, {}, 0, -1},  // 258
  {"PlayBriefingDialog", SC_WORLD, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 259
  {"AddBriefingDialog", SC_WORLD, SRM_INSTANCE, V, {S, S, S, S}, 4, -1},  // 260
  {"PlayBriefing", SC_WORLD, SRM_INSTANCE, V, {S, S, S, I, I}, 5, -1},  // 261
  {"FadeIn", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 262
  {"FadeOut", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 263
  {"StopCameraTrack", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 264
  {"GetCameraTrackStartDelay", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 265
  {"PlayCameraTrack", SC_WORLD, SRM_INSTANCE, I, {S, I, I, I}, 4, -1},  // 266
  {"GetCamera", SC_WORLD, SRM_INSTANCE, V, {R, R, I, R, R, R}, 6, -1},  // 267
  {"MoveCamera", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I, I, I, I}, 7, -1},  // 268
  {"SetCamera", SC_WORLD, SRM_INSTANCE, V, {I, I, I, I, I}, 5, -1},  // 269
  {"IsFogInPoint", SC_WORLD, SRM_INSTANCE, I, {I, I, I}, 3, -1},  // 270
  {"GetHeightAtPoint", SC_WORLD, SRM_INSTANCE, I, {I, I}, 2, -1},  // 271
  {"HasLevelPoint", SC_WORLD, SRM_INSTANCE, I, {I}, 1, -1},  // 272
  {"HasLevelPoint", SC_WORLD, SRM_INSTANCE, I, {I}, 1, 272},  // 273
  {"GetLevelPoint", SC_WORLD, SRM_INSTANCE, I, {I, R, R}, 3, -1},  // 274
  {"SetStartingPointPosition", SC_WORLD, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 275
  {"HasStartingPoint", SC_WORLD, SRM_INSTANCE, I, {I}, 1, -1},  // 276
  {"GetStartingPointPosition", SC_WORLD, SRM_INSTANCE, I, {I, R, R}, 3, -1},  // 277
  {"GetPlayer", SC_WORLD, SRM_INSTANCE, P, {I}, 1, -1},  // 278
  {"GetDayTime", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 279
  {"GetWorldTick", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 280
  {"SetTimerDelay", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 281
  {"SetTimer", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 282
  {"ShowLoadGameDialog", SC_WORLD, SRM_INSTANCE, V, {}, 0, -1},  // 283
  {"EndWorldMission", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 284
  {"SetScriptState", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 285
  {"SetScriptState", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 286
  {"GetScriptStateDelay", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 287
  {"SetScriptStateDelay", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 288
  {"$Serialize", SC_WORLD, SRM_HOOK, V, {W}, 1, -1},  // 289
  {"SetObjectFlag80000", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 290
  {"GetUnitTag", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 291
  {"SetUnitTag", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 292
  {"CanTransformTo", SC_UNIT, SRM_INSTANCE, I, {I}, 1, -1},  // 293
  {"CanClone", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 294
  {"MakeUnitsGiveWay", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 295
  {"IsPlaceFreeFor", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 296
  {"GetExitPoint", SC_UNIT, SRM_INSTANCE, V, {U, R, R, R}, 4, -1},  // 297
  {"AlwaysZeroWithObject", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 298
  {"GetUnitLink", SC_UNIT, SRM_INSTANCE, U, {}, 0, -1},  // 299
  {"SetUnitLink", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 300
  {"GetOutermostCarrier", SC_UNIT, SRM_INSTANCE, U, {}, 0, -1},  // 301
  {"GetCarrier", SC_UNIT, SRM_INSTANCE, U, {}, 0, -1},  // 302
  {"GetCrew", SC_UNIT, SRM_INSTANCE, U, {}, 0, -1},  // 303
  {"CanHaveCrew", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 304
  {"HasCrew", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 305
  {"CanAttack", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 306
  {"IsAnyWeaponBusy", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 307
  {"IsOutOfAmmo", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 308
  {"SetStateFlag10", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 309
  {"NotifyAttackedBy", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 310
  {"IsLandAndAirUnit", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 311
  {"HasUnitFlag400", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 312
  {"HasAlternateFireMode", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 313
  {"CanCamouflage", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 314
  {"CanEntrench", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 315
  {"SelectHeroWeapon", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 316
  {"SelectHeroWeaponAgainst", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 317
  {"DropEquipment", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 318
  {"DropObjectFromInventory", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 319
  {"MoveEquipmentToInventory", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 320
  {"UseObjectFromInventory", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 321
  {"SetUseRegenerateShieldFromInventoryAutoMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 322
  {"SetUseRegenerateUnitHPFromInventoryAutoMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 323
  {"SetUseRegenerateInfantryHPMindFromInventoryAutoMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 324
  {"UseRegenerateShieldFromInventory", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 325
  {"UseRegenerateUnitHPFromInventory", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 326
  {"UseRegenerateInfantryHPMindFromInventory", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 327
  {"SwitchAgentAI", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 328
  {"ReleaseAgentFromHire", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 329
  {"GetMoveTarget", SC_UNIT, SRM_INSTANCE, V, {R, R}, 2, -1},  // 330
  {"SetEnergyDisperseMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 331
  {"SetAlternateFireMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 332
  {"SetCamouflage", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 333
  {"SetLightsMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 334
  {"SetWeaponsFlag2", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 335
  {"GetWeaponAngleTo", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 336
  {"GetWeaponAngleToPoint", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 337
  {"GetMaxTargetPriority", SC_UNIT, SRM_INSTANCE, I, {I}, 1, -1},  // 338
  {"GetTargetPriority", SC_UNIT, SRM_INSTANCE, I, {U, I}, 2, -1},  // 339
  {"IsAttackedAllyInSight", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 340
  {"SetWatchAttackedAllies", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 341
  {"IsEnemyInSight", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 342
  {"SetWatchEnemies", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 343
  {"GetTargetCount", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 344
  {"ClearTargetList", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 345
  {"GetTargetListEntry", SC_UNIT, SRM_INSTANCE, U, {I}, 1, -1},  // 346
  {"GetTargetListCount", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 347
  {"FindTargets", SC_UNIT, SRM_INSTANCE, I, {I, I, I, I, I}, 5, -1},  // 348
  {"ResetWeapons2", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 349
  {"ResetWeapons", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 350
  {"SetWeaponsTargetPoint", SC_UNIT, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 351
  {"SetWeaponsTarget", SC_UNIT, SRM_INSTANCE, V, {U, I, I}, 3, -1},  // 352
  {"AimWeaponAtPoint", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 353
  {"CanHitTarget", SC_UNIT, SRM_INSTANCE, I, {U, I}, 2, -1},  // 354
  {"GetWeaponRange", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 355
  {"IsDirectFireWeapon", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 356
  {"GetWeaponPriorities", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 357
  {"CanFireWeapon", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 358
  {"CanUseWeapons", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 359
  {"CanAttackAirUnits", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 360
  {"CanAttackLandUnits", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 361
  {"GetWeaponKind", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 362
  {"HasWeapon", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 363
  {"IsOwnPlaceFree", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 364
  {"IsInState13", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 365
  {"IsInState12", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 366
  {"IsExecutingMoveToEnterTransporter", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 367
  {"IsExecutingMoveCrewInside", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 368
  {"IsInState5", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 369
  {"IsInState4", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 370
  {"IsInState11", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 371
  {"IsInState10", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 372
  {"IsInState9", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 373
  {"AlwaysZero", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 374
  {"IsInState1To8", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 375
  {"IsMoving2", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 376
  {"IsMoving", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 377
  {"CanSeeObject", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 378
  {"IsEnemyObject", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 379
  {"SetUnitPair", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 380
  {"SetUnitScriptState", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 381
  {"SetUnitScriptState", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 382
  {"GetUnitScriptState", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 383
  {"SetUnitScriptValue", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 384
  {"SetObjectFlag100", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 385
  {"CommandFinished", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 386
  {"CallState13", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 387
  {"CallState12", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 388
  {"CallState11", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 389
  {"CallState10", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 390
  {"CallState9", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 391
  {"CallState8", SC_UNIT, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 392
  {"CallState8", SC_UNIT, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 393
  {"CallState7", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 394
  {"CallState6", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 395
  {"CallState6", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 396
  {"CallState5", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 397
  {"CallState5", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 398
  {"CallState4", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 399
  {"CallState3", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 400
  {"CallState2", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 401
  {"CallMoveToPoint", SC_UNIT, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 402
  {"CallMoveToPoint", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 403
  {"IsBuildingOperational", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 404
  {"IsUnitOperational", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 405
  {"HasUnitFlag1000OrLanded80", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 406
  {"IsLandedAirUnit", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 407
  {"CanSwitchLandAirMode", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 408
  {"IsOnGround", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 409
  {"IsInAir", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 410
  {"HasUnitFlag1000", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 411
  {"IsAirUnit", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 412
  {"IsPlane", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 413
  {"IsHelicopter", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 414
  {"IsLandUnit", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 415
  {"IsTransporter", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 416
  {"IsVehicle", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 417
  {"IsAgent", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 418
  {"IsHero", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 419
  {"IsInfantry", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 420
  {"IsFogGhost", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 421
  {"IsCopulaBuilding", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 422
  {"IsBuilding", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 423
  {"IsUnit", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 424
  {"GetMaxHP", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 425
  {"GetHP", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 426
  {"GetObjectIDName", SC_UNIT, SRM_INSTANCE, S, {}, 0, -1},  // 427
  {"GetObjectOfGhost", SC_UNIT, SRM_INSTANCE, U, {}, 0, -1},  // 428
  {"IsStored", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 429
  {"IsLive", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 430
  {"GetRelativeAngleFrom", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 431
  {"GetAngleDiff", SC_UNIT, SRM_INSTANCE, I, {I}, 1, -1},  // 432
  {"GetRelativeAngleTo2", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 433
  {"GetRelativeAngleTo", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 434
  {"AngleTo", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 435
  {"AngleTo", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 436
  {"IsPointInGameRect", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 437
  {"GetClosestGridLocation", SC_UNIT, SRM_INSTANCE, V, {U, R, R}, 3, -1},  // 438
  {"DistanceToClosestGrid", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 439
  {"DistanceTo2", SC_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 440
  {"DistanceTo", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 441
  {"IsOwnedByAIPlayer", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 442
  {"GetEnemyIFF", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 443
  {"GetNeutralIFF", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 444
  {"GetAllianceIFF", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 445
  {"GetIFFNum", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 446
  {"GetIFF", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 447
  {"GetThis", SC_UNIT, SRM_INSTANCE, U, {}, 0, -1},  // 448
  {"GetDirectionAlpha", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 449
  {"GetLocationG", SC_UNIT, SRM_INSTANCE, V, {R, R}, 2, -1},  // 450
  {"GetLocationGy", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 451
  {"GetLocationGx", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 452
  {"GetLocation", SC_UNIT, SRM_INSTANCE, V, {R, R, R}, 3, -1},  // 453
  {"GetLocation", SC_UNIT, SRM_INSTANCE, V, {R, R}, 2, -1},  // 454
  {"GetLocationZ", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 455
  {"GetLocationY", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 456
  {"GetLocationX", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 457
  {"GetSurfaceHeightAt", SC_UNIT, SRM_INSTANCE, I, {I, I}, 2, -1},  // 458
  {"$Serialize", SC_UNIT, SRM_HOOK, V, {U}, 1, -1},  // 459
  {"$AddRef", SC_UNIT, SRM_HOOK, V, {U}, 1, -1},  // 460
  {"$Release", SC_UNIT, SRM_HOOK, V, {U}, 1, -1},  // 461
  {"IsVisibleForPlayer", SC_UNIT, SRM_INSTANCE, I, {I}, 1, -1},  // 462
  {"IsVisibleForPlayer", SC_UNIT, SRM_INSTANCE, I, {P}, 1, -1},  // 463
  {"AddExperiencePoints", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 464
  {"GetExperiencePoints", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 465
  {"GetExperienceLevel", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 466
  {"SetExperienceLevel", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 467
  {"SetGroupNum", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 468
  {"GetGroupNum", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 469
  {"SetSelected", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 470
  {"IsSelected", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 471
  {"CreateTransportedCrew", SC_UNIT, SRM_INSTANCE, U, {S}, 1, -1},  // 472
  {"CreateCrew", SC_UNIT, SRM_INSTANCE, U, {S}, 1, -1},  // 473
  {"RemoveCrew", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 474
  {"SetImmediateHelicopterLandMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 475
  {"GetResource", SC_UNIT, SRM_INSTANCE, I, {R, R, R}, 3, -1},  // 476
  {"GetResource", SC_UNIT, SRM_INSTANCE, I, {I}, 1, -1},  // 477
  {"ExplodeMine", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 478
  {"ArmMineWithTimer", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 479
  {"ArmMine", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 480
  {"GetObjectCountInHeroInventory", SC_UNIT, SRM_INSTANCE, I, {S, I}, 2, -1},  // 481
  {"RemoveObjectFromHeroInventory", SC_UNIT, SRM_INSTANCE, I, {S, I}, 2, -1},  // 482
  {"AddObjectToHeroInventory", SC_UNIT, SRM_INSTANCE, I, {S, I}, 2, -1},  // 483
  {"SetPlayer", SC_UNIT, SRM_INSTANCE, V, {P}, 1, -1},  // 484
  {"SetArtefactEventNum", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 485
  {"RemoveObject", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 486
  {"KillObject", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 487
  {"SetDirection", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 488
  {"PlaceObjectAtPoint", SC_UNIT, SRM_INSTANCE, V, {I, I, I, I, I}, 5, -1},  // 489
  {"CommandSellBuilding", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 490
  {"CommandSetUnitsExitDestinationPoint", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 491
  {"CommandFlyBuildingToNewLocation", SC_UNIT, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 492
  {"CommandMoveCannonToWall", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 493
  {"CommandSetGateMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 494
  {"CommandDisconnectLaserWall", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 495
  {"CommandConnectLaserWall", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 496
  {"CommandSetHarvestResourceMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 497
  {"CommandSetTurnMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 498
  {"CommandRepeatExecution", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 499
  {"CommandEndQuickRecord", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 500
  {"CommandBeginQuickRecord", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 501
  {"CommandExecuteRecord", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 502
  {"CommandEndRecord", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 503
  {"CommandBeginRecord", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 504
  {"CommandUserPoint9", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 505
  {"CommandUserPoint8", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 506
  {"CommandUserPoint7", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 507
  {"CommandUserPoint6", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 508
  {"CommandUserPoint5", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 509
  {"CommandUserPoint4", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 510
  {"CommandUserPoint3", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 511
  {"CommandUserPoint2", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 512
  {"CommandUserPoint1", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 513
  {"CommandUserPoint0", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 514
  {"CommandUserObject9", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 515
  {"CommandUserObject8", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 516
  {"CommandUserObject7", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 517
  {"CommandUserObject6", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 518
  {"CommandUserObject5", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 519
  {"CommandUserObject4", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 520
  {"CommandUserObject3", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 521
  {"CommandUserObject2", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 522
  {"CommandUserObject1", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 523
  {"CommandUserObject0", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 524
  {"CommandUserOneParam9", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 525
  {"CommandUserOneParam8", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 526
  {"CommandUserOneParam7", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 527
  {"CommandUserOneParam6", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 528
  {"CommandUserOneParam5", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 529
  {"CommandUserOneParam4", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 530
  {"CommandUserOneParam3", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 531
  {"CommandUserOneParam2", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 532
  {"CommandUserOneParam1", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 533
  {"CommandUserOneParam0", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 534
  {"CommandUserNoParam9", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 535
  {"CommandUserNoParam8", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 536
  {"CommandUserNoParam7", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 537
  {"CommandUserNoParam6", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 538
  {"CommandUserNoParam5", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 539
  {"CommandUserNoParam4", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 540
  {"CommandUserNoParam3", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 541
  {"CommandUserNoParam2", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 542
  {"CommandUserNoParam1", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 543
  {"CommandUserNoParam0", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 544
  {"CommandMoveAndLandToEnterTransportedCrew", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 545
  {"CommandLandAndExitTransportedCrew", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 546
  {"CommandSelfExitOneCrew", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 547
  {"CommandExitTransportedCrew", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 548
  {"CommandSetLaserUnitBaseBuilding", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 549
  {"CommandLaserAttack", SC_UNIT, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 550
  {"CommandSetAirport", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 551
  {"CommandExplodeRemoteMineFromPoint", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 552
  {"CommandPickUpMineFromPoint", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 553
  {"CommandPutTimeMineInPoint", SC_UNIT, SRM_INSTANCE, V, {I, I, I, S}, 4, -1},  // 554
  {"CommandPutMineInPoint", SC_UNIT, SRM_INSTANCE, V, {I, I, I, S}, 4, -1},  // 555
  {"CommandSetAutoSelectHeroWeaponMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 556
  {"CommandSetCaptureMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 557
  {"CommandCaptureObject", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 558
  {"CommandSetResourceRefinery", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 559
  {"CommandHarvestLiquidResource", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 560
  {"CommandHarvestPassiveResource", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 561
  {"CommandRepair", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 562
  {"CommandBuildBuilding", SC_UNIT, SRM_INSTANCE, V, {I, I, I, S}, 4, -1},  // 563
  {"CommandMoveCrewInsideObject", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 564
  {"CommandSetCrawlMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 565
  {"CommandTransformUnit", SC_UNIT, SRM_INSTANCE, V, {S}, 1, -1},  // 566
  {"CommandCloneUnit", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 567
  {"CommandDropEquipment", SC_UNIT, SRM_INSTANCE, V, {S}, 1, -1},  // 568
  {"CommandDropObjectFromInventory", SC_UNIT, SRM_INSTANCE, V, {S}, 1, -1},  // 569
  {"CommandMoveEquipmentToInventory", SC_UNIT, SRM_INSTANCE, V, {S}, 1, -1},  // 570
  {"CommandUseObjectFromInventory", SC_UNIT, SRM_INSTANCE, V, {S}, 1, -1},  // 571
  {"CommandSetUseRegenerateShieldFromInventoryAutoMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 572
  {"CommandSetUseRegenerateUnitHPFromInventoryAutoMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 573
  {"CommandSetUseRegenerateInfantryHPMindFromInventoryAutoMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 574
  {"CommandUseRegenerateShieldFromInventory", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 575
  {"CommandUseRegenerateUnitHPFromInventory", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 576
  {"CommandUseRegenerateInfantryHPMindFromInventory", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 577
  {"CommandShowHeroInventoryDialog", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 578
  {"CommandSwitchAgentAI", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 579
  {"CommandReleaseAgentFromHire", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 580
  {"CommandSetEffectEnergyDisperseMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 581
  {"CommandSetLandAirMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 582
  {"CommandExitCrew", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 583
  {"CommandSetEntrenchmentMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 584
  {"CommandSetCamouflageMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 585
  {"CommandSetAccuracyMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 586
  {"CommandSetLightsMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 587
  {"CommandSetMovementMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 588
  {"CommandSetAttackMode", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 589
  {"CommandMoveAttackDblClk", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 590
  {"CommandMoveAttack", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 591
  {"CommandAttackPoint", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 592
  {"CommandAttack", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 593
  {"CommandEnterObject", SC_UNIT, SRM_INSTANCE, V, {U}, 1, -1},  // 594
  {"CommandStopMovingFPP", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 595
  {"CommandTurnFPP", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 596
  {"CommandMoveFPPInDirection", SC_UNIT, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 597
  {"CommandTurn", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 598
  {"CommandMoveXYZA", SC_UNIT, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 599
  {"CommandMoveDblClk", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 600
  {"CommandMove", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 601
  {"CommandStop", SC_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 602
  {"IsInfantryReady", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 603
  {"IsTargetOccupied", SC_INFANTRY, SRM_INSTANCE, I, {U}, 1, -1},  // 604
  {"CanEnterObject", SC_INFANTRY, SRM_INSTANCE, I, {U}, 1, -1},  // 605
  {"GetEntryPoint", SC_INFANTRY, SRM_INSTANCE, I, {U, R, R}, 3, -1},  // 606
  {"CanMoveInto", SC_INFANTRY, SRM_INSTANCE, I, {U}, 1, -1},  // 607
  {"HasSpecialEquipment", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 608
  {"HasSpecialEquipment2", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 609
  {"IsAction19Or20Active", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 610
  {"IsAction18Active", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 611
  {"IsAction16Active", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 612
  {"IsAction15Active", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 613
  {"IsAction14Active", SC_INFANTRY, SRM_INSTANCE, I, {}, 0, -1},  // 614
  {"CallAction22", SC_INFANTRY, SRM_INSTANCE, V, {U}, 1, -1},  // 615
  {"CallAction21", SC_INFANTRY, SRM_INSTANCE, V, {}, 0, -1},  // 616
  {"CallAction20AtPoint", SC_INFANTRY, SRM_INSTANCE, V, {I, I, I}, 3, -1},  // 617
  {"CallAction19", SC_INFANTRY, SRM_INSTANCE, V, {U, I}, 2, -1},  // 618
  {"CallAction18", SC_INFANTRY, SRM_INSTANCE, V, {}, 0, -1},  // 619
  {"CallAction17", SC_INFANTRY, SRM_INSTANCE, V, {}, 0, -1},  // 620
  {"CallAction16", SC_INFANTRY, SRM_INSTANCE, V, {}, 0, -1},  // 621
  {"CallAction15", SC_INFANTRY, SRM_INSTANCE, V, {I}, 1, -1},  // 622
  {"CallAction14", SC_INFANTRY, SRM_INSTANCE, V, {}, 0, -1},  // 623
  {"$Serialize", SC_INFANTRY, SRM_HOOK, V, {U}, 1, 459},  // 624
  {"$AddRef", SC_INFANTRY, SRM_HOOK, V, {U}, 1, 460},  // 625
  {"$Release", SC_INFANTRY, SRM_HOOK, V, {U}, 1, 461},  // 626
  {"SetHackTarget", SC_HACKER, SRM_INSTANCE, V, {U}, 1, -1},  // 627
  {"FindHackTarget", SC_HACKER, SRM_INSTANCE, U, {I}, 1, -1},  // 628
  {"IsInHackRange", SC_HACKER, SRM_INSTANCE, I, {U}, 1, -1},  // 629
  {"GetHackRange", SC_HACKER, SRM_INSTANCE, I, {}, 0, -1},  // 630
  {"CanHack", SC_HACKER, SRM_INSTANCE, I, {U}, 1, -1},  // 631
  {"IsAction30Active", SC_HACKER, SRM_INSTANCE, I, {}, 0, -1},  // 632
  {"CallAction30", SC_HACKER, SRM_INSTANCE, V, {U}, 1, -1},  // 633
  {"$Serialize", SC_HACKER, SRM_HOOK, V, {U}, 1, 459},  // 634
  {"$AddRef", SC_HACKER, SRM_HOOK, V, {U}, 1, 460},  // 635
  {"$Release", SC_HACKER, SRM_HOOK, V, {U}, 1, 461},  // 636
  {"ActivateObjectAt", SC_HERO, SRM_INSTANCE, V, {I, I}, 2, -1},  // 637
  {"CanActivateObjectAt", SC_HERO, SRM_INSTANCE, I, {I, I}, 2, -1},  // 638
  {"FindPlaceNearObjectAt", SC_HERO, SRM_INSTANCE, I, {I, I, R, R}, 4, -1},  // 639
  {"IsObjectAtInReach", SC_HERO, SRM_INSTANCE, I, {I, I}, 2, -1},  // 640
  {"CanUseObjectAt", SC_HERO, SRM_INSTANCE, I, {I, I}, 2, -1},  // 641
  {"SetInventoryItem", SC_HERO, SRM_INSTANCE, V, {I}, 1, -1},  // 642
  {"FindPointAround", SC_HERO, SRM_INSTANCE, I, {I, I, R, R}, 4, -1},  // 643
  {"IsPointInItemRange", SC_HERO, SRM_INSTANCE, I, {I, I}, 2, -1},  // 644
  {"CanUseItemAt", SC_HERO, SRM_INSTANCE, I, {I, I}, 2, -1},  // 645
  {"CanUseItemTypeAt", SC_HERO, SRM_INSTANCE, I, {I, I, I}, 3, -1},  // 646
  {"SetHeroParameter", SC_HERO, SRM_INSTANCE, V, {I}, 1, -1},  // 647
  {"IsAction35Active", SC_HERO, SRM_INSTANCE, I, {}, 0, -1},  // 648
  {"IsAction34Active", SC_HERO, SRM_INSTANCE, I, {}, 0, -1},  // 649
  {"CallAction35AtPoint", SC_HERO, SRM_INSTANCE, V, {I, I}, 2, -1},  // 650
  {"CallAction34AtPoint", SC_HERO, SRM_INSTANCE, V, {I, I}, 2, -1},  // 651
  {"$Serialize", SC_HERO, SRM_HOOK, V, {U}, 1, 459},  // 652
  {"$AddRef", SC_HERO, SRM_HOOK, V, {U}, 1, 460},  // 653
  {"$Release", SC_HERO, SRM_HOOK, V, {U}, 1, 461},  // 654
  {"$Serialize", SC_AGENT, SRM_HOOK, V, {U}, 1, 459},  // 655
  {"$AddRef", SC_AGENT, SRM_HOOK, V, {U}, 1, 460},  // 656
  {"$Release", SC_AGENT, SRM_HOOK, V, {U}, 1, 461},  // 657
  {"SetRepairTarget", SC_BUILD_ROBOT, SRM_INSTANCE, V, {U}, 1, -1},  // 658
  {"FindObjectToRepair", SC_BUILD_ROBOT, SRM_INSTANCE, U, {I, I}, 2, -1},  // 659
  {"IsInRepairPosition", SC_BUILD_ROBOT, SRM_INSTANCE, I, {U}, 1, -1},  // 660
  {"GetRepairPoint", SC_BUILD_ROBOT, SRM_INSTANCE, V, {U, R, R, R}, 4, -1},  // 661
  {"CanRepair", SC_BUILD_ROBOT, SRM_INSTANCE, I, {U}, 1, -1},  // 662
  {"IsAction25Active", SC_BUILD_ROBOT, SRM_INSTANCE, I, {}, 0, -1},  // 663
  {"CallAction25", SC_BUILD_ROBOT, SRM_INSTANCE, V, {U}, 1, -1},  // 664
  {"HasRepairAbility", SC_BUILD_ROBOT, SRM_INSTANCE, I, {}, 0, -1},  // 665
  {"HasBuildAbility", SC_BUILD_ROBOT, SRM_INSTANCE, I, {}, 0, -1},  // 666
  {"IsAtBuildPlace", SC_BUILD_ROBOT, SRM_INSTANCE, I, {}, 0, -1},  // 667
  {"GetBuildDirection", SC_BUILD_ROBOT, SRM_INSTANCE, I, {}, 0, -1},  // 668
  {"GetBuildPoint", SC_BUILD_ROBOT, SRM_INSTANCE, V, {R, R, R}, 3, -1},  // 669
  {"SetBuildTarget", SC_BUILD_ROBOT, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 670
  {"IsAction23Active", SC_BUILD_ROBOT, SRM_INSTANCE, I, {}, 0, -1},  // 671
  {"CallAction24", SC_BUILD_ROBOT, SRM_INSTANCE, V, {}, 0, -1},  // 672
  {"CallAction23", SC_BUILD_ROBOT, SRM_INSTANCE, V, {}, 0, -1},  // 673
  {"$Serialize", SC_BUILD_ROBOT, SRM_HOOK, V, {U}, 1, 459},  // 674
  {"$AddRef", SC_BUILD_ROBOT, SRM_HOOK, V, {U}, 1, 460},  // 675
  {"$Release", SC_BUILD_ROBOT, SRM_HOOK, V, {U}, 1, 461},  // 676
  {"IsResourceTakenByOther", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 677
  {"SelectUnloadBuilding", SC_HARVESTER, SRM_INSTANCE, U, {U}, 1, -1},  // 678
  {"CanHarvestAt", SC_HARVESTER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 679
  {"CanHarvestObject", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 680
  {"CanUnload", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 681
  {"CanUnloadAt", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 682
  {"IsCellTakenByOther", SC_HARVESTER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 683
  {"IsObjectTakenByOther", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 684
  {"GetHarvestedObject", SC_HARVESTER, SRM_INSTANCE, U, {}, 0, -1},  // 685
  {"SetHarvestedObject", SC_HARVESTER, SRM_INSTANCE, V, {U}, 1, -1},  // 686
  {"GetRefinery", SC_HARVESTER, SRM_INSTANCE, U, {}, 0, -1},  // 687
  {"SetRefinery", SC_HARVESTER, SRM_INSTANCE, V, {U}, 1, -1},  // 688
  {"GetResourceCell", SC_HARVESTER, SRM_INSTANCE, I, {R, R}, 2, -1},  // 689
  {"SetResourceCell", SC_HARVESTER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 690
  {"GetResourceKindAt", SC_HARVESTER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 691
  {"GetResourceKindOf", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 692
  {"IsNextToCell", SC_HARVESTER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 693
  {"GetHarvestHeightAt", SC_HARVESTER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 694
  {"GetDirectionTo", SC_HARVESTER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 695
  {"FindResourceCell", SC_HARVESTER, SRM_INSTANCE, I, {I, I, I, R, R}, 5, -1},  // 696
  {"FindResourceCell", SC_HARVESTER, SRM_INSTANCE, I, {I, R, R}, 3, -1},  // 697
  {"FindHarvestStandPoint", SC_HARVESTER, SRM_INSTANCE, V, {I, I, R, R}, 4, -1},  // 698
  {"FindStandPointNear", SC_HARVESTER, SRM_INSTANCE, I, {R, R}, 2, -1},  // 699
  {"CanHarvestCell", SC_HARVESTER, SRM_INSTANCE, I, {I, I}, 2, -1},  // 700
  {"SelectResourceObject", SC_HARVESTER, SRM_INSTANCE, U, {U, I}, 2, -1},  // 701
  {"GetUnloadTarget", SC_HARVESTER, SRM_INSTANCE, U, {}, 0, -1},  // 702
  {"GetUnloadPoints", SC_HARVESTER, SRM_INSTANCE, V, {U, R, R, R, R}, 5, -1},  // 703
  {"CanUnloadTo", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 704
  {"IsAtUnloadPoint", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 705
  {"GetLoadPercent", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 706
  {"HasLoad", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 707
  {"IsFull", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 708
  {"CanHarvest", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 709
  {"GetHarvestHeightOf", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 710
  {"HasHarvesterFlag", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 711
  {"GetUnloadPointOf", SC_HARVESTER, SRM_INSTANCE, V, {U, R, R}, 3, -1},  // 712
  {"GetDirectionToResource", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 713
  {"IsInHarvestPosition", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 714
  {"CanHarvestResource", SC_HARVESTER, SRM_INSTANCE, I, {U}, 1, -1},  // 715
  {"IsAction29Active", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 716
  {"IsAction26Or27Active", SC_HARVESTER, SRM_INSTANCE, I, {}, 0, -1},  // 717
  {"CallAction29", SC_HARVESTER, SRM_INSTANCE, V, {U}, 1, -1},  // 718
  {"CallAction28", SC_HARVESTER, SRM_INSTANCE, V, {}, 0, -1},  // 719
  {"CallAction27AtPoint", SC_HARVESTER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 720
  {"CallAction26", SC_HARVESTER, SRM_INSTANCE, V, {U}, 1, -1},  // 721
  {"$Serialize", SC_HARVESTER, SRM_HOOK, V, {U}, 1, 459},  // 722
  {"$AddRef", SC_HARVESTER, SRM_HOOK, V, {U}, 1, 460},  // 723
  {"$Release", SC_HARVESTER, SRM_HOOK, V, {U}, 1, 461},  // 724
  {"SetSupplyTarget", SC_SUPPLIER, SRM_INSTANCE, V, {U}, 1, -1},  // 725
  {"FindSupplyBuilding", SC_SUPPLIER, SRM_INSTANCE, U, {}, 0, -1},  // 726
  {"$Serialize", SC_SUPPLIER, SRM_HOOK, V, {U}, 1, 459},  // 727
  {"$AddRef", SC_SUPPLIER, SRM_HOOK, V, {U}, 1, 460},  // 728
  {"$Release", SC_SUPPLIER, SRM_HOOK, V, {U}, 1, 461},  // 729
  {"SetFlightEnabled", SC_PLANE, SRM_INSTANCE, V, {I}, 1, -1},  // 730
  {"IsPlaneReady", SC_PLANE, SRM_INSTANCE, I, {}, 0, -1},  // 731
  {"IsPlaneEmpty", SC_PLANE, SRM_INSTANCE, I, {}, 0, -1},  // 732
  {"LandAt", SC_PLANE, SRM_INSTANCE, I, {U}, 1, -1},  // 733
  {"IsAtHomeBase", SC_PLANE, SRM_INSTANCE, I, {}, 0, -1},  // 734
  {"GetHomeBasePoint", SC_PLANE, SRM_INSTANCE, I, {R, R, R}, 3, -1},  // 735
  {"GetHomeBase", SC_PLANE, SRM_INSTANCE, U, {}, 0, -1},  // 736
  {"HasHomeBase", SC_PLANE, SRM_INSTANCE, I, {}, 0, -1},  // 737
  {"$Serialize", SC_PLANE, SRM_HOOK, V, {U}, 1, 459},  // 738
  {"$AddRef", SC_PLANE, SRM_HOOK, V, {U}, 1, 460},  // 739
  {"$Release", SC_PLANE, SRM_HOOK, V, {U}, 1, 461},  // 740
  {"GetWallPartnerState", SC_LASER_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 741
  {"DisconnectWall", SC_LASER_UNIT, SRM_INSTANCE, V, {}, 0, -1},  // 742
  {"ConnectWall", SC_LASER_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 743
  {"CanConnectWall", SC_LASER_UNIT, SRM_INSTANCE, I, {U}, 1, -1},  // 744
  {"CanConnectWallAt", SC_LASER_UNIT, SRM_INSTANCE, I, {I, I, I, I}, 4, -1},  // 745
  {"IsCharged", SC_LASER_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 746
  {"IsWallConnected", SC_LASER_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 747
  {"GetWallEnds", SC_LASER_UNIT, SRM_INSTANCE, I, {R, R, R, R}, 4, -1},  // 748
  {"GetWallPartner", SC_LASER_UNIT, SRM_INSTANCE, U, {}, 0, -1},  // 749
  {"GetWallState", SC_LASER_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 750
  {"IsAction31Active", SC_LASER_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 751
  {"CallAction31AtPoint", SC_LASER_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 752
  {"$Serialize", SC_LASER_UNIT, SRM_HOOK, V, {U}, 1, 459},  // 753
  {"$AddRef", SC_LASER_UNIT, SRM_HOOK, V, {U}, 1, 460},  // 754
  {"$Release", SC_LASER_UNIT, SRM_HOOK, V, {U}, 1, 461},  // 755
  {"HasCargo", SC_TRANSPORTER, SRM_INSTANCE, I, {}, 0, -1},  // 756
  {"IsAction33Active", SC_TRANSPORTER, SRM_INSTANCE, I, {}, 0, -1},  // 757
  {"IsAction32Active", SC_TRANSPORTER, SRM_INSTANCE, I, {}, 0, -1},  // 758
  {"CallAction33", SC_TRANSPORTER, SRM_INSTANCE, V, {}, 0, -1},  // 759
  {"CallAction32", SC_TRANSPORTER, SRM_INSTANCE, V, {}, 0, -1},  // 760
  {"$Serialize", SC_TRANSPORTER, SRM_HOOK, V, {U}, 1, 459},  // 761
  {"$AddRef", SC_TRANSPORTER, SRM_HOOK, V, {U}, 1, 460},  // 762
  {"$Release", SC_TRANSPORTER, SRM_HOOK, V, {U}, 1, 461},  // 763
  {"SortWithKeys", SC_INT_ARRAY, SRM_INSTANCE, V, {IA, I, I}, 3, -1},  // 764
  {"Sort", SC_INT_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 765
  {"Copy", SC_INT_ARRAY, SRM_INSTANCE, V, {IA}, 1, -1},  // 766
  {"Append", SC_INT_ARRAY, SRM_INSTANCE, I, {IA}, 1, -1},  // 767
  {"RemoveAt", SC_INT_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 768
  {"InsertAt", SC_INT_ARRAY, SRM_INSTANCE, V, {I, I}, 2, -1},  // 769
  {"SetAtGrow", SC_INT_ARRAY, SRM_INSTANCE, V, {I, I}, 2, -1},  // 770
  {"Add", SC_INT_ARRAY, SRM_INSTANCE, I, {I}, 1, -1},  // 771
  {"RemoveAll", SC_INT_ARRAY, SRM_INSTANCE, V, {}, 0, -1},  // 772
  {"SetSize", SC_INT_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 773
  {"GetSize", SC_INT_ARRAY, SRM_INSTANCE, I, {}, 0, -1},  // 774
  {"IsValid", SC_INT_ARRAY, SRM_INSTANCE, I, {}, 0, -1},  // 775
  {"Delete", SC_INT_ARRAY, SRM_BY_ADDRESS, V, {}, 0, -1},  // 776
  {"Create", SC_INT_ARRAY, SRM_BY_ADDRESS, V, {I}, 1, -1},  // 777
  {"$Delete", SC_INT_ARRAY, SRM_HOOK, V, {IA}, 1, -1},  // 778
  {"$Serialize", SC_INT_ARRAY, SRM_HOOK, V, {IA}, 1, -1},  // 779
  {"SetAt", SC_INT_ARRAY, SRM_STATIC, V, {IA, I, I}, 3, -1},  // 780
  {"GetAt", SC_INT_ARRAY, SRM_STATIC, I, {IA, I}, 2, -1},  // 781
  {"SortWithKeys", SC_STRING_ARRAY, SRM_INSTANCE, V, {IA, I, I}, 3, -1},  // 782
  {"Sort", SC_STRING_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 783
  {"Copy", SC_STRING_ARRAY, SRM_INSTANCE, V, {SA}, 1, -1},  // 784
  {"Append", SC_STRING_ARRAY, SRM_INSTANCE, I, {SA}, 1, -1},  // 785
  {"RemoveAt", SC_STRING_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 786
  {"InsertAt", SC_STRING_ARRAY, SRM_INSTANCE, V, {I, S}, 2, -1},  // 787
  {"SetAtGrow", SC_STRING_ARRAY, SRM_INSTANCE, V, {I, S}, 2, -1},  // 788
  {"Add", SC_STRING_ARRAY, SRM_INSTANCE, I, {S}, 1, -1},  // 789
  {"RemoveAll", SC_STRING_ARRAY, SRM_INSTANCE, V, {}, 0, -1},  // 790
  {"SetSize", SC_STRING_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 791
  {"GetSize", SC_STRING_ARRAY, SRM_INSTANCE, I, {}, 0, 774},  // 792
  {"IsValid", SC_STRING_ARRAY, SRM_INSTANCE, I, {}, 0, 775},  // 793
  {"Delete", SC_STRING_ARRAY, SRM_BY_ADDRESS, V, {}, 0, 776},  // 794
  {"Create", SC_STRING_ARRAY, SRM_BY_ADDRESS, V, {I}, 1, -1},  // 795
  {"$Delete", SC_STRING_ARRAY, SRM_HOOK, V, {SA}, 1, 778},  // 796
  {"$Serialize", SC_STRING_ARRAY, SRM_HOOK, V, {SA}, 1, -1},  // 797
  {"SetAt", SC_STRING_ARRAY, SRM_STATIC, V, {SA, I, S}, 3, -1},  // 798
  {"GetAt", SC_STRING_ARRAY, SRM_STATIC, S, {SA, I}, 2, -1},  // 799
  {"SortWithKeys", SC_UNIT_ARRAY, SRM_INSTANCE, V, {IA, I, I}, 3, -1},  // 800
  {"Sort", SC_UNIT_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 801
  {"Copy", SC_UNIT_ARRAY, SRM_INSTANCE, V, {UA}, 1, -1},  // 802
  {"Append", SC_UNIT_ARRAY, SRM_INSTANCE, I, {UA}, 1, -1},  // 803
  {"RemoveAt", SC_UNIT_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 804
  {"InsertAt", SC_UNIT_ARRAY, SRM_INSTANCE, V, {I, U}, 2, -1},  // 805
  {"SetAtGrow", SC_UNIT_ARRAY, SRM_INSTANCE, V, {I, U}, 2, -1},  // 806
  {"Add", SC_UNIT_ARRAY, SRM_INSTANCE, I, {U}, 1, -1},  // 807
  {"RemoveAll", SC_UNIT_ARRAY, SRM_INSTANCE, V, {}, 0, -1},  // 808
  {"SetSize", SC_UNIT_ARRAY, SRM_INSTANCE, V, {I}, 1, -1},  // 809
  {"GetSize", SC_UNIT_ARRAY, SRM_INSTANCE, I, {}, 0, 774},  // 810
  {"IsValid", SC_UNIT_ARRAY, SRM_INSTANCE, I, {}, 0, 775},  // 811
  {"Delete", SC_UNIT_ARRAY, SRM_BY_ADDRESS, V, {}, 0, 776},  // 812
  {"Create", SC_UNIT_ARRAY, SRM_BY_ADDRESS, V, {I}, 1, -1},  // 813
  {"$Delete", SC_UNIT_ARRAY, SRM_HOOK, V, {UA}, 1, 778},  // 814
  {"$Serialize", SC_UNIT_ARRAY, SRM_HOOK, V, {UA}, 1, -1},  // 815
  {"SetAt", SC_UNIT_ARRAY, SRM_STATIC, V, {UA, I, U}, 3, -1},  // 816
  {"GetAt", SC_UNIT_ARRAY, SRM_STATIC, U, {UA, I}, 2, 781},  // 817
  {"SetDefaultAIPlatoonsSize", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 818
  {"SetDefaultAttackTimeDelay", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 819
  {"SetRevealAll", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 820
  {"EnableAnnouncer", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 821
  {"ScaleLiquidResources", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 822
  {"ScaleLiquidResources", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 823
  {"SetRevealAll", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 824
  {"EnableAnnouncer", SC_WORLD, SRM_INSTANCE, V, {I}, 1, -1},  // 825
  {"CanPlaceTransform", SC_UNIT, SRM_INSTANCE, I, {I}, 1, -1},  // 826
  {"CanPlaceClone", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 827
  {"GetTransformPlace", SC_UNIT, SRM_INSTANCE, I, {I, R, R}, 3, -1},  // 828
  {"GetClonePlace", SC_UNIT, SRM_INSTANCE, I, {R, R}, 2, -1},  // 829
  {"GetWorldTickCount", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 830
  {"SetAntiUnitsRelations", SC_PLAYER, SRM_INSTANCE, V, {I, I, I, I}, 4, -1},  // 831
  {"SetMaxCheatResourcesCount", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 832
  {"SetMaxHarvestingObjectsCount", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 833
  {"AddAIBuildingOrder", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 834
  {"SetUseAgentsReputation", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 835
  {"GetRepairRange", SC_BUILD_ROBOT, SRM_INSTANCE, I, {}, 0, -1},  // 836
  {"GetWorldHeight", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 837
  {"GetWorldWidth", SC_WORLD, SRM_INSTANCE, I, {}, 0, -1},  // 838
  {"GetWorldHeight", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 839
  {"GetWorldWidth", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 840
  {"SetQueenPlatoonMaxSize", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 841
  {"SetFPPMode", SC_WORLD, SRM_INSTANCE, V, {I, I}, 2, -1},  // 842
  {"SetFPPMode", SC_PLAYER, SRM_INSTANCE, V, {I, I}, 2, -1},  // 843
  {"SetFPPMode", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 844
  {"CloneParameterRecord", SC_CAMPAIGN, SRM_STATIC, V, {S, S, S}, 3, -1},  // 845
  {"LoadParameterFile", SC_CAMPAIGN, SRM_STATIC, V, {S}, 1, -1},  // 846
  {"SetSeenByMask", SC_UNIT, SRM_INSTANCE, V, {I}, 1, -1},  // 847
  {"GetUserValue", SC_UNIT, SRM_INSTANCE, I, {I}, 1, -1},  // 848
  {"SetUserValue", SC_UNIT, SRM_INSTANCE, V, {I, I}, 2, -1},  // 849
  {"SetUnitScript", SC_UNIT, SRM_INSTANCE, V, {S}, 1, -1},  // 850
  {"SetInstantGetMoney", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 851
  {"SetBuildUnitsPriceMultiplyPercent", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 852
  {"SetBuildUnitsTimeMultiplyPercent", SC_PLAYER, SRM_INSTANCE, V, {I}, 1, -1},  // 853
  {"GetTypeFlags3", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 854
  {"GetTypeFlags2", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 855
  {"GetTypeFlags", SC_UNIT, SRM_INSTANCE, I, {}, 0, -1},  // 856
  {"ResetUnitFactories", SC_PLAYER, SRM_INSTANCE, V, {}, 0, -1},  // 857
  {"AddUnitToFactory", SC_PLAYER, SRM_INSTANCE, V, {S, S}, 2, -1},  // 858
  {"AddBuildingFakeSlot", SC_PLAYER, SRM_INSTANCE, V, {S, I, I, I, I, I, I, I}, 8, -1},  // 859
  {"AddBuildingFakeSlot", SC_PLAYER, SRM_INSTANCE, V, {S, I, I, I, I, I}, 6, -1},  // 860
  {"RaiseWorldScriptEvent", SC_UNIT, SRM_INSTANCE, I, {I, I, I, U, U, U, S, S, S}, 9, -1},  // 861
  {"RaiseUnitScriptEvent", SC_UNIT, SRM_INSTANCE, I, {I, I, I, U, U, U, S, S, S}, 9, -1},  // 862
  {"SetEquipmentSubObject", SC_UNIT, SRM_INSTANCE, V, {I, S}, 2, -1},  // 863
  {"GetEquipmentSubObject", SC_UNIT, SRM_INSTANCE, S, {I}, 1, -1},  // 864
};
// clang-format on

}  // namespace script_index

// Looks up a row by its position, which is the only unique key. Names repeat between classes, as
// GetResource does for players (104) and units (476), and within one class, as SaveUnit does at 56
// and 57. Rows 272 and 273 even agree in name, class and arguments. The same position is the
// number given to Bind for the native, so moving a row would tie functions to the wrong
// declaration.
const ScriptNativeInfo* ScriptNativeIndex(int32_t index) {
  // Valid numbers run from 0 to SCRIPT_NATIVE_COUNT - 1, and others give null, which a caller must
  // test before it reads the row. A last column of -1 passed in here gives null too. The table is
  // declared with that same count: more rows than that don't compile, while fewer do compile and
  // leave zeroed rows at the end that this test lets through.
  if (index < 0 || index >= SCRIPT_NATIVE_COUNT) return nullptr;
  // Points into the constant table, so the row stays valid for the whole run and the caller
  // neither changes nor frees it.
  return &script_index::kIndex[index];
}

// Gives the number that stands for failure in a native's result, picked by row. The index is not
// checked against the table: a negative or too large one simply gets the 0 of the default branch.
// This differs from ScriptNativeIndex, which answers such a number with null.
int32_t ScriptNativeFailureValue(int32_t index) {
  // The case numbers are plain row positions and nothing in the code links them to the table. They
  // hold only as long as rows 208, 440, 441 and 446 keep their places, and a new native whose
  // failure can't be 0 needs a case of its own here.
  switch (index) {
    // For the two natives that return an IFF number, -1 keeps a failed look-up from being read as
    // number 0. Row 208 takes an agent's name and row 446 asks the object itself. The cases go by
    // row and not by name, so the player's GetIFFNum at 140 gets the default.
    case 208:  // world GetAgentInWorldPlayerIFFNum
    case 446:  // object GetIFFNum
      return -1;
    // Both rows measure from a unit, 440 to another object and 441 to a point given by two
    // integers. They share one failure value, so a script can treat the two forms alike.
    case 440:  // DistanceTo2
    case 441:  // DistanceTo
      // This is 131072, a large distance in place of 0. A script that asks whether the distance is
      // below, say, 1000 gets a no after a failure, where 0 would have passed as being right at
      // the target. The other distance natives, such as GetDistance at 19 and
      // DistanceToClosestGrid at 439, have no case and get 0.
      return 0x20000;
    // For natives returning a unit, 0 is the null handle: script_handles::Resolve turns it into a
    // null object, and HandleOf gives 0 for null. For yes-or-no natives it reads as no. For rows
    // with no result the value carries no meaning.
    default: return 0;
  }
}

// Counts the words a call of this native takes: one for each declared argument whatever its kind,
// so a string, an array or an integer reference counts the same as an integer, plus one for a
// receiver the row doesn't list. It takes a reference, so the null that ScriptNativeIndex may
// return has to be ruled out before the call.
uint32_t ScriptNativeWords(const ScriptNativeInfo& info) {
  // Only these two modes have a receiver outside the argument list. In the others, whatever the
  // native works on is already among the declared arguments: SetAt at 780 is static and lists its
  // array first, and the hook $Release at 461 lists its unit. Adding a receiver for those would
  // count it twice. A new mode with an unlisted receiver has to be added to this test.
  bool receiver = info.mode == SRM_INSTANCE || info.mode == SRM_BY_ADDRESS;
  // Row 53 has 5 arguments and a player receiver, so 6 words, and row 59 has none and takes 1 for
  // the player alone. Row 12, called by address with one string, takes 2. Static row 780 stays at
  // 3, the hook at 461 at 1, and CloseMissionDialog at 44 comes to 0. The longest rows, 861 and
  // 862, reach 9 + 1 = 10.
  return info.argCount + (receiver ? 1u : 0u);
}
