#include "ui/interface_console.h"

#include "engine/Misc/console.h"
#include "ui/anim_button.h"

void RegisterInterfaceConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!CConsoleItemDesc().BuildVarInt("ui_anim_cache", &g_AnimButtonCacheOn).Register()) return;
  CConsoleItemDesc().BuildVarInt("ui_anim_cache_limit", &g_AnimButtonCacheLimit).Register();
}
