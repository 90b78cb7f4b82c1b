/*
 * Feeds typed, scheduled and scripted lines to a CConsole and checks what it prints, what it
 * returns and which functions it calls. The fixture resets the file-level variables, builds a
 * console and registers a set of variables and commands before each test. Registered commands and
 * the two callbacks record into g_calls, g_output and g_handled, and the tests read the console's
 * effects from there. Scheduled lines need calls to Tick before they take effect, while the others
 * act inside Execute. The history test destroys the console and builds another over the same
 * settings to see what was stored.
 */
#include "engine/Misc/console.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "engine/Misc/registry.h"
#include "platform/settings/settings.h"
#include "tests/support/test_support.h"

namespace {

std::string g_output;
void CollectOutput(const char16_t* text) {
  // Units of 0x80 and above become '?', so the expected output can be written as plain ASCII
  // literals.
  for (; *text; ++text) g_output.push_back(*text < 0x80 ? char(*text) : '?');
}

std::vector<std::string> g_handled;
int HandleLine(const char* line) {
  g_handled.push_back(line);
  // A nonzero return tells the console that the line was dealt with: "!handled" then succeeds
  // silently, while "nothing here" ends in the unknown-command message and result 0.
  return line[0] == '!';
}

// Items are registered with the addresses of these variables, so a test can change a value behind
// the console's back or read what a line stored. g_intVar backs "speed" and g_maskWord backs
// "fog".
int32_t g_intVar, g_maskWord;
uint32_t g_dwordVar;
float g_floatVar;
// Registered by the address of the pointer: setting "title" makes it point at other text, which
// this file does not own or free.
const char* g_textVar;
std::vector<std::string> g_calls;

void CmdRun() { g_calls.push_back("run"); }
int32_t CmdTwice(int32_t v) { return v * 2; }
void CmdSay(const char* s) { g_calls.push_back(s); }
float CmdHalf(float f) { return f / 2; }
// data is fixed at registration and v comes from the line, so with 7 registered "plus7 5" gives
// 12.
int32_t CmdWithData(uintptr_t data, int32_t v) { return int32_t(data) + v; }
// The prefix keeps these entries apart from those of CmdSay, which records its text unchanged.
void CmdLog(const char* s) { g_calls.push_back(std::string("log:") + s); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the console is built, because a new console takes its history from the
    // settings.
    SettingsReload();
    g_output.clear();
    g_handled.clear();
    g_calls.clear();
    g_intVar = 10;
    g_maskWord = 0;
    g_dwordVar = 0;
    g_floatVar = 1.5f;
    g_textVar = "start";
    console = std::make_unique<CConsole>();
    console->SetCallbacks(CollectOutput, HandleLine);
    // One descriptor serves all the registrations, so each Build call must drop what the last one
    // set: "flags" accepts 4294967295 although "speed" was limited to 1..50 in the same object.
    CConsoleItemDesc d;
    ASSERT_EQ(1, console->Register(d.BuildVarInt("speed", &g_intVar).SetRange(1, 50)));
    ASSERT_EQ(1, console->Register(d.BuildVarDword("flags", &g_dwordVar)));
    ASSERT_EQ(1, console->Register(d.BuildVarFloat("scale", &g_floatVar)));
    ASSERT_EQ(1, console->Register(d.BuildVarString("title", &g_textVar)));
    // The item stands for bit 4 of the word and reads as 0 or 1, whatever the other bits hold.
    ASSERT_EQ(1, console->Register(d.BuildVarInt("fog", &g_maskWord).SetBitMask(4)));
    ASSERT_EQ(1, console->Register(d.BuildCmdVoidVoid("run", CmdRun)));
    ASSERT_EQ(1, console->Register(d.BuildCmdIntInt("twice", CmdTwice).SetRange(-10, 10)));
    ASSERT_EQ(1, console->Register(d.BuildCmdVoidString("say", CmdSay)));
    ASSERT_EQ(1, console->Register(d.BuildCmdFloatFloat("half", CmdHalf)));
    // The 7 has two uses: it fills the %u, which makes the name "plus7", and it is the data passed
    // to CmdWithData.
    ASSERT_EQ(1, console->Register(d.BuildCmdIntIntData("plus%u", CmdWithData, uintptr_t(7))));
    ASSERT_EQ(1, console->Register(d.BuildCmdIntInt("def", CmdTwice).SetDefaultArgument(4)));
    ASSERT_EQ(1, console->Register(d.BuildCmdVoidString("log", CmdLog)));
  }
  void TearDown() override { console.reset(); }

