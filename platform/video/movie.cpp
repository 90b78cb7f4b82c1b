/*
 * Feeds a caller's byte source to ffmpeg through callbacks, converts the decoded pictures and
 * sound, and hands pictures out on a playback thread when their time comes. Opening a decoder sets
 * up the input, the demuxer, a video codec and, if wanted, an audio codec; after that one call
 * yields one picture and pushes the sound it meets to the sink. The player's loop alone drives the
 * decoder once playback is set up, while other threads only change flags and clock values under
 * the lock and wake the loop. The lock is dropped around decoding and delivery, so control calls
 * need not wait for either.
 */
#include "platform/video/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/system/sys_thread.h"

namespace video {

// position mirrors where the source stands, so relative seeks and the end check need no call to
// the source. size is read once at opening and taken as fixed.
struct MovieDecoder::Io {
  MovieIo source;
  int64_t position = 0;
  int64_t size = 0;
  AVIOContext* context = nullptr;
};

struct MovieDecoder::Codec {
  int stream = -1;
  AVCodecContext* context = nullptr;
  AVRational timeBase{1, 1};
};

namespace movie {

constexpr int kIoBufferBytes = 32768;

// Movies come from archives and mods: only the containers the game plays and
// ffmpeg's own decoders for them are opened, never every parser or an outside
// codec library, and no demuxer may open a further file or URL.
constexpr const char* kContainers = "mpeg,mpegvideo,mp3,avi,mov,wav,asf";
// These are decoder names, not codec names. The list is checked by name in OpenCodec and also
// given to ffmpeg as its own whitelist, so both uses must accept the same entries.
constexpr const char* kDecoders =
    "mpeg1video,mpeg2video,mjpeg,msmpeg4v1,msmpeg4v2,msmpeg4,wmv1,wmv2,wmv3,mpeg4,h263,h264,cinepak,"
    "msvideo1,msrle,rawvideo,indeo3,indeo4,indeo5,svq1,svq3,qtrle,vc1,"
    "mp1,mp1float,mp2,mp2float,mp3,mp3float,pcm_s16le,pcm_s16be,pcm_u8,pcm_s24le,pcm_s32le,pcm_f32le,"
    "pcm_alaw,pcm_mulaw,adpcm_ms,adpcm_ima_wav,adpcm_ima_qt,wmav1,wmav2,aac,gsm_ms";
constexpr const char* kNoProtocols = "none";

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* io = static_cast<MovieDecoder::Io*>(opaque);
  if (size <= 0) return 0;
  int64_t left = io->size - io->position;
  if (left <= 0) return AVERROR_EOF;
  // Clamped to what is left: at position 90 of 100 bytes, a request for 32768 becomes 10.
  int want = static_cast<int>(std::min<int64_t>(size, left));
  int got = io->source.read(io->source.opaque, buf, want);
  if (got < 0) return AVERROR(EIO);
  // ffmpeg expects an explicit end code from a read callback, not a count of 0.
  if (got == 0) return AVERROR_EOF;
  if (got > want) got = want;
  io->position += got;
  return got;
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<MovieDecoder::Io*>(opaque);
  // A size query must not move the position, so it is answered before anything else. AVSEEK_FORCE
  // is only a hint and is masked off below.
  if (whence & AVSEEK_SIZE) return io->size;
  int64_t target;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = io->position + offset; break;
    case SEEK_END: target = io->size + offset; break;
    default: return -1;
  }
  // A target equal to size is allowed and makes the next read report the end. position changes
  // only after the source has moved, so a failed seek leaves the two in step.
  if (target < 0 || target > io->size || !io->source.seek(io->source.opaque, target)) return -1;
  io->position = target;
  return target;
}

