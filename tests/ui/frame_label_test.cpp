// Nine-piece frames (exact, repeat, tile, crop), sprite timing through the
// quad sink, and labels: wrap widths, bubble sides, staying on the screen,
// the hover delay.
#include <gtest/gtest.h>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "platform/input/input.h"
#include "tests/ui/ui_element_support.h"
#include "tests/ui/ui_scheme_support.h"
#include "ui/interface_input.h"
#include "ui/rich_text.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace frame_label_test {

std::vector<InterfaceQuad> g_quads;
void RecordQuad(const InterfaceQuad& q) { g_quads.push_back(q); }

int32_t W(const RECT& r) { return r.right - r.left; }

class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterface(640, 480);
    SchemeDesc d = uitest::BasicScheme();
    // 1: centre from the texture's full width; 3: anchored in the middle.
    SchemeStyle repeat;
    repeat.number = 1;
    repeat.variants.push_back(uitest::FrameVariant(0, -1, 0));
    repeat.variants[0].pieces[0] = uitest::Piece(0, 0, 8, 64, 56);
    SchemeStyle crop;
    crop.number = 3;
    crop.flags = 0x10;
    crop.variants.push_back(uitest::FrameVariant(0, -1, 0));
    // 5: borders in another texture than the centre, so nothing merges.
    SchemeStyle apart;
    apart.number = 5;
    apart.variants.push_back(uitest::FrameVariant(0, -1, 0));
    for (int i = 1; i < 9; ++i) apart.variants[0].pieces[i].texture = 1;
    // 6: the top-left corner cut from elsewhere: it touches the top edge but
    // not the left edge.
    SchemeStyle corner = apart;
    corner.number = 6;
    corner.variants[0] = uitest::FrameVariant(0, -1, 0);
    corner.variants[0].pieces[5] = uitest::Piece(0, 0, 56, 8, 64);
    d.styles.push_back(repeat);
    d.styles.push_back(crop);
    d.styles.push_back(apart);
    d.styles.push_back(corner);
    ASSERT_TRUE(uitest::LoadScheme(d));
    m_texture.width = m_texture.height = 64;
    m_other.width = m_other.height = 64;
    m_list[0] = &m_texture;
    m_list[1] = &m_other;
    SetFrameTextureList(m_list, 2);
    InstallInterfaceDrawing();
    SetInterfaceQuadSink(RecordQuad);
    g_quads.clear();
  }
  void TearDown() override {
    SetInterfaceQuadSink(nullptr);
    SetElementLayerDrawing(ElementLayerDrawing{});
    UnloadInterfaceScheme();
  }
  CElementLayer* Frame(int32_t style, RECT r) {
    box = UiRef<uitest::TextBox>::Adopt(new uitest::TextBox);
    EXPECT_TRUE(box->SetRect(r, GetFrameStyle(style)));
    box->Refresh();
    return box->GetLayer(0);
  }
  D3DTexture m_texture{}, m_other{};
  D3DTexture* m_list[2];
  UiRef<uitest::TextBox> box;
};

TEST_F(Frames, ExactRepeatTileAndCrop) {
  // As large as the pieces, borders in another texture: nine sprites at 1:1.
  CElementLayer* l = Frame(5, RECT{10, 20, 74, 84});
  ASSERT_EQ(l->frameSprites.size(), 9u);
  const CInterfaceSprite& centre = l->frameSprites[0];
  EXPECT_EQ(centre.rect.left, 18);
  EXPECT_EQ(centre.rect.top, 28);
  EXPECT_EQ(W(centre.rect), 48);
  EXPECT_FLOAT_EQ(centre.uLeft, 8.0f / 64);
  EXPECT_FLOAT_EQ(centre.uRight, 56.0f / 64);
  const CInterfaceSprite& corner = l->frameSprites.back();  // bottom-right, drawn last
  EXPECT_EQ(corner.rect.left, 66);
  EXPECT_EQ(corner.rect.bottom, 84);
  EXPECT_FLOAT_EQ(corner.vTop, 56.0f / 64);
  // A centre cut from the texture's full width repeats in one sprite.
  l = Frame(1, RECT{0, 0, 176, 64});
  const CInterfaceSprite& rep = l->frameSprites[0];
  EXPECT_EQ(W(rep.rect), 160);
  EXPECT_FLOAT_EQ(rep.uRight, 160.0f / 64);
  EXPECT_TRUE(rep.flags & SPRITE_WRAP);
  // A narrower centre in 2.5 tiles: two whole tiles and a half one (the top
  // and bottom edges, exact in height, are part of the tiles).
  l = Frame(0, RECT{0, 0, 136, 64});
  std::vector<int32_t> widths;
  for (const auto& s : l->frameSprites)
    if (s.rect.top == 0 && s.rect.left >= 8 && s.rect.right <= 128) widths.push_back(W(s.rect));
  EXPECT_EQ(widths, (std::vector<int32_t>{48, 48, 24}));
  // Narrower than the piece, anchored in the middle: the middle of the piece
  // grown over the merged left edge and top-left corner.
  l = Frame(3, RECT{0, 0, 40, 64});
  EXPECT_FLOAT_EQ(l->frameSprites[0].uLeft, 12.0f / 64);
  EXPECT_FLOAT_EQ(l->frameSprites[0].uRight, 44.0f / 64);
}

