// Voice input and output: the microphone as a source of 48 kHz mono 16-bit
// samples (the SDL capture device, or a generated tone for tests and the
// demo), and the playback of received voice mixed into the output device.
#pragma once

#include <cstdint>

namespace audio {

constexpr int kVoiceRate = 48000;

// A source of 48 kHz mono samples.
class VoiceSource {
 public:
  virtual ~VoiceSource() = default;
  // Takes up to maxFrames recorded samples; the number taken.
  virtual int Read(int16_t* out, int maxFrames) = 0;
};

// A sine tone of hz at amplitude, framesPerRead samples each Read (so a
// caller polling once a pass gets a steady stream).
VoiceSource* CreateToneVoiceSource(int hz, int amplitude, int framesPerRead);

// Where OpenVoiceSource takes its source from: null restores the capture
// device. Tests and the demo install a tone.
typedef VoiceSource* (*VoiceSourceFactory)();
void SetVoiceSourceFactory(VoiceSourceFactory factory);

// True when a source can be opened: the factory, or an SDL capture device
// (the dummy and disk drivers have no microphone).
bool VoiceSourceAvailable();
// A new source, or null when there is none. The caller deletes it.
VoiceSource* OpenVoiceSource();

// Received voice of one talker (48 kHz mono), played through the mixer.
void QueueVoicePlayback(uint32_t talker, const int16_t* pcm, int frames);
void StopVoicePlayback(uint32_t talker);
// Samples of all talkers waiting to be played.
int QueuedVoiceFrames();
// Called by the mixer: adds the waiting voice to a stereo float mix at the
// output rate.
void MixVoicePlayback(float* stereo, int frames, int outputRate);

}  // namespace audio
