/*
 * Joins the sound layer to the game through tables of plain function pointers. InstallGameSound
 * fills the tables and hands them over, and RemoveGameSound replaces them with empty ones. Calls
 * then go both ways: game objects reach sound through g_service and the talk hooks, and the sound
 * layer asks back for positions, hit points, race records and the camera. In the sound step
 * BeginPass must come before the HearBlock calls, which share the ears and the visited set in
 * g_pass. Apart from that, GameMusicStep chooses the music track at intervals.
 */
#include "game/session/game_sound_link.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/game_sound.h"
#include "Core/Sound/game_sound_update.h"
#include "Core/Sound/music_select.h"
#include "Core/Sound/sound_settings.h"
#include "Core/Sound/talk_events.h"
#include "engine/Misc/cstring.h"
#include "game/objects/game_services.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/storeable.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace game_sound_link {

// Gives null both for a null object and for one that is no CStoreable, so callers need a single
// test.
CStoreable* Storeable(CRefObject* object) { return dynamic_cast<CStoreable*>(object); }

// A game object's view of a shared sound set: which of its first 16
// entries have a wave pack.
struct CSharedSoundSet : CSoundSetInfo {
  // The reference obtained in GetSoundSet and given back in ReleaseSoundSet.
  CSoundSet* set = nullptr;
};

class GameSoundService final : public ISoundService {
 public:
  // Builds a new view on every call, so each result needs its own ReleaseSoundSet. The :: picks
  // the global function, which this method's name hides.
  CSoundSetInfo* GetSoundSet(int32_t id) override {
    CSoundSet* set = ::GetSoundSet(static_cast<uint32_t>(id));
    if (!set) return nullptr;
    auto* info = new CSharedSoundSet;
    info->set = set;
    // The view covers 16 entries at the most: a set of 20 shows its first 16, a set of 5 shows all
    // 5.
    info->nEntries = std::min(set->EntryCount(), 16);
    for (int32_t i = 0; i < info->nEntries; ++i) info->bEntryPresent[i] = set->Pack(i) != nullptr;
    return info;
  }
  void ReleaseSoundSet(CSoundSetInfo* info) override {
    // The downcast holds only for views made by GetSoundSet above.
    auto* shared = static_cast<CSharedSoundSet*>(info);
    if (!shared) return;
    if (shared->set) shared->set->Release();
    delete shared;
  }
  // The pack travels as void* and is cast back to CSoundSet* by the talk functions below, so it
  // must be exactly that type. ID 0 means no pack and is not looked up.
  void* LoadTalkPack(int32_t id) override { return id ? ::GetSoundSet(static_cast<uint32_t>(id)) : nullptr; }
  void ReleaseTalkPack(void* pack) override {
    if (pack) static_cast<CSoundSet*>(pack)->Release();
  }
  void PlayAnnouncerEvent(int32_t event, int32_t x, int32_t y, int32_t z, CStoreable* object) override {
    // Positions go to the sound layer in 16 bits, so coordinates must lie between -32768 and
    // 32767.
    const int16_t position[3] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)};
    PlayTalkEventAt(event, position, object);
  }
  void PlayAnnouncerMessage(int32_t event) override { PlayTalkEvent(event); }
  // An attack on the local side also asks the music for battle.
  void RaiseAttackAlarm() override {
    ::RaiseAttackAlarm();
    NoteBattleMusic();
  }
};
// RemoveGameSound compares against the address of this one instance to tell whether it is still
// the installed service.
GameSoundService g_service;

// A unit's talk at a map position through its talk pack.
// An object's talk without a position: its spoken responses to selection
// and orders.
void TalkPlayer(CActive* object, int32_t event, int32_t badlyDamaged, int32_t firstPersonCheck) {
  // Any nonzero badlyDamaged is passed on as 1. The object is used without a test and must not be
  // null.
  PlayUnitTalk(object, static_cast<CSoundSet*>(object->m_pTalkPack), event, badlyDamaged ? 1 : 0, firstPersonCheck);
}

