/*
 * Draws the visible terrain nodes through one shared D3DX effect, in a fixed sequence of technique
 * runs. Render advances the cloud drift, sets the view's constants, then makes a base run whose
 * first pass culls cells, fills the per-node constants and notes which later runs are needed:
 * single layer, soft shadow, lava, marks and highlights. RenderGrass depends on the grass flag
 * that Render leaves behind, while RenderGlow needs only the visible node list and sets its own
 * matrix and cull mode. Runs are bracketed by Begin and EndTechnique and followed by a restore
 * technique, except that the base and single-layer runs share one. Values changed inside a pass
 * must be committed before the draw that uses them.
 */
#include <algorithm>
#include <cmath>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Terrain/terrain_effect.h"
#include "engine/Math/det_math.h"

namespace terrain_render_cpp {

using ST = c_SHADER_TERRAIN;

void SetVector(TerrainParam p, const c_VECTOR4& v) {
  // A missing effect or parameter handle makes this a silent no-op, so callers can set values that
  // the loaded effect does not declare.
  if (ST::Effect() && ST::Param(p)) {
    const D3DXVECTOR4 d{v.x, v.y, v.z, v.w};
    ST::Effect()->SetVector(ST::Param(p), &d);
  }
}
void SetVector(TerrainParam p, float x, float y, float z, float w) { SetVector(p, Vec4(x, y, z, w)); }
void SetVectors(TerrainParam p, const c_VECTOR4* v, int count) {
  // Passes count vectors as one run of 4 * count floats from v[0].x, which relies on c_VECTOR4
  // being four packed floats.
  if (ST::Effect() && ST::Param(p)) ST::Effect()->SetFloatArray(ST::Param(p), &v[0].x, static_cast<UINT>(4 * count));
}
void SetMatrix(TerrainParam p, const c_MATRIX& m) {
  if (ST::Effect() && ST::Param(p)) ST::Effect()->SetMatrix(ST::Param(p), reinterpret_cast<const D3DMATRIX*>(&m));
}
void SetTexture(TerrainParam p, D3DTexture* t) {
  if (ST::Effect() && ST::Param(p)) ST::Effect()->SetTexture(ST::Param(p), t ? t->GetD3DTexture() : nullptr);
}
void Commit() {
  // D3DX holds back parameter changes made between BeginPass and EndPass until CommitChanges;
  // without it a draw would use the previous node's or cell's values.
  if (ST::Effect()) ST::Effect()->CommitChanges();
}

// fmod keeps the sign of x: Remainder(-1.25, 1) is -0.25, so a wrapped offset lies between -1 and
// 1, not between 0 and 1.
float Remainder(float x, float y) { return std::fmod(x, y); }

// Begins a technique; returns its pass count (0 when it cannot run).
UINT Begin(D3DXHANDLE technique) {
  ID3DXEffect* effect = ST::Effect();
  if (!effect || !technique) return 0;
  effect->SetTechnique(technique);
  UINT passes = 0;
  if (FAILED(effect->Begin(&passes, 0))) return 0;
  return passes;
}
void BeginPass(UINT pass) {
  // Has no check for a missing effect, so it may run only after Begin has returned at least one
  // pass. Restore runs add to the switch count too.
  ST::Effect()->BeginPass(pass);
  D3DInterface::CountShaderSwitches(1);
}

// Restore run: the technique's passes without drawing.
void Restore(D3DXHANDLE technique) {
  const UINT passes = Begin(technique);
  if (!technique || !ST::Effect()) return;
  for (UINT p = 0; p < passes; ++p) {
    BeginPass(p);
    ST::Effect()->EndPass();
  }
  ST::Effect()->End();
}

// Must pair with a successful Begin, which is why callers test for a nonzero pass count first.
void EndTechnique() { ST::Effect()->End(); }

// Calls the given getter on the level's atmosphere, or gives black when there is none. zeroW does
// not clear w of a value that was read: it keeps the getter's own w, and gives 0 only in the
// fallback. With zeroW false, w is replaced by the argument in both cases.
c_VECTOR4 Atmosphere(c_LEVEL* level, c_VECTOR4 (c_LEVEL_ATMOSPHERE::*get)(), float w, bool zeroW) {
  c_LEVEL_ATMOSPHERE* a = level ? level->GetAtmosphere() : nullptr;
  if (!a) return Vec4(0, 0, 0, zeroW ? 0.0f : w);
  c_VECTOR4 v = (a->*get)();
  if (!zeroW) v.w = w;
  return v;
}

// Unpacks the lowest byte into x and the highest into w. With scale 0.00390625, 0xFF804020 gives x
// = 0.125, y = 0.25, z = 0.5 and w just under 1; with 0.003921569 a byte of 255 comes out as about
// 1.
c_VECTOR4 Spread(uint32_t word, float scale) {
  return Vec4((word & 0xFF) * scale, ((word >> 8) & 0xFF) * scale, ((word >> 16) & 0xFF) * scale,
              ((word >> 24) & 0xFF) * scale);
}

void SetCull(IDirect3DDevice9* device) {
  // Mirroring reverses the winding of triangles on screen, so the culled side has to swap with it.
  device->SetRenderState(D3DRS_CULLMODE, g_TerrainView.mirrored ? D3DCULL_CCW : D3DCULL_CW);
}

// The first value is clamped so that a far plane nearer than 100 gives 0 instead of a negative
// distance: 500 gives 400, 80 gives 0.
c_VECTOR4 CameraAlphas() { return Vec4(std::max(g_TerrainView.farPlane - 100.0f, 0.0f), 0.01f, 0, 0); }

}  // namespace terrain_render_cpp

