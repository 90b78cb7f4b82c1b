/*
 * Runs three in-game dialogs: the alliance settings with a row per other player, the question
 * whether to accept an alliance, and the choice after a defeat. Clicks do not change relations
 * here; they issue player orders, and the settings dialog polls the local player's relation masks
 * on timer messages and redraws the rows that differ. Its rows are parallel arrays built once at
 * opening, and a row's index is also the offset added to the first control id of a column.
 * Template placeholders lend their styles to real buttons, so those styles are read before the
 * first conversion. Each message handler holds a reference to its dialog, because closing may drop
 * the last other one.
 */
#include "ingame/windows/alliance_dialogs.h"

#include <algorithm>
#include <bit>

#include "engine/Misc/language.h"
#include "game/control/control_shared.h"
#include "game/control/interface_commands.h"
#include "game/units/unit.h"
#include "game/objects/order_types.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "net/net_session.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/main_interface.h"
#include "ui/button.h"
#include "ui/interface_settings.h"
#include "ui/rich_text_escape.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"

namespace alliance_dialogs_cpp {

// The virtual key code of Escape, compared with the low byte of a key message's lParam.
constexpr uint32_t kVkEscape = 27;
// Indexed by resource kind (bit number in m_kinds), not by button column; the two differ when a
// row skips a kind.
const char* const kGiveKeys[3] = {"translateGiveResourceCrystal", "translateGiveResourceMetal",
                                  "translateGiveResourceWater"};

// The game player in a slot with a player in the active world.
CGamePlayer* GamePlayerInSlot(int32_t slot, CPlayer** player = nullptr) {
  const int32_t world = CGame::GetWorldSlot(CGame::m_pActiveWorld);
  // On this early exit *player is not written, so callers set it to null beforehand.
  if (slot < 0 || slot > 15 || world < 0 || !CGame::m_arrGamePlayers[slot]) return nullptr;
  CPlayer* p = CGame::m_arrGamePlayers[slot]->GetPlayerInWorld(world);
  if (player) *player = p;
  return p ? p->GetGamePlayer() : nullptr;
}

CGamePlayer* LocalGamePlayer() {
  CPlayer* p = CGame::GetLocalPlayer();
  return p ? p->GetGamePlayer() : nullptr;
}

int32_t LocalIsObserver() {
  CGamePlayer* p = LocalGamePlayer();
  return p && p->m_bObserver;
}

// Without a local game player the number falls back to the one CGame keeps, so orders still carry
// a sender.
int32_t LocalNumber() {
  CGamePlayer* p = LocalGamePlayer();
  return p ? p->m_nNumber : CGame::m_nLocalPlayer;
}

// A player's shown name in the team's palette colour.
CWString PlayerName(const CGamePlayer* p) {
  // The name is escaped before colouring; the other way round the colour markup would be escaped
  // too and show as text.
  return ColourizeText(EscapeRichText(GetShownPlayerName(p)), p->m_nTeam);
}

int32_t IsNetworkGame() { return CGame::m_nGameState == GAME_STATE_NETWORK_GAME; }

}  // namespace alliance_dialogs_cpp

namespace ad = alliance_dialogs_cpp;

namespace alliance_dialogs_cpp {

// Null counts as neither, which lets HasGiveableSelection pass a unit's crew in without a test of
// its own.
bool IsHeroOrAgent(const CStoreable* o) {
  return o && (IsClassOf(o->GetClassID(), CLASS_HERO) || IsClassOf(o->GetClassID(), CLASS_AGENT));
}

}  // namespace alliance_dialogs_cpp

// Returns 1 at the first selected unit that may be given away; the rest of the selection does not
// matter.
int32_t HasGiveableSelection() {
  using namespace control_shared;
  for (CActive* a : SelectionActives()) {
    // IsUnit has to pass before the cast to CUnit below, so this test stays first.
    if (!Alive(a) || !OnMap(a) || !IsLocalOwned(a) || !IsUnit(a) || ad::IsHeroOrAgent(a)) continue;
    // An ordinary unit with a hero or agent as its crew is refused as well, since giving it would
    // hand over the crew.
    if (ad::IsHeroOrAgent(static_cast<CUnit*>(a)->GetCrew())) continue;
    return 1;
  }
  return 0;
}

