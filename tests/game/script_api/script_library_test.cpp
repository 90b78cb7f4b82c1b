// The native table: order, boundaries, signatures, shared bodies and the
// placeholders of natives whose bodies come later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/script/script_decl.h"
#include "game/script/script_errors.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace librarytest {

using scriptapitest::Gate;
using scriptapitest::Lib;
using scriptlib::ReportCapture;

std::string KindName(ScriptValueKind k) {
  static const char* const names[] = {"void",   "int",   "int&",  "string",  "unit",     "player",
                                      "world",  "mission", "int[]", "string[]", "unit[]"};
  return names[k];
}

// "int Scan(string,int&)" with the receiver mode as a suffix.
std::string Signature(const ScriptNativeInfo& info) {
  std::string s = KindName(info.result) + " " + info.name + "(";
  for (int k = 0; k < info.argCount; ++k) {
    if (k) s += ',';
    s += KindName(info.args[k]);
  }
  static const char* const modes[] = {" static", " instance", " by-address", " static-first-by-address", " hook"};
  return s + ")" + modes[info.mode];
}

TEST(ScriptLibrary, DeclaresEveryIndexOnceInOrder) {
  const ScriptLibrary& lib = Lib();
  EXPECT_EQ(&RegisterScriptLibrary(), &lib);  // declared once
  ASSERT_GE(ScriptNativeTable().size(), size_t(lib.first + SCRIPT_NATIVE_COUNT));
  EXPECT_EQ(ScriptNativeIndex(-1), nullptr);
  EXPECT_EQ(ScriptNativeIndex(SCRIPT_NATIVE_COUNT), nullptr);
  size_t methods = 0;
  for (int c = 0; c < SC_COUNT; ++c) methods += lib.Class(ScriptClass(c))->m_Methods.size();
  EXPECT_EQ(methods, size_t(SCRIPT_NATIVE_COUNT));
  for (int32_t i = 0; i < SCRIPT_NATIVE_COUNT; ++i) {
    const CScriptDecl* d = lib.decls[i];
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_NativeIndex, lib.first + i);
    EXPECT_EQ(ScriptNativeTable()[size_t(lib.first + i)], x86::Cpu::GateAddress(uint32_t(lib.first + i)));
    const ScriptNativeInfo& info = *ScriptNativeIndex(i);
    ASSERT_EQ(d->m_Args.size(), info.argCount) << i;
    for (int k = 0; k < info.argCount; ++k) EXPECT_EQ(d->m_Args[size_t(k)], lib.Type(info.args[k])) << i;
    EXPECT_EQ(d->m_Return, lib.Type(info.result)) << i;
  }
}

