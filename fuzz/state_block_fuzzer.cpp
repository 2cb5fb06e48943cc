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

// The checking routines, each also folding its call into the digest.
template <auto Checked, typename... Args>
int32_t digesting(Args... args) {
  if (current != nullptr) {
    current->add(reinterpret_cast<uintptr_t>(Checked));
    ((current->add(static_cast<uint64_t>(args))), ...);
  }
  return Checked(args...);
}

int32_t digestTabStop(const TabStopRec* stop, uint32_t u1, uint32_t u2) {
  if (current != nullptr) {
    current->add(0x7AB);
    current->add(stop->type);
    current->add(stop->alignChar);
    current->add(stop->position);
  }
  return Checker::soTabStop(stop, u1, u2);
}

void attachDigesting(Checker& checker, VwProc* proc) {
  checker.attach(proc);
  VwSetSoRtn(VW_SO_CHAR, reinterpret_cast<VwSoRtn>(digesting<Checker::soChar, int32_t, uint32_t, uint32_t>),
             proc);
  VwSetSoRtn(VW_SO_SPECIAL,
             reinterpret_cast<VwSoRtn>(digesting<Checker::soSpecial, int32_t, int32_t, uint32_t, uint32_t>),
             proc);
  VwSetSoRtn(VW_SO_ATTR,
             reinterpret_cast<VwSoRtn>(digesting<Checker::soAttr, int32_t, int32_t, uint32_t, uint32_t>),
             proc);
  VwSetSoRtn(VW_SO_PARA_MODE,
             reinterpret_cast<VwSoRtn>(digesting<Checker::soParaMode, int32_t, uint32_t, uint32_t>), proc);
  VwSetSoRtn(
      VW_SO_INDENTS,
      reinterpret_cast<VwSoRtn>(digesting<Checker::soIndents, int32_t, int32_t, int32_t, uint32_t, uint32_t>),
      proc);
  VwSetSoRtn(VW_SO_TAB_STOP, reinterpret_cast<VwSoRtn>(digestTabStop), proc);
  VwSetSoRtn(VW_SO_MARGINS,
             reinterpret_cast<VwSoRtn>(digesting<Checker::soMargins, int32_t, int32_t, uint32_t, uint32_t>),
             proc);
  VwSetSoRtn(VW_SO_BREAK,
             reinterpret_cast<VwSoRtn>(digesting<Checker::soBreak, int32_t, int32_t, uint32_t, uint32_t>),
             proc);
  VwSetSoRtn(VW_SO_SPACING,
             reinterpret_cast<VwSoRtn>(
                 digesting<Checker::soSpacing, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t>),
             proc);
}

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
  VwLocalUp(&file.base, &cf, proc);
  require(proc != nullptr && cf != nullptr, "allocation");
  BreakPolicy policy;
  Checker checker;
  armChecker(checker, &policy);
  attachDigesting(checker, proc);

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
  const bool keepsStopsInForce = tabRecPos != 0 && tabRecPos < file.size && doc[tabRecPos] == 0;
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
