// Functions built by the code generator run in the script CPU with the right
// results and a balanced stack.
#include <gtest/gtest.h>

#include <climits>

#include "game/script/script_codegen.h"
#include "game/script/script_native.h"
#include "tests/game/script/script_test_util.h"

using scripttest::Instance;

namespace {

// Byte offset from the first pushed argument. In functions with an instance, Arg(0) is the
// instance itself and the first real parameter is Arg(4).
CScriptVar Arg(int32_t offset) { return CScriptVar{3, offset}; }
// Byte offset into the instance's data, matching the offsets that Instance::SetWord and Word take.
CScriptVar Data(int32_t offset) { return CScriptVar{2, offset}; }
// Byte offset into the locals reserved by Prologue, so two 32-bit locals sit at 0 and 4.
CScriptVar Local(int32_t offset) { return CScriptVar{4, offset}; }

// f(instance, x): x op data[8] in the given form.
int32_t RunBinary(char op, CScriptCodeGen::Form form, int32_t x, int32_t y, int32_t c) {
  CScriptImage image;
  CScriptCodeGen gen(&image);
  gen.Prologue(0, true, false);
  gen.LoadVariable(Arg(4));
  gen.Binary(op, form, Data(8), c);
  // The 8 is the size of the arguments in bytes, instance and x, which the function removes on
  // return. A wrong value would show as an unbalanced stack.
  gen.Epilogue(8, true, false, false);
  // Calls and jumps are emitted with empty targets, so the code must be linked before it is run.
  scripttest::Link(gen, image);
  Instance inst;
  inst.SetWord(8, y);
  x86::CallResult r = scripttest::Run(image.CodeAddress(), {inst.Data(), uint32_t(x)});
  // EXPECT and not ASSERT, because gtest's fatal checks return without a value and can't be used
  // in a function that returns one.
  EXPECT_TRUE(r.ok) << op << " " << x86::FaultName(r.fault);
  EXPECT_TRUE(r.stackBalanced) << op;
  return int32_t(r.eax);
}

// The expected result, computed in C++. Add, subtract, multiply and left shift go through unsigned
// values, where overflow wraps as it does in the CPU; on signed values it would be undefined.
int32_t Apply(char op, int32_t a, int32_t b) {
  uint32_t ua = uint32_t(a), ub = uint32_t(b);
  switch (op) {
    case 'R': return int32_t(ua + ub);
    case 'T': return int32_t(ua - ub);
    case '\\': return int32_t(ua * ub);
    // C++ division truncates toward zero, as the x86 signed divide does: -7 / 3 is -2 and -7 % 3
    // is -1.
    case ']': return a / b;
    case '^': return a % b;
    case '_': return a & b;
    case '`': return a ^ b;
    case 'a': return a | b;
    // x86 uses the low five bits of a shift count, so -9 shifts by 23. Without the mask the C++
    // shift would be undefined.
    case 'b': return int32_t(ua << (ub & 31));
    // A right shift that brings in zeros, not the sign: -7 shifted by 3 gives 0x1FFFFFFF.
    default: return int32_t(ua >> (ub & 31));
  }
}

}  // namespace

TEST(ScriptCodeGen, BinaryOperationsInEveryForm) {
  const char ops[] = {'R', 'T', '\\', ']', '^', '_', '`', 'a', 'b', 'c'};
  // The second value of each pair is the divisor and must not be 0. INT_MIN / -1 must stay out
  // too: its quotient doesn't fit, which is undefined in C++ and a fault on x86.
  const int32_t pairs[][2] = {{7, 3}, {-7, 3}, {100, -9}, {INT_MIN + 1, 5}, {0x12345, 4}};
  for (char op : ops) {
    for (const auto& p : pairs) {
      int32_t x = p[0], y = p[1];
      EXPECT_EQ(RunBinary(op, CScriptCodeGen::EAX_OP_VAR, x, y, 0), Apply(op, x, y)) << op << " x op var";
      // Here the variable is the left operand, so the values are passed the other way round: y
      // arrives as the argument in EAX and x lies in data[8]. The expected result is the same x op
      // y.
      EXPECT_EQ(RunBinary(op, CScriptCodeGen::VAR_OP_EAX, y, x, 0), Apply(op, x, y)) << op << " var op x";
      EXPECT_EQ(RunBinary(op, CScriptCodeGen::EAX_OP_CONST, x, 0, y), Apply(op, x, y)) << op << " x op c";
    }
  }
}

