#include "host/odf_package.h"

#include <zip.h>

#include <memory>

namespace wmhost {
namespace {

// Early January 1980, the first day a zip entry can hold in every time zone.
constexpr time_t kPackageTime = 315532800 + 2 * 86400;

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFreer {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

std::string reasonOf(zip_error_t* error) {
  return std::string("cannot pack the document: ") + zip_error_strerror(error);
}

// Adds one part whose bytes stay owned by the caller until the archive closes.
std::string addPart(zip_t* archive, const std::string& name, const std::string& data, bool stored) {
  zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
  if (source == nullptr) return reasonOf(zip_get_error(archive));
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return reasonOf(zip_get_error(archive));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, i, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0)
    return reasonOf(zip_get_error(archive));
  // Fixed times and no extra fields: the same document packs to the same bytes.
  if (zip_file_set_mtime(archive, i, kPackageTime, 0) != 0) return reasonOf(zip_get_error(archive));
  return {};
}

}  // namespace

std::string writeOdfPackage(const std::string& mimetype, const std::vector<PackagePart>& parts,
                            std::ostream& out) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is built in memory and then written out, so the output
  // stream (a temporary file, a pipe) needs no seeking.
  std::unique_ptr<zip_source_t, SourceFreer> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) return reasonOf(&error);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) return reasonOf(&error);
  zip_source_keep(buffer.get());  // the archive takes one reference, this function keeps its own

  if (std::string e = addPart(archive.get(), "mimetype", mimetype, true); !e.empty()) return e;
  for (const PackagePart& part : parts)
    if (std::string e = addPart(archive.get(), part.name, part.data, false); !e.empty()) return e;
  if (zip_close(archive.get()) != 0) return reasonOf(zip_get_error(archive.get()));
  archive.release();

  if (zip_source_open(buffer.get()) != 0) return reasonOf(zip_source_error(buffer.get()));
  char block[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_source_read(buffer.get(), block, sizeof block);
    if (n < 0) {
      zip_source_close(buffer.get());
      return reasonOf(zip_source_error(buffer.get()));
    }
    if (n == 0) break;
    out.write(block, static_cast<std::streamsize>(n));
  }
  zip_source_close(buffer.get());
  return out ? std::string() : std::string("cannot write the output");
}

}  // namespace wmhost
