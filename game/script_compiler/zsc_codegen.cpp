// From the parsed module to machine code: walks each function's statements
// onto the code generator and assembles the module's tables.
#include <algorithm>
#include <cstring>
#include <map>

#include "game/script/script_codegen.h"
#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "game/script_compiler/script_compiler.h"
#include "game/script_compiler/zsc_ast.h"

namespace zsc {

namespace zsc_codegen {

// Turns a parsed module into x86 code and fills the script image's tables. The generator walks
// each function's syntax tree once: an expression leaves its value in EAX, operands that must wait
// are pushed on the stack, and m_Depth counts them so that they can be addressed. EBX holds the
// owner, ESI the instance data. Labels of script functions are created first, then come entries 0
// and 1, the serializer, the remaining functions, the descriptors, and last the jump fixups.
// Errors go to one shared diagnostics object, and generation stops once it is marked failed.
constexpr int kMaxEntryArgs = 6;
constexpr int kMaxEventArgs = 9;
constexpr int kMaxFunctionArgs = 16;

// Member names of the built-in types in declaration order, for the
// registrations that leave their declarations unnamed.
const char* const kStringMembers[] = {"Scan3",   "Scan2",   "Scan1",         "Translate", "FormatTranslated3",
                                      "FormatTranslated2", "FormatTranslated1", "Format3", "Format2",
                                      "Format1", "CompareNoCase", "Compare", "Append", "Set"};
// Position is what matters here: index 16 is SetAt and index 17 is GetAt, the two members that
// element access looks up by name. Inserting or removing a name shifts every later one onto the
// wrong method.
const char* const kArrayMembers[] = {"SortWithKeys", "Sort",      "Copy",    "Append",   "RemoveAt", "InsertAt",
                                     "SetAtGrow",    "Add",       "RemoveAll", "SetSize", "GetSize",  "IsValid",
                                     "Delete",       "Create",    "",        "",         "SetAt",    "GetAt"};

// The result of a name lookup. The kind tells which of the other fields count: type and var for
// VAR, type and constant for CONST, state for STATE. A name that was not found stays NONE with
// type Error.
struct Symbol {
  enum Kind { NONE, VAR, CONST, STATE } kind = NONE;
  Type type = Type::Error;
  CScriptVar var;
  // A string parameter already holds the value that CastString yields for a string variable, so it
  // is loaded as it is, and it can be neither assigned nor used as a receiver.
  bool isParam = false;
  const Constant* constant = nullptr;
  int32_t state = 0;
};

class Generator {
 public:
  // Keeps references to the module and the library, so both must outlive the generator. m_Gen and
  // m_Emit append to the same code buffer, so their instructions come out in the order of the
  // calls.
  Generator(const Module& module, const ZscLibrary& lib, CScriptImage* image, Diagnostics* diag)
      : m_Module(module), m_Lib(lib), m_Image(image), m_Gen(image), m_Emit(&image->m_Code), m_Diag(diag) {
    m_Gen.m_StringType = lib.stringType;
    m_Gen.m_GlobalScope = lib.globalScope;
  }
  ~Generator() {
    // Labels are released only here because jumps refer to them until ResolveFixups has run at the
    // end of Run.
    for (CScriptFunction* label : m_Labels) ReleaseRef(label);
  }

  void Run();

 private:
  // ------------------------------------------------------------ helpers
  void Fail(const Pos& pos, const std::string& text) { m_Diag->Fail(pos, text); }
  CScriptFunction* NewLabel() {
    m_Labels.push_back(new CScriptFunction());
    return m_Labels.back();
  }
  // Anything that is not an int or string array gives the unit array, so callers check IsArray
  // first. ElementOf needs the same check.
  CScriptType* ArrayType(Type t) const {
    return t == Type::IntArray ? m_Lib.intArray : t == Type::StringArray ? m_Lib.stringArray : m_Lib.unitArray;
  }
  static bool IsArray(Type t) { return t == Type::IntArray || t == Type::StringArray || t == Type::UnitArray; }
  static Type ElementOf(Type t) {
    return t == Type::IntArray ? Type::Int : t == Type::StringArray ? Type::String : Type::Unit;
  }
  // Storage class 2 is the instance data, addressed by the variable's offset. The string flag and
  // the array type must be set, since the lists of members built from this are what gets
  // constructed, destroyed and saved.
  CScriptVar MemberVar(const Variable& v) const {
    CScriptVar var{2, v.offset};
    var.isString = v.type == Type::String;
    if (IsArray(v.type)) var.type = ArrayType(v.type);
    return var;
  }
  // Temporaries lie beyond the locals and the saved registers, on the same offset scale as the
  // locals. With two locals and no loop, m_Frame is 8 and m_Saved 12, so depth 1 is at offset 20
  // and depth 2 at 24.
  CScriptVar Temp(int depth) const { return CScriptVar{4, m_Frame + m_Saved + 4 * (depth - 1)}; }
  // Pushes EAX and counts it. A push that bypasses this makes Temp address the wrong word, unless
  // a call that removes it follows at once, as with ESI in GenScriptCall.
  void Push() {
    m_Gen.Push();
    ++m_Depth;
  }
  // POP into ECX changes neither EAX nor the flags, so a result or a comparison made just before
  // survives. ADD ESP would overwrite the flags that GenCompare hands to its caller.
  void Pop() {  // drops the top temporary into ECX
    m_Emit.EmitR(X86_POP, X86_ECX);
    --m_Depth;
  }

  // Maps a declared type to a type of the language. No type at all is Void, and an object type
  // other than the player or world class counts as a unit. An array is mapped by its element type,
  // and one of some other element type is Error, which no argument fits.
  Type FromDecl(const CScriptType* t) const {
    if (!t) return Type::Void;
    switch (t->m_Kind) {
      case SCRIPT_KIND_INT: return Type::Int;
      case SCRIPT_KIND_STRING: return Type::String;
      case SCRIPT_KIND_VOID: return Type::Void;
      case SCRIPT_KIND_OBJECT:
        return t == m_Lib.playerType ? Type::Player : t == m_Lib.worldType ? Type::World : Type::Unit;
      case SCRIPT_KIND_ARRAY: {
        Type e = FromDecl(t->m_ElementType);
        return e == Type::Int ? Type::IntArray : e == Type::String ? Type::StringArray
                                                 : e == Type::Unit  ? Type::UnitArray
                                                                    : Type::Error;
      }
      default: return Type::Error;
    }
  }