// The rows include the wrapping cases: negating INT_MIN gives INT_MIN again, and adding 1 to
// INT_MAX gives INT_MIN.
TEST(ScriptCodeGen, UnaryOperations) {
  const struct {
    char op;
    int32_t in, out;
  } rows[] = {{'P', 0, 1}, {'P', 5, 0}, {'P', -1, 0}, {'Q', 5, ~5}, {'U', 5, -5},
              {'U', INT_MIN, INT_MIN}, {'V', 41, 42}, {'V', INT_MAX, INT_MIN}, {'X', 0, -1}};
  for (const auto& row : rows) {
    CScriptImage image;
    CScriptCodeGen gen(&image);
    gen.Prologue(0, false, false);
    gen.LoadVariable(Arg(0));  // no instance argument: [EBP+8]
    gen.Unary(row.op);
    gen.Epilogue(4, false, false, false);
    scripttest::Link(gen, image);
    x86::CallResult r = scripttest::Run(image.CodeAddress(), {uint32_t(row.in)});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.stackBalanced);
    EXPECT_EQ(int32_t(r.eax), row.out) << row.op << " " << row.in;
  }
}

TEST(ScriptCodeGen, ComparisonsTakeTheRightBranch) {
  const char ops[] = {'f', 'g', 'h', 'i', 'j', 'k'};
  // Less, greater and equal, plus a pair of mixed sign: an unsigned compare would take -5 for a
  // huge number and put it above 4.
  const int32_t values[][2] = {{1, 2}, {2, 1}, {3, 3}, {-5, 4}};
  for (char op : ops)
    for (bool onTrue : {true, false})
      for (bool swapped : {false, true}) {
        CScriptImage image;
        CScriptCodeGen gen(&image);
        // Jump targets are plain CScriptFunction objects that get their position from Place. Each
        // starts with the test's own reference, released once the code has run.
        CScriptFunction* taken = new CScriptFunction();
        CScriptFunction* end = new CScriptFunction();
        gen.Prologue(0, true, false);
        gen.LoadVariable(Arg(4));
        gen.CompareVariable(Arg(8));
        gen.CompareBranch(op, onTrue, swapped, taken);
        // The path that falls through loads 0 and jumps over the taken path, which loads 1. EAX
        // therefore tells which way the branch went.
        gen.LoadIntConstant(0);
        gen.Jump(end);
        gen.Place(taken);
        gen.LoadIntConstant(1);
        gen.Place(end);
        gen.Epilogue(12, true, false, false);
        scripttest::Link(gen, image);
        Instance inst;
        for (const auto& v : values) {
          // The source compared (b op a) when the operands were swapped.
          int32_t a = swapped ? v[1] : v[0], b = swapped ? v[0] : v[1];
          // For 'f' and the values 1, 2 the unswapped condition is 1 < 2, so a branch on true
          // returns 1. Swapped, the same machine compare stands for 2 < 1, and the branch must not
          // be taken.
          bool cond = op == 'f' ? a < b : op == 'g' ? a <= b : op == 'h' ? a > b
                    : op == 'i' ? a >= b : op == 'j' ? a == b : a != b;
          x86::CallResult r = scripttest::Run(image.CodeAddress(),
                                              {inst.Data(), uint32_t(v[0]), uint32_t(v[1])});
          ASSERT_TRUE(r.ok);
          EXPECT_EQ(r.eax, uint32_t(onTrue ? cond : !cond))
              << op << " onTrue=" << onTrue << " swapped=" << swapped << " " << v[0] << "," << v[1];
        }
        ReleaseRef(taken);
        ReleaseRef(end);
      }
}

