// The scheme file: text and binary round trip, damaged input, and what a
// loaded scheme gives its users (holes, fixed sizes, piece scaling, variant
// fallback, sections, dialog records, name switching).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/ui/ui_element_support.h"
#include "tests/ui/ui_scheme_support.h"
#include "ui/control_services.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace scheme_test {

// Shared by the round trip, damage and section tests below. The dialog record has to stay last and
// keep two overrides, because DamagedBinaryIsRefused finds its fields by their distance from the
// end of the encoded file. Control 7 is listed before 5 so that the writer's sorting shows.
const char kText[] =
    "reference 640 480\n"
    "scale 1.5 1\n"
    "defaultflags 0x00000010\n"
    "texture \"Interface\\\\a.tga\"\n"
    "sound \"click\"\n"
    "font \"DejaVu Sans\" 13 400 0 1 -1 0xFFFFFFFF 0xFF000000\n"
    "style 0 0x00000000 1 0.5\n"
    "  variant 0\n"
    "    props 0x00000000 0xFFFFFFFF 0x00000001 0xFF00FF00 0xFFFFFFFF\n"
    "    piece 0 0 8 8 56 56\n"
    "    piece 3 0 0 8 8 56\n"
    "  variant 16\n"
    "    colour 0x80FFFFFF\n"
    "    effect \"fx.prt\"\n"
    "section \"messageBox\"\n"
    "  line \"a \\\"quoted\\\" line\"\n"
    "dialog 106 21 1 0 1 0\n"
    "  override 7 3 2 -2\n"
    "  override 5 6 0 0\n";

TEST(Scheme, TextAndBinaryFormsRoundTrip) {
  SchemeDesc d;
  std::string error;
  ASSERT_TRUE(ParseSchemeText(kText, &d, &error)) << error;
  std::vector<uint8_t> bytes;
  EncodeInterfaceScheme(d, &bytes);
  SchemeDesc back;
  ASSERT_TRUE(DecodeInterfaceScheme(bytes.data(), bytes.size(), &back, &error)) << error;
  const std::string text = SchemeToText(back);
  SchemeDesc again;
  ASSERT_TRUE(ParseSchemeText(text, &again, &error)) << error;
  std::vector<uint8_t> bytes2;
  EncodeInterfaceScheme(again, &bytes2);
  // Equal bytes cannot reveal a value that the first parse already lost, so the checks below
  // compare a few values with kText itself.
  EXPECT_EQ(bytes, bytes2);
  EXPECT_EQ(back.scaleX, 1.5f);
  EXPECT_EQ(back.fonts[0].shadowY, -1);
  EXPECT_EQ(back.sections[0].lines[0], "a \"quoted\" line");
  // The writer stores overrides in ascending control id.
  ASSERT_EQ(back.dialogs[0].overrides.size(), 2u);
  EXPECT_EQ(back.dialogs[0].overrides[0].control, 5);
  // Index 1 is the place in the list, not the variant's number, which is 16 in kText.
  EXPECT_EQ(back.styles[0].variants[1].effect, "fx.prt");
}

// The second and third cases hold as many numbers as the valid pieces in kText. One is refused
// because no variant is open, the other although its variant is there.
TEST(Scheme, BadTextIsReportedWithItsLine) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"variant 0\n", "line 1"},
      {"style 0 0 1 0\n  piece 0 0 0 0 0 0\n", "line 2"},
      {"style 0 0 1 0\nvariant 0\npiece 9 0 0 0 0 0\n", "line 3"},
      {"font \"x\" 1 2\n", "line 1"},
      {"texture \"unclosed\n", "line 1"},
      {"bogus 1\n", "line 1"},
  };
  for (const auto& c : cases) {
    SchemeDesc d;
    std::string error;
    EXPECT_FALSE(ParseSchemeText(c.text, &d, &error)) << c.text;
    // rfind with position 0 is a prefix test: the message has to begin with the line, not merely
    // contain it.
    EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " -> " << error;
  }
}