void TalkAtPlayer(CActive* object, int32_t event, int32_t badlyDamaged, const CPosition& pos) {
  const int16_t position[3] = {static_cast<int16_t>(pos.x), static_cast<int16_t>(pos.y), static_cast<int16_t>(pos.z)};
  PlayUnitTalkAt(object, static_cast<CSoundSet*>(object->m_pTalkPack), event, badlyDamaged ? 1 : 0, position);
}

// The string values of a parameter record, empty where a value holds none.
bool ParamStrings(uint32_t id, std::vector<std::string>* values) {
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return false;
  // Cleared only after the record is found, so a failed call leaves the caller's strings alone.
  values->clear();
  for (int32_t i = 0; i < record->GetValueCount(); ++i) {
    const char* text = record->GetString(i);
    // A missing string still takes a place, which keeps index i equal to value i of the record.
    values->emplace_back(text ? text : "");
  }
  return true;
}

int GameTick() { return CGame::m_nTick; }
int BackgroundScene() { return IsBackgroundScene(); }
int HasActiveWorld() { return CGame::m_pActiveWorld != nullptr; }
int IsBuildingObject(CRefObject* object) {
  CStoreable* s = Storeable(object);
  // All bits of 0x1025 must be set. A class ID of 0x2025 leaves 0x0025 after the mask and fails.
  return s && (s->GetClassID() & 0x1025) == 0x1025;
}
int IsAliveObject(CRefObject* object) {
  CStoreable* s = Storeable(object);
  return s && (s->m_nFlags & OBJ_LIVE) != 0;
}
// Fills out with zeros when the object is no CStoreable, so the caller gets defined values in
// either case.
void ObjectPosition(CRefObject* object, int16_t out[3]) {
  CStoreable* s = Storeable(object);
  out[0] = s ? static_cast<int16_t>(s->m_Pos.x) : 0;
  out[1] = s ? static_cast<int16_t>(s->m_Pos.y) : 0;
  out[2] = s ? static_cast<int16_t>(s->m_Pos.z) : 0;
}
int HitPoints(CRefObject* object) {
  auto* a = dynamic_cast<CActive*>(object);
  return a ? a->m_nHP : 0;
}
int MaxHitPoints(CRefObject* object) {
  auto* a = dynamic_cast<CActive*>(object);
  return a ? a->GetMaxHP() : 0;
}
CSoundSet* TalkPack(CRefObject* object) {
  auto* a = dynamic_cast<CActive*>(object);
  return a ? static_cast<CSoundSet*>(a->m_pTalkPack) : nullptr;
}
// Lends the set without adding a reference. The cast relies on m_pSoundSet having come from
// GameSoundService::GetSoundSet.
CSoundSet* ObjectSoundSet(CRefObject* object) {
  auto* g = dynamic_cast<CGameObject*>(object);
  auto* shared = g ? static_cast<CSharedSoundSet*>(g->m_pSoundSet) : nullptr;
  return shared ? shared->set : nullptr;
}
void ReleaseSet(CSoundSet* set) {
  if (set) set->Release();
}
// The response comes from the pack alone, so no speaking object is given.
int PlayResponse(CSoundSet* pack, int event, int group) { return PlayUnitResponse(nullptr, pack, event, group); }

// --- race tables: what the sound layer reads of a race record ---

// Values of a race-information record naming the race's talk and music
// records (parameter IDs, 0 none).
enum : int32_t {
  RACE_UNIT_TALK_DELAYS = 14,
  RACE_BUILDING_TALK_DELAYS = 15,
  RACE_PLAYER_TALK_PACK = 16,
  RACE_PLAYER_TALK_DELAYS = 17,
  RACE_MUSIC_PACK = 18,
};

// n interval entries of three integers from a delays record; false when the
// record is missing or holds fewer values.
bool ReadIntervals(ParamID id, TalkInterval* out, int n) {
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  // Two entries need 6 values, and entry 1 comes from values 3, 4 and 5. The test stands before
  // the loop, so a short record changes nothing in out.
  if (!r || r->GetValueCount() < 3 * n) return false;
  for (int i = 0; i < n; ++i) {
    out[i].seconds = r->GetInt(3 * i);
    out[i].marker = r->GetInt(3 * i + 1);
    out[i].lifetime = r->GetInt(3 * i + 2);
  }
  return true;
}

