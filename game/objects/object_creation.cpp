/*
 * Turns a parameter record into a live object: the record supplies the class ID, the factory makes
 * the object, and SetTemplate binds the record to it. The two map-object creators build on that
 * path, then narrow the result to CStoreable and hand it to InitForPlayer, with or without a
 * design.
 */
#include "game/objects/object_creation.h"

#include "engine/Misc/error.h"
#include "game/objects/class_id.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/storeable.h"

CGameObject* CreateObjectFromTemplate(ParamID id, int32_t modelVariant, int32_t deferInfantryModel) {
  CParamRecord* record = GetParamRecord(id);
  if (!record) {
    LogWarning("CreateObjectFromTemplate: no record 0x%08X", id);
    return nullptr;
  }
  uint32_t classId = static_cast<uint32_t>(record->GetInt(RV_CLASS_ID));
  CSerializable* made = CreateObjectByClassID(classId);
  CGameObject* object = dynamic_cast<CGameObject*>(made);
  // Also reached with a null object when the factory could not create the class; deleting null
  // does nothing.
  if (!object) {
    // A record naming a class outside the game-object tree is damaged data.
    delete made;
    LogWarning("CreateObjectFromTemplate: record 0x%08X names class 0x%X", id, classId);
    return nullptr;
  }
  // The variant and the deferral flag go in before SetTemplate, so both are already set while the
  // record is being bound. The deferral request is ignored for classes outside infantry.
  object->m_Visual.nVariant = modelVariant;
  if (deferInfantryModel && IsClassOf(classId, CLASS_INFANTRY)) object->m_nFlags |= OBJ_DEFERRED_MODEL;
  object->SetTemplate(id);
  return object;
}

CStoreable* CreateObjectForPlayer(ParamID id, void* player, int32_t modelVariant, int32_t deferInfantryModel) {
  CGameObject* object = CreateObjectFromTemplate(id, modelVariant, deferInfantryModel);
  if (!object) return nullptr;
  CStoreable* storeable = dynamic_cast<CStoreable*>(object);
  if (!storeable) {
    // Gives up the creation reference, the only one this function holds.
    object->Release();
    return nullptr;
  }
  storeable->InitForPlayer(nullptr, player);
  return storeable;
}

CStoreable* CreateObjectFromDesign(ParamID chassis, const CDesignParts& design, void* player, int32_t modelVariant) {
  CGameObject* object = CreateObjectFromTemplate(chassis, modelVariant, 0);
  if (!object) return nullptr;
  CStoreable* storeable = dynamic_cast<CStoreable*>(object);
  if (!storeable) {
    object->Release();
    return nullptr;
  }
  // InitForPlayer takes a mutable pointer, hence the cast; CreateObjectForPlayer passes null here
  // for an object without a design.
  storeable->InitForPlayer(const_cast<CDesignParts*>(&design), player);
  return storeable;
}
