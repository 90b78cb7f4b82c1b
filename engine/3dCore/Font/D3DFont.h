// One engine font: the 256 characters of the code page painted once into a
// texture atlas, drawn as textured quads from a dynamic vertex buffer and
// clipped to a rectangle; also measures text and builds glyph meshes for 3D
// text.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

class D3DTexture;
struct SysFont;

// Vertex arrays of a 3D text; zero-filled heap blocks (4 floats per vertex)
// that the caller owns and frees with FreeTextMesh.
struct D3DTextMesh {
  float* positions = nullptr;
  float* texCoords = nullptr;
  float* colours = nullptr;
  int32_t vertexCount = 0;
};
void FreeTextMesh(D3DTextMesh* mesh);

// Text vertex: x, y, z, rhw, colour, u, v (28 bytes).
struct D3DFontVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD D3DFVF_FONTVERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT kFontVertexBufferBytes = 0x6000;
// A batch is drawn once more than this many vertices wait (at most 128 characters).
constexpr int32_t kFontBatchVertices = 762;

class D3DFont {
 public:
  D3DFont(const char* faceName, int32_t height, int32_t width, int32_t escapement, int32_t orientation,
          int32_t weight, int32_t italic, int32_t underline, int32_t strikeOut, int32_t charset);
  ~D3DFont();
  D3DFont(const D3DFont&) = delete;
  D3DFont& operator=(const D3DFont&) = delete;

  // clip: nothing is drawn without it; layout defaults to clip. colours: one
  // colour per character of text, or null for `colour`.
  void DrawText(const RECT* clip, D3DCOLOR colour, const char* text, const RECT* layout, int32_t linear,
                int32_t extra, const D3DCOLOR* colours);
  void GetTextExtent(const char* text, int32_t* width, int32_t* height) const;
  void BuildTextMesh(const char* text, D3DCOLOR colour, D3DTextMesh* mesh) const;
  void RestoreStates();

  // The atlas, painted when first asked for: fonts never drawn hold none.
  D3DTexture* GetTexture();
  int32_t GetAtlasWidth() const;
  int32_t GetAtlasHeight() const;
  // Line height in pixels (atlas height / textScale × the height of character 0).
  float LineHeight() const;
  // Width and height in pixels of a character's atlas cell.
  float GlyphWidth(uint8_t c) const;
  float GlyphHeight(uint8_t c) const;

  char faceName[512];
  int32_t height, width, escapement, orientation, weight;
  int32_t italic, underline, strikeOut;
  int32_t charset;
  D3DTexture* texture = nullptr;
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DStateBlock9* drawStates = nullptr;
  IDirect3DStateBlock9* savedStates = nullptr;
  float textScale = 1.0f;
  float glyphs[256][4] = {};  // uLeft, vTop, uRight, vBottom
  int32_t spacing = 0;

 private:
  int32_t m_atlasWidth = 0, m_atlasHeight = 0;
  void InitDeviceObjects();
  SysFont* MakeSysFont() const;
  // D3D_OK, or a failure when the alphabet does not fit the atlas.
  HRESULT PaintAlphabet(SysFont* font, uint32_t* pixels, int32_t atlasWidth, int32_t atlasHeight, bool measureOnly);
  void CopyAtlas(const uint32_t* pixels, int32_t atlasWidth, int32_t atlasHeight);
  bool m_atlasMade = false;
  void RecordStates();
};
