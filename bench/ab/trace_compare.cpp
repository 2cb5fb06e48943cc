// Compares two builds of libwmfilter.so call for call: both read the same
// documents through the same host, and every output call with its
// arguments, every entry point's return value, every position told, every
// state block taken and every host file operation, in its place among the
// output calls, must be the same. The host reads in blocks of
// 2048, 2047, 1024 and 512 bytes and in random short blocks; each document
// is read in one call, with a stop at every break, and from its restart
// points in a shuffled order.
//
//   trace_compare LIB_A LIB_B [--mutations N] FILE...
//
// Besides each FILE as it is, N seeded mutations of it are read (default
// 20): bytes changed, runs of control bytes and escapes put in, cuts.
// Prints one line per difference found (the first of each document and
// mode) and a summary; exits 1 when any was found.
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/calls/call_encoder.h"
#include "host/calls/output_adapter.h"
#include "testkit/memory_file.h"
#include "wmfilter/wmfilter.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 32);
  }
  uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }

 private:
  uint64_t state_;
};

// The entry points of one build, loaded privately so two builds coexist.
struct Library {
  void* handle = nullptr;
  VwRtns rtns{};
  int32_t (*charSeek)(VwCharFile*, uint32_t, int16_t) = nullptr;

  explicit Library(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "trace_compare: %s\n", dlerror());
      std::exit(2);
    }
    auto getRtns = reinterpret_cast<void (*)(VwRtns*, uint16_t)>(dlsym(handle, "VwGetRtns"));
    charSeek = reinterpret_cast<int32_t (*)(VwCharFile*, uint32_t, int16_t)>(dlsym(handle, "VwCharSeek"));
    if (getRtns == nullptr || charSeek == nullptr) {
      std::fprintf(stderr, "trace_compare: %s lacks VwGetRtns or VwCharSeek\n", path);
      std::exit(2);
    }
    getRtns(&rtns, VW_RTNS_SLOTS);
  }
};

// How the host file hands out its bytes.
struct ReadShape {
  const char* name;
  uint32_t limit;  // at most this many bytes per read; 0: random from 1 to 2048
};
constexpr ReadShape kShapes[] = {{"2048", 2048}, {"2047", 2047}, {"1024", 1024}, {"512", 512}, {"random", 0}};

// The trace being written, and how the break routine answers. Each output
// call is a line in the trace language with the user words it carried.
struct Recording {
  std::string trace;
  wmt::MemoryFile* file = nullptr;  // its operations go into the trace where they happen
  bool stopAtParagraphs = false;
  int32_t lastBreak = 0;
  uint64_t budget = 0;  // calls left before the read counts as runaway
  bool runaway = false;
  uint32_t user1 = 0, user2 = 0;  // of the call in progress

  void noteWords(uint32_t u1, uint32_t u2) {
    user1 = u1;
    user2 = u2;
  }
  int32_t onCall(const wmhost::Call& call);
};
Recording recording;
Recording* rec = nullptr;

// The host file operations made since the last line, in their order, so
// that the trace shows where among the output calls each one came.
void takeFileLog() {
  if (rec->file == nullptr) return;
  for (const std::string& op : rec->file->log) {
    rec->trace += "file ";
    rec->trace += op;
    rec->trace += '\n';
  }
  rec->file->log.clear();
}

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
  char line[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  takeFileLog();
  rec->trace += line;
  rec->trace += '\n';
  if (rec->budget > 0) --rec->budget;
}

int32_t Recording::onCall(const wmhost::Call& call) {
  note("%s %u %u", wmhost::encodeCall(call).c_str(), user1, user2);
  if (call.routine != VW_SO_BREAK) return 0;
  lastBreak = static_cast<int32_t>(call.args[0]);
  if (budget == 0) {
    runaway = true;
    return 1;
  }
  return (lastBreak == VW_BREAK_END || stopAtParagraphs) ? 1 : 0;
}

