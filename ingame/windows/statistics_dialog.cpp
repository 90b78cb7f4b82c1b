/*
 * Shows the table of player statistics and carries out what follows when it is closed.
 * ShowEndOfGameStatistics hides the interface, starts the music and opens the dialog; on opening,
 * the dialog collects its rows from the active world and builds a name cell and count cells per
 * row, using two model controls of the template for position and style. The close button, Escape
 * and Enter lead to CloseStatistics, which brings the interface back and acts on the flags given
 * at construction. The timer keeps the save-replay button in step with the recording.
 */
#include "ingame/windows/statistics_dialog.h"

#include <algorithm>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/music_select.h"
#include "engine/Misc/language.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/replay.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/windows/ingame_services.h"
#include "platform/input/vkey.h"
#include "ui/frame_style.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/rich_text_escape.h"

namespace statistics_dialog_cpp {

// The order here, in kHeaderKeys and in StatisticsRow::values must agree, since one index k runs
// through them together. The tenth id does not follow on from the ninth, because 1075 belongs to
// the name model.
const int32_t kHeaders[kStatisticsColumns] = {
    STATISTICS_HEADER_FIRST,     STATISTICS_HEADER_FIRST + 1, STATISTICS_HEADER_FIRST + 2, STATISTICS_HEADER_FIRST + 3,
    STATISTICS_HEADER_FIRST + 4, STATISTICS_HEADER_FIRST + 5, STATISTICS_HEADER_FIRST + 6, STATISTICS_HEADER_FIRST + 7,
    STATISTICS_HEADER_FIRST + 8, STATISTICS_HARVEST_HEADER};
const char* const kHeaderKeys[kStatisticsColumns] = {
    "translateStatisticCreatedBuildings", "translateStatisticCreatedUnits",   "translateStatisticCreatedInfantry",
    "translateStatisticLostBuildings",    "translateStatisticLostUnits",      "translateStatisticLostInfantry",
    "translateStatisticKilledBuildings",  "translateStatisticKilledUnits",    "translateStatisticKilledInfantry",
    "translateStatisticHarvestedResources"};

int32_t LineHeight(const CFrameStyle* style) {
  // Without a font a height of 16 is assumed, and the lower bound of 1 keeps the row arithmetic
  // from working with zero or negative heights.
  const CInterfaceFont* font = GetTextStyle(style, 0);
  return font ? std::max(1, font->CellHeight()) : 16;
}

StatisticsRow RowOf(const CPlayer* p, int32_t slot) {
  StatisticsRow row;
  const int32_t* s = p->m_arrStatistics;
  for (int32_t k = 0; k < 6; ++k) row.values[k] = s[k];
  const int32_t killed[3] = {PLAYER_STAT_DESTROYED_BUILDINGS, PLAYER_STAT_DESTROYED_UNITS,
                             PLAYER_STAT_DESTROYED_INFANTRY};
  // Kills are stored per victim slot, and the player's own slot is left out. For slot 3 with 2
  // units destroyed of slot 1, 5 of slot 3 and 4 of slot 7, the column shows 6.
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t other = 0; other < 16; ++other)
      if (other != slot) row.values[6 + k] += s[killed[k] + other];
  row.values[9] = s[PLAYER_STAT_HARVESTED] + s[PLAYER_STAT_HARVESTED + 1] + s[PLAYER_STAT_HARVESTED + 2];
  // A player without a game player keeps an empty name and colour 0. The name is escaped here
  // because it later becomes part of marked-up text.
  if (const CGamePlayer* g = p->GetGamePlayer()) {
    row.name = EscapeRichText(GetShownPlayerName(g));
    row.colour = g->m_nTeam;
  }
  row.slot = slot;
  return row;
}

}  // namespace statistics_dialog_cpp

std::vector<StatisticsRow> BuildStatisticsRows(const CWorld* world, int32_t localSlot) {
  std::vector<StatisticsRow> rows;
  if (!world) return rows;
  // Slots 0 and 14 hold the level's neutral players, unless the local
  // player plays there (the benchmark's game uses slot 0).
  for (int32_t slot = 0; slot < 16; ++slot) {
    if ((slot == 0 || slot == 14) && slot != localSlot) continue;
    const CPlayer* p = world->m_arrPlayers[slot];
    if (!p || !(p->m_dwFlags & PLAYER_TAKES_PART) || (p->m_dwFlags & PLAYER_EXCLUDED)) continue;
    StatisticsRow row = statistics_dialog_cpp::RowOf(p, slot);
    // The other rows stay in slot order: slots 1, 3 and 5 with the local player in 3 come out as
    // 3, 1, 5.
    if (slot == localSlot) rows.insert(rows.begin(), std::move(row));
    else rows.push_back(std::move(row));
  }
  return rows;
}

