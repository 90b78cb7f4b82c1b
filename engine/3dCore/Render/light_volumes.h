// The visible beams of spot lights: four additive triangles per light
// fanned about its axis, textured with the renderer's spot-light texture.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"

class c_ENTITY_LIGHT;
class c_RENDERER;

struct LightVolumeVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(LightVolumeVertex) == 24, "vertex layout of the light-volume shader");

// How far fog and the view's end let a beam show: 1 in clear air near the eye.
// fog holds the atmosphere's fog factors (a, b, c); hasFog says whether they apply.
float LightVolumeFade(const c_VECTOR4& light, const c_VECTOR4& eye, bool hasFog, const c_VECTOR4& fog,
                      float viewDistance);

// Appends a spot light's four triangles (nothing for any other light):
// apex just behind the light, bases at half its range, each brighter the
// more squarely the camera looks across it.
void AppendLightVolume(std::vector<LightVolumeVertex>& out, const c_ENTITY_LIGHT& light, const c_VECTOR4& camera,
                       float fade);

// The renderer's light-volume pass: additive blending, the light-volume
// shaders with the pass's view-projection, the spot-light texture.
class LightVolumePass {
 public:
  void Begin(c_RENDERER* renderer);
  void Add(const c_ENTITY_LIGHT& light, const c_VECTOR4& camera, float fade) {
    AppendLightVolume(m_vertices, light, camera, fade);
  }
  // Draws what was added in one call and resets the shaders.
  void End();
  const std::vector<LightVolumeVertex>& Vertices() const { return m_vertices; }

 private:
  std::vector<LightVolumeVertex> m_vertices;
  bool m_begun = false;
};
