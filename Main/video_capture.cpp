/*
 * Records the drawn game view into one or two AVI files. One shared state holds the hooks, the
 * open files and the counters, and a recording is running exactly while the main file has a
 * writer. Starting opens the files and then turns the main loop's switches on; after each drawing
 * DrawGameFrame calls the grab, which picks a file, writes the picture and counts down; stopping
 * finishes the files and turns the switches off. The device and the loop are reached only through
 * the hooks, so a start fails until they are set.
 */
#include "Main/video_capture.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/file_manager.h"
#include "Main/main_loop.h"
#include "Main/save_wiring.h"
#include "Main/shell_services.h"
#include "platform/system/file_system.h"
#include "platform/video/movie_writer.h"

int32_t g_VideoCaptureWidth = 0;
int32_t g_VideoCaptureHeight = 0;
int32_t g_VideoCaptureFrameRate = 0;
int32_t g_VideoCaptureTwoPass = 0;
int32_t g_VideoCaptureOneFile = 0;
int32_t g_VideoCaptureHotKeys = 0;

namespace video_capture_cpp {

struct CaptureFile {
  std::unique_ptr<video::MovieWriter> writer;
  // Goes back to 0 on closing, unlike the count below.
  int32_t frameIndex = 0;
  int32_t written = 0;  // frames of the last recording, kept after closing
  CString name;
};

struct State {
  VideoCaptureHooks hooks;
  CaptureFile files[2];
  // Set at the first choice and not reset, so later recordings do not choose again.
  int32_t chosen = 0;
  int32_t paused = 0;
  // Counts grabs, not written frames; its lowest bit picks the file in two-file mode.
  int32_t grabbed = 0;
  // Grabs left before the recording stops itself; -1 means no limit.
  int32_t remaining = -1;
  CString folder;
  // Both buffers are kept from frame to frame to spare allocations, and freed when the recording
  // stops.
  std::vector<uint32_t> screen;
  std::vector<uint8_t> frame;
};

State& S() {
  static State state;
  return state;
}

// 1366 becomes 1368, and 1024 stays 1024.
int32_t RoundUp4(int32_t v) { return (v + 3) & ~3; }

bool Exists(const CString& name) {
  sys::FileInfo info;
  return sys::GetFileInfo(name.c_str(), &info);
}

// An empty folder stays empty; a separator added to it would turn a relative name into one at the
// root.
CString WithSeparator(CString folder) {
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '\\' && folder[folder.GetLength() - 1] != '/') folder += "\\";
  return folder;
}

// The file's size is fixed here from the console sizes, or from the back buffer where those are 0,
// with both sides rounded up. Frames that later come out at another size are not written. An
// existing file of this name is replaced with a warning.
bool Open(CaptureFile* file, const CString& name, int32_t width, int32_t height) {
  State& s = S();
  if (name.IsEmpty()) return false;
  const int32_t fw = RoundUp4(g_VideoCaptureWidth > 0 ? g_VideoCaptureWidth : width);
  const int32_t fh = RoundUp4(g_VideoCaptureHeight > 0 ? g_VideoCaptureHeight : height);
  const int32_t rate = g_VideoCaptureFrameRate > 0 ? g_VideoCaptureFrameRate : 30;
  if (!s.chosen && !VideoCaptureChooseCompression()) return false;
  if (Exists(name)) LogWarning("video capture: replacing %s", name.c_str());
  file->writer.reset(video::MovieWriter::Create(sys::HostPath(name.c_str()).c_str(), fw, fh, rate > 120 ? 120 : rate, 0));
  if (!file->writer) {
    LogWarning("video capture: %s could not be made (%dx%d)", name.c_str(), fw, fh);
    return false;
  }
  file->name = name;
  file->frameIndex = 0;
  file->written = 0;
  return true;
}

