// The player natives of identity, relations, game end, the player's script
// and its timers. A missing or foreign player handle is reported and changes
// nothing; relation changes go through the player's own player-level orders.
#include "game/objects/command.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/world/world.h"

namespace player_natives {

CPlayer* Resolve(uint32_t handle) { return dynamic_cast<CPlayer*>(ResolveScriptPlayer(handle)); }

// The player and its game player, or null after reporting the handle.
CPlayer* Player(const char* name, uint32_t handle) {
  CPlayer* p = Resolve(handle);
  if (!p || !p->GetGamePlayer()) {
    ZCReportErrorX(name, handle);
    return nullptr;
  }
  return p;
}

bool Pair(const char* name, uint32_t a, uint32_t b, CPlayer** pa, CPlayer** pb) {
  *pa = Resolve(a);
  *pb = Resolve(b);
  if (*pa && *pb && (*pa)->GetGamePlayer() && (*pb)->GetGamePlayer()) return true;
  ZCReportErrorXX(name, a, b);
  return false;
}

uint32_t Iff(const CPlayer* p) { return p->GetGamePlayer()->m_dwIFF; }

int32_t GetRace(uint32_t h) {
  CPlayer* p = Player("GetRace", h);
  return p ? p->GetGamePlayer()->m_nRace : 0;
}
int32_t GetIFF(uint32_t h) {
  CPlayer* p = Player("GetIFF", h);
  return p ? int32_t(Iff(p)) : 0;
}
int32_t GetIFFNum(uint32_t h) {
  CPlayer* p = Player("GetIFFNum", h);
  return p ? p->GetGamePlayer()->m_nNumber : 0;
}
int32_t IsAlive(uint32_t h) {
  CPlayer* p = Player("IsAlive", h);
  return p && (p->m_dwFlags & PLAYER_IN_GAME) ? 1 : 0;
}
uint32_t GetPlayer(uint32_t h, int32_t slot) {
  CPlayer* p = Player("GetPlayer", h);
  if (!p) return 0;
  if (slot < 0 || slot > 15 || !p->GetWorld()) {
    ZCReportErrorX("GetPlayer", h);
    return 0;
  }
  CPlayer* other = p->GetWorld()->m_arrPlayers[slot];
  return other ? ScriptPlayerHandle(other) : 0;
}
int32_t IsAIPlayer(uint32_t h) {
  CPlayer* p = Player("IsAIPlayer", h);
  return p && !p->GetGamePlayer()->m_bHuman ? 1 : 0;
}
int32_t IsUserPlayer(uint32_t h) {
  CPlayer* p = Player("IsUserPlayer", h);
  return p ? p->GetGamePlayer()->m_bHuman : 0;
}
void SetName(uint32_t h, ScriptText name) {
  CPlayer* p = Player("SetName", h);
  if (!p) return;
  if (!name.IsValid()) {
    ZCReportErrorX("SetName", h);
    return;
  }
  p->GetGamePlayer()->m_strName = CString(name.c_str()).ToWide();
}

int32_t IsEnemy(uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair("IsEnemy", h, o, &p, &q)) return 0;
  const CGamePlayer* g = p->GetGamePlayer();
  return (g->m_dwEnemies & Iff(q)) && !(g->m_dwExtraAllies & Iff(q)) ? 1 : 0;
}
int32_t IsNeutral(uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair("IsNeutral", h, o, &p, &q)) return 0;
  const CGamePlayer* g = p->GetGamePlayer();
  return (g->m_dwNeutral & Iff(q)) && !(g->m_dwExtraAllies & Iff(q)) ? 1 : 0;
}
int32_t IsAlly(uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair("IsAlly", h, o, &p, &q)) return 0;
  const CGamePlayer* g = p->GetGamePlayer();
  return ((g->m_dwAllyMask | g->m_dwExtraAllies) & Iff(q)) ? 1 : 0;
}
// Orders 124 (enemy), 125 (neutral), 126 (ally) of this player toward other.
void Relation(const char* name, uint16_t type, uint32_t h, uint32_t o) {
  CPlayer *p, *q;
  if (!Pair(name, h, o, &p, &q)) return;
  CCommand* order = new CCommand(type);
  order->m_nValues[0] = uint16_t(p->GetPlayerNumber());
  order->m_nValues[1] = uint16_t(q->GetPlayerNumber());
  p->ExecutePlayerCommand(order, {});
  order->Release();
}
void SetEnemy(uint32_t h, uint32_t o) { Relation("SetEnemy", 124, h, o); }
void SetNeutral(uint32_t h, uint32_t o) { Relation("SetNeutral", 125, h, o); }
void SetAlly(uint32_t h, uint32_t o) { Relation("SetAlly", 126, h, o); }
void SetAllowedAllyIFF(uint32_t h, int32_t mask) {
  if (CPlayer* p = Player("SetAllowedAllyIFF", h)) p->GetGamePlayer()->m_dwAllowedAllies = uint32_t(mask);
}
int32_t GetAllowedAllyIFF(uint32_t h) {
  CPlayer* p = Player("GetAllowedAllyIFF", h);
  return p ? int32_t(p->GetGamePlayer()->m_dwAllowedAllies) : 0;
}

