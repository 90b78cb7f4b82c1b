// The module dump tool prints tables, descriptors and a disassembly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/script/script_codegen.h"
#include "tests/support/test_support.h"

namespace {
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
  int32_t value = image.AddData("\x07\0\0\0", 4);
  int32_t descriptor = int32_t(image.DataSize());
  // One choice and the entry's own record.
  PutWords(image, {1, 8, 5, 2, uint32_t(value), uint32_t(yes), uint32_t(yes), uint32_t(value),
                   uint32_t(title), uint32_t(title)});
  gen.LoadIntConstant(0);  // keeps entry code off offset 0
  int32_t entry = gen.Position();
  gen.Prologue(4, true, true);
  gen.CallNative(3);
  gen.Epilogue(4, true, true, true);
  image.m_Entries.push_back(ScriptEntryRow{uint32_t(entry), uint32_t(descriptor), {0xEE}});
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
