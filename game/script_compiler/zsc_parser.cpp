// Hand-written lexer and recursive-descent parser of the script language.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "game/script_compiler/zsc_ast.h"

namespace zsc {

const char* TypeName(Type type) {
  switch (type) {
    case Type::Void: return "void";
    case Type::Int: return "int";
    case Type::String: return "string";
    case Type::Unit: return "unit";
    case Type::IntArray: return "int[]";
    case Type::StringArray: return "string[]";
    case Type::UnitArray: return "unit[]";
    case Type::Player: return "player";
    case Type::World: return "world";
    default: return "<error>";
  }
}

// Only the first error is kept. Later ones are mostly consequences of it, which lets the parser go
// on calling Fail while it unwinds. The text reads file:line:column: message.
void Diagnostics::Fail(const Pos& pos, const std::string& text) {
  if (failed) return;
  failed = true;
  message = (pos.file ? *pos.file : std::string("<source>")) + ":" + std::to_string(pos.line) + ":" +
            std::to_string(pos.column) + ": " + text;
}

namespace zsc_parser {

// Levels of Statement, Unary and Fold that may be active at once; they share one counter through
// Depth.
constexpr int kMaxNesting = 256;
// Limits the height of a finished expression tree, which Measured tracks. Long operator chains
// grow the tree without deepening the parser's own recursion, so kMaxNesting does not catch them.
constexpr int kMaxExprDepth = 2000;
constexpr int32_t kMaxEntry = 4095;
constexpr int32_t kMaxEvent = 1023;
// In bytes. At 4 bytes a variable this leaves room for 262144 instance variables.
constexpr int32_t kMaxDataSize = 0x100000;

// A token left at its default kind END means either the end of the text or a lexing error. text
// holds the decoded content for strings, without quotes, and value is set only for INT.
struct Token {
  enum Kind { END, IDENT, INT, STRING, PUNCT } kind = END;
  Pos pos;
  std::string text;
  int32_t value = 0;
};

// Tried in order and the first match wins, so a longer operator must come before its own prefixes.
// With "<" ahead of "<<=", the text "<<=" would split into three tokens.
const char* const kPuncts[] = {"<<=", ">>=", "==", "!=", "<=", ">=", "<<", ">>", "&&", "||", "+=", "-=",
                               "*=",  "/=",  "%=", "&=", "|=", "^=", "(",  ")",  "{",  "}",  "[",  "]",
                               ";",   ",",   ".",  "=",  "<",  ">",  "+",  "-",  "*",  "/",  "%",  "&",
                               "|",   "^",   "~",  "!"};

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Turns the text into tokens on demand. Its state is just a position with line and column, so
// copying a Lexer gives a cheap way to look ahead; copies still share the same Diagnostics.
class Lexer {
 public:
  Lexer(const std::string& file, const std::string& text, Diagnostics* diag)
      : m_File(&file), m_Text(text), m_Diag(diag) {}

  Token Next() {
    SkipSpace();
    Token t;
    t.pos = Here();
    // After any error each further token is END, which is what makes the parser's recursion run
    // out quickly.
    if (m_Diag->failed || m_At >= m_Text.size()) return t;
    char c = m_Text[m_At];
    if (IsIdentStart(c)) {
      size_t start = m_At;
      while (m_At < m_Text.size() && (IsIdentStart(m_Text[m_At]) || IsDigit(m_Text[m_At]))) Advance();
      t.kind = Token::IDENT;
      t.text = m_Text.substr(start, m_At - start);
      return t;
    }
    // A sign is never part of a number; -5 arrives as the operator - and then 5.
    if (IsDigit(c)) return Number(t);
    if (c == '"') return String(t);
    for (const char* p : kPuncts) {
      size_t n = std::char_traits<char>::length(p);
      if (m_Text.compare(m_At, n, p) == 0) {
        for (size_t i = 0; i < n; ++i) Advance();
        t.kind = Token::PUNCT;
        t.text = p;
        return t;
      }
    }
    unsigned char u = static_cast<unsigned char>(c);
    char buf[48];
    // Printable characters are shown as they are, other bytes in hex, so byte 0xE9 gives
    // "unexpected byte 0xe9". Both arms of the conditional promote to int, which suits %c and %02x
    // alike.
    std::snprintf(buf, sizeof(buf), u >= 32 && u < 127 ? "unexpected character '%c'" : "unexpected byte 0x%02x",
                  u >= 32 && u < 127 ? c : u);
    m_Diag->Fail(t.pos, buf);
    return t;
  }

