/*
 * Builds a window and its controls from a dialog template resource. A table maps each control kind
 * to a class name and a creator function, and registration can replace a creator or add a kind.
 * Loading settles the frame style and decorations, decodes the resource, sizes the window, adds
 * background, frame and shade, and then hands the items one by one to the creator of their kind.
 * The scheme can overrule the caller's style, frame and shade, and also the style and position of
 * a single control.
 */
#include "ui/dialog_template.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/codepage.h"
#include "engine/Misc/error.h"
#include "platform/resources/dialog_template.h"
#include "platform/resources/resource_pack.h"
#include "ui/anim_button.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/dialog_frame.h"
#include "ui/edit.h"
#include "ui/list_box.h"
#include "ui/scheme.h"
#include "ui/scroll_bar.h"
#include "ui/tab_control.h"

namespace dialog_template_ui_cpp {

// Runs a creator on a new control and then drops the local reference, so after success the
// window's hold keeps the control alive. A control that opened before its creator failed is
// destroyed first, which keeps a half-made one out of the window.
template <class T, class F>
int32_t Make(F create) {
  T* c = new T;
  const int32_t ok = create(c);
  if (!ok && c->IsOpen()) c->Destroy();
  c->Release();
  return ok ? 1 : 0;
}

// The template's text is a key into the translations, not the text to show.
CWString Translated(const CString& key) {
  CWString out;
  Translate(out, key.c_str());
  return out;
}

int32_t CreateSliderItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  return Make<CSliderControl>([&](CSliderControl* c) { return c->CreateSlider(it.style, it.rect, p, it.id, fs); });
}
int32_t CreateProgressItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  return Make<CProgressControl>(
      [&](CProgressControl* c) { return c->CreateProgress(it.style, it.rect, p, it.id, fs); });
}
int32_t CreateTabsItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  return Make<CTabControl>([&](CTabControl* c) { return c->CreateTabs(it.style, it.rect, p, it.id, fs); });
}
// The item's text is passed on untranslated, and the frame style is not used by this kind.
int32_t CreatePictureItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle*) {
  return Make<CTextureControl>(
      [&](CTextureControl* c) { return c->CreateFromTemplate(it.text.c_str(), it.style, it.rect, p, it.id); });
}
int32_t CreateVideoItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle*) {
  return Make<CVideoControl>(
      [&](CVideoControl* c) { return c->CreateVideo(it.text.c_str(), nullptr, it.style, it.rect, p, it.id); });
}
int32_t CreateAnimItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  return Make<CAnimButtonControl>(
      [&](CAnimButtonControl* c) { return c->CreateAnim(it.style, it.rect, p, it.id, fs); });
}
int32_t CreateButtonItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  // BS_ICON captions are style numbers, not keys.
  const CWString caption = (it.style & BS_ICON_STYLE) ? it.text.ToWide() : Translated(it.text);
  return Make<CButtonControl>([&](CButtonControl* c) {
    return c->CreateButton(caption, it.style, it.exStyle, it.rect, p, it.id, fs);
  });
}

// Static types SS_LEFT, SS_CENTER, SS_RIGHT and SS_LEFTNOWORDWRAP with
// their text layout bits; any other type makes no control.
int32_t CreateStaticItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  uint32_t layout;
  // The low five bits hold the static type; the remaining style bits are handled separately below.
  switch (it.style & 0x1F) {
    case 0: layout = 0x06000000; break;
    case 1: layout = 0x44000000; break;
    case 2: layout = 0x24000000; break;
    case 12: layout = 0x04000000; break;
    default: return 0;
  }
  // Addition is intended to carry here: each layout above already has bit 0x04000000, so adding it
  // clears that bit and sets 0x08000000. Type 1 goes from 0x44000000 to 0x48000000; an OR would
  // change nothing.
  if (it.style & 0x200) layout += 0x04000000;
  uint32_t state = CommonStateFromStyle(it.style) + layout;
  if (it.style & WS_BORDER_STYLE) state |= 0x1000000;
  // Without an override from the scheme, statics take frame style 2.
  if (!fs) fs = GetFrameStyle(2);
  const CWString text = Translated(it.text);
  return Make<CStaticControl>([&](CStaticControl* c) {
    if (!c->Create(state, it.rect, fs, p, it.id, PlacementFromStyle(it.style))) return 0;
    c->SetText(text);
    return 1;
  });
}

// Until the text entry registers its kind, an edit item shows as a text
// field: a left-aligned static in the edit style, without its caption.
int32_t CreateEditItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  CEditControl* edit = CreateEditControl(it.style, it.rect, p, it.id, fs);
  // The caption is widened as it stands and not looked up as a key, unlike that of a button or
  // static. An empty caption leaves the control's text untouched.
  if (edit && !it.text.IsEmpty()) edit->SetText(it.text.ToWide());
  return edit ? 1 : 0;
}

