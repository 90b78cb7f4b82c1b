// Internals shared by the four TexParser forms: reporting and file loading.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/error.h"

// Through the engine's error handler with the form's unit as source file; a
// failed check carries no text. Warnings go to the debug log only.
#define PARSER_REPORT_AT(line, ...) (SetErrorLine(line), SetErrorFile(unit_), CurrentErrorHandler()(__VA_ARGS__))
#define PARSER_REPORT(...) PARSER_REPORT_AT(__LINE__, __VA_ARGS__)
#define PARSER_CHECK_FAILED() PARSER_REPORT_AT(__LINE__, nullptr)
#define PARSER_WARNING(...) (SetErrorLine(__LINE__), SetErrorFile(unit_), LogWarning(__VA_ARGS__))

// 1 when the engine file exists (through the file provider when one is installed).
int ParserFileExists(const char* name);
// Reads the whole engine file into bytes; 0 when it cannot be opened or read.
int ParserLoadFile(const char* name, std::vector<uint8_t>* bytes);
