// Recording output routines: every call the filter makes is kept as a Call
// value (host/calls/call.h), so expected behaviour is a short list of calls,
//   EXPECT_EQ(host.read(), (Calls{SoAttr(4, 1), SoChar(65), SoBreak(2, 0)}));
// and a failure shows them in the trace language.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/calls/call_encoder.h"
#include "host/calls/output_adapter.h"
#include "host/calls/user_words.h"
#include "wmfilter/wmfilter.h"

namespace wmt {

using wmhost::Call;
using Calls = std::vector<Call>;
using namespace wmhost::calls;

class Recorder {
 public:
  Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // What SoBreak answers, given its type (1 paragraph end, 2 end of data).
  // The default reads the whole document: 1 only at the end of the data.
  std::function<int32_t(int32_t type)> onBreak = [](int32_t type) { return type == VW_BREAK_END ? 1 : 0; };

  Calls calls;

  // Registers every routine on `proc` through `setSoRtn` (the library's or
  // a loaded table's) and points the user words at this recorder.
  void attach(VwProc* proc, void (*setSoRtn)(int16_t, VwSoRtn, VwProc*) = VwSetSoRtn,
              void (*setUser)(uint32_t, uint32_t, VwProc*) = VwSetUser);
  // Registers one id only (with the routine the filter calls for it).
  void attachOne(VwProc* proc, int16_t id);

  // The user words that name this recorder.
  uint32_t user1() const { return words_.user1(); }
  uint32_t user2() const { return words_.user2(); }

  // Answers that stop at every break; the answers in turn, then 1.
  static std::function<int32_t(int32_t)> stopAlways();
  static std::function<int32_t(int32_t)> answers(std::vector<int32_t> script);
  // Never stop at a paragraph end; stop at the end of the data.
  static std::function<int32_t(int32_t)> stopAtEnd();

  // The routine the recorder supplies for an id, or null.
  static VwSoRtn routineFor(int16_t id);

  // Each call, from the adapter.
  int32_t onCall(const Call& call) {
    calls.push_back(call);
    return call.routine == VW_SO_BREAK ? onBreak(static_cast<int32_t>(call.args[0])) : 0;
  }

 private:
  wmhost::UserWords words_;
};

}  // namespace wmt
