// The in-game windows under test: the demo scheme, the program's pack built
// by tools/restool from the demo's in-game templates, a small language table
// and a session with the given game state.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/Misc/cstring.h"
#include "game/session/game.h"
#include "ingame/windows/ingame_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "platform/resources/resource_pack.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/window_manager.h"

namespace ingametest {

inline std::map<std::string, std::u16string>& Texts() {
  static std::map<std::string, std::u16string> texts = {
      {"translateDisplayResourcesCrystal", u"Crystal %d"},
      {"translateDisplayResourcesMetal", u"Metal %d"},
      {"translateMenuEndGameQuestion", u"Leave this game?"},
      {"translateChatToAll", u"To all:"},
      {"translateButtonMenu", u"Menu"},
  };
  return texts;
}

inline void TranslateForTests(CWString& out, const char* key) {
  auto it = Texts().find(key);
  out = it != Texts().end() ? CWString(it->second.c_str()) : CString(key).ToWide();
}

class IngameWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterface(1024, 768);
    ASSERT_TRUE(uitest::LoadScheme(uitest::DemoScheme()));
    SetInterfaceClock(1000);
    const std::string pack = ztest::TempDir() + "/ingame.res";
    std::string out;
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("restool") + " build " + pack + " " + std::string(Z_SOURCE_DIR) +
                                       "/data/resources/ingame.txt 2>&1",
                                   &out))
        << out;
    std::string error;
    ASSERT_TRUE(Resources_OpenProgramPack(pack.c_str(), &error)) << error;
    SetTranslateCallback(TranslateForTests);
    ResetIngameServices();
    WindowManagerHooks hooks{};
    hooks.gameInput = IngameInputHook;
    SetWindowManagerHooks(hooks);
    CGame::ResetForTests();
    CGame::m_nGameState = GAME_STATE_SKIRMISH;
    CGame::m_bGameRunning = 1;
  }
  void TearDown() override {
    CloseIngameWindows();
    RemoveAllInterfaceWindows();
    SetWindowManagerHooks(WindowManagerHooks{});
    ResetIngameServices();
    CGame::ResetForTests();
    SetTranslateCallback(nullptr);
    Resources_CloseAll();
    UnloadInterfaceScheme();
  }
  static int32_t KeyUp(uint32_t dik, uint32_t vk) {
    InterfaceEvent e{0, 0, 0, dik, vk};
    return InterfaceHookMessage(257, e, 0);
  }
  static int32_t KeyDown(uint32_t dik, uint32_t vk) {
    InterfaceEvent e{0, 0, 0, dik, vk};
    return InterfaceHookMessage(256, e, 0);
  }
  // The open windows of a dialog kind.
  static int32_t CountKind(int32_t kind) {
    int32_t n = 0;
    for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
      if (auto* d = dynamic_cast<CIngameDialog*>(GetInterfaceWindow(i)); d && d->IsOpen() && d->GetDialogKind() == kind)
        ++n;
    return n;
  }
  template <class T>
  static T* Find() {
    for (int32_t i = GetInterfaceWindowCount(); i-- > 0;)
      if (auto* w = dynamic_cast<T*>(GetInterfaceWindow(i))) return w;
    return nullptr;
  }
};

}  // namespace ingametest
