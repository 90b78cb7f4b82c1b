// Dialog templates in both binary forms, resource packs and their text
// source: byte layouts, round trips and damaged input refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "platform/resources/resource_text.h"

namespace {

// Low byte first: the bytes 40 08 read as 0x0840. There is no bounds check, so at + 1 must lie
// inside the vector.
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// Low word first: 40 08 00 10 gives 0x0840 | 0x1000 << 16 = 0x10000840.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) { return U16At(b, at) | uint32_t(U16At(b, at + 2)) << 16; }

// The two items cover both ways to give a class and a title: the first has an ordinal class and a
// text title, the second a named class and an ordinal title. Only the second carries creation
// data, and it comes last, so the encoded bytes end with that data; DamagedFieldsAreRefused counts
// back from there.
DialogDesc TwoItems(bool extended) {
  DialogDesc d;
  d.extended = extended;
  d.style = 0x10000840;  // visible, centred, font
  d.x = 5, d.y = 6, d.cx = 200, d.cy = 100;
  d.title = u"Title";
  d.pointSize = 8, d.weight = 400, d.face = u"Sans";
  DialogItemDesc ok;
  ok.style = 0x10000001, ok.exStyle = 0x10, ok.x = 10, ok.y = 70, ok.cx = 60, ok.cy = 14, ok.id = 1;
  ok.windowClass.ordinal = 0x80;
  ok.title.name = u"translateDialogButtonOK";
  DialogItemDesc tex;
  tex.style = 0x10000000, tex.x = 1, tex.y = 2, tex.cx = 3, tex.cy = 4, tex.id = 7;
  tex.windowClass.name = u"Tex";
  tex.title.ordinal = 12;
  tex.creationData = {1, 2, 3};
  d.items = {ok, tex};
  return d;
}

TEST(DialogTemplate, ExtendedFormFieldsSitWhereTheReaderLooks) {
  std::vector<uint8_t> b;
  EncodeDialogTemplate(TwoItems(true), &b);
  // The word 0xFFFF at offset 2 marks the extended form. Help id and extended style follow at 4
  // and 8, which puts the style at 12, the item count at 16 and the four rectangle words at 18 to
  // 24.
  EXPECT_EQ(0xFFFF, U16At(b, 2));
  EXPECT_EQ(0x10000840u, U32At(b, 12));
  EXPECT_EQ(2, U16At(b, 16));
  EXPECT_EQ(200, U16At(b, 22));
  EXPECT_EQ(0u, U32At(b, 26));  // no menu, no class
  DialogDesc d;
  std::string error;
  ASSERT_TRUE(DecodeDialogTemplate(b.data(), b.size(), &d, &error)) << error;
  ASSERT_EQ(2u, d.items.size());
  EXPECT_TRUE(d.extended);
  EXPECT_EQ(u"Sans", d.face);
  EXPECT_EQ(400, d.weight);
  EXPECT_EQ(0x10u, d.items[0].exStyle);
  EXPECT_EQ(0x80, d.items[0].windowClass.ordinal);
  EXPECT_EQ(u"translateDialogButtonOK", d.items[0].title.name);
  EXPECT_EQ(u"Tex", d.items[1].windowClass.name);
  EXPECT_EQ(12, d.items[1].title.ordinal);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), d.items[1].creationData);
}

TEST(DialogTemplate, StandardFormFieldsSitWhereTheReaderLooks) {
  std::vector<uint8_t> b;
  EncodeDialogTemplate(TwoItems(false), &b);
  // This form has no version, signature or help id, so the style opens the template, the extended
  // style takes 4 to 7 and the item count sits at 8.
  EXPECT_EQ(0x10000840u, U32At(b, 0));
  EXPECT_EQ(2, U16At(b, 8));
  EXPECT_EQ(5, U16At(b, 10));
  EXPECT_EQ(100, U16At(b, 16));
  EXPECT_EQ(0u, U32At(b, 18));
  // Header 18 + menu 2 + class 2 + "Title" 12 + point size 2 + "Sans" 10 = 46:
  // the first item starts at 48, its class word at 48 + 18.
  EXPECT_EQ(0x10000001u, U32At(b, 48));
  // An item starts with style and extended style (8 bytes) and four rectangle words (8 bytes), so
  // its id is at 16. The class follows at 18, where 0xFFFF says that an ordinal comes next instead
  // of text.
  EXPECT_EQ(1, U16At(b, 48 + 16));
  EXPECT_EQ(0xFFFF, U16At(b, 48 + 18));
  EXPECT_EQ(0x80, U16At(b, 48 + 20));
  DialogDesc d;
  std::string error;
  ASSERT_TRUE(DecodeDialogTemplate(b.data(), b.size(), &d, &error)) << error;
  EXPECT_FALSE(d.extended);
  ASSERT_EQ(2u, d.items.size());
  EXPECT_EQ(0x10u, d.items[0].exStyle);  // stored; the loader ignores it in this form
  EXPECT_EQ(7u, d.items[1].id);
}