// Without a writer this only clears the name and index, so stopping can call it for the second
// file in every mode. The written count stays for VideoCaptureFramesWritten.
void Close(CaptureFile* file) {
  if (file->writer) {
    file->writer->Finish();
    file->writer.reset();
  }
  file->name.Clear();
  file->frameIndex = 0;
}

void SetSwitches(int32_t oneTick, int32_t secondPass) {
  const State& s = S();
  if (s.hooks.setOneTickPerFrame) s.hooks.setOneTickPerFrame(oneTick);
  if (s.hooks.setSecondPass) s.hooks.setSecondPass(secondPass);
}

// Rows read back and compressed at a time (a multiple of the JPEG's
// 16-row blocks).
constexpr int32_t kBandRows = 64;

// The back buffer straight to the writer, a band of rows at a time; false
// when the picture is not of the file's size or could not be read.
bool WriteFrameInBands(video::MovieWriter* writer) {
  const State& s = S();
  int32_t w = 0, h = 0;
  if (!s.hooks.backBufferSize || !s.hooks.readBackBufferBands || !s.hooks.backBufferSize(&w, &h)) return false;
  const int32_t tw = g_VideoCaptureWidth > 0 ? g_VideoCaptureWidth : w;
  const int32_t th = g_VideoCaptureHeight > 0 ? g_VideoCaptureHeight : h;
  // BeginFrameXrgb comes last so that no frame is begun when the sizes differ. A 1366 wide back
  // buffer has a 1368 wide file, so its frames take the converting path in WriteFrame instead.
  if (tw != w || th != h || w != writer->Width() || h != writer->Height() || !writer->BeginFrameXrgb()) return false;
  const bool read = s.hooks.readBackBufferBands(kBandRows, [writer](int32_t, int32_t rows, const uint32_t* words,
                                                                    int32_t rowPixels) {
    return writer->AddRowsXrgb(words, rows, rowPixels);
  });
  // EndFrame stands left of the && so that a begun frame is ended even when the read failed.
  return writer->EndFrame() && read;
}

// Tries the bands first, then a whole-frame copy. The counters rise only when the writer took the
// picture; an unreadable back buffer leaves them as they are.
void WriteFrame(CaptureFile* file) {
  State& s = S();
  if (WriteFrameInBands(file->writer.get())) {
    ++file->frameIndex;
    ++file->written;
    return;
  }
  int32_t w = 0, h = 0;
  if (!s.hooks.readBackBuffer || !s.hooks.readBackBuffer(&s.screen, &w, &h)) return;
  const int32_t tw = g_VideoCaptureWidth > 0 ? g_VideoCaptureWidth : w;
  const int32_t th = g_VideoCaptureHeight > 0 ? g_VideoCaptureHeight : h;
  video::MovieWriter* writer = file->writer.get();
  bool added = false;
  if (tw == w && th == h && w == writer->Width() && h == writer->Height()) {
    // The back buffer goes to the writer as it is: no converted copy.
    added = writer->AddFrameXrgb(s.screen.data(), w);
  } else {
    int32_t fw = 0, fh = 0;
    VideoCaptureConvertFrame(s.screen.data(), w, h, tw, th, &s.frame, &fw, &fh);
    // A frame of another size than the file's (the view resized while
    // recording) is not written.
    added = fw == writer->Width() && fh == writer->Height() && writer->AddFrame(s.frame.data(), fw * 3);
  }
  if (added) {
    ++file->frameIndex;
    ++file->written;
  }
}

int32_t ConsoleStart() { return VideoCaptureStart(-1, nullptr); }
int32_t ConsoleStartFrames(int32_t frames) { return VideoCaptureStart(frames < 0 ? -1 : frames, nullptr); }
// Returns 1 for a refused folder too; the refusal shows only in the log.
int32_t ConsoleFolder(const char* folder) {
  VideoCaptureSetFolder(folder);
  return 1;
}

}  // namespace video_capture_cpp

using namespace video_capture_cpp;

