// The scene entity: the base of every object placed in a 3D scene (model
// objects, cameras, lights, particle holders and the game's own kinds). It
// keeps placement, the local matrix built from it, an optional parent with an
// optional locator, and its registration in the current level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"

enum EntityKind : int32_t {
  ENTITY_KIND_PLAIN = 0,
  ENTITY_KIND_LIGHT = 1,
  ENTITY_KIND_CAMERA = 2,
  ENTITY_KIND_OBJECT = 3,
  ENTITY_KIND_PARTICLE = 4,
};

class c_ENTITY;

// Calls into the current level. The level manager installs them while it
// exists; a missing entry is reported and the call ignored.
struct EntityLevelHooks {
  void (*addEntity)(c_ENTITY* entity);
  void (*removeEntity)(c_ENTITY* entity);
  void (*markVisible)(c_ENTITY* entity);
};
extern EntityLevelHooks g_EntityLevelHooks;

// Defaults of a new entity's effect values and effect preset (engine console
// variables).
extern float g_EntityEffectValueA;
extern float g_EntityEffectValueB;
extern int32_t g_EntityEffectPreset;

// Decides per pass whether the renderer may draw an entity.
class c_ENTITY_DRAW_FILTER {
 public:
  virtual ~c_ENTITY_DRAW_FILTER() = default;
  virtual int32_t MayDraw(int32_t pass) = 0;
};

// 3x3 rotation parts of the entity's two non-default orders (radians);
// the rest of the matrix is cleared to identity.
void EntityRotationRad(c_MATRIX& m, float x, float y, float z);
void EntityRotationDeg(c_MATRIX& m, float x, float y, float z);
// a x b with a applied first (row vectors).
c_MATRIX EntityMatrixProduct(const c_MATRIX& a, const c_MATRIX& b);

class c_ENTITY {
 public:
  c_ENTITY();
  virtual ~c_ENTITY();
  c_ENTITY(const c_ENTITY&) = delete;
  c_ENTITY& operator=(const c_ENTITY&) = delete;

  virtual void Update() = 0;
  virtual void Animate() {}
  virtual void AddToLevel();
  virtual void RemoveFromLevel();
  virtual void MarkVisible(int32_t includeAttachments);
  virtual void SetVisible(int32_t visible) { m_visible = visible; }
  virtual void SetAttachmentsActive(int32_t active) { m_attachmentsActive = active; }
  virtual c_VECTOR4& GetPosition(c_VECTOR4& out) { return out = m_position; }
  virtual c_VECTOR4& GetDirection(c_VECTOR4& out) { return out = m_direction; }
  virtual c_VECTOR4& GetRotation(c_VECTOR4& out) { return out = m_rotation; }
  virtual c_VECTOR4& GetScale(c_VECTOR4& out) { return out = m_scale; }
  virtual void SetPositionDeg(const c_VECTOR4& position);
  virtual void SetPositionRad(const c_VECTOR4& position);
  virtual void SetPositionOnly(const c_VECTOR4& position) { m_position = position; }
  virtual void SetRotationDeg(float x, float y, float z);
  virtual void SetRotation(float x, float y, float z);
  virtual void SetRotationRad(float x, float y, float z);
  virtual void SetScale(const c_VECTOR4& scale);
  virtual void SetLocalMatrix(const c_MATRIX& m) { m_localMatrix = m; }
  virtual void SetPosition(const c_VECTOR4& position);
  virtual void SetDirection(const c_VECTOR4& direction) { m_direction = direction; }
  virtual void SetCastsShadow(int32_t) {}
  virtual int32_t IsPickable() { return 1; }
  virtual float IntersectRay(const c_RAY&) { return -1.0f; }
  virtual void SetAnimationTime(float time) { m_animationTime = time; }
  virtual float GetStateLength(const char*) { return 0.0f; }
  virtual float GetStateStart(const char*) { return 0.0f; }
  virtual float GetAnimationTime() { return m_animationTime; }
  virtual void SetBarrelAngle(float angle) { m_barrelAngle = angle; }
  virtual float GetBarrelAngle() { return m_barrelAngle; }
  virtual int32_t GetUserValue() { return m_userValue; }
  virtual void SetUserValue(int32_t value) { m_userValue = value; }
  virtual float GetOpacity() { return 1.0f; }
  virtual int32_t GetRenderMode() { return m_renderMode; }
  virtual uint32_t GetTintColour() { return m_tintColour; }
  virtual void SetRenderMode(int32_t mode) { m_renderMode = mode; }
  virtual void SetTintColour(uint32_t colour) { m_tintColour = colour; }
  virtual uint32_t GetBaseColour() { return m_baseColour; }
  virtual void SetBaseColour(uint32_t colour) { m_baseColour = colour; }
  // A colour drawn over the whole model while on (placement ghosts).
  virtual int32_t GetColourOverride() { return m_colourOverride; }
  virtual uint32_t GetOverrideColour() { return m_overrideColour; }
  virtual void SetColourOverride(int32_t on) { m_colourOverride = on ? 1 : 0; }
  virtual void SetOverrideColour(uint32_t colour) { m_overrideColour = colour; }
  virtual uint32_t GetSideColour() { return m_sideColour; }
  virtual void SetSideColour(uint32_t colour) { m_sideColour = colour; }
  // How damaged the entity looks: 0 intact to 1 destroyed (the effects'
  // destruction factor).
  float GetDestructionFactor() const { return m_destructionFactor; }
  void SetDestructionFactor(float factor) { m_destructionFactor = factor; }
  virtual void AttachTo(c_ENTITY* parent, int32_t locator);

