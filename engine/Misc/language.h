// Language tables: ".lan" files in the folder "Language" map translation keys
// to wide texts. One variant per base name is read ("Units.GER.lan" against
// "Units.ENG.lan"), chosen by the key "translateLanguageID" of the plain
// files. A key the table lacks shows as the key itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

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
