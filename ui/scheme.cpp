/*
 * Loads an interface scheme into one shared record and answers lookups of its styles, fonts,
 * sounds, text sections and dialogs. SetInterfaceScheme drops the old scheme, reads the file's
 * bytes and has them decoded, then the description is turned into live objects scaled to the
 * screen. The scale and the fonts must be ready before the frame styles, because style pieces are
 * sized by the one and variants point to the other. Tearing down runs the other way, with windows
 * going first and fonts after styles. The lookups report missing items by a null, 0, -1 or empty
 * result.
 */
#include "ui/scheme.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/registry.h"
#include "ui/anim_button.h"
#include "ui/byte_reader.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/window.h"
#include "ui/window_manager.h"

namespace scheme_cpp {

// The defaults mean no style of its own and zeros elsewhere. overrides has to stay sorted, since
// GetControlOverride searches it by bisection.
struct Dialog {
  int32_t style = -1, frameOn = 0, frameOff = 0, shadeOn = 0, shadeOff = 0;
  std::vector<SchemeOverride> overrides;  // ascending control id
};

// The first four 32-bit integers of an effect file, in file order.
struct EffectSize {
  int32_t enabled, width, height, referenceWidth;
};

// owned keeps the styles alive, while table maps a style number to one of them and holds null for
// unused numbers. Variants in owned point into fonts, so the fonts must outlive the styles.
struct Scheme {
  std::string name;
  int32_t layoutWidth = 640, layoutHeight = 480;
  std::vector<D3DTexture*> textures;
  std::vector<std::string> sounds;
  std::vector<std::unique_ptr<CInterfaceFont>> fonts;
  std::vector<std::unique_ptr<CFrameStyle>> owned;
  std::vector<CFrameStyle*> table;
  std::map<std::string, std::vector<CString>> sections;  // lower-case names
  std::map<int32_t, Dialog> dialogs;
  int32_t wrapMode = 0;
};

Scheme& S() {
  static Scheme s;
  return s;
}

// Gives GetSchemeSoundName something lasting to refer to when the index is out of range.
const std::string g_noName;

// Rounded half away from zero; sizes out of all reason (a damaged scale) are
// held to +-2^24 so that no conversion or later sum overflows.
int32_t SchemeRoundAway(double v) {
  // Only NaN differs from itself; it becomes 0 because converting it to an integer is undefined.
  if (!(v == v)) return 0;
  v = std::max(-16777216.0, std::min(16777216.0, v));
  // The two branches mirror each other: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5) alone
  // would give -2.
  return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

std::string SchemeLower(const char* s) {
  std::string r(s ? s : "");
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// Names are cached in lower case for the length of one load. Returns false if the file is missing
// or holds fewer than four integers.
bool ReadEffectSize(const std::string& name, std::map<std::string, EffectSize>* cache, EffectSize* out) {
  const std::string key = SchemeLower(name.c_str());
  auto it = cache->find(key);
  if (it != cache->end()) return *out = it->second, true;
  if (!CFileManager::GetFileTime("%s", name.c_str())) return false;
  CFileStream s;
  if (!s.Open(name.c_str(), STREAM_READ, 512)) return false;
  int32_t v[4];
  for (int32_t& x : v)
    if (!s.ReadI32(&x)) return false;
  *out = EffectSize{v[0], v[1], v[2], v[3]};
  // Only enabled effects are cached; a disabled one is read from its file again at the next use.
  if (v[0]) (*cache)[key] = *out;
  return true;
}

// The property list: font, sound, then entries until a -1 word; a damaged
// entry count ends the list.
void ReadProperties(const std::vector<uint32_t>& p, CFrameVariant* v) {
  if (p.size() >= 1) v->fontNumber = int32_t(p[0]);
  if (p.size() >= 2) v->soundNumber = int32_t(p[1]);
  size_t i = 2;
  while (i < p.size() && p[i] != 0xFFFFFFFFu) {
    // The high half of the word is the key, the low half the number of values behind it:
    // 0x00050002 means key 5 with two values, and the next entry starts three words on.
    const int32_t key = int32_t(p[i] >> 16), n = int32_t(p[i] & 0xFFFF);
    if (size_t(n) > p.size() - i - 1) break;
    std::vector<int32_t> values;
    for (int32_t k = 0; k < n; ++k) values.push_back(int32_t(p[i + 1 + size_t(k)]));
    v->entries.emplace(key, std::move(values));
    i += size_t(n) + 1;
  }
}

// Returns a new style that the caller owns, or null if variant 0 is absent. fonts must be
// complete, as variants keep plain pointers to them.
CFrameStyle* BuildStyle(const SchemeStyle& src, uint32_t defaultFlags, float hScale, float vScale,
                        std::map<std::string, EffectSize>* effects, int32_t layoutW, int32_t layoutH,
                        const std::vector<std::unique_ptr<CInterfaceFont>>& fonts) {
  auto* style = new CFrameStyle;
  style->flags = src.flags | defaultFlags;
  style->scale = src.scale;
  // Seconds become steps of a thirtieth, so 2 seconds give 60. The negated test sends NaN as well
  // as negative values to -1, and the cap keeps the conversion within 32 bits.
  style->animationLength =
      !(src.animationSeconds >= 0) ? -1 : int32_t(std::min(30.0 * double(src.animationSeconds), 2147483647.0));
  bool anyEffect = false;
  for (const SchemeVariant& sv : src.variants) {
    CFrameVariant v;
    ReadProperties(sv.properties, &v);
    // A number outside the font list leaves textStyle at its default.
    if (v.fontNumber >= 0 && size_t(v.fontNumber) < fonts.size()) v.textStyle = fonts[size_t(v.fontNumber)].get();
    v.pieces.resize(9);
    v.areas.resize(9);
    v.textures.resize(9);
    const bool scaled = (style->flags & (FRAME_SCALE_BORDERS | FRAME_SCALE_CENTRE)) || style->scale != 1.0f;
    // Found only if variant 0 came earlier in the list, as variants are built in file order.
    const CFrameVariant* v0 = style->HasVariant(0) ? &style->variants[0] : nullptr;
    for (int i = 0; i < 9; ++i) {
      const SchemePiece& p = sv.pieces[i];
      v.textures[size_t(i)] = p.texture;
      v.areas[size_t(i)] = RECT{p.left, p.top, p.right, p.bottom};
      // Piece 0 is the centre and 1 to 8 are the border, each group with its own flag for
      // following the screen scale.
      const bool screen = (style->flags & (i == 0 ? FRAME_SCALE_CENTRE : FRAME_SCALE_BORDERS)) != 0;
      const double sx = style->scale * (screen ? hScale : 1.0f), sy = style->scale * (screen ? vScale : 1.0f);
      const int32_t l = SchemeRoundAway(p.left * sx), t = SchemeRoundAway(p.top * sy);
      // Size is rounded apart from position, so equal pieces stay equal wherever they lie. From 1
      // to 2 at scale 1.5 the width is 2; rounding the edges to 2 and 3 would give 1.
      int32_t w = SchemeRoundAway((p.right - p.left) * sx), h = SchemeRoundAway((p.bottom - p.top) * sy);
      if (scaled && v0) {
        const RECT& a0 = v0->areas[size_t(i)];
        const RECT& r0 = v0->pieces[size_t(i)];
        // A piece with the same source width as in variant 0 takes that variant's final width,
        // including a change made by its effect, so switching variants does not alter the size.
        if (a0.right - a0.left == p.right - p.left) w = r0.right - r0.left;
        if (a0.bottom - a0.top == p.bottom - p.top) h = r0.bottom - r0.top;
      }
      v.pieces[size_t(i)] = RECT{l, t, l + w, t + h};
    }
    v.frameColour = sv.frameColour;
    EffectSize e{};
    if (!sv.effect.empty() && ReadEffectSize(sv.effect, effects, &e) && e.enabled) {
      v.effectName = sv.effect;
      anyEffect = true;
      // Sized by the effect file's own reference width.
      const double fx = double(layoutW) / std::max(1, e.referenceWidth);
      const double fy = double(layoutH) / std::max(1, e.referenceWidth * 3 / 4);
      const int32_t W = SchemeRoundAway(fx * e.width * hScale), H = SchemeRoundAway(fy * e.height * vScale);
      v.areas[0] = v.pieces[0] = RECT{0, 0, W, H};
      // Done only while the borders have no scaling yet; otherwise they keep the size computed
      // above.
      if (!(style->flags & FRAME_SCALE_BORDERS) && style->scale == 1.0f)
        for (int i = 1; i < 9; ++i) {
          const RECT& a = v.areas[size_t(i)];
          v.pieces[size_t(i)] = RECT{0, 0, SchemeRoundAway((a.right - a.left) * fx), SchemeRoundAway((a.bottom - a.top) * fy)};
        }
      // Pieces 3 and 4 are the sides and take the full effect height; 1 and 2 run across and take
      // its full width. Empty ones are left alone.
      for (int i : {3, 4})
        if (v.areas[size_t(i)].right > v.areas[size_t(i)].left) v.pieces[size_t(i)].bottom = v.pieces[size_t(i)].top + H;
      for (int i : {1, 2})
        if (v.areas[size_t(i)].bottom > v.areas[size_t(i)].top) v.pieces[size_t(i)].right = v.pieces[size_t(i)].left + W;
      // The flags belong to the style, so they also affect the variants built after this one.
      style->flags |= 0x203;
    }
    style->variants[sv.number] = std::move(v);
  }
  // The fixed sizes below are worked out from variant 0, so a style cannot do without it.
  if (!style->HasVariant(0)) {
    delete style;
    return nullptr;
  }
  const CFrameVariant& v0 = style->variants[0];
  auto width = [](const RECT& r) { return r.right - r.left; };
  auto height = [](const RECT& r) { return r.bottom - r.top; };
  // One variant with an effect is enough to make the borders count as zero for the whole style.
  const int32_t bw = anyEffect ? 0 : width(v0.pieces[3]) + width(v0.pieces[4]);
  const int32_t bh = anyEffect ? 0 : height(v0.pieces[1]) + height(v0.pieces[2]);
  const bool centreScaled = (style->flags & FRAME_SCALE_CENTRE) != 0;
  if (style->flags & FRAME_FIXED_WIDTH) {
    // A positive value is the full size, a value of zero or less the negated border allowance.
    // Borders of 4 and 6 around a scaled centre of 100 give 110 if fixed, else -10. A centre not
    // scaled with the screen is scaled here from its source area.
    style->fixedWidth = bw + (centreScaled ? width(v0.pieces[0])
                                           : SchemeRoundAway(double(width(v0.areas[0])) * style->scale * hScale));
    style->flags |= FRAME_STRETCH_X;
  } else {
    style->fixedWidth = -bw;
  }
  if (style->flags & FRAME_FIXED_HEIGHT) {
    style->fixedHeight = bh + (centreScaled ? height(v0.pieces[0])
                                            : SchemeRoundAway(double(height(v0.areas[0])) * style->scale * vScale));
    style->flags |= FRAME_STRETCH_Y;
  } else {
    style->fixedHeight = -bh;
  }
  return style;
}

// Handed to LoadInterfacePalette to fetch colours from style entries. Returns 0 and leaves *colour
// alone if the style or entry is missing.
int32_t PaletteLookup(int32_t style, int32_t variant, int32_t key, uint32_t* colour) {
  const CFrameStyle* s = GetFrameStyle(style);
  if (!s) return 0;
  const int32_t* v = s->FindEntry(variant, key, nullptr);
  if (!v) return 0;
  *colour = uint32_t(*v);
  return 1;
}

}  // namespace scheme_cpp

using namespace scheme_cpp;

void UnloadInterfaceScheme() {
  Scheme& s = S();
  // Windows go first, while the styles, fonts and textures of the scheme still exist.
  RemoveAllInterfaceWindows();
  ClearAnimButtonCache();
  s.name.clear();
  // The global lists are detached before the styles and textures behind them are freed.
  SetFrameStyleTable(nullptr, 0);
  SetFrameTextureList(nullptr, 0);
  s.table.clear();
  s.owned.clear();
  s.sounds.clear();
  if (D3DInterface::Exists())
    for (D3DTexture*& t : s.textures) ReleaseTextureRef(&t);
  s.textures.clear();
  s.fonts.clear();
  s.sections.clear();
  s.dialogs.clear();
}

// Appends to the shared scheme, so it must be empty, as after UnloadInterfaceScheme. A failure may
// leave part of the scheme loaded; the next unload clears it.
int32_t LoadInterfaceSchemeData(const uint8_t* data, size_t size) {
  Scheme& s = S();
  SchemeDesc d;
  std::string error;
  if (!DecodeInterfaceScheme(data, size, &d, &error)) {
    LogWarning("interface scheme: %s", error.c_str());
    return 0;
  }
  // Scale factors that are not finite, or not in (0, 64], are damage.
  for (float f : {d.scaleX, d.scaleY})
    if (!(f > 0.0f && f <= 64.0f)) {
      LogWarning("interface scheme: scale factor %g out of range", double(f));
      return 0;
    }
  s.layoutWidth = SchemeRoundAway(double(d.referenceWidth) * d.scaleX);
  s.layoutHeight = SchemeRoundAway(double(d.referenceHeight) * d.scaleY);
  SetInterfaceReferenceSize(s.layoutWidth, s.layoutHeight);
  int32_t dw = 0, dh = 0;
  InitInterfaceScale(GetInterfaceWidth(), GetInterfaceHeight(), &dw, &dh);
  // Screen scale times the file's own factor: 1280 over a reference of 640 with factor 1 gives 2.
  // A reference size of zero or less falls back to 1.
  const float hs = d.referenceWidth > 0 ? float(dw) / float(d.referenceWidth) * d.scaleX : 1.0f;
  const float vs = d.referenceHeight > 0 ? float(dh) / float(d.referenceHeight) * d.scaleY : 1.0f;
  SetInterfaceScale(hs, vs);
  for (const std::string& t : d.textures)
    s.textures.push_back(D3DInterface::Exists() ? LoadInterfaceTexture(t.c_str(), 1, 1) : nullptr);
  s.sounds = d.sounds;
  for (const SchemeFont& f : d.fonts) {
    std::vector<uint8_t> rec;
    // The font class loads itself from a byte record, so the decoded description is packed into
    // one again.
    EncodeFontRecord(f, &rec);
    UiByteReader r(rec.data(), rec.size());
    auto font = std::make_unique<CInterfaceFont>();
    if (!font->Load(r, int32_t(f.face.size() > 254 ? 254 : f.face.size()))) {
      LogWarning("interface scheme: font \"%s\" cannot be made", f.face.c_str());
      // Fonts are numbered by position, so leaving one out would shift all later ones; the whole
      // load fails instead. A bad style below can be skipped because it carries its own number.
      return 0;
    }
    s.fonts.push_back(std::move(font));
  }
  std::map<std::string, EffectSize> effects;
  for (const SchemeStyle& st : d.styles) {
    CFrameStyle* style =
        BuildStyle(st, d.defaultFlags, hs, vs, &effects, s.layoutWidth, s.layoutHeight, s.fonts);
    if (!style) {
      LogWarning("interface scheme: frame style %u has no variant 0", unsigned(st.number));
      continue;
    }
    // Style numbers may have gaps, which stay null. If a number repeats, the later style takes the
    // slot and the earlier one merely stays in owned.
    if (s.table.size() <= st.number) s.table.resize(size_t(st.number) + 1, nullptr);
    s.owned.emplace_back(style);
    s.table[st.number] = style;
  }
  for (const SchemeSection& sec : d.sections) {
    std::vector<CString> lines;
    for (const std::string& l : sec.lines) lines.emplace_back(l.c_str());
    // Of sections whose names differ only in case, the last one is kept.
    s.sections[SchemeLower(sec.name.c_str())] = std::move(lines);
  }
  for (const SchemeDialog& g : d.dialogs) {
    Dialog r{g.style, g.frameOn, g.frameOff, g.shadeOn, g.shadeOff, g.overrides};
    // Looked up by bisection: keep them ordered whatever the file did.
    std::stable_sort(r.overrides.begin(), r.overrides.end(),
                     [](const SchemeOverride& a, const SchemeOverride& b) { return a.control < b.control; });
    s.dialogs[g.id] = std::move(r);
  }
  // Handed over at the end, when both vectors have reached their final size.
  SetFrameStyleTable(s.table.data(), int32_t(s.table.size()));
  SetFrameTextureList(s.textures.data(), int32_t(s.textures.size()));
  return 1;
}

int32_t LoadInterfaceScheme(const char* fileName) {
  CFileStream stream;
  if (!fileName || !stream.Open(fileName, STREAM_READ, 512)) {
    LogWarning("interface scheme \"%s\" cannot be opened", fileName ? fileName : "");
    return 0;
  }
  std::vector<uint8_t> bytes;
  uint8_t block[4096];
  for (;;) {
    uint32_t got = 0;
    stream.ReadCount(block, sizeof(block), &got);
    bytes.insert(bytes.end(), block, block + got);
    // A short block marks the end: 10000 bytes arrive as 4096, 4096 and 1808. A size that is an
    // exact multiple takes one more, empty read.
    if (got < sizeof(block)) break;
  }
  // A read error also yields a short block, so it has to be told apart from the end of the file
  // here.
  if (stream.m_State & STREAM_ERROR) return 0;
  return LoadInterfaceSchemeData(bytes.data(), bytes.size());
}

// Asking again for the loaded name does nothing and returns 1. A null name unloads the current
// scheme and returns 0.
int32_t SetInterfaceScheme(const char* fileName) {
  Scheme& s = S();
  if (fileName && !s.name.empty() && s.name == fileName) return 1;
  UnloadInterfaceScheme();
  CRegistryKeyPair key("Interface");
  s.wrapMode = int32_t(key.ReadDword("WrapMode", 0));
  if (!LoadInterfaceScheme(fileName)) return 0;
  // Stored only after success, so a failed load leaves the name empty and the same file can be
  // tried again.
  s.name = fileName;
  LoadInterfacePalette(PaletteLookup);
  return 1;
}

const char* GetInterfaceSchemeName() { return S().name.c_str(); }
int32_t GetSchemeWrapMode() { return S().wrapMode; }
int32_t GetInterfaceFontCount() { return int32_t(S().fonts.size()); }
int32_t GetFrameStyleCount() { return int32_t(S().table.size()); }
int32_t GetSchemeTextureCount() { return int32_t(S().textures.size()); }

const std::string& GetSchemeSoundName(int32_t index) {
  const Scheme& s = S();
  return index >= 0 && size_t(index) < s.sounds.size() ? s.sounds[size_t(index)] : g_noName;
}

// Returns -1 for a null style and for a sound number outside the loaded list, so a result of 0 or
// more is a valid index.
int32_t GetStyleSound(const CFrameStyle* style, int32_t drawState) {
  if (!style) return -1;
  const int32_t n = style->Variant(drawState).soundNumber;
  return n >= 0 && size_t(n) < S().sounds.size() ? n : -1;
}

// The numbered fonts are the text styles of frame style 50's variants. Numbers wrap around: with
// four variants 5 gives 1 and -1 gives 3. Returns null if that style is absent or empty.
CInterfaceFont* GetInterfaceFont(int32_t number) {
  const CFrameStyle* s = GetFrameStyle(50);
  if (!s || s->variants.empty()) return nullptr;
  const int32_t count = int32_t(s->variants.size());
  int32_t n = number % count;
  if (n < 0) n += count;
  return const_cast<CInterfaceFont*>(GetTextStyle(s, n));
}

// An existing but empty section still returns 1, whereas GetSchemeSectionFirstLine returns 0 for
// it.
int32_t GetSchemeSection(const char* name, std::vector<CString>* lines) {
  auto it = S().sections.find(SchemeLower(name));
  if (it == S().sections.end()) return 0;
  if (lines) *lines = it->second;
  return 1;
}

int32_t GetSchemeSectionFirstLine(const char* name, CString* line) {
  auto it = S().sections.find(SchemeLower(name));
  if (it == S().sections.end() || it->second.empty()) return 0;
  if (line) *line = it->second[0];
  return 1;
}

namespace scheme_cpp {
// The pointer leads into the map's own record, which stays in place until the scheme is unloaded.
const Dialog* FindDialog(int32_t id) {
  auto it = S().dialogs.find(id);
  return it == S().dialogs.end() ? nullptr : &it->second;
}
}  // namespace scheme_cpp

// Returns -1 for an unknown dialog, since 0 is a possible style number; the four lookups below
// return 0.
int32_t GetDialogFrameStyle(int32_t id) {
  const Dialog* d = FindDialog(id);
  return d ? d->style : -1;
}
int32_t GetDialogFrameOn(int32_t id) {
  const Dialog* d = FindDialog(id);
  return d ? d->frameOn : 0;
}
int32_t GetDialogFrameOff(int32_t id) {
  const Dialog* d = FindDialog(id);
  return d ? d->frameOff : 0;
}
int32_t GetDialogShadeOn(int32_t id) {
  const Dialog* d = FindDialog(id);
  return d ? d->shadeOn : 0;
}
int32_t GetDialogShadeOff(int32_t id) {
  const Dialog* d = FindDialog(id);
  return d ? d->shadeOff : 0;
}

// Takes the first entry for the control, so with duplicates the earliest in the list wins. Any
// output pointer may be null, and nothing is written when there is no match.
int32_t GetControlOverride(int32_t id, int32_t control, int32_t* style, int32_t* x, int32_t* y) {
  const Dialog* d = FindDialog(id);
  if (!d) return 0;
  auto it = std::lower_bound(d->overrides.begin(), d->overrides.end(), control,
                             [](const SchemeOverride& o, int32_t c) { return o.control < c; });
  if (it == d->overrides.end() || it->control != control) return 0;
  if (style) *style = it->style;
  if (x) *x = it->x;
  if (y) *y = it->y;
  return 1;
}

void AddControlOverride(int32_t id, int32_t control, int32_t style) {
  auto it = S().dialogs.find(id);
  if (it == S().dialogs.end()) return;
  auto& o = it->second.overrides;
  // Inserting at the lower bound keeps the order and puts the new entry ahead of older ones for
  // the same control, so it is the one found from then on.
  auto at = std::lower_bound(o.begin(), o.end(), control,
                             [](const SchemeOverride& a, int32_t c) { return a.control < c; });
  o.insert(at, SchemeOverride{control, style, 0, 0});
}

// Replaces an existing record along with its overrides, so it must come before AddControlOverride,
// which ignores unknown dialogs.
void AddDialogRecord(int32_t id, int32_t style) { S().dialogs[id] = Dialog{style, 0, 0, 0, 0, {}}; }
