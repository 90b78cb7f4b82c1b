// The crash report: a fatal fault appends the exception code, the registers
// and the chain of return addresses with their modules to "<computer>.err"
// in the output folder; the process then ends the default way.
#pragma once

#include <cstdint>

struct SysCrashInfo;

typedef void (*CrashCallback)(uint32_t code);

class CExceptionManager {
 public:
  // Stores the callback and puts the report in place for every fatal fault.
  static void Install(CrashCallback callback);
  // Writes the report; 1 with a callback (which is called with the code),
  // else 0 (the default handling follows).
  static int Filter(const SysCrashInfo* info);
  // Appends one printf-style text (cut at 259 characters) to the report,
  // opening the file with the run's header first.
  static void WriteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Walks frames from a frame pointer; a first address of 0 starts with the
  // return address of that frame.
  static void WalkStack(uint64_t framePointer, uint64_t firstAddress);
  // Closes the report file (program exit).
  static void Close();
  // The report's path; empty until the first line.
  static const char* GetReportPath();
};

// The name of an exception code, or null.
const char* ExceptionCodeName(uint32_t code);