// Returns -1 when there is no latency to show. All session reads lie between lock and unlock with
// a single exit; an early return in between would leave the session locked.
int32_t AlliancePlayerPing(int32_t n) {
  NetSessionLock();
  int32_t ping = -1;
  const int slot = NetSession.FindSlotByIff(n, 0);
  // A machine that joined somebody else's session gets a value for the host's slot and -1 for
  // other players; the host gets one for any slot found.
  const bool joined = (NetSession.m_flags & NET_CONNECTED) && !(NetSession.m_flags & NET_HOST);
  if (slot >= 0 && (!joined || NetSession.GetSlotPlayerId(slot) == NetSession.m_hostDpnid))
    ping = int32_t(NetSession.GetPlayerLatency(slot));
  NetSessionUnlock();
  return ping;
}

// Roughly a tenth of the stock, rounded up to a multiple of ten; a stock of 10 or less goes whole.
// For 1234: 1234 / 10 = 123, (123 + 9) / 10 = 13, so 130 is given. For 11 the result is 10.
int32_t AllianceGiftAmount(int32_t stock) {
  if (stock <= 10) return stock;
  const int32_t c = ((stock / 10) + 9) / 10;
  return std::max(10 * c, 10);
}

// Relation of the local player to player n: 0 alliance requested and pending, 1 ally, 2 neutral, 3
// enemy. 3 is also the answer without a local player or for n outside 0..31, a range that keeps
// the shift below valid.
int32_t GetRelationStatus(int32_t n) {
  CGamePlayer* local = ad::LocalGamePlayer();
  if (!local || n < 0 || n > 31) return 3;
  const uint32_t bit = 1u << n;
  // Tested first, so a pending request hides the neutral or enemy state that still holds
  // meanwhile.
  if (local->m_dwSentRequests & bit) return 0;
  if ((local->m_dwAllies | local->m_dwExtraAllies) & bit) return 1;
  if (local->m_dwNeutral & bit) return 2;
  return 3;
}

// ---------------------------------------------------------------------------
// Alliance settings.

CAllianceDialog* OpenAllianceDialog() {
  // The giving controls are touched only under the same network game test, so this template choice
  // and those tests have to stay in step.
  const int32_t id = ad::IsNetworkGame() ? ALLIANCE_NETWORK_TEMPLATE : ALLIANCE_TEMPLATE;
  return static_cast<CAllianceDialog*>(OpenDialog(new CAllianceDialog, id, 0, 1, 0, nullptr));
}

// Closes tooltip labels still held. After WMSG_CLOSED the columns are already empty and the loop
// does nothing.
CAllianceDialog::~CAllianceDialog() {
  for (auto& column : m_tooltips)
    for (auto& l : column)
      if (l && l->IsOpen()) l->CloseElement();
}

// m_giveUnitsRect is a remembered position, not a control, so it has to be shifted by hand;
// PlaceGiveUnitsColumn mixes it with the controls' current rectangles.
int32_t CAllianceDialog::OnMoved(int32_t dx, int32_t dy) {
  m_giveUnitsRect.left += dx;
  m_giveUnitsRect.right += dx;
  m_giveUnitsRect.top += dy;
  m_giveUnitsRect.bottom += dy;
  return CIngameDialog::OnMoved(dx, dy);
}

