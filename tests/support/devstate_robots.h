// The build robots a "devstate:" line lists: place, state and order.
#pragma once

#include <cstdlib>
#include <regex>
#include <string>

namespace devstate_robots {

struct Robot {
  int x = -1, y = -1, state = -1, order = -1;
};

// The n-th robot of a "devstate:" line (0: the first listed); all -1 when
// the line lists fewer.
inline Robot RobotOf(const std::string& line, int n = 0) {
  const size_t list = line.find("robots [");
  if (list == std::string::npos) return {};
  const std::regex one(R"(\((\d+), (\d+)\) state (\d+) order (\d+))");
  auto it = std::sregex_iterator(line.begin() + std::ptrdiff_t(list), line.end(), one);
  for (int i = 0; i < n && it != std::sregex_iterator(); ++i) ++it;
  if (it == std::sregex_iterator()) return {};
  const std::smatch& m = *it;
  return {std::atoi(m[1].str().c_str()), std::atoi(m[2].str().c_str()), std::atoi(m[3].str().c_str()),
          std::atoi(m[4].str().c_str())};
}

}  // namespace devstate_robots
