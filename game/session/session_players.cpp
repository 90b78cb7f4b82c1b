#include "game/session/session_players.h"

#include "game/objects/state_hash.h"
#include "game/session/game_description.h"

namespace session_players {

// A game player without player objects: what the session keeps of it until
// the players' layer supplies the real records.
class CPlainGamePlayer : public CSessionGamePlayer {
 public:
  explicit CPlainGamePlayer(const CGamePlayerSetup& setup) : m_Setup(setup) {}

  int32_t GetNumber() const override { return m_Setup.nNumber; }
  int32_t GetRace() const override { return m_Setup.nRace; }
  int32_t IsTemporary() const override { return m_Setup.bTemporary; }
  void SetLocal(int32_t on) override { m_Setup.bLocal = on; }
  void SetAgentReputations(const CAgentReputationList& list) override { m_Reputations = list.m_Pairs; }
  CPlayer* GetPlayerInWorld(int32_t) const override { return nullptr; }
  // One bit per world slot: after joining slots 0 and 2 m_nWorlds is 5, so slot 2 gives 5 >> 2 & 1
  // = 1 and slot 1 gives 0. The range test comes first because a shift by a negative count is
  // undefined.
  int32_t IsInWorld(int32_t slot) const override { return slot >= 0 && slot < 4 && (m_nWorlds >> slot & 1); }
  void CreatePlayerInWorld(CWorld*, int32_t slot, const char*, int32_t, int32_t) override {
    if (slot >= 0 && slot < 4) m_nWorlds |= 1u << slot;
  }
  void LeaveWorld(int32_t slot) override {
    if (slot >= 0 && slot < 4) m_nWorlds &= ~(1u << slot);
  }
  void HashState(CStateHash& hash) const override {
    const int32_t words[] = {m_Setup.nNumber,    m_Setup.nRace, m_Setup.bHuman,
                             m_Setup.bTemporary, m_Setup.nTeam, static_cast<int32_t>(m_nWorlds)};
    hash.AddBytes(words, sizeof words);
    // Which player is local differs between the machines of one game, so the flag enters only a
    // local hash.
    if (hash.IsLocal()) hash.AddI32(m_Setup.bLocal);
    hash.AddBytes(m_Setup.strName.c_str(), static_cast<size_t>(m_Setup.strName.GetLength()) * 2);
    for (const CAgentReputation& r : m_Reputations) {
      hash.AddU32(r.nAgent);
      hash.AddI32(r.nReputation);
    }
  }

 private:
  CGamePlayerSetup m_Setup;
  uint32_t m_nWorlds = 0;
  std::vector<CAgentReputation> m_Reputations;
};

CSessionGamePlayer* CreatePlain(const CGamePlayerSetup& setup) { return new CPlainGamePlayer(setup); }

SessionPlayerHooks g_hooks;

}  // namespace session_players

void SetSessionPlayerHooks(const SessionPlayerHooks& hooks) {
  session_players::g_hooks = hooks;
  if (!session_players::g_hooks.createGamePlayer) session_players::g_hooks.createGamePlayer = session_players::CreatePlain;
}

const SessionPlayerHooks& GetSessionPlayerHooks() {
  // Covers a call before any SetSessionPlayerHooks, when the table is still all null.
  if (!session_players::g_hooks.createGamePlayer) session_players::g_hooks.createGamePlayer = session_players::CreatePlain;
  return session_players::g_hooks;
}
