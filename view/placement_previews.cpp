/*
 * Keeps a table of preview entries, each a root visual with further visuals hung on it, and draws
 * them through the game's visual service. A create function turns a list of parts, an object
 * template or a model name into visuals, applies colour and position, and returns an id. Later
 * calls look the entry up by that id, change the stored values and push them to the scene again;
 * an unknown id changes nothing. An entry can also follow a game object, but it only moves when
 * UpdatePreviews is called. The table is shared state, and entries stay in it until RemovePreview
 * or ClearPreviews.
 */
#include "view/placement_previews.h"

#include <algorithm>
#include <memory>

#include "engine/3dCore/Entity/entity.h"
#include "game/objects/class_id.h"
#include "game/objects/game_object.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/record_columns.h"
#include "game/objects/record_flags.h"
#include "game/players/object_template.h"
#include "view/object_visual.h"

namespace placement_previews_cpp {

struct Entry {
  int32_t id = 0;
  int32_t colourMode = 0;
  // Position and direction are stored here even when nothing is drawn, so Place can apply them
  // again after the model has been replaced.
  CPosition position{};
  CDirection direction{};
  // Owned visuals; the first is the root, the others hang on mount points.
  std::vector<std::unique_ptr<CObjectVisual>> visuals;
  CStoreable* followed = nullptr;  // counted
};

struct Table {
  std::vector<Entry> entries;  // sorted by id
  // Ids only count up and survive ClearPreviews, so a stale id finds nothing instead of another
  // preview. Appending a new entry therefore keeps the table sorted.
  int32_t nextId = 0;
};

Table& TheTable() {
  static Table t;
  return t;
}

// Ids start at 0, so -1 finds nothing. The pointer leads into the vector and is valid only until
// an entry is added or erased.
Entry* Find(int32_t id) {
  auto& e = TheTable().entries;
  auto it = std::lower_bound(e.begin(), e.end(), id, [](const Entry& a, int32_t b) { return a.id < b; });
  return it != e.end() && it->id == id ? &*it : nullptr;
}

IVisualService* Visuals() { return GetGameServices().visual; }

// The scene entity of a visual when the view's own service made it (the
// headless service of tests has none).
c_ENTITY* EntityOf(const CObjectVisual& v) {
  // The static_cast is not checked itself; it relies on the service set now being the one that
  // made the visual.
  if (!v.pEntity || !dynamic_cast<CViewVisualService*>(Visuals())) return nullptr;
  return static_cast<c_ENTITY*>(v.pEntity);
}

void ApplyColour(Entry& e) {
  for (auto& v : e.visuals) {
    c_ENTITY* entity = EntityOf(*v);
    if (!entity) continue;
    // Other modes, such as PREVIEW_EFFECT, switch the override off and so show the model's own
    // colours.
    const bool on = e.colourMode == PREVIEW_VALID || e.colourMode == PREVIEW_INVALID;
    entity->SetColourOverride(on ? 1 : 0);
    if (on) entity->SetOverrideColour(e.colourMode == PREVIEW_VALID ? kPreviewValidColour : kPreviewInvalidColour);
  }
}

// Only the root moves; the others follow through their attachment.
void Place(Entry& e) {
  if (e.visuals.empty()) return;
  CObjectVisual& root = *e.visuals.front();
  if (c_ENTITY* entity = EntityOf(root)) PlaceEntity(entity, e.position, e.direction);
  if (root.bParticle) {
    root.particlePos[0] = e.position.x, root.particlePos[1] = e.position.y, root.particlePos[2] = e.position.z;
    root.particleDir[0] = e.direction.heading, root.particleDir[1] = e.direction.pitch;
    root.particleDir[2] = e.direction.roll;
    if (auto* p = dynamic_cast<CVisualParticleEntity*>(EntityOf(root))) p->PlaceAt(e.position, e.direction);
  }
}

void DestroyVisuals(Entry& e) {
  // Goes from last to first, because a later part may hang on an earlier one and must go before
  // its carrier.
  if (IVisualService* s = Visuals())
    for (auto it = e.visuals.rbegin(); it != e.visuals.rend(); ++it) s->DestroyModel(it->get());
  e.visuals.clear();
}

// Clearing the pointer makes a second call harmless: the reference is given back once.
void ReleaseFollowed(Entry& e) {
  if (e.followed) e.followed->Release();
  e.followed = nullptr;
}

c_PARTICLE_INSTANCE* InstanceOf(const CObjectVisual& v) {
  auto* p = dynamic_cast<CVisualParticleEntity*>(EntityOf(v));
  return p ? p->Instance : nullptr;
}

// Advances an effect once, or, for an endless one, until it shows
// particles (at most 100 steps), so a new preview does not start empty.
void WarmUp(CObjectVisual& v) {
  // A visual that is a mesh, or has no entity, gives no instance and is left alone. An effect that
  // ends by itself gets exactly one update, since the loop condition fails at once.
  c_PARTICLE_INSTANCE* instance = InstanceOf(v);
  if (!instance || !instance->Effect) return;
  int32_t steps = 0;
  do instance->Update(nullptr, nullptr);
  while (instance->Endless && !instance->HasParticles() && ++steps < 100);
}

// Bit n of the mask stands for mount point n: a mask of binary 101 has mounts 0 and 2. The range
// test refuses the root's -1 and keeps the shift within 64 bits.
bool HasMount(const CObjectVisual& carrier, int32_t mount) {
  return carrier.pModel && mount >= 0 && mount < 64 && (carrier.pModel->mountMask >> mount) & 1;
}

}  // namespace placement_previews_cpp

