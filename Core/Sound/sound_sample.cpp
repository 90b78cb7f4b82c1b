// Sound samples: WAVE and Ogg Vorbis reading, the sample cache, its
// housekeeping and the loop-point table.
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/sound_settings.h"
#include "engine/Misc/containers.h"
#include "platform/audio/ogg_vorbis.h"

namespace {

// Name -> sample, without a reference: a sample leaves at its last release.
CStringMapT<CSoundSample*> g_sampleCache;
// Byte positions for data at 22050 samples per second; GetSoundSample scales them to the mixing
// rate.
struct LoopPoints {
  int32_t start, end;
};
CStringMapT<LoopPoints> g_loopTable;

// The walk holds a map position across calls, so f may change samples but must not add or remove
// cache entries.
template <class F>
void ForEachCachedSample(F f) {
  MAP_POSITION pos = g_sampleCache.GetStartPosition();
  CString key;
  CSoundSample* sample = nullptr;
  while (pos && g_sampleCache.GetNextAssoc(pos, key, sample)) f(sample);
}
int g_sampleTrimCountdown = 0;

// Decoded images larger than this are refused (a damaged length field).
constexpr int64_t kMaxDecodedBytes = 256ll << 20;

// The top byte is made unsigned before shifting, since a value of 128 or more would run into the
// sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The tail is cut to exactly the suffix length, so a starts-with test amounts to full equality
  // here.
  return text.size() >= n && SoundStartsWithNoCase(text.substr(text.size() - n), suffix);
}

// Position of the extension's '.', or npos when the last path part has none.
size_t ExtensionDot(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return dot;
  size_t sep = path.find_last_of("\\/");
  if (sep != std::string::npos && sep > dot) return std::string::npos;
  return dot;
}

int ReadWaveFile(CSoundSample* sample, const std::string& path, int onDemand) {
  std::vector<uint8_t> bytes;
  if (!SoundReadFile(path, &bytes)) return 0;
  return ReadWaveImage(sample, bytes.data(), bytes.size(), onDemand);
}

int ReadOggFile(CSoundSample* sample, const std::string& path, int onDemand) {
  std::vector<uint8_t> image;
  // The fixed offsets below hold because DecodeOggToWave writes the header itself: channels at 22,
  // rate at 24, bits at 34, data size at 40, data from 44.
  if (!DecodeOggToWave(path.c_str(), &image, onDemand) || image.size() < 44) return 0;
  uint16_t channels = Le16(&image[22]);
  // Stored as channels minus one; GetLengthSeconds adds the one back.
  sample->stereo = static_cast<uint16_t>(channels - 1);
  sample->samplesPerSec = static_cast<int32_t>(Le32(&image[24]));
  sample->bitsPerSample = Le16(&image[34]);
  sample->size = Le32(&image[40]);
  sample->length = static_cast<int32_t>(sample->size / 2);
  // On demand, only the format and sizes are filled in. The data comes later, when a play call or
  // GetData finds the sample not loaded.
  if (onDemand) {
    sample->onDemand = 1;
    return 1;
  }
  if (image.size() < 44 + static_cast<size_t>(sample->size)) return 0;
  sample->data.assign(image.begin() + 44, image.begin() + 44 + sample->size);
  sample->loaded = 1;
  sample->keepAlive = 60;
  return 1;
}

}  // namespace

CSoundSample::CSoundSample() = default;

CSoundSample::~CSoundSample() = default;

void CSoundSample::SetName(const char* n) {
  // Data held under the former name no longer counts, so the next use loads the new file.
  name = n;
  loaded = 0;
}

int CSoundSample::Load(int fallbackAllowed, int onDemandWanted) {
  if (LoadSampleFile(this, name.c_str(), onDemandWanted)) return 1;
  if (!fallbackAllowed) return 0;
  // The default sound counts as success, and fallbackUsed is what tells it apart. It is read in
  // full even if the caller wanted it on demand.
  fallbackUsed = 1;
  return LoadSampleFile(this, "Default\\Default.wav", 0);
}