bool RaceTalkTables(int race, TalkTables* out) {
  if (!GetRaceRecord(race)) return false;
  *out = TalkTables();
  // Each record is tried on its own and has its own flag, so a race that lacks one still gets the
  // other tables. The function returns false if none of the three could be read.
  out->hasUnit = ReadIntervals(static_cast<ParamID>(GetRaceValue(race, RACE_UNIT_TALK_DELAYS)), out->unit,
                               kObjectTalkEvents);
  out->hasBuilding = ReadIntervals(static_cast<ParamID>(GetRaceValue(race, RACE_BUILDING_TALK_DELAYS)),
                                   out->building, kObjectTalkEvents);
  out->hasPlayer = ReadIntervals(static_cast<ParamID>(GetRaceValue(race, RACE_PLAYER_TALK_DELAYS)), out->player,
                                 kPlayerTalkEvents);
  return out->hasUnit || out->hasBuilding || out->hasPlayer;
}

CSoundSet* RacePlayerTalkSet(int race) {
  // The race value is asked for only when the race has a record; without one the ID stays 0 and
  // the result is null.
  const ParamID id = GetRaceRecord(race) ? static_cast<ParamID>(GetRaceValue(race, RACE_PLAYER_TALK_PACK)) : 0;
  return id ? ::GetSoundSet(id) : nullptr;
}

int RaceCount() { return GetRaceCount(); }
int RacePresent(int race) { return GetRaceRecord(race) != nullptr; }
uint32_t RaceMusicPack(int race) {
  return GetRaceRecord(race) ? static_cast<uint32_t>(GetRaceValue(race, RACE_MUSIC_PACK)) : 0;
}
const char* MusicPackValue(uint32_t pack, int index) {
  const CParamRecord* r = GetParamRecord(pack);
  // Null answers both a missing record and an index outside its values.
  if (!r || index < 0 || index >= r->GetValueCount()) return nullptr;
  return r->GetString(index);
}
int GameRunning() { return CGame::m_bGameRunning; }
int NoCameraTrack() { return 0; }

// --- the sound step's view of the world ---

GameSoundView g_view;

// False when no camera callback is set or when the callback itself reports failure. It delivers
// all four outputs together, so the getters below pass spare variables for those they do not need.
bool Camera(float eye[3], float lookAt[2], float side[2], int* direction) {
  return g_view.camera && g_view.camera(eye, lookAt, side, direction);
}
void CameraEye(float* x, float* y, float* height) {
  // Zeroed first, so that without a camera callback the caller gets 0 and not stray values.
  float eye[3] = {}, look[2] = {}, side[2] = {};
  int direction = 0;
  Camera(eye, look, side, &direction);
  *x = eye[0], *y = eye[1], *height = eye[2];
}
void CameraLookAt(float* x, float* y) {
  float eye[3] = {}, look[2] = {}, side[2] = {};
  int direction = 0;
  Camera(eye, look, side, &direction);
  *x = look[0], *y = look[1];
}
int CameraDirection() {
  float eye[3] = {}, look[2] = {}, side[2] = {};
  int direction = 0;
  Camera(eye, look, side, &direction);
  return direction;
}
void WorldArea(int* minX, int* minY, int* maxX, int* maxY) {
  // Stays an empty rectangle at 0 when no world is active.
  CRect32 r{};
  if (CGame::m_pActiveWorld) CGame::m_pActiveWorld->GetMapRect(&r, 0, 0);
  *minX = r.left, *minY = r.top, *maxX = r.right, *maxY = r.bottom;
}
int TerrainHeight(int cx, int cy) {
  CWorld* w = CGame::m_pActiveWorld;
  // There are four height samples to one step of cx or cy: 10, 3 asks for sample 40, 12.
  return w ? w->GetHeightSample(4 * cx, 4 * cy) : 0;
}
int RainIntensity() { return CGame::m_pActiveWorld ? CGame::m_pActiveWorld->m_nWeatherA : 0; }
int WindStrength() { return CGame::m_pActiveWorld ? CGame::m_pActiveWorld->m_nWindStrength : 0; }

