#include "bench/support/host.h"

#include <algorithm>
#include <cstring>

namespace wmb {
namespace {

int32_t leanClose(VwBlockFile*) { return 0; }

int32_t leanRead(VwBlockFile* block, void* dest, uint32_t wanted, uint32_t* got) {
  auto* f = reinterpret_cast<LeanFile*>(block);
  ++f->reads;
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

// The output routines: each sums its arguments, nothing more.
int32_t hostChar(int32_t ch, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(ch) + u1 + u2;
  return 0;
}
int32_t hostSpecial(int32_t code, int32_t count, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(code + count) + u1 + u2;
  return 0;
}
int32_t hostAttr(int32_t attr, int32_t on, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(attr + on) + u1 + u2;
  return 0;
}
int32_t hostParaMode(int32_t mode, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(mode) + u1 + u2;
  return 0;
}
int32_t hostIndents(int32_t indent, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(indent + a + b) + u1 + u2;
  return 0;
}
int32_t hostTabsBegin(uint32_t u1, uint32_t u2) {
  sink.sum += uint64_t{u1} + u2;
  return 0;
}
int32_t hostTabsEnd(uint32_t u1, uint32_t u2) {
  sink.sum += uint64_t{u1} + u2;
  return 0;
}
int32_t hostTabStop(const TabStopRec* stop, uint32_t u1, uint32_t u2) {
  sink.sum += uint64_t{stop->type} + stop->alignChar + stop->leader + stop->position + u1 + u2;
  return 0;
}
int32_t hostMargins(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(left + right) + u1 + u2;
  return 0;
}
int32_t hostBreak(int32_t type, int32_t unused, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(type + unused) + u1 + u2;
  sink.lastBreak = type;
  return (type == VW_BREAK_END || sink.stopAtParagraphs) ? 1 : 0;
}
int32_t hostSection(int32_t unused, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(unused) + u1 + u2;
  return 0;
}
int32_t hostSpacing(int32_t kind, int32_t height, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  sink.sum += static_cast<uint64_t>(kind + height + a + b) + u1 + u2;
  return 0;
}

template <typename Fn>
VwSoRtn asSlot(Fn fn) {
  return reinterpret_cast<VwSoRtn>(fn);
}

}  // namespace

HostSink sink;

void initLeanFile(LeanFile& file, const Bytes& bytes) {
  file.base = VwBlockFile{leanClose, leanRead, nullptr, leanSeek, leanTell, nullptr, leanOpen};
  file.data = bytes.data();
  file.size = static_cast<uint32_t>(bytes.size());
  file.pos = 0;
  file.reads = 0;
}

void registerRoutines(VwProc* proc) {
  VwSetSoRtn(VW_SO_CHAR, asSlot(hostChar), proc);
  VwSetSoRtn(VW_SO_SPECIAL, asSlot(hostSpecial), proc);
  VwSetSoRtn(VW_SO_ATTR, asSlot(hostAttr), proc);
  VwSetSoRtn(VW_SO_PARA_MODE, asSlot(hostParaMode), proc);
  VwSetSoRtn(VW_SO_INDENTS, asSlot(hostIndents), proc);
  VwSetSoRtn(VW_SO_TABS_BEGIN, asSlot(hostTabsBegin), proc);
  VwSetSoRtn(VW_SO_TABS_END, asSlot(hostTabsEnd), proc);
  VwSetSoRtn(VW_SO_TAB_STOP, asSlot(hostTabStop), proc);
  VwSetSoRtn(VW_SO_MARGINS, asSlot(hostMargins), proc);
  VwSetSoRtn(VW_SO_BREAK, asSlot(hostBreak), proc);
  VwSetSoRtn(VW_SO_SECTION, asSlot(hostSection), proc);
  VwSetSoRtn(VW_SO_SPACING, asSlot(hostSpacing), proc);
}

SoCharRtn charRoutine() { return hostChar; }

Instance::Instance(const Bytes& bytes) {
  initLeanFile(file, bytes);
  proc = VwAllocProc();
  VwLocalUp(&file.base, &cf, proc);
  registerRoutines(proc);
  VwSetUser(1, 2, proc);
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