CWString ShortenStatisticsName(const CWString& name, int32_t width, CInterfaceFont* font,
                               const std::function<CWString(const CWString&)>& shown) {
  auto measure = [&](const CWString& text) {
    return MeasureRichText(shown(text), TEXT_MARKUP | TEXT_NO_MNEMONIC, font, 0, nullptr, nullptr);
  };
  // The width is that of the finished cell text, so whatever the shown callback adds to the name
  // counts as well.
  if (!font || measure(name) <= width) return name;
  const CWString dots(u"...");
  std::u16string cut(name.c_str(), size_t(name.GetLength()));
  // Cuts one character at a time and then the spaces left at the end, so "Ann Lee" goes through
  // "Ann Le..." and "Ann L..." to "Ann...", not "Ann ...".
  while (!cut.empty()) {
    // An escaped '<' and a surrogate pair go as one character.
    if (cut.size() >= 3 && cut.compare(cut.size() - 3, 3, u"<<>") == 0) cut.resize(cut.size() - 3);
    else if (cut.size() >= 2 && cut.back() >= 0xDC00 && cut.back() <= 0xDFFF) cut.resize(cut.size() - 2);
    else cut.pop_back();
    while (!cut.empty() && cut.back() == u' ') cut.pop_back();
    const CWString candidate = CWString(cut.c_str()) + dots;
    if (measure(candidate) <= width) return candidate;
  }
  // Reached when not even the dots fit, or when the name was empty yet its cell text was too wide;
  // the result may then exceed the width.
  return dots;
}

int32_t StatisticsRowGap(int32_t lineHeight, int32_t rows, int32_t firstTop, int32_t closeTop) {
  if (rows <= 1) return lineHeight;
  // One line height is kept free besides the rows. With a line height of 20, 5 rows, a first top
  // of 100 and the button at 260, 40 pixels are spare and the 4 gaps get 10 each. When nothing is
  // spare the gap is 0 and the rows touch.
  int32_t spare = closeTop - (lineHeight + firstTop + rows * lineHeight);
  if (spare < 1) spare = 0;
  return std::min(lineHeight, spare / (rows - 1));
}

CStatisticsDialog* ShowEndOfGameStatistics(int32_t end, int32_t notify, int32_t victory, int32_t defeat) {
  const IngameServices& s = GetIngameServices();
  s.showInterface(0);
  int32_t music = 0;
  const CPlayer* local = CGame::GetLocalPlayer();
  const CGamePlayer* game = local ? local->GetGamePlayer() : nullptr;
  if (game) {
    PlayEndMusic(game->m_nRace, victory ? 1 : 0);
    // Passed to the dialog so that on closing it stops the music only if it was started here.
    music = 1;
  }
  // The bookkeeping is skipped in one case: the local player is an observer and the game ended in
  // neither victory nor defeat.
  if (victory || defeat || !game || !game->m_bObserver) CGameReplay::EndOfGameBookkeeping();
  return static_cast<CStatisticsDialog*>(OpenDialog(new CStatisticsDialog(end, notify, music, victory, defeat),
                                                    kStatisticsTemplate, 0, 1, 0, nullptr));
}

int32_t CStatisticsDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Closing can drop the last other reference to the dialog, so this one keeps it alive until the
  // handler returns.
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_COMMAND:
      if (int32_t(wParam) == STATISTICS_CLOSE) {
        CloseStatistics();
        return 1;
      }
      if (int32_t(wParam) == STATISTICS_SAVE_REPLAY) GetIngameServices().openSaveLoad(1);
      break;
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED:
      if (m_music) StopMusic(0);
      for (UiRef<CTextLabel>& label : m_tooltips)
        if (label && label->IsOpen()) label->CloseElement();
      m_tooltips.clear();
      break;
    case WMSG_KEYUP:
      // The key code is taken from the low byte of lParam, not from wParam.
      if ((lParam & 0xFF) == VKEY_ESCAPE || (lParam & 0xFF) == VKEY_RETURN) {
        CloseStatistics();
        return 1;
      }
      break;
    case WMSG_TIMER: UpdateSaveReplayButton(); break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CStatisticsDialog::UpdateSaveReplayButton() {
  CInterfaceControl* button = GetControl(STATISTICS_SAVE_REPLAY);
  // This can hide the button but never shows it again; OnOpen makes the decision to show it.
  if (!button || !button->IsVisible()) return;
  if (!(CGame::m_bReplayRecording && CGameReplay::IsRecordingUnnamed())) button->Show(0);
}

