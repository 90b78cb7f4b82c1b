// The engine's console text, line sets, mouse and keyboard state.
#include <string>

#include "engine/3dCore/D3DInterface/D3DLine.h"
#include "engine/3dCore/Font/UserInterface.h"
#include "platform/input/dik.h"
#include "platform/input/input.h"
#include "tests/engine/3dCore/Font/font_support.h"

namespace user_interface_test {

using namespace fonttest;
using d3dtest::Errors;
using d3dtest::Warnings;

// The engine clock used by these tests, in milliseconds. It moves only when a test changes it,
// which keeps the "[5000]:" stamps and the key repeat exact.
int32_t g_now = 0;
int32_t FakeTime() { return g_now; }

class UserInterfaceTest : public FontTest {
 protected:
  // The clock and the services must be installed before Start, because Start creates the managers
  // and the layer has to exist right after it. Messages from the setup are then cleared, so that
  // the tests can count from zero.
  void SetUp() override {
    FontTest::SetUp();
    g_now = 5000;
    g_EngineConsoleOutput = 1;
    UserInterface::SetTimeSource(FakeTime);
    UserInterface::InstallServices();
    Start({{"DejaVu Sans", 10}}, D3D9_BACKEND_NULL, 640, 480);
    ASSERT_TRUE(UserInterface::Exists());
    Errors().clear();
    Warnings().clear();
  }
  // The layer goes before the font manager and the device, which the base class takes down. The
  // clock and the console switch are global and must be put back for other tests.
  void TearDown() override {
    UserInterface::Destroy();
    Input_Destroy();
    UserInterface::SetTimeSource(nullptr);
    g_EngineConsoleOutput = 1;
    FontTest::TearDown();
  }
  // A layer that reads the fake feed.
  void StartInput() {
    // The input device comes first, then a new layer replaces the one from SetUp and starts with
    // an empty console.
    Input_Create(0);
    UserInterface::Create(1);
    Errors().clear();
  }
  void Key(uint8_t dik, int down) { InputFeed_Key(dik, down, uint32_t(g_now)); }
};

TEST_F(UserInterfaceTest, PrintStampsLinesWithTheEngineTimeAndLogsThem) {
  UserInterface::Print("one %d", 1);
  UserInterface::Print("two");
  // The engine's print entry leads to the same console as Print, so its line takes the next place.
  g_D3DServices.print("three");
  ASSERT_EQ(UserInterface::GetConsoleLineCount(), 3);
  EXPECT_STREQ(UserInterface::GetConsoleLine(0), "[5000]:one 1");
  EXPECT_STREQ(UserInterface::GetConsoleLine(2), "[5000]:three");
  ASSERT_EQ(Warnings().size(), 3u);
  EXPECT_EQ(Warnings()[1], "CONSOLE:[[5000]:two]");
  // Output off: neither logged nor stored.
  g_EngineConsoleOutput = 0;
  UserInterface::Print("hidden");
  EXPECT_EQ(UserInterface::GetConsoleLineCount(), 3);
  EXPECT_EQ(Warnings().size(), 3u);
  // Long texts are cut at 511 characters; the list keeps only the newest lines.
  g_EngineConsoleOutput = 1;
  // The limit applies to the formatted text without its stamp: 511 + 7 characters are stored here.
  UserInterface::Print("%s", std::string(2000, 'x').c_str());
  EXPECT_EQ(std::string(UserInterface::GetConsoleLine(3)).size(), 511u + strlen("[5000]:"));
  // Printing ten more than the list can hold pushes out every earlier line, so the last index
  // holds number kept + 9.
  for (int i = 0; i < kConsoleLinesKept + 10; ++i) UserInterface::Print("line %d", i);
  EXPECT_EQ(UserInterface::GetConsoleLineCount(), kConsoleLinesKept);
  EXPECT_EQ(std::string(UserInterface::GetConsoleLine(kConsoleLinesKept - 1)),
            "[5000]:line " + std::to_string(kConsoleLinesKept + 9));
  // Without the layer Print reports and does nothing.
  UserInterface::Destroy();
  Errors().clear();
  UserInterface::Print("gone");
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(UserInterfaceTest, ConsoleDrawsTheNewestLinesThatFitItsBuffer) {
  // The console shows the newest 32 lines, so of L0 to L39 the text starts with L8.
  for (int i = 0; i < 40; ++i) UserInterface::Print("L%d", i);
  UserInterface::DrawConsole();
  std::string text = UserInterface::GetConsoleDrawText();
  EXPECT_EQ(text.find("L7\n"), std::string::npos);
  EXPECT_EQ(text.find("[5000]:L8\n"), 0u);
  EXPECT_NE(text.find("[5000]:L39\n"), std::string::npos);
  // 32 lines of 511 characters do not fit 16384 bytes: the oldest are left out.
  for (int i = 0; i < 32; ++i) UserInterface::Print("%c%s", 'a' + i % 26, std::string(600, '.').c_str());
  UserInterface::DrawConsole();
  text = UserInterface::GetConsoleDrawText();
  // A stored line is 518 characters, or 519 with its line feed. 31 of them take 16089 characters
  // and a 32nd would pass 16384, so the text ends up less than one line short of the buffer.
  EXPECT_LT(text.size(), size_t(kConsoleDrawBuffer));
  EXPECT_GT(text.size(), size_t(kConsoleDrawBuffer) - 600);
  // The last line printed has i = 31, and 31 % 26 = 5 gives the letter f. Its 519 characters are
  // the tail of the text.
  EXPECT_EQ(text.substr(text.size() - 519, 9), std::string("[5000]:f."));
}

// A report raised while the console draws prints again: it must neither wait
// forever nor lose the line.
int PrintingHandler(const char*, ...) {
  // This enters Print again from inside DrawConsole, through the error handler.
  UserInterface::Print("reported while drawing");
  return 1;
}

TEST_F(UserInterfaceTest, PrintDuringConsoleDrawingIsSafe) {
  UserInterface::Print("first");
  D3DFontManager::Destroy();  // drawing now reports a missing manager
  ErrorHandler = PrintingHandler;
  UserInterface::DrawConsole();
  // The recording handler goes back before the checks, so that later reports are recorded again
  // and not printed.
  ErrorHandler = d3dtest::RecordError;
  ASSERT_EQ(UserInterface::GetConsoleLineCount(), 2);
  EXPECT_STREQ(UserInterface::GetConsoleLine(1), "[5000]:reported while drawing");
}

TEST_F(UserInterfaceTest, LineSetsAreListedOnce) {
  // Listing a set twice or removing it twice changes nothing and is not reported. The list is
  // cleared while these locals are still alive.
  D3DLine a(1), b(1), c(0);
  UserInterface::AddLines(&a);
  UserInterface::AddLines(&b);
  UserInterface::AddLines(&a);
  UserInterface::AddLines(&c);
  EXPECT_EQ(UserInterface::GetLineSetCount(), 3);
  UserInterface::RemoveLines(&b);
  UserInterface::RemoveLines(&b);
  EXPECT_EQ(UserInterface::GetLineSetCount(), 2);
  UserInterface::DrawLines();
  UserInterface::ClearLines();
  EXPECT_EQ(UserInterface::GetLineSetCount(), 0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(UserInterfaceTest, MouseStaysOnTheBackBufferAndButtonsCanBeTaken) {
  StartInput();
  InputFeed_MouseMove(-50, -70, 1);
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetMouseX(), 0);
  EXPECT_EQ(UserInterface::GetMouseY(), 0);
  // The position is held at 0, but the movement keeps its raw value of -50.
  EXPECT_EQ(UserInterface::GetMouseDX(), -50);
  InputFeed_MouseMove(5000, 5000, 2);
  InputFeed_MouseButton(0, 1, 3);
  UserInterface::Poll();
  // The upper limit is the size itself, 640 and 480, not the last pixel.
  EXPECT_EQ(UserInterface::GetMouseX(), 640);
  EXPECT_EQ(UserInterface::GetMouseY(), 480);
  EXPECT_EQ(UserInterface::GetLeftButton(), 1);
  EXPECT_EQ(UserInterface::GetLeftButtonState(), 1);
  // A taken button reads as state 2 for as long as it is held, so later readers can tell it from a
  // fresh press, which is 1. Releasing it returns the state to 0.
  UserInterface::TakeLeftButton();
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetLeftButtonState(), 2);
  InputFeed_MouseButton(0, 0, 4);
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetLeftButtonState(), 0);
  // A failed read resets the mouse.
  InputFeed_FailReads(INPUT_MOUSE, INPUT_ERR_INPUTLOST, 1);
  UserInterface::Poll();
  // The mouse was at 640, so 0 can only come from the reset.
  EXPECT_EQ(UserInterface::GetMouseX(), 0);
}

TEST_F(UserInterfaceTest, TextInputTypesTableCharactersAndRepeatsAfter200Ms) {
  StartInput();
  UserInterface::BeginTextInput();
  Key(DIK_LSHIFT, 1);
  Key(DIK_2, 1);
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetChar(), '@');
  // Reading a character uses it up.
  EXPECT_EQ(UserInterface::GetChar(), 0);
  Key(DIK_LSHIFT, 0);
  Key(DIK_2, 0);
  // Shift is released first, so this key press is shaped by the right Alt key alone.
  Key(DIK_RMENU, 1);
  Key(DIK_A, 1);
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetChar(), 0xB9);
  // Held: nothing until a poll finds it held for more than 200 ms, then typed on the next poll.
  g_now += 150;
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetChar(), 0);
  // The total is now 210 ms. This poll only notices that the limit has passed; the repeat comes
  // with the next one.
  g_now += 60;
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetChar(), 0);
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::GetChar(), 0xB9);
  // Some keys give control codes instead of letters. Alt on a key without an Alt character falls
  // back to the plain letter, as with Q, and a key outside the table gives 0.
  struct Case {
    uint8_t dik;
    int shift, alt;
    uint8_t c;
  } cases[] = {{DIK_A, 0, 0, 'a'},   {DIK_A, 1, 1, 0xA5}, {DIK_Z, 0, 1, 0xBF}, {DIK_Q, 0, 1, 'q'},
               {DIK_BACK, 0, 0, 13}, {DIK_RETURN, 1, 0, 10}, {DIK_LEFT, 0, 0, 1}, {DIK_F1, 0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(UserInterface::CharacterOfKey(c.dik, c.shift, c.alt), c.c) << int(c.dik);
}

TEST_F(UserInterfaceTest, KeysOutsideTextInputRaiseEngineKeyFlags) {
  EngineSettings::Create();
  StartInput();
  Key(DIK_F12, 1);  // the quit key
  Key(DIK_LEFT, 1);
  Key(DIK_Q, 1);
  Key(DIK_PAUSE, 1);  // unmapped
  UserInterface::Poll();
  // Flags 0, 1 and 6 belong to F12, Left and Q. Taking a flag clears it, so the second read of
  // flag 0 gives 0.
  EXPECT_EQ(UserInterface::TakeKeyFlag(0), 1);
  EXPECT_EQ(UserInterface::TakeKeyFlag(1), 1);
  EXPECT_EQ(UserInterface::TakeKeyFlag(6), 1);
  EXPECT_EQ(UserInterface::TakeKeyFlag(0), 0);
  int lines = UserInterface::GetConsoleLineCount();
  // The count is checked first because the last line is then read by index.
  ASSERT_GE(lines, 2);
  EXPECT_STREQ(UserInterface::GetConsoleLine(0), "[5000]:Press key QUIT");
  EXPECT_STREQ(UserInterface::GetConsoleLine(lines - 1), "[5000]:Press unknown key");
  // Held: Left fires on every poll, Q once per press.
  UserInterface::Poll();
  EXPECT_EQ(UserInterface::TakeKeyFlag(1), 1);
  EXPECT_EQ(UserInterface::TakeKeyFlag(6), 0);
}

TEST_F(UserInterfaceTest, AdapterMarkerOnlyOnThatAdapter) {
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  // With the console off and the cursor hidden, the marker is the one text this frame should
  // contain.
  g_EngineConsoleOutput = 0;
  auto drawsText = [&] {
    size_t mark = Record().events.size();
    UserInterface::ShowCursor(0);
    UserInterface::DrawFrame();
    for (size_t i = mark; i < Record().events.size(); ++i)
      if (Record().events[i].kind == D3D9_EVENT_DRAW && Record().events[i].stride == sizeof(D3DFontVertex))
        return true;
    return false;
  };
  // The low quality setting alone must not show the marker; the adapter flag makes the difference.
  g_LowQualityRenderer = 1;
  EXPECT_FALSE(drawsText());
  g_XGIVolariDetected = 1;
  EXPECT_TRUE(drawsText());
  // Both flags are global and would otherwise leak into later tests.
  g_LowQualityRenderer = g_XGIVolariDetected = 0;
}

TEST_F(UserInterfaceTest, WithoutDataFoldersNothingIsLoadedOrReported) {
  // Without settings there are no folders to load from, so the fonts and the layer are created
  // again to go through that path.
  EngineSettings::Destroy();
  D3DFontManager::Create();
  UserInterface::Create(0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(D3DFontManager::GetFontCount(), 0);
  EXPECT_EQ(UserInterface::GetSelectionTexture(), nullptr);
  UserInterface::Print("still echoed");
  UserInterface::DrawFrame();
  EXPECT_EQ(UserInterface::GetConsoleLineCount(), 1);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(UserInterfaceTest, CursorKindsAndSelectionsReportBadIndices) {
  UserInterface::SetCursorKind(3);
  EXPECT_EQ(Errors().size(), 1u);
  // A bad kind is reported but still stored.
  EXPECT_EQ(UserInterface::GetCursorKind(), 3);
  UserInterface::SetCursorKind(1);
  Errors().clear();
  UserInterface::SelectSelectionTexture(31);
  // 31 is the last valid index. Its texture object exists even though the image file is missing.
  EXPECT_NE(UserInterface::GetSelectionTexture(), nullptr);
  UserInterface::SelectSelectionTexture(32);
  EXPECT_EQ(Errors().size(), 1u);
  UserInterface::AddOverlayFlags(OVERLAY_DELETE | OVERLAY_DRAGSCROLL);
  // Removing a flag clears just that bit and leaves the others set.
  UserInterface::RemoveOverlayFlags(OVERLAY_DELETE);
  EXPECT_EQ(UserInterface::GetOverlayFlags(), uint32_t(OVERLAY_DRAGSCROLL));
  UserInterface::SetMarkPosition(5, 6);
  UserInterface::DrawFrame();  // images are missing: nothing to draw, nothing breaks
  UserInterface::ResetMouse();
  EXPECT_EQ(UserInterface::GetOverlayFlags(), 0u);
}

}  // namespace user_interface_test
