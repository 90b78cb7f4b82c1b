// The script library: the ordered table of natives that compiled modules
// call by index. Every native is declared once, in index order, with the
// signature and receiver mode of its index entry; a native whose subsystem
// has not bound its body yet is declared anyway and answers with a
// "ZC error ->" report and its failure value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/x86/x86_cpu.h"

class CScriptDecl;
class CScriptType;
class CSerializable;

constexpr int32_t SCRIPT_NATIVE_COUNT = 865;
constexpr int32_t SCRIPT_NATIVE_MAX_ARGS = 9;

// Value kinds of results and declared arguments.
enum ScriptValueKind : uint8_t {
  SV_VOID,
  SV_INT,
  SV_INT_REF,  // address of an int variable
  SV_STRING,
  SV_UNIT,
  SV_PLAYER,
  SV_WORLD,
  SV_MISSION,
  SV_INT_ARRAY,
  SV_STRING_ARRAY,
  SV_UNIT_ARRAY,
};

// The classes natives are added to, in the order their types are built.
enum ScriptClass : uint8_t {
  SC_STRING,
  SC_GLOBAL,
  SC_CAMPAIGN,
  SC_WORLD,
  SC_PLAYER,
  SC_MISSION,
  SC_MEMBERLESS,
  SC_UNIT,
  SC_BUILD_ROBOT,
  SC_INFANTRY,
  SC_HARVESTER,
  SC_SUPPLIER,
  SC_HACKER,
  SC_HERO,
  SC_AGENT,
  SC_PLANE,
  SC_LASER_UNIT,
  SC_TRANSPORTER,
  SC_INT_ARRAY,
  SC_STRING_ARRAY,
  SC_UNIT_ARRAY,
  SC_COUNT
};

enum ScriptReceiverMode : uint8_t {
  SRM_STATIC,             // the declared arguments only
  SRM_INSTANCE,           // the receiver's value, then the arguments
  SRM_BY_ADDRESS,         // the receiver variable's address, then the arguments
  SRM_STATIC_BY_ADDRESS,  // the arguments, the first by address
  SRM_HOOK,               // lifecycle hook: one word per declared argument
};

struct ScriptNativeInfo {
  const char* name;
  ScriptClass cls;
  ScriptReceiverMode mode;
  ScriptValueKind result;
  ScriptValueKind args[SCRIPT_NATIVE_MAX_ARGS];
  uint8_t argCount;
  int16_t sameAs;  // index whose body this one shares, or -1
};

// The index entry of a native (0 .. SCRIPT_NATIVE_COUNT - 1); null outside.
const ScriptNativeInfo* ScriptNativeIndex(int32_t index);
// What an int native returns when it fails (as a rule 0).
int32_t ScriptNativeFailureValue(int32_t index);
// The 32-bit words a native takes from the guest stack.
uint32_t ScriptNativeWords(const ScriptNativeInfo& info);

// Where each group's bodies come from. Bind puts a body at an index; a body
// whose word count differs from the index entry's is refused (false, with a
// run-time error line), so the table never holds a native that would leave
// the guest stack unbalanced.
class ScriptNativeBinder {
 public:
  ScriptNativeBinder(x86::NativeEntry* bodies, bool* bound) : m_Bodies(bodies), m_Bound(bound) {}
  bool Bind(int32_t index, const x86::NativeEntry& body);

 private:
  x86::NativeEntry* m_Bodies;
  bool* m_Bound;
};

struct ScriptLibrary {
  int32_t first = 0;  // table index of native 0 (0 when registered first)
  CScriptType* intType = nullptr;
  CScriptType* intRefType = nullptr;
  CScriptType* stringType = nullptr;
  CScriptType* voidType = nullptr;
  CScriptType* classes[SC_COUNT] = {};  // SC_STRING is the string type
  CScriptDecl* decls[SCRIPT_NATIVE_COUNT] = {};  // counted
  x86::NativeEntry bodies[SCRIPT_NATIVE_COUNT];
  bool bound[SCRIPT_NATIVE_COUNT] = {};  // a subsystem's body, not the placeholder

  CScriptType* Type(ScriptValueKind kind) const;
  CScriptType* Class(ScriptClass c) const { return classes[c]; }
};

// Declares the whole library once (later calls return the same library).
const ScriptLibrary& RegisterScriptLibrary();

