/*
 * Turns plain numbers into pieces of description text: limits, prices, durations, rates, factors
 * and scaled values. The append functions add to the caller's text and put the separator in front
 * of their own piece, so pieces can be chained without a check by the caller. Player settings and
 * game speed come from the describe view, which is read anew on each call.
 */
#include "ingame/describe/value_format.h"

#include <cstdint>

#include "ingame/describe/describe_view.h"

namespace value_format {

// Truncation of a float to a 32-bit integer, held inside the range (the
// plain conversion is undefined outside it).
int32_t TruncateToInt(float x) {
  // Written as a negated comparison so that NaN lands here too and becomes 0.
  if (!(x > -2147483648.0f)) return x != x ? 0 : INT32_MIN;
  if (x >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(x);
}

}  // namespace value_format

bool EndsWithLineBreak(const CWString& text) {
  return !text.IsEmpty() && text[text.GetLength() - 1] == u'\n';
}

void AppendSeparatorIfOpen(CWString& text, const char16_t* separator) {
  if (!text.IsEmpty() && !EndsWithLineBreak(text)) text.Append(separator);
}

void AppendSeparatorIfAny(CWString& text, const char16_t* separator) {
  if (!text.IsEmpty()) text.Append(separator);
}

void RemoveFinalLineBreak(CWString& text) {
  if (EndsWithLineBreak(text)) text.TruncateRight(1);
}

CWString TranslatedText(const char* key) {
  CWString out;
  Translate(out, key);
  return out;
}

void AppendUnitLimitValue(int32_t value, CWString& text, const char* key, const char16_t* separator) {
  const DescribeView view = CurrentDescribeView();
  if (!view.hasLocalPlayer || !view.useUnitLimit || value <= 0) return;
  AppendSeparatorIfOpen(text, separator);
  text.Append(FormatTranslated(key, value));
}

void AppendPriceText(const int32_t price[3], CWString& text, const char16_t* separator) {
  static const char* const kKeys[3] = {"translatePriceCrystal", "translatePriceMetal", "translatePriceWater"};
  for (int i = 0; i < 3; ++i) {
    if (price[i] <= 0) continue;
    AppendSeparatorIfOpen(text, separator);
    text.Append(FormatTranslated(kKeys[i], price[i]));
  }
}

void AppendTimeText(int32_t ticks, CWString& text, const char16_t* separator) {
  if (ticks <= 0) return;
  AppendSeparatorIfAny(text, separator);
  const int32_t tps = CurrentDescribeView().ticksPerSecond;
  // Whole seconds, rounded down: 2700 ticks at 30 per second are 90 seconds, shown as 1 and 30.
  const int32_t seconds = ticks / (tps > 0 ? tps : 30);
  if (seconds < 60) text.Append(FormatTranslated("translateTimeSec", seconds));
  else text.Append(FormatTranslated("translateTimeMinSec", seconds / 60, seconds % 60));
}

void FormatPerSecond(const char* key, int32_t amount, int32_t period, CWString& out) {
  out.Clear();
  if (!key || period <= 0) return;
  const CWString format = TranslatedText(key);
  // Wrapping product, as the value is held in 32 bits.
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(amount) * 30u);
  const float x = static_cast<float>(v) / static_cast<float>(period);
  // 7 per 100 ticks gives 210 / 100 = 2.1, shown as 2; 1 per 20 gives 1.5 and takes the decimal
  // form below.
  if (x >= 2.0f || v % period == 0) {
    out = FormatCheckedText(key, format, value_format::TruncateToInt(x));
    return;
  }
  // Below 0.2 one decimal would lose too much: 1 per 200 ticks is 0.15.
  const CWString decimals = format.Replace(u"%d", x < 0.2f ? u"%.2f" : u"%.1f");
  out = FormatCheckedText(key, decimals, static_cast<double>(x));
}

CWString PercentFactorText(int32_t percent) {
  const double factor = static_cast<double>(static_cast<float>(percent) / 100.0f);
  const char16_t* format = percent % 100 == 0 ? u"%.0f" : percent % 10 == 0 ? u"%.1f" : u"%.2f";
  return FormatWide(format, factor);
}

int32_t ScaleRounded(int32_t value, float factor) {
  if (factor == 1.0f) return value;
  const float x = static_cast<float>(value) * factor;
  const int32_t t = value_format::TruncateToInt(x);
  if (t == INT32_MAX || t == INT32_MIN) return t;
  // 5 × 0.5 = 2.5 truncates to 2, and the rest of 0.5 lifts it to 3; -5 × 0.5 mirrors this to -3.
  if (x > 0.0f) return x - static_cast<float>(t) >= 0.5f ? t + 1 : t;
  return static_cast<float>(t) - x >= 0.5f ? t - 1 : t;
}
