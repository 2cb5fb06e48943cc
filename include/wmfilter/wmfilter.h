/*
 * wmfilter: a document filter for WordMARC word-processor files.
 *
 * This header is the whole interface a host sees. It is plain C (C99 and
 * later) and C++.
 *
 * The host hands the filter a file object (VwBlockFile) and a set of output
 * routines; the filter identifies the document and reports its text and
 * layout as calls to those routines, one chunk per VwStreamRead. Between two
 * reads the host may take a restart point (VwStreamTell, then VwGetData) and
 * later restore it (VwSetData, then VwStreamSeek).
 *
 * Calling sequence:
 *   VwGetRtns(&rtns, 19);                 fill the entry-point table
 *   proc = rtns.AllocProc();
 *   rtns.LocalUp(&myfile.base, &cf, proc);  wrap the host file
 *   rtns.SetSoRtn(VW_SO_CHAR, (VwSoRtn)my_char, proc);  ... every routine
 *   rtns.SetUser(u1, u2, proc);
 *   if (rtns.StreamOpen(cf, 0, 0, &info, proc) == 0) {
 *       rtns.StreamSection(cf, proc);
 *       rtns.StreamRead(cf, proc);        once per chunk
 *   }
 *   rtns.StreamClose(cf, proc);
 *   rtns.LocalDown(cf, &back, proc);      the host file comes back open
 *   rtns.FreeProc(proc);
 *
 * Every integer the filter hands to the host is in the machine's own byte
 * order. Lengths are in twips (1440 to the inch).
 */
#ifndef WMFILTER_WMFILTER_H
#define WMFILTER_WMFILTER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VW_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define VW_EXPORT __attribute__((visibility("default")))
#else
#define VW_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Opaque handles
 * ---------------------------------------------------------------------- */

/* One open document: made by VwAllocProc, freed by VwFreeProc. Always the
 * last argument of an entry point that takes it. */
typedef struct VwProc VwProc;

/* The filter's buffered view of a host file: made by VwLocalUp (or
 * VwBlockToChar, VwCharBlockOpen), given back by VwLocalDown. */
typedef struct VwCharFile VwCharFile;

/* ------------------------------------------------------------------------
 * Host file objects
 * ---------------------------------------------------------------------- */

typedef struct VwBlockFile VwBlockFile;

/* Every operation answers 0 for success, anything else for failure. */
typedef int32_t (*VwBlockCloseOp)(VwBlockFile* file);
/* Places at most `wanted` bytes in `dest` and stores how many through
 * `got`; 0 bytes means the end of the data. */
typedef int32_t (*VwBlockReadOp)(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got);
/* whence 0: from the start, 1: from the current position, 2: from the end. */
typedef int32_t (*VwBlockSeekOp)(VwBlockFile* file, uint32_t whence, uint32_t offset);
typedef int32_t (*VwBlockTellOp)(VwBlockFile* file, uint32_t* pos);
/* Opens a further file and stores it through `out`. `kind` 1: `target` is a
 * NUL-terminated path; kind 9: `target` is a VwBlockNameSpec. `one` is 1. */
typedef int32_t (*VwBlockOpenOp)(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one);

/* A host file object. Hosts put this first in their own file record; the
 * filter touches nothing past these seven slots. Slots 2 and 5 are never
 * called. */
struct VwBlockFile {
  VwBlockCloseOp close; /* slot 0 */
  VwBlockReadOp read;   /* slot 1 */
  void* unused2;        /* slot 2 */
  VwBlockSeekOp seek;   /* slot 3 */
  VwBlockTellOp tell;   /* slot 4 */
  void* unused5;        /* slot 5 */
  VwBlockOpenOp open;   /* slot 6 */
};

#define VW_OPEN_PATH 1u /* open kind: a path */
#define VW_OPEN_NAME 9u /* open kind: a VwBlockNameSpec */

#define VW_NAME_MAX 255

