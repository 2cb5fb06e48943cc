/*
 * Drives one filter instance over an in-memory file and hands back what each step recorded. The
 * constructor brings the instance up and attaches the recorder; open() comes before the reads.
 * Opening, reading, taking a point and restoring one each end with a check of the file's contract.
 */
#include "testkit/test_host.h"

#include <stdexcept>

namespace wmt {

TestHost::TestHost(Bytes document) : file(std::move(document)) {
  file.strict = true;
  proc = VwAllocProc();
  VwLocalUp(file.block(), &cf, proc);
  if (proc == nullptr || cf == nullptr) throw std::bad_alloc();
  rec.attach(proc);
}

TestHost::~TestHost() {
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
}

// After each entry point: a breach of the host-file contract fails the test
// that made it (thrown here, once the library has returned).
void TestHost::checkContract() const {
  if (!file.breach.empty()) throw std::logic_error("host-file contract broken: " + file.breach);
}

int32_t TestHost::open() {
  const int32_t result = VwStreamOpen(cf, 0, 0, &info, proc);
  checkContract();
  return result;
}

Calls TestHost::read() {
  // The recorder's list keeps growing across reads, so this index marks where the new calls begin.
  const size_t before = rec.calls.size();
  auto answer = rec.onBreak;
  lastBreakType_ = 0;
  rec.onBreak = [&](int32_t type) {
    const int32_t a = answer(type);
    // A paragraph end answered 1 stores type 1 here, so atEnd() stays false and readToEnd() goes
    // on.
    if (a == 1) lastBreakType_ = type;
    return a;
  };
  VwStreamRead(cf, proc);
  // The wrapper refers to locals of this function, so it must be replaced before they go out of
  // scope.
  rec.onBreak = answer;
  checkContract();
  return Calls(rec.calls.begin() + static_cast<std::ptrdiff_t>(before), rec.calls.end());
}

Calls TestHost::readToEnd(int maxReads) {
  Calls all;
  for (int i = 0; i < maxReads; ++i) {
    Calls chunk = read();
    all.insert(all.end(), chunk.begin(), chunk.end());
    if (atEnd()) return all;
  }
  throw std::runtime_error("the document did not end");
}

RestartPoint TestHost::takePoint() {
  VwStreamTell(cf, proc);
  checkContract();
  return stateOf(proc);
}

int16_t TestHost::restore(const RestartPoint& point) {
  VwSetData(point.data(), proc);
  const int16_t result = VwStreamSeek(cf, proc);
  checkContract();
  return result;
}

RestartPoint stateOf(VwProc* proc) {
  RestartPoint point{};
  VwGetData(point.data(), proc);
  return point;
}

}  // namespace wmt
