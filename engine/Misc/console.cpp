/*
 * Runs text commands against registered items, each a variable in the program or a handler
 * function. Items are described by a CConsoleItemDesc, whose Build call must come before the
 * setters because it resets kind, range and help, and are then registered with g_Console. Execute
 * sorts a line into script, scheduled line or item; an item's argument is parsed and
 * range-checked, then applied by ExecuteItem and printed through the output callback. Scripts feed
 * their lines back into Execute, and so does Tick for the lines waiting in m_Scheduled. The
 * history is kept in memory and mirrored in the registry.
 */
#include "engine/Misc/console.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/Misc/error.h"
#include "engine/Misc/registry.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/language.h"

namespace {

// Longest line in characters; buffers add one for the terminator, and longer lines and PrintText
// output are cut to it.
constexpr int kConsoleLineMax = 259;
// Scripts may run scripts; a script that runs itself must not exhaust the stack.
constexpr int kConsoleMaxScriptDepth = 16;
constexpr size_t kConsoleMaxScriptSize = 4u << 20;
constexpr int kConsoleMaxRunsPerTick = 10000;

// Key of the stored item names; every entry has its top bit set, so a plain
// 7-bit name encodes to bytes of 0x80 and above and back.
const uint8_t kConsoleNameKey[16] = {0xA7, 0xD3, 0x9C, 0xE1, 0xB5, 0x8E, 0xF2, 0xC9,
                                     0x96, 0xEB, 0x84, 0xDD, 0xB0, 0xC6, 0xFA, 0x8B};

// Both tables are indexed by the CONSOLE_TYPE codes, so their order must follow those codes.
const char* const kConsoleTypeWords[6] = {"", "void", "int", "DWORD", "float", "LPCTSTR"};
const char* const kConsoleValueFormats[6] = {"%.0s", "%.0s", "%i", "%u", "%f", "\"%s\""};

bool ConsoleIsBlank(char c) { return c == ' ' || c == '\t'; }

const char* ConsoleSkipBlanks(const char* s) {
  while (ConsoleIsBlank(*s)) ++s;
  return s;
}

bool ConsoleStartsWithNoCase(const char* text, const char* prefix, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (tolower(static_cast<unsigned char>(text[i])) != tolower(static_cast<unsigned char>(prefix[i])) || !text[i])
      return false;
  return true;
}

// Drops blanks and tabs at both ends, in place.
void ConsoleTrim(char** text) {
  // Nothing is moved: the pointer steps over leading blanks and trailing ones are overwritten with
  // zeros, so the text must be writable.
  char* s = *text;
  while (ConsoleIsBlank(*s)) ++s;
  size_t n = strlen(s);
  while (n > 0 && ConsoleIsBlank(s[n - 1])) s[--n] = 0;
  *text = s;
}

// The value as its type prints it.
CString FormatConsoleCell(uint32_t type, CConsoleCell cell) {
  char text[kConsoleLineMax + 1];
  switch (type) {
    case CONSOLE_TYPE_INT: snprintf(text, sizeof text, "%i", cell.i); break;
    case CONSOLE_TYPE_DWORD: snprintf(text, sizeof text, "%u", cell.u); break;
    case CONSOLE_TYPE_FLOAT: snprintf(text, sizeof text, "%f", double(cell.f)); break;
    case CONSOLE_TYPE_STRING: snprintf(text, sizeof text, "\"%s\"", cell.s ? cell.s : ""); break;
    default: text[0] = 0; break;
  }
  return CString(text);
}

// Strings are compared by content, with null equal to an empty text. Types without a value always
// compare equal, so PrintDescription shows no range for them.
bool ConsoleCellsEqual(uint32_t type, CConsoleCell a, CConsoleCell b) {
  switch (type) {
    case CONSOLE_TYPE_INT: return a.i == b.i;
    case CONSOLE_TYPE_DWORD: return a.u == b.u;
    case CONSOLE_TYPE_FLOAT: return a.f == b.f;
    case CONSOLE_TYPE_STRING: return strcmp(a.s ? a.s : "", b.s ? b.s : "") == 0;
    default: return true;
  }
}

// Whole-text conversions, as a 32-bit C library performs them.
bool ParseConsoleInt(const char* text, int32_t* value) {
  char* end = nullptr;
  // Base 0 accepts 0x10 as 16 and 010 as 8. Anything left after the number is an error, while
  // 3000000000 is clamped to 2147483647.
  long long v = strtoll(text, &end, 0);
  if (end == text || *end) return false;
  *value = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int32_t(v);
  return true;
}

bool ParseConsoleDword(const char* text, uint32_t* value) {
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  // The sign is taken off by hand so that the 32-bit limit applies to the magnitude: -1 is read as
  // 1 and negated to 0xFFFFFFFF, while 4294967296 is clamped to the same value.
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Refuses a second sign or a blank after the sign, which strtoull itself would accept.
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  unsigned long long v = strtoull(p, &end, 0);
  if (end == p || *end) return false;
  if (v > 0xFFFFFFFFull)
    *value = 0xFFFFFFFFu;
  else
    *value = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
  return true;
}

bool ParseConsoleFloat(const char* text, double* value) {
  char* end = nullptr;
  *value = strtod(text, &end);
  // An empty text or leftover characters fail; value has been written by then and must be ignored.
  return end != text && !*end;
}

// Reads up to maxFields comma-separated numbers from [s, end): each must be
// followed by the end, a blank, a tab or a comma; blanks after a number and
// after a comma are skipped; an empty field keeps its value.
bool ParseConsoleNumberList(const char* s, const char* end, int32_t* values, int maxFields) {
  // With defaults -1, 0, 0 the text "10,,5" gives 10, 0, 5: the empty middle field only advances
  // field.
  int field = 0;
  while (s < end) {
    if (*s != ',') {
      if (!isdigit(static_cast<unsigned char>(*s)) && *s != '-' && *s != '+') return false;
      char* numberEnd = nullptr;
      long long v = strtoll(s, &numberEnd, 0);
      // strtoll does not know end, so a number that runs past it is refused here.
      if (numberEnd == s || numberEnd > end) return false;
      values[field] = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int32_t(v);
      s = numberEnd;
      if (s < end && !ConsoleIsBlank(*s) && *s != ',') return false;
      while (s < end && ConsoleIsBlank(*s)) ++s;
      if (s == end) break;
      if (*s != ',') return false;
    }
    // Checked before the next field is written, which keeps values in bounds; a comma after the
    // last allowed field is therefore an error.
    if (++field >= maxFields) return false;
    ++s;
    while (s < end && ConsoleIsBlank(*s)) ++s;
  }
  return true;
}

// Translation of a key used as a wide format for the file name.
CWString ConsoleFormatTranslated(const char* key, const char* name) {
  CWString wideName = CString(name).ToWide();
  return FormatTranslated(key, wideName.c_str());
}

// Reads a script whole through the file index.
int ReadConsoleScript(const char* name, CString* text) {
  // The result is 1 with the text, 0 when the file cannot be opened and -1 when it is too large or
  // reading fails; text changes only on success.
  CFileStream stream;
  if (!stream.Open(name, STREAM_READ | STREAM_SCRIPT | STREAM_TEXT, 512)) return 0;
  CString data;
  char chunk[512];
  uint32_t count = 0;
  do {
    stream.ReadCount(chunk, sizeof chunk, &count);
    if (size_t(data.GetLength()) + count > kConsoleMaxScriptSize) return -1;
    data.Append(chunk, int(count));
  } while (count == sizeof chunk);
  if (stream.m_State != STREAM_OK && stream.m_State != STREAM_END) return -1;
  *text = data;
  return 1;
}

template <class T>
T ConsoleFromCell(CConsoleCell cell) {
  if constexpr (std::is_same_v<T, int32_t>) return cell.i;
  if constexpr (std::is_same_v<T, uint32_t>) return cell.u;
  if constexpr (std::is_same_v<T, float>) return cell.f;
  if constexpr (std::is_same_v<T, const char*>) return cell.s;
}

template <class T>
CConsoleCell ConsoleToCell(T value) {
  CConsoleCell cell;
  cell.bits = 0;
  if constexpr (std::is_same_v<T, int32_t>) cell.i = value;
  if constexpr (std::is_same_v<T, uint32_t>) cell.u = value;
  if constexpr (std::is_same_v<T, float>) cell.f = value;
  if constexpr (std::is_same_v<T, const char*>) cell.s = value;
  return cell;
}

// Bridges an untyped handler to its typed form. One instance exists per signature, and the
// BuildCmd methods store it beside the handler, so R, A and WithData match the type the pointer is
// cast back to.
template <class R, class A, bool WithData>
CConsoleCell InvokeConsoleHandler(void (*raw)(), uintptr_t userData, CConsoleCell argument) {
  using Fn = std::conditional_t<WithData, typename ConsoleHandlerOf<R, A>::WithData,
                                typename ConsoleHandlerOf<R, A>::Plain>;
  Fn fn = reinterpret_cast<Fn>(raw);
  auto call = [&]() -> R {
    if constexpr (WithData) {
      if constexpr (std::is_void_v<A>)
        return fn(userData);
      else
        return fn(userData, ConsoleFromCell<A>(argument));
    } else {
      if constexpr (std::is_void_v<A>)
        return fn();
      else
        return fn(ConsoleFromCell<A>(argument));
    }
  };
  // A void handler still yields a cell, zeroed, so that ExecuteItem treats both kinds alike.
  if constexpr (std::is_void_v<R>) {
    call();
    CConsoleCell none;
    none.bits = 0;
    return none;
  } else {
    return ConsoleToCell<R>(call());
  }
}

// The kind word of a command is put together from these codes: result type from bit 4 up, argument
// type in the low four bits.
template <class T>
constexpr uint32_t ConsoleTypeCode() {
  if constexpr (std::is_void_v<T>) return CONSOLE_TYPE_VOID;
  if constexpr (std::is_same_v<T, int32_t>) return CONSOLE_TYPE_INT;
  if constexpr (std::is_same_v<T, uint32_t>) return CONSOLE_TYPE_DWORD;
  if constexpr (std::is_same_v<T, float>) return CONSOLE_TYPE_FLOAT;
  if constexpr (std::is_same_v<T, const char*>) return CONSOLE_TYPE_STRING;
  return 0;
}

}  // namespace