TEST(DialogTemplate, EveryCutTemplateIsRefused) {
  for (bool extended : {false, true}) {
    std::vector<uint8_t> b;
    EncodeDialogTemplate(TwoItems(extended), &b);
    // Tries each proper prefix, from no bytes at all to one byte short. Even the last cut must
    // fail, because it takes a byte from the creation data of the last item.
    for (size_t n = 0; n < b.size(); ++n) {
      DialogDesc d;
      // A marker set beforehand shows whether a failed decode has written to the caller's
      // description.
      d.title = u"kept";
      std::string error;
      EXPECT_FALSE(DecodeDialogTemplate(b.data(), n, &d, &error)) << "form " << extended << " cut at " << n;
      EXPECT_EQ(u"kept", d.title);  // nothing taken from a refused template
    }
  }
}

TEST(DialogTemplate, DamagedFieldsAreRefused) {
  std::vector<uint8_t> standard, extended;
  EncodeDialogTemplate(TwoItems(false), &standard);
  EncodeDialogTemplate(TwoItems(true), &extended);
  // Each case overwrites bytes at one offset of a valid template. The standard form ends with the
  // title (FFFF, 12), the creation data size (3) and the bytes 1 2 3, that is 4 + 2 + 3 bytes. So
  // size - 5 is the data size, raised to 255 with 3 bytes left, and size - 9 is the title's
  // ordinal mark. With 'A' there the title reads as text: 'A', 12, 3, 0x0201, then a single byte,
  // and no zero word ends it.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t at;
    std::vector<uint8_t> patch;
    // Part of the expected message, so that a template refused for some other cause does not pass
    // the case.
    const char* reason;
  } cases[] = {
      {"item count beyond the data", standard, 8, {0xFF, 0xFF}, "item count"},
      {"extended item count beyond the data", extended, 16, {0xFF, 0x7F}, "item count"},
      {"creation data longer than what is left", standard, standard.size() - 5, {0xFF, 0x00}, "creation data"},
      {"item title without its end", standard, standard.size() - 9, {0x41, 0x00}, "title"},
  };
  for (Case& c : cases) {
    std::vector<uint8_t> b = c.bytes;
    for (size_t i = 0; i < c.patch.size(); ++i) b[c.at + i] = c.patch[i];
    DialogDesc d;
    std::string error;
    EXPECT_FALSE(DecodeDialogTemplate(b.data(), b.size(), &d, &error)) << c.name;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << c.name << ": " << error;
  }
  // A string that runs to the end without a terminator.
  std::vector<uint8_t> b = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 'B', 0};
  // The zeros fill the 18-byte header and the empty menu and class words, so the title begins at
  // byte 22 with 'A' and 'B' and the data ends there.
  DialogDesc d;
  std::string error;
  EXPECT_FALSE(DecodeDialogTemplate(b.data(), b.size(), &d, &error));
  EXPECT_NE(std::string::npos, error.find("title")) << error;
}

// The ids are added as 200 and then 15, while the pack stores them in ascending order. The damage
// cases below rely on 15 and 1 being the first dialog and string ids.
ResourcePackDesc SmallPack() {
  ResourcePackDesc p;
  EncodeDialogTemplate(TwoItems(true), &p.dialogs[200]);
  EncodeDialogTemplate(TwoItems(false), &p.dialogs[15]);
  p.strings[1] = u"Interface\\Splash.bmp";
  p.strings[401] = u"BkgMain";
  return p;
}