// One pass of the sound step: the objects heard so far and the ears of the
// camera it was made from. Sounds are this machine's own: nothing here
// touches game state beyond taking the objects' pending sound events.
struct HearingPass {
  // The pointers are only compared, never followed from here, so the objects need not outlive the
  // pass.
  std::unordered_set<CStoreable*> visited;
  float eye[3] = {}, side[2] = {};
  bool swap = false;
};
HearingPass g_pass;
bool g_swapChannels = false;

// Starts a new pass: forgets the visited objects, so that they can be heard again, and fixes the
// ears for the HearBlock calls that follow. The swap setting is copied, so a change made during a
// pass waits for the next one.
void BeginPass() {
  g_pass.visited.clear();
  float look[2] = {};
  int direction = 0;
  if (!Camera(g_pass.eye, look, g_pass.side, &direction)) g_pass.eye[0] = g_pass.eye[1] = g_pass.eye[2] = 0;
  g_pass.swap = g_swapChannels;
}

bool Heard(CStoreable* s) {
  // The range check keeps the shift inside the 16-bit mask: player 3 gives 0x0008, player 15 gives
  // 0x8000. In a replay the mask 0x3FFE, bits 1 to 13, is tried when the local player's own test
  // fails.
  const int32_t local = CGame::m_nLocalPlayer;
  if (local >= 0 && local < 16 && s->IsSeenBy(static_cast<uint16_t>(1u << local))) return true;
  return CGame::m_bReplayPlaying && s->IsSeenBy(0x3FFE);
}

// The left and right levels of an object, worked out once when first needed.
struct EarLevels {
  // The outermost object: its parts and crew are played at its position, not at their own.
  CStoreable* object;
  bool known = false;
  int left = 0, right = 0;
  void Get(int* l, int* r) {
    // An object with nothing pending never gets here, and one with several sounding parts pays for
    // the calculation once. Map units are divided by 256, so an x of 640 becomes 2.5.
    if (!known) {
      const float point[3] = {object->m_Pos.x / 256.0f, object->m_Pos.y / 256.0f, object->m_Pos.z / 256.0f};
      ComputeEarLevels(g_pass.eye, g_pass.side, point, g_pass.swap, &left, &right);
      known = true;
    }
    *l = left, *r = right;
  }
};

void PlayEvents(CGameObject* object, CStoreable* owner, EarLevels& ears) {
  // Taken before the ear levels are asked for, so that a silent object costs no calculation.
  const uint32_t events = object->TakeSoundEvents();
  if (!events) return;
  int left = 0, right = 0;
  ears.Get(&left, &right);
  PlayObjectSoundEvents(object, owner, events, left, right);
}

// A mounted part's events and those of its parts, two levels below it.
void PlayPartEvents(CGameObject* part, CStoreable* owner, EarLevels& ears, int depth) {
  if (!part) return;
  PlayEvents(part, owner, ears);
  // A direct part comes in at depth 0, its own parts at 1 and theirs at 2. At depth 2 a part still
  // plays its events but is not searched further.
  if (depth >= 2 || (part->GetClassID() & 0x9) != 0x9) return;
  if (auto* holder = dynamic_cast<CActive*>(part))
    for (int32_t i = 0; i < holder->m_Parts.GetSize(); ++i) PlayPartEvents(holder->m_Parts[i], owner, ears, depth + 1);
}

void PlayTalk(CActive* speaker, CStoreable* owner, EarLevels& ears) {
  const int32_t talk = speaker->TakePendingTalkEvent();
  // A negative value means that no talk is waiting; 0 is a real event.
  if (talk < 0) return;
  int left = 0, right = 0;
  ears.Get(&left, &right);
  PlayObjectTalkAt(speaker, owner, talk, left, right);
}

