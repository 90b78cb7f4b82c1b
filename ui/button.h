// Push buttons, default push buttons, check boxes, radio buttons and group
// boxes. A press holds the mouse until the release; a release counts as a
// click near the button soon after the press. Radio groups run from a
// control marked as group start up to the next one.
#pragma once

#include <cstdint>

#include "ui/control.h"

// Button kinds (state bits 16-18).
enum : uint32_t {
  BUTTON_KIND_SHIFT = 16,
  BUTTON_PUSH = 1,
  BUTTON_DEFAULT_PUSH = 2,
  BUTTON_CHECK = 3,
  BUTTON_RADIO = 4,
};

// Windows button styles the creation decodes.
enum : uint32_t {
  BS_LEFTTEXT_STYLE = 0x20,
  BS_ICON_STYLE = 0x40,
  BS_RIGHT_STYLE = 0x200,
  BS_CENTER_STYLE = 0x300,
  BS_TOP_STYLE = 0x400,
  BS_BOTTOM_STYLE = 0x800,
  BS_VCENTER_STYLE = 0xC00,
  BS_PUSHLIKE_STYLE = 0x1000,
  BS_NOTIFY_STYLE = 0x4000,
};

class CButtonControl : public CCaptionControl {
 public:
  CInterfaceElement* GetChild(int32_t index) override;
  int32_t HitTest(int32_t x, int32_t y, int32_t onlyEnabled) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonDown(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnLButtonUp(int32_t x, int32_t y, uint32_t mods) override;
  int32_t OnKeyDown(uint32_t key, uint32_t mods) override;
  int32_t OnKeyUp(uint32_t key, uint32_t mods) override;
  void Destroy() override;
  int32_t MatchHotkey(char16_t character) override;
  const CWString& GetCaption() override;
  int32_t SetText(const CWString& text) override;
  int32_t IsRadio() override { return GetKind() == BUTTON_RADIO; }
  int32_t Enable(int32_t enable) override;
  CInterfaceControl* GetPartner() override { return m_partner.get(); }

  // Creation from a dialog item: caption, item style and extended style,
  // rectangle in template units (pixels with WS_POPUP), frame style or null
  // for the kind's default.
  int32_t CreateButton(const CWString& caption, uint32_t style, uint32_t exStyle, const RECT& rect,
                       CInterfaceWindow* parent, int32_t id, const CFrameStyle* frameStyle);
  int32_t CreateSimple(const CWString& caption, uint32_t style, const RECT& rect, CInterfaceWindow* parent,
                       int32_t id, const CFrameStyle* frameStyle) {
    return CreateButton(caption, style, 0, rect, parent, id, frameStyle);
  }

  uint32_t GetKind() const { return (m_state >> BUTTON_KIND_SHIFT) & 7; }
  void SetPartner(CInterfaceControl* partner) { m_partner = partner; }
  CInterfaceElement* GetPart(int32_t i) const { return m_parts[i].get(); }
  int32_t GetHotkeyChar() const { return m_hotkey; }
  // The first control of the button's radio group and its index in the parent.
  CInterfaceControl* FindGroupStart(int32_t* index);
  CInterfaceControl* NextInGroup(int32_t* index);

 protected:
  void SetPressed(int32_t on);
  int32_t CreateGroupBox(const CWString& caption, uint32_t style, uint32_t state, const RECT& rect,
                         CInterfaceWindow* parent, int32_t id, const CFrameStyle* k, const CFrameStyle* captionStyle);
  void AddPart(int32_t slot, const RECT& rect, const CFrameStyle* style);

  UiRef<CInterfaceControl> m_partner;
  UiRef<CPartElement> m_parts[4];
  int32_t m_hotkey = -1;
  uint32_t m_pressTime = 0;
};

// A caption control made for a button or group box: created in the window
// with id 0, then taken out of its children (the owner draws it).
CCaptionControl* CreateCaptionPart(const CWString& text, uint32_t state, const RECT& rect, const CFrameStyle* style,
                                   CInterfaceWindow* parent);
