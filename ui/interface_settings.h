// The interface's global settings and the helpers every interface part uses:
// the screen size it works in, the resource library, the design area and its
// scale, interface pictures, the palette, and marked-up text helpers.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "platform/d3d9/d3d9types.h"

class D3DTexture;

// Stores the screen size; opens the resource pack "resources.pak" beside the
// program once when there is one (platform/resources).
void InitInterface(int32_t screenWidth, int32_t screenHeight);
// The resource pack's path, or null when there is none.
const char* GetResourcesModule();
int32_t GetInterfaceWidth();
int32_t GetInterfaceHeight();
RECT GetInterfaceRect();
RECT CentreRectInInterface(int32_t width, int32_t height);

// The design area for a screen, from "MaxInterfaceWidth" (1024),
// "ForceInterfaceAspectX" and "ForceInterfaceAspectY" (0) of the "Interface" key.
void InitInterfaceScale(int32_t screenWidth, int32_t screenHeight, int32_t* designWidth, int32_t* designHeight);

// A shared texture from the data folder; ".tga" names load as A8R8G8B8 with
// option 0. A missing file gives "Interface\XXDefault.bmp" (option 1) with
// useDefault, else null. The option is the texture's mipmap switch.
D3DTexture* LoadInterfaceTexture(const char* fileName, int32_t loadOption, int32_t useDefault);
void ReleaseTextureRef(D3DTexture** texture);
// 1 for A8R8G8B8, DXT3 and DXT5 textures.
int32_t HasAlphaFormat(const D3DTexture* texture);

// Palette of 16 colours, 0 until a scheme sets them.
constexpr int32_t kInterfacePaletteSize = 16;
uint32_t GetPaletteColour(int32_t index);
// The scheme's colour entry (frame style, variant, key) or 0 when absent.
typedef int32_t (*SchemeColourLookup)(int32_t style, int32_t variant, int32_t key, uint32_t* colour);
// Colour i from frame style 29, variant 0, key 256 × (i + 1), where present.
void LoadInterfacePalette(SchemeColourLookup lookup);

// "<0x" + colour in upper-case hexadecimal + ">" + text + "<*>".
CWString ColourizeText(const CWString& text, int32_t paletteIndex);
// Drops every tag; "<<>" stands for one '<'; an unclosed '<' ends the text.
void StripMarkup(CWString* text);
// The last colour tag ("<0x...>"; empty for "<*>"), 1 when there is one.
int32_t FindLastColourTag(const CWString& text, CWString* tag);
int32_t IsTextSpace(char16_t c);

// Size record: positive exact, negative minimum (its magnitude), 0 keep.
struct InterfaceSize {
  int32_t width, height;
};
enum : uint32_t { FIT_TOP = 1, FIT_BOTTOM = 2, FIT_LEFT = 4, FIT_RIGHT = 8 };
// Resizes and aligns the rectangle; 1 when it did not change.
int32_t FitRectToSize(RECT* rect, const InterfaceSize& size, uint32_t flags);

// The scale the scheme sets (design size / reference size × the file's factor)
// and the scaling of reference coordinates, rounded half away from zero.
void SetInterfaceScale(float horizontal, float vertical);
int32_t ScaleInterfaceX(int32_t x);
int32_t ScaleInterfaceY(int32_t y);
float GetInterfaceScaleX();
float GetInterfaceScaleY();
