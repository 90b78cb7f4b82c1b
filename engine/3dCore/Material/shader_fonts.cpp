/*
 * Loads vertex and pixel shader programs from assembly text and draws two kinds of queued mesh
 * with them: plain coloured geometry and camera-facing glyph quads. MaterialInstallTextShaders
 * puts factories into g_MaterialHooks, and each shader they build assembles its programs in its
 * constructor. The draw methods then walk m_activeUsers and the main queue of each material,
 * taking camera, fog and mirroring from the shared g_ShaderScene. If a program failed to load its
 * pointer stays null, and drawing returns before touching any device state.
 */
#include "engine/3dCore/Material/shader_fonts.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace shader_fonts {

// Assembles a program of the material folder; empty after a report when the
// file is missing or does not assemble.
bool Assemble(const char* name, ID3DXBuffer** code) {
  *code = nullptr;
  // The loaders call DeviceIfAny again without a check, relying on this test having passed
  // whenever Assemble returns true.
  if (!D3DInterface::DeviceIfAny()) return false;
  char path[512] = {};
  if (EngineSettings::Exists())
    EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_MATERIAL, path);
  else
    std::snprintf(path, sizeof(path), "%s", name);
  std::vector<char> text;
  if (!ReadEngineFile(path, &text)) {
    ReportError("Cannot open shader [%s] !", path);
    return false;
  }
  ID3DXBuffer* errors = nullptr;
  // Success needs both a good result code and a non-null buffer, because the loaders read the
  // bytecode straight from it.
  const bool ok = SUCCEEDED(D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                                               code, &errors)) &&
                  *code;
  if (!ok) ReportError("Cannot assemble [%s] !", path);
  if (errors) errors->Release();
  return ok;
}

IDirect3DVertexShader9* LoadVertexShader(const char* name) {
  ID3DXBuffer* code = nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  // The bytecode buffer is needed only while the shader is being created, so it is released
  // afterwards on success and failure alike.
  if (Assemble(name, &code)) D3DInterface::DeviceIfAny()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  if (code) code->Release();
  return shader;
}

IDirect3DPixelShader9* LoadPixelShader(const char* name) {
  ID3DXBuffer* code = nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  if (Assemble(name, &code)) D3DInterface::DeviceIfAny()->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  if (code) code->Release();
  return shader;
}