  // Returns just the text printed by this one line, since the buffer is emptied first. result may
  // be null when the caller does not need the return value.
  std::string Run(const char* line, int* result = nullptr, bool print = true) {
    g_output.clear();
    // The false keeps the line out of the history, so tests can use this helper without disturbing
    // it.
    int r = console->Execute(line, false, print);
    if (result) *result = r;
    return g_output;
  }

  std::unique_ptr<CConsole> console;
};

TEST_F(ConsoleTest, RegistrationRefusesATakenNameAndDecodesStoredNames) {
  CConsoleItemDesc d;
  EXPECT_EQ(0, console->Register(d.BuildVarInt("SPEED", &g_intVar)));
  // The name is checked after formatting: the pattern is two characters long, but the 300
  // characters it expands to are refused.
  EXPECT_EQ(0, console->Register(d.BuildVarInt("%s", &g_intVar, std::string(300, 'x').c_str())));
  CString stored = MakeDescrambledString("hidden_name");  // encoding is its own inverse
  // Makes sure the test data really is encoded. An ASCII name cannot start with such a byte, so
  // finding the item by its readable name below proves that it was decoded.
  ASSERT_GE(uint8_t(stored[0]), 0x80);
  EXPECT_EQ(1, console->Register(d.BuildVarInt("%s", &g_intVar, stored.c_str())));
  EXPECT_GE(console->FindItem("Hidden_Name"), 0);
  EXPECT_EQ(console->FindItem("plus7"), console->FindItem("PLUS7"));
  // The fixture does not register this item; the console brings it along itself.
  EXPECT_GE(console->FindItem("con_history_size"), 0);
}

TEST_F(ConsoleTest, VariablesParseCheckAndPrint) {
  struct Case {
    const char* line;
    int result;
    const char* output;
  };
  // The rows run in order on one console and values carry over: "speed" still prints 10 because
  // the three lines before it were refused. Numbers follow C prefixes, so 0x10 and 020 both give
  // 16. For the unsigned item -1 wraps to 4294967295, and 99999999999 is held at that same
  // maximum.
  const Case cases[] = {
      {"speed 0", 0, "translateConsoleValNotInRange\n"},
      {"speed 51", 0, "translateConsoleValNotInRange\n"},
      {"speed 12abc", 0, "translateConsoleBadArg\n"},
      {"speed", 1, "speed = 10\n"},
      {"speed 0x10", 1, "speed = 16\n"},
      {"speed = 020", 1, "speed = 16\n"},
      {"Speed\t7", 1, "Speed = 7\n"},  // the name prints as typed? no: as registered
      {"flags 4294967295", 1, "flags = 4294967295\n"},
      {"flags -1", 1, "flags = 4294967295\n"},
      {"flags 99999999999", 1, "flags = 4294967295\n"},
      {"flags -", 0, "translateConsoleBadArg\n"},
      {"scale 2.25", 1, "scale = 2.250000\n"},
      {"scale abc", 0, "translateConsoleBadArg\n"},
      {"title hello world", 1, "title = \"hello world\"\n"},
      {"fog 1", 1, "fog = 1\n"},
      {"fog 0", 1, "fog = 0\n"},
      {"fog 2", 0, "translateConsoleValNotInRange\n"},
      {"speed // note", 1, ""},
  };
  for (const Case& c : cases) {
    int result = -1;
    std::string out = Run(c.line, &result);
    EXPECT_EQ(c.result, result) << c.line;
    // The row's own text is not compared here, because the console prints the registered spelling
    // instead of the typed one.
    if (std::string(c.line) == "Speed\t7")
      EXPECT_EQ("speed = 7\n", out);
    else
      EXPECT_EQ(c.output, out) << c.line;
  }
  // 7 is the last value set in the table; the final row, a name followed by a comment, neither
  // changes nor prints the variable.
  EXPECT_EQ(7, g_intVar);
  EXPECT_STREQ("hello world", g_textVar);
  // A range checked as unsigned refuses a negative text.
  CConsoleItemDesc d;
  uint32_t small = 5;
  // The unsigned bounds matter: -1 is compared as 4294967295, which is above 100, so the line is
  // refused and small keeps its 5.
  console->Register(d.BuildVarDword("small", &small).SetRange(0u, 100u));
  EXPECT_EQ("translateConsoleValNotInRange\n", Run("small -1"));
  EXPECT_EQ(5u, small);
  // The bit-mask item touches only its bits.
  g_maskWord = 0x11;
  Run("fog 1");
  // 0x11 with bit 4 added is 0x15, so the bits 0x01 and 0x10 came through unchanged.
  EXPECT_EQ(0x15, g_maskWord);
}

