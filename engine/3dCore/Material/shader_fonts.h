// The two simple shaders: the colour shader, drawn for every shader name that
// is neither an ".efx" file nor "font.$$$" (flat grey, and a glow occluder),
// and the font shader, which draws the glyph quads of 3D text materials
// "%i_font.font" turned towards the camera.
#pragma once

#include <cstdint>

#include "engine/3dCore/Material/Material.h"

// Vertex formats of the two shaders: position only; position, diffuse and a
// three-component texture set (u, v and the quad corner's x offset).
constexpr DWORD SHADER_COLOR_FVF = D3DFVF_XYZ;
constexpr DWORD SHADER_FONTS_FVF = 0x10142;

class c_SHADER_COLOR : public c_SHADER {
 public:
  // Loads "Color/Color.vsh" and "Color/Color.psh" of the material folder.
  explicit c_SHADER_COLOR(const char* name);
  ~c_SHADER_COLOR() override;

  int32_t GetDrawPriority() override { return 0; }
  void RenderMain(int32_t translucent) override;
  void RenderGlow() override;
  void RenderShadow() override {}
  DWORD GetFVF() override { return SHADER_COLOR_FVF; }
  int32_t MapTexCoordChannel(int32_t set) override { return set; }
  int32_t GetReceiveLight() override { return 0; }
  int32_t IsWaterClass() override { return 0; }
  int32_t GetHaveTangent() override { return 0; }
  int32_t GetHaveBinormal() override { return 0; }
  int32_t GetTangentChannel() override { return -1; }
  int32_t GetBinormalChannel() override { return -1; }
  int32_t IsSolid() override { return 1; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  c_SHADER_PARAMS* CreateDefaultParams(D3DAnimatedTexture*, D3DAnimatedTexture*) override { return nullptr; }
  c_SHADER_PARAMS* CreateParams(TexParser*) override { return nullptr; }

 private:
  // Draws every queued item with c8 = its colour (flat grey or glow).
  void DrawItems(int32_t glow);

  IDirect3DVertexShader9* m_vertexShader = nullptr;
  IDirect3DPixelShader9* m_pixelShader = nullptr;
};

// The font shader's block: the font index read from the material's name. The
// atlas is looked up by index when drawing, since the font manager remakes
// its atlases on every device reset.
struct c_FONT_SHADER_PARAMS : c_SHADER_PARAMS {
  int32_t font = 0;
};

class c_SHADER_FONTS : public c_SHADER {
 public:
  // Built on "font.$$$"; loads "Fonts/Fonts.vsh" and "Fonts/Fonts.psh" of the
  // material folder.
  c_SHADER_FONTS();
  ~c_SHADER_FONTS() override;

  int32_t GetDrawPriority() override { return 0; }
  void RenderMain(int32_t translucent) override;
  void RenderGlow() override {}
  void RenderShadow() override {}
  DWORD GetFVF() override { return SHADER_FONTS_FVF; }
  int32_t MapTexCoordChannel(int32_t set) override { return set; }
  int32_t GetReceiveLight() override { return 0; }
  int32_t IsWaterClass() override { return 0; }
  int32_t GetHaveTangent() override { return 0; }
  int32_t GetHaveBinormal() override { return 0; }
  int32_t GetTangentChannel() override { return -1; }
  int32_t GetBinormalChannel() override { return -1; }
  int32_t IsSolid() override { return 1; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  c_SHADER_PARAMS* CreateDefaultParams(D3DAnimatedTexture*, D3DAnimatedTexture*) override;
  c_SHADER_PARAMS* CreateParams(TexParser*) override;
  // "%i_font.font": the font index; a name that does not match is reported
  // and uses font 0.
  c_SHADER_PARAMS* CreateNamedParams(const char* name) override;

 private:
  IDirect3DVertexShader9* m_vertexShader = nullptr;
  IDirect3DPixelShader9* m_pixelShader = nullptr;
};

// Fills g_MaterialHooks.createColorShader and createFontShader.
void MaterialInstallTextShaders();
