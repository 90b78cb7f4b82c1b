/*
 * Turns Direct3D 9 fixed-function state into GLSL 3.30 shaders. D3D9_BuildFfpKey condenses render
 * states, lights, texture stages and the vertex format into a small key; D3D9_FfpVertexSource and
 * D3D9_FfpFragmentSource then build their text from that key alone, leaving values such as colours
 * and matrices to uniforms. The two sources have to be generated from the same key, because the
 * outputs one declares must match the inputs of the other. Small predicates shared by both
 * generators keep those declarations in step.
 */
#include "platform/d3d9/d3d9_ffp.h"

#include <algorithm>
#include <cstring>

namespace {

// Each texture set has a two-bit format code in the FVF from bit 16 up, and the codes are not in
// size order: code 0 means two components and code 3 means one. For set 1 the shift is 18.
uint8_t TexCoordSize(DWORD fvf, UINT set) {
  static const uint8_t kSize[4] = {2, 3, 4, 1};
  return kSize[(fvf >> (16 + set * 2)) & 3];
}

bool ArgUsesTexture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

// Arguments count even if the operation ignores them, so SELECTARG2 with a texture in argument 1
// still reports true. That matters because the answer decides whether texN is declared in the
// fragment shader; reporting too much costs a fetch, while missing a use would leave an undeclared
// name.
bool OpUsesTexture(const D3D9FfpStage& s) {
  if (s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM) return true;
  if (s.alphaOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM) return true;
  for (uint8_t a : {s.colorArg0, s.colorArg1, s.colorArg2, s.alphaArg0, s.alphaArg1, s.alphaArg2})
    if (ArgUsesTexture(a)) return true;
  return false;
}

std::string Num(int v) { return std::to_string(v); }

bool StageSamples(const D3D9FfpKey& k, int i) {
  // A disabled stage ends the cascade, so a stage further down is dead whatever its own settings
  // say.
  for (int j = 0; j <= i; ++j)
    if (k.stages[j].colorOp == 0 || k.stages[j].colorOp == D3DTOP_DISABLE) return false;
  // A stage that reads a texture with none bound needs no coordinates, since the fragment shader
  // substitutes a constant for it.
  return k.stages[i].textureKind != 0 && OpUsesTexture(k.stages[i]);
}

// Only the varyings a program reads are passed: the software rasteriser pays
// for every one of them per triangle.
bool NeedsSpecular(const D3D9FfpKey& k) {
  // The final specular add reads vSpecular even when no stage argument names it.
  if (k.specular) return true;
  for (int i = 0; i < 8; ++i) {
    const D3D9FfpStage& s = k.stages[i];
    if (s.colorOp == 0 || s.colorOp == D3DTOP_DISABLE) break;
    for (uint8_t a : {s.colorArg0, s.colorArg1, s.colorArg2, s.alphaArg0, s.alphaArg1, s.alphaArg2})
      if ((a & D3DTA_SELECTMASK) == D3DTA_SPECULAR) return true;
  }
  return false;
}

}  // namespace