// Edges and corners whose areas touch the centre's in the same texture are
// drawn as part of the centre and make no sprites of their own.
TEST_F(Frames, TouchingPiecesMergeIntoTheCentre) {
  const struct {
    const char* name;
    int32_t style;
    RECT rect;
    size_t sprites;
    RECT centre;
  } cases[] = {
      {"all touching, exact", 0, RECT{10, 20, 74, 84}, 1, RECT{10, 20, 74, 84}},
      {"other texture", 5, RECT{10, 20, 74, 84}, 9, RECT{18, 28, 66, 76}},
      {"corner apart: top edge and its corners stay", 6, RECT{10, 20, 74, 84}, 4, RECT{10, 28, 74, 84}},
      // Tiled tall: left and right merge into four tiles, the rest stays.
      {"tiled tall", 0, RECT{0, 0, 64, 200}, 10, RECT{0, 8, 64, 56}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CElementLayer* l = Frame(c.style, c.rect);
    ASSERT_FALSE(l->frameSprites.empty());
    EXPECT_EQ(l->frameSprites.size(), c.sprites);
    const RECT r = l->frameSprites[0].rect;
    EXPECT_EQ(r.left, c.centre.left);
    EXPECT_EQ(r.top, c.centre.top);
    EXPECT_EQ(r.right, c.centre.right);
    EXPECT_EQ(r.bottom, c.centre.bottom);
  }
  // The merged sprite shows the whole texture 1:1.
  CElementLayer* l = Frame(0, RECT{10, 20, 74, 84});
  EXPECT_FLOAT_EQ(l->frameSprites[0].uLeft, 0.0f);
  EXPECT_FLOAT_EQ(l->frameSprites[0].uRight, 1.0f);
  EXPECT_FLOAT_EQ(l->frameSprites[0].vTop, 0.0f);
  EXPECT_FLOAT_EQ(l->frameSprites[0].vBottom, 1.0f);
}

TEST_F(Frames, SpritesWaitForTheirStartTimeAndBlink) {
  CInterfaceSprite s(RECT{0, 0, 10, 10});
  const float uv[4] = {0, 0, 1, 1};
  s.SetTexture(&m_texture, uv, 0xFFFFFFFF, 10, 1, 1, 0, 5, 0, 30);
  int32_t shown = 0;
  for (uint32_t t = 0; t < 60; ++t) {
    g_quads.clear();
    s.Draw(t);
    const bool on = t >= 30 && t % 20 >= 5 && t % 20 < 15;
    EXPECT_EQ(g_quads.size(), on ? 1u : 0u) << t;
    shown += int32_t(g_quads.size());
  }
  EXPECT_EQ(shown, 15);
  // Drawing a framed element sends its sprites in list order: centre first.
  Frame(5, RECT{10, 20, 74, 84});
  g_quads.clear();
  box->Draw();
  ASSERT_EQ(g_quads.size(), 9u);
  EXPECT_EQ(g_quads[0].left, 18);
  EXPECT_EQ(g_quads[0].texture, &m_texture);
}

class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    Input_Create(0);
    SchemeDesc d = uitest::BasicScheme();
    for (uint16_t n = 42; n <= 45; ++n) {
      SchemeStyle s;
      s.number = n;
      s.variants.push_back(uitest::FrameVariant(0, 0, 0xFFFFFFFF));
      d.styles.push_back(s);
    }
    Start(640, 480, d);
    InstallInterfaceDrawing();
  }
  void Start(int32_t w, int32_t h, const SchemeDesc& d) {
    InitInterface(w, h);
    ASSERT_EQ(InitDirectInput(w, 0), 1);
    ASSERT_TRUE(uitest::LoadScheme(d));
  }
  void TearDown() override {
    RemoveAllInterfaceWindows();
    SetElementLayerDrawing(ElementLayerDrawing{});
    UnloadInterfaceScheme();
    ShutdownInput();
    Input_Destroy();
    SetInterfaceScale(1, 1);
  }
  UiRef<CTextLabel> Label(const char16_t* text, RECT at, int32_t maxWidth = -1) {
    auto l = UiRef<CTextLabel>::Adopt(new CTextLabel);
    EXPECT_TRUE(l->CreateEx(CWString(text), at, 1, 0x800000, nullptr, nullptr, nullptr, maxWidth, 0, 0));
    return l;
  }
};

