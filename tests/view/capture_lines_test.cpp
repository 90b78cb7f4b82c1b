// The record lines of an input capture: every form written and read back,
// damaged lines refused whole, the "selscr" list cut at its first bad item,
// and the replay queues' number strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "view/capture_lines.h"

namespace capture_lines_test {

// The odd starting tick shows up in a test if parsing fails to set it. A failed parse is recorded
// but the line is still returned, since a fatal gtest assertion cannot be used in a function that
// returns a value.
CaptureLine Parsed(const std::string& text) {
  CaptureLine l;
  l.tick = -99;
  EXPECT_EQ(ParseCaptureLine(text.data(), text.size(), &l), 1) << text;
  return l;
}

// One character per key, 256 in a complete mouse line; other lengths build damaged lines.
std::string Keys(char fill, size_t n = 256) { return std::string(n, fill); }

TEST(CaptureLines, EveryFormIsReadBackAsWritten) {
  CaptureLine mouse;
  mouse.tick = 81;
  mouse.kind = CAPTURE_LINE_MOUSE;
  mouse.pointer[0] = 320, mouse.pointer[1] = 200, mouse.pointer[2] = -120;
  // Button bits are written as one decimal number, here 17.
  mouse.buttons = 1 | 16;
  // Each of the three drag entries is a flag followed by x and y. Only the first is set, so the
  // other two give the six zeros searched for below.
  mouse.drag[0][0] = 1, mouse.drag[0][1] = 300, mouse.drag[0][2] = 190;
  // Index 255 is the last key, so a key string one character short or shifted would be noticed.
  mouse.keys[0x1E] = 1, mouse.keys[255] = 1;
  const std::string text = FormatCaptureLine(mouse);
  EXPECT_EQ(text.rfind("81: mouse = 320 200 -120 17 1 300 190 0 0 0 0 0 0 ", 0), 0u) << text;
  // The searched run of zeros is 13 characters long, so the size is its position plus 13, then the
  // keys and the newline.
  EXPECT_EQ(text.size(), text.find(" 0 0 0 0 0 0 ") + 13 + 256 + 1) << "256 key characters and the newline";
  const CaptureLine m = Parsed(text);
  EXPECT_EQ(m.tick, 81);
  EXPECT_EQ(m.kind, CAPTURE_LINE_MOUSE);
  EXPECT_EQ(m.buttons, 17u);
  EXPECT_EQ(m.pointer[2], -120);
  EXPECT_EQ(m.drag[0][1], 300);
  EXPECT_EQ(std::memcmp(m.keys, mouse.keys, 256), 0);

  CaptureLine cam;
  cam.tick = 82, cam.kind = CAPTURE_LINE_CAM;
  // These values are exact in binary, so six decimals print them without rounding.
  const float view[5] = {64.5f, 40.25f, 12.0f, -1.5f, 0.75f};
  std::memcpy(cam.camera, view, sizeof view);
  EXPECT_EQ(FormatCaptureLine(cam), "82: cam = 64.500000 40.250000 12.000000 -1.500000 0.750000\n");
  const CaptureLine c = Parsed(FormatCaptureLine(cam));
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(c.camera[i], view[i]);

  CaptureLine sel;
  sel.tick = 83, sel.kind = CAPTURE_LINE_SELSCR;
  // The item count comes first, then every item is closed by its own colon, the last one too.
  sel.objects = {{"TankN", 13000, 10240, 512}, {"PowerPlantN", 13568, 10752, 0}};
  EXPECT_EQ(FormatCaptureLine(sel), "83: selscr = 2 : TankN 13000 10240 512 : PowerPlantN 13568 10752 0 :\n");
  const CaptureLine s = Parsed(FormatCaptureLine(sel));
  ASSERT_EQ(s.objects.size(), 2u);
  EXPECT_EQ(s.objects[1].name, "PowerPlantN");
  EXPECT_EQ(s.objects[1].y, 10752);

  // The short forms as the table of written text and what is read.
  struct Case {
    // The numbers a to d follow the order in the text, with 0 where the form has fewer. For "mobj"
    // d is not in the text: it is the expected hasObject, 0 for "null" and 1 for a named object.
    std::string text;
    CaptureLineKind kind;
    int32_t a, b, c, d;
  };
  const Case cases[] = {
      {"7: wmouse = 52 40 1 3\n", CAPTURE_LINE_WMOUSE, 52, 40, 1, 3},
      {"7: mouse2 = 10 20 0\n", CAPTURE_LINE_MOUSE2, 10, 20, 0, 0},
      {"7: msg = 257 67 67 4\n", CAPTURE_LINE_MSG, 257, 67, 67, 4},
      {"7: mobj = null\n", CAPTURE_LINE_MOBJ, 0, 0, 0, 0},
      {"7: mobj = MineN 100 200 3\r\n", CAPTURE_LINE_MOBJ, 100, 200, 3, 1},
      {"7: selscr = 0 :\n", CAPTURE_LINE_SELSCR, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    const CaptureLine l = Parsed(k.text);
    EXPECT_EQ(l.kind, k.kind) << k.text;
    if (k.kind == CAPTURE_LINE_WMOUSE) {
      EXPECT_EQ(std::vector<int32_t>(l.cell, l.cell + 4), std::vector<int32_t>({k.a, k.b, k.c, k.d}));
    }
    if (k.kind == CAPTURE_LINE_MOUSE2) {
      EXPECT_EQ(std::vector<int32_t>(l.pointer, l.pointer + 3), std::vector<int32_t>({k.a, k.b, k.c}));
    }
    if (k.kind == CAPTURE_LINE_MSG) {
      EXPECT_EQ(std::vector<int32_t>(l.message, l.message + 4), std::vector<int32_t>({k.a, k.b, k.c, k.d}));
    }
    if (k.kind == CAPTURE_LINE_MOBJ) {
      EXPECT_EQ(l.hasObject, k.d) << k.text;
      if (l.hasObject) {
        EXPECT_EQ(l.object.name + " " + std::to_string(l.object.x) + " " + std::to_string(l.object.z), "MineN 100 3");
      }
    }
    // For the wmouse, mouse2 and msg forms, writing the parsed line must give back the same text,
    // newline included.
    if (k.kind != CAPTURE_LINE_SELSCR && k.kind != CAPTURE_LINE_MOBJ) {
      EXPECT_EQ(FormatCaptureLine(l), k.text);
    }
  }
}

TEST(CaptureLines, ASelectionListEndsAtItsFirstUnreadableItem) {
  // The second item has "x" for a number. The line is still accepted with its first item, and the
  // readable TankS after the bad one is dropped, because reading does not resume.
  const CaptureLine l = Parsed("90: selscr = 4 : TankN 1 2 3 : RobotN 4 x 6 : TankS 7 8 9 :\n");
  ASSERT_EQ(l.objects.size(), 1u);
  EXPECT_EQ(l.objects[0].name, "TankN");
  // A count larger than the items listed takes the items there are.
  EXPECT_EQ(Parsed("90: selscr = 9 : TankN 1 2 3 :").objects.size(), 1u);
}

TEST(CaptureLines, DamagedLinesAreRefusedWhole) {
  // Three pointer values, the buttons and nine drag values make the 13 numbers before the keys. It
  // must parse before its damaged variants mean anything, and it shows that the final newline is
  // optional.
  const std::string goodMouse = "5: mouse = 1 2 0 0 0 0 0 0 0 0 0 0 0 " + Keys('0');
  ASSERT_EQ(Parsed(goodMouse).kind, CAPTURE_LINE_MOUSE);
  // The explicit length of 19 keeps the zero byte and what follows it; without it the string would
  // end after "1" and merely lack values.
  const std::string nul = std::string("5: msg = 256 1\0 2 3", 19);
  const std::vector<std::string> damaged = {
      "",
      "\n",
      "mouse2 = 1 2 3",                          // no tick
      " 5: mouse2 = 1 2 3",                      // the tick is not at the start
      "-5: mouse2 = 1 2 3",                      // a tick is a decimal number
      "99999999999: mouse2 = 1 2 3",             // past 32 bits
      "5 mouse2 = 1 2 3",                        // no ": "
      "5:mouse2 = 1 2 3",
      "5: joystick = 1 2 3",                     // unknown form
      "5: mouse2 = 1 2",                         // a value missing
      "5: mouse2 = 1 2 3 4",                     // one too many
      "5: mouse2 = 1 2 2147483648",
      "5: wmouse = 1 2 3",
      "5: msg = 256 1 2 256",                    // the parameter is one byte
      "5: msg = -1 1 2 3",
      nul,
      "5: cam = nan 1 2 3 4",
      "5: cam = 1e9 1 2 3 4",                    // fixed notation only
      "5: cam = 100000000.0 1 2 3 4",            // out of any map
      "5: cam = 1 2 3 4",
      "5: mobj = ",
      "5: mobj = TankN 1 2",
      "5: mobj = " + std::string(64, 'A') + " 1 2 3",  // a record name is at most 63 characters
      "5: selscr = -1 :",
      "5: selscr = 1",
      "5: mouse = 1 2 0 32 0 0 0 0 0 0 0 0 0 " + Keys('0'),   // an unknown button bit
      "5: mouse = 1 2 0 0 2 0 0 0 0 0 0 0 0 " + Keys('0'),    // a drag flag is 0 or 1
      "5: mouse = 1 2 0 0 0 0 0 0 0 0 0 0 0 " + Keys('0', 255),
      "5: mouse = 1 2 0 0 0 0 0 0 0 0 0 0 0 " + Keys('0', 255) + "2",
      goodMouse + "0",                                        // 257 key characters
      "5: mouse2 = 1 2 3" + std::string(kCaptureLineMax, ' '),  // longer than a line may be
  };
  for (const std::string& text : damaged) {
    CaptureLine l;
    // The line is filled with a valid-looking tick and kind first, so the checks below can tell
    // that a refusal resets them.
    l.tick = 77;
    l.kind = CAPTURE_LINE_CAM;
    // Passing the data with its size lets the embedded zero byte reach the parser. The message
    // shows only the first 80 characters, as some lines are very long.
    EXPECT_EQ(ParseCaptureLine(text.data(), text.size(), &l), 0) << "[" << text.substr(0, 80) << "]";
    EXPECT_EQ(l.tick, 0) << "a refused line leaves nothing behind";
    EXPECT_EQ(l.kind, CAPTURE_LINE_NONE);
  }
  CaptureLine none;
  // A null pointer is refused even when the given length is not zero.
  EXPECT_EQ(ParseCaptureLine(nullptr, 4, &none), 0);
}

TEST(CaptureLines, QueuesAndFileNames) {
  const struct {
    // A plain pointer, so that null can be a case; it yields an empty list like empty text.
    const char* text;
    std::vector<int32_t> numbers;
  } cases[] = {
      {"3 1 2", {3, 1, 2}},    {"  4\t5\n", {4, 5}}, {"6 x 7", {6}}, {"8y 9", {8}},
      {"", {}},                {nullptr, {}},        {"x 1", {}},    {"12 99999999999 3", {12}},
  };
  // Reading stops for good at the first thing that is not a 32-bit number. Digits before a stray
  // letter still count, so "8y 9" gives 8 and loses the 9, and the oversized number in "12
  // 99999999999 3" leaves just 12.
  for (const auto& c : cases) EXPECT_EQ(ParseCaptureQueue(c.text), c.numbers) << (c.text ? c.text : "(null)");
  // The number is padded with zeros to three digits, and the extension is added after a dot.
  EXPECT_EQ(CaptureFileName(7, "txt"), "CaptureInput_007.txt");
  EXPECT_EQ(CaptureFileName(7, "sav"), "CaptureInput_007.sav");
  EXPECT_EQ(CaptureFileName(255, "avi"), "CaptureInput_255.avi");
}

}  // namespace capture_lines_test
