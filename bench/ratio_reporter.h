// A console reporter that also keeps each benchmark's real time per iteration
// (in nanoseconds, whatever its time unit), so a bench's main can print the
// ratio of a measured path against its baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        m_Times[r.benchmark_name()] = r.GetAdjustedRealTime() * ScaleOf(r.time_unit);
  }
  // Nanoseconds per iteration, 0 when the benchmark did not run.
  double Time(const std::string& name) const {
    auto it = m_Times.find(name);
    return it == m_Times.end() ? 0.0 : it->second;
  }

 private:
  static double ScaleOf(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1.0;
    }
  }
  std::map<std::string, double> m_Times;
};