void GameVictory(uint32_t h, int32_t withReputation, int32_t value) {
  if (CPlayer* p = Player("GameVictory", h)) p->SetVictory(withReputation, value);
}
void GameDefeat(uint32_t h, int32_t value) {
  if (CPlayer* p = Player("GameDefeat", h)) p->Defeat(value);
}
void SetSendZNResults(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetSendZNResults", h)) p->SetSendZNResults(flag);
}
void SetShowInStatistics(uint32_t h, int32_t flag) {
  if (CPlayer* p = Player("SetShowInStatistics", h))
    p->m_dwFlags = flag ? (p->m_dwFlags | PLAYER_TAKES_PART) : (p->m_dwFlags & ~uint32_t(PLAYER_TAKES_PART));
}
void LoadScript(uint32_t h, ScriptText path) {
  CPlayer* p = Player("LoadScript", h);
  if (!p) return;
  if (!path.IsValid()) {
    ZCReportErrorX("LoadScript", h);
    return;
  }
  if (!p->LoadScript(path.c_str())) ZCReportErrorS("LoadScript - bad script", path.c_str());
}
int32_t PlayerCommand(uint32_t h, int32_t n, int32_t value) {
  CPlayer* p = Resolve(h);
  if (!p || !p->GetScript() || n < 0 || n > 4) {
    ZCReportErrorII("PlayerCommand", n, value);
    return 0;
  }
  return int32_t(p->GetScript()->CallEntry(5 + n, value));
}
void SetTimer(uint32_t h, int32_t i, int32_t period) {
  CPlayer* p = Resolve(h);
  if (!p || !p->SetTimer(i, period)) ZCReportErrorII("SetTimer", i, period);
}
void SetTimerDelay(uint32_t h, int32_t i, int32_t delay) {
  CPlayer* p = Resolve(h);
  if (!p || !p->SetTimerDelay(i, delay)) ZCReportErrorII("SetTimerDelay", i, delay);
}

// Research by name: the game player, or null after the report.
CGamePlayer* Research(const char* name, const char* bad, uint32_t h, ScriptText text, ResearchID* r) {
  CPlayer* p = Player(name, h);
  if (!p) return nullptr;
  if (!text.IsValid()) {
    ZCReportErrorX(name, h);
    return nullptr;
  }
  *r = FindResearchID(text.c_str());
  if (!*r) {
    ZCReportErrorS(bad, text.c_str());
    return nullptr;
  }
  return p->GetGamePlayer();
}
void EnableResearch(uint32_t h, ScriptText name, int32_t on) {
  ResearchID r;
  if (CGamePlayer* g = Research("EnableResearch", "EnableResearch - bad researchID", h, name, &r)) g->EnableResearch(r, on);
}
int32_t IsEnabledResearch(uint32_t h, ScriptText name) {
  ResearchID r;
  CGamePlayer* g = Research("IsEnabledResearch", "IsEnabledResearch - bad researchID", h, name, &r);
  return g && g->IsResearchEnabled(r) ? 1 : 0;
}
int32_t IsResearchAvailable(uint32_t h, ScriptText name) {
  ResearchID r;
  CGamePlayer* g = Research("IsResearchAvailable", "IsResearchAvailable - bad researchID", h, name, &r);
  return g && g->IsResearchAvailable(r) ? 1 : 0;
}
int32_t IsResearchResearched(uint32_t h, ScriptText name) {
  ResearchID r;
  CGamePlayer* g = Research("IsResearchResearched", "IsResearchResearched - bad researchID", h, name, &r);
  return g && g->IsResearchResearched(r) ? 1 : 0;
}
void EnableAllResearches(uint32_t h, int32_t on) {
  if (CPlayer* p = Player("EnableAllResearches", h)) p->GetGamePlayer()->EnableAllResearches(on);
}

