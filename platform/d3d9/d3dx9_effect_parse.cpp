// Effect files: preprocessor, tokenizer and parser into the effect data.
#include <charconv>
#include <cstring>

#include "platform/d3d9/d3dx9_effect_data.h"

namespace d3dx_effect {

namespace parse_cpp {

// The effect's own file is depth 0 and the test is "depth > 16", so sixteen nested inclusions are
// accepted and the seventeenth fails. A file that includes itself therefore ends in an error, not
// in endless recursion.
constexpr int kMaxIncludeDepth = 16;
// All text the preprocessor reads for one effect (the file and every
// inclusion, each time it is included): includes may repeat each other.
constexpr size_t kMaxSourceText = 4u << 20;
// Bounds the words one parameter may allocate: a 4x4 matrix with 1024 elements takes 16 * 1024 =
// 16384 words.
constexpr uint32_t kMaxElements = 1024;
// kMaxPasses counts per technique. kMaxParameters counts per list, so the top-level parameters and
// each annotation list are measured separately.
constexpr size_t kMaxTechniques = 256, kMaxPasses = 64, kMaxParameters = 4096;

// The preprocessed text, with the origin of each of its lines. Each '\n' put into text must come
// with one entry in lines, because the parser counts newlines and uses that count as an index into
// lines for its error messages.
struct Source {
  std::string text;
  std::vector<std::pair<std::string, int>> lines;  // per output line: file and line
};

// One open #if. active says whether lines are kept now, parentActive whether the enclosing region
// was kept, and taken whether the first branch was chosen, which rules out the #else branch.
struct Cond {
  bool active, parentActive, taken, seenElse;
};

// Works a line at a time: it carries out directives and copies or blanks the other lines. Macro
// names in ordinary lines are not replaced, so macros matter only to conditionals. The macro table
// and the text total belong to the object, so they carry across nested inclusions, and a #define
// inside an include stays in force after it.
class Preprocessor {
 public:
  Preprocessor(ID3DXInclude* include, std::string* error) : m_include(include), m_error(error) {}
  std::vector<std::pair<std::string, std::string>> macros;

  // Appends one file to out and calls itself for #include. The condition stack is local, so a file
  // must close the #ifs it opens and cannot close those of its includer. On failure out keeps what
  // was appended so far and the error text is already set.
  bool Run(const char* data, size_t size, const std::string& file, int depth, Source* out) {
    if (depth > kMaxIncludeDepth) return Fail(file, 1, "includes nest too deep");
    // Added up over the whole recursion and never reduced, so a 1 MB file included five times goes
    // over the 4 MB limit even though its nesting is shallow.
    m_read += size;
    if (m_read > kMaxSourceText) return Fail(file, 1, "included text too large");
    std::vector<Cond> conds;
    size_t pos = 0;
    int line = 0;
    while (pos < size) {
      size_t end = pos;
      while (end < size && data[end] != '\n' && data[end] != 0) ++end;
      std::string text(data + pos, end - pos);
      // Moving end to size puts pos past the end, so the loop stops after this line; the text
      // before the zero byte is still processed.
      if (end < size && data[end] == 0) end = size;  // text ends at a zero byte
      pos = end + 1;
      ++line;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      bool active = conds.empty() || conds.back().active;
      size_t first = text.find_first_not_of(" \t");
      if (first == std::string::npos || text[first] != '#') {
        // Skipped lines are emitted as empty ones, which keeps the newline count and the entries
        // in lines in step.
        out->text += active ? text : std::string();
        out->text += '\n';
        out->lines.emplace_back(file, line);
        continue;
      }
      // A directive: keep the line count by emitting an empty line.
      out->text += '\n';
      out->lines.emplace_back(file, line);
      std::string rest = text.substr(first + 1);
      std::string word = Word(&rest);
      if (word == "ifdef" || word == "ifndef" || word == "if") {
        bool value = false;
        // Inside a skipped region the condition is not evaluated, so an expression that Evaluate
        // cannot read does no harm there. The entry is still pushed so that its #endif finds a
        // partner.
        if (active) {
          if (word == "if") {
            if (!Evaluate(rest, &value)) return Fail(file, line, "cannot evaluate #if " + rest);
          } else {
            value = Find(Word(&rest)) != nullptr;
            if (word == "ifndef") value = !value;
          }
        }
        // For "#if 0" in kept text this pushes {false, true, false, false}, and a later #else
        // turns active on. Within a skipped region parentActive is false, so neither branch can
        // become active.
        conds.push_back({active && value, active, value, false});
      } else if (word == "else") {
        if (conds.empty() || conds.back().seenElse) return Fail(file, line, "#else without #if");
        Cond& c = conds.back();
        c.seenElse = true;
        c.active = c.parentActive && !c.taken;
      } else if (word == "endif") {
        if (conds.empty()) return Fail(file, line, "#endif without #if");
        conds.pop_back();
      } else if (!active) {
        // Conditionals are handled above this test because nesting has to be tracked in skipped
        // text too. From here on, directives have effects and must not run there.
        continue;
      } else if (word == "define") {
        std::string name = Word(&rest);
        if (name.empty()) return Fail(file, line, "#define without a name");
        Define(name, Trim(rest));
      } else if (word == "undef") {
        std::string name = Word(&rest);
        // Define keeps names unique, so at most one entry matches and going on after the erase
        // misses nothing.
        for (size_t i = 0; i < macros.size(); ++i)
          if (macros[i].first == name) macros.erase(macros.begin() + (long)i);
      } else if (word == "include") {
        std::string r = Trim(rest);
        if (r.size() < 2 || (r[0] != '"' && r[0] != '<') || r.back() != (r[0] == '"' ? '"' : '>'))
          return Fail(file, line, "#include needs a quoted name");
        std::string name = r.substr(1, r.size() - 2);
        if (!m_include) return Fail(file, line, "cannot open include file '" + name + "'");
        // The included text is read in place and is also passed as the parent data of inclusions
        // nested in it, so it has to stay open until the inner Run returns.
        const void* inc = nullptr;
        UINT bytes = 0;
        if (FAILED(m_include->Open(D3DXINC_LOCAL, name.c_str(), data, &inc, &bytes)) || !inc)
          return Fail(file, line, "cannot open include file '" + name + "'");
        bool ok = Run((const char*)inc, bytes, name, depth + 1, out);
        // Closed before ok is tested, so the buffer is released on a failed inclusion as well.
        m_include->Close(inc);
        if (!ok) return false;
      } else {
        return Fail(file, line, "unknown directive #" + word);
      }
    }
    // line is the last line read here, so the message points at the end of the file and not at the
    // #if left open.
    if (!conds.empty()) return Fail(file, line, "#if without #endif");
    return true;
  }