void HearObject(CStoreable* m) {
  // The same object can be met again through another block or cell. insert() reports this and the
  // second visit ends here. An object that is not heard also ends here, before its events are
  // taken.
  if (!g_pass.visited.insert(m).second || !Heard(m)) return;
  EarLevels ears{m};
  PlayEvents(m, m, ears);
  // The class bits have to be tested first, because the static_cast below checks nothing itself.
  if ((m->GetClassID() & 0x25) != 0x25) return;
  auto* active = static_cast<CActive*>(m);
  PlayTalk(active, m, ears);
  // The crew speaks from its unit, with the unit as owner and at the unit's ear levels.
  if ((m->GetClassID() & 0x2025) == 0x2025)
    if (CUnit* crew = static_cast<CUnit*>(m)->GetCrew()) PlayTalk(crew, m, ears);
  for (int32_t i = 0; i < active->m_Parts.GetSize(); ++i) PlayPartEvents(active->m_Parts[i], m, ears, 0);
}

void HearBlock(int bx, int by) {
  CWorld* w = CGame::m_pActiveWorld;
  // Blocks outside the map are skipped, so the caller may ask for an area that reaches past the
  // edge.
  if (!w || bx < 0 || by < 0 || bx >= w->GetBlocksX() || by >= w->GetBlocksY()) return;
  for (CStoreable* o = w->GetBlockHead(bx, by); o; o = o->m_pNext) {
    // A cell part stands for its owner, so a large object is found from whichever of its cells
    // lies in this block. The loop still advances from o, because the owner may be linked in
    // another block.
    CStoreable* m = o->IsCellPart() && o->m_pOwner ? o->m_pOwner : o;
    HearObject(m);
  }
}

int ViewPausedByWindow() { return 0; }

void DebugText(int column, int row, const char* text) { SoundDebugTextAt(column, row, text); }
void DebugMessage(const char* text) { SoundDebugMessage(text); }

}  // namespace game_sound_link

// Makes the same sight test as Heard, but takes any object and first turns down one that is not on
// the grid.
int32_t IsObjectAudible(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  if (!s || !(s->m_nFlags & OBJ_ON_GRID)) return 0;
  const int32_t local = CGame::m_nLocalPlayer;
  if (local >= 0 && local < 16 && s->IsSeenBy(static_cast<uint16_t>(1u << local))) return 1;
  return CGame::m_bReplayPlaying && s->IsSeenBy(0x3FFE) ? 1 : 0;
}

int32_t GetObjectSoundX(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  return s ? s->m_Pos.x : 0;
}
int32_t GetObjectSoundY(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  return s ? s->m_Pos.y : 0;
}
int32_t GetObjectSoundZ(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  return s ? s->m_Pos.z : 0;
}

int32_t IsDynamicObject(CRefObject* object) {
  CStoreable* s = game_sound_link::Storeable(object);
  // All three bits of 0x45 must be set, not just one of them.
  return s && (s->GetClassID() & 0x45) == 0x45 ? 1 : 0;
}

uint32_t TakeObjectSoundEvents(CRefObject* object) {
  auto* g = dynamic_cast<CGameObject*>(object);
  return g ? g->TakeSoundEvents() : 0;
}

CRefObject* GetSoundListenerObject() { return nullptr; }

void SoundDebugTextAt(int column, int row, const char* text) {
  if (text && game_sound_link::g_view.printText) game_sound_link::g_view.printText(column, row, text);
}

void SoundDebugMessage(const char* text) {
  if (!text || !game_sound_link::g_view.addMessage) return;
  // The pointer passed on belongs to this local string, so a callback that keeps the text must
  // copy it.
  const CWString wide = CString(text).ToWide();
  game_sound_link::g_view.addMessage(wide.c_str());
}

// Works before or after InstallGameSound, since g_view is read at each call and not when the
// tables are filled. Until it is set, the camera getters give zeros and debug text is dropped.
void SetGameSoundView(const GameSoundView& view) { game_sound_link::g_view = view; }
void SetGameSoundChannelSwap(int32_t swap) { game_sound_link::g_swapChannels = swap != 0; }

int32_t IsBackgroundScene() { return CGame::m_bMenuScene != 0; }

