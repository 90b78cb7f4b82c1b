// Packet replay: game messages recorded as text lines ("LoadPackets.txt")
// handed to the dispatcher at their game ticks, as if a peer had sent them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CGameDescription;
class CStream;

// The replay switch (console variable), read at game start and every tick.
extern int32_t g_NetPacketReplay;
// A line is read into a buffer of this size: a longer one is cut after one
// character less, and its rest is read as the next line.
constexpr uint32_t kNetReplayLineLimit = 32768;

struct NetReplayLine {
  enum Kind { OTHER = 0, PACKET, SRAND, REPUTATION, USER_PLAYER } kind = OTHER;
  int32_t tick = -1;
  int32_t sender = 0;
  std::vector<uint8_t> bytes;  // PACKET: the size given, digits decoded so far (zeros after)
  int32_t value = 0;           // SRAND: the seed; REPUTATION, USER_PLAYER: the slot
  std::vector<std::pair<uint32_t, int32_t>> pairs;
  std::string name;
};
// One line; OTHER for anything it does not take: a packet line with fewer
// than three numbers, a negative size or a size over 64 KiB is refused.
NetReplayLine NetParseReplayLine(const char* line);
// The next line of the stream without its line feed, at most
// kNetReplayLineLimit - 1 characters; false once the stream has no more.
bool NetReadReplayLine(CStream* stream, std::string* line);

// Game start or load (after the last game's end, before the game's players
// are made from the description's entries; null on a load): reads up to the
// first packet when the switch is on.
void PacketReplayOpen(CGameDescription* description);
int PacketReplayReadNext(CGameDescription* description);
// Once per game tick: 1 when the file's last packet went this tick (the
// caller shows the end and pauses the game).
int PacketReplayTick();
void PacketReplayReset();

void NetRegisterReplayConsoleItems();
