// Memcheck watches a test binary, not the programs it starts: scripts/
// test-hostile runs the binaries with WMF_MEMCHECK set, leaving out the tests
// their CMakeLists declare as starting children (CHILD_PROCESSES, which the
// sanitizer build covers with its programs instrumented). A helper that
// starts wmview or wmwrite calls this first, so that a test starting one
// undeclared fails under memcheck instead of passing unwatched.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace wmt {

inline void expectNoChildUnderMemcheck(const char* program) {
  if (std::getenv("WMF_MEMCHECK") == nullptr) return;
  ADD_FAILURE() << "this test starts " << program
                << ", which memcheck cannot watch: name it in CHILD_PROCESSES in its CMakeLists";
}

}  // namespace wmt
