// The computer player's search for the nearest enemy object through the
// object grid gives the answer of the walk over every listed object: the
// nearest, then the lower player number, then the lists' order (units
// before buildings), over many random small worlds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/objects/record_columns.h"
#include "game/weapons/cannon.h"
#include "game/weapons/weapons.h"
#include "tests/game/ai/ai_test_util.h"
#include "tests/game/ai/listed_nearest.h"

using namespace playertest;

class AIEnemySearchTest : public aitest::AITest {};

// Each world: up to 60 units and buildings of four players (and some of no
// player) in a corner of the 64 x 64 map or round a random point, many on
// shared cells; some dead, some not live, some taken off the grid, some
// armed against the ground, the air or both. The points asked are random,
// on objects, at a radius' distance from one (the range's edge, inside and
// out) and off the map; the radii from 0 to past the whole map (which the
// search answers from the lists).
TEST_F(AIEnemySearchTest, TheGridSearchGivesTheListWalksAnswerInRandomWorlds) {
  InstallWeapons();
  SetValues("Gun", {{17, 1}, {24, 10}});
  SetValues("Gun2", {{17, 2}, {24, 10}});
  CAIPlayer* ai = AddComputer(0);
  CPlayer* players[5] = {AddPlayer(1), AddPlayer(2), AddPlayer(3), AddPlayer(4), nullptr};
  CAIPlatoonCommander* c = ai->m_pCommander;
  ASSERT_NE(c, nullptr);
  CWorld* w = m_World.get();
  const int32_t size = w->GetWidthInCells();
  ASSERT_EQ(size, 64);
  const int32_t radii[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15, 17, 20, 30, 100};
  const uint32_t filters[][2] = {{0, 0}, {kAIFilterArmed, 0}, {kAIFilterArmed, kAIWeaponAir},
                                 {kAIFilterArmed, kAIWeaponGround}};
  int64_t asked = 0, found = 0, tied = 0, fromGrid = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    // A cluster in a corner (cells of the map's last blocks included) or
    // round a point, spread so that many objects share a distance.
    const int32_t spread = 2 + pick(12);
    const int32_t cx = seed % 3 == 0 ? size - 1 - spread : pick(size), cy = seed % 5 == 0 ? spread : pick(size);
    std::vector<CTestUnit*> placed;
    const int32_t count = 1 + pick(60);
    for (int32_t k = 0; k < count; ++k) {
      CPlayer* owner = players[pick(5)];
      const int32_t x = std::clamp(cx + pick(2 * spread + 1) - spread, 0, size - 1);
      const int32_t y = std::clamp(cy + pick(2 * spread + 1) - spread, 0, size - 1);
      CTestUnit* u = AddUnit(owner, x, y, pick(3) == 0 ? CLASS_BUILDING : CLASS_UNIT);
      u->m_nHP = 50;
      switch (pick(10)) {
        case 0: u->m_nHP = 0; break;
        case 1: u->m_nFlags &= ~OBJ_LIVE; break;
        case 2: u->RemoveFromGrid(); break;
        default: break;
      }
      if (const int32_t armed = pick(4)) {
        auto* cannon = new CCannon();
        cannon->m_nParamID = armed == 1 ? Id("Gun") : Id("Gun2");
        u->m_Parts.Add(cannon);
        cannon->Release();
      }
      // Lists that do not follow the owner: listed by a second player too,
      // or moved to another player's list (the searches go by the lists).
      if (CPlayer* other = players[pick(4)]; other && other != owner) {
        switch (pick(8)) {
          case 0: other->AddObject(u); break;
          case 1:
            if (owner) owner->RemoveObject(u);
            other->AddObject(u);
            break;
          default: break;
        }
      }
      placed.push_back(u);
    }
    for (int32_t q = 0; q < 300; ++q) {
      // Now and then an object leaves one of its lists between searches.
      if (pick(20) == 0) {
        CTestUnit* u = placed[static_cast<size_t>(pick(static_cast<int32_t>(placed.size())))];
        if (CPlayer* p = players[pick(4)]) p->RemoveObject(u);
      }
      const int32_t r = radii[pick(static_cast<int32_t>(std::size(radii)))];
      int32_t x = pick(size), y = pick(size);
      switch (pick(4)) {
        case 0: {  // on an object, or at about the radius from one
          const CTestUnit* u = placed[static_cast<size_t>(pick(static_cast<int32_t>(placed.size())))];
          const int32_t off = pick(3) == 0 ? 0 : r + pick(3) - 1;
          x = u->CellX() + (pick(2) ? off : -off);
          y = u->CellY() + pick(3) - 1;
          break;
        }
        case 1:  // off the map
          x = pick(2) ? -1 - pick(20) : size + pick(20);
          break;
        default: break;
      }
      const uint16_t mask = static_cast<uint16_t>(pick(0x20) | (1u << (1 + pick(4))));
      const auto& f = filters[pick(4)];
      CStoreable* want = ListedNearest(w, mask, x, y, r, f[0], f[1]);
      ASSERT_EQ(c->FindEnemyNear(mask, x, y, r, f[0], f[1]), want)
          << "seed " << seed << " at " << x << "," << y << " within " << r << " mask " << mask << " filter "
          << f[0] << "/" << f[1];
      ++asked;
      if (!want) continue;
      ++found;
      fromGrid += (2 * r + 1) / 4 + 1 < 8;
      // Another object as near that passes too: the order decided.
      const int32_t d = AIDistance(x, y, want->CellX(), want->CellY());
      int32_t asNear = 0;
      for (CTestUnit* u : placed) {
        if (u == want || AIDistance(x, y, u->CellX(), u->CellY()) != d) continue;
        int32_t slot = 0;
        while (slot < 16 && (!u->m_pPlayer || w->m_arrPlayers[slot] != u->m_pPlayer)) ++slot;
        if (slot == 16 || !(mask & (1u << slot))) continue;
        asNear += ListedNearest(w, static_cast<uint16_t>(1u << slot), u->CellX(), u->CellY(), 0, f[0], f[1]) != nullptr;
      }
      tied += asNear > 0;
    }
    for (CTestUnit* u : placed) {
      for (CPlayer* p : players)
        if (p) p->RemoveObject(u);
      EXPECT_EQ(u->m_nListedBy, 0) << "seed " << seed;
      u->RemoveFromGrid();
    }
  }
  // Both answers and misses, many decided by the order, many from the grid.
  EXPECT_GT(found, asked / 4) << found << " of " << asked;
  EXPECT_LT(found, asked * 3 / 4) << found << " of " << asked;
  EXPECT_GT(tied, found / 10) << tied << " of " << found;
  EXPECT_GT(fromGrid, found / 3) << fromGrid << " of " << found;
}

