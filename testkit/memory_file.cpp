/*
 * Serves the host-file calls from a byte vector: the constructor fills the slots of `base`, and
 * each slot but open casts the pointer it is given back to its MemoryFile. Reads, seeks and tells
 * run in one order: the strict check, which can end the call before it is counted, then the count,
 * the injected failure, the work and the log line. A call that fails leaves pos where it was.
 * Opens have no file to go by and share one OpenLog for the process.
 */
#include "testkit/memory_file.h"

#include <algorithm>
#include <cstring>

namespace wmt {
namespace {

// The line is made only when the file logs: a benchmark reads through this
// file too, and pays nothing for the log it does not keep.
template <typename MakeLine>
void note(MemoryFile& f, MakeLine makeLine) {
  if (f.logging) f.log.push_back(makeLine());
}

// In strict mode: false, with the breach noted, when `ok` does not hold.
bool keeps(MemoryFile& f, bool ok, const char* what) {
  // Outside strict mode the condition is not enforced, and the call goes on to the counters and
  // the injected failures.
  if (!f.strict || ok) return true;
  // The first text stays until the test clears it, as resetCounts() does not; onBreach is handed
  // each breach.
  if (f.breach.empty()) f.breach = what;
  if (f.onBreach) f.onBreach(what);
  return false;
}

int32_t memClose(VwBlockFile* file) {
  MemoryFile& f = *MemoryFile::of(file);
  ++f.closes;
  note(f, [] { return std::string("close"); });
  return 0;
}

int32_t memRead(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  MemoryFile& f = *MemoryFile::of(file);
  if (!keeps(f, dest != nullptr && got != nullptr, "a read without a buffer or a count")) return -1;
  if (!keeps(f, wanted >= 1 && wanted <= f.largestRead, "a read of none or of more than the filter's buffer"))
    return -1;
  ++f.reads;
  const bool fail = MemoryFile::failsAt(f.reads, f.failReadAt, f.failReadsFrom || f.failsFrom);
  if (fail) {
    if (!f.failLeavesCount) *got = 0;
    note(f, [&] { return "read " + std::to_string(wanted) + " -> fail"; });
    return -1;
  }
  // A seek may leave pos past the end, where the subtraction would wrap to a huge count. With 100
  // bytes and pos 90, avail is 10; at the end a read succeeds with a count of 0.
  uint32_t avail = f.pos < f.data.size() ? static_cast<uint32_t>(f.data.size() - f.pos) : 0;
  uint32_t n = std::min(wanted, avail);
  if (f.readLimit != 0) n = std::min(n, f.readLimit);
  if (n > 0) std::memcpy(dest, f.data.data() + f.pos, n);
  // Writes up to dest + wanted, so in strict mode the buffer must hold all the bytes asked for,
  // even near the end of the data.
  if (f.strict) std::memset(static_cast<uint8_t*>(dest) + n, f.marker, wanted - n);
  // Moves by the bytes really given, not by the overstated count.
  f.pos += n;
  f.bytesRead += n;
  if (n > 0) ++f.blocksDelivered;
  *got = n + (n > 0 ? f.overstateBy : 0);
  note(f, [&] {
    return "read " + std::to_string(wanted) + " at " + std::to_string(f.pos - n) + " -> " + std::to_string(n);
  });
  // Runs last, when the copy is over and pos and the counters are up to date, so the hook may grow
  // or replace data.
  if (f.afterRead) f.afterRead(f);
  return 0;
}

int32_t memSeek(VwBlockFile* file, uint32_t whence, uint32_t offset) {
  MemoryFile& f = *MemoryFile::of(file);
  if (!keeps(f, whence == 0 || (whence == 2 && f.whence2Allowed),
             "a seek with a whence the filter never uses"))
    return -1;
  ++f.seeks;
  if (MemoryFile::failsAt(f.seeks, f.failSeekAt, f.failsFrom)) {
    note(f, [&] { return "seek " + std::to_string(whence) + " " + std::to_string(offset) + " -> fail"; });
    return -1;
  }
  // A position past the end is accepted. Sums wrap at 32 bits, so a distance back works in
  // unsigned form: whence 2 with 0xFFFFFFFC on 100 bytes gives 96.
  switch (whence) {
    case 0: f.pos = offset; break;
    case 1: f.pos += offset; break;
    case 2: f.pos = static_cast<uint32_t>(f.data.size()) + offset; break;
    default:
      note(f, [&] {
        return "seek " + std::to_string(whence) + " " + std::to_string(offset) + " -> bad whence";
      });
      return -1;
  }
  note(f, [&] { return "seek " + std::to_string(whence) + " " + std::to_string(offset) + " -> 0"; });
  return 0;
}

int32_t memTell(VwBlockFile* file, uint32_t* pos) {
  MemoryFile& f = *MemoryFile::of(file);
  if (!keeps(f, pos != nullptr, "a tell without a place for the position")) return -1;
  ++f.tells;
  if (MemoryFile::failsAt(f.tells, f.failTellAt, f.failsFrom)) {
    note(f, [] { return std::string("tell -> fail"); });
    return -1;
  }
  *pos = f.pos;
  note(f, [&] { return "tell -> " + std::to_string(f.pos); });
  return 0;
}

// The open slot is not given the file it was taken from, so opens go to
// one handler for the whole test and are logged there.
int32_t memOpen(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one) {
  OpenLog& opens = MemoryFile::opens();
  if (kind == VW_OPEN_PATH)
    opens.calls.push_back("open 1 " + std::string(static_cast<const char*>(target)) + " " +
                          std::to_string(one));
  else if (kind == VW_OPEN_NAME)
    opens.calls.push_back("open 9 " + std::string(static_cast<const VwBlockNameSpec*>(target)->name) + " " +
                          std::to_string(one));
  else
    opens.calls.push_back("open " + std::to_string(kind));
  // The call is logged by now, so a refused open shows in the log too.
  if (!opens.handler) return -1;
  VwBlockFile* opened = opens.handler(kind, target);
  if (opened == nullptr) return -1;
  *out = opened;
  return 0;
}

}  // namespace

MemoryFile::MemoryFile() {
  base.close = memClose;
  base.read = memRead;
  base.unused2 = nullptr;
  base.seek = memSeek;
  base.tell = memTell;
  base.unused5 = nullptr;
  base.open = memOpen;
}

OpenLog& MemoryFile::opens() {
  // Built at the first call and kept for the process, so the calls and the handler carry over from
  // test to test until reset().
  static OpenLog log;
  return log;
}

MemoryFile::MemoryFile(std::vector<uint8_t> bytes) : MemoryFile() { data = std::move(bytes); }

// Also restarts the numbering the failXAt fields go by: failReadAt = 3 then means the third read
// from here. data, pos, breach and the fault settings stay.
void MemoryFile::resetCounts() {
  reads = seeks = tells = closes = blocksDelivered = 0;
  bytesRead = 0;
  log.clear();
}

}  // namespace wmt