TEST(ResourcePack, RoundTripAndLookups) {
  std::vector<uint8_t> b;
  EncodeResourcePack(SmallPack(), &b);
  ResourcePackDesc p;
  std::string error;
  ASSERT_TRUE(DecodeResourcePack(b.data(), b.size(), &p, &error)) << error;
  EXPECT_EQ(SmallPack().dialogs, p.dialogs);
  EXPECT_EQ(SmallPack().strings, p.strings);

  // The loaded packs are state shared by the whole process, so the test clears them first and
  // again at the end to stay independent of the other tests.
  Resources_CloseAll();
  EXPECT_EQ(nullptr, Resources_FindDialog(200));
  Resources_SetProgramPack(p);
  ASSERT_NE(nullptr, Resources_FindDialog(200));
  std::u16string text;
  EXPECT_TRUE(Resources_LoadString(401, &text));
  EXPECT_EQ(u"BkgMain", text);
  EXPECT_FALSE(Resources_LoadString(402, &text));
  Resources_CloseAll();
}

TEST(ResourcePack, ModulePackServesInPlaceOfTheProgramPack) {
  // Holds one string and no dialogs, so the lookups below show whether anything falls through to
  // the program pack.
  ResourcePackDesc module;
  module.strings[401] = u"BkgOther";
  std::vector<uint8_t> b;
  EncodeResourcePack(module, &b);
  const std::string path = testing::TempDir() + "/module_pack_test.pak";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(b.data(), 1, b.size(), f);
  // The file has to be closed before it is opened as a pack, or buffered bytes might not have
  // reached it.
  std::fclose(f);

  Resources_SetProgramPack(SmallPack());
  std::string error;
  ASSERT_TRUE(Resources_OpenModulePack(path.c_str(), &error)) << error;
  std::u16string text;
  EXPECT_TRUE(Resources_LoadString(401, &text));
  EXPECT_EQ(u"BkgOther", text);
  // An open module pack replaces the program pack for ordinary lookups instead of layering over
  // it: dialog 200 exists in SmallPack, yet it is not found.
  EXPECT_EQ(nullptr, Resources_FindDialog(200));      // the module has no templates
  EXPECT_TRUE(Resources_LoadProgramString(1, &text));  // the splash reads the program's own
  // A failed open does not leave the earlier module pack in place; the next check sees none.
  EXPECT_FALSE(Resources_OpenModulePack((path + ".missing").c_str(), &error));
  EXPECT_FALSE(Resources_HasModulePack());
  Resources_CloseAll();
}

TEST(ResourcePack, DamagedPacksAreRefusedWhole) {
  std::vector<uint8_t> good;
  EncodeResourcePack(SmallPack(), &good);
  // The section table starts at byte 12 with 12 bytes per entry: kind, offset, size. The offsets
  // of the two sections are therefore at 16 and 28.
  const size_t dialogs = U32At(good, 16), strings = U32At(good, 28);
  // Each case replaces one 32-bit field. A section is a count followed by its entries, and a
  // dialog entry is 12 bytes: id, offset, size. So dialogs + 4 + 12 is the second dialog id, where
  // 0 falls below the 15 before it, and strings + 4 is the first string id, where 500 exceeds the
  // following 401. The size 0xFFFFFFF0 also tests for wraparound: added to an offset of 36 in 32
  // bits it would give 20.
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"bad magic", 0, 0x53455259},
      {"another version", 4, 2},
      {"section count beyond the file", 8, 0x10000000},
      {"section past the end", 16, uint32_t(good.size())},
      {"section size past the end", 20, 0xFFFFFFF0},
      {"dialog count beyond its section", dialogs, 0x01000000},
      {"dialog past its section", dialogs + 4 + 4, 0x7FFFFFFF},
      {"dialog ids out of order", dialogs + 4 + 12, 0},
      {"string count beyond its section", strings, 0x00100000},
      {"string ids out of order", strings + 4, 500},
      {"second section given as dialogs too", 24, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    // Writes the value low byte first, as the pack stores it: 2 becomes 02 00 00 00.
    for (int i = 0; i < 4; ++i) b[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
    ResourcePackDesc p;
    p.strings[9] = u"kept";
    std::string error;
    EXPECT_FALSE(DecodeResourcePack(b.data(), b.size(), &p, &error)) << c.name;
    // Still only the marker string: nothing from the refused pack was added.
    EXPECT_EQ(1u, p.strings.size()) << c.name;
  }
  // A string length running past its section.
  std::vector<uint8_t> b = good;
  // Sets the low byte of the first string's length to 255, more than the two short strings can
  // supply.
  b[strings + 4 + 4] = 0xFF;
  ResourcePackDesc p;
  std::string error;
  EXPECT_FALSE(DecodeResourcePack(b.data(), b.size(), &p, &error));
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(DecodeResourcePack(good.data(), n, &p, &error)) << "cut at " << n;
}

