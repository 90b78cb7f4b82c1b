// Nine-piece frames built into sprites, and drawing of element layers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "ui/control_services.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/text_wrap.h"
#include "ui/window_manager.h"

namespace frame_drawing_cpp {

// Mode word of a piece: bits 0-1 hold the x anchor and bits 4-5 the y anchor. The stretch flags
// repeat that spacing of four bits, so one integer carries both directions.
enum : int32_t {
  PIECE_STRETCH_X = 0x04,
  PIECE_STRETCH_Y = 0x40,
  PIECE_SCREEN_SCALE = 0x80,
};
// Exact and Stretch map the whole source area onto the rectangle, Crop and Repeat draw one sprite
// whose source is sized to the rectangle, and Tile draws several sprites.
enum class Fill { Exact, Stretch, Crop, Repeat, Tile };

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN fails v == v and gives 0, and the
// clamp keeps the cast to int32_t in range for huge values.
int32_t FrameRoundAway(double v) {
  if (!(v == v)) return 0;
  v = std::max(-16777216.0, std::min(16777216.0, v));
  return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}
int32_t RectW(const RECT& r) { return r.right - r.left; }
int32_t RectH(const RECT& r) { return r.bottom - r.top; }

// Offset into a source area, where slack is the area's size minus the source size needed. Slack is
// negative when more source is needed than the area has; modes 1 and 3 then start before the area,
// while modes 0 and 2 start at its edge.
int32_t Anchor(int32_t mode, int32_t slack) {
  switch (mode & 3) {
    case 1:
      return slack / 2;
    case 2:
      // The masked value is at most 32767, so the result runs from 0 to slack - 1. The 64-bit
      // product cannot overflow for a large slack.
      return slack > 0 ? int32_t(int64_t(rand() & 0x7FFF) * slack / 32768) : 0;
    case 3:
      return slack;
    default:
      return 0;
  }
}

}  // namespace frame_drawing_cpp

using namespace frame_drawing_cpp;

// Adds one sprite for dst. In a direction without its stretch flag, the source size is worked back
// from the destination so that texels keep their scale: 100 pixels at scale 2 need 50 texels. With
// the flag the whole area is squeezed or widened to fit.
void BuildPieceSprite(std::vector<CInterfaceSprite>* list, const RECT& dst, const RECT& area, D3DTexture* texture,
                      int32_t mode, float scale, uint32_t colour) {
  RECT src = area;
  const int32_t dw = RectW(dst), dh = RectH(dst);
  if (dw <= 0 || dh <= 0) return;
  if (!(mode & PIECE_STRETCH_X)) {
    const double s = scale * ((mode & PIECE_SCREEN_SCALE) ? GetInterfaceScaleX() : 1.0f);
    // A scale of zero or below counts as 1, which keeps the division valid.
    const int32_t sw = FrameRoundAway(dw / (s > 0 ? s : 1.0));
    // An area 64 wide of which 50 are needed has a slack of 14, so anchor 3 starts 14 texels in
    // and anchor 1 starts 7 in.
    src.left = area.left + Anchor(mode, RectW(area) - sw);
    src.right = src.left + sw;
  }
  if (!(mode & PIECE_STRETCH_Y)) {
    const double s = scale * ((mode & PIECE_SCREEN_SCALE) ? GetInterfaceScaleY() : 1.0f);
    const int32_t sh = FrameRoundAway(dh / (s > 0 ? s : 1.0));
    // The shift brings the y anchor down to the two bits that Anchor reads.
    src.top = area.top + Anchor(mode >> 4, RectH(area) - sh);
    src.bottom = src.top + sh;
  }
  CInterfaceSprite sprite(dst);
  float coords[4];
  int32_t wrap = 0;
  SpriteTexCoords(texture, src, dw, dh, coords, &wrap);
  sprite.SetTexture(texture, coords, colour, 0, 1, 0, wrap, 0, 0, 0);
  list->push_back(sprite);
}

