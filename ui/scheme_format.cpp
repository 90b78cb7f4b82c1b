// Binary and text forms of the interface scheme.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ui/byte_reader.h"
#include "ui/scheme.h"

namespace scheme_format_cpp {

// Upper limit for the section count and for the dialog count read from a file, tested before
// either loop runs. Both counts must also fit the bytes that are left.
constexpr uint32_t kMaxSchemeItems = 1u << 20;

// Stores a length byte and then the characters, with no terminator. The byte holds at most 255, so
// a name of 300 characters is stored as its first 255. A zero length also ends the name lists, so
// code that writes such a list must leave out empty names.
void WriteShortName(UiByteWriter& w, const std::string& s) {
  const size_t n = s.size() > 255 ? 255 : s.size();
  w.U8(uint8_t(n));
  w.Bytes(s.data(), n);
}
// Stores a 32-bit length and then the characters, with no terminator; ReadLongString is the
// reverse.
void WriteLongString(UiByteWriter& w, const std::string& s) {
  w.U32(uint32_t(s.size()));
  w.Bytes(s.data(), s.size());
}

// Returns false so that a decoding step can report its reason and leave in one statement. A null
// error drops the reason.
bool Fail(std::string* error, const char* what, size_t at) {
  if (error) {
    char b[160];
    snprintf(b, sizeof(b), "%s at byte %zu", what, at);
    *error = b;
  }
  return false;
}

bool ReadLongString(UiByteReader& r, std::string* s) {
  uint32_t n = 0;
  // The length is compared with the bytes left before the string is sized, so a damaged length of
  // four billion fails here instead of asking for that much memory.
  if (!r.U32(&n) || n > r.Remaining()) return false;
  s->assign(n, '\0');
  if (!r.Bytes(s->data(), n)) return false;
  // A stored text of "ab", a zero byte and "cd" has length 5 and comes back as "ab", while the
  // reader has moved past all five bytes.
  s->resize(strnlen(s->c_str(), n));  // stops at a zero byte
  return true;
}

// The caller has already read the face length n, because it must first test that byte for the end
// mark 255. The fields follow in the order EncodeFontRecord writes them, so the two must change
// together.
bool ReadFontRecord(UiByteReader& r, uint8_t n, SchemeFont* f) {
  f->face.assign(n, '\0');
  return r.Bytes(f->face.data(), n) && r.I16(&f->height) && r.I16(&f->weight) && r.U8(&f->italic) &&
         r.I8(&f->shadowX) && r.I8(&f->shadowY) && r.U32(&f->faceColour) && r.U32(&f->shadowColour);
}

// Text form helpers.
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    // Escapes the two characters that SplitWords treats specially inside quotes: a\b is written as
    // "a\\b" and read back as a\b.
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Splits a line into words; "..." keeps spaces, \" and \\ escape.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  // Words of the previous line are dropped first, so an empty line or a pure comment returns true
  // with no words.
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A '#' starts a comment where a word could begin: abc#1 stays one word, and a '#' inside
    // quotes is kept.
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        // A backslash before any other character is kept as it stands, so "Interface\Menu" reads
        // correctly without doubling.
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          w += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          w += c;
        }
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    // The word is added even when it is empty. SchemeToText writes an empty section line as a pair
    // of quotes, and this brings it back as an empty word.
    words->push_back(w);
  }
  return true;
}

// The whole word must be a number from lo to hi; otherwise the result is false and *v keeps its
// old value.
bool ToInt(const std::string& s, int64_t lo, int64_t hi, int64_t* v) {
  // On an empty word strtoll would stop at the terminator and the word would pass as 0, so it is
  // refused first.
  if (s.empty()) return false;
  char* end = nullptr;
  // Base 0 accepts decimal, hexadecimal after 0x, and octal after a leading zero, so 010 reads as
  // 8. With 64 bits a colour such as 0xFF000000 stays positive and can be compared with hi
  // directly.
  long long x = strtoll(s.c_str(), &end, 0);
  if (*end || x < lo || x > hi) {
    // Colours are written as unsigned hexadecimal words.
    unsigned long long u = strtoull(s.c_str(), &end, 0);
    if (*end || hi != 0xFFFFFFFFll || u > 0xFFFFFFFFull) return false;
    x = (long long)u;
  }
  *v = x;
  return true;
}

