/*
 * Builds the model items of an icon and finds the parameter record that holds its preview values,
 * for SetButtonIcon to hand to a button. BuildIconForObject reads a live object's design,
 * BuildDesignIcon puts the parts onto the chassis item, and BuildObjectIcon makes the item of a
 * single type. Each builder empties the item array first, so a failed call leaves no old items
 * behind. Research can give a texture instead of items.
 */
#include "ingame/describe/icon_builders.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/Misc/engine_file.h"
#include "game/objects/class_id.h"
#include "game/objects/game_object.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/record_flags.h"
#include "game/players/object_template.h"
#include "ingame/describe/describe_view.h"
#include "ui/anim_button.h"
#include "ui/interface_settings.h"

namespace icon_builders {

// Valid while g_animationTableSet is true; a negative index given to SetIconAnimationTable clears
// that flag and brings back the lookup in AnimationTable.
int32_t g_animationTable = -1;
bool g_animationTableSet = false;

// The table set by SetIconAnimationTable, else the one the special-updates
// link 1 names, else the one whose record 0 is kIconViewRecord.
int32_t AnimationTable() {
  if (g_animationTableSet) return g_animationTable;
  if (const int32_t link = GetSpecialUpdateLink(1)) return int32_t(ParamTableIndex(static_cast<ParamID>(link)));
  const ParamID id = FindParamID(kIconViewRecord);
  // The low 16 bits of the id are the record number, so a match elsewhere than in record 0 is
  // refused.
  return id && (id & 0xFFFF) == 0 ? int32_t(ParamTableIndex(id)) : -1;
}

// True when cls holds the whole mask: for mask 6, class 7 passes and class 4 does not.
bool Has(int32_t cls, int32_t mask) { return (cls & mask) == mask; }

// One item of a type's model: name value 1, variant flag bit 0x20 of value 2.
CIconItem TypeItem(ParamID type, bool build) {
  CIconItem item;
  const char* model = GetParamString(type, RV_MODEL);
  item.SetModel(model, GetParamInt(type, RV_OBJECT_FLAGS) & RECORD_FLAG_FULL_TEXTURE, build);
  return item;
}

bool Hidden(ParamID type) { return (GetParamInt(type, RV_OBJECT_FLAGS) & RECORD_FLAG_UNLISTED) != 0; }

}  // namespace icon_builders

void SetIconAnimationTable(int32_t tableIndex) {
  icon_builders::g_animationTable = tableIndex;
  icon_builders::g_animationTableSet = tableIndex >= 0;
}

IconPreviewValues GetIconPreviewValues(const CParamRecord* record, int32_t set) {
  IconPreviewValues v;
  if (!record || set < 0 || set > 1) return v;
  // Each set takes seven consecutive columns, so set 0 reads columns 0 to 6 and set 1 reads 7 to
  // 13.
  const int32_t b = 7 * set;
  v.x = record->GetInt(b), v.y = record->GetInt(b + 1), v.z = record->GetInt(b + 2);
  v.turnRate = float(record->GetInt(b + 3));
  v.cameraDistance = float(record->GetInt(b + 4));
  v.cameraYaw = record->GetInt(b + 5), v.cameraPitch = record->GetInt(b + 6);
  if (v.cameraDistance <= 0.0f) v.cameraDistance = 1.0f;
  return v;
}

void SetButtonIcon(CAnimButtonControl* button, const CIconItemArray& items, const CParamRecord* record, int32_t set,
                   int32_t animation) {
  if (!button) return;
  if (items.GetSize() <= 0) {
    button->ClearFrames();
    return;
  }
  const IconPreviewValues v = GetIconPreviewValues(record, set);
  button->SetFrames(std::vector<CIconItem>(items.begin(), items.begin() + items.GetSize()), animation, v.x, v.y, v.z,
                    v.turnRate, v.cameraDistance, v.cameraYaw, v.cameraPitch);
}

const CParamRecord* GetIconAnimationRecord(int32_t index) {
  const int32_t t = icon_builders::AnimationTable();
  CParamTable* table = t > 0 ? GetParamTable(t) : nullptr;
  if (!table || index < 0 || index >= table->GetRecordCount()) return nullptr;
  return &table->GetRecord(index);
}

