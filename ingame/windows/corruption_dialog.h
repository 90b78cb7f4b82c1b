// The corruption dialog: the agents of players not allied with the local
// player, with owner, price and chance, and a button per row that bribes
// one away.
#pragma once

#include <cstdint>
#include <vector>

#include "ingame/windows/ingame_dialog.h"
#include "ingame/windows/ingame_services.h"

constexpr int32_t kCorruptionTemplate = 15605;
enum : int32_t {
  CORRUPT_AGENT_FIRST = 2250,
  CORRUPT_OWNER_FIRST = 2000,
  CORRUPT_PRICE_FIRST = 2360,
  CORRUPT_CHANCE_FIRST = 2380,
  CORRUPT_BUTTON_FIRST = 2420,
  CORRUPT_SCROLL = 2630,
  CORRUPT_CLOSE = 8,
};
constexpr int32_t kCorruptionRows = 7;

class CCorruptionDialog : public CIngameDialog {
 public:
  int32_t GetWindowKind() override { return DIALOG_KIND_CORRUPTION; }
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) override;
  int32_t OnMouseMove(int32_t x, int32_t y, uint32_t mods) override;

  void Corrupt(int32_t index);
  void ShowOffers(int32_t first);
  void OnUpdate();
  int32_t GetFirstShown() const { return m_first; }
  const std::vector<CorruptionOffer>& GetOffers() const { return m_offers; }

 private:
  RECT ListArea();
  void Scroll(int32_t step);

  CDialogPause m_pause;
  std::vector<CorruptionOffer> m_offers, m_scratch;
  int32_t m_first = 0;
  int32_t m_lastTick = -1;
  RowDragState m_drag;
};

CCorruptionDialog* OpenCorruptionDialog();
