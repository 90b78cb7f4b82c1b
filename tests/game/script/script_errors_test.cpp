// Script error reports: the fixed line formats, the two switches and the
// run-time error callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/Misc/error.h"
#include "game/script/script_errors.h"
#include "tests/game/script/script_library_fixture.h"

namespace errorstest {

using scriptlib::ReportCapture;

TEST(ScriptErrors, ReportLinesHaveTheirFixedFormats) {
  const struct {
    // The report functions have different signatures, so each call is wrapped to fit one row type.
    std::function<void()> report;
    const char* line;
  } rows[] = {
      {[] { ZCReportError("EndMission"); }, "ZC error -> EndMission()\n"},
      {[] { ZCReportErrorI("SetTimer", -3); }, "ZC error -> SetTimer(-3)\n"},
      {[] { ZCReportErrorII("F", 1, 2); }, "ZC error -> F(1,2)\n"},
      {[] { ZCReportErrorIII("F", 1, 2, 3); }, "ZC error -> F(1,2,3)\n"},
      {[] { ZCReportErrorIIII("F", 1, 2, 3, 4); }, "ZC error -> F(1,2,3,4)\n"},
      {[] { ZCReportErrorI5("F", 1, 2, 3, 4, 5); }, "ZC error -> F(1,2,3,4,5)\n"},
      {[] { ZCReportErrorX("F", 0); }, "ZC error -> F(00000000)\n"},
      {[] { ZCReportErrorXI("F", 0xAB, 7); }, "ZC error -> F(000000AB,7)\n"},
      {[] { ZCReportErrorXX("F", 0xDEADBEEF, 1); }, "ZC error -> F(DEADBEEF,00000001)\n"},
      {[] { ZCReportErrorS("LoadMission", "m1"); }, "ZC error -> LoadMission('m1')\n"},
      {[] { ZCReportErrorSI("F", "t", 9); }, "ZC error -> F('t',9)\n"},
      {[] { ZCReportErrorSII("F", "t", 1, 2); }, "ZC error -> F('t',1, 2)\n"},
      {[] { ZCReportErrorIS("wrong array index in call ", 5, "GetAt"); },
       "ZC error -> wrong array index in call (5,'GetAt')\n"},
      // Script text is an argument of the line, never its format.
      {[] { ZCReportErrorS("Format", "%s%n%x"); }, "ZC error -> Format('%s%n%x')\n"},
  };
  // Must come before the reports: its constructor installs the printer and turns the echo on, and
  // its destructor undoes both.
  ReportCapture capture;
  for (const auto& row : rows) {
    ReportCapture::Lines().clear();
    row.report();
    // Asserted, since the next check indexes the first line. It also catches a report split over
    // several prints.
    ASSERT_EQ(ReportCapture::Lines().size(), 1u) << row.line;
    EXPECT_EQ(ReportCapture::Lines()[0], row.line);
  }
  // Echo off: nothing at all.
  g_ZCConsoleEcho = 0;
  ReportCapture::Lines().clear();
  ZCReportErrorI("SetTimer", 1);
  EXPECT_TRUE(ReportCapture::Lines().empty());
}

TEST(ScriptErrors, ReportLogAndRuntimeErrorsGoToTheErrorTrace) {
  ReportCapture capture;
  // Set after the capture is built, because its constructor turns the echo on. With only the log
  // enabled, the report must reach the trace and not the screen.
  g_ZCConsoleEcho = 0;
  g_ZCReportLog = 1;
  ZCReportErrorII("Logged", 3, 4);
  // From here reports have no destination, so the second one must be missing from the trace below.
  g_ZCReportLog = 0;
  ZCReportErrorII("NotLogged", 3, 4);
  EXPECT_TRUE(ReportCapture::Lines().empty());

  // Run-time errors have an echo switch of their own; the console echo is still 0 here.
  g_ZCRuntimeEcho = 1;
  ZCRuntimeError("fault %d", 12);
  std::string longText(5000, 'x');
  ZCRuntimeError("%s", longText.c_str());  // cut, never overflowing
  g_ZCRuntimeEcho = 0;
  ASSERT_EQ(ReportCapture::Lines().size(), 2u);
  EXPECT_EQ(ReportCapture::Lines()[0], "error -> fault 12");
  // The prefix has 9 characters and the message is cut to 2047, so the line is 2056 long instead
  // of 5009.
  EXPECT_EQ(ReportCapture::Lines()[1].size(), std::string("error -> ").size() + 2047);

  ResetReportState();  // closes the trace so it can be read
  std::string trace;
  // The trace's full file name is not known here, so files are matched by the end part of the name
  // and their texts joined.
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().string().find("-TraceError.txt") != std::string::npos) {
      std::ifstream in(entry.path());
      std::stringstream all;
      all << in.rdbuf();
      trace += all.str();
    }
  EXPECT_NE(trace.find("ZC error -> Logged(3,4)\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("NotLogged"), std::string::npos);
  // This message was traced while g_ZCReportLog was already 0, so that switch governs only the
  // reports.
  EXPECT_NE(trace.find("fault 12"), std::string::npos);

  // ErrorHandler is a global, so the earlier handler is put back for the tests that follow.
  ErrorHandlerFunc before = ErrorHandler;
  ZCInstallErrorHandler();
  EXPECT_EQ(ErrorHandler, &ZCRuntimeError);
  ErrorHandler = before;
}

}  // namespace errorstest
