// Packet replay: game messages recorded as text lines ("LoadPackets.txt")
// handed to the dispatcher at their game ticks, as if a peer had sent them;
// and the recorder that writes such lines from a network game.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CGameDescription;

// The replay switch (console variable), read at game start and every tick.
extern int32_t g_NetPacketReplay;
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
// The packet line for a record.
std::string NetFormatReplayLine(int32_t tick, int32_t sender, const uint8_t* bytes, uint32_t size);

// Game start or load: reads up to the first packet when the switch is on.
void PacketReplayOpen(CGameDescription* description);
int PacketReplayReadNext(CGameDescription* description);
// Once per game tick.
void PacketReplayTick();
void PacketReplayReset();

// Recording: every executed game message as a packet line in the output
// folder's file of that name (empty: off).
void NetRecordPacketsTo(const char* fileName);
void NetRecordPacket(int32_t tick, int32_t sender, const uint8_t* bytes, uint32_t size);
void NetRegisterReplayConsoleItems();
