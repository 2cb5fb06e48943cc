// Receives the filter's output calls, one method per routine: the sink a
// session hands its calls to. onCall takes any call as a value and by
// default passes it to the method of its routine; a sink that wants calls
// as values (the trace) overrides it instead of the methods.
//
// The session (host/session/session.h) gathers SoChar codes 0 to 255 and
// hands them to onChars a run at a time (one virtual call per run, not per
// character); any other call hands the run on first, so the methods see
// every call in the order the filter made it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/calls/call.h"
#include "wmfilter/wmfilter.h"

namespace wmhost {

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  virtual void onChar(int32_t /*ch*/) {}
  // A run of SoChar calls with codes 0 to 255, in order, handed over at once
  // (the session gathers them); by default one onChar per byte.
  virtual void onChars(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) onChar(bytes[i]);
  }
  virtual void onSpecial(int32_t /*code*/, int32_t /*count*/) {}
  virtual void onAttr(int32_t /*attr*/, int32_t /*on*/) {}
  virtual void onParaMode(int32_t /*mode*/) {}
  virtual void onIndents(int32_t /*indent*/, int32_t /*unused1*/, int32_t /*unused2*/) {}
  virtual void onTabsBegin() {}
  virtual void onTabStop(const TabStopRec& /*stop*/) {}
  virtual void onTabsEnd() {}
  virtual void onMargins(int32_t /*left*/, int32_t /*right*/) {}
  virtual void onBreak(int32_t /*type*/, int32_t /*unused*/) {}
  virtual void onSection(int32_t /*unused*/) {}
  virtual void onSpacing(int32_t /*kind*/, int32_t /*height*/, int32_t /*unused1*/, int32_t /*unused2*/) {}

  // A SoTabStop without a record reaches no method.
  virtual void onCall(const Call& call) {
    const auto& a = call.args;
    auto i = [&](size_t k) { return static_cast<int32_t>(a[k]); };
    switch (call.routine) {
      case VW_SO_CHAR: onChar(i(0)); break;
      case VW_SO_SPECIAL: onSpecial(i(0), i(1)); break;
      case VW_SO_ATTR: onAttr(i(0), i(1)); break;
      case VW_SO_PARA_MODE: onParaMode(i(0)); break;
      case VW_SO_INDENTS: onIndents(i(0), i(1), i(2)); break;
      case VW_SO_TABS_BEGIN: onTabsBegin(); break;
      case VW_SO_TABS_END: onTabsEnd(); break;
      case VW_SO_TAB_STOP:
        if (!call.isTabStopWithoutRecord()) onTabStop(tabStopOf(call));
        break;
      case VW_SO_MARGINS: onMargins(i(0), i(1)); break;
      case VW_SO_BREAK: onBreak(i(0), i(1)); break;
      case VW_SO_SECTION: onSection(i(0)); break;
      case VW_SO_SPACING: onSpacing(i(0), i(1), i(2), i(3)); break;
      default: break;
    }
  }
};

}  // namespace wmhost