int CSoundSample::GetLoopStart(uint32_t* out) {
  if (out) *out = static_cast<uint32_t>(loopStart);
  return 1;
}

// The index counts 16-bit values, so index 3 is byte 6. The call may load the sample, and the
// pointer is good only until the data is unloaded or loaded again.
const uint8_t* CSoundSample::GetData(int index) {
  if (!loaded) Load(1, 0);
  if (!loaded || index < 0 || static_cast<size_t>(index) * 2 >= data.size()) return nullptr;
  return data.data() + static_cast<size_t>(index) * 2;
}

int CSoundSample::Release() {
  int left = --refCount;
  if (left == 0) {
    CSoundSample* cached = nullptr;
    // The entry is removed only if it is this very object, since a sample that was never cached
    // may share its name with one that is. This must come before the delete, which destroys the
    // name.
    if (g_sampleCache.Find(name.c_str(), cached) && cached == this) g_sampleCache.RemoveKey(name.c_str());
    delete this;
  }
  return left;
}

int CSoundSample::GetValue(int index, int* out) {
  const uint8_t* p = (index >= 0 && index < length) ? GetData(index) : nullptr;
  // Both bytes of the value must lie inside the data. They are read as signed, so 0xFFFE gives -2.
  if (!p || static_cast<size_t>(index) * 2 + 2 > data.size()) {
    if (out) *out = 0;
    return 0;
  }
  if (out) *out = static_cast<int16_t>(Le16(p));
  return 1;
}

void CSoundSample::Unload() {
  data.clear();
  // clear() alone would keep the memory allocated. Size and length stay set, so the duration is
  // still known while the data is out.
  data.shrink_to_fit();
  loaded = 0;
}

// Mono 16-bit sound at 22050 Hz uses 44100 bytes a second, so 88200 bytes last 2 seconds. A bit
// depth of 0 is taken as 16, and a rate of 0 gives a length of 0.
double CSoundSample::GetLengthSeconds() const {
  int bits = bitsPerSample ? bitsPerSample : 16;
  double bytesPerSecond = static_cast<double>(samplesPerSec) * (stereo + 1) * bits / 8.0;
  return bytesPerSecond > 0 ? size / bytesPerSecond : 0.0;
}

int ReadWaveImage(CSoundSample* sample, const uint8_t* bytes, size_t size, int onDemand) {
  // The 36 bytes are the RIFF header, one chunk header and the 16-byte format block. With them
  // present, the fixed reads below and the first size - at cannot go wrong.
  if (!bytes || size < 12 + 8 + 16) return 0;
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return 0;
  if (std::memcmp(bytes + 12, "fmt ", 4) != 0 || Le32(bytes + 16) != 16) return 0;
  const uint8_t* fmt = bytes + 20;
  uint16_t formatTag = Le16(fmt);
  uint16_t channels = Le16(fmt + 2);
  uint32_t rate = Le32(fmt + 4);
  uint16_t bits = Le16(fmt + 14);
  size_t at = 36;
  uint32_t dataSize = 0;
  for (;;) {
    // These are unsigned subtractions. They cannot wrap because a chunk longer than the remaining
    // bytes is refused before the position moves past it.
    if (size - at < 8) return 0;
    uint32_t chunkSize = Le32(bytes + at + 4);
    bool isData = std::memcmp(bytes + at, "data", 4) == 0;
    at += 8;
    if (chunkSize > size - at) return 0;  // a chunk running past the file
    if (isData) {
      dataSize = chunkSize;
      break;
    }
    at += chunkSize;
  }
  if (formatTag != 1) return 0;
  sample->samplesPerSec = static_cast<int32_t>(rate);
  sample->bitsPerSample = bits;
  sample->stereo = channels != 1 ? 1 : 0;
  // Rounded up to a multiple of 8, so 1001 bytes become 1008.
  sample->size = (dataSize + 7u) & ~7u;
  sample->length = static_cast<int32_t>(sample->size / 2);
  if (onDemand) {
    sample->onDemand = 1;
    return 1;
  }
  // The whole buffer is first filled with the last data byte, so the padding continues the final
  // value instead of jumping to zero.
  sample->data.assign(sample->size, dataSize > 0 ? bytes[at + dataSize - 1] : 0);
  if (dataSize > 0) std::memcpy(sample->data.data(), bytes + at, dataSize);
  sample->loaded = 1;
  sample->keepAlive = 60;
  return 1;
}

