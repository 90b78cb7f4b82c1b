// The three array types: sizing clamps, index errors, self-append, sorting,
// unit references and serialization.
#include <gtest/gtest.h>

#include <functional>

#include "engine/Misc/object_stream.h"
#include "game/script/script_errors.h"
#include "game/script/script_handles.h"
#include "tests/game/script/script_library_fixture.h"

namespace arraytest {

using scriptlib::GuestString;
using scriptlib::GuestText;
using scriptlib::GuestWord;
using scriptlib::ReportCapture;
using scriptlib::SaveBuffer;
namespace A = ScriptArrays;
using A::INT_ARRAY;
using A::STRING_ARRAY;
using A::UNIT_ARRAY;

// A failed Inspect yields -12345 rather than an empty vector, so a dead or foreign array can't
// pass for an empty one. Elements are stored as 32-bit words and come back here as signed values.
std::vector<int32_t> Ints(uint32_t a) {
  A::View v;
  if (!A::Inspect(a, &v)) return {-12345};
  return std::vector<int32_t>(v.words->begin(), v.words->end());
}
// Each element word of a string array is a text block, resolved to its characters here. When
// Inspect fails the result is an empty vector, the same as for an empty array, so check validity
// separately where that matters.
std::vector<std::string> Texts(uint32_t a) {
  A::View v;
  std::vector<std::string> out;
  if (A::Inspect(a, &v))
    for (uint32_t block : *v.words) out.emplace_back(ScriptString::Text(block));
  return out;
}
// 12345 marks an array that can't be inspected, which keeps the checks for a capacity of 0 from
// passing on an invalid one.
size_t Capacity(uint32_t a) {
  A::View v;
  return A::Inspect(a, &v) ? v.capacity : 12345;
}
// Built through Add, so a broken Add shows up in the tests that start from this helper. Negative
// values travel as their 32-bit pattern and Ints turns them back.
uint32_t IntArray(std::initializer_list<int32_t> values) {
  uint32_t a = A::New(INT_ARRAY, 0);
  for (int32_t v : values) A::Add<INT_ARRAY>(a, uint32_t(v));
  return a;
}
uint32_t StringArray(std::initializer_list<const char*> values) {
  uint32_t a = A::New(STRING_ARRAY, 0);
  for (const char* v : values) A::Add<STRING_ARRAY>(a, GuestText(v));
  return a;
}
// Four bytes of guest memory standing for a script variable. Create, Delete, DeleteHook and
// Serialize take the address of such a variable, because they replace or clear the array word in
// it; the other calls take the array word itself.
uint32_t Var(uint32_t value = 0) {
  uint32_t var = x86::GuestMemory::Get().Alloc(4);
  x86::GuestMemory::Get().Write32(var, value);
  return var;
}

// Runs the int array through each sizing path. Out-of-range sizes and indexes are clamped here
// instead of being reported, unlike the index errors in the next test.
TEST(ScriptArray, IntMembersClampAndGrow) {
  uint32_t a = A::New(INT_ARRAY, 0);
  EXPECT_EQ(A::Add<INT_ARRAY>(a, 3), 0);
  EXPECT_EQ(A::Add<INT_ARRAY>(a, 1), 1);
  EXPECT_EQ(A::Add<INT_ARRAY>(a, 2), 2);
  // The last argument picks the direction: 1 sorts ascending, 0 descending.
  A::Sort<INT_ARRAY>(a, 1);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 2, 3}));
  A::Sort<INT_ARRAY>(a, 0);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{3, 2, 1}));
  // Compared as unsigned words, -7 (0xFFFFFFF9) would land after 5. The two fives check that
  // duplicates survive the sort.
  a = IntArray({-1, 5, -7, 5});
  A::Sort<INT_ARRAY>(a, 1);  // signed comparisons
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{-7, -1, 5, 5}));

  a = A::New(INT_ARRAY, 0);
  // A negative index is clamped to 0, so the empty array grows to one element holding 9.
  A::SetAtGrow<INT_ARRAY>(a, -5, 9);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{9}));
  a = IntArray({1, 2, 3});
  // Inserting past the end fills the gap with zeros: with three elements and index 10, slots 3 to
  // 9 become 0, the 7 lands in slot 10 and the size becomes 11.
  A::InsertAt<INT_ARRAY>(a, 10, 7);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 7}));
  a = IntArray({1, 2, 3});
  A::InsertAt<INT_ARRAY>(a, 1, 5);
  // The first insert gives {1, 5, 2, 3}; the negative index then counts as 0 and puts the 4 in
  // front.
  A::InsertAt<INT_ARRAY>(a, -3, 4);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{4, 1, 5, 2, 3}));
  // Read before the removal, because RemoveAt lowers the size but must keep the storage.
  size_t capacity = Capacity(a);
  A::RemoveAt<INT_ARRAY>(a, 1);
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{4, 5, 2, 3}));
  EXPECT_EQ(Capacity(a), capacity);

  // Both ends of the size clamp: 70000 is cut to kMaxSizing, and -1 counts as 0, which also gives
  // the storage back.
  A::SetSize<INT_ARRAY>(a, 70000);
  EXPECT_EQ(A::GetSize(a), A::kMaxSizing);
  A::SetSize<INT_ARRAY>(a, -1);
  EXPECT_EQ(A::GetSize(a), 0);
  EXPECT_EQ(Capacity(a), 0u);
  // An index of 100000 ends up as kMaxSizing, and an element at that index needs kMaxSizing + 1
  // slots. The array can therefore be one larger here than SetSize allows.
  A::SetAtGrow<INT_ARRAY>(a, 100000, 1);
  EXPECT_EQ(A::GetSize(a), A::kMaxSizing + 1);

  a = IntArray({1, 2});
  EXPECT_EQ(A::Append<INT_ARRAY>(a, a), 2);  // a copy of what it held before
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{1, 2, 1, 2}));
  uint32_t empty = A::New(INT_ARRAY, 0);
  // Copying an empty array over a filled one drops the storage as well as the elements, hence the
  // check on capacity after the one on size.
  A::Copy<INT_ARRAY>(a, empty);
  EXPECT_EQ(A::GetSize(a), 0);
  EXPECT_EQ(Capacity(a), 0u);
  A::Copy<INT_ARRAY>(empty, IntArray({8, 9}));
  EXPECT_EQ(Ints(empty), (std::vector<int32_t>{8, 9}));
  A::RemoveAll<INT_ARRAY>(empty);
  EXPECT_EQ(Capacity(empty), 0u);

  uint32_t var = Var();
  // Taken as a baseline because the arrays made earlier in the test are still alive; the later
  // checks compare against it, not against a fixed number.
  uint32_t live = A::LiveCount();
  A::Create<INT_ARRAY>(var, 3);
  EXPECT_EQ(Ints(GuestWord(var)), (std::vector<int32_t>{0, 0, 0}));
  // The variable already holds an array. One live array more than the baseline, not two, shows
  // that Create destroyed the old one before storing the new.
  A::Create<INT_ARRAY>(var, 100000);  // the old array goes
  EXPECT_EQ(A::GetSize(GuestWord(var)), A::kMaxSizing);
  EXPECT_EQ(A::LiveCount(), live + 1);
  // Delete destroys the array and zeroes the variable, so the script is not left with a stale
  // word.
  A::Delete(var);
  EXPECT_EQ(GuestWord(var), 0u);
  EXPECT_EQ(A::LiveCount(), live);
}

