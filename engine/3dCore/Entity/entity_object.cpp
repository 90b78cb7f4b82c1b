/*
 * Ties a scene entity to the one model instance it owns, which the installed factory makes. The
 * constructors and ReloadModelInstance hand the factory's result to TakeInstance;
 * ReleaseModelInstance and the destructor give it back and clear the pointer. The remaining
 * methods pass calls on to the instance and tolerate its absence. m_attachmentsActive decides
 * whether the instance's attached entities follow the object into and out of the level.
 */
#include "engine/3dCore/Entity/entity_object.h"

#include "engine/Misc/error.h"

EntityObjectFactory g_EntityObjectFactory{};

c_ENTITY_OBJECT::c_ENTITY_OBJECT(const char* file, int32_t skin) {
  StoreKind(ENTITY_KIND_OBJECT);
  // The maker receives this entity before m_instance is set, so GetModelInstance still returns
  // null if asked during the call.
  TakeInstance(g_EntityObjectFactory.createInstance ? g_EntityObjectFactory.createInstance(this, file, skin)
                                                    : nullptr);
}

c_ENTITY_OBJECT::c_ENTITY_OBJECT(int32_t a, int32_t b, const uint16_t* data, int32_t c) {
  StoreKind(ENTITY_KIND_OBJECT);
  TakeInstance(g_EntityObjectFactory.createGroundStamp ? g_EntityObjectFactory.createGroundStamp(this, a, b, data, c)
                                                       : nullptr);
}

c_ENTITY_OBJECT::c_ENTITY_OBJECT(const char* text, int32_t a, int32_t b) {
  StoreKind(ENTITY_KIND_OBJECT);
  m_pickable = 0;
  TakeInstance(g_EntityObjectFactory.createText ? g_EntityObjectFactory.createText(this, text, a, b) : nullptr);
}

// Takes ownership without releasing an earlier instance, which is why ReloadModelInstance calls
// ReleaseModelInstance first. A null result is reported and leaves the entity without a model.
void c_ENTITY_OBJECT::TakeInstance(c_MODEL_INSTANCE* instance) {
  m_instance = instance;
  if (!m_instance) {
    ReportError("No model instance !");
    return;
  }
  // The model state (box, locators) is valid before the first frame.
  m_instance->Animate();
  m_instance->Update();
}

void c_ENTITY_OBJECT::ReleaseModelInstance() {
  if (m_instance) m_instance->Release();
  m_instance = nullptr;
}

void c_ENTITY_OBJECT::ReloadModelInstance(const char* file, int32_t skin) {
  ReleaseModelInstance();
  TakeInstance(g_EntityObjectFactory.createInstance ? g_EntityObjectFactory.createInstance(this, file, skin) : nullptr);
}

c_ENTITY_OBJECT::~c_ENTITY_OBJECT() {
  if (m_instance) m_instance->Release();
  m_instance = nullptr;
}

void c_ENTITY_OBJECT::Update() {
  if (m_instance) m_instance->Update();
}

void c_ENTITY_OBJECT::Animate() {
  if (m_instance) m_instance->Animate();
}

void c_ENTITY_OBJECT::AddToLevel() {
  c_ENTITY::AddToLevel();
  if (m_instance && m_attachmentsActive) m_instance->GetAttachedEntities().SetAllInLevel(1);
}

void c_ENTITY_OBJECT::RemoveFromLevel() {
  c_ENTITY::RemoveFromLevel();
  if (m_instance && m_attachmentsActive) m_instance->GetAttachedEntities().SetAllInLevel(0);
}

void c_ENTITY_OBJECT::MarkVisible(int32_t includeAttachments) {
  c_ENTITY::MarkVisible(includeAttachments);
  if (m_instance && m_attachmentsActive && includeAttachments) m_instance->GetAttachedEntities().ResetItems();
}

// Visibility reaches the attached entities even while m_attachmentsActive is 0, unlike level
// membership.
void c_ENTITY_OBJECT::SetVisible(int32_t visible) {
  m_visible = visible;
  if (m_instance) m_instance->GetAttachedEntities().SetAllVisible(visible);
}

void c_ENTITY_OBJECT::SetAttachmentsActive(int32_t active) {
  m_attachmentsActive = active;
  // An object outside the level only stores the flag, and AddToLevel acts on it later; a
  // registered one moves its attachments at once.
  if (m_instance && m_registered) m_instance->GetAttachedEntities().SetAllInLevel(active);
}

void c_ENTITY_OBJECT::SetCastsShadow(int32_t casts) {
  if (m_instance) m_instance->SetCastsShadow(casts);
}

float c_ENTITY_OBJECT::IntersectRay(const c_RAY& ray) { return m_instance ? m_instance->IntersectRay(ray) : -1.0f; }

float c_ENTITY_OBJECT::GetStateLength(const char* state) {
  return m_instance ? m_instance->GetStateLength(state) : 0.0f;
}

float c_ENTITY_OBJECT::GetStateStart(const char* state) {
  return m_instance ? m_instance->GetStateStart(state) : 0.0f;
}

void c_ENTITY_OBJECT::SetStampData(int32_t a, int32_t b, const uint16_t* data) {
  if (!m_instance) return;
  // The instance interface offers SetStampData whatever the model type, so the type has to be
  // checked here.
  if (m_instance->GetModelType() != MODEL_TYPE_GROUND_STAMP) {
    ReportError("Model is not a ground stamp !");
    return;
  }
  m_instance->SetStampData(a, b, data);
}

void c_ENTITY_OBJECT::SetText(const char* text, int32_t value) {
  if (!m_instance) return;
  if (m_instance->GetModelType() != MODEL_TYPE_TEXT) {
    ReportError("Model is not a 3D text !");
    return;
  }
  m_instance->SetText(text, value);
}