  // Replaces the value of a known name and does not add a second entry. Find returns the first
  // match and #undef expects a single one, so both rely on this.
  void Define(const std::string& name, const std::string& value) {
    for (auto& m : macros)
      if (m.first == name) {
        m.second = value;
        return;
      }
    macros.emplace_back(name, value);
  }

 private:
  static std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  }
  // Takes the next identifier off the front of s, leaving the remainder: " FOO bar" returns "FOO"
  // and leaves " bar". If the next character cannot be part of a name, the result is empty and s
  // starts at that character.
  static std::string Word(std::string* s) {
    size_t a = s->find_first_not_of(" \t");
    if (a == std::string::npos) {
      s->clear();
      return {};
    }
    size_t b = a;
    while (b < s->size() && (isalnum((unsigned char)(*s)[b]) || (*s)[b] == '_')) ++b;
    std::string w = s->substr(a, b - a);
    *s = s->substr(b);
    return w;
  }
  const std::string* Find(const std::string& name) const {
    for (auto& m : macros)
      if (m.first == name) return &m.second;
    return nullptr;
  }
  // Handles a small set of conditions: leading '!'s, "defined X" or "defined(X)", a decimal
  // integer, or a macro name leading to one. Operators such as && make it return false, which the
  // caller reports, and value is then left unset.
  bool Evaluate(std::string expr, bool* value) {
    expr = Trim(expr);
    bool negate = false;
    while (!expr.empty() && expr[0] == '!') {
      negate = !negate;
      expr = Trim(expr.substr(1));
    }
    if (expr.rfind("defined", 0) == 0) {
      std::string r = Trim(expr.substr(7));
      bool paren = !r.empty() && r[0] == '(';
      if (paren) r = r.substr(1);
      std::string name = Word(&r);
      r = Trim(r);
      if (name.empty() || (paren ? r != ")" : !r.empty())) return false;
      *value = (Find(name) != nullptr) != negate;
      return true;
    }
    // Follows macros that name other macros: with A defined as B and B as 2, "A" becomes "B", then
    // "2", which is true. An undefined name counts as 0. The guard ends cycles after 8 steps; a
    // name is then left over, and the number parse below rejects it.
    for (int guard = 0; guard < 8 && !expr.empty() && (isalpha((unsigned char)expr[0]) || expr[0] == '_'); ++guard) {
      std::string r = expr;
      std::string name = Word(&r);
      if (!Trim(r).empty()) return false;
      const std::string* v = Find(name);
      expr = v ? Trim(*v) : "0";
    }
    long n = 0;
    // The number must use up the whole text, so "1 + 1" is refused and not read as 1. A macro
    // defined without a value gives empty text and is refused too.
    auto res = std::from_chars(expr.data(), expr.data() + expr.size(), n);
    if (res.ec != std::errc() || res.ptr != expr.data() + expr.size()) return false;
    *value = (n != 0) != negate;
    return true;
  }
  bool Fail(const std::string& file, int line, const std::string& message) {
    *m_error = file + "(" + std::to_string(line) + "): " + message;
    return false;
  }

