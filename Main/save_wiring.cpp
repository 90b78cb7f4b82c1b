/*
 * Connects saves with the picture on screen and with the sound system's state. Frames are copied
 * from the back buffer into system memory, save pictures are written as JPEG and decoded again
 * into interface textures, and sound, talk, music and script sounds each get a writer and reader
 * for their own save block. The functions in save_wiring check that the device interface exists
 * and pass its device to the general functions further down, which work on any device given to
 * them. Picture functions report failure as 0, and InstallSaveWiring has to run before the save
 * code can reach any of the hooks.
 */
#include "Main/save_wiring.h"

#include <algorithm>
#include <cstring>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/game_sound.h"
#include "Core/Sound/music_select.h"
#include "Core/Sound/talk_events.h"
#include "view/game_view.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/object_stream.h"
#include "game/saves/save_blocks.h"
#include "game/saves/save_picture.h"
#include "game/saves/saves.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/d3dx9_image.h"
#include "platform/system/file_system.h"

namespace save_wiring {

// A frame exists once the level view has drawn one.
int32_t ReadFrame(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  if (!D3DInterface::Exists() || GameViewFramesDrawn() == 0) return 0;
  return ReadBackBufferPixels(D3DInterface::GetDevice(), pixels, width, height);
}

int32_t WriteJpeg(const char* hostPath, const uint32_t* pixels) {
  if (!D3DInterface::Exists()) return 0;
  return WritePictureJpeg(D3DInterface::GetDevice(), hostPath, pixels);
}

// A save's picture for the lists: an interface texture record (the device
// object's, one reference for the caller) of the file's size.
int32_t LoadTexture(const char* hostPath, void** texture, int32_t* width, int32_t* height) {
  // Every failure returns 0 before the three outputs are written, so the caller's values stay as
  // they were.
  if (!D3DInterface::Exists() || !hostPath) return 0;
  sys::FileHandle file = sys::FileOpenRead(hostPath);
  if (file == sys::kNoFile) return 0;
  const int64_t size = sys::FileSize(file);
  // An empty, unreadable or too large file (64 MiB and up) leaves the vector empty, which makes
  // the read below count as failed without touching the file.
  std::vector<uint8_t> bytes(size > 0 && size < (64 << 20) ? static_cast<size_t>(size) : 0);
  uint32_t done = 0;
  // A short read is a failure too: done must match the whole size. The result is kept in a flag so
  // that the file is closed on both outcomes.
  const bool read = !bytes.empty() && sys::FileRead(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &done) &&
                    done == bytes.size();
  sys::FileClose(file);
  if (!read) return 0;
  d3dximg::Image image;
  std::vector<uint8_t> bgra;
  // The size limits are tested before the conversion: a side of 4096 passes, 4097 is refused.
  if (d3dximg::Decode(bytes.data(), bytes.size(), &image) != S_OK || image.width == 0 || image.height == 0 ||
      image.width > 4096 || image.height > 4096 ||
      !d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra))
    return 0;
  const int32_t w = static_cast<int32_t>(image.width), h = static_cast<int32_t>(image.height);
  D3DTexture* t = D3DInterface::CreateTexture(w, h, 0, 0, D3DFMT_X8R8G8B8, 0, 0);
  if (!t) return 0;
  // Bytes in the order B, G, R, A form X8R8G8B8 words on a little-endian machine, so the buffer
  // can be passed on as 32-bit pixels.
  t->CopyPixels(reinterpret_cast<const uint32_t*>(bgra.data()), nullptr);
  *texture = t;
  *width = w;
  *height = h;
  return 1;
}

// The readers return the loader's result to the save code, while the writers report nothing.
void WriteSound(CObjectStream* s) { SaveSoundState(s); }
int32_t ReadSound(CObjectStream* s) { return LoadSoundState(s); }
void WriteTalk(CObjectStream* s) { SaveTalkState(s); }
int32_t ReadTalk(CObjectStream* s) { return LoadTalkState(s); }
void WriteMusic(CObjectStream* s) { SaveMusicState(s); }
int32_t ReadMusic(CObjectStream* s) { return LoadMusicState(s); }
void WriteScriptSounds(CObjectStream* s) { SaveScriptSoundQueue(s); }
int32_t ReadScriptSounds(CObjectStream* s) { return LoadScriptSoundQueue(s); }

}  // namespace save_wiring

