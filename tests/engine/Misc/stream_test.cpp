// Streams: modes, buffering, zlib bodies, the written-file header, text mode
// and line readers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "tests/support/test_support.h"

namespace {

const GUID kGuid = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Reads in pieces of 100 until one comes back short, so a body of exactly 200 bytes needs a third
// read that returns 0. An error also ends the loop with a short count, which is why callers check
// the stream's state as well as the text.
std::string ReadAllFrom(CStream& s) {
  std::string out;
  char buf[100];
  uint32_t got = 0;
  do {
    s.ReadCount(buf, sizeof buf, &got);
    out.append(buf, got);
  } while (got == sizeof buf);
  return out;
}

// Inflates one zlib stream from the start of data; *used gets its length.
std::string InflateOne(const std::vector<uint8_t>& data, size_t start, size_t* used) {
  z_stream z = {};
  inflateInit(&z);
  z.next_in = const_cast<uint8_t*>(data.data() + start);
  z.avail_in = static_cast<uInt>(data.size() - start);
  std::string out;
  int r;
  do {
    char buf[256];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    // Z_OK means there is more to come. A cut stream ends the loop with another code once the
    // input runs out, and the Z_STREAM_END check then fails.
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK);
  EXPECT_EQ(r, Z_STREAM_END);
  // total_in stops at the end of this stream even when other bytes follow, so start + *used is
  // where the next stream begins.
  if (used) *used = z.total_in;
  inflateEnd(&z);
  return out;
}

// Produces reference header bytes through a growing memory stream. The inner scope closes and
// destroys the stream before block and size are read; the block is left to the caller, so it is
// copied and then freed here.
std::vector<uint8_t> HeaderBytes(const GUID* guid, const char* name, uint32_t value) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream m(&block, &size, STREAM_WRITE, 0, 0);
    m.WriteFileHeader(guid, name, value, false);
    EXPECT_EQ(m.Close(), 1);
  }
  std::vector<uint8_t> out(block, block + size);
  free(block);
  return out;
}

}  // namespace

TEST(Stream, RefusedModesLeaveStateFour) {
  struct Case {
    const char* what;
    uint32_t mode;
    uint32_t offset;
  } cases[] = {
      {"read and write", 0x0003, 0},
      {"neither", 0x0000, 0},
      {"read text random", 0x0045, 0},
      {"write with offset", 0x0002, 4},
  };
  ztest::WriteTextFile("f.bin", "abcdef");
  for (const Case& c : cases) {
    CDiskStream s;
    EXPECT_EQ(s.OpenDiskFile("f.bin", c.mode, c.offset, -1, 512), 0) << c.what;
    EXPECT_EQ(s.m_State, 4u) << c.what;
    EXPECT_FALSE(s.IsOk()) << c.what;
  }
  CDiskStream missing;
  EXPECT_EQ(missing.OpenDiskFile("missing.bin", STREAM_READ, 0, -1, 512), 0);
  EXPECT_EQ(missing.m_State, 4u);
  CDiskStream beyond;
  EXPECT_EQ(beyond.OpenDiskFile("f.bin", STREAM_READ, 7, -1, 512), 0);
  CDiskStream twice("f.bin", STREAM_READ, 0, -1, 512);
  // The constructor already opened the file. The refused second open also spoils the stream: the
  // state stays at 4 and Close reports 0.
  EXPECT_EQ(twice.Open(STREAM_READ, 0, -1, 512), 0);  // second open without Close
  EXPECT_EQ(twice.m_State, 4u);
  EXPECT_EQ(twice.Close(), 0);
}

