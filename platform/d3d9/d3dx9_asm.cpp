// Shader assembly (vs 1.1 to 2.0, ps 1.1 to 2.0) translated to GLSL bodies.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_shader.h"

namespace d3dx_asm {

namespace asm_cpp {

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// Translates one shader in a single pass. Run cuts the source into lines and hands each to
// Instruction, which turns operands into GLSL through Source and Dest and appends statements to
// body by way of Write. Along the way the flags record which registers occur. Glsl then puts
// declarations in front of body, which works only after the whole source has been read. Nothing
// resets the state, so each shader needs a fresh object.
struct Translator {
  bool pixel = false;
  int major = 1, minor = 1;
  // decls collects the constants that go before main, body the statements inside it. error holds
  // the message of the latest Fail.
  std::string decls, body, error;
  // Counted from 1 and including blank and comment lines, so that messages match the source text.
  int line = 0;
  // Filled during translation. usedTemp and usedTex decide which locals Glsl declares, defined
  // sends reads of a constant to its def value, and volume marks the samplers that take three
  // coordinates.
  bool usedTemp[32] = {}, usedTex[8] = {}, defined[256] = {}, volume[8] = {};
  // Each entry is a whole GLSL expression, not just a name, for example "vec4(iNormal, 0.0)". An
  // empty string means the register has no dcl yet.
  std::string inputs[16];  // vertex inputs by register

  // Returns false so that callers can write "return Fail(...)". A later call replaces the message,
  // which lets a caller put a clearer one over that of Index.
  bool Fail(const std::string& m) {
    error = "line " + std::to_string(line) + ": " + m;
    return false;
  }

  // One source operand to a GLSL vec4 expression.
  bool Source(std::string s, std::string* out) {
    // The text is peeled from the outside in: sign, "1-", modifier, swizzle. The expression is
    // then built in the reverse order. "-r1_bx2.a" leaves register r1, modifier bx2 and swizzle a,
    // and gives "(-(2.0 * (r1).wwww - 1.0))".
    bool negate = false, invert = false;
    if (!s.empty() && s[0] == '-') {
      negate = true;
      s = s.substr(1);
    }
    if (s.rfind("1-", 0) == 0) {
      invert = true;
      s = s.substr(2);
    }
    std::string swz, mod;
    size_t dot = s.find('.');
    size_t us = s.find('_');
    // A modifier sits between register and swizzle, so an underscore counts only before the dot.
    // One after the dot stays in the swizzle text and is refused by the check there. Once the
    // modifier is cut out the dot has moved and must be searched for again.
    if (us != std::string::npos && (dot == std::string::npos || us < dot)) {
      mod = s.substr(us + 1, (dot == std::string::npos ? s.size() : dot) - us - 1);
      s.erase(us, (dot == std::string::npos ? s.size() : dot) - us);
      dot = s.find('.');
    }
    if (dot != std::string::npos) {
      swz = s.substr(dot + 1);
      s = s.substr(0, dot);
    }
    std::string reg;
    if (!Register(s, false, &reg)) return false;
    std::string e = reg;
    if (!swz.empty()) {
      // Colour letters become xyzw, and a short swizzle is filled up by repeating its last letter:
      // ".rg" becomes ".xyyy". So a single letter puts its component in all four places, which rcp
      // and rsq count on when they read w.
      for (char& c : swz) c = c == 'r' ? 'x' : c == 'g' ? 'y' : c == 'b' ? 'z' : c == 'a' ? 'w' : c;
      if (swz.size() > 4 || swz.find_first_not_of("xyzw") != std::string::npos) return Fail("bad swizzle ." + swz);
      while (swz.size() < 4) swz += swz.back();
      e = "(" + e + ")." + swz;
    }
    if (mod == "bx2") e = "(2.0 * " + e + " - 1.0)";
    else if (mod == "bias") e = "(" + e + " - 0.5)";
    else if (mod == "x2") e = "(2.0 * " + e + ")";
    else if (!mod.empty()) return Fail("unknown source modifier _" + mod);
    if (invert) e = "(1.0 - " + e + ")";
    if (negate) e = "(-" + e + ")";
    *out = e;
    return true;
  }

