/*
 * Feeds a movie decoder's pictures and audio to Direct3D textures and to a looping sound buffer.
 * Open builds the renderer, the source, the decoder, the sound buffer and the picture buffer, and
 * creates the graph last, so a set graph_ marks an open movie. Pictures then go through FrameSink
 * and DoRenderSample into frameBuffer_, and UpdateTexture takes them from there; both sides hold
 * frameLock_ while they copy. Audio goes through AudioSink and WriteAudio straight into the ring
 * at soundWrite_. Close takes all this down in an order that lets a running delivery finish first.
 */
#include "Core/Sound/video_player.h"

#include <cstring>
#include <string>

#include "Core/Sound/movie_source.h"
#include "Core/Sound/sound_internal.h"
#include "engine/Misc/file_manager.h"
#include "platform/audio/audio_device.h"
#include "platform/d3d9/d3d9.h"
#include "platform/video/movie.h"

namespace video_player {

std::atomic<int> g_players{0};

constexpr uint32_t kSoundBytes = video::kMovieAudioRate * 4;       // one second of stereo
// Dividing before multiplying keeps the size a multiple of 4, one whole stereo frame: a rate of
// 22050 would give 2205 * 4 = 8820 bytes, a tenth of a second.
constexpr uint32_t kSoundLead = video::kMovieAudioRate / 10 * 4;   // written ahead of the play cursor
constexpr uint32_t kSoundClear = video::kMovieAudioRate / 4 * 4;   // silence after the newest audio

// Compares the text from the last dot on, with ASCII capitals lowered, so "Intro.WMV" matches and
// a name without a dot does not.
bool IsWindowsMedia(const char* name) {
  const char* dot = strrchr(name, '.');
  if (!dot) return false;
  std::string ext = dot;
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".wmv";
}

void FrameSink(void* context, const uint8_t* frame) { static_cast<CTextureRenderer*>(context)->DoRenderSample(frame); }

// Writes bytes at offset of a looping buffer, wrapping.
void PutRing(audio::Buffer* b, uint32_t offset, const uint8_t* data, uint32_t bytes) {
  // A range that crosses the end of the ring comes back as two parts, the second one starting at
  // the buffer's beginning. Null data writes silence, which is zero in signed 16-bit samples.
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  if (!b->Lock(offset, bytes, &p1, &b1, &p2, &b2, 0)) return;
  if (data) {
    memcpy(p1, data, b1);
    if (p2) memcpy(p2, data + b1, b2);
  } else {
    memset(p1, 0, b1);
    if (p2) memset(p2, 0, b2);
  }
  b->Unlock(p1, b1, p2, b2);
}

}  // namespace video_player

void CTextureRenderer::SetMediaType(int videoWidth, int videoHeight) {
  width = videoWidth;
  height = videoHeight < 0 ? -videoHeight : videoHeight;
  // Rounds a row up to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16.
  pitch = (width * 3 + 3) & ~3;
}

int CTextureRenderer::DoRenderSample(const uint8_t* data) {
  CVideoPlayer* player = owner.load();
  if (!player || !data) return 0;
  std::lock_guard<std::mutex> hold(player->frameLock_);
  // Closing clears the buffer under the lock before it stops the decoder.
  size_t bytes = static_cast<size_t>(pitch) * height;
  // The zero test is needed as well: a picture size of 0 would otherwise match the emptied buffer.
  if (player->frameBuffer_.size() != bytes || bytes == 0) return 0;
  memcpy(player->frameBuffer_.data(), data, bytes);
  player->newFrame_ = 1;
  return 1;
}

CVideoPlayer::CVideoPlayer() { ++video_player::g_players; }

CVideoPlayer::~CVideoPlayer() {
  Close();
  --video_player::g_players;
}

int GetVideoPlayerCount() { return video_player::g_players.load(); }

int CVideoPlayer::Open(const char* fileName, int withSound, int volume) {
  // Lets one player open movie after movie; it also means that a failed Open leaves the player
  // closed.
  Close();
  if (!fileName || !*fileName) return 0;
  bool windowsMedia = video_player::IsWindowsMedia(fileName);
  // Windows Media movies play from loose files only.
  if (windowsMedia && std::string(CFileManager::GetDiskPath(fileName).c_str()).empty()) return 0;
  renderer_ = std::make_unique<CTextureRenderer>();
  renderer_->owner = this;
  source_ = std::make_unique<CFileSourceFilter>(fileName);
  video::MovieIo io;
  source_->Stream().FillMovieIo(&io);
  bool sound = withSound && g_SoundEngine.device;
  video::MovieDecoder* decoder =
      video::MovieDecoder::Open(io, MovieContainerForSubtype(source_->Subtype()), sound);
  // Close also frees the renderer and the source made above.
  if (!decoder) {
    Close();
    return 0;
  }
  renderer_->SetMediaType(decoder->Width(), decoder->Height());
  if (sound && decoder->HasAudio()) {
    audio::BufferDesc desc;
    desc.flags = audio::kBufferCtrlVolume;
    desc.bytes = video_player::kSoundBytes;
    desc.format.channels = 2;
    desc.format.samplesPerSec = video::kMovieAudioRate;
    desc.format.bitsPerSample = 16;
    desc.format.blockAlign = 4;
    desc.format.avgBytesPerSec = video::kMovieAudioRate * 4;
    sound_ = g_SoundEngine.device->CreateBuffer(desc);
    // Without a sound buffer the movie still opens and plays silently.
    if (sound_) {
      sound_->SetVolume(volume);
      // The play cursor starts at 0, so the first audio lands a tenth of a second ahead of it.
      soundWrite_ = video_player::kSoundLead;
      decoder->SetAudioSink(AudioSink, this);
    }
  }
  {
    std::lock_guard<std::mutex> hold(frameLock_);
    // DoRenderSample drops pictures whose size differs from this buffer, so it must be sized
    // before the graph can deliver. The zeros make a black picture, and newFrame_ lets it reach
    // the texture before the first decoded one.
    frameBuffer_.assign(static_cast<size_t>(renderer_->pitch) * renderer_->height, 0);
    newFrame_ = 1;
  }
  graph_ = new video::MoviePlayer(decoder, video_player::FrameSink, renderer_.get());
  return 1;
}

