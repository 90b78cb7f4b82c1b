// What the sound engine asks of the game about the objects its sounds belong
// to, and the sound service through which the game objects reach the sound
// layer: shared sound sets and talk packs, unit talk, the announcer's player
// events and the attack alarm.
#pragma once

#include <cstdint>

class CRefObject;

// 1 when the object is on the map grid and seen by the local player (by any
// of players 1 to 13 during replay playback).
int32_t IsObjectAudible(CRefObject* object);
// Map position x, y and height in 1/256 cell.
int32_t GetObjectSoundX(CRefObject* object);
int32_t GetObjectSoundY(CRefObject* object);
int32_t GetObjectSoundZ(CRefObject* object);
// (class ID & 0x45) == 0x45.
int32_t IsDynamicObject(CRefObject* object);
uint32_t TakeObjectSoundEvents(CRefObject* object);
// None, always: the listener follows the camera.
CRefObject* GetSoundListenerObject();
// A world is shown behind the front end.
int32_t IsBackgroundScene();
// The sound layer's debug text at a cell of the screen-text grid, and its
// debug messages on the in-game message list (only while the sound debug
// switch is set).
void SoundDebugTextAt(int column, int row, const char* text);
void SoundDebugMessage(const char* text);

// What the sound step needs of the game view: the camera in cells (eye x, y
// and height, look-at x and y, the horizontal side vector, the direction
// byte; false without a camera), and where debug text and messages go.
struct GameSoundView {
  bool (*camera)(float eye[3], float lookAt[2], float side[2], int* direction) = nullptr;
  void (*printText)(int column, int row, const char* text) = nullptr;
  void (*addMessage)(const char16_t* text) = nullptr;
  // The text key of an announcer message that passed its interval.
  void (*talkDescription)(const char* key) = nullptr;
};
void SetGameSoundView(const GameSoundView& view);
// Left and right exchanged for the objects heard (the player's option).
void SetGameSoundChannelSwap(int32_t swap);

// Installs the answers above, the game objects' sound service and the sound
// and talk services of the sound layer. The game view's frame counter and
// the main loop's time in 1/30 s come from the caller (either may be null).
void InstallGameSound(int (*viewFrameNumber)(), int (*elapsedTicks)());
void RemoveGameSound();
// The announcer and the game music set up for the local player's race at a
// game start (loaded 0), a loaded game (1) or a player takeover.
void PrepareGameSoundForRace(int32_t race, int32_t loaded);
// The active world changed: talk timers, music state and the script sounds
// are reset (keep: the talk timers and the queued script sounds stay).
void GameSoundWorldChanged(int32_t keep);
// The game ended: talk and music state emptied.
void GameSoundGameEnded();
// Once per game tick: pending script music, the talk positions and the
// music step.
void GameSoundTick();
// The session's music choice of one tick.
void GameMusicStep();
