/*
 * Checks the token table row by row, its totals per type and its end marker, then a handful of
 * rows looked up through TexParser::FindToken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/Parser/texparser.h"

namespace {

TEST(TexParserTokens, TableRowsByType) {
  int perType[8] = {};
  std::set<std::string> names;
  for (int id = 0; id < TEXPARSER_TOKEN_COUNT; ++id) {
    const TexParserToken& row = TexParserTokenTable[id];
    // Each id must equal the row's position. The range checks come before the count because
    // row.type indexes perType.
    ASSERT_EQ(row.id, id);
    ASSERT_GE(row.type, TEXPARSER_BOOL);
    ASSERT_LE(row.type, TEXPARSER_DATA);
    ++perType[row.type];
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
  // Indexed by type; slot 0 is a filler that the loop skips. The counts add up to 162, the id
  // expected of the closing row.
  const int expected[8] = {0, 13, 42, 14, 51, 19, 3, 20};
  for (int type = 1; type <= 7; ++type) EXPECT_EQ(perType[type], expected[type]) << "type " << type;
  EXPECT_EQ(TexParserTokenTable[TEXPARSER_TOKEN_COUNT].id, 162);
  EXPECT_STREQ(TexParserTokenTable[TEXPARSER_TOKEN_COUNT].name, "$$$");

  struct Row {
    int id;
    int type;
    const char* name;
  };
  const Row spotChecks[] = {
      {0, TEXPARSER_STRING, "Filename"},     {7, TEXPARSER_MATRIX, "WMatrix"},
      {77, TEXPARSER_STRING, "EFXTex0"},     {84, TEXPARSER_STRING, "EFXTex7"},
      {104, TEXPARSER_STRING, "TexName_0"},  {127, TEXPARSER_STRING, "TexName_23"},
      {143, TEXPARSER_BOOL, "BarrelFlag"},   {159, TEXPARSER_DATA, "MotionKeys"},
      {161, TEXPARSER_INT, "DestructionIndex"},
  };
  for (const Row& r : spotChecks) {
    const TexParserToken* row = TexParser::FindToken(r.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type, r.type) << r.name;
    EXPECT_STREQ(row->name, r.name);
  }
}

}  // namespace
