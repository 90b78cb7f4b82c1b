/*
 * Records a player's input tick by tick into a numbered text file beside a saved game, and plays
 * it back by loading that save and feeding the lines to the game. One State object is shared by
 * recording and replay, including the open file, so starting either one ends the other.
 * InputCaptureTick drives both: it starts queued replays, applies or writes the tick's lines and
 * runs the sound capture. InputCaptureFrame handles the extra pointer position, and
 * InputCaptureRecordMessage decides whether a live message is written, let through or held back.
 * Both modes load the save and then wait out the same countdown, which keeps their ticks aligned.
 */
#include "Main/input_capture.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Core/Sound/sound_capture.h"
#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "Main/video_capture.h"
#include "engine/Misc/console.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "frontend/options_record.h"
#include "game/objects/param_database.h"
#include "game/objects/storeable.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_windows.h"
#include "platform/system/file_system.h"
#include "ui/interface_input.h"
#include "view/camera.h"
#include "view/capture_lines.h"
#include "view/game_view.h"
#include "view/picking.h"
#include "view/placement.h"

int32_t g_InputCaptureHotKeys = 0;
// Milliseconds relative to the first replayed tick: positive starts the sound later, negative
// starts it during the countdown. InputReplayStart converts it to ticks, so a change takes effect
// with the next replay.
int32_t g_InputCaptureSoundOffset = 0;
int32_t g_InputCaptureSoundRunOn = 0;