// Sets *out only on success; on failure the codec context is freed here and the caller's pointer
// stays as it was.
bool OpenCodec(AVFormatContext* format, int stream, MovieDecoder::Codec** out) {
  AVStream* s = format->streams[stream];
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  if (!codec || av_match_list(codec->name, kDecoders, ',') <= 0) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  ctx->thread_count = 1;
  ctx->codec_whitelist = av_strdup(kDecoders);
  if (!ctx->codec_whitelist || avcodec_parameters_to_context(ctx, s->codecpar) < 0 ||
      avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  auto* c = new MovieDecoder::Codec();
  c->stream = stream;
  c->context = ctx;
  c->timeBase = s->time_base;
  *out = c;
  return true;
}

// Clears the caller's pointer, so the destructor can call this again for an audio codec that Open
// has already dropped.
void FreeCodec(MovieDecoder::Codec** c) {
  if (!*c) return;
  avcodec_free_context(&(*c)->context);
  delete *c;
  *c = nullptr;
}

// Atomic because the setters may run on another thread while the playback thread reads these.
std::atomic<double (*)()> g_clock{nullptr};
std::atomic<bool> g_pacing{true};

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Now() {
  // Loaded once, so the pointer tested is the pointer called even if the clock is replaced in
  // between.
  double (*clock)() = g_clock.load();
  return clock ? clock() : SteadySeconds();
}

}  // namespace movie

// Members start out null and the destructor copes with each of them unset, so a failure at any
// step just deletes the half-built decoder.
MovieDecoder* MovieDecoder::Open(const MovieIo& source, const char* formatHint, bool withAudio) {
  if (!source.read || !source.seek || !source.size) return nullptr;
  // This level applies to ffmpeg in the whole process, not just to this movie.
  av_log_set_level(AV_LOG_QUIET);
  MovieDecoder* d = new MovieDecoder();
  d->io_ = new Io();
  d->io_->source = source;
  // A negative size becomes 0, which makes the first read report the end.
  d->io_->size = std::max<int64_t>(0, source.size(source.opaque));
  if (!source.seek(source.opaque, 0)) {
    delete d;
    return nullptr;
  }
  const AVInputFormat* hint = formatHint && *formatHint ? av_find_input_format(formatHint) : nullptr;
  // The first pass uses the hint, or probes when there is none. The second pass runs only after a
  // hint has failed, and probes from the start of the source with a new I/O context.
  for (int attempt = 0; attempt < 2 && !d->format_; ++attempt) {
    if (attempt == 1 && !hint) break;
    const AVInputFormat* use = attempt == 0 ? hint : nullptr;
    if (attempt == 1) {
      if (!source.seek(source.opaque, 0)) break;
      d->io_->position = 0;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(movie::kIoBufferBytes));
    if (!buffer) break;
    d->io_->context =
        avio_alloc_context(buffer, movie::kIoBufferBytes, 0, d->io_, movie::ReadPacket, nullptr, movie::SeekPacket);
    if (!d->io_->context) {
      av_free(buffer);
      break;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) break;
    format->pb = d->io_->context;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->format_whitelist = av_strdup(movie::kContainers);
    format->codec_whitelist = av_strdup(movie::kDecoders);
    format->protocol_whitelist = av_strdup(movie::kNoProtocols);
    // A null whitelist means no restriction to ffmpeg, so a failed copy must abandon the opening
    // instead of going on with it.
    if (!format->format_whitelist || !format->codec_whitelist || !format->protocol_whitelist) {
      avformat_free_context(format);
      av_freep(&d->io_->context->buffer);
      avio_context_free(&d->io_->context);
      break;
    }
    if (avformat_open_input(&format, nullptr, use, nullptr) == 0) {
      d->format_ = format;
    } else {
      // On failure ffmpeg frees the format context but not a custom I/O context. The buffer is
      // freed through the context because ffmpeg may have replaced the one allocated above.
      av_freep(&d->io_->context->buffer);
      avio_context_free(&d->io_->context);
    }
  }
  if (!d->format_ || avformat_find_stream_info(d->format_, nullptr) < 0) {
    delete d;
    return nullptr;
  }
  int videoStream = av_find_best_stream(d->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoStream < 0 || !movie::OpenCodec(d->format_, videoStream, &d->video_)) {
    delete d;
    return nullptr;
  }
  d->width_ = d->video_->context->width;
  d->height_ = d->video_->context->height;
  // Keeps later sizes in range: at 4096 x 4096 a row is 12288 bytes and a frame 50331648, which
  // fits an int.
  if (d->width_ <= 0 || d->height_ <= 0 || d->width_ > kMaxMovieSide || d->height_ > kMaxMovieSide) {
    delete d;
    return nullptr;
  }
  if (withAudio) {
    // Passing the video stream makes ffmpeg prefer sound that belongs to the same program.
    int audioStream = av_find_best_stream(d->format_, AVMEDIA_TYPE_AUDIO, -1, videoStream, nullptr, 0);
    if (audioStream >= 0 && movie::OpenCodec(d->format_, audioStream, &d->audio_)) {
      AVCodecContext* a = d->audio_->context;
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      AVChannelLayout in{};
      // Without a known channel order the resampler gets the default layout for the channel count,
      // or stereo when the count is missing too.
      if (a->ch_layout.nb_channels > 0 && a->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&in, &a->ch_layout);
      else
        av_channel_layout_default(&in, a->ch_layout.nb_channels > 0 ? a->ch_layout.nb_channels : 2);
      if (a->sample_rate <= 0 || swr_alloc_set_opts2(&d->resampler_, &stereo, AV_SAMPLE_FMT_S16, kMovieAudioRate,
                                                     &in, a->sample_fmt, a->sample_rate, 0, nullptr) < 0 ||
          swr_init(d->resampler_) < 0) {
        // Sound that can't be resampled is dropped and the movie opens silent; audio_ becomes
        // null, so NextFrame skips those packets.
        swr_free(&d->resampler_);
        movie::FreeCodec(&d->audio_);
      }
      av_channel_layout_uninit(&in);
    }
  }
  d->picture_ = av_frame_alloc();
  d->packet_ = av_packet_alloc();
  if (!d->picture_ || !d->packet_) {
    delete d;
    return nullptr;
  }
  return d;
}

