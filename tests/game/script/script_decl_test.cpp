// Code storage, the native table with its declarations, and object handles.
#include <gtest/gtest.h>

#include "game/script/code_storage.h"
#include "game/script/script_decl.h"
#include "game/script/script_handles.h"
#include "game/script/script_native.h"
#include "platform/x86/guest_memory.h"

// Each block has to go back to the allocator it came from. SetCodeStorageFailure makes pages or
// heap refuse, so one buffer can be driven through both kinds of block.
TEST(CodeStorage, GrowsByTheStepAndKeepsEachBlocksAllocator) {
  CCodeBuffer one;
  one.Emit8(1);
  EXPECT_EQ(one.AllocatedSize(), 1u);
  // The first emit gets a block of exactly the bytes it needs. The second no longer fits and adds
  // the grow step: 1 + 4096 = 4097.
  one.Emit8(2);
  EXPECT_EQ(one.AllocatedSize(), 4097u);

  CCodeBuffer buf;
  buf.SetGrowStep(4096);
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  buf.EmitBytes(ten, 10);
  EXPECT_EQ(buf.AllocatedSize(), 10u);
  EXPECT_EQ(buf.IsVirtual(), 1);
  // Pages refused: the next block comes from the heap and is freed there.
  SetCodeStorageFailure(true, false);
  // The 10-byte block is full, so this byte forces a new one of 10 + 4096 = 4106 bytes. The old
  // contents must be carried across although the two blocks come from different allocators.
  buf.Emit8(10);
  SetCodeStorageFailure(false, false);
  EXPECT_EQ(buf.AllocatedSize(), 4106u);
  EXPECT_EQ(buf.Capacity(), 4106);
  EXPECT_EQ(buf.IsVirtual(), 0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(buf.Bytes()[i], i);
  // Taken before Clear, which resets Address to 0; the size lookup afterwards needs the old
  // address.
  uint32_t heapBlock = buf.Address();
  EXPECT_EQ(x86::GuestMemory::Get().BlockSize(heapBlock), 4106u);
  buf.Clear();
  EXPECT_EQ(x86::GuestMemory::Get().BlockSize(heapBlock), 0u);  // given back to the heap
  EXPECT_EQ(buf.Address(), 0u);

  // Growth from pages again after a heap block; the old block goes back to the heap.
  CCodeBuffer grown;
  grown.SetGrowStep(0);
  SetCodeStorageFailure(true, false);
  grown.Emit32(0x11223344);
  SetCodeStorageFailure(false, false);
  EXPECT_EQ(grown.IsVirtual(), 0);
  // These bytes outgrow the heap block once pages are available again: 4 + 3000 = 3004. The first
  // byte stays 0x44 because Emit32 stores the low byte first.
  for (int i = 0; i < 3000; ++i) grown.Emit8(0x90);
  EXPECT_EQ(grown.IsVirtual(), 1);
  EXPECT_EQ(grown.Bytes()[0], 0x44);
  EXPECT_EQ(grown.Size(), 3004);

  // Both allocators refuse: nothing is written and the emit reports 0 bytes.
  CCodeBuffer none;
  SetCodeStorageFailure(true, true);
  EXPECT_EQ(none.Emit32(1), 0);
  // The switches are not tied to a buffer and would make later allocations fail if left on.
  SetCodeStorageFailure(false, false);
  EXPECT_EQ(none.Size(), 0);
  FreeCodeStorage(0, 1, 100);  // null storage: nothing happens
  FreeCodeStorage(0, 0, 100);
}

namespace {
int32_t First(int32_t a) { return a; }
// Differs from First by one, so a result tells which body ran: 41 gives 42 here and 41 there.
int32_t Second(int32_t a) { return a + 1; }
// A void native has no result to check, so this count proves that it ran.
int g_noArgsCalls = 0;
void NoArgs() { ++g_noArgsCalls; }
}  // namespace

TEST(ScriptDecl, NativesTakeIndexesInRegistrationOrder) {
  // The table is shared with other tests that append to it, so indexes are checked relative to its
  // size at this point.
  size_t before = ScriptNativeTable().size();
  auto* a = CScriptFunctionDecl(ScriptNative<First>(), 1, "", nullptr, {});
  auto* b = CScriptFunctionDecl(ScriptNative<Second>(), 0, 1, "", nullptr, {});
  auto* c = CScriptFunctionDecl(ScriptNative<First>(), 1, "", nullptr, {});  // same body, own index
  EXPECT_EQ(a->m_NativeIndex, int32_t(before));
  EXPECT_EQ(b->m_NativeIndex, int32_t(before + 1));
  EXPECT_EQ(c->m_NativeIndex, int32_t(before + 2));
  EXPECT_EQ(b->m_ReceiverFlag, 1);
  EXPECT_EQ(ScriptNativeTable().size(), before + 3);
  EXPECT_NE(ScriptNativeTable()[before], ScriptNativeTable()[before + 2]);
  // Calls through the table slot as compiled code would, which checks that the index of b leads to
  // Second.
  x86::CallResult r = x86::Cpu::Main().Call(ScriptNativeTable()[before + 1], {41});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.eax, 42u);
  EXPECT_TRUE(r.stackBalanced);
  // A void native without arguments leaves 0 in EAX and pops nothing.
  int32_t none = ScriptAppendNative(ScriptNative<NoArgs>());
  r = x86::Cpu::Main().Call(ScriptNativeTable()[size_t(none)], {});
  EXPECT_TRUE(r.ok && r.stackBalanced);
  EXPECT_EQ(r.eax, 0u);
  EXPECT_EQ(g_noArgsCalls, 1);
  ReleaseRef(a);
  ReleaseRef(b);
  ReleaseRef(c);
}

