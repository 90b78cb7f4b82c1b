/*
 * Reports errors, warnings and trace lines, and adds path helpers and a table of profiling timers.
 * Errors and warnings carry the source position last stored with SetErrorFile and SetErrorLine, so
 * it must be set before the report. They append to one debug log whose path is built at the first
 * report, while trace lines go to two files of their own that stay open. The sinks and the enable
 * flags decide which outputs a report reaches. All of this state is global and unlocked, so
 * callers on several threads must take turns.
 */
#include "engine/Misc/error.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/Misc/timer.h"
#include "platform/system/message_box.h"
#include "platform/system/sys_info.h"

ErrorHandlerFunc ErrorHandler = DefaultErrorHandler;
int32_t ErrorLogEnabled = 1;
int32_t ErrorBoxEnabled = 1;
void (*DebugOutputSink)(const char* text) = SysDebugOutput;
void (*WarningSink)(const char* text) = nullptr;
int32_t DebugPrintShowSource = 0;
int32_t TraceErrorCount = 0;

namespace {

int32_t g_errorLine = 0;
// Only the pointer is kept, so the text must outlive every report that uses it.
const char* g_errorFile = nullptr;
char g_logFolder[512];
char g_debugLogPath[512];
char g_computerName[16];
const char* (*g_traceFolderProvider)() = nullptr;

// One lazily opened trace output; the suffix follows the computer name in its file name.
struct TraceFile {
  const char* suffix;
  FILE* file;
};
TraceFile g_traceFile = {"-Trace.txt", nullptr};
TraceFile g_traceErrorFile = {"-TraceError.txt", nullptr};

// The unsigned casts matter because tolower is undefined for negative char values. Texts of
// different length fail at the shorter one's terminator.
bool ReportEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
  }
}

// Gives the formats a real string, as a null pointer for %s is undefined.
const char* ErrorFileText() { return g_errorFile ? g_errorFile : ""; }

// Steps shared by every report: computer name, then the debug log path, whose
// old file is deleted at the first report of the run.
void PrepareDebugLog() {
  if (g_computerName[0] == 0) {
    uint32_t size = 15;
    if (!SysGetComputerName(g_computerName, &size)) g_computerName[0] = 0;
  }
  if (g_debugLogPath[0] == 0) {
    // A path longer than the buffer is cut to it.
    int length;
    // The precisions bound the path: 480 + 1 + 15 + 1 + 9 characters and the terminator make 507
    // of 512 bytes. A long folder is cut, but the file name stays whole.
    if (g_logFolder[0])
      length = snprintf(g_debugLogPath, sizeof g_debugLogPath, "%.480s/%.15s.%s", g_logFolder, g_computerName, "debug.log");
    else
      length = snprintf(g_debugLogPath, sizeof g_debugLogPath, "%.15s.%s", g_computerName, "debug.log");
    (void)length;
    // Deleting happens only while the path is being built; later reports open the file in append
    // mode and add to it.
    remove(g_debugLogPath);
  }
}

// Opens the file at the first line and tries again at the next call if that fails. Messages are
// cut to 2047 characters and get no line break, so the format must bring its own.
void WriteTraceLine(TraceFile* trace, const char* format, va_list args) {
  if (!trace->file) {
    char path[260];
    const char* folder = g_traceFolderProvider ? g_traceFolderProvider() : nullptr;
    if (!folder) folder = "";
    if (g_computerName[0] == 0) {
      uint32_t size = 15;
      if (!SysGetComputerName(g_computerName, &size)) g_computerName[0] = 0;
    }
    // Nothing is put between folder and name, so the folder must end in a separator: "logs/" and
    // "PC1" give "logs/PC1-Trace.txt".
    snprintf(path, sizeof path, "%s%s%s", folder, g_computerName, trace->suffix);
    trace->file = fopen(path, "w");
    if (!trace->file) return;
  }
  char message[2048];
  vsnprintf(message, sizeof message, format, args);
  // The finished message is printed through %s so that percent signs in it are not read as a
  // format again.
  fprintf(trace->file, "%s", message);
  // Flushing each message keeps it on disk if the program crashes later.
  fflush(trace->file);
}

}  // namespace

// Returns the stored value, so the call can be part of a larger expression.
int32_t SetErrorLine(int32_t line) { return g_errorLine = line; }
const char* SetErrorFile(const char* file) { return g_errorFile = file; }
int32_t GetErrorLine() { return g_errorLine; }
const char* GetErrorFile() { return g_errorFile; }
ErrorHandlerFunc CurrentErrorHandler() { return ErrorHandler ? ErrorHandler : DefaultErrorHandler; }

