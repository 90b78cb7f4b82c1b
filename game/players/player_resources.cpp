// The player's resources: the reserve, the storage buildings and loaded
// harvesters found through the resource-store hook, the three shares and
// their weights, storing, taking, counting and giving.
#include <algorithm>
#include <cstdint>

#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

namespace player_resources {

bool ValidKind(int32_t kind) { return kind >= 0 && kind < 3; }

// Amounts read from a damaged file may be anything: sums saturate.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The store of an object with its capacity; null when it is none.
CResourceMatrix* StoreOf(CActive* object, int32_t includeUnready, int32_t capacity[3]) {
  // The capacity is reset here and filled by the hook, but stays untouched when the object or the
  // hook is null, so callers read it only after a non-null result.
  const CPlayerServices& s = GetPlayerServices();
  if (!object || !s.resourceStore) return nullptr;
  capacity[0] = capacity[1] = capacity[2] = 0;
  return s.resourceStore(object, includeUnready, capacity);
}

void StoreChanged(CActive* object) {
  const CPlayerServices& s = GetPlayerServices();
  if (s.storeChanged) s.storeChanged(object);
}

// Index i of the rotating walk over buildings, then units.
CActive* StoreAt(const CPlayer& p, int32_t i) {
  // The index must lie from 0 to StoreCount - 1. With 4 buildings and 3 units, index 5 is the unit
  // at position 1.
  const int32_t b = static_cast<int32_t>(p.m_arrBuildings.size());
  return i < b ? p.m_arrBuildings[static_cast<size_t>(i)] : p.m_arrUnits[static_cast<size_t>(i - b)];
}

int32_t StoreCount(const CPlayer& p) { return static_cast<int32_t>(p.m_arrBuildings.size() + p.m_arrUnits.size()); }

}  // namespace player_resources

using namespace player_resources;

int32_t ResourceKindTotal(const CResourceMatrix& m, int32_t kind) {
  if (!ValidKind(kind)) return 0;
  return Saturate(static_cast<int64_t>(m.m_nAmounts[kind][0]) + m.m_nAmounts[kind][1] + m.m_nAmounts[kind][2]);
}

// Adds the amount to the three shares in proportion to the weights. 10 with weights 1, 1, 2 gives
// 2, 2, 5 by integer division, and the 1 left over goes to the first share, making 3, 2, 5. Equal
// weights, all zero included, mean thirds: 10 becomes 4, 3, 3.
void DistributeResource(CResourceMatrix& m, int32_t kind, int32_t amount, const int32_t weights[3]) {
  if (!ValidKind(kind)) return;
  const int64_t sum = static_cast<int64_t>(weights[0]) + weights[1] + weights[2];
  const bool equal = weights[1] == weights[0] && weights[2] == weights[1];
  int32_t placed = 0;
  for (int32_t s = 0; s < 3; ++s) {
    const int32_t part =
        sum != 0 && !equal ? static_cast<int32_t>(static_cast<int64_t>(amount) * weights[s] / sum) : amount / 3;
    m.m_nAmounts[kind][s] = Saturate(static_cast<int64_t>(m.m_nAmounts[kind][s]) + part);
    placed += part;
  }
  // Hands out the rounding rest one by one; a share of weight 0 gets none unless the sum is 0. The
  // loop relies on weights that are not negative: a nonzero sum then means that at least one share
  // can take the rest.
  while (placed < amount)
    for (int32_t s = 0; s < 3 && placed < amount; ++s)
      if (weights[s] > 0 || sum == 0) {
        m.m_nAmounts[kind][s] = Saturate(static_cast<int64_t>(m.m_nAmounts[kind][s]) + 1);
        ++placed;
      }
}

// A negative kind means all three. The total is read before the shares are cleared, because
// DistributeResource adds to what is there. 5, 0, 1 with equal weights becomes 2, 2, 2; a total of
// 0 or less leaves zeros.
void RedistributeResource(CResourceMatrix& m, int32_t kind, const int32_t weights[3]) {
  for (int32_t k = 0; k < 3; ++k) {
    if (kind >= 0 && k != kind) continue;
    const int32_t total = ResourceKindTotal(m, k);
    m.m_nAmounts[k][0] = m.m_nAmounts[k][1] = m.m_nAmounts[k][2] = 0;
    if (total > 0) DistributeResource(m, k, total, weights);
  }
}

