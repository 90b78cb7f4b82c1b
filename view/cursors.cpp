/*
 * Keeps a table of particle effects indexed by cursor number and shows the current one either as
 * the window's colour cursor or as effects drawn at the mouse. LoadCursorEffects fills the table,
 * StepCursorEffects advances the entries drawn lately, and DrawCursor picks the path each time
 * from g_cursorState. The setters change that shared state, and those that affect visibility pass
 * through UpdateCursorVisibility. Drawing and window calls go through the function pointers in
 * g_cursorOut, which SetCursorOutput can replace.
 */
#include "view/cursors.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "platform/window/window.h"

namespace cursors_cpp {

constexpr const char* kCursorFolder = "Particles\\Interface\\Cursors\\";

// Either both pointers are set or both are null. A null pair is a gap in the numbering, which
// HasEffect detects by the instance.
struct CursorEntry {
  c_PARTICLE_EFFECT* effect = nullptr;  // one reference
  c_PARTICLE_INSTANCE* instance = nullptr;
};
std::vector<CursorEntry> g_cursorEffects;
// Steps left for the entry at the same index in g_cursorEffects. The two vectors must be resized
// and cleared together.
std::vector<int32_t> g_cursorCountdown;

struct CursorState {
  int32_t cursorId = 0;
  // A negative extraIndex means no extra cursor.
  int32_t extraIndex = -1, extraX = 0, extraY = 0;
  int32_t oneShot = -1;
  // Two independent switches; CursorAllowed needs both on, and an id other than -1.
  int32_t gameShows = 1, wanted = 1;
  int32_t hardwareMode = 0;
  int32_t windowWantsDefault = 0;
  // The index last asked of SetHardwareCursor, or -1 when the device image has to be set again.
  int32_t hardwareShown = -1;
  // The last value passed to show. -1 equals neither 0 nor 1, so the next ShowDeviceCursor call
  // goes through.
  int32_t deviceVisible = -1;
  int32_t software = 0;
} g_cursorState;

// Backs CursorImage::pixels, which is why an image is valid only until the next GetCursorImage
// call.
std::vector<uint32_t> g_cursorPixels;

const c_PARTICLE_TYPE* CursorPictureType(const c_PARTICLE_EFFECT* effect);

// The picture of the effect's first usable track, its quad placed as the
// particle renderer places it (centred on the pixel plus the type's centre
// offset). A cursor shows on the frame it is chosen, whatever the view
// ticks did; effects without a picture go through the particle renderer.
void DrawCursorParticles(int32_t, c_PARTICLE_EFFECT* effect, c_PARTICLE_INSTANCE* instance, float x, float y) {
  const c_PARTICLE_TYPE* type = CursorPictureType(effect);
  if (!type || !type->TextureHandle || type->Shape != 1) {
    ParticleInstanceDrawAt(effect, instance, x, y, -1, -1, 0xFFFFFFFFu);
    return;
  }
  const float cx = x + type->CentreX, cy = y + type->CentreY;
  // With x = 100, CentreX = 4 and QuadWidth = 32 the quad runs from 88 to 120, so the mouse pixel
  // lies 12 units into it. GetCursorImage computes its hotspot from the same geometry and must
  // change along with this.
  const float hw = type->QuadWidth / 2, hh = type->QuadHeight / 2;
  D3DInterface::DrawScreenQuad(type->TextureHandle, cx - hw, cx + hw, cy - hh, cy + hh, 0, 1, 0, 1, 0xFFFFFFFFu, 1, 0,
                               0, 1, 1);
}
int32_t WindowCursorImage(const CursorImage& image) {
  return Window_SetColorCursor(image.pixels, image.width, image.height, image.hotX, image.hotY);
}
void WindowCursorShow(int32_t on) { Window_ShowCursor(on); }
int32_t CursorDeviceExists() { return D3DInterface::Exists() ? 1 : 0; }

CursorOutput g_cursorOut{DrawCursorParticles, WindowCursorImage, WindowCursorShow, CursorDeviceExists};

void ShowDeviceCursor(int32_t on) {
  // Forwards changes only, so that DrawCursor can ask on every frame without calling the window
  // each time.
  if (g_cursorState.deviceVisible == on) return;
  g_cursorState.deviceVisible = on;
  g_cursorOut.show(on);
}

bool CursorAllowed() { return g_cursorState.gameShows && g_cursorState.wanted && g_cursorState.cursorId != -1; }

// The cursor number of a file name "...Cursor<N>.prt" (any case); -1 for
// other names and numbers past the cap.
int32_t CursorFileNumber(const char* path) { return NumberedFileName(path, "cursor", "prt", kMaxCursorEffects); }

bool HasEffect(int32_t index) {
  return index >= 0 && index < int32_t(g_cursorEffects.size()) && g_cursorEffects[size_t(index)].instance;
}

// The type that draws the picture: the first usable track's.
const c_PARTICLE_TYPE* CursorPictureType(const c_PARTICLE_EFFECT* effect) {
  for (size_t i = 0; i < effect->Tracks.size(); ++i) {
    const c_PARTICLE_TRACK& track = *effect->Tracks[i];
    if (track.Hidden || track.Disabled || track.NoType) continue;
    // The first usable track decides: a bad type index there gives no picture, even if a later
    // track has a good one.
    if (track.TypeIndex < 0 || size_t(track.TypeIndex) >= effect->ParticleTypes.size()) return nullptr;
    return effect->ParticleTypes[size_t(track.TypeIndex)].get();
  }
  return nullptr;
}

// Copies the texture's top level into tightly packed rows. *w and *h are written only on success.
bool ReadCursorPixels(D3DTexture* texture, std::vector<uint32_t>* out, int32_t* w, int32_t* h) {
  IDirect3DTexture9* t = texture ? texture->GetD3DTexture() : nullptr;
  if (!t) return false;
  D3DSURFACE_DESC desc{};
  if (FAILED(t->GetLevelDesc(0, &desc))) return false;
  // Both accepted formats hold 32 bits per pixel, which the uint32_t row reads below depend on.
  if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return false;
  if (desc.Width < 1 || desc.Height < 1 || desc.Width > 256 || desc.Height > 256) return false;
  D3DLOCKED_RECT locked{};
  if (FAILED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)) || !locked.pBits) return false;
  out->assign(size_t(desc.Width) * desc.Height, 0);
  for (UINT y = 0; y < desc.Height; ++y) {
    // Rows lie Pitch bytes apart, which can be more than Width * 4, so each row start is computed
    // in bytes. X8R8G8B8 has no meaningful alpha, hence the forced opaque byte: 0x00123456 becomes
    // 0xFF123456.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
    for (UINT x = 0; x < desc.Width; ++x)
      (*out)[size_t(y) * desc.Width + x] = desc.Format == D3DFMT_X8R8G8B8 ? row[x] | 0xFF000000u : row[x];
  }
  t->UnlockRect(0);
  *w = int32_t(desc.Width);
  *h = int32_t(desc.Height);
  return true;
}

