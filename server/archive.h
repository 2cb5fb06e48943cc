// The archives /unpack/all answers with, as the Tika server's do: a zip
// (stored, so that it streams) or a ustar tar of named entries, each
// written as it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "host/tool_io/temporary_file.h"

namespace wmserver {

enum class ArchiveKind { zip, tar };

struct ArchiveEntry {
  std::string name;
  uint64_t size = 0;
  uint32_t crc = 0;  // CRC-32 of the bytes, for zip
  // Reads up to `wanted` bytes from `offset`: the count, or -1.
  std::function<int64_t(uint64_t offset, char* dest, size_t wanted)> read;
};

// An entry of bytes in memory, which must outlive it.
ArchiveEntry memoryEntry(std::string name, const std::string& bytes);

// An entry written first to a scratch file in TMPDIR that no crash leaves
// behind, so that its size and CRC are known before the archive holds it.
class SpooledEntry : public std::ostream {
 public:
  SpooledEntry();
  // "" or why the scratch file could not be made or written.
  std::string failure() const { return spool_.failure; }
  // The entry, once everything is written and flushed; it reads the file,
  // which must outlive it.
  ArchiveEntry entry(std::string name) const;

 private:
  class Spool : public std::streambuf {
   public:
    Spool();
    wmhost::TemporaryFile file;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::string failure;

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool drain();
    std::vector<char> buffer_;
  };
  Spool spool_;
};

// "" or why an entry could not be read (the archive is then not whole).
std::string writeArchive(std::ostream& out, ArchiveKind kind, const std::vector<ArchiveEntry>& entries);

}  // namespace wmserver