// Produces a WAVE image in memory with 16-bit samples. With headerOnly the sound is not decoded,
// and the data size is worked out from the stream's announced length.
int DecodeOggToWave(const char* path, std::vector<uint8_t>* image, int headerOnly) {
  image->clear();
  std::vector<uint8_t> file;
  if (!SoundReadFile(path, &file) || file.empty()) return 0;
  audio::OggDecoder decoder;
  if (!decoder.Open(file.data(), file.size())) return 0;
  if (!decoder.Seekable()) return 0;
  int channels = decoder.Channels();
  int rate = decoder.Rate();
  int64_t total = decoder.PcmTotal();
  if (channels < 1 || channels > 255 || rate <= 0 || total < 0) return 0;
  // Leaves room for 10000 frames more than announced. For 22050 stereo frames that is 32050 * 4 =
  // 128200 bytes; the header-only branch takes the extra 40000 off again and reports 88200.
  int64_t n = (total + 10000) * channels * 2;
  if (n > kMaxDecodedBytes) return 0;
  image->assign(headerOnly ? 45 : 45 + static_cast<size_t>(n), 0);
  uint8_t* h = image->data();
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, static_cast<uint32_t>(n + 37));
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  PutLe32(h + 16, 16);
  PutLe16(h + 20, 1);
  PutLe16(h + 22, static_cast<uint16_t>(channels));
  PutLe32(h + 24, static_cast<uint32_t>(rate));
  PutLe32(h + 28, static_cast<uint32_t>(rate * channels * 2));
  PutLe16(h + 32, static_cast<uint16_t>(channels * 2));
  PutLe16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  uint32_t dataSize;
  if (headerOnly) {
    dataSize = static_cast<uint32_t>(n - channels * 20000);
  } else {
    size_t decoded = 0;
    size_t room = static_cast<size_t>(n);
    while (decoded < room) {
      int want = static_cast<int>(std::min<size_t>(4096, room - decoded));
      long got = decoder.Read(image->data() + 44 + decoded, want);
      // End of stream and a decoding error both stop the loop. What was decoded so far is kept and
      // the call still succeeds.
      if (got <= 0) break;
      decoded += static_cast<size_t>(got);
    }
    dataSize = static_cast<uint32_t>(decoded);
    image->resize(44 + decoded);
  }
  // Written last because the true size is known only after decoding.
  PutLe32(image->data() + 40, dataSize);
  return 1;
}

// The two formats replace each other: "beep.wav" falls back to "beep.ogg" and the reverse. The
// choice rests on which file exists, so one that exists but cannot be read does not lead to the
// other being tried.
int LoadSampleFile(CSoundSample* sample, const char* name, int onDemand) {
  if (!name || !SoundNameIsConfined(name)) return 0;
  std::string path = std::string("Waves\\") + name;
  size_t dot = ExtensionDot(path);
  if (!EndsWithNoCase(path, ".ogg")) {
    if (SoundFileExists(path)) return ReadWaveFile(sample, path, onDemand);
    if (dot == std::string::npos) return 0;
    std::string ogg = path.substr(0, dot) + ".ogg";
    if (SoundFileExists(ogg)) return ReadOggFile(sample, ogg, onDemand);
    return 0;
  }
  if (SoundFileExists(path)) return ReadOggFile(sample, path, onDemand);
  std::string wav = path.substr(0, dot) + ".wav";
  if (SoundFileExists(wav)) return ReadWaveFile(sample, wav, onDemand);
  return 0;
}

