// The system clipboard as UTF-8 text.
#pragma once

#include <string>

namespace sys {

bool SetClipboardText(const char* text);
// False when the clipboard holds no text.
bool GetClipboardText(std::string* text);

}  // namespace sys
