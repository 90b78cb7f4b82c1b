// Decoding a 640 x 480 movie into textures through the movie player (file
// index source, decoding thread, frame lock, copy into an X8R8G8B8 texture
// on the null device) against FFmpeg decoding the same pictures alone
// (decode and conversion to bottom-up rows, no hand-over). The "fps"
// counters of the two give the ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Core/Sound/video_player.h"
#include "engine/Misc/file_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/system/file_system.h"
#include "platform/video/movie.h"
#include "platform/video/movie_writer.h"
#include "platform/window/window.h"

namespace {

// Measures decoded pictures per second along two paths over one generated test movie of 60
// pictures. Folder writes the movie once, and both benchmarks read it from there. The first drives
// a MovieDecoder directly from stdio callbacks; the second opens the movie by its game path
// through CFileManager and copies pictures into a texture while the player runs. Both open the
// movie anew on each pass, so opening and closing count in both figures.
constexpr int kFrames = 60;

std::string Folder() {
  // The static initialiser runs once per process, and the process id in the name keeps parallel
  // runs apart.
  static std::string dir = [] {
    std::string d = "/tmp/z4410_movie_bench_" + std::to_string(getpid());
    sys::MakePathFolders((d + "/Movies/x").c_str());
    video::WriteTestPatternMovie((d + "/Movies/Bench.avi").c_str(), 640, 480, 30, kFrames, 22050);
    return d;
  }();
  return dir;
}

int ReadBenchSetting(const char* key, CString* value) {
  // The data path is handed over with backslashes, while OutputDir below keeps the slashes of
  // Folder.
  std::string root = Folder();
  for (char& c : root)
    if (c == '/') c = '\\';
  std::string v = std::string(key) == "DataPath" ? root + "/>" : std::string(key) == "OutputDir" ? Folder() + "/out" : "";
  // An unknown key leaves v empty; the caller then gets 0 and its value is left untouched.
  if (v.empty()) return 0;
  *value = v.c_str();
  return 1;
}

void BM_FFmpegDecodeOnly(benchmark::State& state) {
  std::string path = Folder() + "/Movies/Bench.avi";
  int64_t frames = 0;
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    struct Src {
      FILE* f;
      static int Read(void* o, uint8_t* d, int n) { return static_cast<int>(fread(d, 1, n, static_cast<Src*>(o)->f)); }
      static bool Seek(void* o, int64_t p) { return fseek(static_cast<Src*>(o)->f, p, SEEK_SET) == 0; }
      // Measures by seeking to the end, then puts the position back so that the next Read carries
      // on where it was.
      static int64_t Size(void* o) {
        FILE* f = static_cast<Src*>(o)->f;
        long at = ftell(f);
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        fseek(f, at, SEEK_SET);
        return n;
      }
    } src{f};
    // The decoder works through a pointer to src, so src and its file have to outlive it; hence
    // the delete before fclose.
    video::MovieIo io{&src, Src::Read, Src::Seek, Src::Size};
    video::MovieDecoder* d = video::MovieDecoder::Open(io, "avi", false);
    std::vector<uint8_t> frame(static_cast<size_t>(d->Pitch()) * d->Height());
    while (d->NextFrame(frame.data(), nullptr) == 1) ++frames;
    benchmark::DoNotOptimize(frame.data());
    delete d;
    fclose(f);
  }
  // A rate counter divides by the measured time, which is wall time here because of UseRealTime.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FFmpegDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayerIntoTexture(benchmark::State& state) {
  // Called for its side effect: the movie must exist before the file manager starts on that
  // folder, and writing it stays out of the timing.
  Folder();
  // The final 0 keeps a driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  D3D9_SetBackend(D3D9_BACKEND_NULL);
  HWND window = CreateMainWindow("movie bench", 0, 0, 64, 64, 0, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = 1;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x50, &pp, &device);
  IDirect3DTexture9* texture = nullptr;
  // 1024 x 512 are the smallest powers of two that hold a 640 x 480 picture.
  device->CreateTexture(1024, 512, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  CFileManager::SetSettingsReader(ReadBenchSetting);
  CFileManager::Init("Zendar4410.exe", "Zendar4410", "0badcafe-1234-5678-9abc-def012345678", nullptr, nullptr, "wd");
  video::SetMoviePacing(false);
  int64_t shown = 0;
  for (auto _ : state) {
    CVideoPlayer player;
    if (!player.Open("Movies\\Bench.avi", 0, 0)) {
      state.SkipWithError("the movie does not open");
      // Leaves the loop but not the function, so the clean-up below still runs.
      break;
    }
    player.Run();
    // The main thread polls like a drawing loop: copy each new picture.
    while (!player.IsFinished()) {
      if (player.HasNewFrame()) {
        player.UpdateTexture(texture, 1);
        ++shown;
      } else {
        std::this_thread::yield();
      }
    }
    // A picture may arrive between the last poll and the end of the movie, so one more copy is
    // made. It is not added to shown.
    player.UpdateTexture(texture, 1);
  }
  // Counts 60 pictures per pass rather than the copies made, because polling can miss a picture
  // that is soon replaced.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["shown"] = static_cast<double>(shown) / state.iterations();
  video::SetMoviePacing(true);
  CFileManager::Shutdown();
  texture->Release();
  device->Release();
  d3d->Release();
  DestroyWindow(window);
}
BENCHMARK(BM_PlayerIntoTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
