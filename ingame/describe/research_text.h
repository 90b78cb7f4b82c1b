// Lists of the research still missing before a type (or its next upgrade)
// can be built, each with the local player's state of it, under a title and
// closed by the right-button hint.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

class CGamePlayer;

// The research a player still lacks for a type, prerequisites first. A
// prerequisite shared by several researches is listed once; a research that
// is disabled for the player, or that lies on a prerequisite cycle, is
// listed too, so a type that cannot be built never reads as ready. The
// formatted list shows a research blocked by a disabled one (itself or a
// prerequisite, CGamePlayer::IsResearchBlocked) by name alone, without the
// "available" text.
void ListMissingResearchForText(const CGamePlayer& player, ParamID id, std::vector<ResearchID>& out);

// True when at least one research is missing; withTitle adds the title line.
bool AppendRequiredResearchText(ParamID id, CWString& text, bool withTitle, int32_t unused);
bool AppendNextUpgradeResearchText(ParamID id, CWString& text, bool withTitle, int32_t unused);
// upgradeId 0: the plain title; else the next-upgrade title with its name.
void FormatRequiredResearchList(const std::vector<ResearchID>& list, CWString& text, bool withTitle,
                                int32_t unused, ParamID upgradeId);
