// Power networks of a player: plants and transmitters that reach each other
// form a network whose power is the sum of their outputs (add-ons and the
// strongest booster raise a plant's output); consumers are then powered in
// building-list order by the first reaching network with power to spare.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/objects/building_flags.h"
#include "game/objects/building_kinds.h"
#include "game/objects/owned.h"
#include "game/players/player.h"
#include "game/players/player_services.h"

namespace player_power {

// Set in m_nFlags of power sources whose network has power; RebuildPowerNetworks clears it and
// sets it anew.
enum : int32_t { OBJ_TRANSMITTING = 0x40000 };

// Resets out before asking the hook, so a caller never sees values of an earlier building; false
// means a null building, no hook, or a hook that declined.
bool Info(CActive* b, CPowerMemberInfo* out) {
  const auto hook = GetPlayerServices().powerInfo;
  *out = CPowerMemberInfo();
  return b && hook && hook(b, out);
}

bool IsSourceKind(int32_t kind) { return kind == BUILDING_KIND_POWER_PLANT || kind == BUILDING_KIND_POWER_SOURCE; }

// Each entry in a network list owns one reference, and ReleaseList is the counterpart that gives
// it back.
void Take(std::vector<CActive*>& list, CActive* b) {
  b->AddRef();
  list.push_back(b);
}

void ReleaseList(std::vector<CActive*>& list) {
  std::vector<CActive*> old;
  // The list is emptied before the first Release, so code reached through a Release finds no entry
  // that is already given up.
  old.swap(list);
  for (CActive* b : old) b->Release();
}

void ReleaseNetwork(PowerNetwork& n) {
  ReleaseList(n.arrSources);
  ReleaseList(n.arrMembers);
  ReleaseList(n.arrConsumers);
}

// Positions count 256 units to a cell and the shift drops the fraction: a distance of 700 is 2
// cells.
int32_t CellsBetween(const CActive* a, const CActive* b) {
  return Distance2D(static_cast<int32_t>(a->m_Pos.x) - b->m_Pos.x, static_cast<int32_t>(a->m_Pos.y) - b->m_Pos.y) >> 8;
}

bool Contains(const std::vector<CActive*>& list, const CActive* b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}

}  // namespace player_power

using namespace player_power;