// Takes effect only before the first report, because the log path is then fixed until
// ResetReportState. One trailing backslash is dropped, as PrepareDebugLog adds its own separator.
void SetLogDirectory(const char* folder) {
  if (!folder) return;
  snprintf(g_logFolder, sizeof g_logFolder, "%s", folder);
  size_t n = strlen(g_logFolder);
  if (n && g_logFolder[n - 1] == '\\') g_logFolder[n - 1] = 0;
}

void SetTraceFolderProvider(const char* (*provider)()) { g_traceFolderProvider = provider; }

const char* GetDebugLogPath() { return g_debugLogPath; }

// Starts a new run: the next report builds the log path again and deletes the old file there. The
// log folder is cleared too and must be set again, while sinks, enable flags and the source
// position stay.
void ResetReportState() {
  g_debugLogPath[0] = 0;
  g_computerName[0] = 0;
  g_logFolder[0] = 0;
  for (TraceFile* trace : {&g_traceFile, &g_traceErrorFile}) {
    if (trace->file) fclose(trace->file);
    trace->file = nullptr;
  }
  TraceErrorCount = 0;
}

// Writes the log before showing the box, so the record exists even if the user ends the program.
// Returns the box's answer when the box is enabled, otherwise the result of closing the log, or 0
// if it could not be opened.
int DefaultErrorHandler(const char* format, ...) {
  if (!ErrorLogEnabled && !ErrorBoxEnabled) return 0;
  PrepareDebugLog();
  int result = 0;
  if (ErrorLogEnabled) {
    if (FILE* log = fopen(g_debugLogPath, "a")) {
      fprintf(log, "\n ERROR AT : [%s][%s][%i]: ", g_computerName, ErrorFileText(), g_errorLine);
      if (format) {
        va_list args;
        va_start(args, format);
        vfprintf(log, format, args);
        va_end(args);
      } else {
        fputs("Internal error !", log);
      }
      fflush(log);
      result = fclose(log);
    }
  }
  if (ErrorBoxEnabled) {
    char message[512] = "";
    if (format) {
      // The arguments are started afresh, because the log's vfprintf has used up its own list.
      va_list args;
      va_start(args, format);
      vsnprintf(message, sizeof message, format, args);
      va_end(args);
    }
    char text[1024];
    snprintf(text, sizeof text, "Critical error at:\n[%s][%i]\n%s\nContinue with this error ?\n", ErrorFileText(),
             g_errorLine, message);
    if (DebugOutputSink) DebugOutputSink(text);
    result = SysMessageBox(text, "Error!", SYS_MB_YESNO | SYS_MB_ICONERROR | SYS_MB_TOPMOST);
    // The program ends at once, and as a failure, never as a clean exit.
    if (result == SYS_ID_NO) {
      // _Exit runs no exit handlers and need not flush open streams, so buffered output is written
      // out first.
      fflush(nullptr);
      _Exit(1);
    }
  }
  return result;
}

// With the log disabled, the text goes to WarningSink alone and the result is 0. With it enabled,
// the text goes to the log and the debug sink, and 1 means the log closed without error.
int LogWarning(const char* format, ...) {
  if (!ErrorLogEnabled) {
    if (WarningSink && format) {
      char text[2048];
      va_list args;
      va_start(args, format);
      vsnprintf(text, sizeof text, format, args);
      va_end(args);
      WarningSink(text);
    }
    return 0;
  }
  PrepareDebugLog();
  FILE* log = fopen(g_debugLogPath, "a");
  if (!log) return 0;
  char output[2048];
  fprintf(log, "\n [%s][%s][%i]: ", g_computerName, ErrorFileText(), g_errorLine);
  if (format) {
    va_list args;
    va_start(args, format);
    vfprintf(log, format, args);
    va_end(args);
    int n = snprintf(output, sizeof output, "\n[%s][%i]: ", ErrorFileText(), g_errorLine);
    // snprintf returns the length it wanted, not what it wrote. The clamp to 2047 leaves a
    // remaining size of 1 below instead of letting the subtraction wrap.
    if (n < 0 || n >= int(sizeof output)) n = int(sizeof output) - 1;
    va_start(args, format);
    int m = vsnprintf(output + n, sizeof output - size_t(n), format, args);
    va_end(args);
    // Reserves two bytes for the line break and the terminator. A message that would reach 2047
    // characters or more gets its break at index 2046 and the terminator at 2047.
    size_t used = (m < 0 || size_t(n + m) >= sizeof output - 1) ? sizeof output - 2 : size_t(n + m);
    output[used] = '\n';
    output[used + 1] = 0;
  } else {
    fputs("Dummy!", log);
    snprintf(output, sizeof output, "\n[%s][%i]: Dummy!\n", ErrorFileText(), g_errorLine);
  }
  if (DebugOutputSink) DebugOutputSink(output);
  fflush(log);
  return fclose(log) == 0;
}

void TraceLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteTraceLine(&g_traceFile, format, args);
  va_end(args);
}

void TraceError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteTraceLine(&g_traceErrorFile, format, args);
  va_end(args);
  // Counts only errors that had an open file to go to.
  if (g_traceErrorFile.file) ++TraceErrorCount;
}

int DebugPrint(const char* file, int line, const char* format, ...) {
  if (!DebugOutputSink) return 0;
  char message[1024];
  message[0] = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
  }
  // Large enough for the longest case: 511 characters of file name, up to 11 for the line number,
  // 1023 of message, and the punctuation and terminator, 1550 in all.
  char text[1200 + 512];
  if (DebugPrintShowSource)
    snprintf(text, sizeof text, "%.511s(%d):%s\n", file ? file : "", line, message);
  else
    snprintf(text, sizeof text, "%s\n", message);
  DebugOutputSink(text);
  return 0;
}

// Keeps the last separator: "a/b/c.txt" gives "a/b/". A path with no separator, or with its only
// one at the start, gives an empty result. Destination needs kMaxReportPath bytes, since the scan
// stops one character short of that.
void ExtractDirectory(const char* path, char* destination) {
  if (!path || !destination) return;
  // Only the identical pointer is caught; memcpy requires that the buffers do not overlap in other
  // ways either.
  if (destination == path) {
    ReportError("ExtractDirectory: destination is the path itself !");
    return;
  }
  const char* last = nullptr;
  for (const char* p = path; *p && p - path < kMaxReportPath - 1; ++p)
    if (*p == '/' || *p == '\\') last = p;
  if (!last || last == path) {
    destination[0] = 0;
    return;
  }
  size_t n = size_t(last - path) + 1;
  memcpy(destination, path, n);
  destination[n] = 0;
}

// Returns the length of the name: "a/b.txt" gives "b.txt" and 5. A path ending in a separator
// gives an empty name and 0, and so does one of kMaxReportPath characters or more, which is
// refused rather than cut.
int ExtractFileName(const char* path, char* destination) {
  if (!path || !destination) return 0;
  if (destination == path) {
    ReportError("ExtractFileName: destination is the path itself !");
    return 0;
  }
  size_t length = strnlen(path, kMaxReportPath);
  if (length == 0 || length >= size_t(kMaxReportPath)) {
    destination[0] = 0;
    return 0;
  }
  size_t start = 0;
  for (size_t i = 0; i < length; ++i)
    if (path[i] == '/' || path[i] == '\\') start = i + 1;
  size_t n = length - start;
  memcpy(destination, path + start, n);
  destination[n] = 0;
  return int(n);
}

int EndsWithNoCase(const char* text, const char* suffix) {
  if (!text || !suffix || !*text || !*suffix) return 0;
  size_t t = strlen(text), s = strlen(suffix);
  // A text shorter than the suffix is compared whole and fails by its length. "Map.TGA" with
  // ".tga" compares from index 7 - 4 = 3.
  const char* tail = t >= s ? text + t - s : text;
  return ReportEqualNoCase(tail, suffix);
}

// Upper-cases the path and turns each run of separators into one "/", so "a\\b//c" becomes
// "A/B/C". Destination needs kMaxReportPath bytes; longer results are cut.
void NormalisePath(const char* path, char* destination) {
  int n = 0;
  bool inSeparator = false;
  for (const char* p = path ? path : ""; *p && n < kMaxReportPath - 1; ++p) {
    if (*p == '/' || *p == '\\') {
      if (!inSeparator) destination[n++] = '/';
      inSeparator = true;
    } else {
      destination[n++] = char(toupper(static_cast<unsigned char>(*p)));
      inSeparator = false;
    }
  }
  destination[n] = 0;
}