MovieDecoder::~MovieDecoder() {
  av_frame_free(&picture_);
  av_packet_free(&packet_);
  sws_freeContext(scaler_);
  swr_free(&resampler_);
  movie::FreeCodec(&video_);
  movie::FreeCodec(&audio_);
  // The demuxer reads through the I/O context, so it is closed before that context and the Io
  // behind it are freed.
  if (format_) avformat_close_input(&format_);
  if (io_) {
    if (io_->context) {
      av_freep(&io_->context->buffer);
      avio_context_free(&io_->context);
    }
    delete io_;
  }
}

bool MovieDecoder::Convert(uint8_t* frame) {
  AVFrame* p = picture_;
  // Checked for each picture, since the size can change in mid-stream and differ from the one Open
  // accepted.
  if (p->width <= 0 || p->height <= 0 || p->width > kMaxMovieSide || p->height > kMaxMovieSide) return false;
  // A picture of another size than the stream's is scaled to the stream's.
  scaler_ = sws_getCachedContext(scaler_, p->width, p->height, static_cast<AVPixelFormat>(p->format), width_,
                                 height_, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  const int pitch = Pitch();
  // Bottom-up: the picture's top row is the buffer's last.
  uint8_t* dst[4] = {frame + static_cast<size_t>(pitch) * (height_ - 1), nullptr, nullptr, nullptr};
  // A negative stride makes the scaler step upwards from the last row. With width 5 the pitch is
  // 16, so at height 3 writing starts at byte 32, then goes to 16 and 0.
  int dstStride[4] = {-pitch, 0, 0, 0};
  return sws_scale(scaler_, p->data, p->linesize, 0, p->height, dst, dstStride) == height_;
}

void MovieDecoder::SendAudio() {
  AVCodecContext* a = audio_->context;
  while (avcodec_receive_frame(a, picture_) == 0) {
    // An upper bound that includes samples the resampler still holds. It counts sample frames, so
    // the buffer needs two values for each.
    int room = swr_get_out_samples(resampler_, picture_->nb_samples);
    if (room > 0 && room < (1 << 22)) {
      audioOut_.resize(static_cast<size_t>(room) * 2);
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audioOut_.data())};
      int got = swr_convert(resampler_, out, room, const_cast<const uint8_t**>(picture_->extended_data),
                            picture_->nb_samples);
      if (got > 0 && audioSink_) audioSink_(audioContext_, audioOut_.data(), got);
    }
    av_frame_unref(picture_);
  }
}

