// The source tree and the built tools' folder of the build a test or bench
// executable belongs to. Every test and bench source gets this header before
// its own text (z_test_dirs in tests/CMakeLists.txt), so the folders are found
// when the program asks for them instead of being compiled in: an object then
// does not depend on where the tree was cloned, and a fresh clone in another
// folder takes it from the compiler cache.
#pragma once

namespace ztest {

// The source root (CMake's home directory of the build), without a trailing
// slash.
const char* SourceDir();
// <build>/bin, where tools/ and service_probe are built.
const char* ToolsDir();

}  // namespace ztest

#define Z_SOURCE_DIR (::ztest::SourceDir())
#define Z_TOOLS_DIR (::ztest::ToolsDir())
