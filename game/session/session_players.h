// What the session needs of a game player and of its per-world players. The
// players' layer supplies the real records through SetSessionPlayerHooks;
// until it does, a plain record answers (no per-world player objects).
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"

class CPlayer;
class CWorld;
class CStateHash;
class CAgentReputationList;
class CSerializable;

// The arguments of a game player's setup, in the setup's order.
struct CGamePlayerSetup {
  int32_t nNumber = 0;
  int32_t nRace = 0;
  int32_t bHuman = 0;
  int32_t bLocal = 0;
  CWString strName;
  int32_t bTemporary = 0;
  int32_t nTeam = 0;
};

// One game-player slot of the session (numbers 0..15).
class CSessionGamePlayer {
 public:
  virtual ~CSessionGamePlayer() = default;
  virtual int32_t GetNumber() const = 0;
  virtual int32_t GetRace() const = 0;
  virtual int32_t IsTemporary() const = 0;
  virtual void SetLocal(int32_t on) = 0;
  virtual void SetAgentReputations(const CAgentReputationList& list) = 0;
  // The player of this game player in a world slot (0..3), or null.
  virtual CPlayer* GetPlayerInWorld(int32_t worldSlot) const = 0;
  // Whether the game player takes part in a world slot (with or without a
  // player object of its own).
  virtual int32_t IsInWorld(int32_t worldSlot) const = 0;
  virtual void CreatePlayerInWorld(CWorld* world, int32_t worldSlot, const char* playerScript, int32_t aiAnswer,
                                   int32_t reserved) = 0;
  virtual void LeaveWorld(int32_t worldSlot) = 0;
  // Adds what a save of the game player holds.
  virtual void HashState(CStateHash& hash) const = 0;
  // The object a save writes for this slot (by object reference), or null.
  virtual CSerializable* GetSavedRecord() const { return nullptr; }
};

struct SessionPlayerHooks {
  // A new game player set up with these values; null when none can be made.
  CSessionGamePlayer* (*createGamePlayer)(const CGamePlayerSetup& setup) = nullptr;
  // The join commands a network player sent (run each tick of network rules).
  void (*executeJoinCommands)(CPlayer* player) = nullptr;
  // A game player around a record read from a save (GetSavedRecord's kind);
  // it takes the record. Null when the record is not one.
  CSessionGamePlayer* (*adoptGamePlayer)(CSerializable* record) = nullptr;
};
// Null entries fall back to the plain record (and no join commands).
void SetSessionPlayerHooks(const SessionPlayerHooks& hooks);
const SessionPlayerHooks& GetSessionPlayerHooks();