int32_t CAllianceDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Keeps the object alive until the handler returns, even when Close() releases it.
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      if (id == ALLIANCE_CLOSE) {
        Close();
        return 1;
      }
      for (int32_t r = 0; r < kAllianceRows; ++r) {
        // After the order, RefreshRow puts the buttons back to the stored m_status. The row shows
        // a new relation only when a later timer message finds it in the player's masks.
        if (id == ALLIANCE_ALLY_FIRST + r) RequestAlliance(r), RefreshRow(r);
        else if (id == ALLIANCE_NEUTRAL_FIRST + r) MakeNeutral(r), RefreshRow(r);
        else if (id == ALLIANCE_ENEMY_FIRST + r) MakeEnemy(r), RefreshRow(r);
        else if (id == ALLIANCE_GIVE_UNITS_FIRST + r) GiveSelectedUnits(r);
        // Resource ids step by 20 per column and by 1 per row: column 2, row 3 is
        // ALLIANCE_RESOURCE_FIRST + 43.
        for (int32_t j = 0; j < 3; ++j)
          if (id == ALLIANCE_RESOURCE_FIRST + 20 * j + r) GiveResource(r, j);
      }
      return 1;
    }
    case WMSG_OPEN: OnOpen(); break;
    case WMSG_CLOSED:
      for (auto& column : m_tooltips) {
        for (auto& l : column)
          if (l && l->IsOpen()) l->CloseElement();
        column.clear();
      }
      m_pause.Closed();
      break;
    case WMSG_KEYDOWN:
      // The shortcut is ignored while a capture is active, so the key press is left to whatever
      // holds it.
      if (!s.isCaptureActive() && s.isShortcutKey(eShortcutAllianceConfig, uint32_t(lParam))) {
        Close();
        return 0;
      }
      break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == intptr_t(ad::kVkEscape)) {
        Close();
        return 0;
      }
      break;
    case WMSG_TIMER: RefreshState(); break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// Replaces the control `id` by a push button with the same id, place, caption and visibility.
// Pointers to the old control are dead afterwards, so callers fetch the control again.
void CAllianceDialog::ConvertToButton(int32_t id, const CFrameStyle* style) {
  CInterfaceControl* old = GetControl(id);
  if (!old) return;
  const bool converted = std::find(m_converted.begin(), m_converted.end(), id) != m_converted.end();
  // RefreshRow calls this on every refresh; a button that already has the wanted style is kept
  // instead of being destroyed and rebuilt.
  if (converted && old->GetFrameStyle() == style) return;
  // Everything needed from the old control is read before Destroy.
  const RECT r = old->GetRect();
  const int32_t visible = old->IsVisible();
  // Without picture styles in the scheme the placeholder's caption names
  // the button.
  const CWString caption = old->GetCaption();
  old->Destroy();
  auto* b = MakeControl<CButtonControl>(
      [&](CButtonControl* c) { return c->CreateSimple(caption, 0x90000000, r, this, id, style); });
  if (b && !visible) b->Show(0);
  // Recorded once per id. Until then a control is replaced even if its style already matches,
  // since it is still a placeholder.
  if (!converted) m_converted.push_back(id);
}