// The number must take up the whole word: 1.5x is refused because parsing stops at the x. *v is
// written even when the result is false.
bool ToFloat(const std::string& s, float* v) {
  char* end = nullptr;
  *v = strtof(s.c_str(), &end);
  return !s.empty() && !*end;
}

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof(b), "0x%08X", v);
  return b;
}

// Nine significant digits bring any finite float back to the same value; 0.1f is written as
// 0.100000001.
std::string Num(float f) {
  char b[32];
  snprintf(b, sizeof(b), "%.9g", double(f));
  return b;
}

}  // namespace scheme_format_cpp

using namespace scheme_format_cpp;

// Writes the record without its length byte, which the caller stores in front. The face is cut at
// 254 characters because a length of 255 ends the font list.
void EncodeFontRecord(const SchemeFont& f, std::vector<uint8_t>* out) {
  UiByteWriter w;
  w.Bytes(f.face.data(), f.face.size() > 254 ? 254 : f.face.size());
  w.U16(uint16_t(f.height));
  w.U16(uint16_t(f.weight));
  w.U8(f.italic);
  w.U8(uint8_t(f.shadowX));
  w.U8(uint8_t(f.shadowY));
  w.U32(f.faceColour);
  w.U32(f.shadowColour);
  *out = std::move(w.bytes);
}

// Writes the parts in the order DecodeInterfaceScheme reads them. The file holds no offsets, so a
// change to the order or width of a field must be made in both functions. *out is replaced as a
// whole at the end.
void EncodeInterfaceScheme(const SchemeDesc& d, std::vector<uint8_t>* out) {
  UiByteWriter w;
  w.U16(uint16_t(d.referenceWidth));
  w.U16(uint16_t(d.referenceHeight));
  w.F32(d.scaleX);
  w.F32(d.scaleY);
  w.U32(d.defaultFlags);
  // A zero length byte ends this list and the sound list, so an empty name cannot be stored and is
  // skipped.
  for (const std::string& t : d.textures)
    if (!t.empty()) WriteShortName(w, t);
  w.U8(0);
  for (const std::string& s : d.sounds)
    if (!s.empty()) WriteShortName(w, s);
  w.U8(0);
  for (const SchemeFont& f : d.fonts) {
    std::vector<uint8_t> rec;
    EncodeFontRecord(f, &rec);
    // This length must use the same limit as EncodeFontRecord, or the reader would take characters
    // of the face for the height.
    w.U8(uint8_t(f.face.size() > 254 ? 254 : f.face.size()));
    w.Bytes(rec.data(), rec.size());
  }
  // An empty face is a valid record with length 0, so this list needs 255 as its end mark instead
  // of zero.
  w.U8(255);
  for (const SchemeStyle& s : d.styles) {
    w.U16(s.number);
    w.U32(s.flags);
    w.F32(s.scale);
    w.F32(s.animationSeconds);
    for (const SchemeVariant& v : s.variants) {
      // The number must be 0 or more, because the reader takes a negative one as the end of the
      // variants.
      w.U16(uint16_t(v.number));
      // The count is one byte, so words after the 255th are not stored.
      const size_t n = v.properties.size() > 255 ? 255 : v.properties.size();
      w.U8(uint8_t(n));
      for (size_t i = 0; i < n; ++i) w.U32(v.properties[i]);
      for (const SchemePiece& p : v.pieces) {
        w.U16(uint16_t(p.texture));
        w.U16(uint16_t(p.left));
        w.U16(uint16_t(p.top));
        w.U16(uint16_t(p.right));
        w.U16(uint16_t(p.bottom));
      }
      w.U32(v.frameColour);
      WriteShortName(w, v.effect);
    }
    w.U16(0xFFFF);  // a negative variant number ends the list
  }
  // The end mark takes the place of a style number, so 0xFFFF cannot be used for a style.
  w.U16(0xFFFF);
  w.U32(uint32_t(d.sections.size()));
  for (const SchemeSection& s : d.sections) {
    WriteLongString(w, s.name);
    w.U32(uint32_t(s.lines.size()));
    for (const std::string& l : s.lines) WriteLongString(w, l);
  }
  w.U32(uint32_t(d.dialogs.size()));
  for (const SchemeDialog& g : d.dialogs) {
    for (int32_t v : {g.id, g.style, g.frameOn, g.frameOff, g.shadeOn, g.shadeOff}) w.U32(uint32_t(v));
    // The overrides are sorted by control in a copy, because the description is const. The stable
    // sort keeps overrides of the same control in their given order.
    std::vector<SchemeOverride> o = g.overrides;
    std::stable_sort(o.begin(), o.end(), [](const SchemeOverride& a, const SchemeOverride& b) {
      return a.control < b.control;
    });
    w.U32(uint32_t(o.size()));
    for (const SchemeOverride& x : o)
      for (int32_t v : {x.control, x.style, x.x, x.y}) w.U32(uint32_t(v));
  }
  *out = std::move(w.bytes);
}

