/*
 * Runs the models, effects, sounds, texts and day-time changes of one playing camera track. Start
 * sorts the track's elements into lists in a single static Content, Step compares each list's
 * ticks with the current tick, and Stop destroys the models and puts message lines and day time
 * back. Objects refer to their parent by index into the content's list, and Start adds a parent
 * before its sub-objects, so a parent is created and stepped first. Texts go through GetLine and
 * SetLine, which use the hooks when set. Save writes the state, and Load builds a second Content
 * that replaces the running one once the whole block has been read.
 */
#include "view/camera_track_content.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "engine/3dCore/Entity/entity.h"
#include "engine/3dCore/Level/level_manager.h"
#include "game/objects/game_object.h"
#include "engine/Misc/console.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "engine/Misc/stream.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/model_data.h"
#include "view/model_file.h"
#include "view/object_visual.h"

int32_t g_CameraTrackKeepTextures = 0, g_CameraTrackStreamSounds = 1, g_CameraTrackForceMusic = 0;

namespace camera_track_content_cpp {

// Limits for counts read from a stream, checked before memory is allocated, so that a damaged
// count fails the load instead of asking for gigabytes. The text limit counts bytes in GetText and
// 16-bit units in GetWide.
constexpr uint32_t kMaxEntries = 65536, kMaxText = 4096;

struct Content {
  std::vector<CCameraTrackObject> objects;
  std::vector<CCameraTrackSound> sounds;
  int32_t soundsOn = 0;
  std::vector<CCameraTrackText> texts;
  int32_t textsOn = 0;
  std::vector<CCameraTrackDayTime> dayTimes;
  int32_t dayTimeOn = 1;
  // -1 until the first Step. Stop reads it to tell whether a sound can have been started at all.
  int32_t tick = -1;
  int32_t remaining = 0;
  CWString lastText[2], savedText[2];  // message lines 2 and 3
};
Content& ContentState() {
  static Content c;
  return c;
}

// Message lines kept here until the in-game message window takes them.
struct Lines {
  CWString text[2];
  int32_t value[2] = {-1, -1};
};
Lines& OwnLines() {
  static Lines l;
  return l;
}

CameraTrackContentHooks& Hooks() {
  static CameraTrackContentHooks h;
  return h;
}

CWString GetLine(int32_t index, int32_t* value) {
  int32_t v = -1;
  CWString text = Hooks().getMessageLine ? Hooks().getMessageLine(index + 2, &v)
                                         : (v = OwnLines().value[index], OwnLines().text[index]);
  if (value) *value = v;
  return text;
}

// Without a hook the text is stored at once and fade has no effect.
void SetLine(int32_t index, const CWString& text, int32_t value, int32_t fade) {
  if (Hooks().setMessageLine) {
    Hooks().setMessageLine(index + 2, text, value, fade);
    return;
  }
  OwnLines().text[index] = text;
  OwnLines().value[index] = value;
}

IVisualService* Visuals() { return GetGameServices().visual; }

c_ENTITY* EntityOf(const CCameraTrackObject& o) { return static_cast<c_ENTITY*>(o.visual.pEntity); }
CVisualParticleEntity* ParticleOf(const CCameraTrackObject& o) {
  return o.visual.bParticle ? static_cast<CVisualParticleEntity*>(EntityOf(o)) : nullptr;
}

// False for a visual without an entity, so a parent whose model could not be made offers no mount
// points.
bool ModelHasPoint(const CObjectVisual& v, int32_t slot) {
  const CModelData* data = v.pEntity ? ModelDataOfDesc(v.pModel) : nullptr;
  return data && slot >= 0 && data->mountPoints.IsPresent(slot);
}

void PutText(CStream* s, const CString& t) {
  s->WriteU32(uint32_t(t.GetLength()));
  s->Write(t.c_str(), uint32_t(t.GetLength()));
}
// Characters go out as 16-bit units after a length in units, not bytes: a text of 5 characters
// takes 4 + 10 bytes.
void PutWide(CStream* s, const CWString& t) {
  const int32_t n = t.GetLength();
  s->WriteU32(uint32_t(n));
  for (int32_t i = 0; i < n; ++i) s->WriteU16(uint16_t(t.c_str()[i]));
}
// The length is checked before the buffer is made. The result is taken through c_str(), so a zero
// byte inside the data ends the text there.
bool GetText(CStream* s, CString* out) {
  uint32_t n = 0;
  if (!s->ReadU32(&n) || n > kMaxText) return false;
  std::string bytes(n, '\0');
  if (n) s->Read(bytes.data(), n);
  *out = bytes.c_str();
  return s->IsOk();
}
bool GetWide(CStream* s, CWString* out) {
  uint32_t n = 0;
  if (!s->ReadU32(&n) || n > kMaxText) return false;
  std::u16string text(n, u'\0');
  for (char16_t& c : text) {
    uint16_t v = 0;
    if (!s->ReadU16(&v)) return false;
    // A zero unit would end the text early when it is assigned through c_str(), so it becomes a
    // question mark and the length stays the same.
    c = v ? char16_t(v) : u'?';
  }
  *out = text.c_str();
  return true;
}
bool GetI32(CStream* s, int32_t* v) { return s->ReadI32(v); }
// Each list starts with its count and a second 32-bit value, which Save writes as 0. It is read
// only to move the stream on.
bool GetHead(CStream* s, uint32_t* count) {
  int32_t grow;
  return s->ReadU32(count) && *count <= kMaxEntries && s->ReadI32(&grow);
}

}  // namespace camera_track_content_cpp

