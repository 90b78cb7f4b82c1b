#include "platform/video/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <vector>

namespace video {

struct MovieWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  int64_t nextPicture = 0;
  int64_t nextSample = 0;
  bool headerWritten = false;
  bool finished = false;
};

namespace movie_writer {

bool Drain(MovieWriter::State* s, AVCodecContext* codec, AVStream* stream) {
  for (;;) {
    int r = avcodec_receive_packet(codec, s->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    av_packet_rescale_ts(s->packet, codec->time_base, stream->time_base);
    s->packet->stream_index = stream->index;
    if (av_interleaved_write_frame(s->format, s->packet) < 0) return false;
  }
}

}  // namespace movie_writer

MovieWriter* MovieWriter::Create(const char* path, int width, int height, int fps, int audioRate) {
  if (!path || width < 16 || height < 16 || width > 4096 || height > 4096 || (width | height) & 1 || fps < 1 ||
      fps > 120 || audioRate < 0 || audioRate > 192000)
    return nullptr;
  av_log_set_level(AV_LOG_QUIET);
  auto* w = new MovieWriter();
  State* s = w->state_ = new State();
  if (avformat_alloc_output_context2(&s->format, nullptr, "avi", path) < 0 || !s->format) {
    delete w;
    return nullptr;
  }
  const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  s->videoStream = mjpeg ? avformat_new_stream(s->format, nullptr) : nullptr;
  s->video = mjpeg ? avcodec_alloc_context3(mjpeg) : nullptr;
  if (!s->videoStream || !s->video) {
    delete w;
    return nullptr;
  }
  s->video->width = width;
  s->video->height = height;
  s->video->time_base = AVRational{1, fps};
  s->video->framerate = AVRational{fps, 1};
  s->video->pix_fmt = AV_PIX_FMT_YUVJ420P;
  s->video->flags |= AV_CODEC_FLAG_QSCALE;
  s->video->global_quality = FF_QP2LAMBDA * 2;
  s->video->thread_count = 1;
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The standard Huffman tables: the same pictures, without the per-picture
  // symbol store (64 codes per block of the frame, 4.7 MB at 1024 x 768) that
  // optimal tables are built from.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "huffman", "default", 0);
  const int opened = avcodec_open2(s->video, mjpeg, &options);
  av_dict_free(&options);
  if (opened < 0 || avcodec_parameters_from_context(s->videoStream->codecpar, s->video) < 0) {
    delete w;
    return nullptr;
  }
  s->videoStream->time_base = s->video->time_base;
  if (audioRate > 0) {
    const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    s->audioStream = pcm ? avformat_new_stream(s->format, nullptr) : nullptr;
    s->audio = pcm ? avcodec_alloc_context3(pcm) : nullptr;
    if (!s->audioStream || !s->audio) {
      delete w;
      return nullptr;
    }
    s->audio->sample_fmt = AV_SAMPLE_FMT_S16;
    s->audio->sample_rate = audioRate;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&s->audio->ch_layout, &stereo);
    s->audio->time_base = AVRational{1, audioRate};
    if (avcodec_open2(s->audio, pcm, nullptr) < 0 ||
        avcodec_parameters_from_context(s->audioStream->codecpar, s->audio) < 0) {
      delete w;
      return nullptr;
    }
    s->audioStream->time_base = s->audio->time_base;
  }
  s->picture = av_frame_alloc();
  s->sound = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->picture || !s->sound || !s->packet) {
    delete w;
    return nullptr;
  }
  s->picture->format = AV_PIX_FMT_YUVJ420P;
  s->picture->width = width;
  s->picture->height = height;
  if (av_frame_get_buffer(s->picture, 0) < 0 || avio_open(&s->format->pb, path, AVIO_FLAG_WRITE) < 0) {
    delete w;
    return nullptr;
  }
  if (avformat_write_header(s->format, nullptr) < 0) {
    delete w;
    return nullptr;
  }
  s->headerWritten = true;
  return w;
}

MovieWriter::~MovieWriter() {
  State* s = state_;
  if (!s) return;
  if (s->headerWritten && !s->finished) av_write_trailer(s->format);
  avcodec_free_context(&s->video);
  avcodec_free_context(&s->audio);
  av_frame_free(&s->picture);
  av_frame_free(&s->sound);
  av_packet_free(&s->packet);
  sws_freeContext(s->scaler);
  if (s->format) {
    if (s->format->pb) avio_closep(&s->format->pb);
    avformat_free_context(s->format);
  }
  delete s;
}

int MovieWriter::Width() const { return state_->video->width; }
int MovieWriter::Height() const { return state_->video->height; }

