// The session's game players are the players' layer's CGamePlayer records:
// each slot wraps one, and the players' layer reads the session's state
// through its services table.
#include "game/session/session_player_wiring.h"

#include <cstring>

#include "game/ai/ai_player.h"
#include "game/objects/class_id.h"
#include "game/objects/storeable.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/session/command_types.h"
#include "game/session/game.h"
#include "game/session/game_description.h"
#include "game/session/session_players.h"
#include "game/units/build_robot.h"
#include "game/units/plane.h"
#include "game/units/harvester.h"
#include "game/units/specialists.h"
#include "game/units/unit.h"
#include "game/units/unit_price.h"
#include "game/world/world_services.h"

namespace session_player_wiring {

// The records behind the session's slots, for the players' services.
CGamePlayer* g_records[16] = {};

// Owns its record: the constructor takes the pointer and the destructor deletes it, while
// g_records merely borrows it. The calls forward to the record, so number, race and world players
// have one home and the wrapper keeps no copy that could go stale.
class CRealGamePlayer : public CSessionGamePlayer {
 public:
  explicit CRealGamePlayer(CGamePlayer* record) : m_pRecord(record) {}
  ~CRealGamePlayer() override {
    // The players leave the four world slots while the record and its g_records entry still exist;
    // deleting the record comes last.
    for (int32_t slot = 0; slot < 4; ++slot) m_pRecord->LeaveWorld(slot);
    const int32_t n = m_pRecord->m_nNumber;
    // The entry is cleared only while it still points at this record. If a new player number 3 was
    // made before the old one is destroyed, g_records[3] already holds the new record and has to
    // stay.
    if (n >= 0 && n < 16 && g_records[n] == m_pRecord) g_records[n] = nullptr;
    delete m_pRecord;
  }
  // A copy would delete the same record a second time.
  CRealGamePlayer(const CRealGamePlayer&) = delete;
  CRealGamePlayer& operator=(const CRealGamePlayer&) = delete;

  int32_t GetNumber() const override { return m_pRecord->m_nNumber; }
  int32_t GetRace() const override { return m_pRecord->m_nRace; }
  int32_t IsTemporary() const override { return m_pRecord->m_bTemporary; }
  void SetLocal(int32_t on) override { m_pRecord->SetLocal(on); }
  void SetAgentReputations(const CAgentReputationList& list) override {
    // The pairs keep the order of the list; its grow-by value is not passed on.
    std::vector<std::pair<ParamID, int32_t>> pairs;
    for (const CAgentReputation& r : list.m_Pairs) pairs.emplace_back(r.nAgent, r.nReputation);
    m_pRecord->SetAgentReputations(pairs);
  }
  CPlayer* GetPlayerInWorld(int32_t slot) const override { return m_pRecord->GetPlayer(slot); }
  int32_t IsInWorld(int32_t slot) const override { return m_pRecord->GetPlayer(slot) != nullptr; }
  void CreatePlayerInWorld(CWorld* world, int32_t slot, const char* script, int32_t aiAnswer,
                           int32_t reserved) override {
    m_pRecord->CreatePlayerInWorld(world, slot, script, aiAnswer, reserved);
  }
  void LeaveWorld(int32_t slot) override { m_pRecord->LeaveWorld(slot); }
  void HashState(CStateHash& hash) const override { m_pRecord->HashState(hash); }
  // The pointer is lent, not handed over: the wrapper goes on owning the record.
  CSerializable* GetSavedRecord() const override { return m_pRecord; }

