#include "host/session/conversion_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/render/utf8_sequence.h"

namespace wmhost {
namespace {

bool endsWith(const std::string& s, const std::string& end) {
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool isCsv(const std::string& path) { return endsWith(path, ".csv") || endsWith(path, ".CSV"); }
bool isJsonLines(const std::string& path) {
  return endsWith(path, ".jsonl") || endsWith(path, ".ndjson") || endsWith(path, ".JSONL");
}

// A JSON string. A byte that is not part of UTF-8 (a file name of another
// encoding) is written as the lone surrogate \udcXX, as Python's
// surrogateescape reads it, so the exact name can be had back.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  char hex[8];
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      std::snprintf(hex, sizeof hex, "\\udc%02x", c);
      out += hex;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line
// break; the bytes are the name's own.
std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string number(const std::optional<uint64_t>& n) { return n ? std::to_string(*n) : std::string(); }
std::string seconds(const std::optional<double>& s) {
  if (!s) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", *s);
  return text;
}

}  // namespace

ConversionReport::~ConversionReport() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ConversionReport::checkName(const std::string& path) {
  if (isCsv(path) || isJsonLines(path)) return {};
  return "--report names a file ending in .csv (CSV) or .jsonl (JSON Lines)";
}

std::string ConversionReport::open(const std::string& path, const std::vector<InputIdentity>& inputs) {
  // Emptied only once it is known not to be an input.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return std::string("cannot write the report (") + std::strerror(errno) + ")";
  if (std::string e = checkDescriptor(fd, inputs); !e.empty()) {
    ::close(fd);
    return e;
  }
  if (ftruncate(fd, 0) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    return std::string("cannot write the report (") + std::strerror(err) + ")";
  }
  fd_ = fd;
  csv_ = isCsv(path);
  if (csv_) {
    std::string header;
    for (const char* c : kReportColumns) header += std::string(header.empty() ? "" : ",") + c;
    header += "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    if (::write(fd_, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
      error_ = errno != 0 ? errno : EIO;
  }
  return {};
}

void ConversionReport::write(const ConversionRecord& l) {
  if (fd_ < 0) return;
  const std::string fields[] = {l.input,  l.output,          l.verdict,          l.status,          l.reason,
                                l.damage, number(l.bytesIn), number(l.bytesOut), seconds(l.seconds)};
  std::string line;
  if (csv_) {
    for (size_t i = 0; i < std::size(fields); ++i) line += (i == 0 ? "" : ",") + csvField(fields[i]);
  } else {
    line = "{";
    for (size_t i = 0; i < std::size(fields); ++i) {
      std::string value = fields[i];
      const bool isNumber = i >= 6;
      if (isNumber && value.empty()) value = "null";
      if (!isNumber) value = jsonString(value);
      line += (i == 0 ? "\"" : ", \"") + std::string(kReportColumns[i]) + "\": " + value;
    }
    line += "}";
  }
  line += "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_ != 0) return;
  // Each line in one write, so no line is ever torn by a stop.
  const char* p = line.data();
  size_t n = line.size();
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? errno : EIO;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

std::string ConversionReport::error() const {
  return error_ != 0 ? std::string("cannot write the report (") + std::strerror(error_) + ")" : std::string();
}

std::string ConversionReport::close() {
  if (fd_ < 0) return error();
  // The report is the record of the run: it reaches the disk with it.
  if (error_ == 0 && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  return error();
}

}  // namespace wmhost