TEST(Scheme, DamagedBinaryIsRefused) {
  SchemeDesc d;
  std::string error;
  ASSERT_TRUE(ParseSchemeText(kText, &d, &error));
  std::vector<uint8_t> good;
  EncodeInterfaceScheme(d, &good);
  // Every cut of the file fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    // Lengths run from 0, the empty input, to one byte short of the whole file. A fresh output for
    // each cut keeps results from mixing.
    SchemeDesc out;
    EXPECT_FALSE(DecodeInterfaceScheme(good.data(), n, &out, &error)) << n;
  }
  // Counts that the remaining data cannot hold.
  auto patched = [&](size_t fromEnd, uint32_t value) {
    // Patches a copy, so that each case carries exactly one damaged field.
    std::vector<uint8_t> b = good;
    const size_t at = b.size() - fromEnd;
    // Stores the value low byte first, so 0x10000000 becomes 00 00 00 10.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
    return b;
  };
  // Layout of the tail: dialog count, id, style, 4 switches, override count, 2 x 16 bytes.
  const size_t dialogCount = 4 + 24 + 4 + 32, overrideCount = 4 + 32;
  // The dialog count lies 64 bytes before the end and the override count 36. Their true values are
  // 1 and 2, so 2 and 3 each ask for one record too many. 0x10000000 overrides of 16 bytes make
  // 2^32, which is 0 in 32 bits, so a size check done in 32-bit arithmetic would let that count
  // through.
  for (auto bad : {patched(dialogCount, 0xFFFFFFFFu), patched(dialogCount, 2), patched(overrideCount, 0x10000000u),
                   patched(overrideCount, 3)}) {
    SchemeDesc out;
    EXPECT_FALSE(DecodeInterfaceScheme(bad.data(), bad.size(), &out, &error));
  }
  // A section line whose length runs past the end.
  SchemeDesc big = d;
  // Without dialogs the section's line is followed only by the dialog count, which makes its
  // length field easy to find from the end.
  big.dialogs.clear();
  std::vector<uint8_t> b;
  EncodeInterfaceScheme(big, &b);
  const size_t lineLength = 4 + 4 + std::string("a \"quoted\" line").size();
  // The text has 15 characters, so its length field starts 4 + 15 + 4 = 23 bytes before the end.
  // The low byte turns 15 into 255 while only 19 bytes follow.
  b[b.size() - lineLength] = 0xFF;
  SchemeDesc out;
  EXPECT_FALSE(DecodeInterfaceScheme(b.data(), b.size(), &out, &error));
  // A scheme the loader refuses keeps nothing usable and reports failure.
  EXPECT_EQ(LoadInterfaceSchemeData(good.data(), good.size() - 1), 0);
}

// Flips three bits in each of 3000 copies and feeds them to the decoder, then to the loader if
// they qualify. No single result is checked; a fault would show as a crash.
TEST(Scheme, FlippedBytesNeverBreakTheReaderOrTheLoader) {
  SchemeDesc d;
  std::string error;
  ASSERT_TRUE(ParseSchemeText(kText, &d, &error));
  d.fonts.clear();  // no rasterising: the loader runs on every decoded mutation
  d.textures.clear();
  std::vector<uint8_t> good;
  EncodeInterfaceScheme(d, &good);
  InitInterface(640, 480);
  // A fixed seed gives the same mutations on every run, so a failure can be repeated.
  uint32_t seed = 99;
  int32_t loaded = 0;
  for (int n = 0; n < 3000; ++n) {
    std::vector<uint8_t> b = good;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1664525u + 1013904223u;
      // The byte comes from bits 8 and up of the seed and the bit from bits 4 to 6, since the
      // lowest bits of such a generator repeat quickly. Two flips may hit the same bit and cancel
      // out.
      b[(seed >> 8) % b.size()] ^= uint8_t(1u << ((seed >> 4) & 7));
    }
    SchemeDesc out;
    // A flipped count can bring a font or texture back, so clearing the lists above is not enough
    // and the decoded result is checked too.
    if (DecodeInterfaceScheme(b.data(), b.size(), &out, &error) && out.fonts.empty() && out.textures.empty())
      loaded += LoadInterfaceSchemeData(b.data(), b.size());
    // Runs after every round, loaded or not, so that no round starts with the scheme of the one
    // before.
    UnloadInterfaceScheme();
  }
  // Keeps the test from passing without the loader ever having accepted a mutation.
  EXPECT_GT(loaded, 0);
}

// The loaded scheme and the interface scale are global, so TearDown resets both for whichever test
// runs next.
class SchemeLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterface(640, 480);
  }
  void TearDown() override {
    UnloadInterfaceScheme();
    SetInterfaceScale(1, 1);
  }
};