TEST(ScriptLibrary, GroupsStartAndEndWhereTheGameExpects) {
  struct Row {
    int32_t index;
    ScriptClass cls;
    const char* signature;
  };
  const Row rows[] = {
      {0, SC_STRING, "int Scan(string,int&,int&,int&) by-address"},
      {13, SC_STRING, "void Copy(string) by-address"},
      {14, SC_STRING, "void $CopyString(string,string) static-first-by-address"},
      {18, SC_STRING, "void $Constructor(string) static-first-by-address"},
      {19, SC_GLOBAL, "int GetDistance(int,int,int,int) static"},
      {21, SC_GLOBAL, "int Sqrt(int) static"},
      {22, SC_GLOBAL, "int Rand(int) static"},
      {23, SC_GLOBAL, "void $SerializeInt(int) hook"},
      {30, SC_GLOBAL, "void DebugString(string) static"},
      {31, SC_CAMPAIGN, "string GetCampaignName() static"},
      {40, SC_CAMPAIGN, "void SendCustomEvent(int,int,int,int,int) static"},
      {41, SC_MISSION, "void SetTimerDelay(int,int) static"},
      {52, SC_MISSION, "void $Serialize(mission) hook"},
      {53, SC_PLAYER, "unit RestoreSavedUnits(int,int,int,int,int) instance"},
      {185, SC_PLAYER, "void SetTimerDelay(int,int) instance"},
      {188, SC_PLAYER, "void $Serialize(player) hook"},
      {190, SC_PLAYER, "void $Release(player) hook"},
      {191, SC_PLAYER, "void SetAIVariant(int) instance"},
      {196, SC_PLAYER, "void SetAIControlOptions(int,int) instance"},
      {197, SC_WORLD, "int IsFPPMode() instance"},
      {281, SC_WORLD, "void SetTimerDelay(int,int) instance"},
      {289, SC_WORLD, "void $Serialize(world) hook"},
      {290, SC_UNIT, "void SetObjectFlag80000(int) instance"},
      {459, SC_UNIT, "void $Serialize(unit) hook"},
      {461, SC_UNIT, "void $Release(unit) hook"},
      {462, SC_UNIT, "int IsVisibleForPlayer(int) instance"},
      {602, SC_UNIT, "void CommandStop() instance"},
      {603, SC_INFANTRY, "int IsInfantryReady() instance"},
      {627, SC_HACKER, "void SetHackTarget(unit) instance"},
      {637, SC_HERO, "void ActivateObjectAt(int,int) instance"},
      {655, SC_AGENT, "void $Serialize(unit) hook"},
      {657, SC_AGENT, "void $Release(unit) hook"},
      {658, SC_BUILD_ROBOT, "void SetRepairTarget(unit) instance"},
      {677, SC_HARVESTER, "int IsResourceTakenByOther(unit) instance"},
      {725, SC_SUPPLIER, "void SetSupplyTarget(unit) instance"},
      {730, SC_PLANE, "void SetFlightEnabled(int) instance"},
      {741, SC_LASER_UNIT, "int GetWallPartnerState() instance"},
      {756, SC_TRANSPORTER, "int HasCargo() instance"},
      {763, SC_TRANSPORTER, "void $Release(unit) hook"},
      {764, SC_INT_ARRAY, "void SortWithKeys(int[],int,int) instance"},
      {781, SC_INT_ARRAY, "int GetAt(int[],int) static"},
      {794, SC_STRING_ARRAY, "void Delete() by-address"},
      {798, SC_STRING_ARRAY, "void SetAt(string[],int,string) static"},
      {817, SC_UNIT_ARRAY, "unit GetAt(unit[],int) static"},
      {818, SC_PLAYER, "void SetDefaultAIPlatoonsSize(int,int,int,int) instance"},
      {836, SC_BUILD_ROBOT, "int GetRepairRange() instance"},
      {845, SC_CAMPAIGN, "void CloneParameterRecord(string,string,string) static"},
      {861, SC_UNIT, "int RaiseWorldScriptEvent(int,int,int,unit,unit,unit,string,string,string) instance"},
      {864, SC_UNIT, "string GetEquipmentSubObject(int) instance"},
  };
  for (const Row& r : rows) {
    const ScriptNativeInfo& info = *ScriptNativeIndex(r.index);
    EXPECT_EQ(Signature(info), r.signature) << r.index;
    EXPECT_EQ(info.cls, r.cls) << r.index;
  }
  // Every index of a group's range belongs to the group's class; the
  // handle classes end with their hooks.
  struct Range {
    int32_t from, to;
    ScriptClass cls;
    bool hooksLast;
  };
  const Range ranges[] = {
      {0, 18, SC_STRING, false},          {19, 30, SC_GLOBAL, false},         {31, 40, SC_CAMPAIGN, false},
      {41, 52, SC_MISSION, true},         {53, 190, SC_PLAYER, true},         {191, 196, SC_PLAYER, false},
      {197, 289, SC_WORLD, true},         {290, 461, SC_UNIT, true},          {462, 602, SC_UNIT, false},
      {603, 626, SC_INFANTRY, true},      {627, 636, SC_HACKER, true},        {637, 654, SC_HERO, true},
      {655, 657, SC_AGENT, true},         {658, 676, SC_BUILD_ROBOT, true},   {677, 724, SC_HARVESTER, true},
      {725, 729, SC_SUPPLIER, true},      {730, 740, SC_PLANE, true},         {741, 755, SC_LASER_UNIT, true},
      {756, 763, SC_TRANSPORTER, true},   {764, 781, SC_INT_ARRAY, false},    {782, 799, SC_STRING_ARRAY, false},
      {800, 817, SC_UNIT_ARRAY, false}};
  int32_t next = 0;
  for (const Range& r : ranges) {
    EXPECT_EQ(r.from, next);
    for (int32_t i = r.from; i <= r.to; ++i) EXPECT_EQ(ScriptNativeIndex(i)->cls, r.cls) << i;
    next = r.to + 1;
    EXPECT_EQ(ScriptNativeIndex(r.to)->mode == SRM_HOOK, r.hooksLast) << r.to;
  }
  EXPECT_EQ(next, 818);
}