  // Reads the number from position from to the end of s and accepts 0 to limit - 1. With limit 32,
  // "r31" gives 31, while "r32" is out of range and "r1x" fails because digits must reach the end.
  // from_chars accepts a minus sign, hence the test for negative values.
  bool Index(const std::string& s, size_t from, int limit, int* n) {
    int v = 0;
    auto r = std::from_chars(s.data() + from, s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0 || v >= limit)
      return Fail("bad register " + s);
    *n = v;
    return true;
  }

  // Maps a lower-case register name to its GLSL name; dest tells whether it is to be written,
  // which rules out constants and inputs. It also marks temporaries and texture registers as used,
  // and without that mark Glsl would leave them undeclared. The returns use the comma operator:
  // assign the name, then yield true.
  bool Register(const std::string& s, bool dest, std::string* out) {
    int n = 0;
    if (s.empty()) return Fail("missing operand");
    if (!pixel && s == "opos") return *out = "oPos", true;
    if (!pixel && s == "ofog") return *out = "oFogV", true;
    if (!pixel && s == "opts") return *out = "oPtsV", true;
    if (pixel && s == "oc0") return *out = "oColor", true;
    // Relative constant c[a0.x + n]
    if (s.rfind("c[", 0) == 0 && s.back() == ']' && !pixel) {
      std::string in = s.substr(2, s.size() - 3);
      size_t plus = in.find('+');
      int offset = 0;
      if (plus != std::string::npos) {
        std::string num = in.substr(plus + 1);
        if (!Index(num, 0, 96, &offset)) return false;
        in = in.substr(0, plus);
      }
      if (in != "a0.x") return Fail("bad relative address " + s);
      return *out = "zVc[clamp(int(a0.x) + " + std::to_string(offset) + ", 0, 95)]", true;
    }
    char k = s[0];
    size_t at = 1;
    // Vertex outputs, accepted only as destinations. "od1" becomes vD1 and "ot3" becomes vT3, the
    // same names the pixel shader declares as inputs, so the two stages link by name.
    if (s.rfind("od", 0) == 0 || s.rfind("ot", 0) == 0) {
      if (pixel || !dest) return Fail("bad register " + s);
      if (!Index(s, 2, s[1] == 'd' ? 2 : 8, &n)) return false;
      return *out = (s[1] == 'd' ? "vD" : "vT") + std::to_string(n), true;
    }
    switch (k) {
      case 'r':
        if (!Index(s, at, 32, &n)) return false;
        usedTemp[n] = true;
        if (pixel && n == 0 && major == 1) return *out = "r0", true;
        return *out = "r" + std::to_string(n), true;
      case 'c':
        if (dest) return Fail("constants cannot be written");
        if (!Index(s, at, pixel ? 32 : 96, &n)) return false;
        // The flag is looked up as each operand is translated, so a def takes effect for the reads
        // after it. An undefined constant is read from the uniform array.
        if (defined[n]) return *out = "d" + std::to_string(n), true;
        return *out = std::string(pixel ? "zPc[" : "zVc[") + std::to_string(n) + "]", true;
      case 'v':
        if (dest) return Fail("inputs cannot be written");
        if (!Index(s, at, pixel ? 2 : 16, &n)) return false;
        if (pixel) return *out = "vD" + std::to_string(n), true;
        // The dcl line must come before the first read, because the expression it stored is pasted
        // in here.
        if (inputs[n].empty()) return Fail("input v" + std::to_string(n) + " is not declared");
        return *out = inputs[n], true;
      case 't':
        if (!pixel) return Fail("bad register " + s);
        if (!Index(s, at, 8, &n)) return false;
        // From ps 2.0 on, t registers are read-only interpolated inputs. In ps 1.x they are locals
        // that tex can overwrite, so they are marked for declaration.
        if (major >= 2) {
          if (dest) return Fail("texture coordinates cannot be written");
          return *out = "vT" + std::to_string(n), true;
        }
        usedTex[n] = true;
        return *out = "t" + std::to_string(n), true;
      case 'a':
        if (!pixel && s == "a0") return *out = "a0", true;
        break;
      default: break;
    }
    return Fail("bad register " + s);
  }

