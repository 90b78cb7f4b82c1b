// A plain element with settable text, flags and state for layout tests.
#pragma once

#include "ui/element.h"

namespace uitest {

class TextBox : public CInterfaceElement {
 public:
  CWString text;
  int32_t flags = 0, state = 0, p1 = 0, p2 = 0;
  const CWString& GetText() override { return text; }
  int32_t GetTextFlags() override { return flags; }
  int32_t GetDrawState() override { return state; }
  int32_t GetTextParam1() override { return p1; }
  int32_t GetTextParam2() override { return p2; }
  // Lays the text out again and gives the new layer 0.
  CElementLayer* Build(const char16_t* t, int32_t f) {
    text = t;
    flags = f;
    ResetLayers(GetRect());
    Refresh();
    return GetLayerCount() ? GetLayer(0) : nullptr;
  }
};

}  // namespace uitest