/* Kind-9 open: a base name to resolve against the file `parent`. */
typedef struct VwBlockNameSpec {
  VwBlockFile* parent;
  char name[VW_NAME_MAX + 1]; /* NUL-terminated, at most 255 characters */
} VwBlockNameSpec;

/* The value every failed open returns: a pointer with all bits set. */
#define VW_BAD_BLOCK_FILE ((VwBlockFile*)~(uintptr_t)0)
#define VW_BAD_CHAR_FILE ((VwCharFile*)~(uintptr_t)0)

/* ------------------------------------------------------------------------
 * Records that cross to the host
 * ---------------------------------------------------------------------- */

/* Filled by VwStreamOpen. The filter writes bytes 0 to 12 only: a host may
 * pass a buffer of 13 bytes. */
typedef struct VwFileInfo {
  uint16_t fileType;  /* 120 */
  uint16_t fileClass; /* 1 */
  char typeName[9];   /* "WORDMARC" */
} VwFileInfo;

#define VW_FILE_INFO_BYTES 13u

/* One tab stop, passed by address to SoTabStop; valid during the call. */
typedef struct TabStopRec {
  uint16_t type;      /* VW_TAB_PLAIN or VW_TAB_ALIGNED */
  uint16_t alignChar; /* 0 for a plain stop */
  uint16_t leader;    /* 32 */
  uint16_t reserved;
  uint32_t position; /* twips, a multiple of 144 */
} TabStopRec;

#define VW_TAB_PLAIN 1
#define VW_TAB_ALIGNED 4

/* One entry of the identity table VwWmOverlayId. */
typedef struct VwOverlayIdEntry {
  int16_t overlayId; /* 1018 in entry 0 */
  uint8_t fileType;  /* 120 in entry 0 */
  char typeName[41]; /* "WORDMARC" in entry 0 */
} VwOverlayIdEntry;

#define VW_OVERLAY_ENTRIES 10
#define VW_SAVE_DATA_BYTES 156u /* a restart point */
/* Where a restart point holds the stream position that VwStreamTell stores
 * (u32): the one field of the block a host may read. The rest is the
 * filter's own. */
#define VW_SAVE_STREAM_POS 0u

/* ------------------------------------------------------------------------
 * Output routines
 *
 * Registered with VwSetSoRtn under an id from 1 to 65. Every call ends with
 * the two user words given to VwSetUser. Only SoBreak's answer is read: 1
 * stops VwStreamRead at once.
 * ---------------------------------------------------------------------- */

/* The type of a slot: register a routine by casting it to VwSoRtn; the
 * filter calls it with the signature below for its id. */
typedef void (*VwSoRtn)(void);

typedef int32_t (*SoCharRtn)(int32_t ch, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSpecialRtn)(int32_t code, int32_t count, uint32_t user1, uint32_t user2);
typedef int32_t (*SoAttrRtn)(int32_t attr, int32_t on, uint32_t user1, uint32_t user2);
typedef int32_t (*SoParaModeRtn)(int32_t mode, uint32_t user1, uint32_t user2);
typedef int32_t (*SoIndentsRtn)(int32_t indent, int32_t unused1, int32_t unused2, uint32_t user1,
                                uint32_t user2);
typedef int32_t (*SoTabsBeginRtn)(uint32_t user1, uint32_t user2);
typedef int32_t (*SoTabsEndRtn)(uint32_t user1, uint32_t user2);
typedef int32_t (*SoTabStopRtn)(const TabStopRec* stop, uint32_t user1, uint32_t user2);
typedef int32_t (*SoMarginsRtn)(int32_t left, int32_t right, uint32_t user1, uint32_t user2);
typedef int32_t (*SoBreakRtn)(int32_t type, int32_t unused, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSectionRtn)(int32_t unused, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSpacingRtn)(int32_t kind, int32_t height, int32_t unused1, int32_t unused2,
                                uint32_t user1, uint32_t user2);

