// The base builder under test: the buildings tests' world with flying
// movement, and player 1 with a computer brain whose base builder the test
// calls itself.
#pragma once

#include <initializer_list>

#include "game/ai/ai_base.h"
#include "game/ai/ai_player.h"
#include "game/movement/unit_air.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/movement/movement_test_util.h"

namespace aibasetest {

class BaseBuilderTest : public buildtest::BuildingsTest {
 public:
  void SetUp() override {
    BuildingsTest::SetUp();
    InstallFlyingMovement();
    movetest::UseMovementControllers(movetest::kFlyingKinds);
  }
  // Player 1's base builder (the brain off: the test calls the builder),
  // offered the named templates in that order.
  CAIBaseBuilder* Builder(std::initializer_list<const char*> templates) {
    m_Player = AddPlayer(1);
    delete m_Player->m_pAI;
    m_AI = new CAIPlayer();
    m_AI->CreateManagers(m_Player);
    m_Player->m_pAI = m_AI;
    m_AI->m_dwOptions = eAIControlOn | eAIControlBuildBase;
    m_Player->m_pGamePlayer->m_AvailableBuildings.Clear();
    for (const char* name : templates) m_Player->m_pGamePlayer->m_AvailableBuildings.Insert(buildtest::Id(name));
    m_AI->m_pBase->RefreshTemplates();
    return m_AI->m_pBase;
  }
  void ClearOrders() {
    while (m_AI->GetQueue().Size() > 0) m_AI->GetQueue().RemoveAt(0);
  }

  CPlayer* m_Player = nullptr;
  CAIPlayer* m_AI = nullptr;
};

}  // namespace aibasetest
