// movie: writes a generated test-pattern movie (Motion-JPEG pictures with a
// PCM stereo tone in an AVI file).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/video/movie_writer.h"
#include "tools/tool_cli.h"

namespace {

// Parses a command line into picture size, frame rate, picture count and tone rate, and hands them
// with the output path to video::WriteTestPatternMovie, which does the writing. Each option is
// range-checked as it is read, so nothing is written until the whole line has been accepted. A
// refused argument or a failed write goes through Fail, which reports on stderr and gives exit
// status 1.
const char kUsage[] =
    "usage: movie OUTPUT.avi [options]\n"
    "  --size WxH        picture size, even sides of 16..4096 (default 320x240)\n"
    "  --fps N           pictures per second, 1..120 (default 15)\n"
    "  --frames N        number of pictures, 1..100000 (default 30)\n"
    "  --audio-rate HZ   rate of the 441 Hz tone, 0 for a silent movie (default 22050)\n"
    "  --help            show this text\n"
    "Pictures: four bands (red and yellow, green, blue, and a grey that changes\n"
    "with every picture).\n";

bool ParseInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // An empty text, trailing characters or a value outside low..high is refused, and *out then
  // keeps its old value.
  if (!*text || *end || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

int Fail(const std::string& what) {
  fprintf(stderr, "movie: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("movie", &argc, argv);
  std::string out;
  int width = 320, height = 240, fps = 15, frames = 30, rate = 22050;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else if (a == "--size" && hasValue) {
      const char* v = argv[++i];
      const char* x = strchr(v, 'x');
      // The text splits at the first 'x', so 320x240 gives 320 and 240. OR-ing the sides keeps the
      // low bit if either is odd, so 321x240 is refused.
      if (!x || !ParseInt(std::string(v, x).c_str(), 16, 4096, &width) || !ParseInt(x + 1, 16, 4096, &height) ||
          (width | height) & 1)
        return Fail(std::string("bad size: ") + v);
    } else if (a == "--fps" && hasValue) {
      if (!ParseInt(argv[++i], 1, 120, &fps)) return Fail("bad --fps");
    } else if (a == "--frames" && hasValue) {
      if (!ParseInt(argv[++i], 1, 100000, &frames)) return Fail("bad --frames");
    } else if (a == "--audio-rate" && hasValue) {
      // Zero passes as the silent case, while 1 to 999 is refused.
      if (!ParseInt(argv[++i], 0, 192000, &rate) || (rate > 0 && rate < 1000)) return Fail("bad --audio-rate");
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      // Only the first bare word becomes the output path. A second one, or an option lacking its
      // value, falls through to the error below.
      out = a;
    } else {
      fputs(kUsage, stderr);
      return Fail("unknown argument: " + a);
    }
  }
  if (out.empty()) {
    fputs(kUsage, stderr);
    return Fail("no output file");
  }
  if (!video::WriteTestPatternMovie(out.c_str(), width, height, fps, frames, rate))
    return Fail("cannot write " + out);
  return 0;
}