void SetVideoCaptureHooks(const VideoCaptureHooks& hooks) { S().hooks = hooks; }
const VideoCaptureHooks& GetVideoCaptureHooks() { return S().hooks; }

int32_t VideoCaptureChooseCompression() {
  S().chosen = 1;
  return 1;
}

CString VideoCaptureDefaultName() {
  const State& s = S();
  CString base = s.folder;
  // Trailing separators go before the existence check; a folder made only of them becomes empty
  // and means the output folder.
  while (!base.IsEmpty() && (base[base.GetLength() - 1] == '\\' || base[base.GetLength() - 1] == '/'))
    base = base.Left(base.GetLength() - 1);
  // The capture folder is a name below the output folder (VideoCaptureSetFolder).
  const CString output = WithSeparator(CFileManager::GetOutputDir());
  if (!base.IsEmpty()) base = output + base;
  // The capture folder is not created here: when it is missing, the recording goes to the output
  // folder.
  if (base.IsEmpty() || !Exists(base)) base = output;
  base = WithSeparator(base);
  // The lowest free number wins, so with 000 and 002 present the name uses 001.
  for (int32_t i = 0; i < 100; ++i) {
    CString name;
    name.Format("%sCutscene_%03d.avi", base.c_str(), i);
    if (!Exists(name)) return name;
  }
  return CString();
}

int32_t VideoCaptureStart(int32_t frames, const char* name) {
  State& s = S();
  if (s.files[0].writer) return 0;
  int32_t w = 0, h = 0;
  if (s.hooks.backBufferSize) {
    if (!s.hooks.backBufferSize(&w, &h)) return 0;
  } else {
    // Only the size is needed: the frames are read as they are grabbed.
    if (!s.hooks.readBackBuffer || !s.hooks.readBackBuffer(&s.screen, &w, &h)) return 0;
    // Swapping with an empty vector frees the memory, which clear() would keep.
    std::vector<uint32_t>().swap(s.screen);
  }
  CString mainName = name ? CString(name) : VideoCaptureDefaultName();
  // All hundred default names taken: nothing is overwritten.
  if (mainName.IsEmpty()) {
    LogWarning("video capture: Cutscene_000.avi .. Cutscene_099.avi all exist; nothing recorded");
    return 0;
  }
  if (!Open(&s.files[0], mainName, w, h)) return 0;
  if (g_VideoCaptureTwoPass && !g_VideoCaptureOneFile) {
    // "Cutscene_004.avi" gives "Cutscene_004_B.avi". A name without a dot cannot be split and
    // fails the start.
    const int32_t dot = mainName.ReverseFind('.');
    CString second;
    if (dot >= 0) second = mainName.Left(dot) + "_B" + mainName.MidFrom(dot);
    if (dot < 0 || !Open(&s.files[1], second, w, h)) {
      // The main file must not stay open alone, since its writer is what marks a recording as
      // running.
      Close(&s.files[0]);
      return 0;
    }
  }
  s.grabbed = 0;
  s.paused = 0;
  // The limit counts grabs, and two passes make two for each frame: 50 frames become 100 grabs.
  s.remaining = frames < 0 ? -1 : (g_VideoCaptureTwoPass ? frames * 2 : frames);
  // Done last, so a failed start leaves the main loop's switches untouched.
  SetSwitches(1, g_VideoCaptureTwoPass);
  return 1;
}

int32_t VideoCaptureStop() {
  State& s = S();
  if (!s.files[0].writer) return 0;
  s.grabbed = 0;
  s.remaining = -1;
  const int32_t written = s.files[0].written;
  // Printed before closing, because Close clears the name.
  std::printf("video capture: %s finished, %d frames\n", s.files[0].name.c_str(), written);
  std::fflush(stdout);
  Close(&s.files[0]);
  Close(&s.files[1]);
  std::vector<uint32_t>().swap(s.screen);
  std::vector<uint8_t>().swap(s.frame);
  SetSwitches(0, 0);
  return 1;
}

