// The string type's members over guest string blocks: stores and sharing,
// comparisons, integer-only scan and format members, translation,
// serialization, and calls by native index from generated code.
#include <gtest/gtest.h>

#include "engine/Misc/cstring.h"
#include "game/script/script_errors.h"
#include "tests/game/script/script_library_fixture.h"

namespace stringtest {

using scriptlib::GuestString;
using scriptlib::GuestText;
using scriptlib::GuestWord;
using scriptlib::ReportCapture;
using scriptlib::SaveBuffer;
namespace S = ScriptString;

// A string variable is one 32-bit guest word holding a block address. Without text it keeps what
// the constructor stored, the shared empty block.
uint32_t NewVar(const char* text = nullptr) {
  uint32_t var = x86::GuestMemory::Get().Alloc(4);
  S::Constructor(var);
  if (text) S::Set(var, GuestText(text));
  return var;
}
// Reads through CastString, the same way a script gets at the characters, so a forged word such as
// 0x12345678 also passes through the member's own checks.
std::string Value(uint32_t var) { return GuestString(S::CastString(var)); }
// Returns the raw block address, so a test can tell a block that was reused from one that was
// replaced even when the text is equal.
uint32_t Block(uint32_t var) { return GuestWord(var); }

TEST(ScriptString, StoresShareAndCopyOnWrite) {
  uint32_t var = NewVar();
  // A constructed variable points at the shared empty block and is not zero; zero appears only
  // after the destructor below.
  EXPECT_EQ(Block(var), S::EmptyBlock());
  EXPECT_EQ(Value(var), "");

  S::Set(var, GuestText("abc"));
  uint32_t block = Block(var);
  S::Set(var, S::CastString(var));  // its own characters: untouched
  EXPECT_EQ(Block(var), block);
  EXPECT_EQ(Value(var), "abc");

  // A shared block is left to its other holder.
  S::AddRefBlock(block);
  // The variable and the extra reference both hold the block here. Set has to give up the
  // variable's share and take another block, or the other holder would see "xy".
  S::Set(var, GuestText("xy"));
  EXPECT_NE(Block(var), block);
  EXPECT_EQ(Value(var), "xy");
  EXPECT_EQ(S::Text(block), "abc");
  // The one reference left is the test's own from AddRefBlock, which ReleaseBlock then drops.
  EXPECT_EQ(S::RefCount(block), 1);
  S::ReleaseBlock(block);

  // Self-append doubles the text, growing the block and in place.
  S::Set(var, GuestText("ab"));
  // The source characters lie inside the block being appended to, so they must be copied correctly
  // even when that block has to grow.
  S::Append(var, S::CastString(var));
  EXPECT_EQ(Value(var), "abab");
  // Storing eight characters first leaves room in the block, so doubling "abc" to six characters
  // needs no new one and the address stays the same.
  S::Set(var, GuestText("abcdefgh"));
  S::Set(var, GuestText("abc"));
  block = Block(var);
  S::Append(var, S::CastString(var));
  EXPECT_EQ(Block(var), block);
  EXPECT_EQ(Value(var), "abcabc");
  // Appending null adds nothing, whereas Set with null below empties the variable.
  S::Append(var, 0);
  EXPECT_EQ(Value(var), "abcabc");

  S::Set(var, 0);  // null: the shared empty string
  EXPECT_EQ(Block(var), S::EmptyBlock());
  S::Destructor(var);
  EXPECT_EQ(Block(var), 0u);
  // Receivers that are no variable and blocks a script forged do no harm.
  S::Set(0, GuestText("x"));
  S::Append(0xFFFFFFF0u, GuestText("x"));
  // The word now names no real block. It must read as empty, and the next Set must replace it
  // without treating it as a block to release.
  x86::GuestMemory::Get().Write32(var, 0x12345678);
  EXPECT_EQ(Value(var), "");
  S::Set(var, GuestText("fresh"));
  EXPECT_EQ(Value(var), "fresh");
}

TEST(ScriptString, SetSizesTheBlockForTheNewText) {
  // Near the length limit a shared block is replaced by one for the new text.
  const std::string first(9u << 20, 'a'), second(9u << 20, 'b');
  // Each text is 9,437,184 characters, so both together are 18,874,368. A block sized for old plus
  // new text would need twice the room the new text takes.
  uint32_t var = NewVar();
  uint32_t source = GuestText(first);
  S::Set(var, source);
  // The source is freed straight after Set, so the checks below only pass if the variable holds
  // its own copy.
  x86::GuestMemory::Get().Free(source);
  uint32_t block = Block(var);
  S::AddRefBlock(block);
  source = GuestText(second);
  S::Set(var, source);
  x86::GuestMemory::Get().Free(source);
  EXPECT_NE(Block(var), block);
  // Comparing inside EXPECT_TRUE keeps a failure from printing millions of characters.
  EXPECT_TRUE(S::Text(Block(var)) == second);
  EXPECT_TRUE(S::Text(block) == first);
  S::ReleaseBlock(block);
  S::Destructor(var);
}

TEST(ScriptString, RestoringTheSharedEmptyBlockDropsCodeDecodedFromIt) {
  // A script may run code it wrote over the shared empty block; the host's
  // repair of that block must not leave the decoded code behind.
  auto& mem = x86::GuestMemory::Get();
  const uint32_t empty = S::EmptyBlock();
  const uint8_t code[6] = {0xB8, 7, 0, 0, 0, 0xC3};  // mov eax,7; ret
  mem.Write(empty, code, sizeof(code));
  x86::CallResult r = x86::Cpu::Main().Call(empty, {});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.eax, 7u);
  // This state is the precondition of the test: unless the call marked the page as code, the
  // return to a data page below would prove nothing.
  ASSERT_EQ(mem.PageState(empty), x86::kPageCode);
  // Called for its side effect; the address is already known. It restores the block's contents and
  // turns the page back into data.
  S::EmptyBlock();
  EXPECT_EQ(mem.PageState(empty), x86::kPageData);
  EXPECT_EQ(S::Text(empty), "");
}

