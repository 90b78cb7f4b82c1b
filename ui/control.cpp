/*
 * Gives window controls their shared behaviour and builds pictures and videos on it. Creation
 * places a control, adds it to its parent and marks it open; afterwards one state word decides how
 * it looks, whether it takes hits and what its label does. Notifications go to the root window
 * with the control's id. A picture wraps its texture in a layer it builds itself, and a video
 * refills such a texture from the movie while drawing. Sound, music and movie work goes through
 * one table of callbacks, where a missing callback is skipped; a video needs a successful SetVideo
 * before Play can start it.
 */
#include "ui/control.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/file_manager.h"
#include "ui/control_services.h"
#include "ui/interface_settings.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace control_cpp {
// Starts value-initialised, so until SetInterfaceControlServices runs the callbacks test as
// missing and videos cannot open a movie.
InterfaceControlServices g_services{};
}  // namespace control_cpp

// Overwrites the one table in place, so a reference obtained earlier from
// GetInterfaceControlServices sees the new callbacks.
void SetInterfaceControlServices(const InterfaceControlServices& services) { control_cpp::g_services = services; }
const InterfaceControlServices& GetInterfaceControlServices() { return control_cpp::g_services; }

void PlayStyleSound(const CFrameStyle* style, int32_t drawState) {
  const int32_t n = GetStyleSound(style, drawState);
  if (n >= 0 && control_cpp::g_services.playSound) control_cpp::g_services.playSound(GetSchemeSoundName(n).c_str());
}

// Visibility is inverted on the way: the style has a bit for visible, the state one for hidden. A
// style of 0x08000000 (disabled, not visible) gives 0x4001, and 0x18000000 gives 1.
uint32_t CommonStateFromStyle(uint32_t style) {
  uint32_t s = (style & WS_VISIBLE_STYLE) ? 0u : uint32_t(CSTATE_HIDDEN);
  if (style & WS_DISABLED_STYLE) s |= CSTATE_DISABLED;
  if (style & WS_GROUP_STYLE) s |= CSTATE_GROUP;
  return s;
}

uint32_t PlacementFromStyle(uint32_t style) { return (style & WS_POPUP_STYLE) ? PLACE_POPUP : 0; }

// A null style, a missing entry or a position outside 0 to n-1 gives null.
CFrameStyle* GetStylePart(const CFrameStyle* style, int32_t position) {
  int32_t n = 0;
  const int32_t* parts = style ? style->FindEntry(0, 2, &n) : nullptr;
  if (!parts || position < 0 || position >= n) return nullptr;
  return GetFrameStyle(parts[position]);
}

// The first '&' with a character after it decides, and only A to Z are lowered: "&File" gives 'f'.
// Stopping one short of the length keeps text[i + 1] inside the text when '&' comes last.
int32_t GetHotkey(const CWString& text) {
  const int32_t n = text.GetLength();
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (text[i] != u'&') continue;
    char16_t c = text[i + 1];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return int32_t(c);
  }
  return -1;
}

int32_t CPartElement::GetDrawState() {
  // The marker is -2 because -1 is a real draw state, the one a hidden control reports. A part
  // without an owner draws in state 0.
  if (ownState != -2) return ownState;
  return owner ? owner->GetDrawState() : 0;
}

// When SetRect refuses the size, the rectangle goes in through ResetLayers and the style is stored
// by hand, so a part can be smaller or larger than its style allows.
void CPartElement::Place(const RECT& rect, const CFrameStyle* style) {
  if (SetRect(rect, style)) return;
  ResetLayers(rect);
  m_frameStyle = style;
}

CInterfaceControl::~CInterfaceControl() {
  // A label that was already destroyed has its open bit cleared, so it is not destroyed a second
  // time here.
  if (m_label && m_label->IsOpen()) m_label->Destroy();
}

CInterfaceElement* CInterfaceControl::GetParent() { return m_parent; }

int32_t CInterfaceControl::GetDrawState() {
  if (m_state & CSTATE_HIDDEN) return -1;
  const int32_t s = int32_t(m_state & CSTATE_DRAW);
  // 0x3FEF is CSTATE_DRAW without the hover bit. If the style has no variant for state 0x12
  // (active and hovered), the control draws as 0x2 instead of asking for a look that does not
  // exist.
  if ((m_state & CSTATE_HOVER) && (!m_frameStyle || !m_frameStyle->HasVariant(s))) return int32_t(m_state & 0x3FEF);
  return s;
}

