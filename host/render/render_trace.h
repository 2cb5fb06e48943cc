// The trace: JSON Lines of the raw output calls, one object per call in the
// trace language (host/calls/call_encoder.h), e.g. {"call":"SoChar","ch":65}, and
// {"entry":"VwStreamRead","chunk":K} where each VwStreamRead began.
#pragma once

#include <ostream>
#include <string>

#include "host/calls/call_encoder.h"
#include "host/calls/output_sink.h"

namespace wmhost {

class TraceWriter : public OutputSink {
 public:
  explicit TraceWriter(std::ostream& out) : out_(out) {}
  ~TraceWriter() override { flush(); }

  void readStarted(uint64_t chunk);
  void flush();

  void onCall(const Call& call) override;
  void onChar(int32_t ch) override { onCall(calls::SoChar(ch)); }

 private:
  void endLine();

  std::ostream& out_;
  std::string buf_;
};

}  // namespace wmhost