// Compares the emitted bytes themselves. The image is neither linked nor run, so the label can
// stay unplaced and the targets remain zero.
TEST(ScriptCodeGen, EncodingsOfPrologueBranchAndNativeCall) {
  CScriptImage image;
  CScriptCodeGen gen(&image);
  CScriptFunction* label = new CScriptFunction();
  gen.Prologue(6, false, false);
  // Six bytes of locals: two dwords zeroed after XOR EAX,EAX.
  EXPECT_EQ(scripttest::CodeBytes(image),
            (std::vector<uint8_t>{0x55, 0x89, 0xE5, 0x83, 0xEC, 0x06, 0x31, 0xC0, 0x89, 0x45, 0xFC,
                                  0x89, 0x45, 0xF8}));
  // Remembers where the prologue ends, so the tail can be compared on its own and the fixup offset
  // computed from it.
  int32_t at = image.m_Code.Size();
  // A branch on false needs the opposite condition: not (a < b) is a >= b. With swapped operands
  // the compare was made as b against a, so the same test becomes b <= a and needs another jump.
  gen.CompareBranch('f', false, false, label);
  gen.CompareBranch('f', false, true, label);
  gen.CallNative(3);
  gen.Epilogue(8, false, false, false);
  std::vector<uint8_t> tail = scripttest::CodeBytes(image, at);
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x0F, 0x8D, 0, 0, 0, 0, 0x0F, 0x8E, 0, 0, 0, 0,
                                        0xE8, 0, 0, 0, 0, 0x5D, 0xC2, 8, 0}));
  ASSERT_EQ(image.m_Fixups.size(), 1u);
  // Two branches of six bytes each and the one opcode byte of the call come first: 6 + 6 + 1 = 13
  // is where the call's four target bytes begin.
  EXPECT_EQ(image.m_Fixups[0].offset, uint32_t(at + 13));
  EXPECT_EQ(image.m_Fixups[0].index, 3u);
  // Branches to labels are kept in a list of their own, apart from the native call above, whose
  // fixup carries the native's index.
  EXPECT_EQ(image.m_Code.m_JumpFixups.size(), 2u);
  ASSERT_GE(image.m_Decls.size(), 2u);  // the label had no position yet
  EXPECT_EQ(image.m_Decls[1], label);
  ReleaseRef(label);
}

namespace {

struct Thing {
  int32_t id;
};

// Filled by TakeAll and read by the test after the run, since the native is called from script
// code and has no other way to hand over what it got.
struct Received {
  int32_t value = 0;
  int32_t refBefore = 0;
  std::string text;
  uint32_t slot = 0;
  uint32_t array = 0;
  Thing* thing = nullptr;
  int calls = 0;
} g_received;

// One parameter of each kind the generated code can pass. The old value behind the reference is
// read before Set overwrites it, so the test can check both directions.
int32_t TakeAll(int32_t value, ScriptIntRef out, ScriptText text, ScriptStringSlot slot, ScriptArray array,
                ScriptObject<Thing> thing) {
  g_received.value = value;
  g_received.refBefore = out.Get();
  out.Set(value * 2);
  g_received.text = std::string(text.View());
  g_received.slot = slot.Address();
  g_received.array = array.Address();
  g_received.thing = thing.Get();
  ++g_received.calls;
  return value + 1;
}

}  // namespace

TEST(ScriptCodeGen, CallsScriptFunctionsAndNativesWithEveryArgumentKind) {
  // Static, so that a repeated run of the test reuses the index and does not append the native
  // again.
  static const int32_t takeAll = ScriptAppendNative(ScriptNative<TakeAll>());
  Thing thing{7};
  uint32_t handle = ScriptHandles().HandleOf(&thing);

  CScriptImage image;
  CScriptCodeGen gen(&image);
  CScriptFunction* helper = new CScriptFunction();
  // main(inst): local0 = 5; local1 = helper(inst, local0); return local1 + data[16]
  gen.Prologue(8, true, false);
  gen.LoadIntConstant(5);
  gen.Store(Local(0));
  // Arguments are pushed last first: x, then the instance. That puts the instance at Arg(0) and x
  // at Arg(4) inside the helper.
  gen.LoadVariable(Local(0));
  gen.Push();
  gen.LoadVariable(Arg(0));
  gen.Push();
  // The helper is placed further down, so its address is not known yet and Link has to fill it in.
  // The helper removes its own two arguments, hence no stack correction after the call.
  gen.Call(helper);
  gen.Store(Local(4));
  gen.LoadVariable(Local(4));
  gen.Binary('R', CScriptCodeGen::EAX_OP_VAR, Data(16));
  gen.Epilogue(4, true, false, true);
  // helper(inst, x): TakeAll(x, &data[8], "key text", &data[12], data[20], owner handle data[24])
  gen.Place(helper);
  gen.Prologue(0, true, false);
  // Six arguments, again pushed from the last to the first. LoadVariable passes the word stored in
  // the data, while AddressOf passes the guest address of the slot, so that the native can write
  // there.
  gen.LoadVariable(Data(24));
  gen.Push();
  gen.LoadVariable(Data(20));
  gen.Push();
  gen.AddressOf(Data(12));
  gen.Push();
  gen.LoadConstant(CScriptConst{true, 0, "key text"});
  gen.Push();
  gen.AddressOf(Data(8));
  gen.Push();
  gen.LoadVariable(Arg(4));
  gen.Push();
  gen.CallNative(takeAll);
  gen.Epilogue(8, true, false, false);
  scripttest::Link(gen, image);

  Instance inst;
  inst.SetWord(8, 99);
  inst.SetWord(16, 1000);
  inst.SetWord(20, 0x4444);
  inst.SetWord(24, int32_t(handle));
  g_received = Received();
  x86::CallResult r = scripttest::Run(image.CodeAddress(), {inst.Data()});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_TRUE(r.stackBalanced);
  // The helper is called with 5, TakeAll returns 5 + 1, and main adds the 1000 from data[16].
  EXPECT_EQ(r.eax, 5u + 1 + 1000);
  EXPECT_EQ(g_received.value, 5);
  EXPECT_EQ(g_received.refBefore, 99);
  EXPECT_EQ(inst.Word(8), 10);  // written through the int reference
  EXPECT_EQ(g_received.text, "key text");
  EXPECT_EQ(g_received.slot, inst.Data() + 12);
  EXPECT_EQ(g_received.array, 0x4444u);
  EXPECT_EQ(g_received.thing, &thing);

  // A stale handle reaches the native as none.
  ScriptHandles().Remove(&thing);
  // Runs the same linked code once more. data[24] still holds the old handle number, which no
  // longer leads to an object. The pointer recorded by the first run was not null, so the null
  // below must come from this run.
  r = scripttest::Run(image.CodeAddress(), {inst.Data()});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(g_received.thing, nullptr);
  ReleaseRef(helper);
}