// Tiles along x (vertical = false) or y; whole tiles, then the last one cut.
void TilePiece(std::vector<CInterfaceSprite>* list, const RECT& dst, const RECT& area, D3DTexture* texture,
               int32_t mode, float scale, uint32_t colour, bool vertical) {
  const double s = scale * ((mode & PIECE_SCREEN_SCALE) ? (vertical ? GetInterfaceScaleY() : GetInterfaceScaleX()) : 1.0f);
  // Size of one tile on screen, along the tiling axis only. The other axis is left to
  // BuildPieceSprite and its mode flags.
  const int32_t tile = FrameRoundAway((vertical ? RectH(area) : RectW(area)) * s);
  const int32_t total = vertical ? RectH(dst) : RectW(dst);
  // A tile rounded down to nothing would never move the loop on.
  if (tile <= 0) return;
  // The anchor along the tiling axis is cleared so that each tile starts at the area's first
  // texel. Otherwise the shorter last tile would have slack and show a different part of the area.
  const int32_t tileMode = vertical ? (mode & ~0x30) : (mode & ~0x03);
  // A total of 100 with tiles of 32 gives tiles at 0, 32, 64 and 96, the last one 4 pixels long.
  for (int32_t at = 0; at < total; at += tile) {
    RECT d = dst;
    if (vertical) {
      d.top = dst.top + at;
      d.bottom = std::min(dst.bottom, d.top + tile);
    } else {
      d.left = dst.left + at;
      d.right = std::min(dst.right, d.left + tile);
    }
    BuildPieceSprite(list, d, area, texture, tileMode, scale, colour);
  }
}

void TilePieceHorizontally(std::vector<CInterfaceSprite>* list, const RECT& dst, const RECT& area,
                           D3DTexture* texture, int32_t mode, float scale, uint32_t colour) {
  TilePiece(list, dst, area, texture, mode, scale, colour, false);
}
void TilePieceVertically(std::vector<CInterfaceSprite>* list, const RECT& dst, const RECT& area,
                         D3DTexture* texture, int32_t mode, float scale, uint32_t colour) {
  TilePiece(list, dst, area, texture, mode, scale, colour, true);
}

namespace frame_drawing_cpp {

// With a piece of 100, an inner size of 100 is Exact, 60 is Crop and 150 is Tile, unless the style
// fixes the direction to Stretch. A piece size of 0 also counts as Exact, so there is no size to
// tile by.
Fill BaseFill(int32_t inner, int32_t piece, bool fixed) {
  if (inner == piece || piece == 0) return Fill::Exact;
  if (fixed) return Fill::Stretch;
  if (inner < piece) return Fill::Crop;
  return Fill::Tile;
}

// Tile becomes repeat when the piece's area spans its texture.
Fill PieceFill(Fill base, const RECT& area, const D3DTexture* tex, bool vertical) {
  // Without a texture there is no size to compare the area with, so Tile stays Tile.
  if (base != Fill::Tile || !tex) return base;
  if (vertical ? (area.top == 0 && area.bottom == tex->height) : (area.left == 0 && area.right == tex->width))
    return Fill::Repeat;
  return base;
}

// A piece in one rectangle with a fill per direction.
void PlacePiece(std::vector<CInterfaceSprite>* list, const RECT& dst, const RECT& area, D3DTexture* tex,
                Fill fx, Fill fy, int32_t anchors, int32_t screen, float scale, uint32_t colour) {
  // From here the fills become mode flags. Exact sets the stretch flag too, so its source is the
  // area as it stands and not a size worked back through the scale.
  int32_t mode = anchors | screen;
  if (fx == Fill::Exact || fx == Fill::Stretch) mode |= PIECE_STRETCH_X;
  if (fy == Fill::Exact || fy == Fill::Stretch) mode |= PIECE_STRETCH_Y;
  // TilePiece handles one axis, so tiling in both is done in rows of one tile's height, each tiled
  // along x. The y anchor is cleared for the same reason as in TilePiece, and the minimum of 1
  // keeps the loop moving.
  if (fx == Fill::Tile && fy == Fill::Tile) {
    const double s = scale * ((mode & PIECE_SCREEN_SCALE) ? GetInterfaceScaleY() : 1.0f);
    const int32_t tile = std::max(1, FrameRoundAway(RectH(area) * s));
    for (int32_t y = dst.top; y < dst.bottom; y += tile) {
      RECT row{dst.left, y, dst.right, std::min(dst.bottom, y + tile)};
      TilePiece(list, row, area, tex, mode & ~0x30, scale, colour, false);
    }
  } else if (fx == Fill::Tile) {
    TilePiece(list, dst, area, tex, mode, scale, colour, false);
  } else if (fy == Fill::Tile) {
    TilePiece(list, dst, area, tex, mode, scale, colour, true);
  } else {
    BuildPieceSprite(list, dst, area, tex, mode, scale, colour);
  }
}

}  // namespace frame_drawing_cpp