// Asks the decoder for a picture first and reads a packet only when it wants more input. picture_
// also serves SendAudio, which is safe to share because audio is decoded only when no video
// picture is held.
int MovieDecoder::NextFrame(uint8_t* frame, double* seconds) {
  AVCodecContext* v = video_->context;
  for (;;) {
    int r = avcodec_receive_frame(v, picture_);
    if (r == 0) {
      int64_t pts = picture_->best_effort_timestamp;
      // A picture without a timestamp takes the previous one's, so it is due at once instead of at
      // a meaningless time.
      if (pts == AV_NOPTS_VALUE) pts = lastPts_;
      lastPts_ = pts;
      // With a time base of 1/90000, a timestamp of 45000 gives 0.5 seconds. Values outside 0 to
      // 1e7 are reported as 0.
      double t = pts * av_q2d(video_->timeBase);
      if (seconds) *seconds = t > 0 && t < 1e7 ? t : 0.0;
      bool ok = Convert(frame);
      av_frame_unref(picture_);
      if (ok) return 1;
      continue;  // a damaged picture is skipped
    }
    if (r == AVERROR_EOF) return 0;
    if (r != AVERROR(EAGAIN)) return -1;
    // After the flush there is no more input to give, so a decoder still asking for some means the
    // end; without this the loop would not stop.
    if (draining_) return 0;
    r = av_read_frame(format_, packet_);
    if (r < 0) {
      draining_ = true;
      // The null packet makes the decoder release pictures it held back for reordering. Any read
      // failure counts as the end of input.
      avcodec_send_packet(v, nullptr);
      continue;
    }
    if (packet_->stream_index == video_->stream) {
      avcodec_send_packet(v, packet_);  // a packet the decoder refuses is dropped
    } else if (audio_ && packet_->stream_index == audio_->stream) {
      if (avcodec_send_packet(audio_->context, packet_) == 0) SendAudio();
    }
    av_packet_unref(packet_);
  }
}

bool MovieDecoder::Rewind() {
  if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(format_, -1, INT64_MIN, 0, 0, 0) < 0)
    return false;
  // Flushing drops pictures from the old position and lets a drained decoder accept packets again.
  avcodec_flush_buffers(video_->context);
  if (audio_) avcodec_flush_buffers(audio_->context);
  draining_ = false;
  lastPts_ = 0;
  return true;
}

void SetMovieClock(double (*clock)()) { movie::g_clock = clock; }
void SetMoviePacing(bool on) { movie::g_pacing = on; }

MoviePlayer::MoviePlayer(MovieDecoder* decoder, MovieFrameSink frames, void* context)
    : decoder_(decoder), frames_(frames), context_(context) {
  // Sized before the thread starts, because NextFrame writes Pitch() x Height() bytes into it.
  frame_.assign(static_cast<size_t>(decoder_->Pitch()) * decoder_->Height(), 0);
  uint32_t id = 0;
  if (!SysStartThread(ThreadMain, this, &thread_, &id)) thread_ = nullptr;
}