namespace input_capture_cpp {

// Ticks between loading the save and the first line written or applied. At the speed of 30 set by
// InputCaptureStart, 60 ticks are the 2 seconds announced on the console. Recording and replay
// must use the same count, or the replay would not be ready when the first recorded tick comes.
constexpr int32_t kCountdown = 60;
constexpr int32_t kMaxNumber = 256;
constexpr uint32_t kFreeMegabytes = 10;
// Button masks in the order the "mouse" line lists them.
constexpr uint32_t kLineButtons[3] = {IMOD_LBUTTON, IMOD_MBUTTON, IMOD_RBUTTON};

// The flags recording and replaying are not set together, because each start function first ends
// the other mode. The file belongs to whichever mode is active and is closed through CloseFile.
struct State {
  int32_t recording = 0, replaying = 0;
  int32_t number = 0;
  int32_t countdown = 0;
  int32_t keepTicks = -1;  // the start command's count, stored only
  std::FILE* file = nullptr;
  CaptureLine next;  // the replay's next line
  int32_t withSound = 0, withVideo = 0;
  // Pointer x, y and wheel from a MOUSE2 line, held until InputCaptureFrame uses them. INT_MIN in
  // the first element means that nothing is waiting.
  int32_t pending[3] = {INT_MIN, INT_MIN, INT_MIN};
  // Sound capture of a replay.
  int32_t soundRunning = 0, soundOffset = 0, soundRunOn = 0, soundTicks = 0, soundAfter = 0;
  int32_t soundWriting = 0;  // the running sound capture has its file (it may have been refused)
  // Capture numbers waiting to be replayed: index 0 plain, 1 with sound, 2 with video.
  std::deque<int32_t> queues[3];
  int32_t applying = 0;  // a recorded message is being routed
};

State& S() {
  static State state;
  return state;
}

std::string OutputPath(const std::string& name) {
  CString dir = CFileManager::GetOutputDir();
  std::string path = dir.c_str();
  // The separator is added only when the folder lacks one. An empty folder stays empty, so the
  // bare name is used rather than a path from the root.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + name;
}

bool OutputFileExists(const std::string& name) {
  sys::FileInfo info;
  return sys::GetFileInfo(OutputPath(name).c_str(), &info);
}

std::FILE* OpenOutputFile(const std::string& name, const char* mode) {
  return std::fopen(sys::HostPath(OutputPath(name).c_str()).c_str(), mode);
}

// The texts are ASCII.
CWString Wide(const char* text) {
  std::u16string w;
  // Going through unsigned char keeps a byte above 127 from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (const char* p = text; *p; ++p) w += char16_t(static_cast<unsigned char>(*p));
  return CWString(w.c_str());
}

void Say(const char* text) { AddConsoleMessage(Wide(text)); }

void SayTranslated(const char* key) {
  CWString text;
  Translate(text, key);
  AddConsoleMessage(text);
}

void Write(const CaptureLine& line) {
  State& s = S();
  if (!s.file) return;
  const std::string text = FormatCaptureLine(line);
  std::fwrite(text.data(), 1, text.size(), s.file);
}

// Writes tick and world hash to the log at the start and end of a recording and at the end of a
// replay. Two runs that agree at the same tick give the same hash. It reads the current number, so
// callers must log before they clear it.
void LogHash(const char* what) {
  const CWorld* w = CGame::m_pActiveWorld;
  if (!w) return;
  LogWarning("input capture: %s number %d at tick %d, world-state hash %016llx", what, S().number, CGame::m_nTick,
             static_cast<unsigned long long>(ComputeWorldHash(w)));
}

// --- objects by name and position ---------------------------------------------

const char* RecordName(const CStoreable* o) {
  const CParamRecord* record = o ? GetParamRecord(o->m_nParamID) : nullptr;
  return record && record->GetName() ? record->GetName() : nullptr;
}

// Turns an object into a name and position that can be looked up again after a load, when pointers
// are no longer valid. Names that are empty, too long or contain separators are refused, since a
// line break, for one, would split the record for the line-based reader. On false, out is left
// untouched.
bool Describe(CStoreable* o, CaptureObjectRef* out) {
  const char* name = RecordName(o);
  if (!name || !*name || std::strlen(name) > kCaptureNameMax || std::strpbrk(name, " \t:\r\n")) return false;
  out->name = name;
  out->x = o->m_Pos.x, out->y = o->m_Pos.y, out->z = o->m_Pos.z;
  return true;
}

// Finds the object again by parameter name and position, looking in one map block only. An exact
// position wins at once; otherwise the first match within a distance of 16 is taken, which need
// not be the nearest. Returns null without a world, for an unknown name, for a negative position
// or when nothing matches.
CStoreable* FindCaptureObject(const CaptureObjectRef& ref) {
  CWorld* w = CGame::m_pActiveWorld;
  if (!w || w->GetBlocksX() <= 0 || w->GetBlocksY() <= 0) return nullptr;
  const ParamID id = FindParamID(ref.name.c_str());
  if (!id) return nullptr;
  // A block is 1024 units wide, so x = 5000 falls in block 4. Positions beyond the far edge are
  // clamped to the last block below, which keeps the block lookup in range.
  int32_t bx = ref.x >> 10, by = ref.y >> 10;
  if (ref.x < 0 || ref.y < 0) return nullptr;
  if (bx >= w->GetBlocksX()) bx = w->GetBlocksX() - 1;
  if (by >= w->GetBlocksY()) by = w->GetBlocksY() - 1;
  CStoreable* near = nullptr;
  for (CStoreable* o = w->GetBlockHead(bx, by); o; o = o->m_pNext) {
    // An object of class 0x15 stands for its owner: name and position are compared with the
    // owner's, and the owner is returned.
    CStoreable* owner = (o->GetClassID() == 0x15 && o->m_pOwner) ? o->m_pOwner : o;
    // The top bit is masked off on both sides, so ids that differ only there count as equal.
    if ((owner->m_nParamID & 0x7FFFFFFF) != (id & 0x7FFFFFFF)) continue;
    const int32_t dx = owner->m_Pos.x - ref.x, dy = owner->m_Pos.y - ref.y, dz = owner->m_Pos.z - ref.z;
    if (dx == 0 && dy == 0 && dz == 0) return owner;
    if (!near && ApproxDistance3(dx, dy, dz) <= 16) near = owner;
  }
  return near;
}

// --- recording ---------------------------------------------------------------

void RecordTick() {
  const int32_t tick = CGame::m_nTick;
  CaptureLine mouse;
  mouse.tick = tick;
  mouse.kind = CAPTURE_LINE_MOUSE;
  // The source values are eight times finer than what is stored: 805 is written as 100. Apply
  // hands the stored number straight to SetMousePosition, so the remainder is lost.
  mouse.pointer[0] = GetMouseX8() / 8;
  mouse.pointer[1] = GetMouseY8() / 8;
  mouse.pointer[2] = GetWheelValue();
  mouse.buttons = GetInputModifiers() & (IMOD_LBUTTON | IMOD_RBUTTON | IMOD_MBUTTON);
  // The index b ties each drag slot to a button through kLineButtons. Apply uses the same table,
  // so reordering it would give old captures the wrong buttons.
  for (int32_t b = 0; b < 3; ++b) {
    int32_t x = 0, y = 0;
    if (GetPressPointIfMoved(kLineButtons[b], &x, &y)) {
      mouse.drag[b][0] = 1;
      mouse.drag[b][1] = x / 8;
      mouse.drag[b][2] = y / 8;
    }
  }
  const uint8_t* keys = GetInputKeys();
  // The high bit of a key's byte means it is held down. Without a key table all 256 keys are
  // written as up.
  for (int32_t k = 0; k < 256; ++k) mouse.keys[k] = keys && (keys[k] & 0x80) ? 1 : 0;
  Write(mouse);

  CaptureLine cam;
  cam.tick = tick;
  cam.kind = CAPTURE_LINE_CAM;
  CaptureLine cell;
  cell.tick = tick;
  cell.kind = CAPTURE_LINE_WMOUSE;
  if (CGameCamera* c = GetMainCamera()) {
    cam.camera[0] = c->m_fX, cam.camera[1] = c->m_fY, cam.camera[2] = c->m_fZoom;
    cam.camera[3] = c->m_fDirection, cam.camera[4] = c->m_fViewAngle;
    for (int32_t i = 0; i < 4; ++i) cell.cell[i] = c->m_cursorCell[i];
  }
  Write(cam);
  Write(cell);

  CaptureLine mobj;
  mobj.tick = tick;
  mobj.kind = CAPTURE_LINE_MOBJ;
  // An object that cannot be described is written as none, and the replay then clears the picked
  // object.
  mobj.hasObject = Describe(GetObjectUnderCursorRaw(), &mobj.object) ? 1 : 0;
  Write(mobj);

  CaptureLine sel;
  sel.tick = tick;
  sel.kind = CAPTURE_LINE_SELSCR;
  for (CStoreable* o : GetObjectsInRect()) {
    CaptureObjectRef ref;
    if (Describe(o, &ref)) sel.objects.push_back(ref);
  }
  Write(sel);
}

// --- replaying -----------------------------------------------------------------

// The next record line of the open file; false at its end.
bool ReadNextLine() {
  State& s = S();
  if (!s.file) return false;
  std::vector<char> buffer(kCaptureLineMax + 2);
  while (std::fgets(buffer.data(), int(buffer.size()), s.file)) {
    size_t n = std::strlen(buffer.data());
    // A line longer than the reader takes is skipped whole.
    if (n > kCaptureLineMax) {
      int c = 0;
      while ((c = std::fgetc(s.file)) != EOF && c != '\n') {
      }
      continue;
    }
    if (ParseCaptureLine(buffer.data(), n, &s.next)) return true;
  }
  return false;
}

// Rebuilds the event from the four stored numbers, the reverse of InputCaptureRecordMessage:
// message, then key code and key word or x and y, then modifiers. Both must make the same choice
// between keyboard and pointer messages.
void RouteMessage(const CaptureLine& l) {
  State& s = S();
  InterfaceEvent e{};
  const uint32_t message = uint32_t(l.message[0]);
  if (message == WMSG_KEYDOWN || message == WMSG_KEYUP) {
    e.keyCode = uint32_t(l.message[1]);
    e.keyWord = uint32_t(l.message[2]);
  } else {
    e.x = l.message[1];
    e.y = l.message[2];
  }
  // The recorder lets it through; the hot keys ignore it.
  s.applying = 1;
  InterfaceHookMessage(message, e, uint32_t(l.message[3]));
  s.applying = 0;
}

void Apply(const CaptureLine& l) {
  State& s = S();
  switch (l.kind) {
    case CAPTURE_LINE_MOUSE: {
      SetMousePosition(l.pointer[0], l.pointer[1], l.pointer[2]);
      SetInputButtons(l.buttons);
      for (int32_t b = 0; b < 3; ++b) SetButtonPressPoint(kLineButtons[b], l.drag[b][0], l.drag[b][1], l.drag[b][2]);
      for (int32_t k = 0; k < 256; ++k) SetInputKeyDown(k, l.keys[k]);
      break;
    }
    case CAPTURE_LINE_MOUSE2:
      // The position is only parked here and takes effect in InputCaptureFrame. If a tick has
      // several such lines, the last one wins.
      for (int32_t i = 0; i < 3; ++i) s.pending[i] = l.pointer[i];
      break;
    case CAPTURE_LINE_CAM:
      CameraSetView(l.camera[0], l.camera[1], l.camera[2], l.camera[3], l.camera[4], 1, 0);
      break;
    case CAPTURE_LINE_WMOUSE:
      SetCameraCursorCell(l.cell[0], l.cell[1], l.cell[2], l.cell[3]);
      break;
    case CAPTURE_LINE_MOBJ:
      SetPickedObject(l.hasObject ? FindCaptureObject(l.object) : nullptr);
      break;
    case CAPTURE_LINE_SELSCR: {
      std::vector<CStoreable*> found;
      // Objects that cannot be found again are dropped. The list is set even when it ends up
      // empty, so an earlier selection does not linger.
      for (const CaptureObjectRef& ref : l.objects)
        if (CStoreable* o = FindCaptureObject(ref)) found.push_back(o);
      SetObjectsInRect(found);
      break;
    }
    case CAPTURE_LINE_MSG:
      RouteMessage(l);
      break;
    case CAPTURE_LINE_NONE:
      break;
  }
}

void StartSound() {
  State& s = S();
  // Set before the attempt, so a refused capture is not tried again on each tick. soundWriting
  // tells the two cases apart, and StopSound closes the capture only if it was really started.
  s.soundRunning = 1;
  s.soundAfter = 0;
  // The sound capture takes a plain name and writes into the output folder.
  const std::string name = CaptureFileName(s.number, "wav");
  if (!StartSoundCapture(name.c_str())) {
    Say("Error starting sound capture (not enabled or bad SampleRate/BitsPerSample/Channels)");
    LogWarning("input capture: sound capture of number %d refused at tick %d", s.number, CGame::m_nTick);
    return;
  }
  s.soundWriting = 1;
  LogWarning("input capture: sound capture of number %d starts at tick %d, %d countdown ticks left", s.number,
             CGame::m_nTick, s.countdown);
}

void StopSound() {
  State& s = S();
  s.soundRunning = 0;
  if (!s.soundWriting) return;
  s.soundWriting = 0;
  StopSoundCapture();
  LogWarning("input capture: sound capture ends at tick %d, %d ticks after the replay", CGame::m_nTick, s.soundAfter);
}

// Runs once per tick of a replay: starts the sound when due, counts down, then applies the lines
// whose tick has come.
void ReplayTick() {
  State& s = S();
  if (s.withSound && !s.soundRunning) {
    // With an offset of 15 the sound starts 15 ticks after the first replayed tick, once
    // soundTicks has reached 15. With -15 it starts when the countdown stands at 14. With 0 it
    // starts on the tick that ends the countdown, the same one that applies the first lines.
    const bool start = (s.soundOffset > 0 && s.countdown <= 0 && s.soundTicks >= s.soundOffset) ||
                       (s.soundOffset < 0 && s.countdown <= -s.soundOffset - 1) ||
                       (s.soundOffset == 0 && s.countdown == 1);
    if (start) StartSound();
  }
  if (s.countdown > 0) {
    if (--s.countdown > 0) return;
    if (s.withVideo) {
      const std::string name = OutputPath(CaptureFileName(s.number, "avi"));
      VideoCaptureStart(-1, name.c_str());
    }
  }
  if (s.withSound && s.soundOffset > 0) ++s.soundTicks;
  // Drops a position no frame has used, so that an old one cannot be applied after this tick's
  // lines.
  for (int32_t& p : s.pending) p = INT_MIN;
  // Uses "not later than" instead of "equal", so a line whose tick has already passed is still
  // applied and cannot block the file. At the end of the file InputReplayEnd clears replaying,
  // which ends the loop.
  while (s.replaying && s.next.tick <= CGame::m_nTick) {
    Apply(s.next);
    if (!ReadNextLine()) InputReplayEnd();
  }
}

void RecordingTick() {
  State& s = S();
  if (s.countdown > 0) {
    // The 60th call brings the countdown to 0 and goes on to record that same tick, matching
    // ReplayTick, which applies its first lines on its 60th call.
    if (--s.countdown > 0) return;
    Say(".... start");
    EnableInterfaceInput(1);
    LogHash("recording starts,");
  }
  RecordTick();
}

// Called only while nothing is recording or replaying, so queued numbers run one after another. A
// number that cannot be started is still removed, and the next one is tried on the following tick.
void StartQueued() {
  State& s = S();
  int32_t chosen = -1, sound = 0, video = 0;
  for (int32_t q = 0; q < 3; ++q) {
    if (s.queues[q].empty()) continue;
    chosen = s.queues[q].front();
    s.queues[q].pop_front();
    sound = q == 1, video = q == 2;
    // A later queue's start in the same tick replaces an earlier one.
    InputReplayStart(chosen, sound, video);
  }
}

void CloseFile() {
  State& s = S();
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void SetLockstep(int32_t on) { g_InputCaptureFlag = on; }

// --- console -------------------------------------------------------------------

int32_t ConsoleStart() {
  InputCaptureStart(-1);
  return S().recording;
}
int32_t ConsoleStartTicks(int32_t ticks) {
  // Any negative count means no count and is reduced to -1.
  InputCaptureStart(ticks < 0 ? -1 : ticks);
  return S().recording;
}
int32_t ConsoleStop() {
  const int32_t was = S().recording;
  InputCaptureStop();
  return was;
}
int32_t ConsoleQueuePlain(const char* text) {
  SetInputReplayQueue(0, text);
  // The 1 means the list was taken; the replay itself starts from a later InputCaptureTick and may
  // still fail.
  return 1;
}
int32_t ConsoleQueueSound(const char* text) {
  SetInputReplayQueue(1, text);
  return 1;
}
int32_t ConsoleQueueVideo(const char* text) {
  SetInputReplayQueue(2, text);
  return 1;
}

}  // namespace input_capture_cpp

using namespace input_capture_cpp;

// Starts a recording from a fresh save. The save is loaded back right away so that the recording
// begins from the same loaded state as its replay will. Refused without a running game, in a
// network game, with little disk space, with an open briefing or with no free number.
void InputCaptureStart(int32_t ticks) {
  State& s = S();
  if (s.replaying) return;
  if (s.recording) InputCaptureStop();
  if (!CGame::m_bGameRunning || !CGame::m_pActiveWorld) return;
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) return;
  if (!CGameSaves::CheckFreeDiskSpace(kFreeMegabytes)) {
    SayTranslated("translateMessageNotEnoughDiskSpaceForSave");
    return;
  }
  // The interface as a player normally sees it: standard panels open, the
  // top dialog closed. An open briefing refuses.
  if (!ShowStandardPanels()) {
    LogWarning("input capture: the interface cannot be reset (a briefing is open), nothing recorded");
    return;
  }
  // The first free number of 0..255, else 256; a capture never replaces
  // one that exists.
  int32_t number = 0;
  while (number < kMaxNumber && OutputFileExists(CaptureFileName(number, "txt"))) ++number;
  if (OutputFileExists(CaptureFileName(number, "txt"))) {
    LogWarning("input capture: all %d capture numbers are taken, nothing recorded", kMaxNumber + 1);
    Say("Input capture: every capture number is taken");
    return;
  }
  const std::string text = CaptureFileName(number, "txt"), save = CaptureFileName(number, "sav");
  char description[64];
  std::snprintf(description, sizeof description, "CaptureInput_%03d save", number);
  sys::MakePathFolders(OutputPath(text).c_str());
  s.file = OpenOutputFile(text, "wb");
  if (!s.file) {
    LogWarning("input capture: %s could not be made", text.c_str());
    return;
  }
  CGame::SetSpeed(30);
  if (!CGameSaves::SaveGame(save.c_str(), Wide(description), 0, 0, nullptr, 0, 0) ||
      !CGameSaves::LoadGame(save.c_str(), -1, 0, 0, 0)) {
    LogWarning("input capture: the start save %s could not be written and read", save.c_str());
    CloseFile();
    // Removes the empty text file, so this number counts as free next time.
    std::remove(sys::HostPath(OutputPath(text).c_str()).c_str());
    return;
  }
  s.recording = 1;
  // InputReplayStart makes the same call right after its load, so placement starts from the same
  // seed in both.
  ResetPlacementCaptureSeed();
  s.countdown = kCountdown;
  s.number = number;
  // Includes the countdown: a request for 100 ticks is kept as 160.
  s.keepTicks = ticks < 0 ? -1 : ticks + kCountdown;
  char line[256];
  std::snprintf(line, sizeof line, "Starting capture number %d in 2 sec (%s, %s) ...", number, text.c_str(),
                save.c_str());
  Say(line);
  Say("... wait for start ...");
  LogWarning("input capture: %s", line);
  GetCurrentOptions().SetInt(OPT_AUTO_SAVE, 0);
  // The player's input stays off until RecordingTick reaches the end of the countdown.
  EnableInterfaceInput(0);
  SetLockstep(1);
}

