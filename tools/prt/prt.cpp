// prt: writes ".prt" particle effect templates from a readable description
// and dumps a template back as one.
//
//   prt write <in.txt> <out.prt> [--compressed]
//   prt dump <in.prt> [out.txt]
//
// Reports go to stderr. The description format is in docs/particles.md.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_fields.h"
#include "engine/Misc/error.h"
#include "engine/Misc/stream.h"
#include "tools/tool_cli.h"

namespace {

// Text and binary meet in a c_PARTICLE_EFFECT: write runs ReadText, Build and the effect's own
// Write, while dump runs ReadEffect and Dump. Both directions share one list of fields per block:
// VisitEffect and the VisitParticle functions take either a Dumper, which prints a field, or a
// Parser, which looks it up by key and fills it. The two structs must therefore keep matching
// member signatures. Build gathers a block's lines as keys first, extra lines excepted, and runs
// the visit only at "end". Finish then rejects keys the visit never asked for.
const char kUsage[] =
    "usage: prt write <in.txt> <out.prt> [--compressed]\n"
    "       prt dump <in.prt> [out.txt]\n"
    "write: builds a particle effect template from its readable description;\n"
    "       --compressed adds the written-file header and compresses the body.\n"
    "dump:  prints a template as a description that writes the same bytes.\n";

// ---- text out --------------------------------------------------------------

std::string Quote(const CString& s) {
  std::string out = "\"";
  for (int i = 0; i < s.GetLength(); ++i) {
    // The unsigned type matters: a signed char of 0xE9 would be negative and %02x would print it
    // as ffffffe9, more digits than Tokenise takes.
    auto c = static_cast<unsigned char>(s.c_str()[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Gives a text that ParseFloat turns back into the same bits. Nine significant digits are enough
// to identify any finite 32-bit float. Infinities and NaNs go out as their raw pattern, such as
// bits:7f800000 for positive infinity, because a printed "nan" would lose the payload.
std::string FloatText(float v) {
  char buf[32];
  if (!std::isfinite(v)) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    snprintf(buf, sizeof buf, "bits:%08x", bits);
  } else {
    snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  }
  return buf;
}

// Compares bits, not values: -0.0f equals 0.0f but has its sign bit set, so it counts as non-zero
// here and is printed instead of being dropped as a default.
bool IsZero(float v) {
  uint32_t bits;
  memcpy(&bits, &v, 4);
  return bits == 0;
}

// The printing visitor. Fields at their default are left out, which works because Parser leaves a
// field alone when its key is absent. Changing what is skipped here is only sound if a newly
// constructed object holds that same value.
struct Dumper {
  std::string out;
  void Line(const std::string& s) { out += "  " + s + "\n"; }
  void Int(const char* k, int32_t& v) {
    if (v) Line(std::string(k) + " " + std::to_string(v));
  }
  void Float(const char* k, float& v) {
    if (!IsZero(v)) Line(std::string(k) + " " + FloatText(v));
  }
  void Str(const char* k, CString& v) {
    if (!v.IsEmpty()) Line(std::string(k) + " " + Quote(v));
  }
  // Prints all n values as soon as one is non-zero, since Parser::Ints insists on exactly n. With
  // 0 0 3 the zeros are written too; with 0 0 0 the line is dropped.
  void Ints(const char* k, int32_t* p, int n) {
    bool any = false;
    std::string s = k;
    for (int i = 0; i < n; ++i) {
      any |= p[i] != 0;
      s += " ";
      s += std::to_string(p[i]);
    }
    if (any) Line(s);
  }
  // Same all-or-nothing rule as Ints, but with the bit test, so an array holding just one -0.0f is
  // still printed.
  void Floats(const char* k, float* p, int n) {
    bool any = false;
    std::string s = k;
    for (int i = 0; i < n; ++i) {
      any |= !IsZero(p[i]);
      s += ' ';
      s += FloatText(p[i]);
    }
    if (any) Line(s);
  }
  // Writes one line per table that differs from the default, with its index in the key because
  // skipped tables leave gaps. Table 2 with values 1 and 0.5, no growth and a step of 0.05 comes
  // out as the key, then "2 : 1 0.5".
  void Tables(const char* k, c_PARTICLE_TABLE* t, int n) {
    for (int j = 0; j < n; ++j) {
      // A NaN step compares unequal to 0.05f, so such a table is not skipped even when it has no
      // values.
      if (t[j].Values.empty() && t[j].Growth == 0 && t[j].TableStep == 0.05f) continue;
      std::string s = std::string(k) + " " + std::to_string(j);
      if (t[j].Growth) {
        s += " growth ";
        s += std::to_string(t[j].Growth);
      }
      if (t[j].TableStep != 0.05f || !std::isfinite(t[j].TableStep)) {
        s += " step ";
        s += FloatText(t[j].TableStep);
      }
      // The colon is written even when no values follow, because Parser::Indexed needs it to know
      // where the options end.
      s += " :";
      for (float v : t[j].Values) {
        s += " ";
        s += FloatText(v);
      }
      Line(s);
    }
  }
  // Same layout as Tables, with param and name as the options. A curve without keys is still
  // written if its growth, param or name is set.
  void Curves(const char* k, c_PARTICLE_CURVE* c, int n) {
    for (int j = 0; j < n; ++j) {
      if (c[j].Keys.empty() && c[j].Growth == 0 && IsZero(c[j].CurveParam) && c[j].CurveName.IsEmpty()) continue;
      std::string s = std::string(k) + " " + std::to_string(j);
      if (c[j].Growth) {
        s += " growth ";
        s += std::to_string(c[j].Growth);
      }
      if (!IsZero(c[j].CurveParam)) {
        s += " param ";
        s += FloatText(c[j].CurveParam);
      }
      if (!c[j].CurveName.IsEmpty()) {
        s += " name ";
        s += Quote(c[j].CurveName);
      }
      s += " :";
      // Each key is flattened to five values in the order Parser::Curves reads them back: Time,
      // Value, A, B, Flag. Two keys give ten values after the colon.
      for (const ParticleCurveKey& key : c[j].Keys)
        for (const std::string& t : {FloatText(key.Time), FloatText(key.Value), FloatText(key.A), FloatText(key.B),
                                     std::to_string(key.Flag)}) {
          s += ' ';
          s += t;
        }
      Line(s);
    }
  }
  // The growth number gets a line of its own, ahead of the test for an empty list, so it survives
  // when there are no names.
  void Names(const char* k, std::vector<CString>& names, int32_t& growth) {
    if (growth) Line(std::string(k) + "_growth " + std::to_string(growth));
    if (names.empty()) return;
    std::string s = k;
    for (const CString& n : names) {
      s += " ";
      s += Quote(n);
    }
    Line(s);
  }
};

// ---- text in ---------------------------------------------------------------

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits one line into tokens, returning false with a message on a malformed string. Blank and
// comment-only lines give no tokens and succeed.
bool Tokenise(const std::string& line, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // A backslash as the very last character fails this test and is kept as text; the string
        // is then reported as unterminated.
        if (d == '\\' && i < line.size()) {
          char e = line[i++];
          if (e == 'x') {
            // Exactly two hex digits: never the closing quote, never a
            // character read as 0.
            if (i + 2 > line.size() || !isxdigit(static_cast<unsigned char>(line[i])) ||
                !isxdigit(static_cast<unsigned char>(line[i + 1])))
              return *error = "\\x needs two hex digits", false;
            t.text += static_cast<char>(strtol(line.substr(i, 2).c_str(), nullptr, 16));
            i += 2;
          } else {
            // Any character other than x stands for itself after a backslash. That covers \" and
            // \\, and also means \n yields the letter n, not a newline.
            t.text += e;
          }
        } else {
          t.text += d;
        }
      }
      if (!closed) return *error = "unterminated string", false;
      out->push_back(t);
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      out->push_back({line.substr(i, j - i), false});
      i = j;
    }
  }
  return true;
}

// One key line of a block. Parser::Find sets used, and Finish reports entries where it is still
// false.
struct Entry {
  std::vector<Token> args;
  int line = 0;
  bool used = false;
};

// The reading visitor, holding the keys of one block. Build replaces it with a fresh one after
// each block, so keys and used marks never carry over.
struct Parser {
  std::map<std::string, Entry> keys;
  std::string error;
  int errorLine = 0;

