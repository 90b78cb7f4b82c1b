// Script error reports: a native that refuses its arguments prints its own
// name and the arguments in one fixed format, to the on-screen text grid and
// to the error trace, each behind its own console switch (both off at start).
#pragma once

#include <cstdint>

// The switches (console variables of the signed-integer kind).
extern int32_t g_ZCConsoleEcho;  // reports go to the screen grid
extern int32_t g_ZCReportLog;    // reports go to the error trace
extern int32_t g_ZCRuntimeEcho;  // the run-time error callback also prints on the grid

// The screen grid lives in a higher layer; it installs its printer here.
using ScriptScreenPrintFn = void (*)(const char* text);
void SetScriptScreenPrint(ScriptScreenPrintFn print);
ScriptScreenPrintFn GetScriptScreenPrint();

void ZCReportError(const char* name);
void ZCReportErrorI(const char* name, int32_t a);
void ZCReportErrorII(const char* name, int32_t a, int32_t b);
void ZCReportErrorIII(const char* name, int32_t a, int32_t b, int32_t c);
void ZCReportErrorIIII(const char* name, int32_t a, int32_t b, int32_t c, int32_t d);
void ZCReportErrorI5(const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
void ZCReportErrorX(const char* name, uint32_t handle);
void ZCReportErrorXI(const char* name, uint32_t handle, int32_t a);
void ZCReportErrorXX(const char* name, uint32_t a, uint32_t b);
void ZCReportErrorS(const char* name, const char* text);
void ZCReportErrorSI(const char* name, const char* text, int32_t a);
void ZCReportErrorSII(const char* name, const char* text, int32_t a, int32_t b);
void ZCReportErrorIS(const char* name, int32_t a, const char* text);

// The run-time error callback: the message (cut at 2048 characters) goes to
// the error trace, and as "error -> %s" to the grid when the run-time echo is on.
int ZCRuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Makes ZCRuntimeError the engine's error-output callback.
void ZCInstallErrorHandler();