void CStatisticsDialog::OnOpen() {
  using namespace statistics_dialog_cpp;
  if (CInterfaceControl* title = GetControl(STATISTICS_TITLE)) {
    if (m_victory || m_defeat) {
      CWString text;
      Translate(text, m_victory ? "translateVictoryMessage" : "translateDefeatMessage");
      title->SetText(text);
    }
  }
  CInterfaceControl* nameModel = GetControl(STATISTICS_NAME_MODEL);
  CInterfaceControl* countModel = GetControl(STATISTICS_COUNT_MODEL);
  CInterfaceControl* close = GetControl(STATISTICS_CLOSE);
  if (!nameModel || !countModel || !close) return;
  // Rectangles and styles must be read before the two models are removed below. If a model or the
  // close button is missing, the function has already returned and the dialog has no rows.
  const RECT nameRect = nameModel->GetRect();
  const CFrameStyle* nameStyle = nameModel->GetFrameStyle();
  const CFrameStyle* countStyle = countModel->GetFrameStyle();
  const int32_t closeTop = close->GetRect().top;
  RemoveControl(this, STATISTICS_NAME_MODEL);
  RemoveControl(this, STATISTICS_COUNT_MODEL);

  if (!GetIngameServices().toolTipsDisabled()) {
    for (int32_t k = 0; k < kStatisticsColumns; ++k) {
      CInterfaceControl* header = GetControl(kHeaders[k]);
      const CWString text = TranslatedOrEmpty(kHeaderKeys[k]);
      if (!header) continue;
      header->SetState(CSTATE_STATIC_MOUSE, 1);
      if (text.IsEmpty()) continue;
      auto label = UiRef<CTextLabel>::Adopt(new CTextLabel);
      if (label->Create(text, header, nullptr, 0x800000)) m_tooltips.push_back(label);
    }
  }

  const CWorld* world = CGame::m_pActiveWorld;
  const CPlayer* local = CGame::GetLocalPlayer();
  // Stays -1 when the local player is not in the active world; then no row is moved to the front
  // and slots 0 and 14 are left out.
  int32_t localSlot = -1;
  if (world && local)
    for (int32_t slot = 0; slot < 16; ++slot)
      if (world->m_arrPlayers[slot] == local) localSlot = slot;
  m_rows = BuildStatisticsRows(world, localSlot);

  CInterfaceFont* nameFont = const_cast<CInterfaceFont*>(GetTextStyle(nameStyle, 0));
  const int32_t L = LineHeight(nameStyle);
  const int32_t countL = LineHeight(countStyle);
  const int32_t rows = int32_t(m_rows.size());
  const int32_t gap = StatisticsRowGap(L, rows, nameRect.top, closeTop);
  for (int32_t r = 0; r < rows; ++r) {
    const StatisticsRow& row = m_rows[size_t(r)];
    const int32_t y = nameRect.top + r * (L + gap);
    auto shown = [&](const CWString& n) {
      return ColourizeText(FormatTranslated("translateStatisticNameFormat", n.c_str()), row.colour);
    };
    // The same function measures the name and builds the final text, so the shortened name is sure
    // to be judged as it is drawn.
    const CWString name = shown(ShortenStatisticsName(row.name, nameRect.right - nameRect.left, nameFont, shown));
    MakeControl<CStaticControl>([&](CStaticControl* c) {
      if (!c->Create(StaticStateFromStyle(0x9080000C) | CSTATE_STATIC_NOWRAP,
                     RECT{nameRect.left, y, nameRect.right, y + L}, nameStyle, this, -1, PLACE_POPUP))
        return 0;
      c->SetText(name);
      return 1;
    });
    for (int32_t k = 0; k < kStatisticsColumns; ++k) {
      CInterfaceControl* header = GetControl(kHeaders[k]);
      if (!header) continue;
      const RECT h = header->GetRect();
      // Centres the count on the name's line: heights of 20 and 16 put it 2 pixels lower.
      const int32_t top = y + (L - countL) / 2;
      const CWString count =
          ColourizeText(FormatTranslated("translateStatisticCountFormat", row.values[k]), row.colour);
      MakeControl<CStaticControl>([&](CStaticControl* c) {
        // The cell is three times as wide as its header and shares its centre, which leaves room
        // for long numbers. A header from 100 to 140 gives a cell from 60 to 180.
        const RECT cell{2 * h.left - h.right, top, 2 * h.right - h.left, top + countL};
        if (!c->Create(StaticStateFromStyle(0x90800001), cell, countStyle, this, -1, PLACE_POPUP))
          return 0;
        c->SetText(count);
        return 1;
      });
    }
  }
  if (CInterfaceControl* save = GetControl(STATISTICS_SAVE_REPLAY))
    save->Show(CGame::m_bReplayRecording && CGameReplay::IsRecordingUnnamed() ? 1 : 0);
}

void CStatisticsDialog::CloseStatistics() {
  // The flags are read after Close, so the dialog must outlive that call.
  UiRef<CInterfaceWindow> keep(this);
  Close();
  const IngameServices& s = GetIngameServices();
  s.showInterface(1);
  if (m_end) s.showQuestionMessage(CWString(), 0, 0, 0);
  if (m_notify) {
    // Tells the game through an ordinary command that the local player has closed the dialog; the
    // creation reference is given back once the command is issued.
    auto* command = new CCommand(eCommandPlayerScriptC);
    command->m_nValues[0] = uint16_t(CGame::m_nLocalPlayer);
    s.issueCommand(command);
    command->Release();
  }
}
