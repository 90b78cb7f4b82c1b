// A set of 3D points drawn as a line strip or as separate segments in one
// colour, for debug and marker drawing. Points are either the caller's (3 or
// 4 floats each) or the line's own list.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"
#include "platform/d3d9/d3d9.h"

class D3DLine {
 public:
  D3DLine(const c_VECTOR4* points4, int32_t count, int32_t strip);
  D3DLine(const float* points3, int32_t count, int32_t strip);
  explicit D3DLine(int32_t strip);

  void AddPoint(const c_VECTOR4& point);
  void AddPoint(float x, float y, float z);
  void RemovePoint(int32_t index);
  c_VECTOR4 GetPoint(int32_t index) const;
  void Clear();
  void SetColour(float r, float g, float b, float a);
  void SetColour(uint32_t argb);
  int32_t GetOwnPointCount() const;

  // The states every line of a batch shares, with the view-projection matrix
  // the lines are drawn and culled with. The colour is the texture factor of
  // a fixed-function stage that selects it.
  static void SetupStates(const c_MATRIX& viewProjection);
  void Draw();

  const c_VECTOR4* points4;
  const float* points3;
  int32_t count;
  int32_t strip;
  std::vector<float> ownPoints;
  float colour[4];

 private:
  static c_MATRIX s_viewProjection;
};
