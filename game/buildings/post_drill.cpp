/*
 * Stages a short fight between a post and a flying target in a private world and reports launches,
 * hit points and the ticks of the first launch and of the kill. RunPostDrill copies the global
 * statistics, puts up the drill hooks and headless services, sets two hostile sides in the world
 * and updates it until the target is down or the ticks run out. Teardown order matters: objects
 * leave the grid and are released, the sides leave, the world ends, then the services go and the
 * statistics are put back.
 */
#include "game/buildings/post_drill.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/buildings/drill_services.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"

namespace post_drill {

constexpr int32_t kSize = 48, kGround = 1000;
// The jet hovers this high over the ground, this many cells east of the
// post (within its reach of 10 cells).
constexpr int32_t kFlyerHeight = 1200, kFlyerDx = 6;
constexpr int32_t kPostCell = 20;

// One cell, the launch rail 300 above its centre.
CModelDesc PostModel() {
  CModelDesc d;
  d.bNoFootprint = false;
  d.nLeft = -120, d.nRight = 120, d.nFront = 120, d.nBack = -120;
  d.nHeight = 300;
  d.footprints[0].cells.push_back({0, 0, 300});
  d.mountMask |= uint64_t(1) << MP_PRODUCT;
  d.mountPoints[MP_PRODUCT].z = 300;
  // These work on the description filled in so far, so they come after the footprint cell is
  // added.
  RotateFootprintQuadrants(&d);
  BuildModelPatterns(&d);
  return d;
}

void RegisterModels(const CPostDrillRecords& records) {
  // Static because AddModel is handed their addresses, which must stay valid after this function
  // returns.
  static const CModelDesc post = PostModel(), flyer = DrillBoxModel(60, 80);
  auto model = [](const char* record) {
    const CParamRecord* r = GetParamRecord(FindParamID(record));
    return r ? r->GetString(1) : nullptr;
  };
  if (const char* f = model(records.post)) HeadlessServices::AddModel(f, &post);
  if (const char* f = model(records.flyer)) HeadlessServices::AddModel(f, &flyer);
}

// `held` takes over the creation reference, which RunPostDrill releases at the end. An object of
// the wrong class is released here, and the caller gets null.
CActive* Make(ParamID id, CPlayer* owner, std::vector<CGameObject*>* held) {
  CStoreable* made = CreateObjectForPlayer(id, owner, -1, 0);
  auto* o = dynamic_cast<CActive*>(made);
  if (!o) {
    if (made) made->Release();
    return nullptr;
  }
  held->push_back(o);
  o->m_nHP = o->GetMaxHP();
  return o;
}

void PlaceAt(CActive* o, CWorld* world, int32_t cx, int32_t cy, int32_t z) {
  // Places the object at the centre of its cell: cell 20 gives 20 * 256 + 128 = 5248, and the
  // flyer's cell 26 gives 6784.
  const CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                    static_cast<uint16_t>(z)};
  o->CreatePosition(world, p, CDirection{}, 0, 0, 0);
  o->SetSeenMask(0xFFFF);
}

}  // namespace post_drill

CPostDrill RunPostDrill(const CPostDrillRecords& records, int32_t ticks) {
  using namespace post_drill;
  CPostDrill out;
  const ParamID postId = FindParamID(records.post), flyerId = FindParamID(records.flyer);
  // Leaves before anything global is touched, with bRan still false.
  if (!postId || !flyerId) return out;
  // Held in optionals so that they can be ended by hand before the statistics are restored.
  std::optional<CDrillUnitHooks> unitHooks(std::in_place);
  const CWeaponStatistics weapons = GetWeaponStatistics();
  const CBuildingStatistics buildings = GetBuildingStatistics();
  std::optional<CHeadlessDrillServices> headless(std::in_place);
  if (records.ownModels) RegisterModels(records);
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(postId)));
  const int32_t race = table ? table->m_nRace : 0;
  {
    CWorld world;
    MakeDrillWorld(&world, "post drill", kSize, kGround);
    // Two sides of the post's race, enemies of each other, that no game
    // slot knows.
    CGamePlayer ownSide, enemySide;
    ownSide.Setup(1, race, 0, 0, CWString(), 1, -1);
    enemySide.Setup(2, race, 0, 0, CWString(), 1, -1);
    // The enemy mask has one bit per player number: side 1 marks bit 2 (value 4) and side 2 marks
    // bit 1 (value 2).
    ownSide.m_dwEnemies = 1u << 2;
    enemySide.m_dwEnemies = 1u << 1;
    CPlayer* own = ownSide.CreatePlayerInWorld(&world, 0, "", 1, 0);
    CPlayer* enemy = enemySide.CreatePlayerInWorld(&world, 0, "", 1, 0);
    std::vector<CGameObject*> held;
    CActive* post = own ? Make(postId, own, &held) : nullptr;
    CActive* flyer = enemy ? Make(flyerId, enemy, &held) : nullptr;
    if (post && flyer) {
      out.bRan = true;
      PlaceAt(post, &world, kPostCell, kPostCell, kGround);
      PlaceAt(flyer, &world, kPostCell + kFlyerDx, kPostCell, kGround + kFlyerHeight);
      out.nFlyerHPBefore = flyer->m_nHP;
      // The counter is global and may not start at 0, so launches are measured from here: 10
      // before and 13 after means 3 missiles.
      const int64_t launched = GetBuildingStatistics().nPostMissiles;
      // The extra reference keeps the flyer readable after the world has dropped it, both in the
      // loop and for the final hit points.
      flyer->AddRef();
      for (int32_t t = 1; t <= ticks && out.nDownTick < 0; ++t) {
        world.Update();
        if (out.nFirstLaunchTick < 0 && GetBuildingStatistics().nPostMissiles > launched) out.nFirstLaunchTick = t;
        if (!(flyer->m_nFlags & OBJ_LIVE) || flyer->m_nHP <= 0) out.nDownTick = t;
      }
      out.nMissiles = static_cast<int32_t>(GetBuildingStatistics().nPostMissiles - launched);
      out.nFlyerHPAfter = std::max(flyer->m_nHP, 0);
      flyer->Release();
    }
    // Whatever is still on the grid is taken off first, before links and references are dropped
    // below.
    for (CGameObject* o : held)
      if (auto* s = dynamic_cast<CStoreable*>(o); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
    for (CGameObject* o : held) {
      o->ReleaseLinks();
      o->Release();
    }
    ownSide.LeaveWorld(0);
    enemySide.LeaveWorld(0);
  }
  // Ended in the reverse order of their creation, and only after the world is gone. The statistics
  // come last, so counts made during teardown are undone too.
  headless.reset();
  unitHooks.reset();
  GetWeaponStatistics() = weapons;
  GetBuildingStatistics() = buildings;
  return out;
}
