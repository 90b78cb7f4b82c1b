// Flags and results of the arithmetic, logic and shift families against the
// host processor running the same operation.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/x86/x86_cpu.h"
#include "tests/platform/x86/x86_test_util.h"

#if defined(__x86_64__)

using x86test::Bytes;
using x86test::GuestCode;

namespace {

using HostFn = void (*)(uint32_t* a, uint32_t b, uint64_t* flags);

// Runs one host instruction with chosen inputs and flags: x sits in EAX, b in ECX, and the flags
// are loaded just before the operation and read back just after it. The stack pointer first moves
// down 128 bytes so the pushes can't overwrite the red zone the x86-64 ABI lets the function use.
// That SUB comes before POPFQ and the matching ADD after the flags are popped, so neither disturbs
// the measured flags. The flags stay in a register because a stack-relative operand would be off
// once RSP has moved.
#define HOST_OP(name, text)                                                       \
  void name(uint32_t* a, uint32_t b, uint64_t* flags) {                          \
    uint32_t x = *a;                                                              \
    uint64_t f = *flags;                                                          \
    asm volatile("sub $128, %%rsp\n\tpush %[f]\n\tpopfq\n\t" text                 \
                 "\n\tpushfq\n\tpop %[f]\n\tadd $128, %%rsp"                      \
                 : "+a"(x), [f] "+r"(f)                                           \
                 : "c"(b)                                                         \
                 : "cc", "memory", "rdx");                                        \
    *a = x;                                                                       \
    *flags = f;                                                                   \
  }
// Pastes the width onto the base name, so Add yields Add8, Add16 and Add32, the names the tables
// in Cases() refer to.
#define HOST_SIZED(base, b8, b16, b32) \
  HOST_OP(base##8, b8) HOST_OP(base##16, b16) HOST_OP(base##32, b32)

// AT&T order puts the source first: "subl %ecx, %eax" computes eax - ecx, the same direction as
// the guest encodings. Shifts and rotates take their count from CL, and the one-operand forms
// ignore b.
HOST_SIZED(Add, "addb %%cl, %%al", "addw %%cx, %%ax", "addl %%ecx, %%eax")
HOST_SIZED(Or, "orb %%cl, %%al", "orw %%cx, %%ax", "orl %%ecx, %%eax")
HOST_SIZED(Adc, "adcb %%cl, %%al", "adcw %%cx, %%ax", "adcl %%ecx, %%eax")
HOST_SIZED(Sbb, "sbbb %%cl, %%al", "sbbw %%cx, %%ax", "sbbl %%ecx, %%eax")
HOST_SIZED(And, "andb %%cl, %%al", "andw %%cx, %%ax", "andl %%ecx, %%eax")
HOST_SIZED(Sub, "subb %%cl, %%al", "subw %%cx, %%ax", "subl %%ecx, %%eax")
HOST_SIZED(Xor, "xorb %%cl, %%al", "xorw %%cx, %%ax", "xorl %%ecx, %%eax")
HOST_SIZED(Cmp, "cmpb %%cl, %%al", "cmpw %%cx, %%ax", "cmpl %%ecx, %%eax")
HOST_SIZED(Inc, "incb %%al", "incw %%ax", "incl %%eax")
HOST_SIZED(Dec, "decb %%al", "decw %%ax", "decl %%eax")
HOST_SIZED(Neg, "negb %%al", "negw %%ax", "negl %%eax")
HOST_SIZED(Rol, "rolb %%cl, %%al", "rolw %%cl, %%ax", "roll %%cl, %%eax")
HOST_SIZED(Ror, "rorb %%cl, %%al", "rorw %%cl, %%ax", "rorl %%cl, %%eax")
HOST_SIZED(Rcl, "rclb %%cl, %%al", "rclw %%cl, %%ax", "rcll %%cl, %%eax")
HOST_SIZED(Rcr, "rcrb %%cl, %%al", "rcrw %%cl, %%ax", "rcrl %%cl, %%eax")
HOST_SIZED(Shl, "shlb %%cl, %%al", "shlw %%cl, %%ax", "shll %%cl, %%eax")
HOST_SIZED(Shr, "shrb %%cl, %%al", "shrw %%cl, %%ax", "shrl %%cl, %%eax")
HOST_SIZED(Sar, "sarb %%cl, %%al", "sarw %%cl, %%ax", "sarl %%cl, %%eax")
HOST_OP(Imul16, "imulw %%cx, %%ax")
HOST_OP(Imul32, "imull %%ecx, %%eax")
HOST_OP(Shld32, "shldl %%cl, %%ecx, %%eax")
HOST_OP(Shrd32, "shrdl %%cl, %%ecx, %%eax")
HOST_OP(Bsf32, "bsfl %%ecx, %%eax")
HOST_OP(Bt32, "btl %%ecx, %%eax")

enum Kind { kAlu, kLogic, kShift, kRotate, kMul, kBitScan };

// Pairs a guest encoding with the host helper that must perform the same operation at the same
// width; a mismatch between the two would show up as a false CPU failure.
struct Case {
  const char* name;
  // Operand width in bytes; it selects how much of EAX is compared and the count from which a
  // shift loses its defined CF.
  int size;
  std::vector<int> bytes;  // the instruction: eax = eax op ecx (or cl)
  HostFn host;
  // Decides which flags DefinedFlags() keeps and whether b is cut down to a shift count.
  Kind kind;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  struct Alu { const char* name; int op; HostFn f8, f16, f32; Kind kind; };
  const Alu alus[] = {
      {"add", 0, Add8, Add16, Add32, kAlu}, {"or", 1, Or8, Or16, Or32, kLogic},
      {"adc", 2, Adc8, Adc16, Adc32, kAlu}, {"sbb", 3, Sbb8, Sbb16, Sbb32, kAlu},
      {"and", 4, And8, And16, And32, kLogic}, {"sub", 5, Sub8, Sub16, Sub32, kAlu},
      {"xor", 6, Xor8, Xor16, Xor32, kLogic}, {"cmp", 7, Cmp8, Cmp16, Cmp32, kAlu}};
  for (const Alu& a : alus) {
    // The operation number fills bits 3 to 5 of the opcode, and the low bit chooses byte or full
    // width. For sub, 5 * 8 gives 0x28 for AL,CL and 0x29 for EAX,ECX; a 0x66 prefix narrows the
    // latter to AX,CX. ModRM 0xC8 names ECX as source and EAX as destination.
    cases.push_back({a.name, 1, {a.op * 8, 0xC8}, a.f8, a.kind});
    cases.push_back({a.name, 2, {0x66, a.op * 8 + 1, 0xC8}, a.f16, a.kind});
    cases.push_back({a.name, 4, {a.op * 8 + 1, 0xC8}, a.f32, a.kind});
  }
  struct Unary { const char* name; int ext; HostFn f8, f16, f32; int op8; };
  const Unary unaries[] = {{"inc", 0, Inc8, Inc16, Inc32, 0xFE}, {"dec", 1, Dec8, Dec16, Dec32, 0xFE},
                           {"neg", 3, Neg8, Neg16, Neg32, 0xF6}};
  for (const Unary& u : unaries) {
    // These opcodes are shared by several operations, so the ModRM reg field picks one. For neg,
    // 0xC0 + (3 << 3) is 0xD8, making F7 D8 neg eax. INC and DEC keep the incoming CF, which the
    // comparison covers since kAlu masks nothing out.
    cases.push_back({u.name, 1, {u.op8, 0xC0 + (u.ext << 3)}, u.f8, kAlu});
    cases.push_back({u.name, 2, {0x66, u.op8 + 1, 0xC0 + (u.ext << 3)}, u.f16, kAlu});
    cases.push_back({u.name, 4, {u.op8 + 1, 0xC0 + (u.ext << 3)}, u.f32, kAlu});
  }
  struct Sh { const char* name; int ext; HostFn f8, f16, f32; Kind kind; };
  const Sh shifts[] = {{"rol", 0, Rol8, Rol16, Rol32, kRotate}, {"ror", 1, Ror8, Ror16, Ror32, kRotate},
                       {"rcl", 2, Rcl8, Rcl16, Rcl32, kRotate}, {"rcr", 3, Rcr8, Rcr16, Rcr32, kRotate},
                       {"shl", 4, Shl8, Shl16, Shl32, kShift}, {"shr", 5, Shr8, Shr16, Shr32, kShift},
                       {"sar", 7, Sar8, Sar16, Sar32, kShift}};
  for (const Sh& s : shifts) {
    // D2 and D3 shift by CL, again with the operation in the ModRM reg field: sar is 7, so 0xC0 +
    // 0x38 gives D3 F8 for the 32-bit form.
    cases.push_back({s.name, 1, {0xD2, 0xC0 + (s.ext << 3)}, s.f8, s.kind});
    cases.push_back({s.name, 2, {0x66, 0xD3, 0xC0 + (s.ext << 3)}, s.f16, s.kind});
    cases.push_back({s.name, 4, {0xD3, 0xC0 + (s.ext << 3)}, s.f32, s.kind});
  }
  // Two-operand IMUL and BSF have their destination in the reg field, hence ModRM 0xC1. SHLD, SHRD
  // and BT have EAX in the r/m field and use 0xC8.
  cases.push_back({"imul16", 2, {0x66, 0x0F, 0xAF, 0xC1}, Imul16, kMul});
  cases.push_back({"imul32", 4, {0x0F, 0xAF, 0xC1}, Imul32, kMul});
  cases.push_back({"shld", 4, {0x0F, 0xA5, 0xC8}, Shld32, kShift});
  cases.push_back({"shrd", 4, {0x0F, 0xAD, 0xC8}, Shrd32, kShift});
  cases.push_back({"bsf", 4, {0x0F, 0xBC, 0xC1}, Bsf32, kBitScan});
  cases.push_back({"bt", 4, {0x0F, 0xA3, 0xC8}, Bt32, kBitScan});
  return cases;
}

// Flags the processor leaves undefined for this operation and count.
uint32_t DefinedFlags(const Case& c, uint32_t count) {
  // The returned mask holds the bits that may be compared; each case below removes those that can
  // differ between processors.
  uint32_t all = x86::FL_STATUS;
  // The processor uses only the low five bits of the count at these widths. A count of 32
  // therefore acts as 0 and must leave every flag as it was, while 33 acts as 1.
  uint32_t n = count & 31;
  switch (c.kind) {
    case kLogic: return all & ~x86::FL_AF;
    case kShift:
      if (n == 0) return all;
      if (std::string(c.name) == "shld" || std::string(c.name) == "shrd")
        return n == 1 ? all & ~x86::FL_AF : all & ~(x86::FL_AF | x86::FL_OF);
      // CF is dropped once the count reaches the operand width, such as 8 or more on a byte. A
      // 32-bit operand never gets here, as n is at most 31.
      if (n >= uint32_t(c.size * 8)) return all & ~(x86::FL_AF | x86::FL_OF | x86::FL_CF);
      return n == 1 ? all & ~x86::FL_AF : all & ~(x86::FL_AF | x86::FL_OF);
    case kRotate: return n == 1 || n == 0 ? all : all & ~x86::FL_OF;
    case kMul: return x86::FL_CF | x86::FL_OF;
    // BT defines its result in CF, while BSF reports a zero source through ZF.
    case kBitScan: return std::string(c.name) == "bt" ? x86::FL_CF : x86::FL_ZF;
    default: return all;
  }
}

}  // namespace

// Builds one guest function per case, then feeds identical operands and incoming flags to it and
// to the host helper. Results and flags are compared only where they are defined, and the fixed
// seed makes a failing input repeatable.
TEST(X86Flags, MatchTheHostProcessor) {
  // The guest leaves its flags here because EAX already carries the operation's result back.
  uint32_t slot = x86::GuestMemory::Get().Alloc(4);
  x86::Cpu& cpu = x86::Cpu::Main();
  std::mt19937 rng(4410);
  // The index arithmetic below counts on exactly 22 entries, so a value added here needs those
  // constants changed as well.
  const uint32_t edges[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 0x7F, 0x80, 0xFF, 0x7FFF,
                            0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0F0F0F0F};
  for (const Case& c : Cases()) {
    // mov eax,[esp+4]; mov ecx,[esp+8]; push dword [esp+12]; popfd; <op>;
    // pushfd; pop edx; mov [slot],edx; ret 12
    Bytes code;
    // POPFD comes last so the operation starts from exactly the flags passed in. The push reads
    // the third argument at [esp+12] because its address is formed before ESP drops.
    code({0x8B, 0x44, 0x24, 0x04})({0x8B, 0x4C, 0x24, 0x08})({0xFF, 0x74, 0x24, 0x0C})({0x9D});
    for (int b : c.bytes) code({b});
    code({0x9C})({0x5A})({0x89, 0x15}).d32(slot)({0xC2, 0x0C, 0x00});
    GuestCode g(code.b);
    for (int i = 0; i < 600; ++i) {
      uint32_t a = i < 22 * 2 ? edges[i % 22] : rng();
      // The first 22 rounds pair different edges: 7 shares no factor with 22, so b still visits
      // each one, and i = 3 pairs edges[3] with edges[21]. The next 22 use equal operands, which
      // gives zero results for sub and cmp; the rest are random.
      uint32_t b = i < 22 ? edges[(i * 7) % 22] : i < 44 ? edges[i % 22] : rng();
      // Counts run past 31 on purpose, to exercise the masking to five bits as well as counts
      // beyond the operand width.
      if (c.kind == kShift || c.kind == kRotate) b = i < 64 ? uint32_t(i % 40) : b & 0x3F;
      // 0x202 sets the reserved bit that reads as one and the interrupt flag; randomness is
      // limited to the status bits, so control flags such as trap are not switched on by chance.
      uint32_t flagsIn = 0x202 | (rng() & x86::FL_STATUS);
      uint32_t hostA = a;
      uint64_t hostFlags = flagsIn;
      c.host(&hostA, b, &hostFlags);
      x86::CallResult r = cpu.Call(g.addr(), {a, b, flagsIn});
      ASSERT_TRUE(r.ok) << c.name << " " << x86::FaultName(r.fault);
      uint32_t guestFlags;
      x86::GuestMemory::Get().Read32(slot, &guestFlags);
      uint32_t mask = DefinedFlags(c, b);
      uint32_t resultMask = c.size == 4 ? 0xFFFFFFFF : c.size == 2 ? 0xFFFF : 0xFF;
      // BSF leaves its destination undefined for a zero source, so only ZF is checked then.
      if (c.kind == kBitScan && std::string(c.name) == "bsf" && b == 0) resultMask = 0;
      ASSERT_EQ(r.eax & resultMask, hostA & resultMask)
          << c.name << c.size * 8 << " a=" << std::hex << a << " b=" << b;
      ASSERT_EQ(guestFlags & mask, uint32_t(hostFlags) & mask)
          << c.name << c.size * 8 << " a=" << std::hex << a << " b=" << b << " in=" << flagsIn;
    }
  }
  x86::GuestMemory::Get().Free(slot);
}

#endif

// Jcc, SETcc and CMOVcc read the same conditions as the flags the CPU
// materialises, whatever operation set them last.
TEST(X86Flags, ConditionsAgreeWithTheFlags) {
  auto& mem = x86::GuestMemory::Get();
  uint32_t slot = mem.Alloc(8);
  x86::Cpu& cpu = x86::Cpu::Main();
  // Operations whose lazy state the conditions are read from.
  const std::vector<std::vector<int>> ops = {
      {0x39, 0xC8},        {0x66, 0x39, 0xC8}, {0x38, 0xC8}, {0x29, 0xC8}, {0x01, 0xC8}, {0x11, 0xC8},
      {0x19, 0xC8},        {0x21, 0xC8},       {0xFF, 0xC0}, {0xFE, 0xC8}, {0xF7, 0xD8}, {0xD3, 0xE0},
      {0x0F, 0xAF, 0xC1},  {0x9E}};
  std::mt19937 rng(7);
  for (const auto& op : ops) {
    for (int cc = 0; cc < 16; ++cc) {
      // mov eax,[esp+4]; mov ecx,[esp+8]; push [esp+12]; popfd; <op>;
      // setcc dl; pushfd; pop [slot]; mov ebx,0; cmovcc ebx,ecx? kept simple:
      // jcc +2 / mov dh,1 ; movzx eax,dx ; ret 12
      Bytes code;
      code({0x8B, 0x44, 0x24, 0x04})({0x8B, 0x4C, 0x24, 0x08})({0xFF, 0x74, 0x24, 0x0C})({0x9D});
      for (int b : op) code({b});
      code({0x0F, 0x90 + cc, 0xC2});           // setcc dl
      // SETcc, PUSHFD, POP and MOV leave the flags alone, so the saved copy is the same state that
      // all three conditional instructions test.
      code({0x9C})({0x8F, 0x05}).d32(slot);    // pushfd; pop [slot]
      // A taken jump skips the two-byte MOV, so DH ends as 0 when the condition holds and 1 when
      // it doesn't.
      code({0xB6, 0x00})({0x70 + cc, 0x02})({0xB6, 0x01});  // mov dh,0; jcc +2; mov dh,1
      // A true condition replaces all of EDX with b; a false one keeps the marks in DL and DH.
      code({0x0F, 0x40 + cc, 0xD1});           // cmovcc edx,ecx
      code({0x89, 0xD0})({0xC2, 0x0C, 0x00});  // mov eax,edx; ret 12
      GuestCode g(code.b);
      for (int i = 0; i < 40; ++i) {
        // Few-bit values and equal operands make zero results, sign changes and small shift counts
        // frequent, which plain random numbers would seldom give.
        uint32_t a = (i & 1) ? rng() : rng() & 0x80000003, b = (i & 2) ? a : rng() & 0x8000001F;
        uint32_t flagsIn = 0x202 | (rng() & x86::FL_STATUS);
        x86::CallResult r = cpu.Call(g.addr(), {a, b, flagsIn});
        ASSERT_TRUE(r.ok);
        uint32_t f;
        mem.Read32(slot, &f);
        bool of = f & x86::FL_OF, cf = f & x86::FL_CF, zf = f & x86::FL_ZF, sf = f & x86::FL_SF,
             pf = f & x86::FL_PF;
        bool conds[8] = {of, cf, zf, cf || zf, sf, pf, sf != of, zf || sf != of};
        // Condition codes come in pairs whose low bit negates the test. Code 5 picks conds[2],
        // which is ZF, and inverts it to "not equal"; code 13 turns sf != of into "greater or
        // equal".
        bool expected = conds[cc >> 1] ^ (cc & 1);
        uint32_t edx = expected ? b : ((expected ? 0 : 1u) << 8 | uint32_t(expected));
        if (expected) {
          EXPECT_EQ(r.eax, b) << "cc " << cc << " op " << op[0];
        } else {
          // With the condition false, DL is 0 and DH is 1, so the low word must be 0x0100. The
          // upper half of EDX is never set by this code and is left out.
          EXPECT_EQ(r.eax & 0xFFFF, edx & 0xFFFF) << "cc " << cc << " op " << op[0];
        }
      }
    }
  }
  mem.Free(slot);
}

// A flag writer with a Jcc right after it runs fused; with a NOP between them
// it runs as two instructions. Both must branch the same way and leave the
// same registers and flags for the code at either target.
TEST(X86Flags, FusedCompareAndBranchMatchesTheTwoInstructions) {
  auto& mem = x86::GuestMemory::Get();
  // Sixteen bytes: EAX at offset 0, ECX at 4 and the memory operand at 8.
  const uint32_t slot = mem.Alloc(16);
  x86::Cpu& cpu = x86::Cpu::Main();
  // Splits a value into little-endian bytes for an immediate or address: 0x80000001 becomes 01 00
  // 00 80.
  auto d = [](uint32_t v) {
    return std::vector<int>{int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)};
  };
  const uint32_t m = slot + 8;  // memory operand, holds b
  struct Row {
    const char* name;
    std::vector<int> writer;  // on eax (a), ecx (b) and [m] (b)
  };
  auto with = [](std::vector<int> head, const std::vector<int>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Row rows[] = {
      {"cmp eax,ecx", {0x39, 0xC8}},
      {"cmp ecx,eax (reg form)", {0x3B, 0xC8}},
      {"cmp eax,imm8", {0x83, 0xF8, 0x05}},
      {"cmp eax,imm32", with({0x3D}, d(0x80000000))},
      {"cmp eax,[m]", with({0x3B, 0x05}, d(m))},
      {"cmp [m],eax", with({0x39, 0x05}, d(m))},
      {"cmp dword [m],imm8", with(with({0x83, 0x3D}, d(m)), {0x7F})},
      {"test eax,ecx", {0x85, 0xC8}},
      {"test eax,imm32", with({0xA9}, d(0x80000001))},
      {"test [m],eax", with({0x85, 0x05}, d(m))},
      {"test dword [m],imm32", with(with({0xF7, 0x05}, d(m)), d(0x0000FF00))},
      {"and eax,ecx", {0x21, 0xC8}},
      {"and ecx,eax (reg form)", {0x23, 0xC8}},
      {"or eax,ecx", {0x09, 0xC8}},
      {"sub eax,1", {0x83, 0xE8, 0x01}},
      {"add eax,imm8", {0x83, 0xC0, 0x7F}},
      {"dec eax", {0x48}},
      {"inc eax", {0x40}},
      {"dec ecx (ModRM form)", {0xFF, 0xC9}},
  };
  const uint32_t values[] = {0, 1, 2, 5, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0xFF00};
  for (const Row& row : rows) {
    for (int cc = 0; cc < 16; ++cc) {
      for (bool nearForm : {false, true}) {
        // mov eax,[esp+4]; mov ecx,[esp+8]; push [esp+12]; popfd; <writer>; [nop]; jcc taken;
        // mov [slot],eax; mov [slot+4],ecx; pushfd; pop eax; ret 12
        // taken: mov [slot],eax; mov [slot+4],ecx; pushfd; pop eax; or eax,0x80000000; ret 12
        Bytes tail;
        // Both stores are MOVs, so the flags reach PUSHFD as the branch left them. EAX has to be
        // saved before POP EAX replaces it with the flags.
        tail({0xA3}).d32(slot)({0x89, 0x0D}).d32(slot + 4)({0x9C})({0x58});
        // Index 0 holds the runs with the NOP, index 1 those without it.
        std::vector<uint32_t> results[2];
        for (int fused = 0; fused < 2; ++fused) {
          Bytes code;
          code({0x8B, 0x44, 0x24, 0x04})({0x8B, 0x4C, 0x24, 0x08})({0xFF, 0x74, 0x24, 0x0C})({0x9D});
          for (int b : row.writer) code({b});
          if (!fused) code({0x90});
          // The jump has to clear the tail and the three-byte RET 12 after it. The tail is 5 + 6 +
          // 1 + 1 = 13 bytes, so the displacement is 16, which also fits the short form.
          const int fallthrough = int(tail.b.size()) + 3;
          if (nearForm) code({0x0F, 0x80 + cc}).d32(uint32_t(fallthrough));
          else code({0x70 + cc, fallthrough});
          code.b.insert(code.b.end(), tail.b.begin(), tail.b.end());
          code({0xC2, 0x0C, 0x00});
          code.b.insert(code.b.end(), tail.b.begin(), tail.b.end());
          // Bit 31 is zero in a flags image, so setting it marks that the branch was taken.
          // Without it, two runs that branched differently could return equal values.
          code({0x0D}).d32(0x80000000)({0xC2, 0x0C, 0x00});
          GuestCode g(code.b);
          std::mt19937 rng(uint32_t(4410 + cc));  // the same cases for both forms
          for (int i = 0; i < 12 * 12 + 24; ++i) {
            uint32_t a = i < 144 ? values[i % 12] : rng();
            // The first 144 rounds cover every pair of the 12 values; the last 24 are random, with
            // b equal to a on odd rounds.
            uint32_t b = i < 144 ? values[i / 12] : (i & 1) ? a : rng();
            uint32_t flagsIn = 0x202 | (rng() & x86::FL_STATUS);
            mem.Write32(m, b);
            x86::CallResult r = cpu.Call(g.addr(), {a, b, flagsIn});
            ASSERT_TRUE(r.ok) << row.name << " " << x86::FaultName(r.fault);
            uint32_t eax = 0, ecx = 0, mem8 = 0;
            mem.Read32(slot, &eax);
            mem.Read32(slot + 4, &ecx);
            mem.Read32(m, &mem8);
            // Each case adds four values, so the comparison below steps by four and k / 4 is the
            // case number. The memory operand is included to show that the writer left it
            // unchanged.
            results[fused].insert(results[fused].end(), {r.eax, eax, ecx, mem8});
          }
        }
        for (size_t k = 0; k < results[0].size(); k += 4) {
          ASSERT_EQ(std::vector<uint32_t>(results[0].begin() + k, results[0].begin() + k + 4),
                    std::vector<uint32_t>(results[1].begin() + k, results[1].begin() + k + 4))
              << row.name << " cc " << cc << (nearForm ? " near" : " short") << " case " << k / 4;
        }
      }
    }
  }
  mem.Free(slot);
}

// A runaway loop closed by a fused pair ends at the Jcc, as it would unfused.
TEST(X86Flags, BudgetFaultOfAFusedPairNamesTheJcc) {
  x86::Cpu& cpu = x86::Cpu::Main();
  // mov ecx,-1; top: dec ecx; jnz top; ret   /   mov ecx,-1; top: cmp ecx,0; jne top; ret
  const std::vector<std::vector<int>> loops = {{0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x49, 0x75, 0xFD, 0xC3},
                                               {0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0xF9, 0x00, 0x75, 0xFB, 0xC3}};
  // Cpu::Main() is shared with other tests, so the budget is saved here and put back at the end.
  const int64_t budget = cpu.Budget();
  // Far too small for either loop to finish: the first would need 0xFFFFFFFF passes to bring ECX
  // to zero, and the second never changes ECX.
  cpu.SetBudget(1000);
  for (const auto& loop : loops) {
    Bytes code;
    for (int b : loop) code({b});
    GuestCode g(code.b);
    x86::CallResult r = cpu.Call(g.addr(), {});
    EXPECT_EQ(r.fault, x86::Fault::Budget);
    // Each loop ends in a two-byte Jcc and a one-byte RET, so the Jcc starts three bytes before
    // the end: offset 6 of 9 in the first loop and 8 of 11 in the second.
    EXPECT_EQ(r.eip, g.addr() + uint32_t(loop.size()) - 3);
  }
  cpu.SetBudget(budget);
}