  // ------------------------------------------------------------ names
  Symbol Lookup(const std::string& name) const {
    // Searches from the innermost block outwards, so a local or parameter hides an instance
    // variable, which in turn hides the engine words, the constants and the states of the same
    // name.
    for (auto scope = m_Scopes.rbegin(); scope != m_Scopes.rend(); ++scope)
      for (auto it = scope->rbegin(); it != scope->rend(); ++it)
        if (it->first == name) return it->second;
    Symbol s;
    for (const Variable& v : m_Module.variables)
      if (v.name == name) {
        s.kind = Symbol::VAR;
        s.type = v.type;
        s.var = MemberVar(v);
        return s;
      }
    // The two engine words at offsets 0 and 4 are ordinary int variables to a script. Assigning
    // currentState by name writes only the state word, whereas a SETSTATE statement also clears
    // the countdown.
    if (name == "currentState" || name == "creationValue") {
      s.kind = Symbol::VAR;
      s.type = Type::Int;
      s.var = CScriptVar{2, name == "currentState" ? 0 : 4};
      return s;
    }
    for (const auto& c : m_Module.constants)
      if (c.first == name) {
        s.kind = Symbol::CONST;
        s.type = c.second.isString ? Type::String : Type::Int;
        s.constant = &c.second;
        return s;
      }
    for (const auto& f : m_Module.functions)
      if (f->kind == Function::STATE && f->name == name) {
        s.kind = Symbol::STATE;
        s.type = Type::Int;
        s.state = f->number;
        return s;
      }
    return s;
  }

  // The declared name wins; the tables above serve only for methods registered without one. A
  // method past the end of its table has an empty name.
  std::string MemberName(const CScriptType* type, size_t i) const {
    const CScriptDecl* d = type->m_Methods[i];
    if (!d->m_Name.IsEmpty()) return d->m_Name.c_str();
    if (type == m_Lib.stringType && i < sizeof(kStringMembers) / sizeof(kStringMembers[0])) return kStringMembers[i];
    if (type->m_Kind == SCRIPT_KIND_ARRAY && i < sizeof(kArrayMembers) / sizeof(kArrayMembers[0]))
      return kArrayMembers[i];
    return std::string();
  }

  // ------------------------------------------------------------ types of expressions
  Type TypeOf(const Expr& e) const {
    switch (e.kind) {
      case Expr::INT: return Type::Int;
      case Expr::STRING: return Type::String;
      case Expr::OWNER: return m_Module.ownerType;
      case Expr::NAME: return Lookup(e.text).type;
      case Expr::UNARY:
      case Expr::BINARY:
      case Expr::LOGICAL: return Type::Int;
      case Expr::INDEX: {
        Type a = TypeOf(*e.args[0]);
        return IsArray(a) ? ElementOf(a) : Type::Error;
      }
      case Expr::CALL: {
        // Script functions are looked up before natives, in the same order as in GenCall, so a
        // script function hides a native of its name. They return int.
        if (ScriptFunction(e.text)) return Type::Int;
        const CScriptDecl* d = FindFunction(e, nullptr);
        return d ? FromDecl(d->m_Return) : Type::Error;
      }
      case Expr::MEMBER_CALL: {
        const CScriptDecl* d = FindMember(e, nullptr);
        return d ? FromDecl(d->m_Return) : Type::Error;
      }
    }
    return Type::Error;
  }

  // A variable named by an expression, or null.
  bool VariableOf(const Expr& e, Symbol* out) const {
    if (e.kind != Expr::NAME) return false;
    *out = Lookup(e.text);
    return out->kind == Symbol::VAR;
  }

  // Whether an argument expression fits a declared parameter type.
  bool Fits(const CScriptType* t, const Expr& a) const {
    // A by-reference int needs something with an address, so only an int variable fits; a constant
    // or a sum such as n + 1 does not.
    if (t->m_Kind == SCRIPT_KIND_INT && t->m_ByRef) {
      Symbol s;
      return VariableOf(a, &s) && s.type == Type::Int;
    }
    Type want = FromDecl(t);
    // Arrays are passed only as variables, because no expression yields an array value.
    if (IsArray(want)) {
      Symbol s;
      return VariableOf(a, &s) && s.type == want;
    }
    return want != Type::Void && want != Type::Error && TypeOf(a) == want;
  }

  // Free functions: named methods of the global scope, matched by argument
  // count and types. why gets the reason when none fits.
  const CScriptDecl* FindFunction(const Expr& call, std::string* why) const {
    // Tells the two failures apart: the name exists but no form takes these arguments, or the name
    // is unknown.
    bool named = false;
    // The scopes are searched in this order, each with its base types, and the first fit wins. A
    // null scope ends its loop at once, so a library without campaign or mission types works.
    const CScriptType* scopes[] = {m_Lib.globalScope, m_Lib.staticScopes[0], m_Lib.staticScopes[1]};
    for (const CScriptType* scope : scopes)
      for (const CScriptType* t = scope; t; t = t->m_Base)
        for (const CScriptDecl* d : t->m_Methods) {
          // Names that start with '$' are skipped, so a script cannot call natives such as
          // $SerializeInt directly.
          if (d->m_Name.IsEmpty() || d->m_Name.c_str()[0] == '$' || !(d->m_Name == call.text.c_str())) continue;
          // Of the campaign and mission scopes only the static natives.
          if (scope != m_Lib.globalScope && (d->m_CallFlag != 1 || d->m_ReceiverFlag != 0)) continue;
          named = true;
          if (d->m_Args.size() != call.args.size()) continue;
          bool fits = true;
          for (size_t i = 0; i < d->m_Args.size() && fits; ++i) fits = Fits(d->m_Args[i], *call.args[i]);
          if (fits) return d;
        }
    if (why) *why = named ? "no form of '" + call.text + "' takes these arguments" : "unknown function '" + call.text + "'";
    return nullptr;
  }

