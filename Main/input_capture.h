// Input capture and replay: a stretch of play recorded tick by tick (the
// pointer, buttons and keys, the camera, the object under the pointer, the
// band-selection objects and every interface message) into a numbered text
// file beside a save taken at its start, and played back from that save at
// the same ticks, optionally while recording video and the game's sound.
// Files in the output folder: "CaptureInput_NNN.txt" and ".sav", and during
// a replay ".wav" and ".avi".
#pragma once

#include <cstdint>

#include "ui/window_manager.h"

// Console variables: the capture hot keys drive input capture (before the
// video hot keys); the sound start offset and run-on of a replay with sound
// in milliseconds.
extern int32_t g_InputCaptureHotKeys;
extern int32_t g_InputCaptureSoundOffset;
extern int32_t g_InputCaptureSoundRunOn;

// ticks: a length to keep (nothing ends a capture by itself yet); -1 none.
void InputCaptureStart(int32_t ticks);
void InputCaptureStop();
// 1 when the replay started.
int32_t InputReplayStart(int32_t number, int32_t withSound, int32_t withVideo);
void InputReplayEnd();
// Once per game tick, and after the tick's interface update.
void InputCaptureTick();
void InputCaptureFrame();
// Every interface message before it is routed; 1 when it is swallowed.
int32_t InputCaptureRecordMessage(uint32_t message, const InterfaceEvent& event, uint32_t mods);
int32_t IsCaptureActive();
int32_t IsInputCaptureRecording();
int32_t IsInputReplaying();
// The number of a running capture or replay (0 otherwise).
int32_t InputCaptureNumber();
// The replay queues (plain, with sound, with video) from a string of numbers.
void SetInputReplayQueue(int32_t queue, const char* numbers);
// Hot keys on key-up: 'C' starts, 'D' stops; 1 when handled.
int32_t CaptureHotKeyStart();
int32_t CaptureHotKeyStop();
// 'W' pauses or resumes the video capture (its own hot-key switch).
int32_t CaptureHotKeyPause();

// Registers the console items and connects the main loop's capture steps.
void InstallInputCapture();
