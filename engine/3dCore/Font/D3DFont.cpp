/*
 * Draws text with Direct3D 9 from an atlas texture holding the 256 characters of a code page.
 * InitDeviceObjects measures the glyphs, settles the atlas size and makes the vertex buffer and
 * state blocks; the atlas itself is painted by GetTexture at the first draw. DrawText turns
 * characters into clipped screen quads and sends them in batches, while BuildTextMesh makes a
 * centred mesh for use in the scene. Drawing, measuring and mesh building share the glyphs table,
 * spacing and textScale, so all three advance by the same glyph widths.
 */
#include "engine/3dCore/Font/D3DFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/Misc/codepage.h"
#include "engine/Misc/error.h"
#include "platform/fonts/fonts.h"

namespace d3dfont_cpp {

constexpr int32_t kLogPixels = 96;  // the memory DC's pixels per inch
constexpr int32_t kLargestAtlas = 16384;
// The alphabet does not fit the atlas.
constexpr HRESULT kMoreData = HRESULT(0x887600A3);

// Rounded a × b / c, as the system's MulDiv.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * b;
  int64_t half = std::llabs(c) / 2;
  // Half the divisor is added to the magnitude and the sign put back afterwards, so halves round
  // away from zero. 11 * 96 / 72 = 14.67 becomes 15, and -11 gives -15.
  int64_t q = ((p >= 0) == (c > 0)) ? (std::llabs(p) + half) / std::llabs(c) : -((std::llabs(p) + half) / std::llabs(c));
  return int32_t(q);
}

void Extent(SysFont* font, unsigned char c, int32_t* cx, int32_t* cy) {
  char16_t wide = CodePageToWide(c);
  SysFontTextExtent(font, &wide, 1, cx, cy);
}

}  // namespace d3dfont_cpp

using namespace d3dfont_cpp;

// Releases with free because BuildTextMesh allocates with calloc. The struct is cleared
// afterwards, so a second call on the same mesh does nothing harmful.
void FreeTextMesh(D3DTextMesh* mesh) {
  if (!mesh) return;
  free(mesh->positions);
  free(mesh->texCoords);
  free(mesh->colours);
  *mesh = D3DTextMesh{};
}

D3DFont::D3DFont(const char* face, int32_t h, int32_t w, int32_t esc, int32_t orient, int32_t wt, int32_t it,
                 int32_t ul, int32_t so, int32_t cs)
    : height(h), width(w), escapement(esc), orientation(orient), weight(wt), italic(it), underline(ul),
      strikeOut(so), charset(cs) {
  snprintf(faceName, sizeof(faceName), "%s", face ? face : "");
  InitDeviceObjects();
}

D3DFont::~D3DFont() {
  if (texture) D3DInterface::ReleaseTexture(texture);
  if (vertexBuffer) vertexBuffer->Release();
  if (drawStates) drawStates->Release();
  if (savedStates) savedStates->Release();
}

// Heights are in points: at textScale 1 a 12 point font becomes 12 * 96 / 72 = 16 pixels, and at
// 0.5 it becomes 8. The caller destroys the returned font with SysFontDestroy.
SysFont* D3DFont::MakeSysFont() const {
  SysFontDesc desc;
  desc.faceName = faceName;
  int32_t dpi = int32_t(kLogPixels * textScale);
  desc.height = MulDiv(height, dpi, 72);
  desc.width = width ? MulDiv(width, dpi, 72) : 0;
  desc.weight = weight;
  desc.italic = italic;
  desc.underline = underline;
  desc.strikeOut = strikeOut;
  SysFont* font = SysFontCreate(desc);
  if (!font) {
    ReportError("Cannot create font [%s] !", faceName);
    // Like a DC without a usable font: paint with the default face.
    desc.faceName = "";
    desc.height = std::max(desc.height, 1);
    font = SysFontCreate(desc);
  }
  return font;
}

