// Saved forms of game players and players. Arrays are written as a count,
// a grow-by value and their elements; IDs by record name; objects as object
// references (counted fields take the saved count, no further reference).
// Counts are never trusted: elements are read one by one while the stream
// holds data, so a damaged count ends in the stream's error state.
#include "engine/Misc/object_stream_claims.h"
#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/script/script_instance.h"
#include "game/world/world.h"

namespace player_save {

// Load compares the stream's version with these to decide which fields are present. The two Save
// methods here have no such branches and write one layout, so a new field needs a version test in
// Load as well as a write in Save.
constexpr uint32_t kVersion21 = 0x01025653;
constexpr uint32_t kVersion23 = 0x03025653;
constexpr uint32_t kVersion24 = 0x04025653;
constexpr uint32_t kVersion27 = 0x07025653;
constexpr uint32_t kReputationTag = 0x01015250;
// Written into each array frame; ReadFrame reads the value to keep its place and then drops it.
constexpr uint32_t kGrowBy = 0;

CObjectFactoryRegistration<CPlayer> g_PlayerClass(0x42);
CObjectFactoryRegistration<CGamePlayer> g_GamePlayerClass(0x82);

void WriteI32(CStream* s, int32_t v) { s->WriteU32(static_cast<uint32_t>(v)); }
// The value starts at 0, so a read that stores nothing yields 0 and not a random number. The
// failure itself shows only in the stream's state.
int32_t ReadI32(CStream* s) {
  int32_t v = 0;
  s->ReadI32(&v);
  return v;
}
bool Ok(CStream* s) { return s->m_State == STREAM_OK; }
// Keeps an error the stream already has. Marking it does not leave the caller: element loops stop
// at their Ok tests, while the plain fields after them are still asked for one by one.
void Damage(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = 4;
}

// Array frame: count and grow-by; the count read is only a bound.
void WriteFrame(CStream* s, size_t count) {
  s->WriteU32(static_cast<uint32_t>(count));
  s->WriteU32(kGrowBy);
}
// A frame that cannot be read in full counts as empty, so the caller's loop does not run.
uint32_t ReadFrame(CStream* s) {
  uint32_t count = 0, growBy = 0;
  if (!s->ReadU32(&count) || !s->ReadU32(&growBy)) return 0;
  return count;
}

// ID arrays: count, then each ID by name (no grow-by).
void WriteIds(CStream* s, const std::vector<uint32_t>& ids) {
  s->WriteU32(static_cast<uint32_t>(ids.size()));
  for (uint32_t id : ids) WriteParamID(s, id);
}
// Replaces the old contents; if the count cannot be read, the list ends up empty.
void ReadIds(CStream* s, std::vector<uint32_t>& ids) {
  ids.clear();
  uint32_t count = 0;
  if (!s->ReadU32(&count)) return;
  for (uint32_t i = 0; i < count && Ok(s); ++i) ids.push_back(ReadParamID(s));
}
void WriteResearchIds(CStream* s, const std::vector<int32_t>& ids) {
  s->WriteU32(static_cast<uint32_t>(ids.size()));
  for (int32_t id : ids) WriteResearchID(s, id);
}
void ReadResearchIds(CStream* s, std::vector<int32_t>& ids) {
  ids.clear();
  uint32_t count = 0;
  if (!s->ReadU32(&count)) return;
  for (uint32_t i = 0; i < count && Ok(s); ++i) ids.push_back(ReadResearchID(s));
}

void WriteDesigns(CStream* s, const std::vector<CObjectTemplate>& list) {
  WriteFrame(s, list.size());
  for (const CObjectTemplate& d : list) d.Write(s);
}
// A design enters the list once it has been read without error. A failed one damages the stream,
// which also ends the loop.
void ReadDesigns(CStream* s, std::vector<CObjectTemplate>& list) {
  list.clear();
  uint32_t count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    CObjectTemplate d;
    if (!d.Read(s)) Damage(s);
    if (Ok(s)) list.push_back(d);
  }
}

// The record's link is not written here. CGamePlayer::Save puts the links at its very end, and
// Load reads them there for versions that have them.
void WriteSavedRecord(CStream* s, const CSavedUnitRecord& r) {
  r.design.Write(s);
  WriteI32(s, r.nExperience);
  WriteIds(s, r.arrInventory);
}
void ReadSavedRecord(CStream* s, CSavedUnitRecord& r) {
  if (!r.design.Read(s)) Damage(s);
  r.nExperience = ReadI32(s);
  ReadIds(s, r.arrInventory);
}

