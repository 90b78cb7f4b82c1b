// Pending orders of a player and the player-level orders 124..160.
//
// Every order runs only for the player whose list holds it: unit orders
// reach only the objects this player owns at execution time, player-level
// orders act only for this player (relations, observer, join and removal
// name this player's own number; the network host may remove others), and
// parameter IDs, research IDs, kinds, player numbers and map points are
// checked before anything is read or changed. A refused order is consumed
// without effect.
#include <algorithm>

#include "game/objects/class_id.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/script/script_array.h"
#include "game/script/script_instance.h"
#include "game/world/world.h"

namespace player_orders {

// Releases the list's references; the list keeps its storage for reuse.
void ReleaseObjects(std::vector<CActive*>& list) {
  // The list must own one reference per entry and hold no null, as each entry is released without
  // a test.
  for (CActive* object : list) object->Release();
  list.clear();
}

bool IsLiveUnit(const CActive* object) {
  return object && IsClassOf(object->GetClassID(), CLASS_UNIT) && (object->m_nFlags & OBJ_LIVE);
}

}  // namespace player_orders

using namespace player_orders;

// --- the pending list --------------------------------------------------------------------

void CPlayer::FreePending(PendingCommand& entry) {
  // Makes the slot reusable without erasing it, so the indices of the other entries stay valid.
  entry.nKind = PENDING_FREE;
  if (entry.pCommand) entry.pCommand->Release();
  entry.pCommand = nullptr;
  ReleaseObjects(entry.arrObjects);
}

// Returns an index and not a reference, because appending may move the whole list. The slot is not
// reserved until the caller sets its kind, so that has to happen before another entry is
// requested.
int32_t CPlayer::TakeFreeEntry() {
  for (size_t i = 0; i < m_arrPending.size(); ++i)
    if (m_arrPending[i].nKind == PENDING_FREE) return static_cast<int32_t>(i);
  m_arrPending.emplace_back();
  return static_cast<int32_t>(m_arrPending.size()) - 1;
}

void CPlayer::SetCommand(CCommand* command, const std::vector<CActive*>& objects) {
  if (!command) return;
  PendingCommand& entry = m_arrPending[static_cast<size_t>(TakeFreeEntry())];
  entry.nKind = PENDING_ORDER;
  // The new reference is taken before the old one is released, so a command already held by the
  // slot survives being set again.
  command->AddRef();
  if (entry.pCommand) entry.pCommand->Release();
  entry.pCommand = command;
  ReleaseObjects(entry.arrObjects);
  // Each stored object gets its own reference, which keeps it in memory until the order has run;
  // null entries are left out, as ReleaseObjects requires.
  for (CActive* object : objects)
    if (object) {
      object->AddRef();
      entry.arrObjects.push_back(object);
    }
}

void CPlayer::QueueTemplate(const CObjectTemplate& design) {
  PendingCommand& entry = m_arrPending[static_cast<size_t>(TakeFreeEntry())];
  entry.nKind = PENDING_DESIGN;
  entry.design = design;
}

// Checks what an order refers to before it runs. ID 0 means an unused field and passes; any other
// ID must name a record.
bool CPlayer::CheckOrderFields(const CCommand* command) const {
  for (ParamID id : command->m_ParamIDs)
    if (id != 0 && !GetParamRecord(id)) return false;
  if (command->m_ResearchID != 0 && !GetResearchRecord(command->m_ResearchID)) return false;
  const CPlayerServices& s = GetPlayerServices();
  uint16_t type = command->m_nType;
  bool point = type == eCommandPlayerBuildBuilding || type == eCommandPlayerPlaceAgent ||
               (s.commandHasPoint && s.commandHasPoint(type));
  if (point) {
    if (!m_pWorld) return false;
    // Points are in 1/256 cell. In a world 64 cells wide, 16383 / 256 = 63 passes and 16384 / 256
    // = 64 is refused.
    if (command->m_nValues[0] / 256 >= m_pWorld->m_nWidth || command->m_nValues[1] / 256 >= m_pWorld->m_nHeight)
      return false;
  }
  return true;
}