  // Members of the receiver's type; the special members (call flag 1)
  // declare the receiver as their first parameter.
  const CScriptDecl* FindMember(const Expr& call, std::string* why) const {
    // Handles go to their own search, since any expression that yields a handle can be a receiver.
    // Strings and arrays must be variables because the native works on the variable itself.
    Symbol recv;
    const Expr& r = *call.args[0];
    if (IsHandle(TypeOf(r))) return FindHandleMember(call, TypeOf(r), why);
    if (!VariableOf(r, &recv) || (recv.type != Type::String && !IsArray(recv.type))) {
      if (why) *why = "only string, array and unit values have members";
      return nullptr;
    }
    if (recv.isParam) {
      if (why) *why = "a string parameter has no members; copy it into a string variable";
      return nullptr;
    }
    const CScriptType* type = recv.type == Type::String ? m_Lib.stringType : ArrayType(recv.type);
    bool named = false;
    for (size_t i = 0; i < type->m_Methods.size(); ++i) {
      const CScriptDecl* d = type->m_Methods[i];
      if (MemberName(type, i) != call.text) continue;
      named = true;
      // With the call flag set, parameter 0 is the receiver and is left out of the count. A
      // declaration of two parameters then matches a call with one argument: args holds the
      // receiver and that argument, and 2 - 1 equals 2 - 1.
      size_t skip = d->m_CallFlag ? 1 : 0;
      if (d->m_Args.size() < skip || d->m_Args.size() - skip != call.args.size() - 1) continue;
      bool fits = true;
      for (size_t k = skip; k < d->m_Args.size() && fits; ++k) fits = Fits(d->m_Args[k], *call.args[k - skip + 1]);
      if (fits) return d;
    }
    if (why)
      *why = named ? "no form of '" + call.text + "' takes these arguments"
                   : std::string(TypeName(recv.type)) + " has no member '" + call.text + "'";
    return nullptr;
  }

  // The instance natives of a handle's class: the unit class and the unit
  // kinds for units, the player class, the world class. The receiver's handle
  // goes before the declared arguments.
  const CScriptDecl* FindHandleMember(const Expr& call, Type receiver, std::string* why) const {
    std::vector<const CScriptType*> classes;
    if (receiver == Type::Player) classes.push_back(m_Lib.playerType);
    else if (receiver == Type::World) classes.push_back(m_Lib.worldType);
    else {
      // The unit class is searched before the unit kinds, so when both have a form that fits, the
      // one of the unit class is taken.
      classes.push_back(m_Lib.unitType);
      for (const CScriptType* kind : m_Lib.unitKinds) classes.push_back(kind);
    }
    bool named = false;
    for (const CScriptType* c : classes)
      for (const CScriptType* t = c; t; t = t->m_Base)
        for (const CScriptDecl* d : t->m_Methods) {
          // Only plain instance natives qualify, those with neither flag set. Their declared
          // arguments leave the receiver out, hence the comparison with the argument count minus
          // one.
          if (d->m_CallFlag || d->m_ReceiverFlag || d->m_Name.IsEmpty() || !(d->m_Name == call.text.c_str())) continue;
          named = true;
          if (d->m_Args.size() != call.args.size() - 1) continue;
          bool fits = true;
          for (size_t k = 0; k < d->m_Args.size() && fits; ++k) fits = Fits(d->m_Args[k], *call.args[k + 1]);
          if (fits) return d;
        }
    if (why)
      *why = named ? "no form of '" + call.text + "' takes these arguments"
                   : std::string(TypeName(receiver)) + " has no member '" + call.text + "'";
    return nullptr;
  }

  // ------------------------------------------------------------ expressions
  bool IntConstant(const Expr& e, int32_t* value) const {
    // Literals, int constants and state names count as constants and are used as immediate
    // operands. A string constant is refused here, so it takes the general path, where its type is
    // reported.
    if (e.kind == Expr::INT) {
      *value = e.value;
      return true;
    }
    if (e.kind != Expr::NAME) return false;
    Symbol s = Lookup(e.text);
    if (s.kind == Symbol::CONST && !s.constant->isString) *value = s.constant->value;
    else if (s.kind == Symbol::STATE) *value = s.state;
    else return false;
    return true;
  }
  bool IntVariable(const Expr& e, CScriptVar* var) const {
    Symbol s;
    if (!VariableOf(e, &s) || s.type != Type::Int) return false;
    *var = s.var;
    return true;
  }

  void Require(const Expr& e, Type got, Type want, const char* what) {
    // Error passes silently because the mistake behind it already has its message. A call without
    // a result has type Void and is refused here as an operand.
    if (got == want || got == Type::Error) return;
    Fail(e.pos, std::string(what) + " must be " + TypeName(want) + ", not " + TypeName(got));
  }

  // Emits code that leaves the value in EAX and returns its type. After a failure it emits nothing
  // more and returns Error, which Require accepts, so callers need not check after every step.
  Type Gen(const Expr& e) {
    if (m_Diag->failed) return Type::Error;
    switch (e.kind) {
      case Expr::INT: m_Gen.LoadIntConstant(e.value); return Type::Int;
      case Expr::STRING: {
        CScriptConst c;
        c.isString = true;
        c.text = e.text.c_str();
        m_Gen.LoadConstant(c);
        return Type::String;
      }
      case Expr::OWNER: m_Emit.EmitRR(X86_MOV, X86_EAX, X86_EBX); return m_Module.ownerType;
      case Expr::NAME: return GenName(e);
      case Expr::UNARY: {
        Require(e, Gen(*e.args[0]), Type::Int, "the operand");
        // The remaining unary operator, '!', takes the code 'P'.
        m_Gen.Unary(e.text == "-" ? 'U' : e.text == "~" ? 'Q' : 'P');
        return Type::Int;
      }
      case Expr::BINARY:
        if (IsComparison(e.text)) return GenComparisonValue(e);
        return GenArithmetic(e);
      case Expr::LOGICAL: {
        // As a value, && or || becomes 1 or 0. GenJump does the short-circuit work: it goes to no
        // when the whole expression is false and falls through when it is true.
        CScriptFunction* no = NewLabel();
        CScriptFunction* end = NewLabel();
        GenJump(e, no, false);
        m_Gen.LoadIntConstant(1);
        m_Gen.Jump(end);
        m_Gen.Place(no);
        m_Gen.LoadIntConstant(0);
        m_Gen.Place(end);
        return Type::Int;
      }
      case Expr::CALL: return GenCall(e);
      case Expr::MEMBER_CALL: return GenMemberCall(e);
      case Expr::INDEX: return GenIndex(e);
    }
    return Type::Error;
  }

