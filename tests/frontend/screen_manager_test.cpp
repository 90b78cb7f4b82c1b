// The screen manager: one current page, pages replaced by the pages their
// close handling opens, the exit question and its sequence, boxes left by
// the previous page.
#include <gtest/gtest.h>

#include "frontend/network_wizard.h"
#include "frontend/screen_manager.h"
#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/message_box.h"
#include "ui/screen_registry.h"
#include "ui/window_manager.h"

namespace screen_manager_test {

constexpr int32_t kPlain = 30001, kOpensOnClose = 30002, kOther = 30003, kRefuses = 30004;

// A page that opens kOther when it closes.
class OpensOnClose : public CScreen {
 public:
  // The successor opens before the base class handles the message, so it opens while the old page
  // is still closing, possibly inside another OpenScreen call.
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WMSG_CLOSED) OpenScreen(kOther, -1, 0, -1);
    return CScreen::HandleMessage(message, wParam, lParam);
  }
};
class Refuses : public CScreen {
 public:
  // Answering 0 to WMSG_OPEN refuses the opening; other messages go to the base class.
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    return message == WMSG_OPEN ? 0 : CScreen::HandleMessage(message, wParam, lParam);
  }
};

// Counts calls of the quit hook. SetUp sets it back to 0 for each test.
int g_quits = 0;

// Registers four page classes, gives each a dialog template, and replaces the quit hook with a
// counter, so a test can answer the exit question without ending the program.
class ScreenManager : public uitest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // Registrations outlast a single test and the first row of an id wins, so they are made once
    // per run and not for each test.
    static bool registered = false;
    if (!registered) {
      registered = true;
      RegisterScreenClass([]() -> CInterfaceWindow* { return new CScreen; }, kPlain, -1, 0);
      RegisterScreenClass([]() -> CInterfaceWindow* { return new OpensOnClose; }, kOpensOnClose, -1, 0);
      RegisterScreenClass([]() -> CInterfaceWindow* { return new CScreen; }, kOther, -1, 0);
      RegisterScreenClass([]() -> CInterfaceWindow* { return new Refuses; }, kRefuses, -1, 0);
      // A later row of the same id is never used.
      RegisterScreenClass([]() -> CInterfaceWindow* { return new Refuses; }, kPlain, -1, 0);
    }
    ResourcePackDesc pack;
    // Each id gets the same 640 by 480 page with one Exit item. Its id, 1000, is the command the
    // tests send to raise the exit question.
    for (int32_t id : {kPlain, kOpensOnClose, kOther, kRefuses}) {
      DialogDesc d;
      d.style = 0x10000000;
      d.cx = 640, d.cy = 480;
      DialogItemDesc exit;
      exit.windowClass.ordinal = 0x80;
      exit.id = 1000;
      exit.title.name = u"Exit";
      exit.x = 10, exit.y = 10, exit.cx = 100, exit.cy = 20;
      exit.style = 0x10000000;
      d.items.push_back(exit);
      EncodeDialogTemplate(d, &pack.dialogs[uint32_t(id)]);
    }
    Resources_SetProgramPack(pack);
    g_quits = 0;
    FrontEndHooks hooks;
    hooks.requestQuit = [] { ++g_quits; };
    SetFrontEndHooks(hooks);
  }
  void TearDown() override {
    // The page closes while hooks and templates are still in place, because closing can open
    // another page, as OpensOnClose does, and that page needs its template.
    CloseCurrentScreen(1);
    SetFrontEndHooks(FrontEndHooks{});
    Resources_CloseAll();
    ControlTest::TearDown();
  }
  static CInterfaceWindow* TopBox() {
    // Searches from the last window down, so with several boxes the one with the highest index is
    // found. A box is recognized by its callback, and null means that none is open.
    for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i)
      if (GetInterfaceWindow(i)->GetCallback() == StandardDialogCallback) return GetInterfaceWindow(i);
    return nullptr;
  }
};