TEST_F(SchemeLoad, StylesHolesFixedSizesAndScaling) {
  SchemeDesc d;
  d.textures.push_back("Interface\\frame.dds");
  auto style = [](uint16_t n, uint32_t flags, float scale, float seconds) {
    SchemeStyle s;
    s.number = n;
    s.flags = flags;
    s.scale = scale;
    s.animationSeconds = seconds;
    s.variants.push_back(uitest::FrameVariant(0, -1, 0));
    return s;
  };
  // Borders 4 + 4, centre 100 wide.
  SchemeStyle fixed = style(10, 0x1, 1, 0.5f);
  // With flag 0x1 the style takes its width from its pieces: centre 100 plus borders 4 and 4 gives
  // the 108 expected below.
  fixed.variants[0].pieces[0] = uitest::Piece(0, 0, 0, 100, 20);
  fixed.variants[0].pieces[3] = uitest::Piece(0, 0, 0, 4, 20);
  fixed.variants[0].pieces[4] = uitest::Piece(0, 0, 0, 4, 20);
  SchemeStyle free = fixed;
  // Same pieces without flag 0x1: the width stays open and fixedWidth holds the borders as a
  // negative sum, -(4 + 4) = -8.
  free.number = 11;
  free.flags = 0;
  free.animationSeconds = -1;
  SchemeStyle scaled = style(12, 0, 1.5f, 0);
  // Areas 3..13 here and 5..15 in variant 16 are both 10 wide, and 10 x 1.5 = 15 must come out for
  // both despite the different left edges.
  scaled.variants[0].pieces[1] = uitest::Piece(0, 3, 0, 13, 8);
  SchemeVariant other = scaled.variants[0];
  other.number = 16;
  other.pieces[1] = uitest::Piece(0, 5, 0, 15, 8);
  other.properties.clear();
  scaled.variants.push_back(other);
  SchemeStyle screen = style(40, 0x100, 1, 0);
  screen.variants[0].pieces[1] = uitest::Piece(0, 0, 0, 10, 8);
  SchemeStyle noZero = style(13, 0, 1, 0);
  noZero.variants[0].number = 3;
  d.styles = {fixed, free, scaled, noZero, screen};
  ASSERT_TRUE(uitest::LoadScheme(d));
  // The screen is 640 wide, the reference 640: scale 1 until set below.
  ASSERT_EQ(GetFrameStyleCount(), 41);
  // The table is indexed by style number and reaches up to the highest one, 40, hence 41 entries;
  // numbers nobody defined, such as 20, are null.
  EXPECT_EQ(GetFrameStyle(20), nullptr);
  EXPECT_EQ(GetFrameStyle(13), nullptr) << "a style without variant 0 is dropped";
  const CFrameStyle* f = GetFrameStyle(10);
  EXPECT_EQ(f->fixedWidth, 108);
  // The description sets only flag 0x1; bit 0x4 is added during loading.
  EXPECT_TRUE(f->flags & 0x4);
  // Half a second becomes 15 steps, or 30 a second, while the negative time of style 11 stays -1.
  EXPECT_EQ(f->animationLength, 15);
  EXPECT_EQ(GetFrameStyle(11)->fixedWidth, -8);
  EXPECT_EQ(GetFrameStyle(11)->animationLength, -1);
  const CFrameStyle* s = GetFrameStyle(12);
  RECT p = s->GetPiece(0, 1);
  EXPECT_EQ(p.right - p.left, 15);
  RECT q = s->GetPiece(16, 1);
  EXPECT_EQ(q.right - q.left, 15) << "equal area widths give equal piece widths";
  EXPECT_EQ(GetTextStyle(s, 16), nullptr) << "an empty property list has no font";
  EXPECT_EQ(s->GetPiece(7, 1).right, p.right) << "a state without a variant uses variant 0";
  // Edge pieces scaled with the interface: a 1024-wide screen on a 640 reference gives 1.6.
  InitInterface(1024, 768);
  ASSERT_TRUE(uitest::LoadScheme(d));
  // Style 40 carries flag 0x100 and its piece is 10 wide, so 10 x 1.6 = 16. The style is looked up
  // anew after the reload.
  RECT e = GetFrameStyle(40)->GetPiece(0, 1);
  EXPECT_EQ(e.right - e.left, 16);
}

