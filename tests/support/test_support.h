// Helpers shared by every test executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

// The temporary folder this test process runs in (also its working folder).
const std::string& TempDir();

// Writes bytes or text to a file below the temporary folder, creating folders.
// Returns the full path.
std::string WriteFile(const std::string& relPath, const std::vector<uint8_t>& bytes);
std::string WriteTextFile(const std::string& relPath, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);
// A text file's lines (none when it cannot be read).
std::vector<std::string> ReadLines(const std::string& path);

// Path of a tool built from tools/<name>.
std::string ToolPath(const std::string& name);

// Runs a shell command line; returns its exit status (or -1) and its output.
int RunCommand(const std::string& commandLine, std::string* output = nullptr);

// Runs this test executable again with `env` before it and only the case
// `filter`, its output dropped; returns its exit status.
int RunSelf(const std::string& env, const std::string& filter);

}  // namespace ztest