 private:
  Pos Here() const { return Pos{m_File, m_Line, m_Column}; }
  // The one place m_At moves, which keeps line and column in step with it. Must not be called at
  // the end of the text. Columns count bytes, and a tab counts as one.
  void Advance() {
    if (m_Text[m_At] == '\n') {
      ++m_Line;
      m_Column = 1;
    } else {
      ++m_Column;
    }
    ++m_At;
  }
  void SkipSpace() {
    while (m_At < m_Text.size()) {
      char c = m_Text[m_At];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Advance();
      } else if (m_Text.compare(m_At, 2, "//") == 0) {
        while (m_At < m_Text.size() && m_Text[m_At] != '\n') Advance();
      } else if (m_Text.compare(m_At, 2, "/*") == 0) {
        Pos start = Here();
        Advance();
        Advance();
        while (m_At < m_Text.size() && m_Text.compare(m_At, 2, "*/") != 0) Advance();
        if (m_At >= m_Text.size()) return m_Diag->Fail(start, "unterminated comment");
        Advance();
        Advance();
      } else {
        return;
      }
    }
  }
  Token Number(Token& t) {
    uint64_t v = 0;
    bool hex = m_Text.compare(m_At, 2, "0x") == 0 || m_Text.compare(m_At, 2, "0X") == 0;
    if (hex) {
      Advance();
      Advance();
    }
    int digits = 0;
    bool tooBig = false;
    while (m_At < m_Text.size()) {
      char c = m_Text[m_At];
      int d = IsDigit(c) ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) break;
      v = v * (hex ? 16 : 10) + uint64_t(d);
      // Resetting v keeps it from wrapping in 64 bits however many digits follow; tooBig remembers
      // the overflow until the whole number has been read.
      if (v > 0xFFFFFFFFull) tooBig = true, v = 0;
      ++digits;
      Advance();
    }
    // A letter, digit or underscore touching the number is an error, so "12ab" is not split into
    // 12 and ab. The digits test below catches a bare "0x".
    if (m_At < m_Text.size() && (IsIdentStart(m_Text[m_At]) || IsDigit(m_Text[m_At]))) {
      m_Diag->Fail(t.pos, "malformed number");
      return t;
    }
    if (digits == 0) {
      m_Diag->Fail(t.pos, "malformed number");
      return t;
    }
    if (tooBig) {
      m_Diag->Fail(t.pos, "number does not fit in 32 bits");
      return t;
    }
    t.kind = Token::INT;
    // All 32-bit patterns are accepted and reinterpreted as signed: 0xFFFFFFFF and 4294967295 both
    // give -1. 2147483648 gives INT32_MIN, which is why -2147483648 can be written.
    t.value = int32_t(uint32_t(v));
    return t;
  }
  Token String(Token& t) {
    Advance();
    std::string out;
    while (true) {
      // A string must close on the line it starts on; a line break inside it has to be written as
      // \n.
      if (m_At >= m_Text.size() || m_Text[m_At] == '\n') {
        m_Diag->Fail(t.pos, "unterminated string");
        return t;
      }
      char c = m_Text[m_At];
      if (c == '"') break;
      if (c == '\\') {
        // Remembers the backslash, so an unknown escape is reported there and not at the start of
        // the string.
        Pos at = Here();
        Advance();
        char e = m_At < m_Text.size() ? m_Text[m_At] : 0;
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case '\\': out += '\\'; break;
          case '"': out += '"'; break;
          default: m_Diag->Fail(at, "unknown escape in string"); return t;
        }
        Advance();
        continue;
      }
      // No escape produces a zero byte either, so a STRING token's text never contains one.
      if (c == 0) {
        m_Diag->Fail(Here(), "zero byte in string");
        return t;
      }
      out += c;
      Advance();
    }
    Advance();
    t.kind = Token::STRING;
    t.text = std::move(out);
    return t;
  }

  // Copied into each Pos, and from there into the syntax tree, so the file name string must
  // outlive everything that keeps a position.
  const std::string* m_File;
  // A reference, not a copy: the source text must live as long as the lexer.
  const std::string& m_Text;
  Diagnostics* m_Diag;
  size_t m_At = 0;
  int m_Line = 1, m_Column = 1;
};

