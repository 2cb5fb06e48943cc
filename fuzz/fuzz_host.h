// The host side of the fuzz targets: a file object over the fuzz input that
// checks every call the filter makes of it and can fail on command, and the
// checking output routines set to abort on the first broken rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/memory_file.h"
#include "testkit/output_checks.h"
#include "wmfilter/wmfilter.h"

namespace hostile {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The fuzz input as the document file: the test kit's host file, strict,
// over a copy of the bytes, with scripted faults (the failXAt-th call of a
// kind fails and, with failsFrom, every later one too; reads deliver at
// most readLimit bytes). A call the filter never makes, a close of the file
// or an open of a further one is a finding.
struct FuzzFile : wmt::MemoryFile {
  FuzzFile(const uint8_t* bytes, size_t length) : MemoryFile(std::vector<uint8_t>(bytes, bytes + length)) {
    strict = true;
    whence2Allowed = false;  // only VwCharSeek's whence 2 asks for it
    onBreach = [](const std::string& what) { fail(what); };
    opens().reset();
  }
  ~FuzzFile() {
    if (closes != 0) fail("the filter closed a host file it did not open");
    if (!opens().calls.empty()) fail("the reader opened a further file");
  }
  FuzzFile(const FuzzFile&) = delete;
  FuzzFile& operator=(const FuzzFile&) = delete;
  bool fails(uint32_t call, uint32_t at) const { return failsAt(call, at, failsFrom); }
};

// Reads script bytes in turn; 0 once they run out.
struct Script {
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? bytes[at++] : 0; }
  bool done() const { return at >= size; }
};

// Break answers for one read, from a script byte: stop at every break, at
// the n-th break, or only at the end of the data (after answering 0 there a
// few times). The end of the data is always answered 1 in the end, so every
// read returns.
struct BreakPolicy {
  uint8_t mode = 0;
  uint8_t stopAt = 0;  // for mode 1
  uint32_t seen = 0;
  uint32_t endsSeen = 0;
  int32_t answer(int32_t type) {
    ++seen;
    if (type == VW_BREAK_END) {
      ++endsSeen;
      return mode == 3 && endsSeen <= 3 ? 0 : 1;
    }
    switch (mode) {
      case 0: return 1;
      case 1: return seen >= stopAt ? 1 : 0;
      default: return 0;
    }
  }
  static BreakPolicy from(uint8_t b) {
    BreakPolicy p;
    p.mode = b & 3;
    p.stopAt = static_cast<uint8_t>((b >> 2) + 1);
    return p;
  }
};

inline int32_t policyAnswer(Checker& c, int32_t type) {
  return static_cast<BreakPolicy*>(c.context)->answer(type);
}

inline void abortOnBad(const std::string& what) { fail("output call out of range: " + what); }

// A fresh checker that aborts at the first broken rule and answers breaks
// by `policy`.
inline void armChecker(Checker& checker, BreakPolicy* policy) {
  checker.onBad = abortOnBad;
  checker.context = policy;
  checker.answer = policyAnswer;
}

// VwStreamOpen writes bytes 0 to 12 of the record and nothing after them.
inline int32_t checkedOpen(VwCharFile* cf, VwProc* proc) {
  unsigned char info[32];
  std::memset(info, 0xA5, sizeof info);
  const int32_t result = VwStreamOpen(cf, 7, -7, reinterpret_cast<VwFileInfo*>(info), proc);
  require(result == 0 || result == -1, "VwStreamOpen answered neither 0 nor -1");
  uint16_t type = 0, cls = 0;
  std::memcpy(&type, info, 2);
  std::memcpy(&cls, info + 2, 2);
  require(type == 120 && cls == 1 && std::memcmp(info + 4, "WORDMARC", 9) == 0, "file information record");
  for (size_t i = VW_FILE_INFO_BYTES; i < sizeof info; ++i)
    require(info[i] == 0xA5, "wrote past the file info");
  return result;
}

}  // namespace hostile