// Each row makes one call and compares its result and the reported text. The words 0, an array of
// another element kind and a value that names no array lead to the same NULL array report.
TEST(ScriptArray, MisuseIsReportedAndChangesNothing) {
  ReportCapture capture;
  uint32_t a = IntArray({10, 20}), s = StringArray({"x"});
  const struct {
    // Calls without a result are wrapped in a lambda that returns 0, so that rows of both sorts
    // share one signature. In those rows the expected 0 says nothing about the call itself.
    std::function<uint32_t()> call;
    const char* line;  // null: no report
    uint32_t result;
  } rows[] = {
      {[&] { return A::GetAt(a, -1); }, "ZC error -> wrong array index in call (-1,'GetAt')\n", 0},
      {[&] { return A::GetAt(a, 2); }, "ZC error -> wrong array index in call (2,'GetAt')\n", 0},
      {[&] { return A::GetAt(a, 1); }, nullptr, 20},
      {[&] { A::SetAt<INT_ARRAY>(a, 5, 1); return 0u; }, "ZC error -> wrong array index in call (5,'SetAt')\n", 0},
      {[&] { A::RemoveAt<INT_ARRAY>(a, -1); return 0u; }, "ZC error -> wrong array index in call (-1,'RemoveAt')\n", 0},
      {[&] { return A::GetAtString(s, 1); }, "ZC error -> wrong array index in call (1,'GetAt')\n", 0},
      {[&] { return uint32_t(A::GetSize(0)); }, "ZC error -> NULL array in call ('GetSize')\n", 0},
      {[&] { return uint32_t(A::IsValid(0)); }, nullptr, 0},
      {[&] { return uint32_t(A::IsValid(a)); }, nullptr, 1},
      {[&] { return uint32_t(A::Add<INT_ARRAY>(0, 1)); }, "ZC error -> NULL array in call ('Add')\n", 0},
      {[&] { return uint32_t(A::Add<INT_ARRAY>(s, 1)); }, "ZC error -> NULL array in call ('Add')\n", 0},  // another kind
      {[&] { return uint32_t(A::Add<INT_ARRAY>(0xDEADBEEF, 1)); }, "ZC error -> NULL array in call ('Add')\n", 0},
      {[&] { A::Sort<INT_ARRAY>(0, 1); return 0u; }, "ZC error -> NULL array in call ('Sort')\n", 0},
      {[&] { A::SetSize<STRING_ARRAY>(0, 1); return 0u; }, "ZC error -> NULL array in call ('SetSize')\n", 0},
      {[&] { A::RemoveAll<UNIT_ARRAY>(0); return 0u; }, "ZC error -> NULL array in call ('RemoveAll')\n", 0},
      {[&] { A::InsertAt<INT_ARRAY>(0, 0, 0); return 0u; }, "ZC error -> NULL array in call ('InsertAt')\n", 0},
      {[&] { A::SetAtGrow<INT_ARRAY>(0, 0, 0); return 0u; }, "ZC error -> NULL array in call ('SetAtGrow')\n", 0},
      {[&] { return uint32_t(A::Append<INT_ARRAY>(a, 0)); }, "ZC error -> NULL array in call ('Append')\n", 0},
      {[&] { A::Copy<INT_ARRAY>(0, a); return 0u; }, "ZC error -> NULL array in call ('Copy')\n", 0},
      {[&] { A::SortWithKeys<INT_ARRAY>(0, a, 1, 0); return 0u; }, "ZC error -> NULL array in call ('SortWithKeys')\n", 0},
      {[&] { A::SortWithKeys<INT_ARRAY>(a, IntArray({1}), 1, 1); return 0u; }, nullptr, 0},  // keys of another length
      {[&] { A::Delete(Var()); return 0u; }, "ZC error -> NULL array in call ('Delete')\n", 0},
      {[&] { A::DeleteHook(Var()); return 0u; }, nullptr, 0},
      {[&] { return A::GetAt(0, 0); }, "ZC error -> NULL array in call ('GetAt')\n", 0},
  };
  for (const auto& row : rows) {
    // The captured lines are shared by the whole capture, so they are emptied before each call;
    // otherwise a row would also see the reports of earlier rows.
    ReportCapture::Lines().clear();
    EXPECT_EQ(row.call(), row.result) << (row.line ? row.line : "silent");
    if (row.line) {
      // Comparing the whole list also catches a call that reports twice.
      EXPECT_EQ(ReportCapture::Lines(), std::vector<std::string>{row.line});
    } else {
      // The streamed Lines()[0] is evaluated only when the expectation fails, that is when there
      // is at least one line to index.
      EXPECT_TRUE(ReportCapture::Lines().empty()) << ReportCapture::Lines()[0];
    }
  }
  // The rows above included a store, a removal, an append and a keyed sort on this array that had
  // to be refused, so its contents must be what they were at the start.
  EXPECT_EQ(Ints(a), (std::vector<int32_t>{10, 20}));
}

