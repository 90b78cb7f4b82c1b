/*
 * Writes language files into a temporary game folder, indexes it, loads the texts and looks them
 * up by key. BuildLanguageFile or the external tool makes the bytes, LanIndex makes the files
 * visible to the file manager, and LoadLanguage fills the table that TranslateKey reads, so the
 * steps have to run in that order. The table, the list of loaded files, the file index and the
 * translate callback are shared by the whole process. Tests that need an empty table therefore
 * load from an empty folder first. The last test replaces the callback to feed arbitrary format
 * texts to FormatTranslated.
 */
#include "engine/Misc/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/support/test_support.h"

namespace {

CWString LanWide(const char* text) { return CString(text).ToWide(); }

std::string LanNarrow(const CWString& text) { return text.ToNarrow().c_str(); }

// The return value of TranslateKey can be ignored here because a missing key comes back as its own
// text.
std::string LanTranslated(const char* key) {
  CWString out;
  TranslateKey(out, key);
  return LanNarrow(out);
}

// Language files live in "game/Language"; the file index runs over "game".
std::string LanGameFolder() { return ztest::TempDir() + "/game"; }

void LanWriteFile(const std::string& name, uint32_t kind, const std::vector<LanguageEntry>& entries,
              const std::vector<LanguageAlias>& aliases = {}) {
  ztest::WriteFile("game/Language/" + name, BuildLanguageFile(kind, entries, aliases));
}

// Call this after the files are written. A file added later is not in the index until
// CFileManager::AddPath names it.
void LanIndex() { zfix::InitIndex(zfix::RootForm(LanGameFolder()) + "/>"); }

void LanClearFolder() {
  // The index is shut down before its files are deleted, so it cannot go on describing files that
  // are gone.
  CFileManager::Shutdown();
  std::filesystem::remove_all(LanGameFolder());
  std::filesystem::create_directories(LanGameFolder() + "/Language");
}

// Each test starts with an empty language folder and no index. The translation table is not
// cleared here, so texts of an earlier test stay until LoadLanguage runs again.
class LanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override { LanClearFolder(); }
  void TearDown() override { CFileManager::Shutdown(); }
};

// The part between the base name and the final ".lan" is the variant, and one variant per base
// name is chosen. "Menu" has a single variant, "lan", which is kept whatever the code. The code is
// compared without regard to case: "ger" finds GER.
TEST(Language, VariantChoiceByLanguageCode) {
  struct Case {
    const char* name;
    const char* code;  // null: no "translateLanguageID"
    std::vector<const char*> expected;
  };
  const std::vector<CString> sorted = {"Language\\Menu.lan.lan", "Language\\Units..lan", "Language\\Units.ENG.lan",
                                       "Language\\Units.GER.lan", "Language\\Units.POL.lan"};
  const Case cases[] = {
      {"exact code wins", "ger", {"Language\\Menu.lan.lan", "Language\\Units.GER.lan"}},
      {"empty part beats others", "FRA", {"Language\\Menu.lan.lan", "Language\\Units..lan"}},
      {"no code reads all", nullptr,
       {"Language\\Menu.lan.lan", "Language\\Units..lan", "Language\\Units.ENG.lan", "Language\\Units.GER.lan",
        "Language\\Units.POL.lan"}},
  };
  for (const Case& c : cases) {
    const std::vector<CString> chosen = ChooseLanguageVariants(sorted, c.code);
    std::vector<std::string> names;
    for (const CString& n : chosen) names.push_back(n.c_str());
    EXPECT_EQ(names, std::vector<std::string>(c.expected.begin(), c.expected.end())) << c.name;
  }
  // Without an empty part or a match, the first part other than ENG wins.
  const std::vector<CString> noEmpty = {"Language\\Units.ENG.lan", "Language\\Units.GER.lan", "Language\\Units.POL.lan"};
  EXPECT_STREQ(ChooseLanguageVariants(noEmpty, "POR")[0].c_str(), "Language\\Units.GER.lan");
  // ENG is still used when it is the only variant.
  EXPECT_STREQ(ChooseLanguageVariants({"Language\\Units.ENG.lan"}, "POR")[0].c_str(), "Language\\Units.ENG.lan");
}

