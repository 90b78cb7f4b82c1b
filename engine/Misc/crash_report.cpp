/*
 * Writes a text report when the program crashes. The handler registered by Install passes the
 * crash data to Filter, which prints the exception code, the registers and a call stack, then runs
 * the callback if one is set. Output goes through WriteLine, which opens the report on first use,
 * so nothing has to open it beforehand. The file descriptor, report path, last printed module and
 * callback are file-level globals shared by these steps.
 */
#include "engine/Misc/crash_report.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/Misc/file_manager.h"
#include "platform/system/crash_signals.h"
#include "platform/system/file_system.h"
#include "platform/system/sys_info.h"

namespace {

struct ExceptionName {
  uint32_t code;
  const char* name;
};

// Windows exception codes, used as lookup keys for the description line. The codes are unique, so
// the order of entries does not affect the result.
const ExceptionName kExceptionNames[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},      {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},            {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},  {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},          {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},         {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},   {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},   {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},      {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
};

const char kSeparatorLine[] =
    "------------------------------------------------------------------\r\n";
// Upper bound on printed addresses, so a damaged frame chain that loops back on itself still ends.
const int kMaxFrames = 256;

// Negative means no report is open, which makes the next WriteLine call OpenReport.
int g_reportFile = -1;
char g_reportPath[260];
// Module of the last printed frame, kept so that consecutive frames in one module share a single
// heading.
char g_lastModule[260];
CrashCallback g_crashCallback = nullptr;

void ReportText(const char* text) { SysCrashFileWrite(g_reportFile, text, strlen(text)); }

// Builds the path, opens the file and writes the header. The path is stored before the open, so
// GetReportPath returns it even if the open fails.
void OpenReport() {
  CString output = CFileManager::GetOutputDir();
  char computer[SYS_MAX_COMPUTER_NAME + 1] = "";
  uint32_t size = sizeof computer;
  if (!SysGetComputerName(computer, &size)) computer[0] = 0;
  // Directory and name are joined with nothing between them: "out/" and "HOST" give
  // "out/HOST.err". Without a computer name the file is just ".err".
  snprintf(g_reportPath, sizeof g_reportPath, "%s%s.err", output.c_str(), computer);
  g_reportFile = SysCrashFileOpen(g_reportPath);
  if (g_reportFile < 0) return;
  char line[300];
  ReportText("******************************************************************\r\n");
  snprintf(line, sizeof line, "%s\r\n", sys::ProgramPath().c_str());
  ReportText(line);
  char time[64];
  if (SysCrashProgramTimeText(time, sizeof time)) {
    snprintf(line, sizeof line, "%s\r\n", time);
    ReportText(line);
  }
  SysCrashNowText(time, sizeof time);
  snprintf(line, sizeof line, "%s\r\n", time);
  ReportText(line);
  ReportText(kSeparatorLine);
}

void PrintFrame(uint64_t address, uint64_t base, const char* module) {
  // The comparison ignores case, and a heading is printed only when the module changes.
  if (strcasecmp(module, g_lastModule) != 0) {
    snprintf(g_lastModule, sizeof g_lastModule, "%s", module);
    // ELF modules carry no link time stamp.
    CExceptionManager::WriteLine("Module: %s    Timestamp: %08x\r\n", module, 0u);
  }
  (void)base;
  CExceptionManager::WriteLine("0x%08llX\r\n", static_cast<unsigned long long>(address));
}

void InstalledCrashHandler(const SysCrashInfo* info) { CExceptionManager::Filter(info); }

}  // namespace

// Returns null for a code not in the table; 0xC0000094 gives "EXCEPTION_INT_DIVIDE_BY_ZERO".
const char* ExceptionCodeName(uint32_t code) {
  for (int i = int(sizeof kExceptionNames / sizeof kExceptionNames[0]) - 1; i >= 0; --i)
    if (kExceptionNames[i].code == code) return kExceptionNames[i].name;
  return nullptr;
}

void CExceptionManager::Install(CrashCallback callback) {
  g_crashCallback = callback;
  SysInstallCrashHandler(InstalledCrashHandler);
}

// Formats into a fixed stack buffer, so one call writes at most 259 characters and longer text is
// cut.
void CExceptionManager::WriteLine(const char* format, ...) {
  if (g_reportFile < 0) OpenReport();
  char buffer[260];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  ReportText(buffer);
}

