// Shared start of the command-line tools: reports go to stderr, and no log
// file is written unless "--log" is given (then the debug log
// "<computer>.debug.log" is kept in the current folder as the game keeps it).
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

// A whole number within [low, high], the whole text; false for anything
// else (blank, signs where the range has none, trailing letters, overflow).
inline bool ParseInt(const char* text, long long low, long long high, int* value) {
  if (!text || !*text) return false;
  if (low >= 0 && (*text == '-' || *text == '+')) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != 0 || end == text || v < low || v > high) return false;
  *value = int(v);
  return true;
}

enum InputRule { kInputMayBeEmpty, kInputNotEmpty };

// Checks an input file before a tool reads it, so that every tool names the
// same faults the same way: "cannot open PATH" for a missing or unreadable
// file, "PATH is a folder", and "PATH is empty" where the format cannot be.
inline bool CheckInput(const char* path, InputRule rule) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path ? path : "", error);
  if (!std::filesystem::exists(status)) return PrintError("cannot open %s: no such file", path), false;
  if (std::filesystem::is_directory(status)) return PrintError("cannot open %s: it is a folder", path), false;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return PrintError("cannot open %s: %s", path, std::strerror(errno)), false;
  bool empty = std::fgetc(file) == EOF;
  std::fclose(file);
  if (empty && rule == kInputNotEmpty) return PrintError("%s is empty", path), false;
  return true;
}

// Checks an output folder a tool writes into: it must exist.
inline bool CheckOutputFolder(const char* path) {
  std::error_code error;
  if (std::filesystem::is_directory(path ? path : "", error)) return true;
  PrintError("cannot write into %s: no such folder", path);
  return false;
}

}  // namespace toolcli
