// The screen registry's rows and the background each page loads, with and
// without the menu background scene; pages built from their templates.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "tests/ui/ui_controls_support.h"
#include "platform/input/dik.h"
#include "platform/input/input.h"
#include "ui/anim_button.h"
#include "ui/interface_input.h"
#include "ui/layout_tool.h"
#include "ui/screen_registry.h"

namespace {

// Background names come from the string table, so the pack supplies just the two strings that the
// cases resolve. Rows without the scene, with it, and with a shared background are each looked up
// by template id.
TEST(ScreenRegistry, RowsAndTheirBackgrounds) {
  ResourcePackDesc pack;
  pack.strings[401] = u"BkgMain";
  pack.strings[405] = u"BkgZNLobby";
  Resources_SetProgramPack(pack);
  // The number of rows and both ends of the table are pinned, so adding a row means updating this
  // test.
  ASSERT_EQ(26u, GetScreenEntries().size());
  EXPECT_EQ(112, GetScreenEntries().front().templateId);
  EXPECT_EQ(104, GetScreenEntries().back().templateId);
  const struct {
    const char* name;
    int32_t templateId, sceneRunning;
    const char* background;  // null: none
  } cases[] = {
      {"slide show: never a background", 15580, 0, nullptr},
      {"slide show while the scene runs", 15580, 1, nullptr},
      {"lobby while the scene runs: flag 1 loads it", 15552, 1, "BkgZNLobby"},
      {"main menu while the scene runs: none", 103, 1, nullptr},
      {"main menu without the scene", 103, 0, "BkgMain"},
      {"network information shares the main menu's", 15621, 0, "BkgMain"},
  };
  for (const auto& c : cases) {
    const CScreenEntry* e = FindScreenEntry(c.templateId);
    ASSERT_NE(nullptr, e) << c.name;
    CString name;
    const int32_t found = GetScreenBackgroundName(*e, c.sceneRunning, &name);
    // The result is an int used as a truth value, so both sides are reduced to bool before they
    // are compared.
    EXPECT_EQ(c.background != nullptr, found != 0) << c.name;
    if (c.background) {
      EXPECT_STREQ(c.background, name.c_str()) << c.name;
    }
  }
  EXPECT_EQ(nullptr, FindScreenEntry(4444));
  Resources_CloseAll();
}

class ScreenPage : public uitest::ControlTest {};

TEST_F(ScreenPage, OpensFromItsTemplateWithTheAttachedProcedure) {
  ResourcePackDesc pack;
  DialogDesc d;
  d.style = 0x10400000;
  d.cx = 640, d.cy = 480;
  // Indexing creates the map entry, and the encoder fills it with a binary template. The page is
  // therefore built through the template reader and not from the DialogDesc.
  EncodeDialogTemplate(d, &pack.dialogs[15580]);
  Resources_SetProgramPack(pack);
  EXPECT_EQ(nullptr, OpenScreenPage(104, 0));  // a row without its template
  // The procedure is attached to the registry row before the page is opened, and the new page
  // takes it from there.
  ASSERT_TRUE(SetScreenHandlers(15580, uitest::RecordingCallback, nullptr));
  CInterfaceWindow* page = OpenScreenPage(15580, 0);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(uitest::RecordingCallback, page->GetCallback());
  // 15580 is the slide show, which has no background in the table test above, so no background
  // control may exist.
  EXPECT_EQ(nullptr, page->GetControl(kBackgroundId));
  // Registry rows outlive the test, so the handler is detached again.
  SetScreenHandlers(15580, nullptr, nullptr);
  Resources_CloseAll();
}

TEST(LayoutTools, ViewValuesTravelThroughTheClipboardWithDecimalCommas) {
  // Static, so that the two lambdas can use it without capturing anything.
  static std::string clipboard;
  InterfaceToolServices s{};
  s.setClipboard = [](const char* text) { clipboard = text; };
  s.getClipboard = [](char* buffer, int32_t size) {
    // snprintf cuts the text to the buffer and always ends it with a zero.
    std::snprintf(buffer, size_t(size), "%s", clipboard.c_str());
    return !clipboard.empty();
  };
  SetInterfaceToolServices(s);
  // The values mix a negative, a zero and fractions such as 0.3 that have no exact float form; six
  // decimals are enough for EXPECT_FLOAT_EQ to accept them.
  const float values[7] = {1.5f, -2.25f, 0, 0.3f, 2, 0.01f, 4};
  CopyViewParams(values);
  EXPECT_EQ("1,500000\t-2,250000\t0,000000\t0,300000\t2,000000\t0,010000\t4,000000", clipboard);
  // 9 is not among the copied values, so an entry the paste skipped would stand out.
  float back[7] = {9, 9, 9, 9, 9, 9, 9};
  PasteViewParams(back);
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(values[i], back[i]) << i;
  // A short text sets what it holds; the rest keep their values.
  clipboard = "1,5\r\t2";
  // The carriage return after "1,5" must not spoil the first number or shift the second, and the
  // missing third field leaves its 9 in place.
  float partial[7] = {9, 9, 9, 9, 9, 9, 9};
  PasteViewParams(partial);
  EXPECT_FLOAT_EQ(1.5f, partial[0]);
  EXPECT_FLOAT_EQ(2.0f, partial[1]);
  EXPECT_FLOAT_EQ(9.0f, partial[2]);
  SetInterfaceToolServices(InterfaceToolServices{});
}

uint32_t g_now = 1000;
// Feeds the input layer a clock that moves only when Hold advances it, so no real time enters
// these tests.
uint32_t Clock() { return g_now; }

// Keys held through the input layer's fake feed, the pointer at (100, 100).
class ToolKeys : public uitest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    Input_Create(0);
    InputFeed_SetClock(Clock);
    // The input layer and its clock are set up before the devices are initialised; TearDown undoes
    // this in reverse and ends with the base class.
    ASSERT_EQ(InitDirectInput(640, 0), 1);
    SetInterfaceMessageHook(nullptr);
    SetMousePosition(100, 100, 0);
  }
  void TearDown() override {
    // Clears the global switches here as well, so a test that stops early does not leave a tool
    // on.
    g_LayoutToolOn = g_CameraPanelGlobal = g_CameraPanelElement = 0;
    ShutdownInput();
    Input_Destroy();
    ControlTest::TearDown();
  }
  static void Hold(std::initializer_list<uint8_t> keys) {
    // Each key gets a later time stamp than the one before. No release is ever fed, so the keys
    // stay down for the rest of the test.
    for (uint8_t k : keys) InputFeed_Key(k, 1, ++g_now);
    // A single poll after the last key makes them all count as held together.
    PollInput(0);
  }
};