// Words that Ident refuses as names. player, world and the descriptor words such as value and
// choice are absent, so scripts may use them as names.
bool IsKeyword(const std::string& s) {
  static const char* const kWords[] = {"const", "int",    "string", "unit",     "entry",    "event", "state",
                                       "if",    "else",   "while",  "for",      "return",   "break", "continue",
                                       "owner", "setstate", "void", "function"};
  for (const char* w : kWords)
    if (s == w) return true;
  return false;
}

// Recursive descent with one token of lookahead in m_Tok: a rule starts with m_Tok on its first
// token and leaves it just past its last. Finished declarations are appended to m_Module. Errors
// are not thrown; rules go on after Fail and return non-null placeholder nodes, while loops test
// m_Diag->failed to stop.
class Parser {
 public:
  Parser(const std::string& file, const std::string& text, Module* module, Diagnostics* diag)
      : m_Lex(file, text, diag), m_Module(module), m_Diag(diag) {
    // Loads the first token, since the rules expect m_Tok to be filled already.
    m_Tok = m_Lex.Next();
  }

  void ParseModule() {
    while (!m_Diag->failed && m_Tok.kind != Token::END) Declaration();
  }

 private:
  // ------------------------------------------------------------ tokens
  bool Is(const char* text) const {
    // The kind is checked as well as the text, so a string literal "{" is not mistaken for a
    // brace.
    return (m_Tok.kind == Token::PUNCT || m_Tok.kind == Token::IDENT) && m_Tok.text == text;
  }
  void Take() { m_Tok = m_Lex.Next(); }
  bool Accept(const char* text) {
    if (!Is(text)) return false;
    Take();
    return true;
  }
  void Expect(const char* text) {
    if (Accept(text)) return;
    // The offending token is not consumed, so a loop around Expect must test m_Diag->failed or it
    // could spin on the same token.
    Fail(std::string("expected '") + text + "'" + Found());
  }
  std::string Found() const {
    switch (m_Tok.kind) {
      case Token::END: return " at end of file";
      case Token::INT: return " before a number";
      case Token::STRING: return " before a string";
      default: return " before '" + m_Tok.text + "'";
    }
  }
  void Fail(const std::string& text) { m_Diag->Fail(m_Tok.pos, text); }
  // Returns an empty string on failure; callers check m_Diag->failed before relying on the name.
  std::string Ident(const char* what) {
    if (m_Tok.kind != Token::IDENT || IsKeyword(m_Tok.text)) {
      Fail(std::string("expected ") + what + Found());
      return std::string();
    }
    std::string s = m_Tok.text;
    Take();
    return s;
  }

  // Counts one recursion level for as long as it is in scope. The destructor lowers the count even
  // when the limit was hit, and after that error the next token taken is END, so the recursion
  // winds down.
  struct Depth {
    explicit Depth(Parser* p) : parser(p) {
      if (++parser->m_Depth > kMaxNesting) parser->Fail("nesting too deep");
    }
    ~Depth() { --parser->m_Depth; }
    Parser* parser;
  };

  // ------------------------------------------------------------ types
  // `player` and `world` name types only where a type is expected, so older
  // scripts may keep them as names of their own.
  bool AtType() const { return Is("int") || Is("string") || Is("unit") || Is("player") || Is("world"); }
  // A local declaration: a type word, and for player and world a name next.
  bool AtLocalType() const {
    if (Is("int") || Is("string") || Is("unit")) return true;
    if (!Is("player") && !Is("world")) return false;
    // Scans one token with a copy, leaving m_Lex where it was. "player p" is a declaration, while
    // "player = 1" and "player.x()" are expressions using a variable named player.
    Lexer ahead = m_Lex;
    const Token next = ahead.Next();
    return next.kind == Token::IDENT;
  }
  // Call only when AtType or an equal check holds: a token that is none of the four tested words
  // is taken as unit.
  Type ParseType(bool allowArray) {
    Type t = Is("int")      ? Type::Int
             : Is("string") ? Type::String
             : Is("player") ? Type::Player
             : Is("world")  ? Type::World
                            : Type::Unit;
    Take();
    if (Is("[")) {
      if (t == Type::Player || t == Type::World) {
        Fail("there are no player or world arrays");
        return Type::Error;
      }
      if (!allowArray) {
        Fail("arrays can only be instance variables");
        return Type::Error;
      }
      Take();
      Expect("]");
      t = t == Type::Int ? Type::IntArray : t == Type::String ? Type::StringArray : Type::UnitArray;
    }
    return t;
  }

