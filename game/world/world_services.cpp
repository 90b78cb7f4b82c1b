#include "game/world/world_services.h"

namespace world_services {

class CHeadlessLevel final : public ILevelService {
 public:
  bool HasLevel() override { return false; }
  void BuildTerrain(CWorld*) override {}
  void SetCellLayer(int32_t, int32_t, const CLayerRequest*) override {}
  void SetCellFog(int32_t, int32_t, uint32_t, float, uint32_t, float) override {}
  void RefreshTerrainRect(int32_t, int32_t, int32_t, int32_t) override {}
  bool WaterHasCell(int32_t, int32_t) override { return false; }
  void WaterSetCell(int32_t, int32_t, const CWaterSurface&) override {}
  void WaterSetLevel(int32_t, int32_t, uint16_t) override {}
  void WaterRemoveCell(int32_t, int32_t) override {}
  void ReportStage(const char* name) override;
};

class CHeadlessCamera final : public ICameraService {
 public:
  // The count is written even though nothing plays, so the caller never reads an unset value.
  bool IsTrackPlaying(int32_t* ticksLeft) override {
    *ticksLeft = 0;
    return false;
  }
  void PlayTrack(const char*) override {}
  void StopTrack() override {}
  void FadeIn(int32_t, int32_t, int32_t, int32_t) override {}
  void FadeOut(int32_t, int32_t, int32_t, int32_t) override {}
  void EnableInput(int32_t) override {}
  void ShowInterface(int32_t, int32_t) override {}
  void SetDrawObjectMarkers(int32_t) override {}
  void ClearMessageLines() override {}
  void ResetScriptSounds() override {}
  int32_t InvalidateMinimap(int32_t, int32_t, int32_t, int32_t) override { return 0; }
};

CWorldHooks g_Hooks;

// Defined outside the class because it needs g_Hooks, which is declared after it.
void CHeadlessLevel::ReportStage(const char* name) {
  if (g_Hooks.reportLoadStage) g_Hooks.reportLoadStage(name);
}

CHeadlessLevel g_Level;
CHeadlessCamera g_Camera;
CWorldServices g_Services = {&g_Level, &g_Camera};

}  // namespace world_services

const CWorldServices& GetWorldServices() { return world_services::g_Services; }

// Each slot falls back on its own, so neither pointer is ever null after this call. The services
// are not owned here and must outlive their registration.
void SetWorldServices(const CWorldServices& s) {
  world_services::g_Services.level = s.level ? s.level : &world_services::g_Level;
  world_services::g_Services.camera = s.camera ? s.camera : &world_services::g_Camera;
}

const CWorldHooks& GetWorldHooks() { return world_services::g_Hooks; }
// Replaces the whole set: a hook left null in the argument is switched off, not kept from before.
void SetWorldHooks(const CWorldHooks& hooks) { world_services::g_Hooks = hooks; }
