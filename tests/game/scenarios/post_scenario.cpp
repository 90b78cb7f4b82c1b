/*
 * Puts a launch post and a hovering flyer on opposite sides of a CScenarioWorld and records when
 * the post first fires and when the flyer falls. Both objects are made and placed before the first
 * tick, then the world's updates alone drive the fight. Missiles are counted as growth of the
 * global building statistics, read before the scene goes and puts the old figures back.
 */
#include "tests/game/scenarios/post_scenario.h"

#include <algorithm>

#include "tests/game/scenarios/scenario_world.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/param_database.h"

namespace post_scenario {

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
  RotateFootprintQuadrants(&d);
  BuildModelPatterns(&d);
  return d;
}

void RegisterModels(const CPostScenarioRecords& records) {
  // Static because AddModel is given the addresses of these descriptions, which must not die with
  // this call.
  static const CModelDesc post = PostModel(), flyer = ScenarioBoxModel(60, 80);
  auto model = [](const char* record) {
    const CParamRecord* r = GetParamRecord(FindParamID(record));
    return r ? r->GetString(1) : nullptr;
  };
  if (const char* f = model(records.post)) HeadlessServices::AddModel(f, &post);
  if (const char* f = model(records.flyer)) HeadlessServices::AddModel(f, &flyer);
}

}  // namespace post_scenario

CPostScenario RunPostScenario(const CPostScenarioRecords& records, int32_t ticks) {
  using namespace post_scenario;
  CPostScenario out;
  const ParamID postId = FindParamID(records.post), flyerId = FindParamID(records.flyer);
  if (!postId || !flyerId) return out;
  if (records.ownModels) RegisterModels(records);
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(postId)));
  CScenarioWorld scene("post scenario", kSize, kGround, table ? table->m_nRace : 0);
  CActive* post = scene.Own() ? scene.Make<CActive>(postId, scene.Own()) : nullptr;
  CActive* flyer = scene.Enemy() ? scene.Make<CActive>(flyerId, scene.Enemy()) : nullptr;
  if (!post || !flyer) return out;
  out.bRan = true;
  scene.PlaceAt(post, kPostCell, kPostCell, kGround);
  scene.PlaceAt(flyer, kPostCell + kFlyerDx, kPostCell, kGround + kFlyerHeight);
  out.nFlyerHPBefore = flyer->m_nHP;
  // Launches are counted from this baseline, since the statistics are global and need not start at
  // zero.
  const int64_t launched = GetBuildingStatistics().nPostMissiles;
  // This reference keeps the flyer readable for the figures after the loop even if it was shot
  // down; the Release below gives it back.
  flyer->AddRef();
  for (int32_t t = 1; t <= ticks && out.nDownTick < 0; ++t) {
    scene.World().Update();
    // Ticks count from 1, so a launch in the first update gives 1 and -1 stays free for never.
    if (out.nFirstLaunchTick < 0 && GetBuildingStatistics().nPostMissiles > launched) out.nFirstLaunchTick = t;
    if (!(flyer->m_nFlags & OBJ_LIVE) || flyer->m_nHP <= 0) out.nDownTick = t;
  }
  out.nMissiles = static_cast<int32_t>(GetBuildingStatistics().nPostMissiles - launched);
  out.nFlyerHPAfter = std::max(flyer->m_nHP, 0);
  flyer->Release();
  return out;
}