  // ------------------------------------------------------------ declarations
  bool NameTaken(const std::string& name) const {
    // Variables, constants and states share one set of names. Functions, entries and events are
    // left out, so a function may have the same name as a variable.
    for (const auto& v : m_Module->variables)
      if (v.name == name) return true;
    for (const auto& c : m_Module->constants)
      if (c.first == name) return true;
    for (const auto& f : m_Module->functions)
      if (f->kind == Function::STATE && f->name == name) return true;
    return name == "currentState" || name == "creationValue";
  }

  void Declaration() {
    if (Accept("const")) return ConstDecl();
    if (Is("entry") || Is("event") || Is("state") || Is("function")) return FunctionDecl();
    if (Accept("owner")) return OwnerDecl();
    if (AtType()) return VariableDecl();
    Fail("expected a declaration" + Found());
  }

  // The value is computed on the spot, so it can use only constants and states declared earlier.
  // The name is added last, which makes "const A = A;" an error. A string constant must be a
  // literal, not the name of another one.
  void ConstDecl() {
    Pos pos = m_Tok.pos;
    std::string name = Ident("a constant name");
    Expect("=");
    if (m_Diag->failed) return;
    Constant c;
    if (m_Tok.kind == Token::STRING) {
      c.isString = true;
      c.text = m_Tok.text;
      Take();
    } else {
      c.value = ConstantExpr();
    }
    Expect(";");
    if (m_Diag->failed) return;
    if (NameTaken(name)) return m_Diag->Fail(pos, "'" + name + "' is already declared");
    m_Module->constants.push_back({name, c});
  }

  // owner world; (mission scripts), owner player; (player scripts), owner unit;
  void OwnerDecl() {
    Pos pos = m_Tok.pos;
    if (!Is("unit") && !Is("player") && !Is("world")) return Fail("expected unit, player or world" + Found());
    Type t = ParseType(false);
    Expect(";");
    if (m_Diag->failed) return;
    // Repeating the same owner is accepted; only a different type is an error.
    if (m_Module->ownerDeclared && m_Module->ownerType != t) return m_Diag->Fail(pos, "the owner is declared twice");
    m_Module->ownerType = t;
    m_Module->ownerDeclared = true;
  }

  void VariableDecl() {
    // Read once for the whole list, so "int[] a, b;" declares two arrays.
    Type type = ParseType(true);
    if (type == Type::Unit) return Fail("unit values cannot be instance variables; use a unit[] array");
    if (type == Type::Player || type == Type::World)
      return Fail(std::string(TypeName(type)) + " values cannot be instance variables; ask for them where needed");
    do {
      Pos pos = m_Tok.pos;
      std::string name = Ident("a variable name");
      if (m_Diag->failed) return;
      if (NameTaken(name)) return m_Diag->Fail(pos, "'" + name + "' is already declared");
      if (m_Module->dataSize >= kMaxDataSize) return m_Diag->Fail(pos, "too many instance variables");
      // The offset is the data size so far, and arrays take 4 bytes like the rest. Starting from
      // size 0, "int a, b; string c;" gets offsets 0, 4 and 8.
      m_Module->variables.push_back({pos, type, name, m_Module->dataSize});
      m_Module->dataSize += 4;
    } while (Accept(","));
    Expect(";");
  }

  // The function joins the module only after its body has been read, so the duplicate checks see
  // just the earlier ones. Calls in a body are stored by name, so recursion and calls to later
  // functions need nothing special here.
  void FunctionDecl() {
    auto f = std::make_unique<Function>();
    f->pos = m_Tok.pos;
    f->kind = Is("entry")   ? Function::ENTRY
              : Is("event") ? Function::EVENT
              : Is("state") ? Function::STATE
                            : Function::FUNCTION;
    Take();
    if (f->kind == Function::ENTRY || f->kind == Function::EVENT) {
      Pos at = m_Tok.pos;
      // Any constant expression will do, such as "entry BASE + 2 Name()"; the expression ends
      // where the name begins.
      f->number = ConstantExpr();
      int32_t max = f->kind == Function::ENTRY ? kMaxEntry : kMaxEvent;
      if (!m_Diag->failed && (f->number < 0 || f->number > max))
        return m_Diag->Fail(at, std::string(f->kind == Function::ENTRY ? "entry" : "event") + " number must be 0 to " +
                                    std::to_string(max));
    }
    f->name = Ident("a function name");
    if (m_Diag->failed) return;
    if (f->kind == Function::STATE) {
      if (NameTaken(f->name)) return m_Diag->Fail(f->pos, "'" + f->name + "' is already declared");
      // States are numbered in order of declaration and take no parameter list. Reordering them in
      // a script changes their numbers.
      f->number = m_Module->states++;
    } else if (f->kind == Function::FUNCTION) {
      for (const auto& other : m_Module->functions)
        if (other->kind == Function::FUNCTION && other->name == f->name)
          return m_Diag->Fail(f->pos, "function '" + f->name + "' is already defined");
      Params(f.get());
    } else {
      // Entries and events are told apart by number, not by name, and each kind has its own range:
      // entry 3 and event 3 can coexist.
      for (const auto& other : m_Module->functions)
        if (other->kind == f->kind && other->number == f->number)
          return m_Diag->Fail(f->pos, std::string(f->kind == Function::ENTRY ? "entry " : "event ") +
                                          std::to_string(f->number) + " is already defined");
      Params(f.get());
      if (f->kind == Function::ENTRY && Is("[")) DescriptorDecl(&f->descriptor);
    }
    if (m_Diag->failed) return;
    // Must be set before the body is read, since loops and local declarations write to it.
    m_Function = f.get();
    // Statement would also accept a single statement, so the brace is demanded here.
    if (!Is("{")) return Fail("expected '{'" + Found());
    f->body = Statement();
    m_Function = nullptr;
    m_Module->functions.push_back(std::move(f));
  }

