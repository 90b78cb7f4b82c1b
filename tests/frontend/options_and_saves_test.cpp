// The options pages' slider and port rules and the save list's order and
// filters.
#include <gtest/gtest.h>

#include "frontend/options_screen.h"
#include "frontend/save_load_screen.h"

namespace options_and_saves_test {

TEST(OptionsPages, SliderMappingsClampBothWays) {
  const struct {
    float value;
    int32_t position;
    float back;
  } scroll[] = {{5.0f, 100, 4.0f}, {0.3f, 0, 0.3f}, {0.0f, 0, 0.3f}, {1.3f, 27, 1.299f}};
  for (const auto& c : scroll) {
    EXPECT_EQ(c.position, ScrollToSlider(c.value)) << c.value;
    EXPECT_NEAR(c.back, SliderToScroll(c.position), 1e-3) << c.value;
  }
  EXPECT_EQ(100, SensitivityToSlider(9.0f));
  EXPECT_FLOAT_EQ(4.0f, SliderToSensitivity(100));
  EXPECT_FLOAT_EQ(0.4f, SliderToSensitivity(-5));
  EXPECT_EQ(0, GammaToSlider(0.0f));
  EXPECT_EQ(23, GammaToSlider(1.0f));
  EXPECT_FLOAT_EQ(4.0f, SliderToGamma(100));
}

TEST(OptionsPages, GamePortIsANumberWithinRange) {
  const struct {
    const char16_t* text;
    int32_t port;
  } cases[] = {{u"2300", 2300}, {u"1", 1},         {u"65535", 65535}, {u"0", 17771},
               {u"65536", 17771}, {u"-4", 17771}, {u"abc", 17771},   {u"", 17771}};
  for (const auto& c : cases) EXPECT_EQ(c.port, ParseGamePort(CWString(c.text))) << CWString(c.text).ToNarrow().c_str();
}

std::vector<int32_t> Numbers(const std::vector<SaveListItem>& items) {
  std::vector<int32_t> n;
  for (const SaveListItem& i : items) n.push_back(i.number);
  return n;
}

SaveListItem Item(int32_t number) {
  SaveListItem i;
  i.number = number;
  i.fileName = FormatString("Players\\P\\Skirmish\\%06d.sav", number);
  return i;
}

TEST(SaveList, RingsStartBehindTheirGap) {
  const struct {
    std::vector<int32_t> in;
    std::vector<int32_t> out;
  } cases[] = {
      // Autosave slots 0, 1 and 3 with 2 free: 3, then 0 and 1, after the ordinary saves.
      {{90001, 5, 90003, 90000, 2}, {2, 5, 90003, 90000, 90001}},
      // Quick saves: only 20001 there, slot 0 free.
      {{20001, 1}, {1, 20001}},
      // Both quick slots used: plain order.
      {{20001, 20000}, {20000, 20001}},
  };
  for (const auto& c : cases) {
    std::vector<SaveListItem> items;
    for (int32_t n : c.in) items.push_back(Item(n));
    SortSaveList(&items);
    EXPECT_EQ(c.out, Numbers(items));
  }
}

// The picture keeps its aspect in the area (corrected by the interface's
// vertical / horizontal scale) and is centred along the other axis.
TEST(SaveList, ThePictureFitsItsAreaKeepingItsAspect) {
  const struct {
    RECT area;
    int32_t w, h;
    double r;
    RECT out;
  } cases[] = {
      {{340, 44, 620, 254}, 512, 384, 1.0, {340, 44, 620, 254}},  // same aspect: the whole area
      {{0, 0, 280, 210}, 512, 256, 1.0, {0, 35, 280, 175}},       // wide: full width, centred vertically
      {{0, 0, 280, 210}, 100, 200, 1.0, {87, 0, 192, 210}},       // tall: full height, centred across
      {{0, 0, 280, 210}, 512, 384, 2.0, {70, 0, 210, 210}},       // a taller interface scale narrows it
      {{0, 0, 10, 3}, 1, 2, 1.0, {4, 0, 6, 3}},                   // width 1.5 rounds half away from zero
  };
  for (const auto& c : cases) {
    const RECT got = FitSavePicture(c.area, c.w, c.h, c.r);
    EXPECT_EQ(c.out.left, got.left) << c.w << "x" << c.h << " r " << c.r;
    EXPECT_EQ(c.out.top, got.top) << c.w << "x" << c.h << " r " << c.r;
    EXPECT_EQ(c.out.right, got.right) << c.w << "x" << c.h << " r " << c.r;
    EXPECT_EQ(c.out.bottom, got.bottom) << c.w << "x" << c.h << " r " << c.r;
  }
}

TEST(SaveList, WhichNumbersEachModeLists) {
  const struct {
    int32_t number;
    bool save, endLoad, load;
  } cases[] = {
      {0, true, true, true},          {19999, true, true, true},     {20000, false, true, true},
      {90001, false, true, true},     {99999, false, true, true},    {100000, false, false, false},
      {999999, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.save, IsSaveListedInMode(c.number, 0)) << c.number;
    EXPECT_EQ(c.endLoad, IsSaveListedInMode(c.number, 2)) << c.number;
    EXPECT_EQ(c.load, IsSaveListedInMode(c.number, 3)) << c.number;
    EXPECT_EQ(c.load, IsSaveListedInMode(c.number, 4)) << c.number;
  }
}

// A title read from a save file shows as it was typed: its tags never
// colour, break or picture the list's rows.
TEST(SaveList, RowsShowTheTitlesMarkupLiterally) {
  SaveListItem item;
  item.title = CWString(u"<0xFFFF0000>Red<br><p=x.tga>");
  item.available = 1;
  EXPECT_EQ(std::u16string(SaveListRowText(item).c_str()), u"<<>0xFFFF0000>Red<<>br><<>p=x.tga>");
  item.available = 0;  // the disabled row's format (no language loaded here)
  EXPECT_EQ(std::u16string(SaveListRowText(item).c_str()).find(u"<0xFF"), std::u16string::npos);
}

}  // namespace options_and_saves_test
