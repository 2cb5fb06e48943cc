// A second look at the reading figures, made apart from wmf_bench: the
// library loaded as wmview loads it (dlopen, through its table), the
// document read from memory through the host's own file object, and the
// plain floor (2048-byte reads of that same file object, one indirect SoChar
// call per byte, loop and routine in this program) timed in turns with it.
// It also times the floor's loop calling the session's own SoChar routine,
// the one wmview's reads go through, against the floor's routine.
//
//   wmf_read_probe [--rounds N] [--json FILE] [--once floor|read|session-floor|session-read]
//                  DOCUMENT [LIBRARY]
//
// Prints, for each, the median rate of N rounds (default 15) and the ratios
// against the floor; --json also writes the rates to FILE. --once makes a
// single pass of one of them and prints nothing, for an instruction count
// under callgrind.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ios>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/calls/output_adapter.h"
#include "host/session/loader.h"
#include "host/session/session.h"
#include "host/sources/document_source.h"

namespace {

using wmhost::Call;
using wmhost::FilterLibrary;

// The floor's routine and the read's: each call adds its arguments, and
// SoBreak answers 1 only at the end of the data.
struct Tally {
  uint64_t sum = 0;
  int32_t onCall(const Call& call) {
    const auto& a = call.args;
    sum += static_cast<uint64_t>(a[0] + a[1] + a[2] + a[3] + a[4]);
    return call.routine == VW_SO_BREAK && a[0] == VW_BREAK_END ? 1 : 0;
  }
};
Tally tally;
using TallyRoutines = wmhost::OutputRoutines<Tally, wmhost::FixedTarget<tally>>;

// Loaded through a volatile, so that the call stays indirect, as the
// library's is.
SoCharRtn volatile chosenRoutine = nullptr;

constexpr uint32_t kHostRead = 2048;

// The whole document in 2048-byte reads of the host's file object, and one
// call of `routine` per byte.
void floorPass(const wmhost::DocumentSource& source, SoCharRtn routine, uint32_t user1, uint32_t user2) {
  std::string error;
  std::unique_ptr<wmhost::SourceFile> file = source.open(error);
  if (!file) return;
  chosenRoutine = routine;
  const SoCharRtn call = chosenRoutine;
  VwBlockFile* block = file->block();
  uint8_t buf[kHostRead];
  for (;;) {
    uint32_t got = 0;
    if (block->read(block, buf, kHostRead, &got) != 0 || got == 0) break;
    for (uint32_t i = 0; i < got; ++i) call(buf[i], user1, user2);
  }
}

// One VwStreamRead over the whole document, the routines those of Tally.
bool readPass(const FilterLibrary& lib, const wmhost::DocumentSource& source) {
  std::string error;
  std::unique_ptr<wmhost::SourceFile> file = source.open(error);
  if (!file) return false;
  const VwRtns& r = lib.rtns();
  VwProc* proc = r.AllocProc();
  VwCharFile* cf = nullptr;
  r.LocalUp(file->block(), &cf, proc);
  TallyRoutines::attach(proc, 1, 2, r.SetSoRtn, r.SetUser);
  VwFileInfo info{};
  const bool opened = r.StreamOpen(cf, 0, 0, &info, proc) == 0;
  if (opened) {
    r.StreamSection(cf, proc);
    r.StreamRead(cf, proc);
  }
  r.StreamClose(cf, proc);
  VwBlockFile* back = nullptr;
  r.LocalDown(cf, &back, proc);
  r.FreeProc(proc);
  return opened;
}

// The same read through a session with no sink: the session's routines,
// the ones wmview's reading thread runs, with nothing after them.
bool sessionReadPass(const FilterLibrary& lib, const wmhost::DocumentSource& source) {
  std::string error;
  std::unique_ptr<wmhost::Session> s = wmhost::Session::create(lib, source, error);
  if (!s || !s->open()) return false;
  s->setStopAtParagraphs(false);
  s->readChunk();
  return true;
}

// The floor's loop calling the session's SoChar routine, with words that
// name a session (which has no sink).
void sessionFloorPass(const FilterLibrary& lib, const wmhost::DocumentSource& source) {
  std::string error;
  std::unique_ptr<wmhost::Session> s = wmhost::Session::create(lib, source, error);
  if (!s) return;
  floorPass(source, wmhost::OutputRoutines<wmhost::Session>::soChar, s->words().user1(), s->words().user2());
}

double secondsOf(const std::function<void()>& pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int usage() {
  std::fprintf(
      stderr,
      "usage: wmf_read_probe [--rounds N] [--json FILE] [--once floor|read|session-floor|session-read] "
      "DOCUMENT [LIBRARY]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  std::string once;
  std::string json;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc)
      json = argv[++i];
    else if (std::strcmp(argv[i], "--once") == 0 && i + 1 < argc)
      once = argv[++i];
    else
      args.emplace_back(argv[i]);
  }
  if (args.empty() || args.size() > 2) return usage();

  std::ifstream in(args[0], std::ios::binary | std::ios::ate);
  std::vector<unsigned char> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
      bytes.empty()) {
    std::fprintf(stderr, "wmf_read_probe: cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::string error;
  std::unique_ptr<FilterLibrary> lib = FilterLibrary::loadDefault(args.size() > 1 ? args[1] : "", error);
  if (!lib) {
    std::fprintf(stderr, "wmf_read_probe: %s\n", error.c_str());
    return 1;
  }
  const wmhost::DocumentSource source = wmhost::DocumentSource::memory(bytes.data(), bytes.size());

  const struct Pass {
    const char* name;
    std::function<void()> run;
  } passes[] = {
      {"floor", [&] { floorPass(source, TallyRoutines::soChar, 1, 2); }},
      {"read", [&] { readPass(*lib, source); }},
      {"session-floor", [&] { sessionFloorPass(*lib, source); }},
      {"session-read", [&] { sessionReadPass(*lib, source); }},
  };
  if (!once.empty()) {
    for (const Pass& p : passes)
      if (once == p.name) {
        p.run();
        return 0;
      }
    return usage();
  }
  if (!readPass(*lib, source)) {
    std::fprintf(stderr, "wmf_read_probe: %s is not a WordMARC document\n", args[0].c_str());
    return 1;
  }

  // In turns, so that every figure meets the same load and clock.
  std::vector<std::vector<double>> seconds(std::size(passes));
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < std::size(passes); ++k) seconds[k].push_back(secondsOf(passes[k].run));
  std::vector<double> rate;
  for (const auto& s : seconds) rate.push_back(static_cast<double>(bytes.size()) / median(s));
  std::printf("%zu bytes, median of %d rounds taken in turns:\n", bytes.size(), rounds);
  for (size_t k = 0; k < std::size(passes); ++k)
    std::printf("  %-14s %8.1f MB/s  %.3f of the floor\n", passes[k].name, rate[k] / 1e6, rate[k] / rate[0]);
  if (!json.empty()) {
    std::FILE* f = std::fopen(json.c_str(), "w");
    if (f == nullptr) {
      std::perror(json.c_str());
      return 1;
    }
    std::fprintf(f, "{\"rounds\": %d", rounds);
    for (size_t k = 0; k < std::size(passes); ++k) std::fprintf(f, ", \"%s\": %.0f", passes[k].name, rate[k]);
    std::fprintf(f, "}\n");
    if (std::fclose(f) != 0) return 1;
  }
  return 0;
}
