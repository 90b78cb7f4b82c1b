// Stand-in for the computer players' AI until that layer exists: a computer
// player that the rules give a brain sends its idle units round a square.
#pragma once

#include <cstdint>

class CPlayer;
class CWorld;

// Ticks between two rounds of orders, and the side of the square in cells.
constexpr int32_t kPlaceholderOrderPeriod = 120;
constexpr int32_t kPlaceholderLegCells = 6;

// Once a period (world tick divisible by the period), every idle unit on the
// map of a controlled computer player is sent one leg on: east, south, west,
// north, the leg chosen by the round and the unit's place in its player's
// list. Nothing is kept between ticks: the orders follow from saved state.
void StepPlaceholderOrders(CWorld* world, CPlayer* player);
