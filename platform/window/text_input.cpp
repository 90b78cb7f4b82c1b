/*
 * Keeps one process-wide record of text entry (caret, composition, last result, candidates) and
 * turns UTF-8 text and editing events into window messages. Incoming text is converted to UTF-16
 * and stored before the matching message is posted, because composition messages say only which
 * parts changed and the receiver reads the strings back from the record. Text that arrives outside
 * a composition is not stored and travels in the messages themselves. The window handle only
 * addresses messages, so all windows share the same record. Most of it also works without SDL
 * video, whose calls are skipped until that subsystem is initialised.
 */
#include "platform/window/text_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/window/window.h"

namespace text_input_cpp {

struct TextInputState {
  bool active = false;
  bool composing = false;
  RECT caret{0, 0, 0, 0};
  std::u16string composition;
  // Parallel to composition: one attribute per UTF-16 unit, so both are always cleared or resized
  // together.
  std::vector<uint8_t> attributes;
  std::u16string result;
  bool hasCandidates = false;
  TextInputCandidates candidates;
  int32_t picked = -1;
};
TextInputState g_state;

void ApplyCaretRect() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // An empty or inverted caret still yields a rectangle of at least 1 x 1.
  SDL_Rect r{g_state.caret.left, g_state.caret.top, std::max(1, int(g_state.caret.right - g_state.caret.left)),
             std::max(1, int(g_state.caret.bottom - g_state.caret.top))};
  SDL_SetTextInputRect(&r);
}

// UTF-16 index of the character `chars` characters into the text.
int32_t UnitsOfChars(const std::u16string& s, int32_t chars) {
  int32_t units = 0;
  for (int32_t c = 0; c < chars && size_t(units) < s.size(); ++c) {
    const char16_t u = s[size_t(units)];
    // A high surrogate takes the next unit with it: in "a", U+1F600, "b", two characters are three
    // units. Counts past the end stop at the text's size.
    units += (u >= 0xD800 && u < 0xDC00 && size_t(units) + 1 < s.size()) ? 2 : 1;
  }
  return units;
}

void Post(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  // With a null window the stored state still changes; only the message is dropped.
  if (w) PostMessageA(w, message, wp, lp);
}

}  // namespace text_input_cpp

using namespace text_input_cpp;

bool Utf8ToUtf16(const char* s, size_t n, std::u16string* out) {
  out->clear();
  bool valid = true;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    uint32_t cp = 0;
    size_t len = 0;
    if (b < 0x80) cp = b, len = 1;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, len = 4;
    // A stray continuation byte leaves len at 0. The bounds test comes first so that the loop
    // below never reads past n.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, below the two-byte minimum 0x80, and is rejected.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
    if (!ok) {
      valid = false;
      out->push_back(u'\xFFFD');
      // Only one byte is skipped, so decoding resumes at the very next one: a cut-off E2 82 gives
      // two U+FFFD.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out->push_back(char16_t(0xD800 + (cp >> 10)));
      out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));
    }
    i += len;
  }
  return valid;
}

std::string Utf16ToUtf8(const char16_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i consumes the low
      // half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

void TextInput_Start(HWND) {
  // Set before the SDL check, so text entry counts as active even without video.
  g_state.active = true;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Long compositions arrive whole instead of cut to SDL's 32-byte events.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // The interface draws the composition line itself.
  SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "1");
  SDL_StartTextInput();
  // Applies a caret stored while entry was inactive.
  ApplyCaretRect();
}

// No end message is posted for a dropped composition, and the last result and the candidates stay
// readable.
void TextInput_Stop(HWND) {
  g_state.active = false;
  g_state.composing = false;
  g_state.composition.clear();
  g_state.attributes.clear();
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
}

bool TextInput_IsActive() { return g_state.active; }
bool TextInput_IsComposing() { return g_state.composing; }

void TextInput_SetCaretRect(HWND, const RECT& rect) {
  g_state.caret = rect;
  if (g_state.active) ApplyCaretRect();
}

RECT TextInput_GetCaretRect() { return g_state.caret; }

