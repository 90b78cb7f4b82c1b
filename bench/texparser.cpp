// Parsing a 5 MiB TexParser text file and the binary file of the same keys:
// open, then enter every block and read every key. Bytes/s are of each file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Parser/texparser.h"

namespace {

// Measures how fast the parser opens and reads a text file and a binary file with the same blocks
// of keys. Both files are written once, on first use, to the temporary directory. Each timed pass
// opens a file through the function it is given, walks the blocks and compares the number of keys
// read with the block count times this constant, so the writer, the reader and the constant must
// change together.
constexpr int kBlockKeys = 6;

void WriteSample(TexParser* p, int blocks) {
  const float vector[4] = {0.25f, 1.5f, -3.0f, 1.0f};
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.5f, -20.25f, 30, 1};
  // Stored outside the blocks, so that ReadSample knows how many there are before it enters one.
  p->PutInt("NumOfObjects", &blocks);
  for (int i = 0; i < blocks; ++i) {
    const float alpha = 0.01f * static_cast<float>(i % 100);
    const int32_t flag = i & 1;
    p->BeginBlock(i);
    p->PutString("Name", ("object_" + std::to_string(i) + "/mesh.mdl").c_str());
    p->PutInt("NodeID", &i);
    p->PutBool("Enabled", &flag);
    p->PutFloat("Alpha", &alpha);
    p->PutVector("Position", vector);
    p->PutMatrix("WMatrix", matrix);
    p->EndBlock();
  }
}

int ReadSample(TexParser* p) {
  int32_t blocks = 0, read = 0;
  p->GetInt("NumOfObjects", &blocks, 1);
  for (int i = 0; i < blocks; ++i) {
    // A block that cannot be entered adds nothing to the count, which Parse then reports;
    // LeaveBlock is skipped too, so enters and leaves stay paired.
    if (!p->EnterBlock(i)) continue;
    char name[64];
    int32_t id, flag;
    float alpha, vector[4], matrix[16];
    // The sum counts on a getter returning 1 for a key it has read, so a whole block adds 6.
    // NumOfObjects is not counted.
    read += p->GetString("Name", name, sizeof(name), 1) + p->GetInt("NodeID", &id, 1) +
            p->GetBool("Enabled", &flag, 1) + p->GetFloat("Alpha", &alpha, 1) +
            p->GetVector("Position", vector, 1) + p->GetMatrix("WMatrix", matrix, 1);
    p->LeaveBlock();
  }
  return read;
}

struct SampleFiles {
  std::string text, binary;
  int blocks = 0;
  SampleFiles() {
    ErrorLogEnabled = 0;  // no "Processing file" line per open
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "z4410_bench_texparser";
    std::filesystem::create_directories(dir);
    text = (dir / "sample.txt").string();
    binary = (dir / "sample.bin").string();
    // Grow the text file to 5 MiB; the binary file holds the same keys.
    blocks = 5 * 1024 * 1024 / 640;
    for (;;) {
      { std::unique_ptr<TexParser> w(TexParser::OpenWriteText(text.c_str())); WriteSample(w.get(), blocks); }
      // Measured after the inner scope has destroyed the writer, as bytes still held back by it
      // would be missing from the size.
      const auto size = std::filesystem::file_size(text);
      if (size >= 5u * 1024 * 1024) break;
      // Scales the count by the shortfall: 8192 blocks that gave 4 MiB become 10241. The + 1 makes
      // the count grow even when the scaled value rounds down to the old one.
      blocks = static_cast<int>(blocks * (5.0 * 1024 * 1024 / static_cast<double>(size)) + 1);
    }
    std::unique_ptr<TexParser> w(TexParser::OpenWriteBinary(binary.c_str()));
    WriteSample(w.get(), blocks);
  }
};

const SampleFiles& Files() {
  static const SampleFiles files;
  return files;
}

void Parse(benchmark::State& state, const std::string& path, TexParser* (*open)(const char*)) {
  const int expected = Files().blocks * kBlockKeys;
  for (auto _ : state) {
    std::unique_ptr<TexParser> p(open(path.c_str()));
    if (ReadSample(p.get()) != expected) state.SkipWithError("keys missing");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}

// Files() is evaluated as an argument, so the samples are written before the timed loop in Parse
// starts.
void BM_ParseText(benchmark::State& state) { Parse(state, Files().text, TexParser::OpenReadText); }
void BM_ParseBinary(benchmark::State& state) { Parse(state, Files().binary, TexParser::OpenReadBinary); }

BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBinary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
