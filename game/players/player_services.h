// What the players reach outside their own library: the session's game
// player slots and game state, the interface's event queue and messages, and
// the steps of subsystems that land later (AI, research buildings, prices).
// The session fills the table at start-up; every null entry falls back to a
// headless answer (see docs/players.md).
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/param_database.h"
#include "game/players/player_events.h"

class CActive;
class CCostProgress;
class CCommand;
class CGamePlayer;
class CObjectTemplate;
class CPlayer;
class CStateHash;
class CWorld;
struct CResourceMatrix;
struct RevealingPoint;

enum : int32_t {
  RESEARCH_BUILDING = 0x1,       // kind 9
  RESEARCH_BUILDING_READY = 0x2,
  RESEARCH_BUILDING_ROOM = 0x4,  // may take one more research
  RESEARCH_BUILDING_HOLDS = 0x8,  // holds researches
  RESEARCH_BUILDING_FRAMED = 0x10,  // linked to a kind-15 building
};

// A computer player's brain. The AI layer derives its player from it; the
// default brain does nothing but keep its enabled bit.
class CPlayerBrain {
 public:
  virtual ~CPlayerBrain() = default;
  virtual void Step() {}
  virtual void UpdateSchedule() {}
  virtual void OnUnitAdded(CActive* unit, int32_t group, int32_t a, int32_t b) { (void)unit, (void)group, (void)a, (void)b; }
  virtual void OnBuildingAdded(CActive* building) { (void)building; }
  // A building left the player's building list (still held by the caller).
  virtual void OnBuildingRemoved(CActive* building) { (void)building; }
  // A unit left the player's unit list (still held by the caller).
  virtual void OnUnitRemoved(CActive* unit) { (void)unit; }
  virtual void OnNewType(ParamID id) { (void)id; }
  virtual void OnResearchChanged(ResearchID r, int32_t on) { (void)r, (void)on; }
  virtual void OnTypeEnabled(ParamID type, int32_t on) { (void)type, (void)on; }
  // A payment record of the player was registered (its costs and duration
  // are set).
  virtual void OnPaymentRequested(const CCostProgress& record) { (void)record; }
  virtual bool IsEnabled() const { return (m_nFlags & 1) != 0; }
  virtual void SetEnabled(bool on) { m_nFlags = on ? (m_nFlags | 1u) : (m_nFlags & ~1u); }
  // The brain's saved state (the idle brain has none beyond its bit).
  virtual void HashState(CStateHash& hash) const { (void)hash; }

 private:
  uint32_t m_nFlags = 1;
};

// Game kinds of the session state.
enum : int32_t { GAME_KIND_NONE = 0, GAME_KIND_CAMPAIGN = 1, GAME_KIND_SKIRMISH = 2, GAME_KIND_NETWORK = 3 };

// What the power networks read of a building (buildings layer).
struct CPowerMemberInfo {
  int32_t kind = 0;       // building kind; 18 for a building of a foreign race
  int32_t placement = 0;  // placement flags (type word 68)
  int32_t output = 0;     // power output (word 102)
  int32_t range = 0;      // reach in cells (word 103); 0: only its own host group
  int32_t boost = 0;      // boost percentage (word 105)
  int32_t need = 0;       // power need (word 106)
  CActive* host = nullptr;  // the building it is attached to
  CActive* root = nullptr;  // its host, or itself
  int32_t counted = 0;      // stands on the map and is switched on
  int32_t hasHostIfNeeded = 1;
  int32_t enabled = 0;      // its on/off state
  // Whether a change of this building may change the networks beyond its
  // kind and placement flags (it can link to others).
  int32_t linkable = 0;
};

// What the supply service reads of a ready supplier (units layer).
struct CSupplierInfo {
  int32_t range = 0;  // supply range, 1/256 cell
  int32_t idle = 0;
  CActive* target = nullptr;  // where it is heading, or null
};

