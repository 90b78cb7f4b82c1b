// trc: builds a camera-track file from a readable description (keys as a
// linear flight between eye points, effect values, content elements) and
// dumps a track file back.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "game/objects/camera_track_file.h"
#include "tools/tool_cli.h"

namespace {

// Build reads its words by position, so the order of the fields given here has to change together
// with the reads there.
const char kUsage[] =
    "usage:\n"
    "  trc build DESCRIPTION OUTPUT.trc   build a camera-track file\n"
    "  trc dump TRACK.trc                 print a track file's keys and content\n"
    "  trc --help\n"
    "\n"
    "Description lines (# starts a comment):\n"
    "  ticks N                ticks the track plays (an effect track's loop)\n"
    "  length N               the length reported to callers (default: ticks)\n"
    "  folders MODELS SOUNDS  folders of the content's names (- for none)\n"
    "  key T X Y Z DIR ANGLE [hold] [cut] [fade R G B A] [pause FIRST LAST]\n"
    "                         a key at tick T: the eye at X, Y cells, Z cells\n"
    "                         above height zero, looking along DIR degrees (0:\n"
    "                         +y) at ANGLE degrees from the vertical; the eye\n"
    "                         flies in a straight line to the next key; pause\n"
    "                         holds the game step on the key's ticks FIRST..LAST\n"
    "  element NAME FLAG SLOT START ANIM END XCELL XFINE YCELL YFINE HCELLS HFINE\n"
    "          DIR PITCH ROLL SIDE\n"
    "                         a content element (a NAME with blanks in double\n"
    "                         quotes; SLOT - for none)\n";

constexpr float kDegrees = 3.14159265f / 180.0f;

// A key as written in the description. The eye and the angles are kept beside the CCameraKey
// because its samples can only be worked out once the following key is known.
struct KeyLine {
  CCameraKey key;
  float eye[3], direction, angle;
  // Ticks counted from the key's own start, not from the start of the track. A negative first tick
  // means no pause.
  int32_t pauseFirst = -1, pauseLast = -1;
};

// A lone dash stands for an empty name, since a word read from the line cannot be empty itself.
std::string Dash(const std::string& s) { return s == "-" ? std::string() : s; }

// Works in two passes: the lines are read first, then the samples are made between neighbouring
// keys. The output is opened only after both, so a faulty description leaves an existing output
// file as it was.
int Build(const char* sourcePath, const char* outputPath) {
  std::ifstream in(sourcePath);
  CameraTrackFile track;
  std::vector<KeyLine> keys;
  bool lengthGiven = false;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    // Cuts the line at the first #, also within a quoted name. The error message below then shows
    // the line without its comment.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    bool ok = true;
    if (word == "ticks") {
      ok = bool(words >> track.ticks) && track.ticks > 0;
    } else if (word == "length") {
      ok = bool(words >> track.length);
      lengthGiven = true;
    } else if (word == "folders") {
      std::string models, sounds;
      ok = bool(words >> models >> sounds);
      track.content.modelFolder = Dash(models).c_str();
      track.content.soundFolder = Dash(sounds).c_str();
    } else if (word == "key") {
      KeyLine k;
      ok = bool(words >> k.key.time >> k.eye[0] >> k.eye[1] >> k.eye[2] >> k.direction >> k.angle);
      // The options may come in any order. The loop ends with the line, and an unknown word or a
      // missing number makes the whole line fail.
      while (ok && words >> word) {
        if (word == "hold")
          k.key.hold = 1;
        else if (word == "cut")
          k.key.cut = 1;
        else if (word == "fade")
          ok = bool(words >> k.key.fadeColour[0] >> k.key.fadeColour[1] >> k.key.fadeColour[2] >> k.key.fadeColour[3]);
        else if (word == "pause")
          ok = bool(words >> k.pauseFirst >> k.pauseLast);
        else
          ok = false;
      }
      // Key times must rise strictly, because the difference between two neighbours becomes the
      // number of samples of the earlier one.
      ok = ok && (keys.empty() || k.key.time > keys.back().key.time);
      keys.push_back(k);
    } else if (word == "element") {
      CCameraTrackElement e;
      std::string name, slot;
      // std::quoted takes a name with blanks as one word when it stands in double quotes, and a
      // plain word as it is.
      ok = bool(words >> std::quoted(name) >> e.flag >> slot >> e.startTick >> e.startAnimTick >> e.endTick >> e.xCell >> e.xFine >>
                e.yCell >> e.yFine >> e.heightCells >> e.heightFine >> e.direction >> e.pitch >> e.roll >> e.side);
      e.name = name.c_str();
      e.slot = Dash(slot).c_str();
      track.content.elements.push_back(e);
    } else {
      ok = false;
    }
    // PrintError returns 1, which is passed on from here as the exit status of the tool.
    if (!ok) return toolcli::PrintError("%s:%d: cannot read \"%s\"", sourcePath, lineNumber, line.c_str());
  }
  if (track.ticks <= 0 || keys.empty()) return toolcli::PrintError("%s: needs ticks and a key", sourcePath);
  if (!lengthGiven) track.length = track.ticks;
  // Each key's samples run in a straight line to the next key's eye.
  for (size_t i = 0; i < keys.size(); ++i) {
    KeyLine& k = keys[i];
    // The last key has nothing to fly to. It is paired with itself and gets one sample, at its own
    // eye.
    const KeyLine& next = i + 1 < keys.size() ? keys[i + 1] : k;
    const int32_t samples = i + 1 < keys.size() ? int32_t(next.key.time - k.key.time) : 1;
    for (int32_t s = 0; s < samples; ++s) {
      // Never reaches 1, as the next key's first sample holds that point. For keys at ticks 0 and
      // 4 with X going from 10 to 18 cells, f is 0, 0.25, 0.5 and 0.75, and the stored X is 240,
      // 288, 336 and 384.
      const float f = float(s) / float(samples);
      auto mix = [f](float a, float b) { return a + (b - a) * f; };
      k.key.positions.push_back({mix(k.eye[0], next.eye[0]) * 24, mix(k.eye[1], next.eye[1]) * 24,
                                 mix(k.eye[2], next.eye[2]) * 24, 0});
      const float angle = mix(k.angle, next.angle) * kDegrees;
      // Turns the angle from the vertical into one from the horizontal: 60 degrees is 1.0472,
      // which leaves 0.5236, or 30 degrees. The direction is mixed as a plain number without
      // wrapping, so going from 350 to 10 turns back through 180, while 350 to 370 passes through
      // 0.
      k.key.rotations.push_back({mix(k.direction, next.direction) * kDegrees, 1.5707964f - angle, 0, 0});
    }
    // One bit per sample, rounded up to whole bytes, so 9 samples take 2 bytes.
    k.key.flags.assign(size_t((samples + 7) / 8), 0);
    // The range is cut to the samples the key has, which keeps the index inside flags. A pause of
    // 6 to 9 on a key with at least 10 samples sets 0xC0 in the first byte and 0x03 in the second.
    for (int32_t t = std::max(k.pauseFirst, 0); k.pauseFirst >= 0 && t <= k.pauseLast && t < samples; ++t)
      k.key.flags[size_t(t / 8)] |= uint8_t(1 << (t % 8));
    track.keys.push_back(k.key);
  }
  const std::vector<uint8_t> bytes = WriteCameraTrackFile(track);
  std::ofstream out(outputPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open leaves the stream in the failed state too, so this one test covers both opening
  // and writing.
  if (!out) return toolcli::PrintError("cannot write %s", outputPath);
  return 0;
}

// Prints a summary that Build cannot read back: a key shows its number of samples in place of eye
// and angles, and an element only its first fields.
int Dump(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CameraTrackFile track;
  if (!ReadCameraTrackFile(bytes.data(), bytes.size(), &track))
    return toolcli::PrintError("%s: not a camera-track file", path);
  // Empty folder names are shown as a dash, the same sign Dash turns back into an empty name.
  std::printf("ticks %d\nlength %d\nfolders %s %s\n", track.ticks, track.length,
              track.content.modelFolder.GetLength() ? track.content.modelFolder.c_str() : "-",
              track.content.soundFolder.GetLength() ? track.content.soundFolder.c_str() : "-");
  for (const CCameraKey& k : track.keys)
    std::printf("key %g samples %zu hold %d cut %d fade %g %g %g %g\n", k.time, k.positions.size(), k.hold, k.cut,
                k.fadeColour[0], k.fadeColour[1], k.fadeColour[2], k.fadeColour[3]);
  for (const CCameraTrackElement& e : track.content.elements)
    std::printf("element %s %d %s %d %d %d %d %d\n", e.name.c_str(), e.flag, e.slot.GetLength() ? e.slot.c_str() : "-",
                e.startTick, e.startAnimTick, e.endTick, e.xCell, e.yCell);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("trc", &argc, argv);
  // Help is handled first and ends with status 0 on standard output. The same text after a wrong
  // command line goes to standard error with status 2.
  if (toolcli::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // In both commands argv[2] is the input, so one check serves them and reports a missing, empty
  // or folder path before Build or Dump runs.
  if ((argc == 3 || argc == 4) && !toolcli::CheckInput(argv[2], toolcli::kInputNotEmpty)) return 1;
  if (argc == 4 && !std::strcmp(argv[1], "build")) return Build(argv[2], argv[3]);
  if (argc == 3 && !std::strcmp(argv[1], "dump")) return Dump(argv[2]);
  std::fputs(kUsage, stderr);
  return 2;
}
