// Windows built from dialog templates: placement and scaling, item classes,
// the control table, overrides, and templates refused whole.
#include <gtest/gtest.h>

#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_template.h"
#include "ui/edit.h"
#include "ui/scheme.h"

namespace {

// Builds one template item. An atom of 0 or more sets the class by ordinal and name is ignored;
// with -1 the class goes by name. A null title leaves the title unset, so a test can give it an
// ordinal afterwards.
DialogItemDesc Item(int32_t atom, const char16_t* name, uint32_t id, const char16_t* title, int16_t x, int16_t y,
                    int16_t cx, int16_t cy, uint32_t style) {
  DialogItemDesc it;
  if (atom >= 0) it.windowClass.ordinal = atom;
  else if (name) it.windowClass.name = name;
  it.id = id;
  if (title) it.title.name = title;
  it.x = x, it.y = y, it.cx = cx, it.cy = cy;
  it.style = style;
  return it;
}

// The items default to none, which gives a template for a bare window.
DialogDesc Dialog(bool extended, uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  std::vector<DialogItemDesc> items = {}) {
  DialogDesc d;
  d.extended = extended;
  d.style = style;
  d.x = x, d.y = y, d.cx = cx, d.cy = cy;
  d.items = std::move(items);
  return d;
}

// Tests describe templates with Add(), which only fills the local pack, and build windows from
// them with Load(), which installs the pack first. The fixture keeps one reference to every window
// it loads until TearDown().
class TemplateTest : public ::testing::Test {
 protected:
  // SetUp() calls this with 640 x 480, where the scale is 1; a test that needs another scale calls
  // it again before it loads a window.
  void Use(int32_t width, int32_t height) {
    InitInterface(width, height);
    ASSERT_TRUE(uitest::LoadScheme(uitest::DemoScheme()));
  }
  void SetUp() override { Use(640, 480); }
  // The windows leave the interface first and then lose the fixture's references; only after that
  // do the pack and the scheme they were built from go away.
  void TearDown() override {
    RemoveAllInterfaceWindows();
    for (CInterfaceWindow* w : windows) w->Release();
    Resources_CloseAll();
    UnloadInterfaceScheme();
  }
  // Stores the encoded bytes under the id, so a test may damage them before loading.
  void Add(int32_t id, const DialogDesc& d) { EncodeDialogTemplate(d, &pack.dialogs[uint32_t(id)]); }
  CInterfaceWindow* Load(int32_t id, int32_t* result = nullptr) {
    // Installed anew on each call, so templates added since the last Load() are found as well.
    Resources_SetProgramPack(pack);
    auto* w = new CInterfaceWindow;
    // Recorded before the template is loaded, so a window whose load fails is released too.
    windows.push_back(w);
    const int32_t r = w->LoadTemplate(id, nullptr, 0, 0, nullptr);
    if (result) *result = r;
    return w;
  }

