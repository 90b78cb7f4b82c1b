// Entry descriptors and choices read from a module's data blob.
#include <gtest/gtest.h>

#include "engine/Misc/cstring.h"
#include "game/script/entry_choice.h"
#include "tests/game/script/script_library_fixture.h"

namespace choicetest {

using scriptlib::ModuleBuilder;

// Byte offset in the instance data of the word that holds row 3's current choice. The descriptor
// and SetChoice must agree on it.
constexpr int32_t kChoiceWord = 8;

uint32_t Word(ModuleBuilder& b, int32_t v) { return uint32_t(b.image.AddData(&v, 4)); }

// Descriptor: count, value offset, entry value, flags, then (value, key, key2) records.
uint32_t Descriptor(ModuleBuilder& b, uint32_t count, uint32_t valueOffset, int32_t value, int32_t flags,
                    const std::vector<std::pair<int32_t, const char*>>& records) {
  // The header takes 16 bytes and each record 12, so record i starts at 16 + 12 * i. A record
  // holds blob offsets, even for its value, so its number and strings are added to the blob before
  // the descriptor itself.
  std::vector<uint32_t> words = {count, valueOffset, uint32_t(value), uint32_t(flags)};
  for (const auto& [v, key] : records) {
    words.push_back(Word(b, v));
    words.push_back(uint32_t(b.image.AddString(key)));
    words.push_back(uint32_t(b.image.AddString("second")));
  }
  return uint32_t(b.image.AddData(words.data(), uint32_t(words.size() * 4)));
}

// Rows 3 (three choices), 4 (no choices) and 5 (no code).
struct ChoiceModule {
  CScriptModule* module = nullptr;
  CScriptInstance* inst = nullptr;
  uint32_t descriptor3 = 0;
  ChoiceModule() {
    ModuleBuilder b(32);
    b.image.AddData("pad", 4);  // no descriptor at offset 0
    // The count is 3 but four records follow: the one after the last choice is the entry's title.
    descriptor3 = Descriptor(b, 3, kChoiceWord, 50, 0x6, {{10, "c0"}, {20, "c1"}, {30, "c2"}, {99, "t3"}});
    // With a count of 0 the title is record 0, right behind the header.
    uint32_t d4 = Descriptor(b, 0, 0, 5, 0, {{7, "solo"}});
    // An empty function, there only to give rows 3 and 4 a code address.
    uint32_t code = b.Begin();
    b.End(0);
    b.image.m_Entries.assign(6, ScriptEntryRow{0, 0, {}});
    b.image.m_Entries[3] = ScriptEntryRow{code, descriptor3, {}};
    b.image.m_Entries[4] = ScriptEntryRow{code, d4, {}};
    // Shares row 3's good descriptor, so whatever is refused for this row is refused for its
    // missing code.
    b.image.m_Entries[5] = ScriptEntryRow{0, descriptor3, {}};
    module = b.Load();
    inst = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  }
  // The instance was created from the module, so it goes before the module's reference is
  // released.
  ~ChoiceModule() {
    CScriptInstance::Destroy(inst);
    CScriptModule::Release(module);
  }
  // Writes the instance's own data, unlike PatchBlob, which changes the module's loaded blob.
  void SetChoice(int32_t v) const { x86::GuestMemory::Get().Write32(inst->DataAddress() + kChoiceWord, uint32_t(v)); }
  // The loaded blob is guest memory that scripts can write to.
  void PatchBlob(uint32_t offset, uint32_t v) const {
    x86::GuestMemory::Get().Write32(module->Loaded().DataAddress() + offset, v);
  }
};

std::string Narrow(const CWString& w) { return w.ToNarrow().c_str(); }

// A word from 0 to 2 selects a choice. 3 equals the count and is refused although a record lies
// there, and -1 is refused as well.
TEST(EntryChoice, CurrentChoiceFollowsTheInstanceWord) {
  ChoiceModule m;
  const struct {
    int32_t word, index, value;
    const char* text;
  } rows[] = {{0, 0, 10, "c0"}, {2, 2, 30, "c2"}, {3, -1, -1, nullptr}, {-1, -1, -1, nullptr}};
  for (const auto& row : rows) {
    m.SetChoice(row.word);
    CWString text;
    EXPECT_EQ(m.inst->GetChoiceIndex(3), row.index) << row.word;
    EXPECT_EQ(m.inst->GetChoiceValue(3), row.value) << row.word;
    EXPECT_EQ(m.inst->GetChoiceText(3, text), row.text ? 1 : 0) << row.word;
    if (row.text) {
      EXPECT_EQ(Narrow(text), row.text);
    }
  }
  CWString title;
  CString key;
  EXPECT_EQ(ScriptGetEntryTitle(m.module, 3, title), 1);
  EXPECT_EQ(Narrow(title), "t3");  // record c, right after the last choice
  EXPECT_EQ(m.inst->GetEntryTitleValue(3), 99);
  EXPECT_EQ(m.inst->GetEntryValue(3), 50);
  // The flag comes back as its bit value, not as 1: 0x6 has bits 2 and 4 set, and 0x6 & 2 is 2.
  EXPECT_EQ(m.inst->HasEntryFlag2(3), 2);
  EXPECT_EQ(ScriptGetChoiceKeyAt(m.module, 3, 1, key), 1);
  EXPECT_STREQ(key.c_str(), "c1");
  EXPECT_EQ(ScriptGetChoiceValueAt(m.module, 3, 1), 20);
  // Index 3 would land on the title record, whose value is 99. The choice functions must stop at
  // the count and give -1.
  EXPECT_EQ(ScriptGetChoiceValueAt(m.module, 3, 3), -1);
  EXPECT_EQ(m.inst->GetChoiceTextAt(3, 3, title), 0);
  EXPECT_EQ(m.inst->GetChoiceTextAt(3, -1, title), 0);
  EXPECT_EQ(m.inst->IsChoiceValid(3, 2), 1);
  EXPECT_EQ(m.inst->IsChoiceValid(3, 3), 0);
}

// Without choices, record 0 serves both as the title and as the single valid choice 0, so the text
// "solo" is found either way.
TEST(EntryChoice, EntryWithoutChoicesAndAbsentRows) {
  ChoiceModule m;
  CWString text;
  CString key;
  EXPECT_EQ(m.inst->GetChoiceIndex(4), 0);
  EXPECT_EQ(m.inst->IsChoiceValid(4, 0), 1);
  EXPECT_EQ(m.inst->IsChoiceValid(4, 1), 0);
  EXPECT_EQ(m.inst->GetChoiceTextAt(4, 0, text), 1);
  EXPECT_EQ(Narrow(text), "solo");
  EXPECT_EQ(m.inst->GetChoiceText(4, text), 1);
  EXPECT_EQ(m.inst->GetChoiceValue(4), 7);
  EXPECT_EQ(ScriptGetEntryTitleKey(m.module, 4, key), 1);
  EXPECT_STREQ(key.c_str(), "solo");

  for (int32_t row : {5, 6, -1, 2}) {  // no code, the row count, negative, no descriptor code
    EXPECT_EQ(m.inst->GetChoiceIndex(row), -1) << row;
    EXPECT_EQ(m.inst->GetChoiceText(row, text), 0) << row;
    EXPECT_EQ(m.inst->GetChoiceTextAt(row, 0, text), 0) << row;
    EXPECT_EQ(m.inst->IsChoiceValid(row, 0), 0) << row;
    // An absent row gives -1 for the index, choice value and title value, but 0 for the entry
    // value and the flag.
    EXPECT_EQ(m.inst->GetChoiceValue(row), -1) << row;
    EXPECT_EQ(m.inst->GetEntryTitleValue(row), -1) << row;
    EXPECT_EQ(m.inst->GetEntryValue(row), 0) << row;
    EXPECT_EQ(m.inst->HasEntryFlag2(row), 0) << row;
  }
}

TEST(EntryChoice, DescriptorsDamagedAtRunTimeAreNotReadPastTheBlob) {
  ChoiceModule m;
  CWString text;
  m.SetChoice(1);
  m.PatchBlob(m.descriptor3, 0x7FFFFFFF);  // choice count
  // The index is still good, since 1 is below the damaged count and the word can be read.
  EXPECT_EQ(m.inst->GetChoiceIndex(3), 1);
  // The count no longer stops this index, so the blob's size must: the record would start 16 + 12
  // * 1000000 = 12000016 bytes into the descriptor.
  EXPECT_EQ(m.inst->GetChoiceTextAt(3, 1000000, text), 0);
  // Guards against 32-bit wrapping: 12 * 0x7FFFFFFE wraps to -24, and with the 16 header bytes the
  // record would seem to start 8 bytes before the descriptor.
  EXPECT_EQ(ScriptGetChoiceValueAt(m.module, 3, 0x7FFFFFFE), -1);
  // The title's index is the count itself; 16 + 12 * 0x7FFFFFFF wraps to 4, which would lie inside
  // the descriptor's own header.
  EXPECT_EQ(ScriptGetEntryTitle(m.module, 3, text), 0);  // record c lies far outside
  EXPECT_EQ(m.inst->GetEntryTitleValue(3), -1);
  m.PatchBlob(m.descriptor3 + 4, 0xFFFFFFF0);  // value offset outside the instance data
  EXPECT_EQ(m.inst->GetChoiceIndex(3), -1);
  EXPECT_EQ(m.inst->GetChoiceValue(3), -1);
  // Count and value offset are put right again, so that the next refusal can only come from the
  // damaged key.
  m.PatchBlob(m.descriptor3, 3);
  m.PatchBlob(m.descriptor3 + 4, kChoiceWord);
  // Past the 16 header bytes, the second word of record 0 is its key offset.
  m.PatchBlob(m.descriptor3 + 16 + 4, 0xFFFFFF00);  // key offset of choice 0
  EXPECT_EQ(m.inst->GetChoiceTextAt(3, 0, text), 0);
  // Choice 1 has its own key offset and is still read, so one damaged record does not spoil the
  // others.
  EXPECT_EQ(m.inst->GetChoiceTextAt(3, 1, text), 1);
}

}  // namespace choicetest