void CAllianceDialog::OnOpen() {
  m_pause.Opened();
  // A placeholder in the plain text style becomes a push button.
  const auto styleOf = [this](int32_t id) {
    CInterfaceControl* c = GetControl(id);
    const CFrameStyle* style = c ? c->GetFrameStyle() : nullptr;
    return style == ::GetFrameStyle(2) ? ::GetFrameStyle(3) : style;
  };
  // Row 0 supplies the styles for all rows. They must be taken before any ConvertToButton call,
  // which replaces these placeholders.
  m_allyStyle = styleOf(ALLIANCE_ALLY_FIRST);
  m_allyLockedStyle = styleOf(ALLIANCE_ALLY_LOCKED_STYLE);
  m_neutralStyle = styleOf(ALLIANCE_NEUTRAL_FIRST);
  m_enemyStyle = styleOf(ALLIANCE_ENEMY_FIRST);
  if (ad::IsNetworkGame()) {
    // In the untouched template column j carries the picture of resource kind j; later the columns
    // are packed per row and this no longer holds.
    for (int32_t j = 0; j < 3; ++j) m_resourceStyles[j] = styleOf(ALLIANCE_RESOURCE_FIRST + 20 * j);
    m_giveUnitsStyle = styleOf(ALLIANCE_GIVE_UNITS_FIRST);
    // The original place of the column, right for three resource buttons; PlaceGiveUnitsColumn
    // works out the other places from it.
    if (CInterfaceControl* c = GetControl(ALLIANCE_GIVE_UNITS_FIRST)) m_giveUnitsRect = c->GetRect();
  }
  BuildRows();
  // The greatest number of resource buttons visible in a row; -1 means no row took part and the
  // give-units column stays where it is.
  int32_t largest = -1;
  const IngameServices& s = GetIngameServices();
  for (int32_t d = 0; d < GetRowCount(); ++d) {
    CPlayer* player = nullptr;
    // The stored player number is used as a slot index here, so number and slot must agree.
    CGamePlayer* p = ad::GamePlayerInSlot(m_players[size_t(d)], &player);
    if (!p) continue;
    if (CInterfaceControl* c = GetControl(ALLIANCE_NAME_FIRST + d)) {
      c->SetText(ad::PlayerName(p));
      c->Show(1);
    }
    if (CInterfaceControl* c = GetControl(ALLIANCE_RACE_FIRST + d)) {
      CWString race;
      if (p->m_bObserver) Translate(race, "translatePlayerTypeObserver");
      else race = GetRaceName(p->m_nRace);
      c->SetText(race);
      c->Show(1);
    }
    if (CInterfaceControl* c = GetControl(ALLIANCE_PING_FIRST + d)) c->Show(1);
    // When either side is an observer the row stays at name, race and ping, without relation or
    // giving buttons.
    if (ad::LocalIsObserver() || p->m_bObserver) continue;
    RefreshRow(d);
    for (int32_t id : {ALLIANCE_ALLY_FIRST + d, ALLIANCE_NEUTRAL_FIRST + d, ALLIANCE_ENEMY_FIRST + d})
      if (CInterfaceControl* c = GetControl(id)) c->Show(1);
    if (!ad::IsNetworkGame()) continue;
    // Packs the shared kinds into the leftmost columns. With mask 5 (kinds 0 and 2), kind 0 takes
    // column 0 and kind 2 takes column 1 with the style of kind 2.
    int32_t next = 0;
    for (int32_t k = 0; k < 3; ++k)
      if (m_kinds[size_t(d)] & (1 << k)) ConvertToButton(ALLIANCE_RESOURCE_FIRST + 20 * next++ + d, m_resourceStyles[k]);
    largest = std::max(largest, ShowResourceButtons(d, m_status[size_t(d)] == 1));
    ConvertToButton(ALLIANCE_GIVE_UNITS_FIRST + d, m_giveUnitsStyle);
    if (CInterfaceControl* c = GetControl(ALLIANCE_GIVE_UNITS_FIRST + d))
      c->Show(m_status[size_t(d)] == 1 && s.hasGiveableSelection());
  }
  if (largest >= 0 && ad::IsNetworkGame()) PlaceGiveUnitsColumn(largest);
  RefreshTooltips();
  RefreshPings();
  RefreshState();
}

// Fills the five parallel arrays; each accepted player appends one entry to every one of them, so
// a new `continue` must come before the first push_back.
void CAllianceDialog::BuildRows() {
  m_players.clear(), m_locked.clear(), m_status.clear(), m_allyLocked.clear(), m_kinds.clear();
  CGamePlayer* local = ad::LocalGamePlayer();
  const int32_t localRace = local ? local->m_nRace : CGame::m_nLocalRace;
  // Starts at slot 1 and stops when the template's rows are used up; further players are not
  // listed.
  for (int32_t slot = 1; slot < 16 && int32_t(m_players.size()) < kAllianceRows; ++slot) {
    CPlayer* player = nullptr;
    CGamePlayer* p = ad::GamePlayerInSlot(slot, &player);
    if (!p || !player) continue;
    const int32_t n = p->m_nNumber;
    if (n == ad::LocalNumber()) continue;
    if (!(player->m_dwFlags & PLAYER_IN_GAME) && !p->m_bObserver) continue;
    if (CGame::m_nGameState != GAME_STATE_CAMPAIGN && n >= 9) continue;
    // Observers are listed only in a network game, where they hold a slot.
    if (p->m_bObserver && !ad::IsNetworkGame()) continue;
    m_players.push_back(n);
    m_locked.push_back(p->m_bObserver);
    m_status.push_back(GetRelationStatus(n));
    // Holds the player's bit itself, not 1, so it may only be tested for zero or compared with
    // another such value.
    m_allyLocked.push_back(local ? int32_t(local->m_dwAskedMarks & (1u << n)) : 0);
    // The no-resources flag on either race rules out giving resources. Otherwise a kind must be in
    // both races' masks: 3 and 6 share 2, which leaves kind 1 alone.
    const int32_t noTrade = (GetRaceValue(p->m_nRace, RACE_VALUE_FLAGS) | GetRaceValue(localRace, RACE_VALUE_FLAGS)) &
                            RACE_FLAG_NO_RESOURCES;
    m_kinds.push_back(noTrade ? 0
                              : GetRaceValue(p->m_nRace, RACE_VALUE_RESOURCE_MASK) &
                                    GetRaceValue(localRace, RACE_VALUE_RESOURCE_MASK));
  }
}

