/*
 * Saves, loads and hashes the set-up of a game, one field after another. Write and Read take the
 * fields in the same order, the 16 player slots first, so a change to one needs the same change in
 * the other. Each slot carries its agent reputations behind two markers. Read checks the format
 * version for the newer fields and lets CountFits judge an element count before the loop that uses
 * it. Errors stay in the stream's state, and a failed Read can leave the description partly
 * overwritten. HashState feeds the set-up to a state hash but leaves out the grow-by values.
 */
#include "game/session/game_description.h"

#include "engine/Misc/stream.h"
#include "game/objects/param_database.h"
#include "game/objects/state_hash.h"

namespace game_description {

// Counts no real description comes near; larger ones are damaged data.
constexpr uint32_t kMaxPairs = 4096;
constexpr uint32_t kMaxOptions = 256;

// Keeps an error the stream already reports: the state changes only from STREAM_OK.
void Damaged(CStream* stream) {
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
}

// count items of at least minBytes each must fit the stream.
bool CountFits(CStream* stream, uint32_t count, uint32_t limit, uint32_t minBytes) {
  // The product is taken in 64 bits so it cannot wrap. For 10 pairs of 8 bytes, 80 bytes must
  // remain; with 79 the stream is marked as damaged. Passing only says that items of the smallest
  // size would fit, so callers still check their reads.
  if (count > limit || int64_t(count) * minBytes > stream->GetRemaining()) {
    Damaged(stream);
    return false;
  }
  return true;
}

// Goes field by field, 4 + 2 + 2 + 8 bytes, and ReadGuid must take them back in the same order.
void WriteGuid(CStream* stream, const GUID& g) {
  stream->WriteU32(g.Data1);
  stream->WriteU16(g.Data2);
  stream->WriteU16(g.Data3);
  stream->Write(g.Data4, 8);
}

void ReadGuid(CStream* stream, GUID& g) {
  stream->ReadU32(&g.Data1);
  stream->ReadU16(&g.Data2);
  stream->ReadU16(&g.Data3);
  stream->Read(g.Data4, 8);
}

void HashText(CStateHash& hash, const CString& s) { hash.AddBytes(s.c_str(), s.GetLength()); }
// The hash takes bytes while the length counts characters of two bytes: 5 characters give 10
// bytes.
void HashWide(CStateHash& hash, const CWString& s) {
  hash.AddBytes(s.c_str(), static_cast<size_t>(s.GetLength()) * sizeof(char16_t));
}
// Hashes the GUID as it lies in memory; its fields of 4, 2, 2 and 8 bytes leave no padding that
// could bring in stray values.
void HashGuid(CStateHash& hash, const GUID& g) { hash.AddBytes(&g, sizeof g); }

}  // namespace game_description

// The count goes first because Load needs it for its size check and its loop.
void CAgentReputationList::Save(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(m_Pairs.size()));
  stream->WriteU32(static_cast<uint32_t>(m_nGrowBy));
  for (const CAgentReputation& p : m_Pairs) {
    WriteParamID(stream, p.nAgent);
    stream->WriteU32(static_cast<uint32_t>(p.nReputation));
  }
}

void CAgentReputationList::Load(CStream* stream) {
  uint32_t count = 0;
  int32_t growBy = 0;
  // Returning here leaves the old pairs in place. A later failure comes after clear() and leaves
  // the list empty or cut short.
  if (!stream->ReadU32(&count) || !stream->ReadI32(&growBy)) return;
  // -1 in the stream means no new value: the list keeps the one it has.
  if (growBy != -1) m_nGrowBy = growBy;
  m_Pairs.clear();
  // Each pair takes at least a name length and the reputation.
  if (!game_description::CountFits(stream, count, game_description::kMaxPairs, 8)) return;
  for (uint32_t i = 0; i < count && stream->IsOk(); ++i) {
    CAgentReputation p;
    p.nAgent = ReadParamID(stream);
    // A pair whose reputation cannot be read is not added.
    if (!stream->ReadI32(&p.nReputation)) break;
    m_Pairs.push_back(p);
  }
}

void ReadAgentReputationsMarked(CStream* stream, CAgentReputationList& list) {
  uint32_t marker = 0;
  stream->ReadU32(&marker);
  if (marker != AGENT_REPUTATION_MARKER) {
    list.RemoveAll();
    return;
  }
  // Takes the second marker off the stream, so that Load starts at the pair count.
  uint32_t second = 0;
  stream->ReadU32(&second);
  list.Load(stream);
}

// The copy constructor also runs through here, on members that already have their defaults. A slot
// is copied whole, reputation list included.
CGameDescription& CGameDescription::operator=(const CGameDescription& other) {
  if (this == &other) return *this;
  for (int i = 0; i < 16; ++i) m_Players[i] = other.m_Players[i];
  m_strLevelFile = other.m_strLevelFile;
  m_LevelId = other.m_LevelId;
  m_strGameScript = other.m_strGameScript;
  m_arrOptions = other.m_arrOptions;
  m_bNetworkGame = other.m_bNetworkGame;
  m_bJoinAllowed = other.m_bJoinAllowed;
  m_bRandomPositions = other.m_bRandomPositions;
  m_nChoiceAnswer = other.m_nChoiceAnswer;
  m_GameId = other.m_GameId;
  return *this;
}

