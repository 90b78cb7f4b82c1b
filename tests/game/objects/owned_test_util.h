// Fixtures of the owned-object tests: a player, a tank record and the
// headless game tick.
#pragma once

#include <cstdint>

#include "game/objects/owned.h"
#include "game/objects/param_database.h"

namespace ownedtest {

class CTestPlayer : public COwnerPlayer {
 public:
  CTestPlayer(int32_t number, int32_t color, bool user = false) : m_nNumber(number), m_nColor(color), m_bUser(user) {}
  uint32_t GetClassID() const override { return 0x42; }
  int32_t GetPlayerNumber() const override { return m_nNumber; }
  uint16_t GetVisionAllyMask() const override { return static_cast<uint16_t>((1u << m_nNumber) | 0x8000u); }
  int32_t GetColorByte() const override { return m_nColor; }
  bool IsUserPlayer() const override { return m_bUser; }
  int32_t m_nNumber, m_nColor;
  bool m_bUser;
};

// "Tank" (class 0x25): 400 hit points regenerating 5 every 3 ticks,
// armour 10/20/30, sight 12, shield 50 (+4 every 2 ticks), electronics 100.
// "Wall" (class 0x5): 1000 hit points, no armour.
void LoadTankParameters();
// A tank bound to the record and given to the player (may be null).
CActive* MakeTank(COwnerPlayer* player);
void SetTick(uint32_t tick);

}  // namespace ownedtest