// --- types ----------------------------------------------------------------------

const char* GetConsoleTypeWord(uint32_t type) { return type <= 5 ? kConsoleTypeWords[type] : ""; }
const char* GetConsoleValueFormat(uint32_t type) { return type <= 5 ? kConsoleValueFormats[type] : "%.0s"; }

// Sets the widest range of a type. PrintDescription compares against the same values to tell
// whether a bound was changed.
void GetConsoleTypeDefaultRange(uint32_t type, CConsoleCell* minimum, CConsoleCell* maximum) {
  minimum->bits = maximum->bits = 0;
  switch (type) {
    case CONSOLE_TYPE_INT: minimum->i = INT_MIN; maximum->i = INT_MAX; break;
    case CONSOLE_TYPE_DWORD: minimum->u = 0; maximum->u = 0xFFFFFFFFu; break;
    case CONSOLE_TYPE_FLOAT: minimum->f = -FLT_MAX; maximum->f = FLT_MAX; break;
    case CONSOLE_TYPE_STRING: minimum->s = ""; maximum->s = ""; break;
    default: break;
  }
}

// --- names ----------------------------------------------------------------------

void DescrambleName(CString* name) {
  int length = name->GetLength();
  if (length == 0) return;
  char* text = name->GetBuffer();
  // The key position depends on the length as well: a name of 4 characters starts at key index 4,
  // one of 5 at index 5. XOR undoes itself, so a second call restores the earlier bytes.
  for (int i = 0; i < length; ++i) text[i] = char(uint8_t(text[i]) ^ kConsoleNameKey[(i + length) & 15]);
  name->SetLength(length);
}