const CParamRecord* BuildIconItems(const char* name, int32_t variantFlag, int32_t animation, CIconItemArray& items,
                                   bool build) {
  items.SetSize(0, -1, false);
  if (!name || !*name) return nullptr;
  CIconItem item;
  item.SetModel(name, variantFlag, build);
  items.Add(item);
  return GetIconAnimationRecord(animation);
}

const CParamRecord* BuildObjectIcon(ParamID type, CIconItemArray& items, bool designFlag, bool build) {
  using namespace icon_builders;
  items.SetSize(0, -1, false);
  if (type == 0 || !GetParamRecord(type)) return nullptr;
  const int32_t cls = GetParamInt(type, RV_CLASS_ID);
  // An active type is shown as the player's design of it, with its parts, instead of the bare
  // model.
  if (designFlag && Has(cls, CLASS_ACTIVE)) {
    CObjectTemplate design;
    design.SetFromPlayer(type, CurrentDescribeView().gamePlayer);
    return BuildDesignIcon(design, items, build);
  }
  CIconItem item = TypeItem(type, build);
  // The first matching class decides the frame, so a class with both the infantry and the unit
  // bits is handled as infantry.
  if (Has(cls, CLASS_INFANTRY)) {
    const int32_t flags = GetParamInt(type, RV_UNIT_ABILITY);
    // On the ground the first frame of animation 0, in the air the last of
    // animation 1.
    item.nFrame = (flags & 0x1)   ? CGameObject::GetLinkedParam(type, RV_ANIMATION_START)
                  : (flags & 0x2) ? CGameObject::GetLinkedParam(type, RV_ANIMATION_END + 2)
                                  : 0;
  } else if (Has(cls, CLASS_UNIT)) {
    item.nFrame = CGameObject::GetLinkedParam(type, RV_ANIMATION_START);
  } else if (Has(cls, CLASS_CANNON)) {
    item.nFrame = CGameObject::GetLinkedParam2(type, RV_ANIMATION_START);
  }
  items.Add(item);
  return GetIconAnimationRecord(GetParamInt(type, RV_ICON_ANIMATION));
}

const CParamRecord* BuildDesignIcon(const CObjectTemplate& design, CIconItemArray& items, bool build) {
  using namespace icon_builders;
  // The design flag must be false here: with true, an active chassis would lead back into this
  // function without end.
  const CParamRecord* result = BuildObjectIcon(design.m_Chassis, items, false, build);
  if (items.GetSize() == 0) return nullptr;
  const CIconMountTable* root = items[0].pMountPoints;
  for (int32_t c = 0; c < CObjectTemplate::kSlots; ++c) {
    const ParamID part = design.m_Slots[c][0];
    const ParamID upgrade = design.m_Slots[c][1];
    // The slot number is also the mount point number on the chassis, so a part whose point the
    // chassis model lacks is left out together with its upgrade.
    if (!part || !root || !root->Has(c) || Hidden(part)) continue;
    CIconItem item = TypeItem(part, build);
    item.nMountIndex = c;
    const int32_t cls = GetParamInt(part, RV_CLASS_ID);
    if (Has(cls, CLASS_CANNON)) {
      item.nFrame = CGameObject::GetLinkedParam2(part, RV_ANIMATION_START);
    } else if (Has(cls, CLASS_MOUNTED_PART)) {
      // The column names another mount point. If an item already added sits there, this part takes
      // that point's direction; lower slots are added first, so slot order matters. With f = 0, a
      // part in slot 2 takes direction[0] once slot 0 has been filled. A negative value keeps the
      // default direction, and the search starts at 1 to skip the chassis.
      const int32_t f = GetParamInt(part, RV_PART_ICON_FRAME);
      for (int32_t i = 1; f >= 0 && i < items.GetSize(); ++i)
        if (items[i].nMountIndex == f && root->Has(f)) {
          item.nDirection = root->direction[f];
          break;
        }
    }
    const CIconMountTable* partPoints = item.pMountPoints;
    items.Add(item);
    if (!upgrade || !partPoints || !partPoints->Has(0) || Hidden(upgrade)) continue;
    CIconItem top = TypeItem(upgrade, build);
    top.nMountIndex = 0;
    // Mount 0 is a point of the part, not of the chassis, so the upgrade must directly follow its
    // part in the array.
    top.bAttachToPrevious = 1;
    if (Has(GetParamInt(upgrade, RV_CLASS_ID), CLASS_CANNON)) top.nFrame = CGameObject::GetLinkedParam2(upgrade, RV_ANIMATION_START);
    items.Add(top);
  }
  return result;
}

