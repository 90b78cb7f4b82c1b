// The data checks in the running program: "devcommands" and "checkall" from
// the console over the demo data tree, and over the same tree with one
// planted fault of each kind, each named in the trace-error log.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Main/data_checks.h"
#include "game/objects/camera_track_file.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace data_checks_test {

std::filesystem::path DemoFolder() {
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
}

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ztest::ReadFile(path.string());
  return std::string(bytes.begin(), bytes.end());
}

// The log's lines per check: the lines between a check's opening banner and
// the next banner, banners and notes left out.
std::map<std::string, std::vector<std::string>> Sections(const std::string& log) {
  std::map<std::string, std::vector<std::string>> out;
  std::string current;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("***   ");
    if (open != std::string::npos) {
      const size_t end = line.find("   ***", open + 6);
      current = line.substr(open + 6, end == std::string::npos ? std::string::npos : end - open - 6);
      if (current.find(" finished") != std::string::npos) current.clear();
      continue;
    }
    if (line.empty() || line[0] == '(' || line.starts_with("Addtional tests")) continue;
    out[current].push_back(line);
  }
  return out;
}

struct CheckRun {
  std::string out, traceErrors, debugLog;
  int status = -1;
};

// Writes the demo tree below the test's folder, lets `plant` add files to
// its data folder and runs the program with the checks at tick 35.
template <class Plant>
CheckRun RunChecks(const std::string& name, Plant plant) {
  CheckRun run;
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + DemoFolder().string() +
                                 " --quit-tick 45"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "35:devcommands\n36:checkall\n";
  plant(root + "/data");
  run.status = program_run::RunProgram(root, program_run::DemoArgs(160, 120), &run.out);
  for (const auto& entry : std::filesystem::directory_iterator(root + "/output")) {
    const std::string file = entry.path().string();
    if (file.ends_with("-TraceError.txt")) run.traceErrors = ReadText(entry.path());
    if (file.ends_with(".debug.log")) run.debugLog = ReadText(entry.path());
  }
  return run;
}

// The program's own keys found in the executable are reported while some
// still lack a text (editor and lobby texts, keys completed at run time);
// those a player meets (console replies, save names, commands, spoken and
// network messages, the lines of a tooltip, a lobby player's whereabouts)
// have theirs.
bool KnownDemoFinding(const std::string& check, const std::string& line) {
  // The minimap's colour table is 5 x 19 pixels read one by one, never a
  // texture: the size rule of textures does not fit it.
  if (check == "CheckTextures") return line.find("Interface\\MapColors.tga: invalid size") != std::string::npos;
  if (check != "CheckExecsTranslates") return false;
  // A format that builds keys ("translateDamage%d%s%s") is no key.
  if (line.find('%') != std::string::npos) return true;
  for (const char* shown : {"translateConsole", "translateSaveLoad", "translateAutosaveName", "translateQuickSaveName",
                            "translateCommand", "translateTalkDescription", "translateNetMessage",
                            "translateMessagePlayer", "translateMessageAlliance", "translateWaitingFor",
                            "translateNetwork", "translateHP", "translateShield", "translateElectronics",
                            "translateEnergyReflect", "translateArmour", "translateUnitSpeed", "translateEquipment",
                            "translateCannon", "translateMine", "translateDamage", "UnitLimitFormat",
                            "translateBuildBuildingLimit", "translateCurrentCannon", "translateUpgradeCannon",
                            "translateUpgradingCannon", "translatePrice", "translateTime", "translateNotLoggedIn",
                            "translateOnChannel", "translateInGame_s", "translatePlaying_s"})
    if (line.find(shown) != std::string::npos) return false;
  return true;
}

TEST(DataChecks, TheDemoDataHoldsNoFaultOfItsOwn) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const CheckRun run = RunChecks("demo", [](const std::string&) {});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto sections = Sections(run.traceErrors);
  for (const char* check : {"CheckAll", "CheckTextures", "CheckMeshes", "CheckCameraTracks", "CheckParams",
                            "@Parameters\\EditorDef.txt", "CheckScriptsID", "CheckScriptsFiles",
                            "CheckScriptsTranslates", "CheckExecsTranslates", "CheckObjectsTranslates"})
    EXPECT_NE(run.traceErrors.find(std::string("***   ") + check + "   ***"), std::string::npos) << check;
  for (const auto& [check, lines] : sections)
    for (const std::string& line : lines) EXPECT_TRUE(KnownDemoFinding(check, line)) << check << ": " << line;
}

