// Cut-scene video capture: what the game draws, one picture per drawn frame,
// into AVI files (Motion-JPEG through the movie writer). While a recording
// runs the main loop runs one game tick per drawn frame, so a file plays at
// the game's speed. A two-pass mode records a second view of every frame,
// into a second file named with "_B" or alternately into the main file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Misc/cstring.h"

// Console variables (0: the back buffer's size, 30 frames a second).
extern int32_t g_VideoCaptureWidth;
extern int32_t g_VideoCaptureHeight;
extern int32_t g_VideoCaptureFrameRate;
extern int32_t g_VideoCaptureTwoPass;
extern int32_t g_VideoCaptureOneFile;
extern int32_t g_VideoCaptureHotKeys;

// The program's side: the drawn picture and the loop's switches.
struct VideoCaptureHooks {
  // The back buffer as X8R8G8B8 words, rows top first; 0 when unreadable.
  int32_t (*readBackBuffer)(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) = nullptr;
  // Optional: the back buffer's size, and its rows a band at a time (as
  // ReadBackBufferBands). With both, a picture of the back buffer's own size
  // goes to the writer band by band, and no whole frame is held.
  int32_t (*backBufferSize)(int32_t* width, int32_t* height) = nullptr;
  int32_t (*readBackBufferBands)(int32_t bandRows,
                                 const std::function<bool(int32_t, int32_t, const uint32_t*, int32_t)>& take) = nullptr;
  void (*setOneTickPerFrame)(int32_t on) = nullptr;
  void (*setSecondPass)(int32_t on) = nullptr;
};
void SetVideoCaptureHooks(const VideoCaptureHooks& hooks);
const VideoCaptureHooks& GetVideoCaptureHooks();

// There is one compressor (Motion-JPEG): always 1.
int32_t VideoCaptureChooseCompression();
// frames < 0: without limit; name null: the default name. 1 when started.
int32_t VideoCaptureStart(int32_t frames, const char* name);
int32_t VideoCaptureStop();
int32_t VideoCapturePause(int32_t on);
int32_t VideoCaptureTogglePause();
int32_t VideoCaptureIsActive();
// After every drawing of the game view.
void VideoCaptureGrabFrame();
// A folder below the output folder; another name (absolute, "..", a drive)
// is refused with a log line and leaves the output folder.
void VideoCaptureSetFolder(const char* folder);
// The first free "Cutscene_NNN.avi" (000..099) in the capture folder or the
// output folder; empty when all hundred exist.
CString VideoCaptureDefaultName();
// Frames written into the main file of the running (or last) recording.
int32_t VideoCaptureFramesWritten(int32_t file);

// One picture as written: the screen (w x h, X8R8G8B8, top row first) at
// tw x th, in a top-down RGB image whose sides are rounded up to multiples
// of 4 (the added columns and rows stay black at the right and bottom). A
// different size is resampled with a 3 x 3 average (centre weight 5).
void VideoCaptureConvertFrame(const uint32_t* screen, int32_t w, int32_t h, int32_t tw, int32_t th,
                              std::vector<uint8_t>* rgb, int32_t* fileWidth, int32_t* fileHeight);

void RegisterVideoCaptureConsole();
// Sets the hooks to the device's back buffer and the main loop, grabs after
// every drawn game frame and registers the console items.
void InstallVideoCapture();
