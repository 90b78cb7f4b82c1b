// Console scripts run with "@name": every line parsed and executed against
// a console with a few items of each kind.
#include <cstdint>

#include "engine/Misc/console.h"
#include "fuzz/fuzz_support.h"

namespace {
int32_t g_number = 0;
float g_real = 0;
void Command() {}
bool RegisterItems() {
  CConsoleItemDesc().BuildVarInt("fuzz_int", &g_number).SetRange(-5, 5).Register();
  CConsoleItemDesc().BuildVarFloat("fuzz_float", &g_real).Register();
  CConsoleItemDesc().BuildCmdVoidVoid("fuzz_cmd", Command).Register();
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  static bool registered = RegisterItems();
  (void)registered;
  std::string line = "@" + fuzzsupport::WriteInput(data, size, "input.con");
  g_Console.Execute(line.c_str(), false, false);
  return 0;
}
