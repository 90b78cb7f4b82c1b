// Movies played into textures: the player decodes on a thread of its own,
// hands each picture to its renderer, which copies it into a buffer shared
// with the main thread under the frame lock; the main thread copies the
// newest picture into a texture when it draws.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class IDirect3DTexture9;
class CVideoPlayer;
class CFileSourceFilter;
namespace audio {
class Buffer;
}
namespace video {
class MoviePlayer;
}

// The player's video renderer: the picture size it accepts and its owner.
// Pictures arrive as bottom-up rows of blue, green, red bytes, each row
// padded to the pitch.
class CTextureRenderer {
 public:
  int width = 0;
  int height = 0;
  int pitch = 0;  // (width x 3 + 3) & ~3
  std::atomic<CVideoPlayer*> owner{nullptr};

  void SetMediaType(int videoWidth, int videoHeight);
  // The picture hand-over on the decoding thread; 0 without owner or buffer.
  int DoRenderSample(const uint8_t* data);
};

class CVideoPlayer {
 public:
  CVideoPlayer();
  ~CVideoPlayer();
  CVideoPlayer(const CVideoPlayer&) = delete;
  CVideoPlayer& operator=(const CVideoPlayer&) = delete;

  // 1 when the movie is ready to run. volume: hundredths of a decibel, 0 full.
  int Open(const char* fileName, int withSound, int volume);
  void Close();
  int Run();
  int Pause();
  int Rewind();
  // 1 once for every time the movie reached its end; 1 when closed.
  int IsFinished();
  int HasNewFrame() const { return newFrame_.load(); }
  // Copies the newest picture upright into level 0 of an X8R8G8B8 or R5G6B5
  // texture, clipped to the texture.
  void UpdateTexture(IDirect3DTexture9* texture, int onlyNewFrames);

  const CTextureRenderer* Renderer() const { return renderer_.get(); }
  // Pictures the renderer delivered since the last rewind.
  int DeliveredFrames() const;
  int IsOpen() const { return graph_ != nullptr; }

 private:
  friend class CTextureRenderer;
  static void AudioSink(void* context, const int16_t* stereo, int frames);
  void WriteAudio(const int16_t* stereo, int frames);

  std::unique_ptr<CFileSourceFilter> source_;
  std::unique_ptr<CTextureRenderer> renderer_;
  video::MoviePlayer* graph_ = nullptr;
  std::vector<uint8_t> frameBuffer_;
  std::atomic<int> newFrame_{0};
  std::mutex frameLock_;
  audio::Buffer* sound_ = nullptr;
  uint32_t soundWrite_ = 0;
};

// Number of existing players.
int GetVideoPlayerCount();
