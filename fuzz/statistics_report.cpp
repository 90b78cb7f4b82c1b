// Statistics report templates: the input is the template text, expanded for
// a record of three players (one of them local, two teams).
#include <cstdint>
#include <string>

#include "game/saves/game_statistics.h"
#include "game/saves/statistics_report.h"

namespace {

CGameStatistics Record() {
  CGameStatistics r;
  r.arrSettingValues = {3, 7};
  r.arrPlayers.resize(3);
  const char16_t* names[] = {u"Ann", u"Bob", u"Cy"};
  for (int32_t i = 0; i < 3; ++i) {
    r.arrPlayers[size_t(i)].strName = names[i];
    r.arrPlayers[size_t(i)].nTeam = i == 1 ? 0 : 2 - i;
    r.arrPlayers[size_t(i)].bUserPlayer = i != 1;
    r.arrPlayers[size_t(i)].bVictory = i != 0;
  }
  r.arrPlayers[0].bLocalPlayer = 1;
  r.arrPlayers[1].arrCounters[1] = 4;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CGameStatistics record = Record();
  std::string out;
  ExpandStatisticsTemplateText(record, std::string(reinterpret_cast<const char*>(data), size), &out);
  return 0;
}