  ID3DXInclude* m_include;
  std::string* m_error;
  size_t m_read = 0;
};

enum TokenKind { T_END, T_IDENT, T_NUMBER, T_STRING, T_PUNCT };

// For strings, text holds the content without its quotes. At the end of the input it is empty and
// kind is T_END.
struct Token {
  TokenKind kind = T_END;
  std::string text;
  size_t line = 0;  // index into Source::lines
};

// Ties a state name in an effect file to its Direct3D number. kind decides whether a stage index
// is required, and values is a ValueClass that decides how the right-hand side is read.
struct StateInfo {
  const char* name;
  DWORD state;
  uint8_t kind;  // 0 render state, 1 sampler state
  uint8_t values;
};

enum ValueClass : uint8_t { V_INT, V_BOOL, V_FLOAT, V_BLEND, V_CMP, V_CULL, V_FILL, V_BLENDOP, V_STENCILOP,
                            V_ADDRESS, V_FILTER };

// Names are matched without regard to case. Texture, VertexShader and PixelShader are missing here
// because Assignment deals with them before it searches this table.
const StateInfo kStates[] = {
    {"ZEnable", D3DRS_ZENABLE, 0, V_BOOL},
    {"ZWriteEnable", D3DRS_ZWRITEENABLE, 0, V_BOOL},
    {"ZFunc", D3DRS_ZFUNC, 0, V_CMP},
    {"AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, 0, V_BOOL},
    {"SrcBlend", D3DRS_SRCBLEND, 0, V_BLEND},
    {"DestBlend", D3DRS_DESTBLEND, 0, V_BLEND},
    {"BlendOp", D3DRS_BLENDOP, 0, V_BLENDOP},
    {"AlphaTestEnable", D3DRS_ALPHATESTENABLE, 0, V_BOOL},
    {"AlphaRef", D3DRS_ALPHAREF, 0, V_INT},
    {"AlphaFunc", D3DRS_ALPHAFUNC, 0, V_CMP},
    {"CullMode", D3DRS_CULLMODE, 0, V_CULL},
    {"FillMode", D3DRS_FILLMODE, 0, V_FILL},
    {"FogEnable", D3DRS_FOGENABLE, 0, V_BOOL},
    {"Lighting", D3DRS_LIGHTING, 0, V_BOOL},
    {"SpecularEnable", D3DRS_SPECULARENABLE, 0, V_BOOL},
    {"ColorWriteEnable", D3DRS_COLORWRITEENABLE, 0, V_INT},
    {"StencilEnable", D3DRS_STENCILENABLE, 0, V_BOOL},
    {"StencilFunc", D3DRS_STENCILFUNC, 0, V_CMP},
    {"StencilRef", D3DRS_STENCILREF, 0, V_INT},
    {"StencilMask", D3DRS_STENCILMASK, 0, V_INT},
    {"StencilWriteMask", D3DRS_STENCILWRITEMASK, 0, V_INT},
    {"StencilPass", D3DRS_STENCILPASS, 0, V_STENCILOP},
    {"StencilFail", D3DRS_STENCILFAIL, 0, V_STENCILOP},
    {"StencilZFail", D3DRS_STENCILZFAIL, 0, V_STENCILOP},
    {"TextureFactor", D3DRS_TEXTUREFACTOR, 0, V_INT},
    {"ScissorTestEnable", D3DRS_SCISSORTESTENABLE, 0, V_BOOL},
    {"DepthBias", D3DRS_DEPTHBIAS, 0, V_FLOAT},
    {"SlopeScaleDepthBias", D3DRS_SLOPESCALEDEPTHBIAS, 0, V_FLOAT},
    {"AddressU", D3DSAMP_ADDRESSU, 1, V_ADDRESS},
    {"AddressV", D3DSAMP_ADDRESSV, 1, V_ADDRESS},
    {"MinFilter", D3DSAMP_MINFILTER, 1, V_FILTER},
    {"MagFilter", D3DSAMP_MAGFILTER, 1, V_FILTER},
    {"MipFilter", D3DSAMP_MIPFILTER, 1, V_FILTER},
};

struct NamedValue {
  const char* name;
  DWORD value;
};
// The numbers in these tables are the Direct3D enum values, which go to the device state as they
// are; SrcAlpha is 5, as in D3DBLEND_SRCALPHA. Each table ends at a null name, not at a zero
// value, since 0 is a real value for the filter None and for false.
const NamedValue kBlend[] = {{"Zero", 1},         {"One", 2},          {"SrcColor", 3},     {"InvSrcColor", 4},
                             {"SrcAlpha", 5},     {"InvSrcAlpha", 6},  {"DestAlpha", 7},    {"InvDestAlpha", 8},
                             {"DestColor", 9},    {"InvDestColor", 10}, {"SrcAlphaSat", 11}, {nullptr, 0}};
const NamedValue kCmp[] = {{"Never", 1},   {"Less", 2},     {"Equal", 3},        {"LessEqual", 4}, {"Greater", 5},
                           {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}, {nullptr, 0}};
const NamedValue kCull[] = {{"None", 1}, {"CW", 2}, {"CCW", 3}, {nullptr, 0}};
const NamedValue kFill[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}, {nullptr, 0}};
const NamedValue kBlendOp[] = {{"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3}, {"Min", 4}, {"Max", 5}, {nullptr, 0}};
const NamedValue kStencilOp[] = {{"Keep", 1},    {"Zero", 2},   {"Replace", 3}, {"IncrSat", 4}, {"DecrSat", 5},
                                 {"Invert", 6}, {"Incr", 7},   {"Decr", 8},    {nullptr, 0}};
const NamedValue kAddress[] = {{"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}, {"Border", 4}, {nullptr, 0}};
const NamedValue kFilter[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3}, {nullptr, 0}};
const NamedValue kBool[] = {{"true", 1}, {"false", 0}, {nullptr, 0}};

// Integer, boolean and float states fall to the default, so true and false are the words they
// accept by name.
const NamedValue* TableOf(uint8_t c) {
  switch (c) {
    case V_BLEND: return kBlend;
    case V_CMP: return kCmp;
    case V_CULL: return kCull;
    case V_FILL: return kFill;
    case V_BLENDOP: return kBlendOp;
    case V_STENCILOP: return kStencilOp;
    case V_ADDRESS: return kAddress;
    case V_FILTER: return kFilter;
    default: return kBool;
  }
}

bool SameNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Recursive descent with one token of lookahead. m_tok is the token not yet used and m_pos stands
// just after it. Methods return false once Fail has written the message, and callers pass that
// straight up. The Source is held by reference and must outlive the parser.
class Parser {
 public:
  Parser(const Source& src, Data* data, std::string* error) : m_src(src), m_data(data), m_error(error) {}

  bool Run() {
    Next();
    // Whatever does not start with "technique" is taken as a parameter declaration. Techniques
    // find parameters by searching those already read, so a parameter has to be declared above its
    // first use.
    while (m_tok.kind != T_END) {
      if (m_tok.kind == T_IDENT && m_tok.text == "technique") {
        if (!Technique()) return false;
      } else if (!Parameter(&m_data->params, true)) {
        return false;
      }
    }
    return true;
  }

 private:
  // --- tokens ---
  void SkipSpace() {
    const std::string& t = m_src.text;
    for (;;) {
      while (m_pos < t.size() && isspace((unsigned char)t[m_pos])) {
        if (t[m_pos] == '\n') ++m_line;
        ++m_pos;
      }
      if (t.compare(m_pos, 2, "//") == 0) {
        while (m_pos < t.size() && t[m_pos] != '\n') ++m_pos;
      } else if (t.compare(m_pos, 2, "/*") == 0) {
        size_t e = t.find("*/", m_pos + 2);
        size_t stop = e == std::string::npos ? t.size() : e + 2;
        // Newlines inside the comment still count, or the lines reported after it would be too
        // low.
        for (size_t i = m_pos; i < stop; ++i) m_line += t[i] == '\n';
        m_pos = stop;
      } else {
        return;
      }
    }
  }
  // Reads the next token into m_tok. Its line is taken after the spaces and comments are skipped,
  // so it is the line where the token starts.
  void Next() {
    SkipSpace();
    const std::string& t = m_src.text;
    m_tok = Token{};
    m_tok.line = m_line;
    if (m_pos >= t.size()) return;
    char c = t[m_pos];
    size_t start = m_pos;
    if (isalpha((unsigned char)c) || c == '_') {
      while (m_pos < t.size() && (isalnum((unsigned char)t[m_pos]) || t[m_pos] == '_')) ++m_pos;
      m_tok.kind = T_IDENT;
    } else if (isdigit((unsigned char)c) || (c == '.' && m_pos + 1 < t.size() && isdigit((unsigned char)t[m_pos + 1]))) {
      // A sign joins the number only directly after e or E, so "1e-3" is one token. In hex, E is a
      // digit, so "0x1E-3" ends at "0x1E". Other letters are taken in as well: "12abc" becomes one
      // token, which Integer and Number then refuse.
      while (m_pos < t.size() && (isalnum((unsigned char)t[m_pos]) || t[m_pos] == '.' ||
                                  ((t[m_pos] == '-' || t[m_pos] == '+') && (t[m_pos - 1] == 'e' || t[m_pos - 1] == 'E') &&
                                   !(t[start] == '0' && m_pos > start + 1 && (t[start + 1] == 'x' || t[start + 1] == 'X')))))
        ++m_pos;
      m_tok.kind = T_NUMBER;
    } else if (c == '"') {
      ++m_pos;
      while (m_pos < t.size() && t[m_pos] != '"' && t[m_pos] != '\n') ++m_pos;
      if (m_pos >= t.size() || t[m_pos] != '"') {
        m_tok.kind = T_PUNCT;  // an unterminated string reads as a stray quote
        m_tok.text = "\"";
        return;
      }
      m_tok.kind = T_STRING;
      // The content is taken literally: a backslash has no special meaning, so a string cannot
      // contain a quote.
      m_tok.text = t.substr(start + 1, m_pos - start - 1);
      ++m_pos;
      return;
    } else {
      ++m_pos;
      m_tok.kind = T_PUNCT;
    }
    m_tok.text = t.substr(start, m_pos - start);
  }
  bool Fail(const std::string& message) {
    // Turns the index of the current token into the file and line it came from, so an error in
    // included text names the included file. At the end of the input the index can be one past the
    // last entry, hence the fallback to the last line.
    const auto& where = m_tok.line < m_src.lines.size() ? m_src.lines[m_tok.line]
                                                       : (m_src.lines.empty() ? std::pair<std::string, int>("effect", 1)
                                                                              : m_src.lines.back());
    *m_error = where.first + "(" + std::to_string(where.second) + "): " + message;
    return false;
  }
  std::string Shown() const { return m_tok.kind == T_END ? "end of file" : "'" + m_tok.text + "'"; }
  bool Expect(const char* punct) {
    if (m_tok.kind != T_PUNCT || m_tok.text != punct) return Fail(std::string("expected '") + punct + "', found " + Shown());
    Next();
    return true;
  }
  bool Is(const char* punct) const { return m_tok.kind == T_PUNCT && m_tok.text == punct; }
  bool Ident(std::string* out) {
    if (m_tok.kind != T_IDENT) return Fail("expected a name, found " + Shown());
    *out = m_tok.text;
    Next();
    return true;
  }
  // Accepts decimal or 0x numbers up to 0xFFFFFFFF with an optional minus sign. A leading zero
  // does not mean octal: "010" is 10.
  bool Integer(long* out) {
    bool neg = false;
    if (Is("-")) {
      neg = true;
      Next();
    }
    if (m_tok.kind != T_NUMBER) return Fail("expected a number, found " + Shown());
    const std::string& s = m_tok.text;
    int base = 10;
    size_t skip = 0;
    // from_chars does not take a 0x prefix, so it is stepped over here. A bare "0x" stays in base
    // 10, stops at the x and is refused.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, skip = 2;
    unsigned long long v = 0;
    auto r = std::from_chars(s.data() + skip, s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFFFFFFull)
      return Fail("expected an integer, found " + Shown());
    *out = neg ? -(long)v : (long)(uint32_t)v;
    Next();
    return true;
  }
  bool Number(float* out) {
    bool neg = false;
    if (Is("-")) {
      neg = true;
      Next();
    }
    // Lets boolean initial values share this path: true becomes 1.0 and false 0.0, and Initial
    // converts them to the type of the parameter.
    if (m_tok.kind == T_IDENT && (m_tok.text == "true" || m_tok.text == "false")) {
      *out = m_tok.text == "true" ? 1.0f : 0.0f;
      Next();
      return true;
    }
    if (m_tok.kind != T_NUMBER) return Fail("expected a number, found " + Shown());
    std::string s = m_tok.text;
    // from_chars knows no f suffix, so "1.5f" is cut to "1.5". The x test leaves hex text whole,
    // since its last f is a digit.
    if (!s.empty() && (s.back() == 'f' || s.back() == 'F') && s.find_first_of("xX") == std::string::npos) s.pop_back();
    float v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return Fail("expected a number, found " + Shown());
    *out = neg ? -v : v;
    Next();
    return true;
  }

  // --- declarations ---
  bool TypeOf(const std::string& name, Param* p) {
    static const struct {
      const char* name;
      D3DXPARAMETER_TYPE type;
      uint8_t rows, columns;
    } kTypes[] = {{"bool", D3DXPT_BOOL, 1, 1},        {"int", D3DXPT_INT, 1, 1},
                  {"float", D3DXPT_FLOAT, 1, 1},      {"float2", D3DXPT_FLOAT, 1, 2},
                  {"float3", D3DXPT_FLOAT, 1, 3},     {"float4", D3DXPT_FLOAT, 1, 4},
                  {"float4x4", D3DXPT_FLOAT, 4, 4},   {"matrix", D3DXPT_FLOAT, 4, 4},
                  {"texture", D3DXPT_TEXTURE, 1, 1},  {"texture2D", D3DXPT_TEXTURE, 1, 1},
                  {"textureCUBE", D3DXPT_TEXTURECUBE, 1, 1}, {"texture3D", D3DXPT_TEXTURE3D, 1, 1}, {"string", D3DXPT_STRING, 1, 1}};
    // Type names are case-sensitive, and "matrix" is the same as "float4x4". p is changed only on
    // a match.
    for (const auto& t : kTypes)
      if (name == t.name) {
        p->type = t.type;
        p->rows = t.rows;
        p->columns = t.columns;
        return true;
      }
    return false;
  }

  // type Name [count] [: SEMANTIC] [<annotations>] [= init];
  bool Parameter(std::vector<std::unique_ptr<Param>>* list, bool topLevel) {
    if (m_tok.kind == T_IDENT && (m_tok.text == "uniform" || m_tok.text == "shared" || m_tok.text == "static"))
      Next();
    // Built apart and added to the list only after the closing ';', so a declaration that fails
    // never appears in the list.
    auto p = std::make_unique<Param>();
    p->owner = m_data;
    std::string type;
    if (m_tok.kind != T_IDENT || !TypeOf(m_tok.text, p.get()))
      return Fail("unknown type " + Shown());
    Next();
    if (!Ident(&p->name)) return false;
    // Looks only in the list being filled, so an annotation may share its name with a parameter or
    // with an annotation elsewhere.
    for (const auto& other : *list)
      if (other->name == p->name) return Fail("'" + p->name + "' is declared twice");
    if (list->size() >= kMaxParameters) return Fail("too many parameters");
    if (Is("[")) {
      Next();
      long n = 0;
      if (!Integer(&n)) return false;
      // Arrays are limited to top-level numeric parameters; strings, textures and annotations are
      // refused here.
      if (n < 1 || n > (long)kMaxElements || !topLevel || p->type == D3DXPT_STRING || D3DX_IsTextureType(p->type))
        return Fail("bad array size for '" + p->name + "'");
      p->elements = (uint32_t)n;
      if (!Expect("]")) return false;
    }
    if (Is(":")) {
      Next();
      if (!Ident(&p->semantic)) return false;
    }
    if (Is("<")) {
      // This also limits the recursion between Parameter and Annotations to one level.
      if (!topLevel) return Fail("annotations cannot have annotations");
      if (!Annotations(&p->annotations)) return false;
    }
    // Sized and zeroed before the initial value is read, because Initial uses the size as its
    // limit. "float4 C[3]" gets 1 * 4 * 3 = 12 words, and elements of 0 counts as one.
    p->words.assign((size_t)p->rows * p->columns * std::max<uint32_t>(p->elements, 1), 0);
    if (Is("=")) {
      Next();
      if (!Initial(p.get())) return false;
    } else if (p->type == D3DXPT_STRING && !topLevel) {
      return Fail("annotation '" + p->name + "' needs a value");
    }
    if (!Expect(";")) return false;
    list->push_back(std::move(p));
    return true;
  }

  // Reads a string, a single number, a braced list or a constructor such as float4(1, 0, 0, 1).
  // Fewer values than words is allowed and the rest stay zero; more is an error.
  bool Initial(Param* p) {
    if (p->type == D3DXPT_STRING) {
      if (m_tok.kind != T_STRING) return Fail("expected a string, found " + Shown());
      p->text = m_tok.text;
      Next();
      return true;
    }
    if (D3DX_IsTextureType(p->type)) return Fail("a texture has no initial value");
    std::vector<float> values;
    bool list = Is("{");
    bool ctor = m_tok.kind == T_IDENT && m_tok.text != "true" && m_tok.text != "false";
    if (ctor) {
      // The probe only shows that the name is a known type; it is not compared with the
      // parameter's own type. What counts is the number of values.
      Param probe;
      if (!TypeOf(m_tok.text, &probe)) return Fail("unexpected " + Shown());
      Next();
      if (!Is("(")) return Fail("expected '(', found " + Shown());
    }
    if (list || ctor) {
      const char* close = list ? "}" : ")";
      Next();
      while (!Is(close)) {
        float v;
        if (!Number(&v)) return false;
        values.push_back(v);
        // Checked while reading, so an overlong list stops at the first extra value and does not
        // grow the vector further.
        if (values.size() > p->words.size()) return Fail("too many values for '" + p->name + "'");
        if (Is(",")) Next();
        else if (!Is(close)) return Fail(std::string("expected ',' or '") + close + "', found " + Shown());
      }
      Next();
    } else {
      float v;
      if (!Number(&v)) return false;
      values.push_back(v);
    }
    if (values.size() > p->words.size()) return Fail("too many values for '" + p->name + "'");
    for (size_t i = 0; i < values.size(); ++i) {
      if (p->type == D3DXPT_FLOAT) {
        // Float words hold the bit pattern and not a converted integer: 1.0 is stored as
        // 0x3F800000.
        memcpy(&p->words[i], &values[i], 4);
      } else {
        if (values[i] < -2147483648.0f || values[i] > 2147483647.0f) return Fail("value out of range");
        // A bool becomes exactly 0 or 1, so 0.5 gives 1. An int drops its fraction, so 2.7 gives
        // 2.
        int32_t iv = p->type == D3DXPT_BOOL ? values[i] != 0.0f : (int32_t)values[i];
        p->words[i] = (uint32_t)iv;
      }
    }
    return true;
  }

  // Expects m_tok to be the opening '<'. Each entry is an ordinary declaration ending in ';', and
  // the closing '>' is consumed.
  bool Annotations(std::vector<std::unique_ptr<Param>>* list) {
    Next();  // <
    while (!Is(">")) {
      if (m_tok.kind == T_END) return Fail("unterminated annotations");
      if (!Parameter(list, false)) return false;
    }
    Next();
    return true;
  }

  bool Technique() {
    Next();
    // The qualified name is needed because inside this class Technique means the method.
    auto t = std::make_unique<d3dx_effect::Technique>();
    t->owner = m_data;
    if (!Ident(&t->name)) return false;
    for (const auto& other : m_data->techniques)
      if (other->name == t->name) return Fail("technique '" + t->name + "' is declared twice");
    if (m_data->techniques.size() >= kMaxTechniques) return Fail("too many techniques");
    if (Is("<") && !Annotations(&t->annotations)) return false;
    if (!Expect("{")) return false;
    while (!Is("}")) {
      if (m_tok.kind != T_IDENT || m_tok.text != "pass") return Fail("expected 'pass', found " + Shown());
      if (t->passes.size() >= kMaxPasses) return Fail("too many passes");
      Next();
      auto pass = std::make_unique<Pass>();
      pass->owner = m_data;
      if (m_tok.kind == T_IDENT) {
        pass->name = m_tok.text;
        Next();
      }
      if (Is("<") && !Annotations(&pass->annotations)) return false;
      if (!Expect("{")) return false;
      while (!Is("}")) {
        if (m_tok.kind == T_END) return Fail("unterminated pass");
        if (!Assignment(pass.get())) return false;
      }
      Next();
      // An empty body means no shader, so a pass has either both shaders or neither. A stage set
      // to null counts as empty here.
      if (pass->vertexBody.empty() != pass->pixelBody.empty())
        return Fail("pass '" + pass->name + "' needs both a VertexShader and a PixelShader block");
      t->passes.push_back(std::move(pass));
    }
    Next();
    // Added only once its last pass is closed, so a technique that fails partway is not left in
    // the data.
    m_data->techniques.push_back(std::move(t));
    return true;
  }

  // A GLSL block: raw text up to the matching brace.
  bool Block(std::string* out) {
    // Works on the raw text because GLSL must not be split into this parser's tokens. m_tok is
    // still "glsl", so m_pos is just behind that word. The preprocessor has already been over the
    // text, so lines starting with '#' inside the block were handled as its directives.
    const std::string& t = m_src.text;
    SkipSpace();
    if (m_pos >= t.size() || t[m_pos] != '{') return Fail("expected '{' after glsl");
    size_t start = ++m_pos;
    size_t startLine = m_line;
    int depth = 1;
    while (m_pos < t.size() && depth > 0) {
      char c = t[m_pos];
      if (t.compare(m_pos, 2, "//") == 0) {
        while (m_pos < t.size() && t[m_pos] != '\n') ++m_pos;
        // The newline is left for the next round, which counts it. Skipping comments here keeps
        // their braces out of depth, while their text stays in the body.
        continue;
      }
      if (t.compare(m_pos, 2, "/*") == 0) {
        size_t e = t.find("*/", m_pos + 2);
        size_t stop = e == std::string::npos ? t.size() : e + 2;
        for (size_t i = m_pos; i < stop; ++i) m_line += t[i] == '\n';
        m_pos = stop;
        continue;
      }
      if (c == '\n') ++m_line;
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      ++m_pos;
    }
    if (depth != 0) {
      // Moves the error back to the line of the opening brace; the end of the file would say
      // little about which block was left open.
      m_tok.line = startLine;
      return Fail("unterminated glsl block");
    }
    *out = t.substr(start, m_pos - 1 - start);
    // An empty body stands for "no shader" elsewhere, so a block written as {} must be an error
    // and not quietly count as a missing shader.
    if (out->find_first_not_of(" \t\r\n") == std::string::npos) return Fail("empty glsl block");
    // Saved before Next moves on. The body starts right behind the brace, so the line of the brace
    // is the line of the body's first character.
    m_blockLine = startLine;
    Next();
    return true;
  }

  // Reads one "name[index] = value;" of a pass. The index is read before the name is looked up, so
  // whether one is needed is settled in the branches below. Assignments are kept in file order.
  bool Assignment(Pass* pass) {
    std::string name;
    if (!Ident(&name)) return false;
    long index = -1;
    if (Is("[")) {
      Next();
      if (!Integer(&index)) return false;
      if (index < 0 || index >= 8) return Fail("stage index out of range");
      if (!Expect("]")) return false;
    }
    if (!Expect("=")) return false;
    if (SameNoCase(name, "VertexShader") || SameNoCase(name, "PixelShader")) {
      std::string* body = SameNoCase(name, "VertexShader") ? &pass->vertexBody : &pass->pixelBody;
      // null needs its ';' and adds no body, whereas after a glsl block the ';' is optional.
      if (m_tok.kind == T_IDENT && (m_tok.text == "null" || m_tok.text == "NULL")) {
        Next();
        return Expect(";");
      }
      if (m_tok.kind != T_IDENT || m_tok.text != "glsl")
        return Fail("shaders are written as glsl blocks, found " + Shown());
      if (!body->empty()) return Fail(name + " is assigned twice");
      if (!Block(body)) return false;
      (SameNoCase(name, "VertexShader") ? pass->vertexLine : pass->pixelLine) =
          m_blockLine < m_src.lines.size() ? m_src.lines[m_blockLine].second : 1;
      if (Is(";")) Next();
      return true;
    }
    if (SameNoCase(name, "Texture")) {
      if (index < 0) return Fail("Texture needs a stage index");
      bool angle = Is("<");
      // The parameter may be written as <name>, (name) or just name.
      if (angle || Is("(")) Next();
      std::string param;
      if (!Ident(&param)) return false;
      if (angle ? !Expect(">") : (Is(")") ? (Next(), false) : false)) return false;
      int found = m_data->FindParam(param);
      if (found < 0 || !D3DX_IsTextureType(m_data->params[(size_t)found]->type))
        return Fail("'" + param + "' is not a texture parameter");
      Assign a;
      a.kind = Assign::TEXTURE;
      a.stage = (DWORD)index;
      // Kept as an index into params. It stays valid while parsing goes on because parameters are
      // only ever appended.
      a.param = found;
      pass->assigns.push_back(a);
      return Expect(";");
    }
    const StateInfo* info = nullptr;
    for (const auto& s : kStates)
      if (SameNoCase(name, s.name)) info = &s;
    if (!info) return Fail("unknown state '" + name + "'");
    // Sampler states must have an index and render states must not: "MinFilter = Linear" and
    // "ZEnable[0] = true" both fail.
    if ((info->kind == 1) != (index >= 0)) return Fail(info->kind ? name + " needs a stage index" : name + " takes no index");
    Assign a;
    a.kind = info->kind ? Assign::SAMPLER : Assign::RENDER;
    a.state = info->state;
    a.stage = index < 0 ? 0 : (DWORD)index;
    if (!Value(info, name, &a)) return false;
    pass->assigns.push_back(a);
    return Expect(";");
  }

  // Tries the state's own value names first, then a parameter. A parameter named One therefore
  // cannot feed SrcBlend, as One already means the blend value 2.
  bool Value(const StateInfo* info, const std::string& state, Assign* a) {
    if (m_tok.kind == T_IDENT) {
      for (const NamedValue* v = TableOf(info->values); v->name; ++v)
        if (SameNoCase(m_tok.text, v->name)) {
          a->value = v->value;
          Next();
          return true;
        }
      // For states with named values, true and false are refused before the parameter search, so a
      // parameter with such a name cannot stand in for them.
      if (info->values != V_BOOL && info->values != V_INT && info->values != V_FLOAT)
        for (const NamedValue* v = kBool; v->name; ++v)
          if (m_tok.text == v->name) return Fail("unknown value '" + m_tok.text + "' for state '" + state + "'");
      int found = m_data->FindParam(m_tok.text);
      if (found >= 0) {
        const Param& p = *m_data->params[(size_t)found];
        // One state takes one DWORD, so the parameter must be a single int, bool or float. Arrays,
        // vectors, matrices, strings and textures are refused.
        if ((p.type != D3DXPT_INT && p.type != D3DXPT_BOOL && p.type != D3DXPT_FLOAT) || p.elements || p.rows * p.columns != 1)
          return Fail("'" + m_tok.text + "' cannot give state '" + state + "' its value");
        a->param = found;
        Next();
        return true;
      }
      return Fail("unknown value '" + m_tok.text + "' for state '" + state + "'");
    }
    if (info->values == V_FLOAT) {
      float f;
      if (!Number(&f)) return false;
      // Float states travel through a DWORD as their bit pattern, so the bits are copied and not
      // converted.
      memcpy(&a->value, &f, 4);
      return true;
    }
    long n;
    if (!Integer(&n)) return false;
    // A negative number wraps to its unsigned form: -1 becomes 0xFFFFFFFF.
    a->value = (DWORD)n;
    return true;
  }

  const Source& m_src;
  Data* m_data;
  std::string* m_error;
  // m_line and m_blockLine count from 0 and index Source::lines; they are not line numbers in a
  // file.
  size_t m_pos = 0, m_line = 0, m_blockLine = 0;
  Token m_tok;
};

}  // namespace parse_cpp

// Runs the preprocessor over the whole text before the parser sees any of it. On failure out may
// already hold the parameters and techniques completed before the error.
bool Parse(const void* data, UINT size, const D3DXMACRO* macros, ID3DXInclude* include, Data* out,
           std::string* error) {
  using namespace parse_cpp;
  if (!data) {
    *error = "effect(1): no data";
    return false;
  }
  Preprocessor pre(include, error);
  // The array ends at an entry with a null Name, and a null Definition counts as empty text. These
  // are set before the file is read, so its conditionals see them and its own #define can replace
  // them.
  for (const D3DXMACRO* m = macros; m && m->Name; ++m) pre.Define(m->Name, m->Definition ? m->Definition : "");
  Source src;
  // "effect" is the name shown for the main file, so an error on its third line begins "effect(3):
  // ".
  if (!pre.Run((const char*)data, size, "effect", 0, &src)) return false;
  Parser parser(src, out, error);
  return parser.Run();
}

}  // namespace d3dx_effect