  Type GenName(const Expr& e) {
    Symbol s = Lookup(e.text);
    switch (s.kind) {
      case Symbol::NONE: Fail(e.pos, "unknown name '" + e.text + "'"); return Type::Error;
      case Symbol::STATE: m_Gen.LoadIntConstant(s.state); return Type::Int;
      case Symbol::CONST: {
        CScriptConst c;
        c.isString = s.constant->isString;
        c.value = s.constant->value;
        c.text = s.constant->text.c_str();
        m_Gen.LoadConstant(c);
        return s.type;
      }
      case Symbol::VAR:
        if (IsArray(s.type)) {
          Fail(e.pos, "an array is not a value; use its members");
          return Type::Error;
        }
        // A string variable is a string object that has to be turned into its value first.
        // Parameters already hold that value, so they take the plain load like ints and handles.
        if (s.type == Type::String && !s.isParam) m_Gen.CastString(s.var);
        else m_Gen.LoadVariable(s.var);
        return s.type;
    }
    return Type::Error;
  }

  static bool IsComparison(const std::string& op) {
    return op == "<" || op == "<=" || op == ">" || op == ">=" || op == "==" || op == "!=";
  }
  // These letters are the operator codes that m_Gen takes. The last case stands for "!=", so call
  // this only after IsComparison.
  static char CompareOp(const std::string& op) {
    return op == "<" ? 'f' : op == "<=" ? 'g' : op == ">" ? 'h' : op == ">=" ? 'i' : op == "==" ? 'j' : 'k';
  }
  // Operator codes for m_Gen.Binary. An operator that is not listed falls through to 'c', the
  // right shift.
  static char ArithmeticOp(const std::string& op) {
    if (op == "+") return 'R';
    if (op == "-") return 'T';
    if (op == "*") return '\\';
    if (op == "/") return ']';
    if (op == "%") return '^';
    if (op == "&") return '_';
    if (op == "^") return '`';
    if (op == "|") return 'a';
    if (op == "<<") return 'b';
    return 'c';
  }

  // EAX = left op right; a constant or plain variable on the right is used
  // directly, anything else goes through a temporary.
  Type GenArithmetic(const Expr& e) {
    char op = ArithmeticOp(e.text);
    Require(*e.args[0], Gen(*e.args[0]), Type::Int, "the left operand");
    GenApply(op, *e.args[1], "the right operand");
    return Type::Int;
  }

  // Expects the left operand in EAX and leaves the result there; GenArithmetic and the compound
  // assignments share it.
  void GenApply(char op, const Expr& right, const char* what) {
    int32_t c = 0;
    CScriptVar var;
    if (IntConstant(right, &c)) {
      // A constant shift by 33 becomes a shift by 1, the same as when the count is only known at
      // run time.
      if (op == 'b' || op == 'c') c &= 31;  // the CPU masks shift counts the same way
      m_Gen.Binary(op, CScriptCodeGen::EAX_OP_CONST, CScriptVar(), c);
    } else if (IntVariable(right, &var)) {
      m_Gen.Binary(op, CScriptCodeGen::EAX_OP_VAR, var);
    } else {
      // For x - f() the value of x is pushed, f() leaves its result in EAX, and VAR_OP_EAX
      // computes the temporary minus EAX. The operand order matters for -, /, % and the shifts.
      Push();
      Require(right, Gen(right), Type::Int, what);
      m_Gen.Binary(op, CScriptCodeGen::VAR_OP_EAX, Temp(m_Depth));
      Pop();
    }
  }

  // Sets the flags for a comparison; true when the operands were swapped
  // (CMP right, left).
  bool GenCompare(const Expr& e) {
    const Expr& l = *e.args[0];
    const Expr& r = *e.args[1];
    Type lt = Gen(l);
    int32_t c = 0;
    CScriptVar var;
    bool swapped = false;
    Type rt = Type::Int;
    // A handle compares with the literal 0 (none).
    const bool none = IsHandle(lt) && r.kind == Expr::INT && r.value == 0;
    // The short forms are used only when the left type allows them. Any other pair goes through
    // the general path, which finds the real type of the right side for the checks below.
    if ((lt == Type::Int || none) && IntConstant(r, &c)) {
      CScriptConst k;
      k.value = c;
      m_Gen.CompareConstant(k);
    } else if (lt == Type::Int && IntVariable(r, &var)) {
      m_Gen.CompareVariable(var);
    } else {
      // Here the left operand is on the stack and the right one in EAX, so the comparison runs the
      // other way round. For a < f() the flags come from comparing f() with a, and the caller must
      // pass swapped on to CompareBranch.
      Push();
      rt = Gen(r);
      m_Gen.CompareVariable(Temp(m_Depth));
      Pop();
      swapped = true;
    }
    // Two handles compare only when they have the same type, and only with == or !=. A unit
    // against a player, or a unit < 0, falls into the int checks and is reported.
    bool unitEquality = IsHandle(lt) && (lt == rt || none) && (e.text == "==" || e.text == "!=");
    if (!unitEquality) {
      if (lt == Type::String || rt == Type::String)
        Fail(e.pos, "strings are compared with their Compare member");
      else {
        Require(l, lt, Type::Int, "the left operand");
        Require(r, rt, Type::Int, "the right operand");
      }
    }
    return swapped;
  }

  // Turns the flags into a value: 0 on the fall-through path and 1 at yes. Conditions avoid this
  // detour, since GenJump branches on the flags directly.
  Type GenComparisonValue(const Expr& e) {
    bool swapped = GenCompare(e);
    CScriptFunction* yes = NewLabel();
    CScriptFunction* end = NewLabel();
    m_Gen.CompareBranch(CompareOp(e.text), true, swapped, yes);
    m_Gen.LoadIntConstant(0);
    m_Gen.Jump(end);
    m_Gen.Place(yes);
    m_Gen.LoadIntConstant(1);
    m_Gen.Place(end);
    return Type::Int;
  }

  // Jumps to label when the condition's truth equals when.
  void GenJump(const Expr& e, CScriptFunction* label, bool when) {
    if (m_Diag->failed) return;
    if (e.kind == Expr::BINARY && IsComparison(e.text)) {
      bool swapped = GenCompare(e);
      m_Gen.CompareBranch(CompareOp(e.text), when, swapped, label);
      return;
    }
    if (e.kind == Expr::LOGICAL) {
      bool isAnd = e.text == "&&";
      // For a && b with when false, each operand jumps to label as soon as it is false. With when
      // true, a false a jumps to skip, and only b can reach label. In both cases b is not
      // evaluated once a has decided.
      if (isAnd != when) {  // and/false, or/true: either operand decides
        GenJump(*e.args[0], label, when);
        GenJump(*e.args[1], label, when);
      } else {
        CScriptFunction* skip = NewLabel();
        GenJump(*e.args[0], skip, !when);
        GenJump(*e.args[1], label, when);
        m_Gen.Place(skip);
      }
      return;
    }
    // Negation costs no code in a condition, since only the sense of the jump is reversed.
    if (e.kind == Expr::UNARY && e.text == "!") return GenJump(*e.args[0], label, !when);
    Require(e, Gen(e), Type::Int, "a condition");
    m_Gen.TestAndJump(label, when);
  }

