// Talk events: the announcer's player events and the units' talk, filtered
// by per-race minimum intervals and the fast-forward gate, with map markers
// and the ring of the last three located events, saved with the game.
#pragma once

#include <cstdint>

class CRefObject;
class CObjectStream;
class CSoundSet;

constexpr int kObjectTalkEvents = 17;
constexpr int kPlayerTalkEvents = 18;
constexpr int kTalkRingSlots = 3;
constexpr int kTalkTicksPerSecond = 30;

// One entry of an interval table: minimum interval (seconds), marker value
// (negative: none) and marker lifetime (seconds).
struct TalkInterval {
  int32_t seconds = 0;
  int32_t marker = -1;
  int32_t lifetime = 0;
};

struct TalkTables {
  bool hasUnit = false, hasBuilding = false, hasPlayer = false;
  TalkInterval unit[kObjectTalkEvents];
  TalkInterval building[kObjectTalkEvents];
  TalkInterval player[kPlayerTalkEvents];
};

// What talk needs of the game; installed by the game layer.
struct TalkServices {
  int (*gameTick)() = nullptr;
  int (*backgroundScene)() = nullptr;
  int (*fastForwardRunning)() = nullptr;
  void (*endFastForward)() = nullptr;
  int (*firstPersonCamera)() = nullptr;
  int (*isBuilding)(CRefObject* object) = nullptr;  // (class ID & 0x1025) == 0x1025
  int (*isAlive)(CRefObject* object) = nullptr;     // game-object flag 0x40
  void (*objectPosition)(CRefObject* object, int16_t out[3]) = nullptr;
  int (*hasActiveWorld)() = nullptr;
  // A sound-event marker at the cell (the world names its kind).
  void (*addSoundEventMarker)(int x, int y, int value, int lifetime) = nullptr;
  // The race's interval tables (false: the race has none) and its player
  // talk set (a reference for the caller, or none).
  bool (*raceTalkTables)(int race, TalkTables* out) = nullptr;
  CSoundSet* (*racePlayerTalkSet)(int race) = nullptr;
  void (*releaseSoundSet)(CSoundSet* set) = nullptr;
  // Shows the event's description on the message list when the option is on.
  void (*showTalkDescription)(const char* key) = nullptr;
  int (*playUnitResponse)(CSoundSet* pack, int event, int group) = nullptr;
  int (*playPlayerTalkEntry)(CSoundSet* set, int event) = nullptr;
};
void SetTalkServices(const TalkServices& services);
const TalkServices& GetTalkServices();

struct TalkSlot {
  int16_t x = 0, y = 0, z = 0;  // z -1: empty
  CRefObject* object = nullptr;
  int32_t countdown = 0;
};

struct TalkState {
  int32_t unitLast[kObjectTalkEvents];
  int32_t buildingLast[kObjectTalkEvents];
  int32_t playerLast[kPlayerTalkEvents];
  int32_t suppressed = 0;
  TalkSlot ring[kTalkRingSlots];
  int32_t ringIndex = 0;
  int16_t lastShown[3] = {0, 0, -1};
  int32_t lastShownIndex = -1;
  bool tablesSelected = false;
  TalkTables tables;
  CSoundSet* playerTalkSet = nullptr;
};
extern TalkState g_Talk;

const char* GetTalkDescriptionKey(int event);
int GetObjectTalkRule(int event);
int GetPlayerTalkRule(int event);

int CheckObjectTalkInterval(CRefObject* object, int event);
int CheckDeferredTalkInterval(CRefObject* object, int event);
int CheckPlayerTalkInterval(int event);

void PlayUnitTalk(CRefObject* object, CSoundSet* pack, int event, int group, int firstPersonCheck);
void PlayUnitTalkAt(CRefObject* object, CSoundSet* pack, int event, int group, const int16_t position[3]);
void PlayTalkEvent(int event);
void PlayTalkEventAt(int event, const int16_t position[3], CRefObject* object);

void SelectTalkSets(int race, int keepTimers);
void ResetTalk();
void ResetTalkTimers(int timersOnly);
void ClearTalk();
void SetTalkSuppressed(int suppressed);
void RecordTalkPosition(const int16_t position[3], CRefObject* object);
void UpdateTalkPositions();
int ShowLastTalkEvent(int16_t out[3]);

int SaveTalkState(CObjectStream* stream);
// A damaged record returns 0 and leaves the state as it was.
int LoadTalkState(CObjectStream* stream);

// The last attack on the local player: its game tick and the alarm flag,
// which the interface clears once it has shown the alarm.
struct AttackAlarm {
  int32_t tick = 0;
  int32_t raised = 0;
};
extern AttackAlarm g_AttackAlarm;
void RaiseAttackAlarm();