TEST(ScriptString, Comparisons) {
  // Characters compare as unsigned bytes: 0xE9 is 233 and sorts after 'a' at 97, though as a
  // signed char it would be -23. A null other string gives -1 even when the own string is empty.
  const struct {
    const char *own, *other;
    int32_t compare, noCase;
  } rows[] = {
      {"abc", "abd", -1, -1}, {"abd", "abc", 1, 1},     {"abc", "abc", 0, 0},
      {"ABC", "abc", -1, 0},  {"\xE9", "a", 1, 1},      {"", nullptr, -1, -1},
      {"ab", "abc", -1, -1},  {"abc", nullptr, -1, -1},
  };
  for (const auto& row : rows) {
    uint32_t var = NewVar(row.own);
    // A null row passes guest address 0, which is a different case from the address of an empty
    // text.
    uint32_t other = row.other ? GuestText(row.other) : 0;
    EXPECT_EQ(S::Compare(var, other), row.compare) << row.own;
    int32_t noCase = S::CompareNoCase(var, other);
    // Only the sign of CompareNoCase is checked, while Compare must return exactly -1, 0 or 1.
    EXPECT_EQ(noCase < 0 ? -1 : noCase > 0 ? 1 : 0, row.noCase) << row.own;
  }
}

TEST(ScriptString, ScanTakesIntegerConversionsOnly) {
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  // The result is 1 only if every conversion was stored. "12" against "%d %d" returns 0, yet the
  // first reference already holds 12. Input that doesn't match is silent; only a refused format is
  // reported.
  const struct {
    const char *text, *format;
    int refs;
    int32_t result;
    std::vector<int32_t> values;  // stored values, -99 untouched
    bool reported;
  } rows[] = {
      {"12 34", "%d %d", 2, 1, {12, 34}, false},
      {"12", "%d %d", 2, 0, {12, -99}, false},
      {"1,2,3", "%d,%d,%d", 3, 1, {1, 2, 3}, false},
      {"  -7", "%d", 1, 1, {-7}, false},
      {"0x1F", "%x", 1, 1, {31}, false},
      {"010", "%i", 1, 1, {8}, false},
      {"12345", "%2d", 1, 1, {12}, false},
      {"a5", "a%ld", 1, 1, {5}, false},
      {"b5", "a%d", 1, 0, {-99}, false},
      {"5", "%d %d", 1, 0, {-99}, true},  // more conversions than references
      {"abc", "%s", 1, 0, {-99}, true},
      {"5", "%n", 1, 0, {-99}, true},
      {"5", "%c", 1, 0, {-99}, true},
      {"1.5", "%f", 1, 0, {-99}, true},
      {"5", "%*d", 1, 0, {-99}, true},
      {"5", "%", 1, 0, {-99}, true},
  };
  ReportCapture capture;
  for (const auto& row : rows) {
    // One capture spans the whole loop, so the lines of the previous row must go before this one
    // is judged.
    ReportCapture::Lines().clear();
    uint32_t var = NewVar(row.text), refs[3];
    for (uint32_t& r : refs) {
      r = mem.Alloc(4);
      // The marker -99 appears in no input, so finding it afterwards shows that the scan never
      // wrote to that reference.
      mem.Write32(r, uint32_t(-99));
    }
    uint32_t format = GuestText(row.format);
    int32_t result = row.refs == 1 ? S::Scan1(var, format, refs[0])
                   : row.refs == 2 ? S::Scan2(var, format, refs[0], refs[1])
                                   : S::Scan3(var, format, refs[0], refs[1], refs[2]);
    EXPECT_EQ(result, row.result) << row.text << " / " << row.format;
    for (size_t i = 0; i < row.values.size(); ++i)
      EXPECT_EQ(int32_t(GuestWord(refs[i])), row.values[i]) << row.format << " value " << i;
    EXPECT_EQ(!ReportCapture::Lines().empty(), row.reported) << row.format;
  }
  uint32_t var = NewVar("5"), ref = mem.Alloc(4);
  // A null format or a null reference gives 0, also when only the second of two references is
  // null.
  EXPECT_EQ(S::Scan1(var, 0, ref), 0);
  EXPECT_EQ(S::Scan1(var, GuestText("%d"), 0), 0);
  EXPECT_EQ(S::Scan2(var, GuestText("%d %d"), ref, 0), 0);
}

