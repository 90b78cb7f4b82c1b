/*
 * Loads a list of fonts from a config file into one shared manager object and routes text drawing,
 * measuring and mesh building to the font an index selects. Create must run before text can
 * appear, and calls made while the font list is empty do nothing or give zero sizes. Coloured text
 * is first parsed into the manager's two parallel buffers, one of characters and one of colours,
 * which the font then reads. Each parse overwrites the last, so these buffers hold one text at a
 * time. The device object reaches the same functions through its service table.
 */
#include "engine/3dCore/Font/D3DFontManager.h"

#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

D3DFontManager* D3DFontManager::s_manager = nullptr;

namespace d3dfontmanager_cpp {

// A block that cannot be entered is skipped without leaving a gap, so later fonts move down: with
// blocks 0 and 2 present and 1 missing, block 2 becomes font 1.
void LoadFonts(TexParser* parser, std::vector<D3DFont*>* fonts) {
  int32_t count = 0;
  parser->GetInt("NumOfFonts", &count, 1);
  if (count <= 0) {
    ReportError("Bad number of fonts %i !", count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!parser->EnterBlock(i)) {
      ReportError("Cannot find font block %i !", i);
      continue;
    }
    char face[512] = {};
    int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
    int32_t italic = 0, underline = 0, strikeOut = 0, charset = 1;
    parser->GetString("Facename", face, 511, 0);
    parser->GetInt("Height", &height, 1);
    parser->GetInt("Width", &width, 0);
    parser->GetInt("Escapement", &escapement, 0);
    parser->GetInt("Orient", &orientation, 0);
    parser->GetInt("Weight", &weight, 0);
    parser->GetBool("Italic", &italic, 0);
    parser->GetBool("Underline", &underline, 0);
    parser->GetBool("StrikedOut", &strikeOut, 0);
    parser->GetInt("Charset", &charset, 0);
    fonts->push_back(
        new D3DFont(face, height, width, escapement, orientation, weight, italic, underline, strikeOut, charset));
    parser->LeaveBlock();
  }
}

RECT ScreenRect() {
  return RECT{0, 0, D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight()};
}

// The existence test keeps a draw without a manager silent, where GetFont would report an error.
void ServiceDrawText(int32_t font, const char* text, const RECT* rect, D3DCOLOR colour) {
  if (D3DFontManager::Exists()) D3DFontManager::DrawText(text, colour, rect, nullptr, font);
}

}  // namespace d3dfontmanager_cpp

using namespace d3dfontmanager_cpp;

D3DFontManager* D3DFontManager::Manager() {
  if (!s_manager) ReportError(nullptr);
  return s_manager;
}

void D3DFontManager::Create() {
  Destroy();
  // The manager is set before anything can fail, so a missing folder or list leaves an existing
  // manager with no fonts.
  s_manager = new D3DFontManager;
  if (!EngineSettings::Exists()) {
    // The data folders are not set up yet (the game view does it): no fonts.
    ReportWarning("Fonts: no data folders, no fonts loaded");
    return;
  }
  char path[512] = {};
  EngineSettings::MakePath("fontmng.cfg", nullptr, EngineSettings::PATH_INTERFACE, path);
  TexParser* parser = TexParser::OpenReadText(path);
  if (!parser) {
    ReportError("Cannot open font list [%s] !", path);
    return;
  }
  LoadFonts(parser, &s_manager->m_fonts);
  delete parser;
}

void D3DFontManager::Destroy() {
  if (!s_manager) return;
  // The vector holds plain pointers, so the fonts must be deleted here; pointers obtained from
  // GetFont dangle afterwards.
  for (D3DFont* f : s_manager->m_fonts) delete f;
  delete s_manager;
  s_manager = nullptr;
}

int32_t D3DFontManager::GetFontCount() { return s_manager ? int32_t(s_manager->m_fonts.size()) : 0; }

D3DFont* D3DFontManager::GetFont(int32_t font) {
  D3DFontManager* m = Manager();
  // The empty test has to come before the fallback to index 0, which needs at least one font.
  if (!m || m->m_fonts.empty()) return nullptr;
  if (font < 0 || font >= int32_t(m->m_fonts.size())) font = 0;
  return m->m_fonts[size_t(font)];
}

