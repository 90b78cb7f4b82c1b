/*
 * Runs guest x86 code from cached decoded records. Run pushes the arguments and the return gate
 * address, then starts Execute at the record Lookup finds; Lookup decodes on first use, and a page
 * keeps its records until it is invalidated. A record's function returns the next record, or null
 * to stop after a fault or at the return gate. Native gate addresses lead to host functions, which
 * may call back into Run. The decoded cache is shared by all CPUs, so dropped records are kept
 * until no host call is in progress.
 */
#include "platform/x86/x86_cpu.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/x86/x86_internal.h"

namespace x86 {

namespace {

// Decoded instructions of one guest page: runs of straight-line code, each
// laid out record after record and ended by a record that looks the next
// address up, and the record where each decoded instruction starts.
constexpr uint32_t kRunInsns = 64;        // longest run before a lookup
constexpr uint32_t kChunkRecords = 1024;  // records allocated at a time
// entry has one slot per byte of the page, since an instruction can start at any offset. used
// begins at a full chunk so that the first TakeRecords allocates one.
struct PageCache {
  Insn* entry[kPageSize] = {};
  std::vector<Insn*> chunks;
  uint32_t used = kChunkRecords;  // records taken from the last chunk
};

// Two levels of 1024 cover the 2^20 guest pages: page 0x12345 is slot 0x345 of leaf 0x48. Lookup
// allocates a leaf when it is first needed, and the leaf then stays.
PageCache** g_cacheTop[1u << 10];
std::vector<PageCache*>* g_retired = nullptr;
int g_running = 0;  // host calls in progress over all CPUs

// Goes back through Lookup with the record's own address. This closes a run, and it replaces fn in
// dropped records so that code still holding one continues with freshly decoded bytes.
const Insn* ResyncStub(Cpu& c, const Insn* in) { return c.Lookup(in->addr); }
const Insn* FetchFaultStub(Cpu& c, const Insn* in) {
  return c.RaiseFault(Fault::Execute, in, in->addr);
}
const Insn* ReturnGateStub(Cpu& c, const Insn* in) { return c.ReturnReached(); }
const Insn* NativeGateStub(Cpu& c, const Insn* in) { return c.NativeGate(in); }

void FreePageCache(PageCache* pc) {
  for (Insn* chunk : pc->chunks) std::free(chunk);
  delete pc;
}

// n contiguous records of the page's pool, or null when memory runs out.
Insn* TakeRecords(PageCache* pc, uint32_t n) {
  if (pc->used + n > kChunkRecords) {
    auto* chunk = static_cast<Insn*>(std::calloc(kChunkRecords, sizeof(Insn)));
    if (!chunk) return nullptr;
    pc->chunks.push_back(chunk);
    pc->used = 0;
  }
  Insn* first = pc->chunks.back() + pc->used;
  pc->used += n;
  return first;
}

// Decodes the run of straight-line code that starts at addr.
const Insn* DecodeRun(Cpu& c, PageCache* pc, uint32_t addr) {
  // Takes the longest case, 64 instructions and the closing record, and gives back the surplus
  // later. Nothing else may take records from this pool in between, or lowering used would give
  // away theirs.
  Insn* first = TakeRecords(pc, kRunInsns + 1);
  if (!first) return c.RaiseFault(Fault::Execute, nullptr, addr);
  const uint32_t page = addr >> kPageShift;
  uint32_t n = 0;
  if (addr >= kNativeGateBase && addr < kNativeGateBase + kNativeGateLimit) {
    first->fn = NativeGateStub;
    first->imm = addr - kNativeGateBase;
    first->addr = addr;
    first->len = 1;
    first->go = DispatchPlace(first->fn);
    pc->entry[addr & (kPageSize - 1)] = first;
    pc->used -= kRunInsns;
    return first;
  }
  if (page == (kReturnGate >> kPageShift)) {
    // Only the gate itself returns; the rest of its page is not code.
    first->fn = addr == kReturnGate ? ReturnGateStub : FetchFaultStub;
    first->addr = addr;
    first->len = 1;
    first->go = DispatchPlace(first->fn);
    pc->entry[addr & (kPageSize - 1)] = first;
    pc->used -= kRunInsns;
    return first;
  }
  uint32_t at = addr;
  for (;;) {
    uint32_t span = 0;
    bool goesOn = DecodeInsn(at, first + n, &span);
    const uint32_t last = at + first[n].len - 1;
    if ((last >> kPageShift) != page) {
      // Reaching into the next page makes it a code page; an instruction
      // further on waits until it is reached, as it may never run.
      if (n > 0) break;
      c.Memory().MarkCode(last >> kPageShift);
    }
    Insn*& entry = pc->entry[at & (kPageSize - 1)];
    if (!entry) entry = first + n;
    ++n;
    at += span;
    if (!goesOn || n == kRunInsns || (at >> kPageShift) != page) break;
  }
  Insn* tail = first + n;  // whatever follows is looked up
  tail->fn = ResyncStub;
  tail->go = DispatchPlace(tail->fn);
  tail->addr = at;
  // Give back the records the run did not use.
  pc->used -= kRunInsns - n;
  return first;
}

void FreeRetired() {
  if (!g_retired) return;
  for (PageCache* pc : *g_retired) FreePageCache(pc);
  g_retired->clear();
}

// Drops the decoded instructions of a page (and of the page before it, whose
// last instruction may reach into this one). Records in use stay valid until
// no call runs; they only resynchronise through a fresh lookup.
void DropPage(uint32_t page) {
  PageCache** leaf = g_cacheTop[page >> 10];
  if (!leaf || !leaf[page & 1023]) return;
  PageCache* pc = leaf[page & 1023];
  leaf[page & 1023] = nullptr;
  const void* call = CallPlace();
  for (size_t i = 0; i < pc->chunks.size(); ++i) {
    const uint32_t count = i + 1 == pc->chunks.size() ? pc->used : kChunkRecords;
    for (uint32_t k = 0; k < count; ++k) {
      pc->chunks[i][k].fn = ResyncStub;
      pc->chunks[i][k].go = call;
    }
  }
  // A native called by guest code can change that code, so a record of this page may still be in
  // use further up the call chain and must outlive the calls in progress.
  if (g_running) {
    if (!g_retired) g_retired = new std::vector<PageCache*>();
    g_retired->push_back(pc);
  } else {
    FreePageCache(pc);
  }
}

void InvalidatePage(uint32_t page) {
  DropPage(page);
  if (page > 0) DropPage(page - 1);
}

Insn g_fetchFault;  // shared record for fetches from uncommitted pages
}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "none";
    case Fault::Memory: return "memory access outside committed memory";
    case Fault::Execute: return "execution outside committed memory";
    case Fault::Divide: return "divide error";
    case Fault::InvalidOpcode: return "invalid opcode";
    case Fault::Privileged: return "privileged or I/O instruction";
    case Fault::Budget: return "loop budget exhausted";
    case Fault::BadNative: return "call to an unbound native";
    case Fault::Depth: return "script calls nested too deeply";
  }
  return "?";
}