TEST_F(LanguageFiles, LoadReadsPlainFilesThenTheChosenVariant) {
  struct Case {
    const char* name;
    const char* code;
    const char* expectedUnit;
    std::vector<std::string> loaded;
  };
  // The second code, POL, has no file of its own, so GER is preferred to ENG. Without a code both
  // variants are read in sorted order, and "Panzer" from GER replaces "Tank" from ENG.
  const Case cases[] = {
      {"code GER", "GER", "Panzer", {"Language\\Units.lan", "Language\\Units.GER.lan"}},
      {"code POL picks any but ENG", "POL", "Panzer", {"Language\\Units.lan", "Language\\Units.GER.lan"}},
      {"no code: all variants, the last read wins", nullptr, "Panzer",
       {"Language\\Units.lan", "Language\\Units.ENG.lan", "Language\\Units.GER.lan"}},
  };
  for (const Case& c : cases) {
    LanClearFolder();
    std::vector<LanguageEntry> plain = {{"translatePlain", LanWide("plain")}};
    // The language code is itself a text in the plain file, which is why plain files must be read
    // before a variant can be chosen.
    if (c.code) plain.push_back({"translateLanguageID", LanWide(c.code)});
    LanWriteFile("Units.lan", LANGUAGE_KIND_PLAIN, plain);
    // The lower-case base name and, in the next file, the upper-case key check that variants are
    // grouped and keys are found without regard to case.
    LanWriteFile("units.ENG.lan", LANGUAGE_KIND_SCRAMBLED, {{"translateUnit", LanWide("Tank")}});
    LanWriteFile("Units.GER.lan", LANGUAGE_KIND_SCRAMBLED_2, {{"TRANSLATEUNIT", LanWide("Panzer")}});
    LanIndex();
    ASSERT_EQ(LoadLanguage(), 1) << c.name;
    EXPECT_EQ(LanTranslated("translateUnit"), c.expectedUnit) << c.name;
    EXPECT_EQ(LanTranslated("translatePlain"), "plain") << c.name;
    std::vector<std::string> loaded;
    for (const CString& n : GetLoadedLanguageFiles()) loaded.push_back(n.c_str());
    // The disk keeps the case a file was written with.
    for (std::string& n : loaded) n = n == "Language\\units.ENG.lan" ? "Language\\Units.ENG.lan" : n;
    EXPECT_EQ(loaded, c.loaded) << c.name;
  }
  // The callback now translates; a missing key shows as itself.
  CWString out;
  Translate(out, "translateUnit");
  EXPECT_EQ(LanNarrow(out), "Panzer");
  EXPECT_EQ(TranslateKey(out, "translateMainWndTitle"), 0);
  EXPECT_EQ(LanNarrow(out), "translateMainWndTitle");
  // TranslateKeyDefault returns 1 but gives the key itself, even though the table has a text for
  // it.
  EXPECT_EQ(TranslateKeyDefault(out, "translateUnit"), 1);
  EXPECT_EQ(LanNarrow(out), "translateUnit");
}