TEST(ScriptArray, StringArraysSortByTextAndShareBlocks) {
  // Texts stored in an order opposite to their alphabetical one.
  uint32_t s = StringArray({"pear", "apple", "fig", "Zed", "\xE9t\xE9"});
  // Order follows the byte values of the text: 'Z' (0x5A) comes before 'a' (0x61), and 0xE9 counts
  // as unsigned and comes last. As a signed char it would be -23 and come first.
  A::Sort<STRING_ARRAY>(s, 1);
  EXPECT_EQ(Texts(s), (std::vector<std::string>{"Zed", "apple", "fig", "pear", "\xE9t\xE9"}));
  A::Sort<STRING_ARRAY>(s, 0);
  EXPECT_EQ(Texts(s), (std::vector<std::string>{"\xE9t\xE9", "pear", "fig", "apple", "Zed"}));

  // The last argument decides whether the keys are rearranged along with the elements. Keys {2, 0,
  // 1} belong to a2, a0, a1; with 0 they stay as they are, with 1 they end as {0, 1, 2}.
  for (int32_t keysToo : {0, 1}) {
    uint32_t t = StringArray({"a2", "a0", "a1"}), keys = IntArray({2, 0, 1});
    A::SortWithKeys<STRING_ARRAY>(t, keys, 1, keysToo);
    EXPECT_EQ(Texts(t), (std::vector<std::string>{"a0", "a1", "a2"}));
    const std::vector<int32_t> expected = keysToo ? std::vector<int32_t>{0, 1, 2} : std::vector<int32_t>{2, 0, 1};
    EXPECT_EQ(Ints(keys), expected);
  }
  uint32_t i = IntArray({30, 10, 20}), keys = IntArray({3, 1, 2});
  // Direction 0 orders by descending key: keys 3, 2, 1 select 30, 20, 10.
  A::SortWithKeys<INT_ARRAY>(i, keys, 0, 0);
  EXPECT_EQ(Ints(i), (std::vector<int32_t>{30, 20, 10}));

  // Copies share blocks; a store into one gives it a block of its own.
  uint32_t src = StringArray({"one", "two"}), dst = A::New(STRING_ARRAY, 0);
  A::Copy<STRING_ARRAY>(dst, src);
  A::View v;
  A::Inspect(src, &v);
  // The block word is copied out of the view, so the later count checks need neither the view nor
  // the element that dst gives up. Its count is 2 at first: one reference from src and one from
  // dst.
  uint32_t shared = (*v.words)[0];
  EXPECT_EQ(ScriptString::RefCount(shared), 2);
  // The store drops dst's reference to the shared block and leaves the characters alone. That is
  // why src still reads "one" and the count falls back to 1.
  A::SetAt<STRING_ARRAY>(dst, 0, GuestText("uno"));
  EXPECT_EQ(Texts(src), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Texts(dst), (std::vector<std::string>{"uno", "two"}));
  EXPECT_EQ(ScriptString::RefCount(shared), 1);
  A::SetAt<STRING_ARRAY>(dst, 1, 0);  // null text: empty string
  EXPECT_EQ(GuestString(A::GetAtString(dst, 1)), "");
  EXPECT_EQ(GuestString(A::GetAtString(dst, 0)), "uno");
  EXPECT_EQ(A::Append<STRING_ARRAY>(dst, dst), 2);
  EXPECT_EQ(Texts(dst), (std::vector<std::string>{"uno", "", "uno", ""}));
  // The array has four elements, so slots 4 and 5 are filled with empty strings before "six" goes
  // into slot 6.
  A::InsertAt<STRING_ARRAY>(dst, 6, GuestText("six"));
  EXPECT_EQ(Texts(dst), (std::vector<std::string>{"uno", "", "uno", "", "", "", "six"}));
  uint32_t var = Var(src);
  // DeleteHook destroys the array and clears the variable as Delete does. The two differ on an
  // empty variable, where DeleteHook stays silent and Delete reports.
  A::DeleteHook(var);
  EXPECT_EQ(GuestWord(var), 0u);
  EXPECT_FALSE(A::IsValid(src));
}