// Draws the relation buttons from m_status and m_allyLocked without rereading the player, so
// RefreshState stores new values before calling it.
void CAllianceDialog::RefreshRow(int32_t r) {
  if (ad::LocalIsObserver() || !Valid(r) || m_locked[size_t(r)]) return;
  const int32_t status = m_status[size_t(r)];
  const int32_t ally = ALLIANCE_ALLY_FIRST + r;
  // A pending or locked alliance cannot be clicked. Pending keeps the normal style; the locked
  // style is for a lock without a pending request.
  if (status == 0 || m_allyLocked[size_t(r)]) {
    ConvertToButton(ally, status == 0 ? m_allyStyle : m_allyLockedStyle);
    if (CInterfaceControl* c = GetControl(ally)) {
      c->SetCheck(0);
      c->Enable(0);
    }
  } else {
    ConvertToButton(ally, m_allyStyle);
    if (CInterfaceControl* c = GetControl(ally)) {
      c->Enable(1);
      c->SetCheck(status == 1);
    }
  }
  ConvertToButton(ALLIANCE_NEUTRAL_FIRST + r, m_neutralStyle);
  if (CInterfaceControl* c = GetControl(ALLIANCE_NEUTRAL_FIRST + r)) c->SetCheck(status == 2);
  ConvertToButton(ALLIANCE_ENEMY_FIRST + r, m_enemyStyle);
  if (CInterfaceControl* c = GetControl(ALLIANCE_ENEMY_FIRST + r)) c->SetCheck(status == 3);
  RefreshTooltips();
}

// The polling step of each timer message: takes over changed relations, then updates the giving
// buttons, pings and tooltips.
void CAllianceDialog::RefreshState() {
  const IngameServices& s = GetIngameServices();
  int32_t largest = -1;
  CGamePlayer* local = ad::LocalGamePlayer();
  // For an observer the loop does not run, `largest` stays -1 and the column is not moved.
  for (int32_t r = 0; r < GetRowCount() && !ad::LocalIsObserver(); ++r) {
    if (m_locked[size_t(r)]) continue;
    const int32_t n = m_players[size_t(r)];
    const int32_t status = GetRelationStatus(n);
    const int32_t allyLocked = local ? int32_t(local->m_dwAskedMarks & (1u << n)) : 0;
    if (status != m_status[size_t(r)] || allyLocked != m_allyLocked[size_t(r)]) {
      m_status[size_t(r)] = status;
      m_allyLocked[size_t(r)] = allyLocked;
      RefreshRow(r);
    }
    if (!ad::IsNetworkGame()) continue;
    largest = std::max(largest, ShowResourceButtons(r, status == 1));
    // Set on every pass, not just on a relation change, because the selection can change on its
    // own.
    if (CInterfaceControl* c = GetControl(ALLIANCE_GIVE_UNITS_FIRST + r)) c->Show(status == 1 && s.hasGiveableSelection());
  }
  if (largest >= 0) PlaceGiveUnitsColumn(largest);
  const uint32_t now = GetInterfaceClock();
  // Pings are renewed once more than 29 clock units have passed; the unsigned difference stays
  // right when the clock wraps.
  if (now - m_pingClock > 29) {
    m_pingClock = now;
    RefreshPings();
  }
  // Comes last because the give-units tooltip depends on whether its button was just shown or
  // hidden.
  RefreshTooltips();
}