void D3DFontManager::DrawText(const char* text, D3DCOLOR colour, const RECT* rect, const RECT* layout, int32_t font) {
  D3DFont* f = GetFont(font);
  if (!f) return;
  RECT screen = ScreenRect();
  f->DrawText(rect ? rect : &screen, colour, text, layout, 1, 0, nullptr);
}

void D3DFontManager::MeasureText(const char* text, int32_t font, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (D3DFont* f = GetFont(font)) f->GetTextExtent(text, width, height);
}

void D3DFontManager::DrawColouredText(const char* text, const RECT* rect, const RECT* layout, int32_t font) {
  D3DFont* f = GetFont(font);
  if (!f) return;
  ParseColourEscapes(text);
  RECT screen = ScreenRect();
  // GetFont succeeded, so s_manager is not null here. A refused text draws as an empty string.
  f->DrawText(rect ? rect : &screen, 0xFFFFFFFF, s_manager->m_text, layout, 1, 0, s_manager->m_colours);
}

void D3DFontManager::MeasureColouredText(const char* text, int32_t font, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  D3DFont* f = GetFont(font);
  if (!f) return;
  ParseColourEscapes(text);
  // Measures the stripped text, so escapes add no width.
  f->GetTextExtent(s_manager->m_text, width, height);
}

void D3DFontManager::BuildTextMesh(const char* text, D3DCOLOR colour, int32_t font, D3DTextMesh* mesh) {
  // Overwrites the pointers without freeing them; a mesh already in use must go through
  // FreeTextMesh first.
  if (mesh) *mesh = D3DTextMesh{};
  if (D3DFont* f = GetFont(font)) f->BuildTextMesh(text, colour, mesh);
}

D3DTexture* D3DFontManager::GetFontTexture(int32_t font) {
  D3DFont* f = GetFont(font);
  return f ? f->GetTexture() : nullptr;
}

// "A\FF00FF00 B" gives "AB" and returns 2, with colours 0xFFFFFFFF and 0xFF00FF00. Colour entries
// past the returned count keep older values.
int32_t D3DFontManager::ParseColourEscapes(const char* text) {
  D3DFontManager* m = Manager();
  if (!m) return 0;
  m->m_text[0] = 0;
  if (!text) return 0;
  // Output never grows beyond the input, so this one check bounds both buffers, the terminator and
  // the local number array.
  if (strlen(text) >= size_t(kFontTextCapacity)) {
    ReportError("Coloured text too long !");
    return 0;
  }
  D3DCOLOR colour = 0xFFFFFFFF;
  int32_t n = 0;
  for (const char* p = text; *p;) {
    if (*p != '\\') {
      m->m_text[n] = *p++;
      m->m_colours[n++] = colour;
      continue;
    }
    if (p[1] == '\\') {
      m->m_text[n] = '\\';
      m->m_colours[n++] = colour;
      p += 2;
      continue;
    }
    const char* space = p[1] ? strchr(p + 1, ' ') : nullptr;
    if (!space) break;  // an escape without its space ends the text
    char number[kFontTextCapacity];
    size_t length = size_t(space - (p + 1));
    memcpy(number, p + 1, length);
    number[length] = 0;
    unsigned int value = 0;
    // The value replaces the whole colour, alpha included: "FF0000" gives 0x00FF0000, with alpha
    // 0. A failed read keeps the previous colour, and the escape is still dropped.
    if (sscanf(number, "%X", &value) == 1)
      colour = value;
    else
      ReportError("Bad colour escape [%s] !", number);
    p = space + 1;
  }
  m->m_text[n] = 0;
  return n;
}

// The pointer is into the manager's buffer: the next parse changes its contents and Destroy ends
// its life.
const char* D3DFontManager::GetParsedText() { return s_manager ? s_manager->m_text : ""; }
const D3DCOLOR* D3DFontManager::GetParsedColours() { return s_manager ? s_manager->m_colours : nullptr; }

// Invalidating deletes the whole manager and restoring reads the list again, so no font pointer or
// parsed text survives that cycle.
void D3DFontManager::InstallServices() {
  g_D3DServices.fontsCreate = Create;
  g_D3DServices.fontsReleaseDeviceObjects = Destroy;
  g_D3DServices.fontsInvalidate = Destroy;
  g_D3DServices.fontsRestore = Create;
  g_D3DServices.fontsDrawText = ServiceDrawText;
}