using namespace camera_track_content_cpp;

void SetCameraTrackContentHooks(const CameraTrackContentHooks& hooks) { Hooks() = hooks; }
const CameraTrackContentHooks& GetCameraTrackContentHooks() { return Hooks(); }
// Takes the real line number, 2 or 3, and turns it into the index 0 or 1.
CWString GetCameraTrackMessageLine(int32_t line, int32_t* value) { return GetLine(line - 2, value); }
const std::vector<CCameraTrackObject>& CameraTrackContentObjects() { return ContentState().objects; }
int32_t CameraTrackContentTick() { return ContentState().tick; }

// --- objects -----------------------------------------------------------------------

CCameraTrackObject* CCameraTrackObject::GetParent() const {
  // Looks the parent up in the running content on each call instead of keeping a pointer, which
  // would dangle when the vector grows or is replaced. An index outside the list gives null.
  std::vector<CCameraTrackObject>& list = ContentState().objects;
  return parent >= 0 && parent < int32_t(list.size()) ? &list[size_t(parent)] : nullptr;
}

bool CCameraTrackObject::InLevel() const {
  const c_ENTITY* e = EntityOf(*this);
  return e && e->IsRegistered();
}

// The object must already be in the running list and its parent created, since the mount point is
// checked on the parent's visual.
void CCameraTrackObject::Create(const CCameraTrackElement& element, const CString& modelFolder, int32_t parentIndex) {
  path = GetCameraTrackModelPath(element, modelFolder);
  visual = CObjectVisual{};
  if (IVisualService* v = Visuals()) {
    v->CreateModel(&visual, path.c_str(), g_CameraTrackKeepTextures, nullptr);
    v->RemoveFromScene(&visual);  // shown from its start tick on
  }
  isSubObject = element.flag != 0 ? 1 : 0;
  parent = parentIndex;
  slot = -1;
  CCameraTrackObject* p = GetParent();
  if (isSubObject && element.slot.GetLength() > 0 && p) {
    const int32_t index = FindMountPoint(element.slot.c_str());
    // The slot is kept only if the parent's model has that mount point; otherwise it stays -1, and
    // Step does not show a sub-object of a plain model.
    if (ModelHasPoint(p->visual, index)) {
      slot = index;
      // An effect hanging on this parent needs the parent's entity updated as its animation moves;
      // Step does that when this is set.
      if (visual.bParticle) p->animateForChildren = 1;
    }
  }
  parentIsEffect = isSubObject && p && p->visual.bParticle ? 1 : 0;
  // A cell is 256 units wide and 128 moves to its middle: cell 3 with fine 10 gives 3 * 256 + 10 +
  // 128 = 906.
  x = uint16_t(element.xCell * 256 + element.xFine + 128);
  y = uint16_t(element.yCell * 256 + element.yFine + 128);
  z = 0;
  // The ground height is read at x and y, so these must be set first. Without an active world z
  // stays 0.
  if (CWorld* w = CGame::m_pActiveWorld) z = uint16_t(w->GetHeight(x, y) + element.heightCells * 256 + element.heightFine);
  direction = uint8_t(element.direction), pitch = uint8_t(element.pitch), roll = uint8_t(element.roll);
  start = element.startTick;
  // The animation cannot begin before the object appears: start tick 50 with animation tick 0
  // gives 50.
  startAnimation = std::max(element.startAnimTick, element.startTick);
  side = element.side;
  animationTime = 0;
  end = element.endTick;
  // End tick 0 means that the end is derived: animation start 50 and length 120 give 170. Effects
  // and models without an animation get INT_MAX and stay until Stop, or until the effect ends by
  // itself.
  if (end == 0) {
    const CModelData* data = visual.pEntity && !visual.bParticle ? ModelDataOfDesc(visual.pModel) : nullptr;
    const int32_t length = data ? data->animationLength : 0;
    end = visual.bParticle || length == 0 ? INT_MAX : startAnimation + length;
  }
  ApplyPlacement();
}

