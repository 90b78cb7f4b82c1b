// The decorative dialog frame (nine pictures around a window, cut from the
// scheme's "messageBox" section) and the screen shade behind modal windows,
// both ordinary children with reserved ids (27330-27338, 27341).
#pragma once

#include <cstdint>

#include "ui/window.h"

class CInterfaceControl;

// The "messageBox" section as read: 11 source rectangles (centre, four
// corners, four edges, insets, offset), the design size they are given in,
// the frame and shade pictures. valid: at least 11 rectangles and both scales.
struct DialogFrameSection {
  int32_t scaleX = 0, scaleY = 0;
  CString framePicture, shadePicture;
  RECT source[11] = {};
  int32_t rectangles = 0;
  int32_t valid = 0;
};
// Reads the lines of the section (keys in any case); stops at the first
// malformed line, keeping what was read.
DialogFrameSection ParseDialogFrameSection(const std::vector<CString>& lines);
// The loaded scheme's section.
DialogFrameSection GetDialogFrameSection();

void BuildDialogFrame(CInterfaceWindow* window, int32_t shade);
void AddScreenShade(CInterfaceWindow* window);
// Adds a control so that it draws directly above the background and frame.
void InsertAboveFrame(CInterfaceWindow* window, CInterfaceControl* control);
// Moves a child directly after the anchor, or to the bottom when the anchor is no child.
void PlaceChildAfter(CInterfaceWindow* window, CInterfaceElement* child, CInterfaceElement* anchor);

// Background links of the scheme's "BkgLinks" section ("name file width
// height" a line), read on the first lookup. Found: *name becomes the file.
int32_t InterfaceFindBkgLink(CString* name, int32_t* width, int32_t* height);
// Forgets the link table (tests and a scheme change by the developer tools).
void ResetBkgLinks();