using namespace terrain_render_cpp;

namespace terrain_render_cpp {

// The values shared by the draw and grass passes.
void SetViewConstants(c_TERRAIN& t, IDirect3DDevice9* device, bool draw) {
  // draw is true for Render and false for RenderGrass. Render sets TP_CAMERA_ALPHAS itself
  // afterwards, so it is set here only for grass; the noise volume and detail values are set only
  // for Render.
  const float* scale = t.GetLightmapScale();
  SetVector(TP_LIGHTMAP_SCALE, scale[0], scale[1], scale[2], scale[3]);
  SetTexture(TP_LIGHTMAP, g_TerrainView.terrainLightmap);
  SetMatrix(TP_WORLD_VIEW_PROJ, g_TerrainView.worldViewProjection);
  if (draw) SetTexture(TP_NOISE3D, g_TerrainView.noiseVolume);
  if (!draw) SetVector(TP_CAMERA_ALPHAS, CameraAlphas());
  SetVector(TP_CAMERA_POSITION, g_TerrainView.cameraPosition);
  const auto& hooks = g_TerrainAtmosphereHooks;
  c_LEVEL* level = t.GetLevel();
  const bool atmosphere = level && level->GetAtmosphere();
  SetVector(TP_FOG_CONSTANT, atmosphere && hooks.fogConstants ? hooks.fogConstants() : Vec4(0, 0, 0, 0));
  SetVector(TP_SUN_DIRECTION, Atmosphere(level, &c_LEVEL_ATMOSPHERE::GetSunDirection, 0, true));
  // The first two values lie 175 units inside the far map edges, and 0.0057142857 is 1 / 175. A
  // map 64 cells wide gives 64 * 24 - 175 = 1361.
  if (draw) SetVector(TP_MAP_BORDERS, t.Width() * 24.0f - 175.0f, t.Height() * 24.0f - 175.0f, 0.0057142857f, 0.0057142857f);
  SetVector(TP_SUN_AMBIENT, Atmosphere(level, &c_LEVEL_ATMOSPHERE::GetSunAmbient, 1.0f, false));
  SetVector(TP_SUN_COLOR, Atmosphere(level, &c_LEVEL_ATMOSPHERE::GetSunDiffuse, 1.0f, false));
  if (!draw) SetVector(TP_MAP_BORDERS, t.Width() * 24.0f - 175.0f, t.Height() * 24.0f - 175.0f, 0.0057142857f, 0.0057142857f);
  // Neutral selection values; drawNode overrides them per node only while a selection is on.
  SetVector(TP_SELECTION_MASK, 1, 1, 1, 1);
  SetVector(TP_SELECTION_LIGHT, 0, 0, 0, 0);
  if (draw)
    SetVector(TP_DETAIL_INFO, 1.0f / (g_TerrainDetailDistance * g_TerrainDetailDistance),
              g_TerrainDetailSecond * g_TerrainDetailSecond, 0, 0);
  SetVector(TP_GLOBAL_LIGHT, g_TerrainDynamicLights ? Vec4(0, 0, 0, 0) : Vec4(1, 1, 1, 1));
  SetCull(device);
}

void SetCloudsAndFog(c_TERRAIN& t, D3DAnimatedTexture* clouds, D3DAnimatedTexture* mask) {
  // Only the cloud texture and its factors are set here; the fog map goes into slot 5 in the
  // callers. With cloud shadows off, the mask texture takes the slot in place of the clouds.
  D3DAnimatedTexture* source = g_TerrainCloudShadows ? clouds : mask;
  SetTexture(TP_TEXTURE_SLOT4, source ? source->GetCurrentFrame() : nullptr);
  const float* offset = t.GetCloudOffset();
  SetVector(TP_CLOUDS_FACTOR, 0.002f, 0.002f, Remainder(offset[0], 1.0f), Remainder(offset[1], 1.0f));
}

D3DTexture* FogMapOfView() { return g_MainViewFlag ? g_TerrainView.fogMap : g_TerrainView.fogMapAdditional; }

}  // namespace terrain_render_cpp