TEST(Stream, HeaderLayoutAndSizes) {
  // 28 bytes: 4 leading bytes, 1 for the name's length, 3 for the name, 4 for the value and 16 for
  // the GUID. That puts the value at offset 8, the GUID at 12 and its Data4 at 12 + 8 = 20.
  std::vector<uint8_t> full = HeaderBytes(&kGuid, "abc", 5);
  ASSERT_EQ(full.size(), 28u);
  EXPECT_EQ(full[0], 0xFF);
  EXPECT_EQ(full[1], 0xA1);
  EXPECT_EQ(full[2], 0xD0);
  EXPECT_EQ(full[3], 0x38);
  EXPECT_EQ(full[4], 3);
  EXPECT_EQ(std::string(full.begin() + 5, full.begin() + 8), "abc");
  EXPECT_EQ(full[8], 5);
  EXPECT_EQ(full[12], 0x78);  // GUID Data1 little-endian
  EXPECT_EQ(full[20], 1);     // Data4[0]
  // An empty name drops the length byte as well as the text, 28 - 1 - 3 = 24, and clears 0x08 in
  // the fourth byte.
  std::vector<uint8_t> noName = HeaderBytes(&kGuid, "", 5);
  EXPECT_EQ(noName.size(), 24u);
  EXPECT_EQ(noName[3], 0x30);
  EXPECT_TRUE(HeaderBytes(nullptr, nullptr, 0).empty());

  // Reading it back.
  uint8_t* block = full.data();
  uint32_t size = static_cast<uint32_t>(full.size());
  CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
  GUID g;
  char name[256];
  uint32_t value = 0;
  EXPECT_EQ(r.ReadFileHeader(&g, name, &value), 0x38);
  EXPECT_EQ(g, kGuid);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(value, 5u);
  EXPECT_TRUE(r.IsOk());
}

TEST(Stream, HeaderWriteAfterFirstBufferFailsAndOtherBytesAreNoHeader) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
  std::vector<uint8_t> filler(600, 'x');  // more than the 512-byte buffer
  w.Write(filler.data(), 600);
  // The 600 bytes have overflowed the buffer, so a header can no longer be placed first. The
  // refused call sets a lasting error, which Close reports as 0.
  EXPECT_EQ(w.WriteFileHeader(&kGuid, nullptr, 1, false), 0);
  EXPECT_EQ(w.m_State, 4u);
  EXPECT_EQ(w.Close(), 0);
  free(block);

  std::vector<uint8_t> other = Bytes("ABCDEFG");
  block = other.data();
  size = 7;
  CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
  // Without the leading bytes of a header the call hands back the fourth byte as it is, 'D' here,
  // and has consumed 4 bytes. All three outputs may be null.
  EXPECT_EQ(r.ReadFileHeader(nullptr, static_cast<char*>(nullptr), nullptr), 'D');
  EXPECT_EQ(r.TellRead(), 4);
}

TEST(Stream, CompressedFileIsHeaderStreamThenBodyStream) {
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i * 7919 % 1000) + "\n";
  {
    CDiskStream w("z.sav", STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
    ASSERT_TRUE(w.IsOk());
    EXPECT_EQ(w.WriteFileHeader(&kGuid, "zed", 0x07025653, true), 1);
    w.Write(body.data(), static_cast<uint32_t>(body.size() / 2));
    // Flushing halfway must not end the body's zlib stream: the whole body is later inflated as
    // one stream.
    w.Flush();
    w.Flush();  // a second flush with nothing new is harmless
    w.Write(body.data() + body.size() / 2, static_cast<uint32_t>(body.size() - body.size() / 2));
    EXPECT_EQ(w.Close(), 1);
  }
  std::vector<uint8_t> file = ztest::ReadFile("z.sav");
  std::vector<uint8_t> header = HeaderBytes(&kGuid, "zed", 0x07025653);
  // HeaderBytes wrote to an uncompressed stream, so the flag that a compressed file carries in its
  // fourth byte is added before comparing.
  header[3] |= FILE_COMPRESSED;
  size_t headerStream = 0;
  std::string decoded = InflateOne(file, 0, &headerStream);
  EXPECT_EQ(decoded, std::string(header.begin(), header.end()));
  // The header stream is exactly what compressing the header alone gives.
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream m(&block, &size, STREAM_WRITE | STREAM_COMPRESSED, 0, 2048);
    m.WriteFileHeader(&kGuid, "zed", 0x07025653, false);
    m.Close();
  }
  ASSERT_EQ(size, headerStream);
  EXPECT_EQ(memcmp(block, file.data(), size), 0);
  free(block);
  EXPECT_EQ(InflateOne(file, headerStream, nullptr), body);

  // Without an index the disk stream detects the header and reads the body.
  CDiskStream r("z.sav", STREAM_READ | STREAM_COMPRESSED, 0, -1, 512);
  ASSERT_TRUE(r.IsOk());
  EXPECT_EQ(r.GetFileValue(), 0x07025653u);
  EXPECT_TRUE(r.IsVersionAtLeast(0x07020000));
  EXPECT_EQ(r.TellRead(), 0);
  EXPECT_EQ(ReadAllFrom(r), body);
  // State 1 is the ordinary end of data, unlike 4, which a cut body gives.
  EXPECT_EQ(r.m_State, 1u);
  // Starting again gives the body, not the header's stream.
  r.Seek(0, 0);
  EXPECT_TRUE(r.IsOk());
  EXPECT_TRUE(ReadAllFrom(r) == body);
  r.Seek(0, 0);
  r.Seek(0, 0);
  std::string again(5, 0);
  r.Read(again.data(), 5);
  EXPECT_EQ(again, body.substr(0, 5));
  EXPECT_EQ(r.Close(), 1);
}

