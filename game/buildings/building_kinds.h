// Helpers more than one building kind's file uses: one definition each,
// which the unity build sees once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "game/buildings/building.h"
#include "game/players/player.h"

namespace building_kinds {

// The building's owner as a player (null for none).
inline CPlayer* OwnerOf(const CBuilding* b) { return dynamic_cast<CPlayer*>(b->m_pPlayer); }

// A map coordinate held within 0..0xFFFF.
inline uint16_t Clamp16(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }

}  // namespace building_kinds
