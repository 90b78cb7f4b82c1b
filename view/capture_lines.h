// The record lines of an input capture ("CaptureInput_NNN.txt"): one text
// line per recorded value, each starting with the game tick and ": ". The
// writer and the reader of the format; the reader takes damaged text (a
// line it cannot read whole is refused).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Longest line the reader takes (longer lines are refused).
constexpr size_t kCaptureLineMax = 8192;
// Longest record name of an object in a line.
constexpr size_t kCaptureNameMax = 63;
// Most objects of one "selscr" line.
constexpr size_t kCaptureMaxListed = 256;

enum CaptureLineKind : int32_t {
  CAPTURE_LINE_NONE = 0,
  CAPTURE_LINE_MOUSE,   // pointer, buttons, drags and key states
  CAPTURE_LINE_CAM,     // the camera's view
  CAPTURE_LINE_WMOUSE,  // the camera's cursor cell
  CAPTURE_LINE_MOBJ,    // the object under the pointer
  CAPTURE_LINE_SELSCR,  // the objects of the band-selection rectangle
  CAPTURE_LINE_MOUSE2,  // the pointer after the interface update
  CAPTURE_LINE_MSG,     // an interface message
};

struct CaptureObjectRef {
  std::string name;  // parameter-record name
  int32_t x = 0, y = 0, z = 0;
};

struct CaptureLine {
  int32_t tick = 0;
  CaptureLineKind kind = CAPTURE_LINE_NONE;
  // mouse and mouse2: x, y and the third value.
  int32_t pointer[3] = {};
  // mouse: button bits (1 left, 2 right, 16 middle); per button (left,
  // middle, right) the drag flag and the press point.
  uint32_t buttons = 0;
  int32_t drag[3][3] = {};
  // mouse: 256 key states, 1 when the key is down.
  uint8_t keys[256] = {};
  // cam: x, y (cells), zoom, direction, view angle.
  float camera[5] = {};
  // wmouse: cell x, y and the two quarter values.
  int32_t cell[4] = {};
  // mobj: whether an object is named, and which.
  int32_t hasObject = 0;
  CaptureObjectRef object;
  // selscr: the listed objects that could be read (the list ends at the
  // first item that does not parse).
  std::vector<CaptureObjectRef> objects;
  // msg: message id, the two data words, the low byte of the parameter.
  int32_t message[4] = {};
};

// One line as written (with its newline).
std::string FormatCaptureLine(const CaptureLine& line);
// Reads one line (with or without its newline). 1 when it starts with a
// decimal tick and ": " and its form is known and complete (a "selscr"
// line is taken up to its first unreadable item); else 0 and *out is reset.
int32_t ParseCaptureLine(const char* text, size_t size, CaptureLine* out);
// A queue of capture numbers: decimal integers separated by white space,
// from the first non-space character up to the first text that is not a
// number.
std::vector<int32_t> ParseCaptureQueue(const char* text);
// "CaptureInput_%03d" with the extension given ("txt", "sav", ...).
std::string CaptureFileName(int32_t number, const char* extension);