CString MakeDescrambledString(const char* stored) {
  CString name(stored ? stored : "");
  DescrambleName(&name);
  return name;
}

// Backtracks only to the last "*", so hostile patterns cost at most
// pattern length x text length steps.
int CConsole::MatchWildcard(const char* pattern, const char* text) {
  // The result is 0 for a match and 1 otherwise, like a comparison. These two remember where to
  // resume after the last star.
  const char* starPattern = nullptr;
  const char* starText = nullptr;
  while (*text) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starText = text;
    } else if (*pattern && (*pattern == '?' || tolower(static_cast<unsigned char>(*pattern)) ==
                                                   tolower(static_cast<unsigned char>(*text)))) {
      ++pattern;
      ++text;
    } else if (starPattern) {
      // Lets the star swallow one more character and tries again: for "c*n" and "conan" the first
      // n is given up and the last one matches.
      pattern = starPattern;
      text = ++starText;
    } else {
      return 1;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern ? 1 : 0;
}

// --- declarations -------------------------------------------------------------

CConsoleItemDesc::CConsoleItemDesc() { m_Min.bits = m_Max.bits = m_Default.bits = 0; }

bool CConsoleItemDesc::SetName(const char* format, va_list args) {
  m_Name.Clear();
  m_Help.Clear();
  m_Kind = 0;
  char buffer[kConsoleLineMax + 1];
  int n = format ? vsnprintf(buffer, sizeof buffer, format, args) : 0;
  // A failed, empty or overlong name leaves the description without name and kind, and Register
  // refuses it.
  if (n <= 0 || n > kConsoleLineMax) return false;
  m_Name = CString(buffer);
  // The top bit of the first byte marks a stored, encoded name; plain 7-bit names are left as they
  // are.
  if (uint8_t(buffer[0]) >= 0x80) DescrambleName(&m_Name);
  return true;
}

// Overwrites kind and range, so flags and limits set earlier are lost. The variable is held by
// address and must stay valid while the item is in use.
void CConsoleItemDesc::BuildVariable(const char* format, va_list args, void* variable, uint32_t type) {
  if (!SetName(format, args)) return;
  m_pVariable = variable;
  m_pHandler = nullptr;
  m_pInvoke = nullptr;
  m_Kind = type;
  m_UserData = 0;
  GetConsoleTypeDefaultRange(type, &m_Min, &m_Max);
}

// kind holds the result type above the argument type; the range belongs to the argument, hence the
// mask of the low four bits.
void CConsoleItemDesc::BuildCommand(const char* format, va_list args, void (*handler)(), ConsoleInvoker invoke,
                                    uint32_t kind, uintptr_t userData) {
  if (!SetName(format, args)) return;
  m_pVariable = nullptr;
  m_pHandler = handler;
  m_pInvoke = invoke;
  m_Kind = kind;
  m_UserData = userData;
  GetConsoleTypeDefaultRange(kind & 0xF, &m_Min, &m_Max);
}

// Arguments after variable fill in the name format, as in BuildVarInt("lamp_%d", &level, 3), which
// names the item lamp_3.
#define CONSOLE_DEFINE_VAR_BUILDER(Name, T, Code)                                     \
  CConsoleItemDesc& CConsoleItemDesc::Name(const char* format, T* variable, ...) {    \
    va_list args;                                                                     \
    va_start(args, variable);                                                         \
    BuildVariable(format, args, variable, Code);                                      \
    va_end(args);                                                                     \
    return *this;                                                                     \
  }
CONSOLE_DEFINE_VAR_BUILDER(BuildVarInt, int32_t, CONSOLE_TYPE_INT)
CONSOLE_DEFINE_VAR_BUILDER(BuildVarDword, uint32_t, CONSOLE_TYPE_DWORD)
CONSOLE_DEFINE_VAR_BUILDER(BuildVarFloat, float, CONSOLE_TYPE_FLOAT)
CONSOLE_DEFINE_VAR_BUILDER(BuildVarString, const char*, CONSOLE_TYPE_STRING)
#undef CONSOLE_DEFINE_VAR_BUILDER