bool MovieWriter::AddFrame(const uint8_t* rgb, int rowBytes) { return AddPicture(rgb, rowBytes, AV_PIX_FMT_RGB24); }

bool MovieWriter::AddFrameXrgb(const uint32_t* xrgb, int rowPixels) {
  // 0x00RRGGBB words: B, G, R, X bytes on a little-endian machine.
  return AddPicture(reinterpret_cast<const uint8_t*>(xrgb), rowPixels * 4, AV_PIX_FMT_0RGB32);
}

bool MovieWriter::AddPicture(const uint8_t* pixels, int rowBytes, int layout) {
  State* s = state_;
  if (s->finished || !pixels || av_frame_make_writable(s->picture) < 0) return false;
  const int w = s->video->width, h = s->video->height;
  // One converter, remade only when the layout given changes.
  s->scaler = sws_getCachedContext(s->scaler, w, h, static_cast<AVPixelFormat>(layout), w, h, AV_PIX_FMT_YUVJ420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s->scaler) return false;
  const uint8_t* src[4] = {pixels, nullptr, nullptr, nullptr};
  int srcStride[4] = {rowBytes, 0, 0, 0};
  sws_scale(s->scaler, src, srcStride, 0, h, s->picture->data, s->picture->linesize);
  s->picture->pts = s->nextPicture++;
  return avcodec_send_frame(s->video, s->picture) == 0 && movie_writer::Drain(s, s->video, s->videoStream);
}

bool MovieWriter::AddAudio(const int16_t* stereo, int frames) {
  State* s = state_;
  if (s->finished || !s->audio || !stereo || frames <= 0) return false;
  av_frame_unref(s->sound);
  s->sound->format = AV_SAMPLE_FMT_S16;
  s->sound->sample_rate = s->audio->sample_rate;
  s->sound->nb_samples = frames;
  av_channel_layout_copy(&s->sound->ch_layout, &s->audio->ch_layout);
  if (av_frame_get_buffer(s->sound, 0) < 0) return false;
  memcpy(s->sound->data[0], stereo, static_cast<size_t>(frames) * 4);
  s->sound->pts = s->nextSample;
  s->nextSample += frames;
  return avcodec_send_frame(s->audio, s->sound) == 0 && movie_writer::Drain(s, s->audio, s->audioStream);
}

bool MovieWriter::Finish() {
  State* s = state_;
  if (s->finished) return false;
  bool ok = avcodec_send_frame(s->video, nullptr) == 0 && movie_writer::Drain(s, s->video, s->videoStream);
  if (s->audio) ok = avcodec_send_frame(s->audio, nullptr) == 0 && movie_writer::Drain(s, s->audio, s->audioStream) && ok;
  ok = av_write_trailer(s->format) == 0 && ok;
  s->finished = true;
  return ok;
}

int TestPatternGrey(int index) { return 24 + (index * 16) % 208; }

void DrawTestPattern(uint8_t* rgb, int width, int height, int index) {
  const int grey = TestPatternGrey(index);
  for (int y = 0; y < height; ++y) {
    int band = y * 4 / height;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
      uint8_t r = 0, g = 0, b = 0;
      switch (band) {
        case 0:
          r = 220;
          g = x < width / 2 ? 30 : 220;
          b = 30;
          break;
        case 1: r = 30, g = 200, b = 40; break;
        case 2: r = 30, g = 40, b = 210; break;
        default: r = g = b = static_cast<uint8_t>(grey); break;
      }
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
}

bool WriteTestPatternMovie(const char* path, int width, int height, int fps, int frames, int audioRate) {
  MovieWriter* w = MovieWriter::Create(path, width, height, fps, audioRate);
  if (!w) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  std::vector<int16_t> tone;
  bool ok = true;
  int64_t sample = 0;
  for (int i = 0; i < frames && ok; ++i) {
    DrawTestPattern(rgb.data(), width, height, i);
    ok = w->AddFrame(rgb.data(), width * 3);
    if (audioRate > 0 && ok) {
      int64_t end = static_cast<int64_t>(i + 1) * audioRate / fps;
      int n = static_cast<int>(end - sample);
      tone.resize(static_cast<size_t>(n) * 2);
      for (int k = 0; k < n; ++k) {
        double t = static_cast<double>(sample + k) / audioRate;
        tone[2 * k] = tone[2 * k + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 441.0 * t));
      }
      sample = end;
      if (n > 0) ok = w->AddAudio(tone.data(), n);
    }
  }
  ok = w->Finish() && ok;
  delete w;
  return ok;
}

}  // namespace video
