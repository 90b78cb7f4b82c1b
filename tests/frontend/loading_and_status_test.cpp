// The loading screen's name fitting and bar, the session status queries and
// the shipped game-type list.
#include <gtest/gtest.h>

#include "frontend/loading_screen.h"
#include "frontend/session_status.h"
#include "frontend/skirmish_lists.h"
#include "net/net_session.h"

namespace loading_and_status_test {

// Ten pixels a character.
int32_t Measure(const CWString& text) { return int32_t(text.GetLength()) * 10; }

// Ten pixels per character makes every width here easy to work out by hand. The cut name is
// checked by its properties, not its exact text: it must fit, end in the suffix and keep at least
// one character of the name.
TEST(LoadingScreen, NamesAreCutWithTheSuffixAndTheBarIsClamped) {
  const CWString dots(u"...");
  // Twelve characters measure 120 of the 200 pixels, so the name comes back whole and without the
  // suffix.
  EXPECT_TRUE(FitLoadingName(CWString(u"Four Corners"), dots, 200, Measure) == CWString(u"Four Corners"));
  // 40 characters in 100 pixels: 70 for the name, five bisection rounds.
  const CWString cut = FitLoadingName(CWString(u"A very long level name that cannot fit!!"), dots, 100, Measure);
  EXPECT_LE(Measure(cut), 100);
  EXPECT_EQ(cut.Right(3), dots);
  EXPECT_GT(cut.GetLength(), 3);
  const struct {
    float progress;
    int32_t percent;
  } bars[] = {{-0.5f, 0}, {0.0f, 0}, {0.499f, 49}, {1.0f, 100}, {3.0f, 100}};
  // The percentage is truncated, not rounded: 0.499 gives 49, where rounding would give 50.
  // Progress below 0 or above 1 is held to 0 and 100.
  for (const auto& b : bars) EXPECT_EQ(b.percent, LoadingPercent(b.progress)) << b.progress;
}

TEST(SessionStatus, MaskedBitsAndSlotsOutsideTheTable) {
  CNetSession session;
  EXPECT_EQ(0u, IsSessionPlaying(session));
  session.m_flags = NET_GAME_RUNNING | NET_HOST;
  EXPECT_EQ(uint32_t(NET_GAME_RUNNING), IsSessionPlaying(session)) << "the masked bit, not 1";
  // With all bits set, only the active bit may come back. Slot 7 is the last one in range, so -1
  // and 8 below test just outside both ends.
  session.m_slots[7].flags = 0xFFFFFFFFu;
  EXPECT_EQ(uint32_t(SLOT_ACTIVE), IsNetSlotConnected(session, 7));
  EXPECT_EQ(0u, IsNetSlotConnected(session, 0));
  EXPECT_EQ(0u, IsNetSlotConnected(session, -1));
  EXPECT_EQ(0u, IsNetSlotConnected(session, 8));
}

TEST(SkirmishLists, ShippedGameTypeLines) {
  const std::string text =
      "// the game types that come with the game\n"
      "\t 58f88dd5-02ba-4f85-bee9-c711af123a50 \r\n"
      "\n"
      "  // indented: parsed, not a GUID\n"
      "not a guid\n"
      "00000000-0000-0000-0000-000000000000\n"
      "11111111-2222-3333-4444-555555555555";
  // Two of the seven lines survive: the one wrapped in blanks and a carriage return, and the last
  // one, which has no line break after it.
  const std::vector<GUID> guids = ParseGameScriptGuids(text);
  // An assertion that ends the test, because the lines below index both entries.
  ASSERT_EQ(2u, guids.size());
  EXPECT_EQ(0x58f88dd5u, guids[0].Data1);
  EXPECT_EQ(0x4f85, guids[0].Data3);
  EXPECT_EQ(0x11111111u, guids[1].Data1);
  EXPECT_EQ(0x55, guids[1].Data4[7]);
}

TEST(SkirmishLists, SortOrders) {
  // Case is ignored: by plain character codes "Beta" would sort before "alpha".
  EXPECT_TRUE(DisplayNameLess(CWString(u"alpha"), CWString(u"Beta")));
  EXPECT_FALSE(DisplayNameLess(CWString(u"Beta"), CWString(u"alpha")));
  EXPECT_TRUE(FileNameLess(CString("Scripts\\A.zco"), CString("scripts\\b.zco")));
  // Names that differ only in case count as equal, so neither is less than the other.
  EXPECT_FALSE(FileNameLess(CString("X"), CString("x")));
}

}  // namespace loading_and_status_test

#include "frontend/intro.h"

