/*
 * Takes a printf-style math report and discards it without output.
 */
#include "engine/Math/math_report.h"

#include <cstdarg>

void MathReport(const char* unit, int line, const char* format, ...) {
  (void)unit;
  (void)line;
  (void)format;
}