// The two functions passed in are stored in the object services, so they must stay callable until
// RemoveGameSound.
void InstallGameSound(int (*viewFrameNumber)(), int (*elapsedTicks)()) {
  using namespace game_sound_link;
  SoundObjectServices objects;
  // These lambdas capture nothing, which lets them turn into plain function pointers. What they
  // need must come from their arguments or from globals.
  objects.isAudible = [](CRefObject* o) -> int { return IsObjectAudible(o); };
  objects.isDynamic = [](CRefObject* o) -> int { return IsDynamicObject(o); };
  objects.soundX = [](CRefObject* o) -> int { return GetObjectSoundX(o); };
  objects.soundY = [](CRefObject* o) -> int { return GetObjectSoundY(o); };
  objects.soundZ = [](CRefObject* o) -> int { return GetObjectSoundZ(o); };
  objects.takeSoundEvents = TakeObjectSoundEvents;
  objects.isBackgroundScene = BackgroundScene;
  objects.viewFrameNumber = viewFrameNumber;
  objects.elapsedTicks = elapsedTicks;
  SetSoundObjectServices(objects);

  SoundSetServices sets;
  sets.paramStrings = ParamStrings;
  sets.gameTick = GameTick;
  sets.hitPoints = HitPoints;
  sets.maxHitPoints = MaxHitPoints;
  sets.talkPack = TalkPack;
  sets.soundSet = ObjectSoundSet;
  SetSoundSetServices(sets);

  TalkServices talk;
  talk.gameTick = GameTick;
  talk.backgroundScene = BackgroundScene;
  talk.isBuilding = IsBuildingObject;
  talk.isAlive = IsAliveObject;
  talk.objectPosition = ObjectPosition;
  talk.hasActiveWorld = HasActiveWorld;
  // Without an active world there is no map to mark, so the marker is dropped.
  talk.addSoundEventMarker = [](int x, int y, int value, int lifetime) {
    if (CGame::m_pActiveWorld) CGame::m_pActiveWorld->AddMapMarker(x, y, value, lifetime, MAP_MARKER_SOUND_EVENT);
  };
  talk.releaseSoundSet = ReleaseSet;
  talk.playUnitResponse = PlayResponse;
  talk.playPlayerTalkEntry = PlayPlayerTalkEntry;
  talk.showTalkDescription = [](const char* key) {
    if (key && game_sound_link::g_view.talkDescription) game_sound_link::g_view.talkDescription(key);
  };
  talk.raceTalkTables = RaceTalkTables;
  talk.racePlayerTalkSet = RacePlayerTalkSet;
  SetTalkServices(talk);

  GameSoundServices step;
  step.gameRunning = GameRunning;
  step.backgroundScene = BackgroundScene;
  step.hasActiveWorld = HasActiveWorld;
  step.viewPausedByWindow = ViewPausedByWindow;
  step.cameraEye = CameraEye;
  step.cameraLookAt = CameraLookAt;
  step.cameraDirection = CameraDirection;
  step.worldArea = WorldArea;
  step.terrainHeight = TerrainHeight;
  step.rainIntensity = RainIntensity;
  step.windStrength = WindStrength;
  step.beginPass = BeginPass;
  step.hearBlock = HearBlock;
  SetGameSoundServices(step);

  GameMusicServices music;
  music.raceCount = RaceCount;
  music.racePresent = RacePresent;
  music.raceMusicPack = RaceMusicPack;
  music.musicPackValue = MusicPackValue;
  music.gameTick = GameTick;
  music.cameraTrackPlaying = NoCameraTrack;
  music.gameRunning = GameRunning;
  SetGameMusicServices(music);

  SetSoundDebugTextCallback(DebugText);
  SetSoundDebugMessageCallback(DebugMessage);

  // Reads the current services, changes one member and writes them back, so the other services
  // stay as they were.
  CGameServices services = GetGameServices();
  services.sound = &g_service;
  SetGameServices(services);
  CActive::SetTalkPlayer(TalkPlayer);
  CActive::SetTalkAtPlayer(TalkAtPlayer);
}

