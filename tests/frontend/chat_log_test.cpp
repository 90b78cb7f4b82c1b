// The chat log: history, headers, stamps, batches of 32 and the numbered
// files under the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "frontend/chat_log.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/support/test_support.h"

namespace chat_log_test {

// Drives the chat log through its public calls and compares the numbered text files it leaves with
// exact expected text. Hooks that read two globals stand in for the option and the clock, so a
// test switches logging or moves time by assigning to them midway. Added lines wait in memory
// until a batch fills, a flush comes or the history is cleared. ResetChatLog begins a new run,
// which takes another file number.
int32_t g_enabled = 1;
std::tm g_now{};

class ChatLogTest : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    zfix::InitIndex(zfix::RootForm(ztest::TempDir() + "/game") + "/>");
    g_enabled = 1;
    g_now = std::tm{};
    // std::tm counts months from 0 and years from 1900, so month 2 and year 126 come out as
    // 05/03/2026, day first.
    g_now.tm_mday = 5, g_now.tm_mon = 2, g_now.tm_year = 126, g_now.tm_hour = 9, g_now.tm_min = 4, g_now.tm_sec = 7;
    ChatLogHooks hooks;
    hooks.enabled = [] { return g_enabled; };
    hooks.now = [] { return g_now; };
    SetChatLogHooks(hooks);
    ResetChatLog();
  }
  void TearDown() override {
    ResetChatLog();
    SetChatLogHooks(ChatLogHooks{});
    zfix::FileIndexTest::TearDown();
  }
  static CWString W(const char16_t* text) { return CWString(text); }
  // The number is padded to three digits, so 7 reads Chat007.txt; a file that does not exist comes
  // back as "<missing>".
  static std::string File(int n) {
    char name[64];
    std::snprintf(name, sizeof(name), "NetworkChats\\Chat%03d.txt", n);
    return zfix::ReadIndexed(name);
  }
};

// How one chat line is written: each row is a run of its own, so row i
// lands in file i + 1.
TEST_F(ChatLogTest, WrittenLinesAsATable) {
  struct Row {
    const char* name;
    const char16_t* line;
    const char* written;
  };
  // The "\\n" in a row is a backslash and the letter n, two characters that the log turns into a
  // line break. The stamp's first colon is its fourth character, so five spaces start the
  // continuation one column beyond it, whatever colon the chat text has.
  const Row rows[] = {
      {"stamp", u"alpha : hello", "[09:04:07] alpha : hello\n"},
      {"tags removed", u"<0xFF0000>red<*> : hi", "[09:04:07] red : hi\n"},
      {"continuations indent past the stamp's colon", u"a : one\\ntwo\\nthree",
       "[09:04:07] a : one\n     two\n     three\n"},
      {"a text without a colon indents alike", u"plain\\nnext", "[09:04:07] plain\n     next\n"},
      {"a lone backslash stays", u"left \\ right", "[09:04:07] left \\ right\n"},
      {"a trailing backslash stays", u"end\\", "[09:04:07] end\\\n"},
      {"an empty line keeps its stamp", u"", "[09:04:07] \n"},
  };
  int file = 0;
  for (const Row& row : rows) {
    ResetChatLog();
    ChatLogAddLine(W(row.line));
    ChatLogFlush();
    EXPECT_EQ(File(++file), row.written) << row.name;
  }
}

TEST_F(ChatLogTest, OptionOffKeepsTheHistoryOnlyAndANewHeaderReplacesTheOld) {
  g_enabled = 0;
  ChatLogBeginGameSession(W(u"First"));
  ChatLogAddLine(W(u"alpha : hello"));
  ChatLogBeginChannelSession(W(u"Lounge"));
  ChatLogAddLine(W(u"beta : hi"));
  ChatLogFlush();
  // Two chat lines and two session headers went in; only the chat lines count as history.
  ASSERT_EQ(ChatLogHistory().size(), 2u);
  EXPECT_EQ(File(1), "<missing>");
  // Switched on: only the header still waiting is written.
  g_enabled = 1;
  ChatLogAddLine(W(u"gamma : on"));
  ChatLogFlush();
  EXPECT_EQ(File(1),
            "Session Start:  05/03/2026  09:04:07\n"
            "Session ZendarNet Channel:  Lounge\n"
            "[09:04:07] gamma : on\n");
}

