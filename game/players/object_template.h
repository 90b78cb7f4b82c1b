// A unit design: a chassis with up to ten mounted parts, each with an
// optional upgrade, a name and the initial orders of the units built from it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"

class CActive;
class CGameObject;
class CGamePlayer;
class CStateHash;
class CStream;

// What a design built from an object asks of the unit and part classes:
// the design ID of a unit, the slot a mounted part sits in (outside 0..9:
// not in a slot) and the first part a mounted part carries. Null entries
// answer -1, -1 and none.
struct CDesignObjectQueries {
  int32_t (*unitDesignId)(const CActive* unit) = nullptr;
  int32_t (*partSlot)(const CGameObject* part) = nullptr;
  const CGameObject* (*firstCarriedPart)(const CGameObject* part) = nullptr;
};
void SetDesignObjectQueries(const CDesignObjectQueries& queries);
const CDesignObjectQueries& GetDesignObjectQueries();

// A mounted part's build time, the column after its costs and price
// (RV_PART_COST0 .., RV_PART_PRICE in record_columns.h).
enum : int32_t { RV_PART_BUILD_TIME = 15 };

class CObjectTemplate {
 public:
  static constexpr int32_t kSlots = 10;

  // Same chassis and the same twenty slot IDs (name and orders ignored).
  bool Equals(const CObjectTemplate& other) const;
  // Equal in every field: ID, chassis, slots, name and order pairs.
  bool Identical(const CObjectTemplate& other) const;
  // Back to a new design: ID -1, no chassis, empty slots, name and pairs.
  void Reset();
  // Build time and the three costs of the chassis and every part and
  // sub-part; all 0 without a chassis.
  void GetCostAndTime(int32_t* time, int32_t cost[3]) const;
  // The chassis with its default parts; with a player, the player's current
  // versions of the chassis and parts.
  void SetFromPlayer(ParamID chassis, const CGamePlayer* player);
  // The design of an existing object and its mounted parts.
  void SetFromObject(const CActive* object);
  // "Chassis" or "Chassis#entry,entry,..." with entries "NULL", "Part",
  // "Part#Sub" (either side may be "NULL"); one entry per slot the chassis
  // has. Unknown names read as empty.
  void ReadText(const char* text, const CGamePlayer* player);
  void Copy(const CObjectTemplate& other) { *this = other; }
  bool HasPendingParts() const;
  // The ID and slots, as object creation takes them.
  CDesignParts Parts() const;

  // ID, chassis and the slots by name, name, order pairs (count, grow-by,
  // pairs).
  void Write(CStream* stream) const;
  // 0 for a damaged record (more order pairs than the stream holds).
  int Read(CStream* stream);
  void HashState(CStateHash& hash) const;

  int32_t m_nId = -1;
  ParamID m_Chassis = 0;
  ParamID m_Slots[kSlots][2] = {};  // part, upgrade
  CWString m_strName;
  std::vector<std::pair<int32_t, int32_t>> m_arrCommands;
};