void RemoveGameSound() {
  CGameServices services = GetGameServices();
  // Another sound service may have been set in the meantime; that one is left in place.
  if (services.sound == &game_sound_link::g_service) {
    services.sound = nullptr;
    SetGameServices(services);
  }
  CActive::SetTalkPlayer(nullptr);
  CActive::SetTalkAtPlayer(nullptr);
  // Runs while the talk services, releaseSoundSet among them, are still installed; they are
  // emptied only further down.
  ClearTalk();
  SetSoundDebugTextCallback(nullptr);
  SetSoundDebugMessageCallback(nullptr);
  SetGameMusicServices(GameMusicServices());
  SetGameSoundServices(GameSoundServices());
  // Drops the object pointers gathered by the last pass. g_view is not reset and serves a later
  // InstallGameSound again.
  game_sound_link::g_pass = game_sound_link::HearingPass();
  SetTalkServices(TalkServices());
  SetSoundSetServices(SoundSetServices());
  SetSoundObjectServices(SoundObjectServices());
}

void PrepareGameSoundForRace(int32_t race, int32_t loaded) {
  SelectTalkSets(race, loaded);
  SelectGameMusic(race, loaded);
}

// keep matters to the talk timers and the sound lists only; the music state is cleared either way.
void GameSoundWorldChanged(int32_t keep) {
  ResetTalkTimers(keep);
  ClearMusicState();
  ClearGameSoundLists(keep);
}

void GameSoundGameEnded() {
  ClearTalk();
  ResetMusic();
}

// Script music goes first, so that a track it starts is in place before GameMusicStep decides what
// to play.
void GameSoundTick() {
  StartPendingScriptMusic();
  UpdateTalkPositions();
  GameMusicStep();
}

void GameMusicStep() {
  MusicSelectState& m = g_MusicSelect;
  if (!PlayMusic) {
    // With music switched off a running track is stopped, unless it belongs to a script. One that
    // is already fading is left to finish.
    if (IsMusicPlaying() && !IsMusicFading() && m.kind != MUSIC_SCRIPT) StopMusic(0);
    return;
  }
  CWorld* world = CGame::m_pActiveWorld;
  if (MusicType == 1 || !world) return;
  // After a decision sets 60, the next 60 calls only count down and the 61st decides again. Calls
  // that returned above do not count.
  if (m.countdown > 0) {
    --m.countdown;
    return;
  }
  // A held track waits while a camera track plays (none plays yet).
  m.held = 0;
  m.countdown = 60;
  if (!IsMusicPlaying()) {
    // A script track that has ended loses its name here, or the branch further down would start it
    // again. A name waiting while another kind was playing is kept and gets its turn there.
    if (m.kind == MUSIC_SCRIPT) m.currentMusicName.clear();
    m.kind = MUSIC_NONE;
  }
  const int32_t second = kTalkTicksPerSecond;
  const int32_t now = CGame::m_nTick;
  // More than 30 seconds after battleTick a battle track gives way to the day or night list, even
  // while it is still playing.
  if (m.kind == MUSIC_BATTLE && now - m.battleTick > 30 * second) PlayMusicFromList(world->IsDay() ? MUSIC_DAY : MUSIC_NIGHT);
  // A battle request breaks into day or night music, but not into a script track.
  if (m.battleFlag && m.kind != MUSIC_BATTLE && m.kind != MUSIC_SCRIPT) PlayMusicFromList(MUSIC_BATTLE);
  // Dropped even when it was not acted on, so a request made during a script track does not start
  // battle music long afterwards.
  m.battleFlag = 0;
  if (m.kind != MUSIC_NONE) return;
  if (!m.currentMusicName.empty()) {
    StopMusic(1);
    PlayMusicFile(m.currentMusicName.c_str(), nullptr, 3);
    m.kind = MUSIC_SCRIPT;
    // Replaces the 60 set above, so the next decision comes on the 121st call from here.
    m.countdown = 120;
  } else if (m.battleTick && now - m.battleTick < 20 * second) {
    // A battleTick of 0 means no battle to go by. With nothing playing 15 seconds after it,
    // another battle track starts; at 25 seconds the day or night list is used, although a battle
    // track still running would have been left until 30.
    PlayMusicFromList(MUSIC_BATTLE);
  } else {
    PlayMusicFromList(world->IsDay() ? MUSIC_DAY : MUSIC_NIGHT);
  }
}
