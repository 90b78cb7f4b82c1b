/*
 * Draws buttons whose face is a rendered scene of icon items or a plain picture. PrepareDraw
 * renders a still face into a 64 x 64 texture and shares it through a cache keyed by the scene; it
 * has to run before Draw, which only shows the result. Live and animating faces are rendered while
 * drawing, into a texture of the button's own or straight into its rectangle. Setters that change
 * the scene set m_lastRendered to -1, which makes the next PrepareDraw look for a face again. The
 * cache and the buttons each hold their own texture references.
 */
#include "ui/anim_button.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/timer.h"
#include "ui/control_services.h"
#include "ui/interface_settings.h"
#include "ui/layout_tool.h"
#include "ui/window_manager.h"

// Zero stops both lookups and insertions; entries already in the cache stay until
// ClearAnimButtonCache runs.
int32_t g_AnimButtonCacheOn = 1;
int32_t g_AnimButtonCacheLimit = 128;

namespace anim_button_cpp {

struct FaceKey {
  std::string names;
  std::vector<int32_t> values;
  bool operator==(const FaceKey& o) const { return names == o.names && values == o.values; }
};

// The texture carries one reference that belongs to the cache, apart from those of the buttons
// showing it. The lowest lastUse marks the entry unused for longest.
struct FaceEntry {
  FaceKey key;
  D3DTexture* texture;
  uint32_t lastUse;
};

constexpr int32_t kFaceSize = 64;  // the faces' texture side
std::vector<FaceEntry> g_cache;
uint32_t g_useStamp = 0;
AnimButtonTextureHooks g_hooks{};

// The caller takes over the new texture and gives it back through ReleaseFace. The result can be
// null, for instance without a D3D interface.
D3DTexture* CreateFace() {
  if (g_hooks.create) return g_hooks.create();
  if (!D3DInterface::Exists()) return nullptr;
  return D3DInterface::CreateTexture(kFaceSize, kFaceSize, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
}
void AddFaceRef(D3DTexture* t) {
  if (g_hooks.addRef) g_hooks.addRef(t);
  else ++t->referenceCount;
}
void ReleaseFace(D3DTexture* t) {
  if (g_hooks.release) g_hooks.release(t);
  else if (D3DInterface::Exists()) t->Release();
}
int32_t References(D3DTexture* t) { return g_hooks.references ? g_hooks.references(t) : t->referenceCount; }

int32_t Bits(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}

FaceKey MakeKey(const AnimButtonScene& s) {
  FaceKey k;
  for (int32_t i = 0; i < s.itemCount; ++i) {
    const CIconItem& item = s.items[i];
    for (const char* c = item.strName.c_str(); *c; ++c)
      k.names += char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    // The line break closes each name, so the names "ab", "c" and "a", "bc" give different keys.
    // ASCII letters were lowered above, so case does not matter.
    k.names += '\n';
    k.values.insert(k.values.end(), {item.nMountIndex, item.bAttachToPrevious, item.nFrame, int32_t(item.nDirection)});
  }
  // The lighting can differ by draw state (see Scene), so one button may use several cached faces.
  for (uint32_t l : s.lighting) k.values.push_back(int32_t(l));
  k.values.insert(k.values.end(), {Bits(s.x), Bits(s.y), Bits(s.z), Bits(s.cameraDistance), Bits(s.cameraYaw),
                                   Bits(s.cameraPitch), s.animation});
  return k;
}

// Releases up to `count` entries nobody else holds, oldest first.
void Trim(int32_t count) {
  std::vector<size_t> order(g_cache.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [](size_t a, size_t b) { return g_cache[a].lastUse < g_cache[b].lastUse; });
  std::vector<bool> drop(g_cache.size(), false);
  for (size_t i : order) {
    if (count <= 0) break;
    // The cache itself holds one reference, so a higher count means that someone else still uses
    // the face. If that is true of all entries nothing is dropped, and the cache can grow past its
    // limit.
    if (References(g_cache[i].texture) > 1) continue;
    drop[i] = true;
    --count;
  }
  std::vector<FaceEntry> kept;
  for (size_t i = 0; i < g_cache.size(); ++i) {
    if (drop[i]) ReleaseFace(g_cache[i].texture);
    else kept.push_back(g_cache[i]);
  }
  g_cache.swap(kept);
}

constexpr float kPi = 3.14159265358979f;
}  // namespace anim_button_cpp

using namespace anim_button_cpp;

int32_t GetAnimButtonCacheCount() { return int32_t(g_cache.size()); }

void ClearAnimButtonCache() {
  std::vector<FaceEntry> cache;
  cache.swap(g_cache);
  for (FaceEntry& e : cache) ReleaseFace(e.texture);
}

void SetAnimButtonTextureHooks(const AnimButtonTextureHooks& hooks) { g_hooks = hooks; }
const AnimButtonTextureHooks& GetAnimButtonTextureHooks() { return g_hooks; }

CAnimButtonControl::~CAnimButtonControl() {
  DropFace();
  if (m_picture) ReleaseTextureRef(&m_picture);
  DropItems(nullptr);
}

// The button owns the visuals of its items: the ones it drops are destroyed,
// unless the items that replace them share them.
void CAnimButtonControl::DropItems(const std::vector<CIconItem>* keep) {
  for (CIconItem& item : m_items) {
    if (!item.pVisual) continue;
    bool kept = false;
    if (keep)
      for (const CIconItem& k : *keep) kept = kept || k.pVisual == item.pVisual;
    if (!kept) item.ReleaseVisual();
  }
  m_items.clear();
}

// Gives up this button's reference, whether the texture is shared or its own. Clearing the live
// names and values makes the next live draw render anew.
void CAnimButtonControl::DropFace() {
  if (m_texture) ReleaseFace(m_texture);
  m_texture = nullptr;
  m_fromCache = 0;
  m_liveNames.clear();
  m_liveValues.clear();
}

int32_t CAnimButtonControl::CreateAnim(uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id,
                                       const CFrameStyle* frameStyle) {
  // The low four bits hold the button type. Type 7 is refused, and types 2, 3, 4 and 9 pass only
  // with the push-like style. CreateButton reports failure with a nonzero result, while this
  // method returns 1 for success.
  const uint32_t type = style & 0xF;
  const bool pushLike = (style & BS_PUSHLIKE_STYLE) != 0;
  if (type == 7 || (!pushLike && (type == 2 || type == 3 || type == 4 || type == 9))) return 0;
  if (!CreateButton(CWString(), style, 0, rect, parent, id, frameStyle ? frameStyle : ::GetFrameStyle(20))) return 0;
  // These two bits choose the drawing path: with either one set DrawFace renders the scene, with
  // neither PrepareDraw keeps a still face. ANIM_ANIMATE is set when the notify style is absent.
  if (style & WS_TABSTOP_STYLE) m_state |= ANIM_LIVE;
  if (!(style & BS_NOTIFY_STYLE)) m_state |= ANIM_ANIMATE;
  return 1;
}

void CAnimButtonControl::SetFrames(const std::vector<CIconItem>& items, int32_t animation, int32_t x, int32_t y,
                                   int32_t z, float turnRate, float cameraDistance, int32_t cameraYaw,
                                   int32_t cameraPitch) {
  // This has to run while both lists exist, so that visuals they share survive. It empties
  // m_items, so the argument must not be the button's own list.
  DropItems(&items);
  m_items = items;
  m_animation = animation;
  m_x = float(x);
  m_y = float(y);
  m_z = float(z);
  // The rate comes in tenths of pi: 5 is stored as about 1.571. SetTurnRate and SetCameraView
  // store theirs unscaled.
  m_turnRates[0] = turnRate * kPi / 10.0f;
  m_cameraDistance = cameraDistance;
  m_cameraYaw = float(cameraYaw);
  m_cameraPitch = float(cameraPitch);
  m_lastRendered = -1;
}

// SetCameraView and Scene pick these seven values by position, so the order must stay the same in
// all three.
void CAnimButtonControl::GetCameraView(float values[7]) {
  const float v[7] = {m_x, m_y, m_z, m_turnRates[0], m_cameraDistance, m_cameraYaw, m_cameraPitch};
  std::copy(v, v + 7, values);
}

void CAnimButtonControl::SetCameraView(const float values[7]) {
  m_x = values[0], m_y = values[1], m_z = values[2];
  m_turnRates[0] = values[3];
  m_cameraDistance = values[4];
  m_cameraYaw = values[5], m_cameraPitch = values[6];
  m_lastRendered = -1;
}

void CAnimButtonControl::ClearFrames() {
  DropItems(nullptr);
  m_lastRendered = -1;
}

// The button takes over the picture without adding a reference, and releases it when another one
// replaces it or in the destructor.
void CAnimButtonControl::SetPicture(D3DTexture* picture, const RECT& source) {
  if (m_picture && m_picture != picture) ReleaseTextureRef(&m_picture);
  m_picture = picture;
  m_pictureSource = source;
}

void CAnimButtonControl::SetTurnRate(float rate) {
  m_turnRates[0] = rate;
  m_lastRendered = -1;
}

void CAnimButtonControl::SetItemFrame(int32_t index, int32_t frame) {
  if (!(m_state & ANIM_LIVE) || index < 0 || size_t(index) >= m_items.size()) return;
  m_items[size_t(index)].nFrame = frame;
  m_lastRendered = -1;
}

AnimButtonScene CAnimButtonControl::Scene(uint32_t timeMs) {
  AnimButtonScene s;
  // The scene points into m_items, so it must be used before the items change.
  s.items = m_items.data();
  s.itemCount = int32_t(m_items.size());
  // The camera panel's global mode shows every button with its values.
  float view[7];
  GetCameraView(view);
  if (g_CameraPanelGlobal) {
    const InterfaceViewValues& g = g_InterfaceView;
    const float global[7] = {g.x, g.y, g.z, g.s, g.c, g.a, g.b};
    std::copy(global, global + 7, view);
  }
  s.x = view[0];
  s.y = view[1];
  s.z = view[2];
  // Without ANIM_ANIMATE the factor is 1, so the rates act as fixed amounts whatever the time is.
  const float t = (m_state & ANIM_ANIMATE) ? float(timeMs) : 1.0f;
  const float rates[3] = {view[3], m_turnRates[1], m_turnRates[2]};
  for (int32_t i = 0; i < 3; ++i) s.turnRates[i] = rates[i] * t;
  s.cameraDistance = view[4];
  s.cameraYaw = view[5];
  s.cameraPitch = view[6];
  s.animation = m_animation;
  if (g_InterfaceLightingOverride) {
    const uint32_t light[7] = {uint32_t(g_InterfaceLight1), uint32_t(g_InterfaceLight2), g_InterfaceLight3,
                               uint32_t(g_InterfaceLight4), g_InterfaceLight5,        uint32_t(g_InterfaceLight6),
                               uint32_t(g_InterfaceLight7)};
    std::copy(light, light + 7, s.lighting);
    return s;
  }
  int32_t n = 0;
  const int32_t* light = m_frameStyle ? m_frameStyle->FindEntry(GetDrawState(), 4, &n) : nullptr;
  // A missing style, or an entry with fewer than seven values, gives lights with all bits set.
  for (int32_t i = 0; i < 7; ++i) s.lighting[i] = light && n >= 7 ? uint32_t(light[i]) : 0xFFFFFFFFu;
  return s;
}

void CAnimButtonControl::PrepareDraw() {
  if (!IsVisible() || IsAnimating()) return;
  const int32_t state = GetDrawState();
  // While the camera panel runs, a still face follows its values on every
  // call (live and animating faces are drawn anew each frame anyway).
  const bool panel = g_CameraPanelGlobal || g_CameraPanelElement;
  if (m_items.empty() || (m_state & (ANIM_LIVE | ANIM_ANIMATE)) || (state == m_lastRendered && !panel)) return;
  m_lastRendered = state;
  const AnimButtonScene scene = Scene(0);
  FaceKey key;
  if (g_AnimButtonCacheOn) {
    key = MakeKey(scene);
    for (FaceEntry& e : g_cache) {
      if (!(e.key == key)) continue;
      // The button takes a reference to the shared texture and gives up its old face. If it
      // already shows this texture the count must stay as it is.
      if (e.texture != m_texture) {
        AddFaceRef(e.texture);
        DropFace();
        m_texture = e.texture;
      }
      m_fromCache = 1;
      e.lastUse = ++g_useStamp;
      return;
    }
  }
  // The old texture may be shared through the cache, so a new one is made instead of rendering
  // over it.
  DropFace();
  m_texture = CreateFace();
  if (!m_texture) return;
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if (sv.renderPreview) sv.renderPreview(scene, m_texture, RECT{0, 0, 64, 64});
  if (!g_AnimButtonCacheOn) return;
  const int32_t count = int32_t(g_cache.size());
  // With 128 entries and a limit of 128 this asks for 8 to go, leaving 120 if enough are unused,
  // so that trimming does not run at every insertion.
  if (count >= g_AnimButtonCacheLimit) Trim(count - g_AnimButtonCacheLimit + 8);
  AddFaceRef(m_texture);
  g_cache.push_back(FaceEntry{key, m_texture, ++g_useStamp});
  m_fromCache = 1;
}

void CAnimButtonControl::Draw() {
  if ((m_state & CSTATE_HIDDEN) || (m_flags & ELEMENT_HIDDEN)) return;
  // The face lies between the frame and the caption, so a caption stays
  // readable over the model or picture.
  const ElementLayerDrawing& drawing = GetElementLayerDrawing();
  CElementLayer* layer = m_layers.empty() ? nullptr : m_layers[0].get();
  const int32_t animating = IsAnimating();
  if (layer && drawing.drawLayer) drawing.drawLayer(this, layer, LAYER_DRAW_FRAME);
  if (!animating) {
    DrawFace();
    if (layer && drawing.drawLayer) drawing.drawLayer(this, layer, LAYER_DRAW_TEXT);
    for (int32_t i = 0;; ++i) {
      CInterfaceElement* child = GetChild(i);
      if (!child) break;
      child->Draw();
    }
  }
  if (layer && drawing.closeLayer) drawing.closeLayer(this);
}

void CAnimButtonControl::DrawFace() {
  const RECT client = GetClientRect();
  if (!m_items.empty()) {
    if (m_state & (ANIM_LIVE | ANIM_ANIMATE)) {
      // Thirty clock ticks become 1000 ms. Multiplying before the division keeps precision: one
      // tick gives 33.
      const AnimButtonScene scene = Scene(GetInterfaceClock() * 100u / 3u);
      // An effect moves on with every draw, and a face larger than the
      // 64 x 64 texture would lose its detail there: such scenes are drawn
      // straight into the rectangle each time.
      bool effect = false;
      for (const CIconItem& item : m_items) effect = effect || item.pParticleInstance;
      const bool fits = client.right - client.left <= kFaceSize && client.bottom - client.top <= kFaceSize;
      if (!effect && fits && DrawLiveFace(scene, client)) return;
      const InterfaceControlServices& sv = GetInterfaceControlServices();
      if (sv.renderPreview) sv.renderPreview(scene, nullptr, client);
      return;
    }
    if (!m_texture) return;
    CInterfaceSprite sprite(client);
    float coords[4] = {0, 0, 1, 1};
    sprite.SetTexture(m_texture, coords, 0xFFFFFFFF, 0, 1, 1, 0, 0, 0, 0);
    sprite.Draw(GetInterfaceClock());
    return;
  }
  if (!m_picture) return;
  const AnimButtonScene s = Scene(0);
  uint32_t tint = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    // Each 8-bit channel is half of the first light plus all of the second: 0x80 and 0x40 give 64
    // + 64 = 0x80. Two full channels give 382.5, so the sum is capped at 255 to keep it out of the
    // next channel.
    const float c = float((s.lighting[0] >> shift) & 0xFF) * 0.5f + float((s.lighting[1] >> shift) & 0xFF) * 1.0f;
    tint |= uint32_t(std::min(c, 255.0f)) << shift;
  }
  CInterfaceSprite sprite(client);
  float coords[4];
  int32_t wrap = 0;
  SpriteTexCoords(m_picture, m_pictureSource, client.right - client.left, client.bottom - client.top, coords, &wrap);
  sprite.SetTexture(m_picture, coords, tint, 0, 1, 1, wrap, 0, 0, 0);
  sprite.Draw(GetInterfaceClock());
}

