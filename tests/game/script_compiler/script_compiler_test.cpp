// Small programs compiled by the script compiler and run in the script CPU,
// and faulty sources with the place and text of their first error.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "game/script/entry_choice.h"
#include "engine/Misc/cstring.h"
#include "tests/game/script_compiler/zsc_test_util.h"

using zsctest::Program;

namespace script_compiler_test {

// One program of the table: body becomes the code of entry 3, a and b are its two arguments, and
// name labels a failure message. A row either expects a return value or, with faults set, a divide
// fault.
struct ProgramRow {
  const char* name;
  const char* body;  // of entry 3 (int a, int b)
  int32_t a, b;
  // Compared as a signed number with the returned register; in a row that faults it is not looked
  // at, so the 0 there is just a filler.
  int32_t result;
  // Defaults to false so that a row with a normal result can leave it out.
  bool faults = false;
};

// Wraps a row's body into a full source. The instance variables come first so that a body can use
// them, while Fact and Tally stand after the entry, so a body that calls them also proves that a
// function may be called ahead of its definition. Tally both changes counter and returns a value,
// which lets a row check the side effect and the result together.
std::string EntrySource(const char* body) {
  return std::string("int counter;\nstring text;\nint[] numbers;\nstring[] words;\n"
                     "entry 3 Run(int a, int b) {\n") + body + "\n}\n"
                     "function Fact(int n) { if (n <= 1) return 1; return n * Fact(n - 1); }\n"
                     "function Tally(string t, int k) { counter += k; return TextLength(t) + Sum3(k, 0, 0); }\n";
}

}  // namespace script_compiler_test