// Lays the characters out left to right in rows and records each cell in glyphs as texture
// coordinates. With measureOnly nothing is painted and pixels may be null. GetTexture later
// repeats the layout with the same size and textScale, so the painted glyphs land where the table
// says. On kMoreData the table is only partly rewritten and must be filled by another call.
HRESULT D3DFont::PaintAlphabet(SysFont* font, uint32_t* pixels, int32_t atlasWidth, int32_t atlasHeight,
                               bool measureOnly) {
  int32_t xWidth = 0, cy = 0;
  Extent(font, 'x', &xWidth, &cy);
  // Each cell carries this padding on both sides of the glyph: a 16 pixel high font gets ceil(4.8)
  // = 5.
  spacing = int32_t(std::ceil(cy * 0.3));
  int32_t x = spacing, y = 0;
  for (int32_t c = 0; c < 256; ++c) {
    int32_t cx = 0, unused = 0;
    Extent(font, (unsigned char)c, &cx, &unused);
    // With glyphs 8 wide, 16 high and spacing 5, each takes 18 pixels across and 17 down. A 128
    // atlas then holds 7 rows of 7 and a 256 atlas 15 rows of 14, both short of 256 characters,
    // while 512 has room with 28 to a row.
    if (x + cx + spacing > atlasWidth) {
      y += cy + 1;
      x = spacing;
    }
    if (y + cy > atlasHeight) return kMoreData;
    if (!measureOnly) {
      char16_t wide = CodePageToWide((unsigned char)c);
      SysFontDrawText(font, pixels, atlasWidth, atlasHeight, x, y, &wide, 1, 0xFFFFFFFF, 0xFF000000, 1);
    }
    // The cell includes the padding, so its width in pixels is cx + 2 * spacing; whoever lays out
    // text must take the padding off the advance again.
    glyphs[c][0] = float(x - spacing) / atlasWidth;
    glyphs[c][1] = float(y) / atlasHeight;
    glyphs[c][2] = float(x + cx + spacing) / atlasWidth;
    glyphs[c][3] = float(y + cy) / atlasHeight;
    x += cx + 2 * spacing;
  }
  return D3D_OK;
}

void D3DFont::InitDeviceObjects() {
  textScale = 1.0f;
  SysFont* font = MakeSysFont();
  int32_t atlasWidth = 128, atlasHeight = 128;
  // Doubles both sides until the alphabet fits. The loop stops at kLargestAtlas without measuring
  // that size.
  while (atlasWidth < kLargestAtlas && PaintAlphabet(font, nullptr, atlasWidth, atlasHeight, true) == kMoreData)
    atlasWidth *= 2, atlasHeight *= 2;

  D3DCAPS9 caps{};
  // Without a device the limit is 0 and the shrinking below is skipped.
  int32_t maxWidth = D3DInterface::GetDevice() && D3DInterface::GetCaps(&caps) ? int32_t(caps.MaxTextureWidth) : 0;
  if (maxWidth > 0 && maxWidth < atlasWidth) {
    // Shrinks the font instead of the alphabet when the device cannot hold the atlas. An atlas of
    // 4096 on a 2048 limit starts at scale 0.5, then tries 0.45, 0.405 and so on until the layout
    // fits or the scale drops to 0.01.
    textScale = float(maxWidth) / float(atlasWidth);
    atlasWidth = atlasHeight = maxWidth;
    for (int32_t attempt = 0; textScale > 0.01f; ++attempt) {
      if (attempt > 0) textScale *= 0.9f;
      SysFontDestroy(font);
      font = MakeSysFont();
      if (PaintAlphabet(font, nullptr, atlasWidth, atlasHeight, true) == D3D_OK) break;
    }
  }

  // The glyphs' places in the atlas; the atlas is painted when first drawn.
  m_atlasWidth = atlasWidth;
  m_atlasHeight = atlasHeight;
  // Fills the glyph table for the final size, which the loops above may have left partly written
  // or, at kLargestAtlas, not measured at all.
  PaintAlphabet(font, nullptr, atlasWidth, atlasHeight, true);
  SysFontDestroy(font);

  IDirect3DDevice9* device = D3DInterface::GetDevice();
  // The glyph table is ready by now, so GetTextExtent and BuildTextMesh work without a device;
  // DrawText returns early.
  if (!device) return;
  if (FAILED(device->CreateVertexBuffer(kFontVertexBufferBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                        D3DPOOL_DEFAULT, &vertexBuffer, nullptr))) {
    vertexBuffer = nullptr;
    ReportError("Cannot create font vertex buffer !");
  }
  RecordStates();
}

