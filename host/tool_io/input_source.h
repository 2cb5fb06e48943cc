// An input the user named, opened by the rules both tools follow:
// - "-" is standard input, read to its end;
// - a regular file is opened as it is, unless it is `tooLargeAt` bytes or
//   more;
// - a FIFO is opened without waiting for a writer, so one nobody writes to
//   reads as empty at once, and one with a writer is read to its end;
// - a device or a socket is refused without being opened: opening some
//   devices acts on them, and reading one may never end.
// Whatever is read through readAll() stops at `tooLargeAt` bytes, so no
// input, however it grows, is read without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace wmhost {

enum class InputStatus {
  kOk,
  kCannotOpen,  // error() says why
  kFolder,
  kDevice,
  kSocket,
  kNotRegular,  // none of the kinds above, a file or a FIFO
  kTooLarge,
  kReadFailed,  // error() says why
  kStopped,     // the caller's `take` said so
};

class InputSource {
 public:
  InputSource() = default;
  ~InputSource();
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  InputStatus open(const std::string& name, uint64_t tooLargeAt);
  int fd() const { return fd_; }
  // Standard input or a FIFO: it has no name a reader could open again, so
  // it is read through readAll().
  bool isStream() const { return stream_; }
  // The errno of a failed open or read.
  int error() const { return error_; }

  // Reads to the end, handing each piece to `take` (false stops the read).
  InputStatus readAll(const std::function<bool(const char*, size_t)>& take);

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool stream_ = false;
  int error_ = 0;
  uint64_t tooLargeAt_ = 0;
};

}  // namespace wmhost