// Shows or hides the packed resource buttons of a row and returns how many are visible. Mask 5 has
// two bits set, so columns 0 and 1 are switched and the result is 2, or 0 when hiding.
int32_t CAllianceDialog::ShowResourceButtons(int32_t r, int32_t show) {
  if (!Valid(r)) return 0;
  const int32_t n = std::popcount(uint32_t(m_kinds[size_t(r)]) & 7u);
  for (int32_t j = 0; j < n; ++j)
    if (CInterfaceControl* c = GetControl(ALLIANCE_RESOURCE_FIRST + 20 * j + r)) c->Show(show);
  return show ? n : 0;
}

// Moves the give-units column left over resource columns that no row uses; n is the largest
// visible count. With columns 40 apart and an original left of 400, n = 2 gives 360 and n = 1
// gives 320; n = 0 takes the first resource column's place.
void CAllianceDialog::PlaceGiveUnitsColumn(int32_t n) {
  CInterfaceControl* first = GetControl(ALLIANCE_GIVE_UNITS_FIRST);
  if (!ad::IsNetworkGame() || !first) return;
  CInterfaceControl* res0 = GetControl(ALLIANCE_RESOURCE_FIRST);
  CInterfaceControl* res1 = GetControl(ALLIANCE_RESOURCE_FIRST + 20);
  int32_t left = first->GetRect().left;
  if (n == 3) left = m_giveUnitsRect.left;
  else if (n == 0 && res0) left = res0->GetRect().left;
  else if (res0 && res1) left = m_giveUnitsRect.left - (res1->GetRect().left - res0->GetRect().left) * (3 - n);
  // Runs on every timer message, so it stops here when the column is already in place.
  if (left == first->GetRect().left) return;
  // Each control moves by its own distance to the target, which lines the rows up whatever their
  // positions were.
  for (int32_t r = 0; r < kAllianceRows; ++r)
    if (CInterfaceControl* c = GetControl(ALLIANCE_GIVE_UNITS_FIRST + r)) c->MoveBy(left - c->GetRect().left, 0);
}

void CAllianceDialog::RefreshPings() {
  if (!ad::IsNetworkGame()) return;
  const IngameServices& s = GetIngameServices();
  for (int32_t r = 0; r < GetRowCount(); ++r) {
    CInterfaceControl* c = GetControl(ALLIANCE_PING_FIRST + r);
    if (!c) continue;
    const int32_t ping = s.playerPing(m_players[size_t(r)]);
    // A negative ping means unknown and clears the label.
    c->SetText(ping < 0 ? CWString() : FormatTranslated("translateAlliancePingFormat", ping));
  }
}

// Tooltip columns are 0 to 2 for ally, neutral and enemy, 3 to 5 for the packed resource buttons
// and 6 for giving units. A null key, a missing button or an empty translation removes the
// tooltip.
void CAllianceDialog::SetButtonTooltip(int32_t column, int32_t row, int32_t id, const char* key) {
  if (GetIngameServices().toolTipsDisabled()) return;
  auto& labels = m_tooltips[column];
  if (labels.size() <= size_t(row)) labels.resize(size_t(row) + 1);
  UiRef<CTextLabel>& label = labels[size_t(row)];
  CInterfaceControl* button = GetControl(id);
  CWString text;
  if (key && button) Translate(text, key);
  if (text.IsEmpty()) {
    if (label && label->IsOpen()) label->CloseElement();
    label = UiRef<CTextLabel>();
    return;
  }
  if (!label || !label->IsOpen()) {
    // Adopt takes over the reference the new label starts with. If Create fails the entry is
    // emptied, and the next refresh tries again.
    label = UiRef<CTextLabel>::Adopt(new CTextLabel);
    if (!label->Create(text, button, nullptr, 0x800000)) label = UiRef<CTextLabel>();
    return;
  }
  if (!(label->GetText() == text)) label->SetText(text);
  // Attached anew each time, since ConvertToButton may have put another control under the same id.
  label->AttachToControl(button);
}

