// What the money, inventory, mission choice and agents dialogs share: icon
// faces of animated buttons, tooltips kept per control id, the order path
// to one object, and the openers in the in-game services.
#pragma once

#include <cstdint>
#include <map>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"
#include "ui/element.h"
#include "ui/icon_item.h"

class CActive;
class CAnimButtonControl;
class CCommand;
class CInterfaceControl;
class CInterfaceWindow;
class CTextLabel;
class CFrameStyle;

// The type's icon on the button (frames cleared when it has none), in the
// team's colour.
void ShowTypeIcon(CAnimButtonControl* button, ParamID type, int32_t team);
// An agent's portrait: the record named by the type's value 150 (value 0 its
// picture or model, 1 flags, 2 its icon view) with the view's portrait set;
// a type without a portrait shows its icon.
const CParamRecord* PortraitRecord(ParamID type);
// The portrait's items and icon view, *set the view's set to use (1 for a
// portrait, 0 for the type's icon).
const CParamRecord* BuildPortraitIcon(ParamID type, CIconItemArray& items, int32_t* set);
void ShowPortrait(CAnimButtonControl* button, ParamID type, int32_t team);
// A quick-select group's icon: a hero or agent type whose value 110 names a
// portrait record shows that record's picture or model with the portrait set
// (nothing when the record names none); every other type its own icon.
const CParamRecord* BuildGroupIcon(ParamID type, CIconItemArray& items, int32_t* set);
void ShowGroupIcon(CAnimButtonControl* button, ParamID type, int32_t team);

// A portrait's face animation: four frame ranges {first, last} in values 3
// to 10 of its animation record (a range is empty when both are equal); a
// random one plays, frame by frame, and another starts when it ends.
struct PortraitAnimation {
  const CParamRecord* record = nullptr;
  int32_t index = -1, frame = -1, end = -1;
};
// The animation record of an agent type's auction portrait, and of a
// group's icon (a hero or agent type's value 110); null when it has none.
const CParamRecord* AuctionPortraitAnimation(ParamID type);
const CParamRecord* GroupPortraitAnimation(ParamID type);
int32_t CountPortraitRanges(const CParamRecord* record);
// Picks a random non-empty range (the C runtime's generator: portraits do
// not touch the game) and shows its first frame; nothing without ranges.
void StartPortraitAnimation(PortraitAnimation& a, CAnimButtonControl* button);
// One frame on; 0 once the range has ended (or none runs).
int32_t StepPortraitAnimation(PortraitAnimation& a, CAnimButtonControl* button);
// The local game player's team (0 without one).
int32_t LocalTeamNumber();
// Replaces a control by an animated button with its id, rectangle and frame
// style; null when the control is missing or the button was refused.
CAnimButtonControl* ReplaceByAnimButton(CInterfaceWindow* window, int32_t id, uint32_t style);

// Tooltips of a window's controls, by control id.
class CControlTooltips {
 public:
  ~CControlTooltips() { Clear(); }
  // An empty text removes the control's tooltip.
  void Set(int32_t id, CInterfaceElement* control, const CWString& text);
  const CWString* Text(int32_t id) const;
  void Remove(int32_t id);
  void Clear();

 private:
  std::map<int32_t, UiRef<CTextLabel>> m_labels;
  std::map<int32_t, CWString> m_texts;
};

// Issues an order for one object of the local player (the caller keeps its
// reference). Tests replace the sink.
void IssueObjectOrder(CCommand* order, CActive* object);
void SetObjectOrderSink(void (*sink)(CCommand* order, CActive* object));

// Order 29 of the command panel or its shortcut, asked before it is given:
// opens the inventory of the object the order is for, else of the first
// selected hero, when it is the local player's. Answers 1: the dialog
// takes the order's place.
int32_t AskHeroInventory(CActive* object);

// Fills the money, agents panel and mission choice openers and the console
// items of these dialogs.
void InstallGameDialogs();