/* Ids of the routines the filter calls. */
enum {
  VW_SO_CHAR = 1,
  VW_SO_SPECIAL = 3,
  VW_SO_ATTR = 4,
  VW_SO_PARA_MODE = 6,
  VW_SO_INDENTS = 7,
  VW_SO_TABS_BEGIN = 8,
  VW_SO_TABS_END = 9,
  VW_SO_TAB_STOP = 10,
  VW_SO_MARGINS = 11,
  VW_SO_BREAK = 13,
  VW_SO_SECTION = 26,
  VW_SO_SPACING = 46,
  VW_SO_FIRST_ID = 1,
  VW_SO_LAST_ID = 65
};

/* SoSpecial codes, named after what in the document gives them. */
enum {
  VW_SPECIAL_TAB = 1,   /* bytes 8 and 9 */
  VW_SPECIAL_BYTE7 = 3, /* byte 7 */
  VW_SPECIAL_ESC3 = 4,  /* escape type 3 */
  VW_SPECIAL_BYTE6 = 6, /* byte 6 */
  VW_SPECIAL_BYTE5 = 7  /* byte 5 */
};

/* SoBreak types. */
enum { VW_BREAK_PARAGRAPH = 1, VW_BREAK_END = 2 };

/* SoParaMode modes. */
enum { VW_PARA_MODE_NORMAL = 1, VW_PARA_MODE_SPECIAL = 3 };

/* SoAttr codes; the second argument is 1 for on, 0 for off. */
enum {
  VW_ATTR_2 = 2,      /* one character, escape type 7 flag 0x40 */
  VW_ATTR_3 = 3,      /* one character, escape type 7 flag 0x20 */
  VW_ATTR_4 = 4,      /* escape types 4 (on) and 5 (off) */
  VW_ATTR_ABOVE = 10, /* escape type 8, above the baseline */
  VW_ATTR_BELOW = 11, /* escape type 8, below the baseline */
  VW_ATTR_12 = 12     /* one character, escape type 6 */
};

/* The routine that stands in every slot not registered. The filter never
 * calls it: an output call to such a slot has no effect. */
VW_EXPORT int32_t SODummy(void);

/* ------------------------------------------------------------------------
 * Entry points
 * ---------------------------------------------------------------------- */

/* Information queries (no instance needed). Writes the answer for `id` into
 * `buf` and answers 1 for ids 1 to 12, 0 (buffer untouched) otherwise:
 *   1 state block size (u16, 156)   2 offset of the output table (u16, 572)
 *   3 0 (u16)   4 400 (u16)   5 size of VwWmOverlayId (u16, 440)
 *   6 number of identity numbers (u16, 1)   7 identity numbers (u16 each)
 *   8 build date, 12 bytes "Mmm dd yyyy"   9 build time, 9 bytes "hh:mm:ss"
 *   10, 11 0 (u16)   12 0x12345678 (u32) */
VW_EXPORT uint16_t VwGetInfo(void* buf, uint16_t id, void* unused);

/* The ids of VwGetInfo, by what each answers. */
#define VW_INFO_STATE_SIZE 1          /* u16: VW_SAVE_DATA_BYTES */
#define VW_INFO_ROUTINE_TABLE 2       /* u16: VW_ROUTINE_TABLE_OFFSET */
#define VW_INFO_CONSTANT_3 3          /* u16: 0 */
#define VW_INFO_CONSTANT_4 4          /* u16: 400 */
#define VW_INFO_IDENTITY_TABLE_SIZE 5 /* u16: the size of VwWmOverlayId */
#define VW_INFO_IDENTITY_COUNT 6      /* u16: how many numbers VW_INFO_IDENTITIES writes */
#define VW_INFO_IDENTITIES 7          /* u16 each: the identity numbers */
#define VW_INFO_BUILD_DATE 8          /* VW_BUILD_DATE_BYTES */
#define VW_INFO_BUILD_TIME 9          /* VW_BUILD_TIME_BYTES */
#define VW_INFO_CONSTANT_10 10        /* u16: 0 */
#define VW_INFO_CONSTANT_11 11        /* u16: 0 */
#define VW_INFO_MAGIC 12              /* u32: 0x12345678 */
#define VW_INFO_FIRST_ID 1
#define VW_INFO_LAST_ID 12