namespace pp = placement_previews_cpp;

// Turns map units into scene units, 24 to a cell: x = 256 gives 256 * 6 / 64 = 24. Height has the
// same scale (0.09375 is 6 / 64) but counts from 4096, so z = 4352 also gives 24.
void PreviewWorldPoint(const CPosition& p, float out[3]) {
  out[0] = static_cast<float>(p.x * 6 / 64.0);
  out[1] = static_cast<float>(p.y * 6 / 64.0);
  out[2] = static_cast<float>((p.z - 4096) * 0.09375);
}

// The first part is the root, and the others hang on it or on the part before them. An entry and
// its id are made even with no service or no parts; such a preview keeps its position and mode but
// shows nothing.
int32_t CreatePreviewFromDesign(int32_t colourMode, const std::vector<CPreviewPart>& parts, const CPosition& position,
                                const CDirection& direction, int32_t player) {
  pp::Table& t = pp::TheTable();
  pp::Entry e;
  e.id = t.nextId++;
  e.colourMode = colourMode;
  e.position = position;
  e.direction = direction;
  IVisualService* s = pp::Visuals();
  const uint32_t side = player >= 0 && player < 16 ? CGameObject::GetSideColor(player) : 0xFFFFFFFFu;
  CObjectVisual* previous = nullptr;
  for (size_t i = 0; s && i < parts.size(); ++i) {
    const CPreviewPart& part = parts[i];
    CObjectVisual* carrier = nullptr;
    if (i > 0) {
      carrier = part.attachToPrevious ? previous : e.visuals.empty() ? nullptr : e.visuals.front().get();
      // Cleared before the test so that a part left out takes its dependents along: if a slot's
      // first part is skipped, the part meant to sit on it finds no carrier and is skipped too,
      // instead of landing on an earlier slot's part.
      previous = nullptr;
      // A part whose carrier was not made, or whose mount point the carrier
      // lacks, is left out.
      if (!carrier || !pp::HasMount(*carrier, part.mount)) continue;
    }
    auto v = std::make_unique<CObjectVisual>();
    v->nVariant = 0;
    s->CreateModel(v.get(), part.model.c_str(), part.fullTexture, nullptr);
    if (carrier) s->AttachToMountPoint(v.get(), carrier, part.mount);
    int32_t animation = 0;
    switch (PreviewPartPose(part, i == 0, &animation)) {
      // A mounted weapon is first turned to zero rotation and then gets its animation value as
      // well, hence the fall through.
      case PREVIEW_POSE_WEAPON:
        s->SetRotation(v.get(), 0.0f, 0.0f, 0.0f);
        [[fallthrough]];
      case PREVIEW_POSE_ANIMATION:
        s->SetAnimationValue(v.get(), static_cast<float>(animation));
        break;
      default:
        break;
    }
    if (c_ENTITY* entity = pp::EntityOf(*v)) entity->SetSideColour(side);
    previous = v.get();
    e.visuals.push_back(std::move(v));
  }
  pp::ApplyColour(e);
  pp::Place(e);
  // Runs after Place, so that the first particles come out at the preview's position.
  for (auto& v : e.visuals) pp::WarmUp(*v);
  t.entries.push_back(std::move(e));
  return t.entries.back().id;
}

