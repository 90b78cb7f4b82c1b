// Compiled scripts calling the laser unit's base natives (the wall-named
// indexes), the campaign's finished-campaign, option and parameter natives,
// and placing a building at a point.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/soldiers/laser_unit.h"
#include "game/objects/object_creation.h"
#include "game/script_api/script_handles.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"
#include "tests/support/test_support.h"

namespace late_natives_test {

using namespace buildtest;

class LateNatives : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    scriptapitest::Lib();
    owner = AddPlayer(1);
  }
  template <class T = CUnit>
  T* Unit(const char* record, int32_t cx, int32_t cy) {
    auto* u = dynamic_cast<T*>(CreateObjectForPlayer(Id(record), owner, -1, 0));
    EXPECT_NE(u, nullptr) << record;
    if (!u) return nullptr;
    u->m_nHP = 100;
    CPosition pos{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
    u->CreatePosition(m_World.get(), pos, CDirection{}, 0, 0, 0);
    owner->AddObject(u);
    m_Held.push_back(u);
    return u;
  }
  static uint32_t H(CRefObject* o) { return UnitScriptHandle(o); }
  CPlayer* owner = nullptr;
};

// Variables 0..13 in order.
const char* const kLaserScript = R"(
int refused; int took; int has; int base; int dock; int dx; int dy; int dz; int dd;
int charge; int run; int far; int after; int other;
entry 10 Dock(unit l, unit pad, unit plain, unit tank) {
  refused = l.CanConnectWall(plain);
  took = l.ConnectWall(pad);
  has = l.IsWallConnected();
  if (l.GetWallPartner() == pad) base = 1;
  dock = l.GetWallEnds(dx, dy, dz, dd);
  charge = l.GetWallState();
  run = l.CanConnectWallAt(128, 128, 2688, 128);
  far = l.CanConnectWallAt(128, 128, 2689, 128);
  l.DisconnectWall();
  after = l.IsWallConnected();
  other = tank.ConnectWall(pad) + tank.GetWallState() + tank.IsWallConnected();
}
)";

}  // namespace late_natives_test

using namespace late_natives_test;
using scriptlib::ReportCapture;

// The laser unit takes a platform as its base, reads its dock point, its
// charge and the run test, and leaves the base again; another unit gets 0.
TEST_F(LateNatives, LaserUnitBaseNatives) {
  scriptapitest::Compiled script(kLaserScript);
  ASSERT_TRUE(script.Ok());
  CBuilding* pad = Place("LaserPad", owner, 20, 20);
  CBuilding* plain = Place("Plain", owner, 30, 30);
  auto* laser = Unit<CLaserUnit>("Laser", 24, 20);
  CUnit* tank = Unit("Tank", 40, 40);
  ASSERT_TRUE(script.Run(10, {H(laser), H(pad), H(plain), H(tank)}));
  CPosition p;
  uint8_t d = 0;
  laser->SetBase(pad);
  ASSERT_EQ(laser->GetDockPoint(&p, &d), 1);
  laser->SetBase(nullptr);
  const std::vector<int32_t> want{0, 1, 1, 1, 1, p.x, p.y, p.z, d, 5, 1, 0, 0, 0};
  std::vector<int32_t> got;
  for (int32_t k = 0; k < 14; ++k) got.push_back(script.Var(k));
  EXPECT_EQ(got, want);
  EXPECT_EQ(laser->GetValidBase(), nullptr);
}

// Finished campaigns go through the profile; a missing name is reported
// and answers 0; the running campaign is marked only inside one.
TEST_F(LateNatives, FinishedCampaignsOptionAndRecordCopies) {
  static std::vector<std::string> finished;
  finished.clear();
  ScriptProfileHooks profile;
  profile.isCampaignFinished = [](const char* c) {
    return int32_t(std::find(finished.begin(), finished.end(), c) != finished.end());
  };
  profile.markCampaignFinished = [](const char* c) { finished.push_back(c); };
  profile.markCampaignUnfinished = [](const char* c) { finished.erase(std::find(finished.begin(), finished.end(), c)); };
  SetScriptProfileHooks(profile);
  static const char* running = "";
  ScriptCampaignHooks campaign;
  campaign.campaignFileName = [] { return running; };
  campaign.campaignOption = [] { return int32_t(7); };
  SetScriptCampaignHooks(campaign);

  scriptapitest::Compiled script(R"(
int a; int b; int c; int option;
entry 10 Run() {
  SetFinishedCampaign();
  a = IsFinishedCampaign("Campaigns\\First.cmp");
  SetFinishedCampaign2("Campaigns\\Second.cmp", 1);
  b = IsFinishedCampaign("Campaigns\\Second.cmp");
  SetFinishedCampaign2("Campaigns\\Second.cmp", 0);
  c = IsFinishedCampaign("Campaigns\\Second.cmp");
  option = GetCampaignOption();
  CloneParameterRecord("Tank", "TankRed", "Red.msh");
}
entry 11 Finish() { SetFinishedCampaign(); a = IsFinishedCampaign("Campaigns\\First.cmp"); }
)");
  ASSERT_TRUE(script.Ok());
  ReportCapture capture;
  ASSERT_TRUE(script.Run(10));
  EXPECT_EQ((std::vector<int32_t>{script.Var(0), script.Var(1), script.Var(2), script.Var(3)}),
            (std::vector<int32_t>{0, 1, 0, 7}));
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"ZC error -> SetFinishedCampaign()\n"});
  const ParamID copy = FindParamID("TankRed");
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(GetParamInt(copy, 0), GetParamInt(Id("Tank"), 0));
  running = "Campaigns\\First.cmp";
  ASSERT_TRUE(script.Run(11));
  EXPECT_EQ(script.Var(0), 1);

  // Null texts through the gates are reported.
  capture.Lines().clear();
  enum : int32_t { IS_FINISHED = 32, CLONE = 845, LOAD = 846 };
  std::vector<uint32_t> none{0};
  EXPECT_EQ(x86::Cpu::Main().Call(scriptapitest::Gate(IS_FINISHED), none.data(), 1).eax, 0u);
  std::vector<uint32_t> three{scriptlib::GuestText("Tank"), 0, scriptlib::GuestText("x.msh")};
  x86::Cpu::Main().Call(scriptapitest::Gate(CLONE), three.data(), 3);
  x86::Cpu::Main().Call(scriptapitest::Gate(LOAD), none.data(), 1);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"ZC error -> IsFinishedCampaign()\n",
                                                       "ZC error -> CloneParameterRecord()\n",
                                                       "ZC error -> LoadParameterFile()\n"}));
  SetScriptProfileHooks(ScriptProfileHooks());
  SetScriptCampaignHooks(ScriptCampaignHooks());
}

