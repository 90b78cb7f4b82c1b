// The world-state hash taken apart, for a test whose runs part: each map
// object's contribution in the world's order (named by its place in that
// order, class, record and cell), the world's mission script, its agents,
// the eight random streams, the object numbering and the session's state,
// each hashed on its own. The level body, the running state and the other
// subsystems' hooks show only in the whole hash, the last part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CWorld;

namespace worldtest {

struct HashPart {
  std::string name;
  uint64_t value = 0;
  bool operator==(const HashPart&) const = default;
};

std::vector<HashPart> WorldHashParts(const CWorld* world);
// One "name value" line a part, and its reader.
std::string FormatHashParts(const std::vector<HashPart>& parts);
std::vector<HashPart> ParseHashParts(const std::string& text);
// "name: a / b" of the first part in which the two differ (a part missing
// from one side counts as 0); empty when they agree.
std::string FirstDifferingPart(const std::vector<HashPart>& a, const std::vector<HashPart>& b);

}  // namespace worldtest
