// The command buttons the selected objects offer: one entry per order (type
// and two further keys); entries offered by several objects merge into one
// that records whether they agree.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

struct CCommandButton {
  int32_t nType = 0;
  int32_t nAvailable = 0;
  int32_t nMixed = 0;
  int32_t nState = 0;
  int32_t nFlag = 0;
  int32_t nValue = 0;
  int32_t nKey2 = 0;
  int32_t nKey3 = 0;
  CWString texts[3];
  int32_t nIcon = -1;
  int32_t nExtra[2] = {-1, -1};
};

class CCommandButtonList {
 public:
  // Index of the first entry of the type; -1 when none.
  int32_t Find(int32_t type) const;
  int32_t FindExact(int32_t type, int32_t key2, int32_t key3) const;
  // Appends a new entry or merges it into the one with the same keys.
  void Add(const CCommandButton& entry);
  // growBy -1 keeps the step; count 0 without keepStorage frees the storage.
  void SetSize(int32_t count, int32_t growBy = -1, int32_t keepStorage = 0);
  int32_t GetSize() const { return static_cast<int32_t>(m_Entries.size()); }
  const CCommandButton& operator[](int32_t i) const { return m_Entries[static_cast<size_t>(i)]; }
  CCommandButton& operator[](int32_t i) { return m_Entries[static_cast<size_t>(i)]; }

 private:
  std::vector<CCommandButton> m_Entries;
  int32_t m_nGrowBy = 0;
};