D3DTexture* D3DFont::GetTexture() {
  if (m_atlasMade || !D3DInterface::GetDevice()) return texture;
  // Set before the work, so a failed creation is not tried again at every draw.
  m_atlasMade = true;
  SysFont* font = MakeSysFont();
  std::vector<uint32_t> pixels(size_t(m_atlasWidth) * m_atlasHeight, 0);
  PaintAlphabet(font, pixels.data(), m_atlasWidth, m_atlasHeight, false);
  SysFontDestroy(font);
  // Written once: a managed texture hands its pixels to the driver when first
  // drawn and keeps no copy of its own (the fonts are made again after a reset).
  texture = D3DInterface::CreateTexture(m_atlasWidth, m_atlasHeight, 0, 0, D3DFMT_A4R4G4B4, 0, 0);
  CopyAtlas(pixels.data(), m_atlasWidth, m_atlasHeight);
  return texture;
}

void D3DFont::CopyAtlas(const uint32_t* pixels, int32_t atlasWidth, int32_t atlasHeight) {
  IDirect3DTexture9* t = texture ? texture->GetD3DTexture() : nullptr;
  D3DLOCKED_RECT locked{};
  if (!t || FAILED(t->LockRect(0, &locked, nullptr, 0))) {
    ReportWarning("Cannot lock font surface !");
    return;
  }
  for (int32_t y = 0; y < atlasHeight; ++y) {
    // Rows are stepped by Pitch, since the driver may make them longer than the visible width.
    uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch);
    for (int32_t x = 0; x < atlasWidth; ++x) {
      // Coverage becomes the alpha of a white texel: 0xFF gives 0xFFFF, 0x80 gives 0x8FFF, and
      // anything below 0x10 gives 0. The text colour comes from the vertices through the modulate
      // stages.
      uint32_t a = (pixels[size_t(y) * atlasWidth + x] >> 4) & 0xF;  // bits 4-7 of the blue byte
      row[x] = a ? uint16_t(a * 0x1000 + 0x0FFF) : 0;
    }
  }
  t->UnlockRect(0);
}

void D3DFont::RecordStates() {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  D3DStateManager::RestoreDefaultStates(0);
  // Until EndStateBlock the Set calls are recorded into drawStates and do not change the device.
  device->BeginStateBlock();
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // With GREATEREQUAL this drops pixels whose alpha is below 8, among them the empty texels around
  // each glyph.
  device->SetRenderState(D3DRS_ALPHAREF, 8);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_CLIPPING, 1);
  device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  device->SetRenderState(D3DRS_VERTEXBLEND, 0);
  device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
  device->SetRenderState(D3DRS_FOGENABLE, 0);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  if (FAILED(device->EndStateBlock(&drawStates))) drawStates = nullptr;
  D3DStateManager::RestoreDefaultStates(0);
  // D3DSBT_ALL covers the whole device state; DrawText captures into this block again before each
  // draw.
  if (FAILED(device->CreateStateBlock(D3DSBT_ALL, &savedStates))) {
    savedStates = nullptr;
    ReportError("Cannot create font state block !");
  }
}

int32_t D3DFont::GetAtlasWidth() const { return m_atlasWidth; }
int32_t D3DFont::GetAtlasHeight() const { return m_atlasHeight; }

// Gives the full-size pixel width of the padded cell. Dividing by textScale undoes the shrinking
// of a reduced atlas, so a 16 pixel cell height at scale 0.5 counts as 32 in GlyphHeight.
float D3DFont::GlyphWidth(uint8_t c) const { return GetAtlasWidth() / textScale * (glyphs[c][2] - glyphs[c][0]); }
float D3DFont::GlyphHeight(uint8_t c) const { return GetAtlasHeight() / textScale * (glyphs[c][3] - glyphs[c][1]); }
// Every character is laid out with the same height, so character 0 can stand for the line.
float D3DFont::LineHeight() const { return GlyphHeight(0); }

void D3DFont::RestoreStates() {
  if (savedStates) savedStates->Apply();
}

