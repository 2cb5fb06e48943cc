// The reading figures: the floor any filter of this interface pays, the
// one-call and chunked reads, random access through restart points, and
// identification of a file that is not WordMARC. bench/run turns them into
// ratios against their goals.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <vector>

#include "bench/support/alloc_count.h"
#include "bench/support/documents.h"
#include "bench/support/host.h"
#include "host/calls/output_adapter.h"

namespace wmb {
namespace {

using RestartPoint = std::array<uint8_t, VW_SAVE_DATA_BYTES>;

constexpr uint32_t kHostRead = 2048;

// Loaded once per run, so that the compiler cannot see which routine the
// floor calls: the call stays indirect, as the filter's is.
SoCharRtn volatile floorRoutine = nullptr;

void setBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["doc_bytes"] = static_cast<double>(bytes);
}

// The same bytes through the same host file in 2048-byte reads, and one
// indirect call per byte to the registered SoChar routine, from the host's
// own shared library, as near to the routine as the filter is.
void floorOver(benchmark::State& state, const Bytes& doc) {
  LeanFile file;
  initLeanFile(file, doc);
  floorRoutine = charRoutine();
  const SoCharRtn routine = floorRoutine;
  for (auto _ : state) readFloor(file, routine);
  setBytes(state, doc.size());
}

void BM_Floor(benchmark::State& state) {
  floorOver(state, typicalDocument(static_cast<size_t>(state.range(0))));
}

void BM_FloorPlain(benchmark::State& state) {
  floorOver(state, plainFile(static_cast<size_t>(state.range(0))));
}

// The floor's loop in the program, calling `routine`: with the host
// library's routine (floor_far) or the program's own (floor_program).
void floorInProgram(benchmark::State& state, SoCharRtn chosen) {
  const Bytes& doc = typicalDocument(static_cast<size_t>(state.range(0)));
  LeanFile file;
  initLeanFile(file, doc);
  floorRoutine = chosen;
  const SoCharRtn routine = floorRoutine;
  uint8_t buf[kHostRead];
  for (auto _ : state) {
    file.pos = 0;
    for (;;) {
      uint32_t got = 0;
      file.base.read(&file.base, buf, kHostRead, &got);
      if (got == 0) break;
      for (uint32_t i = 0; i < got; ++i) routine(buf[i], 1, 2);
    }
  }
  setBytes(state, doc.size());
}

// The loop in the program and the routine in the host's shared library:
// what each call costs when it crosses from one object to another far away
// in the address space, as a filter's calls into a program's own routines do.
void BM_FloorFar(benchmark::State& state) { floorInProgram(state, charRoutine()); }

// The plain floor: the loop and the routine both in the program, as a host
// that is one program pays it; the judge of the reads.
HostSink programSink;
using ProgramRoutines = wmhost::OutputRoutines<HostSink, wmhost::FixedTarget<programSink>>;

void BM_FloorProgram(benchmark::State& state) {
  floorInProgram(state, ProgramRoutines::soChar);
  benchmark::DoNotOptimize(programSink.sum);
}

// Opens the document from its start and reports the section, as a host does
// before its first read; answers false (the benchmark skipped) when the
// document is not recognised.
bool startReading(benchmark::State& state, Instance& inst) {
  if (inst.open() != 0) {
    state.SkipWithError("the document was not recognised");
    return false;
  }
  VwStreamSection(inst.cf, inst.proc);
  return true;
}

// The break routine answers 1 only at the end of the data.
void BM_OneCallRead(benchmark::State& state) {
  const Bytes& doc = typicalDocument(static_cast<size_t>(state.range(0)));
  Instance inst(doc);
  sink.stopAtParagraphs = false;
  uint64_t allocations = 0;
  for (auto _ : state) {
    if (!startReading(state, inst)) break;
    CountAllocations count(allocations);
    VwStreamRead(inst.cf, inst.proc);
  }
  setBytes(state, doc.size());
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["host_reads_per_iter"] =
      benchmark::Counter(static_cast<double>(inst.file.reads), benchmark::Counter::kAvgIterations);
}

// Stops at every paragraph end and takes a restart point after every read.
void BM_ChunkedRead(benchmark::State& state) {
  const Bytes& doc = typicalDocument(static_cast<size_t>(state.range(0)));
  Instance inst(doc);
  sink.stopAtParagraphs = true;
  RestartPoint point{};
  uint64_t allocations = 0;
  uint64_t reads = 0;
  for (auto _ : state) {
    if (!startReading(state, inst)) break;
    CountAllocations count(allocations);
    do {
      VwStreamRead(inst.cf, inst.proc);
      VwStreamTell(inst.cf, inst.proc);
      VwGetData(point.data(), inst.proc);
      ++reads;
    } while (sink.lastBreak != VW_BREAK_END);
  }
  sink.stopAtParagraphs = false;
  setBytes(state, doc.size());
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["reads_per_iter"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
  state.counters["host_reads_per_iter"] =
      benchmark::Counter(static_cast<double>(inst.file.reads), benchmark::Counter::kAvgIterations);
}

// Restart points spread over the whole document, taken by a chunked read:
// about 4000 of them whatever the size.
const std::vector<RestartPoint>& restartPoints(size_t mib) {
  static std::map<size_t, std::vector<RestartPoint>> made;
  auto it = made.find(mib);
  if (it != made.end()) return it->second;
  std::vector<RestartPoint> points;
  Instance inst(typicalDocument(mib));
  sink.stopAtParagraphs = true;
  if (inst.open() == 0) {
    VwStreamSection(inst.cf, inst.proc);
    for (uint64_t n = 0;; ++n) {
      VwStreamRead(inst.cf, inst.proc);
      if (sink.lastBreak == VW_BREAK_END) break;
      VwStreamTell(inst.cf, inst.proc);
      if (n % mib == 0) {
        points.emplace_back();
        VwGetData(points.back().data(), inst.proc);
      }
    }
  }
  sink.stopAtParagraphs = false;
  return made.emplace(mib, std::move(points)).first->second;
}

// One access: restore a random restart point, read one paragraph.
void BM_RandomAccess(benchmark::State& state) {
  const auto mib = static_cast<size_t>(state.range(0));
  const std::vector<RestartPoint>& points = restartPoints(mib);
  Instance inst(typicalDocument(mib));
  if (points.empty() || inst.open() != 0) {
    state.SkipWithError("no restart points");
    return;
  }
  VwStreamSection(inst.cf, inst.proc);
  sink.stopAtParagraphs = true;

  // The counter must see the library's allocations, or a 0 means nothing.
  uint64_t probe = 0;
  {
    CountAllocations count(probe);
    VwFreeProc(VwAllocProc());
  }

  uint64_t allocations = 0;
  uint32_t rng = 12345;
  for (auto _ : state) {
    rng = rng * 1664525u + 1013904223u;
    const RestartPoint& point = points[(rng >> 8) % points.size()];
    CountAllocations count(allocations);
    VwSetData(point.data(), inst.proc);
    VwStreamSeek(inst.cf, inst.proc);
    VwStreamRead(inst.cf, inst.proc);
  }
  sink.stopAtParagraphs = false;
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["alloc_probe"] = static_cast<double>(probe);
  state.counters["points"] = static_cast<double>(points.size());
  state.counters["host_reads_per_iter"] =
      benchmark::Counter(static_cast<double>(inst.file.reads), benchmark::Counter::kAvgIterations);
}

// VwStreamOpen on a file that is not WordMARC: it scans to the end.
void BM_Identify(benchmark::State& state) {
  const Bytes& file = plainFile(static_cast<size_t>(state.range(0)));
  Instance inst(file);
  for (auto _ : state) {
    if (inst.open() != -1) {
      state.SkipWithError("the plain file was taken for WordMARC");
      break;
    }
  }
  setBytes(state, file.size());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int mib : {1, 16, 64, 256}) b->Arg(mib);
  b->ArgName("MiB");
}

BENCHMARK(BM_Floor)->Name("floor")->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneCallRead)->Name("one_call_read")->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkedRead)->Name("chunked_read")->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomAccess)->Name("random_access")->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorPlain)->Name("floor_plain")->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFar)->Name("floor_far")->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorProgram)->Name("floor_program")->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Identify)->Name("identify")->Apply(sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wmb
