// Fuzz target: a document and a script that drives the whole calling
// sequence through the entry-point table, as a host does.
//
// Input: byte 0 is the script's length L; bytes 1 to L the script; the
// rest is the document. Script: a fault byte (bits 0-1: which host call
// fails, none, read, seek or tell; bit 2: every later one fails too; bits
// 3-5: reads cut to 1, 2, 7, 100, 1000 or 2047 bytes), the number of the
// call that fails, then one byte per read: bits 0-5 the break answers
// (BreakPolicy), bits 6-7 what follows the read (nothing, take a restart
// point, restore point `n`, where n is the next script byte, or take and
// restore at once).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_host.h"

namespace {

using namespace hostile;

constexpr int kMaxReads = 300;
constexpr size_t kMaxPoints = 8;

void applyFaults(FuzzFile& file, uint8_t faults, uint8_t callNumber) {
  const uint32_t at = callNumber;
  switch (faults & 3) {
    case 1: file.failReadAt = at; break;
    case 2: file.failSeekAt = at; break;
    case 3: file.failTellAt = at; break;
    default: break;
  }
  file.failsFrom = (faults & 4) != 0;
  static const uint32_t kLimits[8] = {0, 1, 2, 7, 100, 1000, 2047, 0};
  file.readLimit = kLimits[(faults >> 3) & 7];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t scriptSize = data[0];
  if (scriptSize > size - 1) scriptSize = size - 1;
  Script script{data + 1, scriptSize};
  const uint8_t* doc = data + 1 + scriptSize;
  const size_t docSize = size - 1 - scriptSize;

  FuzzFile file(doc, docSize);
  const uint8_t faults = script.next();
  applyFaults(file, faults, script.next());

  VwRtns rtns;
  std::memset(&rtns, 0, sizeof rtns);
  VwGetRtns(&rtns, 19);
  uint8_t sizeAnswer[16] = {};
  require(rtns.GetInfo(sizeAnswer, 1, nullptr) == 1, "VwGetInfo id 1");

  VwProc* proc = rtns.AllocProc();
  require(proc != nullptr, "VwAllocProc");
  VwCharFile* cf = nullptr;
  rtns.LocalUp(file.block(), &cf, proc);
  require(cf != nullptr, "VwLocalUp");
  BreakPolicy policy;
  Checker checker;
  armChecker(checker, &policy);
  checker.attach(proc, rtns.SetSoRtn, rtns.SetUser);

  if (checkedOpen(cf, proc) == 0) {
    require(rtns.StreamSection(cf, proc) == 0, "VwStreamSection");
    std::vector<std::vector<uint8_t>> points;
    for (int i = 0; i < kMaxReads; ++i) {
      const uint8_t step = script.next();
      policy = BreakPolicy::from(static_cast<uint8_t>(step & 63));
      require(rtns.StreamRead(cf, proc) == 0, "VwStreamRead answered nonzero");
      require(!checker.tabs.open, "a read returned inside a tab list");
      const int after = step >> 6;
      if (after == 1 || after == 3) {
        require(rtns.StreamTell(cf, proc) == 0, "VwStreamTell");
        std::vector<uint8_t> point(VW_SAVE_DATA_BYTES);
        rtns.GetData(point.data(), proc);
        if (points.size() == kMaxPoints) points.erase(points.begin());
        points.push_back(point);
      }
      if ((after == 2 || after == 3) && !points.empty()) {
        const std::vector<uint8_t>& point = points[script.next() % points.size()];
        rtns.SetData(point.data(), proc);
        const int16_t seek = rtns.StreamSeek(cf, proc);
        require(seek == 0 || seek == -1, "VwStreamSeek answered neither 0 nor -1");
        std::vector<uint8_t> now(VW_SAVE_DATA_BYTES);
        rtns.GetData(now.data(), proc);
        require(now == point, "VwSetData then VwGetData changed the block");
      } else if (checker.lastBreak == VW_BREAK_END && script.done()) {
        break;
      }
    }
  }

  rtns.StreamClose(cf, proc);
  VwBlockFile* back = nullptr;
  rtns.LocalDown(cf, &back, proc);
  require(back == file.block(), "VwLocalDown gave back another file");
  rtns.FreeProc(proc);
  return 0;
}
