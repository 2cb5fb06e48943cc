// The file a tool writes because the user named it, written so that no file
// is ever lost:
// - "-" is standard output;
// - the same file as one of the inputs (through any path or link) is refused
//   before anything is written;
// - a regular file, or a symbolic link to one, is replaced whole or not at
//   all: a temporary file in the (link target's) folder gets the old file's
//   mode, is synced and renamed over it, so a link stays a link;
// - a new file is made the same way, with the mode a new file gets;
// - a character device, FIFO or socket is written in place, never renamed
//   over; a folder is refused.
#pragma once

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace wmhost {

// A file the tool reads, as the same-file check knows it.
struct InputIdentity {
  std::string name;  // as the user gave it, for messages
  dev_t device = 0;
  ino_t inode = 0;
};

// The identities of the files in `names` that exist ("-" is standard input);
// a name that cannot be looked up is left out, as it cannot be overwritten
// through the output either.
std::vector<InputIdentity> identifyInputs(const std::vector<std::string>& names);

// "" or why standard output must not be written: it is a regular file that
// is one of the inputs (`wmview doc.wm >> doc.wm` would read its own output).
std::string checkStandardOutput(const std::vector<InputIdentity>& inputs);

class OutputTarget {
 public:
  OutputTarget();
  ~OutputTarget();  // a temporary not committed is removed
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Checks `path` against `inputs` and prepares the output. "" or the reason,
  // a phrase to follow the output's name.
  std::string open(const std::string& path, const std::vector<InputIdentity>& inputs);
  std::ostream& stream();
  // Writes out what is buffered and puts the file in place. "" or the reason.
  std::string commit();
  // The reason a write failed ("cannot write (No space left on device)"),
  // or "" while none has.
  std::string writeError() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wmhost