// Returns what was really taken: a share of 30 asked for 50 gives 30 and is left at 0. A negative
// share gives 0 and is also set to 0.
int32_t TakeFromShare(CResourceMatrix& m, int32_t kind, int32_t share, int32_t amount) {
  if (!ValidKind(kind) || !ValidKind(share) || amount <= 0) return 0;
  int32_t& held = m.m_nAmounts[kind][share];
  if (held >= amount) {
    held -= amount;
    return amount;
  }
  const int32_t taken = std::max(held, 0);
  held = 0;
  return taken;
}

int32_t CPlayer::GetReserveTotal(int32_t kind) const { return ResourceKindTotal(m_Reserve, kind); }

// Tries the given object, then the stores in rotating order, then the reserve, and returns how
// much found a place. With 100 to store, room for 30 in the object, 50 in another store and 10 in
// an allowed reserve, the result is 90; the 10 left over show only in that result.
int32_t CPlayer::StoreResource(CActive* object, int32_t kind, int32_t amount, int32_t useReserve) {
  if (!ValidKind(kind)) return 0;
  int32_t stored = 0;
  int32_t capacity[3];
  if (CResourceMatrix* store = StoreOf(object, 0, capacity)) {
    const int32_t room = capacity[kind] - ResourceKindTotal(*store, kind);
    if (room > 0 && amount > 0) {
      const int32_t put = std::min(amount, room);
      DistributeResource(*store, kind, put, m_arrShareWeights);
      stored += put;
      amount -= put;
    }
  }
  if (amount <= 0) return stored;
  const int32_t n = StoreCount(*this);
  if (n > 0) {
    for (int32_t i = 0; i < n; ++i) {
      // The start may exceed n once the lists have shrunk, hence the remainder: start 5 with n = 4
      // visits 1, 2, 3, 0. The given object can come up again here, but was filled above if it had
      // room.
      CActive* candidate = StoreAt(*this, (m_nStoreStart % n + i) % n);
      CResourceMatrix* store = StoreOf(candidate, 0, capacity);
      if (!store) continue;
      const int32_t room = capacity[kind] - ResourceKindTotal(*store, kind);
      if (room < 1) continue;
      const int32_t put = std::min(amount, room);
      DistributeResource(*store, kind, put, m_arrShareWeights);
      amount -= put;
      stored += put;
      if (amount <= 0) {
        // The start moves on by one per call, whichever store took the amount, so successive calls
        // begin at different stores.
        m_nStoreStart = (m_nStoreStart % n + 1) % n;
        return stored;
      }
    }
    m_nStoreStart = (m_nStoreStart % n + 1) % n;
  }
  // The reserve comes last and is open when the caller allows it or when m_nReserveCounted is set.
  if (!useReserve && !m_nReserveCounted) return stored;
  const int32_t room = m_arrReserveCapacity[kind] - ResourceKindTotal(m_Reserve, kind);
  if (room <= 0) return stored;
  const int32_t put = std::min(amount, room);
  DistributeResource(m_Reserve, kind, put, m_arrShareWeights);
  return stored + put;
}

// Counts what was stored, not what was offered. An invalid kind must not reach the statistics.
int32_t CPlayer::StoreResourceCounted(CActive* object, int32_t kind, int32_t amount) {
  const int32_t stored = StoreResource(object, kind, amount, 0);
  if (ValidKind(kind)) AddHarvestStatistics(kind, stored);
  return stored;
}

void CPlayer::StoreResources(const int32_t amounts[3]) {
  for (int32_t k = 0; k < 3; ++k) StoreResource(nullptr, k, amounts[k], 0);
}

