// Reporting: the assertion protocol, warnings, the debug log, trace files,
// debug prints, path helpers and profiling timers.
//
// An engine function that finds a broken precondition reports it with
//   ReportError("Bad texture size %i !", size);
// (SetErrorLine, SetErrorFile, then the current error handler) and goes on
// with its own failure path. Survivable problems go to ReportWarning.
#pragma once

#include <cstdint>

typedef int (*ErrorHandlerFunc)(const char* format, ...);

// Current handler; null also means DefaultErrorHandler.
extern ErrorHandlerFunc ErrorHandler;
// File logging of errors and warnings, and the error box; both on at load.
extern int32_t ErrorLogEnabled;
extern int32_t ErrorBoxEnabled;
// Where debug prints go (the debugger output unless replaced).
extern void (*DebugOutputSink)(const char* text);
// Where a warning line goes while file logging is off (null: nowhere); the
// command-line tools print them on stderr.
extern void (*WarningSink)(const char* text);
// Whether debug prints carry their source file and line.
extern int32_t DebugPrintShowSource;
// Lines written to the error-trace file so far.
extern int32_t TraceErrorCount;

int32_t SetErrorLine(int32_t line);
const char* SetErrorFile(const char* file);
// The source file and line of the report being handled.
int32_t GetErrorLine();
const char* GetErrorFile();
// The handler to call: ErrorHandler, or DefaultErrorHandler when it is null.
ErrorHandlerFunc CurrentErrorHandler();

// Folder of the debug log (one trailing backslash dropped); null does nothing.
void SetLogDirectory(const char* folder);
// Supplies the output folder (with its trailing separator) that the trace
// files go to; the file index installs it. Without one they go to the
// current folder.
void SetTraceFolderProvider(const char* (*provider)());

// Logs the report to the debug log and asks in the "Error!" box whether to go
// on. Answering No ends the program with exit code 1.
int DefaultErrorHandler(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs a survivable error to the debug log and the debugger output.
int LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int DebugPrint(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Forgets the debug log path and the computer name and closes the trace
// files, as at the start of a run.
void ResetReportState();
// The debug log of this run; empty before the first report.
const char* GetDebugLogPath();

#define ReportError(...) (SetErrorLine(__LINE__), SetErrorFile(__FILE__), CurrentErrorHandler()(__VA_ARGS__))
#define ReportWarning(...) (SetErrorLine(__LINE__), SetErrorFile(__FILE__), LogWarning(__VA_ARGS__))

// Path helpers. Paths are limited to 511 characters; destinations hold 512.
constexpr int kMaxReportPath = 512;
void ExtractDirectory(const char* path, char* destination);
int ExtractFileName(const char* path, char* destination);
int EndsWithNoCase(const char* text, const char* suffix);
void NormalisePath(const char* path, char* destination);
// 0 when both name the same path (case and separator runs ignored), 1 when
// they differ, -1 when exactly one is null and the other is not empty.
int ComparePaths(const char* a, const char* b);
int FileExists(const char* path);

// Profiling timers: shares of time measured with the time counter.
class CProfileTimers {
 public:
  static constexpr int kMaxTimers = 1024;

  CProfileTimers();
  void Add(const char* name, uint64_t* value);
  void Add(const char* name, uint64_t* value, uint64_t* parent);
  int Update();
  void Reset(int index);
  void Get(int index, uint64_t* value, uint64_t* parent) const;
  int Count() const { return m_count; }
  int Find(const char* name) const;
  void Dump();
  // Readings of the counter since the last update, charged to "Timers".
  void CountReading() { ++m_readings; }

 private:
  struct Entry {
    uint64_t* value;
    uint64_t* parent;
    const char* name;
  };
  Entry m_entries[kMaxTimers];
  int m_count = 0;
  uint64_t m_lastUpdate = 0;
  uint64_t m_system = 0;
  uint64_t m_readingCost = 0;
  uint64_t m_timers = 0;
  uint32_t m_readings = 0;
};

extern CProfileTimers g_ProfileTimers;
