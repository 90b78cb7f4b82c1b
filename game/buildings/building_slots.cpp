// The buildings' side of their owner's reserved slots and supply service:
// a slot's placement test and its building, platforms under slots, building
// sites on their way, and the ammunition depots' queues.
#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/buildings/planned_places.h"
#include "game/objects/object_creation.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/world/world.h"

namespace building_slots {

// A delivered building's frame starts this high above its site.
constexpr int32_t kDeliveryHeight = 2048;

bool TestSlotPlace(CActive* placeholder, int32_t cx, int32_t cy, uint8_t direction, int32_t* height) {
  auto* b = dynamic_cast<CBuilding*>(placeholder);
  CPlayer* owner = b ? b->Owner() : nullptr;
  if (!owner || !owner->GetWorld()) return false;
  b->m_pWorld = owner->GetWorld();
  const bool ok = b->CanBePlacedAt(cx, cy, direction, height, nullptr, 0, 1, 1, 0);
  b->m_pWorld = nullptr;
  return ok;
}

// A type with a frame record comes down in its frame from high above the
// cell's centre; any other stands there at once.
bool CreateBuildingAt(CPlayer* player, ParamID type, int32_t cx, int32_t cy, uint8_t direction, int32_t height) {
  CWorld* world = player ? player->GetWorld() : nullptr;
  if (!world || cx < 0 || cy < 0 || cx >= world->GetWidthInCells() || cy >= world->GetHeightInCells()) return false;
  const ParamID frameType = static_cast<ParamID>(GetParamInt(type, BV_FRAME));
  if (frameType && GetParamRecord(frameType) && GetParamInt(frameType, BV_KIND) == BUILDING_KIND_FRAME) {
    CStoreable* made = CreateObjectForPlayer(frameType, player, -1, 0);
    auto* frame = dynamic_cast<CBuilding*>(made);
    if (!frame) {
      if (made) made->Release();
      return false;
    }
    frame->SetSeenMask(static_cast<uint16_t>(player->GetVisionAllyMask()));
    frame->SetCarriedBuilding(type);
    const CPosition at{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                       static_cast<uint16_t>(std::clamp(height + kDeliveryHeight, 0, 0xFFFF))};
    frame->CreatePosition(world, at, CDirection{direction, 0, 0}, 0, 0, 0);
    frame->StartDelivery(type, std::clamp(height, 0, 0xFFFF));
    frame->Release();  // the grid and the owner's lists hold it
    return true;
  }
  CStoreable* made = CreateObjectForPlayer(type, player, -1, 0);
  auto* b = dynamic_cast<CBuilding*>(made);
  if (!b) {
    if (made) made->Release();
    return false;
  }
  GetBuildingStatistics().nBuilt++;
  player->AddStatisticsObject(b, b->InsideCount());
  CPosition pos;
  pos.x = static_cast<uint16_t>(cx * 256 + 128);
  pos.y = static_cast<uint16_t>(cy * 256 + 128);
  pos.z = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
  b->CreatePosition(world, pos, CDirection{direction, 0, 0}, 0, 0, 0);
  b->PlayAnnouncement(b->CompletionEvent(), b->m_Pos, b);
  b->Release();  // the grid and the owner's list hold it
  return true;
}

bool SiteTargetsCell(CActive* site, int32_t cx, int32_t cy) {
  auto* b = dynamic_cast<CBuilding*>(site);
  return b && b->GetBuildingKind() == BUILDING_KIND_FRAME && b->m_nState != BSTATE_FRAME_HOVERING &&
         (b->m_ptMoveTarget.x >> 8) == cx && (b->m_ptMoveTarget.y >> 8) == cy;
}

// A slot standing on platforms keeps its place while an own platform of
// its race stands at the cell, or an earlier slot plans one there.
bool SlotHasPlatform(CPlayer* player, int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= player->m_arrReservedSlots.size()) return false;
  const PlannedPlace& place = player->m_arrReservedSlots[static_cast<size_t>(slot)];
  auto* b = dynamic_cast<CBuilding*>(FindObjectAtCell(player->GetWorld(), place.x, place.y));
  const int32_t race = place.pPlaceholder ? place.pPlaceholder->GetRaceOfTemplate() : -1;
  if (b && b->m_pPlayer == player && (b->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) && b->GetRaceOfTemplate() == race)
    return true;
  for (int32_t i = 0; i < slot; ++i) {
    const PlannedPlace& earlier = player->m_arrReservedSlots[static_cast<size_t>(i)];
    if (earlier.pPlaceholder && (GetParamInt(earlier.nType, BV_ABILITY) & ABILITY_STACK_HOST) &&
        earlier.pPlaceholder->FootprintContainsCell(earlier.x, earlier.y, earlier.nDirection, place.x, place.y))
      return true;
  }
  return false;
}

int32_t SupplyDepotQueue(CActive* building) {
  auto* b = dynamic_cast<CBuilding*>(building);
  if (!b || !(b->m_nFlags & OBJ_LIVE) || b->GetBuildingKind() != BUILDING_KIND_AMMUNITION_DEPOT || !b->IsOperational())
    return -1;
  return b->m_arrLaunched.GetSize();
}

void AddSupplyRequest(CActive* depot, CActive* object) {
  if (auto* b = dynamic_cast<CBuilding*>(depot)) b->AddLaunched(object);
}

}  // namespace building_slots

void InstallBuildingSlots(CPlayerServices* services) {
  using namespace building_slots;
  services->testSlotPlace = TestSlotPlace;
  services->createBuildingAt = CreateBuildingAt;
  services->siteTargetsCell = SiteTargetsCell;
  services->slotHasPlatform = SlotHasPlatform;
  services->supplyDepotQueue = SupplyDepotQueue;
  services->addSupplyRequest = AddSupplyRequest;
  services->markBuildingsAtCell = [](CPlayer* player, int32_t cx, int32_t cy) {
    planned_places::MarkBuildingsAtCell(player, cx, cy);
  };
  services->updateReservedSlots = planned_places::UpdateReservedSlots;
}
