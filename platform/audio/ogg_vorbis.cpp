// Ogg Vorbis through libvorbisfile over an in-memory source.
#include "platform/audio/ogg_vorbis.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace audio {

namespace {

// Where the decoder reads: a whole file in memory.
struct MemorySource {
  int64_t position;
  int64_t size;
  const uint8_t* data;
};

// Copies whole items only and returns how many. With size 4, count 5 and 10 bytes left, want drops
// from 20 to 8 and the result is 2. A product that overflows size_t gives 0.
size_t MemoryRead(void* buffer, size_t size, size_t count, void* user) {
  MemorySource* src = static_cast<MemorySource*>(user);
  if (!src || size == 0 || src->position < 0 || src->position >= src->size) return 0;
  size_t want = size * count;
  if (count != 0 && want / count != size) return 0;
  size_t left = static_cast<size_t>(src->size - src->position);
  if (want > left) want = left - left % size;
  std::memcpy(buffer, src->data + src->position, want);
  src->position += static_cast<int64_t>(want);
  return want / size;
}

// A target past the end is accepted, and MemoryRead then returns 0 there. A refused seek leaves
// position unchanged.
int MemorySeek(void* user, ogg_int64_t offset, int whence) {
  MemorySource* src = static_cast<MemorySource*>(user);
  if (!src) return -1;
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = src->position; break;
    case SEEK_END: base = src->size; break;
    default: return -1;
  }
  // A position before the data would make the next read start outside it.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
  src->position = base + offset;
  return 0;
}

// Frees the source that Open allocated; the bytes it points to belong to the caller and stay.
int MemoryClose(void* user) {
  delete static_cast<MemorySource*>(user);
  return 0;
}

long MemoryTell(void* user) {
  MemorySource* src = static_cast<MemorySource*>(user);
  return src ? static_cast<long>(src->position) : -1;
}

}  // namespace

OggDecoder::OggDecoder() : file_(new OggVorbis_File()) {}

OggDecoder::~OggDecoder() {
  Close();
  delete static_cast<OggVorbis_File*>(file_);
}

bool OggDecoder::Open(const uint8_t* data, size_t size) {
  Close();
  if (!data || size == 0) return false;
  // Once the open succeeds the library holds src, and ov_clear releases it through MemoryClose.
  MemorySource* src = new MemorySource{0, static_cast<int64_t>(size), data};
  ov_callbacks callbacks{MemoryRead, MemorySeek, MemoryClose, MemoryTell};
  OggVorbis_File* vf = static_cast<OggVorbis_File*>(file_);
  std::memset(vf, 0, sizeof(*vf));
  if (ov_open_callbacks(src, vf, nullptr, 0, callbacks) != 0) {
    // On failure the library does not close the source.
    delete src;
    std::memset(vf, 0, sizeof(*vf));
    return false;
  }
  open_ = true;
  return true;
}

void OggDecoder::Close() {
  if (!open_) return;
  ov_clear(static_cast<OggVorbis_File*>(file_));  // closes the source through MemoryClose
  open_ = false;
}

bool OggDecoder::Seekable() { return open_ && ov_seekable(static_cast<OggVorbis_File*>(file_)) != 0; }

int OggDecoder::Channels() {
  if (!open_) return 0;
  // Link -1 means the logical stream being decoded, so in a chained file the answer can change
  // between reads, while PcmTotal stays with the first stream.
  vorbis_info* info = ov_info(static_cast<OggVorbis_File*>(file_), -1);
  return info ? info->channels : 0;
}

int OggDecoder::Rate() {
  if (!open_) return 0;
  vorbis_info* info = ov_info(static_cast<OggVorbis_File*>(file_), -1);
  return info ? static_cast<int>(info->rate) : 0;
}

int64_t OggDecoder::PcmTotal() {
  if (!open_) return -1;
  return ov_pcm_total(static_cast<OggVorbis_File*>(file_), 0);
}

long OggDecoder::Read(void* out, int bytes) {
  if (!open_ || bytes <= 0) return 0;
  int section = 0;
  // A call can return fewer bytes than asked for well before the end, so callers loop until 0. The
  // section number is dropped, so a change of logical stream is not reported.
  return ov_read(static_cast<OggVorbis_File*>(file_), static_cast<char*>(out), bytes, 0, 2, 1, &section);
}

std::vector<uint8_t> EncodeOggVorbis(const int16_t* pcm, size_t frames, int channels, int rate, float quality) {
  std::vector<uint8_t> out;
  if (channels < 1 || channels > 2 || rate <= 0) return out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 4410);
  // Copies at once, because the page points into memory of os that later calls on os reuse.
  auto appendPage = [&out](const ogg_page& og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  ogg_packet header, comment, code;
  // A Vorbis stream must begin with these three packets in this order. The flush below ends their
  // last page early, so that audio starts on a fresh one.
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  ogg_page og;
  while (ogg_stream_flush(&os, &og) != 0) appendPage(og);

  const size_t chunk = 1024;
  size_t done = 0;
  bool eos = false;
  while (!eos) {
    // done never passes frames, so the unsigned subtraction cannot wrap. 2500 frames give chunks
    // of 1024, 1024 and 452; then n is 0, and the zero-length write tells the library that the
    // input has ended.
    size_t n = frames - done < chunk ? frames - done : chunk;
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      // Splits the interleaved samples into one float array per channel, scaled so that -32768
      // becomes -1.0 and 16384 becomes 0.5.
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    }
    // A chunk may complete no block or several, hence the loop. vorbis_analysis gets no packet to
    // fill because the bitrate calls deliver the packets.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) {
          appendPage(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    if (n == 0) {
      while (ogg_stream_flush(&os, &og) != 0) appendPage(og);
      eos = true;
    }
  }
  // vb refers to vd and vd to vi, so the dependent structures are cleared first and vi last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace audio
