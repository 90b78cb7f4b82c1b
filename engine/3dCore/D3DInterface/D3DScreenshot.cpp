// Screenshots, pixel read-back, gamma, multisampling and frame statistics.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/image_bmp_tga.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/system/time_source.h"
#include "platform/window/window.h"

namespace {

// Does nothing when the services supply no print function.
void Print(const char* text) {
  if (g_D3DServices.print) g_D3DServices.print(text);
}

// The output folder: the services' own when given, else the file index's
// (where the game writes its files), else the working folder.
std::string OutputDir() {
  if (g_D3DServices.outputDir) {
    // A hook that returns null means the working folder; the file index is not tried after it.
    const char* dir = g_D3DServices.outputDir();
    return dir ? dir : "";
  }
  if (CFileManager::IsActive()) return CFileManager::GetOutputDir().c_str();
  return "";
}

// Joins folder and name, adding a slash only where one is needed: "shots" gives "shots/a.bmp",
// while an empty folder leaves "a.bmp" relative. A path longer than the buffer is cut but still
// terminated.
void OutputPath(const char* name, char* path, size_t size) {
  std::string dir = OutputDir();
  bool separator = dir.empty() || dir.back() == '\\' || dir.back() == '/';
  snprintf(path, size, "%s%s%s", dir.c_str(), separator ? "" : "/", name);
}

// A numbered name is taken when the file layer knows it (data or output
// folder) or the output folder holds it.
int32_t NameExists(const char* name) {
  if (g_D3DServices.fileExists) return g_D3DServices.fileExists(name);
  char path[1024];
  OutputPath(name, path, sizeof(path));
  if (FileExists(path)) return 1;
  // The file index is asked only when no outputDir hook is set, the same condition under which
  // WriteBmpFile writes through it.
  return !g_D3DServices.outputDir && CFileManager::IsActive() && EngineFileExists(name);
}

// "JPG" in any case right after the last dot (a longer extension that starts
// with it counts too).
bool NamesJpeg(const char* name) {
  const char* dot = strrchr(name, '.');
  // "shot.jpgx" passes, while "shot.jpeg" does not because its third letter is e.
  if (!dot || strlen(dot + 1) < 3) return false;
  return (dot[1] == 'j' || dot[1] == 'J') && (dot[2] == 'p' || dot[2] == 'P') && (dot[3] == 'g' || dot[3] == 'G');
}

// Expects tightly packed 32-bit pixels, top row first, and returns nonzero on success. A writeBmp
// hook replaces everything below, and the plain file path is used only when the file index is not.
int32_t WriteBmpFile(const char* name, const uint32_t* pixels, int32_t width, int32_t height) {
  if (g_D3DServices.writeBmp) return g_D3DServices.writeBmp(name, pixels, width, height);
  if (!g_D3DServices.outputDir && CFileManager::IsActive()) {
    // Through the file index: the file lands in the output folder and is
    // indexed at once.
    WriteBMP(name, pixels, width, height);
    char path[1024];
    OutputPath(name, path, sizeof(path));
    return FileExists(path);
  }
  char path[1024];
  OutputPath(name, path, sizeof(path));
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets (15 + 3)
  // & ~3 = 16.
  uint32_t rowBytes = ((uint32_t)width * 3 + 3) & ~3u;
  uint8_t header[54] = {'B', 'M'};
  // Stores a value lowest byte first, as BMP requires, whatever the byte order of the machine: 640
  // in four bytes becomes 80 02 00 00 in hex.
  auto put = [&](int at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = (uint8_t)(v >> (8 * i));
  };
  // The pixels start after 54 bytes, a 14-byte file header and a 40-byte info header. Fields not
  // set here stay zero, which for the compression field means plain uncompressed pixels.
  put(2, 54 + rowBytes * (uint32_t)height, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, (uint32_t)width, 4);
  put(22, (uint32_t)height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, rowBytes * (uint32_t)height, 4);
  bool ok = fwrite(header, 1, sizeof(header), f) == sizeof(header);
  std::vector<uint8_t> row(rowBytes, 0);
  // A positive height in the header means bottom row first, so the rows go out from the last to
  // the first. The first failed write ends the loop.
  for (int32_t y = height; ok && y-- > 0;) {
    for (int32_t x = 0; x < width; ++x) {
      // BMP wants blue, green, red, which is the pixel's own order from the low byte up; the top
      // byte is dropped.
      uint32_t p = pixels[(size_t)y * width + x];
      row[x * 3 + 0] = (uint8_t)p;
      row[x * 3 + 1] = (uint8_t)(p >> 8);
      row[x * 3 + 2] = (uint8_t)(p >> 16);
    }
    ok = fwrite(row.data(), 1, rowBytes, f) == rowBytes;
  }
  // fclose stands first so that the file is closed even after a failed write, and it can itself
  // report data that did not reach the disk. A partial file is then removed.
  ok = fclose(f) == 0 && ok;
  if (!ok) remove(path);
  return ok ? 1 : 0;
}

}  // namespace