// The user data is also the first argument of the name format.
#define CONSOLE_DEFINE_BUILDER(RN, RT, AN, AT)                                                                   \
  CConsoleItemDesc& CConsoleItemDesc::BuildCmd##RN##AN(const char* format,                                      \
                                                       ConsoleHandlerOf<RT, AT>::Plain handler, ...) {          \
    va_list args;                                                                                                \
    va_start(args, handler);                                                                                     \
    BuildCommand(format, args, reinterpret_cast<void (*)()>(handler), InvokeConsoleHandler<RT, AT, false>,       \
                 CONSOLE_COMMAND | (ConsoleTypeCode<RT>() << 4) | ConsoleTypeCode<AT>(), 0);                    \
    va_end(args);                                                                                                \
    return *this;                                                                                                \
  }                                                                                                              \
  CConsoleItemDesc& CConsoleItemDesc::BuildCmd##RN##AN##Data(const char* format,                                \
                                                             ConsoleHandlerOf<RT, AT>::WithData handler, ...) { \
    va_list args;                                                                                                \
    va_start(args, handler);                                                                                     \
    va_list peek;                                                                                                \
    va_copy(peek, args);                                                                                         \
    uintptr_t userData = va_arg(peek, uintptr_t);                                                                \
    va_end(peek);                                                                                                \
    BuildCommand(format, args, reinterpret_cast<void (*)()>(handler), InvokeConsoleHandler<RT, AT, true>,        \
                 CONSOLE_COMMAND | (ConsoleTypeCode<RT>() << 4) | ConsoleTypeCode<AT>(), userData);             \
    va_end(args);                                                                                                \
    return *this;                                                                                                \
  }
CONSOLE_FOR_EACH_COMMAND(CONSOLE_DEFINE_BUILDER)
#undef CONSOLE_DEFINE_BUILDER

CConsoleItemDesc& CConsoleItemDesc::SetRange(CConsoleArg minimum, CConsoleArg maximum) {
  m_Min = minimum.cell;
  m_Max = maximum.cell;
  return *this;
}

CConsoleItemDesc& CConsoleItemDesc::SetMin(CConsoleArg minimum) {
  m_Min = minimum.cell;
  return *this;
}

CConsoleItemDesc& CConsoleItemDesc::SetMax(CConsoleArg maximum) {
  m_Max = maximum.cell;
  return *this;
}

CConsoleItemDesc& CConsoleItemDesc::SetReadOnly() {
  // ParseArgument then refuses a value for a variable and treats a command as having no argument.
  m_Kind |= CONSOLE_READ_ONLY;
  return *this;
}

CConsoleItemDesc& CConsoleItemDesc::SetDefaultArgument(CConsoleArg value) {
  // An empty argument now stands for this value, without a range check. For a variable that means
  // naming it alone assigns the default.
  m_Kind |= CONSOLE_DEFAULT_ARGUMENT;
  m_Default = value.cell;
  return *this;
}

CConsoleItemDesc& CConsoleItemDesc::SetBitMask(uint32_t mask) {
  m_Kind |= CONSOLE_BIT_MASK;
  m_Mask = mask;
  // The item behaves as a switch with the values 0 and 1; the bits are cleared first so that the
  // maximum is exactly 1.
  m_Min.bits = 0;
  m_Max.bits = 0;
  m_Max.i = 1;
  return *this;
}

CConsoleItemDesc& CConsoleItemDesc::SetHelp(const char* help) {
  m_Help = CString(help ? help : "");
  return *this;
}

// False when the name is missing or already taken.
bool CConsoleItemDesc::Register() { return g_Console.Register(*this) != 0; }

// --- one item -----------------------------------------------------------------

bool CConsoleItem::ParseArgument(CConsole* console, const char* text, CConsoleCell* value, bool* given) const {
  *given = true;
  // given turns false only for a variable named without a value and without a default, which tells
  // ExecuteItem to read and not write.
  value->bits = 0;
  // A read-only command takes no argument: its argument type counts as void.
  uint32_t type = (IsCommand() && (m_Kind & CONSOLE_READ_ONLY)) ? CONSOLE_TYPE_VOID : GetArgType();
  if (!text || !*text) {
    if (type == CONSOLE_TYPE_VOID) return true;
    if (m_Kind & CONSOLE_DEFAULT_ARGUMENT) {
      *value = m_Default;
      return true;
    }
    if (IsCommand()) {
      console->PrintTranslated("translateConsoleNotEnoughArg");
      return false;
    }
    *given = false;
    return true;
  }
  if (m_Kind & CONSOLE_READ_ONLY) {
    console->PrintTranslated("translateConsoleBadArg");
    return false;
  }
  bool inRange = true;
  switch (type) {
    case CONSOLE_TYPE_INT:
      if (!ParseConsoleInt(text, &value->i)) break;
      inRange = m_Min.i <= value->i && value->i <= m_Max.i;
      goto parsed;
    case CONSOLE_TYPE_DWORD:
      if (!ParseConsoleDword(text, &value->u)) break;
      inRange = m_Min.u <= value->u && value->u <= m_Max.u;
      goto parsed;
    case CONSOLE_TYPE_FLOAT: {
      double d;
      if (!ParseConsoleFloat(text, &d)) break;
      // Compared as double before narrowing, so 1e39 is refused and not turned into infinity.
      inRange = !(d < double(m_Min.f)) && !(d > double(m_Max.f));
      value->f = float(d);
      goto parsed;
    }
    case CONSOLE_TYPE_STRING:
      // Points into the caller's text, which need not outlive the call; ExecuteItem copies it when
      // a variable keeps it.
      value->s = text;
      return true;
    // A void command that is not read-only ignores any text after its name.
    default:
      return true;
  }
  console->PrintTranslated("translateConsoleBadArg");
  return false;
parsed:
  if (!inRange) {
    console->PrintTranslated("translateConsoleValNotInRange");
    return false;
  }
  return true;
}