void InputCaptureStop() {
  State& s = S();
  if (!s.recording) return;
  // A stop during the countdown comes before RecordingTick has switched the interface input back
  // on, so it is done here.
  if (s.countdown > 0) EnableInterfaceInput(1);
  LogHash("capture ends,");
  s.recording = 0;
  s.countdown = 0;
  CloseFile();
  char line[256];
  std::snprintf(line, sizeof line, "Capture number %d finished (%s, %s)", s.number,
                CaptureFileName(s.number, "txt").c_str(), CaptureFileName(s.number, "sav").c_str());
  Say(line);
  LogWarning("input capture: %s", line);
  s.number = 0;
  s.keepTicks = -1;
  SetLockstep(0);
}

// Returns 1 when the replay is running, 0 when the number is out of range, the file has no usable
// line or the save does not load. A running recording or replay is ended first, even if this start
// then fails.
int32_t InputReplayStart(int32_t number, int32_t withSound, int32_t withVideo) {
  State& s = S();
  InputCaptureStop();
  if (s.replaying) InputReplayEnd();
  if (number < 0 || number >= 1000) return 0;
  const std::string text = CaptureFileName(number, "txt"), save = CaptureFileName(number, "sav");
  s.file = OpenOutputFile(text, "rb");
  if (!s.file) return 0;
  // Reads the first line ahead, since ReplayTick expects s.next to be filled. Doing so before the
  // load means an unusable file leaves the current game alone.
  if (!ReadNextLine()) {
    CloseFile();
    return 0;
  }
  // An earlier replay's sound still running on ends here: nothing else would
  // stop it once this replay runs.
  if (s.soundRunning) StopSound();
  if (!CGameSaves::LoadGame(save.c_str(), -1, 0, 0, 0)) {
    CloseFile();
    return 0;
  }
  s.replaying = 1;
  ResetPlacementCaptureSeed();
  s.number = number;
  s.withSound = withSound ? 1 : 0;
  s.withVideo = withVideo ? 1 : 0;
  if (s.withSound) {
    // 64 bits keep the product from overflowing. At 30 ticks a second, 500 ms gives 15 ticks and
    // 50 ms gives 1, as the fraction is cut off.
    const int64_t rate = CGame::m_nTicksPerSecond;
    s.soundOffset = int32_t(rate * g_InputCaptureSoundOffset / 1000);
    s.soundRunOn = int32_t(rate * g_InputCaptureSoundRunOn / 1000);
    s.soundTicks = s.soundAfter = 0;
  }
  s.countdown = kCountdown;
  GetCurrentOptions().SetInt(OPT_AUTO_SAVE, 0);
  SetInputReplayCameraLock(1);
  EnableInputEvents(0);
  SetLockstep(1);
  if (s.withSound) g_ShellGame.m_bFixedStepPlayback = 1;
  LogWarning("input capture: replaying capture number %d (%s, %s)", number, text.c_str(), save.c_str());
  return 1;
}

