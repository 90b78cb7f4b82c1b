/*
 * Plays a short fight and a healing on a small flat world and returns the figures as a
 * CInfantryScenario. Three soldiers enter a post, fire from its slots at an enemy post while the
 * world ticks, and come out; then a hurt hero picks up a kit and uses it. The weapon, building and
 * passive statistics and the controller hook are process-wide, so they are saved before the world
 * is made and put back at the end. Models must be registered before objects are made, and objects
 * let go before their world ends.
 */
#include "tests/game/scenarios/infantry_scenario.h"

#include <optional>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/record_columns.h"
#include "tests/game/scenarios/scenario_services.h"
#include "game/objects/game_services.h"
#include "game/objects/ghost.h"
#include "game/objects/model_desc.h"
#include "game/soldiers/infantry.h"
#include "game/objects/object_creation.h"
#include "game/objects/passive.h"
#include "game/weapons/cannon.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace infantry_scenario {

// The scenario's two sides; every other player counts as an enemy.
class CScenarioSide : public COwnerPlayer {
 public:
  explicit CScenarioSide(int32_t number) : m_nNumber(number) {}
  uint32_t GetClassID() const override { return 0x42; }
  int32_t GetPlayerNumber() const override { return m_nNumber; }
  // One bit per side: side 1 gives 0x2 and side 2 gives 0x4, so the two masks share no bit.
  uint16_t GetVisionAllyMask() const override { return static_cast<uint16_t>(1u << m_nNumber); }
  int32_t GetColorByte() const override { return m_nNumber; }
  bool IsUserPlayer() const override { return false; }
  int32_t m_nNumber;
};

constexpr int32_t kSize = 64;
constexpr int32_t kGround = 1000;

// The new object's reference passes to held, which the caller must release at the end. Returns
// null if nothing was made or if the record makes another class than T; in that case the object is
// released here.
template <class T>
T* Make(ParamID id, COwnerPlayer* owner, std::vector<CGameObject*>* held) {
  CStoreable* made = CreateObjectForPlayer(id, owner, -1, 0);
  T* o = dynamic_cast<T*>(made);
  if (!o) {
    if (made) made->Release();
    return nullptr;
  }
  held->push_back(o);
  o->m_nHP = o->GetMaxHP();
  return o;
}

// The scenario's own model descriptions (the headless visuals answer them): a
// one-cell post with an open firing slot on its north and south sides, and
// boxes for soldiers and the kit.
CModelDesc PostModel() {
  CModelDesc d;
  d.bNoFootprint = false;
  d.nLeft = -120, d.nRight = 120, d.nFront = 120, d.nBack = -120;
  d.nHeight = 200;
  d.footprints[0].cells.push_back({0, 0, 200});
  // The eight neighbours of the single footprint cell; the cell itself, x and y both 0, is left
  // out.
  for (int8_t y = -1; y <= 1; ++y)
    for (int8_t x = -1; x <= 1; ++x)
      if (x || y) {
        d.footprints[0].border[0].push_back({x, y});
        d.footprints[0].border[1].push_back({x, y});
      }
  for (int32_t i = 0; i < 2; ++i) {
    CModelMountPoint& p = d.mountPoints[MP_CSLOT1 + i];
    // Slot 0 sits at y 100 with direction 0, slot 1 at y -100 with direction 128, so the two face
    // opposite ways.
    p.x = 0, p.y = static_cast<int16_t>(i ? -100 : 100), p.z = 180;
    p.frame = 0;
    p.direction = i ? 128 : 0;
    p.minTurn = -128, p.maxTurn = 128;
    // The 64-bit one keeps the shift valid for mount point numbers above 31.
    d.mountMask |= uint64_t(1) << (MP_CSLOT1 + i);
  }
  // Only footprints[0] is filled by hand, so these calls come after its cells and borders are
  // complete.
  RotateFootprintQuadrants(&d);
  BuildModelPatterns(&d);
  return d;
}

