// The parts a mounted part carries, as the owned objects' value recount sees
// them. The weapons' layer sets the lookup; without one, parts carry none.
#pragma once

#include <cstdint>

class CGameObject;

// The index-th part the given part carries; null past the last.
using SubPartLookup = CGameObject* (*)(const CGameObject* part, int32_t index);
void SetSubPartLookup(SubPartLookup lookup);
CGameObject* GetSubPart(const CGameObject* part, int32_t index);
