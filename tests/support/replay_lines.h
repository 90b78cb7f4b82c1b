// The writer of packet-replay files ("LoadPackets.txt"): each line the
// game's packet replay reads, made from what it stands for.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace replay_lines {

// A game message record at a game tick from a sender slot: "tick sender size"
// and the bytes as two upper-case hexadecimal digits each.
inline std::string Packet(int32_t tick, int32_t sender, const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string line = std::to_string(tick) + " " + std::to_string(sender) + " " + std::to_string(bytes.size()) + " ";
  for (uint8_t b : bytes) {
    line += digits[b >> 4];
    line += digits[b & 15];
  }
  return line;
}

// Reseeds the random streams.
inline std::string Srand(int32_t seed) { return "srand = " + std::to_string(seed); }

// The agent reputations of a player slot: (agent ID, reputation) pairs.
inline std::string Reputation(int32_t slot, const std::vector<std::pair<uint32_t, int32_t>>& pairs) {
  std::string line = "reputation " + std::to_string(slot) + " =";
  char pair[32];
  for (const auto& [agent, reputation] : pairs) {
    std::snprintf(pair, sizeof pair, " %X=%d", agent, reputation);
    line += pair;
  }
  return line;
}

// Player entry `slot` of the game's description becomes a user player
// of that name (one word).
inline std::string UserPlayer(int32_t slot, const std::string& name) {
  return "userplayer " + std::to_string(slot) + " " + name;
}

// The lines, each ended by a line feed; false when the file cannot be written.
inline bool Write(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
  return bool(out);
}

}  // namespace replay_lines