// Takes from the reserve share by share, then from the stores in rotating order, and keeps what it
// got even if the amount is not reached, so the result matters. Asked for 100 with 20 in the
// reserve and stores of 50 and 60, it returns 100 and leaves 30 in the second store.
int32_t CPlayer::TakeResource(int32_t kind, int32_t amount, int32_t includeUnready) {
  if (!ValidKind(kind) || amount <= 0) return 0;
  int32_t missing = amount;
  bool took = false;
  for (int32_t s = 0; s < 3; ++s) {
    const int32_t got = TakeFromShare(m_Reserve, kind, s, missing);
    took = took || got > 0;
    missing -= got;
    if (missing <= 0) {
      RedistributeResource(m_Reserve, kind, m_arrShareWeights);
      return amount;
    }
  }
  if (took) RedistributeResource(m_Reserve, kind, m_arrShareWeights);
  const int32_t n = StoreCount(*this);
  int32_t capacity[3];
  for (int32_t i = 0; i < n; ++i) {
    CActive* candidate = StoreAt(*this, (m_nTakeStart % n + i) % n);
    CResourceMatrix* store = StoreOf(candidate, includeUnready, capacity);
    if (!store) continue;
    bool fromThis = false;
    for (int32_t s = 0; s < 3 && missing > 0; ++s) {
      const int32_t got = TakeFromShare(*store, kind, s, missing);
      fromThis = fromThis || got > 0;
      missing -= got;
    }
    // The hook runs while the shares may still be uneven; the amount has already been taken, and
    // redistributing afterwards changes just the split.
    if (fromThis) StoreChanged(candidate);
    if (missing <= 0) {
      RedistributeResource(*store, kind, m_arrShareWeights);
      m_nTakeStart = (m_nTakeStart % n + 1) % n;
      return amount;
    }
    if (fromThis) RedistributeResource(*store, kind, m_arrShareWeights);
  }
  if (n > 0) m_nTakeStart = (m_nTakeStart % n + 1) % n;
  return amount - missing;
}

// Draws on one share and does not redistribute afterwards, which would fill that share again from
// the other two. The split stays uneven until something else redistributes it.
int32_t CPlayer::TakeResourceShare(int32_t kind, int32_t share, int32_t amount, int32_t includeUnready) {
  if (!ValidKind(kind) || !ValidKind(share) || amount <= 0) return 0;
  int32_t missing = amount - TakeFromShare(m_Reserve, kind, share, amount);
  if (missing <= 0) return amount;
  const int32_t n = StoreCount(*this);
  int32_t capacity[3];
  for (int32_t i = 0; i < n; ++i) {
    CActive* candidate = StoreAt(*this, (m_nTakeStart % n + i) % n);
    CResourceMatrix* store = StoreOf(candidate, includeUnready, capacity);
    if (!store) continue;
    const int32_t got = TakeFromShare(*store, kind, share, missing);
    if (got > 0) StoreChanged(candidate);
    missing -= got;
    if (missing <= 0) {
      m_nTakeStart = (m_nTakeStart % n + 1) % n;
      return amount;
    }
  }
  if (n > 0) m_nTakeStart = (m_nTakeStart % n + 1) % n;
  return amount - missing;
}

void CPlayer::GetResourceMatrix(CResourceMatrix* out, int32_t includeUnready, int32_t includeReserve,
                                const CActive* except) const {
  *out = CResourceMatrix();
  if (includeReserve || m_nReserveCounted) *out = m_Reserve;
  int32_t capacity[3];
  for (int32_t i = 0, n = StoreCount(*this); i < n; ++i) {
    CActive* candidate = StoreAt(*this, i);
    if (candidate == except) continue;
    if (CResourceMatrix* store = StoreOf(candidate, includeUnready, capacity))
      for (int32_t k = 0; k < 3; ++k)
        for (int32_t s = 0; s < 3; ++s) out->m_nAmounts[k][s] += store->m_nAmounts[k][s];
  }
}

void CPlayer::GetResourceAmounts(int32_t out[3], int32_t includeUnready, int32_t includeReserve,
                                 const CActive* except) const {
  CResourceMatrix m;
  GetResourceMatrix(&m, includeUnready, includeReserve, except);
  for (int32_t k = 0; k < 3; ++k) out[k] = ResourceKindTotal(m, k);
}