// ------------------------------------------------------------ group bodies
// Each body file of this library binds its group's natives.
void BindGeneralNatives(ScriptNativeBinder& binder);
void BindStringAndArrayNatives(ScriptNativeBinder& binder);
void BindHandleHooks(ScriptNativeBinder& binder);
void BindCampaignNatives(ScriptNativeBinder& binder);
void BindPlayerNatives(ScriptNativeBinder& binder);
// The world natives: script state, timers, map queries, areas, briefings,
// message lines, camera, interface and sound.
void BindWorldNatives(ScriptNativeBinder& binder);
// The AI control natives (94, 191..196, 831, 834).
void BindAINatives(ScriptNativeBinder& binder);
// The unit-order natives (490..602), the move state's natives (402, 403),
// the flight request's (392, 393)
// and the unit's CommandFinished (386).
void BindOrderNatives(ScriptNativeBinder& binder);
// The harvester group (677..721).
void BindHarvesterNatives(ScriptNativeBinder& binder);
void BindInfantryNatives(ScriptNativeBinder& binder);
void BindBuildRobotNatives(ScriptNativeBinder& binder);
// The plane group (730..737).
void BindPlaneNatives(ScriptNativeBinder& binder);
// The agents for hire of a world (208..216), a player's agent natives
// (79..85) and the agent unit's (328, 329, 418).
void BindAgentNatives(ScriptNativeBinder& binder);
// The object group's queries (identity, class, position, geometry,
// abilities, crew, weapons and the target list) and GetDistance and
// AngleToVector.
void BindObjectNatives(ScriptNativeBinder& binder);
// The unit's script states and state tests, placement tests around it, and
// its light, alternate-fire and give-way switches.
void BindUnitStateNatives(ScriptNativeBinder& binder);
// Owner, crew, mines and artefacts, placing at a point, and the script
// events a unit raises.
void BindUnitActionNatives(ScriptNativeBinder& binder);
// The player's research given at once, designs, notices, factories, reserved
// building places and building orders.
void BindPlayerProductionNatives(ScriptNativeBinder& binder);
// Suppliers, hackers, laser units, transporters and "CreateTransportedCrew".
void BindSpecialistNatives(ScriptNativeBinder& binder);
// The unit's script tag, pair and link, user values, the weapons' fire
// switch, the energy-disperse mode and the equipment parts by slot.
void BindUnitValueNatives(ScriptNativeBinder& binder);
// The game player's saved-unit buffers.
void BindSavedUnitNatives(ScriptNativeBinder& binder);
// "saved units: ..." for the benchmark's summary: per game player (of the
// first count) with saved-unit buffers, each buffer's number, how many units
// it keeps and their records.
std::string DescribeSavedUnits(int32_t count);

// ------------------------------------------------------------ campaign
// The game session's bodies of the campaign natives (texts may be null).
struct ScriptCampaignHooks {
  void (*loadMission)(const char* levelFile, const char* scriptFile, int32_t world) = nullptr;
  void (*enableWorld)(int32_t world, int32_t enable) = nullptr;
  void (*setActiveWorld)(int32_t world) = nullptr;
  void (*endMission)(int32_t world, int32_t result) = nullptr;
  void (*requestGameEnd)() = nullptr;
  int32_t (*setTimer)(int32_t index, int32_t period) = nullptr;
  void (*setTimerDelay)(int32_t index, int32_t delay) = nullptr;
  void (*sendCustomEvent)(int32_t n, int32_t a, int32_t b, int32_t c, int32_t d) = nullptr;
  void (*createGamePlayer)(int32_t index, int32_t team, int32_t race, int32_t user) = nullptr;
  void (*setLevelCount)(int32_t count) = nullptr;
  void (*requestRestartSave)(const char* key) = nullptr;
  void (*requestEndMissionSave)(int32_t value, const char* key) = nullptr;
  void (*setInterfaceLockMask)(int32_t mask) = nullptr;
  int32_t (*askCampaignScript)() = nullptr;
  // The running campaign's file (empty outside campaigns).
  const char* (*campaignFileName)() = nullptr;
  // The mission-choice dialog: a new one (closing an open one), and an entry
  // of it (title and description keys, text, value).
  void (*openMissionChoice)() = nullptr;
  void (*addMissionChoice)(const char* titleKey, const char* descriptionKey, const char* text, int32_t value) = nullptr;
  // The game setting "GetCampaignOption" answers (0 in network games).
  int32_t (*campaignOption)() = nullptr;
};
void SetScriptCampaignHooks(const ScriptCampaignHooks& hooks);
const ScriptCampaignHooks& GetScriptCampaignHooks();
// The player profile's list of finished campaigns (the program installs it;
// without it a campaign counts as not finished and marks are dropped).
struct ScriptProfileHooks {
  int32_t (*isCampaignFinished)(const char* campaign) = nullptr;
  void (*markCampaignFinished)(const char* campaign) = nullptr;
  void (*markCampaignUnfinished)(const char* campaign) = nullptr;
};
void SetScriptProfileHooks(const ScriptProfileHooks& hooks);
const ScriptProfileHooks& GetScriptProfileHooks();

// ------------------------------------------------------------ handles
// How player handles map to the saved player objects; the players' layer
// installs its own, the default is the script handle table (CSerializable).
struct ScriptPlayerBinding {
  CSerializable* (*resolve)(uint32_t handle);
  uint32_t (*handleOf)(CSerializable* player);
};
void SetScriptPlayerBinding(const ScriptPlayerBinding* binding);
// Through the binding in force: the player of a handle (null when none) and
// the handle of a player.
CSerializable* ResolveScriptPlayer(uint32_t handle);
uint32_t ScriptPlayerHandle(CSerializable* player);

// The map position (1/256 cell) of an object that the map-object layer
// knows; false for anything else. TraceObject prints through it.
using ScriptObjectPositionFn = bool (*)(CSerializable* object, int32_t* x, int32_t* y);
void SetScriptObjectPosition(ScriptObjectPositionFn query);