namespace {

// The back buffer (a reference the caller releases) and its description
// when it holds 32-bit words that can be read; null otherwise.
IDirect3DSurface9* ReadableBackBuffer(IDirect3DDevice9* device, D3DSURFACE_DESC* desc) {
  IDirect3DSurface9* back = nullptr;
  if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return nullptr;
  *desc = D3DSURFACE_DESC{};
  back->GetDesc(desc);
  // The readers below copy four bytes per pixel, so a 16-bit back buffer has to be refused here.
  // The reference taken by GetBackBuffer is dropped on this path, since the caller gets null and
  // has nothing to release.
  if ((desc->Format != D3DFMT_X8R8G8B8 && desc->Format != D3DFMT_A8R8G8B8) || desc->Width == 0 || desc->Height == 0) {
    back->Release();
    return nullptr;
  }
  return back;
}

}  // namespace

int32_t ReadBackBufferPixels(IDirect3DDevice9* device, std::vector<uint32_t>* pixels, int32_t* width,
                             int32_t* height) {
  D3DSURFACE_DESC desc{};
  IDirect3DSurface9 *back = ReadableBackBuffer(device, &desc), *copy = nullptr;
  if (!back) return 0;
  D3DLOCKED_RECT locked{};
  // GetRenderTargetData needs a system-memory surface of the same size and format. The chain stops
  // at the first failure, so ok also means that copy is locked.
  bool ok = SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)) &&
            SUCCEEDED(device->GetRenderTargetData(back, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  if (ok) {
    pixels->resize(static_cast<size_t>(desc.Width) * desc.Height);
    // Rows are copied one at a time because Pitch may exceed the row's own bytes: at width 1366 a
    // row is 5464 bytes and any padding after it is skipped, leaving the pixels tightly packed.
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&(*pixels)[static_cast<size_t>(y) * desc.Width],
                  static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                  static_cast<size_t>(desc.Width) * 4);
    copy->UnlockRect();
    *width = static_cast<int32_t>(desc.Width);
    *height = static_cast<int32_t>(desc.Height);
  }
  // copy is null when its creation failed; back is held on every way to this point.
  if (copy) copy->Release();
  back->Release();
  return ok ? 1 : 0;
}

int32_t BackBufferSize(IDirect3DDevice9* device, int32_t* width, int32_t* height) {
  D3DSURFACE_DESC desc{};
  IDirect3DSurface9* back = ReadableBackBuffer(device, &desc);
  if (!back) return 0;
  // The description is a copy, so the surface can go before the size is read from it. A back
  // buffer the pixel readers would refuse gives 0 here as well.
  back->Release();
  *width = static_cast<int32_t>(desc.Width);
  *height = static_cast<int32_t>(desc.Height);
  return 1;
}