int32_t CreateListItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  return Make<CListBoxControl>([&](CListBoxControl* c) { return c->CreateList(it.style, it.rect, p, it.id, fs); });
}
int32_t CreateScrollBarItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  return Make<CScrollBarControl>(
      [&](CScrollBarControl* c) { return c->CreateScrollBar(it.style, it.rect, p, it.id, fs); });
}
int32_t CreateComboItem(CInterfaceWindow* p, const TemplateItem& it, const CFrameStyle* fs) {
  return Make<CComboBoxControl>([&](CComboBoxControl* c) { return c->CreateCombo(it.style, it.rect, p, it.id, fs, nullptr); });
}

// Built on the first call, so registration also works from another file's static initialisers.
// Adding a kind can move the entries, so a pointer from the Find functions holds only until the
// next registration.
std::vector<TemplateControlClass>& Table() {
  static std::vector<TemplateControlClass> table = {
      {TEMPLATE_SLIDER, "msctls_trackbar32", CreateSliderItem},
      {TEMPLATE_PROGRESS, "msctls_progress32", CreateProgressItem},
      {TEMPLATE_TABS, "SysTabControl32", CreateTabsItem},
      {TEMPLATE_PICTURE, "Tex", CreatePictureItem},
      {TEMPLATE_VIDEO, "Video", CreateVideoItem},
      {TEMPLATE_ANIM_BUTTON, "AnimButton", CreateAnimItem},
      {TEMPLATE_BUTTON, "Button", CreateButtonItem},
      {TEMPLATE_EDIT, "Edit", CreateEditItem},
      {TEMPLATE_STATIC, "Static", CreateStaticItem},
      {TEMPLATE_LIST, "ListBox", CreateListItem},
      {TEMPLATE_SCROLL_BAR, "ScrollBar", CreateScrollBarItem},
      {TEMPLATE_COMBO, "ComboBox", CreateComboItem},
  };
  return table;
}

bool SameNameNoCase(const char16_t* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerWide(*a) != char16_t(LowerAnsi(static_cast<unsigned char>(*b)))) return false;
  // Both names must end together, so "Edit" does not match "EditBox".
  return !*a && !*b;
}

// Titles become code-page text in a 260-byte buffer: longer ones are cut.
CString TitleText(const std::u16string& title) {
  std::string s;
  for (char16_t c : title) {
    // Keeps one byte for the terminator, so at most kDialogTitleBytes - 1 characters remain.
    if (s.size() + 1 >= kDialogTitleBytes) break;
    const int b = WideToCodePage(c);
    // A character the code page lacks becomes a question mark, which keeps one byte for each
    // character.
    s.push_back(char(b < 0 ? '?' : b));
  }
  return CString(s.c_str());
}

// The kind of an item's class: an atom's kind (-1 for an unknown atom, which
// is skipped), a name's kind, or -2 for an unknown name (the load fails).
int32_t ItemKind(const ResNameOrId& cls) {
  // Ordinals below 0x80 are refused even if that kind is registered: such kinds are reached by
  // class name, so an ordinal of 3 gives -1.
  if (cls.ordinal >= 0) return FindTemplateControlByKind(cls.ordinal) && cls.ordinal >= 0x80 ? cls.ordinal : -1;
  const TemplateControlClass* c = FindTemplateControlByName(cls.name.c_str());
  return c ? c->kind : -2;
}

}  // namespace dialog_template_ui_cpp

using namespace dialog_template_ui_cpp;

// Replaces the creator of a known kind or appends a new one. A null class name keeps the present
// name of a known kind and gives a new kind an empty one.
void RegisterTemplateControl(int32_t kind, const char* className, TemplateControlCreate create) {
  for (TemplateControlClass& c : Table())
    if (c.kind == kind) {
      if (className) c.className = className;
      c.create = create;
      return;
    }
  Table().push_back(TemplateControlClass{kind, className ? className : "", create});
}

const TemplateControlClass* FindTemplateControlByKind(int32_t kind) {
  for (const TemplateControlClass& c : Table())
    if (c.kind == kind) return &c;
  return nullptr;
}

const TemplateControlClass* FindTemplateControlByName(const char16_t* name) {
  if (!name) return nullptr;
  // Names are tried from kind 5 down to 0.
  for (int32_t kind = TEMPLATE_ANIM_BUTTON; kind >= 0; --kind) {
    const TemplateControlClass* c = FindTemplateControlByKind(kind);
    if (c && SameNameNoCase(name, c->className)) return c;
  }
  return nullptr;
}

int32_t CreateTemplateControl(CInterfaceWindow* window, int32_t templateId, int32_t kind, const RECT& rect,
                              uint32_t style, uint32_t exStyle, int32_t id, int32_t textId, const CString& text) {
  const TemplateControlClass* cls = FindTemplateControlByKind(kind);
  if (!window || !cls || !cls->create) return 0;
  TemplateItem item{kind, rect, style, exStyle, id, textId, text};
  const CFrameStyle* frameStyle = nullptr;
  int32_t overrideStyle = -1, dx = 0, dy = 0;
  // The scheme may restyle and shift a single control. An index outside the style list is ignored,
  // and the style then stays null, which leaves the choice to the creator.
  if (GetControlOverride(templateId, id, &overrideStyle, &dx, &dy)) {
    if (overrideStyle >= 0 && overrideStyle < GetFrameStyleCount()) frameStyle = GetFrameStyle(overrideStyle);
    // Both sides move by the same amount, so the size is kept: with dx 10, edges 20 and 100 become
    // 30 and 110.
    item.rect.left += dx;
    item.rect.right += dx;
    item.rect.top += dy;
    item.rect.bottom += dy;
  }
  return cls->create(window, item, frameStyle) ? 1 : 0;
}

