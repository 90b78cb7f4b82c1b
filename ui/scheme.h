// The interface scheme file: textures, sounds, fonts, frame styles, named
// text sections and per-dialog records in one little-endian binary file.
// Decoding checks every count, length and terminator against the data; the
// text form is what tools/scheme reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/cstring.h"
#include "ui/frame_style.h"

class CInterfaceFont;

struct SchemePiece {
  int16_t texture = -1, left = 0, top = 0, right = 0, bottom = 0;
};
struct SchemeVariant {
  int16_t number = 0;
  std::vector<uint32_t> properties;  // font, sound, then {key << 16 | count, values...}, -1
  SchemePiece pieces[9];
  uint32_t frameColour = 0xFFFFFFFF;
  std::string effect;
};
struct SchemeStyle {
  uint16_t number = 0;
  uint32_t flags = 0;
  float scale = 1.0f;
  float animationSeconds = 0.0f;
  std::vector<SchemeVariant> variants;
};
struct SchemeFont {
  std::string face;
  int16_t height = 0, weight = 400;
  uint8_t italic = 0;
  int8_t shadowX = 0, shadowY = 0;
  uint32_t faceColour = 0xFFFFFFFF, shadowColour = 0xFF000000;
};
struct SchemeSection {
  std::string name;
  std::vector<std::string> lines;
};
struct SchemeOverride {
  int32_t control = 0, style = -1, x = 0, y = 0;
};
struct SchemeDialog {
  int32_t id = 0, style = -1, frameOn = 0, frameOff = 0, shadeOn = 0, shadeOff = 0;
  std::vector<SchemeOverride> overrides;
};
struct SchemeDesc {
  int16_t referenceWidth = 640, referenceHeight = 480;
  float scaleX = 1.0f, scaleY = 1.0f;
  uint32_t defaultFlags = 0;
  std::vector<std::string> textures, sounds;
  std::vector<SchemeFont> fonts;
  std::vector<SchemeStyle> styles;
  std::vector<SchemeSection> sections;
  std::vector<SchemeDialog> dialogs;
};

// Binary form. Decode fails (with a reason) on any count, length or value
// that does not fit the data.
void EncodeInterfaceScheme(const SchemeDesc& desc, std::vector<uint8_t>* out);
bool DecodeInterfaceScheme(const uint8_t* data, size_t size, SchemeDesc* desc, std::string* error);
void EncodeFontRecord(const SchemeFont& font, std::vector<uint8_t>* out);
// Text form, one item a line ('#' starts a comment).
bool ParseSchemeText(const std::string& text, SchemeDesc* desc, std::string* error);
std::string SchemeToText(const SchemeDesc& desc);

// The loaded scheme.
int32_t SetInterfaceScheme(const char* fileName);
int32_t LoadInterfaceScheme(const char* fileName);
// Loads a scheme already in memory (the file loader's second half).
int32_t LoadInterfaceSchemeData(const uint8_t* data, size_t size);
void UnloadInterfaceScheme();
const char* GetInterfaceSchemeName();
int32_t GetSchemeWrapMode();

CInterfaceFont* GetInterfaceFont(int32_t number);
int32_t GetInterfaceFontCount();
int32_t GetFrameStyleCount();
int32_t GetSchemeTextureCount();
const std::string& GetSchemeSoundName(int32_t index);
int32_t GetStyleSound(const CFrameStyle* style, int32_t drawState);

int32_t GetSchemeSection(const char* name, std::vector<CString>* lines);
int32_t GetSchemeSectionFirstLine(const char* name, CString* line);
int32_t GetDialogFrameStyle(int32_t templateId);
int32_t GetDialogFrameOn(int32_t templateId);
int32_t GetDialogFrameOff(int32_t templateId);
int32_t GetDialogShadeOn(int32_t templateId);
int32_t GetDialogShadeOff(int32_t templateId);
int32_t GetControlOverride(int32_t templateId, int32_t controlId, int32_t* style, int32_t* x, int32_t* y);
void AddControlOverride(int32_t templateId, int32_t controlId, int32_t style);
void AddDialogRecord(int32_t templateId, int32_t style);

// The scheme file the front end loads.
constexpr const char* kInterfaceSchemeFile = "Interface\\InterfaceMainMenu.dat";