  void Params(Function* f) {
    Expect("(");
    if (Accept(")")) return;
    do {
      if (m_Diag->failed) return;
      Pos pos = m_Tok.pos;
      if (!AtType()) return Fail("expected a parameter type" + Found());
      Type t = ParseType(false);
      std::string name = Ident("a parameter name");
      for (const Param& p : f->params)
        if (p.name == name && !m_Diag->failed) return m_Diag->Fail(pos, "parameter '" + name + "' is declared twice");
      f->params.push_back({pos, t, name});
    } while (Accept(","));
    Expect(")");
  }

  // Clauses may come in any order. Each choice is added to the list, while a repeated value,
  // flags, current or title replaces the earlier one.
  void DescriptorDecl(Descriptor* d) {
    d->present = true;
    Expect("[");
    do {
      if (m_Diag->failed) return;
      if (Accept("value")) {
        d->value = ConstantExpr();
      } else if (Accept("flags")) {
        d->flags = ConstantExpr();
      } else if (Is("current")) {
        Take();
        d->currentPos = m_Tok.pos;
        // Only the name and its position are stored; it is not looked up among the variables here.
        d->current = Ident("a variable name");
      } else if (Accept("choice")) {
        d->choices.push_back(ChoiceDecl());
      } else if (Accept("title")) {
        d->title = ChoiceDecl();
      } else {
        return Fail("expected value, flags, current, choice or title" + Found());
      }
    } while (Accept(","));
    Expect("]");
  }

  Choice ChoiceDecl() {
    Choice c;
    c.value = ConstantExpr();
    c.key = StringConstant();
    // The second text is optional. The clause words are ordinary identifiers, so they are ruled
    // out by hand; otherwise a missing comma, as in choice 1 "a" value 5, would be reported as a
    // missing text instead of a missing bracket.
    if (m_Tok.kind == Token::STRING || (m_Tok.kind == Token::IDENT && !IsKeyword(m_Tok.text) && !Is("value") &&
                                         !Is("flags") && !Is("current") && !Is("choice") && !Is("title")))
      c.key2 = StringConstant();
    return c;
  }

  std::string StringConstant() {
    if (m_Tok.kind == Token::STRING) {
      std::string s = m_Tok.text;
      Take();
      return s;
    }
    if (m_Tok.kind == Token::IDENT) {
      // A name works only if it is a string constant declared above; integer constants fall
      // through to the error.
      for (const auto& c : m_Module->constants)
        if (c.first == m_Tok.text && c.second.isString) {
          Take();
          return c.second.text;
        }
    }
    Fail("expected a text" + Found());
    return std::string();
  }

  // ------------------------------------------------------------ constant expressions
  // Folded with the script CPU's rules; a division that would fault is refused.
  int32_t ConstantExpr() {
    // Parses with the full expression grammar and leaves it to Fold to refuse what is not
    // constant. Returns 0 on failure, so callers must test m_Diag->failed.
    ExprPtr e = Expression();
    if (m_Diag->failed) return 0;
    int32_t v = 0;
    Fold(*e, &v);
    return v;
  }