  ResourcePackDesc pack;
  std::vector<CInterfaceWindow*> windows;
};

constexpr uint32_t kVisible = 0x10000000, kDlgFrame = 0x400000;

TEST_F(TemplateTest, WindowRectanglesAreScaledAndAnchored) {
  // The scale is 1000 / 640 = 750 / 480 = 1.5625, which leaves fractions and so shows the
  // rounding.
  Use(1000, 750);
  const struct {
    const char* name;
    int16_t x, y, cx, cy;
    RECT expected;
  } cases[] = {
      {"whole reference area: centred at the scaled size", 0, 0, 640, 480, RECT{0, 0, 1000, 750}},
      {"ending at the right edge: anchored there", 540, 0, 100, 100, RECT{844, 0, 1000, 156}},
      {"elsewhere: proportional, rounded half away from zero", 5, 225, 400, 250, RECT{8, 352, 633, 743}},
  };
  int32_t id = 10;
  // Position and size are scaled and rounded separately. In the last case top is 225 * 1.5625 =
  // 351.56, so 352, and height 250 * 1.5625 = 390.63, so 391, giving bottom 743; scaling the
  // bottom edge 475 directly would give 742. In the anchored case the width is 156, so left is
  // 1000 - 156 = 844.
  for (const auto& c : cases) {
    Add(id, Dialog(false, kVisible | kDlgFrame, c.x, c.y, c.cx, c.cy));
    int32_t ok = 0;
    const RECT r = Load(id++, &ok)->GetRect();
    ASSERT_TRUE(ok) << c.name;
    EXPECT_EQ(c.expected.left, r.left) << c.name;
    EXPECT_EQ(c.expected.top, r.top) << c.name;
    EXPECT_EQ(c.expected.right, r.right) << c.name;
    EXPECT_EQ(c.expected.bottom, r.bottom) << c.name;
  }
}

TEST_F(TemplateTest, VisibleStyleOpensShownOtherwiseLoadedHidden) {
  Add(1, Dialog(false, kVisible, 10, 10, 100, 50));
  Add(2, Dialog(false, 0, 10, 10, 100, 50));
  CInterfaceWindow* shown = Load(1);
  CInterfaceWindow* hidden = Load(2);
  EXPECT_TRUE(shown->IsVisible());
  EXPECT_FALSE(hidden->IsVisible());
  // Hidden is not the same as closed: a window loaded without the visible style still counts as
  // open.
  EXPECT_TRUE(hidden->GetState() & WSTATE_OPEN);
}

TEST_F(TemplateTest, ItemClassesCreateTheirControls) {
  // Both template encodings must lead to the same controls, so the whole list is loaded once in
  // each.
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "standard");
    pack.dialogs.clear();
    std::vector<DialogItemDesc> items = {
        Item(0x80, nullptr, 1, u"translateDialogButtonOK", 10, 10, 60, 20, kVisible),
        Item(0x82, nullptr, 2, u"Hello", 10, 40, 100, 16, kVisible | 1),
        Item(-1, u"tex", 3, u"", 10, 60, 32, 32, kVisible),  // any letter case
        Item(0x82, nullptr, 4, nullptr, 10, 100, 50, 16, kVisible),
        Item(0x99, nullptr, 5, u"", 0, 0, 10, 10, kVisible),  // unknown atom: skipped
        Item(0x82, nullptr, 6, u"skipped", 0, 0, 10, 10, kVisible | 3),  // SS_ICON: no control
        Item(0x81, nullptr, 7, u"", 10, 130, 80, 20, kVisible),  // edit
        Item(0x80, nullptr, 8, u"", 0x7000, 0x7000, 30, 12, kVisible | 0x80000000),  // pixels
        Item(-1, u"msctls_progress32", 9, u"", 120, 10, 80, 10, kVisible),
        Item(0x84, nullptr, 10, u"", 220, 10, 10, 80, kVisible | 1),
    };
    // Item 4 was made without a title, which leaves room for a title given by number.
    items[3].title.ordinal = 77;
    // The item with id 8 gets its real position here, before the template is encoded; (3, 4) is
    // what the checks below expect unchanged.
    items[7].x = 3, items[7].y = 4;
    Add(1, Dialog(extended, kVisible, 0, 0, 300, 200, items));
    int32_t ok = 0;
    CInterfaceWindow* w = Load(1, &ok);
    ASSERT_TRUE(ok);
    // Ten items less the two that make no control, ids 5 and 6, leave eight children. Neither of
    // the two makes the load fail.
    EXPECT_EQ(8, w->GetChildCount());
    ASSERT_NE(nullptr, dynamic_cast<CButtonControl*>(w->GetControl(1)));
    CWString text;
    w->GetControlText(2, &text);
    EXPECT_EQ(CWString(u"Hello"), text);
    EXPECT_NE(nullptr, dynamic_cast<CTextureControl*>(w->GetControl(3)));
    w->GetControlText(4, &text);
    EXPECT_TRUE(text.IsEmpty());  // an ordinal title gives no text
    EXPECT_EQ(nullptr, w->GetControl(5));
    EXPECT_NE(nullptr, dynamic_cast<CEditControl*>(w->GetControl(7)));
    EXPECT_EQ(nullptr, w->GetControl(6));
    const RECT popup = w->GetControl(8)->GetRect();
    EXPECT_EQ(3, popup.left);  // not moved by the window's client origin
    EXPECT_EQ(4, popup.top);
    const RECT client = w->GetClientRect();
    // An ordinary item is placed relative to the client area, unlike the one with id 8.
    EXPECT_EQ(client.left + 10, w->GetControl(1)->GetRect().left);
    // Takes this round's window off the interface before the next is loaded; the fixture still
    // holds its reference until TearDown().
    RemoveAllInterfaceWindows();
  }
}

