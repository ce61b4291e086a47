// The benchmark run: every kernel and its memcpy side by side in one
// process, then the ratios.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "halcon_control.h"
#include "kyvant_control.h"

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
  benchmark::RunSpecifiedBenchmarks();
  bench::printSummary();
  benchmark::Shutdown();
  return 0;
}
