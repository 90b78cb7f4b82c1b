/*
 * Keeps each entity's position, rotation and scale combined in a local matrix, links entities into
 * a parent tree and registers them with a level through hooks. The setters store a value and
 * rebuild the local matrix at once. The parent's part is separate: AttachTo records only the link,
 * and UpdateParentTransform later walks up the tree to compute it. Matrices act on row vectors,
 * with the translation in row 3, so the left factor of a product applies first.
 */
#include "engine/3dCore/Entity/entity.h"

#include <algorithm>

#include "engine/3dCore/Entity/entity_object.h"
#include "engine/Math/det_math.h"
#include "engine/Misc/error.h"

EntityLevelHooks g_EntityLevelHooks{};
// The constructor copies these three values, so a change affects only entities created afterwards.
float g_EntityEffectValueA = 0.0f;
float g_EntityEffectValueB = 0.0f;
int32_t g_EntityEffectPreset = 0;

namespace entity_cpp {

c_MATRIX Identity() {
  c_MATRIX m;
  m.SetIdentity();
  return m;
}

// Rows of the 3x3 part; everything else identity.
c_MATRIX Rows(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
  c_MATRIX m = Identity();
  m.m[0][0] = a0, m.m[0][1] = a1, m.m[0][2] = a2;
  m.m[1][0] = b0, m.m[1][1] = b1, m.m[1][2] = b2;
  m.m[2][0] = c0, m.m[2][1] = c1, m.m[2][2] = c2;
  return m;
}

c_MATRIX Rz(float t) {
  const float s = DetMath::Sin(t), c = DetMath::Cos(t);
  return Rows(c, -s, 0, s, c, 0, 0, 0, 1);
}
// The primed rotations turn the other way round their axis.
c_MATRIX RxPrimed(float t) {
  const float s = DetMath::Sin(t), c = DetMath::Cos(t);
  return Rows(1, 0, 0, 0, c, -s, 0, s, c);
}
c_MATRIX RyPrimed(float t) {
  const float s = DetMath::Sin(t), c = DetMath::Cos(t);
  return Rows(c, 0, s, 0, 1, 0, -s, 0, c);
}


}  // namespace entity_cpp

// The result is built in a local matrix, so the caller may assign it to one of the operands.
c_MATRIX EntityMatrixProduct(const c_MATRIX& a, const c_MATRIX& b) {
  c_MATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// The arguments do not follow the axis names: z turns about Y first, then y about X, then x about
// Z.
void EntityRotationRad(c_MATRIX& m, float x, float y, float z) {
  using namespace entity_cpp;
  m = EntityMatrixProduct(EntityMatrixProduct(RyPrimed(z), RxPrimed(y)), Rz(x));
}

// Unlike the radian version, each argument turns about its own axis, in the order z, y, x. The
// conversion runs in double and is then rounded to float, 90 becoming about 1.5708.
void EntityRotationDeg(c_MATRIX& m, float x, float y, float z) {
  using namespace entity_cpp;
  constexpr double kPi = 3.141592653589793, kInv180 = 0.005555555555555556;
  const float rx = static_cast<float>(x * kPi * kInv180);
  const float ry = static_cast<float>(y * kPi * kInv180);
  const float rz = static_cast<float>(z * kPi * kInv180);
  m = EntityMatrixProduct(EntityMatrixProduct(Rz(rz), RyPrimed(ry)), RxPrimed(rx));
}

c_ENTITY::c_ENTITY()
    : m_effectValueA(g_EntityEffectValueA),
      m_effectValueB(g_EntityEffectValueB),
      m_effectPreset(g_EntityEffectPreset) {
  m_parentTransform.SetIdentity();
  m_localMatrix.SetIdentity();
}

// Leaves the level first, then unlinks the children and finally itself from its parent, so no list
// or child keeps a pointer to it. The loop ends because AttachTo removes the child from m_children
// through ForgetChild.
c_ENTITY::~c_ENTITY() {
  if (m_registered) {
    if (g_EntityLevelHooks.removeEntity) g_EntityLevelHooks.removeEntity(this);
    m_registered = 0;
  }
  // Children must not keep pointing here once this entity is gone.
  while (!m_children.empty()) m_children.back()->AttachTo(nullptr, -1);
  if (m_parent) m_parent->ForgetChild(this);
}

void c_ENTITY::ForgetChild(c_ENTITY* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it != m_children.end()) m_children.erase(it);
}

void c_ENTITY::AddToLevel() {
  if (m_registered) return;
  if (!g_EntityLevelHooks.addEntity) {
    ReportError("No level manager !");
    return;
  }
  // The hook runs before the flag is set, and Update only once the entity is registered.
  g_EntityLevelHooks.addEntity(this);
  m_registered = 1;
  Update();
}

void c_ENTITY::RemoveFromLevel() {
  if (!m_registered) return;
  if (g_EntityLevelHooks.removeEntity) g_EntityLevelHooks.removeEntity(this);
  m_registered = 0;
}

void c_ENTITY::MarkVisible(int32_t) {
  if (!g_EntityLevelHooks.markVisible) {
    ReportError("No level manager !");
    return;
  }
  g_EntityLevelHooks.markVisible(this);
}

