// For each crafted worst case of the bounded-work test, and for each way a
// host may hand out its bytes (whole blocks, reads of 2047, 1024 and 512
// bytes, random short reads): bytes the filter takes from the host per
// document byte, host calls per document byte and per host block delivered
// (and the most one read made beyond two per block), and the CPU time of the
// whole read, which bench/run sets against that of plain text read the
// same way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "testkit/work_meter.h"

namespace {

constexpr size_t kDocumentBytes = 128 * 1024;

// Paragraphs of words in records of about 70 data bytes: what the worst
// cases' CPU time is set against.
hostile::Bytes plainText(size_t size) {
  wmwriter::DocBuilder d;
  d.format(wmwriter::Format().tabs({5, 10, 15}));
  const std::string line = "The annual report of the office, with a note on the budget plan.";
  while (d.openRecordOffset() < size) d.text(line).paragraphEnd();
  return d.build();
}

void measure(benchmark::State& state, const hostile::Bytes& doc, bool stopAtEveryBreak,
             const hostile::HostReads& reads) {
  hostile::Work work;
  for (auto _ : state) {
    work = hostile::measureWork(doc, stopAtEveryBreak, reads);
    benchmark::DoNotOptimize(work.bytesTaken);
  }
  const auto size = static_cast<double>(doc.size());
  state.counters["bytes_taken_per_doc_byte"] = static_cast<double>(work.bytesTaken) / size;
  state.counters["host_calls_per_doc_byte"] = static_cast<double>(work.hostCalls) / size;
  state.counters["host_calls_per_host_block"] =
      static_cast<double>(work.hostCalls) / static_cast<double>(std::max<uint64_t>(work.blocksDelivered, 1));
  state.counters["most_calls_beyond_two_per_block"] = static_cast<double>(work.mostCallsBeyondTwoPerBlock);
  state.counters["reads"] = static_cast<double>(work.reads);
  state.counters["doc_bytes"] = size;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

const bool registered = [] {
  for (const hostile::HostReads& reads : hostile::hostReadShapes()) {
    const std::string shape = std::string("/") + reads.name;
    benchmark::RegisterBenchmark(("BM_BoundedWork/plain_text" + shape).c_str(), [&reads](
                                                                                    benchmark::State& state) {
      static const hostile::Bytes doc = plainText(kDocumentBytes);
      measure(state, doc, false, reads);
    })->Unit(benchmark::kMillisecond);
    for (const hostile::WorstCase& worst : hostile::worstCases())
      benchmark::RegisterBenchmark((std::string("BM_BoundedWork/") + worst.name + shape).c_str(),
                                   [&worst, &reads](benchmark::State& state) {
                                     const hostile::Bytes doc = worst.build(kDocumentBytes);
                                     measure(state, doc, worst.stopAtEveryBreak, reads);
                                   })
          ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
