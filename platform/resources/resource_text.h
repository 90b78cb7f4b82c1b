// The readable source form of resource packs (docs/resources.md): string
// tables and dialog templates, one item a line. tools/restool compiles it.
#pragma once

#include <string>

#include "platform/resources/resource_pack.h"

// Adds what the text holds to the pack (a later id replaces an earlier one).
// Fails with "line N: reason".
bool ParseResourceText(const std::string& text, ResourcePackDesc* pack, std::string* error);
// A style expression: names and numbers joined by '|'.
bool ParseResourceStyle(const std::string& text, uint32_t* value);