// Undoes what InputReplayStart switched on. The sound capture is deliberately left running here;
// InputCaptureTick stops it after the run-on time.
void InputReplayEnd() {
  State& s = S();
  if (!s.replaying) return;
  if (s.withVideo) VideoCaptureStop();
  LogHash("replay ends,");
  // Kept aside because withSound is cleared before the fixed step playback is switched off.
  const int32_t sound = s.withSound;
  s.replaying = 0;
  s.withSound = s.withVideo = 0;
  s.countdown = 0;
  CloseFile();
  EnableInputEvents(1);
  SetInputReplayCameraLock(0);
  SetLockstep(0);
  if (sound) g_ShellGame.m_bFixedStepPlayback = 0;
  char line[128];
  std::snprintf(line, sizeof line, "Replaying capture number %d finished", s.number);
  Say(line);
  LogWarning("input capture: %s", line);
  s.number = 0;
}

void InputCaptureTick() {
  State& s = S();
  if (!s.recording && !s.replaying) StartQueued();
  if (s.replaying) ReplayTick();
  // A replay's sound capture runs on after it.
  if (s.soundRunning && !s.replaying) {
    // On the tick the replay ends soundAfter is 0, so a run-on of 0 stops the sound at once and 15
    // stops it 15 ticks later. A queued replay that starts meanwhile cuts this short.
    if (s.soundAfter >= s.soundRunOn) StopSound();
    ++s.soundAfter;
  }
  if (s.recording) RecordingTick();
}

