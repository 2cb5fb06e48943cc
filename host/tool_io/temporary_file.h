// A temporary file that never outlives the process: removed when the object
// goes, unless it was renamed into place, and removed too when SIGINT,
// SIGTERM, SIGHUP or SIGPIPE ends the process (the handler unlinks every
// live temporary's name, then lets the signal take its default course).
// A signal the process inherited as ignored stays ignored.
#pragma once

#include <string>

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

  // Creates a file from `pattern`, a path ending in "XXXXXX" (mkstemp), open
  // for writing, and private to its owner. "" or the reason it failed.
  std::string create(const std::string& pattern);
  // Creates a file without a name in `folder` (O_TMPFILE): nothing of it is
  // left by a crash, even a SIGKILL, and no other writer in the folder waits
  // while it is made. Without `replacePattern` renameTo links it in under a
  // name that must still be free; with one ("XXXXXX" at its end made unique,
  // in `folder`) renameTo first links it in under such a name and then
  // renames that over the target, since a link cannot replace a file. "" or
  // the reason (some file systems have no such files: create() a named one
  // then).
  std::string createUnnamed(const std::string& folder, const std::string& replacePattern = "");
  // Creates a file in `folder` that only this object reads and writes (a
  // spool) and that never has a name a crash could leave behind: unnamed
  // where the file system allows, else made under a fresh name and
  // unlinked at once. Open for reading and writing. "" or the reason.
  std::string createScratch(const std::string& folder);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }  // "" for an unnamed file
  bool named() const { return !path_.empty(); }

  // Closes a named file (reporting a failed close) and keeps it open no
  // more; an unnamed one stays open, or it would be gone.
  std::string close();
  // Renames the file over `target`, or gives an unnamed one the name
  // `target` (which must not exist then, unless it was made with a
  // replacePattern); from then on it is no longer removed, and it is closed.
  std::string renameTo(const std::string& target);

 private:
  void forget();
  std::string linkUnderFreshName();

  std::string path_;
  std::string replacePattern_;  // for an unnamed file that will replace its target
  int fd_ = -1;
  int slot_ = -1;  // in the signal handler's table, or -1
};

}  // namespace wmhost
