/*
 * Lists the agents on offer in a fixed set of rows and turns a click on a row's button into an
 * order. The services fill m_offers when the dialog opens; on timer messages OnUpdate collects
 * again into m_scratch and redraws only after a change. Wheel, drag and scroll bar all end in
 * ShowOffers, which sets m_first, the offer in the top row. Button clicks add m_first to the row,
 * so it must match what is on screen.
 */
#include "ingame/windows/corruption_dialog.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/language.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "ingame/describe/type_description.h"
#include "platform/input/vkey.h"
#include "ui/interface_settings.h"
#include "ui/rich_text_escape.h"
#include "ui/scroll_bar.h"

namespace corruption_dialog_cpp {

const char* const kPriceKeys[3] = {"translatePriceCrystal", "translatePriceMetal", "translatePriceWater"};

// The coloured name of the game player whose player in the active world
// has that number; empty when none.
CWString OwnerName(int32_t owner) {
  // Player numbers are compared within the active world only, so without a world slot there is no
  // name.
  const int32_t world = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  if (owner < 0 || world < 0) return CWString();
  for (CSessionGamePlayer* s : CGame::m_arrGamePlayers) {
    CPlayer* p = s ? s->GetPlayerInWorld(world) : nullptr;
    CGamePlayer* g = p ? p->GetGamePlayer() : nullptr;
    if (!g || g->m_nNumber != owner) continue;
    // The name is escaped before the colour is added, so markup typed in a name shows as text
    // while the colour markup still works.
    return ColourizeText(EscapeRichText(GetShownPlayerName(g)), g->m_nTeam);
  }
  return CWString();
}

}  // namespace corruption_dialog_cpp

CCorruptionDialog* OpenCorruptionDialog() {
  return static_cast<CCorruptionDialog*>(OpenDialog(new CCorruptionDialog, kCorruptionTemplate, 0, 1, 0, nullptr));
}

int32_t CCorruptionDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == CORRUPT_CLOSE) {
        Close();
        return 1;
      }
      // Turns the row into an offer index: with m_first 3, the button 2422 is row 2 and means
      // offer 5. Corrupt checks the range.
      if (id >= CORRUPT_BUTTON_FIRST && id < CORRUPT_BUTTON_FIRST + kCorruptionRows)
        Corrupt(m_first + id - CORRUPT_BUTTON_FIRST);
      break;
    }
    case WMSG_OPEN:
      m_pause.Opened();
      // Noting the tick here keeps the first timer message from collecting the same offers again
      // within this tick.
      m_lastTick = CGame::m_nTick;
      GetIngameServices().collectCorruptionOffers(&m_offers);
      ShowOffers(0);
      break;
    case WMSG_CLOSED: m_pause.Closed(); break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == VKEY_ESCAPE) {
        Close();
        return 1;
      }
      break;
    case WMSG_TIMER: OnUpdate(); break;
    case WMSG_SCROLL_TRACKING:
    case WMSG_SCROLL_FINAL:
      if (auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(CORRUPT_SCROLL))) ShowOffers(bar->GetPos());
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

void CCorruptionDialog::Corrupt(int32_t index) {
  if (index < 0 || index >= int32_t(m_offers.size())) return;
  auto* command = new CCommand(eCommandPlayerAgentOffer);
  if (!command) return;
  // The order names the agent by type, not by row, so later changes of the list do not affect it.
  // The list itself is left alone here; OnUpdate brings in a new status.
  command->m_ParamIDs[0] = ParamID(m_offers[size_t(index)].agentType);
  GetIngameServices().issueCommand(command);
  command->Release();
}

void CCorruptionDialog::OnUpdate() {
  // Offers are collected at most once per game tick, however often the timer fires.
  if (CGame::m_nTick == m_lastTick) return;
  m_lastTick = CGame::m_nTick;
  GetIngameServices().collectCorruptionOffers(&m_scratch);
  if (m_scratch == m_offers) return;
  m_offers = m_scratch;
  // Keeps the scroll position where possible. If 10 offers shrink to 8 while m_first is 3, it
  // becomes 1; with fewer offers than rows the inner result is negative and becomes 0.
  ShowOffers(std::max(0, std::min(m_first, int32_t(m_offers.size()) - kCorruptionRows)));
}