// A building (0x1025) or unit (0x2025) record by name, or 0 after the report.
ParamID TypeOf(const char* name, const char* bad, uint32_t test, uint32_t h, ScriptText text, CGamePlayer** g) {
  CPlayer* p = Player(name, h);
  if (!p) return 0;
  if (!text.IsValid()) {
    ZCReportErrorX(name, h);
    return 0;
  }
  const ParamID id = FindParamID(text.c_str());
  if (!id || !RecordIsClass(GetParamRecord(id), test)) {
    ZCReportErrorS(bad, text.c_str());
    return 0;
  }
  *g = p->GetGamePlayer();
  return id;
}
void EnableBuilding(uint32_t h, ScriptText name, int32_t on) {
  CGamePlayer* g = nullptr;
  if (ParamID id = TypeOf("EnableBuilding", "EnableBuilding - bad buildingID", 0x1025, h, name, &g)) g->EnableBuilding(id, on);
}
int32_t IsEnabledBuilding(uint32_t h, ScriptText name) {
  CGamePlayer* g = nullptr;
  ParamID id = TypeOf("IsEnabledBuilding", "IsEnabledBuilding - bad buildingID", 0x1025, h, name, &g);
  return id && g->IsBuildingEnabled(id) ? 1 : 0;
}
void EnableUnit(uint32_t h, ScriptText name, int32_t on) {
  CGamePlayer* g = nullptr;
  if (ParamID id = TypeOf("EnableUnit", "EnableUnit - bad UnitID", 0x2025, h, name, &g)) g->EnableUnit(id, on);
}
int32_t IsEnabledUnit(uint32_t h, ScriptText name) {
  CGamePlayer* g = nullptr;
  ParamID id = TypeOf("IsEnabledUnit", "IsEnabledUnit - bad UnitID", 0x2025, h, name, &g);
  return id && g->IsUnitEnabled(id) ? 1 : 0;
}

}  // namespace player_natives

void BindPlayerNatives(ScriptNativeBinder& b) {
  using namespace player_natives;
  b.Bind(69, ScriptNative<IsEnabledUnit>());
  b.Bind(70, ScriptNative<EnableUnit>());
  b.Bind(71, ScriptNative<IsEnabledBuilding>());
  b.Bind(72, ScriptNative<EnableBuilding>());
  b.Bind(73, ScriptNative<IsResearchResearched>());
  b.Bind(74, ScriptNative<IsResearchAvailable>());
  b.Bind(76, ScriptNative<IsEnabledResearch>());
  b.Bind(77, ScriptNative<EnableAllResearches>());
  b.Bind(78, ScriptNative<EnableResearch>());
  b.Bind(88, ScriptNative<GetAllowedAllyIFF>());
  b.Bind(89, ScriptNative<SetAllowedAllyIFF>());
  b.Bind(90, ScriptNative<SetShowInStatistics>());
  b.Bind(92, ScriptNative<SetName>());
  b.Bind(93, ScriptNative<LoadScript>());
  b.Bind(127, ScriptNative<IsNeutral>());
  b.Bind(128, ScriptNative<IsAlly>());
  b.Bind(129, ScriptNative<IsEnemy>());
  b.Bind(130, ScriptNative<SetNeutral>());
  b.Bind(131, ScriptNative<SetAlly>());
  b.Bind(132, ScriptNative<SetEnemy>());
  b.Bind(133, ScriptNative<GameDefeat>());
  b.Bind(134, ScriptNative<GameVictory>());
  b.Bind(135, ScriptNative<SetSendZNResults>());
  b.Bind(136, ScriptNative<IsUserPlayer>());
  b.Bind(137, ScriptNative<IsAIPlayer>());
  b.Bind(138, ScriptNative<GetPlayer>());
  b.Bind(139, ScriptNative<IsAlive>());
  b.Bind(140, ScriptNative<GetIFFNum>());
  b.Bind(141, ScriptNative<GetIFF>());
  b.Bind(142, ScriptNative<GetRace>());
  b.Bind(185, ScriptNative<SetTimerDelay>());
  b.Bind(186, ScriptNative<SetTimer>());
  b.Bind(187, ScriptNative<PlayerCommand>());
}