CInterfaceElement* CInterfaceControl::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  // The hidden bit is tested beside IsVisible, so a kind that overrides IsVisible still cannot be
  // hit while hidden.
  return IsVisible() && HitTest(x, y, onlyEnabled) && !(m_state & CSTATE_HIDDEN) ? this : nullptr;
}

int32_t CInterfaceControl::IsAnimating() {
  // The base class is asked just for draw state 0 or a disabled control, and then only if there
  // are layers. A pressed control (4) therefore answers 0.
  if ((GetDrawState() != 0 && !(m_state & CSTATE_DISABLED)) || m_layers.empty()) return 0;
  return CInterfaceElement::IsAnimating();
}

int32_t CInterfaceControl::Create(uint32_t state, const RECT& rect, const CFrameStyle* frameStyle,
                                  CInterfaceWindow* parent, int32_t id, uint32_t placement) {
  // On failure the control is not added to the parent. When SetRect is what refuses, the parent
  // pointer, id and state have already been stored, but the open bit has not been added.
  if (!parent) return 0;
  RECT r = rect;
  if (!(placement & PLACE_POPUP)) {
    const RECT client = parent->GetClientRect();
    r = RECT{ScaleInterfaceX(rect.left) + client.left, ScaleInterfaceY(rect.top) + client.top,
             ScaleInterfaceX(rect.right) + client.left, ScaleInterfaceY(rect.bottom) + client.top};
  }
  // The mask keeps the low four fitting flags and drops PLACE_POPUP (16), which has done its work
  // above.
  if (frameStyle) FitRectToSize(&r, InterfaceSize{frameStyle->fixedWidth, frameStyle->fixedHeight}, placement & 15);
  m_parent = parent;
  m_id = id;
  // Stored before SetRect because a picture's override may rebuild its layer there, and that reads
  // the hidden and draw bits.
  m_state = state;
  if (!SetRect(r, frameStyle)) return 0;
  m_state |= CSTATE_OPEN;
  parent->AddChild(this);
  if (!(m_state & CSTATE_HIDDEN)) Refresh();
  return 1;
}

int32_t CInterfaceControl::IsFocusChild() {
  CInterfaceElement* p = FocusParent();
  return p && p->GetFocusChild(nullptr) == this;
}

void CInterfaceControl::SetCheck(int32_t on) {
  // The partner gets SetState, not SetCheck, so two controls that name each other as partner do
  // not call back and forth without end.
  if (CInterfaceControl* p = GetPartner()) p->SetState(CSTATE_CHECKED, on);
  SetState(CSTATE_CHECKED, on);
}

void CInterfaceControl::SetHighlight(int32_t on) {
  if (CInterfaceControl* p = GetPartner()) p->SetState(CSTATE_HIGHLIGHTED, on);
  SetState(CSTATE_HIGHLIGHTED, on);
}

// Unlike Create, this takes the rectangle as given, with no scaling, client offset or fitting, and
// does not refresh. The id and state stay untouched if SetRect refuses.
int32_t CInterfaceControl::CreateControl(CInterfaceWindow* parent, const RECT& rect, const CFrameStyle* frameStyle,
                                         int32_t id, uint32_t state) {
  if (!parent || !SetRect(rect, frameStyle)) return 0;
  m_parent = parent;
  m_id = id;
  m_state = state | CSTATE_OPEN;
  parent->AddChild(this);
  return 1;
}

// Takes the state word from before the change and acts only on the step from shown to hidden. The
// label's bits are written directly, so the label is refreshed here, and only if it was showing.
void CInterfaceControl::ApplyLabelRule(uint32_t before) {
  if (!m_label || !(m_state & CSTATE_HIDDEN) || (before & CSTATE_HIDDEN)) return;
  const uint32_t labelBefore = m_label->m_state;
  m_label->m_state |= CSTATE_NO_LABEL_HOVER | CSTATE_HIDDEN;
  if (!(labelBefore & CSTATE_HIDDEN)) m_label->Refresh();
}

// Returns the new state word. Refresh is skipped when no bit changes, which makes repeated calls
// with the same value cheap; the label rule runs because the hidden bit can be changed through
// here too.
uint32_t CInterfaceControl::SetState(uint32_t bits, int32_t on) {
  const uint32_t before = m_state;
  m_state = on ? m_state | bits : m_state & ~bits;
  if (m_state != before) {
    Refresh();
    ApplyLabelRule(before);
  }
  return m_state;
}