void InputCaptureFrame() {
  State& s = S();
  if (s.recording && s.countdown <= 0) {
    CaptureLine l;
    l.tick = CGame::m_nTick;
    l.kind = CAPTURE_LINE_MOUSE2;
    l.pointer[0] = GetMouseX8() / 8, l.pointer[1] = GetMouseY8() / 8, l.pointer[2] = GetWheelValue();
    Write(l);
  }
  // Applies a parked position once and then marks it used. During the countdown nothing is
  // applied, even if a position is left over from an earlier replay.
  if (s.replaying && s.countdown <= 0 && s.pending[0] != INT_MIN) {
    SetMousePosition(s.pending[0], s.pending[1], s.pending[2]);
    for (int32_t& p : s.pending) p = INT_MIN;
  }
}

// A result of 1 holds the message back, 0 lets it through. Live messages are held back during a
// replay and during the recording countdown; a replayed message passes because applying is set.
int32_t InputCaptureRecordMessage(uint32_t message, const InterfaceEvent& event, uint32_t mods) {
  State& s = S();
  if (s.applying) return 0;
  if (s.replaying) return 1;
  if (!s.recording) return 0;
  if (s.countdown > 0) return 1;
  CaptureLine l;
  l.tick = CGame::m_nTick;
  l.kind = CAPTURE_LINE_MSG;
  l.message[0] = int32_t(message);
  if (message == WMSG_KEYDOWN || message == WMSG_KEYUP) {
    l.message[1] = int32_t(event.keyCode);
    l.message[2] = int32_t(event.keyWord);
  } else {
    l.message[1] = event.x;
    l.message[2] = event.y;
  }
  // Only the low 8 modifier bits are stored, so a replayed message carries no higher ones.
  l.message[3] = int32_t(mods & 0xFF);
  Write(l);
  return 0;
}

