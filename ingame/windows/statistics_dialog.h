// The statistics dialog: every taking-part player of the active world with
// ten counts (created, lost and killed buildings, units and infantry, and
// resources harvested). At the end of a game closing it ends the game;
// opened by a mission script or after the defeat notice the game goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Misc/cstring.h"
#include "ingame/windows/ingame_dialog.h"
#include "ui/text_element.h"

constexpr int32_t kStatisticsTemplate = 15602;
enum : int32_t {
  STATISTICS_TITLE = 1420,
  STATISTICS_HEADER_FIRST = 1066,  // 1066..1074
  STATISTICS_HARVEST_HEADER = 1076,
  STATISTICS_NAME_MODEL = 1075,
  STATISTICS_COUNT_MODEL = 1077,
  STATISTICS_CLOSE = 1417,
  STATISTICS_SAVE_REPLAY = 1008,
};
constexpr int32_t kStatisticsColumns = 10;

struct StatisticsRow {
  int32_t values[kStatisticsColumns] = {};
  CWString name;
  int32_t colour = 0;
  int32_t slot = -1;
};

class CWorld;

// The rows of a world's taking-part players (slots 1 to 15 but 14; slots 0
// and 14 only when the local player plays there), each by its shown name;
// the local player's row comes first.
std::vector<StatisticsRow> BuildStatisticsRows(const CWorld* world, int32_t localSlot);
// The gap between rows of line height L: L for one row, else what keeps the
// rows above the close button, never more than L.
int32_t StatisticsRowGap(int32_t lineHeight, int32_t rows, int32_t firstTop, int32_t closeTop);
class CInterfaceFont;
// The escaped name, cut at its end and followed by "..." where `shown` of
// it (the marked-up text of its cell) measures wider than `width` in the
// font; the name itself when it fits or there is no font.
CWString ShortenStatisticsName(const CWString& name, int32_t width, CInterfaceFont* font,
                               const std::function<CWString(const CWString&)>& shown);

class CStatisticsDialog : public CIngameDialog {
 public:
  CStatisticsDialog(int32_t end, int32_t notify, int32_t music, int32_t victory, int32_t defeat)
      : m_end(end), m_notify(notify), m_music(music), m_victory(victory), m_defeat(defeat) {}
  int32_t GetWindowKind() override { return DIALOG_KIND_STATISTICS; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void CloseStatistics();
  const std::vector<StatisticsRow>& GetRows() const { return m_rows; }

 private:
  void OnOpen();
  void UpdateSaveReplayButton();

  int32_t m_end, m_notify, m_music, m_victory, m_defeat;
  std::vector<StatisticsRow> m_rows;
  std::vector<UiRef<CTextLabel>> m_tooltips;
};

// Prepares the end of the game (interface hidden, victory or defeat music,
// the end-of-game bookkeeping) and opens the dialog; null when it did not open.
CStatisticsDialog* ShowEndOfGameStatistics(int32_t end, int32_t notify, int32_t victory, int32_t defeat);
