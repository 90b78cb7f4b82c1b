// sound: writes generated sounds from a description: WAVE samples (tones,
// noise, buzzes), Ogg Vorbis music tracks and ".wpk" wave packs, in the
// layout of the game's data folder.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/ogg_vorbis.h"
#include "tools/tool_cli.h"

namespace {

const char kUsage[] =
    "usage: sound build DESCRIPTION OUTPUT-FOLDER\n"
    "Writes every sound the description names below the output folder. Lines:\n"
    "  wave PATH KIND HZ MS AMPLITUDE   Waves/PATH: 22050 Hz mono 16-bit; KIND is\n"
    "                                   tone, buzz (square wave), noise or chirp\n"
    "                                   (HZ rising to twice HZ); AMPLITUDE 1..32767\n"
    "  music NAME HZ MS AMPLITUDE      Music/NAME.ogg: 44100 Hz stereo, a tone with\n"
    "                                   its fifth, faded in and out\n"
    "  pack NAME ENTRY... [| ENTRY...]  sounds/NAME.wpk: entries SAMPLE:VOLUME (percent,\n"
    "                                   0..100) of group 0, then after | of group 1\n"
    "Blank lines and lines starting with # are skipped. Paths use / or \\.\n";

// Samples per second of every wave. MakeWave, Envelope and the header from WaveImage all rely on
// it, so pitch and length stay right only while they share it.
constexpr int kRate = 22050;

// Shifting the value out byte by byte gives little-endian order on any host: 0x12345678 is stored
// as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Copies exactly four characters and no terminator, so the tag must be at least that long.
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Builds the complete RIFF file in memory. The pcm count covers all channels together,
// interleaved, at two bytes a sample.
std::vector<uint8_t> WaveImage(const std::vector<int16_t>& pcm, int channels) {
  std::vector<uint8_t> b;
  const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  PutTag(b, "RIFF");
  // The RIFF size leaves out its own eight-byte header: 4 for "WAVE", 24 for the fmt chunk and 8
  // for the data header make 36. The data has an even length, so no pad byte is needed.
  PutLe32(b, 36 + bytes);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  // A plain PCM fmt chunk has a 16-byte body, and format code 1 means uncompressed PCM.
  PutLe32(b, 16);
  PutLe16(b, 1);
  PutLe16(b, static_cast<uint16_t>(channels));
  PutLe32(b, kRate);
  // Bytes per second, 44100 for mono, followed by the bytes in one frame, 2 for mono. Players use
  // both to seek, so they must agree with the rate and channel count above.
  PutLe32(b, static_cast<uint32_t>(kRate * channels * 2));
  PutLe16(b, static_cast<uint16_t>(channels * 2));
  PutLe16(b, 16);
  PutTag(b, "data");
  PutLe32(b, bytes);
  for (int16_t s : pcm) PutLe16(b, static_cast<uint16_t>(s));
  return b;
}

// Short fades at both ends keep the start and end of a sample free of clicks.
double Envelope(size_t i, size_t n) {
  // A fade lasts 10 ms, 220 samples, but at most a quarter of the sound. A 1 ms wave has 22
  // samples and fades over 5.
  const size_t fade = std::min<size_t>(n / 4, kRate / 100);
  // Fewer than four samples leave no room for a fade, and the divisions below would be by zero.
  if (fade == 0) return 1.0;
  if (i < fade) return double(i) / double(fade);
  if (n - i <= fade) return double(n - i) / double(fade);
  return 1.0;
}

// Fills *pcm with one channel. Each wave shape stays within -1..1 and the envelope only lowers it,
// so an amplitude up to 32767 fits 16 bits. An unknown kind is noticed at the first sample, when
// *pcm has already been resized.
bool MakeWave(const std::string& kind, int hz, int ms, int amplitude, std::vector<int16_t>* pcm) {
  // Widening to size_t comes before the multiplication, and the division drops the fraction: 1 ms
  // gives 22 samples.
  const size_t n = static_cast<size_t>(kRate) * ms / 1000;
  // A fixed start value makes the noise the same on every run.
  uint32_t noise = 0x12345678u;
  double phase = 0.0;
  pcm->resize(n);
  for (size_t i = 0; i < n; ++i) {
    double v = 0.0;
    if (kind == "tone") {
      v = std::sin(2 * M_PI * hz * double(i) / kRate);
    } else if (kind == "buzz") {
      // The remainder is the position within one period, and the first half is positive. At 100 Hz
      // sample 110 is at 0.499 and gives 0.6, sample 111 is at 0.503 and gives -0.6.
      v = std::fmod(double(hz) * double(i) / kRate, 1.0) < 0.5 ? 0.6 : -0.6;
    } else if (kind == "noise") {
      noise = noise * 1664525u + 1013904223u;
      // The shift keeps the upper 24 bits with their sign, and dividing by 2^23 brings them to -1
      // up to just below 1.
      v = double(int32_t(noise) >> 8) / double(1 << 23);
    } else if (kind == "chirp") {
      // The phase is summed step by step because the pitch changes. Putting the rising frequency
      // straight into sin(2 pi f t) would end near three times HZ instead of twice.
      phase += 2 * M_PI * hz * (1.0 + double(i) / double(n)) / kRate;
      v = std::sin(phase);
    } else {
      return false;
    }
    (*pcm)[i] = static_cast<int16_t>(std::lround(v * amplitude * Envelope(i, n)));
  }
  return true;
}

// Music streams at the mixer's own rate.
constexpr int kMusicRate = 44100;

std::vector<uint8_t> MusicTrack(int hz, int ms, int amplitude) {
  const size_t n = static_cast<size_t>(kMusicRate) * ms / 1000;
  // Two samples a frame, left then right. The channels mix the root and the fifth in opposite
  // proportions; the weights add up to 1, so the level cannot exceed the amplitude.
  std::vector<int16_t> pcm(n * 2);
  // Half a second, or a quarter of a shorter track: 500 ms has 22050 frames and fades over 5512.
  const size_t fade = std::min<size_t>(n / 4, kMusicRate / 2);
  for (size_t i = 0; i < n; ++i) {
    double level = 1.0;
    if (fade && i < fade) level = double(i) / double(fade);
    if (fade && n - i <= fade) level = double(n - i) / double(fade);
    const double t = double(i) / kMusicRate;
    const double root = std::sin(2 * M_PI * hz * t), fifth = std::sin(2 * M_PI * hz * 1.5 * t);
    pcm[2 * i] = static_cast<int16_t>(std::lround((0.7 * root + 0.3 * fifth) * amplitude * level));
    pcm[2 * i + 1] = static_cast<int16_t>(std::lround((0.3 * root + 0.7 * fifth) * amplitude * level));
  }
  // The length passed is in frames, not samples. Build treats an empty result as a failed
  // encoding.
  return audio::EncodeOggVorbis(pcm.data(), n, 2, kMusicRate, 0.3f);
}

// One sample reference in a pack, with its volume in percent. Build fills both from a
// SAMPLE:VOLUME word.
struct PackEntry {
  std::string sample;
  int volume = 100;
};

// Entries of both groups run on in one block, so only the two counts in the header tell a reader
// where group 1 begins. An entry is 18 fixed bytes, then the name and its zero: "a.wav" takes 24.
std::vector<uint8_t> PackImage(const std::vector<PackEntry>& group0, const std::vector<PackEntry>& group1) {
  // The block is built first because the header in front of it holds its size.
  std::vector<uint8_t> block;
  for (const auto* group : {&group0, &group1})
    for (const PackEntry& e : *group) {
      PutLe32(block, static_cast<uint32_t>(e.volume));
      PutLe32(block, 0);    // minimum distance
      PutLe32(block, 0);    // maximum distance
      block.push_back(100);  // priority
      block.push_back(0);    // secondary priority
      PutLe32(block, 0);    // flags
      block.insert(block.end(), e.sample.begin(), e.sample.end());
      block.push_back(0);
    }
  std::vector<uint8_t> b = {'W', 'P', 'K', 0};
  PutLe32(b, 0);
  PutLe32(b, static_cast<uint32_t>(group0.size()));
  PutLe32(b, static_cast<uint32_t>(group1.size()));
  PutLe32(b, static_cast<uint32_t>(block.size()));
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

// A relative path below the output folder: no root, no "..", no empty parts.
bool SafeRelative(const std::string& path) {
  // Rejecting a colon rules out drive letters as well as a root.
  if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos) return false;
  std::string part;
  // The added slash closes the last part, so it passes the same test as the others. "a//b", "a/"
  // and "a/.." all fail, while "..b" is an ordinary name.
  for (char c : path + "/") {
    if (c == '/' || c == '\\') {
      if (part.empty() || part == "..") return false;
      part.clear();
    } else {
      part += c;
    }
  }
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // With an error code, create_directories does not throw. A folder that could not be made shows
  // up as a failed open below, which is reported there.
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) return toolcli::PrintError("cannot write %s", path.string().c_str()), false;
  return true;
}

