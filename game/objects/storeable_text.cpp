// The text lines of a level's object list: "Storeable <design> <slot> <hp%>
// <x> <y> <z> <heading> <pitch> <roll> <scale> <variant> <empty> [4 values]".
#include <cstdio>

#include "engine/Misc/error.h"
#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/objects/rolling.h"
#include "game/objects/storeable.h"
#include "game/objects/storeable_text.h"

namespace storeable_text {

// Default resolver: the design word is taken as a record name. It never sets the parts flag, so
// creation goes through CreateObjectForPlayer.
ParamID ResolveByName(const char* designText, int32_t, CDesignParts*, bool*) { return FindParamID(designText); }

StoreableDesignResolver g_Resolver = ResolveByName;

}  // namespace storeable_text

void SetStoreableDesignResolver(StoreableDesignResolver resolver) {
  storeable_text::g_Resolver = resolver ? resolver : storeable_text::ResolveByName;
}

int ParseStoreableLine(const char* line, CStoreableLine* out) {
  if (!line) return 0;
  // Filled locally, so a failing line leaves *out untouched.
  CStoreableLine v;
  // The design text is bounded by the buffer; a longer word fails the line.
  char design[kStoreableDesignMax + 2] = {};
  // Reads one character more than allowed: a 129-character word then sets design[128], which marks
  // it as too long below.
  int fields = std::sscanf(line, "Storeable %129s %d %d %d %d %d %d %d %d %f %d %d %d %d %d %d", design,
                           &v.nSlot, &v.nHPPercent, &v.x, &v.y, &v.z, &v.nHeading, &v.nPitch, &v.nRoll, &v.fScale,
                           &v.nVariant, &v.nEmpty, &v.extra[0], &v.extra[1], &v.extra[2], &v.extra[3]);
  // The design counts as a field, so 12 reaches up to nEmpty. An empty line gives EOF, which is
  // negative and fails here too.
  if (fields < 12) return 0;
  if (design[kStoreableDesignMax] != 0) return 0;
  // With 13 fields the loop starts at 1, keeping extra[0] and setting the other three to -1.
  for (int i = fields - 12; i < 4; ++i) v.extra[i] = -1;
  for (int i = 0; design[i]; ++i) v.design[i] = design[i];
  *out = v;
  return 1;
}

int FormatStoreableLine(const CStoreableLine& v, char* buffer, int32_t size) {
  int n = std::snprintf(buffer, static_cast<size_t>(size), "Storeable %s %d %d %d %d %d %d %d %d %f %d %d %d %d %d %d",
                        v.design, v.nSlot, v.nHPPercent, v.x, v.y, v.z, v.nHeading, v.nPitch, v.nRoll,
                        static_cast<double>(v.fScale), v.nVariant, v.nEmpty, v.extra[0], v.extra[1], v.extra[2],
                        v.extra[3]);
  // snprintf returns the length the text needs, so n equal to size already means a lost last
  // character.
  return (n > 0 && n < size) ? n : 0;
}

CStoreable* CreateStoreableFromText(const char* line, CObjectWorld* world, int32_t skipPlayers) {
  CStoreableLine v;
  if (!world || !ParseStoreableLine(line, &v)) {
    LogWarning("Storeable line does not read: %.80s", line ? line : "");
    return nullptr;
  }
  // Positions are 256 units to a cell: in a world 64 cells wide, 16383 passes and 16384 fails.
  // Negatives need their own test because -1 / 256 rounds to 0.
  if (v.x < 0 || v.x / 256 >= world->GetWidthInCells() || v.y < 0 || v.y / 256 >= world->GetHeightInCells())
    return nullptr;
  CDesignParts parts;
  bool withParts = false;
  ParamID chassis = storeable_text::g_Resolver(v.design, v.nSlot, &parts, &withParts);
  if (chassis == 0) return nullptr;
  uint32_t classId = static_cast<uint32_t>(GetParamInt(chassis, RV_CLASS_ID));
  if (IsClassOf(classId, CLASS_ACTIVE) && v.nSlot >= 0) {
    if (skipPlayers && v.nSlot >= 1 && v.nSlot <= 8) return nullptr;
    if (!world->HasActivePlayer(v.nSlot)) return nullptr;
  }
  // An owned object of a slot belongs to the world's player of that slot.
  COwnerPlayer* owner = IsClassOf(classId, CLASS_ACTIVE) && v.nSlot >= 0 ? world->GetSlotOwner(v.nSlot) : nullptr;
  CStoreable* object = withParts ? CreateObjectFromDesign(chassis, parts, owner, v.nVariant)
                                 : CreateObjectForPlayer(chassis, owner, v.nVariant, 0);
  if (!object) return nullptr;
  object->SetHPPercent(v.nHPPercent);
  if (v.fScale > 0.0f) object->m_Visual.fScale = v.fScale;
  CPosition pos;
  pos.x = static_cast<uint16_t>(v.x);
  pos.y = static_cast<uint16_t>(v.y);
  pos.z = static_cast<uint16_t>(v.z);
  CDirection dir;
  // Angles wrap at 256: 256 becomes 0 and -1 becomes 255.
  dir.heading = static_cast<uint8_t>(v.nHeading);
  dir.pitch = static_cast<uint8_t>(v.nPitch);
  dir.roll = static_cast<uint8_t>(v.nRoll);
  object->CreatePosition(world, pos, dir, 1, 0, 0);
  if (auto* rolling = dynamic_cast<CRollingPassive*>(object)) rolling->PlaceAt(v.x, v.y);
  // Gives up this function's reference. A count of zero means nothing else took hold of the
  // object, so there is nothing to return; otherwise the caller gets a pointer it does not own.
  if (object->Release() == 0) return nullptr;
  return object;
}
