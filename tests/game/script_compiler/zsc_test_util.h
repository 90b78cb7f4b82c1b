// Compiles script sources against the test library and runs the module in
// the script CPU through the game's own module loader and instances.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "game/script/script_image.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script_compiler/script_compiler.h"
#include "tests/game/script/compiled_script.h"
#include "tests/game/script/script_library_fixture.h"

namespace zsctest {

// Natives of the tests, declared by name on the global scope.
inline int32_t Sum3(int32_t a, int32_t b, int32_t c) { return a + b * 10 + c * 100; }
inline int32_t TextLength(ScriptText text) { return text.IsValid() ? int32_t(text.View().size()) : -1; }
inline void Bump(ScriptIntRef ref) { ref.Set(ref.Get() + 1); }
inline int32_t Twice(int32_t a) { return 2 * a; }
inline int32_t Twice2(int32_t a, int32_t b) { return 2 * (a + b); }
// Unit instance members: the calls they saw (receiver handle first).
inline std::vector<std::vector<int32_t>>& UnitCalls() {
  static std::vector<std::vector<int32_t>> calls;
  return calls;
}
inline void CallMoveToPoint(uint32_t unit, int32_t x, int32_t y) { UnitCalls().push_back({1, int32_t(unit), x, y}); }
inline void CallMoveToPointDir(uint32_t unit, int32_t x, int32_t y, int32_t dir) {
  UnitCalls().push_back({4, int32_t(unit), x, y, dir});
}
inline int32_t IsMoving(uint32_t) { return 0; }
inline void CommandFinished(uint32_t unit, int32_t keep) { UnitCalls().push_back({2, int32_t(unit), keep}); }
inline void SetWeaponsTarget(uint32_t unit, uint32_t target, int32_t salvos, int32_t flag) {
  UnitCalls().push_back({3, int32_t(unit), int32_t(target), salvos, flag});
}
// Every handle but 0 lives; a unit stands on the x cell given here (0
// without), at y 0.
inline std::map<uint32_t, int32_t>& UnitCells() {
  static std::map<uint32_t, int32_t> cells;
  return cells;
}
// Whether the owner is a soldier, who aims and fires himself (request 19,
// recorded as {5, unit, target, salvos}; request 21 as {6, unit}) with a
// weapon of six cells' reach.
inline bool& OwnerIsInfantry() {
  static bool infantry = false;
  return infantry;
}
inline int32_t IsInfantry(uint32_t) { return OwnerIsInfantry() ? 1 : 0; }
inline void CallAction19(uint32_t unit, uint32_t target, int32_t salvos) {
  UnitCalls().push_back({5, int32_t(unit), int32_t(target), salvos});
}
inline void CallAction21(uint32_t unit) { UnitCalls().push_back({6, int32_t(unit)}); }
inline int32_t GetWeaponRange(uint32_t) { return 6 * 256; }
inline int32_t IsLive(uint32_t unit) { return unit != 0; }
inline int32_t GetLocationX(uint32_t unit) { return UnitCells()[unit] * 256; }
inline int32_t GetLocationY(uint32_t) { return 0; }
inline int32_t DistanceTo2(uint32_t unit, uint32_t other) { return std::abs(GetLocationX(other) - GetLocationX(unit)); }

inline const ZscLibrary& Library() {
  static const ZscLibrary* lib = [] {
    const scriptlib::Library& l = scriptlib::Lib();
    auto* z = new ZscLibrary{l.intT, l.intRef, l.str, l.voidT, l.global, l.unit, l.intArray, l.strArray, l.unitArray, {}, nullptr, nullptr, {}};
    auto add = [&](const x86::NativeEntry& native, const char* name, CScriptType* ret,
                   std::initializer_list<CScriptType*> args) {
      CScriptDecl* d = CScriptFunctionDecl(native, 1, name, ret, args);
      l.global->AddMethod(d);
      ReleaseRef(d);
    };
    add(ScriptNative<Sum3>(), "Sum3", l.intT, {l.intT, l.intT, l.intT});
    add(ScriptNative<TextLength>(), "TextLength", l.intT, {l.str});
    add(ScriptNative<Bump>(), "Bump", l.voidT, {l.intRef});
    add(ScriptNative<Twice>(), "Twice", l.intT, {l.intT});
    add(ScriptNative<Twice2>(), "Twice", l.intT, {l.intT, l.intT});
    auto member = [&](const x86::NativeEntry& native, const char* name, std::initializer_list<CScriptType*> args) {
      CScriptDecl* d = CScriptFunctionDecl(native, 0, name, l.voidT, args);
      l.unit->AddMethod(d);
      ReleaseRef(d);
    };
    member(ScriptNative<CallMoveToPoint>(), "CallMoveToPoint", {l.intT, l.intT});
    member(ScriptNative<CallMoveToPointDir>(), "CallMoveToPoint", {l.intT, l.intT, l.intT});
    member(ScriptNative<CommandFinished>(), "CommandFinished", {l.intT});
    member(ScriptNative<SetWeaponsTarget>(), "SetWeaponsTarget", {l.unit, l.intT, l.intT});
    member(ScriptNative<CallAction19>(), "CallAction19", {l.unit, l.intT});
    member(ScriptNative<CallAction21>(), "CallAction21", {});
    auto query = [&](const x86::NativeEntry& native, const char* name) {
      CScriptDecl* d = CScriptFunctionDecl(native, 0, name, l.intT, {});
      l.unit->AddMethod(d);
      ReleaseRef(d);
    };
    query(ScriptNative<IsLive>(), "IsLive");
    query(ScriptNative<GetLocationX>(), "GetLocationX");
    query(ScriptNative<GetLocationY>(), "GetLocationY");
    query(ScriptNative<IsMoving>(), "IsMoving");
    query(ScriptNative<IsInfantry>(), "IsInfantry");
    query(ScriptNative<GetWeaponRange>(), "GetWeaponRange");
    CScriptDecl* distance = CScriptFunctionDecl(ScriptNative<DistanceTo2>(), 0, "DistanceTo2", l.intT, {l.unit});
    l.unit->AddMethod(distance);
    ReleaseRef(distance);
    return z;
  }();
  return *lib;
}

inline bool Compile(const std::string& source, CScriptImage* image, std::string* error) {
  return ZscCompile({{"test.zs", source}}, Library(), image, error);
}

// A compiled module loaded as the game loads a module body, with one instance.
class Program : public scripttest::CompiledScript {
 public:
  explicit Program(const std::string& source, int32_t creationValue = SCRIPT_LOOP_BUDGET_OBJECT)
      : CompiledScript(source, Library(), creationValue) {}

  // Calls entry or event code directly so that faults are seen.
  x86::CallResult Entry(int32_t n, std::vector<uint32_t> args = {}) const { return Checked(EntryCode(n), args); }
  x86::CallResult Event(int32_t n, std::vector<uint32_t> args = {}) const { return Checked(EventCode(n), args); }

 private:
  x86::CallResult Checked(uint32_t code, const std::vector<uint32_t>& args) const {
    x86::CallResult r = Call(code, args);
    EXPECT_TRUE(!r.ok || r.stackBalanced);
    return r;
  }
};

}  // namespace zsctest