// Each row compiles a program of its own, so instance variables start fresh and no row sees what
// an earlier one left in counter, text or the arrays.
TEST(ScriptCompiler, ProgramsRunWithTheCpuSemantics) {
  // Expected values follow 32-bit rules: a shift by 33 counts as 33 & 31 = 1, so 1 becomes 2, and
  // -1 >> 28 leaves the top four bits, 15. Sum3 weighs its arguments by 1, 10 and 100, so a
  // swapped argument shows: (1, 2, 3) gives 321. In the int array row, 5 and 3 become 6 and 3,
  // sort to 3 and 6, and with size 2 give 300 + 6 + 20000 = 20306. In the Tally row counter goes
  // from 1 to 6 during the call and is read after it: (4 + 5) * 100 + 6 = 906.
  const script_compiler_test::ProgramRow rows[] = {
      {"add", "return a + b;", 2, 40, 42},
      {"add wraps", "return a + b;", INT_MAX, 1, INT_MIN},
      {"subtract wraps", "return a - b;", INT_MIN, 1, INT_MAX},
      {"multiply keeps the low word", "return a * b;", 0x10000, 0x10001, 0x10000},
      {"divide truncates", "return a / b;", -7, 2, -3},
      {"remainder keeps the sign", "return a % b;", -7, 2, -1},
      {"divide by zero faults", "return a / b;", 1, 0, 0, true},
      {"remainder by zero faults", "return a % b;", 1, 0, 0, true},
      {"INT_MIN / -1 faults", "return a / b;", INT_MIN, -1, 0, true},
      {"constant divisor zero faults", "return a / 0;", 5, 0, 0, true},
      {"negate INT_MIN", "return -a;", INT_MIN, 0, INT_MIN},
      {"shift masks the count", "return a << b;", 1, 33, 2},
      {"right shift is unsigned", "return a >> 28;", -1, 0, 15},
      {"bitwise", "return (a & b) | (a ^ 12) | ~0 & 0x100;", 6, 3, 0x100 | 2 | 10},
      {"precedence", "return a + b * 3 - (a - b) / 2;", 10, 4, 10 + 12 - 3},
      {"signed comparison", "return (a < b) + (a <= b) * 2 + (a > b) * 4 + (a >= b) * 8 + (a == b) * 16 + (a != b) * 32;",
       -1, 1, 1 + 2 + 32},
      {"comparison against a constant", "if (a >= 10) return 1; return 0;", 10, 0, 1},
      {"short circuit skips the faulting side", "return b != 0 && a / b > 1;", 5, 0, 0},
      {"or short circuits", "return a == 5 || a / b;", 5, 0, 1},
      {"not", "return !a + !b * 2;", 0, 7, 1},
      {"if else chain", "if (a < 0) return -1; else if (a == 0) return 0; else return 1;", 0, 0, 0},
      {"while loop", "int s = 0; while (a > 0) { s += a; a -= 1; } return s;", 10, 0, 55},
      {"for loop with break and continue",
       "int s = 0; for (int i = 0; i < 100; i += 1) { if (i % 2 == 1) continue; if (i > 10) break; s += i; } return s;", 0, 0,
       30},
      {"nested loops", "int n = 0; for (int i = 0; i < a; i += 1) for (int j = 0; j < b; j += 1) n += 1; return n;", 7, 9, 63},
      {"instance variable", "counter = a; counter *= b; return counter;", 6, 7, 42},
      {"locals start at zero", "int x; int y = a; return x + y;", 3, 0, 3},
      {"string members", "text = \"abc\"; text.Append(\"def\"); return text.Compare(\"abcdef\");", 0, 0, 0},
      {"string format and native", "string s; s.Format2(\"%d-%d\", a, b); return TextLength(s);", 123, 45, 6},
      {"string assignment copies", "string s = \"xy\"; text = s; s.Append(\"z\"); return TextLength(text) * 10 + TextLength(s);",
       0, 0, 23},
      {"string scan into variables", "string s = \"12 30\"; int x; int y; int n = s.Scan2(\"%d %d\", x, y); return n * 1000 + x + y;",
       0, 0, 1042},
      {"int array", "numbers.Create(0); numbers.Add(a); numbers.Add(b); numbers[0] = numbers[1] * 2; numbers.Sort(1); "
                    "return numbers[0] * 100 + numbers[1] + numbers.GetSize() * 10000;",
       5, 3, 20306},
      {"string array", "words.Create(2); words[1] = \"four\"; words.Add(\"sixsix\"); return TextLength(words[1]) * 10 + TextLength(words[2]);",
       0, 0, 46},
      {"array index out of range gives 0", "numbers.Create(1); return numbers[5] + 7;", 0, 0, 7},
      {"native call", "return Sum3(a, b, 3);", 1, 2, 321},
      {"native overload by count", "return Twice(a) + Twice(a, b);", 1, 2, 8},
      {"native int reference", "int x = a; Bump(x); Bump(counter); return x + counter;", 41, 0, 43},
      {"nested native calls and temporaries", "return Sum3(a + 1, Twice(b) - a, (a * b) % 7);", 3, 4, 4 + 50 + 500},
      {"current state and creation value", "return currentState * 100000 + creationValue;", 0, 0, 0x4000},
      {"falling off the end returns 0", "counter = 1;", 0, 0, 0},
      {"script functions recurse", "return Fact(a) + Fact(b);", 5, 3, 126},
      {"script function arguments and instance data", "counter = 1; return Tally(\"four\", a + b) * 100 + counter;", 2,
       3, 900 + 6},
      {"script function inside an expression", "return 1 + Fact(a) * 2 - Tally(\"\", 0);", 4, 0, 49},
  };
  for (const auto& row : rows) {
    // Names the row in the output, since the checks below share their lines between the rows.
    SCOPED_TRACE(row.name);
    Program p(script_compiler_test::EntrySource(row.body));
    // A row that does not compile ends the whole test here, so the rows after it are not run.
    ASSERT_TRUE(p.Ok());
    // Runs through Entry rather than CallEntry because the full CPU result is needed: it tells a
    // fault apart from a returned 0.
    x86::CallResult r = p.Entry(3, {uint32_t(row.a), uint32_t(row.b)});
    if (row.faults) {
      EXPECT_FALSE(r.ok);
      // The kind of fault matters too: a division by zero and INT_MIN / -1, whose quotient does
      // not fit in 32 bits, must both arrive as the CPU's divide fault and not as some other
      // failure.
      EXPECT_EQ(r.fault, x86::Fault::Divide);
    } else {
      ASSERT_TRUE(r.ok) << x86::FaultName(r.fault);
      // The register is unsigned, so it is cast back before comparing; -7 / 2 would otherwise read
      // as 4294967293 instead of -3.
      EXPECT_EQ(int32_t(r.eax), row.result);
    }
  }
}