 private:
  CGamePlayer* m_pRecord;
};

// The number indexes g_records, so it is checked before a record is made: -1 or 16 gives null with
// nothing allocated. An entry already there is overwritten without a delete, since its own wrapper
// still owns that record.
CSessionGamePlayer* CreateGamePlayer(const CGamePlayerSetup& s) {
  if (s.nNumber < 0 || s.nNumber >= 16) return nullptr;
  CGamePlayer* record = new CGamePlayer();
  record->Setup(s.nNumber, s.nRace, s.bHuman, s.bLocal, s.strName, s.bTemporary, s.nTeam);
  g_records[s.nNumber] = record;
  return new CRealGamePlayer(record);
}

// Counterpart of GetSavedRecord for loading. On success the new wrapper owns the object. On null
// (a null object, another type, or a number outside 0 to 15) ownership stays with the caller and
// g_records is unchanged.
CSessionGamePlayer* AdoptGamePlayer(CSerializable* object) {
  CGamePlayer* record = dynamic_cast<CGamePlayer*>(object);
  if (!record || record->m_nNumber < 0 || record->m_nNumber >= 16) return nullptr;
  g_records[record->m_nNumber] = record;
  return new CRealGamePlayer(record);
}

void ExecuteJoinCommands(CPlayer* player) { player->ExecuteJoinCommands(); }

int32_t GameKind() { return CGame::m_nGameState; }
// A network game has these rules by its kind, a skirmish only with m_bNetworkRules set; in other
// states that switch has no effect.
int32_t NetworkRules() {
  return CGame::m_nGameState == GAME_STATE_NETWORK_GAME ||
         (CGame::m_nGameState == GAME_STATE_SKIRMISH && CGame::m_bNetworkRules);
}
CWorld* ActiveWorld() { return CGame::m_pActiveWorld; }
int32_t LocalPlayer() { return CGame::m_nLocalPlayer; }
// Argument forms 7 (the target point) and 9 (point and a value) carry a map point.
bool CommandHasPoint(uint16_t type) {
  // The type indexes the table, so a value at or past the count answers false instead of reading
  // beyond the end.
  if (type >= COMMAND_TYPE_COUNT) return false;
  const int32_t form = CommandTypeTable[type].nArgumentForm;
  return form == 7 || form == 9;
}

// Units join and leave their owner's lists as they are registered.
void RegisterUnit(CActive* unit, int32_t registered) {
  // A unit whose owner is null or no CPlayer has no lists to join or leave, and the call does
  // nothing.
  CPlayer* owner = dynamic_cast<CPlayer*>(unit->m_pPlayer);
  if (!owner) return;
  if (registered)
    owner->AddObject(unit);
  else
    owner->RemoveObject(unit, nullptr, 0);
}

// A null killer, or one that is no CActive, reaches CountUnitLoss as null; the loss is reported to
// the owner all the same.
void UnitKilled(CActive* unit, CStoreable* killer) {
  if (CPlayer* owner = dynamic_cast<CPlayer*>(unit->m_pPlayer)) owner->CountUnitLoss(unit, dynamic_cast<CActive*>(killer));
}

// Whether a unit's owner holds the other object for an enemy (a click's
// proposed order: attack).
int32_t UnitSeesEnemy(CActive* unit, CStoreable* other) {
  // A null unit is treated like one without a CPlayer owner: it has no enemies and the answer is
  // 0.
  const auto* owner = dynamic_cast<const CPlayer*>(unit ? unit->m_pPlayer : nullptr);
  if (!owner || !other || !IsClassOf(other->GetClassID(), CLASS_ACTIVE)) return 0;
  // The static cast relies on the class test just above; without it another kind of storeable
  // would be read as a CActive.
  return owner->IsEnemyObject(static_cast<CActive*>(other)) ? 1 : 0;
}

// A vehicle that lost its crew goes to the player of the world's slot 0.
COwnerPlayer* WorldPlayer(CObjectWorld* world, int32_t slot) { return world ? world->GetSlotOwner(slot) : nullptr; }

// Active objects that are no units count as operational, while UnitPrice below gives them a price
// of 0.
int32_t UnitOperational(CActive* unit) {
  return IsClassOf(unit->GetClassID(), CLASS_UNIT) ? static_cast<CUnit*>(unit)->IsOperational() : 1;
}

// Prices against the unit limit come from the units' design prices.
int32_t UnitPrice(CActive* unit, int32_t withCrew) {
  return IsClassOf(unit->GetClassID(), CLASS_UNIT) ? static_cast<CUnit*>(unit)->GetPrice(withCrew) : 0;
}

// Translates the players' template into the form the price code takes: the chassis and both
// entries of each of the kSlots slots. DesignPrice and DesignFromOwner both go through here, so
// the two forms are matched in one place.
CUnitDesign DesignOf(const CObjectTemplate& design) {
  CUnitDesign d;
  d.nChassis = design.m_Chassis;
  for (int32_t i = 0; i < CObjectTemplate::kSlots; ++i) {
    d.nParts[i][0] = design.m_Slots[i][0];
    d.nParts[i][1] = design.m_Slots[i][1];
  }
  return d;
}

int32_t DesignPrice(const CObjectTemplate& design, CPlayer* player, int32_t withCrew) {
  return GetObjectTypePrice(DesignOf(design), player, withCrew);
}

// A type's price takes the parts the owner would build it with.
void DesignFromOwner(ParamID chassis, COwnerPlayer* owner, CUnitDesign* out) {
  // For an owner that is null or no CPlayer the template is filled with a null game player.
  const auto* player = dynamic_cast<const CPlayer*>(owner);
  CObjectTemplate design;
  design.SetFromPlayer(chassis, player ? player->GetGamePlayer() : nullptr);
  *out = DesignOf(design);
}

// A level's object line names a record or a design with parts; the parts
// are read as named (a level is read before any player has researched).
ParamID ResolveStoreableDesign(const char* text, int32_t, CDesignParts* parts, bool* withParts) {
  // Only a text with '#' is read as a design. A plain name is looked up directly, a null text as
  // the empty name, and *parts and *withParts then keep what the caller put there.
  if (!text || !std::strchr(text, '#')) return FindParamID(text ? text : "");
  CObjectTemplate design;
  design.ReadText(text, nullptr);
  *withParts = design.m_Chassis != 0;
  // A chassis of 0 means the text gave no design: the result is 0, *withParts is false and *parts
  // stays unwritten.
  if (*withParts) *parts = design.Parts();
  return design.m_Chassis;
}

}  // namespace session_player_wiring

