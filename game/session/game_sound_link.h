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

// Installs the answers above, the game objects' sound service and the sound
// and talk services of the sound layer. The game view's frame counter and
// the main loop's time in 1/30 s come from the caller (either may be null).
void InstallGameSound(int (*viewFrameNumber)(), int (*elapsedTicks)());
void RemoveGameSound();
// The local player's announcer set and talk intervals for its race.
void SelectLocalTalkSets(int32_t race);