// Renders into the button's own texture only when the scene has changed since the last live draw,
// then shows that texture. False tells DrawFace to render straight into the rectangle.
bool CAnimButtonControl::DrawLiveFace(const AnimButtonScene& scene, const RECT& client) {
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if (!sv.renderPreview) return false;
  FaceKey key = MakeKey(scene);
  std::vector<int64_t> values(key.values.begin(), key.values.end());
  // The turn rates and the addresses of the visuals are added because MakeKey leaves them out; the
  // 64-bit elements have room for a pointer.
  for (float rate : scene.turnRates) values.push_back(Bits(rate));
  for (const CIconItem& item : m_items) values.push_back(int64_t(reinterpret_cast<uintptr_t>(item.pVisual)));
  if (!m_texture || m_fromCache || key.names != m_liveNames || values != m_liveValues) {
    // A face from the cache is shared: the live scene gets one of its own.
    if (!m_texture || m_fromCache) {
      DropFace();
      m_texture = CreateFace();
      if (!m_texture) return false;
    }
    // The old key is forgotten before rendering and the new one stored only after success, so a
    // failed render is not taken for a finished face.
    m_liveNames.clear();
    m_liveValues.clear();
    m_lastRendered = -1;  // a still face is drawn again once the button stops being live
    if (!sv.renderPreview(scene, m_texture, RECT{0, 0, 64, 64})) return false;
    m_liveNames = std::move(key.names);
    m_liveValues = std::move(values);
  }
  CInterfaceSprite sprite(client);
  float coords[4] = {0, 0, 1, 1};
  sprite.SetTexture(m_texture, coords, 0xFFFFFFFF, 0, 1, 1, 0, 0, 0, 0);
  sprite.Draw(GetInterfaceClock());
  return true;
}

void CAnimButtonControl::OnDeviceReset(int32_t restored) {
  CInterfaceElement::OnDeviceReset(restored);
  if (restored) return;
  // Clearing the cache gives up only the cache's references; this button holds its own, so it must
  // drop its face as well. The -1 lets PrepareDraw build a new one later.
  ClearAnimButtonCache();
  DropFace();
  m_lastRendered = -1;
}