TEST(Stream, VersionComparesMajorThenMinor) {
  CStream s;
  // Bits 16 to 23 are compared first and bits 24 to 31 break a tie. Against 0x09010000, 0x07025653
  // passes because 2 > 1, whatever the 7 and 9; against 0x08025653 the 2s tie and 7 < 8 fails.
  struct Case {
    uint32_t have, need;
    bool expect;
  } cases[] = {
      {0x07025653, 0x08025653, false}, {0x07025653, 0x09010000, true}, {0x07025653, 0x07020000, true},
      {0x00035653, 0x7F025653, true},  {0x00000000, 0x00010000, false},
  };
  for (const Case& c : cases) {
    s.SetFileValue(c.have);
    EXPECT_EQ(s.IsVersionAtLeast(c.need), c.expect) << std::hex << c.have << " vs " << c.need;
  }
}

TEST(Stream, DamagedCompressedBodiesAreRefused) {
  std::string body(20000, 'q');
  for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  {
    CDiskStream w("good.z", STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 512);
    w.WriteFileHeader(&kGuid, nullptr, 3, true);
    w.Write(body.data(), static_cast<uint32_t>(body.size()));
    ASSERT_EQ(w.Close(), 1);
  }
  std::vector<uint8_t> good = ztest::ReadFile("good.z");
  size_t headerStream = 0;
  InflateOne(good, 0, &headerStream);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool truncated = false;  // a short body is an error, not the end of data
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"cut in header stream", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
  cases.push_back({"cut after header", std::vector<uint8_t>(good.begin(), good.begin() + headerStream), true});
  cases.push_back({"cut in body", std::vector<uint8_t>(good.begin(), good.end() - 40), true});
  // A zlib stream ends in a 4-byte checksum, so this cut removes none of the data. All 20,000
  // characters can still arrive, and just the missing end gives the damage away.
  cases.push_back({"cut before the body's end", std::vector<uint8_t>(good.begin(), good.end() - 1), true});
  std::vector<uint8_t> flipped = good;
  flipped[headerStream + 20] ^= 0x55;
  cases.push_back({"corrupt body", flipped});
  std::vector<uint8_t> badHeader = good;
  // The low four bits of the first byte name the compression method, 8 for deflate; inverting
  // turns them into 7, which inflate refuses.
  badHeader[0] ^= 0xFF;
  cases.push_back({"corrupt zlib header", badHeader});
  std::vector<uint8_t> random(300);
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 37 + 11);
  cases.push_back({"not zlib at all", random});
  for (const Case& c : cases) {
    ztest::WriteFile("bad.z", c.data);
    CDiskStream r("bad.z", STREAM_READ | STREAM_COMPRESSED, 0, -1, 512);
    std::string got = ReadAllFrom(r);
    // A normal end of data also makes IsOk false, so the state or the text below tells damage from
    // a finished read.
    EXPECT_FALSE(r.IsOk()) << c.name;
    if (c.truncated) {
      EXPECT_EQ(r.m_State, 4u) << c.name;  // even when every byte of data arrived
    } else {
      EXPECT_NE(got, body) << c.name;
    }
    r.Close();
  }
  // The same inside a byte range: the range ends before the body does.
  ztest::WriteFile("ranged.z", good);
  // Dropping 8 bytes removes the 4-byte checksum and 4 bytes before it. The file itself is whole,
  // so the reader has to stop at the range and not read on.
  CDiskStream ranged("ranged.z", STREAM_READ | STREAM_COMPRESSED, 0, static_cast<int32_t>(good.size() - 8), 512);
  EXPECT_NE(ReadAllFrom(ranged), body);
  EXPECT_EQ(ranged.m_State, 4u);
}

