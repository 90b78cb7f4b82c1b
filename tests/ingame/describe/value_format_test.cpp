/*
 * Checks how amounts in descriptions become text: rates per second, rounded scaling, percent
 * factors, and the price, time and unit limit parts. The rate formatter replaces what its target
 * holds, while the Append functions add to it, so their tests also cover what the text held before
 * and where the separator goes. The fixture selects the test language first, which supplies the
 * wording of the expected strings. Unit limits and game speed come from a DescribeView put in
 * force through ScopedView, and the last test swaps in translations whose placeholders do not fit.
 */
#include "ingame/describe/value_format.h"

#include <gtest/gtest.h>

#include "ingame/describe/describe_view.h"
#include "tests/ingame/describe/describe_test_util.h"

using describetest::Narrow;

namespace {

class ValueFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { describetest::UseTestLanguage(); }
};

// The numbers of the formatting rules, one table.
TEST_F(ValueFormatTest, RatesPerSecondPickWholeOrDecimals) {
  struct Case {
    int32_t amount, period;
    const char* expected;
  };
  // The expected rates equal amount * 30 / period: 1 over 20 ticks gives 30 / 20 = 1.5, and 1 over
  // 200 gives 0.15.
  const Case cases[] = {
      {5, 30, "HP +5/s"},      // whole
      {2, 60, "HP +1/s"},      // exact below 2
      {1, 20, "HP +1.5/s"},    // one decimal
      {1, 200, "HP +0.15/s"},  // two decimals below 0.2
      {1, 7, "HP +4/s"},       // 4.29 truncated at 2 or more
  };
  for (const Case& c : cases) {
    // Starting from "old" shows that the formatter replaces the text; an appended rate would fail
    // the comparison.
    CWString out(u"old");
    FormatPerSecond("translateHPRegeneration", c.amount, c.period, out);
    EXPECT_EQ(Narrow(out), c.expected) << c.amount << "/" << c.period;
  }
  CWString out(u"old");
  // The integer division gives 71582788, and 30 times that is 2147483640, yet the text must read
  // 2147483647, the largest int32_t.
  FormatPerSecond("translateHPRegeneration", 0x7FFFFFFF / 30, 1, out);  // near the top of the range
  EXPECT_EQ(Narrow(out), "HP +2147483647/s");
  FormatPerSecond("translateHPRegeneration", 5, 0, out);
  EXPECT_TRUE(out.IsEmpty());
  FormatPerSecond(nullptr, 5, 30, out);
  EXPECT_TRUE(out.IsEmpty());
}

TEST_F(ValueFormatTest, ScalingFactorsAndPercentTexts) {
  // 12.5 becomes 13 and, below, -3.5 becomes -4: halves round away from zero.
  EXPECT_EQ(ScaleRounded(10, 1.25f), 13);
  EXPECT_EQ(ScaleRounded(7, 0.5f), 4);
  EXPECT_EQ(ScaleRounded(33, 0.5f), 17);
  EXPECT_EQ(ScaleRounded(-7, 0.5f), -4);
  EXPECT_EQ(ScaleRounded(2147483647, 1.0f), 2147483647);  // untouched at exactly 1
  EXPECT_EQ(ScaleRounded(2000000000, 1.5f), 2147483647);  // held in range
  EXPECT_EQ(ScaleRounded(-2000000000, 1.5f), -2147483647 - 1);
  EXPECT_EQ(Narrow(PercentFactorText(150)), "1.5");
  EXPECT_EQ(Narrow(PercentFactorText(125)), "1.25");
  EXPECT_EQ(Narrow(PercentFactorText(200)), "2");
  EXPECT_EQ(Narrow(PercentFactorText(50)), "0.5");
}

TEST_F(ValueFormatTest, PricesTimesAndSeparatorRules) {
  DescribeView view;
  view.hasLocalPlayer = true;
  view.useUnitLimit = true;
  describetest::ScopedView scoped(view);

  CWString text;
  // Zero and negative amounts are both left out, so no separator appears either.
  const int32_t none[3] = {0, -5, 0};
  AppendPriceText(none, text, u"\n");
  EXPECT_TRUE(text.IsEmpty());
  const int32_t water[3] = {0, 0, 7};
  AppendPriceText(water, text, u"\n");
  EXPECT_EQ(Narrow(text), "W7");
  const int32_t all[3] = {1, 2, 3};
  text = u"x\n";
  AppendPriceText(all, text, u"\n");  // rule A: no empty line
  EXPECT_EQ(Narrow(text), "x\nC1\nM2\nW3");

  text = u"x\n";
  // 29 ticks at 30 per second are less than a second and show as 0s, while zero ticks further down
  // add nothing.
  AppendTimeText(29, text, u"\n");  // rule B: an empty line follows
  EXPECT_EQ(Narrow(text), "x\n\n0s");
  text.Clear();
  AppendTimeText(1800, text, u"\n");
  EXPECT_EQ(Narrow(text), "1m00s");
  AppendTimeText(0, text, u"\n");
  EXPECT_EQ(Narrow(text), "1m00s");

  view.ticksPerSecond = 50;  // a faster game shows a shorter time
  describetest::ScopedView faster(view);
  text.Clear();
  AppendTimeText(1800, text, u"\n");
  EXPECT_EQ(Narrow(text), "36s");

  text.Clear();
  AppendUnitLimitValue(4, text, "translateEquipmentUnitLimitFormat", u"\n");
  AppendUnitLimitValue(0, text, "translateEquipmentUnitLimitFormat", u"\n");
  EXPECT_EQ(Narrow(text), "part pts 4");
  view.useUnitLimit = false;
  describetest::ScopedView noLimit(view);
  text.Clear();
  AppendUnitLimitValue(4, text, "translateEquipmentUnitLimitFormat", u"\n");
  EXPECT_TRUE(text.IsEmpty());
}

// A language text that does not fit its numbers shows the key and the
// numbers instead of reading arguments that are not there.
TEST_F(ValueFormatTest, MismatchedTranslationsShowTheKey) {
  // Two string placeholders meet a single number here.
  describetest::SetTranslation("translateBadRate", u"%s per %s");
  CWString out;
  FormatPerSecond("translateBadRate", 5, 30, out);
  EXPECT_EQ(Narrow(out), "translateBadRate(5)");
  FormatPerSecond("translateBadRate", 1, 20, out);
  EXPECT_EQ(Narrow(out), "translateBadRate(1.5)");
  describetest::SetTranslation("translatePriceCrystal", u"%n");
  CWString text;
  const int32_t price[3] = {9, 0, 0};
  AppendPriceText(price, text, u"\n");
  EXPECT_EQ(Narrow(text), "translatePriceCrystal(9)");
  describetest::SetTranslation("translatePriceCrystal", u"C%d");
}

}  // namespace
