// Videos the program wrote, read back through the FFmpeg libraries: the
// stream's codec, size and frame rate, and every frame averaged down.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace video_probe {

// The first video stream: codec, size, frame rate, and every frame as
// kSmallW x kSmallH averaged BGRA words (codec none when unreadable).
struct Probed {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVRational rate{0, 1};
  std::vector<std::vector<uint32_t>> frames;
};

constexpr int kSmallW = 32, kSmallH = 24;

// Codec, size and rate are filled only once the decoder is open, so a codec other than none can
// still come with no frames.
inline Probed Probe(const std::string& path) {
  Probed p;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return p;
  // An index below 0 leaves codec and context null, so a failure from here on skips the decoding
  // but still reaches the two cleanup calls at the end.
  const int index = avformat_find_stream_info(format, nullptr) < 0
                        ? -1
                        : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = index < 0 ? nullptr : avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (context && avcodec_parameters_to_context(context, format->streams[index]->codecpar) >= 0 &&
      avcodec_open2(context, codec, nullptr) == 0) {
    const AVStream* stream = format->streams[index];
    p.codec = stream->codecpar->codec_id;
    p.width = stream->codecpar->width;
    p.height = stream->codecpar->height;
    p.rate = stream->r_frame_rate;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    std::vector<uint8_t> bgra(size_t(p.width) * size_t(p.height) * 4);
    // One packet may yield no frame or several, so this takes frames until the decoder has none
    // ready.
    auto take = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        // The scaler is rebuilt only when a frame's size or format changes; its output keeps the
        // stream's size, which bgra was sized for.
        scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format), p.width,
                                     p.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* planes[1] = {bgra.data()};
        const int strides[1] = {p.width * 4};
        sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
        p.frames.push_back(program_run::BoxDownscale(bgra, uint32_t(p.width), uint32_t(p.height), kSmallW, kSmallH));
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0) take();
      av_packet_unref(packet);
    }
    // A null packet marks the end of the input, so the last take() gets the frames the decoder
    // still held back; without it the video's end could be missing.
    avcodec_send_packet(context, nullptr);
    take();
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return p;
}

// Mean difference of the colour channels of two small pictures.
inline double Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // The top byte is left out; b needs at least as many words as a, which must not be empty. One
  // word 0x00000A14 against 0 differs by 20, 10 and 0, giving 30 / 3 = 10.
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k) sum += std::abs(int((a[i] >> (8 * k)) & 255) - int((b[i] >> (8 * k)) & 255));
  return sum / double(a.size() * 3);
}

}  // namespace video_probe
