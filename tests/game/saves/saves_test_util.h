// Fixtures of the save tests: a file index with an output folder, the
// session with its save hooks, and helpers that open a save's body.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "tests/engine/Misc/file_index_fixture.h"

namespace savetest {

// A session with two game players (slot 0 local and human, slot 1 not) and
// no world; timers, description and campaign file set.
void MakeSmallSession();

// The decompressed body of a save (everything behind the file header).
std::vector<uint8_t> ReadBody(const char* name, uint32_t* value = nullptr, GUID* guid = nullptr);
// A save file from a body, with that header value and GUID.
void WriteBody(const char* name, const std::vector<uint8_t>& body, uint32_t value, const GUID& guid);
// The host path of a save name.
std::string Host(const std::string& name);
// Puts the save file `copy` (a host path) in the place of the save `name`.
void PlaceSave(const std::string& name, const std::string& copy);
std::vector<uint8_t> FileBytes(const std::string& name);
// A file with any content (existence tests), with a last-write time.
void Touch(const std::string& name, int64_t unixTime = 0);
bool Exists(const std::string& name);
void WriteRaw(const std::string& name, const std::vector<uint8_t>& bytes);

class SavesTest : public zfix::FileIndexTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The demo skirmish (level and scripts built by the tools), run through the
// benchmark campaign.
class DemoSavesTest : public SavesTest {
 protected:
  void SetUp() override;
  void StartDemo();
  // Adds the demo unit scripts to the tree and indexes it again.
  void AddUnitScripts();
};

}  // namespace savetest