int32_t PreviewPartPose(const CPreviewPart& part, bool root, int32_t* animation) {
  *animation = 0;
  // A part without a parameter record has no class to read, so it keeps the pose its model starts
  // with.
  if (!part.paramID || !GetParamRecord(part.paramID)) return PREVIEW_POSE_NONE;
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(part.paramID, RV_CLASS_ID));
  if (root && IsClassOf(cls, CLASS_INFANTRY)) {
    // A soldier's record names his stance: bit 0 the first animation, bit 1
    // the one of value 3 of his animation record.
    const int32_t stance = GetParamInt(part.paramID, RV_UNIT_ABILITY) & 0xFF;
    // Bit 0 wins when both are set: stance 3 takes value 0, stance 2 takes value 3, and stance 4
    // has neither bit and gets no pose.
    if (!(stance & 3)) return PREVIEW_POSE_NONE;
    *animation = CGameObject::GetLinkedParam(part.paramID, (stance & 1) ? 0 : 3);
    return PREVIEW_POSE_ANIMATION;
  }
  // Only a cannon mounted on something is posed; one shown alone as the root is not.
  if (!root && IsClassOf(cls, CLASS_CANNON)) {
    *animation = CGameObject::GetLinkedParam2(part.paramID, 0);
    return PREVIEW_POSE_WEAPON;
  }
  return PREVIEW_POSE_NONE;
}

// Lists the chassis first, then each slot's first part on the chassis mount of the slot's number,
// with the slot's second part on mount 0 of the first. With slots 0 and 2 filled and a second part
// in slot 2, the mounts are -1, 0, 2 and 0, the last one attached to the previous part.
std::vector<CPreviewPart> PreviewPartsOfTemplate(const CObjectTemplate& design) {
  std::vector<CPreviewPart> parts;
  auto part = [](ParamID id, int32_t mount, int32_t attach) {
    CPreviewPart p;
    p.paramID = id;
    const char* model = GetParamString(id, RV_MODEL);
    p.model = model ? model : "";
    p.fullTexture = (GetParamInt(id, RV_OBJECT_FLAGS) & RECORD_FLAG_FULL_TEXTURE) ? 1 : 0;
    p.mount = mount;
    p.attachToPrevious = attach;
    return p;
  };
  // The unlisted flag hides slot parts only; the chassis needs just a record. Without one the list
  // is empty.
  auto shown = [](ParamID id) { return GetParamRecord(id) && !(GetParamInt(id, RV_OBJECT_FLAGS) & RECORD_FLAG_UNLISTED); };
  if (!GetParamRecord(design.m_Chassis)) return parts;
  parts.push_back(part(design.m_Chassis, -1, 0));
  for (int32_t i = 0; i < CObjectTemplate::kSlots; ++i) {
    // Skips the slot's second part too, as it would have nothing to hang on.
    if (!shown(design.m_Slots[i][0])) continue;
    parts.push_back(part(design.m_Slots[i][0], i, 0));
    if (shown(design.m_Slots[i][1])) parts.push_back(part(design.m_Slots[i][1], 0, 1));
  }
  return parts;
}

int32_t CreatePreviewFromTemplate(int32_t colourMode, const CObjectTemplate& design, const CPosition& position,
                                  const CDirection& direction, int32_t player) {
  return CreatePreviewFromDesign(colourMode, PreviewPartsOfTemplate(design), position, direction, player);
}

int32_t CreatePreviewFromModelName(int32_t colourMode, const char* model, int32_t fullTexture,
                                   const CPosition& position, const CDirection& direction, int32_t player) {
  CPreviewPart root;
  root.model = model ? model : "";
  root.fullTexture = fullTexture;
  return CreatePreviewFromDesign(colourMode, {root}, position, direction, player);
}

