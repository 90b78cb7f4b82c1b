// The scene entity that shows a model: a model file, a ground stamp or a 3D
// text. It owns one model instance and carries the instance's attached
// entities (the model's light copies) into and out of the level with itself.
#pragma once

#include <cstdint>

#include "engine/3dCore/Entity/entity.h"

// What an object entity needs of its model instance and the instance's model.
// The model library provides the implementation.
class c_MODEL_INSTANCE {
 public:
  virtual ~c_MODEL_INSTANCE() = default;
  // Gives the instance back; it deletes the light copies it owns.
  virtual void Release() = 0;
  // 6 ground stamp, 7 3D text; other values for model files.
  virtual int32_t GetModelType() = 0;
  virtual void Animate() = 0;
  virtual void Update() = 0;
  virtual void SetCastsShadow(int32_t casts) = 0;
  virtual float IntersectRay(const c_RAY& ray) = 0;
  // The world box a ray must meet for IntersectRay to hit; false when the
  // instance has none to go by (any ray may hit).
  virtual bool GetRayBox(c_AABB* box) {
    (void)box;
    return false;
  }
  virtual float GetStateLength(const char* state) = 0;
  virtual float GetStateStart(const char* state) = 0;
  virtual void SetStampData(int32_t a, int32_t b, const uint16_t* data) = 0;
  virtual void SetText(const char* text, int32_t value) = 0;
  virtual EntityChildList& GetAttachedEntities() = 0;
  virtual int32_t GetLocatorCount() = 0;
  virtual const c_MATRIX& GetLocatorMatrix(int32_t index) = 0;
};

constexpr int32_t MODEL_TYPE_GROUND_STAMP = 6;
constexpr int32_t MODEL_TYPE_TEXT = 7;

// The object manager's instance makers; installed by the model library.
// Without one, construction leaves the entity without an instance.
struct EntityObjectFactory {
  c_MODEL_INSTANCE* (*createInstance)(c_ENTITY* owner, const char* file, int32_t skin);
  c_MODEL_INSTANCE* (*createGroundStamp)(c_ENTITY* owner, int32_t a, int32_t b, const uint16_t* data, int32_t c);
  c_MODEL_INSTANCE* (*createText)(c_ENTITY* owner, const char* text, int32_t a, int32_t b);
};
extern EntityObjectFactory g_EntityObjectFactory;

class c_ENTITY_OBJECT : public c_ENTITY {
 public:
  c_ENTITY_OBJECT(const char* file, int32_t skin);
  c_ENTITY_OBJECT(int32_t a, int32_t b, const uint16_t* data, int32_t c);
  c_ENTITY_OBJECT(const char* text, int32_t a, int32_t b);
  ~c_ENTITY_OBJECT() override;

  void Update() override;
  void Animate() override;
  void AddToLevel() override;
  void RemoveFromLevel() override;
  void MarkVisible(int32_t includeAttachments) override;
  void SetVisible(int32_t visible) override;
  void SetAttachmentsActive(int32_t active) override;
  void SetCastsShadow(int32_t casts) override;
  int32_t IsPickable() override { return m_pickable; }
  float IntersectRay(const c_RAY& ray) override;
  bool GetRayBox(c_AABB* box) const { return m_instance && m_instance->GetRayBox(box); }
  float GetStateLength(const char* state) override;
  float GetStateStart(const char* state) override;

  c_MODEL_INSTANCE* GetModelInstance() const { return m_instance; }
  // Gives the model instance back (its device resources go with it); the
  // entity, its place and its attachments stay.
  void ReleaseModelInstance();
  // A new instance of a model file in place of a released one.
  void ReloadModelInstance(const char* file, int32_t skin);
  void SetStampData(int32_t a, int32_t b, const uint16_t* data);
  void SetText(const char* text, int32_t value);

 private:
  void TakeInstance(c_MODEL_INSTANCE* instance);

  c_MODEL_INSTANCE* m_instance = nullptr;
  int32_t m_pickable = 1;
};