// A player's list bit is its own while it exists and marks the objects of
// its lists; a player past the sixteenth has none, and the search still
// finds its objects (through the walk of every near object).
TEST_F(AIEnemySearchTest, ListBitsFollowThePlayersAndTheirLists) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CAIPlatoonCommander* c = ai->m_pCommander;
  ASSERT_NE(c, nullptr);
  ASSERT_NE(enemy->GetListBit(), 0);
  CTestUnit* u = AddUnit(enemy, 10, 10);
  u->m_nHP = 50;
  EXPECT_EQ(u->m_nListedBy, enemy->GetListBit());
  EXPECT_EQ(c->FindEnemyNear(1u << 1, 10, 10, 3, 0, 0), u);
  // Listed by a player that goes: its bit leaves the object and is free
  // for the next player.
  uint16_t freed = 0;
  {
    std::vector<std::unique_ptr<CPlayer>> extra;
    while (true) {
      extra.push_back(std::make_unique<CPlayer>());
      if (!extra.back()->GetListBit()) break;
    }
    for (size_t i = 0; i + 1 < extra.size(); ++i)
      for (size_t k = i + 1; k + 1 < extra.size(); ++k) EXPECT_NE(extra[i]->GetListBit(), extra[k]->GetListBit());
    extra.front()->AddObject(u);
    freed = extra.front()->GetListBit();
    EXPECT_EQ(u->m_nListedBy, enemy->GetListBit() | freed);
    // The bitless player's objects are found: put it in slot 2.
    CPlayer* bitless = extra.back().get();
    CTestUnit* v = AddUnit(nullptr, 20, 20);
    v->m_nHP = 50;
    bitless->AddObject(v);
    EXPECT_EQ(v->m_nListedBy, 0);
    CPlayer* was = m_World->m_arrPlayers[2];
    m_World->SetPlayer(2, bitless);
    EXPECT_EQ(c->FindEnemyNear(1u << 2, 20, 20, 3, 0, 0), v);
    EXPECT_EQ(c->FindEnemyNear(1u << 1, 20, 20, 3, 0, 0), nullptr);
    m_World->SetPlayer(2, was);
    bitless->RemoveObject(v);
    v->RemoveFromGrid();
  }
  EXPECT_EQ(u->m_nListedBy, enemy->GetListBit());
  auto next = std::make_unique<CPlayer>();
  EXPECT_EQ(next->GetListBit(), freed);
  // Out of its list, the object is not found and carries no bit.
  enemy->RemoveObject(u);
  EXPECT_EQ(u->m_nListedBy, 0);
  EXPECT_EQ(c->FindEnemyNear(1u << 1, 10, 10, 3, 0, 0), nullptr);
  u->RemoveFromGrid();
}