TEST(ScriptString, FormatRefusesFormatsThatAreNotIntegerOnly) {
  // The integers passed are 5, 6 and 7 in order, and spare ones are ignored. Widths count
  // together: 9000000 is below the refused 16777217, but two such fields need at least 18,000,000
  // characters.
  const struct {
    const char* format;
    int ints;
    const char* result;  // null: refused, the receiver unchanged
  } rows[] = {
      {"v=%d", 1, "v=5"},
      {"%d/%x/%05u", 3, "5/6/00007"},
      {"%%%d%%", 1, "%5%"},
      {"%-3d|%+d|%X|%o|%hd|%ld", 3, nullptr},  // six conversions, three integers
      {"%-3d|%+d|%X", 3, "5  |+6|7"},
      {"no conversion", 1, "no conversion"},
      {"%s", 1, nullptr},
      {"%n", 1, nullptr},
      {"%d%d", 1, nullptr},
      {"%p", 1, nullptr},
      {"%ls", 1, nullptr},
      {"%lld", 2, nullptr},
      {"%*d", 2, nullptr},
      {"%.*d", 2, nullptr},
      {"%f", 1, nullptr},
      {"100%", 1, nullptr},
      // Widths and precisions are bounded by the longest text a string holds.
      {"%999999999d", 1, nullptr},
      {"%.999999999x", 1, nullptr},
      {"%16777217d", 1, nullptr},
      {"%9000000d%9000000d", 2, nullptr},
      {"%0999999999999999999999d", 1, nullptr},
      {"%012d", 1, "000000000005"},
  };
  ReportCapture capture;
  for (const auto& row : rows) {
    ReportCapture::Lines().clear();
    uint32_t var = NewVar("before");
    uint32_t format = GuestText(row.format);
    if (row.ints == 1) S::Format1(var, format, 5);
    if (row.ints == 2) S::Format2(var, format, 5, 6);
    if (row.ints == 3) S::Format3(var, format, 5, 6, 7);
    EXPECT_EQ(Value(var), row.result ? row.result : "before") << row.format;
    if (!row.result) {
      // The assertion stops the test before Lines()[0] is read from an empty list.
      ASSERT_EQ(ReportCapture::Lines().size(), 1u) << row.format;
      EXPECT_EQ(ReportCapture::Lines()[0], std::string("ZC error -> Format('") + row.format + "')\n");
    }
  }
  uint32_t var = NewVar("kept");
  S::Format1(var, 0, 1);
  EXPECT_EQ(Value(var), "kept");
}

// Gives one text that wants two integers, one with a conversion that must be refused, and
// otherwise echoes the key.
void FakeTranslate(CWString& out, const char* key) {
  if (std::string(key) == "count") out = u"%d units, %d left";
  else if (std::string(key) == "bad") out = u"%s boom";
  else out = CString(key).ToWide();
}

TEST(ScriptString, TranslationMembers) {
  uint32_t var = NewVar("old");
  S::Translate(var, GuestText("no.such.key"));
  EXPECT_EQ(Value(var), "no.such.key");
  S::Translate(var, 0);
  EXPECT_EQ(Value(var), "no.such.key");

  // The callback outlives this test, so the earlier one is kept here and put back at the end.
  TranslateCallback before = GetTranslateCallback();
  SetTranslateCallback(FakeTranslate);
  ReportCapture capture;
  S::FormatTranslated2(var, GuestText("count"), 3, 4);
  EXPECT_EQ(Value(var), "3 units, 4 left");
  S::FormatTranslated1(var, GuestText("count"), 9);  // the text wants two integers
  S::FormatTranslated3(var, GuestText("bad"), 1, 2, 3);
  EXPECT_EQ(Value(var), "3 units, 4 left");
  // The report names the key that was asked for, not the translated text whose format was refused.
  EXPECT_EQ(ReportCapture::Lines(), (std::vector<std::string>{"ZC error -> TranslateFormat('count')\n",
                                                              "ZC error -> TranslateFormat('bad')\n"}));
  SetTranslateCallback(before);
}

