/*
 * The public header as a C host sees it: it compiles as strict C99 with
 * every warning an error, its records have the sizes the filter hands
 * across, and a C program links with the library and calls it.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "wmfilter/wmfilter.h"

/* A compile-time check that C99 allows: an array of negative size. */
#define CHECK(name, cond) typedef char check_##name[(cond) ? 1 : -1]

CHECK(tab_stop_rec_is_12_bytes, sizeof(TabStopRec) == 12);
CHECK(tab_stop_position_at_8, offsetof(TabStopRec, position) == 8);
CHECK(overlay_entry_is_44_bytes, sizeof(VwOverlayIdEntry) == 44);
CHECK(overlay_type_name_at_3, offsetof(VwOverlayIdEntry, typeName) == 3);
CHECK(file_info_type_name_at_4, offsetof(VwFileInfo, typeName) == 4);
CHECK(file_info_holds_13_bytes, sizeof(VwFileInfo) >= VW_FILE_INFO_BYTES);
CHECK(name_spec_name_after_parent, offsetof(VwBlockNameSpec, name) == sizeof(void*));
CHECK(name_spec_name_256, sizeof(((VwBlockNameSpec*)0)->name) == VW_NAME_MAX + 1);
CHECK(block_file_open_is_slot_6, offsetof(VwBlockFile, open) == 6 * sizeof(void*));
CHECK(rtns_has_19_slots, sizeof(VwRtns) == VW_RTNS_SLOTS * sizeof(void*));
CHECK(rtns_do_special_is_slot_18, offsetof(VwRtns, DoSpecial) == 18 * sizeof(void*));
CHECK(save_data_is_156, VW_SAVE_DATA_BYTES == 156);
CHECK(last_routine_id_is_65, VW_SO_LAST_ID == 65);

static int32_t count_chars(int32_t ch, uint32_t user1, uint32_t user2) {
  (void)ch;
  (void)user2;
  return (int32_t)user1;
}

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "c_header_check: %s\n", what);
    ++failures;
  }
}

int main(void) {
  VwRtns rtns;
  uint16_t answer = 0;
  char date[12];
  VwProc* proc;

  memset(&rtns, 0, sizeof rtns);
  VwGetRtns(&rtns, 19);
  expect(rtns.GetInfo == VwGetInfo, "slot 5 is VwGetInfo");
  expect(rtns.DoSpecial == VwDoSpecial, "slot 18 is VwDoSpecial for host number 19");
  expect(rtns.reserved15 == NULL && rtns.reserved16 == NULL, "slots 15 and 16 are null");

  expect(rtns.GetInfo(&answer, 1, NULL) == 1 && answer == VW_SAVE_DATA_BYTES, "id 1 is 156");
  expect(VwGetInfo(date, 8, NULL) == 1 && strlen(date) == 11, "id 8 is an 11-character date");
  expect(VwGetInfo(&answer, 13, NULL) == 0, "id 13 is refused");
  expect(VwWmOverlayId[0].overlayId == 1018 && strcmp(VwWmOverlayId[0].typeName, "WORDMARC") == 0,
         "identity table entry 0");

  proc = rtns.AllocProc();
  expect(proc != NULL, "an instance");
  if (proc != NULL) {
    rtns.SetSoRtn(VW_SO_CHAR, (VwSoRtn)count_chars, proc);
    rtns.SetUser(1u, 2u, proc);
    rtns.FreeProc(proc);
  }
  expect(VW_BAD_BLOCK_FILE == (VwBlockFile*)~(uintptr_t)0, "failed open is all bits set");

  return failures == 0 ? 0 : 1;
}
