// Shared start of the command-line tools: reports go to stderr, and no log
// file is written unless "--log" is given (then the debug log
// "<computer>.debug.log" is kept in the current folder as the game keeps it).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/Misc/error.h"

namespace toolcli {

inline const char*& ToolName() {
  static const char* name = "tool";
  return name;
}

// The parser names every file it opens as a warning for the game's debug log;
// for a tool that is a progress note, kept only in its log (--log).
inline void PrintWarning(const char* text) {
  if (std::strncmp(text, "Processing file:", 16) == 0) return;
  std::fprintf(stderr, "%s: warning: %s\n", ToolName(), text);
}

inline int PrintError(const char* format, ...) {
  char text[2048] = "internal error";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  std::fprintf(stderr, "%s: error: %s\n", ToolName(), text);
  if (ErrorLogEnabled) DefaultErrorHandler("%s", text);
  return 1;  // go on with the failure path of the caller
}

// Sets up the reports and removes "--log" from the arguments.
inline void Start(const char* tool, int* argc, char** argv) {
  ToolName() = tool;
  ErrorLogEnabled = 0;
  ErrorBoxEnabled = 0;
  ErrorHandler = PrintError;
  WarningSink = PrintWarning;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0)
      ErrorLogEnabled = 1;
    else
      argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  *argc = kept;
}

// True when the only argument asks for the usage text.
inline bool AsksForHelp(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

}  // namespace toolcli