// Constant expressions must give what the same expression gives at run time. A wraps to
// -2147483648; B divides first, truncating to -715827882, then shifts left to -1431655764.
TEST(ScriptCompiler, ConstantsFoldWithTheSameRules) {
  Program p(
      "const A = 0x7FFFFFFF + 1;\nconst B = A / 3 << 1;\nconst NAME = \"abc\";\n"
      "string s;\nentry 3 Run() { s = NAME; return TextLength(s) + (A == -2147483648) * 10 + (B == -1431655764) * 100; }\n");
  ASSERT_TRUE(p.Ok());
  x86::CallResult r = p.Entry(3);
  ASSERT_TRUE(r.ok);
  // Each part has its own decimal digit: 3 for the length of "abc", 10 if A is right and 100 if B
  // is right. A result of 13 would therefore point at B.
  EXPECT_EQ(int32_t(r.eax), 113);
}

// An endless loop must not hang the caller. When the budget is spent the function ends as a normal
// return of 0, not as a fault, and what it had already written to instance variables stays.
TEST(ScriptCompiler, LoopBudgetEndsTheFunctionWithZero) {
  const char* source = "int passes;\nentry 3 Spin() { while (1) passes += 1; return 5; }\n";
  // The second argument is the loop budget, kept small here so that the exact number of passes can
  // be checked.
  Program p(source, 100);
  ASSERT_TRUE(p.Ok());
  x86::CallResult r = p.Entry(3);
  ASSERT_TRUE(r.ok);
  // The 5 after the loop must not come back, as that would mean the code went on past the loop.
  EXPECT_EQ(r.eax, 0u);
  // Word takes a byte offset into the instance data. The script's first variable lies at 8, after
  // the two words the engine keeps, and a second int would lie at 12.
  EXPECT_EQ(p.Word(8), 100);  // one pass per unit of budget
}

// Runs through the argument counts up to the limit of nine; a tenth argument is a compile error,
// checked with the faulty sources below.
TEST(ScriptCompiler, EventsTakeZeroToNineArguments) {
  for (int n = 0; n <= 9; ++n) {
    SCOPED_TRACE(n);
    // The sum starts at 1000 so that the event without arguments still returns something other
    // than the 0 of a function that falls off its end.
    std::string params, sum = "1000";
    for (int i = 0; i < n; ++i) {
      params += (i ? ", int a" : "int a") + std::to_string(i);
      // Argument i is weighted by i + 1, so arguments that arrive in the wrong order change the
      // sum.
      sum += " + a" + std::to_string(i) + " * " + std::to_string(i + 1);
    }
    Program p("event " + std::to_string(n + 2) + " E(" + params + ") { return " + sum + "; }\n");
    ASSERT_TRUE(p.Ok());
    std::vector<uint32_t> args;
    int32_t expect = 1000;
    for (int i = 0; i < n; ++i) {
      // The arguments are 3, 10, 17 and so on. With two of them the event returns 1000 + 3 * 1 +
      // 10 * 2 = 1023.
      args.push_back(uint32_t(7 * i + 3));
      expect += (7 * i + 3) * (i + 1);
    }
    x86::CallResult r = p.Event(n + 2, args);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(int32_t(r.eax), expect);
    // The event table is indexed by event number, so it has a slot for each number from 0 up to
    // the highest one defined: event n + 2 needs n + 3 slots, although the source defines a single
    // event.
    EXPECT_EQ(p.Instance()->Module()->Loaded().m_Events.size(), size_t(n + 3));
  }
}

TEST(ScriptCompiler, EventsReceiveTextArguments) {
  // The text is copied into a local before it is changed, because a string parameter cannot be
  // assigned.
  Program p("event 0 Named(string who, int n) { string s = who; s.Append(\"!\"); return TextLength(s) * 10 + n; }\n");
  ASSERT_TRUE(p.Ok());
  x86::CallResult r = p.Event(0, {scriptlib::GuestText("Zed"), 2});
  ASSERT_TRUE(r.ok);
  // "Zed!" has four characters, so 4 * 10 + 2 = 42; a lost append would give 32.
  EXPECT_EQ(r.eax, 42u);
}