TEST(Stream, TextModeReadsAndWritesLineEnds) {
  struct Case {
    const char* name;
    std::string disk;
    uint32_t buffer;
    std::string expect;
  } cases[] = {
      {"pair", "a\r\nb", 512, "a\nb"},
      {"pair across a block", "a\r\nb", 2, "a\nb"},
      {"lone CR", "a\rb\r", 512, "a\rb\r"},
      {"lone CR at block end", "a\rbc", 2, "a\rbc"},
  };
  // With a 2-byte buffer the pair splits into "a\r" and "\nb", so a CR at a block's end has to
  // wait for the next byte: an LF drops it, while a 'b' or the end of data keeps it.
  for (const Case& c : cases) {
    ztest::WriteFile("t.txt", Bytes(c.disk));
    CDiskStream r("t.txt", STREAM_READ | STREAM_TEXT, 0, -1, c.buffer);
    ASSERT_TRUE(r.IsOk()) << c.name;
    EXPECT_EQ(r.GetEncoding(), 1) << c.name;
    EXPECT_EQ(ReadAllFrom(r), c.expect) << c.name;
  }
  {
    CDiskStream w("w.txt", STREAM_WRITE | STREAM_TEXT, 0, -1, 512);
    w.Write("x\ny", 3);
    EXPECT_EQ(w.Close(), 1);
  }
  EXPECT_EQ(ztest::ReadFile("w.txt"), Bytes("x\r\ny"));

  ztest::WriteFile("u.txt", {0xFF, 0xFE, 'h', 0});
  CDiskStream u("u.txt", STREAM_READ | STREAM_TEXT, 0, -1, 512);
  EXPECT_EQ(u.GetEncoding(), 2);
  // The FF FE mark is skipped but the text stays as raw bytes, two per character. The explicit
  // length 2 keeps the zero byte, at which a plain literal would stop.
  EXPECT_EQ(ReadAllFrom(u), std::string("h\0", 2));
  ztest::WriteFile("empty.txt", {});
  CDiskStream e("empty.txt", STREAM_READ | STREAM_TEXT, 0, -1, 512);
  EXPECT_TRUE(e.IsOk());  // an empty text file opens
}

TEST(Stream, MemoryStreamGrowsByItsStep) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  // Starting from a null block, a step of 0 still lets the stream grow. It updates the pointer and
  // size through the addresses given, and freeing the block is left to the caller.
  CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
  std::vector<uint8_t> one(1, 'a');
  uint32_t n = 1;
  // WriteBlock updates size at once, so it can be checked straight away. Write goes through the
  // buffer, and its two bytes are checked after Close: 1 + 5000 + 2 = 5003.
  EXPECT_EQ(w.WriteBlock(one.data(), &n, -1), 0);
  EXPECT_EQ(size, 1u);
  std::vector<uint8_t> big(5000, 'b');
  n = 5000;
  EXPECT_EQ(w.WriteBlock(big.data(), &n, -1), 0);  // larger than one step
  EXPECT_EQ(size, 5001u);
  w.Write("cd", 2);
  EXPECT_EQ(w.Close(), 1);
  EXPECT_EQ(size, 5003u);
  EXPECT_EQ(block[5001], 'c');
  free(block);

  // A caller's block with no growth step cannot grow.
  uint8_t* fixed = static_cast<uint8_t*>(calloc(1, 4));
  uint32_t fixedSize = 4;
  CMemoryStream f(&fixed, &fixedSize, STREAM_WRITE, 4, 0);
  f.Write("123456", 6);
  EXPECT_EQ(f.Close(), 0);
  free(fixed);

  CMemoryStream bad;
  EXPECT_EQ(bad.Open(nullptr, &size, STREAM_READ, -1, 0), 0);
  EXPECT_EQ(bad.m_State, 4u);
}