namespace loading_and_status_test {

// With 1000, 3000 and 1000 the picture is opaque from 1000 until 4000 and over at 5000, which -1
// reports. Halfway through either fade the alpha is 127.5, cut to 127.
TEST(Intro, PictureFadesInStaysAndFadesOut) {
  const struct {
    int64_t t;
    int32_t fadeIn, show, fadeOut, alpha;
  } cases[] = {
      {0, 1000, 3000, 1000, 0},     {500, 1000, 3000, 1000, 127}, {1000, 1000, 3000, 1000, 255},
      {3999, 1000, 3000, 1000, 255}, {4500, 1000, 3000, 1000, 127}, {5000, 1000, 3000, 1000, -1},
      {0, 0, 3000, 1000, 255},  // no fade-in: opaque from the first step
  };
  for (const auto& c : cases) EXPECT_EQ(c.alpha, IntroPictureAlpha(c.t, c.fadeIn, c.show, c.fadeOut)) << c.t;
}

}  // namespace loading_and_status_test

#include "ui/scheme.h"

namespace loading_and_status_test {

// The item's own value wins over the general one; a missing or unreadable
// value takes the default (1, 3, 1 seconds); fractions of a millisecond go.
TEST(Intro, PictureTimingsFromTheScheme) {
  SchemeDesc desc;
  desc.sections = {{"IntroTexture2FadeIn", {"0"}},
                   {"IntroTextureFadeIn", {"0.25"}},
                   {"IntroTextureTime", {"2.5005"}},
                   {"IntroTexture2Time", {"seven"}},
                   {"IntroTexture0FadeOut", {"4"}}};
  std::vector<uint8_t> bytes;
  EncodeInterfaceScheme(desc, &bytes);
  ASSERT_EQ(LoadInterfaceSchemeData(bytes.data(), bytes.size()), 1);
  // Picture 0 has only its own fade-out, so 4 gives 4000 and the rest is general. Picture 2's own
  // 0 beats the general 0.25, while its unreadable "seven" falls back to the general 2.5005,
  // giving 2500, not to 3000. Picture 5 has nothing of its own, and with no general fade-out it
  // gets 1000.
  const struct {
    int32_t number, fadeIn, show, fadeOut;
  } cases[] = {{0, 250, 2500, 4000}, {2, 0, 2500, 1000}, {5, 250, 2500, 1000}};
  for (const auto& c : cases) {
    // Starting from -1 exposes an output that was never written.
    int32_t fadeIn = -1, show = -1, fadeOut = -1;
    ReadIntroTimings(c.number, &fadeIn, &show, &fadeOut);
    EXPECT_EQ(fadeIn, c.fadeIn) << c.number;
    EXPECT_EQ(show, c.show) << c.number;
    EXPECT_EQ(fadeOut, c.fadeOut) << c.number;
  }
  // The loaded scheme is shared state. With it gone, the same call must yield the built-in
  // defaults.
  UnloadInterfaceScheme();
  int32_t fadeIn = -1, show = -1, fadeOut = -1;
  ReadIntroTimings(0, &fadeIn, &show, &fadeOut);
  EXPECT_EQ(fadeIn, 1000);
  EXPECT_EQ(show, 3000);
  EXPECT_EQ(fadeOut, 1000);
}

}  // namespace loading_and_status_test

#include "frontend/main_menu.h"

namespace loading_and_status_test {

// A scheme without the notice's record lends it the network page's frame
// and the main menu's button styles; a scheme with one keeps its own.
TEST(NetworkNotice, BorrowsStylesOnlyWithoutItsOwnRecord) {
  for (const bool own : {false, true}) {
    SchemeDesc desc;
    SchemeDialog wizard, menu;
    wizard.id = 106, wizard.style = 7;
    menu.id = 103, menu.style = 3;
    // Each override is a control, its style and its x and y; the 4, 4 is there to show that
    // positions stay behind.
    menu.overrides = {{1000, 12, 4, 4}, {1007, 11, 0, 0}};
    desc.dialogs = {menu, wizard};
    if (own) {
      SchemeDialog notice;
      notice.id = 15621, notice.style = 2;
      desc.dialogs.push_back(notice);
    }
    std::vector<uint8_t> bytes;
    EncodeInterfaceScheme(desc, &bytes);
    ASSERT_EQ(LoadInterfaceSchemeData(bytes.data(), bytes.size()), 1);
    // Only making and releasing the page stands between the load and the checks, so the borrowed
    // styles must outlive the page.
    auto* page = new CNetworkInfoScreen;
    page->Release();
    int32_t style = -1, x = -1, y = -1;
    EXPECT_EQ(GetDialogFrameStyle(15621), own ? 2 : 7);
    EXPECT_EQ(GetControlOverride(15621, 1007, &style, &x, &y), own ? 0 : 1);
    if (!own) {
      EXPECT_EQ(style, 11);
      EXPECT_EQ(GetControlOverride(15621, 1000, &style, &x, &y), 1);
      EXPECT_EQ(style, 12);
      EXPECT_EQ(x, 0) << "positions are not borrowed";
      // The menu has no override for this control, so there is none to borrow.
      EXPECT_EQ(GetControlOverride(15621, 1469, &style, &x, &y), 0);
    }
    // The next round loads a different scheme and must not see styles borrowed in this one.
    UnloadInterfaceScheme();
  }
}

}  // namespace loading_and_status_test
