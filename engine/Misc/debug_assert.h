// Debug-only assertions. Release builds check nothing here, so a failed
// condition never changes what a release build does.
#pragma once

#ifdef NDEBUG
#define Z_DEBUG_ASSERT(cond) ((void)sizeof(!(cond)))
#else
#include <cstdio>
#include <cstdlib>

namespace zdebug {
[[noreturn]] inline void AssertFailed(const char* cond, const char* file, int line) {
  std::fprintf(stderr, "%s(%d): assertion failed: %s\n", file, line, cond);
  std::fflush(stderr);
  std::abort();
}
}  // namespace zdebug

#define Z_DEBUG_ASSERT(cond) ((cond) ? (void)0 : ::zdebug::AssertFailed(#cond, __FILE__, __LINE__))
#endif