// Applies the same filters as GetResourceAmounts, so calls with equal arguments cover the same
// stores and the two results can be subtracted to get the free room, as GiveResources does.
void CPlayer::GetResourceCapacities(int32_t out[3], int32_t includeUnready, int32_t includeReserve,
                                    const CActive* except) const {
  // The || binds before the ?:, so either flag lets the reserve count.
  for (int32_t k = 0; k < 3; ++k) out[k] = includeReserve || m_nReserveCounted ? m_arrReserveCapacity[k] : 0;
  int32_t capacity[3];
  for (int32_t i = 0, n = StoreCount(*this); i < n; ++i) {
    CActive* candidate = StoreAt(*this, i);
    if (candidate == except) continue;
    if (StoreOf(candidate, includeUnready, capacity))
      for (int32_t k = 0; k < 3; ++k) out[k] += capacity[k];
  }
}

bool CPlayer::HasStorageRoom(const int32_t requested[3]) const {
  int32_t amounts[3], capacities[3];
  GetResourceAmounts(amounts, 0, 0, nullptr);
  GetResourceCapacities(capacities, 0, 0, nullptr);
  // One requested kind with some room is enough, however much is asked: 100 requested at 490 of
  // 500 gives true.
  for (int32_t k = 0; k < 3; ++k)
    if (requested[k] > 0 && amounts[k] < capacities[k]) return true;
  return false;
}

// Asks for unready stores too, so that they also follow the current weights; -1 covers all three
// kinds.
void CPlayer::RedistributeAllResources() {
  RedistributeResource(m_Reserve, -1, m_arrShareWeights);
  int32_t capacity[3];
  for (int32_t i = 0, n = StoreCount(*this); i < n; ++i)
    if (CResourceMatrix* store = StoreOf(StoreAt(*this, i), 1, capacity))
      RedistributeResource(*store, -1, m_arrShareWeights);
}

void CPlayer::SetShareWeights(int32_t param) {
  // Each weight is one byte of param, lowest first: 0x203040 gives 64, 48, 32. The mask keeps
  // weights within 0 to 255, the range CPlayer::Load accepts.
  for (int32_t k = 0; k < 3; ++k) m_arrShareWeights[k] = (static_cast<uint32_t>(param) >> (8 * k)) & 0xFF;
  RedistributeAllResources();
}

void CPlayer::GiveResources(int32_t playerNumber, int32_t kind, int32_t amount) {
  if (!m_pWorld || !m_pGamePlayer || playerNumber < 0 || playerNumber > 15) return;
  CPlayer* receiver = m_pWorld->m_arrPlayers[playerNumber];
  if (!receiver || receiver == this || !receiver->m_pGamePlayer || !(receiver->m_dwFlags & PLAYER_IN_GAME)) return;
  const uint32_t iff = 1u << playerNumber;
  // The alliance is checked from the giver's side alone; either of its two ally masks will do.
  if (!((m_pGamePlayer->m_dwExtraAllies | m_pGamePlayer->m_dwAllies) & iff)) return;
  if (!ValidKind(kind) || amount < 1) return;
  const uint32_t bit = 1u << kind;
  if (!(static_cast<uint32_t>(GetRaceValue(m_pGamePlayer->m_nRace, RACE_VALUE_RESOURCE_MASK)) & bit) ||
      !(static_cast<uint32_t>(GetRaceValue(receiver->m_pGamePlayer->m_nRace, RACE_VALUE_RESOURCE_MASK)) & bit))
    return;
  int32_t own[3], theirs[3], room[3];
  // Unready stores are left out, as in the TakeResource call below, so the amount counted matches
  // what that call can reach.
  GetResourceAmounts(own, 0, 1, nullptr);
  receiver->GetResourceAmounts(theirs, 0, 1, nullptr);
  receiver->GetResourceCapacities(room, 0, 1, nullptr);
  // Limited by the receiver's room before anything is taken. Asked for 500 with 300 owned and a
  // receiver holding 850 of 1000, the gift is 150.
  const int32_t given = std::min({amount, own[kind], room[kind] - theirs[kind]});
  if (given <= 0) return;
  const int32_t taken = TakeResource(kind, given, 0);
  // The reserve is allowed here because the room worked out above included the receiver's reserve.
  receiver->StoreResource(nullptr, kind, taken, 1);
}
