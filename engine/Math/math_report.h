// Reports of the math unit go through the engine's error handler with the
// unit name as source file.
#pragma once

#include "engine/Misc/error.h"

#define MATH_REPORT(unit, ...) (SetErrorLine(__LINE__), SetErrorFile(unit), CurrentErrorHandler()(__VA_ARGS__))