TEST_F(Labels, WrapWidthTagFollowsTheScaleAndTheMaximum) {
  SchemeDesc d = uitest::BasicScheme();
  SchemeStyle s;
  s.number = 42;
  s.variants.push_back(uitest::FrameVariant(0, 0, 0xFFFFFFFF));
  d.styles.push_back(s);
  Start(1280, 960, d);
  SetInterfaceScale(2, 2);  // twice the reference (the design area keeps 1024 by default)
  const char16_t* text = u"<d=200><pa,f=0,r=0,i=0>words and more words to fill a few lines of a label<p/>";
  EXPECT_EQ(Label(text, RECT{100, 300, 120, 320})->GetWrapWidth(), 400);
  EXPECT_EQ(Label(text, RECT{100, 300, 120, 320}, 300)->GetWrapWidth(), 300);
}

TEST_F(Labels, BubbleSidesAndTheScreenEdges) {
  // Near the right edge: opens to the left; near the top: below.
  auto right = Label(u"a tooltip text", RECT{600, 200, 630, 220});
  EXPECT_TRUE(right->GetPlacementType() == 3 || right->GetPlacementType() == 4);
  EXPECT_LE(right->GetRect().right, 640);
  auto top = Label(u"a tooltip text", RECT{300, 2, 330, 20});
  EXPECT_TRUE(top->GetPlacementType() == 1 || top->GetPlacementType() == 3);
  EXPECT_GE(top->GetRect().top, 0);
  EXPECT_EQ(top->GetDrawLayer(), 10);
  EXPECT_FALSE(top->HitTest(top->GetRect().left + 1, top->GetRect().top + 1, 0));
  // A longer text grows the label past the bottom: moved back up onto the screen.
  auto low = Label(u"x", RECT{300, 440, 330, 470});
  low->SetText(CWString(u"one\ntwo\nthree\nfour\nfive\nsix"));
  EXPECT_LE(low->GetRect().bottom, 480);
  EXPECT_GE(low->GetRect().top, 0);
}

TEST_F(Labels, HoverDelayRestartsOnMovesAndLeavingHides) {
  auto l = UiRef<CTextLabel>::Adopt(new CTextLabel);
  ASSERT_TRUE(l->CreateEx(CWString(u"tip"), RECT{100, 100, 200, 150}, 0, 0, GetFrameStyle(42), nullptr, nullptr, -1,
                          0, 0));
  l->SetDelay(10);
  EXPECT_FALSE(l->IsLabelVisible());
  SetMousePosition(120, 120, 0);
  l->OnTimer(0);
  l->OnTimer(5);
  SetMousePosition(130, 120, 0);
  l->OnTimer(8);  // moved: the delay starts again
  l->OnTimer(15);
  EXPECT_FALSE(l->IsLabelVisible());
  l->OnTimer(19);
  EXPECT_TRUE(l->IsLabelVisible());
  EXPECT_GE(l->GetRect().top, 120) << "placed below the pointer";
  SetMousePosition(300, 300, 0);
  l->OnTimer(20);
  EXPECT_FALSE(l->IsLabelVisible());
}

}  // namespace frame_label_test
