/*
 * A minimal host: reads a WordMARC document through the filter's
 * entry-point table and prints its characters, a paragraph to a line.
 *
 *   minimal_host FILE
 *
 * It shows the whole calling sequence: the host's file object, the output
 * routines, the user words that lead back to the host's own state, and one
 * VwStreamRead per chunk, where a chunk ends at every paragraph because the
 * break routine answers 1.
 */
#include <stdio.h>
#include <string.h>
#include <wmfilter/wmfilter.h>

/* The host's file object: the filter sees only the VwBlockFile at its
 * start, and hands that same pointer back to every operation. */
typedef struct StdioFile {
  VwBlockFile base;
  FILE* fp;
} StdioFile;

static FILE* stream_of(VwBlockFile* file) { return ((StdioFile*)file)->fp; }

static int32_t file_close(VwBlockFile* file) { return fclose(stream_of(file)) == 0 ? 0 : -1; }

static int32_t file_read(VwBlockFile* file, void* dest, uint32_t wanted, uint32_t* got) {
  size_t n = fread(dest, 1, wanted, stream_of(file));
  *got = (uint32_t)n;
  return ferror(stream_of(file)) ? -1 : 0;
}

static int32_t file_seek(VwBlockFile* file, uint32_t whence, uint32_t offset) {
  /* From the start the offset is unsigned; from here or from the end it is
   * a signed distance. */
  if (whence == 0) return fseek(stream_of(file), (long)offset, SEEK_SET) == 0 ? 0 : -1;
  return fseek(stream_of(file), (long)(int32_t)offset, whence == 1 ? SEEK_CUR : SEEK_END) == 0 ? 0 : -1;
}

static int32_t file_tell(VwBlockFile* file, uint32_t* pos) {
  long at = ftell(stream_of(file));
  if (at < 0) return -1;
  *pos = (uint32_t)at;
  return 0;
}

/* This host opens no further files. */
static int32_t file_open(VwBlockFile** out, uint32_t kind, const void* target, uint32_t one) {
  (void)kind;
  (void)target;
  (void)one;
  *out = NULL;
  return -1;
}

/* The host's state for one document. The user words are 32 bits wide, so
 * they carry an index into the host's own table rather than a pointer. */
typedef struct Reading {
  int atEnd;
} Reading;

static Reading readings[1];

static Reading* reading_of(uint32_t user1, uint32_t user2) {
  (void)user2;
  return &readings[user1];
}

static int32_t on_char(int32_t ch, uint32_t user1, uint32_t user2) {
  (void)user1;
  (void)user2;
  putchar(ch);
  return 0;
}

static int32_t on_special(int32_t code, int32_t count, uint32_t user1, uint32_t user2) {
  (void)count;
  (void)user1;
  (void)user2;
  if (code == VW_SPECIAL_TAB) putchar('\t');
  if (code == VW_SPECIAL_ESC3) putchar('\n'); /* a line end inside a paragraph */
  return 0;
}

/* Called at every paragraph end and at the end of the data; 1 ends the
 * current VwStreamRead, so each read is one paragraph. */
static int32_t on_break(int32_t type, int32_t unused, uint32_t user1, uint32_t user2) {
  (void)unused;
  if (type == VW_BREAK_END) {
    reading_of(user1, user2)->atEnd = 1;
  } else {
    putchar('\n');
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  FILE* fp = fopen(argv[1], "rb");
  if (!fp) {
    fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  StdioFile file = {{file_close, file_read, NULL, file_seek, file_tell, NULL, file_open}, fp};

  VwRtns rtns;
  memset(&rtns, 0, sizeof rtns);
  VwGetRtns(&rtns, VW_RTNS_SLOTS);

  VwProc* proc = rtns.AllocProc();
  if (!proc) {
    fclose(fp);
    return 1;
  }
  VwCharFile* cf = NULL;
  rtns.LocalUp(&file.base, &cf, proc);
  if (!cf) {
    rtns.FreeProc(proc);
    fclose(fp);
    return 1;
  }
  rtns.SetSoRtn(VW_SO_CHAR, (VwSoRtn)on_char, proc);
  rtns.SetSoRtn(VW_SO_SPECIAL, (VwSoRtn)on_special, proc);
  rtns.SetSoRtn(VW_SO_BREAK, (VwSoRtn)on_break, proc);
  rtns.SetUser(0, 0, proc); /* readings[0] */

  int status = 0;
  VwFileInfo info;
  if (rtns.StreamOpen(cf, 0, 0, &info, proc) != 0) {
    fprintf(stderr, "%s: not a WordMARC document\n", argv[1]);
    status = 1;
  } else {
    rtns.StreamSection(cf, proc);
    while (!readings[0].atEnd) rtns.StreamRead(cf, proc);
  }

  rtns.StreamClose(cf, proc);
  VwBlockFile* back = NULL;
  rtns.LocalDown(cf, &back, proc); /* the host's file comes back, still open */
  rtns.FreeProc(proc);
  back->close(back);
  return status;
}
