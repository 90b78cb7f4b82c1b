// Text input and composition of a window, in the shape the interface's input
// method code expects of the window system. The window's event pump turns
// SDL's text and editing events into messages of the window:
// - plain text: one WM_CHAR per UTF-16 unit (wParam the unit, lParam 1, plus
//   TEXT_CHAR_CONTINUES on every unit after the first of one text);
// - composition: WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION (lParam: the
//   GCS_* parts that changed), WM_IME_ENDCOMPOSITION; the strings are read
//   back with TextInput_GetComposition. Text that arrives while composing is
//   the composition's result.
// Tests drive the same path through TextInput_PostText/PostEditing and feed
// candidate lists, which SDL does not report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/win_types.h"

enum : UINT {
  WM_INPUTLANGCHANGEREQUEST = 0x0050,
  WM_IME_STARTCOMPOSITION = 0x010D,
  WM_IME_ENDCOMPOSITION = 0x010E,
  WM_IME_COMPOSITION = 0x010F,
  WM_IME_SETCONTEXT = 0x0281,
  WM_IME_NOTIFY = 0x0282,
  WM_IME_CONTROL = 0x0283,
};
// Parts of a composition (lParam of WM_IME_COMPOSITION).
enum : uint32_t { GCS_COMPSTR = 0x8, GCS_COMPATTR = 0x10, GCS_CURSORPOS = 0x80, GCS_RESULTSTR = 0x800 };
// Composition attributes: 1 marks the converted target clause.
enum : uint8_t { ATTR_INPUT = 0, ATTR_TARGET_CONVERTED = 1 };
// WM_IME_NOTIFY codes (wParam).
enum : UINT {
  IMN_CLOSESTATUSWINDOW = 1,
  IMN_OPENSTATUSWINDOW = 2,
  IMN_CHANGECANDIDATE = 3,
  IMN_CLOSECANDIDATE = 4,
  IMN_OPENCANDIDATE = 5,
  IMN_SETOPENSTATUS = 8,
  IMN_SETCANDIDATEPOS = 9,
};
// Candidate list styles.
enum : int32_t { IME_CAND_UNKNOWN = 0, IME_CAND_CODE = 3 };
constexpr LPARAM TEXT_CHAR_CONTINUES = 0x40000000;
// Longest composition and result strings kept, in UTF-16 units.
constexpr int32_t kCompositionMax = 512;

// Starts text entry for the window: text and composition events flow and the
// platform's input method is asked to compose at the caret rectangle.
void TextInput_Start(HWND window);
// Ends it; a composition in progress is dropped.
void TextInput_Stop(HWND window);
bool TextInput_IsActive();
// Where the caret is, in window pixels; the platform's candidate window
// follows it.
void TextInput_SetCaretRect(HWND window, const RECT& rect);
RECT TextInput_GetCaretRect();
bool TextInput_IsComposing();

// Copies up to `max` items of a composition part: GCS_COMPSTR and
// GCS_RESULTSTR give UTF-16 units, GCS_COMPATTR one attribute byte per unit.
// Returns the number copied.
int32_t TextInput_GetComposition(uint32_t part, void* out, int32_t max);

struct TextInputCandidates {
  int32_t style = IME_CAND_UNKNOWN;
  int32_t selection = 0;
  int32_t pageSize = 0;
  std::vector<std::u16string> items;
};
// The current candidate list; false when there is none.
bool TextInput_GetCandidates(TextInputCandidates* candidates);
// Picks candidate `index`; the next composition update shows it.
void TextInput_SelectCandidate(int32_t index);

// What the event pump calls for SDL's text and editing events (cursor and
// length in characters, as SDL reports them); the fake backend of the tests.
void TextInput_PostText(HWND window, const char* utf8);
void TextInput_PostEditing(HWND window, const char* utf8, int32_t cursor, int32_t length);
// Sets the candidate list (none when `candidates` is null) and posts
// WM_IME_NOTIFY with the notification.
void TextInput_PostCandidates(HWND window, const TextInputCandidates* candidates, UINT notification);
// The candidate picked last through TextInput_SelectCandidate (-1: none).
int32_t TextInputFeed_SelectedCandidate();
// Resets all text-input state (between tests).
void TextInputFeed_Reset();
// Sends a key press and release of the X keysym to the window through the
// display server, as a keyboard would; false without an X11 window.
bool TextInputFeed_SystemKey(HWND window, uint32_t keysym);

// UTF-8 to UTF-16: invalid bytes become U+FFFD and the answer is false.
bool Utf8ToUtf16(const char* text, size_t length, std::u16string* out);
std::string Utf16ToUtf8(const char16_t* text, size_t length);
