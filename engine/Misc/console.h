// The developer console: named items (variables bound to program variables,
// commands bound to handlers), console lines and scripts, lines scheduled for
// game ticks, and the history of typed lines kept in the settings.
//
// Declaring an item:
//   static int32_t s_speed = 10;
//   static bool s_ok = CConsoleItemDesc().BuildVarInt("game_speed", &s_speed)
//                          .SetRange(1, 50).Register();
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/refobject.h"

// Value types.
enum : uint32_t {
  CONSOLE_TYPE_VOID = 1,
  CONSOLE_TYPE_INT = 2,
  CONSOLE_TYPE_DWORD = 3,
  CONSOLE_TYPE_FLOAT = 4,
  CONSOLE_TYPE_STRING = 5,
};

// Kind word bits besides the argument type (bits 0-3) and result type (4-7).
enum : uint32_t {
  CONSOLE_READ_ONLY = 0x100,
  CONSOLE_DEFAULT_ARGUMENT = 0x200,
  CONSOLE_BIT_MASK = 0x400,
  CONSOLE_COMMAND = 0x800,
};

// One value cell: an integer, an unsigned word, a float or a text pointer.
union CConsoleCell {
  int32_t i;
  uint32_t u;
  float f;
  const char* s;
  uintptr_t bits;
};

// A range bound or default argument given by a declaration.
struct CConsoleArg {
  CConsoleCell cell;
  CConsoleArg(int32_t v) { cell.bits = 0; cell.i = v; }
  CConsoleArg(uint32_t v) { cell.bits = 0; cell.u = v; }
  CConsoleArg(float v) { cell.bits = 0; cell.f = v; }
  CConsoleArg(double v) { cell.bits = 0; cell.f = float(v); }
  CConsoleArg(const char* v) { cell.s = v; }
};

// Type word, value format and default range of a value type.
const char* GetConsoleTypeWord(uint32_t type);
const char* GetConsoleValueFormat(uint32_t type);
void GetConsoleTypeDefaultRange(uint32_t type, CConsoleCell* minimum, CConsoleCell* maximum);

// Calls a command handler of one signature with a type-erased argument.
typedef CConsoleCell (*ConsoleInvoker)(void (*handler)(), uintptr_t userData, CConsoleCell argument);

template <class R, class A>
struct ConsoleHandlerOf {
  using Plain = R (*)(A);
  using WithData = R (*)(uintptr_t, A);
};
template <class R>
struct ConsoleHandlerOf<R, void> {
  using Plain = R (*)();
  using WithData = R (*)(uintptr_t);
};

// Command builders: one per result and argument type (Void, Int, Dword,
// Float, String). The "Data" forms take a uintptr_t user data as the first
// argument after the handler; it is passed to the handler first and is also
// the first argument of the name format.
#define CONSOLE_FOR_EACH_TYPE(X, R, RT) \
  X(R, RT, Void, void)                  \
  X(R, RT, Int, int32_t)                \
  X(R, RT, Dword, uint32_t)             \
  X(R, RT, Float, float)                \
  X(R, RT, String, const char*)
#define CONSOLE_FOR_EACH_COMMAND(X)        \
  CONSOLE_FOR_EACH_TYPE(X, Void, void)     \
  CONSOLE_FOR_EACH_TYPE(X, Int, int32_t)   \
  CONSOLE_FOR_EACH_TYPE(X, Dword, uint32_t) \
  CONSOLE_FOR_EACH_TYPE(X, Float, float)   \
  CONSOLE_FOR_EACH_TYPE(X, String, const char*)

class CConsoleItemDesc {
 public:
  CConsoleItemDesc();

  // Variables. Names are printf-style formats; a name whose first byte is
  // 0x80 or above is stored scrambled and decoded here.
  CConsoleItemDesc& BuildVarInt(const char* format, int32_t* variable, ...);
  CConsoleItemDesc& BuildVarDword(const char* format, uint32_t* variable, ...);
  CConsoleItemDesc& BuildVarFloat(const char* format, float* variable, ...);
  // The item keeps its own copy of every text it is given.
  CConsoleItemDesc& BuildVarString(const char* format, const char** variable, ...);

#define CONSOLE_DECLARE_BUILDER(RN, RT, AN, AT)                                                            \
  CConsoleItemDesc& BuildCmd##RN##AN(const char* format, ConsoleHandlerOf<RT, AT>::Plain handler, ...);   \
  CConsoleItemDesc& BuildCmd##RN##AN##Data(const char* format, ConsoleHandlerOf<RT, AT>::WithData handler, ...);
  CONSOLE_FOR_EACH_COMMAND(CONSOLE_DECLARE_BUILDER)
#undef CONSOLE_DECLARE_BUILDER

  CConsoleItemDesc& SetRange(CConsoleArg minimum, CConsoleArg maximum);
  CConsoleItemDesc& SetMin(CConsoleArg minimum);
  CConsoleItemDesc& SetMax(CConsoleArg maximum);
  CConsoleItemDesc& SetReadOnly();
  CConsoleItemDesc& SetDefaultArgument(CConsoleArg value);
  CConsoleItemDesc& SetBitMask(uint32_t mask);
  CConsoleItemDesc& SetHelp(const char* help);