// Unlike SetHardwareCursor(-1), this also forgets the image, so the next hardware cursor is built
// and set again.
void HideDeviceCursor() {
  g_cursorState.hardwareShown = -1;
  ShowDeviceCursor(0);
}

}  // namespace cursors_cpp

using namespace cursors_cpp;

void SetCursorOutput(const CursorOutput& output) {
  g_cursorOut.draw = output.draw ? output.draw : DrawCursorParticles;
  g_cursorOut.setImage = output.setImage ? output.setImage : WindowCursorImage;
  g_cursorOut.show = output.show ? output.show : WindowCursorShow;
  g_cursorOut.hasDevice = output.hasDevice ? output.hasDevice : CursorDeviceExists;
  // Both remembered values describe the previous output; clearing them makes the new one receive
  // its first show and image calls.
  g_cursorState.deviceVisible = -1;
  g_cursorState.hardwareShown = -1;
}

void ReleaseCursorEffects() {
  for (CursorEntry& e : g_cursorEffects) {
    // The instance was started on the effect, so it goes before the effect's reference is dropped.
    // For a gap, deleting the null pointer does nothing.
    delete e.instance;
    if (e.effect) ParticleEffectRelease(e.effect);
  }
  g_cursorEffects.clear();
  g_cursorCountdown.clear();
  g_cursorState.oneShot = -1;
  g_cursorState.hardwareShown = -1;
}