// Without a layout rectangle the text starts at the top left of clip. colours is indexed by byte
// position in text, line breaks and spaces included, so it needs an entry for each byte. extra is
// added to the advance of each character, spaces too.
void D3DFont::DrawText(const RECT* clip, D3DCOLOR colour, const char* text, const RECT* layout, int32_t linear,
                       int32_t extra, const D3DCOLOR* colours) {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!clip || !text || !device || !vertexBuffer) return;
  // The capture must come before the font's states are applied, or RestoreStates would bring back
  // the font's own states.
  if (savedStates) savedStates->Capture();
  if (drawStates) drawStates->Apply();
  D3DTexture* atlas = GetTexture();
  device->SetTexture(0, atlas ? atlas->GetD3DTexture() : nullptr);
  device->SetFVF(D3DFVF_FONTVERTEX);
  device->SetStreamSource(0, vertexBuffer, 0, sizeof(D3DFontVertex));
  DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);

  if (!layout) layout = clip;
  // Moves the pen left by the cell's padding, so the first glyph itself begins at layout->left.
  const float startX = float(layout->left - spacing);
  float x = startX, y = float(layout->top);
  const float lineHeight = LineHeight();
  const float cl = float(clip->left), ct = float(clip->top), cr = float(clip->right), cb = float(clip->bottom);

  D3DFontVertex* v = nullptr;
  if (FAILED(vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD))) return;
  int32_t waiting = 0;
  // Unlocks and draws what is waiting, then locks again if asked. D3DLOCK_DISCARD hands out fresh
  // memory, so the batch just submitted can still be read by the device while the next one is
  // written.
  auto flush = [&](bool relock) {
    vertexBuffer->Unlock();
    if (waiting > 0) {
      device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(waiting / 3));
      D3DInterface::AddPrimitiveStats(waiting / 3);
    }
    waiting = 0;
    if (relock && FAILED(vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD))) return false;
    return true;
  };

  for (size_t i = 0; text[i]; ++i) {
    const uint8_t c = uint8_t(text[i]);
    const D3DCOLOR col = colours ? colours[i] : colour;
    if (c == '\n') {
      x = startX;
      y += lineHeight;
      continue;
    }
    if (c == '\r') continue;
    const float w = GlyphWidth(c), h = GlyphHeight(c);
    if (c != ' ') {
      // Direct3D 9 puts pixel centres at whole coordinates; the half pixel shift lines texels up
      // with pixels.
      float l = x - 0.5f, t = y - 0.5f, r = x + w - 0.5f, b = y + h - 0.5f;
      // Quads wholly outside the clip rectangle are skipped, and the tests on w and h keep the
      // divisions below from dividing by zero.
      if (r > cl && l < cr && b > ct && t < cb && w > 0 && h > 0) {
        float u0 = glyphs[c][0], v0 = glyphs[c][1], u1 = glyphs[c][2], v1 = glyphs[c][3];
        // Cut the quad to the clip rectangle, texture coordinates in proportion.
        if (l < cl) u0 += (u1 - u0) * (cl - l) / (r - l), l = cl;
        // A quad from 90 to 110 against a right edge of 105 loses 5 / 20 of its texture width.
        // Each cut updates coordinate and edge together, so the next one still works with the
        // right proportion.
        if (r > cr) u1 -= (u1 - u0) * (r - cr) / (r - l), r = cr;
        if (t < ct) v0 += (v1 - v0) * (ct - t) / (b - t), t = ct;
        if (b > cb) v1 -= (v1 - v0) * (b - cb) / (b - t), b = cb;
        // Both triangles run clockwise on screen, as D3DCULL_CCW requires.
        const D3DFontVertex quad[6] = {{l, b, 0.9f, 1.0f, col, u0, v1}, {l, t, 0.9f, 1.0f, col, u0, v0},
                                       {r, b, 0.9f, 1.0f, col, u1, v1}, {r, t, 0.9f, 1.0f, col, u1, v0},
                                       {r, b, 0.9f, 1.0f, col, u1, v1}, {l, t, 0.9f, 1.0f, col, u0, v0}};
        memcpy(v + waiting, quad, sizeof(quad));
        waiting += 6;
        // The test follows the addition, so the buffer must have room for six vertices beyond
        // kFontBatchVertices.
        if (waiting > kFontBatchVertices && !flush(true)) return;
      }
    }
    // Takes off both paddings, so neighbouring cells overlap and only the glyph's own width
    // counts: an 18 pixel cell with spacing 5 advances 8.
    x += w - 2 * spacing + extra;
  }
  // Needed even with nothing waiting, because the buffer is still locked.
  flush(false);
  RestoreStates();
}

