// CGameDescription: the set-up of a skirmish or network game (level, game
// script and its option values, the 16 player slots) and its saved form
// inside saves and replays.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "engine/Misc/refobject.h"

class CStream;
class CStateHash;

// The marker written twice ahead of an agent-reputation list.
constexpr uint32_t AGENT_REPUTATION_MARKER = 0x01015250u;
// Save-format version from which entries carry the online fields and the
// description its game identifier (2.3).
constexpr uint32_t GAME_DESCRIPTION_VERSION_23 = 0x03020000u;

struct CAgentReputation {
  uint32_t nAgent = 0;  // parameter ID, saved as the record's name
  int32_t nReputation = 0;
  bool operator==(const CAgentReputation&) const = default;
};

// Agent parameter ID -> reputation pairs, in the order given.
class CAgentReputationList : public CSerializable {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return 0; }

  int32_t GetSize() const { return static_cast<int32_t>(m_Pairs.size()); }
  void Add(uint32_t agent, int32_t reputation) { m_Pairs.push_back({agent, reputation}); }
  void RemoveAll() { m_Pairs.clear(); }
  const CAgentReputation& operator[](int32_t i) const { return m_Pairs[static_cast<size_t>(i)]; }
  bool operator==(const CAgentReputationList& o) const { return m_Pairs == o.m_Pairs && m_nGrowBy == o.m_nGrowBy; }

  int32_t m_nGrowBy = 0;
  std::vector<CAgentReputation> m_Pairs;
};

// The list behind the marker pair; a stream without the marker gives an
// empty list (the value read is dropped).
void ReadAgentReputationsMarked(CStream* stream, CAgentReputationList& list);

struct CGameDescriptionPlayer {
  int32_t nKind = 0;  // 0 none, 1 local, 2 remote human, 3 computer
  int32_t nRace = 0;  // <= 0: drawn at random (-r excludes race r)
  CString strPlayerScript;
  CWString strName;
  CAgentReputationList agentReputations;
  int32_t nReserved = 0;
  CWString strOnlineName;
  CString strNetworkAddress;
};

class CGameDescription {
 public:
  CGameDescription() = default;
  CGameDescription(const CGameDescription& other) { *this = other; }
  CGameDescription& operator=(const CGameDescription& other);

  // Both return the stream; a damaged stream is its own error state.
  CStream* Write(CStream* stream) const;
  CStream* Read(CStream* stream);
  static void WritePlayerSlot(CStream* stream, const CGameDescriptionPlayer& entry);
  static void ReadPlayerSlot(CStream* stream, CGameDescriptionPlayer& entry);

  void HashState(CStateHash& hash) const;

  CGameDescriptionPlayer m_Players[16];
  CString m_strLevelFile;
  GUID m_LevelId = {};
  CString m_strGameScript;
  std::vector<int32_t> m_arrOptions;
  int32_t m_nOptionsGrowBy = 0;
  int32_t m_bNetworkGame = 0;
  int32_t m_bJoinAllowed = 0;
  int32_t m_bRandomPositions = 0;
  int32_t m_nChoiceAnswer = 0;
  GUID m_GameId = {};
};
