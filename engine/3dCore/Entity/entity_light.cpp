/*
 * Builds lights from parser blocks and keeps the values derived from their settings: attenuation
 * terms, world placement, bounding box and a spot light's view-projection. Read fills a new light
 * through the setters, and Update then carries position and direction through any parent's
 * transform into the m_world arrays. UpdateSpotMatrix and GetInfluence work from those arrays, so
 * after a move Update must run before either gives a current answer.
 */
#include "engine/3dCore/Entity/entity_light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Math/det_math.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

uint32_t PackLightColour(float r, float g, float b, float k) {
  const uint32_t rr = static_cast<uint32_t>(static_cast<int32_t>(r * k * 255.0f));
  const uint32_t gg = static_cast<uint32_t>(static_cast<int32_t>(g * k * 255.0f));
  const uint32_t bb = static_cast<uint32_t>(static_cast<int32_t>(b * k * 255.0f));
  return 0xFF000000u | (rr << 16) | (gg << 8) | bb;
}

c_ENTITY_LIGHT::c_ENTITY_LIGHT(int32_t lightType) : m_lightTypeAsRead(lightType) {
  StoreKind(ENTITY_KIND_LIGHT);
  m_pivotMatrix.SetIdentity();
  m_spotMatrix.SetIdentity();
  // Two numberings meet here: as-read 0 and 1 become stored 1 and 2, which leaves m_type 0 for a
  // type that was not recognised.
  if (lightType == LIGHT_READ_POINT)
    m_type = LIGHT_TYPE_POINT;
  else if (lightType == LIGHT_READ_SPOT)
    m_type = LIGHT_TYPE_SPOT;
  else
    ReportError("Bad light type %i !", lightType);
}

c_ENTITY_LIGHT* c_ENTITY_LIGHT::Clone() const {
  c_ENTITY_LIGHT* light = new c_ENTITY_LIGHT(m_lightTypeAsRead);
  light->m_bounds = m_bounds;
  light->m_emitLight = m_emitLight;
  light->m_rangeSquared = m_rangeSquared;
  light->m_spotMatrix = m_spotMatrix;
  light->m_type = m_type;
  light->m_diffuse = m_diffuse;
  light->m_specular = m_specular;
  light->m_ambient = m_ambient;
  // The copied world values last until the copy's first Update, which recomputes them from the
  // copy's own position and direction.
  std::memcpy(light->m_worldPosition, m_worldPosition, sizeof(m_worldPosition));
  std::memcpy(light->m_worldDirection, m_worldDirection, sizeof(m_worldDirection));
  light->m_range = m_range;
  light->m_falloff = m_falloff;
  light->m_innerRadiusSquared = m_innerRadiusSquared;
  light->m_attenuationFactor = m_attenuationFactor;
  light->m_umbra = m_umbra;
  light->m_theta = m_theta;
  light->m_phi = m_phi;
  light->m_pivotMatrix = m_pivotMatrix;
  std::memcpy(light->m_name, m_name, sizeof(m_name));
  return light;
}

void c_ENTITY_LIGHT::SetName(const char* name) {
  std::strncpy(m_name, name ? name : "", sizeof(m_name) - 1);
  m_name[sizeof(m_name) - 1] = 0;
}

void c_ENTITY_LIGHT::SetRange(float range) {
  m_range = range;
  m_rangeSquared = range * range;
  UpdateAttenuation();
}

void c_ENTITY_LIGHT::SetUmbra(float umbra) {
  m_umbra = umbra;
  UpdateAttenuation();
}

// The inner radius is m_umbra held between 0 and 5 below the range, which keeps r * r - s * s
// above zero for a positive range. Range 20 with umbra 18 gives s = 15, so 225 and 1 / 175; umbra
// 0 sets both results to 0.
void c_ENTITY_LIGHT::UpdateAttenuation() {
  if (m_umbra == 0.0f) {
    m_innerRadiusSquared = 0.0f;
    m_attenuationFactor = 0.0f;
    return;
  }
  const float r = std::max(m_range, 0.0f);
  float s = m_range - 5.0f;
  if (std::min(m_umbra, s) < 0.0f)
    s = 0.0f;
  else if (m_umbra < s)
    s = m_umbra;
  m_innerRadiusSquared = s * s;
  m_attenuationFactor = 1.0f / (r * r - s * s);
}

namespace entity_light_cpp {

void Normalize(c_VECTOR4& v) {
  const float len = DetMath::Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len > 0.0f) v.x /= len, v.y /= len, v.z /= len;
}

}  // namespace entity_light_cpp

