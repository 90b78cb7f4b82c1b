// A dynamic point or spot light placed in the scene. Lights are entities of
// their own kind: the level updates them after every other entity so that an
// attached light sees its parent's final transform.
#pragma once

#include <cstdint>

#include "engine/3dCore/Entity/entity.h"

constexpr int32_t LIGHT_READ_POINT = 0;
constexpr int32_t LIGHT_READ_SPOT = 1;
constexpr int32_t LIGHT_TYPE_POINT = 1;
constexpr int32_t LIGHT_TYPE_SPOT = 2;

// 0xFF000000 | r, g, b times k as bytes, each truncated.
uint32_t PackLightColour(float r, float g, float b, float k);

class TexParser;

class c_ENTITY_LIGHT : public c_ENTITY {
 public:
  // Reads the light of child block `node` of the parser's current block; a
  // new light, or none when the block is missing or its type is not read.
  static c_ENTITY_LIGHT* Read(TexParser* parser, int32_t node);

  // lightType: 0 point, 1 spot; anything else is reported and leaves type 0.
  explicit c_ENTITY_LIGHT(int32_t lightType);
  ~c_ENTITY_LIGHT() override = default;

  void Update() override;

  // A new light with this one's light values; the entity part starts fresh.
  c_ENTITY_LIGHT* Clone() const;

  int32_t GetLightType() const { return m_type; }
  int32_t GetLightTypeAsRead() const { return m_lightTypeAsRead; }
  void SetRange(float range);
  float GetRange() const { return m_range; }
  void SetFalloff(float falloff) { m_falloff = falloff; }
  float GetFalloff() const { return m_falloff; }
  void SetUmbra(float umbra);
  void SetTheta(float theta) { m_theta = theta; }
  float GetTheta() const { return m_theta; }
  void SetPhi(float phi) { m_phi = phi; }
  float GetPhi() const { return m_phi; }
  float GetConeAngle() const { return m_type == LIGHT_TYPE_POINT ? 6.2831855f : m_phi; }
  void SetEmitLight(int32_t emit) { m_emitLight = emit ? 1 : 0; }
  int32_t GetEmitLight() const { return m_emitLight; }
  void SetAmbient(const c_VECTOR4& c) { m_ambient = c; }
  void SetDiffuse(const c_VECTOR4& c) { m_diffuse = c; }
  void SetSpecular(const c_VECTOR4& c) { m_specular = c; }
  const c_VECTOR4& GetAmbient() const { return m_ambient; }
  const c_VECTOR4& GetDiffuse() const { return m_diffuse; }
  const c_VECTOR4& GetSpecular() const { return m_specular; }
  float GetInnerRadiusSquared() const { return m_innerRadiusSquared; }
  float GetAttenuationFactor() const { return m_attenuationFactor; }

  c_VECTOR4 GetWorldPosition() const { return Vec4(m_worldPosition[0], m_worldPosition[1], m_worldPosition[2]); }
  c_VECTOR4 GetWorldDirection() const { return Vec4(m_worldDirection[0], m_worldDirection[1], m_worldDirection[2]); }
  const c_AABB& GetBounds() const { return m_bounds; }
  const c_MATRIX& GetSpotMatrix() const { return m_spotMatrix; }
  const c_MATRIX& GetPivotMatrix() const { return m_pivotMatrix; }
  void SetPivotMatrix(const c_MATRIX& m) { m_pivotMatrix = m; }
  const char* GetName() const { return m_name; }
  void SetName(const char* name);

  int32_t IsInFrustum(const c_MATRIX& viewProjection) const { return m_bounds.IsInFrustum(viewProjection); }
  // q + 1 with q the squared distance to the box; -1 when out of reach.
  float GetInfluence(const c_AABB& box) const;
  void UpdateSpotMatrix();

 private:
  void UpdateAttenuation();

  char m_name[512] = {};
  c_MATRIX m_pivotMatrix;
  c_AABB m_bounds{{0, 0, 0, 0}, {0, 0, 0, 0}};
  int32_t m_lightTypeAsRead;
  int32_t m_emitLight = 0;
  float m_rangeSquared = 0.0f;
  c_MATRIX m_spotMatrix;
  // Laid out as a fixed-function light record; Clone copies it whole.
  int32_t m_type = 0;
  c_VECTOR4 m_diffuse{0, 0, 0, 0};
  c_VECTOR4 m_specular{0, 0, 0, 0};
  c_VECTOR4 m_ambient{0, 0, 0, 0};
  float m_worldPosition[3] = {0, 0, 0};
  float m_worldDirection[3] = {0, 0, 0};
  float m_range = 0.0f;
  float m_falloff = 0.0f;
  float m_innerRadiusSquared = 0.0f;
  float m_attenuationFactor = 0.0f;
  float m_umbra = 0.0f;
  float m_theta = 0.0f;
  float m_phi = 0.0f;
};