// A reference-counted unit whose destructor counts, so that the tests can see the exact moment
// when the last reference goes.
struct TestUnit : CRefObject {
  static constexpr uint32_t kClassId = 0x7A01;
  // The count is static and outlives a test, so each test that uses it must set it to 0 first.
  static int& Destroyed() {
    static int n = 0;
    return n;
  }
  int32_t tag = 0;
  ~TestUnit() override {
    ++Destroyed();
    // Takes the object out of the handle table while it still exists, so a handle kept by a script
    // doesn't lead to freed memory. The cast matches the one in Handle, so both pass the table the
    // same pointer type.
    ScriptHandles().Remove(static_cast<CRefObject*>(this));
  }
  uint32_t GetClassID() const override { return kClassId; }
  // Save and Load must mirror each other: the base part first, then the tag as one 32-bit word.
  void Save(CStream* s) override {
    CRefObject::Save(s);
    s->WriteU32(uint32_t(tag));
  }
  void Load(CStream* s) override {
    CRefObject::Load(s);
    uint32_t v = 0;
    s->ReadU32(&v);
    tag = int32_t(v);
  }
  // A unit the array alone holds once the caller's reference is gone.
  static uint32_t Handle(TestUnit* u) { return ScriptHandles().HandleOf(static_cast<CRefObject*>(u)); }
};
CSerializable* CreateTestUnit() { return new TestUnit(); }

