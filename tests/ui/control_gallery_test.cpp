// The control gallery: one of each standard control in a window built from
// the demo scheme and its textures (drawn by tools/tex from the demo's own
// sources), driven by a scripted sequence of clicks, drags, wheel turns and
// keys whose resulting states are checked, then drawn by the OpenGL device
// and compared with a kept picture.
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/kept_image.h"
#include "tests/ui/ui_controls_support.h"
#include "tests/ui/ui_demo_textures.h"
#include "ui/anim_button.h"
#include "ui/combo_box.h"
#include "ui/control_services.h"
#include "ui/game_controls.h"
#include "ui/rich_text.h"
#include "ui/tab_control.h"

namespace control_gallery_test {

// The device, the window and the scheme's reference size all use this number, so template
// rectangles can be written in pixels: the scale is 320 / 320 = 1.
constexpr int kSize = 320;
constexpr uint32_t kVisible = WS_VISIBLE_STYLE;

// Counts the calls of runMovie. It lives outside the function because the service lambdas capture
// nothing and can reach only static storage.
int32_t g_movieRuns = 0;
InterfaceControlServices MovieServices() {
  InterfaceControlServices s{};
  // Only the address matters: it serves as a non-null movie handle and, being static, stays valid
  // after this function returns.
  static int32_t movie = 0;
  s.openMovie = [](const char*, int32_t, int32_t* w, int32_t* h) -> void* {
    *w = 640;
    *h = 480;
    return &movie;
  };
  // The comma expression counts the call and then returns 1, whatever the count is.
  s.runMovie = [](void*) { return ++g_movieRuns, 1; };
  return s;
}

// The fixture derives from the device test, so the input helpers of uitest::ControlTest are
// reached through static forwarders instead of by inheritance.
class Gallery : public d3dtest::EngineDeviceTest {
 protected:
  // Keeps the creation reference until the window holds the control.
  template <class T>
  T* Add(T* control) {
    made.push_back(control);
    return control;
  }
  // One creation reference is owed for each entry. The test gives them all back in one loop after
  // the window is filled, and the pointers stay usable only as long as the window keeps the
  // controls.
  std::vector<CInterfaceElement*> made;
  static void Send(uint32_t message, int32_t x, int32_t y, uint32_t mods = 0, int32_t delta = 0) {
    uitest::ControlTest::Send(message, x, y, mods, delta);
  }
  static void Click(int32_t x, int32_t y) { uitest::ControlTest::Click(x, y); }
  static void Key(uint32_t message, uint32_t vk, char16_t c) { uitest::ControlTest::Key(message, vk, c); }
  static int32_t CX(const RECT& r) { return (r.left + r.right) / 2; }
  static int32_t CY(const RECT& r) { return (r.top + r.bottom) / 2; }
};

TEST_F(Gallery, EveryControlDrivenAndDrawn) {
  if (Create(D3D9_BACKEND_OPENGL, kSize, kSize) != 1) GTEST_SKIP() << "no OpenGL device";
  uitest::FileIndexScope index;
  // The file has to exist before Reindex() runs, so that the index can find it when the video
  // control is created.
  ztest::WriteTextFile("game/Movies/Intro.avi", "movie");
  uitest::FileIndexScope::Reindex();
  InitInterface(kSize, kSize);
  SchemeDesc d = uitest::DemoScheme();
  // The scheme's own texture list is emptied because the two demo textures are handed over by
  // SetFrameTextureList() below.
  d.textures.clear();
  d.referenceWidth = kSize;  // interface scale 1
  d.referenceHeight = kSize;
  ASSERT_TRUE(uitest::LoadScheme(d));
  D3DTexture* frame = uitest::DemoTexture("frame");
  D3DTexture* controls = uitest::DemoTexture("controls");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(controls, nullptr);
  D3DTexture* list[2] = {frame, controls};
  SetFrameTextureList(list, 2);
  InstallInterfaceDrawing();
  // The services must be in place before CreateVideo(), since the video control opens and runs its
  // movie through them.
  SetInterfaceControlServices(MovieServices());
  // The clock is set by hand, here to 100 and to 110 before drawing, so blinking and animation do
  // not depend on how fast the test runs.
  SetInterfaceClock(100);
  uitest::Messages().clear();

  auto* w = new CInterfaceWindow;
  ASSERT_TRUE(w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, RECT{0, 0, kSize, kSize}, GetFrameStyle(0)));
  ASSERT_TRUE(w->Open(uitest::RecordingCallback, 0, 0, 0));
  // Template rectangles: client pixels at interface scale 1.
  auto* apply = Add(new CButtonControl);
  ASSERT_TRUE(apply->CreateButton(CWString(u"&Apply"), kVisible, 0, RECT{4, 4, 76, 26}, w, 1, nullptr));
  auto* ok = Add(new CButtonControl);
  ASSERT_TRUE(ok->CreateButton(CWString(u"OK"), kVisible | 1, 0, RECT{80, 4, 140, 26}, w, 2, nullptr));
  auto* group = Add(new CButtonControl);
  ASSERT_TRUE(group->CreateButton(CWString(u"Options"), kVisible | 7 | BS_CENTER_STYLE, 0, RECT{146, 0, 300, 84}, w,
                                  -1, nullptr));
  auto* sound = Add(new CButtonControl);
  ASSERT_TRUE(sound->CreateButton(CWString(u"Sound"), kVisible | 3, 0, RECT{154, 22, 290, 38}, w, 3, nullptr));
  // Low carries the group style and High does not, which puts both in one group: the later click
  // on High must leave Low unchecked.
  auto* low = Add(new CButtonControl);
  ASSERT_TRUE(low->CreateButton(CWString(u"Low"), kVisible | 9 | WS_GROUP_STYLE, 0, RECT{154, 42, 220, 58}, w, 4,
                                nullptr));
  auto* high = Add(new CButtonControl);
  ASSERT_TRUE(high->CreateButton(CWString(u"High"), kVisible | 9, 0, RECT{222, 42, 290, 58}, w, 5, nullptr));
  auto* text = Add(new CStaticControl);
  ASSERT_TRUE(text->Create(CSTATE_TEXT_40, RECT{4, 30, 140, 48}, GetFrameStyle(2), w, 30, 0));
  text->SetText(CWString(u"<0xFF80C0FF>Gallery<*>"));
  auto* hbar = Add(new CScrollBarControl);
  ASSERT_TRUE(hbar->CreateScrollBar(kVisible | WS_GROUP_STYLE, RECT{4, 90, 150, 106}, w, 6, nullptr));
  // This step is what the script's single click beside the thumb adds: position 0 becomes 10.
  hbar->SetPageStep(10);
  auto* vbar = Add(new CScrollBarControl);
  ASSERT_TRUE(vbar->CreateScrollBar(kVisible | 1, RECT{286, 90, 302, 200}, w, 7, nullptr));
  auto* slider = Add(new CSliderControl);
  ASSERT_TRUE(slider->CreateSlider(kVisible, RECT{4, 112, 150, 128}, w, 8, nullptr));
  slider->SetStep(10);
  auto* progress = Add(new CProgressControl);
  ASSERT_TRUE(progress->CreateProgress(kVisible, RECT{4, 134, 150, 150}, w, 9, nullptr));
  auto* listBox = Add(new CListBoxControl);
  ASSERT_TRUE(listBox->CreateList(kVisible, RECT{156, 90, 280, 160}, w, 10, nullptr));
  for (const char16_t* item : {u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo", u"Foxtrot", u"Golf"})
    listBox->InsertItem(listBox->GetCount(), CWString(item), 0);
  auto* combo = Add(new CComboBoxControl);
  ASSERT_TRUE(combo->CreateCombo(kVisible | 3, RECT{4, 156, 150, 236}, w, 11, nullptr, nullptr));
  for (const char16_t* item : {u"Easy", u"Normal", u"Hard"})
    combo->GetList()->InsertItem(combo->GetList()->GetCount(), CWString(item), 0);
  auto* tabs = Add(new CTabControl);
  ASSERT_TRUE(tabs->CreateTabs(kVisible, RECT{156, 170, 300, 240}, w, 12, nullptr));
  for (const char16_t* caption : {u"&Map", u"&Units"}) {
    // Each page is filled before it goes into the tab control. The label's text starts at caption
    // + 1, so it reads "Map" while the tab itself keeps "&Map" with its key marker.
    auto* page = new CInterfaceDialog;
    ASSERT_TRUE(page->Create(WSTYLE_UNSCALED, RECT{0, 0, 100, 40}, GetFrameStyle(2)));
    auto* label = new CStaticControl;
    ASSERT_TRUE(label->Create(CSTATE_TEXT_HCENTRE, RECT{0, 0, 100, 20}, GetFrameStyle(2), page, 40, 0));
    label->SetText(CWString(caption + 1));
    label->Release();
    ASSERT_TRUE(tabs->InsertItem(tabs->GetCount(), page, CWString(caption), nullptr));
    // The tab control holds the page by now, as the page holds its label, so the creation
    // reference can go.
    page->Release();
  }
  // Starting on the first tab makes the later change to index 1 prove that the key was handled.
  tabs->SetCurSel(0);
  auto* anim = Add(new CAnimButtonControl);
  ASSERT_TRUE(anim->CreateAnim(kVisible | BS_NOTIFY_STYLE, RECT{4, 244, 60, 300}, w, 13, nullptr));
  // The picture gets a reference of its own, because the test gives up the one it holds with
  // frame->Release() at the end.
  frame->referenceCount++;
  anim->SetPicture(frame, RECT{0, 0, 64, 64});
  auto* video = Add(new CVideoControl);
  ASSERT_TRUE(video->CreateVideo("Movies\\Intro.avi", "", kVisible, RECT{70, 244, 150, 304}, w, 14));
  auto* blink = Add(new CBlinkingStatic);
  ASSERT_TRUE(blink->Create(0, RECT{156, 250, 300, 270}, GetFrameStyle(2), w, 15, 0));
  blink->SetText(CWString(u"Blinking"));
  w->Refresh();
  for (CInterfaceElement* e : made) e->Release();

  // A 640 x 480 movie plays on a 1024 x 512 texture showing its 640 x 480 corner.
  ASSERT_NE(video->GetTexture(), nullptr);
  EXPECT_EQ(video->GetTexture()->width, 1024);
  EXPECT_EQ(video->GetTexture()->height, 512);
  EXPECT_EQ(video->GetSourceRect().right, 640);
  EXPECT_EQ(video->GetSourceRect().bottom, 480);
  // The movie has run once although UpdateInterface() has not been called yet in this test.
  EXPECT_EQ(g_movieRuns, 1);

  // The script.
  Click(CX(apply->GetRect()), CY(apply->GetRect()));
  Click(CX(sound->GetRect()), CY(sound->GetRect()));
  Click(CX(high->GetRect()), CY(high->GetRect()));
  // The rectangle is copied before the click, as paging moves the thumb. A point 20 pixels past
  // its right edge lies on the bar beyond it.
  const RECT page = hbar->GetThumb()->GetRect();
  Click(page.right + 20, CY(page));  // pages right by 10
  // Press, move 60 pixels with the button held, release. All three points come from the thumb's
  // place before the drag.
  const RECT thumb = slider->GetThumb()->GetRect();
  Send(513, CX(thumb), CY(thumb), 1);
  Send(512, CX(thumb) + 60, CY(thumb), 1);
  Send(514, CX(thumb) + 60, CY(thumb));
  // One wheel notch scrolls the list by one row, so the top index goes from 0 to 1.
  Send(522, CX(listBox->GetRect()), CY(listBox->GetRect()), 0, -120);
  // Must be read after the wheel turn: visible row 1 is then item 1 + 1 = 2, "Charlie", which is
  // the selected index checked below.
  const RECT item = listBox->GetVisibleItem(1)->GetRect();
  Click(CX(item), CY(item));
  const RECT arrow = combo->GetArrow()->GetRect();
  Click(CX(arrow), CY(arrow));
  Key(256, 0x28, 0);
  // Row 2 of the opened list is "Hard", the third item inserted. Its rectangle is asked for only
  // after the arrow click has opened the list.
  const RECT hard = combo->GetList()->GetVisibleItem(2)->GetRect();
  Click(CX(hard), CY(hard));
  Click(kSize - 10, kSize - 10);  // the combo lets go of the input
  // U is the marked letter of "&Units", so this key switches the tab control from index 0 to 1.
  Key(256, 'U', 'u');
  Key(256, 0x0D, 13);
  Key(257, 0x0D, 13);
  // The progress bar, the vertical bar and the blinking text are set only for the picture; no
  // state check below covers them.
  progress->SetAll(0, 100, 60);
  vbar->SetPos(30, 1);
  blink->StartBlinking(1, -1);

  // The states the script left.
  std::vector<int32_t> pressed;
  for (const uitest::Message& m : uitest::Messages())
    if (m.message == WMSG_COMMAND) pressed.push_back(m.id);
  // The message list was cleared before the window was made, so these are all the commands of the
  // script, in order. List, slider and tab messages have other codes and are filtered out.
  EXPECT_EQ(pressed, (std::vector<int32_t>{1, 3, 5, 2})) << "Apply, Sound, High, then OK by Enter";
  EXPECT_TRUE(sound->IsChecked());
  EXPECT_TRUE(high->IsChecked());
  EXPECT_FALSE(low->IsChecked());
  EXPECT_EQ(hbar->GetPos(), 10);
  // The exact position depends on the thumb's size, so only the rule is checked: a multiple of the
  // step and above 20, hence at least 30.
  EXPECT_EQ(slider->GetPos() % 10, 0);
  EXPECT_GT(slider->GetPos(), 20);
  EXPECT_EQ(listBox->GetTopIndex(), 1);
  EXPECT_EQ(listBox->GetSelectedIndex(), 2);
  EXPECT_EQ(combo->GetCaption(), CWString(u"Hard"));
  EXPECT_FALSE(combo->IsListOpen());
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_EQ(uitest::ControlTest::Last(5)->value, 2);
  EXPECT_EQ(uitest::ControlTest::Last(277)->id, 8) << "the slider's release was the last final position";
  EXPECT_EQ(uitest::ControlTest::Last(277)->value, slider->GetPos());

  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
  SetInterfaceClock(110);
  UpdateInterface();
  DrawInterfaceWindows(0);
  DrawInterfaceWindows(1);
  D3DInterface::EndScene(0);
  std::vector<uint32_t> shot(size_t(kSize) * kSize);
  // The corners are inclusive: 0 to 319 both ways gives the 320 * 320 pixels that shot has room
  // for.
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, shot.data()), 1);
  // Windows go before the scheme and the textures, because their controls still use frame styles
  // and pictures from both.
  RemoveAllInterfaceWindows();
  w->Release();
  UnloadInterfaceScheme();
  frame->Release();
  controls->Release();
  // Services and layer drawing are global, so they are emptied to keep this test's movie stubs out
  // of later tests.
  SetInterfaceControlServices(InterfaceControlServices{});
  SetElementLayerDrawing(ElementLayerDrawing{});
  // The pixels are already in memory, so the comparison can come last and a mismatch does not skip
  // the cleanup.
  kept_image::ExpectMatches(shot, kSize, "control_gallery.png", "tests/ui/golden/control_gallery.png", 2.0, 100, true);
}

}  // namespace control_gallery_test