// Fills the key so that states leading to the same shader text tend to give the same key: settings
// that have no effect in the current mode are left at zero or normalised instead of copied.
void D3D9_BuildFfpKey(const D3D9DeviceState& st, D3DPRIMITIVETYPE type, D3D9FfpKey* key) {
  // Later code relies on this clear: stages after the first disabled one keep colorOp 0, unlit
  // keys keep light types of 0, and zero stands for off in fog and alphaFunc.
  memset(key, 0, sizeof(*key));
  const D3D9StateSnapshot& s = st.s;
  const DWORD* rs = s.renderStates;
  DWORD fvf = s.fvf;
  key->fvf = fvf;
  bool rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  // Pre-transformed XYZRHW vertices are already in screen space, so lighting is forced off for
  // them whatever the render state says.
  key->lighting = !rhw && rs[D3DRS_LIGHTING] != 0;
  key->specular = rs[D3DRS_SPECULARENABLE] != 0;
  if (key->lighting) {
    key->colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    key->normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
    key->localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    // Material sources run from 0 (material) through 1 (first vertex colour) to 2 (second vertex
    // colour); larger values are capped to 2.
    key->diffuseSource = (uint8_t)std::min<DWORD>(rs[D3DRS_DIFFUSEMATERIALSOURCE], 2);
    key->specularSource = (uint8_t)std::min<DWORD>(rs[D3DRS_SPECULARMATERIALSOURCE], 2);
    key->ambientSource = (uint8_t)std::min<DWORD>(rs[D3DRS_AMBIENTMATERIALSOURCE], 2);
    key->emissiveSource = (uint8_t)std::min<DWORD>(rs[D3DRS_EMISSIVEMATERIALSOURCE], 2);
    // Direct3D light types start at 1, so 0 is free to mark a disabled light.
    for (int i = 0; i < 8; ++i)
      if (s.lightEnabled[i]) key->lightTypes[i] = (uint8_t)s.lights[i].Type;
  }
  // Fog kinds: 1 computes a factor per vertex, 2 passes a distance and computes the factor per
  // pixel, 3 takes the factor from the vertex specular alpha. Table fog wins when both modes are
  // set, and a vertex mode on pre-transformed vertices falls through to kind 3.
  if (rs[D3DRS_FOGENABLE]) {
    if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      key->fog = 2;
      key->fogMode = (uint8_t)std::min<DWORD>(rs[D3DRS_FOGTABLEMODE], 3);
    } else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !rhw) {
      key->fog = 1;
      key->fogMode = (uint8_t)std::min<DWORD>(rs[D3DRS_FOGVERTEXMODE], 3);
    } else {
      key->fog = 3;
    }
    key->rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
  }
  // Comparison functions run from 1 (never) to 8 (always), so the clamp keeps an enabled test
  // distinct from 0, which means no test.
  if (rs[D3DRS_ALPHATESTENABLE]) key->alphaFunc = (uint8_t)std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8);
  if (type == D3DPT_POINTLIST) {
    key->points = 1;
    key->pointSprite = rs[D3DRS_POINTSPRITEENABLE] != 0;
    key->pointScale = !rhw && rs[D3DRS_POINTSCALEENABLE] != 0;
  }
  UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (UINT i = 0; i < D3D9_STAGE_COUNT; ++i) {
    const DWORD* t = s.stageStates[i];
    D3D9FfpStage& k = key->stages[i];
    // The lower bound is D3DTOP_DISABLE, so a stage visited here never holds 0. The upper bound,
    // 26, is D3DTOP_LERP, the last operation.
    k.colorOp = (uint8_t)std::clamp<DWORD>(t[D3DTSS_COLOROP], 1, 26);
    if (k.colorOp == D3DTOP_DISABLE) break;
    // The byte cast keeps the source selector in the low four bits as well as the complement
    // (0x10) and alpha-replicate (0x20) flags.
    k.colorArg0 = (uint8_t)t[D3DTSS_COLORARG0];
    k.colorArg1 = (uint8_t)t[D3DTSS_COLORARG1];
    k.colorArg2 = (uint8_t)t[D3DTSS_COLORARG2];
    k.alphaOp = (uint8_t)std::clamp<DWORD>(t[D3DTSS_ALPHAOP], 1, 26);
    k.alphaArg0 = (uint8_t)t[D3DTSS_ALPHAARG0];
    k.alphaArg1 = (uint8_t)t[D3DTSS_ALPHAARG1];
    k.alphaArg2 = (uint8_t)t[D3DTSS_ALPHAARG2];
    k.resultArg = (uint8_t)((t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT);
    // Texture type and coordinate settings stay zero for a stage that reads no texture, so
    // changing them does not produce a different key.
    if (!OpUsesTexture(k)) continue;
    IDirect3DBaseTexture9* tex = s.textures[i];
    k.textureKind = !tex                                           ? 0
                    : tex->GetType() == D3DRTYPE_CUBETEXTURE      ? 2
                    : tex->GetType() == D3DRTYPE_VOLUMETEXTURE    ? 3
                                                                  : 1;
    DWORD ci = t[D3DTSS_TEXCOORDINDEX];
    // The high word selects generated coordinates and the low word a vertex set: 0x20001 gives
    // coordGen 2, camera-space position, with set 1.
    k.coordGen = (uint8_t)std::min<DWORD>(ci >> 16, 4);
    if (rhw && k.coordGen) k.coordGen = 0;
    // 0xFF marks a set the vertex format does not contain; the vertex shader then emits a constant
    // instead of naming an undeclared attribute.
    k.coordIndex = (uint8_t)((ci & 0xFFFF) < sets ? (ci & 0xFFFF) : 0xFF);
    DWORD ttff = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low byte is the component count and D3DTTFF_PROJECTED is bit 8, so 0x103 means three
    // components with projection.
    k.transformCount = rhw ? 0 : (uint8_t)std::min<DWORD>(ttff & 0xFF, 4);
    k.projected = (ttff & D3DTTFF_PROJECTED) != 0;
  }
}