int CConsoleItem::PrintResult(CConsole* console, CConsoleCell argument, CConsoleCell result) const {
  CString line(m_Name);
  if (IsCommand()) {
    // A read-only command never received an argument, so the parentheses stay empty.
    uint32_t argType = (m_Kind & CONSOLE_READ_ONLY) ? CONSOLE_TYPE_VOID : GetArgType();
    line += "(";
    line += FormatConsoleCell(argType, argument);
    line += ") -> ";
    line += FormatConsoleCell(GetResultType(), result);
  } else {
    line += " = ";
    line += FormatConsoleCell(GetArgType(), result);
  }
  line += "\n";
  return console->PrintText(line.c_str());
}

int CConsoleItem::PrintDescription(CConsole* console) const {
  uint32_t argType = (IsCommand() && (m_Kind & CONSOLE_READ_ONLY)) ? CONSOLE_TYPE_VOID : GetArgType();
  uint32_t shownType = IsCommand() ? GetResultType() : GetArgType();
  bool showDefault = (m_Kind & CONSOLE_DEFAULT_ARGUMENT) && !(m_Kind & CONSOLE_READ_ONLY);
  CString defaultPiece = showDefault ? CString("=") + FormatConsoleCell(argType, m_Default) : CString();
  CConsoleCell defaultMin, defaultMax;
  GetConsoleTypeDefaultRange(argType, &defaultMin, &defaultMax);
  // Only bounds that differ from the type's own are shown: a minimum of 0 on an int gives "[0,]".
  bool showMin = !ConsoleCellsEqual(argType, m_Min, defaultMin);
  bool showMax = !ConsoleCellsEqual(argType, m_Max, defaultMax);
  CString range;
  if (showMin || showMax) {
    range = CString("[");
    if (showMin) range += FormatConsoleCell(argType, m_Min);
    range += ",";
    if (showMax) range += FormatConsoleCell(argType, m_Max);
    range += "]";
  }
  CString help = m_Help.IsEmpty() ? CString() : CString("- ") + m_Help;
  // Builds lines such as "int name(float=1.000000) [0.000000,] - help".
  CString line = CString(GetConsoleTypeWord(shownType)) + " " + m_Name;
  if (IsCommand())
    line = line + "(" + GetConsoleTypeWord(argType) + defaultPiece + ") ";
  else
    line = line + " " + defaultPiece + " ";
  line = line + range + " " + help + "\n";
  int result = console->PrintText(line.c_str());
  TraceLog("%s", line.c_str());
  return result;
}

// --- the console ----------------------------------------------------------------

__attribute__((init_priority(120))) CConsole g_Console;

// The name must be set before LoadHistory asks for it. init_priority lets g_Console be built
// before global objects without a priority, so these can register items in their constructors.
CConsole::CConsole() : m_HistoryValueName("History") {
  LoadHistory();
  CConsoleItemDesc desc;
  Register(desc.BuildVarInt("con_history_size", &m_HistorySize));
}

CConsole::~CConsole() { Clear(); }

// Gives up the list's hold on scheduled lines, and saves the history before emptying it, because
// an empty one is not saved.
void CConsole::Clear() {
  m_Items.clear();
  for (CConsoleScheduledLine* line : m_Scheduled) line->Release();
  m_Scheduled.clear();
  m_pOutput = nullptr;
  SaveHistory();
  m_History.clear();
}

int CConsole::Register(const CConsoleItemDesc& desc) {
  if (!desc.IsUsable() || desc.m_Name.IsEmpty()) return 0;
  if (FindItem(desc.m_Name.c_str()) >= 0) return 0;
  // Items live behind pointers, so their addresses, and the texts their variables point at, stay
  // put as the list grows.
  m_Items.push_back(std::make_unique<CConsoleItem>(desc));
  CConsoleItem* item = m_Items.back().get();
  if (desc.GetArgType() == CONSOLE_TYPE_STRING && !desc.IsCommand() && desc.m_pVariable) {
    // The item keeps the text its variable points at.
    const char** variable = static_cast<const char**>(desc.m_pVariable);
    // From here on the variable points at memory owned by the item, so the program must not free
    // it.
    item->m_StringValue = CString(*variable ? *variable : "");
    *variable = item->m_StringValue.c_str();
  }
  return 1;
}

