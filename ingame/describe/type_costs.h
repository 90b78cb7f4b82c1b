// Prices, build times and unit-limit points of types as they apply to the
// local player: scaled by the percentages of mission scripts and agents.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

class CObjectTemplate;

// Kind numbers of the asking window that change these texts.
enum : int32_t {
  DESCRIBE_NO_DIALOG = -1,
  DESCRIBE_DIALOG_UNIT_DESIGN = 300,
  DESCRIBE_DIALOG_UPGRADE = 302,
};

float GetPriceMultiplier(ParamID id, int32_t dialogKind);
float GetBuildTimeMultiplier(ParamID id, int32_t dialogKind);
// Up to three price lines; a negative factor means GetPriceMultiplier.
void AppendTypePriceText(ParamID id, CWString& text, int32_t dialogKind, const char16_t* separator, float factor);
void AppendBuildTimeText(ParamID id, CWString& text, int32_t dialogKind, const char16_t* separator);
// The size a building adds to its owner's unit limit.
void AppendBuildingLimitText(ParamID id, CWString& text, int32_t dialogKind, const char16_t* separator);
void AppendTypeUnitLimitText(ParamID id, CWString& text, int32_t dialogKind, const char16_t* separator);
// The unit-limit points of a design: "translateReadyVehicleUnitLimitFormat".
void AppendDesignUnitLimitText(const CObjectTemplate& design, CWString& text, int32_t dialogKind,
                               const char16_t* separator);
// A design's info lines: its three costs scaled by the player's price factor
// for the chassis, its build time by the time factor, its unit-limit line.
void AppendDesignInfoText(const CObjectTemplate& design, CWString& text, int32_t dialogKind,
                          const char16_t* separator);
// Unit-limit points of a unit type: the chassis and its default parts.
int32_t GetTypeLimitPoints(ParamID id);