int32_t IsCaptureActive() { return S().recording || S().replaying; }
int32_t IsInputCaptureRecording() { return S().recording; }
int32_t IsInputReplaying() { return S().replaying; }
int32_t InputCaptureNumber() { return S().number; }

void SetInputReplayQueue(int32_t queue, const char* numbers) {
  if (queue < 0 || queue > 2) return;
  std::deque<int32_t>& q = S().queues[queue];
  // A new list replaces what was still waiting; it does not add to it. A replay already running is
  // not affected.
  q.clear();
  for (int32_t n : ParseCaptureQueue(numbers)) q.push_back(n);
}

// Input capture takes precedence when both kinds of hot keys are enabled. The 1 means the key was
// used, even if the start itself was refused. Replayed keys are ignored, so a recorded hot key
// cannot start a capture in the middle of its own replay.
int32_t CaptureHotKeyStart() {
  if (S().applying) return 0;
  if (g_InputCaptureHotKeys) {
    InputCaptureStart(-1);
    return 1;
  }
  if (g_VideoCaptureHotKeys) {
    VideoCaptureStart(-1, nullptr);
    return 1;
  }
  return 0;
}

int32_t CaptureHotKeyStop() {
  if (S().applying) return 0;
  if (g_InputCaptureHotKeys) {
    InputCaptureStop();
    return 1;
  }
  if (g_VideoCaptureHotKeys) {
    VideoCaptureStop();
    return 1;
  }
  return 0;
}