// An object reference into a counted slot of a list.
template <class T>
T* ReadRef(CStream* s) {
  // The object comes with the reference the save counted, so whoever keeps the pointer has to
  // release it in the end, as ReadRefs does with the old members of a list.
  T* object = nullptr;
  ReadObjectReference(s, &object);
  return object;
}
void WriteRefs(CStream* s, const std::vector<CActive*>& list) {
  WriteFrame(s, list.size());
  for (CActive* o : list) WriteObjectReference(s, o);
}
// Gives back the references of the old members before the new ones are read. Null references are
// dropped, so the list can end up shorter than the count.
void ReadRefs(CStream* s, std::vector<CActive*>& list) {
  for (CActive* o : list)
    if (o) o->Release();
  list.clear();
  uint32_t count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i)
    if (CActive* o = ReadRef<CActive>(s)) list.push_back(o);
}

// ReadPlaces must read these fields in the same order and width, with nDirection as a single byte.
void WritePlaces(CStream* s, const std::vector<PlannedPlace>& list) {
  WriteFrame(s, list.size());
  for (const PlannedPlace& p : list) {
    p.cost.Save(s);
    WriteParamID(s, p.nType);
    WriteI32(s, p.x);
    WriteI32(s, p.y);
    s->WriteByte(p.nDirection);
    WriteI32(s, p.nHeight);
    WriteObjectReference(s, p.pPlaceholder);
  }
}
// Appends without clearing the list; CPlayer::Load calls ClearTaskLists beforehand.
void ReadPlaces(CStream* s, std::vector<PlannedPlace>& list) {
  uint32_t count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    PlannedPlace p;
    p.cost.Load(s);
    p.nType = ReadParamID(s);
    p.x = ReadI32(s);
    p.y = ReadI32(s);
    s->ReadU8(&p.nDirection);
    p.nHeight = ReadI32(s);
    p.pPlaceholder = ReadRef<CActive>(s);
    // Pushed without an Ok test, so a placeholder that was already read is not lost together with
    // its reference when the stream fails.
    list.push_back(p);
  }
}

}  // namespace player_save

using namespace player_save;

// Naming the two globals here gives other code a function to call in this unit. A linker that
// takes it from a static library then keeps it, and with it the two registrations.
void RegisterPlayerClasses() {
  (void)&g_PlayerClass;
  (void)&g_GamePlayerClass;
}

// --- game player -------------------------------------------------------------------------

void CGamePlayer::Save(CStream* s) {
  // The writes carry no field names, so their order and widths are the format, and Load has to
  // follow them one by one.
  for (CPlayer* p : m_arrPlayers) WriteObjectReference(s, p);
  // Load reads these eight back as head[0] to head[7], in this order, and checks the IFF against
  // the number.
  for (uint32_t v : {static_cast<uint32_t>(m_nRace), static_cast<uint32_t>(m_nNumber), m_dwIFF, m_dwAllies, m_dwAllyMask,
                     m_dwNeutral, m_dwNeutralPact, m_dwEnemies})
    s->WriteU32(v);
  for (int32_t v : {m_nTeam, m_bHuman, m_bLocal, m_bTemporary, m_bObserver}) WriteI32(s, v);
  StreamWriteWString(s, m_strName);
  s->WriteU32(m_dwAllowedAllies);
  WriteI32(s, m_nNextTemplateId);
  for (const auto* list : {&m_arrTemplates, &m_arrRetiredTemplates, &m_arrParkedTemplates, &m_arrPendingParts})
    WriteDesigns(s, *list);
  for (const CParamSet* set : {&m_UnitTypes, &m_AvailableUnits, &m_PartTypes, &m_BuildingTypes, &m_AvailableBuildings,
                               &m_MissileTypes})
    WriteIds(s, set->Items());
  for (const CResearchSet* set : {&m_Researched, &m_Researchable, &m_AvailableResearches})
    WriteResearchIds(s, set->Items());
  WriteIds(s, m_DisabledBuildings.Items());
  WriteIds(s, m_DisabledUnits.Items());
  WriteResearchIds(s, m_DisabledResearches.Items());
  for (uint32_t v : {m_dwSentRequests, m_dwAskedMarks, m_dwReceivedRequests}) s->WriteU32(v);
  WriteFrame(s, m_arrRequestQueue.size());
  for (int32_t n : m_arrRequestQueue) WriteI32(s, n);
  // Load takes the first tag as the sign that reputations follow; the second is read but not
  // compared.
  s->WriteU32(kReputationTag);
  s->WriteU32(kReputationTag);
  WriteFrame(s, m_arrAgentReputations.size());
  for (const auto& pair : m_arrAgentReputations) {
    WriteParamID(s, pair.first);
    WriteI32(s, pair.second);
  }
  WriteFrame(s, m_arrSavedUnitBuffers.size());
  for (const CSavedUnitBuffer& buffer : m_arrSavedUnitBuffers) {
    WriteI32(s, buffer.nId);
    WriteFrame(s, buffer.arrUnits.size());
    for (const CSavedUnit& unit : buffer.arrUnits) {
      WriteI32(s, unit.bReturn);
      WriteSavedRecord(s, unit.unit);
      WriteSavedRecord(s, unit.crew);
    }
  }
  // Load reads these race lists and the research states after them from kVersion21 on, and
  // rebuilds both for older saves.
  for (const CParamSet* set : {&m_RaceUnits, &m_RaceParts, &m_RaceBuildings, &m_RaceMissiles}) WriteIds(s, set->Items());
  WriteFrame(s, m_arrResearchStates.size());
  for (const auto& pair : m_arrResearchStates) {
    WriteResearchID(s, pair.first);
    WriteI32(s, pair.second);
  }
  s->WriteU32(m_dwExtraAllies);
  // The saved units' links, in buffer, unit and record order.
  for (const CSavedUnitBuffer& buffer : m_arrSavedUnitBuffers)
    for (const CSavedUnit& unit : buffer.arrUnits)
      for (const CSavedUnitRecord* r : {&unit.unit, &unit.crew})
        WriteObjectReference(s, dynamic_cast<CSerializable*>(r->link.Get()));
}