TEST(ScriptString, SerializeRoundTripsAndRefusesDamagedLengths) {
  SaveBuffer buffer;
  uint32_t empty = NewVar(), text = NewVar("hello");
  {
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    // Serialize takes only the variable and finds its stream through this setting, so it has to be
    // made before the first call.
    SetScriptArchive(&os);
    S::Serialize(empty);
    S::Serialize(text);
    os.Close();
  }
  std::vector<uint8_t> bytes = buffer.Bytes();
  // Each string is a four-byte length followed by its characters without a terminator: 4 for the
  // empty one, 4 + 5 for "hello", 13 in all.
  ASSERT_EQ(bytes.size(), 4u + 4 + 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), std::vector<uint8_t>(4, 0));
  {
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
    SetScriptArchive(&os);
    // The first variable starts with text, so reading the empty string must replace it.
    uint32_t a = NewVar("x"), b = NewVar();
    S::Serialize(a);
    S::Serialize(b);
    EXPECT_TRUE(os.IsOk());
    EXPECT_EQ(Value(a), "");
    EXPECT_NE(Block(a), S::EmptyBlock());  // a block of its own
    EXPECT_EQ(S::RefCount(Block(a)), 1);
    EXPECT_EQ(Value(b), "hello");
  }
  // Lengths are little-endian and signed: FF FF FF 7F asks for 2,147,483,647 characters with three
  // present, and FE FF FF FF is -2.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"length beyond the data", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}},
      {"negative length", {0xFE, 0xFF, 0xFF, 0xFF, 'a'}},
      {"truncated text", {5, 0, 0, 0, 'a', 'b'}},
      {"truncated length", {5, 0}},
  };
  for (const auto& row : rows) {
    buffer.Assign(row.bytes);
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
    SetScriptArchive(&os);
    uint32_t var = NewVar("kept?");
    S::Serialize(var);
    EXPECT_FALSE(os.IsOk()) << row.name;
    // A failed read leaves the variable empty; neither the old text nor the part that could be
    // read survives.
    EXPECT_EQ(Value(var), "") << row.name;
  }
  // The streams were locals of scopes that have ended, so the setting must not keep pointing at
  // one.
  SetScriptArchive(nullptr);
}

TEST(ScriptString, GeneratedCodeCallsTheMembersByIndex) {
  const scriptlib::Library& lib = scriptlib::Lib();
  scriptlib::ModuleBuilder b(16);
  // f(inst): text = "abc"; text.Append("def"); return the characters of text
  uint32_t at = b.Begin();
  b.gen.Constructor({scriptlib::StringData(4)});
  b.gen.LoadConstant(CScriptConst{true, 0, "abc"});
  b.gen.Store(scriptlib::StringData(4));
  // Arguments are pushed last first: the text to append, then the address of the receiving
  // variable.
  b.gen.LoadConstant(CScriptConst{true, 0, "def"});
  b.gen.Push();
  b.gen.AddressOf(scriptlib::Data(4));
  b.gen.Push();
  // The call is bound by position in the string natives, so reordering that table breaks this test
  // and generated code alike.
  b.gen.CallNative(lib.String(12));  // Append
  b.gen.CastString(scriptlib::StringData(4));
  b.End(0);
  // Four entry rows are made, but only row 3 gets code, and that is the one called below.
  b.image.m_Entries.assign(4, ScriptEntryRow{0, 0, {}});
  b.image.m_Entries[3].code = at;
  CScriptModule* module = b.Load();
  ASSERT_NE(module, nullptr);
  CScriptInstance* inst = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  // The instance goes on running the module's code after this release, so it has to keep the
  // module alive itself.
  CScriptModule::Release(module);
  uint32_t chars = inst->CallEntry(3);
  EXPECT_EQ(GuestString(chars), "abcdef");
  EXPECT_EQ(S::Compare(inst->DataAddress() + 4, GuestText("abcdef")), 0);
  // The string lives in the instance's data, so it is released while that memory still exists.
  S::Destructor(inst->DataAddress() + 4);
  CScriptInstance::Destroy(inst);
}

}  // namespace stringtest