const CParamRecord* BuildIconForObject(const CGameObject* object, CIconItemArray& items, bool build) {
  items.SetSize(0, -1, false);
  if (!object) return nullptr;
  // Other objects have no design to read, so their type alone gives the icon; the class test also
  // justifies the cast to CActive below.
  if (!IsClassOf(object->GetClassID(), CLASS_ACTIVE)) return BuildObjectIcon(object->m_nParamID, items, false, build);
  CObjectTemplate design;
  design.SetFromObject(static_cast<const CActive*>(object));
  return BuildDesignIcon(design, items, build);
}

// Splits a name such as "a.tga@0,0-64,32" into the file "a.tga" and the rectangle 0, 0, 64, 32.
// False means the name has no picture extension, and BuildResearchIcon then uses it as a model
// name. The rectangle is written only when hasRect becomes true.
bool ParseResearchPicture(const char* name, CString& file, RECT& rect, bool& hasRect) {
  hasRect = false;
  if (!name) return false;
  const char* at = std::strchr(name, '@');
  const CString base = at ? CString(name, static_cast<int>(at - name)) : CString(name);
  const int dot = base.ReverseFind('.');
  if (dot < 0) return false;
  const CString ext = base.Mid(dot, 4);
  static const char* const kPictures[] = {".tga", ".bmp", ".dds", ".jpg"};
  bool picture = false;
  for (const char* p : kPictures) picture |= CompareNoCase(ext.c_str(), p) == 0;
  if (!picture) return false;
  file = base;
  if (at) {
    int32_t l = 0, t = 0, r = 0, b = 0, used = 0;
    // %n stores how many characters were read and isn't counted in the result of 4. Text left
    // after the last number voids the rectangle, but the file is still accepted.
    if (std::sscanf(at + 1, "%d,%d-%d,%d%n", &l, &t, &r, &b, &used) == 4 && at[1 + used] == '\0') {
      rect = {l, t, r, b};
      hasRect = true;
    }
  }
  return true;
}

// A model name fills items and returns a record; a picture fills *texture, leaves items empty and
// returns null. Null is also the result on failure, so callers must check *texture to tell them
// apart.
const CParamRecord* BuildResearchIcon(ResearchID research, int32_t variantFlag, CIconItemArray& items,
                                      D3DTexture** texture, RECT* rect, bool build) {
  items.SetSize(0, -1, false);
  if (texture) *texture = nullptr;
  const CResearchRecord* record = GetResearchRecord(research);
  const char* name = record ? record->GetPicture() : nullptr;
  if (!name || !*name) return nullptr;
  CString file;
  RECT source{};
  bool hasRect = false;
  if (!ParseResearchPicture(name, file, source, hasRect)) {
    CIconItem item;
    item.SetModel(name, 0, build);
    items.Add(item);
    return GetIconAnimationRecord(record->m_nIcon);
  }
  if (!texture || !EngineFileExists(file.c_str())) return nullptr;
  if (variantFlag) {
    // The variant goes before the extension, "a.tga" becoming "a_R.tga"; if that file doesn't
    // exist, the plain picture stays.
    const int dot = file.ReverseFind('.');
    const CString red = file.Left(dot) + "_R" + file.MidFrom(dot).c_str();
    if (EngineFileExists(red.c_str())) file = red;
  }
  *texture = LoadInterfaceTexture(file.c_str(), 1, 1);
  if (*texture && rect) *rect = hasRect ? source : RECT{0, 0, (*texture)->width, (*texture)->height};
  return nullptr;
}