// Row vectors: a applied first.
c_MATRIX Then(const c_MATRIX& a, const c_MATRIX& b) {
  c_MATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

void SetMatrixConstant(IDirect3DDevice9* d, UINT reg, const c_MATRIX& m) {
  c_MATRIX t;
  // After the transpose each of the four registers holds one column of m, so a four-component dot
  // product of a row vector with one register gives one output component.
  m.Transpose(t);
  d->SetVertexShaderConstantF(reg, &t.m[0][0], 4);
}

void SetVectorConstant(IDirect3DDevice9* d, UINT reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  d->SetVertexShaderConstantF(reg, v, 1);
}

// Camera position (c9), fog constants (c90) and sun direction (c75); zero
// without an atmosphere.
void SetSceneConstants(IDirect3DDevice9* d) {
  const c_SHADER_SCENE& s = g_ShaderScene;
  // A count of 1 means one register of four floats, so each pointer passed here must start four
  // consecutive floats.
  d->SetVertexShaderConstantF(9, &s.cameraPosition.x, 1);
  const c_VECTOR4 zero{0, 0, 0, 0};
  d->SetVertexShaderConstantF(90, s.hasAtmosphere ? &s.fogConstants.x : &zero.x, 1);
  d->SetVertexShaderConstantF(75, s.hasAtmosphere ? &s.sunDirection.x : &zero.x, 1);
}

void SetCull(IDirect3DDevice9* d, c_MATERIAL_MESH* mesh) {
  DWORD mode = D3DCULL_NONE;
  // A mirrored view reverses the winding of triangles on screen, so the culled side is swapped to
  // keep the same faces visible.
  if (mesh->IsCulled()) mode = g_ShaderScene.mirrored ? D3DCULL_CW : D3DCULL_CCW;
  d->SetRenderState(D3DRS_CULLMODE, mode);
}

void SetBlending(IDirect3DDevice9* d) {
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

int32_t CountQueued(const MaterialList& users) {
  int32_t n = 0;
  for (const c_MATERIAL* m : users) n += m->mainCount;
  return n;
}

}  // namespace shader_fonts

using namespace shader_fonts;

// ---------------------------------------------------------------------------
// Colour shader

c_SHADER_COLOR::c_SHADER_COLOR(const char* name) : c_SHADER(name) {
  m_kind = SHADER_KIND_COLOR;
  m_vertexShader = LoadVertexShader("Color/Color.vsh");
  m_pixelShader = LoadPixelShader("Color/Color.psh");
}

c_SHADER_COLOR::~c_SHADER_COLOR() {
  if (m_vertexShader) m_vertexShader->Release();
  if (m_pixelShader) m_pixelShader->Release();
}

void c_SHADER_COLOR::DrawItems(int32_t glow) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  // Counting first avoids changing device state when nothing is queued.
  if (!d || !m_vertexShader || !m_pixelShader || CountQueued(*m_activeUsers) == 0) return;
  SetBlending(d);
  d->SetVertexShader(m_vertexShader);
  d->SetPixelShader(m_pixelShader);
  SetSceneConstants(d);
  for (c_MATERIAL* m : *m_activeUsers)
    for (int32_t i = 0; i < m->mainCount; ++i) {
      const c_DRAW_ITEM& item = (*m->activeMainQueue)[static_cast<size_t>(i)];
      if (!item.mesh) continue;
      SetCull(d, item.mesh);
      SetMatrixConstant(d, 0, Then(item.world, g_ShaderScene.viewProjection));
      SetMatrixConstant(d, 4, item.world);
      if (!glow) {
        SetVectorConstant(d, 8, 0.5f, 0.5f, 0.5f, 1.0f);
      } else {
        // Items without a glow effect are still drawn, in opaque black, so they cover glowing
        // items behind them.
        c_VECTOR4 c{0, 0, 0, 1};
        if (item.effects && item.effects->glow) c.SetARGB(item.effects->glowColor);
        SetVectorConstant(d, 8, c.x, c.y, c.z, c.w);
      }
      item.mesh->Draw(SHADER_COLOR_FVF, D3DPT_TRIANGLELIST);
    }
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
}

void c_SHADER_COLOR::RenderMain(int32_t) { DrawItems(0); }
void c_SHADER_COLOR::RenderGlow() { DrawItems(1); }

// ---------------------------------------------------------------------------
// Font shader

c_SHADER_FONTS::c_SHADER_FONTS() : c_SHADER("font.$$$") {
  m_kind = SHADER_KIND_FONT;
  m_vertexShader = LoadVertexShader("Fonts/Fonts.vsh");
  m_pixelShader = LoadPixelShader("Fonts/Fonts.psh");
}

c_SHADER_FONTS::~c_SHADER_FONTS() {
  if (m_vertexShader) m_vertexShader->Release();
  if (m_pixelShader) m_pixelShader->Release();
}

c_SHADER_PARAMS* c_SHADER_FONTS::CreateDefaultParams(D3DAnimatedTexture*, D3DAnimatedTexture*) {
  return new c_FONT_SHADER_PARAMS();
}

c_SHADER_PARAMS* c_SHADER_FONTS::CreateParams(TexParser*) { return new c_FONT_SHADER_PARAMS(); }