  // Only the first failure is kept. Visits run on after an error, so later calls must not replace
  // the message and line that explain it.
  void Fail(const std::string& what, int line) {
    if (error.empty()) error = what, errorLine = line;
  }
  // Looking a key up is what marks it as known, even if its value then fails to parse. A null
  // result means the key was not given, and callers leave the field untouched.
  Entry* Find(const std::string& k) {
    auto it = keys.find(k);
    if (it == keys.end()) return nullptr;
    it->second.used = true;
    return &it->second;
  }
  bool ParseInt(const Token& t, int32_t* v, int line) {
    char* end = nullptr;
    // Base 0 accepts 0x10 as 16 and also reads a leading zero as octal, so 010 is 8. Numbers too
    // large for long long saturate and are caught by the range test.
    long long x = strtoll(t.text.c_str(), &end, 0);
    // The range spans both signed and unsigned 32-bit values, so a flag word can be written either
    // way: 4294967295 and -1 both store the same bits.
    if (t.quoted || t.text.empty() || *end || x < INT32_MIN || x > UINT32_MAX) {
      Fail("not an integer: " + t.text, line);
      return false;
    }
    *v = static_cast<int32_t>(static_cast<uint32_t>(x));
    return true;
  }
  // Reads both forms that FloatText writes: a decimal number, or "bits:" and a hexadecimal pattern
  // copied unchanged into the float.
  bool ParseFloat(const Token& t, float* v, int line) {
    if (!t.quoted && t.text.rfind("bits:", 0) == 0) {
      const char* hex = t.text.c_str() + 5;
      char* end = nullptr;
      const unsigned long long bits = strtoull(hex, &end, 16);
      // strtoull would skip leading spaces and accept a sign, so the first character must be a hex
      // digit itself. Patterns wider than 32 bits are refused.
      if (!*hex || *end || !isxdigit(static_cast<unsigned char>(*hex)) || bits > UINT32_MAX) {
        Fail("not a bit pattern: " + t.text, line);
        return false;
      }
      const uint32_t word = static_cast<uint32_t>(bits);
      memcpy(v, &word, 4);
      return true;
    }
    char* end = nullptr;
    *v = strtof(t.text.c_str(), &end);
    if (t.quoted || t.text.empty() || *end) {
      Fail("not a number: " + t.text, line);
      return false;
    }
    return true;
  }
  void Int(const char* k, int32_t& v) {
    if (Entry* e = Find(k)) {
      if (e->args.size() != 1) return Fail(std::string(k) + ": one value expected", e->line);
      ParseInt(e->args[0], &v, e->line);
    }
  }
  void Float(const char* k, float& v) {
    if (Entry* e = Find(k)) {
      if (e->args.size() != 1) return Fail(std::string(k) + ": one value expected", e->line);
      ParseFloat(e->args[0], &v, e->line);
    }
  }
  void Str(const char* k, CString& v) {
    if (Entry* e = Find(k)) {
      if (e->args.size() != 1 || !e->args[0].quoted) return Fail(std::string(k) + ": a quoted text expected", e->line);
      // The length is passed explicitly because a \x00 escape can put a zero byte inside the text.
      v = CString(e->args[0].text.c_str(), static_cast<int>(e->args[0].text.size()));
    }
  }
  void Ints(const char* k, int32_t* p, int n) {
    if (Entry* e = Find(k)) {
      if (static_cast<int>(e->args.size()) != n)
        return Fail(std::string(k) + ": " + std::to_string(n) + " values expected", e->line);
      for (int i = 0; i < n; ++i) ParseInt(e->args[static_cast<size_t>(i)], &p[i], e->line);
    }
  }
  void Floats(const char* k, float* p, int n) {
    if (Entry* e = Find(k)) {
      if (static_cast<int>(e->args.size()) != n)
        return Fail(std::string(k) + ": " + std::to_string(n) + " values expected", e->line);
      for (int i = 0; i < n; ++i) ParseFloat(e->args[static_cast<size_t>(i)], &p[i], e->line);
    }
  }
  // "key j [growth G] [step S | param P] [name N] : values..."
  template <class Option, class Values>
  void Indexed(const char* k, int n, Option option, Values values) {
    for (int j = 0; j < n; ++j) {
      Entry* e = Find(std::string(k) + " " + std::to_string(j));
      if (!e) continue;
      size_t i = 0;
      while (i < e->args.size() && e->args[i].text != ":") {
        if (i + 1 >= e->args.size()) return Fail(std::string(k) + ": value missing", e->line);
        // A false result means option has already recorded its error through Fail, so there is
        // nothing to add.
        if (!option(j, e->args[i].text, e->args[i + 1], e->line)) return;
        // Stepping by whole pairs keeps an option's value from being taken for the separator: a
        // curve named ":" is consumed together with its name keyword.
        i += 2;
      }
      if (i >= e->args.size()) return Fail(std::string(k) + ": ':' expected", e->line);
      values(j, std::vector<Token>(e->args.begin() + static_cast<long>(i) + 1, e->args.end()), e->line);
    }
  }
  void Tables(const char* k, c_PARTICLE_TABLE* t, int n) {
    Indexed(
        k, n,
        [&](int j, const std::string& name, const Token& v, int line) {
          if (name == "growth") return ParseInt(v, &t[j].Growth, line);
          if (name == "step") return ParseFloat(v, &t[j].TableStep, line);
          Fail("unknown table option " + name, line);
          return false;
        },
        [&](int j, const std::vector<Token>& values, int line) {
          // The list gets its final size first, so each value can be parsed straight into its
          // slot.
          t[j].Values.assign(values.size(), 0.0f);
          for (size_t i = 0; i < values.size(); ++i) ParseFloat(values[i], &t[j].Values[i], line);
        });
  }
  void Curves(const char* k, c_PARTICLE_CURVE* c, int n) {
    Indexed(
        k, n,
        [&](int j, const std::string& name, const Token& v, int line) {
          if (name == "growth") return ParseInt(v, &c[j].Growth, line);
          if (name == "param") return ParseFloat(v, &c[j].CurveParam, line);
          // An unquoted name does not match here and falls through to the unknown-option error
          // below.
          if (name == "name" && v.quoted) {
            c[j].CurveName = CString(v.text.c_str(), static_cast<int>(v.text.size()));
            return true;
          }
          Fail("unknown curve option " + name, line);
          return false;
        },
        [&](int j, const std::vector<Token>& values, int line) {
          // Keys come in groups of five, so key i starts at value 5 * i: with ten values, the
          // second key takes values 5 to 9. A partial group is an error.
          if (values.size() % 5) return Fail("curve keys are five values each", line);
          c[j].Keys.assign(values.size() / 5, ParticleCurveKey{});
          for (size_t i = 0; i < c[j].Keys.size(); ++i) {
            ParticleCurveKey& key = c[j].Keys[i];
            ParseFloat(values[5 * i], &key.Time, line);
            ParseFloat(values[5 * i + 1], &key.Value, line);
            ParseFloat(values[5 * i + 2], &key.A, line);
            ParseFloat(values[5 * i + 3], &key.B, line);
            ParseInt(values[5 * i + 4], &key.Flag, line);
          }
        });
  }
  // Counterpart of Dumper::Names: the growth is looked up under the key with _growth added,
  // independently of whether the list itself is given.
  void Names(const char* k, std::vector<CString>& names, int32_t& growth) {
    Int((std::string(k) + "_growth").c_str(), growth);
    if (Entry* e = Find(k)) {
      names.clear();
      for (const Token& t : e->args) {
        if (!t.quoted) return Fail(std::string(k) + ": quoted names expected", e->line);
        names.push_back(CString(t.text.c_str(), static_cast<int>(t.text.size())));
      }
    }
  }
  // Must run after the block's visit, since only the visit's lookups mark keys as used. Misspelt
  // keys and keys belonging to another kind of block are caught here.
  bool Finish() {
    for (auto& [k, e] : keys)
      if (!e.used) Fail("unknown key " + k, e.line);
    return error.empty();
  }
};

// The effect's own fields, in a visit of their own.
template <class V>
void VisitEffect(V& v, c_PARTICLE_EFFECT& e) {
  v.Int("screen_space", e.ScreenSpace);
  v.Int("ref_width", e.RefWidth);
  v.Int("ref_height", e.RefHeight);
  v.Int("ref_screen_width", e.RefScreenWidth);
  v.Str("title", e.Title);
  v.Int("fps", e.FramesPerSecond);
  v.Int("extra_growth", e.ExtraGrowth);
  v.Floats("bounds_map", e.BoundsMap, 8);
  v.Floats("bounds_world", e.BoundsWorld, 8);
}

// Blocks are written in list order, and Build appends them in the order it meets them, so each
// list keeps its indices across a dump and a write.
std::string Dump(c_PARTICLE_EFFECT& e) {
  Dumper d;
  d.out = "effect\n";
  VisitEffect(d, e);
  for (const ParticleExtraEntry& x : e.ExtraEntries)
    d.Line("extra " + std::to_string(x.KeyA) + " " + std::to_string(x.KeyB) + " " + std::to_string(x.Value) + " " +
           std::to_string(x.Number));
  d.out += "end\n";
  for (auto& r : e.Emitters) {
    d.out += "\nemitter\n";
    VisitParticleEmitter(d, *r);
    d.out += "end\n";
  }
  for (auto& r : e.ParticleTypes) {
    d.out += "\ntype\n";
    VisitParticleType(d, *r);
    d.out += "end\n";
  }
  for (auto& r : e.Tracks) {
    d.out += "\ntrack\n";
    VisitParticleTrack(d, *r);
    d.out += "end\n";
  }
  return d.out;
}

// Fills e from the description and stops at the first error, with its line number in the message.
// On failure e may hold the blocks already finished, so the caller should discard it. The effect
// block may be left out, which keeps the effect's own fields as constructed.
bool Build(const std::string& text, c_PARTICLE_EFFECT* e, std::string* error) {
  std::istringstream in(text);
  std::string line, kind;
  int lineNo = 0, start = 0;
  Parser p;
  bool seenEffect = false;
  // Turns the gathered keys into one object when "end" is reached. The last branch can only be a
  // track, because no other word is let through as a block opener.
  auto close = [&]() -> bool {
    if (kind == "effect") {
      VisitEffect(p, *e);
      if (Entry* x = p.Find("extra")) (void)x;
    } else if (kind == "emitter") {
      e->Emitters.push_back(std::make_unique<c_PARTICLE_EMITTER>());
      VisitParticleEmitter(p, *e->Emitters.back());
    } else if (kind == "type") {
      e->ParticleTypes.push_back(std::make_unique<c_PARTICLE_TYPE>());
      VisitParticleType(p, *e->ParticleTypes.back());
    } else {
      e->Tracks.push_back(std::make_unique<c_PARTICLE_TRACK>());
      VisitParticleTrack(p, *e->Tracks.back());
    }
    if (!p.Finish()) {
      *error = "line " + std::to_string(p.errorLine) + ": " + p.error;
      return false;
    }
    // Without this reset, the next block would see the previous block's keys and report them as
    // given twice.
    p = Parser();
    kind.clear();
    return true;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<Token> tokens;
    std::string tokenError;
    if (!Tokenise(line, &tokens, &tokenError)) {
      *error = "line " + std::to_string(lineNo) + ": " + tokenError;
      return false;
    }
    if (tokens.empty()) continue;
    const std::string& word = tokens[0].text;
    if (kind.empty()) {
      if (tokens.size() != 1 || (word != "effect" && word != "emitter" && word != "type" && word != "track")) {
        *error = "line " + std::to_string(lineNo) + ": effect, emitter, type or track expected";
        return false;
      }
      // Emitters, types and tracks may repeat and each adds an object, but there is only one set
      // of effect fields to fill.
      if (word == "effect" && seenEffect) {
        *error = "line " + std::to_string(lineNo) + ": a second effect block";
        return false;
      }
      seenEffect |= word == "effect";
      kind = word;
      start = lineNo;
      continue;
    }
    if (word == "end" && tokens.size() == 1) {
      if (!close()) return false;
      continue;
    }
    // Extra lines may repeat, so they go straight into the list in file order; as ordinary keys,
    // the second one would be refused as given twice.
    if (kind == "effect" && word == "extra") {
      ParticleExtraEntry x;
      int32_t v[4];
      if (tokens.size() != 5) {
        *error = "line " + std::to_string(lineNo) + ": extra needs four values";
        return false;
      }
      for (int i = 0; i < 4; ++i)
        if (!p.ParseInt(tokens[static_cast<size_t>(i) + 1], &v[i], lineNo)) {
          *error = "line " + std::to_string(lineNo) + ": " + p.error;
          return false;
        }
      x.KeyA = static_cast<uint8_t>(v[0]), x.KeyB = static_cast<uint8_t>(v[1]), x.Value = static_cast<uint8_t>(v[2]);
      x.Number = v[3];
      e->ExtraEntries.push_back(x);
      continue;
    }
    std::string key = word;
    size_t first = 1;
    // The index becomes part of the key, so "table 0" and "table 1" can stand in the same block.
    // The arguments then start after the index, which is the form Indexed looks up.
    if ((word == "table" || word == "curve") && tokens.size() > 1) key += " " + tokens[1].text, first = 2;
    if (p.keys.count(key)) {
      *error = "line " + std::to_string(lineNo) + ": " + key + " given twice";
      return false;
    }
    Entry entry;
    entry.args.assign(tokens.begin() + static_cast<long>(first), tokens.end());
    entry.line = lineNo;
    p.keys[key] = entry;
  }
  // The file ended inside a block. The message names the line that opened it, as the end of the
  // file would say little.
  if (!kind.empty()) {
    *error = "line " + std::to_string(start) + ": block without end";
    return false;
  }
  return true;
}

// Reads the bytes unchanged. Carriage returns from CRLF files stay in the text and are skipped as
// blanks by Tokenise.
bool ReadText(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// The description is built completely before the output is opened, so a mistake in it leaves an
// existing output file as it was.
int Write(const char* in, const char* out, bool compressed) {
  std::string text, error;
  if (!ReadText(in, &text)) {
    fprintf(stderr, "prt: cannot read %s\n", in);
    return 1;
  }
  c_PARTICLE_EFFECT e;
  if (!Build(text, &e, &error)) {
    fprintf(stderr, "prt: %s: %s\n", in, error.c_str());
    return 1;
  }
  CDiskStream s(out, STREAM_WRITE | (compressed ? STREAM_COMPRESSED : 0u), 0, -1, 4096);
  if (!s.IsOk()) {
    fprintf(stderr, "prt: cannot write %s\n", out);
    return 1;
  }
  // The header has to come before the body.
  if (compressed) s.WriteFileHeader(nullptr, nullptr, 0, true);
  e.Write(&s);
  s.Flush();
  // The stream state is taken after the flush and before closing. Close stands first in the test
  // below, so it is called even when writing has already failed.
  bool ok = s.IsOk();
  if (!s.Close() || !ok) {
    fprintf(stderr, "prt: writing %s failed\n", out);
    return 1;
  }
  return 0;
}

// A plain template, or one with the written-file header and a compressed body.
bool ReadEffect(const char* in, c_PARTICLE_EFFECT* e) {
  // Each attempt opens the file anew and reads into its own probe, so what a failed plain read
  // left behind reaches neither the compressed attempt nor e.
  for (uint32_t mode : {uint32_t{STREAM_READ}, uint32_t{STREAM_READ | STREAM_COMPRESSED}}) {
    CDiskStream s(in, mode, 0, -1, 4096);
    if (!s.IsOk()) continue;
    c_PARTICLE_EFFECT probe;
    if (!probe.Read(&s, 0) || s.CanRead()) continue;  // all of the data, nothing after it
    // The result is handed over member by member, so a member added to the effect must be added
    // here too or a dump will lose it.
    e->Title = probe.Title;
    e->ScreenSpace = probe.ScreenSpace, e->RefWidth = probe.RefWidth, e->RefHeight = probe.RefHeight;
    e->RefScreenWidth = probe.RefScreenWidth, e->FramesPerSecond = probe.FramesPerSecond;
    e->Emitters = std::move(probe.Emitters);
    e->ParticleTypes = std::move(probe.ParticleTypes);
    e->Tracks = std::move(probe.Tracks);
    e->ExtraEntries = probe.ExtraEntries;
    e->ExtraGrowth = probe.ExtraGrowth;
    memcpy(e->BoundsMap, probe.BoundsMap, sizeof e->BoundsMap);
    memcpy(e->BoundsWorld, probe.BoundsWorld, sizeof e->BoundsWorld);
    return true;
  }
  return false;
}

// With no output path, the text goes to stdout, which stays free of messages because reports use
// stderr.
int DumpFile(const char* in, const char* out) {
  c_PARTICLE_EFFECT e;
  if (!ReadEffect(in, &e)) {
    fprintf(stderr, "prt: %s is not a readable particle effect\n", in);
    return 1;
  }
  std::string text = Dump(e);
  if (!out) {
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream f(out, std::ios::binary);
  f << text;
  // Also catches a file that could not be opened, since writing to an unopened stream leaves it in
  // a failed state.
  if (!f) {
    fprintf(stderr, "prt: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when an input or output fails, 2 for a wrong command line,
// with the usage on stderr.
int main(int argc, char** argv) {
  toolcli::Start("prt", &argc, argv);
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(kUsage, stdout);
    return 0;
  }
  // Runs before the command word is examined, so a bad input file gives 1 even if the command is
  // unknown.
  if (argc >= 3 && argc <= 5 && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) return 1;
  if (argc >= 4 && argc <= 5 && !strcmp(argv[1], "write")) {
    bool compressed = argc == 5 && !strcmp(argv[4], "--compressed");
    // A fifth argument other than --compressed is refused rather than ignored, so a mistyped
    // option cannot quietly produce a plain file.
    if (argc == 5 && !compressed) {
      fputs(kUsage, stderr);
      return 2;
    }
    return Write(argv[2], argv[3], compressed);
  }
  if ((argc == 3 || argc == 4) && !strcmp(argv[1], "dump")) return DumpFile(argv[2], argc == 4 ? argv[3] : nullptr);
  fputs(kUsage, stderr);
  return 2;
}