int32_t CaptureHotKeyPause() { return S().applying ? 0 : VideoCaptureTogglePause(); }

void InstallInputCapture() {
  ShellServices& s = g_ShellServices;
  s.captureTick = InputCaptureTick;
  s.captureEndTick = InputCaptureFrame;
  // The two hooks are set on each call, but the console items are registered only the first time.
  static bool registered = false;
  if (registered) return;
  registered = true;
  CConsoleItemDesc().BuildVarInt("input_capture_hotkeys", &g_InputCaptureHotKeys).SetRange(0, 1).Register();
  CConsoleItemDesc().BuildVarInt("input_capture_sound_offset", &g_InputCaptureSoundOffset).Register();
  CConsoleItemDesc().BuildVarInt("input_capture_sound_runon", &g_InputCaptureSoundRunOn).SetMin(0).Register();
  CConsoleItemDesc().BuildCmdIntVoid("input_capture_start", ConsoleStart).SetHelp("Starts an input capture.").Register();
  CConsoleItemDesc()
      .BuildCmdIntInt("input_capture_start_ticks", ConsoleStartTicks)
      .SetHelp("Starts an input capture with a tick count (kept, not yet used).")
      .Register();
  CConsoleItemDesc().BuildCmdIntVoid("input_capture_stop", ConsoleStop).SetHelp("Stops the input capture.").Register();
  CConsoleItemDesc()
      .BuildCmdIntString("input_replay", ConsoleQueuePlain)
      .SetHelp("input_replay N ...: replays these captures one after another.")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntString("input_replay_sound", ConsoleQueueSound)
      .SetHelp("input_replay_sound N ...: replays with the game's sound recorded.")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntString("input_replay_video", ConsoleQueueVideo)
      .SetHelp("input_replay_video N ...: replays with a video recorded.")
      .Register();
}
