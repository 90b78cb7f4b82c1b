// Small pieces shared by every description text: counted values, prices in
// the three resources, durations, rates per second, percentage factors and
// scaled values. Texts are built line by line; every line ends with "\n".
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/language.h"

// Separator rule A: the separator only when the text is not empty and does
// not already end with a line break.
void AppendSeparatorIfOpen(CWString& text, const char16_t* separator);
// Separator rule B: the separator whenever the text is not empty.
void AppendSeparatorIfAny(CWString& text, const char16_t* separator);
// Removes one final line break.
void RemoveFinalLineBreak(CWString& text);
bool EndsWithLineBreak(const CWString& text);

// One unit-limit line: key filled with value, when the local player uses the
// unit limit and the value is above 0 (separator by rule A).
void AppendUnitLimitValue(int32_t value, CWString& text, const char* key, const char16_t* separator);
// One line per resource (crystal, metal, water) whose amount is above 0.
void AppendPriceText(const int32_t price[3], CWString& text, const char16_t* separator);
// A duration in ticks at the game's current speed (separator by rule B);
// nothing for 0 ticks or fewer.
void AppendTimeText(int32_t ticks, CWString& text, const char16_t* separator);
// out = the key's rate text for amount per period ticks at 30 ticks per
// second: a whole number at 2 or more or when exact, else one or two
// decimals. Empty for a null key or a period of 0 or below.
void FormatPerSecond(const char* key, int32_t amount, int32_t period, CWString& out);
// A percentage as a factor: 150 "1.5", 125 "1.25", 200 "2".
CWString PercentFactorText(int32_t percent);
// v × factor rounded half away from zero; v itself for a factor of exactly 1.
// A product outside the 32-bit range is held at its ends.
int32_t ScaleRounded(int32_t value, float factor);

// The checked filling of an already translated format: when the format does
// not fit the arguments it shows as "key(arg, ...)". For formats changed
// after translation; FormatTranslated does the same for plain keys.
template <class First, class... Rest>
CWString FormatCheckedText(const char* key, const CWString& format, First first, Rest... rest) {
  using namespace language_format;
  constexpr int kCount = 1 + int(sizeof...(Rest));
  const FormatArgKind kinds[kCount] = {KindOf<First>(), KindOf<Rest>()...};
  if (FormatFitsArgs(format.c_str(), kinds, kCount)) return FormatWide(format.c_str(), first, rest...);
  std::u16string literal;
  AppendText(literal, key);
  literal += u'(';
  Append(literal, first);
  ((literal += u", ", Append(literal, rest)), ...);
  literal += u')';
  return CWString(literal.c_str());
}

// The translation of a key without arguments.
CWString TranslatedText(const char* key);