TEST(DataChecks, EachPlantedFaultIsNamed) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const CheckRun run = RunChecks("planted", [](const std::string& data) {
    // A camera track showing a model at x cell 0, beside a sound one.
    std::filesystem::create_directories(data + "/CameraTracks");
    CameraTrackFile good;
    good.ticks = good.length = 90;
    good.keys.resize(2);
    good.keys[1].time = 90;
    good.content.elements.resize(1);
    good.content.elements[0].name = "// the opening flight";
    CameraTrackFile bad = good;
    bad.content.elements[0].name = "tank.std";
    bad.content.elements[0].yCell = 5;
    ztest::WriteFile(data.substr(ztest::TempDir().size() + 1) + "/CameraTracks/Good.trc", WriteCameraTrackFile(good));
    ztest::WriteFile(data.substr(ztest::TempDir().size() + 1) + "/CameraTracks/Bad.trc", WriteCameraTrackFile(bad));
    // A model cut short: the first half of a demo model in a sub-folder.
    std::filesystem::create_directories(data + "/Models/props");
    std::vector<uint8_t> model = ztest::ReadFile(data + "/Models/tank.std");
    model.resize(model.size() / 2);
    ztest::WriteFile(data.substr(ztest::TempDir().size() + 1) + "/Models/props/Cut.std", model);
    // A script naming a record, a file and a text that do not exist.
    ztest::WriteTextFile("planted.zs",
                         "string a;\nentry 0 Create() {\n  a = \"NO_SUCH_RECORD\";\n  a = \"lower_case_is_no_id\";\n"
                         "  a = \"Levels\\\\Missing.lnd\";\n  a = \"translateNoSuchText\";\n"
                         "  a = \"translateBuiltAtRunTime_\";\n}\n");
    EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("zsc") + " " + ztest::TempDir() + "/planted.zs -o " + data +
                                   "/Scripts/Missions/Planted.zco --value 0"));
    // A parameter record whose model does not exist.
    std::string par = ReadText(std::filesystem::path(Z_SOURCE_DIR) / "data/parameters/demo_par.txt");
    const size_t tank = par.find("record \"TankN\"");
    const size_t end = par.find("\nend\n", tank) + 5;
    std::string broken = par.substr(tank, end - tank);
    broken.replace(broken.find("TankN"), 5, "BrokenTank");
    broken.replace(broken.find("tank.std"), 8, "nosuchmodel.std");
    par.insert(end, broken);
    ztest::WriteTextFile("planted_par.txt", par);
    EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("par") + " build " + ztest::TempDir() + "/planted_par.txt " + data +
                                   "/Parameters/Zendar4410.par"));
    // A texture of 256 x 100 pixels.
    ztest::WriteTextFile("odd.tpat", "size 256 100\nfill ff808080\n");
    EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("tex") + " convert " + ztest::TempDir() + "/odd.tpat " + data +
                                   "/textures/Odd.dds"));
  });
  ASSERT_EQ(run.status, 0) << run.out;
  const auto sections = Sections(run.traceErrors);
  auto has = [&](const std::string& check, const std::string& text) {
    const auto it = sections.find(check);
    if (it == sections.end()) return false;
    for (const std::string& line : it->second)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("CheckCameraTracks", "CameraTracks\\Bad.trc:")) << run.traceErrors;
  EXPECT_TRUE(has("CheckCameraTracks", "tank.std :")) << run.traceErrors;
  EXPECT_FALSE(has("CheckCameraTracks", "Good.trc")) << run.traceErrors;
  EXPECT_TRUE(run.traceErrors.find("CheckCameraTracks finished (3 files loaded)") != std::string::npos);
  EXPECT_TRUE(has("CheckMeshes", "props\\Cut.std : ")) << run.traceErrors;
  EXPECT_TRUE(has("CheckScriptsID", "    NO_SUCH_RECORD")) << run.traceErrors;
  EXPECT_FALSE(has("CheckScriptsID", "lower_case_is_no_id")) << run.traceErrors;
  EXPECT_TRUE(has("CheckScriptsFiles", "    Levels\\Missing.lnd")) << run.traceErrors;
  EXPECT_TRUE(has("CheckScriptsTranslates", "    translateNoSuchText")) << run.traceErrors;
  EXPECT_FALSE(has("CheckScriptsTranslates", "translateBuiltAtRunTime_")) << run.traceErrors;
  EXPECT_TRUE(has("CheckScriptsID", "Scripts\\Missions\\Planted.zco")) << run.traceErrors;
  EXPECT_TRUE(has("CheckTextures", "textures\\Odd.dds: invalid size (size=256x100 realsize=256x100)"))
      << run.traceErrors;
  // The parameter check reports through the program's own handler (the debug log).
  EXPECT_NE(run.debugLog.find("BrokenTank: model not found: nosuchmodel.std"), std::string::npos);
}

}  // namespace data_checks_test