// Call this only after SafeRelative has accepted the path: joining an absolute path would discard
// the root. Backslashes become slashes so that one description works on every platform.
std::filesystem::path Below(const std::string& root, const std::string& folder, std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return std::filesystem::path(root) / folder / path;
}

bool Number(const std::string& text, int low, int high, int* out) { return toolcli::ParseInt(text.c_str(), low, high, out); }

// Handles the description line by line and stops at the first bad one. Files written for earlier
// lines stay in place.
int Build(const char* description, const char* folder) {
  if (!toolcli::CheckInput(description, toolcli::kInputMayBeEmpty) || !toolcli::CheckOutputFolder(folder)) return 1;
  std::ifstream in(description);
  std::string line;
  int lineNumber = 0;
  // Captures by reference, so the message carries the number of the line being read at the time of
  // the call.
  auto fail = [&](const char* what) {
    return toolcli::PrintError("%s:%d: %s", description, lineNumber, what), 1;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Only a # at the start of the first word makes a comment; further along it is part of a word.
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "wave") {
      int hz = 0, ms = 0, amplitude = 0;
      // The word count is tested first because the other tests index into the words.
      if (w.size() != 6 || !SafeRelative(w[1]) || !Number(w[3], 1, 10000, &hz) || !Number(w[4], 1, 60000, &ms) ||
          !Number(w[5], 1, 32767, &amplitude))
        return fail("wave PATH KIND HZ MS AMPLITUDE");
      std::vector<int16_t> pcm;
      if (!MakeWave(w[2], hz, ms, amplitude, &pcm)) return fail("the kind is tone, buzz, noise or chirp");
      // WriteFile has already printed its message, so this returns without calling fail.
      if (!WriteFile(Below(folder, "Waves", w[1]), WaveImage(pcm, 1))) return 1;
    } else if (w[0] == "music") {
      int hz = 0, ms = 0, amplitude = 0;
      if (w.size() != 5 || !SafeRelative(w[1]) || !Number(w[2], 20, 5000, &hz) || !Number(w[3], 500, 600000, &ms) ||
          !Number(w[4], 1, 20000, &amplitude))
        return fail("music NAME HZ MS AMPLITUDE");
      std::vector<uint8_t> ogg = MusicTrack(hz, ms, amplitude);
      if (ogg.empty()) return fail("the track could not be encoded");
      if (!WriteFile(Below(folder, "Music", w[1] + ".ogg"), ogg)) return 1;
    } else if (w[0] == "pack") {
      if (w.size() < 3 || !SafeRelative(w[1])) return fail("pack NAME ENTRY... [| ENTRY...]");
      std::vector<PackEntry> groups[2];
      int group = 0;
      for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "|") {
          if (group == 1) return fail("one | at most");
          group = 1;
          continue;
        }
        // The last colon splits the entry, so "a:b:50" is sample "a:b" at volume 50. A colon in
        // first place would leave an empty sample name and is refused.
        const size_t colon = w[i].rfind(':');
        PackEntry e;
        if (colon == std::string::npos || colon == 0 || !Number(w[i].substr(colon + 1), 0, 100, &e.volume))
          return fail("an entry is SAMPLE:VOLUME");
        e.sample = w[i].substr(0, colon);
        groups[group].push_back(e);
      }
      if (!WriteFile(Below(folder, "sounds", w[1] + ".wpk"), PackImage(groups[0], groups[1]))) return 1;
    } else {
      return fail("unknown item (wave, music or pack)");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("sound", &argc, argv);
  if (toolcli::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 4 || std::string(argv[1]) != "build") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Build(argv[2], argv[3]);
}