struct CPlayerServices {
  // The session's sixteen game player slots (CGame::m_arrGamePlayers); null
  // uses the players' library's own table (tests, tools).
  CGamePlayer** gamePlayers = nullptr;
  // Session state: 1 campaign, 2 skirmish, 3 network game.
  int32_t (*gameKind)() = nullptr;
  // The session plays by network rules (network game, or a skirmish under
  // network rules).
  int32_t (*networkRules)() = nullptr;
  CWorld* (*activeWorld)() = nullptr;
  // The local player's number; -1 when none.
  int32_t (*localPlayer)() = nullptr;
  // The player number of the network host, allowed to remove other players
  // (order 151); -1 when no peer hosts.
  int32_t (*hostPlayer)() = nullptr;
  // An order type whose x and y are a map point (1/256 cell); such orders
  // are refused when the point lies outside the world.
  bool (*commandHasPoint)(uint16_t type) = nullptr;
  void (*postGameEvent)(CPlayer* player, int32_t type, int32_t a, int32_t b) = nullptr;
  void (*diplomacyMessage)(int32_t kind, int32_t n, int32_t m) = nullptr;
  void (*stopFastForward)() = nullptr;
  void (*lobbySetGameResult)(int32_t result) = nullptr;
  // The local player's send-results mark, for the online lobby.
  void (*lobbySetSendResults)(int32_t flag) = nullptr;
  void (*publishReputations)(CGamePlayer* player) = nullptr;
  void (*localPlayerJoined)(CPlayer* player, int32_t n) = nullptr;
  void (*localDesignDeleted)(CPlayer* player, int32_t designId) = nullptr;
  void (*redrawMinimap)() = nullptr;
  // The AI layer's brain for a player; null gives the idle brain.
  CPlayerBrain* (*createBrain)(CPlayer* player) = nullptr;
  // Prices against the unit limit (units layer); null counts 1 per unit.
  int32_t (*unitPrice)(CActive* unit, int32_t withCrew) = nullptr;
  // Infantry inside a holder counts when the holder is a unit, or a
  // building and the infantry holds a place in it; null counts it.
  bool (*infantryInsideCounts)(CActive* infantry) = nullptr;
  int32_t (*designPrice)(const CObjectTemplate& design, CPlayer* player, int32_t withCrew) = nullptr;
  // What a building's production jobs add against its owner's unit limit
  // (buildings layer); null adds nothing.
  int32_t (*queuedUnitPrice)(CActive* building, CPlayer* player) = nullptr;
  // Production of a building (buildings layer): re-prices the jobs of a
  // design, drops a design's jobs and orders, drops the jobs and orders of
  // a type and of designs the owner no longer has; refunds go to the owner.
  // Null: the queues keep them.
  void (*repriceDesignJobs)(CActive* building, int32_t design) = nullptr;
  void (*dropDesignJobs)(CActive* building, int32_t design) = nullptr;
  void (*dropTypeJobs)(CActive* building, ParamID type) = nullptr;
  // Order 152: a harvester of the player goes for the resource kind (units
  // layer); null: nothing happens.
  void (*sendHarvesterFor)(CPlayer* player, int32_t kind) = nullptr;
  // Takes a unit that is inside a building or vehicle out of play when its
  // player is removed (units layer); null leaves it.
  void (*takeOutOfPlay)(CActive* unit) = nullptr;
  // Research buildings (buildings layer): the player's building able to
  // carry out r, and the value of its queue entry for r.
  CActive* (*findResearchBuilding)(CPlayer* player, ResearchID r) = nullptr;
  int32_t (*researchQueueValue)(CActive* building, ResearchID r) = nullptr;
  // Player-level orders whose operations belong to later subsystems
  // (research 132..135, resources 129 and 145, agents 146..149, building
  // orders 137 and 138, harvest 152): called after the order's fields have
  // been checked. Null: the order does nothing.
  void (*executeDeferredOrder)(CPlayer* player, CCommand* command) = nullptr;
  // An agent among the player's objects (agents layer): whether it is hired
  // away from its owner and its active duties (record value 145 while its
  // duty is on). Null: no object is an agent.
  bool (*agentState)(const CActive* object, int32_t* hired, int32_t* duties) = nullptr;
  // The revealing point of one of a player's objects (buildings layer): false
  // when the object has none. Null: no object reveals.
  bool (*revealingPoint)(CActive* object, RevealingPoint* out) = nullptr;
  // Queues an agent request (kind 0..9) for the interface; null drops it.
  void (*addAgentRequest)(ParamID agent, int32_t kind, int32_t value) = nullptr;
  // Building orders (buildings layer). The place of a building order: may
  // replace the type and direction (walls), makes the placeholder (returned
  // counted) and runs the placement test, writing the height; null refuses
  // the place. Without the hook the place counts as free at ground height
  // and has no placeholder.
  CActive* (*prepareBuildingPlace)(CPlayer* player, ParamID* type, int32_t cx, int32_t cy, uint8_t* direction,
                                   int32_t* height) = nullptr;
  // Fills the cost record of a building type; null leaves it empty.
  void (*initConstructionRecord)(ParamID type, CPlayer* player, CCostProgress* record) = nullptr;
  // Resource stores (buildings, harvesters): the stock of an object that
  // stores resources for its owner and its capacity per kind; null when the
  // object is no store of its owner's race, or is not ready and
  // includeUnready is 0. Null hook: the player has only its reserve.
  CResourceMatrix* (*resourceStore)(CActive* object, int32_t includeUnready, int32_t capacity[3]) = nullptr;
  // A store's stock changed by a take (its fill animation).
  void (*storeChanged)(CActive* object) = nullptr;
  // The cost record a payer (a building) keeps under a payment request key.
  CCostProgress* (*findCostRecord)(CActive* payer, int32_t key) = nullptr;
  // Research buildings (kind 9): bits of RESEARCH_BUILDING_*.
  int32_t (*researchBuildingState)(CActive* building) = nullptr;
  // Appends r to the building's queue; paid: the cost record paid at once
  // (instant payment), null: the building computes a fresh record.
  void (*assignResearch)(CActive* building, ResearchID r, const CCostProgress* paid) = nullptr;
  void (*cancelBuildingResearch)(CActive* building, ResearchID r) = nullptr;
  void (*holdBuildingResearch)(CActive* building, ResearchID r, int32_t hold) = nullptr;
  // Moves researches from the back of from's queue to to while to has room.
  void (*moveResearches)(CActive* from, CActive* to) = nullptr;
  // The cost record of a research for the player.
  void (*researchCost)(ResearchID r, CPlayer* player, CCostProgress* record) = nullptr;
  // Delivery state of a kind-15 building (buildings); null: 0.
  int32_t (*buildingDeliveryState)(CActive* building) = nullptr;
  // Whether a unit is operational (units); null: it is.
  int32_t (*unitOperational)(CActive* unit) = nullptr;
  // Power networks (buildings layer): false when the object is no building;
  // null: the player has no networks and nothing is powered by them.
  bool (*powerInfo)(CActive* building, CPowerMemberInfo* out) = nullptr;
  void (*setPowered)(CActive* building, int32_t on) = nullptr;
  void (*setTransmitting)(CActive* building, int32_t on) = nullptr;
  // The objects a loss takes with it (statistics): a unit's crew and the
  // units it carries, the units inside a building. Null: none.
  void (*objectsInside)(CActive* object, std::vector<CActive*>* out) = nullptr;
  // Suppliers (units layer): true for a supplier of its owner's race on the
  // map and operational, with its range, idleness and target; sends one to
  // a waiting object; refills an object from a supplier (null: the object
  // refills its ammunition); an object asks its owner for supply. Null: no
  // unit supplies.
  bool (*supplierInfo)(CActive* unit, CSupplierInfo* out) = nullptr;
  void (*sendSupplier)(CActive* supplier, CActive* target) = nullptr;
  void (*supplyRefill)(CActive* object) = nullptr;
  int32_t (*checkSupplierInRange)(CActive* object) = nullptr;
  // Ammunition depots (buildings): the number of objects an operational
  // kind-8 building serves, -1 for any other building; queues an object at
  // one. Null: no depots.
  int32_t (*supplyDepotQueue)(CActive* building) = nullptr;
  void (*addSupplyRequest)(CActive* depot, CActive* object) = nullptr;
  // Reserved slots (buildings): the placement test of a slot's placeholder
  // (writes the height), the creation of its building (true when made), a
  // building site that is not in flight targeting a cell, the platform a
  // slot of a type standing on platforms needs (own platform at the cell or
  // an earlier slot's).
  bool (*testSlotPlace)(CActive* placeholder, int32_t cx, int32_t cy, uint8_t direction, int32_t* height) = nullptr;
  bool (*createBuildingAt)(CPlayer* player, ParamID type, int32_t cx, int32_t cy, uint8_t direction,
                           int32_t height) = nullptr;
  bool (*siteTargetsCell)(CActive* site, int32_t cx, int32_t cy) = nullptr;
  bool (*slotHasPlatform)(CPlayer* player, int32_t slot) = nullptr;
  // Flags the building on a cell and its stack for a redraw, and re-anchors
  // the reserved slots that stand on platforms (buildings); null: nothing.
  void (*markBuildingsAtCell)(CPlayer* player, int32_t cx, int32_t cy) = nullptr;
  void (*updateReservedSlots)(CPlayer* player) = nullptr;
};

const CPlayerServices& GetPlayerServices();
void SetPlayerServices(const CPlayerServices& services);

// Registers the players with the world (its player hooks), the state hash,
// the parameter database (race table) and the object factory. Idempotent.
void InstallPlayerLayer();

// Session helpers with the headless fallbacks applied.
CGamePlayer* GetGamePlayer(int32_t n);
// The library's own slots (used when the session gave none).
void SetGamePlayerSlot(int32_t n, CGamePlayer* player);
int32_t PlayerGameKind();
bool PlayerNetworkRules();
int32_t PlayerLocalNumber();
CWorld* PlayerActiveWorld();
void PostPlayerEvent(CPlayer* player, int32_t type, int32_t a, int32_t b);
void ShowDiplomacyMessage(int32_t kind, int32_t n, int32_t m);
