// The FFmpeg libraries are loaded when a movie is first opened for playing,
// not at program start: with their codecs they are over eighty shared
// libraries, and loading them cost the start a quarter of a second of
// processor time. Every FFmpeg function this folder calls is defined here
// under its own name and forwards to the library's, found by dlsym; the
// libraries are opened by their fixed names (the major versions built
// against). When they cannot be loaded, the calls fail as FFmpeg's own do
// (null, a negative error code, nothing done).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <type_traits>

namespace av_loader_cpp {

// Joins string literals at compile time: for a major version N, avcodec becomes libavcodec.so.N.
// AV_STRINGIFY expands its argument before making text of it, so the number goes in and not the
// macro's name. Taking the number from the headers keeps the structure layouts compiled in here in
// step with the library that is opened.
#define AV_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)
// Dependencies first: each later library finds its own already loaded.
constexpr const char* kLibraries[] = {
    AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),         AV_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),       AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};
#undef AV_SONAME
constexpr int kCount = sizeof(kLibraries) / sizeof(kLibraries[0]);

// Each slot belongs to the name at the same index in kLibraries, and null marks a library that did
// not load. The slots are written only during the LoadLibraries run and there is no dlclose, so
// function pointers found through them stay valid while the process runs.
void* g_handles[kCount] = {};

// A failed library does not stop the loop: the rest are still tried, and the functions that can be
// found stay usable.
void LoadLibraries() {
  for (int i = 0; i < kCount; ++i) {
    // RTLD_NOW resolves the library's function references here, so an incomplete library fails now
    // and not in the middle of a movie. RTLD_LOCAL keeps its symbols out of the global scope,
    // which is why Find has to go through the handles.
    g_handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (!g_handles[i]) std::fprintf(stderr, "movies: cannot load %s: %s\n", kLibraries[i], dlerror());
  }
}

void* Find(const char* name) {
  static std::once_flag once;
  // Threads arriving during the first load wait here until it is done, so no lookup sees a
  // half-filled table. The load is not repeated, so a library that failed stays absent for the
  // whole run.
  std::call_once(once, LoadLibraries);
  // The first match in list order wins. Null handles must be skipped: with glibc a null handle is
  // RTLD_DEFAULT, so dlsym would search the global scope, where it could find the forwarder of the
  // same name and make it call itself without end.
  for (void* h : g_handles)
    if (h)
      if (void* f = dlsym(h, name)) return f;
  return nullptr;
}

// What a call returns when its library is missing.
template <typename R>
R Missing() {
  // AVERROR turns ENOSYS into a negative number, which callers already treat as a failed call.
  // Other results become an empty value, null for pointers, and void returns nothing. The choice
  // needs if constexpr, since returning an error number would not compile for a pointer type.
  if constexpr (std::is_same_v<R, int>) return AVERROR(ENOSYS);
  else if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace av_loader_cpp

// Each definition repeats the header's declaration: a signature that no
// longer matches fails to compile here.
#define Z_AV(R, name, params, args)                                    \
  R name params {                                                      \
    using F = R(*) params;                                             \
    static const F f = reinterpret_cast<F>(av_loader_cpp::Find(#name)); \
    if (!f) return av_loader_cpp::Missing<R>();                        \
    return f args;                                                     \
  }

extern "C" {
// Each entry gives the result type, name, parameters and arguments of one forwarder. The arguments
// must repeat the parameter names in order: the compiler notices a swap only when the types do not
// convert, so srcW and srcH exchanged would pass unseen. The function pointer is a local static,
// looked up on the first call and then reused, and a null from a failed lookup is kept as well.
// The extern "C" block gives the definitions the unmangled names that callers link to.
Z_AV(void*, av_malloc, (size_t size), (size))
Z_AV(void, av_free, (void* ptr), (ptr))
Z_AV(void, av_freep, (void* ptr), (ptr))
Z_AV(char*, av_strdup, (const char* s), (s))
Z_AV(int, av_match_list, (const char* name, const char* list, char separator), (name, list, separator))
Z_AV(void, av_log_set_level, (int level), (level))
Z_AV(void, av_channel_layout_default, (AVChannelLayout* ch_layout, int nb_channels), (ch_layout, nb_channels))
Z_AV(void, av_channel_layout_uninit, (AVChannelLayout* channel_layout), (channel_layout))
Z_AV(int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src))
Z_AV(AVFrame*, av_frame_alloc, (void), ())
Z_AV(void, av_frame_free, (AVFrame** frame), (frame))
Z_AV(void, av_frame_unref, (AVFrame* frame), (frame))
Z_AV(const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
Z_AV(AVPacket*, av_packet_alloc, (void), ())
Z_AV(void, av_packet_free, (AVPacket** pkt), (pkt))
Z_AV(void, av_packet_unref, (AVPacket* pkt), (pkt))
Z_AV(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
Z_AV(void, avcodec_free_context, (AVCodecContext** avctx), (avctx))
Z_AV(int, avcodec_parameters_to_context, (AVCodecContext* codec, const AVCodecParameters* par), (codec, par))
Z_AV(int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options), (avctx, codec, options))
Z_AV(int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt))
Z_AV(int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame))
Z_AV(void, avcodec_flush_buffers, (AVCodecContext* avctx), (avctx))
Z_AV(AVIOContext*, avio_alloc_context, (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
     int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
     int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
     int64_t (*seek)(void* opaque, int64_t offset, int whence)),
     (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
Z_AV(void, avio_context_free, (AVIOContext** s), (s))
Z_AV(AVFormatContext*, avformat_alloc_context, (void), ())
Z_AV(void, avformat_free_context, (AVFormatContext* s), (s))
Z_AV(const AVInputFormat*, av_find_input_format, (const char* short_name), (short_name))
Z_AV(int, avformat_open_input, (AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
     AVDictionary** options), (ps, url, fmt, options))
Z_AV(int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options), (ic, options))
Z_AV(int, av_find_best_stream, (AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb,
     int related_stream, const AVCodec** decoder_ret, int flags),
     (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
Z_AV(int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt))
Z_AV(int, av_seek_frame, (AVFormatContext* s, int stream_index, int64_t timestamp, int flags),
     (s, stream_index, timestamp, flags))
Z_AV(int, avformat_seek_file, (AVFormatContext* s, int stream_index, int64_t min_ts, int64_t ts, int64_t max_ts,
     int flags), (s, stream_index, min_ts, ts, max_ts, flags))
Z_AV(void, avformat_close_input, (AVFormatContext** s), (s))
Z_AV(int, swr_init, (struct SwrContext* s), (s))
Z_AV(int, swr_alloc_set_opts2, (struct SwrContext** ps, AVChannelLayout* out_ch_layout,
     enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout* in_ch_layout,
     enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void* log_ctx),
     (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx))
Z_AV(void, swr_free, (struct SwrContext** s), (s))
Z_AV(int, swr_convert, (struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
     (s, out, out_count, in, in_count))
Z_AV(int, swr_get_out_samples, (struct SwrContext* s, int in_samples), (s, in_samples))
Z_AV(void, sws_freeContext, (struct SwsContext* swsContext), (swsContext))
Z_AV(struct SwsContext*, sws_getContext, (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
     enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
     (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
Z_AV(int, sws_scale, (struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
     int srcSliceH, uint8_t* const dst[], const int dstStride[]),
     (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
Z_AV(struct SwsContext*, sws_getCachedContext, (struct SwsContext* context, int srcW, int srcH,
     enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags,
     SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
     (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
}