// W = layout width x effect width x scale / the effect's reference width;
// H = layout height x effect height x scale / (its reference width x 3 / 4).
TEST_F(SchemeLoad, EffectFramesAreSizedByTheEffectsOwnReferenceWidth) {
  uitest::FileIndexScope index;
  const struct {
    const char* file;
    // The second to fourth values are the effect's width, height and reference width.
    int32_t values[4];
    // For wide.prt, 640 x 100 / 800 = 80 and 480 x 60 / 600 = 48. For zero.prt the reference
    // becomes 1, so the width is 640 x 2 = 1280; 1 x 3 / 4 is 0 in whole numbers and also counts
    // as 1, so the height is 480 x 3 = 1440.
    int32_t width, height;
  } cases[] = {
      {"wide.prt", {1, 100, 60, 800}, 80, 48},
      {"same.prt", {1, 100, 60, 640}, 100, 60},
      {"zero.prt", {1, 2, 3, 0}, 1280, 1440},  // a reference of 0 counts as 1
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> body;
    for (int32_t v : c.values)
      for (int k = 0; k < 4; ++k) body.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    ztest::WriteFile(std::string("game/Effects/") + c.file, body);
  }
  // The files were written after the index scope was opened, so the index is rebuilt before the
  // scheme looks for them.
  uitest::FileIndexScope::Reindex();
  SchemeDesc d;
  d.textures.push_back("Interface\\frame.dds");
  for (size_t i = 0; i < 3; ++i) {
    SchemeStyle st;
    st.number = uint16_t(30 + i);
    st.variants.push_back(uitest::FrameVariant(0, -1, 0));
    st.variants[0].effect = std::string("Effects\\") + cases[i].file;
    d.styles.push_back(st);
  }
  ASSERT_TRUE(uitest::LoadScheme(d));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].file);
    const CFrameStyle* f = GetFrameStyle(int32_t(30 + i));
    ASSERT_NE(f, nullptr);
    const RECT p = f->GetPiece(0, 0);
    EXPECT_EQ(p.right - p.left, cases[i].width);
    EXPECT_EQ(p.bottom - p.top, cases[i].height);
    // The test sets no flags on these styles; the three bits come from loading a variant with an
    // effect.
    EXPECT_EQ(f->flags & 0x203, 0x203u);
  }
}

// What an element asks of the frame effects, one line a call.
std::vector<std::string> g_effectCalls;
// Only its address matters: it serves as the effect handle, and the callbacks log a question mark
// when they get another pointer.
int g_effectToken;

// A variant naming an effect gets no frame sprites: its effect starts at
// piece 0's centre, draws layers 0..7 in the frame colour with the frame and
// layer 8 after the children, moves with the element and goes with its layer.
TEST_F(SchemeLoad, AnEffectFrameStartsDrawsMovesAndReleasesItsEffect) {
  uitest::FileIndexScope index;
  std::vector<uint8_t> body;
  // With a reference width of 640 the effect keeps its own size, 64 x 32, the size of the
  // rectangle used below.
  for (int32_t v : {1, 64, 32, 640})
    for (int k = 0; k < 4; ++k) body.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  ztest::WriteFile("game/Effects/glow.prt", body);
  uitest::FileIndexScope::Reindex();
  SchemeDesc d;
  d.textures.push_back("Interface\\frame.dds");
  SchemeStyle st;
  st.number = 30;
  st.variants.push_back(uitest::FrameVariant(0, -1, 0));
  st.variants[0].effect = "Effects\\glow.prt";
  st.variants[0].frameColour = 0xFF204060;
  d.styles.push_back(st);
  ASSERT_TRUE(uitest::LoadScheme(d));
  InstallInterfaceDrawing();
  g_effectCalls.clear();
  InterfaceControlServices s{};
  s.startFrameEffect = [](const char* name, int32_t x, int32_t y, int32_t ready) -> void* {
    g_effectCalls.push_back(std::string("start ") + name + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                            std::to_string(ready));
    return &g_effectToken;
  };
  // Steps are left out of the log, so the expected list does not depend on how often the effect is
  // advanced.
  s.stepFrameEffect = [](void*, uint32_t) {};
  s.drawFrameEffect = [](void* e, int32_t lowest, int32_t highest, uint32_t colour) {
    char line[64];
    std::snprintf(line, sizeof line, "draw %d..%d %08X%s", lowest, highest, colour, e == &g_effectToken ? "" : " ?");
    g_effectCalls.push_back(line);
  };
  s.moveFrameEffect = [](void*, int32_t dx, int32_t dy) {
    g_effectCalls.push_back("move " + std::to_string(dx) + " " + std::to_string(dy));
  };
  s.releaseFrameEffect = [](void* e) { g_effectCalls.push_back(e == &g_effectToken ? "release" : "release ?"); };
  SetInterfaceControlServices(s);
  {
    // The inner block ends the box's life before the log is compared; otherwise "release" would
    // still be missing.
    auto box = UiRef<uitest::TextBox>::Adopt(new uitest::TextBox);
    // The centre is (100 + 164) / 2 = 132 and (50 + 82) / 2 = 66, the start position expected in
    // the log.
    ASSERT_TRUE(box->SetRect(RECT{100, 50, 164, 82}, GetFrameStyle(30)));
    CElementLayer* layer = box->Build(u"", 0);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->frameSprites.empty());
    EXPECT_EQ(layer->effect, &g_effectToken);
    box->Draw();
    box->MoveBy(5, 7);
  }
  const std::vector<std::string> expected = {"start Effects\\glow.prt 132 66 0", "draw 0..7 FF204060",
                                             "draw 8..8 FF204060", "move 5 7", "release"};
  // Comparing the whole list also catches surplus calls and a wrong order.
  EXPECT_EQ(g_effectCalls, expected);
  // Both tables are global and would otherwise keep logging effects in later tests.
  SetInterfaceControlServices(InterfaceControlServices{});
  SetElementLayerDrawing(ElementLayerDrawing{});
}