TEST(Stream, ReadUntilAndTextLines) {
  struct UntilCase {
    std::string data;
    std::string first, rest;
  } untilCases[] = {
      {"abcdef\n", "abc", "ef\n"},
      {"ab\ncd", "ab", "cd"},
  };
  for (const UntilCase& c : untilCases) {
    std::vector<uint8_t> bytes = Bytes(c.data);
    uint8_t* block = bytes.data();
    uint32_t size = static_cast<uint32_t>(bytes.size());
    CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
    char buf[4] = {1, 1, 1, 1};
    // At most 3 characters fit beside the terminator. With "abcdef" the d is taken from the stream
    // but stored nowhere, so the rest starts at e; with "ab\ncd" the newline is taken and not
    // stored.
    r.ReadUntil(buf, 4, '\n');
    EXPECT_EQ(std::string(buf), c.first);
    EXPECT_EQ(ReadAllFrom(r), c.rest);
  }

  struct LineCase {
    const char* name;
    std::string data;
    uint32_t options;
    std::vector<std::string> lines;
    // Line ends consumed, including those of skipped comment lines and those inside block
    // comments. A last line without one adds nothing: "x\n\ny" gives 2.
    int counted;
  } lineCases[] = {
      {"collapse and comments", "  //word\n   a   b  \n", 0x0D, {"a b"}, 2},
      {"empty line kept without collapse", "x\n\ny", 0x04, {"x", "\n", "y"}, 2},
      {"comment only at line start", "a // b\n  // c\nd", 0x04, {"a // b", "d"}, 2},
      {"comment anywhere and block comments", "a // b\nc /* d\ne */ f\n", 0x0C, {"a ", "c  f"}, 3},
      {"quotes protect", "  \"a  //b\"   c\n", 0x07, {"\"a  //b\" c"}, 1},
      {"long line cut", "abcdefgh\nxy\n", 0x00, {"abc", "xy"}, 2},
  };
  for (const LineCase& c : lineCases) {
    std::vector<uint8_t> bytes = Bytes(c.data);
    uint8_t* block = bytes.data();
    uint32_t size = static_cast<uint32_t>(bytes.size());
    CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
    int counter = 0;
    std::vector<std::string> got;
    // The terminator stays inside the maximum given.
    struct {
      char buf[4];
      // Sits directly behind the 4-byte buffer, so a terminator written at index 4 would change
      // it.
      char guard = 0x55;
    } out;
    for (int i = 0; i < 10; ++i) {
      // With 4 bytes a line is cut to 3 characters and the rest of it is skipped: "abcdefgh" gives
      // "abc" and the next call starts at "xy".
      r.ReadTextLine(out.buf, sizeof out.buf, c.options, &counter);
      EXPECT_EQ(out.guard, 0x55) << c.name;
      if (!r.IsOk()) break;
      got.push_back(std::string(out.buf));
    }
    if (c.name == std::string("long line cut")) {
      EXPECT_EQ(got, c.lines) << c.name;
    } else {
      // The other cases read with a wide buffer.
      r.Close();
      CMemoryStream r2(&block, &size, STREAM_READ, -1, 0);
      counter = 0;
      got.clear();
      char wide[260];
      for (int i = 0; i < 10; ++i) {
        r2.ReadTextLine(wide, sizeof wide, c.options, &counter);
        // End of data shows on the call after the last line, so a final "y" without a newline is
        // still collected.
        if (!r2.IsOk()) break;
        got.push_back(wide);
      }
      EXPECT_EQ(got, c.lines) << c.name;
    }
    EXPECT_EQ(counter, c.counted) << c.name;
  }
}

