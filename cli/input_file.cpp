/*
 * Turns a named file, a FIFO or standard input into a path to a regular file. open settles path_
 * first and then lets InputSource classify what is there: a regular file is used in place, a
 * stream goes through copyFrom into copy_, and the rest is refused or left for the session to
 * report. Callers should use path() only after open has returned an empty string, because a failed
 * copy leaves path_ naming an incomplete file.
 */
#include "cli/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/sources/document_source.h"
#include "host/sources/open_failure.h"

using wmhost::kLargestDocument;
using wmhost::kTooLargeReason;

std::string InputFile::open(const std::string& file) {
  path_ = file;
  if (file != "-") {
    // Held in a member, so that it lives as long as the path_ taken from it.
    reach_ = std::make_unique<wmhost::ShortPath>(file);
    // The session would only see a name too long: the reason is said here.
    if (reach_->error() != 0) return wmhost::openFailure(reach_->error());
    path_ = reach_->path();
  }
  wmhost::InputSource in;
  switch (in.open(path_, kLargestDocument)) {
    case wmhost::InputStatus::kOk: return in.isStream() ? copyFrom(in) : "";
    case wmhost::InputStatus::kTooLarge: return kTooLargeReason;
    case wmhost::InputStatus::kDevice: return wmhost::kDeviceRefused;
    case wmhost::InputStatus::kSocket: return wmhost::kSocketRefused;
    case wmhost::InputStatus::kNotRegular: return wmhost::kNotRegularRefused;
    case wmhost::InputStatus::kCannotOpen:
      // A link to nothing is said as identify says it.
      if (struct stat st; in.error() == ENOENT && lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return wmhost::kLinkToNothing;
      return {};         // missing or unreadable: the session says which
    default: return {};  // a folder: the session says so
  }
}

std::string InputFile::copyFrom(wmhost::InputSource& in) {
  if (std::string e = copy_.create(wmhost::temporaryFolder() + "/wmview-input-XXXXXX"); !e.empty())
    return "cannot create a temporary file (" + e + ")";
  path_ = copy_.path();
  int writeError = 0;
  const wmhost::InputStatus status = in.readAll([&](const char* data, size_t size) {
    // A write may take fewer bytes than asked, so the loop goes on from done; one interrupted by a
    // signal is tried again.
    for (size_t done = 0; done < size;) {
      const ssize_t w = write(copy_.fd(), data + done, size - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        // Saved at once, since later calls may change errno before the message is made.
        writeError = errno;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    return true;
  });
  if (status == wmhost::InputStatus::kTooLarge) return kTooLargeReason;
  if (status == wmhost::InputStatus::kReadFailed)
    return std::string("cannot read it (") + std::strerror(in.error()) + ")";
  if (status == wmhost::InputStatus::kStopped)
    return std::string("cannot copy it to a temporary file (") + std::strerror(writeError) + ")";
  // Some write errors only show at the close, so its failure counts as a failed copy.
  if (std::string e = copy_.close(); !e.empty()) return "cannot copy it to a temporary file (" + e + ")";
  return {};
}