// The low-quality renderer's far nodes for this view: beyond the far
// distance, without highlighted squares (laid on the coarse cells); a far
// node keeps the middle vertices of its sides that meet a coarse node, so
// the two share their edge's vertices.
void c_TERRAIN::ChooseFarNodes() {
  // Resets the nodes chosen by the previous call before anything can return, so no node keeps a
  // stale farSides; -1 means not far. The pointers in m_farNodes must therefore stay valid from
  // one call to the next.
  for (c_LEVEL_TERRAIN_NODE_BIG* node : m_farNodes) node->farSides = -1;
  m_farNodes.clear();
  if (!TerrainDrawsCoarse() || !m_coarseIndexBuffer || !m_farIndexBuffer || m_blocksX <= 0 || m_blocksY <= 0) return;
  if (m_nodeDraw.size() != size_t(m_blocksX) * size_t(m_blocksY)) m_nodeDraw.assign(size_t(m_blocksX) * size_t(m_blocksY), 0);
  // Entries of m_nodeDraw are 0 for not visible, 1 for visible and not far, 2 for far. Positions
  // off the block grid give null, so border nodes need no special case.
  auto at = [&](int32_t x, int32_t y) -> uint8_t* {
    return x < 0 || y < 0 || x >= m_blocksX || y >= m_blocksY ? nullptr : &m_nodeDraw[size_t(x) + size_t(y) * m_blocksX];
  };
  const float far2 = g_TerrainFarDistance * g_TerrainFarDistance;
  for (c_LEVEL_TERRAIN_NODE_BIG* node : m_visibleNodes) {
    uint8_t* d = at(node->x, node->y);
    if (!d) continue;
    bool highlighted = false;
    for (const c_LEVEL_TERRAIN_CELL* cell : node->cells) highlighted = highlighted || cell->highlightMask != 0;
    *d = !highlighted && node->box.DistanceSquaredTo(g_TerrainView.cameraPosition) > far2 ? 2 : 1;
  }
  // Needs a second loop because a node's sides depend on its neighbours' classes, which must all
  // be known first.
  for (c_LEVEL_TERRAIN_NODE_BIG* node : m_visibleNodes) {
    const uint8_t* d = at(node->x, node->y);
    if (!d || *d != 2) continue;
    // Bit k of sides stands for the neighbour at y - 1, x + 1, y + 1 and x - 1 in turn. If those
    // at x + 1 and y + 1 are marked 1, sides is 2 | 4 = 6. Invisible, far and off-grid neighbours
    // set no bit, so a far node may well have sides 0.
    const int32_t dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    int32_t sides = 0;
    for (int k = 0; k < 4; ++k)
      if (const uint8_t* n = at(node->x + dx[k], node->y + dy[k]); n && *n == 1) sides |= 1 << k;
    node->farSides = sides;
    m_farNodes.push_back(node);
  }
  // Clears just the entries written above, which leaves the whole map zero for the next call
  // without a full wipe.
  for (c_LEVEL_TERRAIN_NODE_BIG* node : m_visibleNodes)
    if (uint8_t* d = at(node->x, node->y)) *d = 0;
}