// Fills a layer in one of three ways: by starting an effect, by copying the frame of another layer
// in the same state, or by laying out nine pieces. The nine-piece way first decides which borders
// can join the centre, then draws the grown centre, then the pieces left over.
void BuildElementFrame(CInterfaceElement* e, CElementLayer* layer, CElementLayer* sameState) {
  const CFrameStyle* style = e->GetFrameStyle();
  if (!style) return;
  const int32_t s = layer->drawState;
  const CFrameVariant& v = style->Variant(s);
  // An effect frame is the effect alone, centred on piece 0; a window that
  // has already played its opening steps shows it in its steady state.
  if (!v.effectName.empty()) {
    const auto start = GetInterfaceControlServices().startFrameEffect;
    if (!start) return;
    const RECT p0 = style->GetPiece(s, 0), r = e->GetRect();
    CInterfaceElement* top = e;
    while (top->GetParent()) top = top->GetParent();
    // A state naming the same effect as variant 0 is treated like state 0 here.
    const bool asState0 = s == 0 || v.effectName == style->Variant(0).effectName;
    layer->effect = start(v.effectName.c_str(), r.left + RectW(p0) / 2, r.top + RectH(p0) / 2,
                          asState0 && top->AnimationStepsField() > 0 ? 1 : 0);
    return;
  }
  if (sameState) {
    // Copying also keeps the offsets a random anchor has picked, which a rebuild would draw anew.
    for (const CInterfaceSprite& sp : sameState->frameSprites) layer->frameSprites.push_back(CInterfaceSprite::CopyOf(sp, nullptr));
    return;
  }
  const RECT r = e->GetRect();
  const int32_t w3 = RectW(style->GetPiece(s, 3)), w4 = RectW(style->GetPiece(s, 4));
  const int32_t h1 = RectH(style->GetPiece(s, 1)), h2 = RectH(style->GetPiece(s, 2));
  // Borders come from pieces 1 to 4 of this state's variant. An element of 200 by 100 with borders
  // of 10 leaves 180 by 80 for the centre.
  const RECT inner{r.left + w3, r.top + h1, r.right - w4, r.bottom - h2};
  const uint32_t colour = style->HasVariant(s) || style->HasVariant(0) ? v.frameColour : 0xFFFFFFFF;
  // Without a centre piece, the wider of the top and bottom pieces decides how those edges fill
  // their length; the height below works likewise from the side pieces.
  int32_t pw = RectW(style->GetPiece(s, 0));
  if (!pw) pw = std::max(RectW(style->GetPiece(s, 1)), RectW(style->GetPiece(s, 2)));
  int32_t ph = RectH(style->GetPiece(s, 0));
  if (!ph) ph = std::max(RectH(style->GetPiece(s, 3)), RectH(style->GetPiece(s, 4)));
  const Fill bx = BaseFill(RectW(inner), pw, (style->flags & FRAME_STRETCH_X) != 0);
  const Fill by = BaseFill(RectH(inner), ph, (style->flags & FRAME_STRETCH_Y) != 0);
  // Style flag bits 4-5 become the x anchor and bits 6-7 the y anchor. Flags of 0x90 give x anchor
  // 1 and y anchor 2, so the mode bits are 0x21.
  const int32_t anchors = int32_t((style->flags >> 4) & 3) | int32_t(((style->flags >> 6) & 3) << 4);
  const int32_t centreScreen = (style->flags & FRAME_SCALE_CENTRE) ? PIECE_SCREEN_SCALE : 0;
  const int32_t edgeScreen = (style->flags & FRAME_SCALE_BORDERS) ? PIECE_SCREEN_SCALE : 0;
  auto& list = layer->frameSprites;
  // Draws one unmerged piece, or nothing when its rectangle or area is empty. Repeat is decided
  // per piece, because an edge's area may span its own texture when the centre's does not.
  auto piece = [&](int32_t i, const RECT& dst, Fill fx, Fill fy, int32_t screen) {
    if (RectW(dst) <= 0 || RectH(dst) <= 0) return;
    const RECT area = style->GetArea(s, i);
    if (RectW(area) <= 0 || RectH(area) <= 0) return;
    D3DTexture* tex = GetFramePieceTexture(style, s, i);
    PlacePiece(&list, dst, area, tex, PieceFill(fx, area, tex, false), PieceFill(fy, area, tex, true), anchors, screen,
               style->scale, colour);
  };
  // Side edges tile or stretch along their height. Crop turns into Stretch here, while the top and
  // bottom edges keep it.
  auto edgeFill = [](Fill f) { return f == Fill::Tile ? Fill::Tile : Fill::Stretch; };
  // Merging: edges (and corners between merged edges) whose areas touch the
  // centre's area in the same texture are drawn as part of the centre.
  const CFrameVariant& pv = style->Variant(s);
  auto textureOf = [&](int32_t i) { return size_t(i) < pv.textures.size() ? pv.textures[size_t(i)] : -1; };
  const RECT a[9] = {style->GetArea(s, 0), style->GetArea(s, 1), style->GetArea(s, 2), style->GetArea(s, 3),
                     style->GetArea(s, 4), style->GetArea(s, 5), style->GetArea(s, 6), style->GetArea(s, 7),
                     style->GetArea(s, 8)};
  D3DTexture* centreTex = GetFramePieceTexture(style, s, 0);
  const Fill cx = PieceFill(bx, a[0], centreTex, false), cy = PieceFill(by, a[0], centreTex, true);
  const bool hasCentre = textureOf(0) >= 0 && RectW(a[0]) > 0 && RectH(a[0]) > 0;
  // Joining needs a centre with a texture and an area; without one no border counts as sharing its
  // texture.
  auto sameTexture = [&](int32_t i) { return hasCentre && textureOf(i) == textureOf(0); };
  bool merged[9] = {};
  // A border of no width counts as merged, since it has nothing to draw. Crop may join on the left
  // but not on the right: with anchor 0, a centre cut from 100 to 60 plus a left border of 10
  // takes the first 70 texels, which hold that border but would never reach a right one. Top and
  // bottom follow the same rule.
  merged[3] = w3 == 0 || (sameTexture(3) && a[3].right == a[0].left &&
                          (cx == Fill::Exact || cx == Fill::Repeat || cx == Fill::Crop));
  merged[4] = w4 == 0 || (sameTexture(4) && a[4].left == a[0].right && (cx == Fill::Exact || cx == Fill::Repeat));
  const bool topTouches = sameTexture(1) && a[1].bottom == a[0].top &&
                          (cy == Fill::Exact || cy == Fill::Repeat || cy == Fill::Crop);
  const bool bottomTouches = sameTexture(2) && a[2].top == a[0].bottom && (cy == Fill::Exact || cy == Fill::Repeat);
  // An edge next to a merged side edge of some width needs the corner between
  // them to touch both, and takes it along.
  auto withCorners = [&](int32_t edge, bool touches, int32_t leftCorner, int32_t rightCorner, bool top) {
    if (!touches) return;
    const bool leftOk = !merged[3] || w3 == 0 ||
                        (sameTexture(leftCorner) && a[leftCorner].right == a[edge].left &&
                         (top ? a[leftCorner].bottom == a[3].top : a[leftCorner].top == a[3].bottom));
    const bool rightOk = !merged[4] || w4 == 0 ||
                         (sameTexture(rightCorner) && a[rightCorner].left == a[edge].right &&
                          (top ? a[rightCorner].bottom == a[4].top : a[rightCorner].top == a[4].bottom));
    if (!leftOk || !rightOk) return;
    merged[edge] = true;
    if (merged[3] && w3 > 0) merged[leftCorner] = true;
    if (merged[4] && w4 > 0) merged[rightCorner] = true;
  };
  // This relies on merged[3] and merged[4] being settled already. A border of no height passes as
  // touching; if a corner then refuses it, piece() drops the empty rectangle.
  withCorners(1, topTouches || h1 == 0, 5, 6, true);
  withCorners(2, bottomTouches || h2 == 0, 7, 8, false);
  // The centre grown over what merged: its rectangle and its source area.
  RECT centre = inner;
  RECT centreArea = a[0];
  // Rectangle and source area grow together, so the joined border keeps its place in both. Borders
  // of no size are passed over because their areas need not adjoin the centre.
  if (merged[3] && w3 > 0) centre.left = r.left, centreArea.left = a[3].left;
  if (merged[4] && w4 > 0) centre.right = r.right, centreArea.right = a[4].right;
  if (merged[1] && h1 > 0) centre.top = r.top, centreArea.top = a[1].top;
  if (merged[2] && h2 > 0) centre.bottom = r.bottom, centreArea.bottom = a[2].bottom;
  if (RectW(centre) > 0 && RectH(centre) > 0 && RectW(centreArea) > 0 && RectH(centreArea) > 0)
    PlacePiece(&list, centre, centreArea, centreTex, cx, cy, anchors, centreScreen, style->scale, colour);
  // Side edges run only between the top and bottom borders; the corners fill the rest.
  if (!merged[3]) piece(3, RECT{r.left, inner.top, inner.left, inner.bottom}, Fill::Exact, edgeFill(by), edgeScreen);
  if (!merged[4]) piece(4, RECT{inner.right, inner.top, r.right, inner.bottom}, Fill::Exact, edgeFill(by), edgeScreen);
  if (!merged[1])
    piece(1, RECT{inner.left, r.top, inner.right, inner.top}, bx == Fill::Repeat ? Fill::Tile : bx, Fill::Exact,
          edgeScreen);
  if (!merged[2])
    piece(2, RECT{inner.left, inner.bottom, inner.right, r.bottom}, bx == Fill::Repeat ? Fill::Tile : bx, Fill::Exact,
          edgeScreen);
  // A corner's size comes from the two borders beside it: corner 5 is w3 by h1, with its whole
  // area stretched to that.
  if (!merged[5]) piece(5, RECT{r.left, r.top, inner.left, inner.top}, Fill::Exact, Fill::Exact, edgeScreen);
  if (!merged[6]) piece(6, RECT{inner.right, r.top, r.right, inner.top}, Fill::Exact, Fill::Exact, edgeScreen);
  if (!merged[7]) piece(7, RECT{r.left, inner.bottom, inner.left, r.bottom}, Fill::Exact, Fill::Exact, edgeScreen);
  if (!merged[8]) piece(8, RECT{inner.right, inner.bottom, r.right, r.bottom}, Fill::Exact, Fill::Exact, edgeScreen);
}