bool AddCursorEffect(int32_t n, c_PARTICLE_EFFECT* effect) {
  if (!effect) return false;
  if (n < 0 || n >= kMaxCursorEffects || HasEffect(n)) {
    ParticleEffectRelease(effect);
    return false;
  }
  c_PARTICLE_INSTANCE* instance = ParticleInstanceAlloc();
  if (!instance || !instance->Start(effect)) {
    delete instance;
    ParticleEffectRelease(effect);
    return false;
  }
  // Growing to n + 1 leaves gaps as empty entries: adding 5 to a table of 3 creates empty entries
  // 3 and 4. A lower number added later fills its gap without resizing.
  if (int32_t(g_cursorEffects.size()) <= n) {
    g_cursorEffects.resize(size_t(n) + 1);
    g_cursorCountdown.resize(size_t(n) + 1, 0);
  }
  g_cursorEffects[size_t(n)] = CursorEntry{effect, instance};
  // Lets the first StepCursorEffects advance the effect once, even before it is drawn.
  g_cursorCountdown[size_t(n)] = 1;
  return true;
}

void LoadCursorEffects() {
  ReleaseCursorEffects();
  CString name;
  const int handle = CFileManager::FindFirst("Particles\\Interface\\Cursors\\Cursor*.prt", name);
  if (handle < 0) {
    LogWarning("cursors: no cursor effects");
    return;
  }
  std::vector<int32_t> numbers;
  do {
    const int32_t n = CursorFileNumber(name.c_str());
    if (n >= 0) numbers.push_back(n);
  } while (CFileManager::FindNext(handle, name) == 0);
  CFileManager::FindClose(handle);
  // std::unique removes only neighbouring duplicates, so the sort must come first. A duplicate
  // left in would be refused by AddCursorEffect as taken and logged as a failed load.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (int32_t n : numbers) {
    char path[96];
    std::snprintf(path, sizeof path, "%sCursor%d.prt", kCursorFolder, n);
    if (!AddCursorEffect(n, ParticleEffectLoad(path))) LogWarning("cursors: cursor %d could not be loaded", n);
  }
  int32_t loaded = 0;
  for (const CursorEntry& e : g_cursorEffects) loaded += e.instance ? 1 : 0;
  // The count leaves out gaps, while the highest number comes from the table's size and is -1 for
  // an empty table.
  LogWarning("cursors: %d cursor effects, highest number %d", loaded, CursorEffectCount() - 1);
}

int32_t CursorEffectCount() { return int32_t(g_cursorEffects.size()); }
bool HasCursorEffect(int32_t index) { return HasEffect(index); }

void StepCursorEffects() {
  for (size_t i = 0; i < g_cursorEffects.size(); ++i) {
    if (g_cursorCountdown[i] <= 0 || !g_cursorEffects[i].instance) continue;
    --g_cursorCountdown[i];
    const int alive = g_cursorEffects[i].instance->Update(nullptr, nullptr);
    // The one-shot ends when its own instance reports that it is finished; other effects that run
    // out change nothing here.
    if (!alive && int32_t(i) == g_cursorState.oneShot) g_cursorState.oneShot = -1;
  }
}

void DrawCursorEffect(int32_t x, int32_t y, int32_t index) {
  if (!HasEffect(index)) index = 0;
  if (!HasEffect(index)) return;
  // Each draw renews the allowance, so an effect on screen keeps moving and one no longer drawn
  // stops after 20 steps.
  g_cursorCountdown[size_t(index)] = 20;
  CursorEntry& e = g_cursorEffects[size_t(index)];
  g_cursorOut.draw(index, e.effect, e.instance, float(x), float(y));
}

