// JSON Lines of the raw output calls, one object per call with its
// arguments, e.g. {"call":"SoChar","ch":65}. Each VwStreamRead is marked by
// {"entry":"VwStreamRead","chunk":K}, so a trace shows where a read began.
#pragma once

#include <ostream>
#include <string>

#include "host/session.h"

namespace wmhost {

class TraceWriter : public OutputSink {
 public:
  explicit TraceWriter(std::ostream& out) : out_(out) {}
  ~TraceWriter() override { flush(); }

  void readStarted(uint64_t chunk);
  void flush();

  void onChar(int32_t ch) override;
  void onSpecial(int32_t code, int32_t count) override;
  void onAttr(int32_t attr, int32_t on) override;
  void onParaMode(int32_t mode) override;
  void onIndents(int32_t indent, int32_t unused1, int32_t unused2) override;
  void onTabsBegin() override;
  void onTabStop(const TabStopRec& stop) override;
  void onTabsEnd() override;
  void onMargins(int32_t left, int32_t right) override;
  void onBreak(int32_t type, int32_t unused) override;
  void onSection(int32_t unused) override;
  void onSpacing(int32_t kind, int32_t height, int32_t unused1, int32_t unused2) override;

 private:
  void line(const char* call, std::initializer_list<std::pair<const char*, int64_t>> args);

  std::ostream& out_;
  std::string buf_;
};

}  // namespace wmhost