// ---------------------------------------------------------------------------

std::string D3D9_FfpVertexSource(const D3D9FfpKey& k) {
  // Attribute locations are fixed whichever attributes are present: position 0, normal 1, point
  // size 2, diffuse 3, specular 4, texture sets from 5. The vertex array setup has to use the same
  // numbers.
  DWORD fvf = k.fvf;
  DWORD pos = fvf & D3DFVF_POSITION_MASK;
  bool rhw = pos == D3DFVF_XYZRHW;
  bool hasNormal = (fvf & D3DFVF_NORMAL) != 0, hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
  bool hasSpecular = (fvf & D3DFVF_SPECULAR) != 0, hasPSize = (fvf & D3DFVF_PSIZE) != 0;
  UINT sets = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  std::string v = "#version 330 core\nlayout(location=0) in vec4 aPos;\n";
  if (hasNormal) v += "layout(location=1) in vec3 aNormal;\n";
  if (hasPSize) v += "layout(location=2) in float aPSize;\n";
  if (hasDiffuse) v += "layout(location=3) in vec4 aDiffuse;\n";
  if (hasSpecular) v += "layout(location=4) in vec4 aSpecular;\n";
  for (UINT i = 0; i < sets; ++i) v += "layout(location=" + Num(5 + i) + ") in vec4 aTex" + Num(i) + ";\n";
  // FogFactor returns 1 for no fog and 0 for full fog. Mode 3 is linear, 1 exponential, anything
  // else squared exponential. With uFog.x at 10, uFog.y at 50 and a distance of 20, linear gives
  // (50 - 20) / 40 = 0.75.
  v +=
      "uniform mat4 uWorldView, uProj;\nuniform mat3 uNormalMat;\nuniform vec4 uViewport;\nuniform vec2 uHalfPixel;\n"
      "uniform mat4 uTexMat[8];\nuniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\n"
      "uniform float uMatPower;\nuniform vec4 uAmbient;\n"
      "uniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8];\n"
      "uniform vec3 uLightPos[8], uLightDir[8];\nuniform vec4 uLightAtt[8];\nuniform vec3 uLightSpot[8];\n"
      "uniform vec4 uFog;\nuniform vec4 uPoint;\nuniform vec3 uPointScale;\n"
      "out vec4 vDiffuse;\n"
      "float FogFactor(float d, int mode) {\n"
      "  if (mode == 3) return clamp((uFog.y - d) / max(uFog.y - uFog.x, 1e-20), 0.0, 1.0);\n"
      "  if (mode == 1) return clamp(exp(-uFog.z * d), 0.0, 1.0);\n"
      "  float e = uFog.z * d; return clamp(exp(-e * e), 0.0, 1.0);\n}\n"
      "";
  bool needSpecular = NeedsSpecular(k);
  if (needSpecular) v += "out vec4 vSpecular;\n";
  if (k.fog) v += "out float vFog;\n";
  for (int i = 0; i < 8; ++i)
    if (StageSamples(k, i) && !k.pointSprite) v += "out vec4 vTex" + Num(i) + ";\n";
  v += "void main() {\n";
  v += hasDiffuse ? "  vec4 inDiffuse = aDiffuse;\n" : "  vec4 inDiffuse = vec4(1.0);\n";
  v += hasSpecular ? "  vec4 inSpecular = aSpecular;\n" : "  vec4 inSpecular = vec4(0.0);\n";
  if (rhw) {
    // The vertex carries 1/w, so w is recovered and multiplied back in; the hardware divide then
    // restores the screen position while varyings stay perspective-correct. The half-pixel shift
    // accounts for Direct3D 9 pixel centres lying on integers. Depth goes from 0..1 to -1..1, and
    // w is kept in vpos.z as the fog distance.
    v +=
        "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
        "  vec2 ndc = vec2((aPos.x + 0.5 - uViewport.x) * uViewport.z - 1.0, (aPos.y + 0.5 - uViewport.y) * uViewport.w - 1.0);\n"
        "  gl_Position = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);\n"
        "  vec4 vpos = vec4(0.0, 0.0, w, 1.0);\n"
        "  vec3 N = vec3(0.0, 0.0, -1.0);\n";
  } else {
    v += pos == D3DFVF_XYZW ? "  vec4 p = aPos;\n" : "  vec4 p = vec4(aPos.xyz, 1.0);\n";
    // Y is negated so that the top Direct3D row lands on OpenGL's bottom row, the same orientation
    // the pre-transformed branch produces. Depth is remapped from 0..w to -w..w. The half-pixel
    // offset is scaled by clip.w so that it survives the perspective divide.
    v +=
        "  vec4 vpos = uWorldView * p;\n"
        "  vec4 clip = uProj * vpos;\n"
        "  gl_Position = vec4(clip.x + clip.w * uHalfPixel.x, -clip.y + clip.w * uHalfPixel.y, clip.z * 2.0 - clip.w, clip.w);\n";
    v += hasNormal ? "  vec3 N = uNormalMat * aNormal;\n" : "  vec3 N = vec3(0.0);\n";
    // The length test avoids normalising a zero vector, which is undefined in GLSL.
    if (k.normalize && hasNormal) v += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
  }
  if (k.lighting) {
    // Picks the GLSL name for a material colour. It falls back to the uniform when the vertex
    // lacks the requested colour, because aDiffuse and aSpecular are declared only when the format
    // has them.
    auto source = [&](int src, const char* mat) -> std::string {
      if (!k.colorVertex || src == D3DMCS_MATERIAL) return mat;
      if (src == D3DMCS_COLOR1) return hasDiffuse ? "aDiffuse" : mat;
      return hasSpecular ? "aSpecular" : mat;
    };
    v += "  vec4 mDiff = " + source(k.diffuseSource, "uMatDiffuse") + ";\n";
    v += "  vec4 mAmb = " + source(k.ambientSource, "uMatAmbient") + ";\n";
    v += "  vec4 mSpec = " + source(k.specularSource, "uMatSpecular") + ";\n";
    v += "  vec4 mEmis = " + source(k.emissiveSource, "uMatEmissive") + ";\n";
    v += "  vec3 amb = uAmbient.rgb, dif = vec3(0.0), spe = vec3(0.0);\n";
    v += k.localViewer ? "  vec3 V = normalize(-vpos.xyz);\n" : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
    for (int i = 0; i < 8; ++i) {
      int type = k.lightTypes[i];
      if (!type) continue;
      std::string n = Num(i);
      v += "  {\n    vec3 L; float att = 1.0;\n";
      if (type == D3DLIGHT_DIRECTIONAL) {
        v += "    L = -normalize(uLightDir[" + n + "]);\n";
      } else {
        // Beyond the range in a.w the light contributes nothing. Inside it, factors (1, 0.5, 0.25)
        // at distance 2 give 1 / (1 + 1 + 1), about 0.33. A vertex exactly at the light gets a
        // fixed direction to avoid dividing by zero.
        v += "    vec3 d = uLightPos[" + n + "] - vpos.xyz; float dist = length(d);\n"
             "    L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n"
             "    vec4 a = uLightAtt[" + n + "];\n"
             "    att = dist > a.w ? 0.0 : 1.0 / max(a.x + a.y * dist + a.z * dist * dist, 1e-20);\n";
        // sp.x and sp.y are the cosines of the inner and outer cone, so the inner one is larger.
        // With 0.9, 0.8 and a falloff of 1, a rho of 0.85 halves the light.
        if (type == D3DLIGHT_SPOT)
          v += "    vec3 sp = uLightSpot[" + n + "];\n"
               "    float rho = dot(-L, normalize(uLightDir[" + n + "]));\n"
               "    att *= rho <= sp.y ? 0.0 : rho > sp.x ? 1.0 : pow(max((rho - sp.y) / max(sp.x - sp.y, 1e-20), 0.0), sp.z);\n";
      }
      v += "    amb += uLightAmbient[" + n + "].rgb * att;\n"
           "    float nl = max(dot(N, L), 0.0);\n"
           "    dif += uLightDiffuse[" + n + "].rgb * nl * att;\n";
      // The nl test keeps highlights off surfaces facing away from the light.
      if (k.specular)
        v += "    if (nl > 0.0) spe += uLightSpecular[" + n + "].rgb * pow(max(dot(N, normalize(L + V)), 0.0), uMatPower) * att;\n";
      v += "  }\n";
    }
    // Lights affect colour only; alpha comes straight from the diffuse material source.
    v += "  vDiffuse = clamp(vec4(mEmis.rgb + amb * mAmb.rgb + dif * mDiff.rgb, mDiff.a), 0.0, 1.0);\n";
    if (needSpecular) v += "  vSpecular = clamp(vec4(spe * mSpec.rgb, mSpec.a), 0.0, 1.0);\n";
  } else {
    v += "  vDiffuse = inDiffuse;\n";
    if (needSpecular) v += "  vSpecular = inSpecular;\n";
  }
  // Fog distance (table fog) or factor (vertex fog).
  std::string dist = k.rangeFog && !rhw ? "length(vpos.xyz)" : rhw ? "vpos.z" : "abs(vpos.z)";
  // Kind 3 reads the raw vertex specular alpha, not vSpecular, which lighting may have replaced.
  if (k.fog == 1) v += "  vFog = FogFactor(" + dist + ", " + Num(k.fogMode) + ");\n";
  else if (k.fog == 2) v += "  vFog = " + dist + ";\n";
  else if (k.fog == 3) v += "  vFog = inSpecular.a;\n";
  for (int i = 0; i < 8; ++i) {
    const D3D9FfpStage& s = k.stages[i];
    // This must stay the same condition as the one guarding the vTex declarations above, or the
    // shader would write an undeclared output.
    if (!StageSamples(k, i) || k.pointSprite) continue;
    std::string n = Num(i), c;
    switch (s.coordGen) {
      case 1: c = "vec4(N, 1.0)"; break;
      case 2: c = "vec4(vpos.xyz, 1.0)"; break;
      case 3: c = "vec4(reflect(normalize(vpos.xyz), N), 1.0)"; break;
      // Sphere mapping moves the reflection's x and y from -1..1 into the 0..1 texture range.
      case 4: c = "vec4(reflect(normalize(vpos.xyz), N).xy * 0.5 + 0.5, 0.0, 1.0)"; break;
      default: {
        if (s.coordIndex == 0xFF) {
          c = "vec4(0.0, 0.0, 0.0, 1.0)";
          break;
        }
        std::string a = "aTex" + Num(s.coordIndex);
        // Direct3D places a 1 directly after the last supplied component, so a two-component set
        // becomes (u, v, 1, 0) and the third matrix column supplies the translation. OpenGL would
        // instead fill a missing z with 0 and w with 1.
        switch (TexCoordSize(fvf, s.coordIndex)) {
          case 1: c = "vec4(" + a + ".x, 1.0, 0.0, 0.0)"; break;
          case 2: c = "vec4(" + a + ".xy, 1.0, 0.0)"; break;
          case 3: c = "vec4(" + a + ".xyz, 1.0)"; break;
          default: c = a; break;
        }
      }
    }
    if (s.transformCount) c = "(uTexMat[" + n + "] * " + c + ")";
    v += "  vTex" + n + " = " + c + ";\n";
  }
  if (!k.points) {
    // Triangles and lines leave the point size alone.
  } else if (k.pointSprite || (fvf & D3DFVF_PSIZE) || k.pointScale) {
    v += hasPSize ? "  float ps = aPSize;\n" : "  float ps = uPoint.x;\n";
    // Attenuates by distance: with uPointScale at (0, 0, 1) and a distance of 4, the root is 1/4,
    // so the size shrinks to a quarter before uPoint.w is applied. The clamp follows so that the
    // limits hold for the scaled size.
    if (k.pointScale)
      v += "  float pd = length(vpos.xyz);\n"
           "  ps = uPoint.w * ps * sqrt(1.0 / max(uPointScale.x + uPointScale.y * pd + uPointScale.z * pd * pd, 1e-20));\n";
    v += "  gl_PointSize = clamp(ps, uPoint.y, uPoint.z);\n";
  } else {
    v += "  gl_PointSize = clamp(uPoint.x, uPoint.y, uPoint.z);\n";
  }
  v += "}\n";
  return v;
}