// Clears *d first and fills it while reading, so after a failure it holds the parts decoded up to
// that point. Use the result when true is returned.
bool DecodeInterfaceScheme(const uint8_t* data, size_t size, SchemeDesc* d, std::string* error) {
  *d = SchemeDesc{};
  UiByteReader r(data, size);
  if (!r.I16(&d->referenceWidth) || !r.I16(&d->referenceHeight) || !r.F32(&d->scaleX) || !r.F32(&d->scaleY) ||
      !r.U32(&d->defaultFlags))
    return Fail(error, "header cut short", r.Position());
  // Textures and sounds have the same layout, one list after the other, each closed by its own
  // zero byte.
  for (auto* list : {&d->textures, &d->sounds}) {
    for (;;) {
      uint8_t n = 0;
      if (!r.U8(&n)) return Fail(error, "name list cut short", r.Position());
      if (!n) break;
      std::string s(n, '\0');
      if (!r.Bytes(s.data(), n)) return Fail(error, "name cut short", r.Position());
      list->push_back(s);
    }
  }
  for (;;) {
    uint8_t n = 0;
    if (!r.U8(&n)) return Fail(error, "font list cut short", r.Position());
    // The length byte is tested for the end mark before it is used as a face length, which leaves
    // 0 to 254 for real fonts.
    if (n == 255) break;
    SchemeFont f;
    if (!ReadFontRecord(r, n, &f)) return Fail(error, "font record cut short", r.Position());
    d->fonts.push_back(f);
  }
  for (;;) {
    uint16_t number = 0;
    if (!r.U16(&number)) return Fail(error, "frame style list cut short", r.Position());
    if (number == 0xFFFF) break;
    SchemeStyle s;
    s.number = number;
    if (!r.U32(&s.flags) || !r.F32(&s.scale) || !r.F32(&s.animationSeconds))
      return Fail(error, "frame style cut short", r.Position());
    for (;;) {
      SchemeVariant v;
      if (!r.I16(&v.number)) return Fail(error, "variant list cut short", r.Position());
      // Any negative number ends the variants, not just the 0xFFFF that the encoder writes.
      if (v.number < 0) break;
      uint8_t n = 0;
      if (!r.U8(&n)) return Fail(error, "variant cut short", r.Position());
      // The count comes from one byte, so at most 255 words are set aside before the reads are
      // checked.
      v.properties.resize(n);
      for (uint32_t& p : v.properties)
        if (!r.U32(&p)) return Fail(error, "property list cut short", r.Position());
      for (SchemePiece& p : v.pieces)
        if (!r.I16(&p.texture) || !r.I16(&p.left) || !r.I16(&p.top) || !r.I16(&p.right) || !r.I16(&p.bottom))
          return Fail(error, "piece cut short", r.Position());
      uint8_t en = 0;
      if (!r.U32(&v.frameColour) || !r.U8(&en)) return Fail(error, "variant cut short", r.Position());
      v.effect.assign(en, '\0');
      if (!r.Bytes(v.effect.data(), en)) return Fail(error, "effect name cut short", r.Position());
      s.variants.push_back(std::move(v));
    }
    d->styles.push_back(std::move(s));
  }
  uint32_t count = 0;
  // A section takes at least 8 bytes, 4 for the name length and 4 for the line count. With 100
  // bytes left, a count above 12 cannot be true and is refused before the loop.
  if (!r.U32(&count) || count > kMaxSchemeItems || count > r.Remaining() / 8)
    return Fail(error, "bad section count", r.Position());
  for (uint32_t i = 0; i < count; ++i) {
    SchemeSection s;
    uint32_t lines = 0;
    // Each line takes at least its 4-byte length, so with 40 bytes left more than 10 lines are
    // refused. This must come before the resize below, which trusts the count.
    if (!ReadLongString(r, &s.name) || !r.U32(&lines) || lines > r.Remaining() / 4)
      return Fail(error, "section cut short", r.Position());
    s.lines.resize(lines);
    for (std::string& l : s.lines)
      if (!ReadLongString(r, &l)) return Fail(error, "section line cut short", r.Position());
    d->sections.push_back(std::move(s));
  }
  // The smallest dialog is 28 bytes: six 32-bit values and the override count.
  if (!r.U32(&count) || count > kMaxSchemeItems || count > r.Remaining() / 28)
    return Fail(error, "bad dialog count", r.Position());
  for (uint32_t i = 0; i < count; ++i) {
    SchemeDialog g;
    uint32_t m = 0;
    // An override is four 32-bit values, 16 bytes, which bounds the count before the overrides are
    // sized.
    if (!r.I32(&g.id) || !r.I32(&g.style) || !r.I32(&g.frameOn) || !r.I32(&g.frameOff) || !r.I32(&g.shadeOn) ||
        !r.I32(&g.shadeOff) || !r.U32(&m) || m > r.Remaining() / 16)
      return Fail(error, "dialog record cut short", r.Position());
    g.overrides.resize(m);
    for (SchemeOverride& o : g.overrides)
      if (!r.I32(&o.control) || !r.I32(&o.style) || !r.I32(&o.x) || !r.I32(&o.y))
        return Fail(error, "override cut short", r.Position());
    d->dialogs.push_back(std::move(g));
  }
  return true;
}

