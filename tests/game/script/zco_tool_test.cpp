// The module dump tool prints tables, descriptors and a disassembly.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "game/script/script_codegen.h"
#include "tests/support/test_support.h"

namespace {
// Each word is added by its own call, in order, so a descriptor begins at the DataSize() read just
// before this runs.
void PutWords(CScriptImage& image, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) image.AddData(&w, 4);
}
}  // namespace

TEST(ZcoTool, DumpsTablesDescriptorsAndCode) {
  CScriptImage image;
  image.m_InstanceDataSize = 16;
  CScriptCodeGen gen(&image);
  int32_t yes = gen.StringOffset("Choice.Yes");
  int32_t title = gen.StringOffset("Entry.Title");
  // The length is passed because the literal contains zero bytes. The descriptor holds this offset
  // rather than the number, so "value 7" in the dump shows that the tool followed it.
  int32_t value = image.AddData("\x07\0\0\0", 4);
  // Has to be read after the strings and the value are added and before the words are, or the
  // entry row would miss the descriptor's first word.
  int32_t descriptor = int32_t(image.DataSize());
  // One choice and the entry's own record.
  PutWords(image, {1, 8, 5, 2, uint32_t(value), uint32_t(yes), uint32_t(yes), uint32_t(value),
                   uint32_t(title), uint32_t(title)});
  gen.LoadIntConstant(0);  // keeps entry code off offset 0
  int32_t entry = gen.Position();
  gen.Prologue(4, true, true);
  gen.CallNative(3);
  gen.Epilogue(4, true, true, true);
  // Aggregate initialisation zeroes the reserved bytes after 0xEE, hence "reserved ee 00" in the
  // dump.
  image.m_Entries.push_back(ScriptEntryRow{uint32_t(entry), uint32_t(descriptor), {0xEE}});
  // The writer appends, so these eight bytes stay in front of the module. The other test writes a
  // module without them, and the tool has to read both.
  std::vector<uint8_t> file = {0xFF, 0xA1, 0xD0, 0x00, 1, 2, 3, 4};  // header bytes before the body
  CScriptVectorWriter out(&file);
  image.Write(&out);
  std::string path = ztest::WriteFile("Scripts/Test.zco", file);

  std::string text;
  ASSERT_EQ(ztest::RunCommand(ztest::ToolPath("zco") + " " + path, &text), 0) << text;
  for (const char* expected : {"instance data 16 bytes", "\"Choice.Yes\"", "-> native 3", "choices 1",
                               "choice 0: value 7, \"Choice.Yes\"", "title 1: value 7, \"Entry.Title\"",
                               "reserved ee 00", "push ebp", "mov esi,DWORD PTR [ebp+0x8]",
                               "mov ebx,DWORD PTR [esi-0xc]", "sub esp,0x4", "ret 0x4"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  std::string damaged = ztest::WriteFile("Scripts/Bad.zco", {'Z', 'C', 'O', 0, 0, 0, 5, 0, 1});
  EXPECT_NE(ztest::RunCommand(ztest::ToolPath("zco") + " " + damaged, &text), 0);
}

namespace {
// "  offset: bytes   text" lines of the tool, "offset:\tbytes\ttext" of objdump.
std::map<uint32_t, std::string> ToolListing(const std::string& text) {
  std::map<uint32_t, std::string> out;
  // The 6 is the length of the heading with its two line breaks. Starting behind it keeps colons
  // in the tables from being read as offsets.
  std::istringstream lines(text.substr(text.find("\ncode\n") + 6));
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    uint32_t offset = uint32_t(std::stoul(line.substr(0, colon), nullptr, 16));
    // Bytes are two hex digits and a blank each; the text follows the padding.
    std::string rest = line.substr(colon + 2);
    // Ten bytes fill columns 0 to 29, so a search from 31 does not take their digits for text.
    size_t textAt = rest.find_first_not_of(' ', 31);
    out[offset] = textAt == std::string::npos ? "" : rest.substr(textAt);
  }
  return out;
}
std::map<uint32_t, std::string> ObjdumpListing(const std::string& text) {
  std::map<uint32_t, std::string> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    auto tab = line.find('\t', colon + 2);
    // objdump continues a long instruction on a second row that has bytes but no second tab.
    // Keeping that row would add an offset inside the instruction.
    if (tab == std::string::npos) continue;
    std::string t = line.substr(tab + 1), collapsed;
    bool space = false;
    for (char c : t) {
      if (c == ' ') {
        space = true;
        continue;
      }
      // A blank is written only when another character follows, so "push   ebp" becomes "push ebp"
      // and padding at either end disappears.
      if (space && !collapsed.empty()) collapsed += ' ';
      space = false;
      collapsed += c;
    }
    out[uint32_t(std::stoul(line.substr(0, colon), nullptr, 16))] = collapsed;
  }
  return out;
}
}  // namespace

