// The program's data identity: the game-data fingerprint (CGame) folded into
// the network layer's data checksum, and the program GUID with that
// fingerprint handed to the network session and the online clients, so that
// machines with other game data never see or join each other.
#pragma once

#include "engine/Misc/guid.h"

class CNetSession;

// The program GUID as the file index knows it, and the fingerprint as a GUID.
GUID ProgramGuid();
GUID GameDataFingerprint();
// Sets a session's application GUID from the program GUID and fingerprint.
void ApplyDataIdentity(CNetSession* session);
// Once at start-up, after CGame::Init: the checksum, the program's session,
// the online clients' GUIDs.
void InstallDataIdentity();
