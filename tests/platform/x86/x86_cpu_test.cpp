// The script CPU runs guest code, faults cleanly and reaches natives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/x86/x86_cpu.h"
#include "tests/platform/x86/x86_test_util.h"

using x86test::Bytes;
using x86test::GuestCode;

TEST(X86Cpu, RunsStdcallFunctionWithArguments) {
  // mov eax,[esp+4]; add eax,[esp+8]; ret 8
  Bytes code;
  code({0x8B, 0x44, 0x24, 0x04})({0x03, 0x44, 0x24, 0x08})({0xC2, 0x08, 0x00});
  GuestCode g(code.b);
  x86::Cpu& cpu = x86::Cpu::Main();
  x86::CallResult r = cpu.Call(g.addr(), {40, 2});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_EQ(r.eax, 42u);
  EXPECT_TRUE(r.stackBalanced);
}

namespace {
uint32_t Sum3(x86::Cpu&, const uint32_t* args, const void* ctx) {
  return args[0] + args[1] * 10 + args[2] * 100 + uint32_t(reinterpret_cast<uintptr_t>(ctx));
}
}  // namespace

TEST(X86Cpu, NativeGatePopsItsArgumentsAndReturnsInEax) {
  x86::Cpu& cpu = x86::Cpu::Main();
  cpu.SetNative(7, {Sum3, reinterpret_cast<const void*>(uintptr_t(1000)), 3});
  // push 3; push 2; push 1; call gate(7); mov ecx,esp; ret  (ECX shows ESP after the call)
  Bytes code;
  code({0x6A, 3})({0x6A, 2})({0x6A, 1})({0xE8}).d32(0);
  code({0x3B, 0xE5});  // cmp esp,ebp is replaced below; keep the offsets simple
  GuestCode g(code.b);
  uint32_t callEnd = g.addr() + 11;
  uint32_t rel = x86::Cpu::GateAddress(7) - callEnd;
  x86::GuestMemory::Get().Write(g.addr() + 7, &rel, 4);
  uint8_t ret = 0xC3;
  x86::GuestMemory::Get().Write(g.addr() + 11, &ret, 1);
  x86::CallResult r = cpu.Call(g.addr(), {});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_EQ(r.eax, 1u + 20 + 300 + 1000);
  EXPECT_TRUE(r.stackBalanced);
}

namespace {
uint32_t g_callback;
uint32_t CallsBack(x86::Cpu& cpu, const uint32_t* args, const void*) {
  x86::CallResult inner = cpu.Call(g_callback, {args[0]});
  return inner.ok ? inner.eax + 1 : 0xDEAD;
}
}  // namespace

TEST(X86Cpu, NativeMayCallBackIntoGuestCode) {
  x86::Cpu& cpu = x86::Cpu::Main();
  cpu.SetNative(8, {CallsBack, nullptr, 1});
  // callback: mov eax,[esp+4]; shl eax,1; ret 4
  Bytes cb;
  cb({0x8B, 0x44, 0x24, 0x04})({0xD1, 0xE0})({0xC2, 0x04, 0x00});
  GuestCode gcb(cb.b);
  g_callback = gcb.addr();
  // mov ebx,77; push dword [esp+4]; call gate(8); add eax,ebx; ret 4
  Bytes code;
  code({0xBB}).d32(77)({0xFF, 0x74, 0x24, 0x04})({0xE8}).d32(0)({0x01, 0xD8})({0xC2, 0x04, 0x00});
  GuestCode g(code.b);
  uint32_t rel = x86::Cpu::GateAddress(8) - (g.addr() + 14);
  x86::GuestMemory::Get().Write(g.addr() + 10, &rel, 4);
  x86::CallResult r = cpu.Call(g.addr(), {5});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_EQ(r.eax, 5u * 2 + 1 + 77);  // EBX survived the nested call
  EXPECT_TRUE(r.stackBalanced);
}