c_SHADER_PARAMS* c_SHADER_FONTS::CreateNamedParams(const char* name) {
  auto* p = new c_FONT_SHADER_PARAMS();
  // The %n conversion is not counted in sscanf's result, so "3_font.txt" still returns 1 but
  // leaves consumed at 0. For "12_font.font" consumed is 12, and the character there must be the
  // terminator, which rejects trailing text. As %i detects the base, "010_font.font" selects font
  // 8.
  int32_t font = 0;
  int consumed = 0;
  if (!name || std::sscanf(name, "%i_font.font%n", &font, &consumed) != 1 || consumed == 0 ||
      name[consumed] != '\0') {
    ReportError(nullptr);
    font = 0;
  }
  p->font = font;
  return p;
}

void c_SHADER_FONTS::RenderMain(int32_t) {
  IDirect3DDevice9* d = D3DInterface::DeviceIfAny();
  if (!d || !m_vertexShader || !m_pixelShader || CountQueued(*m_activeUsers) == 0) return;
  SetBlending(d);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // With the GREATER comparison only alpha values 251 to 255 pass, so faint glyph edges are
  // discarded rather than blended.
  d->SetRenderState(D3DRS_ALPHAREF, 250);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->SetVertexShader(m_vertexShader);
  d->SetPixelShader(m_pixelShader);
  SetSceneConstants(d);
  // The first two rows of the inverted view are the camera's right and up axes in world space,
  // sent in c50 and c51 for turning the quads. A view that cannot be inverted falls back to the
  // world axes.
  c_MATRIX inverseView = g_ShaderScene.view;
  if (!inverseView.Invert()) inverseView.SetIdentity();
  SetVectorConstant(d, 50, inverseView.m[0][0], inverseView.m[0][1], inverseView.m[0][2], 1.0f);
  SetVectorConstant(d, 51, inverseView.m[1][0], inverseView.m[1][1], inverseView.m[1][2], 1.0f);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // Unlike the colour shader, c0 holds no world transform; each item's placement arrives
  // separately in c24 and c25.
  SetMatrixConstant(d, 0, g_ShaderScene.viewProjection);
  SetMatrixConstant(d, 4, inverseView);
  for (c_MATERIAL* m : *m_activeUsers) {
    if (m->mainCount <= 0) continue;
    // The cast relies on all three parameter factories of this class creating
    // c_FONT_SHADER_PARAMS. A material without parameters uses font 0.
    const auto* p = static_cast<const c_FONT_SHADER_PARAMS*>(m->params);
    D3DTexture* atlas = D3DFontManager::GetFontTexture(p ? p->font : 0);
    d->SetTexture(0, atlas ? atlas->GetD3DTexture() : nullptr);
    for (int32_t i = 0; i < m->mainCount; ++i) {
      const c_DRAW_ITEM& item = (*m->activeMainQueue)[static_cast<size_t>(i)];
      if (!item.mesh) continue;
      SetCull(d, item.mesh);
      // Only the translation row and the diagonal of the world matrix are passed. An unrotated
      // item scaled by 2 at (5, 0, 1) gives c24 = (5, 0, 1, 0) and c25 = (2, 2, 2, 0).
      SetVectorConstant(d, 24, item.world.m[3][0], item.world.m[3][1], item.world.m[3][2], 0.0f);
      SetVectorConstant(d, 25, item.world.m[0][0], item.world.m[1][1], item.world.m[2][2], 0.0f);
      item.mesh->Draw(SHADER_FONTS_FVF, D3DPT_TRIANGLELIST);
    }
  }
  // Alpha testing is switched off and the atlas unbound so later draws do not inherit them;
  // blending, culling and sampler states stay as set here.
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetTexture(0, nullptr);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
}

void MaterialInstallTextShaders() {
  // Each hook call builds a new shader and assembles its programs again. The device must already
  // exist then, since the programs are loaded only in the constructor.
  g_MaterialHooks.createColorShader = [](const char* name) -> c_SHADER* { return new c_SHADER_COLOR(name); };
  g_MaterialHooks.createFontShader = []() -> c_SHADER* { return new c_SHADER_FONTS(); };
}
