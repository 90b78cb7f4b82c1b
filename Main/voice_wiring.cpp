/*
 * Connects the net voice layer to applied options, the options screen and the mute orders.
 * Installation reads each hook set, replaces its voice entries and writes the set back, so the
 * other hooks keep their values. Later the screen and the game control view call in through those
 * hooks, while option changes go straight to the voice functions.
 */
#include "Main/voice_wiring.h"

#include <cstring>

#include "frontend/options_record.h"
#include "frontend/options_screen.h"
#include "game/control/game_control_ops.h"
#include "net/net_voice.h"

namespace voice_wiring_cpp {

int32_t ListCodecs(std::vector<VoiceCodecInfo>* codecs) {
  codecs->clear();
  for (const NetVoiceCompression& c : NetVoiceSystemCompressionTypes()) {
    VoiceCodecInfo info;
    std::memcpy(info.guid, &c.type, 16);
    info.name = CWString(c.name.c_str());
    info.maxBitRate = int32_t(c.maxBitsPerSecond);
    codecs->push_back(info);
  }
  return 1;
}

}  // namespace voice_wiring_cpp

void ApplyVoiceOptions(const COptions& r, const COptions* previous) {
  // The codec is a 16-byte GUID spread over four record words; the option offset is in bytes,
  // hence the division by 4. Without a previous record it counts as changed.
  bool codecChanged = !previous;
  for (uint32_t i = 0; i < 4 && !codecChanged; ++i)
    codecChanged = previous->words[OPT_VOICE_SETTINGS / 4 + i] != r.words[OPT_VOICE_SETTINGS / 4 + i];
  if (codecChanged) {
    GUID codec;
    std::memcpy(&codec, &r.words[OPT_VOICE_SETTINGS / 4], 16);
    NetVoiceSetCodec(codec);
  }
  const int on = r.Int(OPT_USE_NET_VOICE) != 0;
  // Without a previous record the switch is applied even when it is off.
  if (previous && (previous->Int(OPT_USE_NET_VOICE) != 0) == on) return;
  NetVoiceSetEnabled(on);
  // Every machine mutes or unmutes this player through the order stream.
  if (previous) GameControl::IssueVoiceSettingOrder(on);
}

void InstallVoiceWiring() {
  OptionsScreenHooks screen = GetOptionsScreenHooks();
  screen.voiceCodecs = voice_wiring_cpp::ListCodecs;
  screen.voiceSetup = [](int32_t run) { return NetVoiceCheckAudioSetup(run, run, nullptr); };
  SetOptionsScreenHooks(screen);
  GameControlViewHooks view = GetGameControlViewHooks();
  view.voiceMuteChanged = [](uint32_t mask) {
    NetSession.m_voiceMuteMask = uint16_t(mask & 0xFFFF);
    NetSession.VoiceSetTargets(NetSession.m_voiceTargetMask);
  };
  // Without running voice the targets are left alone.
  view.clearVoiceTargets = [] { NetSession.VoiceSetTargets(0); };
  SetGameControlViewHooks(view);
}
