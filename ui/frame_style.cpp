/*
 * Answers lookups on frame styles: the variant for a draw state, then its rectangles, entries,
 * text style or texture. The piece, area, entry and texture lookups go through Variant, so they
 * share one fallback order. Style and texture tables are kept as bare pointers with a count, so
 * the arrays must outlive their use here; lookups outside them give null.
 */
#include "ui/frame_style.h"

namespace frame_style_cpp {
CFrameStyle* const* g_styles = nullptr;
int32_t g_count = 0;
// Returned by reference when a style has no usable variant, so callers need no null test.
const CFrameVariant g_empty;
D3DTexture* const* g_textures = nullptr;
int32_t g_textureCount = 0;
}  // namespace frame_style_cpp

// State 13 tries variants 13, 9, 8, 1 and then 0. State 4 has neither fallback bit and goes
// straight to 0.
const CFrameVariant& CFrameStyle::Variant(int32_t state) const {
  auto it = variants.find(state);
  // Without a variant of its own, a state keeps what matters most of it:
  // the check mark, then the disabled look.
  for (const int32_t fallback : {state & (kCheckedState | kDisabledState), state & kCheckedState, state & kDisabledState})
    if (it == variants.end() && fallback) it = variants.find(fallback);
  if (it == variants.end()) it = variants.find(0);
  return it == variants.end() ? frame_style_cpp::g_empty : it->second;
}

RECT CFrameStyle::GetPiece(int32_t variant, int32_t index) const {
  const CFrameVariant& v = Variant(variant);
  if (index < 0 || size_t(index) >= v.pieces.size()) return RECT{0, 0, 0, 0};
  return v.pieces[size_t(index)];
}

RECT CFrameStyle::GetArea(int32_t variant, int32_t index) const {
  const CFrameVariant& v = Variant(variant);
  if (index < 0 || size_t(index) >= v.areas.size()) return RECT{0, 0, 0, 0};
  return v.areas[size_t(index)];
}

// An empty entry counts as missing, and *count is then left untouched. The pointer leads into the
// variant's own vector, so changing that entry can invalidate it.
const int32_t* CFrameStyle::FindEntry(int32_t variant, int32_t key, int32_t* count) const {
  const CFrameVariant& v = Variant(variant);
  auto it = v.entries.find(key);
  if (it == v.entries.end() || it->second.empty()) return nullptr;
  if (count) *count = int32_t(it->second.size());
  return it->second.data();
}

// The four border sizes come from variant 0 whatever the element's state, unlike
// BuildElementFrame, which measures the state's own pieces.
int32_t CFrameStyle::BorderLeft() const {
  RECT r = GetPiece(0, 3);
  return r.right - r.left;
}
int32_t CFrameStyle::BorderRight() const {
  RECT r = GetPiece(0, 4);
  return r.right - r.left;
}
int32_t CFrameStyle::BorderTop() const {
  RECT r = GetPiece(0, 1);
  return r.bottom - r.top;
}
int32_t CFrameStyle::BorderBottom() const {
  RECT r = GetPiece(0, 2);
  return r.bottom - r.top;
}

const CInterfaceFont* GetTextStyle(const CFrameStyle* style, int32_t drawState) {
  return style ? style->Variant(drawState).textStyle : nullptr;
}

void SetFrameStyleTable(CFrameStyle* const* styles, int32_t count) {
  frame_style_cpp::g_styles = styles;
  // A null table forces the count to 0, so the range check alone protects the lookup.
  frame_style_cpp::g_count = styles ? count : 0;
}

CFrameStyle* GetFrameStyle(int32_t index) {
  if (index < 0 || index >= frame_style_cpp::g_count) return nullptr;
  return frame_style_cpp::g_styles[index];
}

void SetFrameTextureList(D3DTexture* const* textures, int32_t count) {
  frame_style_cpp::g_textures = textures;
  frame_style_cpp::g_textureCount = textures ? count : 0;
}

D3DTexture* GetFramePieceTexture(const CFrameStyle* style, int32_t variant, int32_t piece) {
  if (!style) return nullptr;
  const CFrameVariant& v = style->Variant(variant);
  if (piece < 0 || size_t(piece) >= v.textures.size() || v.textures[size_t(piece)] < 0) return nullptr;
  // Only the low byte picks the texture: 0x102 gives entry 2.
  const int32_t i = v.textures[size_t(piece)] & 0xFF;
  return i < frame_style_cpp::g_textureCount ? frame_style_cpp::g_textures[i] : nullptr;
}

uint32_t GetFrameTextColour(const CFrameStyle* style, int32_t drawState) {
  if (!style) return 0xFFFFFFFF;
  const int32_t* c = style->FindEntry(drawState, 0, nullptr);
  return c ? uint32_t(*c) : 0xFFFFFFFF;
}