  // Pushes one argument for a declared parameter type.
  void GenArgument(const CScriptType* t, const Expr& a, bool byAddress) {
    // Leaves exactly one pushed word per argument on success: an address for by-reference ints and
    // receivers taken by address, the loaded variable for arrays, and the value for the rest.
    Symbol s;
    if ((t->m_Kind == SCRIPT_KIND_INT && t->m_ByRef) || byAddress) {
      if (!VariableOf(a, &s)) return Fail(a.pos, "expected a variable");
      if (s.isParam && s.type == Type::String) return Fail(a.pos, "a string parameter has no address");
      m_Gen.AddressOf(s.var);
    } else if (t->m_Kind == SCRIPT_KIND_ARRAY) {
      if (!VariableOf(a, &s)) return Fail(a.pos, "expected an array variable");
      m_Gen.LoadVariable(s.var);
    } else {
      Gen(a);
    }
    Push();
  }

  // Arguments are pushed from the last to the first (and evaluated so).
  void GenNativeCall(const Expr& call, const CScriptDecl* d, size_t firstArg, size_t skip) {
    if (d->m_NativeIndex < 0) return Fail(call.pos, "'" + call.text + "' has no native function");
    int before = m_Depth;
    for (size_t k = d->m_Args.size(); k-- > skip;) {
      // A free function with both flags set takes its first argument by address. A member call
      // handles its receiver separately below.
      bool byAddress = k == 0 && d->m_CallFlag && d->m_ReceiverFlag && firstArg == 0;
      GenArgument(d->m_Args[k], *call.args[k - skip + firstArg], byAddress);
    }
    // The receiver is pushed last, so the native finds it first. A handle is pushed as a value, a
    // native with only the receiver flag gets the variable's address, and the others get the
    // loaded variable.
    if (firstArg == 1) {  // the receiver
      Symbol recv;
      if (IsHandle(TypeOf(*call.args[0]))) Gen(*call.args[0]);
      else if (!VariableOf(*call.args[0], &recv)) return Fail(call.pos, "expected a variable");
      else if (d->m_ReceiverFlag && !d->m_CallFlag) m_Gen.AddressOf(recv.var);
      else m_Gen.LoadVariable(recv.var);
      Push();
    }
    m_Gen.CallNative(d->m_NativeIndex);
    m_Depth = before;  // the native removes its arguments
  }

  // Finds only functions of kind FUNCTION; entries, events and states cannot be called by name.
  const Function* ScriptFunction(const std::string& name) const {
    for (const auto& f : m_Module.functions)
      if (f->kind == Function::FUNCTION && f->name == name) return f.get();
    return nullptr;
  }

  // A function of the script: its arguments, then the instance data, as
  // every script function takes them.
  Type GenScriptCall(const Expr& e, const Function& f) {
    if (e.args.size() != f.params.size()) {
      Fail(e.pos, "'" + e.text + "' takes " + std::to_string(f.params.size()) + " arguments");
      return Type::Error;
    }
    int before = m_Depth;
    // Arguments are evaluated from last to first, so side effects in f(a(), b()) happen in b
    // before a.
    for (size_t k = e.args.size(); k-- > 0;) {
      Require(*e.args[k], Gen(*e.args[k]), f.params[k].type, ("argument " + std::to_string(k + 1)).c_str());
      Push();
    }
    // The instance data goes last and lands at parameter offset 0, in front of the first argument
    // at offset 4. It is not counted in m_Depth because the call follows at once and the callee
    // removes it with the arguments.
    m_Emit.EmitR(X86_PUSH, X86_ESI);
    m_Gen.Call(m_FunctionLabels.at(&f));
    m_Depth = before;
    return Type::Int;
  }

  Type GenCall(const Expr& e) {
    if (const Function* f = ScriptFunction(e.text)) return GenScriptCall(e, *f);
    std::string why;
    const CScriptDecl* d = FindFunction(e, &why);
    if (!d) {
      // A misspelt variable makes every form of the function fail to match. Checking the arguments
      // first reports the unknown name instead of a misleading message about the argument types.
      for (const ExprPtr& a : e.args) TypeCheckOnly(*a);
      if (!m_Diag->failed) Fail(e.pos, why);
      return Type::Error;
    }
    GenNativeCall(e, d, 0, 0);
    return FromDecl(d->m_Return);
  }

  Type GenMemberCall(const Expr& e) {
    std::string why;
    const CScriptDecl* d = FindMember(e, &why);
    if (!d) {
      TypeCheckOnly(*e.args[0]);
      for (size_t i = 1; i < e.args.size(); ++i) TypeCheckOnly(*e.args[i]);
      if (!m_Diag->failed) Fail(e.pos, why);
      return Type::Error;
    }
    GenNativeCall(e, d, 1, d->m_CallFlag ? 1 : 0);
    return FromDecl(d->m_Return);
  }

  // Reports the first name error inside an expression that cannot be called.
  void TypeCheckOnly(const Expr& e) {
    if (e.kind == Expr::NAME && Lookup(e.text).kind == Symbol::NONE) return Fail(e.pos, "unknown name '" + e.text + "'");
    for (const ExprPtr& a : e.args)
      if (a && e.kind != Expr::MEMBER_CALL) TypeCheckOnly(*a);
  }

  // a[i]: the GetAt member.
  const CScriptDecl* Element(const Expr& e, const char* member, Symbol* array) {
    // Serves reads with GetAt and writes with SetAt, and hands the array's symbol back to the
    // caller. It returns null only after reporting an error.
    if (!VariableOf(*e.args[0], array) || !IsArray(array->type)) {
      if (e.args[0]->kind == Expr::NAME && Lookup(e.args[0]->text).kind == Symbol::NONE)
        Fail(e.args[0]->pos, "unknown name '" + e.args[0]->text + "'");
      else
        Fail(e.pos, "only array variables can be indexed");
      return nullptr;
    }
    const CScriptType* type = ArrayType(array->type);
    for (size_t i = 0; i < type->m_Methods.size(); ++i)
      if (MemberName(type, i) == member && type->m_Methods[i]->m_CallFlag) return type->m_Methods[i];
    Fail(e.pos, std::string("the array type has no ") + member);
    return nullptr;
  }

