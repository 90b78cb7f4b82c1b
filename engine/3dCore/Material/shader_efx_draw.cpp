// The effect shader's engine inputs and draw passes.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Material/kept_inverse.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Misc/error.h"

namespace shader_efx_draw_cpp {

// The scene's view-projection and view, inverted once for all the effects drawn with them.
c_KEPT_INVERSE g_inverseViewProjection, g_inverseView;

// Copies the 64 bytes as they lie, so c_MATRIX must keep its elements as sixteen floats in
// D3DMATRIX order.
D3DMATRIX ToD3D(const c_MATRIX& m) {
  D3DMATRIX d;
  memcpy(d.m, m.m, sizeof(d.m));
  return d;
}

c_MATRIX Transposed(const c_MATRIX& m) {
  c_MATRIX t;
  m.Transpose(t);
  return t;
}

// a x b for row vectors: a acts first.
c_MATRIX Then(const c_MATRIX& a, const c_MATRIX& b) {
  // The operands are swapped on purpose: Multiply applies its second argument first. Passing them
  // in reading order would put the projection before the world transform.
  c_MATRIX r;
  r.Multiply(b, a);
  return r;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The detection flag is tested first, so other cards do not pay for the capability query, which is
// repeated on each call.
bool ShaderModel2OnVolari() {
  if (!g_XGIVolariDetected || !D3DInterface::Exists()) return false;
  D3DCAPS9 caps{};
  D3DInterface::GetCaps(&caps);
  return caps.VertexShaderVersion >= D3DVS_VERSION(2, 0) && caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
}

// Writes straight to the device and not through the effect, so it takes hold at once; without a
// device it does nothing.
void SetDeviceState(D3DRENDERSTATETYPE state, DWORD value) {
  if (IDirect3DDevice9* device = D3DInterface::DeviceIfAny())
    device->SetRenderState(state, value);
}

// Any missing link, be it the texture, its current frame or the D3D object, gives null, which
// BindSlots then binds as "no texture".
IDirect3DBaseTexture9* FrameOf(D3DAnimatedTexture* t) {
  D3DTexture* frame = t ? t->GetCurrentFrame() : nullptr;
  return frame ? frame->GetD3DTexture() : nullptr;
}

IDirect3DBaseTexture9* CubeOf(D3DCubemap* c) { return c ? c->GetD3DCubemap() : nullptr; }

}  // namespace shader_efx_draw_cpp

namespace fxd = shader_efx_draw_cpp;

// The cache compares light pointers, not their contents. Each render method therefore clears it on
// entry; otherwise a light that was moved or recoloured at the same address would be taken as
// already written.
void c_SHADER_EFX::ResetLightCache() {
  for (auto& l : m_lightCache) l = kNoCachedLight;
}

void c_SHADER_EFX::SetFloatParam(D3DXHANDLE h, float v) {
  if (h) m_Effect->SetFloat(h, v);
}
void c_SHADER_EFX::SetBoolParam(D3DXHANDLE h, int32_t v) {
  if (h) m_Effect->SetBool(h, v ? 1 : 0);
}
void c_SHADER_EFX::SetVector3Param(D3DXHANDLE h, float x, float y, float z) { SetVector4Param(h, x, y, z, 0.0f); }
void c_SHADER_EFX::SetVector4Param(D3DXHANDLE h, float x, float y, float z, float w) {
  if (!h) return;
  D3DXVECTOR4 v{x, y, z, w};
  m_Effect->SetVector(h, &v);
}
void c_SHADER_EFX::SetMatrixParam(D3DXHANDLE h, const c_MATRIX& m) {
  if (!h) return;
  D3DMATRIX d = fxd::ToD3D(m);
  m_Effect->SetMatrix(h, &d);
}

// Without terrain data the answer has z = 1, the value by which RenderMain drops an item from the
// local-fog pass.
c_VECTOR4 GetLocalFogVector(const c_SHADER_SCENE& scene, const c_AABB& box) {
  if (!scene.hasTerrain || !scene.localFogNode || scene.fogColumns <= 0 || scene.fogRows <= 0)
    return Vec4(0.0f, 0.0f, 1.0f, -4096.0f);
  const float cx = box.min.x + (box.max.x - box.min.x) / 2;
  const float cy = box.min.y + (box.max.y - box.min.y) / 2;
  // Turns a coordinate into a cell of 24 units and clamps it to the grid: with 10 columns, 50
  // gives 2, -30 gives 0 and 500 gives 9 instead of 20. Clamping happens in float because
  // converting an out-of-range float to an integer is undefined.
  auto cell = [](float c, int32_t count) {
    float t = std::trunc(c / 24.0f);
    if (!(t >= 0.0f)) return 0;  // NaN and negative
    if (t > (float)(count - 1)) return count - 1;
    return (int32_t)t;
  };
  return scene.localFogNode(cell(cx, scene.fogColumns), cell(cy, scene.fogRows));
}

void c_SHADER_EFX::SetShadowInputs() {
  const c_SHADER_SCENE& sc = g_ShaderScene;
  const D3DXHANDLE* in = m_fx.inputs;
  if (in[IN_ShadowTexture]) m_Effect->SetTexture(in[IN_ShadowTexture], sc.shadowMap);
  // A width of 1024 gives 1/1024; with no shadow map the size is 0 and so is the step, which
  // avoids a division by zero.
  SetVector4Param(in[IN_ShadowmapTexelSize], sc.shadowMapWidth > 0 ? 1.0f / (float)sc.shadowMapWidth : 0.0f,
                  sc.shadowMapHeight > 0 ? 1.0f / (float)sc.shadowMapHeight : 0.0f, 0, 0);
  // Water views get strength 0, so the shadow colour has no darkening there.
  SetVector4Param(in[IN_ShadowColor], 0, 0, 0, sc.waterView ? 0.0f : g_ShaderSettings.shadingFactor);
  const float* s = sc.shadowRanges;
  if (fxd::ShaderModel2OnVolari())
    SetVector4Param(in[IN_ShadowFactors], s[0], s[1], 1.0f / (s[0] - s[4]), 1.0f / (s[1] - s[5]));
  else
    SetVector4Param(in[IN_ShadowFactors], s[2], 1.0f / (s[6] - s[2]), 0, 0);
  if (in[IN_ShadowMatrix]) {
    c_MATRIX p[3];
    // The identity stands in when no projection callback is set. All three matrices are passed to
    // the callback, but just the first is used.
    for (auto& m : p) m.SetIdentity();
    if (sc.computeShadowProjection) sc.computeShadowProjection(sc.shadowRanges, &p[0], &p[1], &p[2]);
    // Despite its name this is the inverse of the view-projection, so the chain starts from clip
    // space: back to the world, through the shadow projection, then to texture coordinates.
    const c_MATRIX& inverseView = fxd::g_inverseViewProjection.Of(sc.viewProjection);
    // Maps x from -1..1 to 0..1 and y from 1..-1 to 0..1, flipped because texture rows run
    // downwards: the point (-1, 1) lands on (0, 0). Depth passes through unchanged.
    c_MATRIX bias{};
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[2][2] = 1.0f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    bias.m[3][3] = 1.0f;
    // The matrix is transposed here and once more by SetMatrixTranspose, so the two cancel.
    // Removing one of them alone would hand the effect the wrong layout. IN_CameraProjectionMatrix
    // uses the same pair.
    D3DMATRIX d = fxd::ToD3D(fxd::Transposed(fxd::Then(fxd::Then(inverseView, p[0]), bias)));
    m_Effect->SetMatrixTranspose(in[IN_ShadowMatrix], &d);
  }
}

// Writes what stays the same for all items of one technique run, so it is called once, before
// Begin. The pass kind decides on the terrain, shadow-range and shadow-map groups.
void c_SHADER_EFX::SetSceneInputs(EfxPassKind pass) {
  const c_SHADER_SCENE& sc = g_ShaderScene;
  const D3DXHANDLE* in = m_fx.inputs;
  const uint32_t time = (uint32_t)D3DInterface::GetTime();
  // Milliseconds become seconds and wrap at 256, worked out in double before the cast so that a
  // long uptime does not cost the float its fine steps. 300000 ms sends 44.
  SetFloatParam(in[IN_GlobalTime], (float)std::fmod((double)time * 0.001, 256.0));
  if (in[IN_CameraProjectionMatrix]) {
    D3DMATRIX d = fxd::ToD3D(fxd::Transposed(sc.viewProjection));
    m_Effect->SetMatrixTranspose(in[IN_CameraProjectionMatrix], &d);
  }
  if (pass == EFX_PASS_MAIN) {
    const float* k = sc.lightmapScale;
    if (sc.hasTerrain)
      SetVector4Param(in[IN_TerrainLightmapScaler], k[0], k[1], k[2], k[3]);
    else
      SetVector4Param(in[IN_TerrainLightmapScaler], 0, 0, 0, 0);
    if (in[IN_TerrainLightmapTexture]) m_Effect->SetTexture(in[IN_TerrainLightmapTexture], sc.terrainLightmap);
  }
  if (pass == EFX_PASS_SHADOW) {
    const float* s = sc.shadowRanges;
    if (fxd::ShaderModel2OnVolari()) {
      SetVector4Param(in[IN_ShadowMinRange], s[0], s[1], 1.0f / (s[0] - s[4]), 1.0f / (s[1] - s[5]));
    } else {
      // Prepares a fade on squared distance that starts at half the range. With the default of
      // 600, h is 300, so the third value is 90000 and the fourth is 1/90000.
      const float r = g_ShaderSettings.shadowRange, h = r * 0.5f;
      SetVector4Param(in[IN_ShadowMinRange], s[2], 1.0f / (s[6] - s[2]), h * h, 1.0f / ((r - h) * (r - h)));
    }
  }
  if (in[IN_ViewIT]) {
    // The inverse comes from an object shared by all effect shaders, so it can be kept while the
    // view stays the same.
    SetMatrixParam(in[IN_ViewIT], fxd::Transposed(fxd::g_inverseView.Of(sc.view)));
  }
  const bool atmosphere = sc.hasAtmosphere != 0;
  if (in[IN_FogColor]) {
    // Clamped first because the colour then goes through its packed form and back, and the packed
    // channels have a limited range. Without an atmosphere, or with it switched off, the fog is
    // black with zero alpha.
    c_VECTOR4 fog{0, 0, 0, 0};
    if (atmosphere && !sc.atmosphereOff)
      fog = Vec4(fxd::Clamp01(sc.fogColor.x), fxd::Clamp01(sc.fogColor.y), fxd::Clamp01(sc.fogColor.z), fxd::Clamp01(sc.fogColor.w));
    c_VECTOR4 packed{};
    packed.SetARGB(fog.GetARGB());
    SetVector4Param(in[IN_FogColor], packed.x, packed.y, packed.z, packed.w);
  }
  // Keeps the distance 100 units short of the camera's far value and not below zero: 1100 sends
  // 1000, while 60, or no camera, sends 0.
  const float far = sc.hasCamera ? sc.cameraFar - 100.0f : 0.0f;
  SetVector4Param(in[IN_CameraAlphasDist], far > 0.0f ? far : 0.0f, 0.01f, 0, 0);
  const c_VECTOR4& cam = sc.cameraPosition;
  SetVector4Param(in[IN_CameraPosition], cam.x, cam.y, cam.z, cam.w);
  const c_VECTOR4 zero{0, 0, 0, 0};
  // atmosphereOff is not looked at here: it clears the fog colour and the wind, while fog
  // constants and sun values depend on hasAtmosphere alone.
  const c_VECTOR4& fc = atmosphere ? sc.fogConstants : zero;
  SetVector4Param(in[IN_FogConstant], fc.x, fc.y, fc.z, fc.w);
  const c_VECTOR4& sd = atmosphere ? sc.sunDirection : zero;
  SetVector4Param(in[IN_SunLightDirection], sd.x, sd.y, sd.z, sd.w);
  const c_VECTOR4& am = atmosphere ? sc.sunAmbient : zero;
  SetVector4Param(in[IN_GlobalAmbient], am.x, am.y, am.z, 1.0f);
  const c_VECTOR4& di = atmosphere ? sc.sunDiffuse : zero;
  SetVector4Param(in[IN_SunColor], di.x, di.y, di.z, 1.0f);
  if (pass == EFX_PASS_MAIN || pass == EFX_PASS_NOISE) SetShadowInputs();
}

// A mirrored view reverses the winding of triangles on screen, so the culled side is swapped with
// it; otherwise front faces would vanish in reflections.
void c_SHADER_EFX::SetCullMode(c_MATERIAL_MESH* mesh) {
  DWORD mode = D3DCULL_NONE;
  if (mesh->IsCulled()) mode = g_ShaderScene.mirrored ? D3DCULL_CCW : D3DCULL_CW;
  fxd::SetDeviceState(D3DRS_CULLMODE, mode);
}

// The bone matrices are handed over in place, without a copy, which is why the sizes are asserted
// to match. A mesh that returns none leaves the array as the previous item set it.
void c_SHADER_EFX::SetSkinAndAtest(c_MATERIAL_MESH* mesh, int32_t atest) {
  if (D3DXHANDLE h = m_fx.inputs[IN_SkinMatrixArray]) {
    int32_t count = 0;
    const c_MATRIX* matrices = mesh->GetSkinMatrices(&count);
    if (matrices && count > 0) {
      static_assert(sizeof(c_MATRIX) == sizeof(D3DMATRIX), "matrix layouts agree");
      m_Effect->SetMatrixArray(h, reinterpret_cast<const D3DMATRIX*>(matrices), (UINT)count);
    }
  }
  if (D3DXHANDLE h = m_fx.inputs[IN_AtestFactorConst]) m_Effect->SetInt(h, atest);
}

// Turns depth writing on with a strict comparison, so a surface at exactly the depth already
// stored is not drawn again.
void c_SHADER_EFX::SetDepthStates() {
  fxd::SetDeviceState(D3DRS_ZWRITEENABLE, 0);
  fxd::SetDeviceState(D3DRS_ZFUNC, D3DCMP_LESS);
  fxd::SetDeviceState(D3DRS_ZWRITEENABLE, 1);
}

// Writes one light slot, or switches it off when light is null. Slots outside 0..2 are ignored,
// and a light already in the slot costs nothing. CommitChanges is called on the writing paths
// because SetObjectInputs runs inside an open pass.
void c_SHADER_EFX::SetLight(const D3DLIGHT9* light, int32_t slot) {
  if (slot < 0 || slot > 2) return;
  if (light == m_lightCache[slot]) return;
  m_lightCache[slot] = light;
  ++m_lightWrites;
  const D3DXHANDLE* h = m_fx.lights[slot];
  // Switching off clears the factor, ambient and diffuse; position, range and the rest keep their
  // old values and are written again with the next real light.
  if (!light) {
    SetBoolParam(h[LIGHT_Factor], 0);
    SetVector4Param(h[LIGHT_Ambient], 0, 0, 0, 0);
    SetVector4Param(h[LIGHT_Diffuse], 0, 0, 0, 0);
    m_Effect->CommitChanges();
    return;
  }
  SetVector3Param(h[LIGHT_Position], light->Position.x, light->Position.y, light->Position.z);
  SetVector3Param(h[LIGHT_Ambient], light->Ambient.r, light->Ambient.g, light->Ambient.b);
  SetVector3Param(h[LIGHT_Diffuse], light->Diffuse.r, light->Diffuse.g, light->Diffuse.b);
  SetVector3Param(h[LIGHT_Specular], light->Specular.r, light->Specular.g, light->Specular.b);
  // The effect gets the squared range, to compare with a squared distance: 10 sends 100. A range
  // of 1e8 or more counts as unlimited.
  SetFloatParam(h[LIGHT_Range], light->Range >= 1e8f ? FLT_MAX : light->Range * light->Range);
  switch (light->Type) {
    // A point light has no cone: an umbra cosine of -1 takes in all directions and the direction
    // is zero.
    case D3DLIGHT_POINT:
      SetFloatParam(h[LIGHT_Umbra], -1.0f);
      SetFloatParam(h[LIGHT_Penumbra], 1.0f);
      SetVector4Param(h[LIGHT_Direction], 0, 0, 0, 0);
      SetFloatParam(h[LIGHT_CutOff], 1.0f);
      SetFloatParam(h[LIGHT_Att0], light->Attenuation0);
      SetFloatParam(h[LIGHT_Att1], light->Attenuation1);
      SetFloatParam(h[LIGHT_Att2], light->Attenuation2);
      break;
    case D3DLIGHT_SPOT:
    case D3DLIGHT_DIRECTIONAL: {
      const float ct = std::cos(light->Theta), cp = std::cos(light->Phi);
      SetFloatParam(h[LIGHT_Umbra], ct);
      // For a spot light the outer angle Phi has the smaller cosine, so the minus sign makes the
      // scale positive. An inner cosine of 0.5 and an outer of 0 give 2.
      SetFloatParam(h[LIGHT_Penumbra], -1.0f / (cp - ct));
      SetVector3Param(h[LIGHT_Direction], light->Direction.x, light->Direction.y, light->Direction.z);
      SetFloatParam(h[LIGHT_CutOff], 0.0f);
      // A directional light does not fade with distance, so its attenuation is the constant 1, 0,
      // 0 whatever the structure holds.
      const bool spot = light->Type == D3DLIGHT_SPOT;
      SetFloatParam(h[LIGHT_Att0], spot ? light->Attenuation0 : 1.0f);
      SetFloatParam(h[LIGHT_Att1], spot ? light->Attenuation1 : 0.0f);
      SetFloatParam(h[LIGHT_Att2], spot ? light->Attenuation2 : 0.0f);
      break;
    }
    default:
      ReportError(nullptr);
      m_Effect->CommitChanges();
      return;
  }
  SetBoolParam(h[LIGHT_Factor], 1);
  m_Effect->CommitChanges();
}

// Writes what differs per item; the caller must still call CommitChanges before drawing. An item
// without effects gets zero destruction and black side and override colours, so nothing is left
// over from the item before.
void c_SHADER_EFX::SetObjectInputs(const c_DRAW_ITEM& item, int32_t firstPass) {
  const D3DXHANDLE* in = m_fx.inputs;
  SetCullMode(item.mesh);
  SetMatrixParam(in[IN_ObjectMatrix], item.world);
  if (in[IN_WorldViewProj]) SetMatrixParam(in[IN_WorldViewProj], fxd::Then(item.world, g_ShaderScene.viewProjection));
  SetMatrixParam(in[IN_WorldIT], item.worldIT);
  SetFloatParam(in[IN_DestructionFactor], item.effects ? item.effects->destructionFactor : 0.0f);
  if (in[IN_SideColor]) {
    // Unpacks 0xRRGGBB into 0..1: 0xFF8000 gives 1, about 0.502 and 0. The top byte is ignored and
    // alpha is fixed at 1, unlike the override colour, which takes its alpha from that byte.
    const uint32_t c = item.effects ? item.effects->sideColor : 0;
    SetVector4Param(in[IN_SideColor], (float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
                    (float)(c & 0xFF) / 255.0f, 1.0f);
  }
  if (in[IN_OverrideColor]) {
    const uint32_t c = item.effects ? item.effects->overrideColor : 0;
    SetVector4Param(in[IN_OverrideColor], (float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
                    (float)(c & 0xFF) / 255.0f, (float)(c >> 24) / 255.0f);
  }
  SetFloatParam(in[IN_GlobalAlpha], item.alpha);
  // Lights and the light factor are written in pass 0; later passes find what pass 0 last left in
  // the effect.
  if (!firstPass) return;
  const bool objectLights = g_ShaderSettings.objectLights && item.mesh->TakesObjectLights();
  // Limits the count to the three slots the effect has, so extra lights on an item are dropped and
  // a negative count means none.
  const int32_t count = item.lightCount < 0 ? 0 : (item.lightCount > 3 ? 3 : item.lightCount);
  if (objectLights && count > 0) {
    SetVector4Param(in[IN_LightFactor], 0, 0, 0, 0);
    for (int32_t slot = 0; slot < 3; ++slot) {
      if (slot < count)
        SetLight(item.lights[slot], slot);
      else if (m_lightCache[slot])
        SetLight(nullptr, slot);
    }
    return;
  }
  if (objectLights)
    SetVector4Param(in[IN_LightFactor], 0, 0, 0, 0);
  else
    SetVector4Param(in[IN_LightFactor], 1, 1, 1, 0);
  // After ResetLightCache the entries are non-null marks, so each slot is cleared once and then
  // skipped until a light uses it again.
  for (int32_t slot = 0; slot < 3; ++slot)
    if (m_lightCache[slot]) SetLight(nullptr, slot);
}

// Returns before touching the clock when the effect has no wind input. Otherwise it advances the
// shared clock and sends a sideways offset, the mesh's lowest z and the reciprocal of its height,
// so bending can grow from the base upwards.
void c_SHADER_EFX::SetWindInputs(const c_MATRIX& world, const c_AABB& meshBox) {
  const D3DXHANDLE h = m_fx.inputs[IN_WindData];
  if (!h) return;
  const c_SHADER_SCENE& sc = g_ShaderScene;
  const c_SHADER_SETTINGS& st = g_ShaderSettings;
  const float x = world.m[3][0] / 24.0f, y = world.m[3][1] / 24.0f;
  const float d = std::sqrt(x * x + y * y);
  const bool wind = sc.hasAtmosphere && !sc.atmosphereOff;
  const float w = wind ? sc.windStrength : 0.0f;
  // The sway uses a strength held within 5..15, so there is some motion in weak wind and a limit
  // in storms. The unclamped w still decides below whether there is a direction at all.
  const float s = w < 5.0f ? 5.0f : (w > 15.0f ? 15.0f : w);
  const uint32_t now = (uint32_t)D3DInterface::GetTime();
  // The unsigned difference stays right when the millisecond counter wraps. A lastTime of 0 means
  // the clock has not started and gives no step. Further calls within the same millisecond add 0,
  // so many items in one frame do not speed the wind up.
  const float dt = g_WindClock.lastTime ? (float)(uint32_t)(now - g_WindClock.lastTime) * 0.001f : 0.0f;
  g_WindClock.lastTime = now;
  // At strength 10 and the default settings this adds 2 * 0.33 * 0.3 = 0.198 per second, and
  // phase2 adds 3.5 * 0.25 * 0.2 = 0.175.
  g_WindClock.phase1 += (s * 0.1f + 1.0f) * 0.33f * st.windK1 * dt;
  g_WindClock.phase2 += (s * 0.25f + 1.0f) * 0.25f * st.windK2 * dt;
  // The object's distance from the origin shifts the phase, so neighbours sway slightly out of
  // step instead of all together.
  const float a = std::cos(d * 0.1f + g_WindClock.phase1) + (wind ? sc.windDirection : 0.0f);
  float dx = 0.0f, dy = 0.0f;
  if (w >= 1.0f) {
    dx = std::cos(a);
    dy = std::sin(a);
  }
  const float amplitude = std::sin(d * 0.5f + g_WindClock.phase2) * (s * 0.1f) * st.windK3;
  const float height = meshBox.max.z - meshBox.min.z;
  // A flat box sends 0 rather than an infinite scale.
  SetVector4Param(h, dx * amplitude, dy * amplitude, meshBox.min.z, height != 0.0f ? 1.0f / height : 0.0f);
}

// Types 0 to 7 take their two alphas and colour from the table, 9 takes them from the settings,
// and 8, which is also used for an item without effects, sends zeros.
void c_SHADER_EFX::SetForcefieldInputs(const c_DRAW_ITEM& item) {
  const int32_t type = item.effects ? item.effects->forcefieldType : 8;
  const float s = item.effects ? item.effects->forcefieldStrength : 0.0f;
  // Other types are ignored, which leaves the previous values in place and keeps the table index
  // below within its eight rows.
  if (type < 0 || type > 9) return;
  struct Row {
    float a1, a2, r, g, b;
  };
  static const Row kRows[8] = {
      {0.06f, 0.13f, 0.2f, 0.8f, 1.0f}, {0.06f, 0.13f, 0.4f, 0.7f, 1.0f}, {0.06f, 0.13f, 0.4f, 0.4f, 1.0f},
      {0.06f, 0.13f, 0.6f, 0.4f, 1.0f}, {0.02f, 0.08f, 1.0f, 0.8f, 0.4f}, {0.02f, 0.08f, 1.0f, 0.7f, 0.1f},
      {0.02f, 0.08f, 1.1f, 0.5f, 0.0f}, {0.02f, 0.08f, 1.3f, 0.2f, 0.2f},
  };
  const D3DXHANDLE* in = m_fx.inputs;
  if (type == 8) {
    SetVector4Param(in[IN_ForcefieldAlpha], 0, 0, 0, 0);
    SetVector4Param(in[IN_ForcefieldColor], 0, 0, 0, 0);
  } else if (type == 9) {
    const c_SHADER_SETTINGS& st = g_ShaderSettings;
    SetVector4Param(in[IN_ForcefieldAlpha], s, st.forcefieldAlpha1, st.forcefieldAlpha2, 0);
    SetVector4Param(in[IN_ForcefieldColor], st.forcefieldRed, st.forcefieldGreen, st.forcefieldBlue, 0);
  } else {
    const Row& r = kRows[type];
    SetVector4Param(in[IN_ForcefieldAlpha], s, r.a1, r.a2, 0);
    SetVector4Param(in[IN_ForcefieldColor], r.r, r.g, r.b, 0);
  }
}

// Binds a texture to each slot the effect declares, by the kind it requested. Missing textures are
// bound as null so that a slot does not keep the texture of the previous material.
void c_SHADER_EFX::BindSlots(c_MATERIAL* material, EfxPassKind pass) {
  const c_SHADER_PARAMS* p = material->params;
  const c_SHADER_SCENE& sc = g_ShaderScene;
  for (int n = 0; n < 8; ++n) {
    const D3DXHANDLE h = m_fx.textureSlot[n];
    if (!h) continue;
    const int32_t kind = m_fx.textureRequest[n];
    if (pass == EFX_PASS_SHADOW && (kind == 7 || kind == 9)) continue;
    switch (kind) {
      case 0: m_Effect->SetTexture(h, nullptr); break;
      case 2: m_Effect->SetTexture(h, p ? fxd::FrameOf(p->textures[n]) : nullptr); break;
      case 3: m_Effect->SetTexture(h, p && p->cubemaps[n] ? fxd::CubeOf(p->cubemaps[n]->GetCurrentFrame()) : nullptr); break;
      // The material's own cubemap wins over the scene's. It stays on frame 0, whereas kind 3
      // follows the animation.
      case 4: {
        D3DAnimatedCubemap* c = p && p->cubemaps[n] ? p->cubemaps[n] : sc.environmentCubemap;
        m_Effect->SetTexture(h, c ? fxd::CubeOf(c->GetFrame(0)) : nullptr);
        break;
      }
      case 7: m_Effect->SetTexture(h, sc.requestTexture7); break;
      case 8:
        m_Effect->SetTexture(h, g_ShaderSettings.auxColourSelect ? sc.auxColourTexture : sc.blankTexture);
        break;
      case 9: m_Effect->SetTexture(h, sc.volumeNoise); break;
      default: break;  // 1, 5, 6: the effect keeps its own
    }
  }
}

// The main and noise passes bind textures without asking; glow and shadow do so if the effect
// requested it, which saves the work for techniques that sample none. The tweak values are applied
// in all cases.
void c_SHADER_EFX::BindMaterial(c_MATERIAL* material, EfxPassKind pass) {
  const bool slots = pass == EFX_PASS_GLOW     ? m_fx.glowRequestTextures != 0
                     : pass == EFX_PASS_SHADOW ? m_fx.shadowRequestTextures != 0
                                               : true;
  if (slots) BindSlots(material, pass);
  material->ApplyParams(m_Effect, m_tweak);
}

int32_t c_SHADER_EFX::UseWaterTechniques() const {
  return !g_ShaderSettings.firstDrawSwitch && g_ShaderScene.waterView;
}

// Runs the technique's passes with nothing drawn in between. BeginPass alone applies the pass's
// device states, and that is the purpose: it puts back what the drawing technique changed.
void c_SHADER_EFX::RunRestore(D3DXHANDLE technique) {
  if (!technique) return;
  m_Effect->SetTechnique(technique);
  UINT passes = 0;
  if (FAILED(m_Effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) return;
  for (UINT p = 0; p < passes; ++p) {
    m_Effect->BeginPass(p);
    m_Effect->EndPass();
  }
  m_Effect->End();
}

// Goes by material, then pass, then item, so textures are bound once per material. It is called
// separately for opaque and translucent items, and both calls read the same queue and filter it by
// alpha.
void c_SHADER_EFX::RenderMain(int32_t translucent) {
  if (!m_Effect || GetQueuedCount() == 0) return;
  ResetLightCache();
  const D3DXHANDLE technique = (UseWaterTechniques() || g_ShaderSettings.effectShaderSwitch) ? m_fx.waterTechnique
                                                                                              : m_fx.mainTechnique;
  if (!technique) return;
  m_Effect->SetTechnique(technique);
  SetSceneInputs(EFX_PASS_MAIN);
  UINT passes = 0;
  if (FAILED(m_Effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) return;
  const D3DXHANDLE* in = m_fx.inputs;
  bool noiseMarked = false;
  for (c_MATERIAL* material : *m_activeUsers) {
    const int32_t n = material->mainCount;
    if (n <= 0) continue;
    BindMaterial(material, EFX_PASS_MAIN);
    int32_t forcefieldSeen = 0;
    for (UINT p = 0; p < passes; ++p) {
      const bool forcefieldPass = (int32_t)p == m_forcefieldPass;
      // The forcefield pass runs if an earlier pass of this material met an item with a strength
      // above zero, so it has to come after another pass in the technique. Without such items the
      // pass is not even begun.
      if (forcefieldPass && !forcefieldSeen) continue;
      m_Effect->BeginPass(p);
      D3DInterface::CountShaderSwitches(1);
      for (int32_t i = 0; i < n; ++i) {
        const c_DRAW_ITEM& item = (*material->activeMainQueue)[(size_t)i];
        if (!item.mesh) continue;
        // Items with noise are left to RenderNoise when the effect has a technique for it;
        // otherwise they are drawn here like the rest.
        if (item.effects && item.effects->noise && m_fx.noiseTechnique) {
          noiseMarked = true;
          continue;
        }
        // With alpha 0.5, an item of a solid effect is drawn in the translucent call alone. For a
        // non-solid effect it passes both tests, since the opaque call then accepts any alpha.
        const bool draw = translucent ? item.alpha < 1.0f : (item.alpha >= 1.0f || !m_fx.solid);
        if (!draw) continue;
        if (item.effects && item.effects->forcefieldStrength > 0.0f) {
          forcefieldSeen = 1;
          if (forcefieldPass) SetForcefieldInputs(item);
        } else if (forcefieldPass) {
          continue;
        }
        SetObjectInputs(item, p == 0);
        SetWindInputs(item.world, item.mesh->GetBoundingBox());
        // Scales the alpha-test reference with the fade: alpha 1 gives 128, 0.5 gives 64. With a
        // fixed reference a fading object would fail the test and vanish early.
        SetSkinAndAtest(item.mesh, (int32_t)(item.alpha * 128.0f));
        if (in[IN_LocalFogVars]) {
          const c_VECTOR4 fog = GetLocalFogVector(g_ShaderScene, item.worldBox);
          // A z of exactly 1 means no local fog at this item, so the extra pass would add nothing.
          if ((int32_t)p == m_localFogPass && fog.z == 1.0f) continue;
          SetVector4Param(in[IN_LocalFogVars], fog.x, fog.y, fog.z, fog.w);
        }
        // Called after BeginPass so that it overrides the depth states set by the pass itself.
        if (translucent && p == 0) SetDepthStates();
        // Parameters changed inside an open pass do not reach the device until this call; without
        // it the mesh would be drawn with the previous item's values.
        m_Effect->CommitChanges();
        item.mesh->Draw(m_fx.mainFVF, D3DPT_TRIANGLELIST);
      }
      m_Effect->EndPass();
    }
  }
  m_Effect->End();
  RunRestore(UseWaterTechniques() ? m_fx.waterRestore : m_fx.mainRestore);
  if (translucent) {
    // Depth writing was switched on for the translucent items, so it is switched off again for
    // whatever is drawn next.
    fxd::SetDeviceState(D3DRS_ZWRITEENABLE, 0);
    fxd::SetDeviceState(D3DRS_ZFUNC, D3DCMP_LESS);
  }
  // Runs after End because it begins another technique on the same effect, and the two cannot be
  // open together.
  if (noiseMarked) RenderNoise(translucent);
}

// Walks the main queues again and draws just the items marked for noise, which RenderMain passed
// over. It repeats the light reset and scene inputs because it is a technique run of its own.
void c_SHADER_EFX::RenderNoise(int32_t translucent) {
  if (!m_Effect || !m_fx.noiseTechnique || GetQueuedCount() == 0) return;
  ResetLightCache();
  m_Effect->SetTechnique(m_fx.noiseTechnique);
  SetSceneInputs(EFX_PASS_NOISE);
  UINT passes = 0;
  if (FAILED(m_Effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) return;
  for (c_MATERIAL* material : *m_activeUsers) {
    const int32_t n = material->mainCount;
    if (n <= 0) continue;
    BindMaterial(material, EFX_PASS_NOISE);
    for (UINT p = 0; p < passes; ++p) {
      m_Effect->BeginPass(p);
      D3DInterface::CountShaderSwitches(1);
      for (int32_t i = 0; i < n; ++i) {
        const c_DRAW_ITEM& item = (*material->activeMainQueue)[(size_t)i];
        if (!item.mesh || !item.effects || !item.effects->noise) continue;
        SetObjectInputs(item, p == 0);
        SetWindInputs(item.world, item.mesh->GetBoundingBox());
        if (D3DXHANDLE h = m_fx.inputs[IN_NoiseColor]) {
          const uint32_t c = item.effects->noiseColor;
          SetVector4Param(h, (float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
                          (float)(c & 0xFF) / 255.0f, (float)(c >> 24) / 255.0f);
        }
        SetSkinAndAtest(item.mesh, (int32_t)(item.alpha * 128.0f));
        if (translucent && p == 0) SetDepthStates();
        m_Effect->CommitChanges();
        item.mesh->Draw(m_fx.mainFVF, D3DPT_TRIANGLELIST);
      }
      m_Effect->EndPass();
    }
  }
  m_Effect->End();
  RunRestore(m_fx.noiseRestore);
}

// Draws the main queue without an alpha test and without writing lights or wind. It returns before
// any device work when the effect has no glow technique.
void c_SHADER_EFX::RenderGlow() {
  if (!m_Effect || !m_fx.glowTechnique || GetQueuedCount() == 0) return;
  ResetLightCache();
  m_Effect->SetTechnique(m_fx.glowTechnique);
  SetSceneInputs(EFX_PASS_GLOW);
  UINT passes = 0;
  if (FAILED(m_Effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) return;
  const D3DXHANDLE* in = m_fx.inputs;
  for (c_MATERIAL* material : *m_activeUsers) {
    const int32_t n = material->mainCount;
    if (n <= 0) continue;
    BindMaterial(material, EFX_PASS_GLOW);
    for (UINT p = 0; p < passes; ++p) {
      m_Effect->BeginPass(p);
      D3DInterface::CountShaderSwitches(1);
      for (int32_t i = 0; i < n; ++i) {
        const c_DRAW_ITEM& item = (*material->activeMainQueue)[(size_t)i];
        if (!item.mesh) continue;
        SetCullMode(item.mesh);
        SetMatrixParam(in[IN_ObjectMatrix], item.world);
        if (in[IN_GlowColor]) {
          // An item that does not glow is still drawn, in black, rather than skipped.
          const uint32_t c = item.effects && item.effects->glow ? item.effects->glowColor : 0;
          SetVector4Param(in[IN_GlowColor], (float)((c >> 16) & 0xFF) / 255.0f, (float)((c >> 8) & 0xFF) / 255.0f,
                          (float)(c & 0xFF) / 255.0f, 1.0f);
        }
        if (in[IN_WorldViewProj]) SetMatrixParam(in[IN_WorldViewProj], fxd::Then(item.world, g_ShaderScene.viewProjection));
        SetMatrixParam(in[IN_WorldIT], item.worldIT);
        SetSkinAndAtest(item.mesh, (int32_t)(item.alpha * 128.0f));
        m_Effect->CommitChanges();
        item.mesh->Draw(m_fx.mainFVF, D3DPT_TRIANGLELIST);
      }
      m_Effect->EndPass();
    }
  }
  m_Effect->End();
  RunRestore(m_fx.glowRestore);
}

// Uses the separate shadow queue and its own count, so an object can cast a shadow without being
// in the main queue. Lights and item effects are not written, but wind is, so the shadow sways
// with its object.
void c_SHADER_EFX::RenderShadow() {
  if (!m_Effect || GetQueuedShadowCount() == 0 || !m_fx.shadowTechnique) return;
  ResetLightCache();
  m_Effect->SetTechnique(m_fx.shadowTechnique);
  SetSceneInputs(EFX_PASS_SHADOW);
  UINT passes = 0;
  if (FAILED(m_Effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) return;
  const D3DXHANDLE* in = m_fx.inputs;
  for (c_MATERIAL* material : *m_activeUsers) {
    const int32_t n = material->shadowCount;
    if (n <= 0) continue;
    BindMaterial(material, EFX_PASS_SHADOW);
    for (UINT p = 0; p < passes; ++p) {
      m_Effect->BeginPass(p);
      D3DInterface::CountShaderSwitches(1);
      for (int32_t i = 0; i < n; ++i) {
        const c_SHADOW_ITEM& item = material->shadowQueue[(size_t)i];
        if (!item.mesh) continue;
        SetCullMode(item.mesh);
        SetMatrixParam(in[IN_ObjectMatrix], item.world);
        SetWindInputs(item.world, item.mesh->GetBoundingBox());
        if (in[IN_WorldViewProj]) SetMatrixParam(in[IN_WorldViewProj], fxd::Then(item.world, g_ShaderScene.viewProjection));
        SetMatrixParam(in[IN_WorldIT], item.worldIT);
        // Shadow items are tested with the reference that the other passes use for alpha 1.
        SetSkinAndAtest(item.mesh, 128);
        m_Effect->CommitChanges();
        item.mesh->Draw(m_fx.mainFVF, D3DPT_TRIANGLELIST);
      }
      m_Effect->EndPass();
    }
  }
  m_Effect->End();
  RunRestore(m_fx.shadowRestore);
}