// Tells equal from different and gives no order: 0 for the same path, 1 for different ones, -1
// when one pointer is null and the other path is not empty. Null and empty count as equal.
int ComparePaths(const char* a, const char* b) {
  bool emptyA = !a || !*a, emptyB = !b || !*b;
  if (emptyA && emptyB) return 0;
  if (!a || !b) return -1;
  char na[kMaxReportPath] = {}, nb[kMaxReportPath] = {};
  NormalisePath(a, na);
  NormalisePath(b, nb);
  return strcmp(na, nb) == 0 ? 0 : 1;
}

// Tests by opening for reading, so a file that exists but cannot be opened counts as missing.
int FileExists(const char* path) {
  if (!path) return 0;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  fclose(f);
  return 1;
}

// Profiling timers.

CProfileTimers g_ProfileTimers;

// Runs before main for the global object. System is its own parent, which makes it the 100% line,
// and Timers holds the cost of measuring itself.
CProfileTimers::CProfileTimers() {
  m_lastUpdate = GetTimeCounter();
  m_entries[0] = {&m_system, &m_system, "System"};
  m_entries[1] = {&m_timers, &m_system, "Timers"};
  m_count = 2;
  uint64_t start = GetTimeCounter();
  for (int i = 0; i < 1000; ++i) {
    uint64_t a = GetTimeCounter();
    uint64_t b = GetTimeCounter();
    m_timers += b - a;
  }
  // Average time of one loop pass, with its two counter readings; Update uses it as the price of
  // one counted reading.
  m_readingCost = (GetTimeCounter() - start) / 1000;
  m_readings = 0;
}

void CProfileTimers::Add(const char* name, uint64_t* value) { Add(name, value, &m_system); }

// Stores the pointers, so the counters must outlive the table. Once the table is full, further
// timers are ignored.
void CProfileTimers::Add(const char* name, uint64_t* value, uint64_t* parent) {
  if (m_count >= kMaxTimers) return;
  m_entries[m_count++] = {value, parent, name};
}

int CProfileTimers::Update() {
  uint64_t now = GetTimeCounter();
  m_system += now - m_lastUpdate;
  m_lastUpdate = now;
  // Clearing the count afterwards ensures that each reading is charged only once.
  m_timers += m_readingCost * m_readings;
  m_readings = 0;
  return 1;
}

// Index -1 clears every timer and 0 only System; both restart the clock so that the next Update
// does not add time from before the reset. Other indices outside the table do nothing.
void CProfileTimers::Reset(int index) {
  if (index == -1) {
    for (int i = 0; i < m_count; ++i)
      if (m_entries[i].value) *m_entries[i].value = 0;
    m_lastUpdate = GetTimeCounter();
  } else if (index == 0) {
    m_lastUpdate = GetTimeCounter();
    m_system = 0;
  } else if (index > 0 && index < m_count && m_entries[index].value) {
    *m_entries[index].value = 0;
  }
}

// Bad indices and null pointers read as 0, so value and parent are set in every case.
void CProfileTimers::Get(int index, uint64_t* value, uint64_t* parent) const {
  if (index < 0 || index >= m_count) {
    *value = *parent = 0;
    return;
  }
  *value = m_entries[index].value ? *m_entries[index].value : 0;
  *parent = m_entries[index].parent ? *m_entries[index].parent : 0;
}

int CProfileTimers::Find(const char* name) const {
  for (int i = 0; i < m_count; ++i)
    if (name && m_entries[i].name && ReportEqualNoCase(m_entries[i].name, name)) return i;
  return -1;
}

void CProfileTimers::Dump() {
  m_system = GetTimeCounter() - m_lastUpdate;
  if (g_TimeUnitsPerMs == 0) CalibrateTimer();
  if (!DebugOutputSink) return;
  DebugOutputSink("Timers dump: \n");
  for (int i = 0; i < m_count; ++i) {
    uint64_t value, parent;
    Get(i, &value, &parent);
    // Skips timers whose parent has no time yet, which also avoids dividing by zero below.
    if (parent == 0) continue;
    // The share is in hundredths of a percent to stay in whole numbers: 1 of 8 gives 1250, printed
    // as 12.50%.
    uint64_t share = value * 10000 / parent;
    uint64_t ms = g_TimeUnitsPerMs ? value / g_TimeUnitsPerMs : 0;
    char line[160];
    snprintf(line, sizeof line, "%-50s:%3d.%02d%% %6d[ms]\n", m_entries[i].name ? m_entries[i].name : "",
             int(share / 100), int(share % 100), int(ms));
    DebugOutputSink(line);
  }
  DebugOutputSink("...OK\n");
}