void CPlayer::ExecutePendingCommands() {
  // The count is read again for every entry: an order appended while the
  // walk runs is executed in the same walk. The entry being executed stays
  // taken until it is done, so orders it queues go to other entries.
  for (size_t i = 0; i < m_arrPending.size(); ++i) {
    PendingCommand& entry = m_arrPending[i];
    if (entry.nKind == PENDING_ORDER) {
      // The entry keeps its order and objects while they run; the list may
      // move, so it is indexed again after every call.
      CCommand* command = entry.pCommand;
      // An order that fails the check still reaches the cleanup below, so its slot and references
      // are freed.
      if (command && CheckOrderFields(command)) {
        uint16_t type = command->m_nType;
        if (type >= eCommandPlayerFirst && type <= eCommandPlayerLast) {
          // A copy, because the player-level order may queue new entries and move the list while
          // it reads its objects.
          std::vector<CActive*> objects = m_arrPending[i].arrObjects;
          ExecutePlayerCommand(command, objects);
        } else {
          for (size_t k = 0; k < m_arrPending[i].arrObjects.size(); ++k) {
            CActive* object = m_arrPending[i].arrObjects[k];
            // Ownership is tested now and not when the order was queued: an object given away in
            // between ignores the order of its former player.
            if (object->m_pPlayer == this) object->SetCommand(command, 1, 0, 0);
          }
        }
      }
      // The slot is looked up afresh, since the reference taken at the top may no longer be valid
      // after the calls above.
      PendingCommand& done = m_arrPending[i];
      done.nKind = PENDING_FREE;
      // The slot gives up its pointer before the release, so it never refers to a command that may
      // be gone.
      done.pCommand = nullptr;
      if (command) command->Release();
      ReleaseObjects(done.arrObjects);
    } else if (entry.nKind == PENDING_DESIGN) {
      // Copied out so that the design stays readable after AddTemplate, for the event below, even
      // if the list has moved.
      CObjectTemplate design = entry.design;
      int32_t existed = 0;
      // Without a game player the ID is -1, so the design is dropped and no event follows.
      int32_t id = m_pGamePlayer ? m_pGamePlayer->AddTemplate(design, &existed) : -1;
      m_arrPending[i].nKind = PENDING_FREE;
      if (IsLocal() && id >= 0)
        PostPlayerEvent(this, design.m_nId < 0 && !existed ? PLAYER_EVENT_DESIGN_ADDED : PLAYER_EVENT_DESIGN_CHANGED,
                        id, 0);
    }
  }
}

// Runs only the join orders and leaves everything else pending in its old order. Here entries are
// erased instead of marked free, so the index advances only past entries that stay.
void CPlayer::ExecuteJoinCommands() {
  for (size_t i = 0; i < m_arrPending.size();) {
    PendingCommand& entry = m_arrPending[i];
    if (entry.nKind != PENDING_ORDER || !entry.pCommand || entry.pCommand->m_nType != eCommandPlayerJoin) {
      ++i;
      continue;
    }
    CCommand* command = entry.pCommand;
    std::vector<CActive*> objects;
    // Command and objects move out with their references before the erase. From here this function
    // owns them and must release them once the order has run, whether or not it passed the check.
    objects.swap(entry.arrObjects);
    entry.pCommand = nullptr;
    m_arrPending.erase(m_arrPending.begin() + static_cast<ptrdiff_t>(i));
    if (CheckOrderFields(command)) ExecutePlayerCommand(command, objects);
    command->Release();
    ReleaseObjects(objects);
  }
}

// --- player-level orders -----------------------------------------------------------------

