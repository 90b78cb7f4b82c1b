// The source tree and the built tools' folder of the build a test executable
// belongs to. Every test source gets this header before its own text
// (tests/CMakeLists.txt), so the folders are found when a test asks for them
// instead of being compiled in: a test object then does not depend on where
// the tree was cloned, and a fresh clone in another folder takes it from the
// compiler cache.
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