void RegisterModels(const CInfantryScenarioRecords& records) {
  // Static because AddModel is given their addresses, which must outlive this call; they are built
  // once and serve later runs too.
  static const CModelDesc post = PostModel(), soldier = ScenarioBoxModel(30, 100), kit = ScenarioBoxModel(20, 20);
  // Gives null for a record that is not found, and the caller then registers nothing for it.
  auto model = [](const char* record) {
    const CParamRecord* r = GetParamRecord(FindParamID(record));
    return r ? r->GetString(1) : nullptr;
  };
  if (const char* f = model(records.post)) HeadlessServices::AddModel(f, &post);
  if (const char* f = model(records.soldier)) HeadlessServices::AddModel(f, &soldier);
  if (const char* f = model(records.hero)) HeadlessServices::AddModel(f, &soldier);
  if (const char* f = model(records.kit)) HeadlessServices::AddModel(f, &kit);
}

void PlaceAt(CStoreable* o, CWorld* world, int32_t cx, int32_t cy, uint8_t heading) {
  // A cell is 256 units wide and the 128 aims at its middle: cell 32 gives 32 * 256 + 128 = 8320.
  // The height equals the altitude the whole world is filled with.
  const CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                    static_cast<uint16_t>(kGround)};
  o->CreatePosition(world, p, CDirection{heading, 0, 0}, 0, 0, 0);
}

}  // namespace infantry_scenario