TEST(ScriptArray, UnitArraysHoldReferences) {
  ReportCapture capture;
  int& destroyed = TestUnit::Destroyed();
  destroyed = 0;
  auto* u1 = new TestUnit();
  auto* u2 = new TestUnit();
  uint32_t h1 = TestUnit::Handle(u1), h2 = TestUnit::Handle(u2);
  uint32_t a = A::New(UNIT_ARRAY, 0);
  A::Add<UNIT_ARRAY>(a, h1);
  A::Add<UNIT_ARRAY>(a, h2);
  A::Add<UNIT_ARRAY>(a, 0xBAD);  // a stale handle stores none
  // One reference from new and one from the array. The two releases below drop the first kind,
  // leaving the array as sole owner.
  EXPECT_EQ(u1->GetRefCount(), 2);
  u1->Release();
  u2->Release();
  EXPECT_EQ(A::GetAt(a, 0), h1);
  EXPECT_EQ(A::GetAt(a, 2), 0u);

  A::Sort<UNIT_ARRAY>(a, 1);
  // The captured lines have not been cleared since the start, so this also proves that adding the
  // stale handle reported nothing.
  EXPECT_EQ(ReportCapture::Lines(), std::vector<std::string>{"ZC error -> can't sort units array()\n"});
  EXPECT_EQ(A::GetAt(a, 0), h1);

  uint32_t copy = A::New(UNIT_ARRAY, 0);
  A::Copy<UNIT_ARRAY>(copy, a);
  // The overwritten slot gives up u1, while u2 is now held three times: twice by this array and
  // once by the copy.
  A::SetAt<UNIT_ARRAY>(a, 0, h2);  // u1 now held by the copy alone
  EXPECT_EQ(destroyed, 0);
  A::RemoveAt<UNIT_ARRAY>(copy, 0);
  EXPECT_EQ(destroyed, 1);
  // Shrinking must release the elements cut off. The copy loses its u2 and the original its second
  // slot, so of three references one remains, in slot 0.
  A::SetSize<UNIT_ARRAY>(copy, 0);
  A::SetSize<UNIT_ARRAY>(a, 1);
  EXPECT_EQ(u2->GetRefCount(), 1);
  uint32_t var = Var(a);
  A::Delete(var);
  EXPECT_EQ(destroyed, 2);
}