int CConsole::FindItem(const char* name) const {
  if (!name) return -1;
  for (int i = int(m_Items.size()) - 1; i >= 0; --i)
    if (CompareNoCase(m_Items[size_t(i)]->m_Name.c_str(), name) == 0) return i;
  return -1;
}

CConsoleItem* CConsole::GetItem(int index) const {
  return index >= 0 && index < int(m_Items.size()) ? m_Items[size_t(index)].get() : nullptr;
}

int CConsole::ExecuteItem(CConsoleItem* item, const char* argument, bool print) {
  if (!item) return 0;
  if (!argument) argument = "";
  // A comment in place of the argument ends the call with 1; the item is neither run nor printed.
  if (argument[0] == '/' && argument[1] == '/') return 1;
  CConsoleCell value;
  bool given = true;
  // Parse errors are printed whatever print says.
  if (!item->ParseArgument(this, argument, &value, &given)) return 0;
  CConsoleCell result;
  result.bits = 0;
  if (item->IsCommand()) {
    if (item->m_pInvoke) result = item->m_pInvoke(item->m_pHandler, item->m_UserData, value);
  } else if (item->m_Kind & CONSOLE_BIT_MASK) {
    uint32_t* word = static_cast<uint32_t*>(item->m_pVariable);
    // With mask 6 and a word of 1, a nonzero value gives 7 and zero gives 1 again; bits outside
    // the mask are kept.
    if (given) *word = value.u ? (*word | item->m_Mask) : (*word & ~item->m_Mask);
    result.i = (*word & item->m_Mask) ? 1 : 0;
  } else {
    switch (item->GetArgType()) {
      case CONSOLE_TYPE_INT:
        if (given) *static_cast<int32_t*>(item->m_pVariable) = value.i;
        result.i = *static_cast<int32_t*>(item->m_pVariable);
        break;
      case CONSOLE_TYPE_DWORD:
        if (given) *static_cast<uint32_t*>(item->m_pVariable) = value.u;
        result.u = *static_cast<uint32_t*>(item->m_pVariable);
        break;
      case CONSOLE_TYPE_FLOAT:
        if (given) *static_cast<float*>(item->m_pVariable) = value.f;
        result.f = *static_cast<float*>(item->m_pVariable);
        break;
      case CONSOLE_TYPE_STRING: {
        const char** variable = static_cast<const char**>(item->m_pVariable);
        if (given) {
          // Copied because value.s may point into Execute's line buffer; the variable is pointed
          // anew since the new text may sit elsewhere.
          item->m_StringValue = CString(value.s);
          *variable = item->m_StringValue.c_str();
        }
        result.s = *variable;
        break;
      }
      default: break;
    }
  }
  // The result is then PrintText's, which is 0 when no output callback is set, even though the
  // item has run.
  if (print) return item->PrintResult(this, value, result);
  return 1;
}

