// The running program opens a dialog from a template of its resource pack
// and a message box from console lines, and its log stays free of errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace template_dialog_run_test {

TEST(TemplateDialogRun, ConsoleLinesOpenTheDemoDialogAndAMessageBox) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  const std::filesystem::path demo = bin.parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd") || !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/template_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 30"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "10:ui_dialog 15900\n12:ui_message Quit?\n"
                                                            << "14:ui_dialog 4444\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(160, 120), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  // The demo dialog: twelve items, the edit shown by its stand-in.
  EXPECT_NE(std::string::npos, log.find("ui_dialog: dialog 15900 opened with 12 controls")) << log;
  EXPECT_NE(std::string::npos, log.find("ui_message: box opened with 2 buttons")) << log;
  EXPECT_NE(std::string::npos, log.find("ui_dialog: no dialog template 4444")) << log;
  for (const char* error : {"Internal error", "Cannot open", "Failed to load", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << log;
}

}  // namespace template_dialog_run_test
