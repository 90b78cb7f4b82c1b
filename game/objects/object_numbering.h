// Object numbers: every networked map object takes the next number (from 1
// per game) when placed and gives it back when removed, in single-player and
// network games alike. Orders in replays and packets name objects by it; the
// counter and the numbers in use are game state (saved, hashed).
#pragma once

#include <cstdint>
#include <map>

#include "game/objects/game_services.h"

class CObjectStream;
class CStateHash;
class CStoreable;

// Number -> object. The map holds no references: an object leaves it when
// removed from the map for good or destroyed. The counter only grows during
// a game.
class CObjectNumbering : public INetService {
 public:
  ~CObjectNumbering() override;
  int32_t RegisterObject(CStoreable* object) override;
  void UnregisterObject(CStoreable* object) override;
  // The object with one more reference, or null.
  CStoreable* Find(int32_t number) const;
  // Whether the object holds a number (compared only, never read).
  bool Lists(const CStoreable* object) const;
  // Releases every entry; the counter starts at 1 again.
  void Clear();
  // Counter, entry count, then (number, object reference) in number order.
  void Save(CObjectStream* stream) const;
  // 0 when the block is damaged (the map is then empty).
  int32_t Load(CObjectStream* stream);
  // The counter and the numbers in use (the world-state hash).
  void Hash(CStateHash& hash) const;
  int32_t Counter() const { return m_counter; }
  size_t Size() const { return m_objects.size(); }

 private:
  std::map<int32_t, CStoreable*> m_objects;
  int32_t m_counter = 1;
};

// The game's numbering: the default net service of the objects layer.
CObjectNumbering& ObjectNumbering();