void c_ENTITY_LIGHT::Update() {
  using entity_light_cpp::Normalize;
  c_VECTOR4 position, direction;
  GetPosition(position);
  GetDirection(direction);
  UpdateAttenuation();
  if (m_parent) {
    m_parentTransform.TransformPoint(position, position);
    m_parentTransform.TransformDirection(direction, direction);
  }
  Normalize(direction);
  // A spot light never looks exactly along the up axis.
  if (std::fabs(std::fabs(direction.z) - 1.0f) < 0.05f) {
    // UpdateSpotMatrix looks along this direction with z as its up axis, and such a view is
    // undefined when the two are parallel. Straight down, (0, 0, -1), becomes about (0.05, 0.05,
    // -0.998).
    direction.x = 0.05f;
    direction.y = 0.05f;
    Normalize(direction);
  }
  m_worldPosition[0] = position.x, m_worldPosition[1] = position.y, m_worldPosition[2] = position.z;
  m_worldDirection[0] = direction.x, m_worldDirection[1] = direction.y, m_worldDirection[2] = direction.z;
  // A light that does not emit still gets its world placement, but its box and spot matrix stay as
  // they were.
  if (!m_emitLight) return;
  UpdateSpotMatrix();
  if (m_lightTypeAsRead != LIGHT_READ_POINT && m_lightTypeAsRead != LIGHT_READ_SPOT) {
    ReportError("Bad light type %i !", m_lightTypeAsRead);
    return;
  }
  m_bounds.min.x = position.x - m_range, m_bounds.min.y = position.y - m_range, m_bounds.min.z = position.z - m_range;
  m_bounds.max.x = position.x + m_range, m_bounds.max.y = position.y + m_range, m_bounds.max.z = position.z + m_range;
}

void c_ENTITY_LIGHT::UpdateSpotMatrix() {
  if (m_type != LIGHT_TYPE_SPOT) return;
  const float* p = m_worldPosition;
  const float* d = m_worldDirection;
  c_MATRIX view;
  view.SetLookAt(p[0], p[1], p[2], p[0] + d[0], p[1] + d[1], p[2] + d[2], 0.0f, 0.0f, 1.0f);
  // The wider cone angle goes from radians to degrees with 30 added, capped at 90: 0.5 radians
  // gives 28.6 + 30 = 58.6, and from about 1.05 radians on the cap applies.
  const float fov = std::min(static_cast<float>(std::max(m_theta, m_phi) * 360.0 * 0.15915494309189535 + 30.0), 90.0f);
  if (m_range <= 1.0f) ReportError("Light have 0 range !");
  c_MATRIX projection;
  projection.SetPerspective(fov, 1.0f, 1.0f, m_range);
  m_spotMatrix = EntityMatrixProduct(view, projection);
}

// Sums the squared gap per axis, 0 where the light lies within the box's extent. Gaps of 3, 4 and
// 0 give 25, returned as 26; a light inside the box gives 1, so a hit is always positive and
// distinct from -1.
float c_ENTITY_LIGHT::GetInfluence(const c_AABB& box) const {
  float q2 = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float p = m_worldPosition[axis];
    const float lo = (&box.min.x)[axis], hi = (&box.max.x)[axis];
    const float d = p < lo ? lo - p : (p > hi ? p - hi : 0.0f);
    q2 += d * d;
  }
  if (q2 > m_rangeSquared) return -1.0f;
  if (m_type == LIGHT_TYPE_SPOT && !box.IsInFrustum(m_spotMatrix)) return -1.0f;
  return q2 + 1.0f;
}

c_ENTITY_LIGHT* c_ENTITY_LIGHT::Read(TexParser* parser, int32_t node) {
  if (!parser || !parser->EnterBlock(node)) {
    ReportError("Cannot enter light node %i !", node);
    return nullptr;
  }
  int32_t type = -1;
  if (!parser->GetInt("LightType", &type, 1)) {
    // Once the block is entered, each way out must leave it, or the parser would stay inside this
    // light.
    parser->LeaveBlock();
    return nullptr;
  }
  c_ENTITY_LIGHT* light = new c_ENTITY_LIGHT(type);
  char name[512] = "";
  parser->GetString("Name", name, sizeof(name), 1);
  light->SetName(name);
  int32_t emit = 1;
  parser->GetBool("LightEmitLight", &emit, 0);
  light->SetEmitLight(emit);

  c_MATRIX world;
  world.SetIdentity();
  parser->GetMatrix("WMatrix", &world.m[0][0], 1);
  parser->GetMatrix("PivotMatrix", &light->m_pivotMatrix.m[0][0], 1);
  const c_MATRIX m = EntityMatrixProduct(world, light->m_pivotMatrix);
  light->SetPosition(Vec4(m.m[3][0], m.m[3][1], m.m[3][2], 0.0f));
  c_VECTOR4 direction = Vec4(-m.m[2][0], -m.m[2][1], -m.m[2][2]);
  direction.Normalize3(direction);
  light->SetDirection(direction);

  parser->GetVector("Ambient", &light->m_ambient.x, 1);
  parser->GetVector("Diffuse", &light->m_diffuse.x, 1);
  parser->GetVector("Specular", &light->m_specular.x, 1);
  float range = 0.0f;
  parser->GetFloat("LightRange", &range, 1);
  light->SetRange(range);
  parser->GetFloat("LightFalloff", &light->m_falloff, 1);
  // The range is read first because the starting umbra is derived from it: range 100 gives 90.
  float umbra = 0.9f * range;
  parser->GetFloat("LightUmbra", &umbra, 0);
  light->SetUmbra(umbra);
  parser->GetFloat("LightTheta", &light->m_theta, 1);
  parser->GetFloat("LightPhi", &light->m_phi, 1);
  parser->LeaveBlock();
  return light;
}
