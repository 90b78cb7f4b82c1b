// The command buttons the selected objects offer: one entry per order (type
// and two further keys); entries offered by several objects merge into one
// that records whether they agree. Also the texts buttons share: type names
// and descriptions, and line blocks appended to a rich-text description.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

struct CCommandButton {
  int32_t nType = 0;       // the order type the button issues
  int32_t nAvailable = 0;  // two-state: text and icon show the current state
  int32_t nMixed = 0;      // merged two-state buttons that disagree
  int32_t nState = 0;      // hidden
  int32_t nFlag = 0;       // disabled (shown, not pressable)
  int32_t nValue = 0;      // pressed
  int32_t nKey2 = 0;       // first parameter (a type ID for clones, transformations, weapons)
  int32_t nKey3 = 0;       // second parameter (a weapon slot)
  CWString texts[3];       // title, title while mixed, rich-text description
  int32_t nIcon = -1;
  // The icon while mixed (-1: the default), then the panel position: low
  // byte the slot, second byte the precedence among claims of one slot.
  int32_t nExtra[2] = {-1, -1};
};

// Panel positions.
inline int32_t ButtonSlot(const CCommandButton& b) { return b.nExtra[1] & 0xFF; }
inline int32_t ButtonPrecedence(const CCommandButton& b) { return (b.nExtra[1] >> 8) & 0xFF; }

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

// The button shown in each panel slot: index into the list, -1 for an
// empty slot. Of the buttons claiming one slot the one with the higher
// precedence wins, the earlier one among equals. Slots at or above `slots`
// are dropped.
std::vector<int32_t> ResolveButtonSlots(const CCommandButtonList& list, int32_t slots);

// --- button texts ---------------------------------------------------------------
// The translated name of an object type: "translate" + record name, else the
// base record's (record 0 of the table) when only that key exists, else the
// key itself. Empty for an ID outside the tables.
CWString GetTemplateTranslatedName(ParamID id);
// The translated description ("translateDescription" + the record's name,
// else the base record's); false when neither key exists.
bool GetTemplateDescription(ParamID id, CWString* out);
// Appends a line block (plain text, "\n" line ends): after "<br>" with its
// line ends made "<br>" when the text holds "<p/>", else after "\n". An
// empty block adds nothing.
void AppendDescriptionLines(CWString& text, const CWString& lines);

class CActive;

// What buttons need from above the objects layer (null: none).
struct CommandButtonHooks {
  // Lines the interface's object texts supply; each appends to the text and
  // answers whether it added anything.
  bool (*requiredResearch)(ParamID id, CWString& text) = nullptr;
  bool (*nextUpgradeResearch)(ParamID id, CWString& text) = nullptr;
  bool (*designParameters)(ParamID id, CWString& text) = nullptr;
  bool (*partParameters)(ParamID id, CWString& text) = nullptr;
  // The owner's game player: the first version of every type it has, the
  // types it may build now, the part versions it has and the upgrades it
  // still misses (parameter IDs in list order; any list may be null).
  void (*ownerTypeLists)(CActive* object, std::vector<ParamID>* versions, std::vector<ParamID>* buildable,
                         std::vector<ParamID>* parts, std::vector<ParamID>* missingUpgrades) = nullptr;
};
void SetCommandButtonHooks(const CommandButtonHooks& hooks);
const CommandButtonHooks& GetCommandButtonHooks();
