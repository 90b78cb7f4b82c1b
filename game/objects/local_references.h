// References this machine alone holds on game objects (the interface's
// queued events): the state hash leaves them out of an object's reference
// count, so that what the interface keeps never changes the hash.
#pragma once

#include <cstdint>

class CGameObject;

void SetLocalReferenceCounter(int32_t (*count)(const CGameObject* object));
