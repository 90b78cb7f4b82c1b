// Vertex formats an effect asks for, and the choice of a technique variant
// for the device's shader versions.
#pragma once

#include "platform/d3d9/d3dx9_effect.h"

// The vertex format of an effect's request values. Sizes are floats per
// texture-coordinate set (0 absent, 1..4); skin starts from four blend
// values with the bone indices in the diffuse colour. normalAsDiffuse is the
// shader's IN_NormalAsDiffuse value (it cannot be combined with skin).
DWORD EffectBuildFVF(bool normal, bool diffuse, bool specular, int t0, int t1, int t2, int t3, bool skin,
                     bool normalAsDiffuse);

// 1 when the device can run the technique; logs the result with the
// effect's name. 0 for a null effect or technique.
int EffectValidateTechnique(ID3DXEffect* effect, D3DXHANDLE technique, const char* effectName);

struct EffectDeviceShaders {
  DWORD vertexShaderVersion;
  DWORD pixelShaderVersion;
  bool volari;  // the card that has its own "_volari" techniques
};

// The technique to use for name: "_volari", "_20" or "_14" variants when
// they validate, else the plain technique (reported when it does not
// validate, and used anyway); null when the effect lacks it.
D3DXHANDLE EffectPickTechnique(ID3DXEffect* effect, const char* name, const EffectDeviceShaders& device,
                               const char* effectName);
