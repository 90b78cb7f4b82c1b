// Console items of the sound system: engine tuning values, volume classes,
// music commands, the sample-cache query and the listener placement.
#include <cstdio>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_capture.h"
#include "Core/Sound/sound_settings.h"
#include "engine/Misc/console.h"

namespace {

// These wrappers give the sound functions the parameter and return types that the console commands
// are registered with; a result is passed on unchanged.
void SoundMusicConsoleCommand(const char* text) { MusicCommand(text); }
int32_t SoundStopMusicConsoleCommand(int32_t stopNow) { return StopMusic(stopNow); }
int32_t SoundListenerConsoleQuery() { return IsListenerInUse(); }
int32_t SoundCacheBytesConsoleQuery() { return GetSampleCacheBytes(); }

// Registers a group item by item; the first failure skips the rest.
template <class... Items>
bool RegisterSoundGroup(Items&&... items) {
  // Each item is a lambda, so after a failure not even the description of a later item is built.
  // The comma fold runs left to right, which makes the written order the registration order.
  bool ok = true;
  ((ok = ok && items().Register()), ...);
  return ok;
}

}  // namespace

// One result per group: 1 when its whole list was registered, 0 after a failure or before
// RegisterSoundConsoleItems has run.
int g_SoundConsoleGroups[4] = {0, 0, 0, 0};

// Works once per process; a later call returns at once, and a group that failed the first time is
// not tried again.
void RegisterSoundConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  // A failure in the middle keeps what came before it: if snd_video_volume, third of 25, fails,
  // two items stay registered, 22 are not tried and the result is 0. Variables are passed by
  // address, so they must exist as long as the console uses them.
  g_SoundConsoleGroups[0] = RegisterSoundGroup(
      [] { return CConsoleItemDesc().BuildVarInt("snd_cable_out", &g_SoundCablePreference); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_control_music_volume", &ControlMusicVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_video_volume", &VideoVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_menu_music_volume", &MenuMusicVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_background_factor", &BackgroundSceneFactor); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_interface_volume", &InterfaceVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_script_music_volume", &ScriptMusicVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_profile_generic_volume", &ProfileGenericVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_profile_music_volume", &ProfileMusicVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_profile_fx_volume", &ProfileFXVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_profile_units_volume", &ProfileUnitsVolume); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_profile_messages_volume", &ProfileMessagesVolume); },
      [] { return CConsoleItemDesc().BuildCmdVoidString("snd_music", SoundMusicConsoleCommand); },
      [] { return CConsoleItemDesc().BuildCmdIntInt("snd_stop_music", SoundStopMusicConsoleCommand); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_pan_scale", &g_Sound2DPanScale); },
      [] { return CConsoleItemDesc().BuildCmdIntVoid("snd_listener_3d", SoundListenerConsoleQuery); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_dynamic_factor", &g_Sound3DDynamicFactor); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_loop_factor", &g_Sound3DLoopFactor); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_other_factor", &g_Sound3DOtherFactor); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_scale", &g_Sound3DScale); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_front_factor", &g_Sound3DFrontFactor); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_x_factor", &g_Sound3DXFactor); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_height_factor", &g_Sound3DHeightFactor); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_3d_depth_factor", &g_Sound3DDepthFactor); },
      [] { return CConsoleItemDesc().BuildVarInt("snd_debug", &g_SoundDebug); });
  // The groups are independent, so this one is registered even when the list above broke off.
  g_SoundConsoleGroups[2] = RegisterSoundGroup(
      [] { return CConsoleItemDesc().BuildCmdIntVoid("snd_cache_bytes", SoundCacheBytesConsoleQuery); });
  g_SoundConsoleGroups[3] = RegisterSoundGroup(
      [] { return CConsoleItemDesc().BuildVarFloat("snd_listener_lerp", &g_ListenerLerpFactor); },
      [] { return CConsoleItemDesc().BuildVarFloat("snd_listener_height", &g_ListenerHeightFactor); });
  // The capture items have their own guard, and a failure among them does not show in
  // g_SoundConsoleGroups.
  RegisterSoundCaptureConsoleItems();
}