TEST_F(ConsoleTest, CommandsRunAndPrintTheirResults) {
  struct Case {
    const char* line;
    int result;
    const char* output;
  };
  // Ranges apply to the argument and not to the result: 21 is outside -10..10, while -3 passes and
  // returns -6. Brackets around the argument are optional, and blanks inside and outside them are
  // trimmed. A command name followed by a comment counts as success without running, where the
  // bare name "twice" fails for want of an argument.
  const Case cases[] = {
      {"run ignored text", 1, "run() -> \n"},
      {"twice 21", 0, "translateConsoleValNotInRange\n"},
      {"twice(-3)", 1, "twice(-3) -> -6\n"},
      {"twice", 0, "translateConsoleNotEnoughArg\n"},
      {"def", 1, "def(4) -> 8\n"},
      {"say  ( hi there ) ", 1, "say(\"hi there\") -> \n"},
      {"half 3", 1, "half(3.000000) -> 1.500000\n"},
      {"plus7 5", 1, "plus7(5) -> 12\n"},
      {"twice //5", 1, ""},
      {"nothing here", 0, "translateConsoleUnknownCommand\n"},
      {"!handled", 1, ""},
  };
  for (const Case& c : cases) {
    int result = -1;
    EXPECT_EQ(c.output, Run(c.line, &result)) << c.line;
    EXPECT_EQ(c.result, result) << c.line;
  }
  EXPECT_EQ((std::vector<std::string>{"run", "hi there"}), g_calls);
  // The line handler sees lines that match no item. A line refused for its argument, such as
  // "twice 21", does not reach it.
  EXPECT_EQ((std::vector<std::string>{"nothing here", "!handled"}), g_handled);
  // Without print nothing is shown, but refusals still are.
  EXPECT_EQ("", Run("twice 2", nullptr, false));
  EXPECT_EQ("translateConsoleBadArg\n", Run("twice x", nullptr, false));
  // Unlike a bad argument, an unknown name is reported only when printing is on.
  EXPECT_EQ("", Run("unknown", nullptr, false));
  // Blank and comment lines do nothing.
  int result = 0;
  EXPECT_EQ("", Run("   \t ", &result));
  EXPECT_EQ(1, result);
  EXPECT_EQ("", Run("  // run", &result));
  EXPECT_EQ(1, result);
  // Without an output callback output is dropped.
  CConsole silent;
  EXPECT_EQ(0, silent.Printf("x"));
  EXPECT_EQ(0, silent.SetCallbacks(nullptr, nullptr));
}