TEST(X86Cpu, FaultsEndTheCallAndTheNextCallWorks) {
  struct Row {
    const char* name;
    std::vector<int> code;
    x86::Fault fault;
  };
  const Row rows[] = {
      {"divide by zero", {0x31, 0xC9, 0xF7, 0xF1, 0xC3}, x86::Fault::Divide},
      {"idiv overflow", {0xB8, 0, 0, 0, 0x80, 0x99, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0xF7, 0xF9, 0xC3},
       x86::Fault::Divide},
      {"wild read", {0xA1, 0x10, 0, 0, 0, 0xC3}, x86::Fault::Memory},
      {"wild write", {0xC7, 0x05, 0, 0, 0, 0x20, 1, 0, 0, 0, 0xC3}, x86::Fault::Memory},
      {"jump to nowhere", {0xB8, 0, 0, 0, 0x30, 0xFF, 0xE0}, x86::Fault::Execute},
      {"ud2", {0x0F, 0x0B}, x86::Fault::InvalidOpcode},
      {"x87", {0xD9, 0xE8}, x86::Fault::InvalidOpcode},
      {"hlt", {0xF4}, x86::Fault::Privileged},
      {"in", {0xE4, 0x60}, x86::Fault::Privileged},
      {"out", {0xEE}, x86::Fault::Privileged},
      {"cli", {0xFA}, x86::Fault::Privileged},
      {"int 21h", {0xCD, 0x21}, x86::Fault::Privileged},
      {"int3", {0xCC}, x86::Fault::Privileged},
      {"mov ds,ax", {0x8E, 0xD8}, x86::Fault::Privileged},
      {"pop es", {0x07}, x86::Fault::Privileged},
      {"fs override", {0x64, 0xA1, 0, 0, 0, 0}, x86::Fault::Privileged},
      {"endless loop", {0xEB, 0xFE}, x86::Fault::Budget},
      {"stack overflow", {0xE8, 0, 0, 0, 0, 0xEB, 0xF9}, x86::Fault::Memory},
      {"unbound native", {0xB8, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xD0}, x86::Fault::BadNative},
      {"runs off the code", {0x90}, x86::Fault::Execute},
      {"sixteen bytes long", {0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0xC7, 0x84, 0x24, 0xFC, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},
       x86::Fault::InvalidOpcode},
      {"seventeen bytes long",
       {0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0xC7, 0x84, 0x24, 0xFC, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},
       x86::Fault::InvalidOpcode},
      {"f3 on movq load", {0xF3, 0x0F, 0x6F, 0xC1}, x86::Fault::InvalidOpcode},
      {"f3 on movq store", {0xF3, 0x0F, 0x7F, 0xC1}, x86::Fault::InvalidOpcode},
      {"f2 on movd", {0xF2, 0x0F, 0x7E, 0xC0}, x86::Fault::InvalidOpcode},
      {"f3 on paddb", {0xF3, 0x0F, 0xFC, 0xC1}, x86::Fault::InvalidOpcode},
      {"f2 on psrlq by imm", {0xF2, 0x0F, 0x73, 0xD0, 0x08}, x86::Fault::InvalidOpcode},
      {"jump past the return gate", {0xB8, 0x04, 0xF0, 0xFF, 0xFF, 0xFF, 0xE0}, x86::Fault::Execute},
      {"call the return-gate page", {0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0}, x86::Fault::Execute},
  };
  x86::Cpu& cpu = x86::Cpu::Main();
  Bytes ok;
  ok({0xB8}).d32(1234)({0xC3});
  GuestCode good(ok.b);
  int64_t budget = cpu.Budget();
  cpu.SetBudget(1000000);
  for (const Row& row : rows) {
    Bytes b;
    for (int v : row.code) b({v});
    // The code ends exactly at a page end so running off it faults.
    auto& mem = x86::GuestMemory::Get();
    uint32_t page = mem.AllocPages(x86::kPageSize);
    uint32_t at = page + x86::kPageSize - uint32_t(b.b.size());
    mem.Write(at, b.b.data(), uint32_t(b.b.size()));
    uint32_t ebx = cpu.r[x86::EBX] = 0x5150;
    x86::CallResult r = cpu.Call(at, {});
    EXPECT_FALSE(r.ok) << row.name;
    EXPECT_EQ(r.fault, row.fault) << row.name << ": " << x86::FaultName(r.fault);
    EXPECT_EQ(cpu.r[x86::EBX], ebx) << row.name;
    x86::CallResult next = cpu.Call(good.addr(), {});
    EXPECT_TRUE(next.ok) << row.name;
    EXPECT_EQ(next.eax, 1234u) << row.name;
    mem.FreePages(page, x86::kPageSize);
  }
  cpu.SetBudget(budget);
}