// A state's return value is the number of ticks to skip before it is called again. States are
// numbered in the order of their declaration, so Slow is 0 and Fast is 1, and a state's name can
// be used as an int.
TEST(ScriptCompiler, StatesReturnTheirDelay) {
  Program p(
      "int slow;\nint fast;\n"
      "state Slow { slow += 1; if (slow == 3) { setstate Fast; return 0; } return 3; }\n"
      "state Fast { fast += 1; return -1; }\n"
      "entry 3 Restart() { setstate Slow; slow = 0; return Fast; }\n");
  ASSERT_TRUE(p.Ok());
  CScriptInstance* inst = p.Instance();
  std::vector<int> slowTicks;
  for (int tick = 1; tick <= 12; ++tick) {
    // The test can't see directly which state a tick ran, so it watches the slow counter: a change
    // means that Slow ran on this tick.
    int before = p.Word(8);
    inst->Tick();
    if (p.Word(8) != before) slowTicks.push_back(tick);
  }
  // Every fourth tick (three ticks of countdown between calls); the third
  // call switches to Fast and returns 0, so Fast runs on every tick after.
  EXPECT_EQ(slowTicks, (std::vector<int>{1, 5, 9}));
  EXPECT_EQ(inst->State(), 1);
  // Fast ran on ticks 10, 11 and 12. Its return value of -1 does not hold back the next call.
  EXPECT_EQ(p.Word(12), 3);
  // The 1 is the number of Fast, which Restart returns as a plain value; the state it switches to
  // is Slow, as the next check shows.
  EXPECT_EQ(inst->CallEntry(3), 1u);
  EXPECT_EQ(inst->State(), 0);
  // With no countdown left over, the restarted state is due on the very next tick.
  EXPECT_EQ(inst->Countdown(), 0);
}

// The bracketed part of an entry describes its command button. "current" names the instance
// variable that holds the index of the chosen option, so the button follows the script's own data
// and needs no separate update.
TEST(ScriptCompiler, EntryDescriptorsCarryChoicesAndTitle) {
  Program p(
      "int lights;\n"
      "entry 20 Lights(int order, int mode) [current lights, choice 7 \"translateOff\", "
      "choice 8 \"translateOn\" \"second\", title 9 \"translateLights\", value 12, flags 0x2] {\n"
      "  lights = mode; return 1;\n}\n"
      "entry 5 Stop(int order) { return 0; }\n");
  ASSERT_TRUE(p.Ok());
  CScriptInstance* inst = p.Instance();
  CScriptModule* module = inst->Module();
  // Entries are stored by number, so the highest one, 20, makes 21 slots. Numbers without an
  // entry, such as 10, keep a slot whose code is 0.
  EXPECT_EQ(module->Loaded().m_Entries.size(), 21u);
  EXPECT_EQ(module->Loaded().m_Entries[10].code, 0u);
  // lights is still 0, which selects the first choice; its value is the 7 written in the
  // descriptor, not the index.
  EXPECT_EQ(inst->GetChoiceIndex(20), 0);
  EXPECT_EQ(inst->GetChoiceValue(20), 7);
  // The first 20 picks the entry and the second is its order argument; the 1 is mode, which the
  // script stores in lights.
  inst->CallEntry(20, 20, 1);
  EXPECT_EQ(inst->GetChoiceIndex(20), 1);
  EXPECT_EQ(inst->GetChoiceValue(20), 8);
  EXPECT_EQ(inst->IsChoiceValid(20, 1), 1);
  // There are two choices, so 1 is the last valid index and 2 is the first one beyond the end.
  EXPECT_EQ(inst->IsChoiceValid(20, 2), 0);
  EXPECT_EQ(inst->GetEntryTitleValue(20), 9);
  EXPECT_EQ(inst->GetEntryValue(20), 12);
  // The answer is the masked bit itself, 2, and not 1, so callers should test it against zero.
  EXPECT_EQ(inst->HasEntryFlag2(20), 2);
  CString key;
  ASSERT_EQ(ScriptGetChoiceKeyAt(module, 20, 1, key), 1);
  EXPECT_STREQ(key.c_str(), "translateOn");
  ASSERT_EQ(ScriptGetEntryTitleKey(module, 20, key), 1);
  EXPECT_STREQ(key.c_str(), "translateLights");
  // An entry without a descriptor has no choices and an empty title.
  EXPECT_EQ(inst->GetChoiceIndex(5), 0);
  EXPECT_EQ(inst->IsChoiceValid(5, 1), 0);
  // The lookup still reports success for an entry without a title; a caller has to look at the
  // text to notice that there is none.
  ASSERT_EQ(ScriptGetEntryTitleKey(module, 5, key), 1);
  EXPECT_STREQ(key.c_str(), "");
}

