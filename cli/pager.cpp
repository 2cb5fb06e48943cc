#include "cli/pager.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// A command with none of these is a plain list of words, run without a
// shell, so a pager that does not exist is known before anything is written.
constexpr char kShellSyntax[] = "|&;<>()$`\\\"'*?[#~=%\n";

std::vector<std::string> words(const std::string& command) {
  std::vector<std::string> out;
  std::istringstream in(command);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

void writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string Pager::command() {
  for (const char* name : {"WMVIEW_PAGER", "PAGER"}) {
    if (const char* env = std::getenv(name); env != nullptr) {
      const std::vector<std::string> w = words(env);
      return w.empty() || (w.size() == 1 && w[0] == "cat") ? std::string() : std::string(env);
    }
  }
  return "less -R";
}

bool Pager::start(std::string& why) {
  command_ = command();
  if (command_.empty()) return false;
  const bool plain = command_.find_first_of(kShellSyntax) == std::string::npos;
  std::vector<std::string> argvStrings =
      plain ? words(command_) : std::vector<std::string>{"sh", "-c", command_};
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int data[2];
  int execFailed[2];  // close-on-exec: the child writes errno there when exec fails
  if (pipe(data) != 0) {
    why = std::string("cannot make a pipe (") + std::strerror(errno) + ")";
    return false;
  }
  if (pipe2(execFailed, O_CLOEXEC) != 0) {
    why = std::string("cannot make a pipe (") + std::strerror(errno) + ")";
    close(data[0]);
    close(data[1]);
    return false;
  }
  std::cout.flush();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    why = std::string("cannot fork (") + std::strerror(errno) + ")";
    for (int fd : {data[0], data[1], execFailed[0], execFailed[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    dup2(data[0], STDIN_FILENO);
    close(data[0]);
    close(data[1]);
    close(execFailed[0]);
    setenv("LESS", "FRX", 0);
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv.data());
    const int e = errno;
    writeAll(execFailed[1], &e, sizeof e);
    _exit(127);
  }
  close(data[0]);
  close(execFailed[1]);
  int childErrno = 0;
  ssize_t n;
  while ((n = read(execFailed[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
  }
  close(execFailed[0]);
  if (n > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(data[1]);
    why = "the pager '" + command_ + "' cannot start (" + std::strerror(childErrno) + ")";
    return false;
  }
  // Writes to a pager that has gone must fail with EPIPE, not end wmview:
  // whatever the pager did not take is shown directly or was not wanted.
  signal(SIGPIPE, SIG_IGN);
  fcntl(data[1], F_SETFD, FD_CLOEXEC);
  buffer_.attach(data[1]);
  pid_ = pid;
  return true;
}

bool Pager::finish(std::string& why) {
  if (pid_ < 0) return true;
  out_.flush();
  // The pager sees the end of its input only when no write end is left.
  buffer_.closePipe();
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    why = "the pager '" + command_ + "' " +
          (code == 127   ? "was not found"
           : code == 126 ? "cannot be run"
                         : "failed") +
          " (exit status " + std::to_string(code) + ")";
  } else if (WIFSIGNALED(status)) {
    // The user's own interrupt of the pager is not a failure to show.
    const int sig = WTERMSIG(status);
    if (sig == SIGINT || sig == SIGPIPE) return true;
    why = "the pager '" + command_ + "' ended by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  return false;
}

bool Pager::PipeBuffer::drain() {
  const char* p = pbase();
  while (p < pptr()) {
    const ssize_t n = fd_ < 0 ? -1 : write(fd_, p, static_cast<size_t>(pptr() - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      setp(buf_, buf_ + sizeof buf_);
      return false;
    }
    p += n;
  }
  setp(buf_, buf_ + sizeof buf_);
  return true;
}

int Pager::PipeBuffer::overflow(int c) {
  if (!drain()) return traits_type::eof();
  if (c != traits_type::eof()) {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int Pager::PipeBuffer::sync() { return drain() ? 0 : -1; }

void Pager::PipeBuffer::closePipe() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  setp(buf_, buf_ + sizeof buf_);
}

Pager::~Pager() {
  std::string ignored;
  finish(ignored);
}