// Returns the earlier visibility. Hiding takes the label along, but showing merely lifts
// CSTATE_NO_LABEL_HOVER from it and leaves its hidden bit as it is.
int32_t CInterfaceControl::Show(int32_t show) {
  const int32_t wasVisible = !(m_state & CSTATE_HIDDEN);
  if (!!show == wasVisible) return wasVisible;
  const uint32_t before = m_state;
  if (show) {
    m_state &= ~CSTATE_HIDDEN;
    if (m_label) m_label->m_state &= ~CSTATE_NO_LABEL_HOVER;
  } else {
    m_state |= CSTATE_HIDDEN;
    ApplyLabelRule(before);
  }
  Refresh();
  return wasVisible;
}

// Returns the old disabled bit: 1 if the control was disabled before the call, 0 if it was
// enabled.
int32_t CInterfaceControl::Enable(int32_t enable) {
  const uint32_t old = m_state & CSTATE_DISABLED;
  SetState(CSTATE_DISABLED, !enable);
  return int32_t(old);
}

int32_t CInterfaceControl::Focus(int32_t holdsMouse) {
  if (CInterfaceElement* p = FocusParent()) p->SetFocusChild(this, holdsMouse);
  return 1;
}

void CInterfaceControl::SetHover(int32_t on) { SetState(CSTATE_HOVER, on); }

void CInterfaceControl::Destroy() {
  // Removal from the parent may drop the last other reference, so this one keeps the object alive
  // until the method returns.
  UiRef<CInterfaceControl> keep(this);
  m_state &= ~CSTATE_OPEN;
  if (m_label) {
    // Moved out first, so m_label is already empty while the label's own Destroy runs.
    UiRef<CInterfaceControl> label = std::move(m_label);
    if (label->IsOpen()) label->Destroy();
  }
  if (!m_parent) return;
  // The focus is given up before removal, so the parent is not left with a focus child it no
  // longer contains.
  if (m_parent->GetFocusChild(nullptr) == this) m_parent->SetFocusChild(nullptr, 0);
  m_parent->RemoveChild(this);
}

int32_t CInterfaceControl::SendNotify(uint32_t message, intptr_t lParam) {
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_parent));
  // The id is widened with its sign, so the default id -1 arrives as a word with all bits set. The
  // result is 0 if the root is not a CInterfaceWindow.
  return root ? root->HandleMessage(message, uintptr_t(intptr_t(m_id)), lParam) : 0;
}

// Neither horizontal bit gives 4 and neither vertical bit gives 1, so a state without text bits
// yields 5. Centring both ways yields 0. HCENTRE wins over RIGHT, and BOTTOM over VCENTRE.
int32_t CCaptionControl::GetTextFlags() {
  int32_t f = (m_state & CSTATE_TEXT_HCENTRE) ? 0 : (m_state & CSTATE_TEXT_RIGHT) ? 8 : 4;
  f |= (m_state & CSTATE_TEXT_BOTTOM) ? 2 : (m_state & CSTATE_TEXT_VCENTRE) ? 0 : 1;
  if (m_state & CSTATE_TEXT_10) f |= 0x10;
  if (m_state & CSTATE_TEXT_40) f |= 0x40;
  return f;
}

int32_t CStaticControl::GetTextFlags() {
  return CCaptionControl::GetTextFlags() | ((m_state & CSTATE_STATIC_NOWRAP) ? 0x20 : 0);
}

CTextureControl::~CTextureControl() {
  if (m_ownsTexture && m_texture) ReleaseTextureRef(&m_texture);
}

void CTextureControl::SetTexture(D3DTexture* texture, int32_t owns, const RECT& source) {
  SetPicture(texture, owns, float(source.left), float(source.top), float(source.right), float(source.bottom));
}

int32_t CTextureControl::CreatePicture(D3DTexture* picture, int32_t owned, int32_t width, int32_t height,
                                       uint32_t style, const RECT& rect, CInterfaceWindow* parent, int32_t id) {
  // State bit 0x10000 has the same value as CSTATE_NO_LABEL_HOVER; on a picture, BuildFrame reads
  // it as the choice of point sampling.
  const uint32_t state = CommonStateFromStyle(style) | ((style & 0x80000) ? 0x10000u : 0u);
  if (!Create(state, rect, nullptr, parent, id, PlacementFromStyle(style))) return 0;
  if (picture) SetPicture(picture, owned, 0, 0, float(width), float(height));
  return 1;
}