// An unknown class name is treated more strictly than an unknown atom, which is merely skipped.
// Items are created in order, so control 1 exists, the load stops at item 2 and control 3 is never
// made.
TEST_F(TemplateTest, UnknownClassNameFailsTheLoadKeepingEarlierControls) {
  Add(1, Dialog(false, kVisible, 0, 0, 300, 200,
                {Item(0x80, nullptr, 1, u"ok", 10, 10, 60, 20, kVisible),
                 Item(-1, u"NoSuchClass", 2, u"", 10, 40, 60, 20, kVisible),
                 Item(0x80, nullptr, 3, u"ok", 10, 70, 60, 20, kVisible)}));
  int32_t ok = 1;
  CInterfaceWindow* w = Load(1, &ok);
  EXPECT_EQ(0, ok);
  EXPECT_EQ(0u, w->GetStyle());
  EXPECT_EQ(1, w->GetChildCount());
  // The failed window keeps a style of 0 and cannot be opened afterwards.
  EXPECT_EQ(0, w->Open(nullptr, 0, 0, 0));
}

// Here the refusal comes before any control is made. The damaged template shows the difference
// from an unknown class name: not even a first child is left behind.
TEST_F(TemplateTest, RefusedTemplatesBuildNothing) {
  DialogDesc menu = Dialog(true, kVisible, 0, 0, 100, 100, {Item(0x80, nullptr, 1, u"a", 0, 0, 10, 10, kVisible)});
  menu.menu.ordinal = 3;
  Add(1, menu);
  Add(2, Dialog(true, kVisible, 0, 0, 100, 100, {Item(0x80, nullptr, 1, u"a", 0, 0, 10, 10, kVisible)}));
  pack.dialogs[2].resize(pack.dialogs[2].size() - 3);  // cut inside the item
  struct {
    const char* name;
    int32_t id;
  } cases[] = {{"menu present", 1}, {"damaged", 2}, {"missing", 3}};
  // Id 3 was never added to the pack, so that case covers a template that does not exist.
  for (const auto& c : cases) {
    int32_t ok = 1;
    CInterfaceWindow* w = Load(c.id, &ok);
    EXPECT_EQ(0, ok) << c.name;
    EXPECT_EQ(0u, w->GetStyle()) << c.name;
    EXPECT_EQ(0, w->GetChildCount()) << c.name;
  }
}

TEST_F(TemplateTest, LoadingTwiceReturnsZeroAndChangesNothing) {
  Add(1, Dialog(false, kVisible, 0, 0, 100, 100, {Item(0x80, nullptr, 1, u"a", 0, 0, 30, 20, kVisible)}));
  // The second template differs in place, size and item count, so any part of it that got through
  // would show in the child count or the right edge.
  Add(2, Dialog(false, kVisible, 50, 50, 200, 200, {}));
  CInterfaceWindow* w = Load(1);
  const RECT before = w->GetRect();
  // Called on the window directly, because Load() would make a new one.
  EXPECT_EQ(0, w->LoadTemplate(2, nullptr, 0, 0, nullptr));
  EXPECT_EQ(1, w->GetChildCount());
  EXPECT_EQ(before.right, w->GetRect().right);
}

TEST_F(TemplateTest, SchemeOverrideMovesItemAndRegisteredKindReplacesTheEdit) {
  SchemeDesc scheme = uitest::DemoScheme();
  SchemeDialog record;
  // The record applies to the template with the same id, so this has to match the 5 given to Add()
  // below.
  record.id = 5;
  record.overrides.push_back(SchemeOverride{1, 6, 5, 7});  // control 1: frame style 6, moved (5, 7)
  scheme.dialogs.push_back(record);
  // SetUp() has already loaded the plain demo scheme; it is unloaded before the changed one takes
  // its place.
  UnloadInterfaceScheme();
  ASSERT_TRUE(uitest::LoadScheme(scheme));
  Add(5, Dialog(false, kVisible, 0, 0, 300, 200,
                {Item(0x82, nullptr, 1, u"a", 10, 10, 60, 20, kVisible),
                 Item(0x81, nullptr, 2, u"", 10, 40, 60, 20, kVisible)}));
  // Static, so that the lambda can write it without a capture.
  static int32_t created = 0;
  // A copy, not a pointer into the table, since registering the same kind again replaces the
  // entry. It is put back right after the load, before any check, because the table is shared with
  // other tests.
  const TemplateControlClass saved = *FindTemplateControlByKind(TEMPLATE_EDIT);
  RegisterTemplateControl(TEMPLATE_EDIT, nullptr, [](CInterfaceWindow*, const TemplateItem& item, const CFrameStyle*) {
    created = item.id;
    // Reports success without making a control; the recorded id is the proof that the replacement
    // was called for the edit item.
    return int32_t(1);
  });
  CInterfaceWindow* w = Load(5);
  RegisterTemplateControl(saved.kind, saved.className, saved.create);
  EXPECT_EQ(2, created);
  EXPECT_EQ(GetFrameStyle(6), w->GetControl(1)->GetFrameStyle());
  // The template's x of 10 plus the override's 5 gives 15 from the client edge.
  EXPECT_EQ(w->GetClientRect().left + 15, w->GetControl(1)->GetRect().left);
}