TEST(ScriptLibrary, SharedBodiesAndReceiverFlags) {
  const ScriptLibrary& lib = Lib();
  // Every "same function" index carries its partner's body.
  int shared = 0;
  for (int32_t i = 0; i < SCRIPT_NATIVE_COUNT; ++i) {
    const ScriptNativeInfo& info = *ScriptNativeIndex(i);
    if (info.sameAs < 0) continue;
    ++shared;
    EXPECT_EQ(lib.bodies[i].fn, lib.bodies[info.sameAs].fn) << i;
    EXPECT_EQ(lib.bound[i], lib.bound[info.sameAs]) << i;
  }
  EXPECT_GT(shared, 40);
  // The unit hooks stand again in every unit kind; the string assignment
  // at 13 and 14; GetSize, IsValid, Delete and $Delete in every array class.
  for (int32_t i : {624, 634, 652, 655, 674, 722, 727, 738, 753, 761}) {
    EXPECT_EQ(lib.bodies[i].fn, lib.bodies[459].fn) << i;
    EXPECT_EQ(lib.bodies[i + 2].fn, lib.bodies[461].fn) << i;
  }
  EXPECT_EQ(lib.bodies[13].fn, lib.bodies[14].fn);
  for (int32_t k : {782, 800})
    for (int32_t m : {10, 11, 12, 14}) EXPECT_EQ(lib.bodies[k + m].fn, lib.bodies[764 + m].fn) << k + m;
  EXPECT_NE(lib.bodies[21].fn, lib.bodies[22].fn);
  EXPECT_NE(lib.bodies[799].fn, lib.bodies[781].fn);  // string GetAt has its own

  struct Flags {
    int32_t index, isStatic, byAddress;
  };
  for (const Flags& f : {Flags{0, 0, 1}, Flags{15, 1, 1}, Flags{21, 1, 0}, Flags{23, 1, 1}, Flags{53, 0, 0},
                         Flags{188, 1, 1}, Flags{189, 1, 0}, Flags{460, 1, 0}, Flags{795, 0, 1}, Flags{798, 1, 0},
                         Flags{845, 1, 0}}) {
    EXPECT_EQ(lib.decls[f.index]->m_CallFlag, f.isStatic) << f.index;
    EXPECT_EQ(lib.decls[f.index]->m_ReceiverFlag, f.byAddress) << f.index;
  }
}

// Natives without a body yet: each reports itself and returns its failure
// value, taking exactly its words from the guest stack.
TEST(ScriptLibrary, PlaceholdersReportTheirNameAndFail) {
  const ScriptLibrary& lib = Lib();
  ReportCapture capture;
  int placeholders = 0;
  for (int32_t i = 0; i < SCRIPT_NATIVE_COUNT; ++i) {
    if (lib.bound[i]) continue;
    ++placeholders;
    const ScriptNativeInfo& info = *ScriptNativeIndex(i);
    std::vector<uint32_t> words(ScriptNativeWords(info), 0x1234);
    ReportCapture::Lines().clear();
    x86::CallResult r = x86::Cpu::Main().Call(Gate(i), words.data(), uint32_t(words.size()));
    ASSERT_TRUE(r.ok) << i;
    EXPECT_TRUE(r.stackBalanced) << i;
    if (info.result == SV_STRING) EXPECT_EQ(scriptlib::GuestString(r.eax), "") << i;
    else EXPECT_EQ(int32_t(r.eax), ScriptNativeFailureValue(i)) << i;
    EXPECT_EQ(ReportCapture::Lines(), std::vector<std::string>{std::string("ZC error -> ") + info.name + "()\n"});
  }
  // Strings, arrays, the general group, the hooks, the player natives and
  // the unit orders (113 order natives, the move state's two and
  // CommandFinished), the AI control natives (eleven) and the unit scripts'
  // weapon target and script natives (two) have their bodies;
  // so do 90 world natives, 78 more player natives (44 bodies and 34
  // player forms of world natives), the three platoon natives and the 45
  // harvester functions; the 21 soldier and 15 hero functions and the 19
  // unit natives of the hero's inventory and of experience; the 17 build
  // robot functions; the eight plane functions and the unit scripts' flight
  // request (two forms) and moving test; the 19 agent natives; the 18 of
  // suppliers, hackers, laser units, transporters and "CreateTransportedCrew";
  // the 124 object natives (with GetDistance and AngleToVector) and the 11
  // player natives of research, designs, factories, building places,
  // building orders and agents; the six clone and transformation tests of
  // units; the 28 natives of unit script states, state tests, place tests,
  // giving way and mode switches, the nine building counts of players, and the 16
  // unit natives of owner, selection, groups, resources held, crew, mines,
  // artefacts, placing and events; the 11 of the unit's tag, pair and link,
  // user values, fire switch, energy-disperse mode and equipment slots, and
  // the immediate landing and take-off; the orbital building; the seven
  // saved-unit natives, the nine laser-unit base natives and the six
  // campaign natives of finished campaigns, the option and parameter files.
  // No placeholder is left.
  EXPECT_EQ(placeholders, SCRIPT_NATIVE_COUNT - 19 - 54 - 10 - 2 - 3 - 3 * 11 - 17 - 24 - 9 - 113 - 3 - 11 - 2 - 90 -
                              44 - 34 - 3 - 45 - 21 - 15 - 19 - 17 - 8 - 3 - 19 - 18 - 124 - 11 - 6 - 28 - 9 - 16 -
                              13 - 7 - 9 - 6);
  EXPECT_EQ(placeholders, 0);
  // The natives whose failure is not 0.
  EXPECT_EQ(ScriptNativeFailureValue(441), 0x20000);
  EXPECT_EQ(ScriptNativeFailureValue(446), -1);
  EXPECT_EQ(ScriptNativeFailureValue(140), 0);
}

