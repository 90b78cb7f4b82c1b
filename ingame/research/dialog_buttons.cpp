/*
 * Swaps a dialog's controls for animated buttons in place and builds pairs of scroll buttons whose
 * lengths are whole multiples of a unit taken from the frame pictures.
 */
#include "ingame/research/dialog_buttons.h"

#include <algorithm>

#include "ingame/windows/ingame_dialog.h"
#include "ui/anim_button.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"

int32_t ReplaceWithAnimButtons(CInterfaceWindow* dialog, int32_t firstId, int32_t count, uint32_t extraStyle) {
  if (!dialog) return 0;
  int32_t replaced = 0;
  for (int32_t id = firstId; id < firstId + count; ++id) {
    CInterfaceControl* old = dialog->GetControl(id);
    if (!old) continue;
    // The rectangle and style are read before Destroy, and the new button takes the same ID, so
    // lookups by that ID find it.
    const RECT r = old->GetRect();
    const CFrameStyle* style = old->GetFrameStyle();
    old->Destroy();
    if (MakeControl<CAnimButtonControl>(
            [&](CAnimButtonControl* c) { return c->CreateAnim(0x90000000 | extraStyle, r, dialog, id, style); }))
      ++replaced;
  }
  return replaced;
}

int32_t ScrollButtonUnit(int32_t vertical) {
  // Vertical pairs take the width of picture 24, horizontal the height of 26;
  // a scheme without them gets a scaled 12-pixel unit.
  const CFrameStyle* s = GetFrameStyle(vertical ? 24 : 26);
  const int32_t u = s ? (vertical ? s->fixedWidth : s->fixedHeight) : 0;
  // The result is at least 1 because CreateScrollButtonPair divides by it.
  return u > 0 ? u : std::max(1, ScaleInterfaceX(12));
}

void CreateScrollButtonPair(const ScrollButtonPairArgs& a) {
  if (!a.dialog) return;
  const int32_t half = a.length / 2;
  const int32_t u = ScrollButtonUnit(a.vertical);
  // With length 100 and unit 12, half is 50 and 50 / 12 = 4 units give e = 48, so the pair covers
  // 2 to 98. A larger minimumUnits can push it past the given length.
  const int32_t e = u * std::max(half / u, a.minimumUnits);
  auto make = [&](int32_t id, int32_t picture, const RECT& r) {
    MakeControl<CButtonControl>([&](CButtonControl* c) {
      return c->CreateSimple(CWString(), 0x80000000, r, a.dialog, id, GetFrameStyle(picture));
    });
  };
  // idB is the upper button of a vertical pair but the right one of a horizontal pair.
  if (a.vertical) {
    make(a.idB, 23, RECT{a.x, a.y + half - e, a.x + u, a.y + half});
    make(a.idA, 24, RECT{a.x, a.y + half, a.x + u, a.y + half + e});
  } else {
    make(a.idA, 26, RECT{a.x + half - e, a.y, a.x + half, a.y + u});
    make(a.idB, 25, RECT{a.x + half, a.y, a.x + half + e, a.y + u});
  }
}