  Type GenIndex(const Expr& e) {
    Symbol array;
    const CScriptDecl* get = Element(e, "GetAt", &array);
    if (!get) return Type::Error;
    int before = m_Depth;
    // The index is pushed first and the array last, the order that GenNativeCall would give for
    // the receiver and one argument.
    Require(*e.args[1], Gen(*e.args[1]), Type::Int, "an index");
    Push();
    m_Gen.LoadVariable(array.var);
    Push();
    m_Gen.CallNative(get->m_NativeIndex);
    m_Depth = before;
    return ElementOf(array.type);
  }

  // ------------------------------------------------------------ statements
  void Declare(const std::string& name, const Symbol& s, const Pos& pos) {
    // Only the innermost block is checked, so a name may hide one from an outer block but not be
    // declared twice in the same one.
    for (const auto& entry : m_Scopes.back())
      if (entry.first == name) return Fail(pos, "'" + name + "' is already declared in this block");
    m_Scopes.back().push_back({name, s});
  }

  void GenStmt(const Stmt& s) {
    if (m_Diag->failed) return;
    switch (s.kind) {
      case Stmt::BLOCK:
        m_Scopes.emplace_back();
        for (const StmtPtr& child : s.body) GenStmt(*child);
        m_Scopes.pop_back();
        break;
      case Stmt::LOCAL: GenLocal(s); break;
      case Stmt::ASSIGN: GenAssign(s); break;
      case Stmt::EXPR:
        if (s.value->kind != Expr::CALL && s.value->kind != Expr::MEMBER_CALL)
          return Fail(s.value->pos, "statement has no effect");
        Gen(*s.value);
        break;
      case Stmt::IF: {
        // otherwise is reached when the condition is false. Only with an else part does the then
        // part need a jump over it.
        CScriptFunction* otherwise = NewLabel();
        GenJump(*s.cond, otherwise, false);
        GenStmt(*s.body[0]);
        if (s.body.size() > 1) {
          CScriptFunction* end = NewLabel();
          m_Gen.Jump(end);
          m_Gen.Place(otherwise);
          GenStmt(*s.body[1]);
          m_Gen.Place(end);
        } else {
          m_Gen.Place(otherwise);
        }
        break;
      }
      case Stmt::WHILE: GenLoop(s.cond.get(), nullptr, *s.body[0]); break;
      case Stmt::FOR:
        // The extra scope keeps a variable declared in the initializer visible to the condition,
        // the step and the body, and drops it after the loop. The initializer statement must
        // exist, while the step and the condition may be null.
        m_Scopes.emplace_back();
        GenStmt(*s.body[0]);
        GenLoop(s.cond.get(), s.body[1].get(), *s.body[2]);
        m_Scopes.pop_back();
        break;
      case Stmt::RETURN:
        // The value stays in EAX up to the epilogue. m_Exit lies behind the code that clears EAX,
        // so the jump keeps the value, while a function that runs off its end returns 0.
        if (s.value) Require(*s.value, Gen(*s.value), Type::Int, "a return value");
        else m_Gen.ClearAccumulator();
        m_Gen.Jump(m_Exit);
        break;
      case Stmt::BREAK: m_Gen.Jump(m_Loops.back().first); break;
      case Stmt::CONTINUE: m_Gen.Jump(m_Loops.back().second); break;
      // Changing the state does not leave the function: the statements after this one still run.
      case Stmt::SETSTATE: {
        Symbol st = Lookup(s.text);
        if (st.kind != Symbol::STATE) return Fail(s.pos, "'" + s.text + "' is not a state");
        m_Gen.LoadIntConstant(st.state);
        m_Gen.Store(CScriptVar{2, 0});
        // countdown 0: the new state runs on the next tick
        m_Emit.Emit(X86_MOV, CX86Operand::Mem(X86_ESI, 0, 1, -8, 4), CX86Operand::Imm(0));
        break;
      }
    }
  }

  // Every pass through the loop costs one unit of the instance's loop
  // budget; when it runs out the function returns 0.
  void GenLoop(const Expr* cond, const Stmt* step, const Stmt& body) {
    CScriptFunction* top = NewLabel();
    CScriptFunction* next = NewLabel();
    CScriptFunction* done = NewLabel();
    m_Gen.Place(top);
    // Without a condition, the loop ends only through break, return or the budget.
    if (cond) GenJump(*cond, done, false);
    // The pair is on the stack only while the body is generated, so that break and continue refer
    // to the innermost loop.
    m_Loops.push_back({done, next});
    GenStmt(body);
    m_Loops.pop_back();
    // continue lands here, ahead of the step and the budget check, so it can neither skip the step
    // of a for loop nor avoid the charge for the pass.
    m_Gen.Place(next);
    if (step) GenStmt(*step);
    m_Gen.BudgetCheck(m_BudgetExit);
    m_Gen.Jump(top);
    m_Gen.Place(done);
  }

  void GenLocal(const Stmt& s) {
    if (IsArray(s.type)) return Fail(s.pos, "arrays can only be instance variables");
    if (s.value) {
      // The initial value is generated before the name is declared, so in int n = n + 1 the right
      // side means an outer n.
      Require(*s.value, Gen(*s.value), s.type, "the initial value");
    } else if (s.type == Type::String) {
      CScriptConst empty;
      empty.isString = true;
      empty.text = "";
      m_Gen.LoadConstant(empty);
    } else {
      m_Gen.LoadIntConstant(0);
    }
    Symbol sym;
    sym.kind = Symbol::VAR;
    sym.type = s.type;
    sym.var = CScriptVar{4, 4 * s.slot};
    sym.var.isString = s.type == Type::String;
    // The store runs each time the statement is reached, so a local in a loop body starts every
    // pass with its initial value, or with 0 or an empty string when it has none.
    m_Gen.Store(sym.var);
    Declare(s.text, sym, s.pos);
  }

