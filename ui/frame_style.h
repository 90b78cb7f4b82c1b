// Frame styles of the interface scheme as the elements use them: fixed size,
// animation length and, per draw state, a variant with piece and area
// rectangles, a text style and a keyed table of integer entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/window/win_types.h"
#include "engine/Misc/refobject.h"

class CInterfaceFont;

// An animated frame piece played on layer 0 of an element.
class CElementAnimation : public CRefCounted {
 public:
  // Advances one step; non-zero when the animation is done.
  virtual int32_t Step() = 0;
  virtual int32_t IsDone() const = 0;
  // Shape test of the point against the animation centred on (cx, cy).
  virtual int32_t HitShape(int32_t cx, int32_t cy, int32_t x, int32_t y) const = 0;
  virtual void MoveBy(int32_t, int32_t) {}
};

struct CFrameVariant {
  // Piece 0 centre, 1 top border, 2 bottom, 3 left, 4 right, 5..8 corners
  // top-left, top-right, bottom-left, bottom-right.
  std::vector<RECT> pieces;
  std::vector<RECT> areas;
  // Texture of each piece (negative: none).
  std::vector<int32_t> textures;
  const CInterfaceFont* textStyle = nullptr;
  int32_t fontNumber = -1, soundNumber = -1;
  std::map<int32_t, std::vector<int32_t>> entries;
  uint32_t frameColour = 0xFFFFFFFF;
  std::string effectName;
};

enum : uint32_t {
  FRAME_FIXED_WIDTH = 0x1,
  FRAME_FIXED_HEIGHT = 0x2,
  FRAME_STRETCH_X = 0x4,
  FRAME_STRETCH_Y = 0x8,
  FRAME_SCALE_BORDERS = 0x100,
  FRAME_SCALE_CENTRE = 0x200,
};

class CFrameStyle {
 public:
  uint32_t flags = 0;
  float scale = 1.0f;
  int32_t fixedWidth = 0, fixedHeight = 0;
  // Steps of the animated piece; negative plays until it reports done.
  int32_t animationLength = 0;
  std::map<int32_t, CFrameVariant> variants;
  // Makes the animated piece of a new layer, or null for none.
  CElementAnimation* (*createAnimation)(const CFrameStyle* style, int32_t drawState) = nullptr;

  int32_t HasVariant(int32_t state) const { return variants.count(state) != 0; }
  // The variant of a state; when the state has none, the one of its checked
  // (8) and disabled (1) bits, of the checked bit, of the disabled bit, else
  // variant 0 (an empty one when there is no variant 0 either).
  static constexpr int32_t kCheckedState = 8, kDisabledState = 1;
  const CFrameVariant& Variant(int32_t state) const;
  RECT GetPiece(int32_t variant, int32_t index) const;
  RECT GetArea(int32_t variant, int32_t index) const;
  // The entry `key` of the variant, or null; *count gets its length.
  const int32_t* FindEntry(int32_t variant, int32_t key, int32_t* count) const;
  int32_t BorderLeft() const;
  int32_t BorderRight() const;
  int32_t BorderTop() const;
  int32_t BorderBottom() const;
};

// Texture of a piece: the scheme's texture list entry, null without one.
class D3DTexture;
D3DTexture* GetFramePieceTexture(const CFrameStyle* style, int32_t variant, int32_t piece);
void SetFrameTextureList(D3DTexture* const* textures, int32_t count);
// Text colour (entry key 0) of a state's variant; 0xFFFFFFFF without one.
uint32_t GetFrameTextColour(const CFrameStyle* style, int32_t drawState);

const CInterfaceFont* GetTextStyle(const CFrameStyle* style, int32_t drawState);

// The scheme's frame-style table (not owned); GetFrameStyle is null outside it.
void SetFrameStyleTable(CFrameStyle* const* styles, int32_t count);
CFrameStyle* GetFrameStyle(int32_t index);
