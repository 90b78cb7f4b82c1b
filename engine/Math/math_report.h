// Reports of the math unit go through the engine's error handler with the
// unit name as source file.
#pragma once

void MathReport(const char* unit, int line, const char* format, ...);

#define MATH_REPORT(unit, ...) MathReport(unit, __LINE__, __VA_ARGS__)