  void GenAssign(const Stmt& s) {
    const Expr& target = *s.target;
    if (target.kind == Expr::INDEX) {
      if (s.text != "=") return Fail(s.pos, "only '=' assigns to an array element");
      Symbol array;
      const CScriptDecl* set = Element(target, "SetAt", &array);
      if (!set) return;
      int before = m_Depth;
      // The value is evaluated before the index, and the array is pushed last. The native takes
      // all three words off the stack, so the depth goes back to its earlier count.
      Require(*s.value, Gen(*s.value), ElementOf(array.type), "the element value");
      Push();
      Require(*target.args[1], Gen(*target.args[1]), Type::Int, "an index");
      Push();
      m_Gen.LoadVariable(array.var);
      Push();
      m_Gen.CallNative(set->m_NativeIndex);
      m_Depth = before;
      return;
    }
    Symbol v;
    if (target.kind != Expr::NAME) return Fail(target.pos, "cannot assign to this expression");
    v = Lookup(target.text);
    if (v.kind == Symbol::NONE) return Fail(target.pos, "unknown name '" + target.text + "'");
    if (v.kind != Symbol::VAR) return Fail(target.pos, "'" + target.text + "' is not a variable");
    if (IsArray(v.type)) return Fail(target.pos, "arrays are not assigned; use Create, Copy or SetAt");
    if (v.isParam && v.type == Type::String) return Fail(target.pos, "a string parameter cannot be assigned");
    if (s.text == "=") {
      Require(*s.value, Gen(*s.value), v.type, "the assigned value");
      m_Gen.Store(v.var);
      return;
    }
    if (v.type != Type::Int) return Fail(s.pos, "'" + s.text + "' needs an int variable");
    // Dropping the final '=' gives the operator: "+=" becomes "+" and "<<=" becomes "<<".
    std::string op = s.text.substr(0, s.text.size() - 1);
    m_Gen.LoadVariable(v.var);
    GenApply(ArithmeticOp(op), *s.value, "the right operand");
    m_Gen.Store(v.var);
  }

  // ------------------------------------------------------------ functions
  std::vector<CScriptVar> Members(bool withEngineWords) const {
    // Construction and destruction leave out the two engine words; the serializer includes them so
    // that the state and the creation value are saved too.
    std::vector<CScriptVar> out;
    if (withEngineWords) {
      out.push_back(CScriptVar{2, 0});
      out.push_back(CScriptVar{2, 4});
    }
    for (const Variable& v : m_Module.variables) out.push_back(MemberVar(v));
    return out;
  }

  // Generates one function and returns its code offset. f may be null for entries 0 and 1, which
  // then only construct or destroy the members. entry is 0 or 1 for those two and -1 for all
  // others.
  uint32_t GenFunction(const Function* f, int32_t entry) {
    size_t maxArgs = !f                               ? 0
                     : f->kind == Function::EVENT    ? kMaxEventArgs
                     : f->kind == Function::ENTRY    ? kMaxEntryArgs
                     : f->kind == Function::FUNCTION ? kMaxFunctionArgs
                                                     : 0;
    if (f && f->params.size() > maxArgs) {
      Fail(f->pos, std::string(f->kind == Function::EVENT ? "an event" : f->kind == Function::ENTRY ? "an entry" : "a function") + " takes at most " +
                       std::to_string(maxArgs) + " arguments");
      return 0;
    }
    uint32_t at = uint32_t(m_Gen.Position());
    // Placing the label here binds the calls to this function, including those generated earlier.
    if (f && f->kind == Function::FUNCTION) m_Gen.Place(m_FunctionLabels.at(f));
    bool loops = f && f->hasLoop;
    m_Frame = f ? 4 * f->locals : 0;
    // A function with loops saves one more word. This number must match what the prologue pushes
    // for the same loops flag, or every temporary is addressed 4 bytes off.
    m_Saved = loops ? 16 : 12;
    m_Depth = 0;
    m_Exit = NewLabel();
    m_BudgetExit = NewLabel();
    m_Scopes.assign(1, {});
    m_Gen.Prologue(m_Frame, true, loops);
    std::vector<CScriptVar> locals;
    if (f) {
      for (size_t i = 0; i < f->params.size(); ++i) {
        Symbol p;
        p.kind = Symbol::VAR;
        p.type = f->params[i].type;
        p.isParam = true;
        // Offset 0 holds the instance data, so the first parameter is at 4 and the second at 8.
        p.var = CScriptVar{3, int32_t(4 * (i + 1))};
        Declare(f->params[i].name, p, f->params[i].pos);
      }
      // All string locals are constructed before the body and destroyed after m_Exit, wherever
      // they are declared. An early return or an exhausted budget therefore never meets an
      // unconstructed string.
      for (const auto& [slot, type] : f->localTypes)
        if (type == Type::String) {
          CScriptVar v{4, 4 * slot};
          v.isString = true;
          locals.push_back(v);
        }
    }
    // The members are constructed before the script's own entry 0 code runs, and destroyed only
    // after its entry 1 code has finished, so both can use them.
    if (entry == 0) m_Gen.Constructor(Members(false));
    m_Gen.Constructor(locals);
    if (f) GenStmt(*f->body);
    m_Gen.Place(m_BudgetExit);
    m_Gen.ClearAccumulator();
    m_Gen.Place(m_Exit);
    m_Gen.Destructor(locals);
    if (entry == 1) m_Gen.Destructor(Members(false));
    // The callee removes its arguments and the instance data word: with two parameters that is 4 *
    // 3 = 12 bytes.
    m_Gen.Epilogue(4 * int32_t(1 + (f ? f->params.size() : 0)), true, loops, m_Frame > 0);
    return at;
  }

  // Entry 2 takes only the instance data, hence the 4 bytes removed at the end, and handles the
  // engine words ahead of the script's variables.
  uint32_t GenSerializer() {
    uint32_t at = uint32_t(m_Gen.Position());
    m_Gen.Prologue(0, true, false);
    m_Gen.Serializer(Members(true));
    m_Gen.ClearAccumulator();
    m_Gen.Epilogue(4, true, false, false);
    return at;
  }

  // Adds the value to the data blob, low byte first, and returns its offset: 258 is stored as 2,
  // 1, 0, 0.
  int32_t Word(int32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return m_Image->AddData(b, 4);
  }