  // Splits "r0.rgb" into register r0 and mask "xyz". Without a dot the mask covers all four
  // components.
  bool Dest(std::string s, std::string* reg, std::string* mask) {
    size_t dot = s.find('.');
    *mask = "xyzw";
    if (dot != std::string::npos) {
      *mask = s.substr(dot + 1);
      for (char& c : *mask) c = c == 'r' ? 'x' : c == 'g' ? 'y' : c == 'b' ? 'z' : c == 'a' ? 'w' : c;
      if (mask->empty() || mask->size() > 4 || mask->find_first_not_of("xyzw") != std::string::npos)
        return Fail("bad write mask");
      s = s.substr(0, dot);
    }
    return Register(s, true, reg);
  }

  bool Instruction(const std::string& text) {
    // opcode[_modifiers] operands
    std::string t = text;
    bool coissue = false;
    if (!t.empty() && t[0] == '+') {
      coissue = true;
      t = t.substr(1);
    }
    (void)coissue;
    size_t sp = t.find_first_of(" \t");
    std::string op = t.substr(0, sp);
    std::vector<std::string> args;
    if (sp != std::string::npos) {
      std::string rest = t.substr(sp);
      size_t start = 0;
      // Operands are split at commas and lose all white space, so "- r1" reads as "-r1". Empty
      // pieces are dropped and don't count as operands.
      for (;;) {
        size_t comma = rest.find(',', start);
        std::string a = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        a.erase(std::remove_if(a.begin(), a.end(), [](char c) { return isspace((unsigned char)c); }), a.end());
        if (!a.empty()) args.push_back(a);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    bool sat = false;
    std::string scale;
    // Modifiers are split off the opcode: "mul_x2_sat" leaves mul, with scale "2.0" and sat set.
    // dcl opcodes are kept whole, since what follows their underscore is the usage that Declare
    // reads. The _pp hint is accepted and has no effect.
    for (size_t us = op.find('_'); us != std::string::npos && op.rfind("dcl", 0) != 0; us = op.find('_')) {
      std::string m = op.substr(us + 1);
      op = op.substr(0, us);
      for (size_t p = 0; p < m.size();) {
        size_t e = m.find('_', p);
        std::string one = m.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (one == "sat") sat = true;
        else if (one == "x2") scale = "2.0";
        else if (one == "x4") scale = "4.0";
        else if (one == "d2") scale = "0.5";
        else if (one == "pp") {}
        else return Fail("unknown instruction modifier _" + one);
        if (e == std::string::npos) break;
        p = e + 1;
      }
    }
    if (op.rfind("dcl", 0) == 0) return Declare(op, args);
    if (op == "def") {
      if (args.size() != 5) return Fail("def needs a register and four values");
      int n = 0;
      if (args[0].empty() || args[0][0] != 'c' || !Index(args[0], 1, pixel ? 32 : 96, &n)) return false;
      std::string v = "vec4(";
      for (int i = 1; i < 5; ++i) {
        float f = 0;
        // The whole operand must be a number; trailing characters are an error.
        auto r = std::from_chars(args[(size_t)i].data(), args[(size_t)i].data() + args[(size_t)i].size(), f);
        if (r.ec != std::errc() || r.ptr != args[(size_t)i].data() + args[(size_t)i].size())
          return Fail("bad value " + args[(size_t)i]);
        char buf[32];
        // Nine significant digits are enough to bring back the same float. A value printed without
        // point or exponent gets ".0" to make it a float literal: "def c0, 1, 0, 0.5, 2" gives
        // "const vec4 d0 = vec4(1.0, 0.0, 0.5, 2.0);".
        snprintf(buf, sizeof(buf), "%.9g", f);
        v += std::string(buf) + (strchr(buf, '.') || strchr(buf, 'e') ? "" : ".0") + (i < 4 ? ", " : ")");
      }
      defined[n] = true;
      decls += "const vec4 d" + std::to_string(n) + " = " + v + ";\n";
      return true;
    }
    if (op == "nop") return true;
    if (op == "tex" || op == "texld") {
      std::string reg, mask, coord;
      int stage = 0;
      // The one-operand form uses a single number for everything: "tex t2" samples stage 2 at
      // coordinates vT2 and stores the colour in the local t2, which later instructions read.
      if (op == "tex") {
        if (!pixel || major != 1 || args.size() != 1) return Fail("tex takes one texture register");
        if (args[0].size() < 2 || args[0][0] != 't' || !Index(args[0], 1, 8, &stage)) return false;
        usedTex[stage] = true;
        body += "  t" + std::to_string(stage) + " = texture(zS" + std::to_string(stage) + ", vT" +
                std::to_string(stage) + ".xy);\n";
        return true;
      }
      if (pixel && major == 1 && minor == 4 && args.size() == 2) {
        // ps 1.4: the destination register names the stage.
        if (!Dest(args[0], &reg, &mask) || !Source(args[1], &coord)) return false;
        // The write mask is cut off before the number is read. "texld r1, t0" samples stage 1 at
        // the coordinates in t0 and writes r1.
        if (!Index(args[0].substr(0, args[0].find('.')), 1, 8, &stage)) return false;
        return Write(reg, mask, "texture(zS" + std::to_string(stage) + ", (" + coord + ").xy)", sat, scale);
      }
      if (!pixel || args.size() != 3) return Fail("texld takes a destination, coordinates and a sampler");
      if (!Dest(args[0], &reg, &mask) || !Source(args[1], &coord)) return false;
      if (args[2].size() < 2 || args[2][0] != 's' || !Index(args[2], 1, 8, &stage)) return false;
      // A sampler3D needs three coordinates, a sampler2D two. The choice is made here, so
      // dcl_volume must stand before the first texld on that sampler.
      return Write(reg, mask,
                   "texture(zS" + std::to_string(stage) + ", (" + coord + ")." + (volume[stage] ? "xyz)" : "xy)"), sat,
                   scale);
    }
    // The number of source operands per opcode. A new entry also needs a branch in the chain
    // below, because a name without one falls through to the matrix products.
    static const struct {
      const char* name;
      int sources;
    } kOps[] = {{"mov", 1}, {"add", 2}, {"sub", 2}, {"mul", 2}, {"mad", 3}, {"dp3", 2}, {"dp4", 2},
                {"rcp", 1}, {"rsq", 1}, {"min", 2}, {"max", 2}, {"slt", 2}, {"sge", 2}, {"lrp", 3},
                {"frc", 1}, {"abs", 1}, {"nrm", 1}, {"cnd", 3}, {"cmp", 3}, {"m4x4", 2}, {"m3x3", 2},
                {"m4x3", 2}, {"dp2add", 3}, {"mova", 1}};
    int sources = -1;
    for (const auto& o : kOps)
      if (op == o.name) sources = o.sources;
    if (sources < 0) return Fail("unknown instruction " + op);
    if ((int)args.size() != sources + 1) return Fail(op + " takes " + std::to_string(sources + 1) + " operands");
    // Writes to the address register bypass Dest and Write, so masks and result modifiers play no
    // part. The value is rounded to the nearest whole number with halves going up: 1.5 gives 2 and
    // -1.5 gives -1.
    if (op == "mova" || (op == "mov" && args[0] == "a0.x") || (op == "mov" && args[0] == "a0")) {
      std::string s;
      if (pixel || !Source(args[1], &s)) return pixel ? Fail("a0 in a pixel shader") : false;
      body += "  a0 = floor(" + s + " + 0.5);\n";
      return true;
    }
    std::string reg, mask, a, b, c;
    if (!Dest(args[0], &reg, &mask)) return false;
    if (!Source(args[1], &a)) return false;
    if (sources > 1 && !Source(args[2], &b)) return false;
    if (sources > 2 && !Source(args[3], &c)) return false;
    // Source returns a name, a call or a bracketed expression, so operands can be joined without
    // further brackets. Scalar results such as dot products are widened with vec4(), which lets
    // Write apply any mask to them.
    std::string e;
    // The selecting operations use mix, whose third argument picks the second one at 1. So lrp
    // gives b where a is 1 and c where it is 0. cnd and cmp feed it a 0 or 1 per component: cnd
    // takes b where a is above 0.5, cmp where a is at least 0.
    if (op == "mov") e = a;
    else if (op == "add") e = a + " + " + b;
    else if (op == "sub") e = a + " - " + b;
    else if (op == "mul") e = a + " * " + b;
    else if (op == "mad") e = a + " * " + b + " + " + c;
    else if (op == "dp3") e = "vec4(dot((" + a + ").xyz, (" + b + ").xyz))";
    else if (op == "dp4") e = "vec4(dot(" + a + ", " + b + "))";
    else if (op == "rcp") e = "vec4(1.0 / (" + a + ").w)";
    else if (op == "rsq") e = "vec4(inversesqrt(abs((" + a + ").w)))";
    else if (op == "min") e = "min(" + a + ", " + b + ")";
    else if (op == "max") e = "max(" + a + ", " + b + ")";
    else if (op == "slt") e = "vec4(lessThan(" + a + ", " + b + "))";
    else if (op == "sge") e = "vec4(greaterThanEqual(" + a + ", " + b + "))";
    else if (op == "lrp") e = "mix(" + c + ", " + b + ", " + a + ")";
    else if (op == "frc") e = "fract(" + a + ")";
    else if (op == "abs") e = "abs(" + a + ")";
    else if (op == "nrm") e = "vec4(normalize((" + a + ").xyz), 1.0)";
    else if (op == "cnd") e = "mix(" + c + ", " + b + ", vec4(greaterThan(" + a + ", vec4(0.5))))";
    else if (op == "cmp") e = "mix(" + c + ", " + b + ", vec4(greaterThanEqual(" + a + ", vec4(0.0))))";
    else if (op == "dp2add") e = "vec4(dot((" + a + ").xy, (" + b + ").xy) + (" + c + ").x)";
    else {
      // Matrix products read consecutive constants from the second operand.
      std::string base = args[2];
      // "m4x4 r0, v0, c4" takes one dot product of v0 with each of c4 to c7. The rows go through
      // Source, so constants set by def are honoured and a matrix running past the last register
      // is refused.
      int first = 0;
      if (base.size() < 2 || base[0] != 'c' || !Index(base, 1, 96, &first)) return Fail(op + " needs a constant matrix");
      // Rows the matrix lacks are filled with 0.0, which keeps e a full vec4.
      int rows = op == "m3x3" ? 3 : op == "m4x3" ? 3 : 4;
      bool three = op == "m3x3";
      e = "vec4(";
      for (int r = 0; r < 4; ++r) {
        if (r >= rows) {
          e += "0.0";
        } else {
          std::string row;
          if (!Source("c" + std::to_string(first + r), &row)) return false;
          e += three ? "dot((" + a + ").xyz, (" + row + ").xyz)" : "dot(" + a + ", " + row + ")";
        }
        e += r < 3 ? ", " : ")";
      }
      // Keeps the filler zero out of the destination's w. A mask written out as .xyzw looks the
      // same as none here and is narrowed too.
      if (op == "m3x3" && mask == "xyzw") mask = "xyz";
      if (op == "m4x3" && mask == "xyzw") mask = "xyz";
    }
    return Write(reg, mask, e, sat, scale);
  }

  // Scaling comes before clamping, so _x2_sat doubles first and then limits to 0 to 1. The mask
  // stands on both sides to match component counts: with mask "xyz", e lands as "r0.xyz =
  // vec4(e).xyz;". The right side is evaluated in full first, so a register can be both source and
  // destination.
  bool Write(const std::string& reg, const std::string& mask, std::string e, bool sat, const std::string& scale) {
    if (!scale.empty()) e = scale + " * (" + e + ")";
    if (sat) e = "clamp(" + e + ", 0.0, 1.0)";
    body += "  " + reg + "." + mask + " = vec4(" + e + ")." + mask + ";\n";
    return true;
  }

  bool Declare(const std::string& op, const std::vector<std::string>& args) {
    if (args.size() != 1) return Fail(op + " takes one register");
    std::string reg = args[0].substr(0, args[0].find('.'));
    if (pixel) {
      // Pixel declarations only confirm what is read.
      if (reg.empty() || (reg[0] != 't' && reg[0] != 'v' && reg[0] != 's')) return Fail("bad declaration " + args[0]);
      int n = 0;
      if (!Index(reg, 1, 8, &n)) return false;
      // Of the pixel declarations, this is the one that changes the generated code: it selects
      // sampler3D in Glsl and three coordinates in texld.
      if (op == "dcl_volume") {
        if (reg[0] != 's') return Fail("dcl_volume needs a sampler");
        volume[n] = true;
      }
      return true;
    }
    int n = 0;
    if (reg.size() < 2 || reg[0] != 'v' || !Index(reg, 1, 16, &n)) return Fail("bad declaration " + args[0]);
    // Splits the usage from its index: "dcl_texcoord3" becomes "texcoord" and 3, which selects
    // iTex3. Without a digit the index is 0.
    std::string usage = op.substr(3);
    if (!usage.empty() && usage[0] == '_') usage = usage.substr(1);
    size_t digit = usage.find_first_of("0123456789");
    int index = 0;
    if (digit != std::string::npos) {
      if (!Index(usage, digit, 8, &index)) return false;
      usage = usage.substr(0, digit);
    }
    // Normal and point size arrive as vec3 and float and are widened to vec4, because operands are
    // treated as four components everywhere else.
    if (usage == "position") inputs[n] = "iPosition";
    else if (usage == "normal") inputs[n] = "vec4(iNormal, 0.0)";
    else if (usage == "color") inputs[n] = index == 0 ? "iDiffuse" : "iSpecular";
    else if (usage == "texcoord") inputs[n] = "iTex" + std::to_string(index);
    else if (usage == "psize") inputs[n] = "vec4(iPSize)";
    else return Fail("unknown input usage " + usage);
    return true;
  }

  bool Run(const char* data, size_t size) {
    // Stops at a zero byte or at size, whichever comes first, so the data need not be
    // zero-terminated.
    std::string text(data, strnlen(data, size));
    size_t pos = 0;
    bool header = false;
    // The last line need not end in a newline: end is then the text size, and pos moves one past
    // it, which ends the loop. Empty text makes one pass over a blank line and then fails for want
    // of a version.
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string l = text.substr(pos, end - pos);
      pos = end + 1;
      ++line;
      // npos is the largest size_t, so min picks whichever comment mark comes first, or npos if
      // there is neither.
      size_t cut = std::min(l.find(';'), l.find("//"));
      if (cut != std::string::npos) l = l.substr(0, cut);
      size_t a = l.find_first_not_of(" \t\r"), b = l.find_last_not_of(" \t\r");
      if (a == std::string::npos) continue;
      // Everything after this compares lower-case text, which is why Register looks for "opos" and
      // "oc0".
      l = Lower(l.substr(a, b - a + 1));
      if (!header) {
        std::string h = l;
        // Both spellings are accepted: "vs_2_0" becomes "vs.2.0", with the major digit at position
        // 3 and the minor at 5. The length test comes first so that those positions exist.
        for (char& c : h) c = c == '_' ? '.' : c;
        if (h.size() < 6 || (h.rfind("vs.", 0) != 0 && h.rfind("ps.", 0) != 0) || h[4] != '.')
          return Fail("expected a vs or ps version");
        pixel = h[0] == 'p';
        major = h[3] - '0';
        minor = h[5] - '0';
        bool ok = pixel ? (major == 1 && minor >= 1 && minor <= 4) || (major == 2 && minor == 0)
                        : (major == 1 && minor == 1) || (major == 2 && minor == 0);
        if (!ok || h.size() != 6) return Fail("unsupported version " + l);
        header = true;
        // In ps 1.x r0 is the result and Glsl copies it to oColor, so it must be declared even if
        // no instruction names it.
        if (pixel && major == 1) usedTemp[0] = true;
        continue;
      }
      if (!Instruction(l)) return false;
    }
    if (!header) return Fail("expected a vs or ps version");
    return true;
  }

  // Call this after Run has succeeded, since the declarations follow from the flags and decls it
  // left behind.
  std::string Glsl() const {
    std::string s = "#version 330 core\n";
    if (pixel) {
      s += "uniform vec4 zPc[32];\nin vec4 vD0;\nin vec4 vD1;\n";
      for (int i = 0; i < 8; ++i)
        s += "in vec4 vT" + std::to_string(i) + ";\nuniform " + (volume[i] ? "sampler3D" : "sampler2D") + " zS" +
             std::to_string(i) + ";\n";
      s += "out vec4 oColor;\nuniform vec2 z_AlphaTest;\n";
    } else {
      s += "uniform vec4 zVc[96];\nuniform vec2 z_HalfPixel;\n"
           "in vec4 iPosition;\nin vec3 iNormal;\nin float iPSize;\nin vec4 iDiffuse;\nin vec4 iSpecular;\n";
      for (int i = 0; i < 8; ++i) s += "in vec4 iTex" + std::to_string(i) + ";\n";
      s += "out vec4 vD0;\nout vec4 vD1;\n";
      for (int i = 0; i < 8; ++i) s += "out vec4 vT" + std::to_string(i) + ";\n";
    }
    s += decls + "void main() {\n";
    // Temporaries start at zero because an unset GLSL local is undefined, and a masked write may
    // fill just some components.
    for (int i = 0; i < 32; ++i)
      if (usedTemp[i]) s += "  vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
    if (pixel) {
      // Before ps 1.4 a texture register holds zero until tex fills it. In 1.4 it starts as the
      // interpolated coordinates, which texld reads.
      for (int i = 0; i < 8; ++i)
        if (usedTex[i]) s += "  vec4 t" + std::to_string(i) + (major == 1 && minor < 4 ? " = vec4(0.0);\n" : " = vT" + std::to_string(i) + ";\n");
      if (major >= 2) s += "  oColor = vec4(0.0);\n";
    } else {
      // Outputs the shader leaves alone keep these values: white for vD0, zero for vD1 and the
      // texture coordinates.
      s += "  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFogV = vec4(1.0), oPtsV = vec4(1.0), a0 = vec4(0.0);\n"
           "  vD0 = vec4(1.0); vD1 = vec4(0.0);\n";
      for (int i = 0; i < 8; ++i) s += "  vT" + std::to_string(i) + " = vec4(0.0);\n";
    }
    s += body;
    if (pixel) {
      if (major == 1) s += "  oColor = r0;\n";
      // Alpha test done in the shader. z_AlphaTest.x is the comparison, numbered as in D3DCMPFUNC,
      // with 0 for no test; 1 matches no branch and discards every pixel. Alpha is rounded to 0 to
      // 255 before the comparison, so z_AlphaTest.y must use that scale: alpha 0.5 becomes 128 and
      // passes "at least 128".
      s += "  int f = int(z_AlphaTest.x);\n  if (f != 0) {\n"
           "    float a = floor(clamp(oColor.a, 0.0, 1.0) * 255.0 + 0.5), r = z_AlphaTest.y;\n"
           "    bool keep = f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r : f == 6 ? a != r :\n"
           "                f == 7 ? a >= r : f == 8;\n    if (!keep) discard;\n  }\n";
    } else {
      // Direct3D depth runs from 0 to w, OpenGL's from -w to w: z = 0 becomes -w and z = w stays
      // w. The half-pixel shift is multiplied by w so that the later division by w leaves it
      // constant on screen. y is negated.
      s += "  gl_Position = vec4(oPos.x + oPos.w * z_HalfPixel.x, -oPos.y + oPos.w * z_HalfPixel.y, "
           "oPos.z * 2.0 - oPos.w, oPos.w);\n";
    }
    return s + "}\n";
  }
};

}  // namespace asm_cpp

}  // namespace d3dx_asm

// pixel and glsl are written on success and error on failure; the others are left untouched. Each
// of the three may be null.
bool D3DX_TranslateShaderAssembly(const void* data, size_t size, bool* pixel, std::string* glsl, std::string* error) {
  d3dx_asm::asm_cpp::Translator t;
  if (!data || !t.Run((const char*)data, size)) {
    if (error) *error = data ? t.error : "no data";
    return false;
  }
  if (pixel) *pixel = t.pixel;
  if (glsl) *glsl = t.Glsl();
  return true;
}

HRESULT D3DXAssembleShader(const void* data, UINT size, const D3DXMACRO*, ID3DXInclude*, DWORD,
                           ID3DXBuffer** shader, ID3DXBuffer** errors) {
  // Both outputs are cleared before any check, so no failure path leaves an old pointer in them.
  // errors may be null, shader may not. The macros, include handler and flags are ignored.
  if (shader) *shader = nullptr;
  if (errors) *errors = nullptr;
  if (!shader) return D3DERR_INVALIDCALL;
  bool pixel = false;
  std::string glsl, error;
  if (!D3DX_TranslateShaderAssembly(data, size, &pixel, &glsl, &error)) {
    if (errors) *errors = new ID3DXBuffer(error);
    return D3DXERR_INVALIDDATA;
  }
  // The code: a kind letter, then the GLSL text, ended by a zero byte.
  std::string code = std::string(pixel ? "P" : "V") + glsl;
  code.push_back('\0');
  *shader = new ID3DXBuffer(std::move(code));
  return D3D_OK;
}