TEST_F(SchemeLoad, SectionsDialogRecordsAndTheSchemeName) {
  SchemeDesc d;
  std::string error;
  ASSERT_TRUE(ParseSchemeText(kText, &d, &error));
  // Leaves out what this test does not need: the font, the properties that go with it, and fx.prt,
  // a file it never writes.
  d.fonts.clear();
  d.styles[0].variants[0].properties.clear();
  d.styles[0].variants[1].effect.clear();
  std::vector<uint8_t> bytes;
  EncodeInterfaceScheme(d, &bytes);
  ztest::WriteFile("Interface/Test.dat", bytes);
  ASSERT_TRUE(SetInterfaceScheme("Interface\\Test.dat"));
  EXPECT_STREQ(GetInterfaceSchemeName(), "Interface\\Test.dat");
  CString line;
  // Section names match regardless of case: kText has "messageBox".
  EXPECT_TRUE(GetSchemeSectionFirstLine("MESSAGEBOX", &line));
  EXPECT_STREQ(line.c_str(), "a \"quoted\" line");
  EXPECT_FALSE(GetSchemeSectionFirstLine("none", &line));
  int32_t style = 0, x = 0, y = 0;
  EXPECT_EQ(GetDialogFrameStyle(106), 21);
  EXPECT_EQ(GetDialogFrameStyle(107), -1);
  EXPECT_TRUE(GetControlOverride(106, 7, &style, &x, &y));
  EXPECT_EQ(style, 3);
  EXPECT_EQ(y, -2);
  EXPECT_FALSE(GetControlOverride(106, 6, &style, &x, &y));
  AddControlOverride(106, 6, 9);
  EXPECT_TRUE(GetControlOverride(106, 6, &style, &x, &y));
  EXPECT_EQ(style, 9);
  AddDialogRecord(15621, GetDialogFrameStyle(106));
  EXPECT_EQ(GetDialogFrameStyle(15621), 21);
  EXPECT_EQ(GetDialogShadeOn(106), 1);

  // The same name again changes nothing, windows stay; another name closes them.
  auto* w = new CInterfaceWindow;
  ASSERT_TRUE(w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, RECT{0, 0, 100, 100}, GetFrameStyle(0)));
  ASSERT_TRUE(w->Open(InterfaceDefaultCallback, 0, 0, 0));
  EXPECT_TRUE(SetInterfaceScheme("Interface\\Test.dat"));
  EXPECT_EQ(GetInterfaceWindowCount(), 1);
  // A failed switch does not fall back to the previous scheme: by then its windows are closed, its
  // styles are gone and the name is empty.
  EXPECT_FALSE(SetInterfaceScheme("Interface\\Missing.dat"));
  EXPECT_EQ(GetInterfaceWindowCount(), 0);
  EXPECT_EQ(GetFrameStyle(0), nullptr);
  EXPECT_STREQ(GetInterfaceSchemeName(), "");
  // Closing the window did not drop the reference the test got from new, so it is released here.
  w->Release();
}

}  // namespace scheme_test
