// An output sink that hands every call to two sinks, in order: one read
// both renders a document and gathers facts about it. It forwards the
// calls as a session makes them (runs of characters and call values), so
// each sink sees exactly what it would see alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/calls/output_sink.h"

namespace wmhost {

class TeeSink final : public OutputSink {
 public:
  TeeSink(OutputSink& first, OutputSink& second) : first_(first), second_(second) {}

  void onChar(int32_t ch) override {
    first_.onChar(ch);
    second_.onChar(ch);
  }
  void onChars(const unsigned char* bytes, size_t count) override {
    first_.onChars(bytes, count);
    second_.onChars(bytes, count);
  }
  void onCall(const Call& call) override {
    first_.onCall(call);
    second_.onCall(call);
  }

 private:
  OutputSink& first_;
  OutputSink& second_;
};

}  // namespace wmhost
