/*
 * Serves a document from memory through a table of file callbacks and gathers the filter's output
 * in one shared sink. An Instance joins the two: its constructor sets up file, proc and routines,
 * open() rewinds and opens the stream, and readAll() goes on to the section and the read. The
 * sink's stop flag and last break outlive an Instance and carry over to the next.
 */
#include "bench/support/host.h"

#include <algorithm>
#include <cstring>

#include "host/calls/output_adapter.h"

namespace wmb {
namespace {

int32_t leanClose(VwBlockFile*) { return 0; }

int32_t leanRead(VwBlockFile* block, void* dest, uint32_t wanted, uint32_t* got) {
  auto* f = reinterpret_cast<LeanFile*>(block);
  ++f->reads;
  // A seek may leave pos past the end; the test keeps the unsigned subtraction from wrapping. With
  // size 5000 and pos 4096, a request for 2048 gets 904.
  const uint32_t avail = f->pos < f->size ? f->size - f->pos : 0;
  const uint32_t n = std::min(wanted, avail);
  std::memcpy(dest, f->data + f->pos, n);
  f->pos += n;
  *got = n;
  return 0;
}

int32_t leanSeek(VwBlockFile* block, uint32_t whence, uint32_t offset) {
  auto* f = reinterpret_cast<LeanFile*>(block);
  switch (whence) {
    case 0: f->pos = offset; return 0;
    case 1: f->pos += offset; return 0;
    case 2: f->pos = f->size + offset; return 0;
    default: return -1;
  }
}

int32_t leanTell(VwBlockFile* block, uint32_t* pos) {
  *pos = reinterpret_cast<LeanFile*>(block)->pos;
  return 0;
}

int32_t leanOpen(VwBlockFile**, uint32_t, const void*, uint32_t) { return -1; }

}  // namespace

HostSink sink;

namespace {

using Routines = wmhost::OutputRoutines<HostSink, wmhost::FixedTarget<sink>>;

}  // namespace

// Keeps a pointer into `bytes`, not a copy, so the document must outlive the file and stay
// unresized.
void initLeanFile(LeanFile& file, const Bytes& bytes) {
  file.base = VwBlockFile{leanClose, leanRead, nullptr, leanSeek, leanTell, nullptr, leanOpen};
  file.data = bytes.data();
  file.size = static_cast<uint32_t>(bytes.size());
  file.pos = 0;
  file.reads = 0;
}

void registerRoutines(VwProc* proc) { Routines::attach(proc, 1, 2, VwSetSoRtn, VwSetUser); }

SoCharRtn charRoutine() { return Routines::soChar; }

void readFloor(LeanFile& file, SoCharRtn routine) {
  uint8_t buf[2048];
  file.pos = 0;
  for (;;) {
    uint32_t got = 0;
    file.base.read(&file.base, buf, sizeof buf, &got);
    if (got == 0) break;
    for (uint32_t i = 0; i < got; ++i) routine(buf[i], 1, 2);
  }
}

Instance::Instance(const Bytes& bytes) {
  initLeanFile(file, bytes);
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
  // The caller's stop flag is put aside so that one read runs to the end of the data, then
  // restored.
  const bool stop = sink.stopAtParagraphs;
  sink.stopAtParagraphs = false;
  if (open() == 0) {
    VwStreamSection(cf, proc);
    VwStreamRead(cf, proc);
  }
  sink.stopAtParagraphs = stop;
}

}  // namespace wmb