// Builds everything anew from m_arrBuildings: sort into sources, add-ons and boosters, work out
// each source's power, join sources into networks, attach members, then set the transmitters.
// Supply and demand are filled in afterwards by UpdatePower.
void CPlayer::RebuildPowerNetworks() {
  for (PowerNetwork& n : m_arrPowerNetworks) ReleaseNetwork(n);
  m_arrPowerNetworks.clear();
  struct Source {
    CActive* b;
    CPowerMemberInfo info;
    int32_t power, boost;
  };
  std::vector<Source> sources;
  std::vector<std::pair<CActive*, CPowerMemberInfo>> addons, boosters;
  for (CActive* b : m_arrBuildings) {
    CPowerMemberInfo info;
    if (!Info(b, &info) || !info.counted) continue;
    // A source kind that sits in a typed slot is an add-on of its host and founds no network of
    // its own.
    if (IsSourceKind(info.kind) && !(info.placement & ABILITY_PLUG_TYPED_SLOT))
      sources.push_back({b, info, info.output, 0});
    else if (IsSourceKind(info.kind))
      addons.emplace_back(b, info);
    else if (info.kind == BUILDING_KIND_POWER_BOOSTER)
      boosters.emplace_back(b, info);
  }
  // Returns a pointer into sources, as does joined further down, so sources must not grow after
  // the loop above. A null or unknown host gives null and the part then adds nothing.
  auto sourceOf = [&](const CActive* host) -> Source* {
    for (Source& s : sources)
      if (host && s.b == host) return &s;
    return nullptr;
  };
  // Only plant add-ons add power; the strongest booster of a plant counts.
  for (auto& [b, info] : addons)
    if (Source* s = info.kind == BUILDING_KIND_POWER_PLANT ? sourceOf(info.host) : nullptr) s->power += info.output;
  for (auto& [b, info] : boosters)
    if (Source* s = sourceOf(info.host)) s->boost = std::max(s->boost, info.boost);
  // Applied after all add-ons are summed, so the boost covers them too. Output 150 plus an add-on
  // of 50 with boost 25 gives 200 + 200 * 25 / 100 = 250; fractions are dropped.
  for (Source& s : sources)
    if (s.boost > 0) s.power += s.power * s.boost / 100;

  // Joining: a source joins every network it reaches into the first.
  std::vector<std::vector<const Source*>> joined;
  for (const Source& s : sources) {
    std::vector<size_t> reached;
    // joined[j] holds the sources of network j with their infos, so both vectors must be extended
    // and erased at the same index.
    for (size_t j = 0; j < m_arrPowerNetworks.size(); ++j) {
      for (const Source* m : joined[j]) {
        bool reaches;
        // If either side has a range, the larger one counts for both: ranges 0 and 8 connect at up
        // to 8 cells. With no range on either side only a shared root connects them.
        if (s.info.range != 0 || m->info.range != 0)
          reaches = CellsBetween(m->b, s.b) <= std::max(s.info.range, m->info.range);
        else
          reaches = m->info.root == s.info.root;
        if (reaches) {
          reached.push_back(j);
          // One reaching source is enough; stopping here keeps each network in reached once, in
          // rising order.
          break;
        }
      }
    }
    if (reached.empty()) {
      PowerNetwork n;
      Take(n.arrSources, s.b);
      n.nTotalPower = s.power;
      m_arrPowerNetworks.push_back(n);
      joined.push_back({&s});
      continue;
    }
    // The lowest index survives a merge, so the order of the networks, which FindPowerNetworkFor
    // depends on, stays stable.
    const size_t first = reached.front();
    Take(m_arrPowerNetworks[first].arrSources, s.b);
    m_arrPowerNetworks[first].nTotalPower += s.power;
    joined[first].push_back(&s);
    for (size_t k = 1; k < reached.size(); ++k) {
      PowerNetwork& other = m_arrPowerNetworks[reached[k]];
      // The surviving network takes its own references first; ReleaseNetwork below then drops the
      // old ones without leaving a building unowned in between.
      for (CActive* b : other.arrSources) Take(m_arrPowerNetworks[first].arrSources, b);
      m_arrPowerNetworks[first].nTotalPower += other.nTotalPower;
      joined[first].insert(joined[first].end(), joined[reached[k]].begin(), joined[reached[k]].end());
    }
    // Erases from the back so the smaller indices stay valid, and stops before entry 0, the
    // surviving network. For reached 0, 2, 3 it removes 3, then 2.
    for (size_t k = reached.size(); k-- > 1;) {
      ReleaseNetwork(m_arrPowerNetworks[reached[k]]);
      m_arrPowerNetworks.erase(m_arrPowerNetworks.begin() + static_cast<std::ptrdiff_t>(reached[k]));
      joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(reached[k]));
    }
  }

  // Members: the sources, then the add-ons and boosters attached to them.
  for (PowerNetwork& n : m_arrPowerNetworks)
    for (CActive* b : n.arrSources) Take(n.arrMembers, b);
  // Add-ons and boosters become members because consumers measure their reach from arrMembers, not
  // from the sources alone.
  for (CActive* b : m_arrBuildings) {
    CPowerMemberInfo info;
    if (!Info(b, &info) || !info.counted || !info.host || !(info.placement & ABILITY_PLUG_TYPED_SLOT)) continue;
    if (info.kind < 1 || info.kind > 3) continue;
    for (PowerNetwork& n : m_arrPowerNetworks)
      if (Contains(n.arrSources, info.host)) {
        Take(n.arrMembers, b);
        break;
      }
  }

  // Transmitters send only in a network that has power.
  std::vector<CActive*> transmitters;
  // All transmitters are cleared first, including those that ended up in no network, so none keeps
  // a flag from before.
  for (CActive* b : m_arrBuildings) {
    CPowerMemberInfo info;
    if (Info(b, &info) && info.kind == BUILDING_KIND_POWER_SOURCE) {
      b->m_nFlags &= ~OBJ_TRANSMITTING;
      transmitters.push_back(b);
    }
  }
  for (const PowerNetwork& n : m_arrPowerNetworks)
    if (n.nTotalPower > 0)
      for (CActive* b : n.arrSources) {
        CPowerMemberInfo info;
        if (Info(b, &info) && info.kind == BUILDING_KIND_POWER_SOURCE) b->m_nFlags |= OBJ_TRANSMITTING;
      }
  // The hook is told only now, when the flags are final, so each transmitter hears one state per
  // rebuild.
  if (const auto hook = GetPlayerServices().setTransmitting)
    for (CActive* b : transmitters) hook(b, (b->m_nFlags & OBJ_TRANSMITTING) ? 1 : 0);
}

