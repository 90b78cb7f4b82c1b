#include "game/objects/command_buttons.h"

int32_t CCommandButtonList::Find(int32_t type) const {
  for (size_t i = 0; i < m_Entries.size(); ++i)
    if (m_Entries[i].nType == type) return static_cast<int32_t>(i);
  return -1;
}

int32_t CCommandButtonList::FindExact(int32_t type, int32_t key2, int32_t key3) const {
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    const CCommandButton& e = m_Entries[i];
    if (e.nType == type && e.nKey2 == key2 && e.nKey3 == key3) return static_cast<int32_t>(i);
  }
  return -1;
}

void CCommandButtonList::Add(const CCommandButton& entry) {
  int32_t at = FindExact(entry.nType, entry.nKey2, entry.nKey3);
  if (at < 0) {
    m_Entries.push_back(entry);
    return;
  }
  CCommandButton& e = m_Entries[static_cast<size_t>(at)];
  if (e.nAvailable && !e.nMixed && (entry.nIcon != e.nIcon || !(entry.texts[0] == e.texts[0]))) e.nMixed = 1;
  if ((e.nState != 0) != (entry.nState != 0)) e.nState = 0;
  if ((e.nFlag != 0) != (entry.nFlag != 0)) e.nFlag = 0;
}

void CCommandButtonList::SetSize(int32_t count, int32_t growBy, int32_t keepStorage) {
  if (growBy != -1) m_nGrowBy = growBy;
  if (count < 0) count = 0;
  m_Entries.resize(static_cast<size_t>(count));
  if (count == 0 && !keepStorage) m_Entries.shrink_to_fit();
}