// Only a file of the file index that is a parameters file replaces the
// parameters (and drops the mission's record copies); a host path, a path
// out of the data tree, a missing file and a file of another kind are
// refused with the parameters kept.
TEST_F(LateNatives, ParameterFilesComeFromTheFileIndexOnly) {
  enum : int32_t { CLONE = 845, LOAD = 846 };
  ztest::WriteFile("Other.par", std::vector<uint8_t>{'n', 'o', 't', ' ', 'p', 'a', 'r', 0});
  auto call = [](int32_t index, std::vector<uint32_t> words) {
    x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(r.ok && r.stackBalanced);
  };
  call(CLONE, {scriptlib::GuestText("Tank"), scriptlib::GuestText("TankRed"), scriptlib::GuestText("Red.msh")});
  ASSERT_NE(FindParamID("TankRed"), 0u);
  ReportCapture capture;
  for (const char* path : {"/etc/passwd", "..\\Parameters\\x.par", "Missing.par", "Other.par"}) {
    call(LOAD, {scriptlib::GuestText(path)});
    EXPECT_NE(FindParamID("TankRed"), 0u) << path;
  }
  EXPECT_EQ(capture.Lines().size(), 4u);
  EXPECT_EQ(capture.Lines().back(), "ZC error -> LoadParameterFile - not a parameters file('Other.par')\n");
  call(LOAD, {scriptlib::GuestText("buildings.par")});
  EXPECT_EQ(FindParamID("TankRed"), 0u);
  EXPECT_NE(FindParamID("Tank"), 0u);
  EXPECT_EQ(capture.Lines().size(), 4u);
}

// A building moves to the point's cell, or with search to the nearest cell
// where it may stand; with no place it stays where it was.
TEST_F(LateNatives, PlaceObjectAtPointMovesABuilding) {
  enum : int32_t { PLACE = 489 };
  CBuilding* plain = Place("Plain", owner, 10, 10);
  Place("Plain", owner, 30, 30);
  auto call = [](std::vector<uint32_t> words) {
    x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(PLACE), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(r.ok && r.stackBalanced);
  };
  const uint32_t h = H(plain);
  call({h, 20, 22, 0, 0, 0});
  EXPECT_EQ(plain->CellX(), 20);
  EXPECT_EQ(plain->CellY(), 22);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 20, 22), plain);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 10, 10), nullptr);
  call({h, 30, 30, 0, 0, 0});  // taken, no search: stays
  EXPECT_EQ(plain->CellX(), 20);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 20, 22), plain);
  call({h, 30, 30, 0, 0, 1});
  EXPECT_LE(std::abs(plain->CellX() - 30), 1);
  EXPECT_LE(std::abs(plain->CellY() - 30), 1);
  EXPECT_FALSE(plain->CellX() == 30 && plain->CellY() == 30);
  EXPECT_TRUE(plain->m_nFlags & OBJ_ON_GRID);
}

// The end-of-mission save is numbered 40000 + value: a value that would
// reach the player's, quick, auto or restart saves is reported, not asked for.
TEST_F(LateNatives, EndMissionSaveValueRange) {
  static std::vector<int32_t> asked;
  asked.clear();
  ScriptCampaignHooks campaign;
  campaign.requestEndMissionSave = [](int32_t value, const char*) { asked.push_back(value); };
  SetScriptCampaignHooks(campaign);
  scriptapitest::Compiled script(R"(
entry 10 Run() {
  RequestEndMissionSave(0, "x");
  RequestEndMissionSave(49999, "x");
  RequestEndMissionSave(-39999, "x");
  RequestEndMissionSave(-1, "x");
  RequestEndMissionSave(50000, "x");
  RequestEndMissionSave(959999, "x");
}
)");
  ASSERT_TRUE(script.Ok());
  ReportCapture capture;
  ASSERT_TRUE(script.Run(10));
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 49999}));
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"ZC error -> RequestEndMissionSave(-39999)\n",
                                                       "ZC error -> RequestEndMissionSave(-1)\n",
                                                       "ZC error -> RequestEndMissionSave(50000)\n",
                                                       "ZC error -> RequestEndMissionSave(959999)\n"}));
  SetScriptCampaignHooks(ScriptCampaignHooks());
}
