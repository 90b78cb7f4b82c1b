// Video controls over a fake movie player, the animated buttons' face cache,
// and the blinking, pulsing and self-scrolling texts of the game.
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/anim_button.h"
#include "ui/control_services.h"
#include "ui/layout_tool.h"
#include "ui/game_controls.h"
#include "ui/rich_text.h"
#include "ui/sprite.h"

namespace video_anim_test {

// Tests video controls, animated buttons and moving texts without a real movie player, renderer or
// timer. Each fixture installs service functions that count calls or return set values in globals,
// and the tests move the interface clock by hand, then draw or prepare the windows and read the
// counters. Because the services, hooks and globals outlive a test, they are put back at its end.
// The controls are released right after creation and are used from then on through the window that
// holds them.
constexpr uint32_t kVisible = WS_VISIBLE_STYLE | WS_POPUP_STYLE;

// A fake movie: its size, whether it finished, frames waiting.
struct FakeMovie {
  int32_t width = 640, height = 480;
  // finished is a flag that reading clears, frames counts down as pictures are copied, and runs
  // and rewinds count calls.
  int32_t finished = 0, frames = 0, runs = 0, rewinds = 0;
};
// The one movie behind every handle: two video controls open at once share its flag and its
// frames.
FakeMovie g_movie;
std::vector<std::string> g_music;

InterfaceControlServices FakeServices() {
  InterfaceControlServices s{};
  // Opening succeeds whatever the name, so a refused movie in these tests was not refused here.
  s.openMovie = [](const char*, int32_t, int32_t* w, int32_t* h) -> void* {
    *w = g_movie.width;
    *h = g_movie.height;
    return &g_movie;
  };
  // The comma counts the call and then returns 1 for success, whatever the count is.
  s.runMovie = [](void*) { return ++g_movie.runs, 1; };
  s.rewindMovie = [](void*) { return ++g_movie.rewinds, g_movie.finished = 0, 1; };
  // Reports the end once: the exchange hands back the flag and leaves 0, so a second question in a
  // row gets "not finished".
  s.movieFinished = [](void*) { return std::exchange(g_movie.finished, 0); };
  // Each copy uses up one waiting frame; at 0 it reports that there is no new picture, which is
  // how a test makes a movie stall.
  s.copyMovieFrame = [](void*, D3DTexture*) { return g_movie.frames > 0 ? (--g_movie.frames, 1) : 0; };
  s.startMusic = [](const char* name, int32_t) { g_music.push_back(name); };
  return s;
}

class Videos : public uitest::ControlTest {
 protected:
  void SetUp() override {
    uitest::ControlTest::SetUp();
    std::filesystem::create_directories(ztest::TempDir() + "/game/Movies");
    ztest::WriteTextFile("game/Movies/Intro.avi", "movie");
    ztest::WriteTextFile("game/Movies/Intro.ogg", "music");
    // The index member was built with the fixture, before SetUp wrote the movie files, so it has
    // to be built again to find them.
    uitest::FileIndexScope::Reindex();
    g_movie = FakeMovie{};
    g_music.clear();
    SetInterfaceControlServices(FakeServices());
  }
  void TearDown() override {
    SetInterfaceControlServices(InterfaceControlServices{});
    uitest::ControlTest::TearDown();
  }
  // As a member it lives from before SetUp until after TearDown, so file lookups work for as long
  // as the controls exist.
  uitest::FileIndexScope index;
};

TEST(VideoNames, TextureSidesAndMusicNames) {
  struct Side {
    int32_t size, side;
  };
  // The side is the next power of two that holds the size, with 1024 as the ceiling: 480 gives
  // 512, 128 stays 128, and 2000 is cut to 1024.
  for (const Side& s : {Side{640, 1024}, Side{480, 512}, Side{100, 128}, Side{128, 128}, Side{2000, 1024}})
    EXPECT_EQ(VideoTextureSide(s.size), s.side) << s.size;
  EXPECT_STREQ(MovieMusicName("Movies\\Intro.avi").c_str(), "Movies\\Intro.ogg");
  // Without a dot there is no extension to replace: "ogg" is added as it is, with no dot put in.
  // An empty name stays empty.
  EXPECT_STREQ(MovieMusicName("Intro").c_str(), "Introogg");
  EXPECT_STREQ(MovieMusicName("").c_str(), "");
}

TEST_F(Videos, DisabledItemPlaysAtOnceWithoutMusic) {
  auto* v = new CVideoControl;
  // The disabled style here means "play without music": the control itself must not come out
  // disabled, and it still knows its music name.
  ASSERT_TRUE(v->CreateVideo("Movies\\Intro.avi", "", kVisible | WS_DISABLED_STYLE, RECT{20, 20, 340, 260}, window, 60));
  v->Release();
  EXPECT_FALSE(v->GetState() & CSTATE_DISABLED);
  EXPECT_EQ(g_movie.runs, 1);
  EXPECT_TRUE(g_music.empty());
  EXPECT_STREQ(v->GetMusicName().c_str(), "Movies\\Intro.ogg");
  EXPECT_EQ(v->GetMovieWidth(), 640);
  // Enabled: the music next to the movie starts with it.
  auto* w = new CVideoControl;
  ASSERT_TRUE(w->CreateVideo("Movies\\Intro.avi", "", kVisible, RECT{20, 20, 340, 260}, window, 61));
  w->Release();
  ASSERT_EQ(g_music.size(), size_t(1));
  EXPECT_EQ(g_music[0], "Movies\\Intro.ogg");
  // A missing movie fails the creation.
  auto* x = new CVideoControl;
  EXPECT_FALSE(x->CreateVideo("Movies\\Missing.avi", "", kVisible, RECT{20, 20, 340, 260}, window, 62));
  x->Release();
}

TEST_F(Videos, EndsOnceOrLoops) {
  auto* once = new CVideoControl;
  ASSERT_TRUE(once->CreateVideo("Movies\\Intro.avi", "", kVisible, RECT{20, 20, 340, 260}, window, 63));
  once->Release();
  // The first draw takes the flag and sends the message; the second finds it cleared, so the count
  // stays at 1.
  g_movie.finished = 1;
  once->Draw();
  once->Draw();
  EXPECT_EQ(Count(WMSG_VIDEO_ENDED), 1);
  EXPECT_EQ(uitest::ControlTest::Last(WMSG_VIDEO_ENDED)->id, 63);

  uitest::Messages().clear();
  auto* loop = new CVideoControl;
  // For a video the tab stop style means looping: its end rewinds the movie and sends no message.
  ASSERT_TRUE(loop->CreateVideo("Movies\\Intro.avi", "", kVisible | WS_TABSTOP_STYLE, RECT{20, 20, 340, 260}, window, 64));
  loop->Release();
  // Both controls play the same fake movie, so the first is stopped before the end is raised for
  // the second.
  once->Stop(0);
  g_movie.finished = 1;
  loop->Draw();
  EXPECT_EQ(Count(WMSG_VIDEO_ENDED), 0);
  EXPECT_EQ(g_movie.rewinds, 1);
  EXPECT_FALSE(loop->HasEnded());
  // A stall: two frames, then nothing for more than 2 seconds.
  D3DTexture picture;
  picture.width = 1024;
  picture.height = 512;
  // The 640 x 480 picture fills only part of the 1024 x 512 texture, the sides VideoTextureSide
  // gives for that size.
  loop->SetTexture(&picture, 0, RECT{0, 0, 640, 480});
  g_movie.frames = 2;
  SetInterfaceClock(1000);
  // These two draws use up both frames at clock 1000, the time the stall is counted from.
  loop->Draw();
  loop->Draw();
  // The limit itself is not yet a stall: 60 units after the last frame the movie still plays, at
  // 61 it has ended. With 2 seconds as the limit, that is 30 units a second.
  SetInterfaceClock(1060);
  EXPECT_FALSE(loop->HasEnded());
  SetInterfaceClock(1061);
  EXPECT_TRUE(loop->HasEnded());
  loop->Stop(0);
}

TEST_F(Videos, HiddenPictureShowsOnceShown) {
  D3DTexture picture;
  picture.width = 64;
  picture.height = 32;
  auto* p = new CTextureControl;
  // Created without the visible style, so the layer checked below has to come from Show.
  ASSERT_TRUE(p->CreatePicture(&picture, 0, -1, -1, WS_POPUP_STYLE, RECT{20, 20, 84, 52}, window, 65));
  p->Release();
  EXPECT_EQ(p->GetSourceRect().right, 64) << "-1 shows the whole picture";
  EXPECT_EQ(p->GetSourceRect().bottom, 32);
  p->Show(1);
  ASSERT_EQ(p->GetLayerCount(), 1);
  EXPECT_EQ(p->GetLayer(0)->frameSprites.size(), size_t(1));
  // The picture starts at 20 and is 64 wide, which puts its right edge at 84.
  EXPECT_EQ(p->GetLayer(0)->frameSprites[0].rect.right, 84);
  // The texture is a local of this test, so the control that shows it is destroyed first.
  p->Destroy();
}

// Faces counted without a device.
int32_t g_created = 0, g_rendered = 0;
InterfaceControlServices PreviewServices() {
  InterfaceControlServices s{};
  // Only a draw into a texture counts; without a target it reports failure.
  s.renderPreview = [](const AnimButtonScene&, D3DTexture* target, const RECT&) { return target ? ++g_rendered, 1 : 0; };
  return s;
}

class AnimButtons : public uitest::ControlTest {
 protected:
  void SetUp() override {
    uitest::ControlTest::SetUp();
    g_created = g_rendered = 0;
    SetInterfaceControlServices(PreviewServices());
    AnimButtonTextureHooks hooks{};
    hooks.create = []() {
      ++g_created;
      auto* t = new D3DTexture();
      // The new texture starts with the one reference its creator owns; the release hook deletes
      // it when the count reaches 0.
      t->referenceCount = 1;
      return t;
    };
    hooks.addRef = [](D3DTexture* t) { ++t->referenceCount; };
    hooks.release = [](D3DTexture* t) {
      if (--t->referenceCount == 0) delete t;
    };
    hooks.references = [](D3DTexture* t) { return t->referenceCount; };
    SetAnimButtonTextureHooks(hooks);
  }
  void TearDown() override {
    RemoveAllInterfaceWindows();
    // The buttons go first, then the cache, and only then the hooks: the textures were made with
    // new in the create hook, so they must be given back through the matching release hook.
    window->DestroyChildren();
    ClearAnimButtonCache();
    SetAnimButtonTextureHooks(AnimButtonTextureHooks{});
    SetInterfaceControlServices(InterfaceControlServices{});
    uitest::ControlTest::TearDown();
  }
  // A still (BS_NOTIFY) animated button showing one model.
  CAnimButtonControl* Button(const char* model, int32_t x) {
    auto* b = new CAnimButtonControl;
    EXPECT_TRUE(b->CreateAnim(kVisible | BS_NOTIFY_STYLE, RECT{x, 20, x + 64, 84}, window, 70, nullptr));
    b->Release();
    CIconItem item;
    item.strName = model;
    // One set of values for every button, so that two buttons differ only by model name: animation
    // 0, position 1, 2, 3, turn rate 5, camera distance 2, yaw 10 and pitch 20.
    b->SetFrames({item}, 0, 1, 2, 3, 5.0f, 2.0f, 10, 20);
    return b;
  }
};

TEST_F(AnimButtons, CreationRefusesGroupBoxesAndCheckBoxes) {
  struct Row {
    uint32_t style;
    bool made;
  };
  // Type 3 is refused alone but accepted with the push-like style, so the check has to look at
  // more than the type number.
  for (const Row& row : {Row{0, true}, Row{7, false}, Row{3, false}, Row{3 | BS_PUSHLIKE_STYLE, true}}) {
    auto* b = new CAnimButtonControl;
    EXPECT_EQ(b->CreateAnim(kVisible | row.style, RECT{20, 20, 84, 84}, window, 1, nullptr) != 0, row.made)
        << row.style;
    b->Release();
  }
  auto* live = new CAnimButtonControl;
  ASSERT_TRUE(live->CreateAnim(kVisible | WS_TABSTOP_STYLE | BS_NOTIFY_STYLE, RECT{20, 20, 84, 84}, window, 2, nullptr));
  live->Release();
  // The tab stop style makes the button live; the notify style keeps it from animating.
  EXPECT_TRUE(live->GetState() & ANIM_LIVE);
  EXPECT_FALSE(live->GetState() & ANIM_ANIMATE);
  // A given turn rate is stored times pi / 10, so 5 becomes about 1.5708.
  EXPECT_NEAR(Button("Tank", 100)->GetTurnRate(), 5.0f * 3.14159265f / 10.0f, 1e-5);
}

TEST_F(AnimButtons, EqualFacesShareOneTexture) {
  CAnimButtonControl* a = Button("Units\\Tank", 20);
  CAnimButtonControl* b = Button("UNITS\\TANK", 100);
  CAnimButtonControl* c = Button("Units\\Truck", 180);
  PrepareInterfaceWindows();
  // Three buttons but two textures: the first two names differ only in case and count as the same
  // model.
  EXPECT_EQ(g_created, 2);
  EXPECT_EQ(a->GetFaceTexture(), b->GetFaceTexture());
  EXPECT_NE(a->GetFaceTexture(), c->GetFaceTexture());
  EXPECT_EQ(GetAnimButtonCacheCount(), 2);
  // Pressing renders the pressed face; releasing finds the old one again.
  const int32_t rendered = g_rendered;
  a->SetState(CSTATE_PRESSED, 1);
  PrepareInterfaceWindows();
  EXPECT_EQ(g_rendered, rendered + 1);
  // The normal face is still in the cache, so going back to it renders nothing.
  a->SetState(CSTATE_PRESSED, 0);
  PrepareInterfaceWindows();
  EXPECT_EQ(g_rendered, rendered + 1);
  EXPECT_EQ(a->GetFaceTexture(), b->GetFaceTexture());
  // After a device loss every face is rendered again.
  NotifyInterfaceDevice(0);
  EXPECT_EQ(GetAnimButtonCacheCount(), 0);
  NotifyInterfaceDevice(1);
  PrepareInterfaceWindows();
  // One render for the pressed face and two after the loss, for Tank and Truck. The pressed face
  // is not made again, as no button shows it.
  EXPECT_EQ(g_rendered, rendered + 3);
  EXPECT_NE(a->GetFaceTexture(), nullptr);
  EXPECT_EQ(a->GetFaceTexture(), b->GetFaceTexture());
}

TEST_F(AnimButtons, EveryKeyValueMakesItsOwnFace) {
  // The defaults repeat what Button passes, so a row that changes nothing must find the base
  // button's face.
  struct Frames {
    CIconItem item;
    int32_t animation = 0, x = 1, y = 2, z = 3;
    float turnRate = 5.0f, cameraDistance = 2.0f;
    int32_t cameraYaw = 10, cameraPitch = 20;
  };
  struct Row {
    const char* what;
    void (*change)(Frames&);
    bool ownFace;
  };
  const Row rows[] = {
      {"same values", [](Frames&) {}, false},
      {"name case", [](Frames& f) { f.item.strName = "UNITS\\TANK"; }, false},
      {"mount index", [](Frames& f) { f.item.nMountIndex = 2; }, true},
      {"attach to previous", [](Frames& f) { f.item.bAttachToPrevious = 1; }, true},
      {"frame", [](Frames& f) { f.item.nFrame = 4; }, true},
      {"direction", [](Frames& f) { f.item.nDirection = 9; }, true},
      {"position", [](Frames& f) { f.z = 4; }, true},
      {"camera distance", [](Frames& f) { f.cameraDistance = 2.5f; }, true},
      {"camera yaw", [](Frames& f) { f.cameraYaw = 11; }, true},
      {"camera pitch", [](Frames& f) { f.cameraPitch = 21; }, true},
      {"animation", [](Frames& f) { f.animation = 1; }, true},
  };
  CAnimButtonControl* base = Button("Units\\Tank", 20);
  PrepareInterfaceWindows();
  // A running total: faces stay cached after their button is destroyed, but each changed row
  // differs from the base and from every other row, so it adds exactly one.
  int32_t created = g_created;
  for (const Row& row : rows) {
    Frames f;
    f.item.strName = "Units\\Tank";
    row.change(f);
    auto* b = new CAnimButtonControl;
    ASSERT_TRUE(b->CreateAnim(kVisible | BS_NOTIFY_STYLE, RECT{100, 20, 164, 84}, window, 71, nullptr));
    b->Release();
    b->SetFrames({f.item}, f.animation, f.x, f.y, f.z, f.turnRate, f.cameraDistance, f.cameraYaw, f.cameraPitch);
    PrepareInterfaceWindows();
    created += row.ownFace ? 1 : 0;
    EXPECT_EQ(g_created, created) << row.what;
    // Checked beside the count, because a new texture could be made and the button still show the
    // old one.
    EXPECT_EQ(b->GetFaceTexture() != base->GetFaceTexture(), row.ownFace) << row.what;
    b->Destroy();
  }
}

TEST_F(AnimButtons, TheCacheTrimsEightOfItsOldestFreeFaces) {
  char name[32];
  // The oldest face stays shown; 127 further faces whose buttons are gone.
  CAnimButtonControl* kept = Button("Model0", 20);
  PrepareInterfaceWindows();
  for (int32_t i = 1; i < 128; ++i) {
    std::snprintf(name, sizeof name, "Model%d", i);
    CAnimButtonControl* gone = Button(name, 100);
    // The face is made during this pass, so it has to run before the button is destroyed;
    // otherwise nothing would be left in the cache.
    PrepareInterfaceWindows();
    gone->Destroy();
  }
  ASSERT_EQ(GetAnimButtonCacheCount(), 128);
  EXPECT_EQ(g_created, 128);
  // The 129th face drops 8 faces: the oldest no button holds.
  Button("Model128", 100);
  PrepareInterfaceWindows();
  // 128 faces less 8, plus the new one, make 121. Model0 is the oldest but still held, so the ones
  // to go are Model1 to Model8.
  EXPECT_EQ(GetAnimButtonCacheCount(), 121);
  EXPECT_NE(kept->GetFaceTexture(), nullptr);
  Button("Model0", 180);
  PrepareInterfaceWindows();
  EXPECT_EQ(g_created, 129) << "the held face stayed in the cache";
  // Model9 is asked for before Model8: between them they mark both sides of the cut, and asking
  // for Model8 makes a new face.
  Button("Model9", 260);
  PrepareInterfaceWindows();
  EXPECT_EQ(g_created, 129) << "the ninth oldest free face stayed";
  Button("Model8", 340);
  PrepareInterfaceWindows();
  EXPECT_EQ(g_created, 130) << "the eighth oldest free face went";
}

TEST_F(AnimButtons, LiveButtonsOnlyTakeItemFrames) {
  CAnimButtonControl* still = Button("Face", 20);
  // A still button ignores the call, so its frame keeps the item's default of 0.
  still->SetItemFrame(0, 7);
  EXPECT_EQ(still->GetItems()[0].nFrame, 0);
  auto* live = new CAnimButtonControl;
  ASSERT_TRUE(live->CreateAnim(kVisible | WS_TABSTOP_STYLE, RECT{100, 20, 164, 84}, window, 3, nullptr));
  live->Release();
  live->SetFrames({CIconItem{}}, 0, 0, 0, 0, 0, 1, 0, 0);
  live->SetItemFrame(0, 7);
  EXPECT_EQ(live->GetItems()[0].nFrame, 7);
  // The list has one item, so index 1 lies past its end; the call has to get through without
  // touching anything.
  live->SetItemFrame(1, 7);
  PrepareInterfaceWindows();
  EXPECT_EQ(live->GetFaceTexture(), nullptr) << "live faces are never cached";
}

// A live or turning face is drawn into the button's face only when its
// scene changed; every frame shows that face. An effect moves on with every
// draw, and a face larger than its 64 x 64 texture keeps its detail only
// drawn straight into its rectangle: those scenes are drawn each time.
int32_t g_direct = 0;
// The texture of each quad drawn, in order, filled by the quad sink.
std::vector<D3DTexture*> g_quadTextures;
TEST_F(AnimButtons, ALiveFaceIsDrawnAgainOnlyWhenItsSceneChanges) {
  InterfaceControlServices services = PreviewServices();
  services.renderPreview = [](const AnimButtonScene&, D3DTexture* target, const RECT&) -> int32_t {
    (target ? g_rendered : g_direct) += 1;
    return 1;
  };
  SetInterfaceControlServices(services);
  SetInterfaceQuadSink([](const InterfaceQuad& q) { g_quadTextures.push_back(q.texture); });
  int32_t visual = 0, particles = 0;  // stand-ins the fake service never reads
  struct Row {
    const char* what;
    uint32_t style;
    float turnRate;
    bool effect;
    int32_t rendered, direct;
    // The default is exactly 64 x 64, the largest face that still goes through the texture; the
    // last two rows go over it in one direction each, 100 wide and 160 high.
    RECT rect = RECT{20, 20, 84, 84};
  } rows[] = {
      {"live, still scene", uint32_t(WS_TABSTOP_STYLE) | uint32_t(BS_NOTIFY_STYLE), 0.0f, false, 1, 0},
      {"turning: the clock turns it", 0, 5.0f, false, 3, 0},
      {"turning at rate 0", 0, 0.0f, false, 1, 0},
      {"live effect", uint32_t(WS_TABSTOP_STYLE) | uint32_t(BS_NOTIFY_STYLE), 0.0f, true, 0, 3},
      {"still scene wider than the face", 0, 0.0f, false, 0, 3, RECT{20, 20, 120, 84}},
      {"still scene taller than the face", 0, 0.0f, false, 0, 3, RECT{20, 20, 84, 180}},
  };
  for (const Row& row : rows) {
    g_rendered = g_direct = 0;
    g_quadTextures.clear();
    auto* b = new CAnimButtonControl;
    ASSERT_TRUE(b->CreateAnim(kVisible | row.style, row.rect, window, 4, nullptr)) << row.what;
    b->Release();
    CIconItem item;
    item.strName = "Tank";
    item.pVisual = &visual;
    if (row.effect) item.pParticleInstance = &particles;
    b->SetFrames({item}, 0, 0, 0, 0, row.turnRate, 1.0f, 0, 0);
    for (uint32_t frame = 0; frame < 3; ++frame) {
      // The clock reads 1000, 1040 and 1080, so a turning scene differs on every frame while a
      // rate of 0 leaves it the same and needs one render.
      SetInterfaceClock(1000 + 40 * frame);
      b->Draw();
    }
    EXPECT_EQ(g_rendered, row.rendered) << row.what;
    EXPECT_EQ(g_direct, row.direct) << row.what;
    if (row.direct == 0) {
      // Even a scene rendered once must put its face on screen in all three frames.
      EXPECT_EQ(g_quadTextures, std::vector<D3DTexture*>(3, b->GetFaceTexture())) << row.what << ": its face each frame";
      // A device loss drops the face: the next frame draws the scene again.
      NotifyInterfaceDevice(0);
      NotifyInterfaceDevice(1);
      b->Draw();
      EXPECT_EQ(g_rendered, row.rendered + 1) << row.what;
    }
    // The fake visual is no button's to destroy.
    b->ClearFrames();
    window->DestroyChildren();
  }
  // The sink would otherwise go on collecting quads from later tests.
  SetInterfaceQuadSink(nullptr);
}

class Statics : public uitest::ControlTest {};

TEST_F(Statics, BlinkingStaticPhases) {
  auto* s = new CBlinkingStatic;
  ASSERT_TRUE(s->Create(0, RECT{20, 20, 220, 40}, GetFrameStyle(2), window, 80, PLACE_POPUP));
  s->Release();
  s->SetText(CWString(u"Alert"));
  s->SetColour(0xFF40FF40);
  s->StartBlinking(1, 60);
  std::vector<uint32_t> colours;
  // Nine samples, from clock 100 to 180. Index 1 is clock 110, still the normal colour; index 2 is
  // clock 120, the grey phase. The last comes after the 60 units have run out.
  for (uint32_t t = 100; t <= 180; t += 10) {
    SetInterfaceClock(t);
    s->Draw();
    colours.push_back(s->ShownColour());
  }
  EXPECT_FALSE(s->IsBlinking());
  EXPECT_EQ(colours.back(), 0xFF40FF40u) << "ends showing the normal colour";
  EXPECT_EQ(colours[1], 0xFF40FF40u);
  EXPECT_EQ(colours[2], 0xFF808080u);
  // Endless until stopped.
  s->StartBlinking(1, -1);
  for (uint32_t t = 200; t <= 1000; t += 10) {
    SetInterfaceClock(t);
    s->Draw();
  }
  EXPECT_TRUE(s->IsBlinking());
  // Stopping restores the normal colour at once, with no draw in between.
  s->StartBlinking(0, 0);
  EXPECT_EQ(s->ShownColour(), 0xFF40FF40u);
}

int32_t g_paused = 0;

TEST_F(Statics, PulsingStaticStopsWhileTheGameIsPaused) {
  InterfaceControlServices services{};
  services.gamePaused = [] { return g_paused; };
  SetInterfaceControlServices(services);
  InstallInterfaceDrawing();
  auto* s = new CWrappedStatic;
  ASSERT_TRUE(s->CreateWrapped(CWString(u"Objective complete"), 0, RECT{20, 20, 220, 60}, window, 82,
                               GetFrameStyle(2)));
  s->Release();
  s->SetPulse(1);
  auto colour = [&] {
    s->Draw();
    // Gives 0 while there is no layer or no text in it, so a missing text shows up as a wrong
    // colour and not as a read past the end.
    return s->GetLayerCount() && !s->GetLayer(0)->textSprites.empty() ? s->GetLayer(0)->textSprites[0].colour : 0u;
  };
  SetInterfaceClock(100);
  const uint32_t start = colour();
  EXPECT_EQ(start, 0xFFFFDFDFu) << "red full, green and blue at 223 at phase 0";
  SetInterfaceClock(107);
  const uint32_t moved = colour();
  EXPECT_NE(moved, start);
  g_paused = 1;
  // The 13 units from 107 to 120 pass while paused and must not move the pulse.
  SetInterfaceClock(120);
  EXPECT_EQ(colour(), moved);
  g_paused = 0;
  // 7 units before the pause and 3 after it make 10. At 120 degrees for 10 units, a full pulse
  // takes 30. The level is 255 - 1.866 x 31.875 = 195.5, cut to 195, or 0xC3.
  SetInterfaceClock(123);
  EXPECT_EQ(colour(), 0xFFFFC3C3u) << "10 units counted: 255 - (sin(120 degrees) + 1) x 31.875";
  s->SetAlpha(0x80);
  // Read without another draw: SetAlpha has to change the text already laid out.
  EXPECT_EQ(s->GetLayer(0)->textSprites[0].colour >> 24, 0x80u);
  SetInterfaceControlServices(InterfaceControlServices{});
  SetElementLayerDrawing(ElementLayerDrawing{});
}

// The "<d=" width re-centres the static on its text area (digits beyond
// any screen held in range); "<p/>" keeps the paragraph layout.
TEST_F(Statics, WrappedStaticWidthsAndLayouts) {
  InstallInterfaceDrawing();
  auto* s = new CWrappedStatic;
  ASSERT_TRUE(s->CreateWrapped(CWString(), 0, RECT{20, 20, 220, 60}, window, 83, GetFrameStyle(2)));
  s->Release();
  // Taken while the text is still empty, because a width given in a text resizes the control and
  // would move the area it is measured against.
  const RECT area = s->GetClientRect();
  const int32_t centre = (area.left + area.right) / 2;
  const int32_t border = GetFrameStyle(2)->BorderLeft();
  struct Row {
    const char16_t* text;
    int32_t width;  // of the text, before the border
    bool centred;
  };
  const Row rows[] = {{u"<d=100>Short words", 100, true},
                      {u"<d=99999999999999>Wide", 100000, true},
                      {u"<p/>First<p/>Second", area.right - area.left, false}};
  for (const Row& row : rows) {
    s->SetText(CWString(row.text));
    const RECT r = s->GetRect();
    EXPECT_EQ(r.right - r.left, row.width + border) << row.width;
    // Halving whole pixels can lose one, hence the tolerance of 1.
    EXPECT_NEAR((r.left + r.right) / 2, centre, 1) << row.width;
    EXPECT_EQ((s->GetState() & CSTATE_TEXT_HCENTRE) != 0, row.centred) << row.width;
  }
  s->SetText(CWString());
  EXPECT_EQ(s->GetLaidOutHeight(), 0);
  SetElementLayerDrawing(ElementLayerDrawing{});
}

TEST_F(Statics, AutoScrollPasses) {
  auto* box = new CAutoScrollTextBox;
  ASSERT_TRUE(box->CreateEdit(kVisible | 0x804, RECT{20, 20, 220, 80}, window, 81, nullptr));
  box->Release();
  CWString text;
  // Forty lines are far more than a box 60 pixels high can show, so there is something to scroll.
  for (int32_t i = 0; i < 40; ++i) text += u"line\n";
  box->SetText(text);
  const int32_t length = box->GetScrollLength();
  ASSERT_GT(length, 0);
  // 50 pixels a second: 5 pixels per 100 ms until the length is reached.
  int32_t steps = 0;
  // The step limit ends the loop if a pass is never counted; the check below then fails.
  while (box->GetPassCount() == 0 && steps < 10000) {
    box->AdvanceScrollBy(100.0f);
    ++steps;
  }
  // The division rounds up, since the last step may be a partial one: a length of 12 takes (12 +
  // 4) / 5 = 3 steps.
  EXPECT_EQ(steps, (length + 4) / 5);
  EXPECT_EQ(box->GetScrollPosition(), 0);
  box->SetText(CWString());
  EXPECT_EQ(box->GetScrollLength(), 0);
}


// The camera panel's global mode draws every face with the global view
// values (a still face follows them on every pass while the panel runs),
// the lighting override with the seven global lighting values.
AnimButtonScene g_scene;
TEST_F(AnimButtons, GlobalViewValuesAndLightingReplaceTheButtons) {
  InterfaceControlServices services = PreviewServices();
  services.renderPreview = [](const AnimButtonScene& scene, D3DTexture*, const RECT&) -> int32_t {
    // Copied, as the scene is only handed over for the call.
    g_scene = scene;
    return 1;
  };
  SetInterfaceControlServices(services);
  // With the cache off the button's face is not shared; the switch is turned on again below, as
  // the other button tests count on it.
  g_AnimButtonCacheOn = 0;
  CAnimButtonControl* b = Button("Tank", 20);
  PrepareInterfaceWindows();
  // Kept before the second pass overwrites g_scene.
  const AnimButtonScene own = g_scene;
  const InterfaceViewValues saved = g_InterfaceView;
  g_InterfaceView = InterfaceViewValues{0.5f, 0.25f, 0.125f, 3.0f, 40.0f, 50.0f, 0.75f};
  g_CameraPanelGlobal = 1;
  g_InterfaceLightingOverride = 1;
  PrepareInterfaceWindows();
  const AnimButtonScene global = g_scene;
  // The switches and view values are globals, so they are put back before anything is compared.
  g_CameraPanelGlobal = g_InterfaceLightingOverride = 0;
  g_InterfaceView = saved;
  g_AnimButtonCacheOn = 1;
  b->Destroy();
  // The turn rate is the last of the view values but fourth here, in the order of got. The global
  // 0.75 is used as it is, while the button's own 5 has been through pi / 10.
  const float globalWant[7] = {0.5f, 0.25f, 0.125f, 0.75f, 3.0f, 40.0f, 50.0f};
  const float ownWant[7] = {1, 2, 3, 5.0f * 3.14159265f / 10.0f, 2.0f, 10, 20};
  const struct {
    const char* what;
    const AnimButtonScene& scene;
    const float* want;
  } rows[] = {{"global", global, globalWant}, {"own", own, ownWant}};
  for (const auto& r : rows) {
    const float got[7] = {r.scene.x,           r.scene.y,         r.scene.z,          r.scene.turnRates[0],
                          r.scene.cameraDistance, r.scene.cameraYaw, r.scene.cameraPitch};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], r.want[i], 1e-5) << r.what << " value " << i;
  }
  const uint32_t light[7] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 4, 0xFFFFFFFFu, 0, 0};
  // Only the global scene is compared, as it was the one drawn with the override on.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(global.lighting[i], light[i]) << "lighting " << i;
}

}  // namespace video_anim_test
