/*
 * Converts between CaptureLine values and text lines of the form "tick: name = values".
 * ParseCaptureLine reads the tick and lets Body choose the record form by its prefix; from there
 * the Reader methods advance one shared cursor, chained with && so that the first failure stops
 * the line. FormatCaptureLine goes the other way, switching on the kind and writing the form that
 * Body recognises. A change to one record's text therefore has to be made on both sides.
 */
#include "view/capture_lines.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capture_lines_cpp {

// A cursor over one line of text (NUL-terminated copy).
struct Reader {
  const char* p;

  void Blanks() {
    while (*p == ' ' || *p == '\t') ++p;
  }
  // On a mismatch only the leading blanks have been consumed, so Body can try one prefix after
  // another on the same cursor. Blanks inside the text must match exactly: "cam =" does not accept
  // "cam=".
  bool Literal(const char* text) {
    Blanks();
    const size_t n = std::strlen(text);
    if (std::strncmp(p, text, n) != 0) return false;
    p += n;
    return true;
  }
  // Writes *out and moves past the number only on success; a failed call has skipped no more than
  // blanks.
  bool Int(int32_t* out) {
    Blanks();
    const char* s = p;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
      v = v * 10 + (*s++ - '0');
      // The limit is one above INT32_MAX so that 2147483648 survives until the sign is applied and
      // "-2147483648" can be read. Testing after each digit also keeps v far from int64_t
      // overflow, however long the digits run.
      if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *out = int32_t(v);
    p = s;
    return true;
  }
  bool Float(float* out) {
    Blanks();
    // Fixed notation only: sign, digits, one point.
    const char* s = p;
    if (*s == '-' || *s == '+') ++s;
    const char* digits = s;
    while ((*s >= '0' && *s <= '9') || *s == '.') ++s;
    // The length counts the sign too. At most 48 characters plus the terminator fit the 64-byte
    // buffer.
    if (s == digits || s - p > 48) return false;
    char buffer[64];
    std::memcpy(buffer, p, size_t(s - p));
    buffer[s - p] = 0;
    char* end = nullptr;
    const double v = std::strtod(buffer, &end);
    // strtod has to use up the whole text: "1.2.3" stops after "1.2" and "." converts nothing, so
    // both are refused.
    if (end != buffer + (s - p) || !std::isfinite(v) || std::fabs(v) > 1.0e7) return false;
    *out = float(v);
    p = s;
    return true;
  }
  // A word of visible characters (a record name).
  bool Word(std::string* out) {
    Blanks();
    const char* s = p;
    while (*s > ' ' && *s != ':' && static_cast<unsigned char>(*s) < 127) ++s;
    // An empty word fails, as does one longer than kCaptureNameMax; the cursor then stays at the
    // word's start.
    if (s == p || size_t(s - p) > kCaptureNameMax) return false;
    out->assign(p, size_t(s - p));
    p = s;
    return true;
  }
  bool End() {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return *p == 0;
  }
};

bool Object(Reader* r, CaptureObjectRef* o) {
  return r->Word(&o->name) && r->Int(&o->x) && r->Int(&o->y) && r->Int(&o->z);
}

// Fields filled before a failure stay in *l, so the caller must discard the line when this returns
// false.
bool Mouse(Reader* r, CaptureLine* l) {
  int32_t buttons = 0;
  if (!r->Int(&l->pointer[0]) || !r->Int(&l->pointer[1]) || !r->Int(&l->pointer[2]) || !r->Int(&buttons)) return false;
  // 0x13 is 1 + 2 + 16, the known button bits: 19 passes, while 4 leaves a bit outside the mask
  // and is refused.
  if (buttons < 0 || (buttons & ~0x13) != 0) return false;
  l->buttons = uint32_t(buttons);
  for (auto& d : l->drag) {
    if (!r->Int(&d[0]) || !r->Int(&d[1]) || !r->Int(&d[2]) || (d[0] != 0 && d[0] != 1)) return false;
  }
  r->Blanks();
  for (uint8_t& k : l->keys) {
    // The key digits stand side by side, so they are taken one character at a time. A line that
    // ends early meets its NUL here, which is neither digit, and the loop stops before reading
    // past it.
    if (*r->p != '0' && *r->p != '1') return false;
    k = uint8_t(*r->p++ == '1');
  }
  return r->End();
}