void CGameDescription::WritePlayerSlot(CStream* stream, const CGameDescriptionPlayer& e) {
  stream->WriteU32(static_cast<uint32_t>(e.nKind));
  stream->WriteU32(static_cast<uint32_t>(e.nRace));
  StreamWriteString(stream, e.strPlayerScript);
  StreamWriteWString(stream, e.strName);
  stream->WriteU32(AGENT_REPUTATION_MARKER);
  stream->WriteU32(AGENT_REPUTATION_MARKER);
  // Save is not const in the class, though it only reads the list, so the cast leads to no change
  // in the slot.
  const_cast<CAgentReputationList&>(e.agentReputations).Save(stream);
  // This field and the two online ones are written in every case, while ReadPlayerSlot expects
  // them only from GAME_DESCRIPTION_VERSION_23 on. The stream written must therefore count as at
  // least that version.
  stream->WriteU32(static_cast<uint32_t>(e.nReserved));
  StreamWriteWString(stream, e.strOnlineName);
  StreamWriteString(stream, e.strNetworkAddress);
}

void CGameDescription::ReadPlayerSlot(CStream* stream, CGameDescriptionPlayer& e) {
  stream->ReadI32(&e.nKind);
  stream->ReadI32(&e.nRace);
  StreamReadString(stream, e.strPlayerScript);
  StreamReadWString(stream, e.strName);
  ReadAgentReputationsMarked(stream, e.agentReputations);
  if (stream->IsVersionAtLeast(GAME_DESCRIPTION_VERSION_23)) {
    stream->ReadI32(&e.nReserved);
    StreamReadWString(stream, e.strOnlineName);
    StreamReadString(stream, e.strNetworkAddress);
  } else {
    // An older stream holds none of these, and the slot may carry values from an earlier load, so
    // they are reset.
    e.nReserved = 0;
    e.strOnlineName.Clear();
    e.strNetworkAddress.Clear();
  }
}

CStream* CGameDescription::Write(CStream* stream) const {
  for (const CGameDescriptionPlayer& e : m_Players) WritePlayerSlot(stream, e);
  StreamWriteString(stream, m_strLevelFile);
  game_description::WriteGuid(stream, m_LevelId);
  StreamWriteString(stream, m_strGameScript);
  stream->WriteU32(static_cast<uint32_t>(m_arrOptions.size()));
  stream->WriteU32(static_cast<uint32_t>(m_nOptionsGrowBy));
  for (int32_t v : m_arrOptions) stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU32(static_cast<uint32_t>(m_bNetworkGame));
  stream->WriteU32(static_cast<uint32_t>(m_bJoinAllowed));
  stream->WriteU32(static_cast<uint32_t>(m_bRandomPositions));
  stream->WriteU32(static_cast<uint32_t>(m_nChoiceAnswer));
  game_description::WriteGuid(stream, m_GameId);
  return stream;
}

CStream* CGameDescription::Read(CStream* stream) {
  for (CGameDescriptionPlayer& e : m_Players) {
    ReadPlayerSlot(stream, e);
    if (!stream->IsOk()) return stream;
  }
  StreamReadString(stream, m_strLevelFile);
  game_description::ReadGuid(stream, m_LevelId);
  StreamReadString(stream, m_strGameScript);
  uint32_t count = 0;
  int32_t growBy = 0;
  stream->ReadU32(&count);
  stream->ReadI32(&growBy);
  // Checked before clear(), so a count that cannot be read leaves the old options in place.
  if (!stream->IsOk()) return stream;
  if (growBy != -1) m_nOptionsGrowBy = growBy;
  m_arrOptions.clear();
  // An option takes four bytes. A count of 300 fails on the limit of 256 even if 1200 bytes
  // remain.
  if (!game_description::CountFits(stream, count, game_description::kMaxOptions, 4)) return stream;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t v = 0;
    if (!stream->ReadI32(&v)) return stream;
    m_arrOptions.push_back(v);
  }
  // Failures in these last reads show only in the state of the returned stream.
  stream->ReadI32(&m_bNetworkGame);
  stream->ReadI32(&m_bJoinAllowed);
  stream->ReadI32(&m_bRandomPositions);
  stream->ReadI32(&m_nChoiceAnswer);
  if (stream->IsVersionAtLeast(GAME_DESCRIPTION_VERSION_23))
    game_description::ReadGuid(stream, m_GameId);
  else
    m_GameId = GUID{};
  return stream;
}

void CGameDescription::HashState(CStateHash& hash) const {
  using namespace game_description;
  for (const CGameDescriptionPlayer& e : m_Players) {
    hash.AddI32(e.nKind);
    hash.AddI32(e.nRace);
    HashText(hash, e.strPlayerScript);
    HashWide(hash, e.strName);
    // The pair count goes in ahead of the pairs, so the hash also covers where a slot's list ends.
    hash.AddI32(e.agentReputations.GetSize());
    for (const CAgentReputation& p : e.agentReputations.m_Pairs) {
      hash.AddU32(p.nAgent);
      hash.AddI32(p.nReputation);
    }
    hash.AddI32(e.nReserved);
    HashWide(hash, e.strOnlineName);
    HashText(hash, e.strNetworkAddress);
  }
  // A level named by its GUID may lie in another folder on each machine
  // (a downloaded one): only the GUID is the same everywhere.
  if (m_LevelId == GUID{}) HashText(hash, m_strLevelFile);
  // Hashed in both cases, so a level named by its file adds its zero GUID too.
  HashGuid(hash, m_LevelId);
  HashText(hash, m_strGameScript);
  hash.AddBytes(m_arrOptions.data(), m_arrOptions.size() * sizeof(int32_t));
  // Gathered in one array so that the four values go in as a single run of 16 bytes.
  const int32_t flags[] = {m_bNetworkGame, m_bJoinAllowed, m_bRandomPositions, m_nChoiceAnswer};
  hash.AddBytes(flags, sizeof flags);
  HashGuid(hash, m_GameId);
}
