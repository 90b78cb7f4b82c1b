// A unit design: a chassis with up to ten mounted parts, each with an
// optional upgrade, a name and the initial orders of the units built from it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

class CStateHash;
class CStream;

class CObjectTemplate {
 public:
  static constexpr int32_t kSlots = 10;

  // Same chassis and the same twenty slot IDs (name and orders ignored).
  bool Equals(const CObjectTemplate& other) const;
  void Copy(const CObjectTemplate& other) { *this = other; }
  bool HasPendingParts() const;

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