TEST(ScriptDecl, TypesListsNumbersAndConstants) {
  auto* intType = new CScriptType(SCRIPT_KIND_INT);
  auto* root = new CScriptType(SCRIPT_KIND_OBJECT);
  auto* derived = new CScriptType(SCRIPT_KIND_OBJECT);
  // Event numbers run through the base type first, so root's three events take 0 to 2 and
  // derived's own event gets 3.
  derived->SetBase(root);
  for (int i = 0; i < 3; ++i) {
    auto* e = new CScriptDecl(CScriptDecl::EVENT, "", intType, {intType, nullptr, intType});
    EXPECT_EQ(e->m_Args.size(), 1u);  // the list stops at the first null
    root->AddEvent(e);
    // The list holds its own reference, so the creator's can be dropped at once.
    ReleaseRef(e);
  }
  auto* own = new CScriptDecl(CScriptDecl::EVENT, "own", intType, {});
  derived->AddEvent(own);
  EXPECT_EQ(derived->EventNumber(*own), 3);
  EXPECT_EQ(derived->CountEvents(), 4);
  auto* noReturn = new CScriptDecl(CScriptDecl::ENTRY, "", nullptr, {intType});
  // A declaration without a return type ends up with no arguments, even though one was passed.
  EXPECT_TRUE(noReturn->m_Args.empty());
  EXPECT_EQ(derived->EntryNumber(*noReturn), -1);
  // One declaration in two lists holds one reference per list.
  derived->AddEntry(own);
  // One reference from creation, one from the event list and one from the entry list.
  EXPECT_EQ(own->GetRefCount(), 3);

  // The value 0x7FFFFFFF changes which names are accepted: with it the empty name passes, but
  // names holding a space or a colon fail. With 5 it is the other way round for the empty name and
  // the one with a space.
  const struct {
    const char* name;
    int32_t value;
    int expected;
  } rows[] = {{"", 0x7FFFFFFF, 1}, {"", 5, 0}, {"a b", 5, 1}, {"c d", 0x7FFFFFFF, 0},
              {"x:y", 0x7FFFFFFF, 0}, {"plain", 0x7FFFFFFF, 1}};
  for (const auto& row : rows) EXPECT_EQ(CScriptEnumDecl(root, row.name, row.value), row.expected) << row.name;
  int32_t value = 0;
  // The constant was declared on root and is found through derived, so the lookup follows the
  // base.
  EXPECT_TRUE(derived->ConstantValue("a b", &value));
  EXPECT_EQ(value, 5);

  auto* array1 = new CScriptType(SCRIPT_KIND_ARRAY);
  auto* array2 = new CScriptType(SCRIPT_KIND_ARRAY);
  array1->SetElementType(intType);
  array2->SetElementType(intType);
  // Two separate array types are equal when their element types are; the objects themselves need
  // not be the same.
  EXPECT_TRUE(ScriptTypesEqual(array1, array2));
  array2->SetElementType(root);
  EXPECT_FALSE(ScriptTypesEqual(array1, array2));
  // The element type is spelled out because a braced list of different pointer types cannot be
  // deduced.
  for (CRefCounted* o : std::initializer_list<CRefCounted*>{own, noReturn, derived, root, array1, array2, intType})
    ReleaseRef(o);
}

namespace {
struct Unit {};
struct Player {};
}  // namespace

TEST(ScriptHandles, StaleAndForeignHandlesResolveToNothing) {
  CScriptHandleTable table;
  Unit u;
  Player p;
  uint32_t hu = table.HandleOf(&u);
  uint32_t hp = table.HandleOf(&p);
  EXPECT_NE(hu, 0u);
  EXPECT_EQ(table.HandleOf(&u), hu);  // stable per object
  // With nullptr there is no object type to deduce the kind from, so it is given explicitly.
  EXPECT_EQ(table.HandleOf<Unit>(nullptr), 0u);
  EXPECT_EQ(table.Get<Unit>(hu), &u);
  EXPECT_EQ(table.Get<Player>(hu), nullptr);  // another kind
  EXPECT_EQ(table.Get<Unit>(0), nullptr);
  EXPECT_EQ(table.Get<Unit>(0xFFFFFFFF), nullptr);
  table.Remove(&u);
  EXPECT_EQ(table.Get<Unit>(hu), nullptr);  // stale
  Unit v;
  uint32_t hv = table.HandleOf(&v);  // reuses the slot with a new generation
  EXPECT_NE(hv, hu);
  EXPECT_EQ(table.Get<Unit>(hu), nullptr);
  EXPECT_EQ(table.Get<Unit>(hv), &v);
  EXPECT_EQ(table.Get<Player>(hp), &p);
  // Only v and p count; removing u took it out.
  EXPECT_EQ(table.Count(), 2u);
}