TEST(ResourceText, CompilesStringsAndBothTemplateForms) {
  // The text passes through two levels of escaping: four backslashes here are two in the source
  // text and one in the parsed string. In an item, # directly before a number gives an ordinal,
  // while the other # marks start comments.
  const char* text =
      "# comment\n"
      "strings\n"
      "  1 \"Interface\\\\Splash.bmp\"\n"
      "  401 \"Bkg\\\"Main\"  # trailing comment\n"
      "end\n"
      "dialog 300 extended\n"
      "  style WS_VISIBLE|DS_CENTER|0x40\n"
      "  rect 0 0 640 480\n"
      "  font 8 \"Sans\" 700 1 0\n"
      "  item Button 1 \"OK\" 10 20 30 40 style WS_VISIBLE|BS_DEFPUSHBUTTON exstyle 0x10\n"
      "  item tex 2 #5 0 0 8 8 data 0a ff\n"
      "  item \"My Class\" 70000 \"\" 0 0 1 1\n"
      "end\n"
      "dialog 301\n"
      "  item #130 -1 \"text\" 0 0 1 1\n"
      "end\n";
  ResourcePackDesc p;
  std::string error;
  ASSERT_TRUE(ParseResourceText(text, &p, &error)) << error;
  EXPECT_EQ(u"Interface\\Splash.bmp", p.strings[1]);
  EXPECT_EQ(u"Bkg\"Main", p.strings[401]);
  DialogDesc d;
  ASSERT_TRUE(DecodeDialogTemplate(p.dialogs[300].data(), p.dialogs[300].size(), &d, &error)) << error;
  EXPECT_TRUE(d.extended);
  // WS_VISIBLE 0x10000000 | DS_CENTER 0x800 | 0x40, so names and plain numbers can be mixed in one
  // style.
  EXPECT_EQ(0x10000840u, d.style);
  EXPECT_EQ(640, d.cx);
  EXPECT_EQ(700, d.weight);
  ASSERT_EQ(3u, d.items.size());
  EXPECT_EQ(0x10000001u, d.items[0].style);
  EXPECT_EQ(0x10u, d.items[0].exStyle);
  // The class name Button is turned into its predefined ordinal, while tex, which is no predefined
  // class, stays a name.
  EXPECT_EQ(0x80, d.items[0].windowClass.ordinal);
  EXPECT_EQ(u"tex", d.items[1].windowClass.name);
  EXPECT_EQ(5, d.items[1].title.ordinal);
  EXPECT_EQ((std::vector<uint8_t>{0x0A, 0xFF}), d.items[1].creationData);
  EXPECT_EQ(u"My Class", d.items[2].windowClass.name);
  // 70000 does not fit in 16 bits; the extended form keeps ids in 32.
  EXPECT_EQ(70000u, d.items[2].id);
  // d still holds dialog 300 here, so the check below also shows that decoding resets the extended
  // flag.
  ASSERT_TRUE(DecodeDialogTemplate(p.dialogs[301].data(), p.dialogs[301].size(), &d, &error)) << error;
  EXPECT_FALSE(d.extended);
  EXPECT_EQ(0xFFFFu, d.items[0].id);  // 16 bits in the standard form
}

TEST(ResourceText, ErrorsNameTheirLine) {
  const struct {
    const char* text;
    // A part of the message is enough. Lines count from 1, and a block without its end is reported
    // at the line that opened it, not at the end of the text. The rectangle case fails because
    // 40000 is above 32767, the largest signed 16-bit value.
    const char* error;
  } cases[] = {
      {"strings\n  x \"a\"\nend\n", "line 2"},
      {"strings\n  1 \"open\nend\n", "line 2: a quoted text without its closing quote"},
      {"dialog 5\n  style WS_NOTHING\nend\n", "line 2: bad style"},
      {"dialog 5\n  item Button 1 \"a\" 0 0 1\nend\n", "line 2"},
      {"dialog 5\n  item Button 1 \"a\" 0 0 1 1 style\nend\n", "without its value"},
      {"dialog 5\n  rect 0 0 40000 1\nend\n", "line 2"},
      {"dialog 5\n", "line 1: block without \"end\""},
      {"menu 5\n", "line 1"},
  };
  for (const auto& c : cases) {
    ResourcePackDesc p;
    std::string error;
    EXPECT_FALSE(ParseResourceText(c.text, &p, &error)) << c.text;
    EXPECT_NE(std::string::npos, error.find(c.error)) << c.text << " -> " << error;
  }
}

}  // namespace