void CAllianceDialog::RefreshTooltips() {
  for (int32_t r = 0; r < GetRowCount(); ++r) {
    const bool off = m_locked[size_t(r)] || ad::LocalIsObserver();
    const int32_t status = m_status[size_t(r)];
    const char* ally = nullptr;
    const char* neutral = nullptr;
    const char* enemy = nullptr;
    if (!off) {
      // The lock matters to the ally text only while the player is neither allied nor being asked.
      const char* setAlly =
          m_allyLocked[size_t(r)] ? "translateAllianceStatusSetAllyLocked" : "translateAllianceStatusSetAlly";
      ally = status == 0   ? "translateAllianceStatusWaitingAlly"
             : status == 1 ? "translateAllianceStatusCurrentAlly"
                           : setAlly;
      neutral = status == 2 ? "translateAllianceStatusCurrentNeutral" : "translateAllianceStatusSetNeutral";
      enemy = status == 3 ? "translateAllianceStatusCurrentEnemy" : "translateAllianceStatusSetEnemy";
    }
    SetButtonTooltip(0, r, ALLIANCE_ALLY_FIRST + r, ally);
    SetButtonTooltip(1, r, ALLIANCE_NEUTRAL_FIRST + r, neutral);
    SetButtonTooltip(2, r, ALLIANCE_ENEMY_FIRST + r, enemy);
    if (!ad::IsNetworkGame()) continue;
    // j counts columns and k kinds, the same packing as in OnOpen, so the text matches the picture
    // on the button.
    int32_t j = 0;
    for (int32_t k = 0; k < 3; ++k)
      if (m_kinds[size_t(r)] & (1 << k)) {
        SetButtonTooltip(3 + j, r, ALLIANCE_RESOURCE_FIRST + 20 * j + r, !off && status == 1 ? ad::kGiveKeys[k] : nullptr);
        ++j;
      }
    CInterfaceControl* give = GetControl(ALLIANCE_GIVE_UNITS_FIRST + r);
    SetButtonTooltip(6, r, ALLIANCE_GIVE_UNITS_FIRST + r,
                     !off && give && give->IsVisible() ? "translateGiveSelectedUnits" : nullptr);
  }
}

// Asks only a neutral or enemy player whose ally button is not locked; a pending request is not
// sent twice.
void CAllianceDialog::RequestAlliance(int32_t r) {
  if (!Valid(r) || m_locked[size_t(r)] || m_status[size_t(r)] == 1 || m_status[size_t(r)] == 0 ||
      m_allyLocked[size_t(r)])
    return;
  IssuePlayerOrder(eCommandPlayerRequestAlliance, ad::LocalNumber(), m_players[size_t(r)], 0);
}

void CAllianceDialog::MakeNeutral(int32_t r) {
  if (!Valid(r) || m_locked[size_t(r)] || m_status[size_t(r)] == 2) return;
  IssuePlayerOrder(eCommandPlayerMakeNeutralIFF, ad::LocalNumber(), m_players[size_t(r)], 0);
}

void CAllianceDialog::MakeEnemy(int32_t r) {
  if (!Valid(r) || m_locked[size_t(r)] || m_status[size_t(r)] == 3) return;
  IssuePlayerOrder(eCommandPlayerMakeEnemyIFF, ad::LocalNumber(), m_players[size_t(r)], 0);
}

void CAllianceDialog::GiveSelectedUnits(int32_t r) {
  // The selection is tested again at the click, as the button's visibility dates from the last
  // timer message.
  if (!Valid(r) || m_locked[size_t(r)] || !GetIngameServices().hasGiveableSelection()) return;
  IssuePlayerOrder(eCommandPlayerGiveUnits, m_players[size_t(r)], 0, 0);
}

// j is the button column and has to be turned back into a resource kind before the order.
void CAllianceDialog::GiveResource(int32_t r, int32_t j) {
  if (!Valid(r) || m_locked[size_t(r)] || j < 0 || j > 2) return;
  const uint32_t mask = uint32_t(m_kinds[size_t(r)]) & 7u;
  // A column beyond the shared kinds is ignored. This also guarantees that the search below finds
  // a kind, so stocks[kind] is never read at -1.
  if (std::popcount(mask) < j + 1) return;
  int32_t kind = -1;
  // `seen` advances on set bits only. Mask 6 with j = 1: kind 1 is seen as 0 and passed over, kind
  // 2 is seen as 1 and chosen.
  for (int32_t k = 0, seen = 0; k < 3; ++k)
    if (mask & (1u << k) && seen++ == j) kind = k;
  int32_t stocks[3];
  ReadLocalResourceAmounts(stocks);
  IssuePlayerOrder(eCommandPlayerGiveResources, m_players[size_t(r)], kind, AllianceGiftAmount(stocks[kind]));
}

