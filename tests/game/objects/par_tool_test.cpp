// tools/par: text to .par and back, byte for byte, and its refusals.
#include <gtest/gtest.h>

#include <string>

#include "game/objects/param_database.h"
#include "tests/support/test_support.h"

namespace partool {

// The raw literal leaves every backslash for the tool to decode. The empty first table puts "Tank"
// at record 0 of table 1, ID 1 << 16 = 65536, the same number the special-updates record holds.
// The empty first research entry likewise moves "Armour" to ID 1, since 0 is what a failed lookup
// returns.
const char* const kText = R"(# a small parameters file
par 0xBEEF0500
tables 4
table 0 0
table 1 0
record "Tank"
  requires 1
  int 0x2025
  str "tank.msh"
  str:7 "q\"x\x01\\"
end
record ""
  int -5
  ref "TANK"
end
table 0 2
record "__SPECIAL_UPDATES_FIRST__"
  int 65536
end
research -1
entry
end
entry
  race 1
  cost 1 2 3
  time 90
  extra -1
  name "Armour"
  picture "armour.tga"
  preview 3
  icon 4
  layout 1 2 3 4 5 6
  prereq 1 1
end
)";

std::string Par() { return ztest::ToolPath("par"); }

}  // namespace partool

TEST(ParToolTest, TextBuildsAFileWhoseDumpRebuildsTheSameBytes) {
  using partool::Par;
  ztest::WriteTextFile("a.txt", partool::kText);
  ASSERT_EQ(ztest::RunCommand(Par() + " build a.txt a.par"), 0);
  ASSERT_EQ(ztest::RunCommand(Par() + " dump a.par b.txt"), 0);
  ASSERT_EQ(ztest::RunCommand(Par() + " build b.txt b.par"), 0);
  // The hand-written a.txt and the dumped b.txt may differ in layout, so the binary files are
  // compared instead.
  EXPECT_EQ(ztest::ReadFile("a.par"), ztest::ReadFile("b.par"));
  std::string dump;
  ASSERT_EQ(ztest::RunCommand(Par() + " dump b.par", &dump), 0);
  // Both ReadFile results live until the statement ends, so the pointer stays valid while the
  // string copies from it.
  EXPECT_EQ(dump, std::string(reinterpret_cast<const char*>(ztest::ReadFile("b.txt").data()),
                              ztest::ReadFile("b.txt").size()));

  // Loading through the game's own reader catches a mistake that build and dump share, which the
  // round trip alone would let through.
  ASSERT_EQ(LoadParametersFrom("a.par"), 1);
  ParamID tank = FindParamID("tank");
  EXPECT_EQ(tank, 1u << 16);
  const CParamRecord* record = GetParamRecord(tank);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetRequirement(0), 1);
  EXPECT_STREQ(record->GetString(1), "tank.msh");
  EXPECT_EQ(record->GetType(2), 7);
  EXPECT_STREQ(record->GetString(2), "q\"x\x01\\");
  EXPECT_EQ(GetParamInt((1u << 16) | 1, 0), -5);
  EXPECT_EQ(static_cast<ParamID>(GetParamInt((1u << 16) | 1, 1)), tank);  // a name resolved to its ID
  ResearchID armour = FindResearchID("ARMOUR");
  ASSERT_EQ(armour, 1);
  EXPECT_EQ(GetResearchRecord(armour)->m_nLayout[5], 6);
  EXPECT_STREQ(GetResearchRecord(armour)->GetPicture(), "armour.tga");
  EXPECT_EQ(GetSpecialUpdateLink(0), 65536);
  ClearParameters();
}

// "Hall" refers to a record of a later table and to itself. Its references sit between plain
// values, so filling one in wrongly would show up in a neighbour.
TEST(ParToolTest, RefsNameRecordsOfLaterTablesAndKeepTheRestOfTheRecord) {
  using partool::Par;
  ztest::WriteTextFile("r.txt", R"(par 0x500
tables 0
table 0 0
table 1 0
record "Hall"
  requires 3
  int 7
  ref "Site"
  str "hall.std"
  ref "Hall"
end
table 0 0
record "Other"
end
record "Site"
end
research 0
)");
  ASSERT_EQ(ztest::RunCommand(Par() + " build r.txt r.par"), 0);
  ASSERT_EQ(LoadParametersFrom("r.par"), 1);
  const ParamID hall = FindParamID("Hall");
  const CParamRecord* record = GetParamRecord(hall);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetRequirement(0), 3);
  EXPECT_EQ(record->GetInt(0), 7);
  EXPECT_EQ(ParamID(record->GetInt(1)), FindParamID("Site"));
  // "Site" is record 1 of table 2, both counted from zero.
  EXPECT_EQ(ParamID(record->GetInt(1)), (2u << 16) | 1);
  EXPECT_STREQ(record->GetString(2), "hall.std");
  EXPECT_EQ(ParamID(record->GetInt(3)), hall);
  ClearParameters();
}

TEST(ParToolTest, RefusesBrokenTextAndDamagedFiles) {
  using partool::Par;
  // A repeated record name is refused here only because a ref to it is ambiguous, and str:256 is
  // one past what a type byte holds.
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"no header", "tables 0\nresearch 0\n"},
      {"unterminated text", "par 0x500\ntables 0\ntable 0 0\nrecord \"x\nend\nresearch 0\n"},
      {"unknown item", "par 0x500\ntables 0\nbogus 1\nresearch 0\n"},
      {"record outside a table", "par 0x500\ntables 0\nrecord \"x\"\nend\nresearch 0\n"},
      {"missing end", "par 0x500\ntables 0\ntable 0 0\nrecord \"x\"\nresearch 0\n"},
      {"not a number", "par 0x500\ntables 0\ntable 0 zero\nresearch 0\n"},
      {"bad type byte", "par 0x500\ntables 0\ntable 0 0\nrecord \"x\"\nstr:256 \"a\"\nend\nresearch 0\n"},
      {"no research line", "par 0x500\ntables 0\n"},
      {"ref to no record", "par 0x500\ntables 0\ntable 0 0\nrecord \"x\"\nref \"y\"\nend\nresearch 0\n"},
      {"ref to two records",
       "par 0x500\ntables 0\ntable 0 0\nrecord \"x\"\nref \"x\"\nend\nrecord \"x\"\nend\nresearch 0\n"},
      {"ref without a name", "par 0x500\ntables 0\ntable 0 0\nrecord \"x\"\nref y\nend\nresearch 0\n"},
  };
  for (const Case& c : cases) {
    ztest::WriteTextFile("bad.txt", c.text);
    std::string output;
    // Only the exit status is checked; 2>&1 sends the tool's error messages into the captured
    // output.
    EXPECT_NE(ztest::RunCommand(Par() + " build bad.txt bad.par 2>&1", &output), 0) << c.what;
  }
  // The tag and version 0x500 are right, but the table count at offset 8 has just three of its
  // four bytes.
  ztest::WriteFile("junk.par", {'P', 'A', 'R', 0, 0, 5, 0, 0, 0xFF, 0xFF, 0xFF});
  EXPECT_NE(ztest::RunCommand(Par() + " dump junk.par 2>&1"), 0);
  // Running the tool without a command must fail too.
  EXPECT_NE(ztest::RunCommand(Par() + " 2>&1"), 0);
}
