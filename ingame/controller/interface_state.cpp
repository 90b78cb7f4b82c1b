// The in-game interface's block of a saved game: the switches, the message
// lines, the objects the camera modes and the hover label hold, and the
// panels' references. Counts are checked against a cap and the data left; a
// damaged block fails the load without touching the running interface.
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "game/objects/storeable.h"
#include "game/saves/save_blocks.h"
#include "ingame/controller/ingame_control.h"

namespace interface_state_cpp {

CStoreable* g_firstPersonUnit = nullptr;  // counted
CStoreable* g_followedUnit = nullptr;     // counted
int32_t g_firstPersonMode = 0;

void Hold(CStoreable*& slot, CStoreable* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// A reference of the stream, as a game object (anything else reads as null).
CStoreable* ReadObject(CObjectStream* s) { return dynamic_cast<CStoreable*>(s->ReadRef()); }

bool ReadText(CStream* s, CWString* text) {
  if (!StreamReadWString(s, *text)) return false;
  if (text->GetLength() <= kInterfaceStateMaxText) return true;
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
  return false;
}

}  // namespace interface_state_cpp

using namespace interface_state_cpp;

void SetFirstPersonUnit(CStoreable* unit, int32_t mode) {
  Hold(g_firstPersonUnit, unit);
  g_firstPersonMode = unit ? mode : 0;
}
CStoreable* GetFirstPersonUnit() { return g_firstPersonUnit; }
int32_t GetFirstPersonMode() { return g_firstPersonMode; }
void SetFollowedUnit(CStoreable* unit) { Hold(g_followedUnit, unit); }
CStoreable* GetFollowedUnit() { return g_followedUnit; }

void SaveInterfaceState(CObjectStream* s) {
  const IngameLineState lines = GetIngameLineState();
  for (int32_t v : {IsInterfaceInputEnabled(), ArePanelsVisible(), AreMouseCommandsEnabled(), 0, 0, 0, 0})
    s->WriteU32(uint32_t(v));
  for (const CWString& t : lines.levelText) StreamWriteWString(s, t);
  for (int32_t t : lines.levelTimer) s->WriteU32(uint32_t(t));
  s->WriteU32(uint32_t(lines.currentLevel));
  StreamWriteWString(s, lines.line3Text);
  s->WriteU32(uint32_t(lines.line3Timer));
  StreamWriteWString(s, lines.line2Text);
  s->WriteU32(uint32_t(lines.line2Timer));
  // Release-agent, placement-context and sell-building objects (none kept
  // here), the first-person unit, the followed unit, the hover object.
  for (CStoreable* o : {static_cast<CStoreable*>(nullptr), static_cast<CStoreable*>(nullptr),
                        static_cast<CStoreable*>(nullptr), g_firstPersonUnit, g_followedUnit, GetHoverObject()})
    s->WriteRef(o);
  s->WriteU32(uint32_t(g_firstPersonMode));
  SavePanelState(s);
}

int32_t LoadInterfaceState(CObjectStream* s, int32_t missionStart) {
  uint32_t head[7] = {};
  for (uint32_t& v : head)
    if (!s->ReadU32(&v)) return 0;
  IngameLineState lines;
  for (CWString& t : lines.levelText)
    if (!ReadText(s, &t)) return 0;
  for (int32_t& t : lines.levelTimer)
    if (!s->ReadI32(&t)) return 0;
  if (!s->ReadI32(&lines.currentLevel) || lines.currentLevel < -1 || lines.currentLevel > 4) return 0;
  if (!ReadText(s, &lines.line3Text) || !s->ReadI32(&lines.line3Timer) || !ReadText(s, &lines.line2Text) ||
      !s->ReadI32(&lines.line2Timer))
    return 0;
  CStoreable* refs[6] = {};
  for (CStoreable*& r : refs) {
    r = ReadObject(s);
    if (!s->IsOk()) return 0;
  }
  // The control mode came with save version 2.4.
  uint32_t mode = 0;
  if (SaveVersionAtLeast(s, 2, 4) && !s->ReadU32(&mode)) return 0;
  if (!LoadPanelState(s)) return 0;
  // All read: the interface takes the state.
  if (missionStart) {
    SetFirstPersonUnit(nullptr, 0);
    EnableInterfaceInput(1);
    ShowInterface(1, 1);
    SetIngameLineState(IngameLineState{});
  } else {
    SetFirstPersonUnit(refs[3], int32_t(mode));
    EnableInterfaceInput(head[0] ? 1 : 0);
    ShowInterface(head[1] ? 1 : 0, 0);
    if (head[2] != uint32_t(AreMouseCommandsEnabled())) ShowInterface(head[1] ? 1 : 0, 1);
    SetIngameLineState(lines);
  }
  // The followed unit and the hover object are not kept over a load.
  SetFollowedUnit(nullptr);
  RemoveHoverLabel();
  return 1;
}

// The panels' references: the agents' shared object and entries, the
// upgrade dialog's entries, the build panel's state and the command panel's
// pop-up object. The panels keep none of them over a load yet, so the lists
// are written empty and read over with their counts checked.
void SavePanelState(CObjectStream* s) { WriteEmptyPanelState(s); }

int32_t LoadPanelState(CObjectStream* s) {
  ClearPanelState();
  return SkipPanelState(s);
}

void ClearPanelState() {}

void InstallInterfaceStateBlock() {
  SaveBlockHandler h;
  h.write = SaveInterfaceState;
  h.read = [](CObjectStream* s) { return LoadInterfaceState(s, 0); };
  SetSaveBlockHandler(SAVE_BLOCK_INGAME_CONTROL, h);
}

void ReleaseInterfaceStateObjects() {
  SetFirstPersonUnit(nullptr, 0);
  SetFollowedUnit(nullptr);
}
