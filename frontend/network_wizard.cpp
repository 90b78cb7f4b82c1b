/*
 * Holds the one wizard state object that the set-up pages share, and works on its entries and on
 * the session's player numbers. Sorting and shuffling reorder records in place through the
 * exchange functions. The player lookups copy their result while holding the session lock and
 * return the copy after releasing it. The overloads without a session argument forward to the same
 * routines on NetSession.
 */
#include "frontend/network_wizard.h"

#include <algorithm>
#include <string_view>

#include "engine/Misc/int_math.h"
#include "frontend/skirmish_lists.h"
#include "net/net_session.h"

CNetworkWizard NetworkWizard;

void CNetworkWizard::Clear() { *this = CNetworkWizard(); }

void CloseWizardPage() {
  // The shared reference is emptied before Close runs, so code reached from Close finds no current
  // page; the local reference keeps the window until the function returns.
  UiRef<CInterfaceWindow> page = std::move(NetworkWizard.currentPage);
  NetworkWizard.currentPage = UiRef<CInterfaceWindow>();
  if (page && page->IsOpen()) page->Close();
}

void SwapNetLevelItems(CNetLevelItem& a, CNetLevelItem& b) { std::swap(a, b); }
void SwapNetGameTypeItems(CNetGameTypeItem& a, CNetGameTypeItem& b) { std::swap(a, b); }

void SwapNetSlots(CNetWizardSlot& a, CNetWizardSlot& b) {
  std::swap(a.type, b.type);
  std::swap(a.netSlot, b.netSlot);
  std::swap(a.value2, b.value2);
  std::swap(a.value3, b.value3);
  // Unqualified swap picks CCountedRef's own friend, which trades the pointers without touching
  // the reference counts.
  for (int32_t i = 0; i < 4; ++i) swap(a.refs[i], b.refs[i]);
}

namespace network_wizard_cpp {

// Selection sort with the entries' own exchange.
template <class T, class Less, class Swap>
void SelectionSort(std::vector<T>* items, Less less, Swap exchange) {
  // Writing i + 1 < size() keeps an empty list out of the loop, where size() - 1 would wrap
  // around.
  for (size_t i = 0; i + 1 < items->size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < items->size(); ++j)
      if (less((*items)[j], (*items)[best])) best = j;
    if (best != i) exchange((*items)[i], (*items)[best]);
  }
}

}  // namespace network_wizard_cpp

void SortNetLevelItems(std::vector<CNetLevelItem>* items) {
  network_wizard_cpp::SelectionSort(
      items, [](const CNetLevelItem& a, const CNetLevelItem& b) { return DisplayNameLess(a.name, b.name); },
      SwapNetLevelItems);
}

void SortNetGameTypeItems(std::vector<CNetGameTypeItem>* items) {
  network_wizard_cpp::SelectionSort(
      items,
      [](const CNetGameTypeItem& a, const CNetGameTypeItem& b) {
        // Compares raw code units, so "Z" sorts before "a".
        return std::u16string_view(a.sortKey.c_str()) < std::u16string_view(b.sortKey.c_str());
      },
      SwapNetGameTypeItems);
}

void ShuffleNetSlots(CNetWizardSlot* records, int32_t n, uint32_t* seed) {
  // With one record the redraw loop below could never find a j other than i.
  if (!records || n < 2) return;
  std::vector<uint8_t> moved(size_t(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = i;
    while (j == i) j = RandomNext(*seed) % n;
    // For n = 2, i = 0 exchanges with 1 and marks both; i = 1 then draws 0 and is skipped,
    // otherwise it would undo the exchange.
    if (!moved[size_t(j)] || !moved[size_t(i)]) {
      SwapNetSlots(records[i], records[j]);
      moved[size_t(i)] = moved[size_t(j)] = 1;
    }
  }
}

int32_t GetLocalNetSlot(CNetSession& session) {
  // This lookup may insert into the map, so it needs the lock as a write does; emplace leaves an
  // existing slot unchanged.
  session.Lock();
  // An unmapped local id is given slot 0 (and keeps it).
  const int32_t slot = session.m_mapDPID2Slot.emplace(session.m_localDpnid, 0).first->second;
  session.Unlock();
  return slot;
}

int32_t GetNetSlotOfPlayer(CNetSession& session, uint32_t id) {
  session.Lock();
  const int32_t slot = session.SlotOfDpnid(id);
  session.Unlock();
  return slot;
}

int32_t GetGamePlayerOfNetPlayer(CNetSession& session, uint32_t id) {
  session.Lock();
  const int32_t number = session.IffOfDpnid(id);
  session.Unlock();
  return number;
}

void SetGamePlayerOfNetPlayer(CNetSession& session, uint32_t id, int32_t number) {
  session.Lock();
  session.SetPlayerIff(id, number);
  session.Unlock();
}

int32_t GetLocalNetSlot() { return GetLocalNetSlot(NetSession); }
int32_t GetNetSlotOfPlayer(uint32_t id) { return GetNetSlotOfPlayer(NetSession, id); }
int32_t GetGamePlayerOfNetPlayer(uint32_t id) { return GetGamePlayerOfNetPlayer(NetSession, id); }
void SetGamePlayerOfNetPlayer(uint32_t id, int32_t number) { SetGamePlayerOfNetPlayer(NetSession, id, number); }
