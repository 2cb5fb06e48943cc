// Fuzz target: an arbitrary 156-byte state block restored with VwSetData
// before reads of a fuzzed document. Whatever the block holds, the filter
// stays inside its own records and the host's buffers, every output call
// keeps its rules, and restoring the same block twice reads the same.
//
// Input: bytes 0 to 155 are the block; byte 156 the number of reads made
// before the restore (low 2 bits) and the break answers of those reads;
// byte 157 the break answers after the restore; the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_host.h"

namespace {

using namespace hostile;

// A digest of the output calls of one read, to compare two reads.
struct Digest {
  uint64_t value = 1469598103934665603ull;
  void add(uint64_t x) {
    value ^= x;
    value *= 1099511628211ull;
  }
};

Digest* current = nullptr;

// The checker, with every call also folded into the digest of the read.
struct DigestingChecker {
  Checker checker;
  wmhost::UserWords words{this};

  int32_t onCall(const wmhost::Call& call) {
    if (current != nullptr) {
      current->add(static_cast<uint64_t>(call.routine));
      for (int64_t a : call.args) current->add(static_cast<uint64_t>(a));
    }
    return checker.onCall(call);
  }
  void attach(VwProc* proc) {
    wmhost::OutputRoutines<DigestingChecker>::attach(proc, words.user1(), words.user2(), VwSetSoRtn,
                                                     VwSetUser);
  }
};

// Restores `block`, reads once with `answers`, and answers the digest of
// that read and the block it left.
uint64_t readFrom(VwCharFile* cf, VwProc* proc, const uint8_t* block, BreakPolicy& policy, uint8_t answers,
                  uint8_t* after) {
  VwSetData(block, proc);
  const int16_t seek = VwStreamSeek(cf, proc);
  require(seek == 0 || seek == -1, "VwStreamSeek answered neither 0 nor -1");
  Digest digest;
  current = &digest;
  policy = BreakPolicy::from(answers);
  require(VwStreamRead(cf, proc) == 0, "VwStreamRead answered nonzero");
  current = nullptr;
  VwGetData(after, proc);
  return digest.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < VW_SAVE_DATA_BYTES + 2) return 0;
  uint8_t block[VW_SAVE_DATA_BYTES];
  std::memcpy(block, data, sizeof block);
  const uint8_t before = data[VW_SAVE_DATA_BYTES];
  const uint8_t answers = data[VW_SAVE_DATA_BYTES + 1];
  const uint8_t* doc = data + VW_SAVE_DATA_BYTES + 2;
  FuzzFile file(doc, size - VW_SAVE_DATA_BYTES - 2);

  VwProc* proc = VwAllocProc();
  VwCharFile* cf = nullptr;
  VwLocalUp(file.block(), &cf, proc);
  require(proc != nullptr && cf != nullptr, "allocation");
  BreakPolicy policy;
  DigestingChecker target;
  armChecker(target.checker, &policy);
  target.attach(proc);

  // The block may come with or without an open and reads before it: the
  // host may restore a block kept from another session.
  if (checkedOpen(cf, proc) == 0 || (before & 1) != 0) {
    for (int i = 0; i < (before & 3); ++i) {
      policy = BreakPolicy::from(static_cast<uint8_t>(before >> 2));
      require(VwStreamRead(cf, proc) == 0, "VwStreamRead answered nonzero");
    }
  }

  // The same block restored twice reads the same, to the last output call
  // and the block it leaves. The one exception is a block whose tab list
  // position points at a count of 0: such a list keeps the stops in force,
  // and those are not in the block (the filter never makes such a block).
  uint32_t tabRecPos = 0;
  std::memcpy(&tabRecPos, block + 8, sizeof tabRecPos);
  const bool keepsStopsInForce = tabRecPos != 0 && tabRecPos < file.data.size() && doc[tabRecPos] == 0;
  uint8_t first[VW_SAVE_DATA_BYTES];
  uint8_t second[VW_SAVE_DATA_BYTES];
  const uint64_t a = readFrom(cf, proc, block, policy, answers, first);
  const uint64_t b = readFrom(cf, proc, block, policy, answers, second);
  if (!keepsStopsInForce) {
    require(a == b, "two reads from the same restored block differ");
    require(std::memcmp(first, second, sizeof first) == 0,
            "two reads from the same block leave different blocks");
  }
  uint8_t third[VW_SAVE_DATA_BYTES];
  readFrom(cf, proc, first, policy, answers, third);

  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
  return 0;
}