// Only records the wish; TakeScreenshot does the work. A null name is stored as empty, which asks
// for a numbered name, and a second request before the shot replaces the first.
void D3DInterface::RequestScreenshot(const char* name) {
  if (!Object()) return;
  s_object->m_screenshotRequested = 1;
  snprintf(s_object->m_screenshotName, sizeof(s_object->m_screenshotName), "%s", name ? name : "");
}

void D3DInterface::TakeScreenshot() {
  D3DInterface* o = Object();
  if (!o || !o->m_screenshotRequested) return;
  // Cleared before any work, so a shot that fails is not tried again on the next call.
  o->m_screenshotRequested = 0;
  char name[512];
  bool jpeg;
  if (o->m_screenshotName[0]) {
    snprintf(name, sizeof(name), "%s", o->m_screenshotName);
    jpeg = NamesJpeg(name);
  } else {
    jpeg = g_ScreenshotJpeg != 0;
    // Takes the first free number from 0: with SCREEN_0.BMP and SCREEN_2.BMP present, the shot
    // becomes SCREEN_1.BMP.
    for (int n = 0;; ++n) {
      snprintf(name, sizeof(name), jpeg ? "SCREEN_%i.JPG" : "SCREEN_%i.BMP", n);
      if (!NameExists(name)) break;
    }
  }
  char line[600];
  snprintf(line, sizeof(line), "Creating screenshot [%s]", name);
  Print(line);

  IDirect3DDevice9* d = o->m_device;
  IDirect3DTexture9* temp = nullptr;
  IDirect3DSurface9* surface = nullptr;
  // A multisampled surface cannot be locked, so the finished image is read from the front buffer
  // instead. That call needs a system memory A8R8G8B8 surface, and in windowed mode it delivers
  // the whole desktop, hence the screen metrics.
  if (g_MultisampleLevel != 0) {
    UINT w = o->m_fullScreen ? (UINT)o->m_width : (UINT)GetSystemMetrics(SM_CXSCREEN);
    UINT h = o->m_fullScreen ? (UINT)o->m_height : (UINT)GetSystemMetrics(SM_CYSCREEN);
    if (FAILED(d->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &temp, nullptr))) {
      Print("Failed to create temporary texture !");
      return;
    }
    // The surface holds its own reference, so surface and texture are both released on each way
    // out.
    temp->GetSurfaceLevel(0, &surface);
    if (FAILED(d->GetFrontBufferData(0, surface))) {
      Print("Cannot get front buffer data !");
      surface->Release();
      temp->Release();
      return;
    }
  } else if (FAILED(d->GetRenderTarget(0, &surface))) {
    Print("Failed ! [Cannot get backbuffer]");
    return;
  }
  if (jpeg) {
    char path[1024];
    OutputPath(name, path, sizeof(path));
    D3DXSaveSurfaceToFileA(path, D3DXIFF_JPG, surface, nullptr, nullptr);
  } else {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    std::vector<uint32_t> pixels((size_t)desc.Width * desc.Height, 0);
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      Print("Failed to lock !");
    } else {
      // The pitch may be larger than the width times four, so rows are copied one at a time to
      // close the gaps WriteBmpFile does not expect.
      for (UINT y = 0; y < desc.Height; ++y)
        memcpy(&pixels[(size_t)y * desc.Width], (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch,
               (size_t)desc.Width * 4);
      WriteBmpFile(name, pixels.data(), (int32_t)desc.Width, (int32_t)desc.Height);
      surface->UnlockRect();
    }
  }
  surface->Release();
  if (temp) temp->Release();
}

// Fills target without gaps between rows, so it must hold (right - left + 1) * (bottom - top + 1)
// pixels. Returns 1 only when pixels were copied.
int32_t D3DInterface::GetPixels(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t* target) {
  D3DInterface* o = Object();
  if (!o || !target) return 0;
  IDirect3DDevice9* d = o->m_device;
  IDirect3DTexture9* temp = nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (g_MultisampleLevel != 0) {
    // In a window the front buffer covers the desktop, so the rectangle would not refer to the
    // window's own pixels.
    if (!o->m_fullScreen) {
      Print("Get pixels for FSAA works ONLY in fullscreen mode !");
      return 0;
    }
    if (FAILED(d->CreateTexture((UINT)o->m_width, (UINT)o->m_height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &temp,
                                nullptr))) {
      Print("Failed to create temporary texture !");
      return 0;
    }
    temp->GetSurfaceLevel(0, &surface);
    if (FAILED(d->GetFrontBufferData(0, surface))) {
      Print("Cannot get front buffer data !");
      surface->Release();
      temp->Release();
      return 0;
    }
  } else if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
    Print("Failed ! [Cannot get backbuffer]");
    return 0;
  }
  int32_t result = 0;
  // Right and bottom are inside the rectangle; the lock checks that they lie
  // inside the surface.
  RECT r{left, top, right + 1, bottom + 1};
  D3DLOCKED_RECT locked;
  bool ok = false;
  // The flag sets are tried in turn and the first lock that succeeds is used.
  for (DWORD flags : {(DWORD)D3DLOCK_READONLY, (DWORD)(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE), (DWORD)0})
    if (SUCCEEDED(surface->LockRect(&locked, &r, flags))) {
      ok = true;
      break;
    }
  if (ok) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    // Other formats leave target untouched and the result 0, but the surface is still unlocked and
    // released below.
    if (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) {
      size_t words = (size_t)(right - left + 1);
      // The locked pointer already stands at the rectangle's top left corner, so no offset is
      // added. With left 10 and right 19 each row copies 10 pixels.
      for (int32_t row = 0; row <= bottom - top; ++row)
        memcpy(target + (size_t)row * words, (const uint8_t*)locked.pBits + (size_t)row * locked.Pitch, words * 4);
      result = 1;
    }
    surface->UnlockRect();
  }
  surface->Release();
  if (temp) temp->Release();
  return result;
}

