// CAgent: a hero the world offers for hire. It remembers the player that
// hired it away from its owner, has one assistant duty (record value 145)
// its owner switches, lends a weapon modifier to allies around it, shows an
// arrival and a departure effect, and leaves the map where it would die.
#pragma once

#include <cstdint>

#include "game/soldiers/infantry.h"
#include "game/objects/record_columns.h"

// The duty that corrupts other players' agents (record value 145).
constexpr int32_t AGENT_DUTY_CORRUPTION = 0x100;

class CAgent : public CHero {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AGENT; }
  void HashState(CStateHash& hash) const override;
  int32_t Update() override;
  void Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) override;
  int32_t HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) override;
  int32_t IsCommandAvailable(int32_t type, int32_t* out) override;
  int32_t OnVehicleDestroyed(CUnit* vehicle) override;
  void AddAgentOrderButtons(CCommandButtonList& list, int32_t type, const CWString& title, int32_t icon,
                            int32_t position) override;

  // Order 28's button (duty on / off); 1 when one was added.
  int32_t AddSwitchAIButton(CCommandButtonList& list, int32_t defaultIcon, int32_t extra);
  // Order 27's button (release from hire); 1 when one was added.
  int32_t AddReleaseButton(CCommandButtonList& list, const CWString& text, int32_t value, int32_t extra);
  // Marks the agent's in-world record dismissed; 0 for an agent its world
  // does not know.
  int32_t ReleaseFromHire();
  // Toggles the duty (not for value 0 or the corruption duty alone); 0 when
  // it cannot.
  int32_t SwitchAI();

  void SetHiredBy(int32_t flag, int32_t slot);
  int32_t IsHired() const { return m_nHiringPlayer >= 0; }
  int32_t GetHiringPlayer() const { return m_nHiringPlayer; }
  int32_t GetActiveDuties() const { return m_bAIDutyOn ? RecordInt(RV_AGENT_DUTY) : 0; }
  void ArriveInWorld(int32_t showEffect);
  void ShowTravelEffect(int32_t arriving);
  // The modifier lent to allies in range this tick.
  void StepAura();

  int32_t m_bAIDutyOn = 0;
  int32_t m_nHiringPlayer = -1;
};

// The game distance: max(|dx|, |dy|) + min(|dx|, |dy|) / 2, heights ignored.
int32_t GetApproxDistance(const CPosition& a, const CPosition& b);
// The translation keys of a duty row (bit index 0..8) while off and on;
// null outside.
const char* AgentDutyText(int32_t row, int32_t on);

// Registers the agent class and the world's agent lists, and takes the
// agent orders (146..149) of the players.
void InstallAgents();