TEST(ScriptArray, SerializeRoundTripsAndBoundsCounts) {
  // The reader makes units through this factory, found by class id, so the class has to be
  // registered before the stream is read. The matching unregister is at the end of the test.
  RegisterObjectClass(TestUnit::kClassId, CreateTestUnit);
  TestUnit::Destroyed() = 0;
  auto* unit = new TestUnit();
  unit->tag = 77;
  uint32_t units = A::New(UNIT_ARRAY, 0);
  A::Add<UNIT_ARRAY>(units, TestUnit::Handle(unit));
  // The same unit is stored twice on purpose, to see that it is read back as one object with two
  // references and not as two copies. The third slot covers an empty reference.
  A::Add<UNIT_ARRAY>(units, TestUnit::Handle(unit));
  A::Add<UNIT_ARRAY>(units, 0);
  unit->Release();
  uint32_t ints = Var(IntArray({1, -2, 3})), texts = Var(StringArray({"", "two"})), unitVar = Var(units), none = Var();

  SaveBuffer buffer;
  {
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    // Serialize takes no stream argument and works on the archive set here, so this call must come
    // before the first Serialize on each new stream. The same calls write or read, depending on
    // the stream's mode.
    SetScriptArchive(&os);
    A::Serialize<INT_ARRAY>(none);
    A::Serialize<INT_ARRAY>(ints);
    A::Serialize<STRING_ARRAY>(texts);
    A::Serialize<UNIT_ARRAY>(unitVar);
    os.Close();
  }
  std::vector<uint8_t> bytes = buffer.Bytes();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));  // absent, then present
  // Drops both references of the written array and so destroys the unit. What the reader returns
  // must then be a new object, not the old one found again.
  A::DeleteHook(unitVar);
  EXPECT_EQ(TestUnit::Destroyed(), 1);
  {
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
    SetScriptArchive(&os);
    // The read calls below follow the order of the writes, since the records carry no name to find
    // them by. The first variable already holds an array, to show what an absent record does to
    // it.
    uint32_t kept = Var(IntArray({9})), i = Var(), t = Var(), u = Var();
    uint32_t keptArray = GuestWord(kept);
    A::Serialize<INT_ARRAY>(kept);  // the absent record leaves it alone
    EXPECT_EQ(GuestWord(kept), keptArray);
    A::Serialize<INT_ARRAY>(i);
    A::Serialize<STRING_ARRAY>(t);
    A::Serialize<UNIT_ARRAY>(u);
    EXPECT_TRUE(os.IsOk());
    EXPECT_EQ(Ints(GuestWord(i)), (std::vector<int32_t>{1, -2, 3}));
    EXPECT_EQ(Texts(GuestWord(t)), (std::vector<std::string>{"", "two"}));
    uint32_t first = A::GetAt(GuestWord(u), 0);
    auto* back = static_cast<TestUnit*>(ScriptHandles().Get<CRefObject>(first));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->tag, 77);
    EXPECT_EQ(A::GetAt(GuestWord(u), 1), first);  // one object, two references
    os.Close();                                    // and none of the reader's
    EXPECT_EQ(back->GetRefCount(), 2);
    EXPECT_EQ(A::GetAt(GuestWord(u), 2), 0u);
    A::DeleteHook(u);
    // One destruction for the original unit and one for the unit the reader made.
    EXPECT_EQ(TestUnit::Destroyed(), 2);
  }
  // Each record starts with a present marker of 1, then a count. The first row claims 0x7FFFFFFF
  // elements with four bytes left, the second a count of -1. The third has a valid count of 2 and
  // a good "a", but its second string claims 0xFFFF characters that are not there.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t elements;  // of the array left in the variable; -1: unchanged
  } rows[] = {
      {"count beyond the data", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}, size_t(-1)},
      {"negative count", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, size_t(-1)},
      {"string length beyond the data", {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 0xFF, 0xFF, 0, 0}, 1},
  };
  for (const auto& row : rows) {
    buffer.Assign(row.bytes);
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
    SetScriptArchive(&os);
    // The variable starts with a real array, so the test can tell a refused record from one that
    // replaced it.
    uint32_t var = Var(StringArray({"old"}));
    uint32_t before = GuestWord(var);
    A::Serialize<STRING_ARRAY>(var);
    EXPECT_FALSE(os.IsOk()) << row.name;
    // A bad count is refused before the old array is touched. A failure inside an element comes
    // later: the new array is already in the variable and keeps the elements read so far.
    if (row.elements == size_t(-1)) {
      EXPECT_EQ(GuestWord(var), before) << row.name;
    } else {
      EXPECT_EQ(Texts(GuestWord(var)), (std::vector<std::string>{"a"})) << row.name;
    }
  }
  // The archive still points at the stream of the last loop pass, which no longer exists, so it
  // must be cleared before other code serializes.
  SetScriptArchive(nullptr);
  UnregisterObjectClass(TestUnit::kClassId);
}

}  // namespace arraytest
