// An instance's life: creation, attaching the host file, restart points,
// and the entry points that do nothing.
#include <cstdlib>
#include <cstring>

#include "filter/output_routines.h"

extern "C" {

// Zero-filled: the state block has bytes no entry point writes (streamPos
// before the first tell, the reserved ones), and a host that saves or
// compares blocks must not be handed what the allocator left there.
VwProc* VwAllocProc(void) { return static_cast<VwProc*>(std::calloc(1, sizeof(VwProc))); }

void VwFreeProc(VwProc* proc) { std::free(proc); }

void VwLocalUp(VwBlockFile* file, VwCharFile** out, VwProc* proc) {
  *out = VwBlockToChar(file);
  // By index: the table sits at offset 572 of a record packed to 4 bytes,
  // so on a 64-bit target a reference to one of its slots would be
  // misaligned.
  for (int i = 0; i < wmf::kRoutineSlots; ++i) proc->soRtnTable[i] = wmf::dummy_routine();
  proc->tabCache.valid = 0;  // a new file: nothing read from the old one holds
}

void VwLocalDown(VwCharFile* cf, VwBlockFile** out, VwProc* /*proc*/) {
  *out = cf != nullptr ? VwCharToBlock(cf) : nullptr;
}

void VwGetData(void* block, VwProc* proc) { std::memcpy(block, &proc->save, sizeof proc->save); }

void VwSetData(const void* block, VwProc* proc) { std::memcpy(&proc->save, block, sizeof proc->save); }

int32_t VwStreamTell(VwCharFile* cf, VwProc* proc) {
  proc->save.streamPos = VwCharTell(cf);
  return 0;
}

int16_t VwStreamSeek(VwCharFile* cf, VwProc* proc) {
  return VwCharSeek(cf, proc->save.streamPos, 0) != 0 ? int16_t{-1} : int16_t{0};
}

int32_t VwStreamSection(VwCharFile* /*cf*/, VwProc* proc) {
  wmf::so::section(proc);
  return 0;
}

void VwStreamClose(void* /*unused1*/, void* /*unused2*/) {}
void VwStreamReadRecord(void* /*unused1*/, void* /*unused2*/, void* /*unused3*/) {}
void VwDoSpecial(void* /*u1*/, void* /*u2*/, void* /*u3*/, void* /*u4*/, void* /*u5*/, void* /*u6*/) {}
void VwGetSectionData(void* /*unused1*/, void* /*unused2*/) {}
void VwSetSectionData(void* /*unused1*/, void* /*unused2*/) {}

void* SUAlloc(uint32_t size, void* /*unused*/) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

}  // extern "C"