MoviePlayer::~MoviePlayer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock so the loop can't miss it between testing its condition and going to
    // sleep.
    quit_ = true;
  }
  wake_.notify_all();
  // The loop uses the decoder without the lock, so the thread must have ended before the decoder
  // is deleted.
  if (thread_) SysJoinThread(thread_);
  delete decoder_;
}

double MoviePlayer::MediaTime() const { return running_ ? movie::Now() - base_ : pausedAt_; }

bool MoviePlayer::Run() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_) return false;
    if (!running_) {
      // Shifts the base so that media time resumes where it paused: paused at 2.5 and resumed at
      // clock 110, the base is 107.5.
      base_ = movie::Now() - pausedAt_;
      running_ = true;
    }
  }
  wake_.notify_all();
  return true;
}

bool MoviePlayer::Pause() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_) return false;
    if (running_) {
      pausedAt_ = movie::Now() - base_;
      running_ = false;
    }
  }
  wake_.notify_all();
  return true;
}

bool MoviePlayer::Stop() { return Pause(); }

bool MoviePlayer::Rewind() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_) return false;
    // Only leaves a request, since the decoder may be busy on the playback thread. Both clock
    // values are reset, so media time restarts at 0 whether running or paused.
    rewind_ = true;
    pausedAt_ = 0;
    base_ = movie::Now();
  }
  wake_.notify_all();
  return true;
}

bool MoviePlayer::TakeCompletion() {
  std::lock_guard<std::mutex> hold(lock_);
  bool c = completion_;
  completion_ = false;
  return c;
}

int MoviePlayer::DeliveredFrames() {
  std::lock_guard<std::mutex> hold(lock_);
  return delivered_;
}

uint32_t MoviePlayer::ThreadMain(void* self) {
  static_cast<MoviePlayer*>(self)->Loop();
  return 0;
}

void MoviePlayer::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  bool pending = false;  // frame_ holds a decoded picture not yet delivered
  double pendingTime = 0;
  for (;;) {
    // At the end of the movie the loop sleeps until a rewind or quit, even while running_ stays
    // true.
    wake_.wait(hold, [this] { return quit_ || rewind_ || (running_ && !finished_); });
    if (quit_) return;
    if (rewind_) {
      // Cleared before the lock is released, so a rewind requested during this one is still
      // carried out.
      rewind_ = false;
      hold.unlock();
      bool ok = decoder_->Rewind();
      hold.lock();
      pending = false;
      // A failed rewind leaves the player finished, without reporting a completion.
      finished_ = !ok;
      delivered_ = 0;
      continue;
    }
    if (!pending) {
      hold.unlock();
      int r = decoder_->NextFrame(frame_.data(), &pendingTime);
      hold.lock();
      // A decoding failure ends the movie just as its normal end does, and both set the
      // completion.
      if (r <= 0) {
        finished_ = true;
        completion_ = true;
        continue;
      }
      pending = true;
    }
    // Wait for the picture's time; a pause, rewind or quit interrupts.
    while (!quit_ && !rewind_ && running_ && movie::g_pacing && MediaTime() < pendingTime) {
      double left = pendingTime - MediaTime();
      // Sleeps at most about 5 ms at a time, so a replaced clock or a pacing change is noticed
      // without a wake-up. The extra microsecond keeps the wait from being zero.
      wake_.wait_for(hold, std::chrono::microseconds(static_cast<int64_t>(std::min(left, 0.005) * 1e6) + 1));
    }
    if (quit_) return;
    // On a pause, pending stays set and the same picture is delivered after resuming, not decoded
    // again.
    if (rewind_ || !running_) continue;
    pending = false;
    // Released so that the sink may itself call Pause, Rewind or the other locking methods without
    // deadlock.
    hold.unlock();
    frames_(context_, frame_.data());
    hold.lock();
    ++delivered_;
  }
}

}  // namespace video