// Free objects and followers of an effect are placed in the world; other sub-objects sit at the
// local origin and get their place from the parent's mount point. The parent's visual must exist
// by now.
void CCameraTrackObject::ApplyPlacement() {
  c_ENTITY* e = EntityOf(*this);
  if (!e) return;
  if (!isSubObject || parentIsEffect) {
    if (CVisualParticleEntity* p = ParticleOf(*this))
      p->PlaceAt(CPosition{x, y, z}, CDirection{direction, pitch, roll});
    else
      PlaceEntity(e, CPosition{x, y, z}, CDirection{direction, pitch, roll});
  } else {
    e->SetPositionRad(Vec4(0, 0, 0, 1));
    e->SetRotationRad(0, 0, 0);
  }
  CCameraTrackObject* p = GetParent();
  if (isSubObject && slot >= 0 && p && Visuals()) Visuals()->AttachToMountPoint(&visual, &p->visual, slot);
  if (!visual.bParticle && Visuals()) {
    // Sides 0 to 15 have a colour of their own; other values get one fixed colour.
    Visuals()->SetSideColor(&visual, side >= 0 && side < 16 ? CGameObject::GetSideColor(side) : 0xFF000000u);
    // Sets the stored animation value again, so a loaded object continues from the frame it was
    // saved at.
    Visuals()->SetAnimationValue(&visual, float(animationTime));
  }
  e->Animate();
  e->Update();
}

void CCameraTrackObject::Step(int32_t tick) {
  c_ENTITY* e = EntityOf(*this);
  if (!e) return;
  // Shown for start <= tick < end, so the end tick itself is already hidden. The model is kept and
  // only leaves the level.
  if (tick < start || tick >= end) {
    if (e->IsRegistered()) e->RemoveFromLevel();
    return;
  }
  CCameraTrackObject* p = GetParent();
  // A follower copies the position its parent effect last had. Start gives parents lower indices,
  // so the parent has already moved in this tick.
  if (parentIsEffect && p && ParticleOf(*p) && CGame::m_pActiveWorld) {
    const CVisualParticleEntity* pe = ParticleOf(*p);
    x = pe->m_lastPosition.x, y = pe->m_lastPosition.y, z = pe->m_lastPosition.z;
    direction = pe->m_lastDirection.heading, pitch = pe->m_lastDirection.pitch, roll = pe->m_lastDirection.roll;
    ApplyPlacement();
  }
  if (CVisualParticleEntity* particle = ParticleOf(*this)) {
    // An effect is stepped once on its start tick even if its animation begins later: with start
    // 50 and animation 80 it steps at 50 and then from 80 on.
    if (tick >= startAnimation || tick == start) {
      if (!particle->Step()) {
        // Step returning false means the effect has finished. Moving the end to this tick keeps
        // later ticks in the removal branch above.
        end = tick;
        if (e->IsRegistered()) e->RemoveFromLevel();
        return;
      }
    }
  }
  if (!e->IsRegistered() && (!isSubObject || parentIsEffect || slot >= 0) && LevelGetCurrent()) e->AddToLevel();
  if (visual.bParticle) return;
  if (tick >= startAnimation) {
    const CModelData* data = ModelDataOfDesc(visual.pModel);
    // The value stops at the animation's length: animation start 50, length 120 and tick 200 give
    // 120, so the last frame is held if the end tick is later.
    animationTime = std::min(tick - startAnimation, data ? data->animationLength : 0);
    if (Visuals()) Visuals()->SetAnimationValue(&visual, float(animationTime));
    if (animateForChildren) e->Animate(), e->Update();
  }
}