// ---------------------------------------------------------------------------
// Alliance proposal.

CAllianceProposalDialog* OpenAllianceProposalDialog(int32_t proposer) {
  // The proposer travels as the opening parameter and comes back as lParam of WMSG_OPEN.
  return static_cast<CAllianceProposalDialog*>(
      OpenDialog(new CAllianceProposalDialog, ALLIANCE_PROPOSAL_TEMPLATE, proposer, 1, 0, nullptr));
}

void CAllianceProposalDialog::SetProposer(int32_t p) {
  // Called before the player lookup, so the pause is taken even when the proposer is not found and
  // matches the Closed() call in WMSG_CLOSED.
  m_pause.Opened();
  m_proposer = p;
  CGamePlayer* g = ad::GamePlayerInSlot(p);
  // Leaves the label unchanged; m_proposer is already set, so an answer can still be sent.
  if (!g) return;
  // The text is looked up once per run, as the question's first opening saw it.
  static const CWString from = [] {
    CWString t;
    Translate(t, "translateAllianceMessageFromPlayer");
    return t;
  }();
  CWString text = from;
  text += ad::PlayerName(g);
  if (CInterfaceControl* c = GetControl(ALLIANCE_PROPOSAL_FROM)) c->SetText(text);
}

// Both answers take this path: the order names the proposer first and the local player second,
// with accept as its last value.
void CAllianceProposalDialog::Answer(int32_t accept) {
  IssuePlayerOrder(eCommandPlayerAnswerAlliance, m_proposer, ad::LocalNumber(), accept);
  GetIngameServices().delayAllianceProposals();
  Close();
}

int32_t CAllianceProposalDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_OPEN: SetProposer(int32_t(lParam)); break;
    case WMSG_COMMAND:
      if (wParam == CONTROL_CANCEL) {
        Reject();
        return 0;
      }
      if (wParam == ALLIANCE_PROPOSAL_AGREE) {
        // During a network pause the click is swallowed and the question stays open; rejecting has
        // no such test.
        if (CGame::IsNetworkPaused()) return 1;
        Accept();
        return 0;
      }
      break;
    case WMSG_CLOSED: m_pause.Closed(); break;
    case WMSG_KEYUP:
      if ((lParam & 0xFF) == intptr_t(ad::kVkEscape)) {
        Reject();
        return 1;
      }
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Defeat.

CDefeatDialog* OpenDefeatDialog(int32_t marker) {
  return static_cast<CDefeatDialog*>(OpenDialog(new CDefeatDialog, DEFEAT_TEMPLATE, marker, 1, 0, nullptr));
}

void CDefeatDialog::EndGame() {
  Close();
  // m_marker is read after Close(), which relies on the reference HandleMessage holds. The last
  // argument is 0 here and 1 when the player wanted to stay.
  GetIngameServices().showQuestionMessage(CWString(), m_marker, 0, 0);
}

// Observing needs another human still playing. Without one, the question message is shown instead
// and no observer order is issued.
void CDefeatDialog::StayObserver() {
  Close();
  const IngameServices& s = GetIngameServices();
  if (s.isAnotherHumanPlaying()) {
    IssuePlayerOrder(eCommandPlayerBecomeObserver, ad::LocalNumber(), 0, 0);
    // A zero marker skips the statistics, but the observer order has been issued either way.
    if (m_marker) s.openStatisticsDialog(0, 0, 0, 1);
  } else {
    s.showQuestionMessage(CWString(), m_marker, 0, 1);
  }
}

int32_t CDefeatDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  // The marker given to OpenDefeatDialog arrives here; the message then goes on to the base class.
  if (message == WMSG_OPEN) m_marker = int32_t(lParam);
  if (message == WMSG_COMMAND && wParam == DEFEAT_END_GAME) {
    EndGame();
    return 0;
  }
  if (message == WMSG_COMMAND && wParam == DEFEAT_STAY_OBSERVER) {
    StayObserver();
    return 0;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}
