// Builders shared by the research, unit constructor and upgrade dialogs:
// placeholders turned into animated picture buttons, and a pair of scroll
// buttons centred along a list.
#pragma once

#include <cstdint>

class CInterfaceWindow;

// For each id first..first+count-1 that the dialog has: the control is
// replaced by an animated button with the same id, rectangle and picture,
// style 0x90000000 | extraStyle. Ids without a control are skipped.
// Returns the number replaced.
int32_t ReplaceWithAnimButtons(CInterfaceWindow* dialog, int32_t firstId, int32_t count, uint32_t extraStyle);

struct ScrollButtonPairArgs {
  CInterfaceWindow* dialog = nullptr;
  int32_t idA = 0, idB = 0;
  int32_t vertical = 0;
  int32_t x = 0, y = 0, length = 0;  // pixels
  int32_t minimumUnits = 1;
};
// Two hidden plain buttons centred on the middle of the span, sized in whole
// units of the arrow pictures (scheme pictures 23..26). Vertical: B above
// (picture 23), A below (24); horizontal: A left (26), B right (25).
void CreateScrollButtonPair(const ScrollButtonPairArgs& args);
// The unit a pair is sized by (exposed for tests).
int32_t ScrollButtonUnit(int32_t vertical);