void CPlayer::UpdatePower(CActive* building) {
  const auto& services = GetPlayerServices();
  if (!services.powerInfo) return;
  CPowerMemberInfo info;
  const bool known = Info(building, &info);
  // Networks are rebuilt only when the building could change them or nothing is known about it; a
  // null building forces it. For a plain consumer the networks stay and only the power is handed
  // out again.
  if (!building || !known || (info.kind >= BUILDING_KIND_POWER_PLANT && info.kind <= BUILDING_KIND_POWER_SOURCE) ||
      (info.placement & 5) || info.linkable)
    RebuildPowerNetworks();
  // Must come before the loop below, because FindPowerNetworkFor adds each need to the nSupplied
  // gathered so far.
  for (PowerNetwork& n : m_arrPowerNetworks) {
    n.nSupplied = n.nDemand = 0;
    ReleaseList(n.arrConsumers);
  }
  // The list may change while consumers hear of their state: walk a copy.
  std::vector<CActive*> buildings = m_arrBuildings;
  // The copy holds its own references, so a building removed during setPowered stays valid until
  // the loop is over.
  for (CActive* b : buildings) b->AddRef();
  for (CActive* b : buildings) {
    CPowerMemberInfo c;
    if (!Info(b, &c) || !c.counted || c.need <= 0) continue;
    int32_t on = 0;
    if (c.kind != BUILDING_KIND_FOREIGN && c.hasHostIfNeeded) {
      int32_t nearest = -1;
      const int32_t n = FindPowerNetworkFor(b, &nearest);
      // A consumer that finds no spare power still counts as demand of the nearest network. Power
      // 100 with needs 60, 50, 40 supplies the first and third: nSupplied 100, nDemand 150.
      const int32_t chosen = n >= 0 ? n : nearest;
      if (chosen >= 0) {
        PowerNetwork& net = m_arrPowerNetworks[static_cast<size_t>(chosen)];
        if (n >= 0) net.nSupplied += c.need;
        net.nDemand += c.need;
        Take(net.arrConsumers, b);
        on = n >= 0;
      }
    }
    // Reported for each counted building with a need, also with 0 when it is foreign, lacks its
    // host or is out of reach.
    if (services.setPowered) services.setPowered(b, on);
  }
  for (CActive* b : buildings) b->Release();
}

// Returns the index of the first reaching network with enough power left, else -1 with the nearest
// reaching one in nearest, or -1 there too if none reaches.
int32_t CPlayer::FindPowerNetworkFor(CActive* building, int32_t* nearest) const {
  if (nearest) *nearest = -1;
  CPowerMemberInfo info;
  if (!Info(building, &info)) return -1;
  // A building on a host is measured from its host.
  const CActive* at = info.host ? info.host : building;
  int32_t best = 0;
  for (size_t i = 0; i < m_arrPowerNetworks.size(); ++i) {
    const PowerNetwork& n = m_arrPowerNetworks[i];
    int32_t distance = -1;
    // The first member that reaches decides the network's distance, even if a later member is
    // closer.
    for (CActive* m : n.arrMembers) {
      CPowerMemberInfo mi;
      if (!Info(m, &mi)) continue;
      // A member with a range supplies by distance; one without supplies only itself and buildings
      // of the same root, at distance 0.
      if (mi.range > 0) {
        const int32_t d = CellsBetween(m, at);
        if (mi.range >= d) distance = d;
      } else if (m == building || mi.root == info.root) {
        distance = 0;
      }
      if (distance >= 0) break;
    }
    if (distance < 0) continue;
    if (n.nTotalPower >= info.need + n.nSupplied) return static_cast<int32_t>(i);
    // The strict comparison keeps the earlier network on a tie; best has no meaning until nearest
    // is set.
    if (nearest && (*nearest < 0 || distance < best)) {
      *nearest = static_cast<int32_t>(i);
      best = distance;
    }
  }
  return -1;
}

// Demand can exceed power, as it includes consumers left without supply. False leaves both values
// at 0.
bool CPlayer::GetPowerNetworkValues(CActive* building, int32_t* demand, int32_t* power) const {
  *demand = *power = 0;
  if (!building) return false;
  for (const PowerNetwork& n : m_arrPowerNetworks)
    if (Contains(n.arrMembers, building) || Contains(n.arrConsumers, building)) {
      *demand = n.nDemand;
      *power = n.nTotalPower;
      return true;
    }
  CPowerMemberInfo info;
  // An enabled consumer that no network reaches reports its own need against a power of 0.
  if (Info(building, &info) && info.need > 0 && info.kind != BUILDING_KIND_FOREIGN && info.hasHostIfNeeded &&
      info.enabled) {
    *demand = info.need;
    return true;
  }
  return false;
}