void CCameraTrackObject::Destroy() {
  if (Visuals() && visual.pEntity) Visuals()->DestroyModel(&visual);
  visual = CObjectVisual{};
}

// The order and widths of the fields are the format; Load reads them in the same order, so a
// change here needs the same change there.
void CCameraTrackObject::Save(CStream* s) const {
  PutText(s, path);
  uint32_t bits;
  std::memcpy(&bits, &visual.fScale, 4);
  s->WriteU32(bits);
  s->WriteU32(uint32_t(visual.nVariant));
  for (int32_t v : {isSubObject, parentIsEffect, slot, parent, animateForChildren}) s->WriteU32(uint32_t(v));
  s->WriteU16(x), s->WriteU16(y), s->WriteU16(z);
  s->WriteByte(direction), s->WriteByte(pitch), s->WriteByte(roll);
  for (int32_t v : {start, startAnimation, end, side, animationTime}) s->WriteU32(uint32_t(v));
}

// The fields are all read before the model is created, so a failed read leaves no model behind.
// Placement is left to the caller, because GetParent searches the running list and not the one
// being loaded.
bool CCameraTrackObject::Load(CStream* s) {
  uint32_t bits = 0, variant = 0;
  if (!GetText(s, &path) || !s->ReadU32(&bits) || !s->ReadU32(&variant)) return false;
  bool ok = GetI32(s, &isSubObject) && GetI32(s, &parentIsEffect) && GetI32(s, &slot) && GetI32(s, &parent) &&
            GetI32(s, &animateForChildren) && s->ReadU16(&x) && s->ReadU16(&y) && s->ReadU16(&z) &&
            s->ReadU8(&direction) && s->ReadU8(&pitch) && s->ReadU8(&roll) && GetI32(s, &start) &&
            GetI32(s, &startAnimation) && GetI32(s, &end) && GetI32(s, &side) && GetI32(s, &animationTime);
  if (!ok) return false;
  // A slot outside -1 to 57 is treated as no slot.
  if (slot < -1 || slot > 57) slot = -1;
  visual = CObjectVisual{};
  visual.nVariant = int32_t(variant);
  if (IVisualService* v = Visuals()) {
    v->CreateModel(&visual, path.c_str(), g_CameraTrackKeepTextures, nullptr);
    v->RemoveFromScene(&visual);
  }
  return true;
}

// --- the content ----------------------------------------------------------------------

void CameraTrackContentStart(const CCameraTrackContent& track, int32_t remainingTicks, int32_t soundsOn, int32_t textsOn) {
  // The previous track must be undone first: its models need destroying, and its saved message
  // lines must be back before this track looks at them.
  CameraTrackContentStop();
  Content& c = ContentState();
  c.tick = -1;
  c.soundsOn = soundsOn, c.textsOn = textsOn;
  c.remaining = remainingTicks;
  c.objects.clear();
  c.objects.reserve(track.elements.size());
  // Index of the latest object that is not a sub-object. For the objects A, sub B, sub C, D the
  // parents are -1, 0, 0, -1; a sub-object before any main object also gets -1.
  int32_t parent = -1;
  bool anyText = false;
  for (const CCameraTrackElement& e : track.elements) {
    switch (ClassifyCameraTrackElement(e.name.c_str())) {
      case TRACK_ELEMENT_SOUND: {
        const CString path = GetCameraTrackSoundPath(e, track.soundFolder);
        c.sounds.push_back({path, e.startTick});
        if (soundsOn && Hooks().preloadSound) Hooks().preloadSound(path.c_str(), e.startTick, remainingTicks);
        break;
      }
      case TRACK_ELEMENT_DAYTIME: {
        int32_t v = -1;
        ParseCameraTrackDayTime(e.name.c_str(), &v);
        // Clamped to -1 to 255; -1 is also the value Stop passes to lift the override.
        c.dayTimes.push_back({std::clamp(v, -1, 255), e.startTick});
        break;
      }
      case TRACK_ELEMENT_OBJECT: {
        const bool sub = e.flag != 0;
        c.objects.emplace_back();
        c.objects.back().Create(e, track.modelFolder, sub && parent >= 0 ? parent : -1);
        if (!sub) parent = int32_t(c.objects.size()) - 1;
        break;
      }
      case TRACK_ELEMENT_TEXT: {
        CWString text;
        Translate(text, e.name.c_str());
        // End 0 leaves the text up until Stop. An end before the start is raised to it: start 100
        // and end 60 give 100, and Step then shows and clears the text in the same tick.
        const int32_t end = e.endTick == 0 ? INT_MAX : std::max(e.endTick, e.startTick);
        c.texts.push_back({text, e.startTick, end, e.flag});
        anyText = true;
        break;
      }
      default: break;
    }
  }
  if (!anyText) return;
  for (int32_t line = 0; line < 2; ++line) {
    int32_t value = 0;
    const CWString shown = GetLine(line, &value);
    if (shown.GetLength() == 0) continue;
    // Only a line without a time limit is remembered for Stop; a timed one is cleared and does not
    // come back.
    if (value == -1) c.savedText[line] = shown;
    SetLine(line, CWString(), -1, 0);
  }
}