TEST(X86Cpu, RewrittenCodeRunsTheNewInstructions) {
  x86::Cpu& cpu = x86::Cpu::Main();
  Bytes code;
  code({0xB8}).d32(1)({0xC3});
  GuestCode g(code.b);
  EXPECT_EQ(cpu.Call(g.addr(), {}).eax, 1u);
  // Host-side rewrite (a reloaded module).
  uint32_t two = 2;
  x86::GuestMemory::Get().Write(g.addr() + 1, &two, 4);
  EXPECT_EQ(cpu.Call(g.addr(), {}).eax, 2u);
  // Guest-side rewrite of the instruction that follows: mov byte [abs],3; mov eax,..; ret
  Bytes smc;
  smc({0xC6, 0x05}).d32(0)({3})({0xB8}).d32(9)({0xC3});
  GuestCode g2(smc.b);
  uint32_t target = g2.addr() + 8;  // the immediate of the following MOV EAX
  x86::GuestMemory::Get().Write(g2.addr() + 2, &target, 4);
  EXPECT_EQ(cpu.Call(g2.addr(), {}).eax, 3u);
}

TEST(X86Cpu, StringAndMmxFamilies) {
  auto& mem = x86::GuestMemory::Get();
  uint32_t src = mem.Alloc(64), dst = mem.Alloc(64);
  const char text[] = "script text";
  mem.Write(src, text, sizeof(text));
  // mov esi,src; mov edi,dst; mov ecx,12; cld; rep movsb;
  // mov edi,dst; mov ecx,-1; xor eax,eax; repne scasb; not ecx; dec ecx; mov eax,ecx; ret
  Bytes code;
  code({0xBE}).d32(src)({0xBF}).d32(dst)({0xB9}).d32(12)({0xFC})({0xF3, 0xA4});
  code({0xBF}).d32(dst)({0xB9}).d32(0xFFFFFFFF)({0x31, 0xC0})({0xF2, 0xAE})({0xF7, 0xD1})({0x49});
  code({0x89, 0xC8})({0xC3});
  GuestCode g(code.b);
  x86::CallResult r = x86::Cpu::Main().Call(g.addr(), {});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_EQ(r.eax, 11u);
  EXPECT_STREQ(reinterpret_cast<const char*>(mem.Ptr(dst, 12)), text);

  // movq mm0,[src]; paddusb mm0,mm0; psrlq mm0,8; movd eax,mm0; emms; ret
  const uint8_t packed[8] = {0x10, 0x90, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
  mem.Write(src, packed, 8);
  Bytes mmx;
  mmx({0x0F, 0x6F, 0x05}).d32(src)({0x0F, 0xDC, 0xC0})({0x0F, 0x73, 0xD0, 8})({0x0F, 0x7E, 0xC0})
      ({0x0F, 0x77})({0xC3});
  GuestCode g2(mmx.b);
  r = x86::Cpu::Main().Call(g2.addr(), {});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_EQ(r.eax, 0x806040FFu);  // 0x90+0x90 saturates to 0xFF
  mem.Free(src);
  mem.Free(dst);
}

TEST(X86Cpu, RewritingThePageAnInstructionRunsIntoRedecodesIt) {
  auto& mem = x86::GuestMemory::Get();
  uint32_t pages = mem.AllocPages(2 * x86::kPageSize);
  // mov eax,0x44332211 starting two bytes before the page end; ret after it.
  uint32_t at = pages + x86::kPageSize - 2;
  const uint8_t code[6] = {0xB8, 0x11, 0x22, 0x33, 0x44, 0xC3};
  mem.Write(at, code, sizeof(code));
  x86::Cpu& cpu = x86::Cpu::Main();
  EXPECT_EQ(cpu.Call(at, {}).eax, 0x44332211u);
  const uint8_t high[2] = {0x99, 0x88};  // bytes on the second page only
  mem.Write(pages + x86::kPageSize, high, 2);
  EXPECT_EQ(cpu.Call(at, {}).eax, 0x44889911u);
  // The same through a guest store: mov byte [page2+1],0x77; jmp to the instruction.
  Bytes store;
  store({0xC6, 0x05}).d32(pages + x86::kPageSize + 1)({0x77})({0xE9}).d32(0);
  GuestCode g(store.b);
  uint32_t rel = at - (g.addr() + uint32_t(store.b.size()));
  mem.Write(g.addr() + 8, &rel, 4);
  EXPECT_EQ(cpu.Call(g.addr(), {}).eax, 0x44779911u);
  mem.FreePages(pages, 2 * x86::kPageSize);
}

TEST(X86Cpu, AFetchFaultEndsWhenTheNextPageIsCommitted) {
  auto& mem = x86::GuestMemory::Get();
  uint32_t page = mem.AllocPages(2 * x86::kPageSize);
  uint32_t next = page + x86::kPageSize;
  mem.FreePages(next, x86::kPageSize);
  // mov eax,0x44332211 runs two bytes into the freed page.
  uint32_t at = next - 3;
  const uint8_t head[3] = {0xB8, 0x11, 0x22};
  mem.Write(at, head, 3);
  x86::Cpu& cpu = x86::Cpu::Main();
  x86::CallResult r = cpu.Call(at, {});
  EXPECT_EQ(r.fault, x86::Fault::Execute);
  // Commit that page again (first fit hands out lower holes first).
  std::vector<uint32_t> taken;
  uint32_t got = 0;
  while (taken.size() < 100000 && (got = mem.AllocPages(x86::kPageSize)) && got < next) taken.push_back(got);
  ASSERT_EQ(got, next);
  const uint8_t tail[3] = {0x33, 0x44, 0xC3};
  mem.Write(next, tail, 3);
  r = cpu.Call(at, {});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_EQ(r.eax, 0x44332211u);
  for (uint32_t p : taken) mem.FreePages(p, x86::kPageSize);
  mem.FreePages(page, 2 * x86::kPageSize);
}

TEST(X86GuestMemory, FreedBlocksCannotSteerTheAllocator) {
  auto& mem = x86::GuestMemory::Get();
  const uint32_t live = mem.Alloc(32);
  const uint8_t mark[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  mem.Write(live, mark, sizeof(mark));
  // A guest store into freed blocks: one naming a live block, one naming
  // memory that was never committed, one naming a block's middle.
  const uint32_t targets[] = {live, 0x30000000u, live + 8};
  for (uint32_t target : targets) {
    uint32_t a = mem.Alloc(32), b = mem.Alloc(32);
    mem.Free(b);
    mem.Free(a);
    mem.Write32(a, target);
    mem.Write32(b, target);
    uint32_t c = mem.Alloc(32), d = mem.Alloc(32), e = mem.Alloc(32);
    for (uint32_t got : {c, d, e}) {
      ASSERT_NE(got, 0u);
      EXPECT_TRUE(got + 32 <= live || got >= live + 32) << std::hex << got;
      EXPECT_NE(got, target);
      uint8_t* p = mem.Ptr(got, 32);
      ASSERT_NE(p, nullptr);
      for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], 0);
    }
    EXPECT_TRUE(c != d && d != e && c != e);
    EXPECT_EQ(std::memcmp(mem.Ptr(live, 32), mark, 32), 0);
    mem.Free(c);
    mem.Free(d);
    mem.Free(e);
  }
  mem.Free(live);
}

