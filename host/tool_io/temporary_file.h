// A temporary file that never outlives the process: removed when the object
// goes, unless it was renamed into place, and removed too when SIGINT,
// SIGTERM, SIGHUP or SIGPIPE ends the process (the handler unlinks every
// live temporary's name, then lets the signal take its default course).
// A signal the process inherited as ignored stays ignored. An unnamed one
// (O_TMPFILE) has no name to leave behind until it is put in place, so not
// even SIGKILL leaves it.
#pragma once

#include <string>

namespace wmhost {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates a file from `pattern`, a path ending in "XXXXXX" (mkstemp), open
  // for writing, and private to its owner. "" or the reason it failed.
  std::string create(const std::string& pattern);
  // Creates a file in `folder` that has no name until renameTo gives it one
  // (`namePattern`, "XXXXXX" made unique, in `folder`), where the file system
  // makes such files; elsewhere a named one from that pattern, as create does.
  std::string createUnnamed(const std::string& folder, const std::string& namePattern);
  int fd() const { return fd_; }
  // "" while the file has no name.
  const std::string& path() const { return path_; }

  // Closes the file (reporting a failed close) and keeps it open no more; an
  // unnamed file gets its name first.
  std::string close();
  // Renames the file over `target`; from then on it is no longer removed.
  std::string renameTo(const std::string& target);

 private:
  void forget();
  std::string linkIntoFolder();

  std::string path_;
  std::string unnamedIn_;  // the folder and name pattern of a file not yet named
  std::string namePattern_;
  int fd_ = -1;
  int slot_ = -1;  // in the signal handler's table, or -1
};

}  // namespace wmhost
