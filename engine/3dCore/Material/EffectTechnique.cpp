// Vertex formats and technique variants of effect shaders.
#include "engine/3dCore/Material/EffectTechnique.h"

#include <cstdio>

#include "engine/Misc/error.h"

// The skin conflicts are only reported, and a format still comes back. Without skin,
// normalAsDiffuse has no effect on the result.
DWORD EffectBuildFVF(bool normal, bool diffuse, bool specular, int t0, int t1, int t2, int t3, bool skin,
                     bool normalAsDiffuse) {
  DWORD fvf = D3DFVF_XYZ;
  if (skin) {
    // Assigned, not OR-ed in, because the position type is a single field: XYZB4 has to replace
    // XYZ.
    fvf = D3DFVF_XYZB4 | D3DFVF_DIFFUSE;
    if (diffuse) ReportError("Cannot handle this for skinned object !");
    if (normalAsDiffuse) ReportError("Cannot handle this for skinned object !");
  }
  if (normal) fvf |= D3DFVF_NORMAL;
  if (diffuse) fvf |= D3DFVF_DIFFUSE;
  if (specular) fvf |= D3DFVF_SPECULAR;
  const int sizes[4] = {t0, t1, t2, t3};
  DWORD count = 0;
  for (int n = 0; n < 4; ++n) {
    if (!sizes[n]) continue;
    // The count reaches to the highest set in use, gaps included. Sizes 2, 0, 3, 0 give a count of
    // 3, with set 1 left at two floats.
    count = (DWORD)n + 1;
    switch (sizes[n]) {
      case 1: fvf |= D3DFVF_TEXCOORDSIZE1(n); break;
      // Two floats is the default size, coded as zero bits.
      case 2: break;
      case 3: fvf |= D3DFVF_TEXCOORDSIZE3(n); break;
      case 4: fvf |= D3DFVF_TEXCOORDSIZE4(n); break;
      default: ReportError(""); break;  // the set stays at two floats
    }
  }
  return fvf | (count << D3DFVF_TEXCOUNT_SHIFT);
}

int EffectValidateTechnique(ID3DXEffect* effect, D3DXHANDLE technique, const char* effectName) {
  if (!effect || !technique) return 0;
  D3DXTECHNIQUE_DESC desc{};
  effect->GetTechniqueDesc(technique, &desc);
  const char* name = effectName ? effectName : "";
  if (SUCCEEDED(effect->ValidateTechnique(technique))) {
    LogWarning("Technique [%s][%s] is OK for current hardware !", name, desc.Name ? desc.Name : "");
    return 1;
  }
  LogWarning("Technique [%s][%s] is not valid for current hardware !", name, desc.Name ? desc.Name : "");
  return 0;
}

namespace effect_technique_cpp {

D3DXHANDLE Variant(ID3DXEffect* effect, const char* name, const char* suffix) {
  char full[512];
  snprintf(full, sizeof(full), "%s%s", name, suffix);
  return effect->GetTechniqueByName(full);
}

// The plain technique: null when missing, used even when it does not validate.
D3DXHANDLE Plain(ID3DXEffect* effect, const char* name, const char* effectName) {
  D3DXHANDLE plain = effect->GetTechniqueByName(name);
  if (!plain) return nullptr;
  if (!EffectValidateTechnique(effect, plain, effectName)) ReportError("No valid technique found !");
  return plain;
}

}  // namespace effect_technique_cpp

D3DXHANDLE EffectPickTechnique(ID3DXEffect* effect, const char* name, const EffectDeviceShaders& device,
                               const char* effectName) {
  using namespace effect_technique_cpp;
  if (!effect || !name) return nullptr;
  // The "_volari" variant is taken without validation when both shader versions are at least 2.0.
  // If it exists but fails validation, the plain technique follows at once, with no try of "_20"
  // or "_14"; if it is missing, the usual choice below applies.
  if (device.volari) {
    char full[512];
    snprintf(full, sizeof(full), "%s_volari", name);
    if (D3DXHANDLE v = effect->GetTechniqueByName(full)) {
      if (device.vertexShaderVersion >= D3DVS_VERSION(2, 0) && device.pixelShaderVersion >= D3DPS_VERSION(2, 0))
        return v;
      if (EffectValidateTechnique(effect, v, effectName)) return v;
      return Plain(effect, name, effectName);
    }
  }
  DWORD ps = device.pixelShaderVersion;
  // Versions below 1.4 go straight to the plain technique. From 2.0 up, "_20" is tried first and
  // "_14" after it, so an effect without a valid "_20" can still use its "_14" form.
  if (ps == D3DPS_VERSION(1, 4)) {
    D3DXHANDLE v = Variant(effect, name, "_14");
    if (v && EffectValidateTechnique(effect, v, effectName)) return v;
  } else if (ps >= D3DPS_VERSION(2, 0)) {
    D3DXHANDLE v = Variant(effect, name, "_20");
    if (v && EffectValidateTechnique(effect, v, effectName)) return v;
    v = Variant(effect, name, "_14");
    if (v && EffectValidateTechnique(effect, v, effectName)) return v;
  }
  return Plain(effect, name, effectName);
}
