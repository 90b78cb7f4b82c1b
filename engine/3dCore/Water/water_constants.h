// The register constants the water pass sets per surface, and the choice of
// its pixel program.
#pragma once

#include <cstdint>

#include "engine/3dCore/Terrain/water_params.h"
#include "engine/Math/matrix.h"

// "Normal_20.psh" when the pixel shader version token is at least ps_2_0
// (0xFFFF0200), else "Normal.psh" (paths under materials/Water).
const char* WaterPixelShaderName(uint32_t pixelShaderVersion);

// c8: (1/48, -1/48, fmod(u, 1), fmod(v, 1)) from the surface's scroll offsets.
c_VECTOR4 WaterScrollConstant(float scrollU, float scrollV);
// c12: (1 / width, -1 / depth, min x, min y) of the bounds.
c_VECTOR4 WaterBoundsConstant(const c_AABB& bounds);
// Vertex c16..c21 from the block, the wind angle and strength and the engine time (ms).
void WaterWaveConstants(const c_WATER_PARAMS& p, float windAngle, float windStrength, uint32_t now, c_VECTOR4 out[6]);
// Pixel c0..c4: surface colour 2, colour 1, the two shade factors, the rotated bump scale.
void WaterPixelConstants(const c_WATER_PARAMS& p, float windAngle, c_VECTOR4 out[5]);
