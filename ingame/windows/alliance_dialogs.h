// Alliances while a game runs: the settings dialog in which the local player
// sets each other player's relation (ally by request, neutral, enemy) and,
// in a network game, gives an ally resources or units; the question of an
// alliance proposal; the defeat notice with its observer choice.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/windows/ingame_dialog.h"

class CTextLabel;

enum : int32_t {
  ALLIANCE_TEMPLATE = 150,
  ALLIANCE_NETWORK_TEMPLATE = 15585,
  ALLIANCE_PROPOSAL_TEMPLATE = 151,
  DEFEAT_TEMPLATE = 15551,
};
enum : int32_t {
  ALLIANCE_NAME_FIRST = 2000,
  ALLIANCE_RACE_FIRST = 2020,
  ALLIANCE_PING_FIRST = 2040,
  ALLIANCE_GIVE_UNITS_FIRST = 2060,
  ALLIANCE_ALLY_FIRST = 2080,
  ALLIANCE_ALLY_LOCKED_STYLE = 2087,
  ALLIANCE_NEUTRAL_FIRST = 2100,
  ALLIANCE_ENEMY_FIRST = 2120,
  ALLIANCE_RESOURCE_FIRST = 2140,  // 2140 + 20 j + r
  ALLIANCE_CLOSE = 8,
};
// The alliance proposal (151) and the defeat question (15551).
enum : int32_t {
  ALLIANCE_PROPOSAL_FROM = 1306,
  ALLIANCE_PROPOSAL_AGREE = 1305,
  DEFEAT_END_GAME = 1460,
  DEFEAT_STAY_OBSERVER = 1461,
};
constexpr int32_t kAllianceRows = 7;

// The amount a gift of a resource takes from a stock: the stock itself up
// to 10, else about a tenth rounded up to a multiple of 10 (at least 10).
int32_t AllianceGiftAmount(int32_t stock);

// The relation of the local player towards player n: 0 waiting for an
// alliance answer, 1 ally, 2 neutral, 3 enemy.
int32_t GetRelationStatus(int32_t n);

// Whether the selection holds a unit the local player may hand to an ally:
// alive, on the map, his own, neither a hero nor an agent, and without a
// hero or an agent at the wheel.
int32_t HasGiveableSelection();
// The round trip to player n's machine in milliseconds (0 for the local
// player or a slot without a link); -1 (no text) when n has no network
// slot, and on a machine that joined the session for every player but the
// host.
int32_t AlliancePlayerPing(int32_t n);

class CAllianceDialog : public CIngameDialog {
 public:
  ~CAllianceDialog() override;
  int32_t GetWindowKind() override { return DIALOG_KIND_ALLIANCE; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnMoved(int32_t dx, int32_t dy) override;

  void RequestAlliance(int32_t row);
  void MakeNeutral(int32_t row);
  void MakeEnemy(int32_t row);
  void GiveSelectedUnits(int32_t row);
  void GiveResource(int32_t row, int32_t button);
  void RefreshRow(int32_t row);
  // The per-update refresh of the rows (the element's Refresh rebuilds layers).
  void RefreshState();
  int32_t ShowResourceButtons(int32_t row, int32_t show);
  void PlaceGiveUnitsColumn(int32_t shown);
  void RefreshPings();
  void RefreshTooltips();

  int32_t GetRowCount() const { return int32_t(m_players.size()); }
  int32_t GetRowPlayer(int32_t row) const { return m_players[size_t(row)]; }
  int32_t GetRowStatus(int32_t row) const { return m_status[size_t(row)]; }

 private:
  void OnOpen();
  void BuildRows();
  int32_t Valid(int32_t row) const { return row >= 0 && row < int32_t(m_players.size()); }
  void ConvertToButton(int32_t id, const CFrameStyle* style);
  void SetButtonTooltip(int32_t column, int32_t row, int32_t id, const char* key);

  CDialogPause m_pause;
  std::vector<int32_t> m_players, m_locked, m_status, m_allyLocked, m_kinds;
  std::vector<int32_t> m_converted;
  RECT m_giveUnitsRect{0, 0, 0, 0};
  uint32_t m_pingClock = 0;
  const CFrameStyle* m_allyStyle = nullptr;
  const CFrameStyle* m_allyLockedStyle = nullptr;
  const CFrameStyle* m_neutralStyle = nullptr;
  const CFrameStyle* m_enemyStyle = nullptr;
  const CFrameStyle* m_resourceStyles[3] = {};
  const CFrameStyle* m_giveUnitsStyle = nullptr;
  std::vector<UiRef<CTextLabel>> m_tooltips[7];
};

// Opens the alliance dialog of the kind of game, modal; null when its
// template is missing.
CAllianceDialog* OpenAllianceDialog();

class CAllianceProposalDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_ALLIANCE_PROPOSAL; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void SetProposer(int32_t proposer);
  int32_t GetProposer() const { return m_proposer; }
  void Accept() { Answer(1); }
  void Reject() { Answer(0); }

 private:
  void Answer(int32_t accept);
  CDialogPause m_pause;
  int32_t m_proposer = -1;
};

CAllianceProposalDialog* OpenAllianceProposalDialog(int32_t proposer);

class CDefeatDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_DEFEAT; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void EndGame();
  void StayObserver();

 private:
  int32_t m_marker = 0;
};

CDefeatDialog* OpenDefeatDialog(int32_t marker);