void CVideoPlayer::Close() {
  {
    std::lock_guard<std::mutex> hold(frameLock_);
    frameBuffer_.clear();
    frameBuffer_.shrink_to_fit();
    newFrame_ = 0;
    if (renderer_) renderer_->owner = nullptr;
  }
  // The decoding thread is stopped outside the frame lock: a delivery waiting
  // for the lock finds no buffer and returns, so the join cannot wait on it.
  delete graph_;
  graph_ = nullptr;
  // The sound buffer, the renderer and the source go only after the graph, which writes to the
  // first two and reads from the third while it decodes.
  if (sound_) sound_->Release();
  sound_ = nullptr;
  renderer_.reset();
  source_.reset();
}

int CVideoPlayer::Run() {
  // The sound loop starts only if the graph did, so a failed start leaves the ring silent.
  if (!graph_ || !graph_->Run()) return 0;
  if (sound_) sound_->Play(audio::kPlayLooping);
  return 1;
}

int CVideoPlayer::Pause() {
  if (!graph_ || !graph_->Pause()) return 0;
  if (sound_) sound_->Stop();
  return 1;
}

int CVideoPlayer::Rewind() { return graph_ && graph_->Rewind() ? 1 : 0; }

int CVideoPlayer::IsFinished() {
  if (!graph_) return 1;
  return graph_->TakeCompletion() ? 1 : 0;
}

int CVideoPlayer::DeliveredFrames() const { return graph_ ? graph_->DeliveredFrames() : 0; }

void CVideoPlayer::AudioSink(void* context, const int16_t* stereo, int frames) {
  static_cast<CVideoPlayer*>(context)->WriteAudio(stereo, frames);
}

void CVideoPlayer::WriteAudio(const int16_t* stereo, int frames) {
  if (!sound_ || frames <= 0) return;
  uint32_t bytes = static_cast<uint32_t>(frames) * 4;
  // A longer block loses its tail. Half a second of audio plus the quarter second of silence below
  // stays within the one-second ring, so the silence cannot overwrite the audio just written.
  if (bytes > video_player::kSoundBytes / 2) bytes = video_player::kSoundBytes / 2;
  video_player::PutRing(sound_, soundWrite_, reinterpret_cast<const uint8_t*>(stereo), bytes);
  soundWrite_ = (soundWrite_ + bytes) % video_player::kSoundBytes;
  // Silence after it, so a stall or the end never replays old sound.
  video_player::PutRing(sound_, soundWrite_, nullptr, video_player::kSoundClear);
}

void CVideoPlayer::UpdateTexture(IDirect3DTexture9* texture, int onlyNewFrames) {
  if (!renderer_ || !texture) return;
  if (onlyNewFrames && !newFrame_) return;
  std::lock_guard<std::mutex> hold(frameLock_);
  if (frameBuffer_.empty()) return;
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetLevelDesc(0, &desc))) return;
  const bool x8 = desc.Format == D3DFMT_X8R8G8B8;
  const bool r5 = desc.Format == D3DFMT_R5G6B5;
  // A picture larger than the texture is clipped to it (its top-left part).
  const int w = static_cast<int>(desc.Width) < renderer_->width ? static_cast<int>(desc.Width) : renderer_->width;
  const int h = static_cast<int>(desc.Height) < renderer_->height ? static_cast<int>(desc.Height) : renderer_->height;
  if ((x8 || r5) && w > 0 && h > 0) {
    RECT rect = {0, 0, w, h};
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, &rect, 0))) {
      const int height = renderer_->height;
      const int pitch = renderer_->pitch;
      for (int y = 0; y < h; ++y) {
        // The source rows are bottom-up: with a height of 240, texture row 0 reads source row 239.
        // Counting from the full height, not from h, is what keeps the top part when clipping.
        const uint8_t* src = frameBuffer_.data() + static_cast<size_t>(height - 1 - y) * pitch;
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
        if (x8) {
          auto* dst = reinterpret_cast<uint32_t*>(row);
          for (int x = 0; x < w; ++x, src += 3)
            dst[x] = 0xFF000000u | (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[1]) << 8) | src[0];
        } else {
          // Keeps the top 5, 6 and 5 bits of red, green and blue: white becomes 31 << 11 | 63 << 5
          // | 31 = 0xFFFF.
          auto* dst = reinterpret_cast<uint16_t*>(row);
          for (int x = 0; x < w; ++x, src += 3)
            dst[x] = static_cast<uint16_t>(((src[2] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[0] >> 3));
        }
      }
      texture->UnlockRect(0);
    }
  }
  // Cleared with the lock still held, so a picture delivered after this copy sets the flag again.
  newFrame_ = 0;
}