void InstallSessionPlayers() {
  using namespace session_player_wiring;
  InstallPlayerLayer();
  InstallAIPlayers();
  // The table is copied after the two layers are installed, changed and set back whole, so entries
  // that are not named below keep the values they had by then.
  CPlayerServices services = GetPlayerServices();
  // The array itself is shared, not its contents at this moment: records created or adopted later
  // show up without setting the services again.
  services.gamePlayers = g_records;
  services.gameKind = GameKind;
  services.networkRules = NetworkRules;
  services.activeWorld = ActiveWorld;
  services.localPlayer = LocalPlayer;
  services.commandHasPoint = CommandHasPoint;
  services.unitOperational = UnitOperational;
  services.unitPrice = UnitPrice;
  services.designPrice = DesignPrice;
  services.sendHarvesterFor = SendHarvesterFor;
  SetPlayerServices(services);
  SetDesignFromPlayer(DesignFromOwner);
  SetStoreableDesignResolver(ResolveStoreableDesign);
  RegisterBuildRobotClass();
  RegisterPlaneClass();
  RegisterHarvesterClass();
  RegisterSpecialistClasses();
  GetUnitHooks().registerUnit = RegisterUnit;
  GetUnitHooks().unitKilled = UnitKilled;
  GetUnitHooks().isEnemy = UnitSeesEnemy;
  GetUnitHooks().worldPlayer = WorldPlayer;
  // The new hooks act on game players made from now on; a slot filled earlier keeps the object it
  // has.
  SessionPlayerHooks hooks = GetSessionPlayerHooks();
  hooks.createGamePlayer = CreateGamePlayer;
  hooks.executeJoinCommands = ExecuteJoinCommands;
  hooks.adoptGamePlayer = AdoptGamePlayer;
  SetSessionPlayerHooks(hooks);
}

void RemoveSessionPlayers() {
  CPlayerServices services = GetPlayerServices();
  // The array's address tells whether the services are still the ones installed here; a table set
  // by someone else since then is left alone.
  if (services.gamePlayers == session_player_wiring::g_records) SetPlayerServices(CPlayerServices());
  // An empty table brings back the plain record as creator and leaves the join and adopt entries
  // null.
  SetSessionPlayerHooks(SessionPlayerHooks());
  // The unit hooks are cleared one by one, and only where the entry is still the function from
  // this namespace, so a replacement made in between survives.
  if (GetUnitHooks().registerUnit == session_player_wiring::RegisterUnit) GetUnitHooks().registerUnit = nullptr;
  if (GetUnitHooks().unitKilled == session_player_wiring::UnitKilled) GetUnitHooks().unitKilled = nullptr;
  if (GetUnitHooks().isEnemy == session_player_wiring::UnitSeesEnemy) GetUnitHooks().isEnemy = nullptr;
  if (GetUnitHooks().worldPlayer == session_player_wiring::WorldPlayer) GetUnitHooks().worldPlayer = nullptr;
  SetDesignFromPlayer(nullptr);
  SetStoreableDesignResolver(nullptr);
}