void noteBlock(const char* what, const uint8_t* bytes, size_t n) {
  takeFileLog();
  std::string hex = what;
  char two[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  rec->trace += hex;
  rec->trace += '\n';
}

enum class Mode { kOneCall, kEveryBreak, kShuffledRestarts };
constexpr const char* kModeNames[] = {"one call", "every break", "shuffled restarts"};

// One document read by one build in one mode through one host shape.
std::string readTrace(const Library& lib, const Bytes& doc, Mode mode, const ReadShape& shape,
                      uint64_t seed) {
  recording = Recording{};
  rec = &recording;
  const VwRtns& r = lib.rtns;
  // The test kit's host file, strict: a build that breaks the host-file
  // contract is told, not compared.
  wmt::MemoryFile file(doc);
  file.strict = true;
  file.logging = true;
  recording.file = &file;
  file.onBreach = [](const std::string& what) {
    std::fprintf(stderr, "trace_compare: host-file contract broken: %s\n", what.c_str());
    std::exit(2);
  };
  if (shape.limit != 0) {
    file.readLimit = shape.limit;
  } else {
    // At most 1 to 2048 bytes a read, drawn afresh before every read.
    Rng rng(seed);
    file.readLimit = 1 + rng.below(2048);
    file.afterRead = [rng](wmt::MemoryFile& f) mutable { f.readLimit = 1 + rng.below(2048); };
  }

  VwProc* proc = r.AllocProc();
  VwCharFile* cf = nullptr;
  r.LocalUp(file.block(), &cf, proc);
  wmhost::OutputRoutines<Recording, wmhost::FixedTarget<recording>>::attach(proc, 11, 22, r.SetSoRtn,
                                                                            r.SetUser);

  // No read of a document makes more calls than this; a build that does
  // is caught, not waited for.
  recording.budget = 64 * doc.size() + 100000;
  uint8_t info[VW_FILE_INFO_BYTES] = {};
  const int32_t opened = r.StreamOpen(cf, 0, 0, reinterpret_cast<VwFileInfo*>(info), proc);
  note("open %d", opened);
  noteBlock("info ", info, sizeof info);
  uint8_t block[VW_SAVE_DATA_BYTES];
  if (opened == 0) {
    r.StreamSection(cf, proc);
    recording.stopAtParagraphs = mode != Mode::kOneCall;
    std::vector<std::vector<uint8_t>> points;
    const uint64_t maxReads = doc.size() + 10;
    for (uint64_t n = 0; n < maxReads && !recording.runaway; ++n) {
      note("read %d", r.StreamRead(cf, proc));
      note("tell %d", r.StreamTell(cf, proc));
      r.GetData(block, proc);
      noteBlock("state ", block, sizeof block);
      if (mode == Mode::kShuffledRestarts) points.emplace_back(block, block + sizeof block);
      if (recording.lastBreak == VW_BREAK_END) break;
    }
    if (mode == Mode::kShuffledRestarts) {
      Rng order(seed ^ 0x5eed);
      for (size_t i = points.size(); i > 1; --i)
        std::swap(points[i - 1], points[order.below(static_cast<uint32_t>(i))]);
      for (std::vector<uint8_t>& point : points) {
        if (recording.runaway) break;
        // Now and then a block no read leaves: the line's tab count and the
        // reader's flags anything at all, the decimal tab marks at random.
        if (order.below(3) == 0) {
          const auto tabIndex =
              static_cast<int16_t>(order.below(4) == 0 ? order.next() : order.below(30) - 10);
          std::memcpy(point.data() + 18, &tabIndex, sizeof tabIndex);
          point[17] = static_cast<uint8_t>(order.next());
          for (int i = 140; i < 153; ++i) point[i] &= static_cast<uint8_t>(order.next());
        }
        r.SetData(point.data(), proc);
        note("seek %d", r.StreamSeek(cf, proc));
        note("read %d", r.StreamRead(cf, proc));
        note("tell %d", r.StreamTell(cf, proc));
        r.GetData(block, proc);
        noteBlock("state ", block, sizeof block);
      }
    }
  }
  if (recording.runaway) note("runaway");
  VwBlockFile* back = nullptr;
  r.LocalDown(cf, &back, proc);
  r.FreeProc(proc);
  takeFileLog();
  recording.file = nullptr;
  rec = nullptr;
  return std::move(recording.trace);
}

// Seeded edits that reach the reader's corners: bytes changed, runs of
// decimal tabs, line-break escapes, paragraph ends and escapes put in,
// record lengths broken, the document cut.
Bytes mutate(const Bytes& in, uint64_t seed) {
  Rng rng(seed);
  Bytes out = in;
  const uint32_t edits = 1 + rng.below(8);
  static const std::vector<Bytes> runs = {{8, 27, 1, 3},
                                          {8, 8, 9, 13},
                                          {27, 2, 7},
                                          {4},
                                          {27, 1, 11},
                                          {27, 3, 14, 0, 0},
                                          {13},
                                          {8},
                                          {9, 8, 9},
                                          {27, 2, 2, 1, 2, 0, 5, 0, 9},
                                          {27, 5, 10, 1, 2, 3, 4},
                                          {27, 3, 7, 0x60, 'x'},
                                          {27, 3, 15, 0, 4}};
  for (uint32_t e = 0; e < edits && !out.empty(); ++e) {
    const uint32_t at = rng.below(static_cast<uint32_t>(out.size()));
    switch (rng.below(5)) {
      case 0: out[at] = static_cast<uint8_t>(rng.next()); break;
      case 1: {
        const Bytes& run = runs[rng.below(static_cast<uint32_t>(runs.size()))];
        const uint32_t times = 1 + rng.below(rng.below(4) == 0 ? 600 : 4);
        Bytes ins;
        for (uint32_t t = 0; t < times; ++t) ins.insert(ins.end(), run.begin(), run.end());
        out.insert(out.begin() + at, ins.begin(), ins.end());
        break;
      }
      case 2: out[at] = static_cast<uint8_t>(rng.below(16)); break;
      case 3: out.resize(at + (out.size() - at) / 2 + 1); break;
      default: out[at] = static_cast<uint8_t>(rng.below(7)); break;  // a length's high byte
    }
  }
  return out;
}

bool readFile(const char* path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The first line where the traces part, for the report.
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  const size_t line =
      static_cast<size_t>(std::count(a.begin(), a.begin() + static_cast<long>(from), '\n')) + 1;
  auto lineAt = [&](const std::string& s) {
    if (from >= s.size()) return std::string("(end)");
    const size_t end = s.find('\n', from);
    return s.substr(from, end == std::string::npos ? std::string::npos : end - from);
  };
  return "line " + std::to_string(line) + ": A '" + lineAt(a) + "' B '" + lineAt(b) + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: trace_compare LIB_A LIB_B [--mutations N] FILE...\n");
    return 2;
  }
  const Library a(argv[1]);
  const Library b(argv[2]);
  uint32_t mutations = 20;
  std::vector<const char*> files;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
      mutations = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      files.push_back(argv[i]);
    }
  }

  uint64_t documents = 0, comparisons = 0, differences = 0, calls = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    Bytes original;
    if (!readFile(files[f], original)) {
      std::fprintf(stderr, "trace_compare: cannot read %s\n", files[f]);
      return 2;
    }
    for (uint32_t m = 0; m <= mutations; ++m) {
      const uint64_t seed = (uint64_t{f} << 32) | m;
      const Bytes doc = m == 0 ? original : mutate(original, seed);
      ++documents;
      for (int mode = 0; mode < 3; ++mode) {
        for (const ReadShape& shape : kShapes) {
          const std::string ta = readTrace(a, doc, static_cast<Mode>(mode), shape, seed);
          const std::string tb = readTrace(b, doc, static_cast<Mode>(mode), shape, seed);
          ++comparisons;
          calls += static_cast<uint64_t>(std::count(ta.begin(), ta.end(), '\n'));
          if (ta != tb) {
            ++differences;
            std::printf("DIFF %s mutation %u, %s, reads of %s: %s\n", files[f], m, kModeNames[mode],
                        shape.name, firstDifference(ta, tb).c_str());
          }
        }
      }
    }
  }
  std::printf("%llu documents, %llu comparisons, %llu trace lines each side, %llu differences\n",
              static_cast<unsigned long long>(documents), static_cast<unsigned long long>(comparisons),
              static_cast<unsigned long long>(calls), static_cast<unsigned long long>(differences));
  return differences == 0 ? 0 : 1;
}