// The stated count is only an upper bound. "3 : a 1 2 3 : b 4" gives one object and still
// succeeds, because the second item breaks the loop and End is not asked for.
bool Selection(Reader* r, CaptureLine* l) {
  int32_t count = 0;
  if (!r->Int(&count) || count < 0 || !r->Literal(":")) return false;
  // Items end at the next ':'; the first that does not read ends the list.
  for (int32_t i = 0; i < count && l->objects.size() < kCaptureMaxListed; ++i) {
    CaptureObjectRef o;
    if (!Object(r, &o) || !r->Literal(":")) break;
    l->objects.push_back(o);
  }
  return true;
}

// Each prefix includes its " =", so "mouse =" cannot match a "mouse2 =" line and the order of the
// tests does not matter.
bool Body(Reader* r, CaptureLine* l) {
  if (r->Literal("mouse2 =")) {
    l->kind = CAPTURE_LINE_MOUSE2;
    return r->Int(&l->pointer[0]) && r->Int(&l->pointer[1]) && r->Int(&l->pointer[2]) && r->End();
  }
  if (r->Literal("mouse =")) {
    l->kind = CAPTURE_LINE_MOUSE;
    return Mouse(r, l);
  }
  if (r->Literal("cam =")) {
    l->kind = CAPTURE_LINE_CAM;
    for (float& v : l->camera)
      if (!r->Float(&v)) return false;
    return r->End();
  }
  if (r->Literal("wmouse =")) {
    l->kind = CAPTURE_LINE_WMOUSE;
    for (int32_t& v : l->cell)
      if (!r->Int(&v)) return false;
    return r->End();
  }
  if (r->Literal("mobj =")) {
    l->kind = CAPTURE_LINE_MOBJ;
    // An object may itself be named "null": for "null 1 2 3" the literal matches but End fails, so
    // the cursor goes back and the text is read as an object.
    Reader keep = *r;
    if (r->Literal("null") && r->End()) return true;
    *r = keep;
    l->hasObject = 1;
    return Object(r, &l->object) && r->End();
  }
  if (r->Literal("selscr =")) {
    l->kind = CAPTURE_LINE_SELSCR;
    return Selection(r, l);
  }
  if (r->Literal("msg =")) {
    l->kind = CAPTURE_LINE_MSG;
    for (int32_t& v : l->message)
      if (!r->Int(&v)) return false;
    // The id and the last value have limits; the two words between them may be negative.
    return l->message[0] >= 0 && l->message[3] >= 0 && l->message[3] <= 255 && r->End();
  }
  return false;
}

}  // namespace capture_lines_cpp

using namespace capture_lines_cpp;