TEST(ZcoTool, DisassemblyOfGeneratedCodeMatchesObjdump) {
  CScriptImage image;
  image.m_InstanceDataSize = 32;
  CScriptCodeGen gen(&image);
  CScriptFunction* label = new CScriptFunction();
  gen.Prologue(12, true, true);
  CScriptVar local{4, 4}, data{2, 8}, arg{3, 4}, owner{1, 16}, ref{3, 8, true, 4};
  for (const CScriptVar& v : {local, data, arg, owner, ref}) {
    gen.LoadVariable(v);
    gen.AddressOf(v);
    gen.CompareVariable(v);
    gen.Store(v);
    // Each character is an operator code. The constant 300 does not fit a signed byte, so it needs
    // a wide immediate.
    for (char op : std::string("RT\\\\]^_`abc"))
      for (auto form : {CScriptCodeGen::EAX_OP_VAR, CScriptCodeGen::VAR_OP_EAX, CScriptCodeGen::EAX_OP_CONST})
        gen.Binary(op, form, v, 300);
  }
  for (char op : std::string("PQUVX")) gen.Unary(op);
  // These branches come before Place(label) and jump forward; the jumps after it go back to the
  // same label.
  for (char op : std::string("fghijk")) gen.CompareBranch(op, true, false, label);
  gen.Place(label);
  gen.CompareConstant(CScriptConst{false, 5});
  gen.TestAndJump(label, true);
  gen.BudgetCheck(label);
  gen.ReloadBudget();
  gen.PushOwner();
  gen.SaveAccumulator();
  gen.RestoreAccumulator();
  gen.ClearAccumulator();
  gen.Call(label);
  gen.CallNative(0);
  gen.Epilogue(8, true, true, true);
  // Must come before the image is written and its code copied, so that both files hold the final
  // jump targets.
  gen.ResolveFixups();
  ReleaseRef(label);
  std::vector<uint8_t> file;
  CScriptVectorWriter out(&file);
  image.Write(&out);
  std::string module = ztest::WriteFile("Gen.zco", file);
  // objdump gets the bare code, without tables, so its offsets count from the start of the code as
  // the tool's do.
  std::vector<uint8_t> code(image.m_Code.Bytes(), image.m_Code.Bytes() + image.CodeSize());
  std::string raw = ztest::WriteFile("gen.bin", code);

  std::string toolText, objText;
  ASSERT_EQ(ztest::RunCommand(ztest::ToolPath("zco") + " " + module, &toolText), 0);
  ASSERT_EQ(ztest::RunCommand("objdump -D -b binary -m i386 -M intel " + raw, &objText), 0);
  std::map<uint32_t, std::string> tool = ToolListing(toolText), obj = ObjdumpListing(objText);
  // Guards against a pass on two empty listings, should the parsing find nothing.
  ASSERT_GT(obj.size(), 100u);
  // Compared before the loop because tool[offset] inserts an empty text for a missing offset and
  // would change the size.
  EXPECT_EQ(tool.size(), obj.size());
  for (const auto& [offset, text] : obj) EXPECT_EQ(tool[offset], text) << "offset " << std::hex << offset;
}