// Writes each parent before its children, because ParseSchemeText attaches a variant, line or
// override to the latest style, section or dialog. The indentation is for the reader of the text
// and carries no meaning.
std::string SchemeToText(const SchemeDesc& d) {
  std::ostringstream o;
  o << "reference " << d.referenceWidth << " " << d.referenceHeight << "\n";
  o << "scale " << Num(d.scaleX) << " " << Num(d.scaleY) << "\n";
  o << "defaultflags " << Hex(d.defaultFlags) << "\n";
  for (const std::string& t : d.textures) o << "texture " << Quote(t) << "\n";
  for (const std::string& s : d.sounds) o << "sound " << Quote(s) << "\n";
  // The int casts make the 8-bit fields print as numbers; a stream would print them as characters.
  for (const SchemeFont& f : d.fonts)
    o << "font " << Quote(f.face) << " " << f.height << " " << f.weight << " " << int(f.italic) << " "
      << int(f.shadowX) << " " << int(f.shadowY) << " " << Hex(f.faceColour) << " " << Hex(f.shadowColour) << "\n";
  for (const SchemeStyle& s : d.styles) {
    o << "style " << s.number << " " << Hex(s.flags) << " " << Num(s.scale) << " " << Num(s.animationSeconds)
      << "\n";
    for (const SchemeVariant& v : s.variants) {
      o << "  variant " << v.number << "\n";
      if (!v.properties.empty()) {
        o << "    props";
        for (uint32_t p : v.properties) o << " " << Hex(p);
        o << "\n";
      }
      for (int i = 0; i < 9; ++i) {
        const SchemePiece& p = v.pieces[i];
        // An unused piece is left out, since the parser starts every piece with texture -1 and a
        // zero rectangle. The index is written with each piece, so gaps do not shift the others.
        if (p.texture < 0 && !p.left && !p.top && !p.right && !p.bottom) continue;
        o << "    piece " << i << " " << p.texture << " " << p.left << " " << p.top << " " << p.right << " "
          << p.bottom << "\n";
      }
      // 0xFFFFFFFF is the value a new variant starts with, so it need not be written.
      if (v.frameColour != 0xFFFFFFFF) o << "    colour " << Hex(v.frameColour) << "\n";
      if (!v.effect.empty()) o << "    effect " << Quote(v.effect) << "\n";
    }
  }
  for (const SchemeSection& s : d.sections) {
    o << "section " << Quote(s.name) << "\n";
    for (const std::string& l : s.lines) o << "  line " << Quote(l) << "\n";
  }
  for (const SchemeDialog& g : d.dialogs) {
    o << "dialog " << g.id << " " << g.style << " " << g.frameOn << " " << g.frameOff << " " << g.shadeOn << " "
      << g.shadeOff << "\n";
    for (const SchemeOverride& x : g.overrides)
      o << "  override " << x.control << " " << x.style << " " << x.x << " " << x.y << "\n";
  }
  return o.str();
}

