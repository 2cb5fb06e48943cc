/*
 * Writes a zip or tar archive front to back on an output stream, pulling each entry's bytes
 * through its read callback. Headers go out before the data and are not revisited, so an entry's
 * size and checksum must be known beforehand. memoryEntry computes them from a string;
 * SpooledEntry is a stream that gathers output of unknown length in a scratch file and counts both
 * as its buffer drains. Errors come back as text, with an empty string for success, and whatever
 * was written before an error stays in the output.
 */
#include "server/archive.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "server/file_read.h"

namespace wmserver {
namespace {

constexpr size_t kTarBlock = 512;
// Past these a zip needs its 64-bit extension and a tar header its base-256
// size; /unpack's entries never come near them.
constexpr uint64_t kZipMost = 0xfffffffeULL;
constexpr uint64_t kTarMost = 077777777777ULL;

// Low byte first, whatever the host's byte order: put32 of 0x04034b50 writes 50 4b 03 04.
void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

std::string copyEntry(std::ostream& out, const ArchiveEntry& e) {
  std::vector<char> block(size_t{256} << 10);
  for (uint64_t at = 0; at < e.size;) {
    const int64_t n =
        e.read(at, block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), e.size - at)));
    // An early end is an error as well as a failed read, since the header already promised e.size
    // bytes.
    if (n <= 0) return "cannot read " + e.name;
    out.write(block.data(), n);
    at += static_cast<uint64_t>(n);
  }
  return {};
}

// The time as MS-DOS writes it, for zip: time and date in 16 bits each (in
// UTC: a server has no user's time zone).
void dosTime(std::time_t now, uint32_t& time, uint32_t& date) {
  std::tm t{};
  gmtime_r(&now, &t);
  // Seconds are stored in steps of two to fit five bits: 13:45:30 gives 26624 + 1440 + 15 = 28079.
  time = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  date = static_cast<uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

std::string writeZip(std::ostream& out, const std::vector<ArchiveEntry>& entries) {
  uint32_t time = 0, date = 0;
  dosTime(std::time(nullptr), time, date);
  // The directory follows the data of all entries, so its records gather here while the entries
  // are written.
  std::string central;
  uint64_t offset = 0;
  for (const ArchiveEntry& e : entries) {
    if (e.size > kZipMost || offset > kZipMost) return e.name + " is too large for a zip";
    std::string local;
    put32(local, 0x04034b50);
    put16(local, 10);  // the version needed: stored entries
    put16(local, 0);   // flags
    put16(local, 0);   // stored
    put16(local, time);
    put16(local, date);
    put32(local, e.crc);
    put32(local, static_cast<uint32_t>(e.size));
    put32(local, static_cast<uint32_t>(e.size));
    put16(local, static_cast<uint32_t>(e.name.size()));
    put16(local, 0);
    local += e.name;

    put32(central, 0x02014b50);
    put16(central, (3 << 8) | 10);   // made on Unix
    // These 26 bytes run from the version through the extra-field length, skipping the 4-byte
    // signature and stopping before the name, so both headers agree.
    central.append(local, 4, 26);    // the local header's fields from the version on
    put16(central, 0);               // comment
    put16(central, 0);               // disk
    put16(central, 0);               // internal attributes
    put32(central, 0100644u << 16);  // external: a regular file, rw-r--r--
    put32(central, static_cast<uint32_t>(offset));
    central += e.name;

    out << local;
    if (std::string error = copyEntry(out, e); !error.empty()) return error;
    // Counted by hand rather than asked of the stream; it is where the next local header starts,
    // and after the last entry where the directory starts.
    offset += local.size() + e.size;
  }
  if (offset > kZipMost) return "the archive is too large for a zip";
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint32_t>(entries.size()));
  put16(end, static_cast<uint32_t>(entries.size()));
  put32(end, static_cast<uint32_t>(central.size()));
  put32(end, static_cast<uint32_t>(offset));
  put16(end, 0);
  out << central << end;
  return {};
}

// Fills the field with width - 1 digits and a closing NUL: width 8 and 0644 give 0000644.
void octal(char* field, size_t width, uint64_t value) {
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
}

