// The main of zendar4410_probe: the program (its entry compiled in under
// another name, the console items of tests/support/probe beside it) with one
// console command more: "svc_report LABEL" appends, for every entry of the service
// tables, of the global function pointers and of the classes' static
// function pointers, whether the program has filled it, to the file named by
// $SERVICE_PROBE_REPORT. An entry is "empty" when null, "default" when it
// still holds the value the libraries' own start-up gave it, "filled" when
// the start-up or a later step put something else there, and "absent" when
// the object holding its table does not exist at that moment. The default is
// what the libraries' own initialisers left in the entry, stand-ins
// included, before the program's start-up objects and its main wired it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/game_sound.h"
#include "Core/Sound/game_sound_update.h"
#include "Core/Sound/music_select.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/talk_events.h"
#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "Main/video_capture.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/D3DInterface/BitBitmap.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/Entity/entity.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_object.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Model/model_material.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/entity_mirror.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Water/shader_water.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/particles/particle_instance.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "frontend/chat_log.h"
#include "frontend/lobby.h"
#include "frontend/options_record.h"
#include "frontend/options_screen.h"
#include "frontend/screen_manager.h"
#include "game/ai/ai_base.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/infantry.h"
#include "game/control/control_agents.h"
#include "game/control/game_control_ops.h"
#include "game/movement/unit_land.h"
#include "game/objects/command_buttons.h"
#include "game/objects/game_services.h"
#include "game/objects/ghost.h"
#include "game/objects/owned.h"
#include "game/objects/passive.h"
#include "game/objects/rolling.h"
#include "game/players/object_template.h"
#include "game/players/player_services.h"
#include "game/control/game_control.h"
#include "game/saves/replay.h"
#include "game/saves/save_picture.h"
#include "game/saves/saves.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_presentation.h"
#include "game/script/script_array.h"
#include "game/session/game.h"
#include "game/session/session_control.h"
#include "game/session/session_players.h"
#include "game/units/ammo_carrier.h"
#include "game/units/bomb_unit.h"
#include "game/units/build_robot.h"
#include "game/units/harvester.h"
#include "game/units/plane.h"
#include "game/units/unit.h"
#include "game/world/world_services.h"
#include "ingame/build/build_panels.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/ingame_services.h"
#include "net/game/net_game_messages.h"
#include "net/net_lockstep.h"
#include "net/net_session.h"
#include "net/net_stream.h"
#include "online/zn_client.h"
#include "ui/anim_button.h"
#include "ui/control_services.h"
#include "ui/icon_item.h"
#include "ui/layout_tool.h"
#include "ui/window.h"
#include "ui/element.h"
#include "ui/window_manager.h"
#include "view/camera.h"
#include "view/camera_track_content.h"
#include "view/game_view.h"
#include "view/model_file.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/Misc/timer.h"

int ZendarEntryMain(int argc, char** argv);

using ScriptArrays::UnitBinding;

namespace service_probe {

struct Entry {
  const char* table;
  const char* name;
  std::optional<uintptr_t> (*read)();
};

#define ZSVC_TABLE(T, PTR) \
  const T* Table_##T() { return PTR; }
#define ZSVC_ENTRY(T, N, E)
#define ZSVC_VALUE(G, N, X)
#include "tests/support/service_probe/service_tables.inc"
#undef ZSVC_TABLE
#undef ZSVC_ENTRY
#undef ZSVC_VALUE

#define ZSVC_TABLE(T, PTR)
#define ZSVC_ENTRY(T, N, E)                                    \
  {#T, #N, []() -> std::optional<uintptr_t> {                  \
     const auto* t = Table_##T();                              \
     if (!t) return std::nullopt;                              \
     return reinterpret_cast<uintptr_t>(t->E);                 \
   }},
#define ZSVC_VALUE(G, N, X) \
  {#G, #N, []() -> std::optional<uintptr_t> { return reinterpret_cast<uintptr_t>(X); }},
const Entry kEntries[] = {
#include "tests/support/service_probe/service_tables.inc"
};
#undef ZSVC_TABLE
#undef ZSVC_ENTRY
#undef ZSVC_VALUE

constexpr size_t kCount = sizeof(kEntries) / sizeof(kEntries[0]);

// Each entry's value at four moments of the start-up: before every other
// start-up object (101); after the engine's and the shell's own prioritised
// objects (110 to 150), before the program's (190 to 210); after those,
// before the ordinary initialisers of every library; and at the probe's
// main, before the entry's main wires the program.
enum Moment { kFirst, kBeforeProgram, kAfterProgram, kAtMain, kMoments };
std::optional<uintptr_t> g_seen[kMoments][kCount];

void Record(Moment moment) {
  for (size_t i = 0; i < kCount; ++i) g_seen[moment][i] = kEntries[i].read();
}

template <Moment M>
struct Recorder {
  Recorder() { Record(M); }
};
__attribute__((init_priority(101))) Recorder<kFirst> g_firstRecorder;
__attribute__((init_priority(189))) Recorder<kBeforeProgram> g_beforeProgramRecorder;
__attribute__((init_priority(211))) Recorder<kAfterProgram> g_afterProgramRecorder;

// The value the libraries' own start-up leaves in entry i: what it holds at
// main, unless the program's start-up objects changed it and no library
// initialiser wrote over it since (then what it held before them).
std::optional<uintptr_t> LibraryDefault(size_t i) {
  const auto& before = g_seen[kBeforeProgram][i];
  const auto& after = g_seen[kAfterProgram][i];
  const auto& atMain = g_seen[kAtMain][i];
  if (after != before && atMain == after) return before;
  return atMain;
}

int32_t Report(const char* label) {
  const char* path = std::getenv("SERVICE_PROBE_REPORT");
  if (!path) return 0;
  FILE* f = std::fopen(path, "a");
  if (!f) return 0;
  for (size_t i = 0; i < kCount; ++i) {
    const std::optional<uintptr_t> now = kEntries[i].read();
    const std::optional<uintptr_t> library = LibraryDefault(i);
    const char* state = !now ? "absent" : *now == 0 ? "empty" : (library && *library == *now) ? "default" : "filled";
    std::fprintf(f, "%s %s.%s %s\n", label, kEntries[i].table, kEntries[i].name, state);
  }
  std::fclose(f);
  return 1;
}

}  // namespace service_probe

int main(int argc, char** argv) {
  service_probe::Record(service_probe::kAtMain);
  CConsoleItemDesc()
      .BuildCmdIntString("svc_report", service_probe::Report)
      .SetHelp("svc_report LABEL: appends the state of every service entry to $SERVICE_PROBE_REPORT.")
      .Register();
  return ZendarEntryMain(argc, argv);
}
