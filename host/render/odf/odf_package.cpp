/*
 * Packs the mimetype and the document's parts into one zip archive with libzip and copies it to
 * the output stream. writeOdfPackage opens the archive on a temporary file through
 * archiveFileCommand, and addPart then only registers each part. zip_close does the real work: it
 * pulls the parts' bytes, from memory or through deflatedCommand, and writes them out through
 * archiveFileCommand. The finished file is read back from its start, so the output stream needs no
 * seeking and gets nothing when packing fails.
 */
#include "host/render/odf/odf_package.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/render/renderer.h"

namespace wmhost {
namespace {

// The level LibreOffice deflates its own packages at; libzip's default is
// the slowest, 9, for a package a few percent smaller.
constexpr zip_uint32_t kDeflateLevel = 6;

// Early January 1980, the first day a zip entry can hold in every time zone.
constexpr time_t kPackageTime = 315532800 + 2 * 86400;

// For the early returns: zip_discard drops the archive without trying to write it, as zip_close
// would.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// What a failed step of the packing tells the user, in wmview's words.
std::string reasonOf(zip_error_t* error) {
  const std::string what = "cannot pack the document";
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_MEMORY: return what + ": not enough memory";
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_TELL: {
      // May be 0 when no system call was to blame; the bracketed reason is then left out.
      const int err = zip_error_code_system(error);
      return what + ": its temporary file cannot be written" +
             (err != 0 ? std::string(" (") + std::strerror(err) + ")" : std::string());
    }
    default: return what;
  }
}

// A new archive written to a temporary file: libzip writes an entry's
// header, its data, then seeks back to complete the header.
struct ArchiveFile {
  std::FILE* file;
  // Holds a failed write or seek with its errno until libzip fetches it by ZIP_SOURCE_ERROR, which
  // is how it reaches reasonOf.
  zip_error_t error;
};

zip_int64_t archiveFileCommand(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* a = static_cast<ArchiveFile*>(state);
  switch (command) {
    // Nothing to do for these: the bytes already went to the one temporary file, which
    // writeOdfPackage owns and closes. After a failed packing it returns before copying any of
    // them out.
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE: return 0;
    case ZIP_SOURCE_READ: return 0;  // the archive starts empty
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &a->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = 0;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&a->error, data, length);
    case ZIP_SOURCE_BEGIN_WRITE: std::rewind(a->file); return 0;
    case ZIP_SOURCE_WRITE:
      if (std::fwrite(data, 1, length, a->file) != length) {
        zip_error_set(&a->error, ZIP_ER_WRITE, errno);
        return -1;
      }
      return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &a->error);
      if (args == nullptr) return -1;
      // The whence goes to fseeko as it is, so offsets from the current position or the end need
      // no arithmetic here.
      if (fseeko(a->file, static_cast<off_t>(args->offset), args->whence) != 0) {
        zip_error_set(&a->error, ZIP_ER_SEEK, errno);
        return -1;
      }
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(ftello(a->file));
    case ZIP_SOURCE_SUPPORTS:
      // libzip asks this to learn that the source can be written as well as read. A command listed
      // here needs its case above, and -1 ends the list.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
          ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&a->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// A part deflated already: libzip takes a source that says so as it is.
struct DeflatedSource {
  // Laid end to end these are one deflate stream, so their order matters. They are borrowed, and
  // must be finished and stay alive until zip_close has read them.
  std::vector<const OdfDeflater*> pieces;
  size_t piece = 0;
  uint64_t at = 0;
  zip_error_t error;
};

zip_int64_t deflatedCommand(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* d = static_cast<DeflatedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      d->piece = 0;
      d->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // A loop, so that pieces with no bytes are passed over too. One read never spans two pieces:
      // with pieces of 10 and 4 bytes and room for 8, the reads give 8, 2, 4 and then 0, the end.
      while (d->piece < d->pieces.size() && d->at == d->pieces[d->piece]->deflatedSize()) {
        ++d->piece;
        d->at = 0;
      }
      if (d->piece == d->pieces.size() || length == 0) return 0;
      const size_t n = d->pieces[d->piece]->read(d->at, static_cast<char*>(data), length);
      // Bytes of this piece are still due, so 0 means a failed read; passed on as it is, it would
      // look like the part's end.
      if (n == 0) {
        zip_error_set(&d->error, ZIP_ER_READ, errno);
        return -1;
      }
      d->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_FREE: delete d; return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &d->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      uint32_t crc = 0;
      for (const OdfDeflater* p : d->pieces) {
        st->size += p->size();
        st->comp_size += p->deflatedSize();
        // Each piece carries on the CRC of those before it, starting from 0 for no bytes at all.
        crc = p->crcAfter(crc);
      }
      st->crc = crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&d->error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

std::string addPart(zip_t* archive, PackagePart& part, bool stored) {
  zip_source_t* source = nullptr;
  if (!part.deflated.empty()) {
    auto* state = new DeflatedSource{part.deflated, 0, 0, {}};
    zip_error_init(&state->error);
    source = zip_source_function(archive, deflatedCommand, state);
    // Without a source there is nothing to send ZIP_SOURCE_FREE, so the state is deleted here;
    // once the source exists, freeing it deletes the state.
    if (source == nullptr) delete state;
  } else {
    // The last argument, 0, leaves the bytes with the caller: libzip reads them in zip_close, so
    // the part must not change or go before then.
    source = zip_source_buffer(archive, part.data.data(), part.data.size(), 0);
  }
  if (source == nullptr) return reasonOf(zip_get_error(archive));
  const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive takes the source over only when the add succeeds.
    zip_source_free(source);
    return reasonOf(zip_get_error(archive));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  // A part deflated beforehand skips this, as its source names its own method in ZIP_SOURCE_STAT.
  if (part.deflated.empty() && zip_set_file_compression(archive, i, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                                        stored ? 0 : kDeflateLevel) != 0)
    return reasonOf(zip_get_error(archive));
  // A fixed time: the same document packs to the same bytes.
  if (zip_file_set_mtime(archive, i, kPackageTime, 0) != 0) return reasonOf(zip_get_error(archive));
  return {};
}

}  // namespace

std::string writeOdfPackage(const std::string& mimetype, std::vector<PackagePart>& parts, std::ostream& out) {
  std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  if (!file) return "cannot make a temporary file for the package";
  // Declared before the archive, and so destroyed after it: discarding the archive still sends
  // commands that use this state and file.
  ArchiveFile state{file.get(), {}};
  zip_error_init(&state.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(archiveFileCommand, &state, &error);
  if (source == nullptr) return reasonOf(&error);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_source_free(source);
    return reasonOf(&error);
  }

  PackagePart type{"mimetype", mimetype};
  if (std::string e = addPart(archive.get(), type, true); !e.empty()) return e;
  for (PackagePart& part : parts)
    if (std::string e = addPart(archive.get(), part, false); !e.empty()) return e;
  if (zip_close(archive.get()) != 0) return reasonOf(zip_get_error(archive.get()));
  // A successful zip_close has freed the archive, and the deleter must not discard it again; after
  // a failed one it still has to.
  archive.release();

  // Also needed for turning from writing to reading, which a C stream allows only after a flush or
  // a repositioning.
  std::rewind(file.get());
  char block[1 << 16];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file.get())) > 0)
    out.write(block, static_cast<std::streamsize>(n));
  // fread gives 0 both at the end and on an error, so the loop alone cannot tell a whole package
  // from a partial one.
  if (std::ferror(file.get())) return "cannot read back the package from its temporary file";
  return out ? std::string() : std::string(kCannotWriteOutput);
}

}  // namespace wmhost
