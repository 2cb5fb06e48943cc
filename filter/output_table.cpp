// Registration of the host's output routines and user words.
#include "filter/output_routines.h"

extern "C" {

int32_t SODummy(void) { return 0; }

void VwSetSoRtn(int16_t id, VwSoRtn rtn, VwProc* proc) {
  if (rtn == nullptr) rtn = wmf::dummy_routine();
  if (id < VW_SO_FIRST_ID || id > VW_SO_LAST_ID) return;
  proc->soRtnTable[wmf::kSlotOfId[id]] = rtn;
}

void VwSetUser(uint32_t user1, uint32_t user2, VwProc* proc) {
  proc->user1 = user1;
  proc->user2 = user2;
}

}  // extern "C"
