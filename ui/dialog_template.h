// Windows and dialogs built from the dialog templates of the resource packs
// (platform/resources). Each item's class selects a control kind in the
// template control table; later kinds (the text entry) register themselves.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "ui/window.h"

// Control kinds: class names 0-5, class atoms 0x80-0x85.
enum : int32_t {
  TEMPLATE_SLIDER = 0,
  TEMPLATE_PROGRESS = 1,
  TEMPLATE_TABS = 2,
  TEMPLATE_PICTURE = 3,
  TEMPLATE_VIDEO = 4,
  TEMPLATE_ANIM_BUTTON = 5,
  TEMPLATE_BUTTON = 0x80,
  TEMPLATE_EDIT = 0x81,
  TEMPLATE_STATIC = 0x82,
  TEMPLATE_LIST = 0x83,
  TEMPLATE_SCROLL_BAR = 0x84,
  TEMPLATE_COMBO = 0x85,
};

// One item as the creation routines get it: rectangle in template units
// (interface pixels with WS_POPUP), text in the program's code page,
// translated for buttons and statics.
struct TemplateItem {
  int32_t kind;
  RECT rect;
  uint32_t style, exStyle;
  int32_t id, textId;
  CString text;
};

// Creates the item's control in the window with the frame style (null: the
// kind's default); nonzero when a control was made.
typedef int32_t (*TemplateControlCreate)(CInterfaceWindow* parent, const TemplateItem& item,
                                         const CFrameStyle* frameStyle);
struct TemplateControlClass {
  int32_t kind;
  const char* className;  // class names of kinds 0-5 (compared without case), the atom's name otherwise
  TemplateControlCreate create;
};
// Installs or replaces the creation routine of a kind (the table starts
// with the standard controls and the edit).
void RegisterTemplateControl(int32_t kind, const char* className, TemplateControlCreate create);
const TemplateControlClass* FindTemplateControlByKind(int32_t kind);
// A class name of the table (any case), or null.
const TemplateControlClass* FindTemplateControlByName(const char16_t* name);

// Creates one item: the scheme's control override for (template, control)
// replaces the frame style and moves the rectangle. 1 when a control was
// made, 0 for an unknown kind or a refused style.
int32_t CreateTemplateControl(CInterfaceWindow* window, int32_t templateId, int32_t kind, const RECT& rect,
                              uint32_t style, uint32_t exStyle, int32_t id, int32_t textId, const CString& text);

// A dialog built from a template with frame style 21 unless given.
int32_t LoadDialogTemplate(CInterfaceDialog* dialog, int32_t templateId, const CFrameStyle* frameStyle);