// The files stay open while paused, but the loop's switches go off, so the game is not held to one
// tick per drawn frame. Resuming sets them again.
int32_t VideoCapturePause(int32_t on) {
  State& s = S();
  if (!s.files[0].writer) return 0;
  s.paused = on ? 1 : 0;
  SetSwitches(on ? 0 : 1, on ? 0 : g_VideoCaptureTwoPass);
  return 1;
}

// Returns 0 only when the hot keys are off or the pause fails; with no recording it does nothing
// and returns 1.
int32_t VideoCaptureTogglePause() {
  if (!g_VideoCaptureHotKeys) return 0;
  if (!S().files[0].writer) return 1;
  return VideoCapturePause(!S().paused);
}

int32_t VideoCaptureIsActive() { return S().files[0].writer ? 1 : 0; }

// Index 1 keeps the count of the last recording that had a second file.
int32_t VideoCaptureFramesWritten(int32_t file) { return file == 0 || file == 1 ? S().files[file].written : 0; }

// Null or empty selects the output folder itself, and a refused name also drops the folder set
// before. Only default names made afterwards are affected, not a running recording.
void VideoCaptureSetFolder(const char* folder) {
  // Like the sound capture's file, recordings stay below the output folder.
  if (folder && *folder && !CFileManager::IsSafeOutputName(folder)) {
    LogWarning("video capture: folder %s is not below the output folder; the output folder is used", folder);
    folder = nullptr;
  }
  S().folder = folder ? folder : "";
}

void VideoCaptureGrabFrame() {
  State& s = S();
  if (!s.files[0].writer || s.paused) return;
  CaptureFile* target = &s.files[0];
  // Grabs 0, 2, 4 go to the main file and 1, 3, 5 to the second.
  if (g_VideoCaptureTwoPass && !g_VideoCaptureOneFile && s.files[1].writer && (s.grabbed & 1)) target = &s.files[1];
  WriteFrame(target);
  // Counted even when nothing was written, so that one dropped picture does not swap the two views
  // between the files.
  ++s.grabbed;
  if (s.remaining > 0 && --s.remaining == 0) VideoCaptureStop();
}

void VideoCaptureConvertFrame(const uint32_t* screen, int32_t w, int32_t h, int32_t tw, int32_t th,
                              std::vector<uint8_t>* rgb, int32_t* fileWidth, int32_t* fileHeight) {
  const int32_t fw = RoundUp4(tw), fh = RoundUp4(th);
  *fileWidth = fw;
  *fileHeight = fh;
  // Clears the previous frame as well as blackening the padding.
  rgb->assign(size_t(fw) * size_t(fh) * 3, 0);
  // With an empty screen no sample would lie inside it, and the weight divided by below would be
  // 0.
  if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return;
  const auto put = [&](int32_t x, int32_t y, uint32_t r, uint32_t g, uint32_t b) {
    // Rows are fw pixels apart, not tw: a 1366 wide picture has rows of 1368 * 3 = 4104 bytes.
    uint8_t* p = rgb->data() + (size_t(y) * size_t(fw) + size_t(x)) * 3;
    p[0] = uint8_t(r);
    p[1] = uint8_t(g);
    p[2] = uint8_t(b);
  };
  if (tw == w && th == h) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t px = screen[size_t(y) * size_t(w) + size_t(x)];
        put(x, y, (px >> 16) & 255, (px >> 8) & 255, px & 255);
      }
    return;
  }
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x) {
      // Maps to the source pixel, rounding down: from 1920 to 1280 wide, x = 3 gives 5760 / 1280 =
      // 4. The 64-bit product cannot overflow.
      const int32_t sx = int32_t(int64_t(x) * w / tw), sy = int32_t(int64_t(y) * h / th);
      uint32_t r = 0, g = 0, b = 0, weight = 0;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t px = sx + dx, py = sy + dy;
          // Neighbours outside the screen add neither colour nor weight, so borders do not darken.
          // The weight is 13 inside, 10 at an edge and 8 in a corner of a screen at least 2 x 2.
          if (px < 0 || py < 0 || px >= w || py >= h) continue;
          const uint32_t k = dx == 0 && dy == 0 ? 5 : 1;
          const uint32_t v = screen[size_t(py) * size_t(w) + size_t(px)];
          r += k * ((v >> 16) & 255);
          g += k * ((v >> 8) & 255);
          b += k * (v & 255);
          weight += k;
        }
      put(x, y, r / weight, g / weight, b / weight);
    }
}