// Light entities return early: their setters still store the new values, but the local matrix is
// not touched.
void c_ENTITY::Rebuild(Order order) {
  if (m_kind == ENTITY_KIND_LIGHT) return;
  c_MATRIX rotation;
  switch (order) {
    case Order::Default:
      rotation.SetRotationAngles(m_rotation.x, m_rotation.y, m_rotation.z);
      break;
    case Order::Rad:
      EntityRotationRad(rotation, m_rotation.x, m_rotation.y, m_rotation.z);
      break;
    case Order::Deg:
      EntityRotationDeg(rotation, m_rotation.x, m_rotation.y, m_rotation.z);
      break;
  }
  c_MATRIX scale = entity_cpp::Identity();
  scale.m[0][0] = m_scale.x, scale.m[1][1] = m_scale.y, scale.m[2][2] = m_scale.z;
  // The scale multiplies the columns of the rotation, so it acts along the parent's axes after the
  // turn. The position is written afterwards and is therefore not scaled.
  m_localMatrix = EntityMatrixProduct(rotation, scale);
  m_localMatrix.m[3][0] = m_position.x;
  m_localMatrix.m[3][1] = m_position.y;
  m_localMatrix.m[3][2] = m_position.z;
  m_localMatrix.m[3][3] = 1.0f;
}

void c_ENTITY::RebuildLocalMatrix() { Rebuild(Order::Default); }
void c_ENTITY::RebuildLocalMatrixRad() { Rebuild(Order::Rad); }
void c_ENTITY::RebuildLocalMatrixDeg() { Rebuild(Order::Deg); }

// m_rotation carries no unit; the setter called last decides how it is read. After
// SetRotationDeg(90, 0, 0), a call to SetPositionRad would rebuild with 90 radians, so keep to one
// suffix per entity.
void c_ENTITY::SetPositionDeg(const c_VECTOR4& position) {
  m_position = position;
  Rebuild(Order::Deg);
}
void c_ENTITY::SetPositionRad(const c_VECTOR4& position) {
  m_position = position;
  Rebuild(Order::Rad);
}
void c_ENTITY::SetPosition(const c_VECTOR4& position) {
  m_position = position;
  Rebuild(Order::Default);
}
void c_ENTITY::SetRotationDeg(float x, float y, float z) {
  m_rotation = Vec4(x, y, z);
  Rebuild(Order::Deg);
}
void c_ENTITY::SetRotation(float x, float y, float z) {
  m_rotation = Vec4(x, y, z);
  Rebuild(Order::Default);
}
void c_ENTITY::SetRotationRad(float x, float y, float z) {
  m_rotation = Vec4(x, y, z);
  Rebuild(Order::Rad);
}
// Rebuilds in the default order whichever rotation setter was used before.
void c_ENTITY::SetScale(const c_VECTOR4& scale) {
  m_scale = scale;
  Rebuild(Order::Default);
}

// An entity is in its parent's m_children exactly while m_parent points there. Attaching again to
// the same parent changes only the locator and adds no second entry. The parent must not be this
// entity or one below it, since UpdateParentTransform recurses upwards.
void c_ENTITY::AttachTo(c_ENTITY* parent, int32_t locator) {
  if (m_parent && !parent) m_parentTransform.SetIdentity();
  if (m_parent != parent) {
    if (m_parent) m_parent->ForgetChild(this);
    if (parent) parent->m_children.push_back(this);
  }
  m_parent = parent;
  m_locator = locator;
}

void c_ENTITY::UpdateParentTransform() {
  if (!m_parent) return;
  // The parent is brought up to date first, so one call refreshes the whole chain up to the root.
  // A root keeps its own m_parentTransform.
  m_parent->UpdateParentTransform();
  const c_MATRIX parentWorld = EntityMatrixProduct(m_parent->m_localMatrix, m_parent->m_parentTransform);
  if (m_locator == -1) {
    m_parentTransform = parentWorld;
    return;
  }
  // Only this kind may be cast to c_ENTITY_OBJECT below; other kinds follow the parent itself.
  if (m_parent->m_kind != ENTITY_KIND_OBJECT) {
    ReportError("Locator attachment to an entity of kind %i !", m_parent->m_kind);
    m_parentTransform = parentWorld;
    return;
  }
  c_MODEL_INSTANCE* instance = static_cast<c_ENTITY_OBJECT*>(m_parent)->GetModelInstance();
  if (!instance || m_locator < 0 || m_locator >= instance->GetLocatorCount()) {
    // A locator the model does not have: follow the parent itself.
    ReportError("Locator %i out of range !", m_locator);
    m_parentTransform = parentWorld;
    return;
  }
  // The locator's matrix applies first, then the parent's world matrix, so the entity moves with
  // that point of the model.
  m_parentTransform = EntityMatrixProduct(instance->GetLocatorMatrix(m_locator), parentWorld);
}

// Repeated calls do not register an entity twice, because AddToLevel and RemoveFromLevel test
// m_registered.
void EntityChildList::SetAllInLevel(int32_t inLevel) {
  for (c_ENTITY* e : m_items) {
    if (inLevel)
      e->AddToLevel();
    else
      e->RemoveFromLevel();
  }
}

void EntityChildList::SetAllVisible(int32_t visible) {
  for (c_ENTITY* e : m_items) e->SetVisible(visible);
}

void EntityChildList::ResetItems() {
  for (c_ENTITY* e : m_items) e->MarkVisible(1);
}
