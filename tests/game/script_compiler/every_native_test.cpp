// Every named native of the game's library is callable by name from a
// script: free functions, the player's, the world's and the unit's (with the
// unit kinds') members, with arguments of the kinds the index gives, and the
// call binds the native's own index (or the index whose body it shares).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/script/script_image.h"
#include "game/script_api/script_library.h"
#include "game/script_compiler/script_compiler.h"

namespace every_native_test {

// An argument of the kind, from the function's parameters and locals.
const char* Argument(ScriptValueKind kind) {
  switch (kind) {
    case SV_INT: return "1";
    case SV_INT_REF: return "r";
    case SV_STRING: return "\"t\"";
    case SV_UNIT: return "u";
    case SV_PLAYER: return "p";
    case SV_WORLD: return "w";
    case SV_INT_ARRAY: return "ia";
    case SV_STRING_ARRAY: return "sa";
    case SV_UNIT_ARRAY: return "ua";
    default: return nullptr;
  }
}

// The call of a native in script text; empty when the language has no
// call of that form (hooks, string and array members, mission values).
std::string CallOf(const ScriptNativeInfo& n) {
  if (n.name[0] == '$' || n.mode == SRM_HOOK) return "";
  std::string receiver;
  switch (n.cls) {
    case SC_GLOBAL:
    case SC_CAMPAIGN:
    case SC_MISSION:
      if (n.mode != SRM_STATIC) return "";
      break;
    case SC_PLAYER: receiver = "p."; break;
    case SC_WORLD: receiver = "w."; break;
    case SC_UNIT:
    case SC_BUILD_ROBOT:
    case SC_INFANTRY:
    case SC_HARVESTER:
    case SC_SUPPLIER:
    case SC_HACKER:
    case SC_HERO:
    case SC_AGENT:
    case SC_PLANE:
    case SC_LASER_UNIT:
    case SC_TRANSPORTER: receiver = "u."; break;
    default: return "";
  }
  if ((n.mode == SRM_INSTANCE) != !receiver.empty()) return "";
  std::string call = receiver + n.name + "(";
  for (int k = 0; k < n.argCount; ++k) {
    const char* a = Argument(n.args[k]);
    if (!a) return "";
    call += (k ? ", " : "") + std::string(a);
  }
  return call + ")";
}

}  // namespace every_native_test

TEST(ScriptCompiler, EveryNamedNativeIsCalledByNameAtItsOwnIndex) {
  using namespace every_native_test;
  const ScriptLibrary& lib = RegisterScriptLibrary();
  std::vector<std::string> wrong;
  int32_t called = 0;
  for (int32_t i = 0; i < SCRIPT_NATIVE_COUNT; ++i) {
    const ScriptNativeInfo& n = *ScriptNativeIndex(i);
    const std::string call = CallOf(n);
    if (call.empty()) continue;
    const std::string source =
        "int[] ia;\nstring[] sa;\nunit[] ua;\n"
        "function F(unit u, player p, world w) {\n  int r;\n  " + call + ";\n  return r;\n}\n";
    CScriptImage image;
    std::string error;
    if (!ZscCompile({{"call.zs", source}}, ZscDefaultLibrary(), &image, &error)) {
      wrong.push_back(std::to_string(i) + " " + call + ": " + error);
      continue;
    }
    // A native that shares the body and signature of an earlier one is
    // reached through that one.
    const int32_t same = n.sameAs >= 0 ? n.sameAs : i;
    bool found = false;
    for (const ScriptNativeFixup& f : image.m_Fixups) found |= int32_t(f.index) - lib.first == same;
    if (!found) {
      std::string got;
      for (const ScriptNativeFixup& f : image.m_Fixups) got.append(" ").append(std::to_string(int32_t(f.index) - lib.first));
      wrong.push_back(std::to_string(i) + " " + call + ": bound" + got);
    }
    ++called;
  }
  std::string list;
  for (const std::string& w : wrong) list += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " natives not reached:\n" << list;
  EXPECT_GT(called, 700);
}
