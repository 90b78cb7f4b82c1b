/*
 * Exercises the binary form of TexParser: its exact byte layout, a round trip of values and nested
 * blocks, and its behaviour on damaged files. A sample is written through a writer that is deleted
 * before the file is read, then opened with a reader that moves through blocks and looks keys up
 * by name and type. The damage tests copy the good bytes, cut or change them and open the result,
 * using offsets that follow from the sample's fixed layout. Many checks look at both the return
 * value and whether the output variable was left alone.
 */
#include "engine/Parser/binary_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/support/report_capture.h"
#include "tests/support/test_support.h"

namespace {

using BinParserPtr = std::unique_ptr<TexParser>;

std::vector<uint8_t> BinWriteFile(const std::string& name, void (*fill)(TexParser*)) {
  {
    // The inner scope deletes the writer before the file is read back, so the returned bytes are
    // those of a finished file.
    BinParserPtr writer(TexParser::OpenWriteBinary(name.c_str()));
    fill(writer.get());
  }
  return ztest::ReadFile(name);
}

TEST(TexParserBinary, GoldenFileByteForByte) {
  ztest::ReportCapture capture;
  const std::vector<uint8_t> bytes = BinWriteFile("golden.bin", [](TexParser* p) {
    const int32_t five = 5;
    p->PutInt("A", &five);
  });
  // A 4-byte header, then the root block: tag 2, size 0x17, id -1. The key follows with tag 1,
  // size 0x0E, type 0x12, name length 1, the name and the value, numbers low byte first. A size
  // counts itself but not the tag before it: 4 + 1 + 4 + 1 + 4 = 14 for the key, and 4 + 4 + 15 =
  // 23 for the root.
  const std::vector<uint8_t> golden = {0x9F, 0x99, 0x66, 0xF6, 0x02, 0x17, 0x00, 0x00, 0x00, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0x01, 0x0E, 0x00, 0x00, 0x00, 0x12, 0x01,
                                       0x00, 0x00, 0x00, 0x41, 0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes, golden);
  BinParserPtr reader(TexParser::OpenReadBinary("golden.bin"));
  int32_t value = 0;
  EXPECT_EQ(reader->GetInt("A", &value, 1), 1);
  EXPECT_EQ(value, 5);
}

const float kBinVector[4] = {1.5f, -2.0f, 0.25f, 1e-6f};
const float kBinMatrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16.5f};
const uint8_t kBinBlob[5] = {0, 1, 0xFF, 0x80, 7};

// Root: keys, child block 7 {Inner, grandchild 3 {Deep}}, then After.
void BinFillSample(TexParser* p) {
  const int32_t one = 1, seven = 7, negative = -123456, dup = 99, yes = 42;
  const float half = 0.5f;
  p->PutInt("Count", &seven);
  p->PutInt("Count", &dup);  // a second key of the same name: the first wins
  p->PutInt("Negative", &negative);
  p->PutBool("Flag", &yes);
  p->PutFloat("Half", &half);
  p->PutString("Text", "abcdef");
  p->PutString("Empty", "");
  p->PutVector("Vec", kBinVector);
  p->PutMatrix("Mat", kBinMatrix);
  p->PutData("Blob", kBinBlob, sizeof(kBinBlob));
  p->PutInt(3, 1);  // token 3 "Enabled" is BOOL
  p->BeginBlock(7);
  p->PutInt("Inner", &one);
  p->BeginBlock(3);
  p->PutInt("Deep", &seven);
  p->EndBlock();
  p->EndBlock();
  p->PutInt("After", &one);
}