// Both max and the return value count items, not bytes, so strings need two bytes per item. No
// terminator is written, and other parts such as GCS_CURSORPOS give 0.
int32_t TextInput_GetComposition(uint32_t part, void* out, int32_t max) {
  if (!out || max <= 0) return 0;
  if (part == GCS_COMPATTR) {
    const int32_t n = std::min<int32_t>(max, int32_t(g_state.attributes.size()));
    memcpy(out, g_state.attributes.data(), size_t(n));
    return n;
  }
  const std::u16string* s = part == GCS_COMPSTR ? &g_state.composition : part == GCS_RESULTSTR ? &g_state.result
                                                                                                : nullptr;
  if (!s) return 0;
  const int32_t n = std::min<int32_t>(max, int32_t(s->size()));
  memcpy(out, s->data(), size_t(n) * sizeof(char16_t));
  return n;
}

bool TextInput_GetCandidates(TextInputCandidates* candidates) {
  if (!g_state.hasCandidates || !candidates) return false;
  *candidates = g_state.candidates;
  return true;
}

// Only records the index, which stays until the next pick or a reset.
void TextInput_SelectCandidate(int32_t index) { g_state.picked = index; }
int32_t TextInputFeed_SelectedCandidate() { return g_state.picked; }

void TextInput_PostText(HWND w, const char* utf8) {
  if (!utf8 || !*utf8) return;
  std::u16string text;
  Utf8ToUtf16(utf8, strlen(utf8), &text);
  if (g_state.composing) {
    // The result outlives the composition, since the receiver reads it when it handles the queued
    // message.
    g_state.result = text.substr(0, size_t(kCompositionMax));
    g_state.composition.clear();
    g_state.attributes.clear();
    g_state.composing = false;
    Post(w, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    Post(w, WM_IME_ENDCOMPOSITION, 0, 0);
    return;
  }
  // U+1F600 becomes two messages, with lParam 1 and then 0x40000001.
  for (size_t i = 0; i < text.size(); ++i) Post(w, WM_CHAR, WPARAM(text[i]), i ? 1 | TEXT_CHAR_CONTINUES : 1);
}

void TextInput_PostEditing(HWND w, const char* utf8, int32_t cursor, int32_t length) {
  std::u16string text;
  if (utf8) Utf8ToUtf16(utf8, strlen(utf8), &text);
  if (text.empty()) {
    // Empty editing text ends a running composition; without one there is nothing to announce.
    if (!g_state.composing) return;
    g_state.composing = false;
    g_state.composition.clear();
    g_state.attributes.clear();
    Post(w, WM_IME_ENDCOMPOSITION, 0, 0);
    return;
  }
  if (!g_state.composing) {
    g_state.composing = true;
    Post(w, WM_IME_STARTCOMPOSITION, 0, 0);
  }
  g_state.composition = text.substr(0, size_t(kCompositionMax));
  // Sized after the cut to kCompositionMax, so the lengths match.
  g_state.attributes.assign(g_state.composition.size(), ATTR_INPUT);
  if (length > 0 && cursor >= 0) {
    const int32_t first = UnitsOfChars(g_state.composition, cursor);
    // Both ends are clamped to the kept text, so the loop stays inside attributes. With "a",
    // U+1F600, "b", cursor 1 and length 1 mark units 1 and 2.
    const int32_t last = UnitsOfChars(g_state.composition, cursor + length);
    for (int32_t i = first; i < last; ++i) g_state.attributes[size_t(i)] = ATTR_TARGET_CONVERTED;
  }
  Post(w, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS);
}

void TextInput_PostCandidates(HWND w, const TextInputCandidates* candidates, UINT notification) {
  g_state.hasCandidates = candidates != nullptr;
  g_state.candidates = candidates ? *candidates : TextInputCandidates{};
  Post(w, WM_IME_NOTIFY, notification, 0);
}

// Posts nothing and leaves SDL's own text input as it is.
void TextInputFeed_Reset() { g_state = TextInputState{}; }