TEST(Stream, SeekRules) {
  ztest::WriteTextFile("s.bin", "0123456789");
  {
    CDiskStream r("s.bin", STREAM_READ, 0, -1, 4);
    char b[3] = {};
    r.Read(b, 2);
    r.Seek(0, 0);  // back to the start is allowed without random access
    EXPECT_TRUE(r.IsOk());
    r.Read(b, 2);
    EXPECT_EQ(std::string(b, 2), "01");
    r.Seek(5, 0);
    EXPECT_EQ(r.m_State, 2u);
  }
  {
    CDiskStream r("s.bin", STREAM_READ | STREAM_RANDOM, 2, 6, 4);  // bytes 2..7
    EXPECT_EQ(r.GetLimit(), 6);
    char b[4] = {};
    // Positions count within the range, which holds "234567". Two back from its end is 4, giving
    // "67", and position 1 below gives "345".
    r.Seek(-2, 2);
    r.Read(b, 2);
    EXPECT_EQ(std::string(b, 2), "67");
    r.Read(b, 1);
    EXPECT_EQ(r.m_State, 1u);
    r.Seek(1, 0);  // clears end of data
    EXPECT_TRUE(r.IsOk());
    r.Read(b, 3);
    EXPECT_EQ(std::string(b, 3), "345");
    // The range is 6 long, so 7 is past its end. Unlike end of data, this error is not cleared by
    // a later Seek to the start.
    r.Seek(7, 0);
    EXPECT_EQ(r.m_State, 2u);
    r.Seek(0, 0);  // errors stay
    EXPECT_EQ(r.m_State, 2u);
  }
  {
    // A range without random access read from its start again.
    CDiskStream r("s.bin", STREAM_READ, 3, 4, 2);
    EXPECT_EQ(ReadAllFrom(r), "3456");
    r.Seek(0, 0);
    EXPECT_EQ(ReadAllFrom(r), "3456");
  }
  {
    CDiskStream w("s.bin", STREAM_WRITE | STREAM_RANDOM | STREAM_KEEP_EXISTING, 0, -1, 512);
    w.Write("AB", 2);
    // Bytes still in the buffer belong at the old position, so they have to be written out before
    // the move; otherwise "AB" would land at 8.
    w.Seek(8, 0);
    w.Write("YZ", 2);
    w.Seek(4, 0);
    w.Write("M", 1);
    EXPECT_EQ(w.Close(), 1);
    EXPECT_EQ(ztest::ReadFile("s.bin"), Bytes("AB23M567YZ"));
    CDiskStream nw("s.bin", STREAM_WRITE, 0, -1, 512);
    // A writer without random access may not even return to the start, which a reader may.
    nw.Seek(0, 0);
    EXPECT_EQ(nw.m_State, 2u);
  }
}

TEST(Stream, WrongDirectionIsABadCall) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
  uint8_t b = 7;
  w.ReadByte(&b);
  EXPECT_EQ(w.m_State, 2u);
  EXPECT_EQ(b, 7);
  w.Close();
  free(block);
  uint8_t data[2] = {0xFF, 1};
  block = data;
  size = 2;
  CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
  // 255 for the byte 0xFF keeps it apart from -1, which means no data. Peeking consumes nothing,
  // so ReadU16 still gets both bytes, low one first: 0xFF + 0x01 * 256 = 0x01FF.
  EXPECT_EQ(r.PeekByte(), 255);
  uint16_t v = 0;
  EXPECT_TRUE(r.ReadU16(&v));
  EXPECT_EQ(v, 0x01FF);
  EXPECT_EQ(r.PeekByte(), -1);
  r.Seek(0, 0);
  r.WriteByte(1);
  EXPECT_EQ(r.m_State, 2u);
}

TEST(Stream, FixedRecordsRoundTrip) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
    const uint16_t words[3] = {1, 0x203, 0xFFFF};
    const uint8_t bytes[3] = {9, 8, 7};
    const uint32_t dwords[4] = {1, 2, 0x80000000u, 4};
    StreamWrite3Words(&w, words);
    StreamWrite3Bytes(&w, bytes);
    StreamWrite4Dwords(&w, dwords);
    w.Close();
  }
  // Records are packed with no lengths or padding, 25 bytes in all, and each word goes low byte
  // first: 0x203 is stored as 3, 2.
  ASSERT_EQ(size, 6u + 3u + 16u);
  EXPECT_EQ(block[2], 3);
  EXPECT_EQ(block[3], 2);
  CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
  uint16_t words[3];
  uint8_t bytes[3];
  uint32_t dwords[4];
  StreamRead3Words(&r, words);
  StreamRead3Bytes(&r, bytes);
  StreamRead4Dwords(&r, dwords);
  EXPECT_TRUE(r.IsOk());
  EXPECT_EQ(words[1], 0x203);
  EXPECT_EQ(bytes[2], 7);
  EXPECT_EQ(dwords[2], 0x80000000u);
  r.Close();
  free(block);
}