std::string FormatCaptureLine(const CaptureLine& l) {
  char buffer[512];
  std::string s;
  std::snprintf(buffer, sizeof buffer, "%d: ", l.tick);
  s = buffer;
  switch (l.kind) {
    case CAPTURE_LINE_MOUSE: {
      std::snprintf(buffer, sizeof buffer, "mouse = %d %d %d %u", l.pointer[0], l.pointer[1], l.pointer[2], l.buttons);
      s += buffer;
      for (const auto& d : l.drag) {
        std::snprintf(buffer, sizeof buffer, " %d %d %d", d[0], d[1], d[2]);
        s += buffer;
      }
      s += ' ';
      for (uint8_t k : l.keys) s += k ? '1' : '0';
      break;
    }
    case CAPTURE_LINE_CAM:
      // %f never writes an exponent, which Float would refuse, but digits past the sixth decimal
      // are lost.
      std::snprintf(buffer, sizeof buffer, "cam = %f %f %f %f %f", double(l.camera[0]), double(l.camera[1]),
                    double(l.camera[2]), double(l.camera[3]), double(l.camera[4]));
      s += buffer;
      break;
    case CAPTURE_LINE_WMOUSE:
      std::snprintf(buffer, sizeof buffer, "wmouse = %d %d %d %d", l.cell[0], l.cell[1], l.cell[2], l.cell[3]);
      s += buffer;
      break;
    case CAPTURE_LINE_MOBJ:
      if (l.hasObject) {
        std::snprintf(buffer, sizeof buffer, "mobj = %s %d %d %d", l.object.name.c_str(), l.object.x, l.object.y,
                      l.object.z);
        s += buffer;
      } else {
        s += "mobj = null";
      }
      break;
    case CAPTURE_LINE_SELSCR:
      // Writes the number of objects held, not the count once read, so a list that was cut short
      // is written back consistently. Each item ends in " :" because Selection requires it.
      std::snprintf(buffer, sizeof buffer, "selscr = %d :", int32_t(l.objects.size()));
      s += buffer;
      for (const CaptureObjectRef& o : l.objects) {
        std::snprintf(buffer, sizeof buffer, " %s %d %d %d :", o.name.c_str(), o.x, o.y, o.z);
        s += buffer;
      }
      break;
    case CAPTURE_LINE_MOUSE2:
      std::snprintf(buffer, sizeof buffer, "mouse2 = %d %d %d", l.pointer[0], l.pointer[1], l.pointer[2]);
      s += buffer;
      break;
    case CAPTURE_LINE_MSG:
      std::snprintf(buffer, sizeof buffer, "msg = %d %d %d %d", l.message[0], l.message[1], l.message[2],
                    l.message[3]);
      s += buffer;
      break;
    // Leaves just the tick and ": ", a line that ParseCaptureLine refuses.
    case CAPTURE_LINE_NONE:
      break;
  }
  s += '\n';
  return s;
}

int32_t ParseCaptureLine(const char* text, size_t size, CaptureLine* out) {
  *out = CaptureLine{};
  if (!text || size == 0 || size > kCaptureLineMax) return 0;
  std::string copy(text, size);
  // An embedded NUL would end the cursor's text early and hide whatever follows it, so such a line
  // is refused.
  if (copy.find('\0') != std::string::npos) return 0;
  Reader r{copy.c_str()};
  // The tick: decimal digits right at the start.
  if (*r.p < '0' || *r.p > '9') return 0;
  // Filled apart from *out, so the caller never sees the fields of a line that fails halfway.
  CaptureLine line;
  // The colon must touch the tick and a space must follow: "12: " is taken, "12 : " is not.
  if (!r.Int(&line.tick) || *r.p != ':' || r.p[1] != ' ') return 0;
  r.p += 2;
  if (!Body(&r, &line)) return 0;
  *out = std::move(line);
  return 1;
}

std::vector<int32_t> ParseCaptureQueue(const char* text) {
  std::vector<int32_t> numbers;
  if (!text) return numbers;
  Reader r{text};
  while (*r.p && numbers.size() < 4096) {
    while (*r.p == ' ' || *r.p == '\t' || *r.p == '\r' || *r.p == '\n') ++r.p;
    int32_t n = 0;
    // Also the way out after trailing white space, where the cursor stands on the NUL and no digit
    // follows.
    if (!r.Int(&n)) break;
    // "12x" ends the list after 12.
    numbers.push_back(n);
    if (*r.p && *r.p != ' ' && *r.p != '\t' && *r.p != '\r' && *r.p != '\n') break;
  }
  return numbers;
}

std::string CaptureFileName(int32_t number, const char* extension) {
  char buffer[64];
  // Three digits are a minimum: 7 gives "007" and 1234 stays "1234". A null extension leaves the
  // name ending in its dot.
  std::snprintf(buffer, sizeof buffer, "CaptureInput_%03d.%s", number, extension ? extension : "");
  return buffer;
}