int32_t CInterfaceWindow::LoadTemplate(int32_t templateId, const CFrameStyle* frameStyle, int32_t decorate,
                                       int32_t shade, const char* background) {
  // Loads only into a fresh window; a style already set or an existing child refuses the call.
  if (m_style || !m_children.empty()) return 0;
  if (!frameStyle) frameStyle = ::GetFrameStyle(0);
  // A valid style from the scheme replaces the caller's and turns the frame off. This must come
  // before the next test, which can turn the frame on again.
  if (const int32_t index = GetDialogFrameStyle(templateId); index >= 0 && index < GetFrameStyleCount() &&
                                                               ::GetFrameStyle(index)) {
    frameStyle = ::GetFrameStyle(index);
    decorate = 0;
  }
  // The scheme has the last word over the caller, and "on" wins when a template is listed under
  // both; the shade follows the same rule.
  if (GetDialogFrameOn(templateId)) decorate = 1;
  else if (GetDialogFrameOff(templateId)) decorate = 0;
  if (GetDialogShadeOn(templateId)) shade = 1;
  else if (GetDialogShadeOff(templateId)) shade = 0;

  // A negative id has no resource, so the load fails before the window is changed.
  const std::vector<uint8_t>* bytes = templateId >= 0 ? Resources_FindDialog(uint32_t(templateId)) : nullptr;
  DialogDesc desc;
  std::string error;
  if (!bytes) return 0;
  if (!DecodeDialogTemplate(bytes->data(), bytes->size(), &desc, &error)) {
    LogWarning("dialog template %d is damaged: %s", templateId, error.c_str());
    return 0;
  }
  // Templates that name a menu or their own window class are refused.
  if (desc.menu.Present() || desc.windowClass.Present()) return 0;
  // Set before the rectangle is computed, which depends on it, and cleared again on failure so
  // that the window still counts as unloaded.
  m_style = desc.style;
  const RECT design{desc.x, desc.y, desc.x + desc.cx, desc.y + desc.cy};
  m_templateRect = design;
  if (!SetRect(ComputeWindowRect(design, frameStyle, m_style), frameStyle)) {
    m_style = 0;
    return 0;
  }
  // The background goes in first because the frame and shade are ordered directly after it.
  if (background && *background) SetBackground(background);
  // BuildDialogFrame adds the shade itself, so the other branch serves only windows without a
  // frame.
  if (decorate == 1) BuildDialogFrame(this, shade);
  else if (shade == 1) AddScreenShade(this);

  for (const DialogItemDesc& it : desc.items) {
    const int32_t kind = ItemKind(it.windowClass);
    // An unknown class name fails the whole load, and the window is never marked open. An unknown
    // atom only drops its own item.
    if (kind == -2) {
      m_style = 0;
      return 0;
    }
    if (kind < 0) continue;
    const RECT r{it.x, it.y, it.x + it.cx, it.y + it.cy};
    // A title is either a number or text: a number goes into textId with empty text, and text goes
    // with textId -1.
    const int32_t textId = it.title.ordinal >= 0 ? it.title.ordinal : -1;
    const CString text = it.title.ordinal >= 0 ? CString() : TitleText(it.title.name);
    // The result is not checked, so an item that cannot be made is left out and the load goes on.
    // Extended ids are cut to 16 bits: 0xFFFFFFFF becomes 65535.
    CreateTemplateControl(this, templateId, kind, r, it.style, desc.extended ? it.exStyle : 0,
                          int32_t(desc.extended ? (it.id & 0xFFFF) : it.id), textId, text);
  }
  // The window opens hidden. If the template asks for visibility, that style bit is cleared first
  // and Show does the showing.
  m_state |= WSTATE_OPEN | WSTATE_HIDDEN;
  if (m_style & WSTYLE_VISIBLE) {
    m_style &= ~WSTYLE_VISIBLE;
    Show(5);
  }
  // Read after Show, so the result reflects the state it left. Success is the WSTATE_OPEN bit
  // itself, so test for nonzero.
  return int32_t(m_state & WSTATE_OPEN);
}

int32_t LoadDialogTemplate(CInterfaceDialog* dialog, int32_t templateId, const CFrameStyle* frameStyle) {
  if (!dialog) return 0;
  // Dialogs default to frame style 21 and ask for neither frame nor shade, so only the scheme can
  // switch those on.
  return dialog->LoadTemplate(templateId, frameStyle ? frameStyle : GetFrameStyle(21), 0, 0, nullptr);
}