Cpu::Cpu() : mem_(GuestMemory::Get()) {
  g_guestBase = mem_.Base();
  g_pageState = mem_.StateTable();
  mem_.SetInvalidateHook(InvalidatePage);
  Execute(*this, nullptr);
}

Cpu::~Cpu() = default;

Cpu& Cpu::Main() {
  static Cpu* cpu = new Cpu();
  return *cpu;
}

// Guest code reaches an entry at kNativeGateBase + index, so index 5 answers calls to 0xFFF00005.
// Indices past the gate range are ignored.
void Cpu::SetNative(uint32_t index, const NativeEntry& entry) {
  if (index >= kNativeGateLimit) return;
  if (index >= natives_.size()) natives_.resize(index + 1);
  natives_[index] = entry;
}

// Runs fn at once when this CPU is outside any call; otherwise Run calls it when the outermost
// call ends, in the order queued.
void Cpu::DeferUntilIdle(std::function<void()> fn) {
  if (depth_ == 0) {
    fn();
    return;
  }
  deferred_.push_back(std::move(fn));
}

// ---------------------------------------------------------------- flags

bool Cpu::CF() {
  switch (cfop) {
    case C_ZERO: return false;
    case C_ADD: return ((fdst + fsrc) & SizeMask(cfsize)) < fdst;
    case C_ADC: return uint64_t(fdst) + fsrc + (fbase & FL_CF) > SizeMask(cfsize);
    case C_SUB: return fdst < fsrc;
    case C_SBB: return uint64_t(fdst) < uint64_t(fsrc) + (fbase & FL_CF);
    default: return fbase & FL_CF;
  }
}