  bool Fold(const Expr& e, int32_t* out) {
    // A chain such as 1+1+1 leans left, one level per operator, so a very long constant sum can
    // hit kMaxNesting here although it parsed without trouble.
    Depth depth(this);
    if (m_Diag->failed) return false;
    switch (e.kind) {
      case Expr::INT: *out = e.value; return true;
      case Expr::NAME:
        for (const auto& c : m_Module->constants)
          if (c.first == e.text && !c.second.isString) {
            *out = c.second.value;
            return true;
          }
        // A state name stands for its number. The state must be complete above this point to be
        // found.
        for (const auto& f : m_Module->functions)
          if (f->kind == Function::STATE && f->name == e.text) {
            *out = f->number;
            return true;
          }
        m_Diag->Fail(e.pos, "'" + e.text + "' is not an integer constant");
        return false;
      case Expr::UNARY: {
        int32_t a = 0;
        if (!Fold(*e.args[0], &a)) return false;
        // Unsigned arithmetic wraps where signed overflow would be undefined: negating INT32_MIN
        // gives INT32_MIN again.
        uint32_t u = uint32_t(a);
        *out = e.text == "-" ? int32_t(0u - u) : e.text == "~" ? int32_t(~u) : (a == 0 ? 1 : 0);
        return true;
      }
      case Expr::BINARY:
      case Expr::LOGICAL: {
        int32_t a = 0, b = 0;
        // Both sides are folded even for && and ||, so "0 && 1 / 0" is refused as a division by
        // zero.
        if (!Fold(*e.args[0], &a) || !Fold(*e.args[1], &b)) return false;
        uint32_t ua = uint32_t(a), ub = uint32_t(b);
        const std::string& op = e.text;
        if ((op == "/" || op == "%") && (b == 0 || (a == INT32_MIN && b == -1))) {
          m_Diag->Fail(e.pos, b == 0 ? "division by zero in a constant" : "division overflows in a constant");
          return false;
        }
        // + - * wrap to 32 bits. Shift counts use their low five bits, so 1 << 33 is 2, and >>
        // shifts in zeros, so -8 >> 1 is 2147483644. Division truncates toward zero: -7 / 2 is -3
        // and -7 % 2 is -1.
        if (op == "+") *out = int32_t(ua + ub);
        else if (op == "-") *out = int32_t(ua - ub);
        else if (op == "*") *out = int32_t(ua * ub);
        else if (op == "/") *out = a / b;
        else if (op == "%") *out = a % b;
        else if (op == "&") *out = a & b;
        else if (op == "|") *out = a | b;
        else if (op == "^") *out = a ^ b;
        else if (op == "<<") *out = int32_t(ua << (ub & 31));
        else if (op == ">>") *out = int32_t(ua >> (ub & 31));
        else if (op == "<") *out = a < b;
        else if (op == "<=") *out = a <= b;
        else if (op == ">") *out = a > b;
        else if (op == ">=") *out = a >= b;
        else if (op == "==") *out = a == b;
        else if (op == "!=") *out = a != b;
        else if (op == "&&") *out = a && b;
        else *out = a || b;
        return true;
      }
      default: m_Diag->Fail(e.pos, "expected a constant expression"); return false;
    }
  }