namespace {

std::string ArgExpr(uint8_t arg, int stage, bool alpha) {
  std::string base;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_CURRENT: base = "cur"; break;
    case D3DTA_TEXTURE: base = "tex" + Num(stage); break;
    case D3DTA_TFACTOR: base = "uTFactor"; break;
    case D3DTA_SPECULAR: base = "vSpecular"; break;
    case D3DTA_TEMP: base = "tmp"; break;
    case D3DTA_CONSTANT: base = "uStageConst[" + Num(stage) + "]"; break;
    default: base = "cur"; break;
  }
  if (arg & D3DTA_COMPLEMENT) base = "(1.0 - " + base + ")";
  if ((arg & D3DTA_ALPHAREPLICATE) || alpha) base = "vec4(" + base + ".a)";
  return base;
}

// Returns an expression without guaranteed outer parentheses, so the caller has to wrap it before
// taking .rgb or .a. Operands are pasted in as text and may appear twice.
std::string OpExpr(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2, int stage) {
  std::string tex = "tex" + Num(stage);
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    // Argument 1 is added unscaled because its colour is taken as already multiplied by alpha.
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + a1 + ".a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + a1 + ".a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(1.0 - " + a1 + ") * " + a2 + " + " + a1 + ".a";
    // Inputs are unpacked from 0..1 around 0.5, and the factor 4 restores the scale: two operands
    // of (0.5, 0.5, 1.0) give 4 * 0.25 = 1.
    case D3DTOP_DOTPRODUCT3: return "vec4(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1 + " * " + a2;  // modulate stands in for the bump-mapping operations
  }
}

