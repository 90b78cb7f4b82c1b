// Recording the game's audio into a WAVE file in the output folder: the
// capture device, its looping buffer with 16 notifications, and a thread that
// appends every completed block to the file.
#pragma once

#include <cstdint>

// Console values (read when capture starts up or a buffer is made).
extern int g_SoundCaptureEnabled;      // capture possible only when set before InitSoundCapture
extern int g_SoundCaptureCable;        // prefer a device named "virtual cable 1 in"
extern int g_SoundCaptureRate;         // samples per second, 22050
extern int g_SoundCaptureBits;         // 16
extern int g_SoundCaptureChannels;     // 2

int InitSoundCapture();
int StartSoundCapture(const char* fileName);
int StopSoundCapture();
void ShutdownSoundCapture();

int CreateCaptureBuffer();
int OpenCaptureFile(const char* fileName);
int ProcessCapturedSound();  // 0 or a negative error code
void ReleaseCaptureBuffer();
void CloseCaptureFile();

// Sizes of the current buffer (0 without one).
uint32_t GetCaptureNotifyStep();
uint32_t GetCaptureBufferSize();
int IsSoundCaptureThreadRunning();

// A capture file name is a plain name inside the output folder.
bool IsCaptureFileNameAllowed(const char* fileName);

void RegisterSoundCaptureConsoleItems();