// The budget lies in data[4] and the check sits inside the loop, after the loop condition. When it
// runs out, the code leaves through the normal exit and returns the sum so far.
TEST(ScriptCodeGen, LoopsStopWhenTheBudgetRunsOut) {
  // sum(inst, n): i = 0; s = 0; while (i < n) { budget; i++; s += i } return s
  CScriptImage image;
  CScriptCodeGen gen(&image);
  CScriptFunction* top = new CScriptFunction();
  CScriptFunction* done = new CScriptFunction();
  gen.Prologue(8, true, true);
  gen.Place(top);
  gen.LoadVariable(Local(0));
  gen.CompareVariable(Arg(4));
  // The condition is i < n, so the loop is left on its opposite, 'i' for >=. With n = 0 this
  // happens before the first budget check.
  gen.CompareBranch('i', true, false, done);
  gen.BudgetCheck(done);
  gen.LoadVariable(Local(0));
  gen.Unary('V');
  gen.Store(Local(0));
  // EAX still holds the new i after the store, so adding s gives s + i without loading i again.
  gen.Binary('R', CScriptCodeGen::EAX_OP_VAR, Local(4));
  gen.Store(Local(4));
  gen.Jump(top);
  gen.Place(done);
  gen.LoadVariable(Local(4));
  gen.Epilogue(8, true, true, true);
  scripttest::Link(gen, image);
  Instance inst;
  // A budget of k allows k - 1 passes, since the check that uses up the last unit leaves before
  // the increment. Budget 10 stops after 1 + 2 + ... + 9 = 45, and budget 1 before the first
  // addition. 0x4000 is more than 100 passes need, so the full 5050 comes out.
  const struct {
    int32_t budget, n, sum;
  } rows[] = {{0x4000, 100, 5050}, {10, 100, 45}, {1, 100, 0}, {0x20000, 0, 0}};
  for (const auto& row : rows) {
    // Set again for each row, so that no run depends on what the previous one left in the word.
    inst.SetWord(4, row.budget);
    // Puts a known value in EDI, which the generated function must hand back unchanged on both
    // exits, normal and out of budget.
    uint32_t edi = x86::Cpu::Main().r[x86::EDI] = 0xABCD;
    x86::CallResult r = scripttest::Run(image.CodeAddress(), {inst.Data(), uint32_t(row.n)});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.stackBalanced);
    EXPECT_EQ(int32_t(r.eax), row.sum) << row.budget;
    EXPECT_EQ(x86::Cpu::Main().r[x86::EDI], edi);
  }
  ReleaseRef(top);
  ReleaseRef(done);
}

namespace {
// Hook calls in the order they happen, each with the first word it was given. The test compares
// the whole list, so a missing, extra or misplaced call fails.
std::vector<std::pair<std::string, uint32_t>> g_hooks;
// Each N makes a separate native. The result 0x5000 + N tells afterwards which hook ran last.
template <int N>
int32_t Hook(uint32_t word) {
  static const char* const kNames[] = {"$Constructor", "$Destructor", "$CopyString", "$CastString",
                                       "$Serialize",   "$Release",    "$Delete",     "$SerializeInt"};
  g_hooks.push_back({kNames[N], word});
  return 0x5000 + N;
}
uint32_t g_copied = 0;
// A string copy also takes the source text, so it needs a signature of its own and stands in for
// Hook<2>. The text is compared at once and just the outcome is kept.
int32_t CopyHook(uint32_t destination, ScriptText source) {
  g_hooks.push_back({"$CopyString", destination});
  g_copied = uint32_t(source.View() == "abc");
  return 0;
}
}  // namespace

