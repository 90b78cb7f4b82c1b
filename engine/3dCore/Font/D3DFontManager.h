// The engine's fonts, read from "fontmng.cfg" in the interface folder: one
// D3DFont per numbered block. Font indices count from 0; an index that is
// negative or not below the font count selects font 0.
//
// Colour escapes: "\\" gives one backslash; "\" + hexadecimal digits + a
// space sets the colour of the characters after it (start 0xFFFFFFFF).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/Font/D3DFont.h"

constexpr int32_t kFontTextCapacity = 16384;

class D3DFontManager {
 public:
  // Deletes a previous manager, reads "fontmng.cfg" and creates the fonts.
  static void Create();
  static void Destroy();
  static bool Exists() { return s_manager != nullptr; }

  // A null rectangle means the whole screen.
  static void DrawText(const char* text, D3DCOLOR colour, const RECT* rect, const RECT* layout, int32_t font);
  static void MeasureText(const char* text, int32_t font, int32_t* width, int32_t* height);
  static void DrawColouredText(const char* text, const RECT* rect, const RECT* layout, int32_t font);
  static void MeasureColouredText(const char* text, int32_t font, int32_t* width, int32_t* height);
  static void BuildTextMesh(const char* text, D3DCOLOR colour, int32_t font, D3DTextMesh* mesh);
  static D3DTexture* GetFontTexture(int32_t font);

  // Parses a text with colour escapes into the manager's buffers; returns the
  // number of characters kept. A text of kFontTextCapacity characters or more
  // is refused (0).
  static int32_t ParseColourEscapes(const char* text);
  static const char* GetParsedText();
  static const D3DCOLOR* GetParsedColours();

  static int32_t GetFontCount();
  // The font an index selects, or null without fonts.
  static D3DFont* GetFont(int32_t font);

  // Installs the manager's entries in the device object's service table.
  static void InstallServices();

 private:
  static D3DFontManager* Manager();

  static D3DFontManager* s_manager;
  char m_text[kFontTextCapacity] = {};
  D3DCOLOR m_colours[kFontTextCapacity] = {};
  std::vector<D3DFont*> m_fonts;
};
