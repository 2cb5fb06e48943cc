// Bytes the filter takes from the host per document byte, and host calls
// per document byte, for each crafted worst case of the bounded-work test.
#include <benchmark/benchmark.h>

#include "testkit/work_meter.h"

namespace {

constexpr size_t kDocumentBytes = 128 * 1024;

void BM_BoundedWork(benchmark::State& state, const hostile::WorstCase* worst) {
  const hostile::Bytes doc = worst->build(kDocumentBytes);
  hostile::Work work;
  for (auto _ : state) {
    work = hostile::measureWork(doc, worst->stopAtEveryBreak);
    benchmark::DoNotOptimize(work.bytesTaken);
  }
  const auto size = static_cast<double>(doc.size());
  state.counters["bytes_taken_per_doc_byte"] = static_cast<double>(work.bytesTaken) / size;
  state.counters["host_calls_per_doc_byte"] = static_cast<double>(work.hostCalls) / size;
  state.counters["reads"] = static_cast<double>(work.reads);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

const bool registered = [] {
  for (const hostile::WorstCase& worst : hostile::worstCases())
    benchmark::RegisterBenchmark((std::string("BM_BoundedWork/") + worst.name).c_str(), BM_BoundedWork,
                                 &worst)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