TEST(TexParserBinary, RoundTripOfEveryTypeAndBlockRules) {
  ztest::ReportCapture capture;
  BinWriteFile("sample.bin", BinFillSample);
  BinParserPtr p(TexParser::OpenReadBinary("sample.bin"));
  int32_t i = 0;
  float f = 0, v[4] = {}, m[16] = {};
  char text[16];
  uint8_t blob[5] = {};
  EXPECT_EQ(p->GetInt("Count", &i, 1), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(p->GetInt("Negative", &i, 1), 1);
  EXPECT_EQ(i, -123456);
  EXPECT_EQ(p->GetBool("Flag", &i, 1), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(p->GetFloat("Half", &f, 1), 1);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(p->GetString("Text", text, sizeof(text), 1), 1);
  EXPECT_STREQ(text, "abcdef");
  // The limit counts the terminator, so 4 leaves room for "abc"; a shortened string still counts
  // as read.
  EXPECT_EQ(p->GetString("Text", text, 4, 1), 1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(p->GetString("Empty", text, sizeof(text), 1), 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(p->GetVector("Vec", v, 1), 1);
  EXPECT_EQ(std::memcmp(v, kBinVector, sizeof(v)), 0);
  EXPECT_EQ(p->GetMatrix("Mat", m, 1), 1);
  EXPECT_EQ(std::memcmp(m, kBinMatrix, sizeof(m)), 0);
  EXPECT_EQ(p->GetData("Blob", blob, sizeof(blob), 1), 1);
  EXPECT_EQ(std::memcmp(blob, kBinBlob, sizeof(blob)), 0);
  // i is already 1 from reading Flag, so it is changed first to show that this call writes it.
  i = -1;
  EXPECT_EQ(p->GetInt(3, &i, 1), 1);  // BOOL token read through GetBool
  EXPECT_EQ(i, 1);

  // Type is part of the key: an INT is not a FLOAT; the output stays.
  f = 2.0f;
  EXPECT_EQ(p->GetFloat("Count", &f, 0), 0);
  EXPECT_EQ(f, 2.0f);
  // A key in a child block is not found from its parent.
  EXPECT_EQ(p->GetInt("Inner", &i, 0), 0);
  // After was written behind block 7, so the search has to step over the whole block and go on.
  EXPECT_EQ(p->GetInt("After", &i, 0), 1);

  EXPECT_EQ(p->HasBlock(7), 1);
  EXPECT_EQ(p->GetLevel(), 1);
  EXPECT_EQ(p->EnterBlock(8), 0);
  EXPECT_EQ(p->GetLevel(), 1);
  ASSERT_EQ(p->EnterBlock(7), 1);
  EXPECT_EQ(p->GetInt("Inner", &i, 0), 1);
  EXPECT_EQ(p->GetInt("Count", &i, 0), 0);
  ASSERT_EQ(p->EnterBlock(3), 1);
  EXPECT_EQ(p->GetInt("Deep", &i, 0), 1);

  // PushContext reads from the root until PopContext restores the path.
  EXPECT_EQ(p->PushContext(), 1);
  EXPECT_EQ(p->GetInt("Count", &i, 0), 1);
  EXPECT_EQ(p->GetInt("Deep", &i, 0), 0);
  EXPECT_EQ(p->PopContext(), 1);
  // The root is level 1, block 7 level 2 and block 3 level 3.
  EXPECT_EQ(p->GetLevel(), 3);
  EXPECT_EQ(p->GetInt("Deep", &i, 0), 1);
  EXPECT_EQ(p->LeaveBlock(), 1);
  EXPECT_EQ(p->LeaveBlock(), 1);
  EXPECT_EQ(p->GetInt("Count", &i, 0), 1);
}

TEST(TexParserBinary, ShortDataAndMissingFile) {
  ztest::ReportCapture capture;
  BinWriteFile("sample.bin", BinFillSample);
  BinParserPtr p(TexParser::OpenReadBinary("sample.bin"));
  uint8_t big[8];
  std::memset(big, 0xAA, sizeof(big));
  // 8 bytes are wanted and 5 are there: the read is refused instead of shortened, and the first
  // byte keeps its fill value.
  EXPECT_EQ(p->GetData("Blob", big, sizeof(big), 1), 0);  // only 5 bytes stored
  EXPECT_EQ(big[0], 0xAA);

  // Opening a missing file still returns a parser; its lookups fail and leave the output alone.
  BinParserPtr missing(TexParser::OpenReadBinary("no_such_file.bin"));
  ASSERT_NE(missing, nullptr);
  int32_t i = 7;
  EXPECT_EQ(missing->GetInt("Count", &i, 1), 0);
  EXPECT_EQ(missing->EnterBlock(7), 0);
  EXPECT_EQ(i, 7);
}

// Reads every key of the sample; each getter must fail cleanly or succeed.
int BinReadAllOfSample(TexParser* p) {
  // A getter returns 1 or 0, so the sum counts successes: eight keys in the root plus Inner and
  // Deep make 10. The parser is left inside the blocks it entered.
  int32_t i;
  float f, v[4], m[16];
  char text[8];
  uint8_t blob[5];
  int read = p->GetInt("Count", &i, 0) + p->GetBool("Flag", &i, 0) + p->GetFloat("Half", &f, 0) +
             p->GetString("Text", text, sizeof(text), 0) + p->GetVector("Vec", v, 0) + p->GetMatrix("Mat", m, 0) +
             p->GetData("Blob", blob, sizeof(blob), 0) + p->GetInt("After", &i, 0);
  if (p->EnterBlock(7)) {
    read += p->GetInt("Inner", &i, 0);
    if (p->EnterBlock(3)) read += p->GetInt("Deep", &i, 0);
  }
  return read;
}

void BinPutLE32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  // The cast to unsigned makes the shift move plain bits for negative values too: -20 is written
  // as EC FF FF FF.
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

TEST(TexParserBinary, DamagedFilesFailCleanly) {
  ztest::ReportCapture capture;
  const std::vector<uint8_t> good = BinWriteFile("good.bin", BinFillSample);
  {
    BinParserPtr p(TexParser::OpenReadBinary("good.bin"));
    // The intact file has to give all ten reads first; otherwise the zeros below would prove
    // nothing.
    ASSERT_EQ(BinReadAllOfSample(p.get()), 10);
  }
  // Every truncation: the root block no longer fits, nothing is read.
  for (size_t length = 0; length < good.size(); ++length) {
    ztest::WriteFile("cut.bin", std::vector<uint8_t>(good.begin(), good.begin() + length));
    BinParserPtr p(TexParser::OpenReadBinary("cut.bin"));
    EXPECT_EQ(BinReadAllOfSample(p.get()), 0) << "length " << length;
  }
  // The first key "Count" starts at offset 13: tag, size, type, name length.
  struct Corruption {
    const char* name;
    size_t offset;
    int32_t value;  // written as 32 bits, or as a byte when byteOnly
    bool byteOnly;
  };
  // Offsets follow the layout: header at 0, root tag at 4, root size at 5, root id at 9, and the
  // first key at 13 with its size at 14 and name length at 19.
  const Corruption cases[] = {
      {"root tag not a block", 4, 1, true},
      {"root id not -1", 9, 0, false},
      {"root size past the end", 5, 0x7FFFFFF0, false},
      {"negative root size", 5, -20, false},
      {"unknown element tag", 13, 9, true},
      {"key size past its block", 14, 0x10000000, false},
      {"key size below its header", 14, 3, false},
      {"negative name length", 19, -1, false},
      {"name longer than the key", 19, 1000, false},
  };
  for (const Corruption& c : cases) {
    std::vector<uint8_t> bad = good;
    // Tags are one byte; a 32-bit write would also overwrite part of the size behind them.
    if (c.byteOnly) bad[c.offset] = static_cast<uint8_t>(c.value);
    else BinPutLE32(bad, c.offset, c.value);
    ztest::WriteFile("bad.bin", bad);
    BinParserPtr p(TexParser::OpenReadBinary("bad.bin"));
    int32_t i = 0;
    // After is the last key of the root, so finding it would mean that the reader walked on past
    // the damage.
    EXPECT_EQ(p->GetInt("After", &i, 0), 0) << c.name;
    BinReadAllOfSample(p.get());
  }
  // An unknown type byte never matches a getter: the second "Count" is found.
  {
    std::vector<uint8_t> bad = good;
    bad[18] = 99;  // type of "Count"
    ztest::WriteFile("bad.bin", bad);
    BinParserPtr p(TexParser::OpenReadBinary("bad.bin"));
    int32_t i = 0;
    EXPECT_EQ(p->GetInt("Count", &i, 0), 1);
    // This 99 is the value of the second Count, not the type byte set above. The first key's size
    // is intact, so the reader can step over it.
    EXPECT_EQ(i, 99);
    EXPECT_EQ(p->GetInt("After", &i, 0), 1);
  }
  // A fixed-size value shorter than its type is refused.
  std::vector<uint8_t> shortInt = BinWriteFile("short.bin", [](TexParser* p) { p->PutString("X", "ab"); });
  shortInt[22] = 18;  // STRING "ab" relabelled as INT: 2 data bytes
  ztest::WriteFile("short.bin", shortInt);
  BinParserPtr p(TexParser::OpenReadBinary("short.bin"));
  int32_t i = 77;
  EXPECT_EQ(p->GetInt("X", &i, 0), 0);
  EXPECT_EQ(i, 77);
}

}  // namespace
