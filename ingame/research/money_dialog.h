// The money configuration dialog: three sliders share the local player's
// spending between buildings, units and researches (order 145), and a row
// of harvester icons shows how the harvesters are spread over the resource
// kinds; a click on a kind sends one more harvester there (order 152).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "game/objects/param_database.h"
#include "ingame/windows/ingame_dialog.h"

class CPlayer;

constexpr int32_t kMoneyTemplate = 15584;
constexpr int32_t kMoneySlidersOnlyTemplate = 15616;
enum : int32_t {
  DIALOG_KIND_MONEY = 114,
  MONEY_SLIDER_FIRST = 1041,  // buildings, units, researches
  MONEY_IDLE_ICON = 1133,
  MONEY_ICON_FIRST = 1134,
  MONEY_COUNT_FIRST = 1137,
  MONEY_IDLE_COUNT = 1140,
  MONEY_IDLE_NAME = 1141,
  MONEY_NAME_FIRST = 1142,
};

// The order parameter: the three shares (each brought into 0..100) in
// bytes 0, 1 and 2.
int32_t MoneyDistributionParam(int32_t buildings, int32_t units, int32_t researches);
// The harvester type the dialog shows: the first harvester of the player's
// own race in list order; 0 when none (also without a player).
ParamID GetHarvesterType(const CPlayer* player);
// {resource kind at the target (-1 none), harvesters}, sorted by kind.
using HarvesterCounts = std::vector<std::pair<int32_t, int32_t>>;
HarvesterCounts CountHarvesters(const CPlayer* player);
// The resource kinds the race uses (bits of its resource mask), ascending.
std::vector<int32_t> RaceResourceKinds(int32_t race);

class CMoneyConfigDialog : public CIngameDialog {
 public:
  explicit CMoneyConfigDialog(ParamID harvester) : m_harvester(harvester) {}
  int32_t GetWindowKind() override { return DIALOG_KIND_MONEY; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  void Apply();
  void SendHarvester(int32_t kind);
  const HarvesterCounts& GetCounts() const { return m_counts; }
  const std::vector<int32_t>& GetKinds() const { return m_kinds; }

 private:
  void OnOpen();
  void BuildHarvesterRow();
  void ShowHarvesterCounts();
  void RefreshHarvesters();

  CDialogPause m_pause;
  int32_t m_lastTick = -1;
  ParamID m_harvester = 0;
  std::vector<int32_t> m_kinds;
  HarvesterCounts m_counts;
};

// Opens the dialog (the sliders-only template without a harvester type).
CMoneyConfigDialog* OpenMoneyConfigDialog();