TEST_F(LanguageFiles, AliasesReplacementsAndNewFiles) {
  LanClearFolder();
  // An alias is resolved when its file is read. "translateYes" finds its target in the same file,
  // in a different case; "translateLater" points to a key that only B.lan defines, which is read
  // afterwards, so it is dropped.
  LanWriteFile("A.lan", LANGUAGE_KIND_PLAIN,
               {{"translateOk", LanWide("OK")}, {"translateShared", LanWide("first")},
                {"translateUnitsFormat", LanWide("%d units")}},
           {{"translateYes", "TRANSLATEOK"}, {"translateLater", "translateOnlyInB"}});
  LanWriteFile("B.lan", LANGUAGE_KIND_PLAIN, {{"translateShared", LanWide("second")}, {"translateOnlyInB", LanWide("b")}});
  // Kind 4 is not one the reader knows. The file contributes nothing, but loading the others still
  // succeeds.
  LanWriteFile("C.lan", 4, {{"translateKindFour", LanWide("x")}});
  LanIndex();
  ASSERT_EQ(LoadLanguage(), 1);
  EXPECT_EQ(LanTranslated("translateYes"), "OK");
  EXPECT_EQ(HasTranslation("translateLater"), 0);  // target defined only later
  EXPECT_EQ(LanTranslated("translateShared"), "second");
  EXPECT_EQ(HasTranslation("TranslateShared"), 1);
  EXPECT_EQ(HasTranslation("translateKindFour"), 0);
  EXPECT_EQ(LanNarrow(FormatTranslated("translateUnitsFormat", 5)), "5 units");  // through the callback

  // A text handed out stays valid when a later file replaces it.
  CWString held;
  TranslateKey(held, "translateOk");
  LanWriteFile("D.lan", LANGUAGE_KIND_PLAIN, {{"translateOk", LanWide("Okay")}});
  // The index was built before D.lan existed, so the path has to be added by hand for the next
  // call to find it.
  CFileManager::AddPath(LanGameFolder().c_str(), "Language\\D.lan");
  LoadNewLanguageFiles();
  EXPECT_EQ(LanNarrow(held), "OK");
  EXPECT_EQ(LanTranslated("translateOk"), "Okay");
  EXPECT_EQ(GetLoadedLanguageFiles().back(), CString("Language\\D.lan"));
  // Files already read are not read again.
  const size_t count = GetLoadedLanguageFiles().size();
  LoadNewLanguageFiles();
  EXPECT_EQ(GetLoadedLanguageFiles().size(), count);

  // Loading from an empty folder returns 0 and also clears the texts loaded before.
  LanClearFolder();
  LanIndex();
  EXPECT_EQ(LoadLanguage(), 0);
  EXPECT_EQ(LanTranslated("translateOk"), "translateOk");
}

TEST_F(LanguageFiles, ScrambledKindsHideTheBody) {
  const std::vector<LanguageEntry> entries = {{"translateHello", LanWide("Hello")}};
  const std::vector<uint8_t> plain = BuildLanguageFile(LANGUAGE_KIND_PLAIN, entries, {});
  const std::vector<uint8_t> first = BuildLanguageFile(LANGUAGE_KIND_SCRAMBLED, entries, {});
  const std::vector<uint8_t> second = BuildLanguageFile(LANGUAGE_KIND_SCRAMBLED_2, entries, {});
  const auto contains = [](const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  };
  EXPECT_TRUE(contains(plain, "translateHello"));
  EXPECT_FALSE(contains(first, "translateHello"));
  EXPECT_FALSE(contains(second, "translateHello"));
  // The first 12 bytes are a header that contains the kind and so differs anyway. Comparing from
  // byte 12 shows that the two scrambled bodies differ too.
  EXPECT_NE(std::vector<uint8_t>(first.begin() + 12, first.end()),
            std::vector<uint8_t>(second.begin() + 12, second.end()));
  // Clearing the table before each read makes sure that "Hello" comes from the file being read and
  // not from the one before it.
  for (const auto* file : {&plain, &first, &second}) {
    LoadLanguage();  // empty table
    EXPECT_EQ(ReadLanguageFile(file->data(), file->size()), 1);
    EXPECT_EQ(LanTranslated("translateHello"), "Hello");
  }
}

