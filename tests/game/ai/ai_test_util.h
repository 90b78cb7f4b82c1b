// Shared fixture for the computer-player tests: a players world whose
// players can be given a brain of their own.
#pragma once

#include <cstdint>
#include <map>

#include "game/ai/ai_player.h"
#include "tests/game/players/players_test_util.h"

namespace aitest {

class AITest : public playertest::PlayersTest {
 protected:
  // Adds player n with a fresh computer brain and its managers.
  CAIPlayer* AddComputer(int32_t n, int32_t human = 0) {
    CPlayer* p = AddPlayer(n, 1, human);
    delete p->m_pAI;
    CAIPlayer* ai = new CAIPlayer();
    ai->CreateManagers(p);
    p->m_pAI = ai;
    return ai;
  }
  // Overrides values 0..139 of a named record, keeping the others and its
  // requirements.
  static void SetValues(const char* name, const std::map<int32_t, int32_t>& values) {
    CParamRecord* old = GetParamRecord(playertest::Id(name));
    CParamRecord r;
    r.SetName(name);
    for (int32_t i = 0; i < 140; ++i) {
      auto it = values.find(i);
      r.AddInt(it == values.end() ? old->GetInt(i) : it->second);
    }
    for (int32_t i = 0; i < old->GetRequirementCount(); ++i) r.AddRequirement(old->GetRequirement(i));
    *old = r;
  }
};

}  // namespace aitest