// Runs the stages in a fixed order, since the base run collects what the later ones test. If its
// Begin fails, the flags for lava, marks, highlights and grass stay off and those runs are
// skipped.
void c_TERRAIN::Render() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (m_visibleNodes.empty() || !device) return;
  // 1. Clock and clouds.
  m_grassVisible = 0;
  // Time is cut to 32 bits and subtracted unsigned, so the difference survives a wrap: from
  // 0xFFFFFFF0 to 0x10 is 32. A stored 0 means no time yet, which makes the first step zero long.
  const uint32_t now = static_cast<uint32_t>(D3DInterface::GetTime());
  if (m_cloudTime == 0) m_cloudTime = now;
  const float elapsed = static_cast<float>(now - m_cloudTime);
  m_cloudTime = now;
  const auto& hooks = g_TerrainAtmosphereHooks;
  // Calm only fixes the angle at 0. The speed still comes from TerrainWindStrength, so clouds then
  // drift along the first axis if that is nonzero. Example: 16 elapsed at strength 5 moves the
  // offset by 16 * 5 * 0.00001 = 0.0008.
  const bool calm = !hooks.windDirection || (hooks.suppressed && hooks.suppressed());
  const float a = calm ? 0.0f : hooks.windDirection();
  const float s = TerrainWindStrength(this);
  m_cloudOffset[0] = Remainder(m_cloudOffset[0] + elapsed * DetMath::Cos(a) * s * 0.00001f, 1.0f);
  m_cloudOffset[1] = Remainder(m_cloudOffset[1] + elapsed * DetMath::Sin(a) * s * 0.00001f, 1.0f);

  // A missing effect or base technique skips the draw; the level keeps working.
  if (!c_SHADER_TERRAIN::Effect() || !c_SHADER_TERRAIN::Technique(TT_BASE)) return;

  // 2. Constants of the call.
  SetViewConstants(*this, device, true);
  SetCloudsAndFog(*this, m_cloudTexture, m_cloudMask);
  const bool suppressed = hooks.suppressed && hooks.suppressed();
  c_VECTOR4 fog = Vec4(0, 0, 0, 0);
  if (m_level && m_level->GetAtmosphere() && !suppressed && hooks.fogColour) {
    // Spread puts the lowest byte first, which in an ARGB word is blue, so x and z are swapped on
    // the next line. For 0xFF336699, x is first taken from 0x99 and ends up taken from 0x33.
    fog = Spread(hooks.fogColour().GetARGB(), 0.003921569f);
    fog = Vec4(fog.z, fog.y, fog.x, fog.w);  // (red, green, blue, alpha)
  }
  SetVector(TP_FOG_COLOR, fog);
  SetVector(TP_CAMERA_ALPHAS, CameraAlphas());
  SetTexture(TP_TEXTURE_SLOT5, FogMapOfView());
  D3DTexture* shadow = g_TerrainView.shadowMap;
  SetTexture(TP_TEXTURE_SLOT6, shadow);
  // A missing shadow map or a zero size gives a texel size of 0 instead of a division by zero.
  SetVector(TP_SHADOW_TEXEL, shadow && shadow->width ? 1.0f / shadow->width : 0.0f,
            shadow && shadow->height ? 1.0f / shadow->height : 0.0f, 0, 0);
  SetVector(TP_SHADOW_COLOR, 0, 0, 0, g_TerrainShadowStrength);
  // The two renderers fill TP_SHADOW_FACTORS differently. Low quality sends the box's x and y
  // origin with negative reciprocals (100 to 300 gives 1 / -200 = -0.005); the other sends the z
  // origin with a positive reciprocal (0 to 50 gives 0.02).
  const c_AABB& sb = g_TerrainView.shadowBox;
  if (g_LowQualityRenderer)
    SetVector(TP_SHADOW_FACTORS, sb.min.x, sb.min.y, 1.0f / (sb.min.x - sb.max.x), 1.0f / (sb.min.y - sb.max.y));
  else
    SetVector(TP_SHADOW_FACTORS, sb.min.z, 1.0f / (sb.max.z - sb.min.z), 0, 0);
  {
    // Builds one matrix that takes this view's clip space back to the world, into the shadow map's
    // clip space and then to texture coordinates. The bias maps x from -1..1 to 0..1 and flips y,
    // so y = 1 becomes 0; z is left alone. The order of both products matters.
    c_MATRIX inverse = g_TerrainView.viewProjection;
    inverse.Invert();
    c_MATRIX bias{};
    bias.m[0][0] = 0.5f, bias.m[1][1] = -0.5f, bias.m[2][2] = 1.0f;
    bias.m[3][0] = 0.5f, bias.m[3][1] = 0.5f, bias.m[3][3] = 1.0f;
    c_MATRIX cv, shadowMatrix;
    cv.Multiply(g_TerrainView.shadowViewProjection, inverse);  // the inverse acts first
    shadowMatrix.Multiply(bias, cv);
    SetMatrix(TP_SHADOW_MATRIX, shadowMatrix);
  }

  // 3. Base run choice.
  const bool inWater = g_TerrainView.reflection && !g_TerrainReflectionTechnique;
  const D3DXHANDLE base = inWater ? c_SHADER_TERRAIN::Technique(TT_INWATER) : c_SHADER_TERRAIN::Technique(TT_BASE);
  // When both handles are the same technique, a separate soft run would gain nothing, so the nodes
  // stay in the base run.
  const bool softWanted = !inWater && c_SHADER_TERRAIN::Technique(TT_SOFT_SHADOW) != c_SHADER_TERRAIN::Technique(TT_BASE);
  const c_MATRIX& vp = g_TerrainView.viewProjection;
  const c_VECTOR4 tint = TerrainWaterTint(this);
  const float detail = 1.5f * g_TerrainDetailDistance;
  bool smallMarks = false, highlights = false, lava = false, softNeeded = false;
  // Needs both pick parameters, and the base technique must really use the first; otherwise all
  // four layers are bound.
  const bool twoLayers = !inWater && g_LowQualityRenderer && ST::LayerPick(0) && ST::LayerPick(1) &&
                         ST::Effect()->IsParameterUsed(ST::LayerPick(0), base);
  // A node whose second main layer has no weight at any vertex shows its
  // first layer alone: it is drawn after the others with one sample a pixel.
  const D3DXHANDLE single = twoLayers ? ST::SingleLayerTechnique() : nullptr;
  bool singleNeeded = false;

  // Runs parallel to m_visibleNodes by index and only grows. Later runs read the entries filled by
  // the base run, so the node list must not be reordered in between.
  if (m_nodeConstants.size() < m_visibleNodes.size()) m_nodeConstants.resize(m_visibleNodes.size());
  ChooseFarNodes();
  // Shared by the base, single-layer and soft-shadow runs; must be called inside a pass, after the
  // first base pass has filled the node's mask and constants.
  auto drawNode = [&](c_LEVEL_TERRAIN_NODE_BIG* node, const NodeConstants& constants) {
    SetVectors(TP_FUME_COLOR, constants.fumeColours, 16);
    SetVectors(TP_FUME_FACTORS, constants.fumeFactors, 16);
    SetVectors(TP_LOCAL_FOG, constants.localFog, 16);
    // Packs four layer textures, one per byte, with layer k in bits 8k to 8k + 7: 0x04030201 means
    // texture 1 for layer 0 and 4 for layer 3.
    const uint32_t key = node->GetTextureKey();
    if (twoLayers) {
      // The low-quality pass blends the node's two main layers only.
      int32_t pick[2];
      node->large->Upload();  // a node's shares are counted as its vertices are written
      node->MainLayers(&pick[0], &pick[1]);
      for (int k = 0; k < 2; ++k) {
        // Tells the shader which weight belongs to slot k, because the slot now holds the picked
        // layer and not layer k. A pick of 2 gives (0, 0, 1, 0).
        const D3DXVECTOR4 oneHot{pick[k] == 0 ? 1.0f : 0.0f, pick[k] == 1 ? 1.0f : 0.0f, pick[k] == 2 ? 1.0f : 0.0f,
                                 pick[k] == 3 ? 1.0f : 0.0f};
        ST::Effect()->SetVector(ST::LayerPick(k), &oneHot);
        SetTexture(static_cast<TerrainParam>(TP_TEXTURE_SLOT0 + k), LayerTexture((key >> (8 * pick[k])) & 0xFF));
      }
    } else {
      for (int k = 0; k < 4; ++k)
        SetTexture(static_cast<TerrainParam>(TP_TEXTURE_SLOT0 + k),
                   LayerTexture((key >> (8 * k)) & 0xFF));
    }
    if (m_selectionOn) {
      auto on = [&](int k) { return ((key >> (8 * k)) & 0xFF) == static_cast<uint32_t>(m_selectedTexture) ? 1.0f : 0.0f; };
      // Layers go into the mask in reverse, layer 3 in x and layer 0 in w. With key 0x04030201 and
      // texture 2 selected, only layer 1 matches and the mask is (0, 0, 1, 0).
      SetVector(TP_SELECTION_MASK, on(3), on(2), on(1), on(0));
      SetVector(TP_SELECTION_LIGHT, 1, 1, 1, 1);
    }
    Commit();
    node->Draw(node->visibleMask);
  };

  // 4. Base run.
  if (const UINT passes = Begin(base)) {
    for (UINT p = 0; p < passes; ++p) {
      BeginPass(p);
      for (size_t n = 0; n < m_visibleNodes.size(); ++n) {
        c_LEVEL_TERRAIN_NODE_BIG* node = m_visibleNodes[n];
        NodeConstants& constants = m_nodeConstants[n];
        // Culling and sorting happen once, in the first pass; further passes and runs reuse the
        // mask, flags and constants.
        if (p == 0) {
          node->visibleMask = 0;
          node->softShadow = 0;
          node->singleLayer = 0;
          // Stops at 16 because visibleMask has 16 bits and the constant arrays are sent as 16
          // vectors.
          for (size_t i = 0; i < node->cells.size() && i < 16; ++i) {
            c_LEVEL_TERRAIN_CELL* cell = node->cells[i];
            // A culled cell keeps old constants in its slot, which is harmless as its bit stays
            // clear and it is not drawn.
            if (!cell->box.IsInFrustum(vp)) continue;
            node->visibleMask = static_cast<uint16_t>(node->visibleMask | (1u << i));
            smallMarks = smallMarks || cell->value != 0;
            highlights = highlights || cell->highlightMask != 0;
            if (cell->HasLayer() && cell->Layer().lava) lava = true;
            // Read later by RenderGrass, which therefore has to run after Render for the same
            // view.
            if (cell->HasLayer() && !cell->Layer().lava) m_grassVisible = 1;
            // 6. Fume and fog entries.
            if (c_ENTITY_MIRROR* w = cell->water) {
              const c_WATER_PARAMS& wp = w->params;
              c_VECTOR4 colour = Vec4(wp.field[47].f, wp.field[48].f, wp.field[49].f, w->Height());
              // Colours not flagged as absolute are multiplied by the current water tint; w keeps
              // the water height.
              if (!wp.field[WATER_FIELD_ABSOLUTE].i) colour.x *= tint.x, colour.y *= tint.y, colour.z *= tint.z;
              constants.fumeColours[i] = colour;
              // Sent as a reciprocal, so a depth of 20 gives 0.05; a depth of 0 gives 0 and avoids
              // the division.
              const int32_t depth = wp.field[WATER_FIELD_FUME_DEPTH].i;
              constants.fumeFactors[i] = Vec4(depth ? 1.0f / static_cast<float>(depth) : 0.0f, 0, 0, 0);
            } else {
              // Cleared explicitly because the entries persist between calls and could still hold
              // another cell's water.
              constants.fumeColours[i] = Vec4(0, 0, 0, 0);
              constants.fumeFactors[i] = Vec4(0, 0, 0, 0);
            }
            constants.localFog[i] = cell->GetFogVector();
          }
          // Near nodes move to the soft-shadow run. This is tested before the single-layer case,
          // so a node is never put in both and is not drawn twice. A detail distance of 40 gives a
          // radius of 60.
          if (softWanted && node->box.DistanceSquaredTo(g_TerrainView.cameraPosition) < detail * detail) {
            node->softShadow = 1;
            softNeeded = true;
            continue;
          }
          if (single) {
            int32_t first, second;
            // Upload has to come first, because the layer weights read below are counted while the
            // vertices are written.
            node->large->Upload();
            node->MainLayers(&first, &second);
            if (node->layerWeights[second] == 0) {
              node->singleLayer = 1;
              singleNeeded = true;
              continue;
            }
          }
        }
        // Also keeps the deferred nodes out of the base technique's later passes, where the
        // sorting above no longer runs.
        if (!node->softShadow && !node->singleLayer) drawNode(node, constants);
      }
      ST::Effect()->EndPass();
    }
    EndTechnique();
  }
  // One-layer run (the low-quality pass).
  if (singleNeeded) {
    const UINT passes = Begin(single);
    for (UINT p = 0; p < passes; ++p) {
      BeginPass(p);
      for (size_t n = 0; n < m_visibleNodes.size(); ++n)
        if (m_visibleNodes[n]->singleLayer) drawNode(m_visibleNodes[n], m_nodeConstants[n]);
      ST::Effect()->EndPass();
    }
    if (passes) EndTechnique();
  }
  // 5.
  Restore(inWater ? c_SHADER_TERRAIN::Technique(TT_INWATER_RESTORE) : c_SHADER_TERRAIN::Technique(TT_BASE_RESTORE));

  // 7. Soft-shadow run.
  if (softNeeded) {
    const UINT passes = Begin(c_SHADER_TERRAIN::Technique(TT_SOFT_SHADOW));
    for (UINT p = 0; p < passes; ++p) {
      BeginPass(p);
      for (size_t n = 0; n < m_visibleNodes.size(); ++n)
        if (m_visibleNodes[n]->softShadow) drawNode(m_visibleNodes[n], m_nodeConstants[n]);
      ST::Effect()->EndPass();
    }
    if (passes) EndTechnique();
    Restore(c_SHADER_TERRAIN::Technique(TT_BASE_RESTORE));
  }

  // 8. Lava run.
  if (lava) {
    // A triangle wave that rises and falls once every 5000 clock units: at 6000, t is 0.2 and
    // pulse 0.4; at 4000, t is 0.8 and pulse is 0.4 again.
    const float t = Remainder(static_cast<float>(now) * 0.0002f, 1.0f);
    const float pulse = t <= 0.5f ? 2.0f * t : 2.0f * (1.0f - t);
    SetVector(TP_GRASS_LAYER_OFFSET, pulse, pulse, pulse, 0);
    // Undoes the per-node selection values that drawNode may have left from the last node it drew.
    SetVector(TP_SELECTION_MASK, 1, 1, 1, 1);
    SetVector(TP_SELECTION_LIGHT, 0, 0, 0, 0);
    const float u = Remainder(static_cast<float>(now) * 0.001f, 1000.0f);
    const UINT passes = Begin(c_SHADER_TERRAIN::Technique(TT_LAVA));
    for (UINT p = 0; p < passes; ++p) {
      BeginPass(p);
      for (auto* node : m_visibleNodes)
        for (size_t j = 0; j < node->cells.size() && j < 16; ++j) {
          c_LEVEL_TERRAIN_CELL* cell = node->cells[j];
          if (!cell->HasLayer() || !cell->Layer().lava || !cell->box.IsInFrustum(vp)) continue;
          SetTexture(TP_TEXTURE_SLOT0, LayerTexture(static_cast<uint32_t>(cell->Layer().texture)));
          SetTexture(TP_TEXTURE_SLOT1, m_grassMask ? m_grassMask->GetFrame(cell->edgeMask) : nullptr);
          SetVector(TP_LOCAL_FOG_GS, cell->GetFogVector());
          const c_AABB& b = cell->box;
          SetVector(TP_GRASS_BOX_BEGIN, b.min.x, b.min.y, 1.0f / (b.max.x - b.min.x), 1.0f / (b.max.y - b.min.y));
          // flowDirection is a fraction of a full turn. At 0.25 the sine is 1 and the cosine about
          // 0, so the offset runs along negative x and grows with u and the flow speed.
          const float theta = 6.2831853f * cell->Layer().flowDirection;
          const float speed = cell->Layer().flowSpeed;
          SetVector(TP_GRASS_WAVE_CTRL, -DetMath::Sin(theta) * u * speed * 0.05f, DetMath::Cos(theta) * u * speed * 0.05f, 0, u);
          SetVector(TP_LAVA_COLOR_A, Spread(cell->Layer().lavaColourA, 0.00390625f));
          SetVector(TP_LAVA_COLOR_B, Spread(cell->Layer().lavaColourB, 0.00390625f));
          Commit();
          // A mask with one bit draws one cell: j = 3 gives 8. Cells need separate draws here
          // because textures and constants differ for each.
          node->Draw(static_cast<uint16_t>(1u << j));
        }
      ST::Effect()->EndPass();
    }
    if (passes) EndTechnique();
    Restore(c_SHADER_TERRAIN::Technique(TT_LAVA_RESTORE));
  }

  // 9. Reflection views end here.
  if (g_TerrainView.reflection) {
    // Puts blend, cull and alpha-test states back by hand, then leaves out marks, highlights and
    // overlays. Culling ends up off, so the next pass has to set it again, as SetViewConstants and
    // RenderGlow do.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    return;
  }

  // Tests the frustum per cell again instead of reading visibleMask, and passes on the cell's
  // index for use as a draw bit.
  auto eachVisibleCell = [&](auto&& visit) {
    for (auto* node : m_visibleNodes)
      for (size_t j = 0; j < node->cells.size() && j < 16; ++j)
        if (node->cells[j]->box.IsInFrustum(vp)) visit(node, static_cast<int>(j), node->cells[j]);
  };

  // 10. Small marks.
  if (smallMarks) {
    SetTexture(TP_TEXTURE_SLOT0, m_marksTexture ? m_marksTexture->GetCurrentFrame() : nullptr);
    const UINT passes = Begin(c_SHADER_TERRAIN::Technique(TT_SMALLMARK));
    for (UINT p = 0; p < passes; ++p) {
      BeginPass(p);
      eachVisibleCell([&](c_LEVEL_TERRAIN_NODE_BIG* node, int j, c_LEVEL_TERRAIN_CELL* cell) {
        if (!cell->value) return;
        Commit();
        node->Draw(static_cast<uint16_t>(1u << j));
      });
      ST::Effect()->EndPass();
    }
    if (passes) EndTechnique();
    Restore(c_SHADER_TERRAIN::Technique(TT_SMALLMARK_RESTORE));
  }

  // 11. Highlighted squares.
  if (highlights) {
    SetTexture(TP_TEXTURE_SLOT0, m_marksTexture ? m_marksTexture->GetCurrentFrame() : nullptr);
    const UINT passes = Begin(c_SHADER_TERRAIN::Technique(TT_TRIMARK));
    // Empties the list before the visible cells add to it, so that every pass draws the same
    // single list. It is freed again below even if the technique could not begin.
    FreeHighlightList();
    eachVisibleCell([&](c_LEVEL_TERRAIN_NODE_BIG*, int, c_LEVEL_TERRAIN_CELL* cell) {
      if (cell->highlightMask) cell->BuildHighlight();
    });
    for (UINT p = 0; p < passes; ++p) {
      BeginPass(p);
      Commit();
      DrawHighlightList();
      ST::Effect()->EndPass();
    }
    if (passes) EndTechnique();
    FreeHighlightList();
    Restore(c_SHADER_TERRAIN::Technique(TT_TRIMARK_RESTORE));
  }

  // 12. Debug overlays.
  DrawGridOverlay();
  DrawDebugRect();
  DrawEdgeMarks();
  DrawVertexPoints();
  DrawBorderOutline();

  // 13. Cell overlay.
  if (m_cellOverlayOn) {
    const UINT passes = Begin(c_SHADER_TERRAIN::Technique(TT_GPO));
    for (UINT p = 0; p < passes; ++p) {
      BeginPass(p);
      eachVisibleCell([&](c_LEVEL_TERRAIN_NODE_BIG* node, int j, c_LEVEL_TERRAIN_CELL* cell) {
        if (!cell->overlayOn) return;
        c_VECTOR4 colour;
        colour.SetARGB(cell->overlayColour);
        // The overlay technique takes its colour through the lava colour parameter, so this
        // overwrites the value set by the lava run.
        SetVector(TP_LAVA_COLOR_A, colour);
        Commit();
        node->Draw(static_cast<uint16_t>(1u << j));
      });
      ST::Effect()->EndPass();
    }
    if (passes) EndTechnique();
    Restore(c_SHADER_TERRAIN::Technique(TT_GPO_RESTORE));
  }
}

