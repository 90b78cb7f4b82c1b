// Fixed-function pipeline emulation: the GLSL program of a state, built
// from a compact key of everything the fixed pipeline's output depends on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d9/d3d9_backend.h"

struct D3D9FfpStage {
  uint8_t colorOp, colorArg0, colorArg1, colorArg2;
  uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
  uint8_t resultArg;
  uint8_t textureKind;  // 0 none, 1 2D, 2 cube, 3 volume
  uint8_t coordIndex;   // vertex texture-coordinate set
  uint8_t coordGen;     // TCI mode >> 16
  uint8_t transformCount;
  uint8_t projected;
  uint8_t pad[2];
};

struct D3D9FfpKey {
  uint32_t fvf;
  uint8_t lighting, specular, colorVertex, normalize, localViewer;
  uint8_t diffuseSource, specularSource, ambientSource, emissiveSource;
  uint8_t fog;  // 0 none, 1 vertex computed, 2 table, 3 from specular alpha
  uint8_t fogMode, rangeFog;
  uint8_t alphaFunc;  // 0: alpha test off
  uint8_t pointSprite, pointScale;
  uint8_t points;  // a point list: the program writes the point size
  uint8_t lightTypes[8];
  D3D9FfpStage stages[D3D9_STAGE_COUNT];
};

// Builds the key of the current state for a draw of the given primitive type.
void D3D9_BuildFfpKey(const D3D9DeviceState& state, D3DPRIMITIVETYPE type, D3D9FfpKey* key);
// The GLSL sources of a key (OpenGL 3.3 core).
std::string D3D9_FfpVertexSource(const D3D9FfpKey& key);
std::string D3D9_FfpFragmentSource(const D3D9FfpKey& key);