int32_t CTextureControl::CreateFromTemplate(const char* fileName, uint32_t style, const RECT& rect,
                                            CInterfaceWindow* parent, int32_t id) {
  D3DTexture* picture = nullptr;
  if (fileName && *fileName) {
    CString name;
    if (!std::strchr(fileName, '\\') && !std::strchr(fileName, '.')) name.Format("Interface\\%s.bmp", fileName);
    else name = fileName;
    picture = LoadInterfaceTexture(name.c_str(), 1, 0);
  }
  // The -1 sizes make SetPicture use the texture's own width and height. With no name the control
  // is still created, just without a picture.
  return CreatePicture(picture, 1, -1, -1, style, rect, parent, id);
}

void CTextureControl::SetPicture(D3DTexture* picture, int32_t owned, float left, float top, float right,
                                 float bottom) {
  // Setting the same texture again does not release it, so a caller can change the source
  // rectangle or the ownership of the current picture.
  if (m_ownsTexture && m_texture && m_texture != picture) ReleaseTextureRef(&m_texture);
  m_texture = picture;
  m_ownsTexture = owned;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  // For a 256 by 128 texture, right and bottom of -1 become 256 and 128; without a texture they
  // become 0.
  if (right < 0) right = picture ? float(picture->width) : 0.0f;
  if (bottom < 0) bottom = picture ? float(picture->height) : 0.0f;
  m_sourceF[0] = left;
  m_sourceF[1] = top;
  m_sourceF[2] = right;
  m_sourceF[3] = bottom;
  m_source = RECT{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
  ReapplyPicture();
}

// Replaces the layers with one built from the texture, or leaves none when there is no texture.
// Clearing the stale flag marks this layer as current.
void CTextureControl::ReapplyPicture() {
  ReleaseLayers();
  if (!m_texture) return;
  UiRef<CElementLayer> layer = UiRef<CElementLayer>::Adopt(new CElementLayer);
  layer->drawState = GetDrawState();
  BuildFrame(layer.get(), nullptr);
  m_layers.insert(m_layers.begin(), std::move(layer));
  // A hidden picture keeps its layer for when it is shown.
  m_flags &= ~(ELEMENT_LAYERS_STALE | ELEMENT_HIDDEN);
  if (m_state & CSTATE_HIDDEN) m_flags |= ELEMENT_HIDDEN;
}

int32_t CTextureControl::SetRect(const RECT& rect, const CFrameStyle* frameStyle) {
  if (!CInterfaceControl::SetRect(rect, frameStyle)) return 0;
  // The element drops its layers; a picture without a frame style is not
  // rebuilt by Refresh, so it builds its own layer again here.
  if (m_texture && !frameStyle) ReapplyPicture();
  return 1;
}

void CTextureControl::BuildFrame(CElementLayer* layer, CElementLayer*) {
  if (!m_texture) return;
  CInterfaceSprite sprite(m_rect);
  float coords[4];
  int32_t wrap = 0;
  SpriteTexCoords(m_texture, m_source, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, coords, &wrap);
  sprite.SetTexture(m_texture, coords, 0xFFFFFFFF, 0, (m_state & 0x10000) ? 0 : 1, 1, wrap, 0, 0, 0);
  layer->frameSprites.push_back(sprite);
}

// Recolours the sprites that exist now. BuildFrame starts again from 0xFFFFFFFF, so the alpha has
// to be set anew after the layer is rebuilt.
void CTextureControl::SetAlpha(uint32_t alpha) {
  if (!m_texture) return;
  alpha &= 0xFF;
  // With an alpha channel, 0x80 gives 0x80FFFFFF, which fades the picture; without one it gives
  // 0x80808080, which scales the colour channels as well.
  const uint32_t colour = HasAlphaFormat(m_texture) ? (alpha << 24) + 0xFFFFFF : alpha * 0x01010101u;
  for (auto& l : m_layers) {
    for (CInterfaceSprite& sp : l->frameSprites) sp.colour = colour;
    for (CInterfaceSprite& sp : l->textSprites) sp.colour = colour;
  }
}

// A side of 320 gives 512, and sizes above 1024 still give 1024.
int32_t VideoTextureSide(int32_t size) {
  for (int32_t side = 128; side < 1024; side *= 2)
    if (side >= size) return side;
  return 1024;
}

CString MovieMusicName(const char* movie) {
  CString name(movie ? movie : "");
  if (name.IsEmpty()) return name;
  const int32_t dot = name.ReverseFind('.');
  // Keeps the dot: "intro.avi" is cut to "intro." and becomes "intro.ogg".
  if (dot >= 0) name = name.Left(dot + 1);
  name += "ogg";
  return name;
}

CVideoControl::~CVideoControl() { CloseMovie(); }

// Stops music only if this control started it. The handle and flag are reset, so a second call,
// such as the destructor's after Stop, does nothing more.
void CVideoControl::CloseMovie() {
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if (m_musicStarted && sv.stopMusic) sv.stopMusic();
  m_musicStarted = 0;
  if (m_movie && sv.closeMovie) sv.closeMovie(m_movie);
  m_movie = nullptr;
}

int32_t CVideoControl::CreateVideo(const char* movie, const char* music, uint32_t style, const RECT& rect,
                                   CInterfaceWindow* parent, int32_t id) {
  // In a video's style the disabled bit means "start without music", so it is removed before it
  // could disable the control; the tab stop bit likewise stands for looping. A later 0 from
  // SetVideo or Play leaves the control in its parent.
  if (!CreatePicture(nullptr, 0, 0, 0, style & ~WS_DISABLED_STYLE, rect, parent, id)) return 0;
  if (style & WS_TABSTOP_STYLE) m_state |= CSTATE_VIDEO_LOOPS;
  if (!movie || !*movie) return 1;
  if (!SetVideo(movie, music)) return 0;
  return Play((style & WS_DISABLED_STYLE) ? 0 : 1);
}

int32_t CVideoControl::SetVideo(const char* movie, const char* music) {
  // Tested before CloseMovie, so a missing file leaves the current movie running.
  if (!movie || !CFileManager::GetFileTime("%s", movie)) return 0;
  CloseMovie();
  m_movieName = movie;
  m_music = (music && *music) ? CString(music) : MovieMusicName(movie);
  m_frames = 0;
  m_lastFrameTime = 0;
  m_ended = 0;
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  const int32_t volume = std::clamp(sv.videoVolume ? sv.videoVolume() : 255, 0, 255);
  m_movie = sv.openMovie ? sv.openMovie(movie, volume, &m_movieWidth, &m_movieHeight) : nullptr;
  if (!m_movie) {
    // Lets HasEnded report the end for a movie that could not be opened.
    m_ended = 1;
    return 0;
  }
  D3DTexture* texture = D3DInterface::Exists()
                            ? D3DInterface::CreateTexture(VideoTextureSide(m_movieWidth),
                                                          VideoTextureSide(m_movieHeight), 0, 0, D3DFMT_X8R8G8B8, 0, 1)
                            : nullptr;
  if (texture) {
    // Opaque black covers the time before the first frame. The buffer is sized from the texture
    // itself, not from the sides asked for.
    std::vector<uint32_t> black(size_t(texture->width) * size_t(texture->height), 0xFF000000);
    texture->CopyPixels(black.data(), nullptr);
  }
  // Shows just the movie's part of the padded texture: a 640 by 480 movie sits in the corner of a
  // 1024 by 512 one.
  SetPicture(texture, 1, 0, 0, float(m_movieWidth), float(m_movieHeight));
  return 1;
}

int32_t CVideoControl::Play(int32_t startMusic) {
  m_frames = 0;
  m_lastFrameTime = GetInterfaceClock();
  m_ended = 0;
  m_endSent = 0;
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if (!m_movie || !sv.runMovie || !sv.runMovie(m_movie)) {
    // No player: the movie ends at once.
    m_ended = 1;
    return 0;
  }
  const bool musicFile = !m_music.IsEmpty() && CFileManager::GetFileTime("%s", m_music.c_str());
  if (musicFile) {
    // With m_musicOnce set, music starts on the first Play and later calls leave it alone. The
    // start sound belongs to the other branch, for videos without a music file.
    if (startMusic && (!m_musicOnce || m_firstStart)) {
      if (sv.stopMusic) sv.stopMusic();
      if (sv.startMusic) sv.startMusic(m_music.c_str(), m_musicOnce);
      m_firstStart = 0;
      m_musicStarted = 1;
      return 1;
    }
  } else {
    if (m_stopMusicAtStart && sv.fadeOutMusic) sv.fadeOutMusic();
    if (startMusic && !m_startSound.IsEmpty()) {
      if (sv.stopSoundEffects) sv.stopSoundEffects();
      // A paused video holds the sound back; Pause(0) plays it.
      if (!m_paused && sv.playSound) sv.playSound(m_startSound.c_str());
    }
  }
  m_firstStart = 0;
  return 1;
}

void CVideoControl::Pause(int32_t paused) {
  m_paused = paused;
  // Restarts the silence measured by HasEnded, so the time spent paused does not count as the end
  // of the movie.
  m_lastFrameTime = GetInterfaceClock();
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if (paused) {
    if (m_movie && sv.pauseMovie) sv.pauseMovie(m_movie);
    if (!m_startSound.IsEmpty() && sv.stopSoundEffects) sv.stopSoundEffects();
    return;
  }
  // Without this, a video resumed before its first frame was drawn would be paused again by Draw.
  m_heldAtFirst = 0;
  if (m_movie && sv.runMovie) sv.runMovie(m_movie);
  if (!m_startSound.IsEmpty()) {
    if (sv.stopSoundEffects) sv.stopSoundEffects();
    if (sv.playSound) sv.playSound(m_startSound.c_str());
  }
}

// keepMusic counts only together with m_musicOnce. The movie and texture are dropped too, so
// SetVideo is needed before the next Play.
void CVideoControl::Stop(int32_t keepMusic) {
  m_frames = 0;
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if (m_musicStarted && (!m_musicOnce || !keepMusic)) {
    if (sv.stopMusic) sv.stopMusic();
    m_musicStarted = 0;
  }
  if (!m_startSound.IsEmpty() && sv.stopSoundEffects) sv.stopSoundEffects();
  if (m_movie && sv.closeMovie) sv.closeMovie(m_movie);
  m_movie = nullptr;
  if (m_ownsTexture && m_texture) ReleaseTextureRef(&m_texture);
  m_texture = nullptr;
  m_ownsTexture = 0;
  // The sprites in these layers were built from the texture given up above.
  ReleaseLayers();
}

void CVideoControl::SendEnded() {
  // Both flags are set before the message goes out, so a handler that calls Play can clear them
  // without having them overwritten on return.
  m_ended = 1;
  m_endSent = 1;
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_parent));
  if (root) root->HandleMessage(WMSG_VIDEO_ENDED, uintptr_t(intptr_t(m_id)), 0);
}

