// Control ids that mean the same in every window: the answer buttons of
// message boxes and standard dialogs (a pressed one is the window's answer)
// and the decorations the toolkit adds to a window. The ids of one dialog's
// own controls are named in that dialog's header, beside its template id.
#pragma once

#include <cstdint>

enum : int32_t {
  CONTROL_OK = 1,
  CONTROL_CANCEL = 2,
  CONTROL_ABORT = 3,
  CONTROL_RETRY = 4,
  CONTROL_IGNORE = 5,
  CONTROL_YES = 6,
  CONTROL_NO = 7,
  CONTROL_CLOSE = 1417,  // a dialog's close button, a panel's hide button
};

// Window decorations (background, nine frame pieces, shade).
constexpr int32_t kBackgroundId = 27329;
constexpr int32_t kFramePieceFirstId = 27330;  // the centre; then top, bottom, left, right and the four corners
constexpr int32_t kFramePieceLastId = 27338;
constexpr int32_t kScreenShadeId = 27341;
