// The system clipboard as text. On this platform the clipboard holds UTF-8;
// a program writes a zero-terminated text and reads back whatever text the
// clipboard holds. Tests swap in an in-memory clipboard that keeps the exact
// bytes written.
#pragma once

#include <string>

// Writes the text up to and including its terminating zero; false when
// there is no clipboard (no display).
bool Clipboard_SetText(const char* text);
// The clipboard's text without its terminator; false when it holds none.
bool Clipboard_GetText(std::string* text);

// The in-memory clipboard: on, every write is kept byte for byte (the
// terminator included) and reads return what was written or fed.
void Clipboard_UseFake(bool on);
const std::string& ClipboardFake_Bytes();
void ClipboardFake_SetBytes(const std::string& bytes);
