// Voice chat in the running program: the player's voice options, the options
// screen's codec list and set-up test, and the voice mute orders.
#pragma once

struct COptions;

// The voice part of an applied options record (all of it without previous).
void ApplyVoiceOptions(const COptions& record, const COptions* previous);
// Sets the options screen's voice hooks and the mute-order hook.
void InstallVoiceWiring();
