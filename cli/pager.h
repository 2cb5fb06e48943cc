// Output through a pager when standard output is a terminal, as git does:
// $WMVIEW_PAGER, then $PAGER, then "less -R" (with LESS=FRX unless LESS is
// set, so a short document is shown and the pager leaves at once). An empty
// command or "cat" means no pager.
//
// A pager that cannot start, or that ends with a failure, must not cost the
// user the document: start() says when there is no pager to write to, and
// finish() says when the pager failed, so the caller shows the document on
// the terminal directly.
#pragma once

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

class Pager {
 public:
  Pager() = default;
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // The command that would run ("" for none).
  static std::string command();

  // Starts the pager. false when no pager is wanted (`why` left empty) or
  // it cannot start (`why` says why).
  bool start(std::string& why);
  // What goes to the pager; standard output itself is left alone, so what
  // a failed pager did not take never reaches the terminal twice.
  std::ostream& stream() { return out_; }
  // Closes the pipe and waits for the pager. true when it ended well;
  // otherwise `why` says how it failed.
  bool finish(std::string& why);

 private:
  class PipeBuffer : public std::streambuf {
   public:
    ~PipeBuffer() override { closePipe(); }
    void attach(int fd) {
      fd_ = fd;
      setp(buf_, buf_ + sizeof buf_);
    }
    void closePipe();

   protected:
    int overflow(int c) override;
    int sync() override;

   private:
    bool drain();
    int fd_ = -1;
    char buf_[1 << 16];
  };

  pid_t pid_ = -1;
  std::string command_;
  PipeBuffer buffer_;
  std::ostream out_{&buffer_};
};
