// Recording output routines: every call the filter makes becomes one text
// line ("SoChar 65", "SoTabStop type=4 align=46 leader=32 pos=1440"), so
// expected behaviour is a short list of lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wmfilter/wmfilter.h"

namespace wmt {

using Lines = std::vector<std::string>;

class Recorder {
 public:
  // What SoBreak answers, given its type (1 paragraph end, 2 end of data).
  // The default reads the whole document: 1 only at the end of the data.
  std::function<int32_t(int32_t type)> onBreak = [](int32_t type) { return type == VW_BREAK_END ? 1 : 0; };

  Lines lines;

  // Registers every routine on `proc` through `setSoRtn` (the library's or
  // a loaded table's) and points the user words at this recorder.
  void attach(VwProc* proc, void (*setSoRtn)(int16_t, VwSoRtn, VwProc*) = VwSetSoRtn,
              void (*setUser)(uint32_t, uint32_t, VwProc*) = VwSetUser);
  // Registers one id only (with the routine the filter calls for it).
  void attachOne(VwProc* proc, int16_t id);

  // The user words that identify this recorder.
  uint32_t user1() const;
  uint32_t user2() const;

  static Recorder* from(uint32_t user1, uint32_t user2);

  // Answers that stop at every break; the answers in turn, then 1.
  static std::function<int32_t(int32_t)> stopAlways();
  static std::function<int32_t(int32_t)> answers(std::vector<int32_t> script);
  // Never stop at a paragraph end; stop at the end of the data.
  static std::function<int32_t(int32_t)> stopAtEnd();

  // The routine the recorder supplies for an id, or null.
  static VwSoRtn routineFor(int16_t id);
};

// Formats a tab stop as the recorder does.
std::string describe(const TabStopRec& stop);

}  // namespace wmt
