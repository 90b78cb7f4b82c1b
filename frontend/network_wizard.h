// The state the network set-up pages and the skirmish share: the wizard's
// lists of game types and levels with their selections and flags, its slot
// records with their exchanges and shuffle, and the routines that turn the
// session's network player ids into network slots and game player numbers.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "engine/Misc/refobject.h"
#include "ui/window.h"

class CNetSession;

// One counted reference to a plain counted object (null when unset).
class CCountedRef {
 public:
  CCountedRef() = default;
  // Takes a new reference of the object.
  explicit CCountedRef(CRefCounted* object) : m_object(object) {
    if (m_object) m_object->AddRef();
  }
  CCountedRef(const CCountedRef& other) : CCountedRef(other.m_object) {}
  CCountedRef& operator=(CCountedRef other) {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~CCountedRef() {
    if (m_object) m_object->Release();
  }
  CRefCounted* get() const { return m_object; }
  friend void swap(CCountedRef& a, CCountedRef& b) noexcept { std::swap(a.m_object, b.m_object); }

 private:
  CRefCounted* m_object = nullptr;
};

struct CNetGameTypeItem {
  GUID guid = {};
  CWString text;
  CWString sortKey;  // the pages' sort key
  int32_t value = 0;
};

struct CNetLevelItem {
  GUID guid = {};  // the level file's
  CWString name;
  int32_t value1 = 0, value2 = 0;
};

// Kinds of a wizard slot record.
enum : int32_t { NET_WIZARD_SLOT_EMPTY = 0, NET_WIZARD_SLOT_NETWORK_PLAYER = 3 };

struct CNetWizardSlot {
  int32_t type = NET_WIZARD_SLOT_EMPTY;
  int32_t netSlot = 0;  // the player's network slot (type 3)
  int32_t value2 = 0, value3 = 0;
  CCountedRef refs[4];
};

class CNetworkWizard {
 public:
  CCountedRef first, second;
  std::vector<CNetGameTypeItem> gameTypes;
  std::vector<CNetLevelItem> levels;
  std::vector<GUID> shippedGameScripts;  // "Scripts\gamescripts.txt"
  int32_t selectedGameType = -1, selectedLevel = -1, selectionValue = 0;
  std::vector<int32_t> rowsA, rowsB;  // list rows of the pages to entries
  uint32_t lastMask = 0;
  std::vector<int32_t> rowsC;
  int32_t randomPositions = 0;   // "LastRandomPos"
  int32_t dynamicConnect = 0;    // "LastDynamicConnect"
  // The window of the open wizard page (or the connecting window), if any.
  UiRef<CInterfaceWindow> currentPage;

  // Empties every list and drops both references (the program's exit and
  // the pages' restart).
  void Clear();
};

// The program's wizard state, alive for the whole run.
extern CNetworkWizard NetworkWizard;

// Closes the wizard's page window when it is open and drops it (the screen
// manager's shutdown and the pages that leave the wizard).
void CloseWizardPage();

// Exchanges of two entries; the pages' selection sorts use them.
void SwapNetLevelItems(CNetLevelItem& a, CNetLevelItem& b);
void SwapNetGameTypeItems(CNetGameTypeItem& a, CNetGameTypeItem& b);
void SwapNetSlots(CNetWizardSlot& a, CNetWizardSlot& b);
// The pages' orders: levels by name ignoring case, game types by their sort
// key as is; selection sorts with the exchanges above.
void SortNetLevelItems(std::vector<CNetLevelItem>* items);
void SortNetGameTypeItems(std::vector<CNetGameTypeItem>* items);
// Shuffles the first n records (random positions on the host page): for each
// record i a draw j != i of the C-library form generator (*seed), exchanged
// when either of the two is still unmoved. Fewer than two: nothing.
void ShuffleNetSlots(CNetWizardSlot* records, int32_t n, uint32_t* seed);

// The session's maps of network player ids (under the session lock):
// the local player's network slot (an unmapped local id is given slot 0);
// a player's network slot or -1; a player's game player number or -1; and
// recording the game player number of a player.
int32_t GetLocalNetSlot(CNetSession& session);
int32_t GetNetSlotOfPlayer(CNetSession& session, uint32_t id);
int32_t GetGamePlayerOfNetPlayer(CNetSession& session, uint32_t id);
void SetGamePlayerOfNetPlayer(CNetSession& session, uint32_t id, int32_t number);
// The same on the program's session.
int32_t GetLocalNetSlot();
int32_t GetNetSlotOfPlayer(uint32_t id);
int32_t GetGamePlayerOfNetPlayer(uint32_t id);
void SetGamePlayerOfNetPlayer(uint32_t id, int32_t number);
