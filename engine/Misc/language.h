// Language tables: ".lan" files in the folder "Language" map translation keys
// to wide texts. One variant per base name is read ("Units.GER.lan" against
// "Units.ENG.lan"), chosen by the key "translateLanguageID" of the plain
// files. A key the table lacks shows as the key itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/text_format.h"

// File layout: tag "LAN\0", 32-bit kind, then the body (kind 3) or a 32-bit
// length n and n scrambled bytes holding the body (kinds 257 and 514). Body:
// entry count, entries (key as 32-bit length + bytes, text as 32-bit length
// in UTF-16 units + units), alias count, aliases (key, target key).
constexpr uint32_t LANGUAGE_FILE_TAG = 0x004E414Cu;
enum {
  LANGUAGE_KIND_PLAIN = 3,
  LANGUAGE_KIND_SCRAMBLED = 257,
  LANGUAGE_KIND_SCRAMBLED_2 = 514,
};

// Reads every language file into a fresh table and installs TranslateKey as
// the translate callback; 1 when at least one file was read.
int LoadLanguage();
// Reads the language files that appeared since the last load.
void LoadNewLanguageFiles();

// 1 and the text when the key is in the table, else 0 and the key as text.
int TranslateKey(CWString& out, const char* key);
// The key as text; 1.
int TranslateKeyDefault(CWString& out, const char* key);
int HasTranslation(const char* key);

// Names of the language files read so far, in reading order.
const std::vector<CString>& GetLoadedLanguageFiles();

// Scrambles or unscrambles (the same operation) a body of the given kind.
void ScrambleLanguageBody(uint32_t kind, uint8_t* bytes, uint32_t n);

// Writer of the format, for the language-file tool and test fixtures: the
// whole file of the given kind.
struct LanguageEntry {
  CString key;
  CWString text;
};
struct LanguageAlias {
  CString key;
  CString target;
};
std::vector<uint8_t> BuildLanguageFile(uint32_t kind, const std::vector<LanguageEntry>& entries,
                                       const std::vector<LanguageAlias>& aliases);

// Reads one file's bytes into the table. A file with a wrong tag or kind, or
// whose counts or lengths run past its data, is skipped whole: result 0.
int ReadLanguageFile(const uint8_t* data, size_t size);

// From language-variant names sorted without regard to case, the one name per
// base name to read: the one whose language part is the current code, else
// an empty part, else any but "ENG", else "ENG"; the earliest wins a tie.
// Without a code every name is chosen.
std::vector<CString> ChooseLanguageVariants(const std::vector<CString>& sortedVariants, const char* languageCode);

// The translated text of key used as a wide format for the arguments, once
// the text is checked against the arguments' kinds; a text that does not fit
// them (a damaged or mistaken language file) shows as "key(arg, arg...)".
// Wherever this header is seen it takes the place of the unchecked variadic
// form for calls with arguments.
namespace language_format {
template <class T>
constexpr FormatArgKind KindOf() {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) return FormatArgKind::Text;
  else if constexpr (std::is_same_v<U, char16_t*> || std::is_same_v<U, const char16_t*>)
    return FormatArgKind::WideText;
  else if constexpr (std::is_pointer_v<U>) return FormatArgKind::Pointer;
  else if constexpr (std::is_floating_point_v<U>) return FormatArgKind::Double;
  else if constexpr (std::is_enum_v<U>) return FormatArgKind::Int;
  else {
    static_assert(std::is_integral_v<U> && sizeof(U) <= 8, "a format argument is a number, a text or a pointer");
    return sizeof(U) <= 4 ? FormatArgKind::Int : FormatArgKind::Int64;
  }
}
// Pieces of the literal fallback.
void AppendText(std::u16string& out, const char* text);
void AppendText(std::u16string& out, const char16_t* text);
void AppendSigned(std::u16string& out, long long value);
void AppendUnsigned(std::u16string& out, unsigned long long value);
void AppendDouble(std::u16string& out, double value);
void AppendPointer(std::u16string& out, const void* value);
template <class T>
void Append(std::u16string& out, T value) {
  using U = std::decay_t<T>;
  constexpr FormatArgKind kind = KindOf<U>();
  if constexpr (kind == FormatArgKind::Text || kind == FormatArgKind::WideText) AppendText(out, value);
  else if constexpr (kind == FormatArgKind::Pointer) AppendPointer(out, value);
  else if constexpr (kind == FormatArgKind::Double) AppendDouble(out, double(value));
  else if constexpr (std::is_enum_v<U>) AppendSigned(out, static_cast<long long>(value));
  else if constexpr (std::is_signed_v<U>) AppendSigned(out, value);
  else AppendUnsigned(out, value);
}
}  // namespace language_format

template <class First, class... Rest>
CWString FormatTranslated(const char* key, First first, Rest... rest) {
  using namespace language_format;
  constexpr int kCount = 1 + int(sizeof...(Rest));
  const FormatArgKind kinds[kCount] = {KindOf<First>(), KindOf<Rest>()...};
  CWString format;
  Translate(format, key);
  if (FormatFitsArgs(format.c_str(), kinds, kCount)) return FormatWide(format.c_str(), first, rest...);
  std::u16string literal;
  AppendText(literal, key);
  literal += u'(';
  Append(literal, first);
  ((literal += u", ", Append(literal, rest)), ...);
  literal += u')';
  return CWString(literal.c_str());
}
