/*
 * Gathers the trace as JSON lines in memory and writes them out at 65,536 bytes, on flush() or on
 * destruction.
 */
#include "host/render/render_trace.h"

namespace wmhost {

void TraceWriter::endLine() {
  buf_ += '\n';
  if (buf_.size() >= 1 << 16) flush();
}

void TraceWriter::flush() {
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  buf_.clear();
}

void TraceWriter::readStarted(uint64_t chunk) {
  appendReadStart(buf_, chunk);
  endLine();
}

void TraceWriter::onCall(const Call& call) {
  appendCall(buf_, call);
  endLine();
}

}  // namespace wmhost