int32_t CreatePreviewFromModel(const char* model, int32_t parameter, const CPosition& position) {
  // Without the view's service the parameter goes unused and the name becomes an ordinary one-part
  // preview.
  if (!dynamic_cast<CViewVisualService*>(pp::Visuals()))
    return CreatePreviewFromModelName(PREVIEW_EFFECT, model, 0, position, CDirection{}, -1);
  // The view's own visuals: an effect starts on an effect holder with the
  // parameter (a range ring's radius).
  pp::Table& t = pp::TheTable();
  pp::Entry e;
  e.id = t.nextId++;
  e.colourMode = PREVIEW_EFFECT;
  e.position = position;
  auto v = std::make_unique<CObjectVisual>();
  v->nVariant = 0;
  CreateWithEffectHolder(v.get(), model ? model : "", parameter, nullptr);
  e.visuals.push_back(std::move(v));
  // No warm-up runs on this path; a caller that wants the effect advanced at once uses
  // StepPreviewEffects.
  pp::Place(e);
  t.entries.push_back(std::move(e));
  return t.entries.back().id;
}

// On a preview that follows an object this lasts only until the next UpdatePreviews, which sees
// the difference and moves it back.
void SetPreviewPosition(int32_t id, const CPosition& position) {
  if (pp::Entry* e = pp::Find(id)) e->position = position, pp::Place(*e);
}

void SetPreviewDirection(int32_t id, const CDirection& direction) {
  if (pp::Entry* e = pp::Find(id)) e->direction = direction, pp::Place(*e);
}

void SetPreviewPlacement(int32_t id, const CPosition& position, const CDirection& direction) {
  if (pp::Entry* e = pp::Find(id)) e->position = position, e->direction = direction, pp::Place(*e);
}

void SetPreviewColourMode(int32_t id, int32_t mode) {
  if (pp::Entry* e = pp::Find(id)) e->colourMode = mode, pp::ApplyColour(*e);
}

void SetPreviewPositionAndColourMode(int32_t id, const CPosition& position, int32_t mode) {
  SetPreviewPosition(id, position);
  SetPreviewColourMode(id, mode);
}

// Swaps the root's model under the same id and keeps position, direction, colour override and side
// colour. The colours must be read before DestroyModel, since they live in the old entity.
void ReplacePreviewModel(int32_t id, const char* model, int32_t fullTexture, int32_t variant) {
  pp::Entry* e = pp::Find(id);
  IVisualService* s = pp::Visuals();
  if (!e || e->visuals.empty() || !s) return;
  CObjectVisual& root = *e->visuals.front();
  int32_t override = 0;
  uint32_t overrideColour = 0, side = 0xFFFFFFFFu;
  bool remembered = false;
  if (c_ENTITY* entity = pp::EntityOf(root)) {
    override = entity->GetColourOverride(), overrideColour = entity->GetOverrideColour();
    side = entity->GetSideColour();
    remembered = true;
  }
  // The parts hang on the root's entity: they are made again on the new one.
  for (size_t i = e->visuals.size(); i-- > 1;) s->DestroyModel(e->visuals[i].get());
  // The loop stops before index 0: with three visuals it destroys 2, then 1. From here on the
  // entry holds the root alone.
  e->visuals.resize(1);
  s->DestroyModel(&root);
  // Set before CreateModel, which gets the variant through the visual and not as an argument. A
  // negative variant counts as 0.
  root.nVariant = variant < 0 ? 0 : variant;
  s->CreateModel(&root, model ? model : "", fullTexture, nullptr);
  if (c_ENTITY* entity = pp::EntityOf(root); entity && remembered) {
    entity->SetColourOverride(override);
    entity->SetOverrideColour(overrideColour);
    entity->SetSideColour(side);
  }
  // The new entity knows nothing of the old one's place, so the stored one is applied again.
  pp::Place(*e);
}

