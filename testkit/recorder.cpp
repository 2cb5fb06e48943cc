/*
 * Turns the filter's output calls into a list of Call values, by registering shared routines along
 * with two user words that identify the recorder. The answer functions built here go into onBreak
 * and decide at which breaks a read stops.
 */
#include "testkit/recorder.h"

#include <memory>
#include <stdexcept>

namespace wmt {

using Routines = wmhost::OutputRoutines<Recorder>;

Recorder::Recorder() : words_(this) {
  if (!words_.valid()) throw std::runtime_error("no user words left for a recorder");
}

VwSoRtn Recorder::routineFor(int16_t id) { return Routines::routineFor(id); }

void Recorder::attach(VwProc* proc, void (*setSoRtn)(int16_t, VwSoRtn, VwProc*),
                      void (*setUser)(uint32_t, uint32_t, VwProc*)) {
  Routines::attach(proc, user1(), user2(), setSoRtn, setUser);
}

void Recorder::attachOne(VwProc* proc, int16_t id) {
  VwSetSoRtn(id, routineFor(id), proc);
  VwSetUser(user1(), user2(), proc);
}

std::function<int32_t(int32_t)> Recorder::stopAlways() {
  return [](int32_t) { return 1; };
}

std::function<int32_t(int32_t)> Recorder::stopAtEnd() {
  return [](int32_t type) { return type == VW_BREAK_END ? 1 : 0; };
}

std::function<int32_t(int32_t)> Recorder::answers(std::vector<int32_t> script) {
  // Copies of the returned function share one position in the script: {0, 1} answers 0, then 1,
  // then 1 from there on, whichever copy is called.
  auto state = std::make_shared<std::pair<std::vector<int32_t>, size_t>>(std::move(script), 0);
  return [state](int32_t) {
    auto& [queue, next] = *state;
    return next < queue.size() ? queue[next++] : 1;
  };
}

}  // namespace wmt