  void UpdateParentTransform();
  int32_t ShouldDraw(int32_t pass) { return m_drawFilter ? m_drawFilter->MayDraw(pass) : 1; }
  void RebuildLocalMatrix();
  void RebuildLocalMatrixRad();
  void RebuildLocalMatrixDeg();

  int32_t GetKind() const { return m_kind; }
  int32_t IsRegistered() const { return m_registered; }
  int32_t IsVisible() const { return m_visible; }
  int32_t GetAttachmentsActive() const { return m_attachmentsActive; }
  c_ENTITY* GetParent() const { return m_parent; }
  int32_t GetLocator() const { return m_locator; }
  const c_MATRIX& GetParentTransform() const { return m_parentTransform; }
  const c_MATRIX& GetLocalMatrix() const { return m_localMatrix; }
  void SetDrawFilter(c_ENTITY_DRAW_FILTER* filter) { m_drawFilter = filter; }

  int32_t m_nearFade = 0;
  // The level's scratch for its view pass: the pass's stamp and whether the
  // entity's family is updated in it.
  uint32_t m_viewPassStamp = 0;
  int32_t m_viewPassKept = 0;
  float m_effectValueA;
  float m_effectValueB;
  int32_t m_effectPreset;

 protected:
  void StoreKind(int32_t kind) { m_kind = kind; }

  int32_t m_registered = 0;
  int32_t m_visible = 1;
  float m_animationTime = 0.0f;
  int32_t m_attachmentsActive = 0;
  int32_t m_userValue = 0;
  uint32_t m_baseColour = 0xFF000000u;
  uint32_t m_sideColour = 0xFF000000u;
  int32_t m_colourOverride = 0;
  uint32_t m_overrideColour = 0;
  float m_destructionFactor = 0.0f;
  int32_t m_renderMode = 0;
  uint32_t m_tintColour = 0x00FFFFFFu;
  c_ENTITY* m_parent = nullptr;
  int32_t m_locator = -1;
  c_MATRIX m_parentTransform;
  c_MATRIX m_localMatrix;
  c_VECTOR4 m_position{0, 0, 0, 0};
  c_VECTOR4 m_direction{0, 0, 0, 0};
  c_VECTOR4 m_rotation{0, 0, 0, 0};
  c_VECTOR4 m_scale{1, 1, 1, 1};
  float m_barrelAngle = 0.0f;
  int32_t m_kind = ENTITY_KIND_PLAIN;
  c_ENTITY_DRAW_FILTER* m_drawFilter = nullptr;

 private:
  enum class Order { Default, Rad, Deg };
  void Rebuild(Order order);
  void ForgetChild(c_ENTITY* child);

  // Entities attached to this one, so none is left naming a destroyed parent.
  std::vector<c_ENTITY*> m_children;
};

// The entities attached to a model instance (its light copies).
class EntityChildList {
 public:
  void Add(c_ENTITY* entity) { m_items.push_back(entity); }
  void Clear() { m_items.clear(); }
  int32_t Count() const { return static_cast<int32_t>(m_items.size()); }
  c_ENTITY* Get(int32_t i) const { return m_items[static_cast<size_t>(i)]; }
  void SetAllInLevel(int32_t inLevel);
  void SetAllVisible(int32_t visible);
  void ResetItems();

 private:
  std::vector<c_ENTITY*> m_items;
};