// Reads the frame in strips, so system memory holds bandRows rows instead of the whole picture.
// take receives the first row, the row count, the pixels and the distance between rows in pixels;
// the pointer is valid only during the call, and returning false ends the reading with 0.
int32_t ReadBackBufferBands(IDirect3DDevice9* device, int32_t bandRows,
                            const std::function<bool(int32_t, int32_t, const uint32_t*, int32_t)>& take) {
  if (bandRows <= 0) return 0;
  D3DSURFACE_DESC desc{};
  IDirect3DSurface9 *back = ReadableBackBuffer(device, &desc), *band = nullptr, *copy = nullptr;
  if (!back) return 0;
  const int32_t width = static_cast<int32_t>(desc.Width), height = static_cast<int32_t>(desc.Height);
  bandRows = std::min(bandRows, height);
  // The strip target has no multisampling: StretchRect resolves a multisampled back buffer into
  // it, which GetRenderTargetData could not read directly.
  bool ok = SUCCEEDED(device->CreateRenderTarget(desc.Width, static_cast<UINT>(bandRows), desc.Format,
                                                 D3DMULTISAMPLE_NONE, 0, 0, &band, nullptr)) &&
            SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, static_cast<UINT>(bandRows), desc.Format,
                                                          D3DPOOL_SYSTEMMEM, &copy, nullptr));
  for (int32_t first = 0; ok && first < height; first += bandRows) {
    // The last strip may be shorter: 1080 rows in bands of 256 start at 0, 256, 512, 768 and 1024,
    // and the last holds 56.
    const int32_t rows = std::min(bandRows, height - first);
    // Both rectangles have the same size, so nothing is scaled. A short last strip fills only the
    // top of the band, and the rows below it still hold the previous strip, so take must keep to
    // its row count.
    const RECT from{0, first, width, first + rows}, to{0, 0, width, rows};
    D3DLOCKED_RECT locked{};
    ok = SUCCEEDED(device->StretchRect(back, &from, band, &to, D3DTEXF_POINT)) &&
         SUCCEEDED(device->GetRenderTargetData(band, copy)) &&
         SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    // Nothing is locked after a failure here, so the loop is left before take and UnlockRect. A
    // false from take still passes the unlock and then ends the loop through its condition.
    if (!ok) break;
    ok = take(first, rows, static_cast<const uint32_t*>(locked.pBits), locked.Pitch / 4);
    copy->UnlockRect();
  }
  for (IDirect3DSurface9* s : {copy, band, back})
    if (s) s->Release();
  return ok ? 1 : 0;
}

// pixels must hold SAVE_PICTURE_SIZE rows of SAVE_PICTURE_SIZE packed 32-bit words; no size is
// passed to check against. They go through a system-memory texture because D3DX saves from a
// surface.
int32_t WritePictureJpeg(IDirect3DDevice9* device, const char* hostPath, const uint32_t* pixels) {
  if (!device || !hostPath || !pixels) return 0;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device->CreateTexture(SAVE_PICTURE_SIZE, SAVE_PICTURE_SIZE, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                   &texture, nullptr)))
    return 0;
  D3DLOCKED_RECT locked{};
  bool ok = SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0));
  if (ok) {
    for (int32_t y = 0; y < SAVE_PICTURE_SIZE; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                  pixels + static_cast<size_t>(y) * SAVE_PICTURE_SIZE, static_cast<size_t>(SAVE_PICTURE_SIZE) * 4);
    // Unlocked before the save, which has to read the same surface itself.
    texture->UnlockRect(0);
    IDirect3DSurface9* surface = nullptr;
    ok = SUCCEEDED(texture->GetSurfaceLevel(0, &surface)) &&
         SUCCEEDED(D3DXSaveSurfaceToFileA(hostPath, D3DXIFF_JPG, surface, nullptr, nullptr));
    // GetSurfaceLevel adds its own reference, so the surface is released apart from the texture.
    if (surface) surface->Release();
  }
  texture->Release();
  return ok ? 1 : 0;
}

void InstallSaveWiring() {
  using namespace save_wiring;
  SavePictureHooks pictures;
  pictures.readFrame = ReadFrame;
  pictures.writeJpeg = WriteJpeg;
  pictures.loadTexture = LoadTexture;
  SetSavePictureHooks(pictures);
  // Each pair is writer first, then reader, and both must belong to the same block so that loading
  // consumes what saving wrote.
  SetSaveBlockHandler(SAVE_BLOCK_SOUND, {WriteSound, ReadSound});
  SetSaveBlockHandler(SAVE_BLOCK_TALK, {WriteTalk, ReadTalk});
  SetSaveBlockHandler(SAVE_BLOCK_MUSIC, {WriteMusic, ReadMusic});
  SetSaveBlockHandler(SAVE_BLOCK_SCRIPT_SOUND, {WriteScriptSounds, ReadScriptSounds});
}
