// Output through a pager when standard output is a terminal, as git and man
// do: $PAGER, or "less -R" when it is unset (LESS=FRX unless set, so a short
// document is shown and the pager leaves at once).
#pragma once

#include <sys/types.h>

class Pager {
 public:
  // Starts the pager and points standard output at it; does nothing when
  // $PAGER is empty or "cat", or when the pager cannot be started.
  void start();
  // Closes the pipe and waits for the pager to end.
  ~Pager();

 private:
  pid_t pid_ = -1;
};
