// Design prices: a unit's price is computed from its design (chassis and
// ten part and upgrade pairs) and, on request, its crew's price.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

class COwnerPlayer;

struct CUnitDesign {
  ParamID nChassis = 0;
  ParamID nParts[10][2] = {};  // part, upgrade
};

// The design a player would build of a chassis (its current part choices).
// The players' layer installs it; without it the chassis record's default
// part pairs (values 47..60) are used.
using DesignFromPlayer = void (*)(ParamID chassis, COwnerPlayer* owner, CUnitDesign* out);
void SetDesignFromPlayer(DesignFromPlayer fill);

int32_t GetObjectTypePrice(const CUnitDesign& design, COwnerPlayer* owner, int32_t withCrew);
int32_t GetObjectTypePriceById(ParamID type, COwnerPlayer* owner, int32_t withCrew);