TEST_F(ConsoleTest, DescriptionsAndWildcards) {
  CConsoleItemDesc d;
  int32_t plain = 0;
  console->Register(d.BuildVarInt("plain", &plain));
  console->Register(d.BuildCmdIntInt("ranged", CmdTwice).SetRange(1, 50).SetDefaultArgument(5).SetHelp("doubles"));
  // PrintItems is called directly and not through Run, so the buffer has to be emptied by hand.
  g_output.clear();
  console->PrintItems("plain");
  // The blanks around a missing range and help text are still printed, so the trailing spaces
  // belong to the expected line.
  EXPECT_EQ("int plain   \n", g_output);
  g_output.clear();
  console->PrintItems("spe?d");
  EXPECT_EQ("int speed  [1,50] \n", g_output);
  g_output.clear();
  console->PrintItems("RANGED");
  EXPECT_EQ("int ranged(int=5) [1,50] - doubles\n", g_output);
  g_output.clear();
  console->PrintItems("s*");
  // The heading appears when several items match, and they are listed in the order of
  // registration, not by name.
  EXPECT_EQ("Possible commands are:\nint speed  [1,50] \nfloat scale   \nvoid say(LPCTSTR)  \n", g_output);

  struct Match {
    const char* pattern;
    const char* text;
    int result;
  };
  // As with strcmp, 0 means a match. '?' needs exactly one character, so "a*?" fails on "a", while
  // '*' may stand for none.
  const Match matches[] = {
      {"abc", "ABC", 0},  {"abc", "abcd", 1}, {"a?c", "abc", 0}, {"a?c", "ac", 1},   {"*", "", 0},
      {"a*", "a", 0},     {"*c", "abc", 0},   {"*b*", "abc", 0}, {"*x*", "abc", 1},  {"a*?", "a", 1},
      {"*?c", "abc", 0},  {"**c", "abc", 0},  {"a*b*c", "aXbYc", 0}, {"a*b", "abab", 0}, {"", "", 0},
  };
  for (const Match& m : matches) EXPECT_EQ(m.result, CConsole::MatchWildcard(m.pattern, m.text)) << m.pattern << " " << m.text;
  // Many stars against a long text answer at once.
  std::string stars, text(259, 'a');
  // The final b does not occur in the text, so a matcher that retried every length for every star
  // would work through an astronomical number of splits before failing.
  for (int i = 0; i < 40; ++i) stars += "*a";
  EXPECT_EQ(1, CConsole::MatchWildcard((stars + "b").c_str(), text.c_str()));
}

TEST_F(ConsoleTest, ScheduledLinesRunAtExactlyTheTicksAsked) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<std::pair<uint32_t, std::string>> expected;  // (tick, text)
  };
  // The prefix is start, interval, count: "5,10,3" runs at 5, 15 and 25. Count 0 repeats without
  // end, and the 40 ticks below cut that off after 35. "++2" counts from the last scheduled line,
  // so after 4 it means 6.
  const Case cases[] = {
      {"repeat three times", {"5,10,3:log a"}, {{5, "a"}, {15, "a"}, {25, "a"}}},
      {"repeat without end", {"5, 10, 0:log b"}, {{5, "b"}, {15, "b"}, {25, "b"}, {35, "b"}}},
      {"interval 0 runs once", {"5,0,3:log c"}, {{5, "c"}}},
      {"same tick keeps order", {"3:log x", "3:log y", "2:log w"}, {{2, "w"}, {3, "x"}, {3, "y"}}},
      {"relative to the last scheduled", {"4:log p", "++2:log q"}, {{4, "p"}, {6, "q"}}},
      {"empty interval field", {"7,,2:log r"}, {{7, "r"}}},
  };
  for (const Case& c : cases) {
    console = std::make_unique<CConsole>();
    console->SetCallbacks(CollectOutput, nullptr);
    CConsoleItemDesc d;
    console->Register(d.BuildVarInt("dummy", &g_intVar));
    std::vector<std::pair<uint32_t, std::string>> runs;
    // A lambda without captures can reach local state only if it is static. Both pointers are set
    // again for each case, before the first Tick can run the command.
    static std::vector<std::pair<uint32_t, std::string>>* s_runs;
    static CConsole* s_console;
    s_runs = &runs;
    s_console = console.get();
    console->Register(d.BuildCmdVoidString("log", [](const char* s) { s_runs->push_back({s_console->GetCurrentTick(), s}); }));
    for (const char* line : c.lines) EXPECT_GT(console->Execute(line, false, true), 0) << c.name << ": " << line;
    // A negative argument moves the console on by one tick, while Tick(100) in the next test jumps
    // straight to tick 100.
    for (int i = 0; i < 40; ++i) console->Tick(-1);
    EXPECT_EQ(c.expected, runs) << c.name;
  }
}

