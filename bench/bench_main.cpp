// The benchmark run: every kernel and its memcpy side by side in one
// process, then the ratios; status 1 when a row failed.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "halcon_control.h"
#include "kyvant_control.h"

namespace {

// The console's report, and a count of the rows that ended in an error.
class CountingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) bench::rowFailed(run.benchmark_name() + ": " + run.error_message);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  hsReset();
  kyvReset();
  hsSetEcho(0);
  hsSetImagePoison(0);
  kyvSetLiveAcquisition(0);
  bench::registerConversionBenchmarks();
  bench::registerGrabBenchmarks();
  bench::registerThreadBenchmarks();
  CountingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::printSummary();
  benchmark::Shutdown();
  return bench::failedRows() == 0 ? 0 : 1;
}
