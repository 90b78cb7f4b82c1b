/*
 * Works out which research a player still lacks for a type or its next upgrade and writes it as a
 * list. The type's requirements are walked down through their prerequisites into one ordered list,
 * which the formatter then turns into lines coloured by the player's state of each research. The
 * two public Append functions share one helper and differ only in whether it first moves on to the
 * next upgrade. The player comes from the current describe view, so that view must be set before
 * the texts are asked for.
 */
#include "ingame/describe/research_text.h"

#include <algorithm>

#include "game/players/game_player.h"
#include "ingame/describe/describe_view.h"
#include "ingame/describe/type_description.h"
#include "ingame/describe/value_format.h"

namespace research_text {

// Adds r and its missing prerequisites, prerequisites first. The path guards
// against cycles; a research already listed is not listed again.
void Collect(const CGamePlayer& player, ResearchID r, std::vector<ResearchID>& out, std::vector<ResearchID>& path) {
  // A finished research ends the walk here; its own prerequisites are not looked at.
  if (player.IsResearchResearched(r)) return;
  if (std::find(out.begin(), out.end(), r) != out.end()) return;
  // With A needing B and B needing A, the walk from A reaches A again while it is on the path and
  // stops. B is then listed, followed by A.
  if (std::find(path.begin(), path.end(), r) != path.end()) return;
  const CResearchRecord* record = GetResearchRecord(r);
  if (!record) return;
  path.push_back(r);
  for (int32_t i = 0; i < record->GetPrerequisiteCount(); ++i) Collect(player, record->GetPrerequisite(i), out, path);
  path.pop_back();
  // Added after the recursion, which is what puts prerequisites in front of the research that
  // needs them.
  out.push_back(r);
}

// The next later record of the same table whose research list differs.
ParamID NextUpgrade(ParamID id) {
  // An ID holds the table in its upper 16 bits and the record in the lower ones, so from
  // 0x00030005 the search starts at 0x00030006.
  CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
  const CParamRecord* record = GetParamRecord(id);
  if (!table || !record) return 0;
  for (int32_t i = static_cast<int32_t>(ParamRecordIndex(id)) + 1; i < table->GetRecordCount(); ++i) {
    // Each candidate is compared with the starting type, so records that need the same research
    // are passed over.
    if (!HaveSameResearchList(id, (id & 0xFFFF0000u) | static_cast<uint32_t>(i)))
      return (id & 0xFFFF0000u) | static_cast<uint32_t>(i);
  }
  return 0;
}

}  // namespace research_text

void ListMissingResearchForText(const CGamePlayer& player, ParamID id, std::vector<ResearchID>& out) {
  out.clear();
  const CParamRecord* record = id ? GetParamRecord(id) : nullptr;
  if (!record) return;
  // One path serves each requirement, as Collect pops what it pushes and leaves it empty. The
  // shared out list keeps a prerequisite of two requirements from appearing twice.
  std::vector<ResearchID> path;
  for (int32_t i = 0; i < record->GetRequirementCount(); ++i)
    research_text::Collect(player, record->GetRequirement(i), out, path);
}

void FormatRequiredResearchList(const std::vector<ResearchID>& list, CWString& text, bool withTitle, int32_t,
                                ParamID upgradeId) {
  const CGamePlayer* player = CurrentDescribeView().gamePlayer;
  bool first = true;
  for (ResearchID r : list) {
    CWString name;
    // Valid numbers run from 1 to the count minus one; a number outside them gives an empty name
    // instead of a failing lookup.
    const CResearchRecord* record = r >= 1 && r < GetResearchCount() ? GetResearchRecord(r) : nullptr;
    if (record) name = TranslatedText((CString("translate") + (record->GetName() ? record->GetName() : "")).c_str());
    // A research that is disabled, or needs one that is, has no state text:
    // it can never be started, so it never reads as available.
    const int32_t state = player && !player->IsResearchBlocked(r) ? player->GetMappedValue(r) : -1;
    CWString line;
    // The states go in pairs: 0 and 1 available, 2 and 3 ordered, 4 and 5 being researched. Other
    // values, and -1 for a blocked research or no player, show the bare name.
    if (state == 0 || state == 1) line = FormatTranslated("translateRequiredResearchAvailableFormat", name.c_str());
    else if (state == 2 || state == 3) line = FormatTranslated("translateRequiredResearchOrderedFormat", name.c_str());
    else if (state == 4 || state == 5)
      line = FormatTranslated("translateRequiredResearchResearchingFormat", name.c_str());
    else line = name;
    AppendSeparatorIfOpen(text, u"\n");
    // The title is written inside the loop, so an empty list gets neither title nor closing hint
    // and the text stays as it was.
    if (first && withTitle) {
      if (upgradeId == 0) {
        text.Append(TranslatedText("translateRequiredResearchTitle"));
      } else {
        const CWString upgradeName = GetTypeName(upgradeId);
        text.Append(FormatTranslated("translateRequiredResearchNextUpgradeTitle", upgradeName.c_str()));
      }
      text.Append(u"\n");
    }
    first = false;
    text.Append(line);
  }
  if (!list.empty()) {
    text.Append(u"\n");
    text.Append(TranslatedText("translateRequiredResearchRightClickResearchingInfo"));
  }
}

namespace research_text {

bool AppendList(ParamID id, CWString& text, bool withTitle, int32_t unused, bool nextUpgrade) {
  const CGamePlayer* player = CurrentDescribeView().gamePlayer;
  // The player number must lie in 0 to 15; otherwise the text is left untouched and the answer is
  // false.
  if (id == 0 || !player || player->m_nNumber < 0 || player->m_nNumber > 15) return false;
  std::vector<ResearchID> list;
  ParamID upgrade = 0;
  if (nextUpgrade) {
    upgrade = NextUpgrade(id);
    // Without a later upgrade the list stays empty, nothing is written and the result is false,
    // the same answer as for an upgrade that lacks no research.
    if (upgrade) ListMissingResearchForText(*player, upgrade, list);
  } else {
    ListMissingResearchForText(*player, id, list);
  }
  FormatRequiredResearchList(list, text, withTitle, unused, upgrade);
  return !list.empty();
}

}  // namespace research_text

bool AppendRequiredResearchText(ParamID id, CWString& text, bool withTitle, int32_t unused) {
  return research_text::AppendList(id, text, withTitle, unused, false);
}

bool AppendNextUpgradeResearchText(ParamID id, CWString& text, bool withTitle, int32_t unused) {
  return research_text::AppendList(id, text, withTitle, unused, true);
}