void CVideoControl::Rewind() {
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  // A movie that cannot be rewound is reported as ended.
  if (!m_movie || !sv.rewindMovie || !sv.rewindMovie(m_movie)) SendEnded();
}

void CVideoControl::ShowFirstFrame() {
  Rewind();
  // The flag stops HasEnded at once, while the player itself is paused by Draw after it has copied
  // one frame.
  m_paused = 1;
  m_heldAtFirst = 1;
}

void CVideoControl::Draw() {
  // A hidden video copies no frames and does not notice its end until it is shown again.
  if (m_state & CSTATE_HIDDEN) return;
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if (m_movie && m_texture && sv.copyMovieFrame && sv.copyMovieFrame(m_movie, m_texture)) {
    m_lastFrameTime = GetInterfaceClock();
    ++m_frames;
    if (m_heldAtFirst) {
      m_heldAtFirst = 0;
      if (sv.pauseMovie) sv.pauseMovie(m_movie);
    }
  } else if (!m_endSent && HasEnded()) {
    const bool loops = (m_state & CSTATE_VIDEO_LOOPS) != 0;
    // Music marked to play once runs on across loops; otherwise it stops with the movie.
    if (m_musicStarted && !(loops && m_musicOnce)) {
      if (sv.stopMusic) sv.stopMusic();
      m_musicStarted = 0;
    }
    if (loops && m_movie && sv.rewindMovie && sv.rewindMovie(m_movie)) {
      m_ended = 0;
      m_frames = 0;
      m_lastFrameTime = GetInterfaceClock();
    } else {
      SendEnded();
    }
  }
  CInterfaceElement::Draw();
}

void CVideoControl::OnDeviceReset(int32_t restored) {
  CInterfaceElement::OnDeviceReset(restored);
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  // Copies the frame again after the reset, provided one had been shown since the last start or
  // rewind.
  if (restored && m_frames && m_texture && m_movie && sv.copyMovieFrame) sv.copyMovieFrame(m_movie, m_texture);
}

// Stores the end in m_ended, so later calls answer at once; while paused the answer stays 0
// regardless.
int32_t CVideoControl::HasEnded() {
  if (m_paused) return 0;
  if (m_ended) return 1;
  const InterfaceControlServices& sv = GetInterfaceControlServices();
  if ((m_movie && sv.movieFinished && sv.movieFinished(m_movie)) ||
      (m_frames >= 2 && GetInterfaceClock() - m_lastFrameTime > 60)) {
    m_ended = 1;
    return 1;
  }
  return 0;
}