// There is one slot, so a second call replaces an index still playing. The countdown of 1 only
// covers the first step; after that the draws in DrawCursor renew it.
void PlayCursorEffectOnce(int32_t index) {
  if (!HasEffect(index)) return;
  g_cursorState.oneShot = index;
  g_cursorCountdown[size_t(index)] = 1;
  CursorEntry& e = g_cursorEffects[size_t(index)];
  e.instance->Reset();
  e.instance->Start(e.effect);
}
int32_t GetOneShotCursor() { return g_cursorState.oneShot; }

void DrawCursor(int32_t x, int32_t y) {
  g_cursorState.software = 0;
  if (g_cursorState.hardwareMode) {
    // This test comes before the one for bit 31 because the id -1 has that bit set too and must
    // hide the cursor, not select software drawing.
    if (!CursorAllowed()) {
      SetHardwareCursor(-1);
      return;
    }
    if (!(uint32_t(g_cursorState.cursorId) & 0x80000000u)) {
      // The device shows one picture, so only the low byte of the id counts here; the one-shot is
      // still drawn as particles.
      SetHardwareCursor(g_cursorState.cursorId & 0xFF);
      if (g_cursorState.oneShot >= 0) DrawCursorEffect(x, y, g_cursorState.oneShot);
      return;
    }
    // Bit 31 asks for software drawing: the device pointer is hidden first so that two cursors do
    // not show, and control falls through to the software path.
    HideDeviceCursor();
  }
  if (!CursorAllowed()) return;
  g_cursorState.software = 1;
  if (g_cursorState.extraIndex >= 0) DrawCursorEffect(g_cursorState.extraX, g_cursorState.extraY, g_cursorState.extraIndex);
  // For 0x80000203 the mask drops bit 31, effect 3 is drawn from the low byte and then effect 2
  // from the next. Zero in the upper bytes means nothing to draw, but a low byte of 0 draws effect
  // 0.
  const uint32_t id = uint32_t(g_cursorState.cursorId) & 0x7FFFFFFFu;
  DrawCursorEffect(x, y, int32_t(id & 0xFF));
  for (int32_t b = 1; b < 4; ++b)
    if (const int32_t n = int32_t((id >> (8 * b)) & 0xFF)) DrawCursorEffect(x, y, n);
  if (g_cursorState.oneShot >= 0) DrawCursorEffect(x, y, g_cursorState.oneShot);
}

int32_t IsCursorDrawnInSoftware() { return g_cursorState.software; }

void SetCursorId(int32_t id) {
  if (g_cursorState.cursorId == id) return;
  g_cursorState.cursorId = id;
  // Only visibility is settled here; the new picture appears with the next DrawCursor.
  UpdateCursorVisibility();
}
int32_t GetCursorId() { return g_cursorState.cursorId; }
void SetExtraCursor(int32_t index, int32_t x, int32_t y) { g_cursorState.extraIndex = index, g_cursorState.extraX = x, g_cursorState.extraY = y; }
void SetGameShowsCursor(int32_t on) {
  g_cursorState.gameShows = on ? 1 : 0;
  UpdateCursorVisibility();
}
void SetCursorWanted(int32_t on) {
  g_cursorState.wanted = on ? 1 : 0;
  UpdateCursorVisibility();
}
void ShowCursorAgain() { SetCursorWanted(1); }

void SetHardwareCursorMode(int32_t on) {
  on = on ? 1 : 0;
  if (g_cursorState.hardwareMode == on) return;
  g_cursorState.hardwareMode = on;
  // The mode is already stored, so without a device it still governs later DrawCursor calls.
  if (!g_cursorOut.hasDevice()) return;
  if (on && CursorAllowed()) SetHardwareCursor(g_cursorState.cursorId & 0xFF);
  else HideDeviceCursor();
}
int32_t IsHardwareCursorMode() { return g_cursorState.hardwareMode; }

