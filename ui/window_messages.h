// Message codes of interface windows: what a window's callback and
// `HandleMessage` receive, and what the input layer hands to the window
// manager. Mouse messages carry the point as (y << 16) | x in lParam (the
// control id in wParam when a control passes them on); key messages carry
// the key word. The edit controls' own notifications are in ui/edit.h.
#pragma once

#include <cstdint>

enum : uint32_t {
  WMSG_COMMAND = 0,           // a control was operated; wParam = its id
  WMSG_OPEN = 1,              // lParam = the open parameter; answering 0 refuses
  WMSG_CLOSED = 2,
  WMSG_COMBO_SELECTION = 5,   // a combo box's selection changed
  WMSG_LIST_SELECTION = 17,   // a list box's selection changed
  WMSG_VIDEO_ENDED = 19,
  WMSG_PLACEMENT_ENDED = 20,  // a placement slide ended; lParam = its mode
  WMSG_RADIO_RESELECTED = 245,  // the selected radio button was pressed again
  WMSG_KEYDOWN = 256,
  WMSG_KEYUP = 257,
  WMSG_TIMER = 275,
  WMSG_SCROLL_TRACKING = 276,  // a scroll bar or slider moves; lParam = the position
  WMSG_SCROLL_FINAL = 277,     // its last position, or a list's new top item
  WMSG_MOUSEMOVE = 512,
  WMSG_LBUTTONDOWN = 513,
  WMSG_LBUTTONUP = 514,
  WMSG_LBUTTONDBLCLK = 515,
  WMSG_RBUTTONDOWN = 516,
  WMSG_RBUTTONUP = 517,
  WMSG_RBUTTONDBLCLK = 518,
  WMSG_MBUTTONDOWN = 519,
  WMSG_MBUTTONUP = 520,
  WMSG_MBUTTONDBLCLK = 521,
  WMSG_MOUSEWHEEL = 522,
  WMSG_LCLICK = 528,
  WMSG_RCLICK = 529,
  WMSG_MCLICK = 530,
  WMSG_TAB_CHANGING = 0xFFFFFDD8u,  // -552: a tab page is about to change; answering 0 refuses
};