void CGamePlayer::Load(CStream* s) {
  for (CPlayer*& p : m_arrPlayers) ReadObjectReference(s, &p);
  // Zeroed, so a stream that ends at once fails the check below: number 0 needs an IFF of 1, not
  // 0.
  uint32_t head[8] = {};
  for (uint32_t& v : head) s->ReadU32(&v);
  m_nRace = static_cast<int32_t>(head[0]);
  m_nNumber = static_cast<int32_t>(head[1]);
  // The number must be 0 to 15 and the IFF its single bit: number 3 needs 8. On a mismatch the
  // number becomes 0, which stays a valid index, and the rest of this game player is not read.
  if (m_nNumber < 0 || m_nNumber > 15 || head[2] != (1u << (m_nNumber & 15))) {
    m_nNumber = 0;
    Damage(s);
    return;
  }
  m_dwIFF = head[2], m_dwAllies = head[3], m_dwAllyMask = head[4], m_dwNeutral = head[5];
  m_dwNeutralPact = head[6], m_dwEnemies = head[7];
  for (int32_t* v : {&m_nTeam, &m_bHuman, &m_bLocal, &m_bTemporary, &m_bObserver}) *v = ReadI32(s);
  StreamReadWString(s, m_strName);
  s->ReadU32(&m_dwAllowedAllies);
  m_nNextTemplateId = ReadI32(s);
  for (auto* list : {&m_arrTemplates, &m_arrRetiredTemplates, &m_arrParkedTemplates, &m_arrPendingParts})
    ReadDesigns(s, *list);
  for (CParamSet* set : {&m_UnitTypes, &m_AvailableUnits, &m_PartTypes, &m_BuildingTypes, &m_AvailableBuildings,
                         &m_MissileTypes})
    ReadIds(s, set->Items());
  for (CResearchSet* set : {&m_Researched, &m_Researchable, &m_AvailableResearches}) ReadResearchIds(s, set->Items());
  ReadIds(s, m_DisabledBuildings.Items());
  ReadIds(s, m_DisabledUnits.Items());
  ReadResearchIds(s, m_DisabledResearches.Items());
  for (uint32_t* v : {&m_dwSentRequests, &m_dwAskedMarks, &m_dwReceivedRequests}) s->ReadU32(v);
  m_arrRequestQueue.clear();
  uint32_t count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    int32_t n = ReadI32(s);
    // Queue entries must lie from 0 to 15. A bad one is not kept, and the damage ends the loop.
    if (n < 0 || n > 15) Damage(s);
    if (Ok(s)) m_arrRequestQueue.push_back(n);
  }
  m_arrAgentReputations.clear();
  // A first word other than the tag leaves the reputations empty, and reading goes on with the
  // saved units right after that word.
  uint32_t tag = 0;
  s->ReadU32(&tag);
  if (tag == kReputationTag) {
    s->ReadU32(&tag);
    count = ReadFrame(s);
    for (uint32_t i = 0; i < count && Ok(s); ++i) {
      ParamID agent = ReadParamID(s);
      int32_t value = ReadI32(s);
      if (Ok(s)) m_arrAgentReputations.emplace_back(agent, value);
    }
  }
  m_arrSavedUnitBuffers.clear();
  count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    // Buffers and units are built locally and added once they are complete, so a failing stream
    // leaves no half-read unit in the player.
    CSavedUnitBuffer buffer;
    buffer.nId = ReadI32(s);
    uint32_t units = ReadFrame(s);
    for (uint32_t k = 0; k < units && Ok(s); ++k) {
      CSavedUnit unit;
      unit.bReturn = ReadI32(s);
      ReadSavedRecord(s, unit.unit);
      ReadSavedRecord(s, unit.crew);
      if (Ok(s)) buffer.arrUnits.push_back(unit);
    }
    if (Ok(s)) m_arrSavedUnitBuffers.push_back(buffer);
  }
  if (s->IsVersionAtLeast(kVersion21)) {
    for (CParamSet* set : {&m_RaceUnits, &m_RaceParts, &m_RaceBuildings, &m_RaceMissiles}) ReadIds(s, set->Items());
    m_arrResearchStates.clear();
    count = ReadFrame(s);
    for (uint32_t i = 0; i < count && Ok(s); ++i) {
      ResearchID r = ReadResearchID(s);
      int32_t state = ReadI32(s);
      if (Ok(s)) m_arrResearchStates.emplace_back(r, state);
    }
  } else {
    // Older saves lack the race lists and research states, so both are rebuilt here, at a point
    // where the race and the research sets are already loaded.
    BuildRaceTypeLists();
    RebuildResearchStates();
  }
  // Set to 0 first, so that loading a save before kVersion23 does not keep an earlier value.
  m_dwExtraAllies = 0;
  if (s->IsVersionAtLeast(kVersion23)) s->ReadU32(&m_dwExtraAllies);
  if (!s->IsVersionAtLeast(SAVED_UNIT_LINKS_SAVE_VERSION)) return;
  // Walks buffers, units and records in the order Save used; another order would hand the links to
  // the wrong records.
  for (CSavedUnitBuffer& buffer : m_arrSavedUnitBuffers)
    for (CSavedUnit& unit : buffer.arrUnits)
      for (CSavedUnitRecord* r : {&unit.unit, &unit.crew}) {
        if (!Ok(s)) return;
        CActive* object = nullptr;
        ReadObjectReference(s, &object);
        // The link is set while the reference that came with the read still holds the object. That
        // reference is given back right after, so the read leaves no extra count.
        r->link.Set(object);
        if (object) object->Release();
      }
}