uint32_t Cpu::Result() const {
  switch (fop) {
    case F_ADD: return (fdst + fsrc) & SizeMask(fsize);
    case F_SUB: return (fdst - fsrc) & SizeMask(fsize);
    default: return fres;
  }
}

uint32_t Cpu::Flags() {
  uint32_t f = 0x202 | (fbase & FL_DF);
  if (CF()) f |= FL_CF;
  if (fop == F_NONE) return f | (fbase & FL_STATUS & ~FL_CF);
  const uint32_t sign = SignBit(fsize);
  const uint32_t res = Result();
  if (res == 0) f |= FL_ZF;
  if (res & sign) f |= FL_SF;
  if (!__builtin_parity(res & 0xFF)) f |= FL_PF;
  bool of = false, af = false;
  switch (fop) {
    case F_ADD:
    case F_ADC:
      // Overflow means both operands have a sign the result lacks: for bytes, 0x7F + 0x01 = 0x80
      // sets it. Bit 4 of the three-way xor is the carry out of the low four bits.
      of = (fdst ^ res) & (fsrc ^ res) & sign;
      af = (fdst ^ fsrc ^ res) & 0x10;
      break;
    case F_SUB:
    case F_SBB:
      of = (fdst ^ fsrc) & (fdst ^ res) & sign;
      af = (fdst ^ fsrc ^ res) & 0x10;
      break;
    case F_INC:
      // INC and DEC are judged by the result alone, so fdst and fsrc can go on describing the
      // older carry.
      of = res == sign;
      af = (res & 0xF) == 0;
      break;
    case F_DEC:
      of = res == sign - 1;
      af = (res & 0xF) == 0xF;
      break;
    case F_LOGIC:
      break;
    default:
      of = fbase & FL_OF;
      af = fbase & FL_AF;
      break;
  }
  if (of) f |= FL_OF;
  if (af) f |= FL_AF;
  return f;
}

// Flags must run first, as it reads fop, cfop and the old fbase. Everything then goes into fbase
// with both markers reset, so bits outside mask, a pending carry among them, keep their values.
void Cpu::SetFlags(uint32_t flags, uint32_t mask) {
  uint32_t f = Flags();
  fbase = (f & ~mask) | (flags & mask);
  fop = F_NONE;
  cfop = C_BASE;
}

// The upper bits of cc choose a test and bit 0 inverts it, so 4 is equal and 5 not equal. After
// SUB the common tests compare the operands directly: for bytes 0xFF and 0x01, test 2 (unsigned)
// fails as 255 < 1 is false, while test 12 (signed) holds as -1 < 1.
bool Cpu::Cond(int cc) {
  // SUB and CMP set fop and cfop together, so F_SUB means CF is theirs too.
  if (fop == F_SUB) {
    bool r;
    switch (cc >> 1) {
      case 1: r = fdst < fsrc; return r ^ (cc & 1);
      case 2: r = fdst == fsrc; return r ^ (cc & 1);
      case 3: r = fdst <= fsrc; return r ^ (cc & 1);
      case 6: r = SignExtend(fdst, fsize) < SignExtend(fsrc, fsize); return r ^ (cc & 1);
      case 7: r = SignExtend(fdst, fsize) <= SignExtend(fsrc, fsize); return r ^ (cc & 1);
      default: break;
    }
  }
  if (fop != F_NONE && (cc >> 1) == 2) return (Result() == 0) ^ (cc & 1);
  uint32_t f = Flags();
  bool r;
  switch (cc >> 1) {
    case 0: r = f & FL_OF; break;
    case 1: r = f & FL_CF; break;
    case 2: r = f & FL_ZF; break;
    case 3: r = f & (FL_CF | FL_ZF); break;
    case 4: r = f & FL_SF; break;
    case 5: r = f & FL_PF; break;
    case 6: r = bool(f & FL_SF) != bool(f & FL_OF); break;
    default: r = (f & FL_ZF) || bool(f & FL_SF) != bool(f & FL_OF); break;
  }
  return r ^ (cc & 1);
}

// ---------------------------------------------------------------- memory

const Insn* Cpu::RaiseFault(Fault fault, const Insn* in, uint32_t address) {
  return RaiseFaultAt(fault, in ? in->addr : eip, address);
}

