// The file a tool writes because the user named it, written so that no file
// is ever lost:
// - "-" is standard output;
// - the same file as one of the inputs (through any path or link) is refused
//   before anything is written;
// - a regular file, or a symbolic link to one, is replaced whole or not at
//   all: a temporary file in the (link target's) folder gets the old file's
//   mode, is synced and renamed over it, so a link stays a link (many
//   outputs can be synced and renamed together: see OutputPlacer);
// - a new file is made the same way, with the mode a new file gets;
// - a character device, FIFO or socket is written in place, never renamed
//   over; a folder is refused;
// - the path may be of any length (host/tool_io/long_path.h): the output's
//   folder is opened once, and the temporary is made, named and renamed
//   relative to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/tool_io/long_path.h"

namespace wmhost {

// A file the tool reads, as the same-file check knows it.
struct InputIdentity {
  std::string name;  // as the user gave it, for messages
  dev_t device = 0;
  ino_t inode = 0;
};

// Why an output that is the input `input` is refused, after the output's name.
std::string sameFileRefusal(const std::string& input);

// The identities of the files in `names` that exist ("-" is standard input);
// a name that cannot be looked up is left out, as it cannot be overwritten
// through the output either.
std::vector<InputIdentity> identifyInputs(const std::vector<std::string>& names);

// "" or why the open file `fd` must not be written: it is a regular file
// that is one of the inputs (`wmview doc.wm >> doc.wm` would read its own
// output on standard output).
std::string checkDescriptor(int fd, const std::vector<InputIdentity>& inputs);
std::string checkStandardOutput(const std::vector<InputIdentity>& inputs);

class OutputTarget;

// An output whose bytes are all written, not yet in place: a temporary
// waiting to be synced and renamed over its final name. Movable; one not
// placed is removed when it goes.
class WrittenOutput {
 public:
  WrittenOutput();
  ~WrittenOutput();
  WrittenOutput(WrittenOutput&&) noexcept;
  WrittenOutput& operator=(WrittenOutput&&) noexcept;
  struct State;  // known to output_target.cpp alone

 private:
  friend class OutputTarget;
  friend class OutputPlacer;
  std::unique_ptr<State> state_;
};

// Puts written outputs in place batch after batch at the cost of one flush
// to disk a batch, not two a file: place() syncs each file system that
// holds the batch (syncfs), which also carries the names the batch before
// took, then gives each output its name; finish() syncs the last names. A
// crash leaves every final name with its old contents or its new ones,
// never half of them.
class OutputPlacer {
 public:
  OutputPlacer() = default;
  ~OutputPlacer() { finish(); }
  OutputPlacer(const OutputPlacer&) = delete;
  OutputPlacer& operator=(const OutputPlacer&) = delete;

  // "" or the reason for each output, in order.
  std::vector<std::string> place(std::vector<WrittenOutput>& outputs);
  // "" or why the names could not be synced.
  std::string finish();

 private:
  std::map<dev_t, OwnedFd> unsynced_;  // a folder on each file system whose names wait for a sync
};

class OutputTarget {
 public:
  OutputTarget();
  ~OutputTarget();  // a temporary not committed is removed
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Checks `path` against `inputs` and prepares the output. "" or the reason,
  // a phrase to follow the output's name. `seenMissing`: the caller has
  // seen no file of that name (a batch that listed the folder once), so a
  // new file is made without looking again; should one appear meanwhile, it
  // is kept and the output fails when it is put in place.
  std::string open(const std::string& path, const std::vector<InputIdentity>& inputs,
                   bool seenMissing = false);
  std::ostream& stream();
  // Writes out what is buffered and puts the file in place. "" or the reason.
  std::string commit();
  // Writes out what is buffered; a file replaced whole is left in `written`
  // for an OutputPlacer (open, so many such wait as many descriptors), any
  // other output (standard output, a device) is then complete. "" or the
  // reason.
  std::string finishWriting(WrittenOutput& written);
  // The bytes written so far.
  uint64_t bytesWritten() const;
  // The reason a write failed ("cannot write (No space left on device)"),
  // or "" while none has.
  std::string writeError() const;

 private:
  std::string flushOut();  // the buffer written out; a device closed

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wmhost
