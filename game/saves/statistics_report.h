// Statistics reports: a text template whose %Key% fields take the values of
// an end-of-game statistics record, with a section repeated for every
// reported player and optional team header and footer sections.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CGameStatistics;

// A field provider: the value of key for the record (entry: the current
// player, -1 outside the player section); an unknown key gives "".
using StatisticsFieldProvider = std::string (*)(const std::string& key, const CGameStatistics& record, int32_t entry);

std::string GetGameStatisticsField(const std::string& key, const CGameStatistics& record, int32_t entry);
std::string GetPlayerStatisticsField(const std::string& key, const CGameStatistics& record, int32_t entry);

// Expands the fields of one text: %Key%, %Key(map list)%, %% for "%".
std::string ExpandStatisticsFields(const std::string& text, const CGameStatistics& record, int32_t entry,
                                   StatisticsFieldProvider provider);
// "a=b|c=d|default": the value after the first item whose left side equals
// value ignoring case, else the last default, else value itself.
std::string MapStatisticsValue(const std::string& value, const std::string& map);

// The whole report as text; false (nothing) when the template lacks its
// player section or the record has no local player. A section whose
// closing tag comes before its opening tag counts as missing.
bool ExpandStatisticsTemplateText(const CGameStatistics& record, const std::string& tmpl, std::string* out);
// The same written to an open file; 1 when written.
int32_t ExpandStatisticsTemplate(const CGameStatistics& record, const std::string& tmpl, FILE* file);

// Index of the local player's entry, -1 when none.
int32_t FindLocalPlayerEntry(const CGameStatistics& record);
int32_t CountTeamMembers(const CGameStatistics& record, int32_t team);
