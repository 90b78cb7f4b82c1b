// Statistics reports from a text template (see statistics_report.h).
#include "game/saves/statistics_report.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/Misc/language.h"
#include "game/saves/game_statistics.h"

namespace statistics_report {

// Fills a text template with the statistics of one game. ExpandStatisticsTemplateText cuts the
// template into team headers and footers, a section repeated per player, and the text around it,
// then filters and orders the players. Each piece goes through ExpandStatisticsFields, which asks
// a provider function for the value of every %key% and passes it through MapStatisticsValue. The
// player section uses the player provider, the other pieces the game provider, and a key unknown
// to its provider gives empty text.
std::string Int(int32_t v) { return std::to_string(v); }

std::string Mask(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The last eight bytes are split two and six, giving the usual 36 character form, which fits the
// buffer with its terminator.
std::string Guid(const GUID& g) {
  char text[48];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::string Wide(const CWString& s) { return s.ToNarrow().c_str(); }

// The key's translation when the language table has one, else the text.
std::string TextOrKey(const CWString& text, const CString& key) {
  CWString translated;
  // An empty key, a missing entry or a failed translation all fall through to the stored text.
  if (!key.IsEmpty() && HasTranslation(key.c_str()) && TranslateKey(translated, key.c_str())) return Wide(translated);
  return Wide(text);
}

bool Equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// key = prefix followed by a number first..last; the number or -1.
int32_t Numbered(const std::string& key, const char* prefix, int32_t last) {
  const size_t n = std::strlen(prefix);
  // One or two characters must follow the prefix. This keeps "GameScriptSettingsNames3" from
  // matching the prefix "GameScriptSettings", and a bare "KilledUnits" from counting as a numbered
  // key.
  if (key.size() <= n || key.size() > n + 2 || strncasecmp(key.c_str(), prefix, n) != 0) return -1;
  int32_t v = 0;
  for (size_t i = n; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return -1;
    v = v * 10 + (key[i] - '0');
  }
  // Each number has one spelling: "KilledUnits7" gives 7, "KilledUnits07" gives -1. Zero alone is
  // accepted.
  if (key.size() == n + 2 && key[n] == '0') return -1;
  return v <= last ? v : -1;
}

int32_t CountTeams(const CGameStatistics& r) {
  uint32_t seen = 0;
  // One bit per team number, so repeats count once: teams 2, 2 and 5 set two bits and give 2.
  // Players with team 0 are left out.
  for (const CPlayerStatistics& p : r.arrPlayers)
    if (p.nTeam >= 1 && p.nTeam <= 15) seen |= 1u << p.nTeam;
  return __builtin_popcount(seen);
}

int32_t CountUsers(const CGameStatistics& r) {
  return static_cast<int32_t>(
      std::count_if(r.arrPlayers.begin(), r.arrPlayers.end(), [](const CPlayerStatistics& p) { return p.bUserPlayer; }));
}

// The first position at or after start of '%' or '(' ; npos when none.
size_t KeyEnd(const std::string& t, size_t start) { return t.find_first_of("%(", start); }

// The section between open and close, cut out of tmpl; empty (tmpl
// unchanged) when a tag is missing or the pair is reversed.
std::string CutSection(std::string& tmpl, const char* open, const char* close) {
  // "A<team_header>X</team_header>B" returns "X" and leaves "AB". The tags are matched with their
  // case, and the leading "<" keeps "<team_header>" from being found inside "<notteam_header>".
  const size_t a = tmpl.find(open), b = tmpl.find(close);
  if (a == std::string::npos || b == std::string::npos || b < a) return std::string();
  const size_t from = a + std::strlen(open);
  std::string section = tmpl.substr(from, b - from);
  tmpl.erase(a, b + std::strlen(close) - a);
  return section;
}

}  // namespace statistics_report

using namespace statistics_report;

int32_t FindLocalPlayerEntry(const CGameStatistics& r) {
  for (size_t i = 0; i < r.arrPlayers.size(); ++i)
    if (r.arrPlayers[i].bLocalPlayer) return static_cast<int32_t>(i);
  return -1;
}

int32_t CountTeamMembers(const CGameStatistics& r, int32_t team) {
  return static_cast<int32_t>(std::count_if(r.arrPlayers.begin(), r.arrPlayers.end(),
                                            [team](const CPlayerStatistics& p) { return p.nTeam == team; }));
}

// The map is a list of "value=text" items split by "|"; an item without "=" is the fallback. With
// "1=Yes|0=No|Other", "0" gives "No" and "5" gives "Other". The first matching item wins, wherever
// the fallback stands.
std::string MapStatisticsValue(const std::string& value, const std::string& map) {
  if (map.empty()) return value;
  std::string fallback;
  // Kept apart from the text because a fallback may be empty: "1=Yes|" turns every value but "1"
  // into nothing, whereas "1=Yes" leaves other values unchanged.
  bool hasFallback = false;
  size_t start = 0;
  // The "<=" lets the empty item after a trailing "|" be seen.
  while (start <= map.size()) {
    size_t bar = map.find('|', start);
    if (bar == std::string::npos) bar = map.size();
    const std::string item = map.substr(start, bar - start);
    const size_t eq = item.find('=');
    if (eq == std::string::npos) {
      fallback = item;
      hasFallback = true;
    } else if (strcasecmp(item.substr(0, eq).c_str(), value.c_str()) == 0) {
      return item.substr(eq + 1);
    }
    start = bar + 1;
  }
  return hasFallback ? fallback : value;
}

// Copies plain text and replaces "%key%" or "%key(map)%" in one pass from left to right. The entry
// is handed on to the provider, with -1 meaning no player.
std::string ExpandStatisticsFields(const std::string& t, const CGameStatistics& record, int32_t entry,
                                   StatisticsFieldProvider provider) {
  std::string out;
  out.reserve(t.size() + 1024);
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '%') {
      out += t[i++];
      continue;
    }
    // "%%" stands for a literal percent sign and must be tested before a key is looked for.
    if (i + 1 < t.size() && t[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    const size_t end = KeyEnd(t, i + 1);
    if (end == std::string::npos) {
      ++i;  // an unmatched '%' disappears
      continue;
    }
    const std::string key = t.substr(i + 1, end - i - 1);
    std::string argument;
    size_t close = end;  // the '%' that ends the field
    if (t[end] == '(') {
      int32_t depth = 0;
      size_t p = end;
      // Counts nested parentheses so that a map can hold fields with maps of their own: in
      // "%A(1=%B(0=x)%)%" the depth returns to 0 only at the second ")". Stopping at the first
      // would cut the outer map short.
      for (; p < t.size(); ++p) {
        if (t[p] == '(') ++depth;
        if (t[p] == ')' && --depth == 0) break;
      }
      close = p < t.size() ? t.find('%', p) : std::string::npos;
      // Without a closing part only the "%" is dropped; the key and what follows are then copied
      // as plain text.
      if (close == std::string::npos) {
        ++i;
        continue;
      }
      argument = t.substr(end + 1, p - end - 1);
      // Fields inside the map are expanded first, for the same player and provider, so a mapped
      // text can contain other values.
      if (!argument.empty()) argument = ExpandStatisticsFields(argument, record, entry, provider);
    }
    // The value is appended without another scan, so a "%" in a player's name is not taken for a
    // field.
    const std::string value = MapStatisticsValue(provider(key, record, entry), argument);
    i = close + 1;
    // A field between angle brackets vanishes with them when it is empty.
    if (value.empty() && !out.empty() && out.back() == '<' && i < t.size() && t[i] == '>') {
      out.pop_back();
      ++i;
      continue;
    }
    out += value;
  }
  return out;
}

// Most keys ignore entry; only the CurrentTeam keys use it, which is why team headers and footers
// are expanded with a player of that team.
std::string GetGameStatisticsField(const std::string& key, const CGameStatistics& r, int32_t entry) {
  const int32_t settings = static_cast<int32_t>(r.arrSettingValues.size());
  int32_t n;
  if (Equal(key, "NetworkGame")) return Int(r.bNetworkGame);
  if (Equal(key, "NetworkZNGame")) return Int(r.bOnlineGame);
  if (Equal(key, "GuidGameID")) return Guid(r.gameId);
  if (Equal(key, "GuidLevelFile")) return Guid(r.levelFileId);
  if (Equal(key, "GuidGameScriptFile")) return Guid(r.gameScriptId);
  if (Equal(key, "LevelFile")) return r.strLevelFile.c_str();
  if (Equal(key, "GameScriptFile")) return r.strGameScriptFile.c_str();
  if (Equal(key, "CreateTime")) return r.strCreationTime.c_str();
  if (Equal(key, "GameLength")) return r.strGameLength.c_str();
  if (Equal(key, "LevelName")) return TextOrKey(r.strLevelName, r.strLevelNameKey);
  if (Equal(key, "GameScriptName")) return TextOrKey(r.strGameScriptName, r.strGameScriptNameKey);
  if (Equal(key, "GameScriptSettingsCnt")) return Int(settings);
  // Text and key lists are both tested, since either may be the shorter one. A valid number beyond
  // them gives empty text.
  if ((n = Numbered(key, "GameScriptSettingsCaption", 7)) >= 0)
    return n < static_cast<int32_t>(r.arrSettingCaptions.size()) && n < static_cast<int32_t>(r.arrSettingCaptionKeys.size())
               ? TextOrKey(r.arrSettingCaptions[n], r.arrSettingCaptionKeys[n])
               : std::string();
  if ((n = Numbered(key, "GameScriptSettingsNames", 7)) >= 0)
    return n < static_cast<int32_t>(r.arrSettingNames.size()) && n < static_cast<int32_t>(r.arrSettingNameKeys.size())
               ? TextOrKey(r.arrSettingNames[n], r.arrSettingNameKeys[n])
               : std::string();
  if ((n = Numbered(key, "GameScriptSettings", 7)) >= 0) return n < settings ? Int(r.arrSettingValues[n]) : std::string();
  if (Equal(key, "AllowDynamicConnect")) return Int(r.bDynamicConnect);
  if (Equal(key, "RandomPos")) return Int(r.bRandomPositions);
  if (Equal(key, "CreateTimeSec")) return Int(r.nCreationTime);
  if (Equal(key, "GameLengthSec")) return Int(static_cast<int32_t>(r.nGameLength));
  if (Equal(key, "NumberOfPlayers")) return Int(static_cast<int32_t>(r.arrPlayers.size()));
  if (Equal(key, "NumberOfUserPlayers")) return Int(CountUsers(r));
  if (Equal(key, "NumberOfAIPlayers")) return Int(static_cast<int32_t>(r.arrPlayers.size()) - CountUsers(r));
  if (Equal(key, "NumberOfTeams")) return Int(CountTeams(r));
  if ((n = Numbered(key, "SizeOfTeam", 15)) >= 0) return Int(CountTeamMembers(r, n));
  // Without a player the team counts as 0, so CurrentTeamSize then gives the number of players
  // whose team is 0.
  const bool inside = entry >= 0 && entry < static_cast<int32_t>(r.arrPlayers.size());
  const int32_t team = inside ? r.arrPlayers[static_cast<size_t>(entry)].nTeam : 0;
  if (Equal(key, "CurrentTeamNumber")) return Int(team);
  if (Equal(key, "CurrentTeamSize")) return Int(CountTeamMembers(r, team));
  if (Equal(key, "MaxTeamSize") || Equal(key, "MinTeamSize")) {
    int32_t most = 0, least = 0;
    for (int32_t t = 0; t < 16; ++t) {
      const int32_t c = CountTeamMembers(r, t);
      most = std::max(most, c);
      // A least of 0 means no team found yet, and empty teams are skipped. Sizes 3 and 1 give 3
      // and 1; with no players both stay 0. Team 0 takes part like the others.
      if (c > 0 && (least == 0 || c < least)) least = c;
    }
    return Int(Equal(key, "MaxTeamSize") ? most : least);
  }
  return std::string();
}

std::string GetPlayerStatisticsField(const std::string& key, const CGameStatistics& r, int32_t entry) {
  if (entry < 0 || entry >= static_cast<int32_t>(r.arrPlayers.size())) return std::string();
  const CPlayerStatistics& p = r.arrPlayers[static_cast<size_t>(entry)];
  int32_t n;
  if (Equal(key, "PlayerName")) return TextOrKey(p.strName, p.strNameKey);
  if (Equal(key, "PlayerZNName")) return Wide(p.strOnlineName);
  if (Equal(key, "IPAddress")) return p.strNetworkAddress.c_str();
  if (Equal(key, "PlayerScriptFile")) return p.strScriptFile.c_str();
  if (Equal(key, "GuidPlayerScript")) return Guid(p.scriptId);
  if (Equal(key, "PlayerScriptName")) return TextOrKey(p.strScriptName, p.strScriptNameKey);
  if (Equal(key, "RaceName")) return TextOrKey(p.strRaceName, p.strRaceNameKey);
  if (Equal(key, "AllianceMask")) return Mask(p.dwAllianceMask);
  if (Equal(key, "AllyMask")) return Mask(p.dwAllyMask);
  if (Equal(key, "EnemyMask")) return Mask(p.dwEnemyMask);
  if (Equal(key, "NeutralMask")) return Mask(p.dwNeutralMask);
  // Prefers the online name and falls back to the player's own name or its translation.
  if (Equal(key, "OnePlayerName"))
    return p.strOnlineName.IsEmpty() ? TextOrKey(p.strName, p.strNameKey) : Wide(p.strOnlineName);
  if (Equal(key, "NoVicDefLeft")) return Int(!p.bVictory && !p.bDefeat && !p.bLeftGame);
  if (Equal(key, "NoVicDef")) return Int(!p.bVictory && !p.bDefeat);
  struct Named {
    const char* name;
    int32_t value;
  };
  const Named ints[] = {
      {"UserPlayer", p.bUserPlayer},   {"LocalPlayer", p.bLocalPlayer},
      {"RaceNumber", p.nRace},         {"TeamNumber", p.nTeam},
      {"SlotNumber", p.nSlot},         {"SideColorNumber", p.nSideColour},
      {"Victory", p.bVictory},         {"Defeat", p.bDefeat},
      {"Alive", p.bAlive},             {"Observer", p.bObserver},
      {"LeftGame", p.bLeftGame},       {"CreatedBuildings", p.arrCounters[0]},
      {"CreatedUnits", p.arrCounters[1]}, {"CreatedInfantry", p.arrCounters[2]},
      {"LostBuildings", p.arrCounters[3]}, {"LostUnits", p.arrCounters[4]},
      {"LostInfantry", p.arrCounters[5]}, {"KilledBuildings", p.nKilledBuildings},
      {"KilledUnits", p.nKilledUnits}, {"KilledInfantry", p.nKilledInfantry},
      {"HarvestedResources", p.nHarvested},
  };
  // Whole names are compared here first; the same words with a number behind them, such as
  // "KilledUnits3", fall through to the numbered keys below.
  for (const Named& f : ints)
    if (Equal(key, f.name)) return Int(f.value);
  // The counters lie in one array: 0 to 5 are the created and lost counts above, then three blocks
  // of 16 start at 6, 22 and 38, and three harvest counts start at 54. The limits passed to
  // Numbered keep each index inside its block.
  if ((n = Numbered(key, "KilledBuildings", 15)) >= 0) return Int(p.arrCounters[6 + n]);
  if ((n = Numbered(key, "KilledUnits", 15)) >= 0) return Int(p.arrCounters[22 + n]);
  if ((n = Numbered(key, "KilledInfantry", 15)) >= 0) return Int(p.arrCounters[38 + n]);
  if ((n = Numbered(key, "HarvestedResources", 2)) >= 0) return Int(p.arrCounters[54 + n]);
  return std::string();
}

bool ExpandStatisticsTemplateText(const CGameStatistics& r, const std::string& source, std::string* out) {
  out->clear();
  // A record without a local player gives no report; out is already empty by then.
  if (FindLocalPlayerEntry(r) < 0) return false;
  std::string tmpl = source;
  // The four team sections come out before the template is split, so they may stand anywhere in it
  // without showing up in the text around the players.
  const std::string teamHeader = CutSection(tmpl, "<team_header>", "</team_header>");
  const std::string teamFooter = CutSection(tmpl, "<team_footer>", "</team_footer>");
  const std::string otherHeader = CutSection(tmpl, "<notteam_header>", "</notteam_header>");
  const std::string otherFooter = CutSection(tmpl, "<notteam_footer>", "</notteam_footer>");
  const size_t open = tmpl.find("<player>"), close = tmpl.find("</player>");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string prefix = tmpl.substr(0, open);
  // 8 and 9 are the lengths of "<player>" and "</player>".
  const std::string section = tmpl.substr(open + 8, close - open - 8);
  const std::string suffix = tmpl.substr(close + 9);

  // The switches are found by plain search in exactly this spelling. They stay in the template but
  // leave no text, since neither provider knows them as keys.
  const bool noAI = tmpl.find("%NoAIStatistics%") != std::string::npos;
  const size_t teamAt = tmpl.find("%SortByTeams%"), victoryAt = tmpl.find("%SortByVictory%"),
               userAt = tmpl.find("%SortByUserPlayers%");
  auto eligible = [&](const CPlayerStatistics& p) { return !noAI || p.bUserPlayer; };
  // Sorting by team is turned on only if at least one listed player has a team.
  bool anyTeam = false;
  for (const CPlayerStatistics& p : r.arrPlayers) anyTeam |= eligible(p) && p.nTeam > 0;
  struct Flag {
    size_t at;
    int32_t shift = 0;
    bool on;
  } team{teamAt, 0, teamAt != std::string::npos && anyTeam}, victory{victoryAt, 0, victoryAt != std::string::npos},
      user{userAt, 0, userAt != std::string::npos};
  std::vector<Flag*> active;
  for (Flag* f : {&team, &victory, &user})
    if (f->on) active.push_back(f);
  // The switch that stands first in the template becomes the most important sort key.
  std::sort(active.begin(), active.end(), [](const Flag* a, const Flag* b) { return a->at < b->at; });
  // Each active switch gets its own byte of the key: three give shifts 16, 8 and 0 in template
  // order.
  for (size_t i = 0; i < active.size(); ++i) active[i]->shift = 8 * static_cast<int32_t>(active.size() - 1 - i);
  // Lower keys come first: teams in rising order with teamless players last, winners before
  // others, users before the rest. With team, then victory, a winner of team 2 has 512, a loser of
  // team 2 has 767 and a teamless winner 65280. A team number has to fit in its byte.
  auto sortKey = [&](const CPlayerStatistics& p) {
    uint32_t k = 0;
    if (team.on) k |= static_cast<uint32_t>(p.nTeam > 0 ? p.nTeam : 255) << team.shift;
    if (victory.on && !p.bVictory) k |= 255u << victory.shift;
    if (user.on && !p.bUserPlayer) k |= 255u << user.shift;
    return k;
  };
  std::vector<int32_t> list;
  for (size_t i = 0; i < r.arrPlayers.size(); ++i) {
    const CPlayerStatistics& p = r.arrPlayers[i];
    if (!eligible(p)) continue;
    // Inserting before the first larger key keeps players with equal keys in record order. With no
    // switch active, players are simply appended.
    auto at = list.end();
    if (!active.empty())
      at = std::find_if(list.begin(), list.end(),
                        [&](int32_t e) { return sortKey(r.arrPlayers[static_cast<size_t>(e)]) > sortKey(p); });
    list.insert(at, static_cast<int32_t>(i));
  }
  // Headers and footers need the team as the first of at least two sort keys. As the first key it
  // puts team mates next to each other, which the neighbour tests below rely on; sorting by team
  // alone prints none.
  const bool grouping = team.on && active.size() > 1 && team.shift > victory.shift && team.shift > user.shift;

  std::string text = ExpandStatisticsFields(prefix, r, -1, GetGameStatisticsField);
  for (size_t i = 0; i < list.size(); ++i) {
    const int32_t e = list[i];
    const int32_t t = r.arrPlayers[static_cast<size_t>(e)].nTeam;
    // A header opens each run of equal team numbers, a footer closes it. Teams 1, 1, 0 give a team
    // header, two players, a team footer, then the header, player and footer for players without a
    // team.
    if (grouping && (i == 0 || r.arrPlayers[static_cast<size_t>(list[i - 1])].nTeam != t))
      text += ExpandStatisticsFields(t < 1 ? otherHeader : teamHeader, r, e, GetGameStatisticsField);
    text += ExpandStatisticsFields(section, r, e, GetPlayerStatisticsField);
    if (grouping && (i + 1 == list.size() || r.arrPlayers[static_cast<size_t>(list[i + 1])].nTeam != t))
      text += ExpandStatisticsFields(t > 0 ? teamFooter : otherFooter, r, e, GetGameStatisticsField);
  }
  text += ExpandStatisticsFields(suffix, r, -1, GetGameStatisticsField);
  *out = text;
  return true;
}

// Returns 1 only when every byte was accepted by the stream, which stays open for the caller.
// Nothing is written when the template cannot be expanded.
int32_t ExpandStatisticsTemplate(const CGameStatistics& record, const std::string& tmpl, FILE* file) {
  std::string text;
  if (!file || !ExpandStatisticsTemplateText(record, tmpl, &text)) return 0;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 1 : 0;
}