TEST(ScriptCodeGen, ImplicitMembersCallTheHooksOfEachMemberType) {
  auto* stringType = new CScriptType(SCRIPT_KIND_STRING);
  auto* unitType = new CScriptType(SCRIPT_KIND_OBJECT);
  auto* arrayType = new CScriptType(SCRIPT_KIND_ARRAY);
  auto* scope = new CScriptType(SCRIPT_KIND_OBJECT);
  // AddMethod leaves the type holding the declaration, so the reference from its creation is
  // dropped here.
  auto add = [](CScriptType* type, const char* name, x86::NativeEntry native) {
    CScriptDecl* d = CScriptFunctionDecl(native, 1, 1, name, type, {type});
    type->AddMethod(d);
    ReleaseRef(d);
  };
  static std::vector<x86::NativeEntry> natives = {ScriptNative<Hook<0>>(), ScriptNative<Hook<1>>(),
                                                  ScriptNative<CopyHook>(), ScriptNative<Hook<3>>(),
                                                  ScriptNative<Hook<4>>(), ScriptNative<Hook<5>>(),
                                                  ScriptNative<Hook<6>>(), ScriptNative<Hook<7>>()};
  add(stringType, "$Constructor", natives[0]);
  add(stringType, "$Destructor", natives[1]);
  add(stringType, "$CopyString", natives[2]);
  add(stringType, "$CastString", natives[3]);
  add(stringType, "$Serialize", natives[4]);
  add(unitType, "$Release", natives[5]);
  add(unitType, "$Serialize", natives[4]);
  add(arrayType, "$Delete", natives[6]);
  add(arrayType, "$Serialize", natives[4]);
  add(scope, "$SerializeInt", natives[7]);

  CScriptImage image;
  CScriptCodeGen gen(&image);
  // Hooks are looked up in different places: for strings in m_StringType, for units and arrays in
  // the member's own type, and for plain integers as $SerializeInt in the global scope.
  gen.m_StringType = stringType;
  gen.m_GlobalScope = scope;
  CScriptVar text{2, 0};
  text.isString = true;
  CScriptVar unit{2, 4};
  unit.type = unitType;
  CScriptVar array{2, 8};
  array.type = arrayType;
  CScriptVar number{2, 12};
  const std::vector<CScriptVar> members = {text, unit, array, number};
  // f(inst): constructor, destructor, serializer, then text = "abc" and a cast.
  gen.Prologue(0, true, false);
  gen.LoadIntConstant(77);
  // Of the four members just the string needs a constructor call. The destructor handles string,
  // unit and array and skips the number, while the serializer visits all four.
  gen.Constructor(members);
  gen.Destructor(members);
  gen.Serializer(members);
  gen.LoadConstant(CScriptConst{true, 0, "abc"});
  // Storing to a string variable becomes a $CopyString call with the variable's address and the
  // text, not a plain write of EAX.
  gen.Store(text);
  gen.CastString(text);
  gen.Epilogue(4, true, false, false);
  scripttest::Link(gen, image);
  Instance inst;
  // A recognizable unit word: $Release must receive this value itself, while the other hooks
  // receive the address of their member.
  inst.SetWord(4, 0x1234);
  g_hooks.clear();
  x86::CallResult r = scripttest::Run(image.CodeAddress(), {inst.Data()});
  ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
  EXPECT_TRUE(r.stackBalanced);
  // The cast is the last hook called, and its result must survive the epilogue in EAX.
  EXPECT_EQ(r.eax, 0x5003u);  // the cast's result
  const uint32_t d = inst.Data();
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"$Constructor", d},     {"$Destructor", d},       {"$Release", 0x1234},      {"$Delete", d + 8},
      {"$Serialize", d},       {"$Serialize", d + 4},    {"$Serialize", d + 8},     {"$SerializeInt", d + 12},
      {"$CopyString", d},      {"$CastString", d}};
  EXPECT_EQ(g_hooks, expected);
  EXPECT_EQ(g_copied, 1u);
  // Each type and the hook declarations naming it hold one another, as the
  // program's own types do for the whole run: kept reachable, not released.
  static auto* kept = new std::vector<CScriptType*>();
  kept->insert(kept->end(), {stringType, unitType, arrayType, scope});
}
