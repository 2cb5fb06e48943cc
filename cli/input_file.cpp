/*
 * Gives the filter a path it can seek in. open classifies the input and keeps the path of a
 * regular file as given, while copyFrom drains a stream into copy_ and points path_ there. The
 * path is fit for use only after open has answered "", and the InputFile must outlive its use.
 */
#include "cli/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/sources/open_failure.h"

namespace {

constexpr uint64_t kLargestDocument = uint64_t{1} << 32;  // a byte past the last 32-bit position
constexpr const char* kTooLarge = "larger than 4 GiB, which the format's 32-bit positions cannot address";

}  // namespace

std::string InputFile::open(const std::string& file) {
  path_ = file;
  wmhost::InputSource in;
  switch (in.open(file, kLargestDocument)) {
    case wmhost::InputStatus::kOk: return in.isStream() ? copyFrom(in) : "";
    case wmhost::InputStatus::kTooLarge: return kTooLarge;
    case wmhost::InputStatus::kDevice: return wmhost::kDeviceRefused;
    case wmhost::InputStatus::kSocket: return wmhost::kSocketRefused;
    case wmhost::InputStatus::kNotRegular: return wmhost::kNotRegularRefused;
    default: return {};  // missing, a folder or unreadable: the session says which
  }
}

std::string InputFile::copyFrom(wmhost::InputSource& in) {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string folder = dir != nullptr && *dir != 0 ? dir : "/tmp";
  if (std::string e = copy_.create(folder + "/wmview-input-XXXXXX"); !e.empty())
    return "cannot create a temporary file (" + e + ")";
  path_ = copy_.path();
  int writeError = 0;
  const wmhost::InputStatus status = in.readAll([&](const char* data, size_t size) {
    // write may take only part of the block, so the loop goes on from done; an interrupted call is
    // repeated.
    for (size_t done = 0; done < size;) {
      const ssize_t w = write(copy_.fd(), data + done, size - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        // Saved at once, because later calls may change errno before the message is made.
        writeError = errno;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    return true;
  });
  if (status == wmhost::InputStatus::kTooLarge) return kTooLarge;
  if (status == wmhost::InputStatus::kReadFailed)
    return std::string("cannot read it (") + std::strerror(in.error()) + ")";
  if (status == wmhost::InputStatus::kStopped)
    return std::string("cannot copy it to a temporary file (") + std::strerror(writeError) + ")";
  // Closing can still report a failed write, so the copy counts as complete only after this.
  if (std::string e = copy_.close(); !e.empty()) return "cannot copy it to a temporary file (" + e + ")";
  return {};
}
