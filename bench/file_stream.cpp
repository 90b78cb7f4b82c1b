// Reading a 64 MiB compressed file through CFileStream against a plain zlib
// inflate of the same bytes; the ratio is printed as a counter.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Misc/file_stream.h"
#include "engine/Misc/stream.h"

namespace {

// An exact multiple of the 64 KiB chunk: 1024 chunks with no remainder.
const uint32_t kSize = 64u << 20;
std::string g_path;
std::vector<uint8_t> g_fileBytes;
uint32_t g_bodyOffset = 0;
// Plain inflate time that the later runs are divided by; zero until that benchmark has reported.
double g_plainSeconds = 0;

void WriteTestFile() {
  g_path = (std::filesystem::temp_directory_path() / "z4410-bench-stream.sav").string();
  std::vector<uint8_t> chunk(1 << 16);
  uint32_t x = 12345;
  {
    CDiskStream w(g_path.c_str(), STREAM_WRITE | STREAM_COMPRESSED, 0, -1, 32768);
    GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    w.WriteFileHeader(&g, nullptr, 0x07025653, true);
    for (uint32_t done = 0; done < kSize; done += static_cast<uint32_t>(chunk.size())) {
      for (uint8_t& b : chunk) {
        // A fixed seed and wrapping 32-bit arithmetic give the same data on each run. The first
        // step yields 2644521496, whose upper half 40352 is 0 modulo 13 and picks 'a'. The string
        // holds 13 characters, so its terminating zero is never picked.
        x = x * 214013 + 2531011;
        b = static_cast<uint8_t>("abcdefgh  \n01"[(x >> 16) % 13]);  // text-like, compresses about 2:1
      }
      w.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
    }
    // Closed before the file is read back, so the bytes loaded below are complete.
    w.Close();
  }
  std::ifstream in(g_path, std::ios::binary);
  g_fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The body stream starts where the header's own zlib stream ends.
  z_stream z = {};
  inflateInit(&z);
  uint8_t out[64];
  z.next_in = g_fileBytes.data();
  z.avail_in = static_cast<uInt>(g_fileBytes.size());
  z.next_out = out;
  z.avail_out = sizeof out;
  // The header has to inflate to no more than the 64 bytes of out, or the stream would not reach
  // its end here.
  inflate(&z, Z_FINISH);
  // Counts only the input used by the header's stream, although the whole file was offered.
  g_bodyOffset = static_cast<uint32_t>(z.total_in);
  inflateEnd(&z);
}

void BM_PlainInflate(benchmark::State& state) {
  std::vector<uint8_t> out(1 << 16);
  for (auto _ : state) {
    z_stream z = {};
    inflateInit(&z);
    z.next_in = g_fileBytes.data() + g_bodyOffset;
    z.avail_in = static_cast<uInt>(g_fileBytes.size() - g_bodyOffset);
    uint64_t total = 0;
    int r;
    // Z_OK means more may follow; the end of the stream or an error leaves the loop.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      r = inflate(&z, Z_NO_FLUSH);
      total += out.size() - z.avail_out;
    } while (r == Z_OK);
    inflateEnd(&z);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_FileStreamRead(benchmark::State& state) {
  uint32_t buffer = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> out(1 << 16);
  for (auto _ : state) {
    // Opened inside the loop because each iteration reads from the start, so opening the file is
    // part of the measured time.
    CFileStream s(g_path.c_str(), STREAM_READ | STREAM_COMPRESSED, buffer);
    uint64_t total = 0;
    uint32_t got = 0;
    // A count below the buffer size marks the end. As the size divides evenly, 1024 full reads are
    // followed by one that returns nothing.
    do {
      s.ReadCount(out.data(), static_cast<uint32_t>(out.size()), &got);
      total += got;
    } while (got == out.size());
    if (total != kSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

// Reports CFileStream CPU time / plain inflate CPU time for each buffer size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The counter is added before the base class prints the run. If a filter leaves out the plain
  // inflate, g_plainSeconds stays zero and no ratio is shown.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      double seconds = run.GetAdjustedCPUTime();  // CPU time: steadier on a shared machine
      std::string name = run.benchmark_name();
      if (name.find("PlainInflate") != std::string::npos) g_plainSeconds = seconds;
      else if (g_plainSeconds > 0)
        const_cast<Run&>(run).counters["ratio_to_plain_inflate"] = seconds / g_plainSeconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  WriteTestFile();
  // Registered first so that its time is known when the stream runs report. All of them use
  // milliseconds, so the units cancel in the ratio.
  benchmark::RegisterBenchmark("PlainInflate/64MiB", BM_PlainInflate)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("CFileStreamRead/64MiB", BM_FileStreamRead)
      ->Arg(512)
      ->Arg(32768)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove(g_path);
  return 0;
}
