// The entry of every benchmark program: Google Benchmark's own run, then one "ratio <label> <value>" line
// per ratio the program registered (bench_support.hpp), from the real times of that same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.hpp"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: a piped run stays plain text, so its ratio lines start their lines.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        real_ns_[run.run_name.function_name] = run.GetAdjustedRealTime() * unit_ns(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    for (const auto& r : morvika::bench::bench_ratios()) {
      auto num = real_ns_.find(r.numerator);
      auto den = real_ns_.find(r.denominator);
      if (num == real_ns_.end() || den == real_ns_.end() || den->second <= 0) continue;
      std::printf("ratio %s %.3g\n", r.label.c_str(), num->second / den->second);
    }
  }

 private:
  static double unit_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1.0;
    }
  }
  std::map<std::string, double> real_ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
