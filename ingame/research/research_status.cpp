/*
 * Works out where a research stands for a player and words it for the hints. GetResearchStatus
 * fills a ResearchStatus whose numbers can be handed to FormatResearchTexts, which words the state
 * it is given without working it out again. Unless a research is under way, its time and price
 * come from the record, scaled by the player's percentages.
 */
#include "ingame/research/research_status.h"

#include <string>

#include "engine/Misc/language.h"
#include "game/buildings/building.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"

namespace research_status_cpp {

// Indexed by state, so the order must follow the RES_ values 0 to 6.
const char* const kStateKeys[7] = {
    "translateResStateNotAvailableForResearch", "translateResStateAvailableForResearch",
    "translateResStateOrderedWaiting",          "translateResStateOrderedNotAvailableWaiting",
    "translateResStateResearching",             "translateResStateResearchingPaused",
    "translateResStateResearched"};
// Same order as the record's m_nCost and the remaining amounts.
const char* const kPriceKeys[3] = {"translatePriceCrystal", "translatePriceMetal", "translatePriceWater"};

// Id 0 is refused, and the range is tested before the record is looked up.
bool ValidResearch(ResearchID r) { return r >= 1 && r < GetResearchCount() && GetResearchRecord(r); }

CWString Translated(const char* key) {
  CWString out;
  TranslateKey(out, key);
  return out;
}

CWString TranslatedName(ResearchID r) {
  if (!ValidResearch(r)) return CWString();
  const char* name = GetResearchRecord(r)->GetName();
  return Translated((std::string("translate") + (name ? name : "")).c_str());
}

bool HasMarkup(const CWString& text) { return std::u16string(text.c_str()).find(u"<p") != std::u16string::npos; }

// Appends the status text after "\n", or after "<br>" with its newlines
// turned into "<br>" when the text is marked up.
void AppendStatus(CWString& text, const CWString& status) {
  if (!HasMarkup(text)) {
    text += u"\n";
    text += status;
  } else {
    text += u"<br>";
    text += status.Replace(u"\n", u"<br>");
  }
}

// Applied from left to right: 100 and 50 percent of 25 give 12.5, returned as 12.
int32_t Scaled(int32_t percentA, int32_t percentB, int32_t value) {
  // Single-precision products truncated toward zero.
  return int32_t(float(percentA) / 100.0f * float(percentB) / 100.0f * float(value));
}

}  // namespace research_status_cpp

using namespace research_status_cpp;

int32_t ScaledResearchTime(ResearchID research, const CPlayer* player) {
  const CResearchRecord* record = ValidResearch(research) ? GetResearchRecord(research) : nullptr;
  if (!record) return 0;
  // Without a player the record's time counts in full.
  return Scaled(100, player ? player->m_nResearchTimePercent : 100, record->m_nTime);
}

int32_t ScaledResearchCost(ResearchID research, int32_t resource, const CPlayer* player) {
  const CResearchRecord* record = ValidResearch(research) ? GetResearchRecord(research) : nullptr;
  if (!record || resource < 0 || resource > 2) return 0;
  return Scaled(100, player ? player->m_nResearchCostPercent : 100, record->m_nCost[resource]);
}

void GetResearchStatus(ResearchID research, ResearchStatus* status, CPlayer* player) {
  *status = ResearchStatus{};
  status->research = research;
  if (!player) player = CGame::GetLocalPlayer();
  // Set before the early return below, so the total is filled even when the state stays at its
  // default, not available.
  status->total = ScaledResearchTime(research, player);
  CGamePlayer* g = player ? player->GetGamePlayer() : nullptr;
  if (!g) return;
  auto queued = [&]() {
    for (size_t i = 0; i < player->m_arrResearchQueue.size(); ++i)
      if (player->m_arrResearchQueue[i].nResearch == research) return int32_t(i);
    return int32_t(-1);
  };
  if (g->IsResearchResearched(research)) {
    status->state = RES_RESEARCHED;
    return;
  }
  if (g->IsResearchAvailable(research)) {
    // The queue is looked at before the buildings, so a research found in both reads as waiting.
    const int32_t q = queued();
    if (q >= 0) {
      status->queuePosition = q;
      status->state = RES_ORDERED_WAITING;
      return;
    }
    auto* building = dynamic_cast<CBuilding*>(player->FindResearchBuilding(research));
    if (!building) {
      status->state = RES_AVAILABLE;
      return;
    }
    // Stands even if the building lists no matching entry; progress and remaining are then 0 and
    // total keeps the scaled time.
    status->state = RES_RESEARCHING;
    for (const CResearchEntry& e : building->m_arrResearch) {
      if (e.m_Research != research) continue;
      status->progress = e.m_Cost.m_nProgress;
      // The entry's own duration replaces the scaled time, so progress and total belong together.
      status->total = e.m_Cost.m_nDuration;
      // With 200 required and 50 paid, 150 remain.
      for (int32_t k = 0; k < 3; ++k) status->remaining[k] = e.m_Cost.m_nRequired[k] - e.m_Cost.m_nPaid[k];
      if (e.m_nValue) status->state = RES_RESEARCHING_PAUSED;
      break;
    }
    return;
  }
  const int32_t q = queued();
  status->queuePosition = q;
  status->state = q >= 0 ? RES_ORDERED_NOT_AVAILABLE_WAITING : RES_NOT_AVAILABLE;
}