TEST(Stream, StringFormsRoundTripAndRefuseBadLengths) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream w(&block, &size, STREAM_WRITE, 0, 0);
    StreamWriteString(&w, CString("hello"));
    StreamWriteString(&w, CString(""));
    StreamWriteWString(&w, CWString(u"w\u00e9"));
    EXPECT_EQ(w.Close(), 1);
  }
  // Each string is a 4-byte length and its text, so the empty one takes 4 bytes. The wide text
  // begins at 9 + 4 + 4 = 17 with 2 bytes per character, which puts the low byte of its second
  // character at 19.
  ASSERT_EQ(size, 4u + 5u + 4u + 4u + 4u);
  EXPECT_EQ(block[0], 5);
  EXPECT_EQ(block[19], 0xE9);
  {
    CMemoryStream r(&block, &size, STREAM_READ, -1, 0);
    CString a("old"), b("old");
    CWString w;
    EXPECT_EQ(StreamReadString(&r, a), 1);
    EXPECT_EQ(StreamReadString(&r, b), 1);
    EXPECT_EQ(StreamReadWString(&r, w), 1);
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_TRUE(w == u"w\u00e9");
    EXPECT_TRUE(r.IsOk());
  }
  MemFree(block);

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool compressed;
  } cases[] = {
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false},
      {"beyond the data", {10, 0, 0, 0, 'a', 'b'}, false},
      {"huge", {0xFF, 0xFF, 0xFF, 0x7F}, false},
      {"truncated length", {3, 0}, false},
      {"beyond a compressed body", {0x00, 0x00, 0x00, 0x40, 'a'}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.data;
    // A compressed block's size says little about the inflated length, so the claimed 0x40000000
    // bytes cannot simply be compared with it, although just 'a' follows.
    if (c.compressed) {
      uint8_t* z = nullptr;
      uint32_t zsize = 0;
      CMemoryStream w(&z, &zsize, STREAM_WRITE | STREAM_COMPRESSED, 0, 0);
      w.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
      w.Close();
      bytes.assign(z, z + zsize);
      MemFree(z);
    }
    uint8_t* p = bytes.data();
    uint32_t n = static_cast<uint32_t>(bytes.size());
    CMemoryStream r(&p, &n, STREAM_READ | (c.compressed ? STREAM_COMPRESSED : 0u), -1, 0);
    CString s("old");
    EXPECT_EQ(StreamReadString(&r, s), 0) << c.name;
    // A failed read empties the string rather than leaving the old or a partial text.
    EXPECT_TRUE(s.IsEmpty()) << c.name;
    EXPECT_FALSE(r.IsOk()) << c.name;
    r.Close();
  }
}

TEST(Stream, CompressedReaderStartsAgainOnlyFromTheBeginning) {
  std::string body;
  for (int i = 0; i < 2000; ++i) body += std::to_string(i * 31 % 977) + ",";
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream w(&block, &size, STREAM_WRITE | STREAM_COMPRESSED, 0, 0);
    w.Write(body.data(), static_cast<uint32_t>(body.size()));
    w.Seek(3, 0);  // a writer without random access cannot move
    EXPECT_EQ(w.m_State, 2u);
    // Errors stay, so the test resets the state by hand; the data written before the refused Seek
    // is intact and Close can finish the stream.
    w.m_State = 0;
    ASSERT_EQ(w.Close(), 1);
  }
  CMemoryStream r(&block, &size, STREAM_READ | STREAM_COMPRESSED, -1, 0);
  std::vector<char> half(body.size() / 2);
  r.Read(half.data(), static_cast<uint32_t>(half.size()));
  // A compressed reader reports 0 even with half the body read, so this call cannot be used to
  // remember a place.
  EXPECT_EQ(r.TellRead(), 0);
  r.Seek(0, 0);
  EXPECT_TRUE(r.IsOk());
  EXPECT_EQ(ReadAllFrom(r), body);
  r.Seek(0, 0);
  // Going back to 0 starts the inflating over; a target inside the body, even one as near as 5, is
  // a bad call.
  r.Seek(5, 0);
  EXPECT_EQ(r.m_State, 2u);
  r.Close();
  MemFree(block);
}