// Entry 0 runs when the instance is made, without a call from here. The inner block ends the
// program's life before the last check, which is what makes the final count meaningful.
TEST(ScriptCompiler, CreateAndDestroyManageStringsAndArrays) {
  // Taken as a baseline, because the count is shared by the process and other tests may have left
  // it at something other than zero.
  uint32_t arraysBefore = ScriptArrays::LiveCount();
  {
    Program p("string name;\nint[] list;\nentry 0 Create() { name = \"unit\"; list.Create(4); }\n"
              "entry 3 Size() { return list.GetSize() * 10 + TextLength(name); }\n");
    ASSERT_TRUE(p.Ok());
    // Size 4 * 10 plus the length of "unit", 4, gives 44, so both variables were set by entry 0.
    EXPECT_EQ(p.Instance()->CallEntry(3), 44u);
    EXPECT_EQ(ScriptArrays::LiveCount(), arraysBefore + 1);
  }
  EXPECT_EQ(ScriptArrays::LiveCount(), arraysBefore);
}

// Round trip of an instance through a memory buffer. The script does not define entry 2, which
// does the saving and loading, because the compiler generates it from the declared variables.
TEST(ScriptCompiler, SerializeEntrySavesStateAndVariables) {
  Program a("int x;\nstring s;\nint[] v;\nstate A { return 1; }\nstate B { return 2; }\n"
            "entry 3 Set() { x = 77; s = \"saved\"; v.Create(2); v[1] = 5; setstate B; return 0; }\n"
            "entry 4 Get() { return x * 1000 + TextLength(s) * 100 + v[1] * 10 + currentState; }\n");
  ASSERT_TRUE(a.Ok());
  // Changes each variable and the state away from its starting value, so that a fresh instance
  // could not pass for the loaded one.
  a.Instance()->CallEntry(3);
  scriptlib::SaveBuffer buffer;
  {
    CObjectStream out(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    CScriptInstance::Save(&out, a.Instance());
    // The writing stream is closed before the same buffer is opened for reading.
    out.Close();
  }
  CObjectStream in(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
  CScriptInstance* loaded = nullptr;
  ASSERT_EQ(CScriptInstance::Load(&in, 0, &loaded), 1);
  ASSERT_NE(loaded, nullptr);
  // 77 * 1000, 5 letters * 100, v[1] = 5 times 10, and state B as 1: each saved part shows up in
  // its own digits.
  EXPECT_EQ(loaded->CallEntry(4), 77000u + 500 + 50 + 1);
  // The loaded instance does not belong to the Program above, so the test has to destroy it
  // itself.
  CScriptInstance::Destroy(loaded);
}

// Compiles one source twice and compares the written images byte by byte, so uninitialised fields,
// addresses or an unstable order in the output would show up. The source has a string, a
// descriptor and a state to bring in several kinds of output.
TEST(ScriptCompiler, SameSourceGivesSameBytes) {
  const char* source = "string s;\nentry 3 A(int a) [title 1 \"t\"] { s = \"x\"; return a * 2; }\nstate S { return 1; }\n";
  std::vector<uint8_t> bodies[2];
  for (auto& body : bodies) {
    CScriptImage image;
    std::string error;
    ASSERT_TRUE(zsctest::Compile(source, &image, &error)) << error;
    CScriptVectorWriter out(&body);
    image.Write(&out);
  }
  EXPECT_EQ(bodies[0], bodies[1]);
}

// Errors read file:line:column with both numbers starting at 1. The column is that of the
// offending token: in the first row the '}' found in place of ';' is character 24. An error at the
// end of the file points one past the last character, as with column 35 for the 34 characters of
// the unclosed if.
TEST(ScriptCompiler, FaultySourcesReportTheirFirstError) {
  const struct {
    const char* source;
    const char* error;
  } rows[] = {
      {"entry 3 A() { return 1 }", "test.zs:1:24: expected ';' before '}'"},
      {"entry 3 A() {\n  return x;\n}", "test.zs:2:10: unknown name 'x'"},
      {"int a;\nint a;", "test.zs:2:5: 'a' is already declared"},
      {"entry 3 A() { string s; return s; }", "test.zs:1:32: a return value must be int, not string"},
      {"entry 3 A() { int x = \"t\"; }", "test.zs:1:23: the initial value must be int, not string"},
      {"entry 3 A() { return 1 + \"t\"; }", "test.zs:1:26: the right operand must be int, not string"},
      {"string s;\nentry 3 A() { return s == \"t\"; }", "test.zs:2:24: strings are compared with their Compare member"},
      {"entry 3 A() { Nope(1); }", "test.zs:1:15: unknown function 'Nope'"},
      {"entry 3 A() { return Sum3(1, 2); }", "test.zs:1:22: no form of 'Sum3' takes these arguments"},
      {"entry 3 A() { return TextLength(5); }", "test.zs:1:22: no form of 'TextLength' takes these arguments"},
      {"entry 3 A() { Bump(3); }", "test.zs:1:15: no form of 'Bump' takes these arguments"},
      {"string s;\nentry 3 A() { s.Fly(); }", "test.zs:2:16: string has no member 'Fly'"},
      {"entry 3 A() { owner.Fly(); }", "test.zs:1:20: unit has no member 'Fly'"},
      {"entry 3 A() { owner.CallMoveToPoint(1); }", "test.zs:1:20: no form of 'CallMoveToPoint' takes these arguments"},
      {"int x;\nentry 3 A() { x.Fly(); }", "test.zs:2:16: only string, array and unit values have members"},
      {"int[] v;\nentry 3 A() { v = 3; }", "test.zs:2:15: arrays are not assigned; use Create, Copy or SetAt"},
      {"entry 3 A(string t) { t = \"x\"; }", "test.zs:1:23: a string parameter cannot be assigned"},
      {"entry 3 A() { 1 + 2; }", "test.zs:1:17: statement has no effect"},
      {"entry 3 A() { break; }", "test.zs:1:15: 'break' outside a loop"},
      {"entry 3 A() { setstate Nowhere; }", "test.zs:1:24: 'Nowhere' is not a state"},
      {"entry 2 S() { }", "test.zs:1:1: entry 2 saves and loads the instance and is generated"},
      {"entry 3 A() { }\nentry 3 B() { }", "test.zs:2:1: entry 3 is already defined"},
      {"entry 5000 A() { }", "test.zs:1:7: entry number must be 0 to 4095"},
      {"entry 3 A(int a, int b, int c, int d, int e, int f, int g) { }", "test.zs:1:1: an entry takes at most 6 arguments"},
      {"event 3 E(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) { }",
       "test.zs:1:1: an event takes at most 9 arguments"},
      {"const Z = 1 / 0;", "test.zs:1:13: division by zero in a constant"},
      {"const Z = -2147483648 / -1;", "test.zs:1:23: division overflows in a constant"},
      {"const Z = 4294967296;", "test.zs:1:11: number does not fit in 32 bits"},
      {"entry 3 A() { return \"abc; }", "test.zs:1:22: unterminated string"},
      {"/* open", "test.zs:1:1: unterminated comment"},
      {"entry 3 A() { return 1 @ 2; }", "test.zs:1:24: unexpected character '@'"},
      {"unit u;", "test.zs:1:6: unit values cannot be instance variables; use a unit[] array"},
      {"entry 3 A() { int[] v; }", "test.zs:1:18: arrays can only be instance variables"},
      {"int x;\nentry 9 A() [choice 1 \"a\"] { }", "test.zs:2:1: an entry with choices needs 'current'"},
      {"string s;\nentry 9 A() [current s, choice 1 \"a\"] { }", "test.zs:2:22: 's' is not an int instance variable"},
      {"entry 3 A() { if (1) { return 1; }", "test.zs:1:35: expected '}' at end of file"},
      {"entry 3 A() { int x; int x; }", "test.zs:1:26: 'x' is already declared in this block"},
      {"int[] v;\nentry 3 A() { return v; }", "test.zs:2:22: an array is not a value; use its members"},
      {"entry 3 A() { return 09a; }", "test.zs:1:22: malformed number"},
      {"x", "test.zs:1:1: expected a declaration before 'x'"},
      {"function F(int a) { return a; }\nentry 3 A() { return F(); }", "test.zs:2:22: 'F' takes 1 arguments"},
      {"function F(int a) { return a; }\nentry 3 A() { return F(\"t\"); }",
       "test.zs:2:24: argument 1 must be int, not string"},
      {"function F() { }\nfunction F() { }", "test.zs:2:1: function 'F' is already defined"},
  };
  for (const auto& row : rows) {
    CScriptImage image;
    std::string error;
    EXPECT_FALSE(zsctest::Compile(row.source, &image, &error)) << row.source;
    // The whole text is compared, so a changed wording, a shifted column or a second error
    // appended to the first fails the row.
    EXPECT_EQ(error, row.error) << row.source;
  }
}

// Input that nests thousands of levels must come back as a compile error and not exhaust the
// compiler's own stack.
TEST(ScriptCompiler, DeepNestingIsRefusedNotOverflowed) {
  std::string parens = "entry 3 A() { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
  std::string chain = "entry 3 A() { return 1";
  // A long sum has no brackets, yet it nests as well: each + takes the sum so far as its left
  // operand, giving a tree 5000 levels deep.
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  chain += "; }";
  std::string ifs = "entry 3 A() { " + std::string(5000, '{') + std::string(5000, '}') + " }";
  for (const std::string& source : {parens, chain, ifs}) {
    CScriptImage image;
    std::string error;
    EXPECT_FALSE(zsctest::Compile(source, &image, &error));
    // Either message will do, since which limit is reached first depends on the shape of the
    // source.
    EXPECT_TRUE(error.find("too deep") != std::string::npos || error.find("too complex") != std::string::npos) << error;
  }
}

// The sources are compiled as one module: the constant N from a.zs is used in b.zs. Names
// therefore have to be unique across the files too, and the error names the file of the second
// declaration.
TEST(ScriptCompiler, SourcesShareOneModuleAndNameTheFileInErrors) {
  CScriptImage image;
  std::string error;
  EXPECT_TRUE(ZscCompile({{"a.zs", "const N = 4;\nint x;\n"}, {"b.zs", "entry 3 A() { x = N; return x; }\n"}},
                         zsctest::Library(), &image, &error))
      << error;
  CScriptImage bad;
  EXPECT_FALSE(ZscCompile({{"a.zs", "int x;\n"}, {"b.zs", "\n  int x;\n"}}, zsctest::Library(), &bad, &error));
  EXPECT_EQ(error, "b.zs:2:7: 'x' is already declared");
}

// Keeps the documentation honest: the example is taken from the reference itself, so changing the
// language without the text, or the text without the language, fails here.
TEST(ScriptCompiler, TheLanguageReferenceExampleCompiles) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/docs/script-language.md");
  ASSERT_TRUE(in.good());
  std::string line, example;
  bool inside = false;
  while (std::getline(in, line)) {
    // A second-level heading switches collecting on or off, so the example ends at the next such
    // heading. Code lines are those indented by four spaces, and the indent is cut off; blank
    // lines are dropped, so line numbers in an error can differ from those in the document.
    if (line.rfind("## ", 0) == 0) inside = line == "## Example";
    else if (inside && line.rfind("    ", 0) == 0) example += line.substr(4) + "\n";
  }
  // Without this check a renamed heading would leave an empty example and a less clear failure
  // further down.
  ASSERT_FALSE(example.empty());
  Program p(example);
  ASSERT_TRUE(p.Ok());
  EXPECT_EQ(p.Instance()->CallEntry(6, 6, 512, 768), 1u);
  EXPECT_EQ(p.Instance()->State(), 1);
}

#include "game/script/script_image.h"
#include "game/script_api/script_library.h"

// Against the game's library: a mission script's owner is its world, player
// values come from GetPlayer and call the player's natives, handles compare
// with each other and with 0, and units reach the natives of their kinds.
TEST(ScriptCompiler, WorldAndPlayerValuesCallTheirClassesNatives) {
  // F stands after the entry so that its native call comes last in the list of fixups checked
  // below.
  const char* const source =
      "owner world;\n"
      "entry 3 A() {\n"
      "  player p = owner.GetPlayer(1);\n"
      "  if (p != 0 && p.IsAlly(p)) p.GameVictory(0, 0);\n"
      "  owner.SetGoal(1, \"translateGoal\");\n"
      "  return owner.GetWorldWidth();\n"
      "}\n"
      "function F(unit u) { return u.GetRepairRange(); }\n";
  CScriptImage image;
  std::string error;
  ASSERT_TRUE(ZscCompile({{"test.zs", source}}, ZscDefaultLibrary(), &image, &error)) << error;
  // The library's natives get consecutive indices from first on; subtracting it gives numbers that
  // do not depend on where the library was registered.
  const int32_t first = RegisterScriptLibrary().first;
  std::vector<int32_t> natives;
  // There is one fixup for each call and not for each native, which is why 23 appears twice.
  // Comparing p with 0 adds none.
  for (const ScriptNativeFixup& f : image.m_Fixups) natives.push_back(int32_t(f.index) - first);
  // $SerializeInt twice (the engine words), then the calls in code order.
  EXPECT_EQ(natives, (std::vector<int32_t>{23, 23, 278, 128, 134, 257, 838, 836}));

  // Values of different classes do not mix: a handle may be compared with 0, but not with 1. The
  // last row has no owner line, and there the owner is a unit.
  const struct {
    const char* source;
    const char* error;
  } rows[] = {
      {"player p;", "test.zs:1:8: player values cannot be instance variables; ask for them where needed"},
      {"owner world;\nentry 3 A() { owner.Fly(); }", "test.zs:2:20: world has no member 'Fly'"},
      {"owner world;\nowner unit;", "test.zs:2:7: the owner is declared twice"},
      {"owner world;\nentry 3 A() { return owner == 1; }", "test.zs:2:22: the left operand must be int, not world"},
      {"owner world;\nentry 3 A(unit u) { player p = owner.GetPlayer(0); return p.IsAlly(u); }",
       "test.zs:2:60: no form of 'IsAlly' takes these arguments"},
      {"entry 3 A() { owner.GetPlayer(0); }", "test.zs:1:20: unit has no member 'GetPlayer'"},
  };
  for (const auto& row : rows) {
    CScriptImage faulty;
    EXPECT_FALSE(ZscCompile({{"test.zs", row.source}}, ZscDefaultLibrary(), &faulty, &error)) << row.source;
    EXPECT_EQ(error, row.error) << row.source;
  }
}

// An entry sees each of its arguments in its own place, up to six (the
// order entries of units take up to five after the order type).
TEST(ScriptCompiler, EntriesReadEachOfTheirArguments) {
  const char* names[] = {"type", "x", "y", "third", "fourth", "fifth"};
  std::string params;
  for (int i = 0; i < 6; ++i) params += std::string(i ? ", int " : "int ") + names[i];
  // One program per argument, each returning just that parameter. As the six values differ, a
  // parameter read from a neighbour's place gives a wrong result.
  for (int pick = 0; pick < 6; ++pick) {
    SCOPED_TRACE(names[pick]);
    Program p("entry 58 Run(" + params + ") [title 62 \"translateCommandLaserRun\", value 6] { return " +
              names[pick] + "; }\n");
    ASSERT_TRUE(p.Ok());
    // The first 58 selects the entry and the second is the argument called type. For pick 3 the
    // script returns "third", which must be 52464.
    EXPECT_EQ(p.Instance()->CallEntry(58, 58, 53321, 11448, 52464, 11656, 77), (std::vector<uint32_t>{58, 53321, 11448, 52464, 11656, 77})[size_t(pick)]);
  }
}