// --- player ------------------------------------------------------------------------------

void CPlayer::Save(CStream* s) {
  // The base part comes first in both directions, and the fields after it are matched by their
  // order alone, as in CGamePlayer.
  COwnerPlayer::Save(s);
  WriteObjectReference(s, m_pGamePlayer);
  WriteObjectReference(s, m_pWorld);
  WriteI32(s, m_nWorldSlot);
  // A brain the AI layer made is saved; the idle brain is not.
  WriteObjectReference(s, dynamic_cast<CSerializable*>(m_pAI));
  // The path goes out as its length and the bare characters, without a terminator; Load rebuilds
  // it from the length.
  s->WriteU32(static_cast<uint32_t>(m_strScriptPath.GetLength()));
  s->Write(m_strScriptPath.c_str(), static_cast<uint32_t>(m_strScriptPath.GetLength()));
  // The script is written through an object stream. The cast gives null for a plain stream, a case
  // that Load treats as damage.
  CScriptInstance::Save(dynamic_cast<CObjectStream*>(s), m_pScript);
  WriteI32(s, m_bScriptStarted);
  s->WriteU32(m_dwFlags);
  for (int32_t v : m_arrTimerPeriods) WriteI32(s, v);
  for (int32_t v : m_arrTimerCountdowns) WriteI32(s, v);
  WriteFrame(s, m_arrPending.size());
  for (const PendingCommand& e : m_arrPending) {
    WriteI32(s, e.nKind);
    WriteObjectReference(s, e.pCommand);
    WriteRefs(s, e.arrObjects);
    e.design.Write(s);
  }
  for (const auto* list : {&m_arrBuildings, &m_arrBuildingSites, &m_arrCopulas, &m_arrUnits}) WriteRefs(s, *list);
  WriteI32(s, m_nSupplierCount);
  WriteI32(s, m_nSpareCounter);
  WritePlaces(s, m_arrReservedSlots);
  WritePlaces(s, m_arrRobotOrders);
  WriteI32(s, m_nBuildingCostPercent);
  WriteI32(s, m_nBuildingTimePercent);
  WriteFrame(s, m_arrResearchQueue.size());
  // Cost, ID and value per entry is the layout Load expects from kVersion27 on; older saves hold
  // bare IDs.
  for (const ResearchQueueEntry& e : m_arrResearchQueue) {
    e.cost.Save(s);
    WriteResearchID(s, e.nResearch);
    WriteI32(s, e.nValue);
  }
  WriteI32(s, m_nResearchCostPercent);
  WriteI32(s, m_nResearchTimePercent);
  WriteI32(s, m_nSpareValue);
  WriteFrame(s, m_arrPowerNetworks.size());
  for (const PowerNetwork& n : m_arrPowerNetworks) {
    WriteRefs(s, n.arrSources);
    WriteI32(s, n.nTotalPower);
    WriteI32(s, n.nSupplied);
    WriteI32(s, n.nDemand);
    WriteRefs(s, n.arrMembers);
    WriteRefs(s, n.arrConsumers);
  }
  WriteFrame(s, m_arrGoals.size());
  for (const PlayerGoal& g : m_arrGoals) {
    WriteI32(s, g.nKey);
    StreamWriteWString(s, g.strText);
    WriteI32(s, g.nStatus);
    WriteI32(s, g.nActive);
    WriteI32(s, g.nEverActive);
  }
  WriteI32(s, m_nLastGoal);
  WriteI32(s, m_nStoreStart);
  for (int32_t v : m_arrReserveCapacity) WriteI32(s, v);
  WriteI32(s, m_nReserveCounted);
  WriteResourceMatrix(s, m_Reserve);
  for (int32_t v : {m_nBaseUnitLimit, m_nUseUnitLimit, m_nLimitFromBuildings, m_nUnitLimit, m_nUnitsCounted})
    WriteI32(s, v);
  for (int32_t v : m_arrShareWeights) WriteI32(s, v);
  WriteFrame(s, m_arrPaymentRequests.size());
  for (const PaymentRequest& r : m_arrPaymentRequests) {
    WriteObjectReference(s, r.pPayer);
    WriteI32(s, r.nKey);
  }
  WriteI32(s, m_nRequestKey);
  WriteI32(s, m_nTakeStart);
  for (int32_t v : m_arrShareRotation) WriteI32(s, v);
  for (int32_t v : m_arrKindRotation) WriteI32(s, v);
  WriteRefs(s, m_arrSupplyWaiting);
  WriteI32(s, m_nSupplyCountdown);
  WriteI32(s, m_nAgentSpending);
  for (int32_t v : m_arrAgentEffects) WriteI32(s, v);
  WriteI32(s, m_nAgentLimitOverride);
  WriteFrame(s, m_arrDismissedAgents.size());
  for (const auto& pair : m_arrDismissedAgents) {
    WriteParamID(s, pair.first);
    WriteI32(s, pair.second);
  }
  WriteI32(s, m_nForcedAgentAITypes);
  WriteI32(s, m_nPublishedAgentAITypes);
  WriteIds(s, m_arrIgnoredWarnings);
  WriteIds(s, m_arrBlockedMissiles);
  // The widths differ here: seven 16-bit signals surround the 32-bit m_nSignalC, and Load must
  // follow the same split.
  for (uint16_t v : {m_nSignalA, m_nSignalPrevA, m_nSignalB, m_nSignalPrevB}) s->WriteU16(v);
  WriteI32(s, m_nSignalC);
  for (uint16_t v : {m_nSignalPrevC, m_nSignalD, m_nSignalPrevD}) s->WriteU16(v);
  for (int32_t v : m_arrStatistics) WriteI32(s, v);
  WriteI32(s, m_nSpareTotal);
  WriteI32(s, m_bUsesAgentReputation);
  // These three fields and the two lists after them are read back from kVersion27 on.
  WriteI32(s, m_nUnitCostPercent);
  WriteI32(s, m_nUnitTimePercent);
  WriteI32(s, m_bInstantPayment);
  WriteFrame(s, m_arrFactoryUnits.size());
  for (const auto& pair : m_arrFactoryUnits) {
    WriteParamID(s, pair.first);
    WriteParamID(s, pair.second);
  }
  WriteFrame(s, m_arrFakeSlots.size());
  for (const BuildingFakeSlotEntry& group : m_arrFakeSlots) {
    WriteParamID(s, group.nType);
    WriteFrame(s, group.arrSlots.size());
    for (const BuildingFakeSlot& slot : group.arrSlots) {
      // The signed coordinates travel as their 16-bit pattern: -1 is written as 65535, and the
      // cast in Load turns it back into -1.
      for (int16_t v : {slot.x, slot.y, slot.z}) s->WriteU16(static_cast<uint16_t>(v));
      WriteI32(s, slot.nSlot);
      for (int32_t v : slot.values) WriteI32(s, v);
    }
  }
}