TEST_F(ToolKeys, ShiftCtrlUpMovesTheDialogTenPixelsUp) {
  g_LayoutToolOn = 1;
  const RECT before = window->GetRect();
  // Only the modifiers are held; the arrow key is passed to LayoutToolUpdate as its argument.
  Hold({DIK_LSHIFT, DIK_LCONTROL});
  LayoutToolUpdate(DIK_UP);
  EXPECT_EQ(before.top - 10, window->GetRect().top);
  EXPECT_EQ(before.left, window->GetRect().left);
  g_LayoutToolOn = 0;
  LayoutToolUpdate(DIK_UP);  // switched off: nothing moves
  EXPECT_EQ(before.top - 10, window->GetRect().top);
}

TEST_F(ToolKeys, HoldingXAndNumPadStarRaisesXEveryPass) {
  g_CameraPanelGlobal = 1;
  const InterfaceViewValues saved = g_InterfaceView;
  g_InterfaceView.x = 0;
  Hold({DIK_X, DIK_MULTIPLY});
  // Hold ran once, yet each pass adds 0.01, because the panel looks at held keys and not at new
  // presses: 3 x 0.01 = 0.03.
  for (int i = 0; i < 3; ++i) CameraPanelUpdate();
  EXPECT_FLOAT_EQ(0.03f, g_InterfaceView.x);
  EXPECT_FLOAT_EQ(saved.y, g_InterfaceView.y);
  g_InterfaceView = saved;
}

// Element mode edits the 3D picture under the pointer (camera distance C
// here); a control without one is left alone, and global mode takes
// precedence over element mode.
TEST_F(ToolKeys, ElementModeEditsThePictureUnderThePointer) {
  auto* button = new CAnimButtonControl;
  ASSERT_TRUE(button->CreateAnim(WS_VISIBLE_STYLE | WS_POPUP_STYLE | BS_NOTIFY_STYLE, RECT{80, 80, 144, 144}, window, 70, nullptr));
  // Gives up the test's own reference; the window keeps the control alive, so the pointer stays
  // usable until Destroy.
  button->Release();
  CIconItem item;
  item.strName = "Tank";
  // The 1 shows up as v[0] and the 2.0f as v[4], the camera distance edited below.
  button->SetFrames({item}, 0, 1, 2, 3, 0.0f, 2.0f, 10, 20);
  const InterfaceViewValues saved = g_InterfaceView;
  std::vector<std::string> rows;
  // A static pointer lets the captureless printAt reach the local list.
  static std::vector<std::string>* printed;
  printed = &rows;
  InterfaceToolServices tools{};
  tools.printAt = [](int32_t, int32_t row, const char* text) {
    // Only the row with the camera values is kept.
    if (row == 32) printed->push_back(text);
  };
  SetInterfaceToolServices(tools);
  g_CameraPanelElement = 1;
  Hold({DIK_C, DIK_MULTIPLY});
  for (int i = 0; i < 3; ++i) CameraPanelUpdate();
  float v[7];
  button->GetCameraView(v);
  // Three passes of 0.02 on top of 2.0.
  EXPECT_FLOAT_EQ(v[4], 2.06f);
  EXPECT_FLOAT_EQ(v[0], 1.0f) << "X is not held";
  EXPECT_FLOAT_EQ(g_InterfaceView.c, saved.c) << "the global values stay";
  ASSERT_FALSE(rows.empty());
  // The last printed text already holds the third step, so a pass changes the value first and
  // prints it afterwards.
  EXPECT_NE(rows.back().find("camZ=2.060000"), std::string::npos) << rows.back();

  SetMousePosition(400, 400, 0);  // over the window, no picture
  rows.clear();
  CameraPanelUpdate();
  EXPECT_TRUE(rows.empty());
  SetMousePosition(100, 100, 0);
  g_CameraPanelGlobal = 1;
  // The pointer is back on the picture and both modes are on: the global distance gains one step
  // of 0.02 while the picture stays at 2.06.
  CameraPanelUpdate();
  button->GetCameraView(v);
  EXPECT_FLOAT_EQ(v[4], 2.06f);
  EXPECT_FLOAT_EQ(g_InterfaceView.c, saved.c + 0.02f);
  g_InterfaceView = saved;
  SetInterfaceToolServices(InterfaceToolServices{});
  button->Destroy();
}

}  // namespace