// Prints firstAddress, then follows the chain of saved frame pointers. A zero firstAddress goes
// straight to the chain.
void CExceptionManager::WalkStack(uint64_t framePointer, uint64_t firstAddress) {
  // Forces a module heading for the first frame of each walk.
  g_lastModule[0] = 0;
  uint64_t pending = firstAddress;
  // The first address is printed even when the frame pointer is no frame:
  // code built without frame pointers still shows where it faulted.
  for (int frames = 0; frames < kMaxFrames; ++frames) {
    if (pending == 0) {
      // Both words of the frame are checked for readability before the copy, since a corrupt
      // pointer would otherwise fault again inside the handler.
      if (framePointer % 8 != 0 || !SysCrashCanRead(framePointer, 16)) break;
      uint64_t words[2];
      memcpy(words, reinterpret_cast<const void*>(framePointer), sizeof words);
      // An x86-64 frame holds the caller's frame pointer first and the return address 8 bytes
      // above. For a frame at 0x1000, the next frame comes from 0x1000 and the address to print
      // from 0x1008.
      pending = words[1];
      framePointer = words[0];
    }
    char module[260];
    uint64_t base = 0;
    // An address that belongs to no module ends the walk.
    if (!SysCrashModuleOf(pending, module, sizeof module, &base)) break;
    PrintFrame(pending, base, module);
    pending = 0;
  }
}

// Accepts null info, reporting code 0 and a value-initialized register set. Returns 1 if a
// callback ran, otherwise 0. The report is left open; Close ends it.
int CExceptionManager::Filter(const SysCrashInfo* info) {
  uint32_t code = info ? info->code : 0;
  WriteLine("Unhandled Exception\r\n  Code: %x\r\n", code);
  if (const char* name = ExceptionCodeName(code)) WriteLine("  Description: %s\r\n", name);
  else WriteLine("  Description unavailable\r\n");
  SysCrashInfo r = info ? *info : SysCrashInfo{};
  typedef unsigned long long u64;
  WriteLine("Exception address: 0x%08llx\r\n", u64(r.address));
  WriteLine("  Registers of this processor (x86-64)\r\n");
  WriteLine("Registers: RAX = 0x%016llx RBX = 0x%016llx RCX = 0x%016llx RDX = 0x%016llx\r\n", u64(r.rax), u64(r.rbx),
            u64(r.rcx), u64(r.rdx));
  WriteLine("Registers: RSI = 0x%016llx RDI = 0x%016llx RBP = 0x%016llx RSP = 0x%016llx\r\n", u64(r.rsi), u64(r.rdi),
            u64(r.rbp), u64(r.rsp));
  WriteLine("Registers: R8  = 0x%016llx R9  = 0x%016llx R10 = 0x%016llx R11 = 0x%016llx\r\n", u64(r.r8), u64(r.r9),
            u64(r.r10), u64(r.r11));
  WriteLine("Registers: R12 = 0x%016llx R13 = 0x%016llx R14 = 0x%016llx R15 = 0x%016llx\r\n", u64(r.r12), u64(r.r13),
            u64(r.r14), u64(r.r15));
  WriteLine("Registers: RIP = 0x%016llx CS  = 0x%08x SS  = 0x%08x Flg = 0x%08llx\r\n", u64(r.rip), r.cs, r.ss,
            u64(r.flags));
  WriteLine("Registers: DS =  0x%08x ES  = 0x%08x FS  = 0x%08x GS  = 0x%08x\r\n", r.ds, r.es, r.fs, r.gs);
  WriteLine("\r\nCall stack:\r\n");
  WriteLine("%s", kSeparatorLine);
  // A call through a null pointer leaves its return address on top of the
  // stack: the walk starts there.
  uint64_t first = r.rip;
  if (first == 0 && SysCrashCanRead(r.rsp, 8)) memcpy(&first, reinterpret_cast<const void*>(r.rsp), 8);
  WalkStack(r.rbp, first);
  WriteLine("%s", kSeparatorLine);
  if (!g_crashCallback) return 0;
  CrashCallback callback = g_crashCallback;
  // Cleared before the call, so a crash inside the callback that comes back here does not run it a
  // second time.
  g_crashCallback = nullptr;
  callback(code);
  return 1;
}

// Resetting the descriptor lets a later WriteLine open the report again.
void CExceptionManager::Close() {
  SysCrashFileClose(g_reportFile);
  g_reportFile = -1;
}

// Points to the static buffer, which is empty until the first report is opened and keeps its path
// after Close. Callers must not free it.
const char* CExceptionManager::GetReportPath() { return g_reportPath; }
