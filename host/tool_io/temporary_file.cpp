#include "host/tool_io/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <vector>

namespace wmhost {
namespace {

// The names a signal handler may unlink. A handler can neither lock nor
// allocate, so each name sits in a fixed slot whose state says whether the
// handler may read it.
enum SlotState : int { kFree, kFilling, kLive };

// Every member has a constant initializer, so the table is zero bytes the
// program never touches until a slot is used: with a member left to its
// default, the compiler initializes the table at start-up, which costs
// every run four megabytes of page faults.
struct Slot {
  std::atomic<int> state{kFree};
  int folder{0};  // the name's, open while the slot is live
  char name[NAME_MAX + 1]{};
};

constexpr size_t kSlots = 1024;  // a batch's outputs wait as temporaries
std::array<Slot, kSlots> gSlots;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removeTemporariesAndDie(int sig) {
  const int savedErrno = errno;
  for (Slot& slot : gSlots)
    if (slot.state.load(std::memory_order_acquire) == kLive) unlinkat(slot.folder, slot.name, 0);
  // SA_RESETHAND has put the default action back; the signal raised here is
  // held until the handler returns, then ends the process as it would have.
  raise(sig);
  errno = savedErrno;
}

std::atomic<int> gStopSignal{0};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void noteStop(int sig) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, sig)) return;
  // Asked twice: stop now, as an undeferred signal would.
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
  removeTemporariesAndDie(sig);
}

void installHandlers() {
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    // Only the default action is replaced: an ignored signal (nohup, a
    // parent that ignores SIGPIPE) or a handler of the program's own stays.
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction act {};
    act.sa_handler = removeTemporariesAndDie;
    sigemptyset(&act.sa_mask);
    for (int other : kFatalSignals) sigaddset(&act.sa_mask, other);
    act.sa_flags = SA_RESETHAND;
    sigaction(sig, &act, nullptr);
  }
}

int claimSlot(int folder, const std::string& name) {
  static std::once_flag installed;
  std::call_once(installed, installHandlers);
  if (name.size() > NAME_MAX) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    gSlots[i].folder = folder;
    std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
    gSlots[i].state.store(kLive, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;  // more temporaries than slots: this one is removed only by its owner
}

void releaseSlot(int slot) {
  if (slot >= 0) gSlots[static_cast<size_t>(slot)].state.store(kFree, std::memory_order_release);
}

}  // namespace

void deferStopSignals() {
  for (int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = noteStop;
    sigemptyset(&act.sa_mask);
    for (int other : kFatalSignals) sigaddset(&act.sa_mask, other);
    sigaction(sig, &act, nullptr);
  }
}

int stopRequested() { return gStopSignal.load(std::memory_order_relaxed); }

namespace {
// Held shared while a temporary is made and its name noted, and for good by
// endBySignal, so that no name escapes its removal.
std::shared_mutex gMaking;
}  // namespace

void endBySignal(int sig) {
  gMaking.lock();
  for (Slot& slot : gSlots)
    if (slot.state.load(std::memory_order_acquire) == kLive) unlinkat(slot.folder, slot.name, 0);
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal that does not end a process by default
}

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != 0 ? dir : "/tmp";
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (named()) unlinkat(folder_.get(), name_.c_str(), 0);
  forget();
}

namespace {

// The fatal signals wait while a file is made or named and its name noted,
// so that no moment passes with a name on disk that a signal would leave
// behind.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld() {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int sig : kFatalSignals) sigaddset(&fatal, sig);
    pthread_sigmask(SIG_BLOCK, &fatal, &before_);
  }
  ~FatalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// `pattern` with its trailing "XXXXXX" made of random letters and digits.
std::string uniqueName(const std::string& pattern) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = pattern;
  for (size_t i = name.size() >= 6 ? name.size() - 6 : 0; i < name.size(); ++i)
    name[i] = kChars[random() % (sizeof kChars - 1)];
  return name;
}

constexpr int kAttempts = 100;  // names taken already before one is refused

}  // namespace

std::string TemporaryFile::create(const std::string& pattern) {
  const OwnedFd folder(openAt(AT_FDCWD, folderOf(pattern), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::strerror(errno);
  const std::string base = lastNameOf(pattern);
  if (std::string e = createIn(folder.get(), base); !e.empty()) return e;
  path_ = pattern.substr(0, pattern.size() - base.size()) + name_;
  return {};
}

std::string TemporaryFile::createIn(int folder, const std::string& pattern) {
  folder_.reset(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!folder_.valid()) return std::strerror(errno);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = uniqueName(pattern);
    FatalSignalsHeld held;
    std::shared_lock<std::shared_mutex> making(gMaking);
    const int fd = openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      name_ = name;
      slot_ = claimSlot(folder_.get(), name_);
      return {};
    }
    if (errno != EEXIST) return std::strerror(errno);
  }
  return std::strerror(EEXIST);
}

std::string TemporaryFile::createUnnamedIn(int folder, const std::string& replacePattern) {
  // The name given later goes through /proc/self/fd; without it, no such file.
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  if (!linkable) return "no /proc/self/fd";
  const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  folder_.reset(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!folder_.valid()) {
    const int err = errno;
    ::close(fd);
    return std::strerror(err);
  }
  fd_ = fd;
  replacePattern_ = replacePattern;
  return {};
}

std::string TemporaryFile::createScratch(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fd_ = fd;
    return {};
  }
  if (std::string e = create(folder + "/.wmtmp-XXXXXX"); !e.empty()) return e;
  unlinkat(folder_.get(), name_.c_str(), 0);
  name_.clear();
  path_.clear();
  forget();
  return {};
}

// Gives an unnamed file a fresh name beside its target, to be renamed over
// it: a link cannot replace a file, a rename can.
std::string TemporaryFile::linkUnderFreshName() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = uniqueName(replacePattern_);
    FatalSignalsHeld held;
    std::shared_lock<std::shared_mutex> making(gMaking);
    if (linkat(AT_FDCWD, procPath(fd_).c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      name_ = name;
      slot_ = claimSlot(folder_.get(), name_);
      replacePattern_.clear();
      return {};
    }
    if (errno != EEXIST) return std::strerror(errno);
  }
  return std::strerror(EEXIST);
}

std::string TemporaryFile::close() {
  if (fd_ < 0 || !named()) return {};
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}

std::string TemporaryFile::renameTo(const std::string& target) {
  if (!named() && !replacePattern_.empty())
    if (std::string e = linkUnderFreshName(); !e.empty()) return e;
  if (!named()) {
    if (fd_ < 0) return "no file";
    const std::string self = procPath(fd_);
    if (linkat(AT_FDCWD, self.c_str(), folder_.get(), target.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return std::strerror(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::strerror(errno);
    return {};
  }
  if (std::string e = close(); !e.empty()) return e;
  if (renameat(folder_.get(), name_.c_str(), folder_.get(), target.c_str()) != 0) return std::strerror(errno);
  name_.clear();
  path_.clear();
  forget();
  return {};
}

void TemporaryFile::forget() {
  releaseSlot(slot_);
  slot_ = -1;
}

}  // namespace wmhost