#define VW_BUILD_DATE_BYTES 12 /* "Mmm dd yyyy" and a NUL */
#define VW_BUILD_TIME_BYTES 9  /* "hh:mm:ss" and a NUL */
/* Where the output routine table begins in the instance record. */
#define VW_ROUTINE_TABLE_OFFSET 572u

/* The WordMARC filter's identity, as entry 0 of VwWmOverlayId holds it. */
#define VW_FILTER_ID 1018
#define VW_FILE_TYPE 120
#define VW_FILE_TYPE_NAME "WORDMARC"

/* The identity table: entry 0 is 1018, 120, "WORDMARC"; entries 1 to 9 are
 * zero. */
VW_EXPORT extern const VwOverlayIdEntry VwWmOverlayId[VW_OVERLAY_ENTRIES];

/* Instance lifecycle. VwAllocProc answers null when memory runs out. */
VW_EXPORT VwProc* VwAllocProc(void);
VW_EXPORT void VwFreeProc(VwProc* proc);
/* Wraps `file` in a new character file stored through `out` (null when
 * memory runs out) and points every output slot at SODummy. */
VW_EXPORT void VwLocalUp(VwBlockFile* file, VwCharFile** out, VwProc* proc);
/* Frees `cf` and stores the host file it wrapped through `out`. */
VW_EXPORT void VwLocalDown(VwCharFile* cf, VwBlockFile** out, VwProc* proc);

/* Output routines and user words. An id outside 1 to 65 is ignored; a null
 * routine takes a registration back. */
VW_EXPORT void VwSetSoRtn(int16_t id, VwSoRtn rtn, VwProc* proc);
VW_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, VwProc* proc);

/* Identifies the document and sets the opening state: 0 when it is a
 * WordMARC document (the file is rewound to offset 0), -1 when not. Fills
 * the 13 bytes of `info` either way. */
VW_EXPORT int32_t VwStreamOpen(VwCharFile* cf, int32_t unused1, int32_t unused2, VwFileInfo* info,
                               VwProc* proc);
/* Calls SoSection(0) once; answers 0. */
VW_EXPORT int32_t VwStreamSection(VwCharFile* cf, VwProc* proc);
/* Reads one chunk: announces the state in force, then the text, until the
 * break routine answers 1. Answers 0. With no break routine registered, one
 * call reads the whole document. */
VW_EXPORT int32_t VwStreamRead(VwCharFile* cf, VwProc* proc);

/* Restart points: VwStreamTell then VwGetData takes one; VwSetData then
 * VwStreamSeek restores it. The block is VW_SAVE_DATA_BYTES raw bytes. */
VW_EXPORT int32_t VwStreamTell(VwCharFile* cf, VwProc* proc);
VW_EXPORT int16_t VwStreamSeek(VwCharFile* cf, VwProc* proc);
VW_EXPORT void VwGetData(void* block, VwProc* proc);
VW_EXPORT void VwSetData(const void* block, VwProc* proc);

/* Entry points that do nothing. */
VW_EXPORT void VwStreamClose(void* unused1, void* unused2);
VW_EXPORT void VwStreamReadRecord(void* unused1, void* unused2, void* unused3);
VW_EXPORT void VwDoSpecial(void* unused1, void* unused2, void* unused3, void* unused4, void* unused5,
                           void* unused6);
VW_EXPORT void VwGetSectionData(void* unused1, void* unused2);
VW_EXPORT void VwSetSectionData(void* unused1, void* unused2);

/* A zero-filled block of `size` bytes from malloc (release it with free),
 * or null. */
VW_EXPORT void* SUAlloc(uint32_t size, void* unused);

/* ------------------------------------------------------------------------
 * The entry-point table
 * ---------------------------------------------------------------------- */