TEST_F(ChatLogTest, StampsTagsContinuationsBatchesAndASecondSession) {
  ChatLogBeginGameSession(W(u"Night <0xFF0000>raid<*>"));
  ChatLogAddLine(W(u"<0xFF0000>alpha<*> : one\\ntwo"));
  // The first message fills two lines in the file but counts once towards the batch: 2 + 1 + 28 =
  // 31.
  for (int i = 0; i < 28; ++i) ChatLogAddLine(W(u"x"));
  // The header's two lines and 29 chat lines: 31 lines wait in memory.
  EXPECT_EQ(File(1), "<missing>");
  ChatLogAddLine(W(u"x"));  // the 32nd writes the batch
  EXPECT_NE(File(1), "<missing>");
  ChatLogAddLine(W(u"kept"));
  const std::string first = File(1);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // the file begins with this text.
  EXPECT_EQ(first.rfind("Session Start:  05/03/2026  09:04:07\nSession Game Name:  Night raid\n"
                        "[09:04:07] alpha : one\n     two\n[09:04:07] x\n",
                        0),
            0u)
      << first;
  EXPECT_EQ(first.find("kept"), std::string::npos);
  // A second session of the run lands in the same file after an empty line.
  g_now.tm_hour = 23;
  ChatLogBeginChannelSession(W(u"Lounge"));
  ChatLogAddLine(W(u"no colon\\nhere"));
  ChatLogClearHistory();
  EXPECT_TRUE(ChatLogHistory().empty());
  const std::string all = File(1);
  // Cutting at the old length shows that the later text was appended. "kept" carries hour 09
  // although it was written after the clock moved to 23: a line is stamped when it is added.
  EXPECT_EQ(all.substr(first.size()),
            "[09:04:07] kept\n\nSession Start:  05/03/2026  23:04:07\nSession ZendarNet Channel:  Lounge\n"
            "[23:04:07] no colon\n     here\n");
  EXPECT_EQ(all.find('\r'), std::string::npos);
}

TEST_F(ChatLogTest, EachRunTakesTheNextFreeNumberAndNeverOverwritesOne) {
  ChatLogAddLine(W(u"run one"));
  ChatLogFlush();
  ResetChatLog();
  ChatLogAddLine(W(u"run two"));
  ChatLogFlush();
  EXPECT_EQ(File(1), "[09:04:07] run one\n");
  EXPECT_EQ(File(2), "[09:04:07] run two\n");
  // Every name taken: nothing is written and no file changes.
  const std::string folder = ztest::TempDir() + "/out/NetworkChats";
  ASSERT_TRUE(std::filesystem::exists(folder + "/Chat001.txt")) << "files land under the output folder";
  // Numbers 1 and 2 exist from the runs above, so this loop takes the remaining 997.
  for (int i = 3; i <= 999; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/Chat%03d.txt", i);
    std::ofstream(folder + name) << "old";
  }
  // The loop wrote straight to disk, so the index is built again to take in the new files.
  CFileManager::Shutdown();
  zfix::InitIndex(zfix::RootForm(ztest::TempDir() + "/game") + "/>");
  ResetChatLog();
  // The refusal goes to the debug log, so logging is switched on for this flush only and then put
  // back.
  const int32_t logging = ErrorLogEnabled;
  ErrorLogEnabled = 1;
  ChatLogAddLine(W(u"run three"));
  ChatLogFlush();
  ErrorLogEnabled = logging;
  const std::vector<uint8_t> log = ztest::ReadFile(GetDebugLogPath());
  EXPECT_NE(std::string(log.begin(), log.end()).find("chat log: all 999 chat files exist; chat is not logged"),
            std::string::npos)
      << "the refusal is reported";
  EXPECT_EQ(File(1), "[09:04:07] run one\n");
  EXPECT_EQ(File(999), "old");
  EXPECT_EQ(ChatLogDeleteFiles(), 999);
  EXPECT_EQ(File(1), "<missing>");
}

}  // namespace chat_log_test