int CConsole::Printf(const char* format, ...) {
  if (!m_pOutput || !format) return 0;
  char text[kConsoleLineMax + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return PrintText(text);
}

// The text is passed on without format processing, so percent signs in values come out unchanged.
int CConsole::PrintText(const char* text) {
  if (!m_pOutput) return 0;
  CString cut(text ? text : "");
  if (cut.GetLength() > kConsoleLineMax) cut.TruncateRight(cut.GetLength() - kConsoleLineMax);
  CWString wide = cut.ToWide();
  m_pOutput(wide.c_str());
  return 1;
}

int CConsole::Print(const char16_t* text) {
  if (!m_pOutput) return 0;
  m_pOutput(text ? text : u"");
  return 1;
}

void CConsole::PrintTranslated(const char* key) {
  CWString text;
  Translate(text, key);
  text += u'\n';
  Print(text.c_str());
}

int CConsole::PrintItems(const char* pattern) {
  if (!pattern || !*pattern) {
    for (const auto& item : m_Items) item->PrintDescription(this);
    return 1;
  }
  // Counted first so that the heading appears only for two matches or more; no match prints
  // nothing and still returns 1.
  int matches = 0;
  for (const auto& item : m_Items)
    if (MatchWildcard(pattern, item->m_Name.c_str()) == 0) ++matches;
  if (matches > 1) PrintText("Possible commands are:\n");
  for (const auto& item : m_Items)
    if (MatchWildcard(pattern, item->m_Name.c_str()) == 0) item->PrintDescription(this);
  return 1;
}

int CConsole::SetCallbacks(ConsoleOutputCallback output, ConsoleLineHandler lineHandler) {
  if (!output) return 0;
  m_pOutput = output;
  m_pLineHandler = lineHandler;
  return 1;
}

// --- lines ------------------------------------------------------------------------

int CConsole::Execute(const char* line, bool addToHistory, bool print) {
  if (!line) return 1;
  const char* start = ConsoleSkipBlanks(line);
  if (!*start || (start[0] == '/' && start[1] == '/')) return 1;
  char buffer[kConsoleLineMax + 1];
  // Works on a copy, because parsing cuts the text in place with zeros.
  snprintf(buffer, sizeof buffer, "%s", start);
  if (addToHistory) AddHistory(line);

  if (buffer[0] == '@') return RunScript(buffer + 1, print);

  if (isdigit(static_cast<unsigned char>(buffer[0])) || buffer[0] == '+') {
    const char* colon = strchr(buffer, ':');
    if (colon) {
      int mode = 0;
      const char* numbers = buffer;
      if (buffer[0] == '+') {
        // "10,5,3:cmd" names tick 10, interval 5 and count 3. "+10:cmd" counts from the current
        // tick and "++10:cmd" from the last scheduled one; mode equals the number of plus signs to
        // skip.
        mode = buffer[1] == '+' ? 2 : 1;
        numbers += mode;
      }
      // The -1 makes the tick compulsory: "+:cmd" leaves it in place and fails the test below.
      int32_t values[3] = {-1, 0, 0};
      if (!ParseConsoleNumberList(numbers, colon, values, 3)) return 0;
      if (values[0] < 0 || values[1] < 0 || values[2] < 0) return 0;
      return Schedule(uint32_t(values[0]), uint32_t(values[1]), uint32_t(values[2]), mode, colon + 1);
    }
  }

  CConsoleItem* found = nullptr;
  size_t nameLength = 0;
  for (size_t i = m_Items.size(); i-- > 0 && !found;) {
    const CString& name = m_Items[i]->m_Name;
    size_t n = size_t(name.GetLength());
    if (!ConsoleStartsWithNoCase(buffer, name.c_str(), n)) continue;
    // The name must end here: an item "con" does not match the line "console 1".
    char after = buffer[n];
    if (after == 0 || after == ' ' || after == '\t' || after == '\n' || after == '(' || after == '=') {
      found = m_Items[i].get();
      nameLength = n;
    }
  }
  if (!found) {
    if (m_pLineHandler && m_pLineHandler(buffer)) return 1;
    if (print) PrintTranslated("translateConsoleUnknownCommand");
    return 0;
  }
  char* argument = buffer + nameLength;
  ConsoleTrim(&argument);
  size_t length = strlen(argument);
  if (found->IsCommand()) {
    // "name(5)" and "name 5" both leave "5"; a single parenthesis stays part of the argument.
    if (length >= 2 && argument[0] == '(' && argument[length - 1] == ')') {
      argument[length - 1] = 0;
      ++argument;
      ConsoleTrim(&argument);
    }
  } else if (length >= 1 && argument[0] == '=') {
    ++argument;
    ConsoleTrim(&argument);
  }
  return ExecuteItem(found, argument, print);
}

int CConsole::RunScript(const char* name, bool print) {
  if (m_ScriptDepth >= kConsoleMaxScriptDepth) return 0;
  CString text;
  int read = ReadConsoleScript(name, &text);
  if (read == 0) {
    if (print) Print(ConsoleFormatTranslated("translateConsoleBadFile", name).c_str());
    return 0;
  }
  if (read < 0) return 0;
  CString fileName(name);  // the line that named it may be overwritten by the script
  ++m_ScriptDepth;
  const char* p = text.c_str();
  const char* end = p + text.GetLength();
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    if (!lineEnd) lineEnd = end;
    size_t n = size_t(lineEnd - p);
    // Accepts CRLF line ends; the final line may lack a newline.
    if (n > 0 && p[n - 1] == '\r') --n;
    if (n > size_t(kConsoleLineMax)) n = kConsoleLineMax;
    char line[kConsoleLineMax + 1];
    memcpy(line, p, n);
    line[n] = 0;
    // Script lines stay out of the history, and a failing line does not stop those after it.
    Execute(line, false, print);
    p = lineEnd + 1;
  }
  --m_ScriptDepth;
  if (print) Print(ConsoleFormatTranslated("translateConsoleReadFile", fileName.c_str()).c_str());
  return 1;
}

// --- scheduled lines ----------------------------------------------------------------

int CConsole::Schedule(uint32_t tick, uint32_t interval, uint32_t count, int mode, const char* text) {
  if (mode == 1) tick += m_CurrentTick;
  if (mode == 2) tick += m_LastScheduledTick;
  // The current tick itself is still accepted, and Tick runs such a line in the same step if it is
  // under way.
  if (tick < m_CurrentTick) {
    Printf("It's too late\n");
    return 0;
  }
  // The list owns the reference that comes with the new line; Tick, RemoveScheduled and Clear give
  // it up.
  auto* line = new CConsoleScheduledLine;
  line->m_Tick = tick;
  line->m_Interval = interval;
  line->m_Count = count;
  line->m_Text = CString(text ? text : "");
  // Repeats made by Tick move this too, so "++" counts from them as well.
  m_LastScheduledTick = tick;
  // After every line due at the same or an earlier tick.
  size_t low = 0, high = m_Scheduled.size();
  // With ticks 5, 7, 7, 9 and a new 7, low ends at 3 and the caller gets 4, a position counted
  // from 1.
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (m_Scheduled[mid]->m_Tick <= tick)
      low = mid + 1;
    else
      high = mid;
  }
  size_t position = low;
  m_Scheduled.insert(m_Scheduled.begin() + long(position), line);
  return int(position) + 1;
}