void RegisterVideoCaptureConsole() {
  // The lower bound 0 must stay allowed, as it selects the default size or rate.
  CConsoleItemDesc().BuildVarInt("video_capture_width", &g_VideoCaptureWidth).SetRange(0, 4096).Register();
  CConsoleItemDesc().BuildVarInt("video_capture_height", &g_VideoCaptureHeight).SetRange(0, 4096).Register();
  CConsoleItemDesc().BuildVarInt("video_capture_rate", &g_VideoCaptureFrameRate).SetRange(0, 120).Register();
  CConsoleItemDesc().BuildVarInt("video_capture_twopass", &g_VideoCaptureTwoPass).SetRange(0, 1).Register();
  CConsoleItemDesc().BuildVarInt("video_capture_onefile", &g_VideoCaptureOneFile).SetRange(0, 1).Register();
  CConsoleItemDesc().BuildVarInt("video_capture_hotkeys", &g_VideoCaptureHotKeys).SetRange(0, 1).Register();
  CConsoleItemDesc().BuildCmdIntVoid("video_capture_compressor", VideoCaptureChooseCompression).Register();
  CConsoleItemDesc().BuildCmdIntVoid("video_capture_start", ConsoleStart).SetHelp("Records the game view.").Register();
  CConsoleItemDesc()
      .BuildCmdIntInt("video_capture_frames", ConsoleStartFrames)
      .SetHelp("Records N frames of the game view.")
      .Register();
  CConsoleItemDesc().BuildCmdIntVoid("video_capture_stop", VideoCaptureStop).Register();
  CConsoleItemDesc().BuildCmdIntInt("video_capture_pause", VideoCapturePause).Register();
  CConsoleItemDesc().BuildCmdIntString("video_capture_folder", ConsoleFolder).Register();
}

void InstallVideoCapture() {
  VideoCaptureHooks hooks;
  // The device is looked up at each call, so the hooks can be set before it exists and still hold
  // after it is made again.
  hooks.readBackBuffer = [](std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) -> int32_t {
    if (!D3DInterface::Exists()) return 0;
    return ReadBackBufferPixels(D3DInterface::GetDevice(), pixels, width, height);
  };
  hooks.backBufferSize = [](int32_t* width, int32_t* height) -> int32_t {
    return D3DInterface::Exists() ? BackBufferSize(D3DInterface::GetDevice(), width, height) : 0;
  };
  hooks.readBackBufferBands = [](int32_t bandRows,
                                 const std::function<bool(int32_t, int32_t, const uint32_t*, int32_t)>& take) -> int32_t {
    return D3DInterface::Exists() ? ReadBackBufferBands(D3DInterface::GetDevice(), bandRows, take) : 0;
  };
  hooks.setOneTickPerFrame = [](int32_t on) { g_ShellGame.m_bOneTickPerFrame = on; };
  hooks.setSecondPass = [](int32_t on) { g_SecondPassFlag = on; };
  SetVideoCaptureHooks(hooks);
  g_ShellServices.isVideoCaptureActive = VideoCaptureIsActive;
  static bool registered = false;
  // A repeated install sets the hooks anew but registers the console items once.
  if (!registered) RegisterVideoCaptureConsole();
  registered = true;
}
