// Internals shared by the four TexParser forms: reporting and file loading.
#pragma once

#include <cstdint>
#include <vector>

// Through the engine's error handler, with the form's unit as source file;
// a null format is a failed check without text.
void ParserReport(const char* unit, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// To the debug log only.
void ParserWarning(const char* unit, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

#define PARSER_REPORT(...) ParserReport(unit_, __LINE__, __VA_ARGS__)
#define PARSER_CHECK_FAILED() ParserReport(unit_, __LINE__, nullptr)

// 1 when the engine file exists.
int ParserFileExists(const char* name);
// Reads the whole engine file into bytes; 0 when it cannot be opened or read.
int ParserLoadFile(const char* name, std::vector<uint8_t>* bytes);