// Reads one item a line, with the first word choosing the item. *d is cleared first, and on
// failure it keeps the items of the earlier lines; the error names the line, counted from 1.
bool ParseSchemeText(const std::string& text, SchemeDesc* d, std::string* error) {
  *d = SchemeDesc{};
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> w;
  int lineNo = 0;
  auto fail = [&](const char* what) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!SplitWords(line, &w)) return fail("unclosed quote");
    if (w.empty()) continue;
    const std::string& k = w[0];
    // Shared by the number checks below; the longest item that uses it has six values.
    int64_t v[8] = {};
    // Demands exactly n values after the keyword, all within the same limits, and leaves them in
    // v. Items whose values have different limits call ToInt for each value instead.
    auto ints = [&](size_t n, int64_t lo, int64_t hi) {
      if (w.size() != n + 1) return false;
      for (size_t i = 0; i < n; ++i)
        if (!ToInt(w[i + 1], lo, hi, &v[i])) return false;
      return true;
    };
    // Looked up again for every line, because adding a style or variant can move the vector's
    // elements and leave an older pointer dangling.
    SchemeStyle* style = d->styles.empty() ? nullptr : &d->styles.back();
    SchemeVariant* variant = style && !style->variants.empty() ? &style->variants.back() : nullptr;
    if (k == "reference") {
      if (!ints(2, 1, 32767)) return fail("reference: two sizes");
      d->referenceWidth = int16_t(v[0]);
      d->referenceHeight = int16_t(v[1]);
    } else if (k == "scale") {
      if (w.size() != 3 || !ToFloat(w[1], &d->scaleX) || !ToFloat(w[2], &d->scaleY)) return fail("scale: two numbers");
    } else if (k == "defaultflags") {
      if (!ints(1, 0, 0xFFFFFFFFll)) return fail("defaultflags: one word");
      d->defaultFlags = uint32_t(v[0]);
    } else if (k == "texture" || k == "sound") {
      // The limits come from the binary form: the length is one byte, and zero ends the list.
      if (w.size() != 2 || w[1].empty() || w[1].size() > 255) return fail("a name of 1 to 255 characters");
      (k == "texture" ? d->textures : d->sounds).push_back(w[1]);
    } else if (k == "font") {
      SchemeFont f;
      // Nine words are the keyword, the face and seven numbers. A face may be empty but stops at
      // 254 characters, since 255 is the list's end mark.
      if (w.size() != 9 || w[1].size() > 254) return fail("font: face height weight italic sx sy face shadow");
      f.face = w[1];
      int64_t x[7];
      // Each limit matches the width of its field, so the casts below lose nothing.
      const int64_t lo[7] = {-32768, -32768, 0, -128, -128, 0, 0};
      const int64_t hi[7] = {32767, 32767, 255, 127, 127, 0xFFFFFFFFll, 0xFFFFFFFFll};
      for (int i = 0; i < 7; ++i)
        if (!ToInt(w[size_t(i) + 2], lo[i], hi[i], &x[i])) return fail("font: bad number");
      f.height = int16_t(x[0]);
      f.weight = int16_t(x[1]);
      f.italic = uint8_t(x[2]);
      f.shadowX = int8_t(x[3]);
      f.shadowY = int8_t(x[4]);
      f.faceColour = uint32_t(x[5]);
      f.shadowColour = uint32_t(x[6]);
      d->fonts.push_back(f);
    } else if (k == "style") {
      SchemeStyle s;
      // The number stops at 0xFFFE because 0xFFFF ends the style list in the binary form.
      if (w.size() != 5 || !ToInt(w[1], 0, 0xFFFE, &v[0]) || !ToInt(w[2], 0, 0xFFFFFFFFll, &v[1]) ||
          !ToFloat(w[3], &s.scale) || !ToFloat(w[4], &s.animationSeconds))
        return fail("style: number flags scale seconds");
      s.number = uint16_t(v[0]);
      s.flags = uint32_t(v[1]);
      d->styles.push_back(std::move(s));
    } else if (k == "variant") {
      if (!style) return fail("variant outside a style");
      // Negative numbers are refused because they end the variant list in the binary form.
      if (!ints(1, 0, 32767)) return fail("variant: a number 0 to 32767");
      SchemeVariant nv;
      nv.number = int16_t(v[0]);
      style->variants.push_back(nv);
    } else if (k == "props" || k == "piece" || k == "colour" || k == "effect") {
      // A new style line has no variant yet, so an item placed directly after it fails here
      // instead of reaching the previous style's variant.
      if (!variant) return fail("variant item outside a variant");
      if (k == "props") {
        // The keyword is counted too, so 256 words mean 255 values, the most the count byte can
        // hold.
        if (w.size() < 2 || w.size() > 256) return fail("props: 1 to 255 words");
        // A second props line replaces the first one instead of adding to it.
        variant->properties.clear();
        for (size_t i = 1; i < w.size(); ++i) {
          int64_t x;
          // Signed and unsigned spellings are both accepted: -1 and 0xFFFFFFFF store the same
          // word.
          if (!ToInt(w[i], -0x80000000ll, 0xFFFFFFFFll, &x)) return fail("props: bad word");
          variant->properties.push_back(uint32_t(x));
        }
      } else if (k == "piece") {
        // The common limits are those of a 16-bit value. The first value is then held to 0 to 8,
        // because it indexes the nine pieces.
        if (!ints(6, -32768, 32767) || v[0] < 0 || v[0] > 8) return fail("piece: index texture left top right bottom");
        variant->pieces[v[0]] = SchemePiece{int16_t(v[1]), int16_t(v[2]), int16_t(v[3]), int16_t(v[4]), int16_t(v[5])};
      } else if (k == "colour") {
        if (!ints(1, 0, 0xFFFFFFFFll)) return fail("colour: one word");
        variant->frameColour = uint32_t(v[0]);
      } else {
        if (w.size() != 2 || w[1].size() > 255) return fail("effect: one name");
        variant->effect = w[1];
      }
    } else if (k == "section") {
      if (w.size() != 2) return fail("section: one name");
      d->sections.push_back(SchemeSection{w[1], {}});
    } else if (k == "line") {
      if (d->sections.empty() || w.size() != 2) return fail("line: one quoted text inside a section");
      d->sections.back().lines.push_back(w[1]);
    } else if (k == "dialog") {
      // The limits are those of a signed 32-bit value, so -1 can be given for any of the six.
      if (!ints(6, -0x80000000ll, 0x7FFFFFFF)) return fail("dialog: id style frameon frameoff shadeon shadeoff");
      d->dialogs.push_back(SchemeDialog{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), int32_t(v[4]),
                                        int32_t(v[5]), {}});
    } else if (k == "override") {
      if (d->dialogs.empty() || !ints(4, -0x80000000ll, 0x7FFFFFFF)) return fail("override: control style x y");
      d->dialogs.back().overrides.push_back(
          SchemeOverride{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])});
    } else {
      // A misspelt keyword fails the whole text instead of being skipped.
      return fail("unknown item");
    }
  }
  return true;
}