CSoundSample* GetSoundSample(const char* name, int fallbackAllowed, int onDemand) {
  if (!name) return nullptr;
  CSoundSample* cached = nullptr;
  if (g_sampleCache.Find(name, cached)) {
    // A hit adds a reference for the caller, who must Release it. The fallback and on-demand
    // arguments have no effect in this case.
    cached->AddRef();
    return cached;
  }
  CSoundSample* sample = new CSoundSample();
  sample->SetName(name);
  LoopPoints loop{};
  if (g_loopTable.Find(name, loop)) {
    // The table assumes 22050 Hz, and any other mixing rate doubles the positions: 11024 becomes
    // 22048.
    int scale = g_SoundMixingRate != 22050 ? 2 : 1;
    sample->loopStart = loop.start * scale;
    sample->loopEnd = loop.end * scale;
  }
  if (!sample->Load(fallbackAllowed, onDemand)) {
    // The sample is not in the cache yet, so it can be deleted directly.
    delete sample;
    if (g_SoundDebug) {
      std::string note = std::string("sound sample not loaded: ") + name;
      SoundDebugNote(note.c_str());
    }
    return nullptr;
  }
  g_sampleCache.SetAt(name, sample);
  return sample;
}

void TrimSampleCache() {
  // After a pass, the next 30 calls return here and the 31st walks the cache. An idle on-demand
  // sample with keepAlive at 60 thus lasts 60 more passes and is unloaded on the one after; its
  // cache entry stays.
  if (g_sampleTrimCountdown-- > 0) return;
  g_sampleTrimCountdown = 30;
  ForEachCachedSample([](CSoundSample* s) {
    if (!s->onDemand || s->useCount != 0 || !s->loaded) return;
    if (s->keepAlive < 1) s->Unload();
    else --s->keepAlive;
  });
}

int GetSampleCacheBytes() {
  int64_t total = 0;
  ForEachCachedSample([&total](CSoundSample* s) {
    if (s->loaded) total += s->size;
  });
  return static_cast<int>(total);
}

int GetSampleCacheCount() { return g_sampleCache.GetCount(); }

void ReloadSoundSamples() {
  // This also loads on-demand samples whose data was out, until trimming drops them again.
  ForEachCachedSample([](CSoundSample* s) { s->Load(1, 0); });
}

void ReleaseSoundSamples() {}

int LoadSoundLoopTable(const char* path) {
  std::vector<uint8_t> bytes;
  if (!path || !SoundReadFile(path, &bytes)) return 0;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    // Only the first 255 characters of a line are used; the rest is skipped because the position
    // moves on to the next newline.
    std::string line(reinterpret_cast<const char*>(bytes.data()) + at, std::min<size_t>(end - at, 255));
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line ends the table, whereas a malformed one is merely passed over.
    if (line.empty()) break;
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    float start = 0, stop = 0;
    if (std::sscanf(line.c_str() + comma + 1, "%f,%f", &start, &stop) != 2) continue;
    auto toBytes = [](float seconds) {
      // Written as a negation so that NaN fails too. The upper bound keeps the product, below
      // 1984500000, inside 32 bits.
      if (!(seconds >= 0.0f && seconds < 90000.0f)) return 0;
      // Rounded down to a multiple of 4: 0.5 seconds is 11025, stored as 11024.
      return static_cast<int32_t>(seconds * 22050.0f) & ~3;
    };
    // A repeated name replaces the earlier row. Samples take their loop points when they are
    // created, so the table must be loaded before them.
    g_loopTable.SetAt(line.substr(0, comma).c_str(), LoopPoints{toBytes(start), toBytes(stop)});
  }
  return 1;
}

// Samples already created keep the loop points they copied.
void ClearSoundLoopTable() { g_loopTable.RemoveAll(); }