void FormatResearchTexts(ResearchID research, int32_t state, int32_t progress, int32_t total,
                         const int32_t remaining[3], CWString* title, CWString* body, int32_t noDescription,
                         int32_t shortState, CPlayer* player) {
  if (!player) player = CGame::GetLocalPlayer();
  const bool valid = ValidResearch(research);
  const CResearchRecord* record = valid ? GetResearchRecord(research) : nullptr;
  const bool running = state == RES_RESEARCHING || state == RES_RESEARCHING_PAUSED;
  CWString status;
  if (state != RES_RESEARCHED) {
    for (int32_t k = 0; k < 3; ++k) {
      // A research under way shows what is left to pay, another its full scaled price; amounts of
      // zero or less get no line.
      const int32_t amount = running ? remaining[k] : ScaledResearchCost(research, k, player);
      if (amount <= 0) continue;
      status += FormatTranslated(kPriceKeys[k], amount);
      status += u"\n";
    }
    const int32_t ticks = running ? total - progress : ScaledResearchTime(research, player);
    (void)total;
    // The fallback of 30 keeps the division below from dividing by zero.
    const int32_t perSecond = CGame::m_nTicksPerSecond > 0 ? CGame::m_nTicksPerSecond : 30;
    // Whole seconds, rounded down: at 30 ticks a second, 2700 ticks are 90 seconds, shown as 1
    // minute and 30 seconds.
    const int32_t seconds = ticks / perSecond;
    status += seconds < 60 ? FormatTranslated("translateTimeSec", seconds)
                           : FormatTranslated("translateTimeMinSec", seconds / 60, seconds % 60);
    status += u"\n";
  }
  // A state outside the table adds no text instead of reading past its end.
  if (state >= 0 && state <= 6) {
    std::string key = kStateKeys[state];
    if (shortState && running) key += "Short";
    status += Translated(key.c_str());
  }
  CGamePlayer* g = player ? player->GetGamePlayer() : nullptr;
  if ((state == RES_NOT_AVAILABLE || state == RES_ORDERED_NOT_AVAILABLE_WAITING) && record &&
      record->GetPrerequisiteCount() > 1) {
    bool first = true;
    // Starts at 1, so prerequisite 0 is not listed: with three prerequisites, entries 1 and 2 are
    // looked at.
    for (int32_t i = 1; i < record->GetPrerequisiteCount(); ++i) {
      const ResearchID p = record->GetPrerequisite(i);
      // Without a game player nothing counts as researched and each of these is listed.
      if (g && g->IsResearchResearched(p)) continue;
      // The heading waits for the first missing prerequisite, so it does not appear when there is
      // none to list.
      if (first) {
        status += u"\n";
        status += Translated("translateExtraPreviousResearches");
        first = false;
      }
      status += u"\n";
      status += TranslatedName(p);
    }
  }
  CWString name = TranslatedName(research);
  bool hasDescription = false;
  CWString description;
  if (!noDescription && record) {
    const std::string stem = record->GetName() ? record->GetName() : "";
    std::string key = "translateDescription" + stem;
    hasDescription = HasTranslation(key.c_str()) != 0;
    if (hasDescription) description = Translated(key.c_str());
  }
  // With a description the title is name and status joined by "\n", and the formatted text goes to
  // the body. Without one the formatted name and status form the title, and the body is emptied.
  if (hasDescription) {
    description = description.Replace(u"\n", u"<br>");
    *title = name;
    *title += u"\n";
    *title += status;
    *body = FormatTranslated("translateResearchNameDescriptionFormat", name.c_str(), description.c_str());
    // Must follow the formatting, since the line break is chosen by the markup found in the
    // finished text.
    AppendStatus(*body, status);
  } else {
    name = name.Replace(u"\n", u"<br>");
    *title = FormatTranslated("translateResearchNameOnlyFormat", name.c_str());
    AppendStatus(*title, status);
    *body = CWString();
  }
}