// Sets the second point of the root's effect, in map units as given, without the conversion of
// PreviewWorldPoint. Other previews ignore it.
void MovePreviewEffect(int32_t id, const CPosition& point) {
  pp::Entry* e = pp::Find(id);
  if (!e || e->visuals.empty()) return;
  if (c_PARTICLE_INSTANCE* instance = pp::InstanceOf(*e->visuals.front())) {
    instance->SecondPoint[0] = point.x, instance->SecondPoint[1] = point.y, instance->SecondPoint[2] = point.z;
  }
}

void StepPreviewEffects(int32_t id, int32_t n) {
  pp::Entry* e = pp::Find(id);
  if (!e) return;
  for (auto& v : e->visuals)
    if (c_PARTICLE_INSTANCE* instance = pp::InstanceOf(*v); instance && instance->Effect)
      for (int32_t i = 0; i < n; ++i) instance->Update(nullptr, nullptr);
}

c_PARTICLE_INSTANCE* GetPreviewEffect(int32_t id) {
  const pp::Entry* e = pp::Find(id);
  return e && !e->visuals.empty() ? pp::InstanceOf(*e->visuals.front()) : nullptr;
}

std::string GetPreviewFileName(int32_t id) {
  const pp::Entry* e = pp::Find(id);
  if (!e || e->visuals.empty()) return "";
  c_ENTITY* entity = pp::EntityOf(*e->visuals.front());
  // Without an entity both casts give null and the name is empty.
  if (auto* m = dynamic_cast<CVisualMeshEntity*>(entity)) return m->m_file;
  if (auto* p = dynamic_cast<CVisualParticleEntity*>(entity)) return p->m_file;
  return "";
}

void SetPreviewFollowedObject(int32_t id, CStoreable* object) {
  pp::Entry* e = pp::Find(id);
  if (!e) return;
  // The new reference is taken before the old one is released, so passing the object already
  // followed cannot drop its last reference in between. Null ends the following and leaves the
  // preview where it is.
  if (object) object->AddRef();
  pp::ReleaseFollowed(*e);
  e->followed = object;
  if (object) e->position = object->m_Pos, pp::Place(*e);
}

void RemovePreview(int32_t id) {
  pp::Entry* e = pp::Find(id);
  if (!e) return;
  pp::DestroyVisuals(*e);
  pp::ReleaseFollowed(*e);
  auto& entries = pp::TheTable().entries;
  // Erasing moves the later entries down, so the visuals and the reference are given up first,
  // while e still points at this entry.
  entries.erase(entries.begin() + (e - entries.data()));
}

void ClearPreviews() {
  for (pp::Entry& e : pp::TheTable().entries) {
    pp::DestroyVisuals(e);
    pp::ReleaseFollowed(e);
  }
  pp::TheTable().entries.clear();
}

// Compares positions and touches the scene only after a move. The object's direction is not
// followed. The counted reference keeps the object valid here.
void UpdatePreviews() {
  for (pp::Entry& e : pp::TheTable().entries) {
    if (!e.followed) continue;
    const CPosition& p = e.followed->m_Pos;
    if (p.x != e.position.x || p.y != e.position.y || p.z != e.position.z) e.position = p, pp::Place(e);
  }
}

bool PreviewExists(int32_t id) { return pp::Find(id) != nullptr; }
int32_t PreviewCount() { return static_cast<int32_t>(pp::TheTable().entries.size()); }

int32_t GetPreviewColourMode(int32_t id) {
  const pp::Entry* e = pp::Find(id);
  return e ? e->colourMode : -1;
}

// An unknown id gives a default position, which a real preview could also have; PreviewExists
// tells them apart.
CPosition GetPreviewPosition(int32_t id) {
  const pp::Entry* e = pp::Find(id);
  return e ? e->position : CPosition{};
}

CDirection GetPreviewDirection(int32_t id) {
  const pp::Entry* e = pp::Find(id);
  return e ? e->direction : CDirection{};
}

int32_t GetPreviewVisualCount(int32_t id) {
  const pp::Entry* e = pp::Find(id);
  return e ? static_cast<int32_t>(e->visuals.size()) : 0;
}

// One element per preview in id order, null for those that follow nothing. No references are added
// for the caller.
std::vector<CStoreable*> GetPreviewFollowedObjects() {
  std::vector<CStoreable*> out;
  for (const pp::Entry& e : pp::TheTable().entries) out.push_back(e.followed);
  return out;
}