namespace {
uint32_t FreePageNative(x86::Cpu&, const uint32_t* args, const void*) {
  x86::GuestMemory::Get().FreePages(args[0], x86::kPageSize);
  return 0;
}
}  // namespace

// Guest accesses that follow one to the same page take a shortcut past the
// page-state lookup; what the page allows must still decide every access.
TEST(X86Cpu, AccessesAfterTheLastPageAreCheckedAgain) {
  auto& mem = x86::GuestMemory::Get();
  x86::Cpu& cpu = x86::Cpu::Main();
  cpu.SetNative(9, {FreePageNative, nullptr, 1});
  struct Row {
    const char* name;
    // Code for pages p (data, the next page uncommitted) and q (free for code).
    std::vector<uint8_t> (*code)(uint32_t p, uint32_t q, uint32_t at);
    bool ok;
    uint32_t eax;        // when ok
    uint32_t faultAddr;  // offset from p when not
  };
  const Row rows[] = {
      {"last dword of a page",
       [](uint32_t p, uint32_t, uint32_t) {
         Bytes b;
         b({0xC7, 0x05}).d32(p + 0xFFC).d32(0x11223344)({0xA1}).d32(p + 0x10)({0xA1}).d32(p + 0xFFC)({0xC3});
         return b.b;
       },
       true, 0x11223344, 0},
      {"read running into the uncommitted page",
       [](uint32_t p, uint32_t, uint32_t) {
         Bytes b;
         b({0xA1}).d32(p + 0x10)({0xA1}).d32(p + 0xFFE)({0xC3});
         return b.b;
       },
       false, 0, 0xFFE},
      {"write running into the uncommitted page",
       [](uint32_t p, uint32_t, uint32_t) {
         Bytes b;
         b({0xA3}).d32(p + 0x10)({0x66, 0xA3}).d32(p + 0xFFF)({0xC3});
         return b.b;
       },
       false, 0, 0xFFF},
      {"write to a page that lost its commit",
       [](uint32_t p, uint32_t, uint32_t at) {
         // mov [p],eax; push p; call gate(9); mov [p+4],eax; ret
         Bytes b;
         b({0xA3}).d32(p)({0x68}).d32(p)({0xE8}).d32(x86::Cpu::GateAddress(9) - (at + 15));
         b({0xA3}).d32(p + 4)({0xC3});
         return b.b;
       },
       false, 0, 4},
      {"read from a page that lost its commit",
       [](uint32_t p, uint32_t, uint32_t at) {
         Bytes b;
         b({0xA1}).d32(p)({0x68}).d32(p)({0xE8}).d32(x86::Cpu::GateAddress(9) - (at + 15));
         b({0xA1}).d32(p + 8)({0xC3});
         return b.b;
       },
       false, 0, 8},
      {"write to a page that became code",
       [](uint32_t, uint32_t q, uint32_t) {
         // q+0x100: mov byte [q+0x108],7; mov eax,1; ret   (the store rewrites the 1)
         // caller: mov dword [q+0x800],5; mov eax,q+0x100; jmp eax
         std::vector<uint8_t> callee = {0xC6, 0x05, 0, 0, 0, 0, 7, 0xB8, 1, 0, 0, 0, 0xC3};
         uint32_t target = q + 0x108;
         std::memcpy(callee.data() + 2, &target, 4);
         x86::GuestMemory::Get().Write(q + 0x100, callee.data(), uint32_t(callee.size()));
         Bytes b;
         b({0xC7, 0x05}).d32(q + 0x800).d32(5)({0xB8}).d32(q + 0x100)({0xFF, 0xE0});
         return b.b;
       },
       true, 7, 0},
  };
  for (const Row& row : rows) {
    const uint32_t p = mem.AllocPages(2 * x86::kPageSize);
    const uint32_t q = mem.AllocPages(x86::kPageSize);
    const uint32_t codePage = mem.AllocPages(x86::kPageSize);
    mem.FreePages(p + x86::kPageSize, x86::kPageSize);
    std::vector<uint8_t> code = row.code(p, q, codePage);
    mem.Write(codePage, code.data(), uint32_t(code.size()));
    x86::CallResult r = cpu.Call(codePage, {});
    EXPECT_EQ(r.ok, row.ok) << row.name << ": " << x86::FaultName(r.fault);
    if (row.ok) {
      EXPECT_EQ(r.eax, row.eax) << row.name;
    } else {
      EXPECT_EQ(r.fault, x86::Fault::Memory) << row.name;
      EXPECT_EQ(r.address, p + row.faultAddr) << row.name;
    }
    mem.FreePages(codePage, x86::kPageSize);
    mem.FreePages(q, x86::kPageSize);
    if (mem.PageState(p) != x86::kPageFree) mem.FreePages(p, x86::kPageSize);
  }
}
