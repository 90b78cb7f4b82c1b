/*
 * Formats script error reports and sends them to two outputs, a screen printer installed from
 * outside and the error trace. The typed report functions differ only in the argument layout they
 * pass to ZCReportLine, which tests the switches, formats once and hands on the same text.
 * ZCRuntimeError is a separate path that traces its message whatever the switches say. All paths
 * share the printer pointer, which may be null, so grid output needs both a switch and a prior
 * SetScriptScreenPrint.
 */
#include "game/script/script_errors.h"

#include <cstdarg>
#include <cstdio>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/Misc/text_format.h"

int32_t g_ZCConsoleEcho = 0;
int32_t g_ZCReportLog = 0;
int32_t g_ZCRuntimeEcho = 0;

namespace {

ScriptScreenPrintFn g_screenPrint = nullptr;

// The bool exists only so that its initializer runs at program start and registers the switches.
const bool g_zcSwitchesRegistered = [] {
  CConsoleItemDesc().BuildVarInt("zc_error_echo", &g_ZCConsoleEcho).Register();
  CConsoleItemDesc().BuildVarInt("zc_error_log", &g_ZCReportLog).Register();
  CConsoleItemDesc().BuildVarInt("zc_runtime_echo", &g_ZCRuntimeEcho).Register();
  return true;
}();

// One report line through both outputs: the grid first, then the trace.
void ZCReportLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// With both switches off it returns before formatting, so a refused native call costs little.
// Longer text has to fit the 2048-byte line.
void ZCReportLine(const char* format, ...) {
  if (!g_ZCConsoleEcho && !g_ZCReportLog) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  FormatText(line, sizeof line, format, args);
  va_end(args);
  if (g_ZCConsoleEcho && g_screenPrint) g_screenPrint(line);
  // The finished line goes through "%s" because script text in it may contain percent signs, which
  // must not be read as a format again.
  if (g_ZCReportLog) TraceError("%s", line);
}

// Passing a null pointer to %s is undefined, so names and texts go through here first.
const char* NameOr(const char* text) { return text ? text : "(null)"; }

}  // namespace

void SetScriptScreenPrint(ScriptScreenPrintFn print) { g_screenPrint = print; }
ScriptScreenPrintFn GetScriptScreenPrint() { return g_screenPrint; }

void ZCReportError(const char* name) { ZCReportLine("ZC error -> %s()\n", NameOr(name)); }
void ZCReportErrorI(const char* name, int32_t a) { ZCReportLine("ZC error -> %s(%d)\n", NameOr(name), a); }
void ZCReportErrorII(const char* name, int32_t a, int32_t b) {
  ZCReportLine("ZC error -> %s(%d,%d)\n", NameOr(name), a, b);
}
void ZCReportErrorIII(const char* name, int32_t a, int32_t b, int32_t c) {
  ZCReportLine("ZC error -> %s(%d,%d,%d)\n", NameOr(name), a, b, c);
}
void ZCReportErrorIIII(const char* name, int32_t a, int32_t b, int32_t c, int32_t d) {
  ZCReportLine("ZC error -> %s(%d,%d,%d,%d)\n", NameOr(name), a, b, c, d);
}
void ZCReportErrorI5(const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  ZCReportLine("ZC error -> %s(%d,%d,%d,%d,%d)\n", NameOr(name), a, b, c, d, e);
}
void ZCReportErrorX(const char* name, uint32_t handle) {
  ZCReportLine("ZC error -> %s(%08X)\n", NameOr(name), handle);
}
void ZCReportErrorXI(const char* name, uint32_t handle, int32_t a) {
  ZCReportLine("ZC error -> %s(%08X,%d)\n", NameOr(name), handle, a);
}
void ZCReportErrorXX(const char* name, uint32_t a, uint32_t b) {
  ZCReportLine("ZC error -> %s(%08X,%08X)\n", NameOr(name), a, b);
}
void ZCReportErrorS(const char* name, const char* text) {
  ZCReportLine("ZC error -> %s('%s')\n", NameOr(name), NameOr(text));
}
void ZCReportErrorSI(const char* name, const char* text, int32_t a) {
  ZCReportLine("ZC error -> %s('%s',%d)\n", NameOr(name), NameOr(text), a);
}
void ZCReportErrorSII(const char* name, const char* text, int32_t a, int32_t b) {
  ZCReportLine("ZC error -> %s('%s',%d, %d)\n", NameOr(name), NameOr(text), a, b);
}
void ZCReportErrorIS(const char* name, int32_t a, const char* text) {
  ZCReportLine("ZC error -> %s(%d,'%s')\n", NameOr(name), a, NameOr(text));
}

// A null format counts as an empty message. The result is 0 on every path.
int ZCRuntimeError(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  FormatText(message, sizeof message, format ? format : "", args);
  va_end(args);
  TraceError("%s", message);
  if (g_ZCRuntimeEcho && g_screenPrint) {
    // The prefix "error -> " takes 9 characters, so a full message of 2047 plus the terminator
    // needs 2057 bytes and fits in 2064.
    char line[2048 + 16];
    std::snprintf(line, sizeof line, "error -> %s", message);
    g_screenPrint(line);
  }
  return 0;
}

void ZCInstallErrorHandler() { ErrorHandler = ZCRuntimeError; }
