// The dispatch loop of the script CPU. Every decoded instruction names its
// place in this loop (Insn::go), and every place ends by jumping straight to
// the next instruction's place: threaded dispatch through the GNU
// labels-as-values extension, which GCC and Clang both have. The frequent
// handlers run here as inline copies of the one handler in x86_ops.h; the
// rest are called through Insn::fn from a shared place.
#include <unordered_map>

#include "platform/x86/x86_ops.h"

namespace x86 {

namespace {

using namespace ops;

// Runs decoded instructions by jumping from one handler's inline copy straight to the next, until
// a handler returns null. One list, X86_HOT, is expanded twice inside Execute: into a table
// pairing handlers with label addresses, and into the labelled code itself. Those labels can be
// named only inside Execute, so a first call with a null instruction hands the table to the file's
// globals, and CallPlace and DispatchPlace depend on that call. DispatchPlace then turns a handler
// into the address to jump to, while FusedWith looks up the handler that runs a flag writer and
// its Jcc in one step.
struct HotHandler {
  Handler fn;
  const void* go;
};

// The loop's own table of places (entry 0: the call place) and an index of it.
const HotHandler* g_hotTable = nullptr;
// Null until PublishPlaces has run. The key is the handler's address, so two handlers that shared
// one address would also share one place.
std::unordered_map<Handler, const void*>* g_hotPlaces = nullptr;

// Names a place per condition pair (Fused) or per condition (Jcc, SETcc).
#define X86_CC8(X, NAME, F, ...)                                                      \
  X(NAME##_0, (F<__VA_ARGS__, 0>)) X(NAME##_1, (F<__VA_ARGS__, 1>))                   \
  X(NAME##_2, (F<__VA_ARGS__, 2>)) X(NAME##_3, (F<__VA_ARGS__, 3>))                   \
  X(NAME##_4, (F<__VA_ARGS__, 4>)) X(NAME##_5, (F<__VA_ARGS__, 5>))                   \
  X(NAME##_6, (F<__VA_ARGS__, 6>)) X(NAME##_7, (F<__VA_ARGS__, 7>))
// One place per condition lets the condition be a template argument, so the test is settled at
// compile time and needs no switch on the record.
#define X86_CC16(X, NAME, F)                                                          \
  X(NAME##_0, (F<0>)) X(NAME##_1, (F<1>)) X(NAME##_2, (F<2>)) X(NAME##_3, (F<3>))     \
  X(NAME##_4, (F<4>)) X(NAME##_5, (F<5>)) X(NAME##_6, (F<6>)) X(NAME##_7, (F<7>))     \
  X(NAME##_8, (F<8>)) X(NAME##_9, (F<9>)) X(NAME##_10, (F<10>)) X(NAME##_11, (F<11>)) \
  X(NAME##_12, (F<12>)) X(NAME##_13, (F<13>)) X(NAME##_14, (F<14>)) X(NAME##_15, (F<15>))
// S is both pasted into the label name and passed as a template argument, so it has to be a
// literal digit: add with S = 4 gives add_eg_r4 and AluEG_R<A_ADD, 4>.
#define X86_ALU_FORMS(X, NAME, OP, S)                                                \
  X(NAME##_eg_r##S, (AluEG_R<OP, S>)) X(NAME##_eg_m##S, (AluEG_M<OP, S>))            \
  X(NAME##_ge_r##S, (AluGE_R<OP, S>)) X(NAME##_ge_m##S, (AluGE_M<OP, S>))            \
  X(NAME##_ei_r##S, (AluEI_R<OP, S>)) X(NAME##_ei_m##S, (AluEI_M<OP, S>))

// The handlers compiled code spends its time in.
#define X86_HOT(X)                                                                   \
  X86_ALU_FORMS(X, add, A_ADD, 4) X86_ALU_FORMS(X, or, A_OR, 4)                      \
  X86_ALU_FORMS(X, and, A_AND, 4) X86_ALU_FORMS(X, sub, A_SUB, 4)                    \
  X86_ALU_FORMS(X, xor, A_XOR, 4) X86_ALU_FORMS(X, cmp, A_CMP, 4)                    \
  X86_ALU_FORMS(X, test, A_TEST, 4) X86_ALU_FORMS(X, cmp, A_CMP, 1)                  \
  X86_ALU_FORMS(X, test, A_TEST, 1)                                                  \
  X(mov_eg_r4, (MovEG_R<4>)) X(mov_eg_m4, (MovEG_M<4>)) X(mov_ge_m4, (MovGE_M<4>))   \
  X(mov_ei_r4, (MovEI_R<4>)) X(mov_ei_m4, (MovEI_M<4>))                              \
  X(mov_eg_r1, (MovEG_R<1>)) X(mov_eg_m1, (MovEG_M<1>)) X(mov_ge_m1, (MovGE_M<1>))   \
  X(lea4, (Lea<4>)) X(movzx_b, (MovX<4, 1, false>)) X(movsx_b, (MovX<4, 1, true>))   \
  X(movzx_w, (MovX<4, 2, false>)) X(movsx_w, (MovX<4, 2, true>))                     \
  X(inc_r4, (IncDec_R<false, 4>)) X(dec_r4, (IncDec_R<true, 4>))                     \
  X(inc_m4, (IncDec_M<false, 4>)) X(dec_m4, (IncDec_M<true, 4>))                     \
  X(push_r4, (PushR<4>)) X(push_i4, (PushI<4>)) X(push_m4, (PushM<4>))               \
  X(pop_r4, (PopR<4>)) X(leave4, (Leave<4>))                                         \
  X(jmp, (Jmp)) X(call_rel, (CallRel)) X(call_e4, (CallE<4>)) X(jmp_e4, (JmpE<4>))   \
  X(ret4, (Ret<4>)) X(jcc_any, (JccAny)) X86_CC16(X, jcc, Jcc) X86_CC16(X, setcc, Setcc) \
  X(imul_g4, (ImulG<4>)) X(group3_4, (Group3<4>)) X(shift4, (Shift<4>))             \
  X(convert4, (Convert<4>))                                                          \
  X(cmov4, (Cmovcc<4>)) X(nop, (Nop))                                                \
  X86_FUSED(X)

// Flag writers with the Jcc after them, as the code generator emits them.
#define X86_FUSED(X)                                                                 \
  X86_CC8(X, cmp_eg_r_jcc, Fused, A_CMP, FU_EG_R)                                    \
  X86_CC8(X, cmp_ge_r_jcc, Fused, A_CMP, FU_GE_R)                                    \
  X86_CC8(X, cmp_ge_m_jcc, Fused, A_CMP, FU_GE_M)                                    \
  X86_CC8(X, cmp_eg_m_jcc, Fused, A_CMP, FU_EG_M)                                    \
  X86_CC8(X, cmp_ei_r_jcc, Fused, A_CMP, FU_EI_R)                                    \
  X86_CC8(X, cmp_ei_m_jcc, Fused, A_CMP, FU_EI_M)                                    \
  X86_CC8(X, test_eg_r_jcc, Fused, A_TEST, FU_EG_R)                                  \
  X86_CC8(X, test_ei_r_jcc, Fused, A_TEST, FU_EI_R)                                  \
  X86_CC8(X, test_eg_m_jcc, Fused, A_TEST, FU_EG_M)                                  \
  X86_CC8(X, test_ei_m_jcc, Fused, A_TEST, FU_EI_M)                                  \
  X86_CC8(X, and_eg_r_jcc, Fused, A_AND, FU_EG_R)                                    \
  X86_CC8(X, and_ge_r_jcc, Fused, A_AND, FU_GE_R)                                    \
  X86_CC8(X, or_eg_r_jcc, Fused, A_OR, FU_EG_R)                                      \
  X86_CC8(X, sub_ei_r_jcc, Fused, A_SUB, FU_EI_R)                                    \
  X86_CC8(X, add_ei_r_jcc, Fused, A_ADD, FU_EI_R)                                    \
  X86_CC8(X, dec_jcc, FusedIncDec, true)                                             \
  X86_CC8(X, inc_jcc, FusedIncDec, false)

// The plain writer each fused family stands for.
#define X86_FUSE_ROW(PLAIN, F, ...)                                                  \
  {Handler(PLAIN),                                                                   \
   {Handler(F<__VA_ARGS__, 0>), Handler(F<__VA_ARGS__, 1>), Handler(F<__VA_ARGS__, 2>), \
    Handler(F<__VA_ARGS__, 3>), Handler(F<__VA_ARGS__, 4>), Handler(F<__VA_ARGS__, 5>), \
    Handler(F<__VA_ARGS__, 6>), Handler(F<__VA_ARGS__, 7>)}}

// Ties a plain flag writer to its eight fused versions. The array index is the condition pair, cc
// >> 1; which half of the pair is wanted is left to bit 0 of the record's op.
struct FuseRow {
  Handler plain;
  Handler fused[8];
};

// The rows hold 32-bit writers, and the forms with a memory destination appear for CMP and TEST
// alone, which do not store. A writer without a row does not fuse.
const FuseRow kFuseRows[] = {
    X86_FUSE_ROW((AluEG_R<A_CMP, 4>), Fused, A_CMP, FU_EG_R),
    X86_FUSE_ROW((AluGE_R<A_CMP, 4>), Fused, A_CMP, FU_GE_R),
    X86_FUSE_ROW((AluGE_M<A_CMP, 4>), Fused, A_CMP, FU_GE_M),
    X86_FUSE_ROW((AluEG_M<A_CMP, 4>), Fused, A_CMP, FU_EG_M),
    X86_FUSE_ROW((AluEI_R<A_CMP, 4>), Fused, A_CMP, FU_EI_R),
    X86_FUSE_ROW((AluEI_M<A_CMP, 4>), Fused, A_CMP, FU_EI_M),
    X86_FUSE_ROW((AluEG_R<A_TEST, 4>), Fused, A_TEST, FU_EG_R),
    X86_FUSE_ROW((AluEI_R<A_TEST, 4>), Fused, A_TEST, FU_EI_R),
    X86_FUSE_ROW((AluEG_M<A_TEST, 4>), Fused, A_TEST, FU_EG_M),
    X86_FUSE_ROW((AluEI_M<A_TEST, 4>), Fused, A_TEST, FU_EI_M),
    X86_FUSE_ROW((AluEG_R<A_AND, 4>), Fused, A_AND, FU_EG_R),
    X86_FUSE_ROW((AluGE_R<A_AND, 4>), Fused, A_AND, FU_GE_R),
    X86_FUSE_ROW((AluEG_R<A_OR, 4>), Fused, A_OR, FU_EG_R),
    X86_FUSE_ROW((AluEI_R<A_SUB, 4>), Fused, A_SUB, FU_EI_R),
    X86_FUSE_ROW((AluEI_R<A_ADD, 4>), Fused, A_ADD, FU_EI_R),
    X86_FUSE_ROW((IncDec_R<true, 4>), FusedIncDec, true),
    X86_FUSE_ROW((IncDec_R<false, 4>), FusedIncDec, false),
};

void PublishPlaces(const HotHandler* hot, size_t count) {
  // The first call wins; a later null call to Execute finds the map in place and changes nothing.
  if (g_hotPlaces) return;
  g_hotTable = hot;
  g_hotPlaces = new std::unordered_map<Handler, const void*>();  // lives to process exit
  // Starts at 1 because entry 0 is the call place and has no handler to serve as a key. For a
  // repeated handler, emplace keeps the first place.
  for (size_t i = 1; i < count; ++i) g_hotPlaces->emplace(hot[i].fn, hot[i].go);
}

}  // namespace

// Reads the published table, so Execute(c, nullptr) must have run before this is called.
const void* CallPlace() { return g_hotTable[0].go; }

// A handler outside the hot list still runs: it gets the shared call place, which goes through
// in->fn. Leaving a handler out of X86_HOT therefore costs speed, not correctness.
const void* DispatchPlace(Handler fn) {
  auto it = g_hotPlaces->find(fn);
  return it == g_hotPlaces->end() ? CallPlace() : it->second;
}

// Searches by handler address. For cc = 5 (not equal) the index is 5 >> 1 = 2, the same entry as
// for cc = 4 (equal); the fused handler inverts its test by bit 0 of in->op.
Handler FusedWith(Handler writer, int cc) {
  for (const FuseRow& row : kFuseRows)
    if (row.plain == writer) return row.fused[(cc >> 1) & 7];
  return nullptr;
}

const Insn* Execute(Cpu& c, const Insn* in) {
#define X86_HOT_ENTRY(name, h) {Handler(h), &&L_##name},
// A handler named directly here is inlined into its place. Its result replaces in, and the jump at
// the end belongs to this place alone, which gives the processor a separate branch to predict for
// each handler.
#define X86_HOT_PLACE(name, h) \
  L_##name:                    \
  in = h(c, in);               \
  X86_NEXT;
// Null is the one way out of the loop, so it is tested before in->go is read. The macro is two
// statements and must not be the body of an unbraced if.
#define X86_NEXT                           \
  if (X86_UNLIKELY(in == nullptr)) return nullptr; \
  goto* in->go

  // Entry 0 has to stay the call place, since CallPlace reads it by index and PublishPlaces skips
  // it. The table is static, so the pointer kept in g_hotTable outlives the call.
  static const HotHandler kHot[] = {{nullptr, &&L_call}, X86_HOT(X86_HOT_ENTRY)};
  // The setup call ends here, before c or any instruction is used.
  if (X86_UNLIKELY(in == nullptr)) {
    PublishPlaces(kHot, sizeof(kHot) / sizeof(kHot[0]));
    return nullptr;
  }
  // Relies on the record's go having been filled with an address from this function's own labels.
  goto* in->go;
L_call:
  in = in->fn(c, in);
  X86_NEXT;
  // Expands the same list as the table, so a label named there is defined here.
  X86_HOT(X86_HOT_PLACE)

#undef X86_NEXT
#undef X86_HOT_PLACE
#undef X86_HOT_ENTRY
}

#undef X86_FUSE_ROW
#undef X86_FUSED
#undef X86_HOT
#undef X86_ALU_FORMS
#undef X86_CC16
#undef X86_CC8

}  // namespace x86
