/*
 * Pairs a GUID looked up by program file name with one copied from the game-data fingerprint, and
 * hands both to the network session and the online clients.
 */
#include "Main/data_identity.h"

#include <cstring>

#include "Main/app_startup.h"
#include "engine/Misc/file_manager.h"
#include "game/session/game.h"
#include "net/net_record_pool.h"
#include "net/net_session.h"
#include "online/zn_client.h"

GUID ProgramGuid() {
  const GUID* guid = CFileManager::GetFileGuid("%s", kProgramFileName);
  // A null lookup result becomes an all-zero GUID, not an error.
  return guid ? *guid : GUID{};
}

GUID GameDataFingerprint() {
  uint8_t bytes[16];
  CGame::ComputeGameDataFingerprint(bytes);
  GUID g;
  // The copy takes exactly 16 bytes, so a GUID of another size must stop the build.
  static_assert(sizeof(GUID) == 16);
  std::memcpy(&g, bytes, 16);
  return g;
}

void ApplyDataIdentity(CNetSession* session) { session->SetApplicationGuid(ProgramGuid(), GameDataFingerprint()); }

void InstallDataIdentity() {
  uint8_t bytes[16];
  CGame::ComputeGameDataFingerprint(bytes);
  // The checksum takes the raw bytes; the session and clients below get the fingerprint computed
  // again, as a GUID.
  NetMixDataIdentity(bytes);
  ApplyDataIdentity(&NetSession);
  SetOnlineProgramGuids(ProgramGuid(), GameDataFingerprint());
}