// Has three kinds of result: null when the test can never pass, an empty string when it always
// passes, and otherwise the GLSL operator. Callers must check for null before reading the string.
const char* CompareOp(int func) {
  switch (func) {
    case D3DCMP_NEVER: return nullptr;
    case D3DCMP_LESS: return "<";
    case D3DCMP_EQUAL: return "==";
    case D3DCMP_LESSEQUAL: return "<=";
    case D3DCMP_GREATER: return ">";
    case D3DCMP_NOTEQUAL: return "!=";
    case D3DCMP_GREATEREQUAL: return ">=";
    default: return "";
  }
}

}  // namespace

std::string D3D9_FfpFragmentSource(const D3D9FfpKey& k) {
  std::string f = "#version 330 core\nin vec4 vDiffuse;\n";
  if (NeedsSpecular(k)) f += "in vec4 vSpecular;\n";
  if (k.fog) f += "in float vFog;\n";
  for (int i = 0; i < 8; ++i)
    if (StageSamples(k, i) && !k.pointSprite) f += "in vec4 vTex" + Num(i) + ";\n";
  f +=
      "uniform vec4 uTFactor;\nuniform vec4 uStageConst[8];\nuniform vec4 uFogColor;\nuniform vec4 uFog;\n"
      "uniform float uAlphaRef;\n";
  for (int i = 0; i < 8; ++i) {
    const D3D9FfpStage& s = k.stages[i];
    if (s.colorOp == 0) break;
    if (s.textureKind == 1) f += "uniform sampler2D uTex" + Num(i) + ";\n";
    if (s.textureKind == 2) f += "uniform samplerCube uTex" + Num(i) + ";\n";
    if (s.textureKind == 3) f += "uniform sampler3D uTex" + Num(i) + ";\n";
  }
  // Starting cur from the diffuse colour makes D3DTA_CURRENT mean diffuse in the first stage, and
  // gives plain vertex colour when no stage is active.
  f += "out vec4 oColor;\nvoid main() {\n  vec4 cur = vDiffuse;\n  vec4 tmp = vec4(0.0);\n";
  for (int i = 0; i < 8; ++i) {
    const D3D9FfpStage& s = k.stages[i];
    if (s.colorOp == 0 || s.colorOp == D3DTOP_DISABLE) break;
    std::string n = Num(i);
    if (OpUsesTexture(s)) {
      std::string coord;
      // Point sprites take coordinates from the position within the point, which is why no vTex
      // varyings are declared for them.
      if (k.pointSprite) coord = "vec4(gl_PointCoord, 0.0, 1.0)";
      else coord = "vTex" + n;
      // Projection divides by the last transformed component: a count of 3 yields vTex0.xy /
      // vTex0[2]. Cube and volume lookups do not use the divisor.
      std::string div = s.projected && s.transformCount ? " / " + coord + "[" + Num(s.transformCount - 1) + "]" : "";
      if (s.textureKind == 1) f += "  vec4 tex" + n + " = texture(uTex" + n + ", " + coord + ".xy" + div + ");\n";
      else if (s.textureKind >= 2) f += "  vec4 tex" + n + " = texture(uTex" + n + ", " + coord + ".xyz);\n";
      else f += "  vec4 tex" + n + " = vec4(1.0);\n";  // a stage without a texture reads white
    }
    std::string c = OpExpr(s.colorOp, ArgExpr(s.colorArg0, i, false), ArgExpr(s.colorArg1, i, false),
                           ArgExpr(s.colorArg2, i, false), i);
    // Results are clamped per stage, so a doubled value saturates before the next stage sees it.
    // Colour and alpha go into separate variables first, so the alpha expression still reads the
    // old cur or tmp.
    f += "  vec3 rgb" + n + " = clamp((" + c + ").rgb, 0.0, 1.0);\n";
    if (s.alphaOp != D3DTOP_DISABLE) {
      std::string a = OpExpr(s.alphaOp, ArgExpr(s.alphaArg0, i, true), ArgExpr(s.alphaArg1, i, true),
                             ArgExpr(s.alphaArg2, i, true), i);
      f += "  float a" + n + " = clamp((" + a + ").a, 0.0, 1.0);\n";
    } else {
      // With alpha disabled the current alpha passes through, even when the stage writes to tmp.
      f += "  float a" + n + " = cur.a;\n";
    }
    f += std::string("  ") + (s.resultArg == D3DTA_TEMP ? "tmp" : "cur") + " = vec4(rgb" + n + ", a" + n + ");\n";
  }
  // Specular is added after the last stage and before fog, so highlights fade into the fog too;
  // alpha is left alone.
  if (k.specular) f += "  cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
  if (k.fog) {
    if (k.fog == 2) {
      // The mode is pasted in as a literal, so the conditions compare constants and a single
      // formula applies per shader.
      std::string m = Num(k.fogMode);
      f += "  float fd = vFog, ff;\n"
           "  if (" + m + " == 3) ff = clamp((uFog.y - fd) / max(uFog.y - uFog.x, 1e-20), 0.0, 1.0);\n"
           "  else if (" + m + " == 1) ff = clamp(exp(-uFog.z * fd), 0.0, 1.0);\n"
           "  else ff = clamp(exp(-(uFog.z * fd) * (uFog.z * fd)), 0.0, 1.0);\n";
    } else {
      f += "  float ff = clamp(vFog, 0.0, 1.0);\n";
    }
    f += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, ff);\n";
  }
  // The comparison happens on the 0..255 scale, so uAlphaRef must be on that scale too. Rounding
  // makes equality tests workable: an alpha of 0.5 becomes floor(128.0) = 128.
  if (k.alphaFunc) {
    const char* op = CompareOp(k.alphaFunc);
    if (!op) f += "  discard;\n";
    else if (*op) f += std::string("  if (!(floor(cur.a * 255.0 + 0.5) ") + op + " uAlphaRef)) discard;\n";
  }
  f += "  oColor = cur;\n}\n";
  return f;
}
