// Text from outside (the online service, peers, save names) goes through
// EscapeRichText before it is placed in marked-up text, so that it shows as
// typed and can never open a tag.
#pragma once

#include <string>
#include <vector>

#include "engine/Misc/cstring.h"

// Every '<' becomes "<<>", the markup's literal '<'.
CWString EscapeRichText(const CWString& text);

// The smiley table of a translated text: lines "smiley<replacement"; lines
// without "<" or with an empty smiley are left out.
struct SmileyTable {
  std::vector<std::u16string> smileys, replacements;
};
SmileyTable ParseSmileyTable(const std::u16string& text);
// Each smiley of the table (first listed wins) replaced by its replacement;
// with escape, every other '<' becomes the markup's literal "<<>" (text
// from peers never opens a tag, the table's pictures still show).
std::u16string ReplaceSmileys(const SmileyTable& table, const std::u16string& text, bool escape);
// The smiley table of the language's "translateChatSmiles" text, read once
// (empty without it).
const SmileyTable& ChatSmileys();