// The first fault of a call wins; later ones do not replace its details. The null result lets a
// caller return it directly to stop execution.
const Insn* Cpu::RaiseFaultAt(Fault fault, uint32_t at, uint32_t address) {
  if (fault_ == Fault::None) {
    fault_ = fault;
    faultEip_ = at;
    faultAddr_ = address;
  }
  return nullptr;
}

// The upper bytes of the result are zero, and size must not exceed 4. On failure only faultAddr_
// is set; raising the fault is left to the caller.
bool Cpu::Load(uint32_t ea, uint32_t size, uint32_t* out) {
  if (!mem_.IsCommitted(ea, size)) {
    faultAddr_ = ea;
    return false;
  }
  uint32_t v = 0;
  std::memcpy(&v, g_guestBase + ea, size);
  *out = v;
  return true;
}

bool Cpu::Store(uint32_t ea, uint32_t size, uint32_t value) {
  if (!mem_.IsCommitted(ea, size)) {
    faultAddr_ = ea;
    return false;
  }
  std::memcpy(g_guestBase + ea, &value, size);
  mem_.CodeWritten(ea, size);
  return true;
}

bool Cpu::Load64(uint32_t ea, uint64_t* out) {
  if (!mem_.IsCommitted(ea, 8)) {
    faultAddr_ = ea;
    return false;
  }
  std::memcpy(out, g_guestBase + ea, 8);
  return true;
}

bool Cpu::Store64(uint32_t ea, uint64_t value) {
  if (!mem_.IsCommitted(ea, 8)) {
    faultAddr_ = ea;
    return false;
  }
  std::memcpy(g_guestBase + ea, &value, 8);
  mem_.CodeWritten(ea, 8);
  return true;
}

// ---------------------------------------------------------------- dispatch

const Insn* Cpu::Lookup(uint32_t addr) {
  uint32_t page = addr >> kPageShift;
  PageCache** leaf = g_cacheTop[page >> 10];
  if (X86_LIKELY(leaf != nullptr)) {
    PageCache* pc = leaf[page & 1023];
    if (X86_LIKELY(pc != nullptr)) {
      if (const Insn* in = pc->entry[addr & (kPageSize - 1)]) return in;
      return DecodeRun(*this, pc, addr);
    }
  }
  // Gate addresses have no committed page behind them, so they are told apart before the page
  // state is tested.
  bool gate = addr >= kNativeGateBase && addr < kNativeGateBase + kNativeGateLimit;
  bool retGate = (addr >> kPageShift) == (kReturnGate >> kPageShift);
  if (!gate && !retGate && !g_pageState[page]) {
    g_fetchFault.fn = FetchFaultStub;
    g_fetchFault.go = CallPlace();
    g_fetchFault.addr = addr;
    return &g_fetchFault;
  }
  if (!leaf) {
    leaf = static_cast<PageCache**>(std::calloc(1024, sizeof(PageCache*)));
    if (!leaf) return RaiseFault(Fault::Execute, nullptr, addr);
    g_cacheTop[page >> 10] = leaf;
  }
  auto* pc = new (std::nothrow) PageCache();
  if (!pc) return RaiseFault(Fault::Execute, nullptr, addr);
  leaf[page & 1023] = pc;
  if (!gate && !retGate) mem_.MarkCode(page);
  return DecodeRun(*this, pc, addr);
}

const Insn* Cpu::Follow(const Insn* in) {
  const Insn* target = Lookup(in->target);
  // Same-page records live and are dropped together; the shared fetch-fault
  // record changes with every use.
  if (in->samePage && target && target != &g_fetchFault) const_cast<Insn*>(in)->jump = target;
  return target;
}

const Insn* Cpu::ReturnReached() {
  returned_ = true;
  return nullptr;
}

const Insn* Cpu::Transfer(const Insn* in, uint32_t target) {
  // With a budget of 3, three transfers pass and the fourth faults. Nested calls draw on the same
  // budget, since Run refills it only at depth 0.
  if (X86_UNLIKELY(--budget_ < 0)) return RaiseFault(Fault::Budget, in);
  return Lookup(target);
}