namespace frame_drawing_cpp {
// The frame effect's emitter layers in the frame colour of the layer's state.
void DrawFrameEffect(CInterfaceElement* e, CElementLayer* layer, uint32_t clock, int32_t lowest, int32_t highest) {
  const InterfaceControlServices& services = GetInterfaceControlServices();
  if (services.stepFrameEffect) services.stepFrameEffect(layer->effect, clock);
  const CFrameStyle* style = e->GetFrameStyle();
  const uint32_t colour = style ? style->Variant(layer->drawState).frameColour : 0xFFFFFFFFu;
  if (services.drawFrameEffect) services.drawFrameEffect(layer->effect, lowest, highest, colour);
}
}  // namespace frame_drawing_cpp

// After the element's children: emitter layer 8 of the frame effect lies
// above them.
void DrawElementLayerTop(CInterfaceElement* e) {
  CElementLayer* layer = e->FrontLayer();
  if (layer && layer->effect) DrawFrameEffect(e, layer, GetInterfaceClock(), 8, 8);
}

// LAYER_DRAW_FRAME stops after the frame, LAYER_DRAW_TEXT leaves the frame out, and other values
// draw both. The order is effect, frame sprites, text, selection, caret.
void DrawElementLayer(CInterfaceElement* e, CElementLayer* layer, int32_t parts) {
  const uint32_t clock = GetInterfaceClock();
  // Each loop sends only quads: its runs of one texture go in one draw.
  if (parts != LAYER_DRAW_TEXT) {
    if (e->ScrollStateField()) e->StepTextScroll(layer, clock);
    if (layer->effect) DrawFrameEffect(e, layer, clock, 0, 7);
    CInterfaceQuadRun run;
    for (CInterfaceSprite& s : layer->frameSprites) s.Draw(clock);
  }
  if (parts == LAYER_DRAW_FRAME) return;
  if (e->GetTextView()) {
    // The view is brought up to date before the line range is read from it below.
    if (e->TextChangedField()) e->UpdateTextView(layer);
    const int32_t first = e->FirstLineField(), last = e->LastLineField();
    CInterfaceQuadRun run;
    // A negative first line means nothing is in view, and the range is also held to the lines the
    // layer has. When DrawInView returns 0 the whole function ends, selection and caret included.
    if (first >= 0)
      for (int32_t li = first; li <= last && li < int32_t(layer->viewLines.size()); ++li)
        for (int32_t i : layer->viewLines[size_t(li)])
          if (!layer->textSprites[size_t(i)].DrawInView(clock, e->ScrollOffsetField())) return;
  } else {
    CInterfaceQuadRun run;
    for (CInterfaceSprite& s : layer->textSprites) s.Draw(clock);
  }
  CInterfaceQuadRun run;
  for (CInterfaceSprite& s : layer->selectionSprites) s.Draw(clock);
  if (layer->hasCaret) layer->caretSprite.Draw(clock);
}

namespace frame_drawing_cpp {
// Adapts MeasureRichText to the wrapper's callback: its result is passed on, and the height it
// also reports is dropped.
int32_t WrapMeasure(const CWString& text, int32_t style, uint32_t layoutFlags) {
  int32_t h = 0;
  return MeasureRichText(text, int32_t(layoutFlags), GetInterfaceFont(style), 0, &h, nullptr);
}
// Advance of character 32, the space, or 0 when the style has no font.
int32_t WrapSpace(int32_t style) {
  CInterfaceFont* f = GetInterfaceFont(style);
  return f ? f->Advance(32) : 0;
}
}  // namespace frame_drawing_cpp

// Connects the elements and the text wrapper to this drawing code through function pointers. The
// drawing functions are given by position, so their order must match the fields of
// ElementLayerDrawing.
void InstallInterfaceDrawing() {
  SetElementLayerDrawing(
      ElementLayerDrawing{BuildElementFrame, BuildElementText, DrawElementLayer, DrawElementLayerTop, BuildCaretSprites});
  TextWrapMeasure m;
  m.measure = WrapMeasure;
  m.spaceWidth = WrapSpace;
  SetTextWrapMeasure(m);
}