TEST_F(ConsoleTest, LateAndMalformedScheduledLines) {
  console->Tick(100);
  int result = -1;
  EXPECT_EQ("It's too late\n", Run("10:log late", &result));
  EXPECT_EQ(0, result);
  // Only ticks already past are too late; the current one, 100, is still accepted. The next Tick
  // moves to 101 and discards this line and "+0" without running them, so just "log next" is
  // recorded.
  EXPECT_GT(console->Execute("100:log now", false, true), 0);
  EXPECT_GT(console->Execute("+0:log zero", false, true), 0);
  EXPECT_GT(console->Execute("+1:log next", false, true), 0);
  // A malformed prefix makes the line fail without a message, and nothing is queued: the count
  // below is still the three accepted lines.
  for (const char* bad : {"+ 5:log x", "5 x:log x", "+-5:log x", "5,-1:log x", "1,2,3,4:log x", "+:log x", "5abc:log"}) {
    EXPECT_EQ("", Run(bad, &result)) << bad;
    EXPECT_EQ(0, result) << bad;
  }
  EXPECT_EQ(3, console->GetScheduledCount());
  g_output.clear();
  console->Tick(-1);
  EXPECT_EQ((std::vector<std::string>{"log:next"}), g_calls);
  EXPECT_EQ(0, console->GetScheduledCount());

  // Listing and removing by range.
  console->Execute("200:log a", false, true);
  console->Execute("300,5,2:log b", false, true);
  console->Execute("400:log c", false, true);
  g_output.clear();
  // A single number lists everything from that tick onwards, here 300 and 400. Each line shows
  // start, interval and count before the text.
  EXPECT_EQ(1, console->ListScheduled("250"));
  EXPECT_EQ("300 5 2: log b\n400 0 0: log c\n", g_output);
  EXPECT_EQ(0, console->ListScheduled("5,1"));
  EXPECT_EQ(0, console->ListScheduled("-1"));
  EXPECT_EQ(0, console->ListScheduled("x"));
  // With two numbers the range has an end as well, so the line at 400 stays.
  EXPECT_EQ(1, console->RemoveScheduled("250, 350"));
  g_output.clear();
  console->ListScheduled("");
  EXPECT_EQ("200 0 0: log a\n400 0 0: log c\n", g_output);
}

