#include "platform/video/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <csetjmp>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>  // after <cstdio> and <cstddef>: it uses FILE and size_t

namespace video {

struct MovieWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* sound = nullptr;
  int width = 0, height = 0, fps = 0;
  // Each picture is one baseline JPEG, compressed a band of rows at a time
  // straight from the caller's pixels (no converted frame and no encoder
  // picture pool); the compressed bytes are reused from picture to picture.
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr jpegErrors{};
  std::jmp_buf jpegFailed;
  bool jpegMade = false;
  jpeg_destination_mgr jpegOut{};
  std::vector<uint8_t> compressed;  // grows to the largest picture
  size_t compressedSize = 0;
  std::vector<JSAMPROW> rows;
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

[[noreturn]] void JpegFailed(j_common_ptr c) {
  auto* s = static_cast<MovieWriter::State*>(c->client_data);
  std::longjmp(s->jpegFailed, 1);
}

MovieWriter::State* Owner(j_compress_ptr c) { return static_cast<MovieWriter::State*>(c->client_data); }

void StartOutput(j_compress_ptr c) {
  MovieWriter::State* s = Owner(c);
  if (s->compressed.empty()) s->compressed.resize(64 << 10);
  c->dest->next_output_byte = s->compressed.data();
  c->dest->free_in_buffer = s->compressed.size();
}

boolean GrowOutput(j_compress_ptr c) {
  MovieWriter::State* s = Owner(c);
  const size_t used = s->compressed.size();
  s->compressed.resize(used * 2);
  c->dest->next_output_byte = s->compressed.data() + used;
  c->dest->free_in_buffer = s->compressed.size() - used;
  return TRUE;
}

void EndOutput(j_compress_ptr c) {
  MovieWriter::State* s = Owner(c);
  s->compressedSize = s->compressed.size() - c->dest->free_in_buffer;
}

// Pictures at this quality decode within a few levels of their colours.
constexpr int kJpegQuality = 92;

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
  s->videoStream = avformat_new_stream(s->format, nullptr);
  if (!s->videoStream) {
    delete w;
    return nullptr;
  }
  s->width = width;
  s->height = height;
  s->fps = fps;
  AVCodecParameters* par = s->videoStream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_MJPEG;
  par->width = width;
  par->height = height;
  par->format = AV_PIX_FMT_YUVJ420P;
  par->color_range = AVCOL_RANGE_JPEG;
  s->videoStream->time_base = AVRational{1, fps};
  s->videoStream->avg_frame_rate = AVRational{fps, 1};
  s->jpeg.err = jpeg_std_error(&s->jpegErrors);
  s->jpegErrors.error_exit = movie_writer::JpegFailed;
  s->jpeg.client_data = s;
  jpeg_create_compress(&s->jpeg);
  s->jpegMade = true;
  s->jpegOut.init_destination = movie_writer::StartOutput;
  s->jpegOut.empty_output_buffer = movie_writer::GrowOutput;
  s->jpegOut.term_destination = movie_writer::EndOutput;
  s->jpeg.dest = &s->jpegOut;
  s->rows.resize(static_cast<size_t>(height));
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
  s->sound = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (!s->sound || !s->packet) {
    delete w;
    return nullptr;
  }
  if (avio_open(&s->format->pb, path, AVIO_FLAG_WRITE) < 0) {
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
  avcodec_free_context(&s->audio);
  av_frame_free(&s->sound);
  av_packet_free(&s->packet);
  if (s->jpegMade) jpeg_destroy_compress(&s->jpeg);
  if (s->format) {
    if (s->format->pb) avio_closep(&s->format->pb);
    avformat_free_context(s->format);
  }
  delete s;
}

int MovieWriter::Width() const { return state_->width; }
int MovieWriter::Height() const { return state_->height; }

bool MovieWriter::AddFrame(const uint8_t* rgb, int rowBytes) { return AddPicture(rgb, rowBytes, JCS_RGB); }

bool MovieWriter::AddFrameXrgb(const uint32_t* xrgb, int rowPixels) {
  // 0x00RRGGBB words: blue, green, red, unused bytes on a little-endian machine.
  return AddPicture(reinterpret_cast<const uint8_t*>(xrgb), rowPixels * 4, JCS_EXT_BGRX);
}

bool MovieWriter::AddPicture(const uint8_t* pixels, int rowBytes, int layout) {
  State* s = state_;
  if (s->finished || !pixels) return false;
  for (size_t y = 0; y < s->rows.size(); ++y)
    s->rows[y] = const_cast<JSAMPROW>(pixels + static_cast<ptrdiff_t>(y) * rowBytes);
  if (!CompressPicture(layout)) return false;
  // The packet refers to the compressed bytes, which the next picture reuses.
  av_packet_unref(s->packet);
  s->packet->data = s->compressed.data();
  s->packet->size = static_cast<int>(s->compressedSize);
  s->packet->flags |= AV_PKT_FLAG_KEY;
  s->packet->stream_index = s->videoStream->index;
  s->packet->pts = s->packet->dts =
      av_rescale_q(s->nextPicture, AVRational{1, s->fps}, s->videoStream->time_base);
  s->packet->duration = static_cast<int64_t>(av_rescale_q(1, AVRational{1, s->fps}, s->videoStream->time_base));
  ++s->nextPicture;
  // Interleaved with the sound; the muxer copies what it keeps queued.
  const bool ok = av_interleaved_write_frame(s->format, s->packet) == 0;
  av_packet_unref(s->packet);
  return ok;
}

bool MovieWriter::CompressPicture(int layout) {
  State* s = state_;
  jpeg_compress_struct& c = s->jpeg;
  if (setjmp(s->jpegFailed)) {
    jpeg_abort_compress(&c);
    return false;
  }
  c.image_width = static_cast<JDIMENSION>(s->width);
  c.image_height = static_cast<JDIMENSION>(s->height);
  c.input_components = layout == JCS_RGB ? 3 : 4;
  c.in_color_space = static_cast<J_COLOR_SPACE>(layout);
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, movie_writer::kJpegQuality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height)
    jpeg_write_scanlines(&c, &s->rows[c.next_scanline], c.image_height - c.next_scanline);
  jpeg_finish_compress(&c);
  return true;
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
  bool ok = true;
  if (s->audio) ok = avcodec_send_frame(s->audio, nullptr) == 0 && movie_writer::Drain(s, s->audio, s->audioStream);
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