TEST_F(TemplateTest, DecorationAndShadeFollowTheSchemeSection) {
  SchemeDesc d = uitest::DemoScheme();
  SchemeSection s;
  s.name = "messageBox";
  // The rectangles are nine source pieces of a 64 x 64 picture (centre, four corners, four edges),
  // then the insets 2,2,2,2 and the offset 4,6.
  s.lines = {"scaleX = 640", "scaleY = 480", "background = Interface\\shade.tga",
             "messagebox = Interface\\frame.dds 8,8,56,56 0,0,8,8 56,0,64,8 0,56,8,64 56,56,64,64 8,0,56,8 "
             "8,56,56,64 0,8,8,56 56,8,64,56 2,2,2,2 4,6,0,0"};
  d.sections.push_back(s);
  UnloadInterfaceScheme();
  ASSERT_TRUE(uitest::LoadScheme(d));
  const DialogFrameSection f = GetDialogFrameSection();
  ASSERT_TRUE(f.valid);
  Add(1, Dialog(false, kVisible | 0x1 | kDlgFrame, 100, 100, 200, 100));
  // Done by hand instead of through Load(), which passes 0 where this test passes 1 to ask for the
  // decoration.
  Resources_SetProgramPack(pack);
  auto* w = new CInterfaceWindow;
  windows.push_back(w);
  ASSERT_TRUE(w->LoadTemplate(1, nullptr, 1, 0, nullptr));
  // Moved by the offset rectangle, then framed around it: centre under the
  // edges by the insets, corners outside.
  EXPECT_EQ(104, w->GetRect().left);
  EXPECT_EQ(106, w->GetRect().top);
  // Nine controls: 27330 is the centre, 27331 to 27334 the edges and 27335 to 27338 the corners.
  for (int32_t id = 27330; id <= 27338; ++id) EXPECT_NE(nullptr, w->GetControl(id)) << id;
  const RECT c = w->GetControl(27330)->GetRect();
  // The left edge piece is 8 wide and lies outside the window, from 96 to 104. The centre starts 2
  // further in, at 98, and so runs on beneath the edge.
  EXPECT_EQ(104 - 8 + 2, c.left);
  EXPECT_EQ(106 - 8 + 2, c.top);
  const RECT tl = w->GetControl(27335)->GetRect();
  // The corner starts at the outer border, 98 - 2 = 96, and its 8 pixels end where the window
  // begins.
  EXPECT_EQ(c.left - 2, tl.left);
  EXPECT_EQ(8, tl.right - tl.left);
  // The centre shows only as much of its source as it needs, at most all of it.
  auto* centre = dynamic_cast<CTextureControl*>(w->GetControl(27330));
  ASSERT_NE(nullptr, centre);
  // Pieces draw below the window's own controls, in order centre .. corners.
  EXPECT_EQ(27330, dynamic_cast<CInterfaceControl*>(w->GetChild(0))->GetId());
  EXPECT_EQ(27338, dynamic_cast<CInterfaceControl*>(w->GetChild(8))->GetId());
}