TEST_F(ConsoleTest, ScriptsRunLineByLine) {
  ztest::WriteTextFile("scripts/inner.con", "log inner\r\n");
  ztest::WriteTextFile("scripts/main.con",
                       "// comment\r\n"
                       "speed 20\r\n"
                       "   \r\n"
                       "@Scripts\\INNER.con\r\n"  // any case, either separator

                       "log " + std::string(400, 'z') + "\r\n"
                       "log last");
  ztest::WriteTextFile("scripts/self.con", "log again\n@scripts/self.con\n");
  int result = 0;
  std::string out = Run("@scripts/main.con", &result);
  EXPECT_EQ(1, result);
  EXPECT_EQ(20, g_intVar);
  ASSERT_EQ(3u, g_calls.size());
  EXPECT_EQ("log:inner", g_calls[0]);
  // "log " takes 4 of the 259 characters, which leaves 255 for the argument.
  EXPECT_EQ("log:" + std::string(255, 'z'), g_calls[1]);  // lines are cut at 259 characters
  EXPECT_EQ("log:last", g_calls[2]);
  EXPECT_NE(std::string::npos, out.find("translateConsoleReadFile"));

  // The message has no line end, unlike the console's other refusals here.
  EXPECT_EQ("translateConsoleBadFile", Run("@missing.con", &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ("", Run("@missing.con", &result, false));

  // A script that schedules itself for the running tick is cut off.
  ztest::WriteTextFile("scripts/again.con", "+0:@scripts/again.con\n");
  Run("+1:@scripts/again.con", &result, false);
  console->Tick(-1);
  // The script asks for the running tick again each time it runs. Tick must still return, and it
  // leaves nothing queued.
  EXPECT_EQ(0, console->GetScheduledCount());

  // A script that runs itself stops at the nesting limit.
  g_calls.clear();
  Run("@scripts/self.con", &result, false);
  EXPECT_EQ(1, result);
  // Each level logs once before it calls itself, so 16 entries mean 16 levels. Reaching the limit
  // does not make the outer line fail.
  EXPECT_EQ(16u, g_calls.size());
}

TEST_F(ConsoleTest, DamagedScriptsFailCleanly) {
  // The explicit lengths keep the zero bytes, which a plain C string would end at. The 16 covers
  // 15 characters and the literal's own terminator.
  std::vector<std::string> damaged = {"", std::string("speed 3\0\0\0log x", 16), std::string(5000, '\n'),
                                      std::string(3000, 'x'), "@", "@@@", std::string("\xff\xfe\x80\r\r\n", 6),
                                      "1,2,3:" + std::string(600, ',')};
  for (size_t i = 0; i < damaged.size(); ++i) {
    ztest::WriteTextFile("bad.con", damaged[i]);
    // The result tells that the file was read, not that its lines made sense, so each damaged file
    // still gives 1.
    EXPECT_EQ(1, console->Execute("@bad.con", false, true)) << i;
  }
}

TEST_F(ConsoleTest, HistorySurvivesARestartOverTheSameSettings) {
  console->Execute("  speed 5", true, true);
  console->Execute("run", true, true);
  console->Execute("a;b", true, false);
  console->Execute("SPEED 5", false, false);  // not added
  console->Execute("  SPEED 5", true, false);  // equal without regard to case: moves to the newest place
  console.reset();
  SettingsReload();
  console = std::make_unique<CConsole>();
  std::vector<std::string> lines;
  // Index 0 is the oldest line, while the saved text runs from newest to oldest. "  SPEED
  // 5;a;b;run" therefore comes back in reverse, with b before a.
  for (int i = 0; i < console->GetHistoryCount(); ++i) lines.push_back(console->GetHistoryLine(i));
  // "a;b" was saved as one line and comes back as two.
  EXPECT_EQ((std::vector<std::string>{"run", "b", "a", "  SPEED 5"}), lines);
  EXPECT_EQ(nullptr, console->GetHistoryLine(4));
  EXPECT_EQ(nullptr, console->GetHistoryLine(-1));

  CRegistryKeyPair pair("Console");
  CString saved;
  ASSERT_TRUE(pair.QueryString("History", &saved));
  EXPECT_STREQ("  SPEED 5;a;b;run", saved.c_str());
  *console->HistorySizeVariable() = 2;
  // Of the four lines now held, just the two newest are written.
  console->SaveHistory();
  ASSERT_TRUE(pair.QueryString("History", &saved));
  EXPECT_STREQ("  SPEED 5;a", saved.c_str());
  *console->HistorySizeVariable() = 0;
  console->SaveHistory();
  ASSERT_TRUE(pair.QueryString("History", &saved));
  EXPECT_STREQ("", saved.c_str());

  // Another value name starts from what that value holds.
  console->SetHistoryValueName("Other");
  EXPECT_EQ(0, console->GetHistoryCount());
}

}  // namespace
