/*
 * Tells how many values a parameter record must carry and extends records that fall short, so that
 * code reading values by fixed index finds them present. One fixed table gives counts by object
 * class ID, and two more give the count and the category of each data kind. The query functions
 * read these tables directly. PadParamRecordsToKinds walks each table of a parameter file, asks
 * RequiredValuesForRecord for the need of a record from the table's category, and pads what is too
 * short.
 */
#include "game/objects/record_kinds.h"

#include "engine/Misc/error.h"
#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"

namespace {

struct ObjectKindCount {
  uint32_t nClassID;
  int32_t nValues;
};

// Each count is a total that includes the ancestors' values. Keep one entry per class ID, since
// the exact lookup returns the first match; the order is otherwise free.
const ObjectKindCount kObjectKinds[] = {
    {CLASS_GAME_OBJECT, 6},       {CLASS_STOREABLE, 16},          {CLASS_MOUNTED_PART, 17},
    {CLASS_CANNON, 45},           {CLASS_EQUIPMENT29, 23},        {CLASS_EQUIPMENT49, 42},
    {CLASS_ACTIVE, 67},           {CLASS_DYNAMIC, 18},            {CLASS_MISSILE, 56},
    {CLASS_BUILDING, 139},        {CLASS_UNIT, 99},               {CLASS_AMMO_CARRIER, 69},
    {CLASS_TRANSFORMATION_COPULA, 67}, {CLASS_BUILD_ROBOT, 103},  {CLASS_INFANTRY, 108},
    {CLASS_HARVESTER, 116},       {CLASS_SUPPLIER, 101},          {CLASS_PLANE, 101},
    {CLASS_BOMB_UNIT, 101},       {CLASS_LASER_UNIT, 105},        {CLASS_TRANSPORTER, 100},
    {CLASS_HACKER, 112},          {CLASS_HERO, 111},              {CLASS_AGENT, 159},
    {CLASS_ARTEFACT, 24},         {CLASS_WEAPON_ARTEFACT, 25},    {CLASS_PASSIVE_RESOURCE, 28},
    {CLASS_MINE, 26},             {CLASS_ROLLING_PASSIVE, 22},
};

// Indexed by ParamDataKind, as is the category table below. A kind added to the enum without an
// entry here would silently get 0.
const int32_t kDataKindValues[PARAM_KIND_COUNT] = {16, 17, 18, 51, 54, 35, 1, 29};
const int32_t kDataKindCategories[PARAM_KIND_COUNT] = {1, 1, 1, 1, 1, 1, 2, 3};

int32_t RequiredValuesForRecord(const CParamTable& table, int32_t index, const char** why) {
  const CParamRecord& record = table.GetRecord(index);
  switch (table.m_nCategory) {
    case PARAM_CATEGORY_OBJECTS: {
      uint32_t classId = static_cast<uint32_t>(record.GetInt(RV_CLASS_ID));
      int32_t need = GetRequiredObjectValueCount(classId);
      // An ID outside every listed class still gets the base object's 6 values, enough for the
      // leading fields.
      if (need == 0) {
        *why = "no game-object class ID";
        return GetObjectKindValueCount(CLASS_GAME_OBJECT);
      }
      *why = "fewer values than its class reads";
      return need;
    }
    case PARAM_CATEGORY_PACKS:
      *why = "fewer values than a sound pack";
      // The category alone does not tell the six pack kinds apart, so the requirement is the
      // smallest of their counts, 16.
      return kDataKindValues[PARAM_KIND_SOUND_PACK];
    case PARAM_CATEGORY_SPECIAL_LINKS:
      *why = "no link value";
      return kDataKindValues[PARAM_KIND_SPECIAL_UPDATE_LINK];
    case PARAM_CATEGORY_RACE_INFO:
      *why = "fewer values than race information";
      // Only the first record carries race information; a need of 0 leaves the others untouched.
      return index == 0 ? kDataKindValues[PARAM_KIND_RACE_INFO] : 0;
    default:
      return 0;
  }
}

}  // namespace

int32_t GetObjectKindValueCount(uint32_t classId) {
  for (const ObjectKindCount& k : kObjectKinds)
    if (k.nClassID == classId) return k.nValues;
  return -1;
}

int32_t GetRequiredObjectValueCount(uint32_t classId) {
  int32_t need = 0;
  // Takes the largest count among the class and its ancestors, so an unlisted class derived from
  // CLASS_UNIT still needs at least 99.
  for (const ObjectKindCount& k : kObjectKinds)
    if (IsClassOf(classId, k.nClassID) && k.nValues > need) need = k.nValues;
  return need;
}

bool ObjectRecordMatchesKind(uint32_t classId, int32_t valueCount) {
  if (!IsClassOf(classId, CLASS_GAME_OBJECT)) return false;
  int32_t exact = GetObjectKindValueCount(classId);
  // A negative count means the class is unlisted, and only the minimum below applies. A CLASS_MINE
  // record with 27 values fails here, because it must have 26.
  if (exact >= 0 && valueCount != exact) return false;
  return valueCount >= GetRequiredObjectValueCount(classId);
}

int32_t GetDataKindValueCount(ParamDataKind kind) {
  return kind >= 0 && kind < PARAM_KIND_COUNT ? kDataKindValues[kind] : -1;
}

int32_t GetDataKindCategory(ParamDataKind kind) {
  return kind >= 0 && kind < PARAM_KIND_COUNT ? kDataKindCategories[kind] : -1;
}

bool DataRecordMatchesKind(ParamDataKind kind, int32_t valueCount) {
  return kind >= 0 && kind < PARAM_KIND_COUNT && valueCount == kDataKindValues[kind];
}

int32_t PadParamRecordsToKinds(CParamFileData& data) {
  int32_t padded = 0;
  for (int32_t t = 0; t < data.m_Tables.GetSize(); ++t) {
    CParamTable& table = data.m_Tables[t];
    for (int32_t r = 0; r < table.GetRecordCount(); ++r) {
      const char* why = "";
      int32_t need = RequiredValuesForRecord(table, r, &why);
      CParamRecord& record = table.GetRecord(r);
      if (record.GetValueCount() >= need) continue;
      // Logged before the padding, because the message reports the count the record came with.
      LogWarning("Parameter record %s (table %d, record %d): %s, %d of %d values; padded",
                 record.GetName() ? record.GetName() : "(unnamed)", t, r, why, record.GetValueCount(), need);
      record.PadValues(need);
      ++padded;
    }
  }
  return padded;
}