void SetWindowWantsDefaultCursor(int32_t on) {
  g_cursorState.windowWantsDefault = on ? 1 : 0;
  UpdateCursorVisibility();
}

// Switches the pointer on or off without choosing a picture; that is left to SetHardwareCursor.
void UpdateCursorVisibility() {
  if (!g_cursorOut.hasDevice()) return;
  if (g_cursorState.hardwareMode && CursorAllowed()) ShowDeviceCursor(1);
  else ShowDeviceCursor(0);
}

void SetHardwareCursor(int32_t index) {
  if (!g_cursorOut.hasDevice()) return;
  // Comes before the negative test, so while the window wants its default even a request to hide
  // shows cursor 0.
  if (g_cursorState.windowWantsDefault) index = 0;
  if (index < 0) {
    ShowDeviceCursor(0);
    return;
  }
  ShowDeviceCursor(1);
  if (index == g_cursorState.hardwareShown) return;
  // Recorded before the fallback and before the image is built, so an index without a picture is
  // not retried on every frame. Index 7 without an effect is remembered as 7 while effect 0
  // supplies the image.
  g_cursorState.hardwareShown = index;
  if (!HasEffect(index)) index = 0;
  CursorImage image;
  if (!GetCursorImage(index, &image)) return;
  // A display without colour cursors keeps the system's pointer.
  if (!g_cursorOut.setImage(image)) g_cursorOut.setImage(CursorImage{});
}
int32_t GetHardwareCursorShown() { return g_cursorState.hardwareShown; }
void ForgetHardwareCursor() {
  // Only the remembered values are dropped; the device itself is not called.
  g_cursorState.hardwareShown = -1;
  g_cursorState.deviceVisible = -1;
}

void RestoreSystemCursor() {
  if (!g_cursorOut.hasDevice()) return;
  // The image is replaced only if one of the game's cursors was asked for since the last reset;
  // empty pixels request the system pointer.
  if (g_cursorState.hardwareShown >= 0) g_cursorOut.setImage(CursorImage{});
  g_cursorState.hardwareShown = -1;
  ShowDeviceCursor(1);
}

// The cursor id, the wanted switch and the hardware mode survive the reset.
void ResetCursorState() {
  g_cursorState.extraIndex = -1;
  g_cursorState.oneShot = -1;
  g_cursorState.gameShows = 1;
  UpdateCursorVisibility();
}

bool GetCursorImage(int32_t index, CursorImage* image) {
  if (!HasEffect(index)) index = 0;
  if (!HasEffect(index)) return false;
  const c_PARTICLE_EFFECT* effect = g_cursorEffects[size_t(index)].effect;
  const c_PARTICLE_TYPE* type = CursorPictureType(effect);
  if (!type || !type->TextureHandle) return false;
  int32_t w = 0, h = 0;
  if (!ReadCursorPixels(type->TextureHandle, &g_cursorPixels, &w, &h)) return false;
  // The software cursor draws the quad centred on mouse + (CentreX, CentreY):
  // the mouse pixel lies at (QuadWidth / 2 - CentreX) of the quad's width.
  const float qw = type->QuadWidth > 0 ? type->QuadWidth : float(w);
  const float qh = type->QuadHeight > 0 ? type->QuadHeight : float(h);
  // Scales from quad units to texture pixels: QuadWidth 32, CentreX 4 and a 64-pixel texture give
  // (16 - 4) * 64 / 32 = 24.
  const float hx = (qw / 2 - type->CentreX) * float(w) / qw, hy = (qh / 2 - type->CentreY) * float(h) / qh;
  image->width = w;
  image->height = h;
  // An offset larger than half the quad puts the mouse outside the picture; the clamp moves the
  // hotspot to the nearest edge pixel.
  image->hotX = std::clamp(int32_t(hx), 0, w - 1);
  image->hotY = std::clamp(int32_t(hy), 0, h - 1);
  image->pixels = g_cursorPixels.data();
  return true;
}
