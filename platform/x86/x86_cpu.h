// The script CPU: an IA-32 interpreter over the guest space of
// guest_memory.h. Code is decoded once per page into instruction records that
// carry their handler and their place in a threaded dispatch loop; flags are
// kept as the operands of their last writers and computed when read.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/x86/guest_memory.h"

namespace x86 {

enum Reg { EAX = 0, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

enum class Fault : uint8_t {
  None = 0,
  Memory,         // data access outside committed memory
  Execute,        // instruction fetch outside committed memory
  Divide,         // division by zero or quotient overflow
  InvalidOpcode,  // undefined instruction
  Privileged,     // I/O, HLT, CLI/STI, INT, segment loads and the like
  Budget,         // control-transfer budget of the call exhausted
  BadNative,      // a native gate without a host function
  Depth,          // host calls nested too deeply
};
const char* FaultName(Fault fault);

struct CallResult {
  bool ok = false;
  uint32_t eax = 0;
  Fault fault = Fault::None;
  uint32_t eip = 0;        // instruction that faulted
  uint32_t address = 0;    // data address for memory faults
  bool stackBalanced = false;  // ESP came back to its value before the call
};

class Cpu;

// A host function behind a native gate. args points at a copy of the guest
// stack arguments (argWords of them); the result goes to EAX.
using NativeFn = uint32_t (*)(Cpu& cpu, const uint32_t* args, const void* context);

struct NativeEntry {
  NativeFn fn = nullptr;
  const void* context = nullptr;
  uint32_t argWords = 0;  // popped from the guest stack after the call
};

struct Insn;
using Handler = const Insn* (*)(Cpu& cpu, const Insn* in);

// One decoded instruction. A page's instructions are decoded in straight-line
// runs laid out one record after another, so the next instruction is
// `in + 1`; a taken branch remembers the record it reached on its own page.
struct Insn {
  Handler fn;
  const void* go;      // where the dispatch loop runs fn (inline copy or a call)
  const Insn* jump;    // branch target's record once known (same page only)
  uint32_t addr;
  uint32_t disp;       // displacement or moffs
  uint32_t imm;        // immediate
  uint32_t target;     // branch target
  uint8_t len;         // bytes of the instruction (the first of a fused pair)
  uint8_t op;          // variant selector for shared handlers
  uint8_t size;        // operand size 1, 2 or 4
  uint8_t reg;         // ModRM reg field
  uint8_t rm;          // register when the r/m operand is a register
  uint8_t base;        // 8 = none
  uint8_t index;       // 8 = none
  uint8_t scale;       // shift 0..3
  uint8_t rep;         // 0, 0xF2 or 0xF3
  uint8_t isMem;
  uint8_t addr16;      // 0x67 prefix seen
  uint8_t samePage;    // branch target on the same page
};

// Lazy flag kinds. FlagOp says what ZF, SF, PF, OF and AF come from, CarryOp
// what CF comes from (INC and DEC keep CF, so it has its own writer). F_ADD and
// F_SUB keep only the operands; the result is worked out when read.
enum FlagOp : uint8_t { F_NONE, F_RESULT, F_LOGIC, F_ADD, F_ADC, F_SUB, F_SBB, F_INC, F_DEC };
enum CarryOp : uint8_t { C_BASE, C_ZERO, C_ADD, C_ADC, C_SUB, C_SBB };

constexpr uint32_t FL_CF = 1u << 0, FL_PF = 1u << 2, FL_AF = 1u << 4, FL_ZF = 1u << 6,
                   FL_SF = 1u << 7, FL_DF = 1u << 10, FL_OF = 1u << 11;
constexpr uint32_t FL_STATUS = FL_CF | FL_PF | FL_AF | FL_ZF | FL_SF | FL_OF;

class Cpu {
 public:
  Cpu();
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // The main thread's CPU, shared by every script call.
  static Cpu& Main();

  GuestMemory& Memory() { return mem_; }

  // Calls the stdcall function at entry with the given stack arguments.
  // Registers other than EAX, ECX and EDX are as the caller left them; on a
  // fault every register is restored to its value before the call.
  CallResult Call(uint32_t entry, std::initializer_list<uint32_t> args);
  CallResult Call(uint32_t entry, const uint32_t* args, uint32_t count);

  // Control transfers (taken jumps, calls, returns) allowed in one outermost
  // call before it ends with Fault::Budget.
  void SetBudget(int64_t transfers) { budgetLimit_ = transfers; }
  int64_t Budget() const { return budgetLimit_; }

  // Nesting of Call (natives may call back into guest code).
  int Depth() const { return depth_; }
  // Runs fn when the outermost call returns, or now when no call runs.
  void DeferUntilIdle(std::function<void()> fn);

  // Native gates: the guest address a CALL must reach to run native index i.
  static uint32_t GateAddress(uint32_t index) { return kNativeGateBase + index; }
  void SetNative(uint32_t index, const NativeEntry& entry);
  uint32_t NativeCount() const { return uint32_t(natives_.size()); }

  // Register file; r[8] is a constant 0 used for absent base/index.
  uint32_t r[9] = {};
  uint64_t mm[8] = {};
  uint32_t eip = 0;

  // Lazy flags. CarryOp reads fdst, fsrc and the carry-in in fbase only, so
  // INC and DEC may replace fres and fop under it.
  FlagOp fop = F_NONE;
  uint8_t fsize = 4;
  CarryOp cfop = C_BASE;
  uint8_t cfsize = 4;
  uint32_t fdst = 0, fres = 0, fsrc = 0;  // apart, so that writing both stays two plain stores
  uint32_t fbase = 0;  // flags not described by fop or cfop (and DF)
  uint32_t Flags();    // materialised EFLAGS
  void SetFlags(uint32_t flags, uint32_t mask);
  uint32_t Result() const;  // the result fop describes
  bool CF();
  bool Cond(int cc);

  // Fault bookkeeping used by the handlers.
  const Insn* RaiseFault(Fault fault, const Insn* in, uint32_t address = 0);
  const Insn* RaiseFaultAt(Fault fault, uint32_t eip, uint32_t address = 0);
  bool Load(uint32_t ea, uint32_t size, uint32_t* out);
  bool Store(uint32_t ea, uint32_t size, uint32_t value);
  bool Load64(uint32_t ea, uint64_t* out);
  bool Store64(uint32_t ea, uint64_t value);
  const Insn* Lookup(uint32_t addr);
  const Insn* Follow(const Insn* in);  // a taken branch's target, remembered when it can be
  const Insn* Transfer(const Insn* in, uint32_t target);
  const Insn* NativeGate(const Insn* in);
  const Insn* ReturnReached();  // the host call's return address was reached

  int64_t budget_ = 0;      // transfers left in this outermost call
  Fault fault_ = Fault::None;
  uint32_t faultEip_ = 0, faultAddr_ = 0;

 private:
  CallResult Run(uint32_t entry, const uint32_t* args, uint32_t count);

  GuestMemory& mem_;
  std::vector<NativeEntry> natives_;
  std::vector<std::function<void()>> deferred_;
  int64_t budgetLimit_ = 100000000;
  bool returned_ = false;
  int depth_ = 0;
};

}  // namespace x86
