// A temporary file that never outlives the process: removed when the object
// goes, unless it was renamed into place, and removed too when SIGINT,
// SIGTERM, SIGHUP or SIGPIPE ends the process (the handler unlinks every
// live temporary's name, then lets the signal take its default course).
// A signal the process inherited as ignored stays ignored.
#pragma once

#include <string>

#include "host/tool_io/long_path.h"

namespace wmhost {

// For a program that stops in its own time (a batch that finishes the
// document in hand and says what is left): from the call on, the first
// SIGINT, SIGTERM or SIGHUP only notes the signal for stopRequested(); a
// second one removes the live temporaries and ends the process. A signal
// inherited as ignored stays ignored.
void deferStopSignals();
// The signal that asked the program to stop, or 0.
int stopRequested();
// Ends the process by `sig` as its default action would, once every live
// temporary is removed; no thread makes a new one meanwhile.
[[noreturn]] void endBySignal(int sig);

// Where temporaries go: $TMPDIR when it is set and not empty, else /tmp.
std::string temporaryFolder();

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates a file from `pattern`, a path of any length ending in "XXXXXX"
  // (as mkstemp), open for writing, and private to its owner; path() is
  // then its path. "" or the reason it failed.
  std::string create(const std::string& pattern);
  // The same in the open folder `folder` (the file keeps a descriptor of
  // its own for it), `pattern` a name ending in "XXXXXX".
  std::string createIn(int folder, const std::string& pattern);
  // Creates a file without a name in `folder` (O_TMPFILE): nothing of it is
  // left by a crash, even a SIGKILL, and no other writer in the folder waits
  // while it is made. Without `replacePattern` renameTo links it in under a
  // name that must still be free; with one (a name, "XXXXXX" at its end
  // made unique) renameTo first links it in under such a name and then
  // renames that over the target, since a link cannot replace a file. "" or
  // the reason (some file systems have no such files: createIn() a named
  // one then).
  std::string createUnnamedIn(int folder, const std::string& replacePattern = "");
  // Creates a file in `folder` that only this object reads and writes (a
  // spool) and that never has a name a crash could leave behind: unnamed
  // where the file system allows, else made under a fresh name and
  // unlinked at once. Open for reading and writing. "" or the reason.
  std::string createScratch(const std::string& folder);
  int fd() const { return fd_; }
  // The folder it is (or will be) named in, open; -1 before it is made.
  int folder() const { return folder_.get(); }
  const std::string& path() const { return path_; }  // create()'s file's path, else ""
  bool named() const { return !name_.empty(); }

  // Closes a named file (reporting a failed close) and keeps it open no
  // more; an unnamed one stays open, or it would be gone.
  std::string close();
  // Renames the file over `target`, a name in its folder, or gives an
  // unnamed one that name (which must not exist then, unless it was made
  // with a replacePattern); from then on it is no longer removed, and it is
  // closed.
  std::string renameTo(const std::string& target);

 private:
  void forget();
  std::string linkUnderFreshName();

  OwnedFd folder_;
  std::string name_;            // in folder_, while it has one
  std::string path_;            // for create()
  std::string replacePattern_;  // for an unnamed file that will replace its target
  int fd_ = -1;
  int slot_ = -1;  // in the signal handler's table, or -1
};

}  // namespace wmhost
