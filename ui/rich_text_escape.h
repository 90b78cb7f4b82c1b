// Text from outside (the online service, peers, save names) goes through
// EscapeRichText before it is placed in marked-up text, so that it shows as
// typed and can never open a tag.
#pragma once

#include "engine/Misc/cstring.h"

// Every '<' becomes "<<>", the markup's literal '<'.
CWString EscapeRichText(const CWString& text);