TEST(DialogFrameSectionText, ElevenRectanglesAndBothScalesMakeItValid) {
  // The last rectangle with its leading space is 8 characters long, so cutting 8 off the end
  // leaves exactly ten.
  const std::string eleven = "messagebox = a.dds 1,1,2,2 1,1,2,2 1,1,2,2 1,1,2,2 1,1,2,2 1,1,2,2 1,1,2,2 1,1,2,2 "
                             "1,1,2,2 1,1,2,2 3,3,4,4";
  // A missing scale and a malformed one differ: without scaleX the rectangles are still counted,
  // 11 but not valid, while an unreadable scaleX ends the reading, so the rectangle line after it
  // is never reached and the count stays 0. Key names match in any letter case.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    int32_t valid, rectangles;
  } cases[] = {
      {"eleven", {"scaleX = 640", "ScaleY = 480", eleven}, 1, 11},
      {"twelve: the first eleven", {"scaleX = 640", "scaleY = 480", eleven + " 9,9,9,9"}, 1, 11},
      {"ten", {"scaleX = 640", "scaleY = 480", eleven.substr(0, eleven.size() - 8)}, 0, 10},
      {"no scale", {"scaleY = 480", eleven}, 0, 11},
      {"picture without extension", {"scaleX = 640", "scaleY = 480", "messagebox = frame 1,1,2,2"}, 0, 0},
      {"malformed scale stops the reading", {"scaleX = wide", "scaleY = 480", eleven}, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<CString> lines;
    for (const std::string& l : c.lines) lines.push_back(CString(l.c_str()));
    const DialogFrameSection s = ParseDialogFrameSection(lines);
    EXPECT_EQ(c.valid, s.valid) << c.name;
    EXPECT_EQ(c.rectangles, s.rectangles) << c.name;
  }
}

TEST_F(TemplateTest, BackgroundLinksAndPictures) {
  // The content is only zero bytes, not a real picture; the test still expects the background to
  // be accepted, as the file can be found.
  ztest::WriteFile("game/Interface/menu.bmp", std::vector<uint8_t>(256, 0));
  uitest::FileIndexScope index;
  SchemeDesc d = uitest::DemoScheme();
  SchemeSection s;
  s.name = "BkgLinks";
  // BkgGone is a well-formed link to a file that does not exist, for the failing case below.
  s.lines = {"BkgMain Interface\\menu.bmp 800 600", "broken line", "BkgGone Interface\\gone.bmp 1 1"};
  d.sections.push_back(s);
  UnloadInterfaceScheme();
  ASSERT_TRUE(uitest::LoadScheme(d));
  // Drops links read under an earlier scheme, so the lookup sees this section. The call at the end
  // does the same for the tests that follow.
  ResetBkgLinks();
  CString name("bkgMAIN");
  int32_t width = 0, height = 0;
  // The name is both input and output: looked up in any letter case, then replaced by the linked
  // path. The sizes come from the same line.
  EXPECT_EQ(1, InterfaceFindBkgLink(&name, &width, &height));
  EXPECT_STREQ("Interface\\menu.bmp", name.c_str());
  EXPECT_EQ(800, width);
  EXPECT_EQ(600, height);
  name = "Unknown";
  // On a miss the name is left as it was, but the width does change, to -1.
  EXPECT_EQ(0, InterfaceFindBkgLink(&name, &width, &height));
  EXPECT_STREQ("Unknown", name.c_str());
  EXPECT_EQ(-1, width);

  Add(1, Dialog(false, kVisible, 0, 0, 100, 100, {Item(0x80, nullptr, 1, u"a", 0, 0, 30, 20, kVisible)}));
  CInterfaceWindow* w = Load(1);
  // Two ways to fail: a link whose file is missing, and a name that has no link. Neither may leave
  // a background control behind.
  EXPECT_EQ(0, w->SetBackground("BkgGone"));
  EXPECT_EQ(0, w->SetBackground("nothing"));
  EXPECT_EQ(nullptr, w->GetControl(kBackgroundId));
  EXPECT_EQ(1, w->SetBackground("BkgMain"));
  // Setting the same background again succeeds but must not add a second control, which the count
  // below checks.
  EXPECT_EQ(1, w->SetBackground("bkgmain"));
  int32_t backgrounds = 0;
  for (int32_t i = 0; i < w->GetChildCount(); ++i)
    if (auto* c = dynamic_cast<CInterfaceControl*>(w->GetChild(i))) backgrounds += c->GetId() == kBackgroundId;
  EXPECT_EQ(1, backgrounds);
  // The background is put in front of the button in the child list, although it was added later,
  // so that it draws beneath it.
  EXPECT_EQ(kBackgroundId, dynamic_cast<CInterfaceControl*>(w->GetChild(0))->GetId());
  const RECT r = w->GetControl(kBackgroundId)->GetRect();
  // The background covers the whole 640 x 480 interface, not the 100 x 100 window and not the 800
  // x 600 given in the link.
  EXPECT_EQ(640, r.right);
  EXPECT_EQ(480, r.bottom);
  ResetBkgLinks();
}

}  // namespace