const Insn* Cpu::NativeGate(const Insn* in) {
  uint32_t index = in->imm;
  if (X86_UNLIKELY(index >= natives_.size() || !natives_[index].fn)) return RaiseFault(Fault::BadNative, in);
  const NativeEntry& entry = natives_[index];
  const uint32_t words = entry.argWords;
  if (X86_UNLIKELY(words > 32)) return RaiseFault(Fault::BadNative, in);
  uint32_t args[32];
  const uint32_t sp = r[ESP];
  // The stack holds the return address and then the arguments: 12 bytes for two words. The gate
  // removes them all, so guest code must not pop them again.
  const uint32_t bytes = 4 + 4 * words;
  if (X86_UNLIKELY(!mem_.IsCommitted(sp, bytes))) return RaiseFault(Fault::Memory, in, sp);
  uint32_t ret;
  std::memcpy(&ret, g_guestBase + sp, 4);
  std::memcpy(args, g_guestBase + sp + 4, 4 * words);
  const NativeFn fn = entry.fn;
  const void* context = entry.context;
  // entry must not be used after this call: the native may call SetNative, which can move the
  // table.
  uint32_t result = fn(*this, args, context);
  // The native may have run guest code; its own stack use is balanced.
  r[ESP] = sp + bytes;
  r[EAX] = result;
  return Transfer(in, ret);
}

// ---------------------------------------------------------------- calls

CallResult Cpu::Call(uint32_t entry, std::initializer_list<uint32_t> args) {
  return Run(entry, args.begin(), uint32_t(args.size()));
}

CallResult Cpu::Call(uint32_t entry, const uint32_t* args, uint32_t count) {
  return Run(entry, args, count);
}

// Nested calls continue on the current stack with the remaining budget; a call at depth 0 starts
// from kStackTop with cleared flags. The registers are put back afterwards, except EAX on success.
CallResult Cpu::Run(uint32_t entry, const uint32_t* args, uint32_t count) {
  CallResult result;
  if (!mem_.Valid() || depth_ >= 64) {
    result.fault = mem_.Valid() ? Fault::Depth : Fault::Memory;
    return result;
  }
  uint32_t saved[8];
  std::memcpy(saved, r, sizeof(saved));
  const Fault outerFault = fault_;
  fault_ = Fault::None;
  if (depth_ == 0) {
    r[ESP] = kStackTop;
    budget_ = budgetLimit_;
    fbase = 0;
    fop = F_NONE;
    cfop = C_BASE;
  }
  uint32_t esp0 = r[ESP];
  bool pushed = true;
  // Pushes the last argument first so that args[0] ends up just above the return address. Two
  // arguments lie at esp0 - 4 (args[1]) and esp0 - 8 (args[0]), with the gate at esp0 - 12.
  for (uint32_t i = count; i-- > 0 && pushed;) {
    r[ESP] -= 4;
    pushed = mem_.Write32(r[ESP], args[i]);
  }
  r[ESP] -= 4;
  if (!pushed || !mem_.Write32(r[ESP], kReturnGate)) {
    std::memcpy(r, saved, sizeof(saved));
    fault_ = outerFault;
    result.fault = Fault::Memory;
    result.address = r[ESP];
    return result;
  }

  ++depth_;
  ++g_running;
  returned_ = false;
  if (const Insn* in = Lookup(entry)) Execute(*this, in);
  --g_running;
  --depth_;

  if (returned_ && fault_ == Fault::None) {
    result.ok = true;
    result.eax = r[EAX];
    // True when the callee removed its arguments itself: with two, ret 8 brings ESP from esp0 - 12
    // back to esp0, while a plain ret leaves esp0 - 8.
    result.stackBalanced = r[ESP] == esp0;
    uint32_t eax = r[EAX];
    std::memcpy(r, saved, sizeof(saved));
    r[EAX] = eax;
  } else {
    result.fault = fault_ == Fault::None ? Fault::Execute : fault_;
    result.eip = faultEip_;
    result.address = faultAddr_;
    std::memcpy(r, saved, sizeof(saved));
  }
  returned_ = false;
  fault_ = outerFault;
  if (depth_ == 0) {
    // Another CPU may still be inside a call and hold a dropped record, so depth_ alone does not
    // decide this.
    if (g_running == 0) FreeRetired();
    std::vector<std::function<void()>> work;
    // The list is taken out first because a deferred function may call Run, which would otherwise
    // start on the same list.
    work.swap(deferred_);
    for (auto& fn : work) fn();
  }
  return result;
}

}  // namespace x86