// Overwrites four bytes with the value, low byte first. The cast to unsigned makes the shifts well
// defined for negative values; the offset is not checked and must leave room for all four bytes.
void LanPutWord(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

TEST_F(LanguageFiles, DamagedFilesAreSkippedWhole) {
  LoadLanguage();
  const std::vector<LanguageEntry> entries = {{"translateA", LanWide("alpha")}, {"translateB", LanWide("beta")}};
  const std::vector<LanguageAlias> aliases = {{"translateC", "translateA"}};
  for (uint32_t kind : {LANGUAGE_KIND_PLAIN, LANGUAGE_KIND_SCRAMBLED, LANGUAGE_KIND_SCRAMBLED_2}) {
    const std::vector<uint8_t> good = BuildLanguageFile(kind, entries, aliases);
    // Each shorter length is tried, down to an empty file. The late cuts fall in the alias part,
    // after both entries could already be read, so the check below the loop shows that nothing is
    // stored until the whole file has been parsed.
    for (size_t length = 0; length < good.size(); ++length) {
      const std::vector<uint8_t> cut(good.begin(), good.begin() + length);
      EXPECT_EQ(ReadLanguageFile(cut.data(), cut.size()), 0) << kind << " cut at " << length;
    }
    EXPECT_EQ(HasTranslation("translateA"), 0) << kind;  // nothing of a damaged file is kept
  }
  // Plain layout: tag 0, kind 4, entry count 8, key length 12, key 16..25,
  // text length 26.
  struct Corruption {
    const char* name;
    size_t offset;
    int32_t value;
  };
  const Corruption cases[] = {
      {"wrong tag", 0, 0x004E4140},
      {"unknown kind", 4, 4},
      {"entry count past the end", 8, 0x7FFFFFFF},
      {"negative entry count", 8, -1},
      {"key length past the end", 12, 1000},
      {"negative key length", 12, -5},
      {"text length past the end", 26, 0x40000000},
  };
  const std::vector<uint8_t> good = BuildLanguageFile(LANGUAGE_KIND_PLAIN, entries, aliases);
  for (const Corruption& c : cases) {
    // A fresh copy for each case keeps the corruptions from adding up, so a refusal is due to the
    // one changed field.
    std::vector<uint8_t> bad = good;
    LanPutWord(bad, c.offset, c.value);
    EXPECT_EQ(ReadLanguageFile(bad.data(), bad.size()), 0) << c.name;
  }
  std::vector<uint8_t> scrambled = BuildLanguageFile(LANGUAGE_KIND_SCRAMBLED, entries, aliases);
  // In scrambled files offset 8 holds the body length and the body starts at byte 12. Using the
  // whole file's size as the length therefore reaches 12 bytes past the end.
  LanPutWord(scrambled, 8, static_cast<int32_t>(scrambled.size()));  // body length past the end
  EXPECT_EQ(ReadLanguageFile(scrambled.data(), scrambled.size()), 0);
  EXPECT_EQ(HasTranslation("translateA"), 0);
}

TEST_F(LanguageFiles, ToolWritesEachKindFromUtf8Text) {
  // The source has a comment line, texts with UTF-8 letters and an escaped line break, and an
  // alias with spaces around its equals sign. The literal is split before "e" because a hex escape
  // would otherwise take that letter as another digit.
  ztest::WriteTextFile("source.txt",
                       "# units\n"
                       "translateSize=Gr\xC3\xB6\xC3\x9F" "e\\nline\n"
                       "translateFace=\xF0\x9F\x98\x80\n"
                       "@translateSizeAlias = translateSize\n");
  for (const char* kind : {"3", "257", "514"}) {
    LanClearFolder();
    std::string out;
    ASSERT_EQ(
        ztest::RunCommand(ztest::ToolPath("lan") + " --kind " + kind + " source.txt game/Language/Tool.lan", &out), 0)
        << out;
    LanIndex();
    ASSERT_EQ(LoadLanguage(), 1) << kind;
    CWString text;
    // Looking up the alias checks both the alias line and the text it refers to.
    ASSERT_EQ(TranslateKey(text, "translateSizeAlias"), 1) << kind;
    const std::u16string expected = u"Gr\u00F6\u00DFe\nline";
    EXPECT_EQ(std::u16string(text.c_str(), static_cast<size_t>(text.GetLength())), expected) << kind;
    ASSERT_EQ(TranslateKey(text, "translateFace"), 1);
    // This character lies outside the 16-bit range, so it has to arrive as a surrogate pair of two
    // units.
    EXPECT_EQ(std::u16string(text.c_str(), static_cast<size_t>(text.GetLength())), u"\U0001F600");
  }
  // The tool must report failure through its exit code, both for a line it cannot parse and for an
  // unknown kind.
  ztest::WriteTextFile("broken.txt", "no equals sign here\n");
  EXPECT_NE(ztest::RunCommand(ztest::ToolPath("lan") + " broken.txt out.lan"), 0);
  EXPECT_NE(ztest::RunCommand(ztest::ToolPath("lan") + " --kind 4 source.txt out.lan"), 0);
}

// A translated text is a format from outside data: it is used only when its
// conversions take the kinds of arguments the caller passes, in order.
const char16_t* g_formatText = nullptr;

TEST(Language, TranslatedFormatsMustFitTheCallersArguments) {
  // The callback is shared by the process, so the old one is kept and set again at the end.
  TranslateCallback before = GetTranslateCallback();
  // The lambda ignores the key and takes its text from the global, which each row sets. The key
  // "k" therefore shows up only in the fallback form.
  SetTranslateCallback([](CWString& out, const char* key) { out = CWString(g_formatText); });
  const int64_t big = 5000000000;
  struct Row {
    const char16_t* text;
    // The call is stored rather than made here, because it must run after g_formatText holds the
    // row's text.
    std::function<CWString()> format;
    const char16_t* result;  // shown literally when the text does not fit
  };
  // A text that does not fit is replaced by the key with the arguments in brackets, as in "k(-3,
  // x)". A text may use fewer arguments than are passed, but not more. The star in %*d takes an
  // int of its own: 5 is the width and 7 the value. A 64-bit argument needs a 64-bit conversion,
  // so %d is refused for 5000000000. %n, which would write to memory, and enormous widths or
  // precisions are refused even though an argument is there. 2.25 is an exact tie and prints as
  // 2.2.
  const Row rows[] = {
      {u"%d units of %s", [] { return FormatTranslated("k", 4, u"ore"); }, u"4 units of ore"},
      {u"%s%s%s%s%s%s%s%s%s%s", [] { return FormatTranslated("k", u"a.con"); }, u"k(a.con)"},
      {u"%d", [] { return FormatTranslated("k", u"a.con"); }, u"k(a.con)"},
      {u"%s", [] { return FormatTranslated("k", 7); }, u"k(7)"},
      {u"%hs|%S", [] { return FormatTranslated("k", "narrow", "text"); }, u"narrow|text"},
      {u"%hs", [] { return FormatTranslated("k", u"wide"); }, u"k(wide)"},
      {u"%*d|%-4c|", [] { return FormatTranslated("k", 5, 7, 'x'); }, u"    7|x   |"},
      {u"%lld %I64x", [&] { return FormatTranslated("k", big, big); }, u"5000000000 12a05f200"},
      {u"%d", [&] { return FormatTranslated("k", big); }, u"k(5000000000)"},
      {u"%u", [] { return FormatTranslated("k", -1); }, u"4294967295"},
      {u"%.1f", [] { return FormatTranslated("k", 2.25); }, u"2.2"},
      {u"%f", [] { return FormatTranslated("k", 2); }, u"k(2)"},
      {u"%p", [] { return FormatTranslated("k", 5); }, u"k(5)"},
      {u"%n", [] { return FormatTranslated("k", 5); }, u"k(5)"},
      {u"%999999999d", [] { return FormatTranslated("k", 5); }, u"k(5)"},
      {u"%.999999999s", [] { return FormatTranslated("k", u"x"); }, u"k(x)"},
      {u"no numbers here, 100%%", [] { return FormatTranslated("k", 5, u"x"); }, u"no numbers here, 100%"},
      {u"%d %d", [] { return FormatTranslated("k", -3, u"x"); }, u"k(-3, x)"},
  };
  for (const Row& row : rows) {
    g_formatText = row.text;
    CWString got = row.format();
    EXPECT_EQ(std::u16string(got.c_str()), std::u16string(row.result)) << LanNarrow(CWString(row.text));
  }
  SetTranslateCallback(before);
}

}  // namespace
