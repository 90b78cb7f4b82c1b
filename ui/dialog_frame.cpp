/*
 * Surrounds a window with ordinary child pictures: a background, nine frame pieces cut from one
 * scheme picture, and a shade over the whole screen. The scheme's lines are parsed into source
 * rectangles, a scale is derived from their design size, and the pieces are laid out around the
 * window's rectangle. The background control is the anchor the other decorations are ordered
 * after; without it they start at the bottom of the child list. Background names pass through a
 * link table that is filled on the first lookup and kept until it is reset.
 */
#include "ui/dialog_frame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/Misc/file_manager.h"
#include "ui/control.h"
#include "ui/interface_settings.h"
#include "ui/scheme.h"

namespace dialog_frame_cpp {

// The shade keeps covering the screen when its window moves.
class CScreenShade : public CTextureControl {
 public:
  int32_t MoveBy(int32_t, int32_t) override { return 0; }
};

// Rounds halves away from zero, so both directions behave alike: 2.5 gives 3 and -2.5 gives -3.
int32_t FrameRound(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

std::string Lower(const char* s) {
  std::string o;
  // The cast is needed because tolower is undefined for negative values, which a plain char above
  // 127 can have.
  for (; *s; ++s) o.push_back(char(std::tolower(static_cast<unsigned char>(*s))));
  return o;
}

struct Link {
  CString file;
  int32_t width, height;
};
bool g_linksRead = false;
// Keyed by the lower-case name, so lookups ignore case; when two lines share a name, the later one
// wins.
std::map<std::string, Link> g_links;

int32_t W(const RECT& r) { return r.right - r.left; }
int32_t H(const RECT& r) { return r.bottom - r.top; }

struct FrameScale {
  double x, y;  // screen pixels per source pixel
  // Rounds each edge instead of the size, so rectangles that share a source edge still share it on
  // screen. At scale 0.64 the edges 10 and 60 become 6 and 38, a width of 32.
  RECT Screen(const RECT& q) const {
    return RECT{FrameRound(q.left * x), FrameRound(q.top * y), FrameRound(q.right * x), FrameRound(q.bottom * y)};
  }
  // Turns a screen length back into source pixels. Scale 0 stands for a missing design size and
  // must not be divided by.
  int32_t CropX(int32_t n) const { return x ? FrameRound(n / x) : 0; }
  int32_t CropY(int32_t n) const { return y ? FrameRound(n / y) : 0; }
};

// With a reference width of 800, an interface scale of 1.28 and scaleX 1600, the factor is 1024 /
// 1600 = 0.64.
FrameScale ScaleOf(const DialogFrameSection& s) {
  const double fx = double(GetInterfaceReferenceWidth()) * GetInterfaceScaleX();
  const double fy = double(GetInterfaceReferenceHeight()) * GetInterfaceScaleY();
  return FrameScale{s.scaleX ? fx / s.scaleX : 0.0, s.scaleY ? fy / s.scaleY : 0.0};
}

// Sides facing the centre within one pixel of it are moved onto it.
void Snap(RECT* r, int32_t side, int32_t target) {
  int32_t* v = side == 0 ? &r->left : side == 1 ? &r->top : side == 2 ? &r->right : &r->bottom;
  const int32_t d = target - *v;
  // Closes one-pixel gaps or overlaps left by rounding. Both sides move, so the size stays: a
  // piece whose bottom is 101 with target 100 shifts up by one, while one at 102 is left alone.
  if (d == 0 || d < -1 || d > 1) return;
  if (side == 0 || side == 2) r->left += d, r->right += d;
  else r->top += d, r->bottom += d;
}

// A picture that is unnamed or does not load still leaves a piece, only without a texture. The
// returned pointer is borrowed and lasts as long as the window holds the child.
CTextureControl* AddPiece(CInterfaceWindow* w, CTextureControl* piece, int32_t id, const RECT& rect,
                          const char* picture, const RECT& source) {
  if (!piece->Create(0, rect, nullptr, w, id, PLACE_POPUP)) {
    piece->Release();
    return nullptr;
  }
  D3DTexture* t = picture && *picture ? LoadInterfaceTexture(picture, 1, 1) : nullptr;
  if (t) piece->SetPicture(t, 1, float(source.left), float(source.top), float(source.right), float(source.bottom));
  piece->Release();  // the window holds it
  return piece;
}

}  // namespace dialog_frame_cpp

using namespace dialog_frame_cpp;

DialogFrameSection ParseDialogFrameSection(const std::vector<CString>& lines) {
  DialogFrameSection s;
  for (const CString& l : lines) {
    const char* line = l.c_str();
    char key[64] = {}, value[260] = {};
    if (std::sscanf(line, "%63s", key) != 1) continue;
    // The key ends at white space, so the equals sign needs a blank before it: "scalex=800" is
    // read as one unknown key and ignored.
    const std::string k = Lower(key);
    if (k == "scalex" || k == "scaley") {
      int32_t v = 0;
      if (std::sscanf(line, "%63s = %d", key, &v) != 2) return s;
      (k == "scalex" ? s.scaleX : s.scaleY) = v;
    } else if (k == "background") {
      if (std::sscanf(line, "%63s = %259s", key, value) != 2) return s;
      s.shadePicture = value;
    } else if (k == "messagebox") {
      if (std::sscanf(line, "%63s = %259s", key, value) != 2) return s;
      const char* dot = std::strchr(line, '.');
      if (!dot || !std::strchr(value, '.')) return s;
      std::string name(value);
      s.framePicture = name.c_str();
      // The rectangles begin at the first space after the line's first dot, which means behind the
      // file name's extension.
      const char* p = std::strchr(dot, ' ');
      int32_t n = 0;
      while (p && n < 11) {
        while (*p == ' ' || *p == '\t') ++p;
        int l0, t0, r0, b0, used = 0;
        // %n is stored only after all four numbers were read; it tells how far to advance to the
        // next group.
        if (std::sscanf(p, "%d,%d,%d,%d%n", &l0, &t0, &r0, &b0, &used) != 4) break;
        s.source[n++] = RECT{l0, t0, r0, b0};
        p += used;
      }
      s.rectangles = n;
      if (n < 11) return s;
    }
  }
  // Reached only when no line was malformed, so an early return leaves valid at 0 even if all
  // rectangles were read.
  s.valid = s.rectangles >= 11 && s.scaleX && s.scaleY;
  return s;
}

DialogFrameSection GetDialogFrameSection() {
  std::vector<CString> lines;
  GetSchemeSection("messageBox", &lines);
  return ParseDialogFrameSection(lines);
}

void PlaceChildAfter(CInterfaceWindow* window, CInterfaceElement* child, CInterfaceElement* anchor) {
  window->InsertChildAtBottom(child);
  // The child itself was just put at the bottom, index 0, so the search for the anchor starts at
  // 1.
  for (int32_t i = 1; i < window->GetChildCount(); ++i)
    if (window->GetChild(i) == anchor) {
      window->MoveChild(child, window->GetChild(i + 1));
      return;
    }
}

void BuildDialogFrame(CInterfaceWindow* window, int32_t shade) {
  if (!window) return;
  const DialogFrameSection s = GetDialogFrameSection();
  const FrameScale f = ScaleOf(s);
  RECT S[11];
  for (int i = 0; i < 11; ++i) S[i] = f.Screen(s.source[i]);
  const RECT* Q = s.source;
  // The scheme's offset moves the window first, because every piece below is placed from the moved
  // rectangle.
  window->MoveBy(S[10].left, S[10].top);
  const RECT R = window->GetRect();
  const RECT in = S[9];
  // The frame's outer edge lies one corner size outside the window, and the centre starts one
  // inset further in. With the window's left at 200, a corner 40 wide and an inset of 12, the
  // centre starts at 172 and the outer edge is 160.
  const RECT C{R.left - W(S[1]) + in.left, R.top - H(S[1]) + in.top, R.right + W(S[2]) - in.right,
               R.bottom + H(S[3]) - in.bottom};
  const char* pic = s.framePicture.c_str();
  CInterfaceElement* anchor = window->GetControl(kBackgroundId);

  // Each new piece becomes the next anchor, so the order is centre, edges, corners, with later
  // ones drawn above earlier ones. A piece that fails is skipped and the next one follows the last
  // that worked.
  auto place = [&](int32_t id, RECT r, const RECT& src) {
    CTextureControl* p = AddPiece(window, new CTextureControl, id, r, pic, src);
    if (!p) return;
    PlaceChildAfter(window, p, anchor);
    anchor = p;
  };
  // Centre, cut to what the window needs.
  place(kFramePieceFirstId, C,
        RECT{Q[0].left, Q[0].top, std::min(Q[0].left + f.CropX(W(C)), Q[0].right),
             std::min(Q[0].top + f.CropY(H(C)), Q[0].bottom)});
  const int32_t outL = C.left - in.left, outT = C.top - in.top, outR = C.right + in.right,
                outB = C.bottom + in.bottom;
  // Edges are cropped along their length only and keep their full thickness. A top edge 320 wide
  // at scale 0.64 needs 500 source pixels; a source of 400 limits it to 400.
  RECT top{C.left, outT, C.right, outT + H(S[5])};
  Snap(&top, 3, C.top);
  place(kFramePieceFirstId + 1, top, RECT{Q[5].left, Q[5].top, std::min(Q[5].left + f.CropX(W(top)), Q[5].right), Q[5].bottom});
  RECT bottom{C.left, outB - H(S[6]), C.right, outB};
  Snap(&bottom, 1, C.bottom);
  place(kFramePieceFirstId + 2, bottom,
        RECT{Q[6].left, Q[6].top, std::min(Q[6].left + f.CropX(W(bottom)), Q[6].right), Q[6].bottom});
  RECT left{outL, C.top, outL + W(S[7]), C.bottom};
  Snap(&left, 2, C.left);
  place(kFramePieceFirstId + 3, left, RECT{Q[7].left, Q[7].top, Q[7].right, std::min(Q[7].top + f.CropY(H(left)), Q[7].bottom)});
  RECT right{outR - W(S[8]), C.top, outR, C.bottom};
  Snap(&right, 0, C.right);
  place(kFramePieceFirstId + 4, right,
        RECT{Q[8].left, Q[8].top, Q[8].right, std::min(Q[8].top + f.CropY(H(right)), Q[8].bottom)});
  // Corners use their whole source rectangle and may snap on two sides, one for each edge that
  // faces the centre.
  RECT tl{outL, outT, outL + W(S[1]), outT + H(S[1])};
  Snap(&tl, 3, C.top), Snap(&tl, 2, C.left);
  place(kFramePieceFirstId + 5, tl, Q[1]);
  RECT tr{outR - W(S[2]), outT, outR, outT + H(S[2])};
  Snap(&tr, 3, C.top), Snap(&tr, 0, C.right);
  place(kFramePieceFirstId + 6, tr, Q[2]);
  RECT bl{outL, outB - H(S[3]), outL + W(S[3]), outB};
  Snap(&bl, 1, C.bottom), Snap(&bl, 2, C.left);
  place(kFramePieceFirstId + 7, bl, Q[3]);
  RECT br{outR - W(S[4]), outB - H(S[4]), outR, outB};
  Snap(&br, 1, C.bottom), Snap(&br, 0, C.right);
  place(kFramePieceFirstId + 8, br, Q[4]);
  window->ExtendHitRect(RECT{outL, outT, outR, outB});
  // The shade comes last but is inserted directly after the background, which puts it beneath the
  // frame pieces already there.
  if (shade) AddScreenShade(window);
}

void AddScreenShade(CInterfaceWindow* window) {
  if (!window) return;
  const DialogFrameSection s = GetDialogFrameSection();
  if (s.shadePicture.IsEmpty()) return;
  D3DTexture* t = LoadInterfaceTexture(s.shadePicture.c_str(), 1, 0);
  if (!t) return;
  const RECT screen{0, 0, GetInterfaceWidth(), GetInterfaceHeight()};
  auto* shade = new CScreenShade;
  if (!shade->Create(0, screen, nullptr, window, kScreenShadeId, PLACE_POPUP)) {
    // SetPicture has not been given the texture yet, so it must be released here.
    ReleaseTextureRef(&t);
    shade->Release();
    return;
  }
  shade->SetPicture(t, 1, 0, 0, float(screen.right), float(screen.bottom));
  PlaceChildAfter(window, shade, window->GetControl(kBackgroundId));
  shade->Release();
  window->ExtendHitRect(screen);
}

void InsertAboveFrame(CInterfaceWindow* window, CInterfaceControl* control) {
  if (!window || !control) return;
  if (window->GetControl(kBackgroundId) == nullptr) window->InsertChildAtBottom(control);
  CInterfaceElement* anchor = window->GetControl(kBackgroundId);
  // The last frame piece is the topmost one, so following it clears the whole frame; an
  // undecorated window falls back to the background.
  if (CInterfaceElement* last = window->GetControl(kFramePieceLastId)) anchor = last;
  PlaceChildAfter(window, control, anchor);
}

int32_t InterfaceFindBkgLink(CString* name, int32_t* width, int32_t* height) {
  if (!g_linksRead) {
    // Set before reading, so a scheme without links is not searched again on each lookup.
    g_linksRead = true;
    std::vector<CString> lines;
    GetSchemeSection("BkgLinks", &lines);
    for (const CString& l : lines) {
      char n[260], file[260];
      int w, h;
      if (std::sscanf(l.c_str(), "%259s %259s %d %d", n, file, &w, &h) != 4) continue;
      g_links[Lower(n)] = Link{CString(file), w, h};
    }
  }
  *width = *height = -1;
  // When there is no link, the name stays as it was and both sizes are -1.
  auto it = g_links.find(Lower(name->c_str()));
  if (it == g_links.end()) return 0;
  *name = it->second.file;
  *width = it->second.width;
  *height = it->second.height;
  return 1;
}

void ResetBkgLinks() {
  g_linksRead = false;
  // The old entries must go too, or names absent from the new section would still resolve.
  g_links.clear();
}

int32_t CInterfaceWindow::SetBackground(const char* name) {
  CString file(name ? name : "");
  int32_t width = -1, height = -1;
  InterfaceFindBkgLink(&file, &width, &height);
  CString path = file;
  // A bare name such as "menu" becomes "Interface\menu.bmp"; one with a backslash or a dot is
  // taken as a path.
  if (!std::strchr(file.c_str(), '\\') && !std::strchr(file.c_str(), '.')) path.Format("Interface\\%s.bmp", file.c_str());
  // Checked before the old background is removed, so an empty name or a missing file leaves the
  // window unchanged.
  if (file.IsEmpty() || !CFileManager::FindEntry(path.c_str(), nullptr)) return 0;
  RemoveBackground();
  auto* picture = new CTextureControl;
  const RECT screen{0, 0, GetInterfaceWidth(), GetInterfaceHeight()};
  D3DTexture* t = LoadInterfaceTexture(path.c_str(), 1, 0);
  if (!picture->CreatePicture(t, 1, width, height, WS_POPUP_STYLE | WS_VISIBLE_STYLE | WS_TABSTOP_STYLE, screen,
                              this, kBackgroundId)) {
    if (t) ReleaseTextureRef(&t);
    picture->Release();
    return 0;
  }
  InsertChildAtBottom(picture);
  picture->Release();
  return 1;
}