// Needs both the driver capability and fullscreen mode, since Direct3D 9 gamma ramps do not act on
// a window.
int32_t D3DInterface::CanSetGamma() {
  D3DInterface* o = Object();
  if (!o) return 0;
  return (o->m_caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) && o->m_fullScreen ? 1 : 0;
}

// Without gamma support it changes nothing and returns 0, the same value as D3D_OK; CanSetGamma
// tells the two cases apart.
HRESULT D3DInterface::SetGamma(float r, float g, float b) {
  if (!CanSetGamma()) return 0;
  D3DGAMMARAMP ramp;
  const float gammas[3] = {r, g, b};
  WORD* channels[3] = {ramp.red, ramp.green, ramp.blue};
  for (int i = 0; i < 256; ++i) {
    float x = (float)i * (1.0f / 255.0f);
    for (int c = 0; c < 3; ++c) {
      // A gamma above 1 brightens the middle tones: with gamma 2 an input of 0.25 becomes 0.5,
      // while 0 and 1 stay put.
      float v = std::pow(x, 1.0f / gammas[c]);
      if (v > 1.0f) v = 1.0f;
      // 65280 is 255 * 256, so the brightest entry has 255 in its high byte.
      channels[c][i] = (WORD)(int32_t)(v * 65280.0f);
    }
  }
  s_object->m_device->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
  return D3D_OK;
}

// Leaves the stored flag alone when multisampling is not in use or cannot be switched, so the flag
// follows what the device was told.
void D3DInterface::SetMultisample(int32_t on) {
  D3DInterface* o = Object();
  if (!o || g_MultisampleLevel == 0 || !g_MultisampleSwitch) return;
  o->m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, on ? 1 : 0);
  o->m_multisamplingOn = on;
}

// Only the off state needs sending again, because Direct3D starts with this render state on.
void D3DInterface::ReapplyMultisample() {
  D3DInterface* o = Object();
  if (o && !o->m_multisamplingOn) SetMultisample(0);
}

void D3DInterface::StartStatistics() {
  D3DInterface* o = Object();
  if (!o) return;
  o->m_statStart = SysTickCount();
  o->m_statFrames = 0;
  o->m_statLowest = o->m_statHighest = 0;
  o->m_statDrawCalls = o->m_statShaderSwitches = 0;
  o->m_statRecording = 1;
  // Swapping with an empty vector also gives the memory back, which clear() would not.
  std::vector<std::pair<int32_t, int32_t>>().swap(o->m_history);
}

void D3DInterface::StopStatistics() {
  D3DInterface* o = Object();
  if (!o) return;
  o->m_statStop = SysTickCount();
  o->m_statRecording = 0;
}

// Measures up to the time stored by StopStatistics, so a run has to be stopped first. Null targets
// are skipped.
void D3DInterface::GetStatistics(int32_t* frames, int32_t* elapsedMs, float* averageFps, float* lowestFps,
                                 float* highestFps, float* drawCallsPerFrame, float* shaderSwitchesPerFrame) {
  D3DInterface* o = Object();
  if (!o) return;
  int32_t elapsed = (int32_t)(o->m_statStop - o->m_statStart);
  // Rounds up to whole seconds: 90 frames in 1500 ms count as 2 seconds and average 45.
  int32_t seconds = (elapsed + 999) / 1000;
  if (frames) *frames = o->m_statFrames;
  if (elapsedMs) *elapsedMs = elapsed;
  if (averageFps) *averageFps = elapsed == 0 || seconds == 0 ? 0.0f : (float)o->m_statFrames / (float)seconds;
  if (lowestFps) *lowestFps = o->m_statLowest;
  if (highestFps) *highestFps = o->m_statHighest;
  // With no frames recorded the divisor is 1, which avoids a division by zero.
  float n = o->m_statFrames ? (float)o->m_statFrames : 1.0f;
  if (drawCallsPerFrame) *drawCallsPerFrame = (float)o->m_statDrawCalls / n;
  if (shaderSwitchesPerFrame) *shaderSwitchesPerFrame = (float)o->m_statShaderSwitches / n;
}

void D3DInterface::GetStatisticsHistory(std::vector<std::pair<int32_t, int32_t>>* target) {
  if (Object() && target) *target = s_object->m_history;
}
