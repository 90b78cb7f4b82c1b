/*
 * Keeps the screen size, palette and scale that the rest of the interface reads through small
 * getters, and turns them into rectangles, colours and scaled coordinates. InitInterface must run
 * before the size getters and CentreRectInInterface give useful numbers, because the size is 0 x 0
 * until then. LoadInterfacePalette fills the colours that ColourizeText writes into its tags, and
 * StripMarkup and FindLastColourTag read the same tag form back. The scale stays at 1 until
 * SetInterfaceScale is called, and it affects just the two scaling functions.
 */
#include "ui/interface_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/registry.h"
#include "engine/Misc/error.h"
#include "platform/resources/resource_pack.h"
#include "platform/system/file_system.h"

namespace interface_settings_cpp {

int32_t g_screenWidth = 0, g_screenHeight = 0;
bool g_resourcesChecked = false;
std::string g_resources;
uint32_t g_palette[kInterfacePaletteSize] = {};
float g_scaleX = 1.0f, g_scaleY = 1.0f;

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace interface_settings_cpp

using namespace interface_settings_cpp;

// The size is stored on every call, so it can follow a change of screen mode. The pack is looked
// for once: the flag is set before the search, so a missing or unreadable pack is not tried again.
void InitInterface(int32_t screenWidth, int32_t screenHeight) {
  g_screenWidth = screenWidth;
  g_screenHeight = screenHeight;
  if (g_resourcesChecked) return;
  g_resourcesChecked = true;
  // The optional resource pack beside the program serves every template
  // and string in place of the program's own pack.
  const std::string path = Resources_PathBesideProgram(kModuleResourcePack);
  sys::FileInfo info;
  // No pack, or a folder of that name, is a normal case and passes silently; a pack that is there
  // but fails to open is logged.
  if (!sys::GetFileInfo(path.c_str(), &info) || info.isFolder) return;
  std::string error;
  if (Resources_OpenModulePack(path.c_str(), &error)) g_resources = path;
  else LogWarning("%s", error.c_str());
}

const char* GetResourcesModule() { return g_resources.empty() ? nullptr : g_resources.c_str(); }
int32_t GetInterfaceWidth() { return g_screenWidth; }
int32_t GetInterfaceHeight() { return g_screenHeight; }
RECT GetInterfaceRect() { return RECT{0, 0, g_screenWidth, g_screenHeight}; }

// A rectangle larger than the screen hangs over on both sides: a width of 1224 on a 1024 screen
// gives left -100 and right 1124.
RECT CentreRectInInterface(int32_t width, int32_t height) {
  int32_t left = (g_screenWidth - width) / 2, top = (g_screenHeight - height) / 2;
  return RECT{left, top, left + width, top + height};
}

// Works in two steps: the screen is first cut to the forced aspect, then scaled down to the
// maximum width. With the defaults, 1920x1080 gives 1024x576; with a forced 4:3 it is first cut to
// 1440x1080 and then gives 1024x768.
void InitInterfaceScale(int32_t screenWidth, int32_t screenHeight, int32_t* designWidth, int32_t* designHeight) {
  CRegistryKeyPair key("Interface");
  const int32_t maxWidth = int32_t(key.ReadDword("MaxInterfaceWidth", 1024));
  const int32_t aspectX = int32_t(key.ReadDword("ForceInterfaceAspectX", 0));
  const int32_t aspectY = int32_t(key.ReadDword("ForceInterfaceAspectY", 0));
  int32_t a = screenWidth, b = screenHeight;
  if (aspectX > 0 && aspectY > 0) {
    const float r = float(aspectX) / float(aspectY);
    const int32_t h = RoundAway(double(float(a) / r));
    if (h != b) {
      // One side shrinks and neither grows, so the area stays within the screen. For 4:3 on
      // 1920x1080 the matching height is 1440, more than 1080, so the width drops to 1440 instead.
      if (h < b)
        b = h;
      else
        a = RoundAway(double(r * float(b)));
    }
  }
  // The cap works downwards: a narrower screen keeps its own size, and a maximum of 0 or less
  // turns the cap off.
  if (maxWidth > 0 && maxWidth < a && a > 0) {
    *designWidth = maxWidth;
    *designHeight = RoundAway(double(maxWidth) * b / a);
  } else {
    *designWidth = a;
    *designHeight = b;
  }
}

D3DTexture* LoadInterfaceTexture(const char* fileName, int32_t loadOption, int32_t useDefault) {
  if (!fileName) return nullptr;
  // The time stamp serves as the test for existence. The name is passed as an argument of "%s", so
  // a percent sign in it is not taken for a format.
  if (CFileManager::GetFileTime("%s", fileName)) {
    if (StrStrNoCase(fileName, ".tga")) return D3DInterface::LoadTexture(fileName, 0, 0, D3DFMT_A8R8G8B8, 0, 0, 0);
    return D3DInterface::LoadTexture(fileName, loadOption, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  }
  if (useDefault) return D3DInterface::LoadTexture("Interface\\XXDefault.bmp", 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  return nullptr;
}

// Gives back the caller's reference and clears the pointer, so a second call on the same variable
// does nothing.
void ReleaseTextureRef(D3DTexture** texture) {
  if (texture && *texture) {
    (*texture)->Release();
    *texture = nullptr;
  }
}

int32_t HasAlphaFormat(const D3DTexture* texture) {
  if (!texture) return 0;
  D3DFORMAT f = texture->GetFormat();
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
}

uint32_t GetPaletteColour(int32_t index) {
  return index >= 0 && index < kInterfacePaletteSize ? g_palette[index] : 0;
}

// A key the lookup does not find leaves the colour already in the palette, so colours of an
// earlier scheme survive. Index 0 asks for key 256 and index 15 for key 4096.
void LoadInterfacePalette(SchemeColourLookup lookup) {
  if (!lookup) return;
  for (int32_t i = 0; i < kInterfacePaletteSize; ++i) {
    uint32_t colour = 0;
    if (lookup(29, 0, 256 * (i + 1), &colour)) g_palette[i] = colour;
  }
}

// Colour 0xFF00FF00 and text "Hi" give "<0xFF00FF00>Hi<*>". An index outside the palette gives the
// tag "<0x0>".
CWString ColourizeText(const CWString& text, int32_t paletteIndex) {
  char tag[32];
  snprintf(tag, sizeof(tag), "<0x%X>", GetPaletteColour(paletteIndex));
  CWString out;
  for (const char* p = tag; *p; ++p) {
    char16_t c = char16_t(*p);
    out.Append(&c, 1);
  }
  out.Append(text.c_str(), text.GetLength());
  out.Append(u"<*>", 3);
  return out;
}

// "a<0xFF>b<<>c<*>" becomes "ab<c". The result is built in a separate string because s points into
// the text being read.
void StripMarkup(CWString* text) {
  if (!text) return;
  const char16_t* s = text->c_str();
  const int32_t n = text->GetLength();
  CWString out;
  int32_t i = 0;
  while (i < n) {
    int32_t open = i;
    while (open < n && s[open] != u'<') ++open;
    out.Append(s + i, open - i);
    if (open >= n) break;
    int32_t close = open + 1;
    while (close < n && s[close] != u'>') ++close;
    if (close >= n) break;  // an unclosed tag drops the rest
    if (close == open + 2 && s[open + 1] == u'<') out.Append(u"<", 1);
    i = close + 1;
  }
  *text = out;
}

// Searches from the end, so the first hit is the tag in force after the text. The tag output is
// left alone when nothing is found.
int32_t FindLastColourTag(const CWString& text, CWString* tag) {
  const char16_t* s = text.c_str();
  const int32_t n = text.GetLength();
  for (int32_t i = n - 1; i >= 0; --i) {
    if (s[i] != u'<' || (i > 0 && s[i - 1] == u'<')) continue;
    bool colour = i + 2 < n && s[i + 1] == u'0' && s[i + 2] == u'x';
    bool reset = i + 1 < n && s[i + 1] == u'*';
    if (!colour && !reset) continue;
    int32_t close = i + 1;
    while (close < n && s[close] != u'>') ++close;
    // A tag without its '>' is passed over and the search goes on to earlier ones.
    if (close >= n) continue;
    if (tag) {
      *tag = CWString();
      if (colour) tag->Append(s + i, close - i + 1);
    }
    return 1;
  }
  return 0;
}

int32_t IsTextSpace(char16_t c) { return c == 9 || c == 10 || c == 12 || c == 32; }

// Without a flag for an axis the rectangle keeps its centre: 0 to 100 resized to 40 becomes 30 to
// 70. FIT_RIGHT and FIT_BOTTOM win when both flags of an axis are set. A width of -150 widens the
// same rectangle to 150, while -50 leaves it at 100.
int32_t FitRectToSize(RECT* rect, const InterfaceSize& size, uint32_t flags) {
  const RECT before = *rect;
  int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (size.width > 0) w = size.width;
  else if (size.width < 0 && w < -size.width) w = -size.width;
  if (size.height > 0) h = size.height;
  else if (size.height < 0 && h < -size.height) h = -size.height;
  if (!(flags & (FIT_LEFT | FIT_RIGHT))) {
    rect->left = (rect->left + rect->right - w) / 2;
    rect->right = rect->left + w;
  } else if (flags & FIT_RIGHT) {
    rect->left = rect->right - w;
  } else {
    rect->right = rect->left + w;
  }
  if (!(flags & (FIT_TOP | FIT_BOTTOM))) {
    rect->top = (rect->top + rect->bottom - h) / 2;
    rect->bottom = rect->top + h;
  } else if (flags & FIT_BOTTOM) {
    rect->top = rect->bottom - h;
  } else {
    rect->bottom = rect->top + h;
  }
  return memcmp(&before, rect, sizeof(RECT)) == 0;
}

void SetInterfaceScale(float horizontal, float vertical) {
  g_scaleX = horizontal;
  g_scaleY = vertical;
}
int32_t ScaleInterfaceX(int32_t x) { return RoundAway(double(float(x) * g_scaleX)); }
int32_t ScaleInterfaceY(int32_t y) { return RoundAway(double(float(y) * g_scaleY)); }
float GetInterfaceScaleX() { return g_scaleX; }
float GetInterfaceScaleY() { return g_scaleY; }
