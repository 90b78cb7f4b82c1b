#include "view/placement.h"

#include <algorithm>
#include <cstdio>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/game_object.h"
#include "game/objects/object_creation.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/area_rings.h"
#include "view/markers.h"
#include "view/order_markers.h"
#include "view/picking.h"
#include "view/placement_previews.h"
#include "view/tower_links.h"

namespace placement_cpp {

enum : int32_t {
  VALUE_MODEL = 1,
  VALUE_FLAGS = 2,
  VALUE_KIND = 67,
  VALUE_PLACEMENT = 68,
  PLACE_RACE_LIMIT = 0x2,
  PLACE_PLUG_ANY = 0x4,
  PLACE_HOST = 0x8,
  PLACE_ON_HOST = 0x10,
  PLACE_PLUG_TYPED = 0x40,
  PLACE_NO_PLUG_MODE = 0x2000,
  FLAG_FULL_TEXTURE = 0x20,
  KIND_WALL_PIECE = 11,
  KIND_WALL_TOWER = 14,
  KIND_HOST_SIDE = 16,
  ORDER_BUILD_BUILDING = 137,
  ORDER_RELOCATE = 439,
};

struct Mode {
  int32_t state = PLACEMENT_OFF;
  ParamID designID = 0;
  CBuilding* preview = nullptr;    // counted
  CStoreable* requester = nullptr;  // counted
  int32_t relocating = 0;
  int32_t offsetX = 0, offsetY = 0;
  uint8_t plugDirection = 0, direction = 0;
  int32_t lastTick = 0;
  MarkerHolder ghost;  // kind: unused by the building states
  int32_t lastValid = 0, ghostX = 0, ghostY = 0;
  CPosition cursor{};  // the last cursor position given
};

Mode g_mode;

CWorld* DefaultWorld() { return CGame::m_pActiveWorld; }
CPlayer* DefaultPlayer() { return CGame::GetLocalPlayer(); }
int32_t DefaultPickingOff() { return IsViewDisturbed(); }

PlacementEnvironment g_env = {DefaultWorld, DefaultPlayer, nullptr, DefaultPickingOff};

CWorld* World() { return g_env.world ? g_env.world() : nullptr; }
CPlayer* LocalPlayer() { return g_env.localPlayer ? g_env.localPlayer() : nullptr; }
bool PickingOff() { return g_env.pickingOff && g_env.pickingOff() != 0; }

template <typename T>
void Hold(T*& slot, T* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

bool IsLive(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }

int32_t Value(int32_t i) { return g_mode.designID ? GetParamInt(g_mode.designID, i) : 0; }

bool IsBuildingState(int32_t s) { return s >= PLACEMENT_BUILDING && s <= PLACEMENT_WALL_TOWER; }
bool UsesPlugDirection(int32_t s) { return s >= PLACEMENT_PLUG_ANY_SLOT && s <= PLACEMENT_HOST_SIDE; }

int32_t SurfaceHeight(int32_t cellX, int32_t cellY) {
  CWorld* w = World();
  return w ? w->GetSurfaceHeight(cellX * 256 + 128, cellY * 256 + 128) : 0;
}

CPosition CellCentre(int32_t cellX, int32_t cellY, int32_t height) {
  CPosition p;
  p.x = static_cast<uint16_t>(std::clamp(cellX * 256 + 128, 0, 65535));
  p.y = static_cast<uint16_t>(std::clamp(cellY * 256 + 128, 0, 65535));
  p.z = static_cast<uint16_t>(std::clamp(height, 0, 65535));
  return p;
}

// The state the design's kind and placement flags give (the first that
// matches in the order of the state numbers), 1 when none does.
int32_t StateForDesign() {
  const int32_t flags = Value(VALUE_PLACEMENT);
  const int32_t kind = g_mode.preview ? g_mode.preview->GetBuildingKind() : 0;
  const bool plug = g_mode.preview && g_mode.preview->HasMountPoint(MP_PLUG);
  if ((flags & PLACE_PLUG_ANY) && !(flags & PLACE_NO_PLUG_MODE) && plug) return PLACEMENT_PLUG_ANY_SLOT;
  if ((flags & PLACE_PLUG_TYPED) && !(flags & PLACE_NO_PLUG_MODE) && plug) return PLACEMENT_PLUG_TYPED_SLOT;
  if (flags & PLACE_ON_HOST) return PLACEMENT_ON_HOST;
  if (kind == KIND_WALL_PIECE) return PLACEMENT_WALL_PIECE;
  if (kind == KIND_HOST_SIDE) return PLACEMENT_HOST_SIDE;
  if (kind == KIND_WALL_TOWER) return PLACEMENT_WALL_TOWER;
  return PLACEMENT_BUILDING;
}

void RemoveGhost() { g_mode.ghost.Release(); }

// The ghost: the design's model, red until the first test colours it.
void CreateGhost(int32_t cellX, int32_t cellY) {
  RemoveGhost();
  const char* model = g_mode.designID ? GetParamString(g_mode.designID, VALUE_MODEL) : nullptr;
  if (!model) return;
  const int32_t x = cellX + g_mode.offsetX, y = cellY + g_mode.offsetY;
  ShowModelMarker(model, (Value(VALUE_FLAGS) & FLAG_FULL_TEXTURE) ? 1 : 0, CellCentre(x, y, SurfaceHeight(x, y)),
                  GetPlacementDirection(), PREVIEW_INVALID, &g_mode.ghost);
}

void MoveGhost(int32_t cellX, int32_t cellY, uint8_t direction, int32_t height) {
  if (height < 0) height = SurfaceHeight(cellX, cellY);
  g_mode.ghostX = cellX, g_mode.ghostY = cellY;
  SetPreviewPlacement(g_mode.ghost.handle, CellCentre(cellX, cellY, height), CDirection{direction, 0, 0});
  MoveCursorCircles(cellX, cellY);
}

CBuilding* MovingBuilding() { return g_mode.relocating ? dynamic_cast<CBuilding*>(g_mode.requester) : nullptr; }

void CheckPlacementLimit() {
  if (!IsBuildingState(g_mode.state) || g_mode.relocating) return;
  CPlayer* player = LocalPlayer();
  if (!player) return;
  const bool below = (Value(VALUE_PLACEMENT) & PLACE_RACE_LIMIT) ? player->IsBelowRaceLimit()
                                                                  : player->IsBelowBuildingKindLimit();
  if (!below) CancelPlacement();
}

void IssueOrder(CCommand* order, CActive* object) {
  if (g_env.issue) g_env.issue(order, object);
}

}  // namespace placement_cpp

using namespace placement_cpp;

void SetPlacementEnvironment(const PlacementEnvironment& environment) { g_env = environment; }

PlacementEnvironment DefaultPlacementEnvironment() {
  return PlacementEnvironment{DefaultWorld, DefaultPlayer, nullptr, DefaultPickingOff};
}

PlacementModeView GetPlacementModeView() {
  PlacementModeView v;
  v.state = g_mode.state;
  v.designID = g_mode.designID;
  v.preview = g_mode.preview;
  v.requester = g_mode.requester;
  v.relocating = g_mode.relocating;
  v.cellOffsetX = g_mode.offsetX, v.cellOffsetY = g_mode.offsetY;
  v.plugDirection = g_mode.plugDirection, v.direction = g_mode.direction;
  v.ghost = g_mode.ghost.handle;
  v.lastValid = g_mode.lastValid;
  v.ghostCellX = g_mode.ghostX, v.ghostCellY = g_mode.ghostY;
  return v;
}

void ComputeGhostOffset() {
  g_mode.offsetX = g_mode.offsetY = 0;
  CBuilding* p = g_mode.preview;
  if (!p || g_mode.state == PLACEMENT_ON_HOST) return;
  const uint8_t d = UsesPlugDirection(g_mode.state) ? g_mode.plugDirection : g_mode.direction;
  // A plug building: its plug point lies under the cursor.
  CCellPair plug;
  if (p->HasMountPoint(MP_PLUG) && p->GetMountPointCellAt(MP_PLUG, 128, 128, d, &plug)) {
    g_mode.offsetX = 128 - plug.inX;
    g_mode.offsetY = 128 - plug.inY;
    return;
  }
  // Otherwise the footprint's top-left corner stays where it is for
  // direction 0 while the building turns.
  CFootprintRect r0, r;
  if (p->GetFootprintRect(128, 128, 0, &r0) && p->GetFootprintRect(128, 128, GetPlacementDirection(), &r)) {
    g_mode.offsetX = r0.left - r.left;
    g_mode.offsetY = r0.top - r.top;
  }
}

void StartBuildingPlacement(ParamID designID, CStoreable* requester, int32_t pickVariant) {
  (void)pickVariant;  // a design's variants are its own record here
  if (g_mode.state == PLACEMENT_AGENT_DROP) return;
  // The new requester is held before the cancel lets the old one go (a
  // restart passes the mode's own requester).
  CStoreable* keep = nullptr;
  Hold(keep, requester);
  CancelPlacement();
  if (!designID) {
    Hold(keep, static_cast<CStoreable*>(nullptr));
    return;
  }
  g_mode.designID = designID;
  CPlayer* player = LocalPlayer();
  CStoreable* made = CreateObjectForPlayer(designID, player, -1, 0);
  CBuilding* preview = dynamic_cast<CBuilding*>(made);
  if (!preview) {
    if (made) made->Release();
    g_mode.designID = 0;
    Hold(keep, static_cast<CStoreable*>(nullptr));
    return;
  }
  preview->m_pWorld = World();
  g_mode.preview = preview;  // the creation's reference
  g_mode.state = PLACEMENT_BUILDING;
  const int32_t cx = g_mode.cursor.x >> 8, cy = g_mode.cursor.y >> 8;
  ComputeGhostOffset();
  CreateGhost(cx, cy);
  g_mode.requester = keep;  // takes the held reference
  const int32_t state = StateForDesign();
  if (state != PLACEMENT_BUILDING) {
    g_mode.state = state;
    if (UsesPlugDirection(state)) g_mode.plugDirection = 0;
    ComputeGhostOffset();
  }
  ShowAreaRings(player, designID, g_mode.cursor.x, g_mode.cursor.y);
  ShowRangeCircle(player, designID, g_mode.cursor.x, g_mode.cursor.y);
  if (g_mode.state == PLACEMENT_WALL_TOWER) RebuildTowerList(player);
  UpdatePlacementCursor(g_mode.cursor, nullptr);
}

void StartBuildingRelocation(CBuilding* building) {
  if (g_mode.state == PLACEMENT_AGENT_DROP || !building) return;
  StartBuildingPlacement(building->m_nParamID, building, 0);
  if (g_mode.state != PLACEMENT_OFF) g_mode.relocating = 1;
}

void CancelPlacement() {
  RemoveGhost();
  ClearAreaRings();
  ClearTowerLinks();
  g_mode.designID = 0;
  g_mode.state = PLACEMENT_OFF;
  g_mode.relocating = 0;
  Hold(g_mode.preview, static_cast<CBuilding*>(nullptr));
  g_mode.offsetX = g_mode.offsetY = 0;
  Hold(g_mode.requester, static_cast<CStoreable*>(nullptr));
  g_mode.lastValid = 0;
}

void CancelBuildingPlacement() {
  if (IsBuildingState(g_mode.state)) CancelPlacement();
}

void ResetPlacementMode() {
  CancelPlacement();
  ResetOrderMarkers();
  g_mode.lastTick = 0;
  g_mode.direction = 0;
  g_mode.plugDirection = 0;
}

void ClosePlacementMode() {
  g_mode.lastTick = 0;
  CancelPlacement();
  ResetOrderMarkers();
}

PlacementResolution ResolvePlacement(int32_t cellX, int32_t cellY, CStoreable* object) {
  PlacementResolution r;
  CWorld* world = World();
  CBuilding* p = g_mode.preview;
  if (!p || !world || !LocalPlayer()) return r;
  CBuilding* moving = MovingBuilding();
  const int32_t w = world->GetCellWidth(), h = world->GetCellHeight();
  if (g_mode.state == PLACEMENT_ON_HOST) {
    // A host building under the cursor is tried first, then the cursor cell.
    cellX = std::clamp(cellX, 0, w - 1), cellY = std::clamp(cellY, 0, h - 1);
    r.height = SurfaceHeight(cellX, cellY);
    auto* hostUnder = dynamic_cast<CBuilding*>(object);
    if (hostUnder && (GetParamInt(hostUnder->m_nParamID, VALUE_PLACEMENT) & (PLACE_HOST | PLACE_ON_HOST))) {
      int32_t height = 0;
      if (p->CanBePlacedAt(hostUnder->CellX(), hostUnder->CellY(), 0, &height, moving, 1, 1, 1, 1)) {
        r.valid = true, r.x = hostUnder->CellX(), r.y = hostUnder->CellY(), r.height = height;
      }
    }
    if (!r.valid) {
      int32_t height = 0;
      if (!p->CanBePlacedAt(cellX, cellY, 0, &height, moving, 1, 1, 1, 1)) {
        r.x = cellX, r.y = cellY;
        return r;
      }
      r.valid = true, r.x = cellX, r.y = cellY, r.height = height;
    }
    r.host = p->FindHostAt(r.x, r.y, moving, 1);
    // A moved building never stands on its own linked building.
    if (moving && r.host && moving->m_pLinked == r.host) r.valid = false;
    r.direction = 0;
    return r;
  }
  r.x = std::clamp(cellX + g_mode.offsetX, 0, w - 1);
  r.y = std::clamp(cellY + g_mode.offsetY, 0, h - 1);
  r.direction = GetPlacementDirection();
  int32_t height = 0;
  r.valid = p->CanBePlacedAt(r.x, r.y, r.direction, &height, nullptr, 1, 1, 1, 1);
  r.height = r.valid ? height : SurfaceHeight(r.x, r.y);
  if (r.valid && (g_mode.state == PLACEMENT_PLUG_ANY_SLOT || g_mode.state == PLACEMENT_PLUG_TYPED_SLOT))
    r.host = p->FindPlugPartner(r.x, r.y, r.direction);
  return r;
}

int32_t UpdatePlacementCursor(const CPosition& at, CStoreable* object) {
  g_mode.cursor = at;
  if (g_mode.state == PLACEMENT_OFF) return -1;
  if (PickingOff()) return PLACEMENT_CURSOR_INVALID;
  if (!IsBuildingState(g_mode.state)) return PLACEMENT_CURSOR_INVALID;
  if (!g_mode.preview || !World() || !LocalPlayer()) return PLACEMENT_CURSOR_INVALID;
  const PlacementResolution r = ResolvePlacement(at.x >> 8, at.y >> 8, object);
  MoveGhost(r.x, r.y, r.direction, r.height);
  SetPreviewColourMode(g_mode.ghost.handle, r.valid ? PREVIEW_VALID : PREVIEW_INVALID);
  if (g_mode.state == PLACEMENT_WALL_TOWER) UpdateSegmentPreviews(g_mode.designID, r.x, r.y, r.valid, r.height);
  g_mode.lastValid = r.valid ? 1 : 0;
  return r.valid ? PLACEMENT_CURSOR_VALID : PLACEMENT_CURSOR_INVALID;
}

int32_t ConfirmPlacementClick(const CPosition& at, CStoreable* object) {
  if (g_mode.state == PLACEMENT_OFF) return 0;
  if (PickingOff()) return 1;
  if (!IsBuildingState(g_mode.state)) {
    CancelPlacement();
    return 1;
  }
  g_mode.cursor = at;
  const PlacementResolution r = ResolvePlacement(at.x >> 8, at.y >> 8, object);
  if (!r.valid) return 1;
  const uint16_t tx = static_cast<uint16_t>(r.x * 256 + 128), ty = static_cast<uint16_t>(r.y * 256 + 128);
  if (g_mode.relocating) {
    auto* building = dynamic_cast<CBuilding*>(g_mode.requester);
    if (building && (building->m_nFlags & OBJ_LIVE) && (building->m_nFlags & OBJ_ON_GRID)) {
      if (CCommand* order = new CCommand(ORDER_RELOCATE)) {
        order->m_nValues[0] = tx, order->m_nValues[1] = ty, order->m_nValues[2] = r.direction;
        IssueOrder(order, building);
        order->Release();
      }
    }
    CancelPlacement();
    return 1;
  }
  CRefObject* target = nullptr;
  if (g_mode.state == PLACEMENT_PLUG_ANY_SLOT || g_mode.state == PLACEMENT_PLUG_TYPED_SLOT) {
    // Without a host to plug into, the click goes on as an ordinary one.
    if (!r.host) return 0;
    target = r.host;
  } else if (IsLive(g_mode.requester)) {
    target = g_mode.requester;
  }
  if (CCommand* order = new CCommand(ORDER_BUILD_BUILDING)) {
    order->m_nValues[0] = tx, order->m_nValues[1] = ty, order->m_nValues[2] = r.direction;
    order->m_ParamIDs[0] = g_mode.designID;
    order->SetTarget(target);
    const CParamRecord* record = GetParamRecord(g_mode.designID);
    LogWarning("placement: order 137 for %s at cell (%d, %d)%s", record ? record->GetName() : "?", r.x, r.y,
               target ? " by its requester" : "");
    IssueOrder(order, nullptr);
    order->Release();
  }
  // Wall pieces and towers are placed one after another.
  if (g_mode.state != PLACEMENT_WALL_PIECE && g_mode.state != PLACEMENT_WALL_TOWER) CancelPlacement();
  return 1;
}

int32_t CancelPlacementClick(const CPosition&) {
  if (g_mode.state == PLACEMENT_OFF || g_mode.state == PLACEMENT_AGENT_DROP) return 0;
  CancelPlacement();
  return 1;
}

void RotatePlacement() {
  if (g_mode.state != PLACEMENT_BUILDING) return;
  g_mode.direction = static_cast<uint8_t>(g_mode.direction + 64);
  ComputeGhostOffset();
  UpdatePlacementCursor(g_mode.cursor, nullptr);
}

bool IsPlacementModeOff() { return g_mode.state == PLACEMENT_OFF; }
bool IsAgentDropActive() { return g_mode.state == PLACEMENT_AGENT_DROP; }
bool IsMinePlacementActive() { return g_mode.state == PLACEMENT_MINE; }

uint8_t GetPlacementDirection() { return UsesPlugDirection(g_mode.state) ? g_mode.plugDirection : g_mode.direction; }

bool GetPlacementPreviewInfo(ParamID* designID, int32_t* offsetX, int32_t* offsetY, uint8_t* direction) {
  if (!IsBuildingState(g_mode.state) || !g_mode.preview) return false;
  if (designID) *designID = g_mode.designID;
  if (offsetX) *offsetX = g_mode.offsetX;
  if (offsetY) *offsetY = g_mode.offsetY;
  if (direction) *direction = GetPlacementDirection();
  return true;
}

void PlacementTick(int32_t gameTick) {
  if (gameTick == g_mode.lastTick) return;
  g_mode.lastTick = gameTick;
  CheckPlacementLimit();
  RefreshSelectionMarkers();
}

void RestartBuildingPlacement() {
  if (!IsBuildingState(g_mode.state)) return;
  if (g_mode.relocating) {
    auto* building = dynamic_cast<CBuilding*>(g_mode.requester);
    if (building && IsLive(building)) {
      building->AddRef();
      StartBuildingRelocation(building);
      building->Release();
    } else {
      CancelBuildingPlacement();
    }
    return;
  }
  if (g_mode.requester && !IsLive(g_mode.requester)) {
    CancelBuildingPlacement();
    return;
  }
  StartBuildingPlacement(g_mode.designID, g_mode.requester, 0);
}

void OnLocalBuildingGained(CBuilding*, int32_t) { RestartBuildingPlacement(); }
void OnLocalBuildingLost(CBuilding*, int32_t) { RestartBuildingPlacement(); }

// --- the program's entry points ---

namespace placement_cpp {

bool MapPointAtPixel(int32_t x, int32_t y, CPosition* out) {
  float point[3];
  if (!GroundPointAtPixel(float(x), float(y), point)) return false;
  out->x = static_cast<uint16_t>(std::clamp(point[0] * 64.0f / 6.0f, 0.0f, 65535.0f));
  out->y = static_cast<uint16_t>(std::clamp(point[1] * 64.0f / 6.0f, 0.0f, 65535.0f));
  out->z = 0;
  return true;
}

// Console answers also go to the debug log, where scripted runs read them.
template <typename... A>
void Say(const char* format, A... args) {
  g_Console.Printf(format, args...);
  LogWarning(format, args...);
}

void Report(const char* what) {
  const PlacementModeView v = GetPlacementModeView();
  Say("placement %s: state %d, cell (%d, %d), %s", what, v.state, v.ghostCellX, v.ghostCellY,
      v.lastValid ? "valid (green)" : "not valid (red)");
}

int32_t ConsolePlace(const char* text) {
  if (!text || !*text) return 0;
  const ParamID id = FindParamID(text);
  if (!id) {
    Say("place_building: no record \"%s\"", text);
    return 0;
  }
  StartBuildingPlacement(id, nullptr, 1);
  if (g_mode.state == PLACEMENT_OFF) return 0;
  Report("started");
  return 1;
}

// Scripted input: the cursor to a cell, a confirm, a cancel, a quarter turn.
int32_t ConsoleCursor(const char* text) {
  int x = 0, y = 0;
  if (!text || std::sscanf(text, "%d %d", &x, &y) != 2 || x < 0 || y < 0 || x > 255 || y > 255) return 0;
  UpdatePlacementCursor(CellCentre(x, y, 0), nullptr);
  Report("cursor");
  return 1;
}

int32_t ConsoleConfirm() {
  const int32_t state = g_mode.state;
  const int32_t taken = ConfirmPlacementClick(g_mode.cursor, nullptr);
  Say("placement confirm: state %d -> %d (%s)", state, g_mode.state, taken ? "taken" : "not taken");
  return taken;
}

int32_t ConsoleCancel() { return CancelPlacementClick(g_mode.cursor); }

int32_t ConsoleRotate() {
  RotatePlacement();
  Report("rotated");
  return 1;
}

}  // namespace placement_cpp

void PlacementMouseMove(int32_t x, int32_t y) {
  if (g_mode.state == PLACEMENT_OFF) return;
  CPosition at;
  if (MapPointAtPixel(x, y, &at)) UpdatePlacementCursor(at, PickObjectAtPixel(float(x), float(y)));
}

void RegisterPlacementConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  auto reg = [](CConsoleItemDesc d) { return d.Register(); };
  reg(CConsoleItemDesc().BuildCmdIntString("place_building", ConsolePlace));
  reg(CConsoleItemDesc().BuildCmdIntString("place_cursor", ConsoleCursor));
  reg(CConsoleItemDesc().BuildCmdIntVoid("place_confirm", ConsoleConfirm));
  reg(CConsoleItemDesc().BuildCmdIntVoid("place_cancel", ConsoleCancel));
  reg(CConsoleItemDesc().BuildCmdIntVoid("place_rotate", ConsoleRotate));
}
