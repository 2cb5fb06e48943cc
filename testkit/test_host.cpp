#include "testkit/test_host.h"

#include <stdexcept>

namespace wmt {

TestHost::TestHost(Bytes document) : file(std::move(document)) {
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

int32_t TestHost::open() { return VwStreamOpen(cf, 0, 0, &info, proc); }

Calls TestHost::read() {
  const size_t before = rec.calls.size();
  auto answer = rec.onBreak;
  lastBreakType_ = 0;
  rec.onBreak = [&](int32_t type) {
    const int32_t a = answer(type);
    if (a == 1) lastBreakType_ = type;
    return a;
  };
  VwStreamRead(cf, proc);
  rec.onBreak = answer;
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
  return stateOf(proc);
}

int16_t TestHost::restore(const RestartPoint& point) {
  VwSetData(point.data(), proc);
  return VwStreamSeek(cf, proc);
}

RestartPoint stateOf(VwProc* proc) {
  RestartPoint point{};
  VwGetData(point.data(), proc);
  return point;
}

}  // namespace wmt