// Sounds, texts and day times fire on an exact tick match, so a tick that is skipped loses its
// events. A second call with the same tick does nothing, even with another withSoundsAndTexts.
void CameraTrackContentStep(int32_t tick, int32_t withSoundsAndTexts) {
  Content& c = ContentState();
  if (tick == c.tick) return;
  c.tick = tick;
  for (CCameraTrackObject& o : c.objects) o.Step(tick);
  if (withSoundsAndTexts) {
    if (c.soundsOn && Hooks().playSound)
      for (const CCameraTrackSound& s : c.sounds)
        if (s.tick == tick) Hooks().playSound(s.path.c_str(), tick, c.remaining - tick);
    if (c.textsOn)
      for (const CCameraTrackText& t : c.texts) {
        const int32_t line = t.line != 0 ? 0 : 1;
        if (t.start == tick) {
          SetLine(line, t.text, -1, 1);
          c.lastText[line] = t.text;
        }
        // Cleared only while the line still shows the track's own text, so a message written by
        // someone else in the meantime stays.
        if (t.end == tick && c.lastText[line].GetLength() > 0 && GetLine(line, nullptr) == c.lastText[line]) {
          SetLine(line, CWString(), -1, 1);
          c.lastText[line] = CWString();
        }
      }
  }
  if (c.dayTimeOn)
    for (const CCameraTrackDayTime& d : c.dayTimes)
      if (d.tick == tick)
        if (CWorld* w = CGame::m_pActiveWorld) w->SetDayPhaseOverride(d.dayTime);
}

void CameraTrackContentStop() {
  Content& c = ContentState();
  for (CCameraTrackObject& o : c.objects) o.Destroy();
  c.objects.clear();
  c.sounds.clear();
  // Must come before soundsOn is reset. A track that never stepped has started no sound, so other
  // sounds are left alone.
  if (c.soundsOn && c.tick >= 0 && Hooks().stopSounds) Hooks().stopSounds();
  c.soundsOn = 0;
  c.texts.clear();
  // The track's own texts go first and the saved ones return afterwards; the other way round, a
  // saved text equal to the track's would be wiped again.
  for (int32_t line = 0; line < 2; ++line)
    if (c.lastText[line].GetLength() > 0 && GetLine(line, nullptr) == c.lastText[line]) {
      SetLine(line, CWString(), -1, 0);
      c.lastText[line] = CWString();
    }
  c.textsOn = 0;
  for (int32_t line = 0; line < 2; ++line)
    if (c.savedText[line].GetLength() > 0) {
      SetLine(line, c.savedText[line], -1, 0);
      c.savedText[line] = CWString();
    }
  // The override is lifted only if this track had day-time entries, so the test has to precede the
  // clear below.
  if (!c.dayTimes.empty())
    if (CWorld* w = CGame::m_pActiveWorld) w->SetDayPhaseOverride(-1);
  c.dayTimes.clear();
  c.tick = -1;
}