  uint32_t GenDescriptor(const Descriptor& d) {
    int32_t current = 0;
    if (!d.current.empty()) {
      Symbol s = Lookup(d.current);
      // The descriptor records an offset into the instance data, so only an int of storage class 2
      // will do; a constant or a state has no such place.
      if (s.kind != Symbol::VAR || s.type != Type::Int || s.var.storageClass != 2) {
        Fail(d.currentPos, "'" + d.current + "' is not an int instance variable");
        return 0;
      }
      current = s.var.offset;
    }
    if (d.choices.empty() != d.current.empty()) {
      Fail(d.currentPos.line ? d.currentPos : m_FunctionPos,
           d.choices.empty() ? "'current' needs choices" : "an entry with choices needs 'current'");
      return 0;
    }
    // The layout is four header words, three words per choice, then three for the title. Two
    // choices give 4 + 6 + 3 = 13 words, or 52 bytes.
    std::vector<int32_t> words = {int32_t(d.choices.size()), current, d.value, d.flags};
    auto record = [&](const Choice& c) {
      // A value of 0 uses blob offset 0, the shared zero that Run adds first. Other values and the
      // strings go into the blob while the words are still being collected, so the descriptor
      // itself is added afterwards in one piece.
      words.push_back(c.value == 0 ? 0 : Word(c.value));
      words.push_back(m_Gen.StringOffset(c.key.c_str()));
      words.push_back(m_Gen.StringOffset(c.key2.c_str()));
    };
    for (const Choice& c : d.choices) record(c);
    record(d.title);
    std::vector<uint8_t> bytes;
    for (int32_t w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(w) >> (8 * i)));
    return uint32_t(m_Image->AddData(bytes.data(), uint32_t(bytes.size())));
  }

  const Module& m_Module;
  const ZscLibrary& m_Lib;
  CScriptImage* m_Image;
  CScriptCodeGen m_Gen;
  // Emits the few instructions for which m_Gen is not used, such as the register moves and the
  // write of the countdown.
  CX86Emitter m_Emit;
  Diagnostics* m_Diag;
  std::vector<CScriptFunction*> m_Labels;
  std::vector<std::vector<std::pair<std::string, Symbol>>> m_Scopes;
  std::vector<std::pair<CScriptFunction*, CScriptFunction*>> m_Loops;  // break, continue
  CScriptFunction* m_Exit = nullptr;
  CScriptFunction* m_BudgetExit = nullptr;
  int m_Frame = 0, m_Saved = 12, m_Depth = 0;
  // Where to report a descriptor error when the descriptor has no 'current' and so no position of
  // its own.
  Pos m_FunctionPos;
  std::map<const Function*, CScriptFunction*> m_FunctionLabels;  // looked up by the declaration
};

void Generator::Run() {
  m_Image->m_InstanceDataSize = m_Module.dataSize;
  // Larger steps than a loaded module's: each step moves the whole buffer.
  m_Image->m_Code.SetGrowStep(1 << 16);
  m_Image->m_DataBlob.SetGrowStep(1 << 14);
  Word(0);                    // blob offset 0: the shared zero value; no descriptor starts there
  m_Image->m_Code.Emit8(0xCC);  // code offset 0 means "absent" in the tables

  // All labels exist before any body is generated, so a function can call itself or one declared
  // later.
  for (const auto& f : m_Module.functions)
    if (f->kind == Function::FUNCTION) m_FunctionLabels[f.get()] = NewLabel();
  const Function* entries[3] = {};
  // Rows 0 to 2 always exist. The highest number sets the table size: an entry 5 gives six rows,
  // and the numbers without a function stay absent.
  int32_t entryCount = 3, eventCount = 0;
  for (const auto& f : m_Module.functions) {
    if (f->kind == Function::ENTRY) {
      if (f->number == 2) return Fail(f->pos, "entry 2 saves and loads the instance and is generated");
      if (f->number < 2) entries[f->number] = f.get();
      entryCount = std::max(entryCount, f->number + 1);
    } else if (f->kind == Function::EVENT) {
      eventCount = std::max(eventCount, f->number + 1);
    }
  }
  m_Image->m_Entries.assign(size_t(entryCount), ScriptEntryRow{});
  m_Image->m_Events.assign(size_t(eventCount), 0);
  m_Image->m_States.assign(size_t(m_Module.states), 0);

  // Entries 0 and 1 construct and destroy the instance's strings and arrays
  // around the script's own code; entry 2 saves and loads every variable.
  for (int32_t e = 0; e < 2; ++e) {
    m_FunctionPos = entries[e] ? entries[e]->pos : Pos();
    m_Image->m_Entries[size_t(e)].code = GenFunction(entries[e], e);
  }
  // Without this native in the global scope no serializer is generated; row 2 then stays absent
  // and gets no descriptor.
  bool canSerialize = m_Lib.globalScope && m_Lib.globalScope->FindMethodByName("$SerializeInt");
  if (canSerialize) m_Image->m_Entries[2].code = GenSerializer();
  for (const auto& f : m_Module.functions) {
    if (m_Diag->failed) return;
    if (f->kind == Function::ENTRY && f->number < 2) continue;
    m_FunctionPos = f->pos;
    uint32_t at = GenFunction(f.get(), -1);
    // Only entries, events and states have table rows. A plain function is reached through its
    // label alone, so its offset is not stored.
    if (f->kind == Function::ENTRY) m_Image->m_Entries[size_t(f->number)].code = at;
    else if (f->kind == Function::EVENT) m_Image->m_Events[size_t(f->number)] = at;
    else if (f->kind == Function::STATE) m_Image->m_States[size_t(f->number)] = at;
  }
  if (m_Diag->failed) return;
  // Descriptors: every present row gets one; rows without a [...] describe
  // themselves with an empty title.
  for (int32_t e = 0; e < entryCount; ++e) {
    ScriptEntryRow& row = m_Image->m_Entries[size_t(e)];
    if (!row.code) continue;
    const Function* f = nullptr;
    for (const auto& g : m_Module.functions)
      if (g->kind == Function::ENTRY && g->number == e) f = g.get();
    m_FunctionPos = f ? f->pos : Pos();
    row.descriptor = GenDescriptor(f ? f->descriptor : Descriptor());
  }
  // Runs last, because forward jumps and calls can be filled in only when every label has its
  // place.
  if (!m_Gen.ResolveFixups()) Fail(Pos(), "internal error: a jump without a target");
}

}  // namespace zsc_codegen

}  // namespace zsc

// All sources are parsed into one module before any code is generated, so they can use each
// other's declarations in any order. After a failure the image may hold part of the code and
// tables and must not be used.
bool ZscCompile(const std::vector<ZscSource>& sources, const ZscLibrary& library, CScriptImage* image,
                std::string* error) {
  zsc::Module module;
  zsc::Diagnostics diag;
  for (const ZscSource& source : sources) {
    zsc::Parse(source.name, source.text, &module, &diag);
    if (diag.failed) break;
  }
  if (!diag.failed) {
    zsc::zsc_codegen::Generator gen(module, library, image, &diag);
    gen.Run();
  }
  if (diag.failed && error) *error = diag.message;
  return !diag.failed;
}