int CConsole::Tick(int32_t tick) {
  if (tick < 0)
    ++m_CurrentTick;
  else
    m_CurrentTick = uint32_t(tick);
  // Lines scheduled while this runs for the current tick run in this step
  // too; a script that keeps scheduling itself is cut off.
  int runs = 0;
  // The size is tested anew each time because Execute may add lines; those for this tick land
  // behind index i, since Schedule inserts after equal ticks.
  for (size_t i = 0; i < m_Scheduled.size() && m_Scheduled[i]->m_Tick <= m_CurrentTick; ++i) {
    CConsoleScheduledLine* line = m_Scheduled[i];
    // When the tick jumps ahead, lines in between are not run, only removed below.
    if (line->m_Tick != m_CurrentTick) continue;
    if (++runs > kConsoleMaxRunsPerTick) {
      ReportWarning("Console: more than %d scheduled lines in one tick, the rest are dropped", kConsoleMaxRunsPerTick);
      break;
    }
    // Keeps the line alive should its own command remove it from the list.
    line->AddRef();
    // Count 0 repeats without end and 1 is the last run: tick 10, interval 5, count 3 runs at 10,
    // 15 and 20. The repeat is queued before the command runs, so the command can remove it.
    if (line->m_Interval != 0 && line->m_Count != 1)
      Schedule(m_CurrentTick + line->m_Interval, line->m_Interval, line->m_Count == 0 ? 0 : line->m_Count - 1, 0,
               line->m_Text.c_str());
    Execute(line->m_Text.c_str(), false, true);
    line->Release();
  }
  size_t due = 0;
  while (due < m_Scheduled.size() && m_Scheduled[due]->m_Tick <= m_CurrentTick) m_Scheduled[due++]->Release();
  m_Scheduled.erase(m_Scheduled.begin(), m_Scheduled.begin() + long(due));
  return due > 0;
}

bool CConsole::ParseRange(const char* text, int32_t* from, int32_t* to) const {
  // Missing ends stay open: "5" means 5 and later, ",9" means 0 to 9, and an empty text covers the
  // whole span.
  int32_t values[2] = {0, INT_MAX};
  if (!text) text = "";
  if (!ParseConsoleNumberList(text, text + strlen(text), values, 2)) return false;
  if (values[0] < 0 || values[1] < values[0]) return false;
  *from = values[0];
  *to = values[1];
  return true;
}

int CConsole::ListScheduled(const char* range) {
  int32_t from, to;
  if (!ParseRange(range, &from, &to)) return 0;
  for (size_t i = 0; i < m_Scheduled.size(); ++i) {
    const CConsoleScheduledLine* line = m_Scheduled[i];
    if (line->m_Tick >= uint32_t(from) && line->m_Tick <= uint32_t(to))
      Printf("%i %i %i: %s\n", int(line->m_Tick), int(line->m_Interval), int(line->m_Count), line->m_Text.c_str());
  }
  return 1;
}

int CConsole::RemoveScheduled(const char* range) {
  int32_t from, to;
  if (!ParseRange(range, &from, &to)) return 0;
  // Going backwards keeps the indexes still to be visited valid after an erase.
  for (size_t i = m_Scheduled.size(); i-- > 0;) {
    CConsoleScheduledLine* line = m_Scheduled[i];
    if (line->m_Tick >= uint32_t(from) && line->m_Tick <= uint32_t(to)) {
      m_Scheduled.erase(m_Scheduled.begin() + long(i));
      line->Release();
    }
  }
  return 1;
}

// --- history ----------------------------------------------------------------------

void CConsole::AddHistory(const char* line) {
  if (!line) return;
  // A repeated line moves to the end, so lines run from the oldest to the latest entered, and
  // casing does not make a line different.
  for (size_t i = 0; i < m_History.size(); ++i) {
    if (CompareNoCase(m_History[i].c_str(), line) == 0) {
      m_History.erase(m_History.begin() + long(i));
      break;
    }
  }
  m_History.push_back(CString(line));
  SaveHistory();
}

const char* CConsole::GetHistoryLine(int index) const {
  return index >= 0 && index < int(m_History.size()) ? m_History[size_t(index)].c_str() : nullptr;
}

// Empties only the memory; SaveHistory skips an empty list, so the stored text stays.
void CConsole::ClearHistory() { m_History.clear(); }

void CConsole::SetHistoryValueName(const char* name) {
  m_HistoryValueName = CString(name ? name : "");
  // Replaces the list in memory with the one stored under the new name if the registry is open.
  LoadHistory();
}

void CConsole::SaveHistory() {
  if (!GetRootKeyPair().IsOpen() || m_History.empty()) return;
  CRegistryKeyPair pair("Console");
  CString joined;
  int32_t saved = 0;
  // Newest first, so the limit drops the oldest: a, b, c with a size of 2 is stored as "c;b".
  for (size_t i = m_History.size(); i-- > 0 && saved < m_HistorySize;) {
    if (m_History[i].IsEmpty()) continue;
    if (saved++) joined += ";";
    joined += m_History[i];
  }
  pair.WriteString(m_HistoryValueName.c_str(), joined.c_str());
}

void CConsole::LoadHistory() {
  if (!GetRootKeyPair().IsOpen()) return;
  m_History.clear();
  CRegistryKeyPair pair("Console");
  CString text;
  if (!pair.QueryString(m_HistoryValueName.c_str(), &text)) return;
  const char* p = text.c_str();
  while (*p) {
    const char* end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    // Inserting at the front turns the stored order back: "c;b" becomes b, c. Empty pieces are
    // skipped.
    if (end > p) m_History.insert(m_History.begin(), CString(p, int(end - p)));
    p = *end ? end + 1 : end;
  }
}