void CPlayer::ExecutePlayerCommand(CCommand* command, const std::vector<CActive*>& objects) {
  if (!command || !m_pGamePlayer) return;
  const int32_t self = GetPlayerNumber();
  const uint16_t type = command->m_nType;
  const int32_t x = command->m_nValues[0], y = command->m_nValues[1], z = command->m_nValues[2];
  const CPlayerServices& s = GetPlayerServices();
  auto deferred = [&] {
    if (s.executeDeferredOrder) s.executeDeferredOrder(this, command);
  };
  // The first listed object this player owns, as a script handle.
  auto firstOwnedObject = [&]() -> CActive* {
    for (CActive* object : objects)
      if (object && object->m_pPlayer == this) return object;
    return nullptr;
  };
  switch (type) {
    case eCommandPlayerMakeEnemyIFF:
      // For relation orders x names the acting player, which must be this one; otherwise an order
      // could change the relations of somebody else.
      if (x == self) CGamePlayer::DeclareEnemy(x, y);
      break;
    case eCommandPlayerMakeNeutralIFF:
      if (x == self) CGamePlayer::DeclareNeutral(x, y);
      break;
    case eCommandPlayerMakeAllyIFF:
      if (x == self) CGamePlayer::DeclareAlliance(x, y);
      break;
    case eCommandPlayerRequestAlliance:
      if (x == self) CGamePlayer::RequestAlliance(x, y);
      break;
    case eCommandPlayerAnswerAlliance:
      // Here the roles are turned round: the player who answers stands in y, so y is compared.
      if (y == self) CGamePlayer::AnswerAllianceRequest(x, y, z);
      break;
    case eCommandPlayerGiveResources:
      // Sixteen player positions and three resource kinds are valid; the amount in z is passed on
      // as it is.
      if (x <= 15 && y <= 2) GiveResources(x, y, z);
      break;
    case eCommandPlayerGiveUnits: {
      // x is checked before it indexes the player array and shifts the ally mask.
      if (x > 15 || !m_pWorld || objects.empty()) break;
      CPlayer* receiver = m_pWorld->m_arrPlayers[x];
      if (!receiver || !(receiver->m_dwFlags & PLAYER_IN_GAME) || receiver == this) break;
      // The receiver must be an ally, by either mask: for player 3 the tested bit is 1 << 3 = 8.
      if (!((m_pGamePlayer->m_dwAllyMask | m_pGamePlayer->m_dwExtraAllies) & (1u << x))) break;
      bool refused = false;
      for (CActive* object : objects) {
        if (!object || object->m_pPlayer != this || !IsClassOf(object->GetClassID(), CLASS_UNIT)) continue;
        // Both flags must be set, so a live unit that is not on the grid stays with its owner.
        if ((object->m_nFlags & (OBJ_LIVE | OBJ_ON_GRID)) != (OBJ_LIVE | OBJ_ON_GRID)) continue;
        if (IsClassOf(object->GetClassID(), CLASS_HERO)) continue;
        // Asked anew for every unit, since those handed over before already fill the receiver's
        // limit. A unit that does not fit is skipped, and a later one may still pass.
        if (!receiver->FitsUnitLimitForUnit(object, 1)) {
          refused = true;
          continue;
        }
        // The order matters: the unit leaves this player's lists while it still belongs to him,
        // then changes owner, and only then enters the receiver's lists.
        RemoveObject(object, nullptr, 3);
        object->SetOwner(receiver);
        receiver->AddObject(object, 3);
      }
      // One event covers the whole order, however many units were refused.
      if (refused) PostPlayerEvent(this, PLAYER_EVENT_UNITS_NOT_GIVEN, x, 0);
      break;
    }
    case eCommandPlayerBecomeObserver:
      if (x == self) CGamePlayer::BecomeObserver(x);
      break;
    case eCommandPlayerStartResearch:
      if (command->m_ResearchID != 0) StartResearch(command->m_ResearchID);
      break;
    case eCommandPlayerCancelResearch:
      if (command->m_ResearchID != 0) CancelResearch(command->m_ResearchID);
      break;
    case eCommandPlayerPauseResearch:
      if (command->m_ResearchID != 0) PauseResearch(command->m_ResearchID);
      break;
    case eCommandPlayerResumeResearch:
      if (command->m_ResearchID != 0) ResumeResearch(command->m_ResearchID);
      break;
    case eCommandPlayerRetireDesign:
      m_pGamePlayer->RetireTemplate(command->m_nParam);
      if (s.localDesignDeleted) s.localDesignDeleted(this, command->m_nParam);
      break;
    case eCommandPlayerBuildBuilding: {
      CActive* target = dynamic_cast<CActive*>(command->m_pTarget);
      // A target is optional, but if there is one it must be an active object of this player;
      // anything else refuses the order.
      if (command->m_ParamIDs[0] == 0 || (command->m_pTarget && (!target || target->m_pPlayer != this))) break;
      BuildBuilding(command);
      break;
    }
    case eCommandPlayerCancelBuilding:
      if (command->m_ParamIDs[0] != 0) RemoveReservedSlotForOrder(command->m_ParamIDs[0]);
      break;
    case eCommandPlayerJoin: {
      // The host's player puts a late player into his position.
      const int32_t host = s.hostPlayer ? s.hostPlayer() : -1;
      // A player may join for himself, or the host for anyone. The test for a host of 0 or more
      // keeps the missing-host value -1 from matching, and y must name an existing race.
      if ((x == self || (host >= 0 && host == self)) && GetRaceRecord(y)) JoinPlayer(x, y);
      break;
    }
    case eCommandPlayerScriptA:
      RaiseWorldEvent(17, x, y, z, 0);
      break;
    case eCommandPlayerScriptB:
      RaiseWorldEvent(12, x, 0, 0, 0);
      break;
    case eCommandPlayerScriptC:
      RaiseWorldEvent(18, x, 0, 0, 0);
      break;
    case eCommandPlayerScriptD:
    case eCommandPlayerScriptE: {
      int32_t kind = PlayerGameKind();
      // These two events are withheld in network games and in skirmishes played under network
      // rules.
      if (kind == GAME_KIND_NETWORK || (kind == GAME_KIND_SKIRMISH && PlayerNetworkRules())) break;
      RaiseWorldEvent(type == eCommandPlayerScriptD ? 19 : 20, x, 0, 0, 0);
      break;
    }
    case eCommandPlayerSetShareWeights:
      SetShareWeights(command->m_nParam);
      break;
    case eCommandPlayerBidAgentAuction:
    case eCommandPlayerProlongAgent:
      // Handed to the service with the whole command; without a service the order has no effect.
      deferred();
      break;
    case eCommandPlayerPlaceAgent:
    case eCommandPlayerAgentOffer:
      if (command->m_ParamIDs[0] != 0) deferred();
      break;
    case eCommandPlayerUnitFlag: {
      CActive* target = dynamic_cast<CActive*>(command->m_pTarget);
      // Only the owner may change the flag, and only on a live unit; a missing target fails the
      // same test.
      if (!IsLiveUnit(target) || target->m_pPlayer != this) break;
      if (command->m_nParam)
        target->m_nFlags |= 0x100000u;
      else
        target->m_nFlags &= ~0x100000u;
      break;
    }
    case eCommandPlayerRemove: {
      if (x > 15 || !m_pWorld || !m_pWorld->m_arrPlayers[x]) break;
      int32_t host = s.hostPlayer ? s.hostPlayer() : -1;
      // A player may leave by himself, while removing another one is reserved for the host.
      if (x != self && (host < 0 || host != self)) break;
      m_pWorld->m_arrPlayers[x]->RemoveFromGame(0);
      break;
    }
    case eCommandPlayerHarvestKind:
      if (x <= 2) SendHarvesterFor(x);
      break;
    case eCommandPlayerScriptQuery0:
    case eCommandPlayerScriptQuery1:
    case eCommandPlayerScriptQuery2:
    case eCommandPlayerScriptQuery3:
      // Passes the first listed object this player still owns, which is null when none is left.
      if (m_pWorld) m_pWorld->CallOrderEntry(type, self, firstOwnedObject(), x, y, nullptr);
      break;
    case eCommandPlayerScriptTarget0:
    case eCommandPlayerScriptTarget1:
    case eCommandPlayerScriptTarget2:
    case eCommandPlayerScriptTarget3: {
      CActive* target = dynamic_cast<CActive*>(command->m_pTarget);
      if (m_pWorld) m_pWorld->CallOrderEntry(type, self, firstOwnedObject(), 0, 0, target);
      break;
    }
    default:
      // Unknown types within the player range do nothing; the caller still frees their entry.
      break;
  }
}
