// The dialog template reader, and windows built from what it accepts (no
// scheme loaded: every control takes its creation routine's defaults).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "ui/interface_settings.h"
#include "ui/window.h"
#include "ui/window_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  DialogDesc desc;
  std::string error;
  if (!DecodeDialogTemplate(data, size, &desc, &error)) return 0;
  InitInterface(640, 480);
  ResourcePackDesc pack;
  pack.dialogs[1].assign(data, data + size);
  Resources_SetProgramPack(pack);
  auto* window = new CInterfaceWindow;
  window->LoadTemplate(1, nullptr, 0, 0, nullptr);
  RemoveAllInterfaceWindows();
  window->Release();
  Resources_CloseAll();
  return 0;
}