typedef struct VwRtns {
  int32_t (*StreamOpen)(VwCharFile*, int32_t, int32_t, VwFileInfo*, VwProc*); /* 0 */
  int32_t (*StreamSection)(VwCharFile*, VwProc*);                             /* 1 */
  int32_t (*StreamRead)(VwCharFile*, VwProc*);                                /* 2 */
  int32_t (*StreamTell)(VwCharFile*, VwProc*);                                /* 3 */
  int16_t (*StreamSeek)(VwCharFile*, VwProc*);                                /* 4 */
  uint16_t (*GetInfo)(void*, uint16_t, void*);                                /* 5 */
  void (*GetData)(void*, VwProc*);                                            /* 6 */
  void (*SetData)(const void*, VwProc*);                                      /* 7 */
  void (*LocalUp)(VwBlockFile*, VwCharFile**, VwProc*);                       /* 8 */
  void (*LocalDown)(VwCharFile*, VwBlockFile**, VwProc*);                     /* 9 */
  VwProc* (*AllocProc)(void);                                                 /* 10 */
  void (*FreeProc)(VwProc*);                                                  /* 11 */
  void (*SetUser)(uint32_t, uint32_t, VwProc*);                               /* 12 */
  void (*SetSoRtn)(int16_t, VwSoRtn, VwProc*);                                /* 13 */
  void (*StreamClose)(void*, void*);                                          /* 14 */
  void* reserved15;                                                           /* 15: null */
  void* reserved16;                                                           /* 16: null */
  void (*StreamReadRecord)(void*, void*, void*);                              /* 17 */
  void (*DoSpecial)(void*, void*, void*, void*, void*, void*); /* 18: only for a host number of 19 or more */
} VwRtns;

#define VW_RTNS_SLOTS 19

/* Fills slots 0 to 17 of `rtns`; slot 18 too when `hostNumber` is 19 or
 * more, else slot 18 is left as it was. */
VW_EXPORT void VwGetRtns(VwRtns* rtns, uint16_t hostNumber);

/* ------------------------------------------------------------------------
 * Host file access, for hosts that want it
 * ---------------------------------------------------------------------- */

/* Thin wrappers over the file object's operations; each turns a host
 * failure into -1. VwBlockRead stores the count read (0 when the host
 * stored none) even when it fails. */
VW_EXPORT int32_t VwBlockRead(VwBlockFile* file, void* dest, uint16_t wanted, uint16_t* got);
VW_EXPORT int32_t VwBlockSeek(VwBlockFile* file, uint32_t offset, uint16_t whence);
/* The position, or 0xFFFFFFFF when the host's tell fails. */
VW_EXPORT uint32_t VwBlockTell(VwBlockFile* file);
VW_EXPORT int32_t VwBlockClose(VwBlockFile* file);
/* Opens `path` through `parent`: first as given (kind 1), then by its base
 * name relative to `parent` (kind 9). VW_BAD_BLOCK_FILE when both fail, the
 * path is empty or its base name is longer than 255 characters. */
VW_EXPORT VwBlockFile* VwBlockOpen(VwBlockFile* parent, const char* path, uint16_t flags);

/* The character file. */
VW_EXPORT VwCharFile* VwBlockToChar(VwBlockFile* file);
VW_EXPORT VwBlockFile* VwCharToBlock(VwCharFile* cf);
/* The next byte after a used-up buffer, 0 to 255, or -1 at the end. */
VW_EXPORT int16_t vxfilbuf(VwCharFile* cf);
VW_EXPORT uint32_t VwCharTell(VwCharFile* cf);
/* whence 0: from the start, 1: from here (a backward move as the two's
 * complement of its distance), 2: from the end; others as 0. */
VW_EXPORT int32_t VwCharSeek(VwCharFile* cf, uint32_t pos, int16_t whence);
VW_EXPORT VwCharFile* VwCharBlockOpen(VwCharFile* parent, const char* path, uint16_t flags);
/* Frees `cf` and closes its host file; answers 0. */
VW_EXPORT int32_t VwCharBlockClose(VwCharFile* cf);

#ifdef __cplusplus
}
#endif

#endif /* WMFILTER_WMFILTER_H */