void CameraTrackContentOnActiveWorldChanged(void*, void*, int32_t keep) {
  if (!keep) CameraTrackContentStop();
}

// Switching off takes the entities out of the level. Switching on only places them again; the next
// Step with a new tick puts the visible ones back.
void CameraTrackContentReloadVisuals(int32_t on) {
  for (CCameraTrackObject& o : ContentState().objects) {
    if (!on) {
      if (EntityOf(o) && o.InLevel()) EntityOf(o)->RemoveFromLevel();
    } else {
      o.ApplyPlacement();
    }
  }
}

void CameraTrackContentSave(CStream* s) {
  Content& c = ContentState();
  s->WriteU32(uint32_t(c.objects.size())), s->WriteU32(0);
  for (const CCameraTrackObject& o : c.objects) o.Save(s);
  s->WriteU32(uint32_t(c.sounds.size())), s->WriteU32(0);
  for (const CCameraTrackSound& snd : c.sounds) PutText(s, snd.path), s->WriteU32(uint32_t(snd.tick));
  s->WriteU32(uint32_t(c.soundsOn));
  s->WriteU32(uint32_t(c.texts.size())), s->WriteU32(0);
  for (const CCameraTrackText& t : c.texts) {
    PutWide(s, t.text);
    for (int32_t v : {t.start, t.end, t.line}) s->WriteU32(uint32_t(v));
  }
  s->WriteU32(uint32_t(c.textsOn));
  s->WriteU32(uint32_t(c.dayTimes.size())), s->WriteU32(0);
  for (const CCameraTrackDayTime& d : c.dayTimes) s->WriteU32(uint32_t(d.dayTime)), s->WriteU32(uint32_t(d.tick));
  s->WriteU32(uint32_t(c.dayTimeOn)), s->WriteU32(uint32_t(c.tick));
  for (const CWString* t : {&c.lastText[0], &c.lastText[1], &c.savedText[0], &c.savedText[1]}) PutWide(s, *t);
}

int32_t CameraTrackContentLoad(CStream* s) {
  Content loaded;
  // Destroys the models made so far and marks the stream, keeping an error state it already has.
  // The running content has not been touched at this point.
  auto fail = [s, &loaded] {
    for (CCameraTrackObject& o : loaded.objects) o.Destroy();
    if (s->m_State == 0) s->m_State = STREAM_ERROR;
    return 0;
  };
  uint32_t n = 0;
  if (!GetHead(s, &n)) return fail();
  for (uint32_t i = 0; i < n; ++i) {
    loaded.objects.emplace_back();
    if (!loaded.objects.back().Load(s)) return fail();
  }
  if (!GetHead(s, &n)) return fail();
  loaded.sounds.resize(n);
  for (CCameraTrackSound& snd : loaded.sounds)
    if (!GetText(s, &snd.path) || !GetI32(s, &snd.tick)) return fail();
  if (!GetI32(s, &loaded.soundsOn) || !GetHead(s, &n)) return fail();
  loaded.texts.resize(n);
  for (CCameraTrackText& t : loaded.texts)
    if (!GetWide(s, &t.text) || !GetI32(s, &t.start) || !GetI32(s, &t.end) || !GetI32(s, &t.line)) return fail();
  if (!GetI32(s, &loaded.textsOn) || !GetHead(s, &n)) return fail();
  loaded.dayTimes.resize(n);
  for (CCameraTrackDayTime& d : loaded.dayTimes)
    if (!GetI32(s, &d.dayTime) || !GetI32(s, &d.tick)) return fail();
  if (!GetI32(s, &loaded.dayTimeOn) || !GetI32(s, &loaded.tick)) return fail();
  for (CWString* t : {&loaded.lastText[0], &loaded.lastText[1], &loaded.savedText[0], &loaded.savedText[1]})
    if (!GetWide(s, t)) return fail();
  // The old content ends properly before it is overwritten: a plain move would drop its models
  // without DestroyModel and lose the message lines it has to restore.
  CameraTrackContentStop();
  ContentState() = std::move(loaded);
  // Object pointers into the list are rebuilt: placement after the move.
  for (CCameraTrackObject& o : ContentState().objects) o.ApplyPlacement();
  return 1;
}