// Functions scripts implement: counted per class, with a few signatures.
TEST(ScriptLibrary, EntryAndEventDeclarations) {
  const ScriptLibrary& lib = Lib();
  struct Count {
    ScriptClass cls;
    size_t events, entries;
  };
  for (Count c : {Count{SC_GLOBAL, 0, 3}, Count{SC_MISSION, 20, 4}, Count{SC_PLAYER, 10, 7},
                  Count{SC_WORLD, 41, 16}, Count{SC_UNIT, 6, 112}, Count{SC_INFANTRY, 0, 0}}) {
    EXPECT_EQ(lib.Class(c.cls)->m_Events.size(), c.events) << c.cls;
    EXPECT_EQ(lib.Class(c.cls)->m_Entries.size(), c.entries) << c.cls;
  }
  auto args = [&](const CScriptDecl* d) {
    std::string s = d->m_Return == lib.voidType ? "void(" : "int(";
    for (const CScriptType* t : d->m_Args)
      s += t == lib.intType ? "i" : t == lib.stringType ? "s" : t == lib.Class(SC_UNIT) ? "u" : "?";
    return s + ")";
  };
  const std::vector<CScriptDecl*>& unit = lib.Class(SC_UNIT)->m_Entries;
  EXPECT_EQ(args(unit[0]), "int()");
  EXPECT_EQ(args(unit[1]), "int(ii)");
  EXPECT_EQ(args(unit[11]), "int(u)");
  EXPECT_EQ(args(unit[111]), "int()");
  EXPECT_EQ(args(lib.Class(SC_UNIT)->m_Events[5]), "int(iiiuuusss)");
  EXPECT_EQ(args(lib.Class(SC_WORLD)->m_Events[0]), "void(iiii)");
  EXPECT_EQ(args(lib.Class(SC_WORLD)->m_Entries[15]), "int(iuii)");
  EXPECT_EQ(args(lib.Class(SC_MISSION)->m_Events[19]), "void(ii)");
  EXPECT_EQ(unit[5]->m_NativeIndex, -1);
}

TEST(ScriptLibrary, BinderRefusesABodyOfAnotherWordCount) {
  std::vector<x86::NativeEntry> bodies(SCRIPT_NATIVE_COUNT);
  bool bound[SCRIPT_NATIVE_COUNT] = {};
  ScriptNativeBinder binder(bodies.data(), bound);
  const x86::NativeEntry oneWord = Lib().bodies[21];
  EXPECT_TRUE(binder.Bind(22, oneWord));
  EXPECT_FALSE(binder.Bind(19, oneWord));  // takes four
  EXPECT_FALSE(binder.Bind(53, oneWord));  // receiver and five
  EXPECT_FALSE(binder.Bind(SCRIPT_NATIVE_COUNT, oneWord));
  EXPECT_FALSE(binder.Bind(-1, oneWord));
  EXPECT_TRUE(bound[22]);
  EXPECT_FALSE(bound[19]);
}

// The campaign file comes back as a string result (its characters in guest
// memory, renewed when the file changes); the mission-choice natives pass
// their texts and value on.
TEST(ScriptLibrary, CampaignNameAndMissionChoiceNatives) {
  static std::string file;
  static std::vector<std::string> calls;
  calls.clear();
  ScriptCampaignHooks hooks;
  hooks.campaignFileName = [] { return file.c_str(); };
  hooks.openMissionChoice = [] { calls.push_back("open"); };
  hooks.addMissionChoice = [](const char* title, const char* description, const char* text, int32_t value) {
    calls.push_back(std::string(title ? title : "null") + "|" + (description ? description : "null") + "|" +
                    (text ? text : "null") + "|" + std::to_string(value));
  };
  SetScriptCampaignHooks(hooks);
  x86::Cpu& cpu = x86::Cpu::Main();
  for (const char* name : {"Scripts\\Campaigns\\One.zco", "", "Scripts\\Campaigns\\Two.zco"}) {
    file = name;
    x86::CallResult r = cpu.Call(Gate(31), nullptr, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(scriptlib::GuestString(r.eax), file);
  }
  cpu.Call(Gate(44), nullptr, 0);
  std::vector<uint32_t> words = {scriptlib::GuestText("translateTitle"), scriptlib::GuestText("translateText"), 0, 3};
  x86::CallResult r = cpu.Call(Gate(43), words.data(), uint32_t(words.size()));
  EXPECT_TRUE(r.stackBalanced);
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "translateTitle|translateText|null|3"}));
  SetScriptCampaignHooks(ScriptCampaignHooks());
}

}  // namespace librarytest