// Width is that of the widest line, height one line plus one per line break, so an empty string
// still has a line's height and null gives 0 x 0. With 8 pixel advances and 16 pixel lines,
// "AB\nC" measures 16 x 32. Either output may be null.
void D3DFont::GetTextExtent(const char* text, int32_t* outWidth, int32_t* outHeight) const {
  float widest = 0, line = 0, h = 0;
  if (text) {
    h = LineHeight();
    for (const char* p = text; *p; ++p) {
      const uint8_t c = uint8_t(*p);
      if (c == '\n') {
        h += LineHeight();
        line = 0;
        continue;
      }
      if (c == '\r') continue;
      line += GlyphWidth(c) - 2 * spacing;
      widest = std::max(widest, line);
    }
  }
  if (outWidth) *outWidth = int32_t(widest);
  if (outHeight) *outHeight = int32_t(h);
}

// Overwrites mesh without freeing it, so arrays from an earlier build must go through FreeTextMesh
// first. All six vertices of a glyph share its centre as x and y; the signed half height is stored
// in the position's z and the signed half width in the third texture coordinate, leaving the
// corners to be spread at drawing time.
void D3DFont::BuildTextMesh(const char* text, D3DCOLOR colour, D3DTextMesh* mesh) const {
  if (!mesh) return;
  *mesh = D3DTextMesh{};
  if (!text) return;
  // Must skip the same characters as the building loop below, since the arrays are sized from this
  // count.
  int32_t glyphCount = 0;
  for (const char* p = text; *p; ++p)
    if (*p != '\n' && *p != '\r' && *p != ' ') ++glyphCount;
  if (!glyphCount) return;
  const int32_t count = glyphCount * 6;
  mesh->positions = static_cast<float*>(calloc(size_t(count) * 4, sizeof(float)));
  mesh->texCoords = static_cast<float*>(calloc(size_t(count) * 4, sizeof(float)));
  mesh->colours = static_cast<float*>(calloc(size_t(count) * 4, sizeof(float)));
  mesh->vertexCount = count;
  // Reorders the packed ARGB colour to r, g, b, a in 0 to 1: 0xFF800000 gives about (0.5, 0, 0,
  // 1).
  const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                         ((colour >> 24) & 0xFF) / 255.0f};
  float x = 0, y = 0;
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  int32_t n = 0;
  for (const char* p = text; *p; ++p) {
    const uint8_t c = uint8_t(*p);
    if (c == '\n') {
      y += LineHeight();
      x = 0;
      continue;
    }
    if (c == '\r') continue;
    const float w = GlyphWidth(c), h = GlyphHeight(c);
    if (c != ' ') {
      const float cx = x - 0.5f + w / 2, cy = y - 0.5f + h / 2;
      // The first glyph seeds the bounds, so the origin does not count as part of the text.
      if (n == 0) minX = maxX = cx, minY = maxY = cy;
      minX = std::min(minX, cx), maxX = std::max(maxX, cx);
      minY = std::min(minY, cy), maxY = std::max(maxY, cy);
      const float* g = glyphs[c];
      const float tex[6][3] = {{g[0], g[1], -w / 2}, {g[0], g[3], -w / 2}, {g[2], g[1], w / 2},
                               {g[2], g[3], w / 2},  {g[2], g[1], w / 2},  {g[0], g[3], -w / 2}};
      for (int32_t k = 0; k < 6; ++k, ++n) {
        float* pos = mesh->positions + n * 4;
        pos[0] = cx, pos[1] = cy, pos[2] = (k % 2 == 0) ? h / 2 : -h / 2;
        float* t = mesh->texCoords + n * 4;
        t[0] = tex[k][0], t[1] = tex[k][1], t[2] = tex[k][2];
        memcpy(mesh->colours + n * 4, rgba, sizeof(rgba));
      }
    }
    x += w - 2 * spacing;
  }
  // Centre on the middle of the glyph centres, 64 pixels to one unit.
  const float midX = minX + (maxX - minX) / 2, midY = minY + (maxY - minY) / 2;
  // Two glyphs centred at 8.5 and 16.5 have their middle at 12.5 and end at -0.0625 and 0.0625.
  // The half sizes are scaled too but not shifted, as they are offsets from the centre.
  for (int32_t i = 0; i < count; ++i) {
    float* pos = mesh->positions + i * 4;
    pos[0] = (pos[0] - midX) / 64;
    pos[1] = (pos[1] - midY) / 64;
    pos[2] /= 64;
    mesh->texCoords[i * 4 + 2] /= 64;
  }
}