  // ------------------------------------------------------------ statements
  StmtPtr NewStmt(Stmt::Kind kind) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    // Takes the position of the current token, so call it before Take.
    s->pos = m_Tok.pos;
    return s;
  }

  StmtPtr Statement() {
    Depth depth(this);
    // An empty block instead of null, so callers can store the result unchecked.
    if (m_Diag->failed) return NewStmt(Stmt::BLOCK);
    if (Is("{")) {
      auto s = NewStmt(Stmt::BLOCK);
      Take();
      while (!m_Diag->failed && !Is("}")) {
        // Gives the message about the missing brace; reading on would complain about a missing
        // expression.
        if (m_Tok.kind == Token::END) {
          Fail("expected '}' at end of file");
          break;
        }
        s->body.push_back(Statement());
      }
      Expect("}");
      return s;
    }
    if (Is("if")) {
      auto s = NewStmt(Stmt::IF);
      Take();
      Expect("(");
      s->cond = Expression();
      Expect(")");
      // body[0] is the branch taken when true, and body[1] exists only with an else. An else goes
      // to the nearest if, because the inner Statement looks for it first.
      s->body.push_back(Statement());
      if (Accept("else")) s->body.push_back(Statement());
      return s;
    }
    if (Is("while")) {
      auto s = NewStmt(Stmt::WHILE);
      Take();
      m_Function->hasLoop = true;
      Expect("(");
      s->cond = Expression();
      Expect(")");
      // Raised only around the body, so break and continue are accepted there and refused once the
      // loop is done.
      ++m_Loops;
      s->body.push_back(Statement());
      --m_Loops;
      return s;
    }
    if (Is("for")) {
      auto s = NewStmt(Stmt::FOR);
      Take();
      m_Function->hasLoop = true;
      Expect("(");
      // body always holds three entries in this order: start, step, loop body. An omitted clause
      // becomes an empty block to keep the indexes fixed, while an omitted condition leaves cond
      // unset.
      s->body.push_back(Is(";") ? NewStmt(Stmt::BLOCK) : Simple());
      Expect(";");
      if (!Is(";")) s->cond = Expression();
      Expect(";");
      s->body.push_back(Is(")") ? NewStmt(Stmt::BLOCK) : Simple());
      Expect(")");
      ++m_Loops;
      s->body.push_back(Statement());
      --m_Loops;
      return s;
    }
    if (Is("return")) {
      auto s = NewStmt(Stmt::RETURN);
      Take();
      if (!Is(";")) s->value = Expression();
      Expect(";");
      return s;
    }
    if (Is("break") || Is("continue")) {
      auto s = NewStmt(Is("break") ? Stmt::BREAK : Stmt::CONTINUE);
      if (m_Loops == 0) Fail("'" + m_Tok.text + "' outside a loop");
      Take();
      Expect(";");
      return s;
    }
    if (Is("setstate")) {
      auto s = NewStmt(Stmt::SETSTATE);
      Take();
      // Errors about the state should point at its name, not at the keyword. The name is not
      // looked up here, so a script can switch to a state declared further down.
      s->pos = m_Tok.pos;
      s->text = Ident("a state name");
      Expect(";");
      return s;
    }
    // There is no empty statement: a lone ";" fails with "expected an expression".
    auto s = Simple();
    Expect(";");
    return s;
  }

  // A local declaration, an assignment or a call (no trailing ';').
  StmtPtr Simple() {
    if (AtLocalType()) {
      auto s = NewStmt(Stmt::LOCAL);
      s->type = ParseType(false);
      s->pos = m_Tok.pos;
      s->text = Ident("a variable name");
      if (Accept("=")) s->value = Expression();
      // Every declaration takes a new slot, and none is given back when a block ends. Two sibling
      // blocks with one int each therefore use two slots.
      s->slot = m_Function->locals++;
      m_Function->localTypes.push_back({s->slot, s->type});
      return s;
    }
    auto s = NewStmt(Stmt::EXPR);
    ExprPtr e = Expression();
    // Assignment is a statement, not an operator, so "a = b = 1" fails at the second "=". The left
    // side is parsed as a plain expression, and whether it can be assigned to is not decided here.
    static const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (const char* op : kAssign) {
      if (Is(op)) {
        s->kind = Stmt::ASSIGN;
        s->pos = m_Tok.pos;
        s->text = op;
        Take();
        s->target = std::move(e);
        s->value = Expression();
        return s;
      }
    }
    s->value = std::move(e);
    return s;
  }

  // ------------------------------------------------------------ expressions
  ExprPtr NewExpr(Expr::Kind kind, const Pos& pos) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = pos;
    return e;
  }

  // Operators nest as deep as their operands; the generator walks the tree
  // recursively, so the depth is bounded.
  ExprPtr Measured(ExprPtr e) {
    // Needs the operands attached first, since the depth is one more than the deepest of them. In
    // a + b + c the outer + is one deeper than the inner one.
    for (const ExprPtr& a : e->args)
      if (a && a->depth + 1 > e->depth) e->depth = a->depth + 1;
    if (e->depth > kMaxExprDepth) m_Diag->Fail(e->pos, "expression too complex");
    return e;
  }

  // Binary levels from loosest to tightest.
  ExprPtr Expression() { return Binary(0); }

  // Each level reads its operands one level tighter and loops over its own operators, which makes
  // them group to the left: 10 - 4 - 3 is (10 - 4) - 3 = 3. As in C, & is looser than ==, so a & b
  // == c means a & (b == c).
  ExprPtr Binary(int level) {
    static const char* const kLevels[][5] = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", "<=", ">", ">="}, {"<<", ">>"}, {"+", "-"},
        {"*", "/", "%"}};
    constexpr int kCount = int(sizeof(kLevels) / sizeof(kLevels[0]));
    if (level == kCount) return Unary();
    ExprPtr left = Binary(level + 1);
    while (!m_Diag->failed && m_Tok.kind == Token::PUNCT) {
      const char* op = nullptr;
      // Rows shorter than five are padded with null pointers, hence the candidate test. op points
      // into the table and not into m_Tok, so it survives the Take below.
      for (const char* candidate : kLevels[level])
        if (candidate && m_Tok.text == candidate) op = candidate;
      if (!op) break;
      Pos pos = m_Tok.pos;
      Take();
      ExprPtr right = Binary(level + 1);
      // Levels 0 and 1 are || and &&.
      auto e = NewExpr(level < 2 ? Expr::LOGICAL : Expr::BINARY, pos);
      e->text.append(op, std::char_traits<char>::length(op));
      e->args.push_back(std::move(left));
      e->args.push_back(std::move(right));
      left = Measured(std::move(e));
    }
    return left;
  }

  ExprPtr Unary() {
    Depth depth(this);
    if (m_Tok.kind == Token::PUNCT && (Is("-") || Is("!") || Is("~"))) {
      auto e = NewExpr(Expr::UNARY, m_Tok.pos);
      e->text = m_Tok.text;
      Take();
      // Recursion lets prefixes stack, as in !!a or -~a. Postfix binds tighter, so -a.f() negates
      // the result of the call.
      e->args.push_back(Unary());
      return Measured(std::move(e));
    }
    return Postfix();
  }

  void Arguments(Expr* call) {
    Expect("(");
    if (Accept(")")) return;
    do {
      if (m_Diag->failed) return;
      call->args.push_back(Expression());
    } while (Accept(","));
    Expect(")");
  }

  ExprPtr Postfix() {
    ExprPtr e = Primary();
    while (!m_Diag->failed) {
      if (Is(".")) {
        Pos pos = m_Tok.pos;
        Take();
        auto call = NewExpr(Expr::MEMBER_CALL, pos);
        call->text = Ident("a member name");
        // The object goes in as args[0] before Arguments appends the rest, so the written
        // arguments start at args[1].
        call->args.push_back(std::move(e));
        Arguments(call.get());
        e = Measured(std::move(call));
      } else if (Is("[")) {
        auto index = NewExpr(Expr::INDEX, m_Tok.pos);
        Take();
        // args[0] is the array and args[1] the subscript.
        index->args.push_back(std::move(e));
        index->args.push_back(Expression());
        Expect("]");
        e = Measured(std::move(index));
      } else {
        break;
      }
    }
    return e;
  }

  ExprPtr Primary() {
    Pos pos = m_Tok.pos;
    if (m_Tok.kind == Token::INT) {
      auto e = NewExpr(Expr::INT, pos);
      e->value = m_Tok.value;
      Take();
      return e;
    }
    if (m_Tok.kind == Token::STRING) {
      auto e = NewExpr(Expr::STRING, pos);
      e->text = m_Tok.text;
      Take();
      return e;
    }
    if (Accept("(")) {
      // Parentheses add no node; the grouping survives only in the shape of the tree.
      ExprPtr e = Expression();
      Expect(")");
      return e;
    }
    if (Accept("owner")) return NewExpr(Expr::OWNER, pos);
    std::string name = Ident("an expression");
    // The error is already recorded; this dummy node only spares callers a null check.
    if (m_Diag->failed) return NewExpr(Expr::INT, pos);
    // Only a bare name can be called this way. "(f)(1)" is not a call, because Postfix handles
    // just "." and "[".
    if (Is("(")) {
      auto call = NewExpr(Expr::CALL, pos);
      call->text = name;
      Arguments(call.get());
      return Measured(std::move(call));
    }
    auto e = NewExpr(Expr::NAME, pos);
    e->text = name;
    return e;
  }

  Lexer m_Lex;
  Token m_Tok;
  Module* m_Module;
  Diagnostics* m_Diag;
  // Points at the function whose body is being read. FunctionDecl owns that object until it moves
  // it into the module.
  Function* m_Function = nullptr;
  int m_Depth = 0;
  // Loops open around the current statement; 0 makes break and continue an error.
  int m_Loops = 0;
};

}  // namespace zsc_parser

// Success shows only in diag->failed, and after an error module keeps the declarations finished
// before it. If diag has already failed on entry, nothing is parsed. file must outlive the
// positions stored in module.
void Parse(const std::string& file, const std::string& text, Module* module, Diagnostics* diag) {
  zsc_parser::Parser parser(file, text, module, diag);
  parser.ParseModule();
}

}  // namespace zsc
