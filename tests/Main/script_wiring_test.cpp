// The program's script wiring: a script's object trace prints the map
// position of a map object of the game, and "(null)" for anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Main/script_wiring.h"
#include "game/script/script_errors.h"
#include "game/script/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"
#include "game/units/unit.h"

namespace script_wiring_test {

std::vector<std::string> g_lines;

TEST(ScriptWiring, ObjectTracePrintsAMapObjectsPosition) {
  const ScriptScreenPrintFn print = GetScriptScreenPrint();
  SetScriptScreenPrint([](const char* text) { g_lines.emplace_back(text); });
  InstallScriptWiring();
  auto* unit = new CUnit();
  unit->m_Pos.x = 0x1280;
  unit->m_Pos.y = 0x0A40;
  const uint32_t handle = ScriptHandles().HandleOf(static_cast<CRefObject*>(unit));
  ScriptGeneral::TraceObject(handle);
  ScriptHandles().Remove(static_cast<CRefObject*>(unit));
  ScriptGeneral::TraceObject(handle);  // no longer known
  ScriptGeneral::TraceObject(0);
  unit->Release();
  EXPECT_EQ(g_lines, (std::vector<std::string>{"(0x1280,0x0A40)", "(null)", "(null)"}));
  SetScriptObjectPosition(nullptr);
  SetScriptScreenPrint(print);
}

}  // namespace script_wiring_test
