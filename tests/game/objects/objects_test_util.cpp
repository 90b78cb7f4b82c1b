/*
 * Stores parameter bytes in a named file, then has the parameter loader read it.
 */
#include "tests/game/objects/objects_test_util.h"

#include "tests/support/test_support.h"

namespace objtest {

int LoadFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  ztest::WriteFile(name, bytes);
  return LoadParametersFrom(name.c_str());
}

}  // namespace objtest