void CPlayer::Load(CStream* s) {
  COwnerPlayer::Load(s);
  // Read as the general type and then cast, so an object of another class in the save is refused
  // and leaves m_pGamePlayer null. The world below is handled the same way.
  CSerializable* gamePlayer = ReadObjectReference(s);
  m_pGamePlayer = dynamic_cast<CGamePlayer*>(gamePlayer);
  if (gamePlayer && !m_pGamePlayer) RefuseObjectReference(s, gamePlayer);
  // A game player first read here belongs to the session once the save's
  // player records adopt it; the stream frees it when none does.
  CObjectStream* objects = dynamic_cast<CObjectStream*>(s);
  if (m_pGamePlayer && objects) HoldUntilClaimed(objects, m_pGamePlayer);
  CSerializable* world = ReadObjectReference(s);
  m_pWorld = dynamic_cast<CWorld*>(world);
  if (world && !m_pWorld) RefuseObjectReference(s, world);
  m_nWorldSlot = ReadI32(s);
  if (m_nWorldSlot < 0 || m_nWorldSlot > 3) Damage(s);
  // The brain is this player's own: only one its read made is taken (a shared
  // or back reference would be deleted twice).
  delete m_pAI;
  m_pAI = ReadOwnedReference<CPlayerBrain>(s);
  uint32_t length = 0;
  s->ReadU32(&length);
  // Cleared before the length is judged, so a damaged or empty path leaves an empty string.
  m_strScriptPath = CString();
  // The length comes from the save and sizes a buffer, so more than 4096 counts as damage and
  // nothing is allocated for it.
  if (length > 4096) Damage(s);
  if (Ok(s) && length) {
    std::vector<char> text(length);
    StreamRead(s, text.data(), length);
    m_strScriptPath = CString(text.data(), static_cast<int>(length));
  }
  // The old script goes before the read below fills m_pScript anew; on a damaged stream no new one
  // is read.
  DestroyScript(false);
  if (Ok(s)) {
    CObjectStream* archive = dynamic_cast<CObjectStream*>(s);
    if (!archive || !CScriptInstance::Load(archive, ScriptHandle(), &m_pScript)) Damage(s);
  }
  m_bScriptStarted = ReadI32(s);
  s->ReadU32(&m_dwFlags);
  for (int32_t& v : m_arrTimerPeriods) v = ReadI32(s);
  for (int32_t& v : m_arrTimerCountdowns) v = ReadI32(s);
  // Each old entry passes through FreePending before the list is cleared, since clearing alone
  // would drop the raw pointers it holds.
  for (PendingCommand& e : m_arrPending) FreePending(e);
  m_arrPending.clear();
  uint32_t count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    PendingCommand e;
    e.nKind = ReadI32(s);
    if (e.nKind < PENDING_FREE || e.nKind > PENDING_DESIGN) Damage(s);
    e.pCommand = ReadRef<CCommand>(s);
    ReadRefs(s, e.arrObjects);
    if (!e.design.Read(s)) Damage(s);
    // Kept even if the stream has failed by now: the command and object references already read
    // stay in the list, where a later pass through FreePending can reach them.
    m_arrPending.push_back(e);
  }
  // Saves before kVersion24 have one more number here. It is read and dropped so that the lists
  // after it start at the right place.
  if (!s->IsVersionAtLeast(kVersion24)) ReadI32(s);
  // The list bits follow the lists read (derived, not saved).
  for (auto* list : {&m_arrBuildings, &m_arrUnits})
    for (CActive* o : *list)
      if (o) o->m_nListedBy &= static_cast<uint16_t>(~m_nListBit);
  // The list bits had to come off before this, because ReadRefs releases the old members and
  // clears the lists, after which they could not be reached. Of the four lists, buildings and
  // units carry the bit and are marked again below.
  for (auto* list : {&m_arrBuildings, &m_arrBuildingSites, &m_arrCopulas, &m_arrUnits}) ReadRefs(s, *list);
  for (auto* list : {&m_arrBuildings, &m_arrUnits})
    for (CActive* o : *list) MarkListed(o);
  m_nUnitShareListSize = SIZE_MAX;  // the running sum starts again at the next count
  m_nSupplierCount = ReadI32(s);
  m_nSpareCounter = ReadI32(s);
  ClearTaskLists();
  ReadPlaces(s, m_arrReservedSlots);
  ReadPlaces(s, m_arrRobotOrders);
  m_nBuildingCostPercent = ReadI32(s);
  m_nBuildingTimePercent = ReadI32(s);
  if (s->IsVersionAtLeast(kVersion27)) {
    count = ReadFrame(s);
    for (uint32_t i = 0; i < count && Ok(s); ++i) {
      ResearchQueueEntry e;
      e.cost.Load(s);
      e.nResearch = ReadResearchID(s);
      e.nValue = ReadI32(s);
      if (Ok(s)) m_arrResearchQueue.push_back(e);
    }
  } else {
    // Older saves list bare research IDs, so these entries keep their default cost and value.
    std::vector<int32_t> ids;
    ReadResearchIds(s, ids);
    for (ResearchID r : ids) {
      ResearchQueueEntry e;
      e.nResearch = r;
      m_arrResearchQueue.push_back(e);
    }
  }
  m_nResearchCostPercent = ReadI32(s);
  m_nResearchTimePercent = ReadI32(s);
  m_nSpareValue = ReadI32(s);
  count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    PowerNetwork n;
    ReadRefs(s, n.arrSources);
    n.nTotalPower = ReadI32(s);
    n.nSupplied = ReadI32(s);
    // Before kVersion21 a network was saved without a demand or its member and consumer lists.
    // Demand is then set equal to supply: 50 supplied gives a demand of 50.
    if (s->IsVersionAtLeast(kVersion21)) {
      n.nDemand = ReadI32(s);
      ReadRefs(s, n.arrMembers);
      ReadRefs(s, n.arrConsumers);
    } else {
      n.nDemand = n.nSupplied;
    }
    m_arrPowerNetworks.push_back(n);
  }
  m_arrGoals.clear();
  count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    PlayerGoal g;
    g.nKey = ReadI32(s);
    StreamReadWString(s, g.strText);
    g.nStatus = ReadI32(s);
    g.nActive = ReadI32(s);
    g.nEverActive = ReadI32(s);
    if (Ok(s)) m_arrGoals.push_back(g);
  }
  m_nLastGoal = ReadI32(s);
  m_nStoreStart = ReadI32(s);
  for (int32_t& v : m_arrReserveCapacity) v = ReadI32(s);
  m_nReserveCounted = ReadI32(s);
  ReadResourceMatrix(s, m_Reserve);
  for (int32_t* v : {&m_nBaseUnitLimit, &m_nUseUnitLimit, &m_nLimitFromBuildings, &m_nUnitLimit, &m_nUnitsCounted})
    *v = ReadI32(s);
  for (int32_t& v : m_arrShareWeights) {
    // DistributeResource counts on weights that are not negative; otherwise its loop for the
    // rounding rest might find no share to fill.
    v = ReadI32(s);
    if (v < 0 || v > 255) Damage(s);  // weights are bytes
  }
  count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    PaymentRequest r;
    r.pPayer = ReadRef<CActive>(s);
    r.nKey = ReadI32(s);
    // Pushed without an Ok test, so the payer's reference stays with the list when the stream
    // fails.
    m_arrPaymentRequests.push_back(r);
  }
  m_nRequestKey = ReadI32(s);
  // No upper limit is needed for the two starts, since StoreResource and TakeResource use them
  // modulo the number of stores.
  m_nTakeStart = ReadI32(s);
  for (int32_t& v : m_arrShareRotation) v = ReadI32(s);
  for (int32_t& v : m_arrKindRotation) {
    v = ReadI32(s);
    if (v < 0 || v > 2) Damage(s);
  }
  // Rotating starts index the stores and payers: never negative.
  if (m_nStoreStart < 0 || m_nTakeStart < 0 || m_arrShareRotation[0] < 0 || m_arrShareRotation[1] < 0 ||
      m_arrShareRotation[2] < 0)
    Damage(s);
  ReadRefs(s, m_arrSupplyWaiting);
  m_nSupplyCountdown = ReadI32(s);
  m_nAgentSpending = ReadI32(s);
  for (int32_t& v : m_arrAgentEffects) v = ReadI32(s);
  m_nAgentLimitOverride = ReadI32(s);
  m_arrDismissedAgents.clear();
  count = ReadFrame(s);
  for (uint32_t i = 0; i < count && Ok(s); ++i) {
    ParamID key = ReadParamID(s);
    int32_t tick = ReadI32(s);
    if (Ok(s)) m_arrDismissedAgents.emplace_back(key, tick);
  }
  m_nForcedAgentAITypes = ReadI32(s);
  m_nPublishedAgentAITypes = ReadI32(s);
  ReadIds(s, m_arrIgnoredWarnings);
  ReadIds(s, m_arrBlockedMissiles);
  for (uint16_t* v : {&m_nSignalA, &m_nSignalPrevA, &m_nSignalB, &m_nSignalPrevB}) s->ReadU16(v);
  m_nSignalC = ReadI32(s);
  for (uint16_t* v : {&m_nSignalPrevC, &m_nSignalD, &m_nSignalPrevD}) s->ReadU16(v);
  // The two loops take 57 values, the last three through ReadAmount. Save writes the whole array,
  // so its size and these bounds must change together.
  for (int32_t i = 0; i < 54; ++i) m_arrStatistics[i] = ReadI32(s);
  for (int32_t i = 54; i < 57; ++i) ReadAmount(s, &m_arrStatistics[i]);
  m_nSpareTotal = ReadI32(s);
  // Saves before kVersion23 do not hold this flag and get 1.
  m_bUsesAgentReputation = s->IsVersionAtLeast(kVersion23) ? ReadI32(s) : 1;
  m_arrFactoryUnits.clear();
  m_arrFakeSlots.clear();
  // Defaults for saves before kVersion27: 100 percent of cost and time, and no instant payment.
  // They have to be set before the version test, or they would overwrite what it reads.
  m_nUnitCostPercent = m_nUnitTimePercent = 100;
  m_bInstantPayment = 0;
  if (s->IsVersionAtLeast(kVersion27)) {
    m_nUnitCostPercent = ReadI32(s);
    m_nUnitTimePercent = ReadI32(s);
    m_bInstantPayment = ReadI32(s);
    count = ReadFrame(s);
    for (uint32_t i = 0; i < count && Ok(s); ++i) {
      ParamID factory = ReadParamID(s);
      ParamID unit = ReadParamID(s);
      if (Ok(s)) m_arrFactoryUnits.emplace_back(factory, unit);
    }
    count = ReadFrame(s);
    for (uint32_t i = 0; i < count && Ok(s); ++i) {
      BuildingFakeSlotEntry group;
      group.nType = ReadParamID(s);
      uint32_t slots = ReadFrame(s);
      for (uint32_t k = 0; k < slots && Ok(s); ++k) {
        BuildingFakeSlot slot;
        uint16_t xyz[3] = {};
        for (uint16_t& v : xyz) s->ReadU16(&v);
        slot.x = static_cast<int16_t>(xyz[0]), slot.y = static_cast<int16_t>(xyz[1]), slot.z = static_cast<int16_t>(xyz[2]);
        slot.nSlot = ReadI32(s);
        for (int32_t& v : slot.values) v = ReadI32(s);
        // A slot is added to its group, and the group to the player, only while the stream is
        // still good.
        if (Ok(s)) group.arrSlots.push_back(slot);
      }
      if (Ok(s)) m_arrFakeSlots.push_back(group);
    }
  }
  // For older saves the value read above just kept the place in the stream and is replaced by 1,
  // so the reserve counts in storing, totals and capacities. This has to come after that read.
  if (!s->IsVersionAtLeast(kVersion24)) m_nReserveCounted = 1;
}

// Runs on a loaded player: a brain read from the save is kept, otherwise one is made for a player
// that should have one.
void CPlayer::RestoreBrainAfterLoad() {
  if (m_pAI) return;
  const bool user = m_pGamePlayer && m_pGamePlayer->m_bHuman;
  // For a human the excluded flag decides, for others IsControlledByNumber; a player without a
  // game player counts as not human. A human must also have a script, or no brain is made.
  const bool controlled = user ? (m_dwFlags & PLAYER_EXCLUDED) == 0 : IsControlledByNumber();
  if (!controlled || (user && !m_pScript)) return;
  const CPlayerServices& services = GetPlayerServices();
  m_pAI = services.createBrain ? services.createBrain(this) : nullptr;
  // The plain brain stands in when there is no hook or the hook returns null, so m_pAI can be used
  // on the next line.
  if (!m_pAI) m_pAI = new CPlayerBrain();
  // A player that is not human and has no script path still gets a brain, but a disabled one.
  if ((!user && m_strScriptPath.IsEmpty()) || (user && !m_pScript)) m_pAI->SetEnabled(false);
}
