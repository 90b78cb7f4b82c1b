// Texts that explain an object type from its parameter record alone: its
// name, its description and its value lines (hit points, armour, shield,
// speed, weapon, mine and equipment data), optionally with price and
// unit-limit lines; and the combined lines of a unit or building type with
// its default parts.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

// "translate" + the record's name, else the name of its table's first record
// (upgraded versions share the base type's name); empty for an index out of
// range.
CWString GetTypeName(ParamID id);
// The name and the type's description ("translateDescription" + the
// record's name, else its table's first record's) formatted together, line
// breaks as "<br>"; empty without a description.
CWString GetTypeDescriptionText(ParamID id);
// The description alone (line breaks as "<br>"), empty without one.
CWString GetTypeDescription(ParamID id);
// short = name and value lines; long = name and description, value lines.
// Type 0 leaves both untouched. priceFactor < 0: the local player's factor.
void GetTypeNameAndDescription(ParamID id, CWString& shortText, CWString& longText, int32_t dialogKind,
                               float priceFactor, bool withPrice, bool withLimit);
// Appends the value lines (append 0: the text is emptied first).
void AppendTypeValuesText(ParamID id, CWString& text, bool append, int32_t dialogKind, float priceFactor,
                          bool withPrice, bool withLimit);
// The lines of an active type with its default parts' armour, shield,
// regeneration and weapons combined; other types get their value lines.
void AppendTypeWithPartsText(ParamID id, CWString& text, bool append);
