// Parsed form of a script source: expressions, statements and the module's
// declarations, each with the place it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zsc {

struct Pos {
  const std::string* file = nullptr;
  int line = 0;
  int column = 0;
};

// Value types of the language.
enum class Type { Error, Void, Int, String, Unit, IntArray, StringArray, UnitArray, Player, World };
// Handles: units, players and worlds.
inline bool IsHandle(Type t) { return t == Type::Unit || t == Type::Player || t == Type::World; }
const char* TypeName(Type type);

struct Expr {
  enum Kind { INT, STRING, NAME, OWNER, UNARY, BINARY, LOGICAL, CALL, MEMBER_CALL, INDEX } kind;
  Pos pos;
  int32_t value = 0;   // INT
  int depth = 0;       // longest path to a leaf
  std::string text;    // STRING text, NAME / call / member name, operator
  std::vector<std::unique_ptr<Expr>> args;  // operands, call arguments; receiver first for MEMBER_CALL / INDEX
};
using ExprPtr = std::unique_ptr<Expr>;

struct Stmt {
  enum Kind { BLOCK, LOCAL, ASSIGN, EXPR, IF, WHILE, FOR, RETURN, BREAK, CONTINUE, SETSTATE } kind;
  Pos pos;
  std::string text;  // assignment operator, local or state name
  Type type = Type::Error;  // LOCAL
  int slot = 0;             // LOCAL: frame slot
  ExprPtr target, value, cond;
  std::vector<std::unique_ptr<Stmt>> body;  // BLOCK statements; IF then/else; loops: body, FOR init/step
};
using StmtPtr = std::unique_ptr<Stmt>;

struct Param {
  Pos pos;
  Type type;
  std::string name;
};

struct Choice {
  int32_t value = 0;
  std::string key, key2;
};

// What an entry tells about itself in its descriptor.
struct Descriptor {
  bool present = false;
  std::vector<Choice> choices;
  Choice title;
  std::string current;  // the int variable that holds the current choice
  Pos currentPos;
  int32_t value = 0, flags = 0;
};

struct Function {
  enum Kind { ENTRY, EVENT, STATE, FUNCTION } kind;
  Pos pos;
  std::string name;
  int32_t number = 0;  // entry or event number; state index
  std::vector<Param> params;
  Descriptor descriptor;
  StmtPtr body;
  int locals = 0;       // frame slots
  bool hasLoop = false;
  std::vector<std::pair<int, Type>> localTypes;  // slot, type
};

struct Variable {
  Pos pos;
  Type type;
  std::string name;
  int32_t offset;  // in the instance data
};

struct Constant {
  bool isString = false;
  int32_t value = 0;
  std::string text;
};

struct Module {
  std::vector<Variable> variables;
  std::vector<std::pair<std::string, Constant>> constants;
  std::vector<std::unique_ptr<Function>> functions;
  int32_t dataSize = 8;  // words 0 and 1 belong to the engine
  int states = 0;
  Type ownerType = Type::Unit;  // what `owner` is: set by an `owner TYPE;` declaration
  bool ownerDeclared = false;
};

// First error of a compilation.
struct Diagnostics {
  bool failed = false;
  std::string message;
  void Fail(const Pos& pos, const std::string& text);
};

// Parses one source into module (declarations add up across sources).
void Parse(const std::string& file, const std::string& text, Module* module, Diagnostics* diag);

}  // namespace zsc
