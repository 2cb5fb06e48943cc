#include "bench/support/host.h"

#include "host/calls/output_adapter.h"

namespace wmb {

HostSink sink;

namespace {

using Routines = wmhost::OutputRoutines<HostSink, wmhost::FixedTarget<sink>>;

}  // namespace

void registerRoutines(VwProc* proc) { Routines::attach(proc, 1, 2, VwSetSoRtn, VwSetUser); }

SoCharRtn charRoutine() { return Routines::soChar; }

void readFloor(MemoryFile& file, SoCharRtn routine) {
  uint8_t buf[2048];
  file.pos = 0;
  for (;;) {
    uint32_t got = 0;
    file.base.read(&file.base, buf, sizeof buf, &got);
    if (got == 0) break;
    for (uint32_t i = 0; i < got; ++i) routine(buf[i], 1, 2);
  }
}

Instance::Instance(const Bytes& bytes) : file(bytes) {
  proc = VwAllocProc();
  VwLocalUp(&file.base, &cf, proc);
  registerRoutines(proc);
}

Instance::~Instance() {
  VwBlockFile* back = nullptr;
  VwLocalDown(cf, &back, proc);
  VwFreeProc(proc);
}

// The file stands wherever the last use left it; a host opens at offset 0.
int32_t Instance::open() {
  VwCharSeek(cf, 0, 0);
  return VwStreamOpen(cf, 0, 0, &info, proc);
}

void Instance::readAll() {
  const bool stop = sink.stopAtParagraphs;
  sink.stopAtParagraphs = false;
  if (open() == 0) {
    VwStreamSection(cf, proc);
    VwStreamRead(cf, proc);
  }
  sink.stopAtParagraphs = stop;
}

}  // namespace wmb