void CCorruptionDialog::ShowOffers(int32_t first) {
  m_first = first;
  const int32_t count = int32_t(m_offers.size());
  // Shared by both row loops: the first fills rows while offers last, the second hides the rest.
  int32_t r = 0;
  const auto set = [this](int32_t id, const CWString& text, int32_t show) {
    if (CInterfaceControl* c = GetControl(id)) {
      if (show) c->SetText(text);
      c->Show(show);
    }
  };
  for (; r < kCorruptionRows && first + r < count; ++r) {
    const CorruptionOffer& o = m_offers[size_t(first + r)];
    set(CORRUPT_AGENT_FIRST + r, GetTypeName(ParamID(o.agentType)), 1);
    set(CORRUPT_OWNER_FIRST + r, corruption_dialog_cpp::OwnerName(o.owner), 1);
    // Status 0 and 1 show price and chance, but only 0 gets a button. Any other status puts its
    // text in the price column and hides the chance.
    if (o.status == 0 || o.status == 1) {
      const int32_t kind = std::clamp(o.priceKind, 0, 2);
      set(CORRUPT_PRICE_FIRST + r, FormatTranslated(corruption_dialog_cpp::kPriceKeys[kind], o.price), 1);
      set(CORRUPT_CHANCE_FIRST + r, FormatTranslated("translateCorruptProbabilityFormat", o.probability), 1);
    } else {
      CWString status;
      Translate(status, o.status == 3 ? "translateCorruptStatusCorrupting" : "translateCorruptStatusCorrupted");
      set(CORRUPT_PRICE_FIRST + r, status, 1);
      set(CORRUPT_CHANCE_FIRST + r, CWString(), 0);
    }
    if (CInterfaceControl* b = GetControl(CORRUPT_BUTTON_FIRST + r)) b->Show(o.status == 0);
  }
  for (; r < kCorruptionRows; ++r)
    for (int32_t id : {CORRUPT_AGENT_FIRST, CORRUPT_OWNER_FIRST, CORRUPT_PRICE_FIRST, CORRUPT_CHANCE_FIRST,
                       CORRUPT_BUTTON_FIRST})
      if (CInterfaceControl* c = GetControl(id + r)) c->Show(0);
  if (auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(CORRUPT_SCROLL))) {
    // The bar appears from 8 offers on. Its range is the highest first row: 10 offers give 0 to 3.
    if (count < kCorruptionRows + 1) {
      bar->Show(0);
    } else {
      bar->Show(1);
      bar->SetRange(0, count - kCorruptionRows, 1, 0);
      bar->SetPos(m_first, 1);
    }
  }
}

RECT CCorruptionDialog::ListArea() {
  CInterfaceControl* a = GetControl(CORRUPT_AGENT_FIRST);
  CInterfaceControl* b = GetControl(CORRUPT_BUTTON_FIRST + kCorruptionRows - 1);
  // An empty rectangle contains no point, so the wheel then goes to the base class.
  if (!a || !b) return RECT{0, 0, 0, 0};
  return RECT{a->GetRect().left, a->GetRect().top, b->GetRect().right, b->GetRect().bottom};
}

void CCorruptionDialog::Scroll(int32_t step) {
  auto* bar = dynamic_cast<CScrollBarControl*>(GetControl(CORRUPT_SCROLL));
  if (!bar) return;
  const int32_t maximum = std::max(0, int32_t(m_offers.size()) - kCorruptionRows);
  const int32_t pos = std::clamp(bar->GetPos() + step, 0, maximum);
  // At either end of the list nothing moves, so the rows are not rebuilt.
  if (pos == bar->GetPos()) return;
  bar->SetPos(pos, 1);
  ShowOffers(pos);
}

int32_t CCorruptionDialog::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  const RECT a = ListArea();
  CInterfaceControl* bar = GetControl(CORRUPT_SCROLL);
  if (x < a.left || x >= a.right || y < a.top || y >= a.bottom || !bar || !bar->IsVisible())
    return CInterfaceWindow::OnMouseWheel(x, y, delta, mods);
  // One row per wheel message whatever the size of delta; zero or negative moves down the list.
  Scroll(delta < 1 ? 1 : -1);
  return 1;
}

int32_t CCorruptionDialog::OnMouseMove(int32_t x, int32_t y, uint32_t mods) {
  CInterfaceControl* bar = GetControl(CORRUPT_SCROLL);
  const int32_t step = DragScrollStep(x, y, mods, ListArea(), bar && bar->IsVisible(), &m_drag);
  if (step == kDragNotHandled) return CInterfaceWindow::OnMouseMove(x, y, mods);
  // A step of 0 means the drag is handled but has not moved a row yet, so the event is still
  // consumed.
  if (step) Scroll(step);
  return 2;
}