std::string writeTar(std::ostream& out, const std::vector<ArchiveEntry>& entries) {
  const auto now = static_cast<uint64_t>(std::time(nullptr));
  for (const ArchiveEntry& e : entries) {
    // Eleven octal digits hold the size, and a name under 100 bytes leaves at least one zero after
    // it in its field.
    if (e.size > kTarMost || e.name.size() >= 100) return e.name + " does not fit a tar header";
    char header[kTarBlock] = {};
    std::memcpy(header, e.name.data(), e.name.size());
    octal(header + 100, 8, 0644);
    octal(header + 108, 8, 0);
    octal(header + 116, 8, 0);
    octal(header + 124, 12, e.size);
    octal(header + 136, 12, now);
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    // The checksum is summed with its own field as blanks.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    // Six digits and a NUL take seven of the eight bytes; the last keeps its blank. The largest
    // possible sum, 512 times 255, still fits six octal digits.
    std::snprintf(header + 148, 8, "%06o", sum);
    out.write(header, kTarBlock);
    if (std::string error = copyEntry(out, e); !error.empty()) return error;
    // A size of 700 leaves 188 in its last block and needs 324 zeros; the outer remainder turns a
    // full 512 into 0 for exact multiples.
    const size_t pad = (kTarBlock - e.size % kTarBlock) % kTarBlock;
    out << std::string(pad, '\0');
  }
  // Two blocks of zeros mark the end of a tar.
  out << std::string(2 * kTarBlock, '\0');
  return {};
}

}  // namespace

// The entry refers to the caller's string without copying it, so the string must outlive the entry
// and stay unchanged until the archive is written.
ArchiveEntry memoryEntry(std::string name, const std::string& bytes) {
  ArchiveEntry e;
  e.name = std::move(name);
  e.size = bytes.size();
  e.crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  e.read = [&bytes](uint64_t offset, char* dest, size_t wanted) {
    const size_t n = std::min<size_t>(wanted, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(dest, bytes.data() + offset, n);
    return static_cast<int64_t>(n);
  };
  return e;
}

SpooledEntry::Spool::Spool() : buffer_(size_t{256} << 10) {
  failure = file.createScratch(wmhost::temporaryFolder());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// Empties the buffer into the scratch file, adding its bytes to the checksum and size first. A
// failure is kept: the buffer is still reset, but this and every later call returns false.
bool SpooledEntry::Spool::drain() {
  const char* p = pbase();
  size_t left = static_cast<size_t>(pptr() - pbase());
  crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(left)));
  size += left;
  while (left > 0 && failure.empty()) {
    const ssize_t n = ::write(file.fd(), p, left);
    // An interrupted write took nothing and is tried again; a short write loops on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = "cannot write a scratch file";
    p += n > 0 ? n : 0;
    left -= n > 0 ? static_cast<size_t>(n) : left;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return failure.empty();
}

// The drain leaves the buffer empty, so there is room for ch. An eof argument only asks for the
// drain and must not be stored.
SpooledEntry::Spool::int_type SpooledEntry::Spool::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

std::streamsize SpooledEntry::Spool::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    // Drains only when more bytes are waiting for a full buffer. From empty, 600 KiB goes in as
    // 256, 256 and 88, and the last 88 stay buffered.
    if (pptr() == epptr() && !drain()) return done;
    const std::streamsize k = std::min<std::streamsize>(epptr() - pptr(), n - done);
    std::memcpy(pptr(), s + done, static_cast<size_t>(k));
    pbump(static_cast<int>(k));
    done += k;
  }
  return n;
}

int SpooledEntry::Spool::sync() { return drain() ? 0 : -1; }

SpooledEntry::SpooledEntry() : std::ostream(&spool_) {
  // Without a scratch file the stream is bad from the start, so a writer sees the failure in the
  // stream's state.
  if (!spool_.failure.empty()) setstate(std::ios::badbit);
}

// Flush the stream first: size and checksum cover only drained bytes. The reader keeps just the
// descriptor, so this object must live until the archive is written.
ArchiveEntry SpooledEntry::entry(std::string name) const {
  ArchiveEntry e;
  e.name = std::move(name);
  e.size = spool_.size;
  e.crc = spool_.crc;
  const int fd = spool_.file.fd();
  e.read = [fd](uint64_t offset, char* dest, size_t wanted) { return readFileAt(fd, offset, dest, wanted); };
  return e;
}

std::string writeArchive(std::ostream& out, ArchiveKind kind, const std::vector<ArchiveEntry>& entries) {
  return kind == ArchiveKind::zip ? writeZip(out, entries) : writeTar(out, entries);
}

}  // namespace wmserver