void c_TERRAIN::RenderGrass() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  // m_grassVisible comes from the last base run of Render; with no visible grass cell, or in a
  // reflection view, nothing is set or drawn.
  if (!m_grassVisible || m_visibleNodes.empty() || !g_TerrainGrass || g_TerrainView.reflection || !device) return;
  if (!c_SHADER_TERRAIN::Effect()) return;
  const c_MATRIX vp = g_TerrainView.viewProjection;
  const float t = static_cast<float>(static_cast<uint32_t>(D3DInterface::GetTime())) * 0.001f;
  SetViewConstants(*this, device, false);
  SetCloudsAndFog(*this, m_cloudTexture, m_cloudMask);
  SetTexture(TP_TEXTURE_SLOT5, FogMapOfView());
  static const float tiles[4][2] = {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}};
  const UINT passes = Begin(c_SHADER_TERRAIN::Technique(TT_GRASS));
  for (UINT p = 0; p < passes; ++p) {
    BeginPass(p);
    for (auto* node : m_visibleNodes)
      for (size_t j = 0; j < node->cells.size() && j < 16; ++j) {
        c_LEVEL_TERRAIN_CELL* cell = node->cells[j];
        if (!cell->HasLayer() || cell->Layer().lava || !cell->box.IsInFrustum(vp)) continue;
        SetTexture(TP_TEXTURE_SLOT0, LayerTexture(static_cast<uint32_t>(cell->Layer().texture)));
        SetTexture(TP_TEXTURE_SLOT1, m_grassMask ? m_grassMask->GetFrame(cell->edgeMask) : nullptr);
        SetVector(TP_LOCAL_FOG_GS, cell->GetFogVector());
        const c_AABB& b = cell->box;
        const float w = b.max.x - b.min.x, h = b.max.y - b.min.y;
        SetVector(TP_GRASS_BOX_BEGIN, b.min.x, b.min.y, 1.0f / w, 1.0f / h);
        // Wind is capped at 5, so the amplitude tops out at 1: wind 2 gives 0.4, wind 8 gives 1.
        // Layers without wave get 0 and stand still.
        const float amp = cell->Layer().wave ? std::min(TerrainWindStrength(this), 5.0f) * 0.2f : 0.0f;
        // Masking keeps the index within the four entries of tiles, whatever value is stored.
        const int offset = cell->Layer().offsets[0] & 3;
        SetVector(TP_GRASS_TILES, 0.5f / w, 0.5f / h, tiles[offset][0], tiles[offset][1]);
        SetVector(TP_GRASS_LAYER_OFFSET, DetMath::Cos(0.59f * t) * 0.4f * amp, DetMath::Sin(0.91f * t) * 0.6f * amp, 1.2f, 0);
        SetVector(TP_GRASS_WAVE_CTRL, (t + 17.0f) * 0.5f, 0.007f, 0.06366198f, 0);
        Commit();
        node->Draw(static_cast<uint16_t>(1u << j));
        // Each cell is drawn twice with different tiles and sway. First offsets 0, 1, 2 and 3 give
        // 1, 2, 0 and 1 here, so the second tile always differs from the first.
        const int second = (offset + 1) % 3;
        SetVector(TP_GRASS_TILES, 0.5f / w, 0.5f / h, tiles[second][0], tiles[second][1]);
        SetVector(TP_GRASS_LAYER_OFFSET, DetMath::Cos(0.93f * t) * 0.5f * amp, DetMath::Sin(0.75f * t) * 0.3f * amp, 2.4f, 0);
        SetVector(TP_GRASS_WAVE_CTRL, t * 0.5f, 0.005f, 0.07957747f, 0);
        // Needed again because the tile, offset and wave values have changed since the first draw
        // of this cell.
        Commit();
        node->Draw(static_cast<uint16_t>(1u << j));
      }
    ST::Effect()->EndPass();
  }
  if (passes) EndTechnique();
  Restore(c_SHADER_TERRAIN::Technique(TT_GRASS_RESTORE));
}

void c_TERRAIN::RenderGlow() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (m_visibleNodes.empty() || !device || !c_SHADER_TERRAIN::Effect()) return;
  SetMatrix(TP_WORLD_VIEW_PROJ, g_TerrainView.worldViewProjection);
  SetCull(device);
  const UINT passes = Begin(c_SHADER_TERRAIN::Technique(TT_GLOW));
  for (UINT p = 0; p < passes; ++p) {
    BeginPass(p);
    // One commit per pass is enough, as nothing changes from node to node.
    Commit();
    // Draws all 16 cell bits without a frustum test, so it does not depend on the masks computed
    // by Render.
    for (auto* node : m_visibleNodes) node->Draw(0xFFFF);
    ST::Effect()->EndPass();
  }
  if (passes) EndTechnique();
  Restore(c_SHADER_TERRAIN::Technique(TT_GLOW_RESTORE));
}
