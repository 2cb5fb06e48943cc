/*
 * Records output calls as JSON Lines. The handlers hand their argument names and values to line,
 * which appends one object to a shared buffer, and flush moves the buffer to the stream.
 * readStarted appends to the same buffer, so its markers keep their place among the calls.
 */
#include "host/render_trace.h"

namespace wmhost {

// Names are copied without escaping, so they must hold no quotes, backslashes or control
// characters. Arguments keep the order given.
void TraceWriter::line(const char* call, std::initializer_list<std::pair<const char*, int64_t>> args) {
  buf_ += "{\"call\":\"";
  buf_ += call;
  buf_ += '"';
  for (const auto& [name, value] : args) {
    buf_ += ",\"";
    buf_ += name;
    buf_ += "\":";
    buf_ += std::to_string(value);
  }
  buf_ += "}\n";
  // Tested after a whole object, so a flush from here ends on a full line; the limit is 65536
  // bytes.
  if (buf_.size() >= 1 << 16) flush();
}

void TraceWriter::flush() {
  // This empties only the writer's own buffer; the stream itself is not flushed.
  out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  buf_.clear();
}

void TraceWriter::readStarted(uint64_t chunk) {
  buf_ += "{\"entry\":\"VwStreamRead\",\"chunk\":" + std::to_string(chunk) + "}\n";
}

void TraceWriter::onChar(int32_t ch) { line("SoChar", {{"ch", ch}}); }
void TraceWriter::onSpecial(int32_t code, int32_t count) {
  line("SoSpecial", {{"code", code}, {"count", count}});
}
void TraceWriter::onAttr(int32_t attr, int32_t on) { line("SoAttr", {{"attr", attr}, {"on", on}}); }
void TraceWriter::onParaMode(int32_t mode) { line("SoParaMode", {{"mode", mode}}); }
void TraceWriter::onIndents(int32_t indent, int32_t a, int32_t b) {
  line("SoIndents", {{"indent", indent}, {"arg2", a}, {"arg3", b}});
}
void TraceWriter::onTabsBegin() { line("SoTabsBegin", {}); }
void TraceWriter::onTabStop(const TabStopRec& s) {
  line("SoTabStop",
       {{"type", s.type}, {"alignChar", s.alignChar}, {"leader", s.leader}, {"position", s.position}});
}
void TraceWriter::onTabsEnd() { line("SoTabsEnd", {}); }
void TraceWriter::onMargins(int32_t left, int32_t right) {
  line("SoMargins", {{"left", left}, {"right", right}});
}
void TraceWriter::onBreak(int32_t type, int32_t unused) {
  line("SoBreak", {{"type", type}, {"arg2", unused}});
}
void TraceWriter::onSection(int32_t unused) { line("SoSection", {{"arg1", unused}}); }
void TraceWriter::onSpacing(int32_t kind, int32_t height, int32_t a, int32_t b) {
  line("SoSpacing", {{"kind", kind}, {"height", height}, {"arg3", a}, {"arg4", b}});
}

}  // namespace wmhost