TEST_F(ScreenManager, OnePageIsCurrentAndClosePagesMayOpenTheirSuccessor) {
  CInterfaceWindow* first = OpenScreen(kPlain, -1, 0, -1);
  ASSERT_NE(nullptr, first);
  // Holds a reference so that IsOpen can still be asked after the manager has closed the page.
  UiRef<CInterfaceWindow> keepFirst(first);
  EXPECT_EQ(first, GetCurrentScreen());
  EXPECT_EQ(nullptr, dynamic_cast<Refuses*>(first)) << "the first row of an id wins";

  // A page closing opens kOther: that page stays, the requested one does not open.
  ASSERT_NE(nullptr, OpenScreen(kOpensOnClose, -1, 0, -1));
  // Opening kPlain first closes the current page, whose WMSG_CLOSED handling opens kOther. The
  // outer call then gives up its own request and returns the page that is now current.
  CInterfaceWindow* other = OpenScreen(kPlain, -1, 0, -1);
  ASSERT_NE(nullptr, other);
  UiRef<CInterfaceWindow> keepOther(other);
  EXPECT_EQ(other, GetCurrentScreen());
  EXPECT_NE(nullptr, other->GetControl(1000));
  EXPECT_FALSE(first->IsOpen());

  // Negative and unknown templates, and a refused opening, leave no page.
  EXPECT_EQ(nullptr, OpenScreen(-1, -1, 0, -1));
  // The old page closes even though the requested template is invalid, so a failed request ends
  // with no page and not with the previous one.
  EXPECT_EQ(nullptr, GetCurrentScreen());
  EXPECT_FALSE(other->IsOpen());
  // Opens a page again so that the unknown id 4444 has something to close.
  ASSERT_NE(nullptr, OpenScreen(kPlain, -1, 0, -1));
  EXPECT_EQ(nullptr, OpenScreen(4444, -1, 0, -1));
  EXPECT_EQ(nullptr, GetCurrentScreen());
  EXPECT_EQ(nullptr, OpenScreen(kRefuses, -1, 0, -1));
  EXPECT_EQ(nullptr, GetCurrentScreen());
}

TEST_F(ScreenManager, ExitQuestionNoKeepsThePageYesQuitsOnTheNextTimer) {
  CInterfaceWindow* page = OpenScreen(kPlain, -1, 0, -1);
  ASSERT_NE(nullptr, page);
  page->HandleMessage(WMSG_COMMAND, 1000, 0);
  CInterfaceWindow* box = TopBox();
  ASSERT_NE(nullptr, box);
  box->HandleMessage(WMSG_COMMAND, 7, 0);  // No
  // The timer message is where an answer is acted on, so the count is checked after it: No must
  // not quit even then.
  page->HandleMessage(WMSG_TIMER, 0, 0);
  EXPECT_EQ(0, g_quits);
  EXPECT_EQ(page, GetCurrentScreen());

  // The same page has to be able to ask again after a No.
  page->HandleMessage(WMSG_COMMAND, 1000, 0);
  box = TopBox();
  ASSERT_NE(nullptr, box);
  box->HandleMessage(WMSG_COMMAND, 6, 0);  // Yes
  EXPECT_EQ(0, g_quits) << "the answer is read on the next timer message";
  page->HandleMessage(WMSG_TIMER, 0, 0);
  // No slide show or credits pages exist: the program quits.
  EXPECT_EQ(1, g_quits);
  EXPECT_EQ(nullptr, GetCurrentScreen());
}

TEST_F(ScreenManager, BoxesOfThePreviousPageGoWhenTheNextOpens) {
  CInterfaceWindow* page = OpenScreen(kPlain, -1, 0, -1);
  ASSERT_NE(nullptr, page);
  page->HandleMessage(WMSG_COMMAND, 1000, 0);
  ASSERT_NE(nullptr, TopBox());
  // The question is still unanswered here. Left open, the box would outlive the page that asked
  // it.
  ASSERT_NE(nullptr, OpenScreen(kOther, -1, 0, -1));
  EXPECT_EQ(nullptr, TopBox());
}

// The shutdown closes the wizard's page along with the current page.
TEST_F(ScreenManager, ClosingTheCurrentScreenClosesTheWizardPage) {
  CInterfaceWindow* page = OpenScreen(kPlain, -1, 0, -1);
  ASSERT_NE(nullptr, page);
  UiRef<CInterfaceWindow> keepPage(page);
  // This page is opened outside OpenScreen. The references to it and to the current page keep both
  // windows available for the IsOpen checks after closing.
  UiRef<CInterfaceWindow> wizard(OpenScreenPage(kOther, 0));
  ASSERT_TRUE(wizard && wizard->IsOpen());
  // Set by hand to stand for a running wizard; CloseCurrentScreen finds the second page through
  // this field.
  NetworkWizard.currentPage = wizard;
  CloseCurrentScreen(1);
  EXPECT_EQ(nullptr, GetCurrentScreen());
  EXPECT_FALSE(page->IsOpen());
  EXPECT_FALSE(wizard->IsOpen());
  // The field must be emptied as well as the page closed, or the wizard would go on pointing at a
  // closed window.
  EXPECT_FALSE(NetworkWizard.currentPage);
}

}  // namespace screen_manager_test