CInfantryScenario RunInfantryScenario(const CInfantryScenarioRecords& records, int32_t ticks) {
  using namespace infantry_scenario;
  CInfantryScenario out;
  const ParamID soldierId = FindParamID(records.soldier), heroId = FindParamID(records.hero),
                postId = FindParamID(records.post), rifleId = FindParamID(records.rifle),
                kitId = FindParamID(records.kit);
  // Leaves before any process-wide state is touched, so there is nothing to restore and bRan stays
  // false.
  if (!soldierId || !heroId || !postId || !rifleId || !kitId) return out;
  out.bRan = true;
  // Soldiers stand still in the scenario: no movement controllers.
  CUnitHooks& unitHooks = GetUnitHooks();
  const auto createController = unitHooks.createController;
  unitHooks.createController = nullptr;
  // These are copies, not references, so the counting done by the scenario does not alter them.
  const CWeaponStatistics statistics = GetWeaponStatistics();
  const CBuildingStatistics buildings = GetBuildingStatistics();
  const CPassiveWorldStatistics passive = GetPassiveWorldStatistics();
  // An optional, so that the headless services can be ended by hand after the world's block has
  // closed.
  std::optional<CHeadlessScenarioServices> headless(std::in_place);
  RegisterModels(records);
  CScenarioSide own(1), enemy(2);
  std::vector<CGameObject*> held;
  {
    CWorld world;
    world.Create("scenario", kSize, kSize, 0);
    world.SetGameRect(CRect32{0, 0, kSize, kSize});
    for (int32_t sy = 0; sy < world.m_arrAltitudesEx.SizeY(); ++sy)
      for (int32_t sx = 0; sx < world.m_arrAltitudesEx.SizeX(); ++sx) world.m_arrAltitudesEx.At(sx, sy) = kGround;
    CBuilding* post = Make<CBuilding>(postId, &own, &held);
    CBuilding* target = Make<CBuilding>(postId, &enemy, &held);
    if (post && target) {
      PlaceAt(post, &world, 32, 32, 0);
      PlaceAt(target, &world, 32, 27, 0);
      out.nEnemyHPBefore = target->m_nHP;
      // The squad steps in beside the post; the post takes them in.
      std::vector<CInfantry*> squad;
      for (int32_t i = 0; i < 3; ++i)
        if (CInfantry* s = Make<CInfantry>(soldierId, &own, &held)) {
          PlaceAt(s, &world, 30 + i * 2, 34, 0);
          s->CreateMountedPart(rifleId, 0);
          squad.push_back(s);
        }
      out.nSquad = static_cast<int32_t>(squad.size());
      for (CInfantry* s : squad) {
        // A refused soldier stays on the field and counts in nSquad but not in nEntered.
        if (!post->CanTakeUnit(s, 0)) continue;
        // The soldier is taken off the map before the post takes it in.
        s->Remove(0);
        post->PutInsideGroup(s);
        ++out.nEntered;
        out.nInSlots += s->IsInSlot() ? 1 : 0;
      }
      // The post orders its slot soldiers to attack the enemy post.
      for (CInfantry* s : squad)
        if (s->IsInSlot()) s->AttackFromSlot(target);
      // A weapon's reload starts with its shot: a full reload timer after a
      // tick marks a soldier that fired in it.
      std::vector<bool> fired(squad.size(), false);
      // The counter runs on for the whole process, so the scenario's shots are a difference: 40
      // before and 46 after make 6.
      const int64_t before = GetWeaponStatistics().nShots;
      for (int32_t t = 0; t < ticks; ++t) {
        world.Update();
        for (size_t i = 0; i < squad.size(); ++i) {
          const CCannon* w = squad[i]->GetWeapon();
          // Without the test for a timer above 0, a weapon with a reload of 0 would seem to fire
          // on every tick.
          if (w && squad[i]->IsInSlot() && w->m_nReloadTimer > 0 && w->m_nReloadTimer == w->RecordInt(RV_CANNON_RELOAD))
            fired[i] = true;
        }
      }
      out.nShots = GetWeaponStatistics().nShots - before;
      // One flag per soldier, so a soldier that fired several times is one shooter.
      for (bool f : fired) out.nShooters += f ? 1 : 0;
      out.nEnemyHPAfter = target->m_nHP;
      post->ExitAllInside();
      for (CInfantry* s : squad) out.nLeft += (s->m_nFlags & OBJ_ON_GRID) && !(s->m_nFlags & UNIT_CARRIED) ? 1 : 0;
    }
    // The hero, hurt, finds a med kit in the field.
    if (CHero* hero = Make<CHero>(heroId, &own, &held)) {
      PlaceAt(hero, &world, 20, 20, 0);
      out.nHeroMaxHP = hero->GetMaxHP();
      // Whole-number quarter of the maximum: 50 gives 12.
      hero->m_nHP = out.nHeroMaxHP / 4;
      out.nHeroHPBefore = hero->m_nHP;
      hero->SetUseRegenerateInfantryHPMindAutoMode(0);
      // The kit has no owner and is not put in held, so its reference is released in this block.
      if (auto* kit = dynamic_cast<CArtefact*>(CreateObjectForPlayer(kitId, nullptr, -1, 0))) {
        PlaceAt(kit, &world, 20, 20, 0);
        const int32_t left = kit->OnTouchedBy(hero);
        // Counts as taken only if the touch returned 0 and the kit is then found in the inventory.
        out.nHeroTook = !left && hero->CountInInventory(kitId, 0) ? 1 : 0;
        kit->Release();
      }
      // Read before the kit is used, while a kit that was picked up still takes its places.
      out.nHeroPlaces = hero->GetUsedPlaces();
      out.nHeroSize = hero->GetInventorySize();
      hero->UseObjectFromInventory(kitId);
      out.nHeroHPAfter = hero->m_nHP;
      out.nHeroKitsLeft = hero->CountInInventory(kitId, 0);
    }
    // Everything still on the map is removed first, while the world exists; objects that are not
    // on the grid are skipped.
    for (CGameObject* o : held)
      if (auto* s = dynamic_cast<CStoreable*>(o); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
    // A second pass, so that no object gives up its links or its reference while another one is
    // still standing on the map.
    for (CGameObject* o : held) {
      o->ReleaseLinks();
      o->Release();
    }
  }
  // The world is already destroyed here, so its teardown still ran with the headless services in
  // place.
  headless.reset();
  unitHooks.createController = createController;
  // The scenario's shots, buildings and ghosts are not the game's.
  GetWeaponStatistics() = statistics;
  GetBuildingStatistics() = buildings;
  GetPassiveWorldStatistics() = passive;
  return out;
}