  // Registers with the global console; false when the name is taken.
  bool Register();

  bool IsUsable() const { return m_Kind != 0; }
  uint32_t GetArgType() const { return m_Kind & 0xF; }
  uint32_t GetResultType() const { return (m_Kind >> 4) & 0xF; }
  bool IsCommand() const { return (m_Kind & CONSOLE_COMMAND) != 0; }

  CString m_Name;
  CString m_Help;
  uint32_t m_Kind = 0;
  CConsoleCell m_Min{};
  CConsoleCell m_Max{};
  CConsoleCell m_Default{};
  uint32_t m_Mask = 0;
  void* m_pVariable = nullptr;
  void (*m_pHandler)() = nullptr;
  ConsoleInvoker m_pInvoke = nullptr;
  uintptr_t m_UserData = 0;

 private:
  bool SetName(const char* format, va_list args);
  void BuildVariable(const char* format, va_list args, void* variable, uint32_t type);
  void BuildCommand(const char* format, va_list args, void (*handler)(), ConsoleInvoker invoke, uint32_t kind,
                    uintptr_t userData);
};

class CConsole;

class CConsoleItem : public CConsoleItemDesc {
 public:
  explicit CConsoleItem(const CConsoleItemDesc& desc) : CConsoleItemDesc(desc) {}

  // Reads the argument text into value; given is false when a variable is
  // only to be shown. Prints the reason of a refusal.
  bool ParseArgument(CConsole* console, const char* text, CConsoleCell* value, bool* given) const;
  int PrintResult(CConsole* console, CConsoleCell argument, CConsoleCell result) const;
  int PrintDescription(CConsole* console) const;

  // Text of a text variable, owned by the item.
  CString m_StringValue;
};

// A line to execute at a game tick.
class CConsoleScheduledLine : public CRefObject {
 public:
  uint32_t m_Tick = 0;
  uint32_t m_Interval = 0;
  uint32_t m_Count = 0;
  CString m_Text;
};

typedef void (*ConsoleOutputCallback)(const char16_t* text);
typedef int (*ConsoleLineHandler)(const char* line);

class CConsole {
 public:
  // Loads the history and declares the history-size variable.
  CConsole();
  ~CConsole();

  // 1 after adding the item, 0 when the name is taken (without regard to case)
  // or the declaration is unusable.
  int Register(const CConsoleItemDesc& desc);
  int FindItem(const char* name) const;
  CConsoleItem* GetItem(int index) const;
  int GetItemCount() const { return int(m_Items.size()); }
  int ExecuteItem(CConsoleItem* item, const char* argument, bool print);

  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int Print(const char16_t* text);
  // Prints one 8-bit text (cut at 259 characters).
  int PrintText(const char* text);
  // Prints the translation of a key and a line feed.
  void PrintTranslated(const char* key);
  int PrintItems(const char* pattern);
  int SetCallbacks(ConsoleOutputCallback output, ConsoleLineHandler lineHandler);

  int Execute(const char* line, bool addToHistory, bool print);
  // mode 0 absolute, 1 relative to the current tick, 2 relative to the last
  // scheduled tick. Returns 0 when the tick has passed, else the line's
  // position in the schedule counted from 1.
  int Schedule(uint32_t tick, uint32_t interval, uint32_t count, int mode, const char* text);
  int Tick(int32_t tick);
  int ListScheduled(const char* range);
  int RemoveScheduled(const char* range);
  uint32_t GetCurrentTick() const { return m_CurrentTick; }
  int GetScheduledCount() const { return int(m_Scheduled.size()); }

  void AddHistory(const char* line);
  int GetHistoryCount() const { return int(m_History.size()); }
  const char* GetHistoryLine(int index) const;
  void ClearHistory();
  void SetHistoryValueName(const char* name);
  void LoadHistory();
  void SaveHistory();
  int32_t* HistorySizeVariable() { return &m_HistorySize; }

  // 0 when the item name matches the pattern ("?" one character, "*" any
  // run), letters compared without regard to case. (File patterns have their
  // own matcher with path rules.)
  static int MatchWildcard(const char* pattern, const char* text);

  // Deletes the items and scheduled lines, drops the output callback and
  // saves the history.
  void Clear();

 private:
  int RunScript(const char* name, bool print);
  bool ParseRange(const char* text, int32_t* from, int32_t* to) const;

  std::vector<std::unique_ptr<CConsoleItem>> m_Items;
  std::vector<CConsoleScheduledLine*> m_Scheduled;
  std::vector<CString> m_History;
  CString m_HistoryValueName;
  uint32_t m_CurrentTick = 0;
  uint32_t m_LastScheduledTick = 0;
  ConsoleOutputCallback m_pOutput = nullptr;
  ConsoleLineHandler m_pLineHandler = nullptr;
  int32_t m_HistorySize = 50;
  int m_ScriptDepth = 0;
};

// The program's console, built before any static declaration runs.
extern CConsole g_Console;


// Decodes a stored item name in place (the encoding is its own inverse).
void DescrambleName(CString* name);
CString MakeDescrambledString(const char* stored);
